/*
 * Keeps a Node server as a child process and talks to it over loopback HTTP. start() launches it
 * and reads its output until a JSON line names the port; baseUrl() builds from that port the
 * address against which get() and postJson() resolve their paths, and the test routes go through
 * these two. A request blocks its caller but runs an event loop, so the test's timers and slots
 * can still fire meanwhile. The port outlives stop(), so start(port()) asks for the same address
 * again.
 */
#include "support/stand_in_service.h"

#include "support/test_env.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <csignal>

StandInService::StandInService() = default;

StandInService::~StandInService()
{
    stop();
}

bool StandInService::start(quint16 port)
{
    stop();
    m_error.clear();
    const QString dir = QDir(TestEnv::sourceDir()).filePath(QStringLiteral("tests/service"));
    if (!QDir(dir).exists(QStringLiteral("node_modules"))) {
        m_error = QStringLiteral("tests/service/node_modules manque : lancez « npm ci » dans tests/service.");
        return false;
    }
    m_process = std::make_unique<QProcess>();
    m_process->setWorkingDirectory(dir);
    // Only standard output is searched for the port, so error text must not mix into it.
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->start(QStringLiteral("node"),
                     QStringList{QStringLiteral("server.js"), QStringLiteral("--port"), QString::number(port)}
                         + m_extraArguments);
    if (!m_process->waitForStarted(10000)) {
        m_error = QStringLiteral("node n'a pas démarré : ") + m_process->errorString();
        m_process.reset();
        return false;
    }
    QByteArray buffer;
    QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired()) {
        // One deadline of 15 s covers all the waits; a failed wait ends the loop early when the
        // process is no longer running.
        if (!m_process->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))) {
            if (m_process->state() != QProcess::Running)
                break;
            continue;
        }
        // Output comes in chunks that may split a line: {"po and then rt":4000} with its newline
        // are joined here before parsing.
        buffer += m_process->readAllStandardOutput();
        const qsizetype newline = buffer.indexOf('\n');
        if (newline < 0)
            continue;
        const auto line = JsonText::parse(buffer.left(newline));
        if (line && line->is_object() && line->contains("port")) {
            m_port = quint16((*line)["port"].get<int>());
            return true;
        }
        buffer.remove(0, newline + 1);
    }
    // Read before stop(), which destroys the process object.
    m_stderr = m_process->readAllStandardError();
    m_error = QStringLiteral("le service de test n'a pas donné son port : ") + QString::fromUtf8(m_stderr);
    stop();
    return false;
}

void StandInService::stop()
{
    if (!m_process)
        return;
    // A process halted by SIGSTOP does not act on SIGTERM until it is continued, so without this a
    // paused service would use up the first 5 s wait and have to be killed.
    resume();
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
    m_process.reset();
}

void StandInService::pause()
{
    if (isRunning())
        if (m_process->processId() > 0) // never kill(0): the whole group
            ::kill(pid_t(m_process->processId()), SIGSTOP);
}

void StandInService::resume()
{
    if (isRunning())
        if (m_process->processId() > 0)
            ::kill(pid_t(m_process->processId()), SIGCONT);
}

// A paused service still counts as running, which is what lets resume() reach it.
bool StandInService::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

QUrl StandInService::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_port));
}

namespace {
StandInService::Reply waitFor(QNetworkReply *reply, int timeoutMs)
{
    StandInService::Reply result;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    loop.exec();
    if (!reply->isFinished()) {
        reply->abort();
        result.error = QStringLiteral("délai dépassé");
    } else {
        result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        result.body = reply->readAll();
        // An HTTP failure is told by its status alone: a 404 gives 404, its body and an empty
        // error, while a refused connection gives status 0 and the error text.
        if (reply->error() != QNetworkReply::NoError && result.status == 0)
            result.error = reply->errorString();
    }
    reply->deleteLater();
    return result;
}
} // namespace

StandInService::Reply StandInService::get(const QString &pathAndQuery, int timeoutMs)
{
    QNetworkAccessManager manager;
    QNetworkRequest request(baseUrl().resolved(QUrl(pathAndQuery)));
    return waitFor(manager.get(request), timeoutMs);
}

StandInService::Reply StandInService::postJson(const QString &path, const Json &body, int timeoutMs)
{
    QNetworkAccessManager manager;
    QNetworkRequest request(baseUrl().resolved(QUrl(path)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    return waitFor(manager.post(request, JsonText::dump(body)), timeoutMs);
}

// No answer in time, or one that is not an array, also reads as no requests.
Json StandInService::requests()
{
    const Reply reply = get(QStringLiteral("__test/requests"));
    const auto parsed = JsonText::parse(reply.body);
    return parsed && parsed->is_array() ? *parsed : Json::array();
}

// False on a timeout too, since the status then stays 0.
bool StandInService::seed(const Json &state)
{
    return postJson(QStringLiteral("__test/seed"), state).status == 200;
}

bool StandInService::reset()
{
    return postJson(QStringLiteral("__test/reset"), Json::object()).status == 200;
}
