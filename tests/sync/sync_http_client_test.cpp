#include "platform/settings.h"
#include "services/sync/sync_http_client.h"
#include "support/local_listener.h"

#include <QTcpServer>
#include <sys/socket.h>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A server that answers every request with `answer` as soon as its first
// bytes arrive and then ends its side of the connection, while the request
// may still be on its way.
class CuttingServer : public QObject
{
public:
    enum class Cut { Close, Reset, HalfClose };
    explicit CuttingServer(QByteArray answer, Cut cut) : m_answer(std::move(answer)), m_cut(cut)
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    socket->readAll();
                    if (socket->property("answered").toBool())
                        return;
                    socket->setProperty("answered", true);
                    socket->write(m_answer);
                    socket->flush();
                    socket->waitForBytesWritten(1000);
                    switch (m_cut) {
                    case Cut::Close:
                        socket->disconnectFromHost();
                        socket->deleteLater();
                        break;
                    case Cut::Reset:
                        socket->abort();
                        socket->deleteLater();
                        break;
                    case Cut::HalfClose:
                        // Nothing more is sent; the rest of the request is read and dropped.
                        ::shutdown(int(socket->socketDescriptor()), SHUT_WR);
                        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                        break;
                    }
                });
            }
        });
        m_server.listen(QHostAddress::LocalHost);
    }

    QString url() const { return QStringLiteral("http://127.0.0.1:%1/api/").arg(m_server.serverPort()); }

private:
    QTcpServer m_server;
    QByteArray m_answer;
    Cut m_cut = Cut::Close;
};

SyncHttpClient::Result pull(const QString &url, int fieldBytes = 10)
{
    qputenv("TEVO_API_URL", url.toUtf8());
    Settings::instance().reload();
    SyncHttpClient client;
    ApiRequest request;
    request.endpoint = QStringLiteral("indates");
    request.fields = {{QStringLiteral("device"), QString(fieldBytes, u'x')}};
    SyncHttpClient::Result got;
    bool done = false;
    client.post(request, {5000, 5000}, {}, [&](const SyncHttpClient::Result &r) {
        got = r;
        done = true;
    });
    [&] { QTRY_VERIFY_WITH_TIMEOUT(done, 10000); }();
    return got;
}

} // namespace

// However the connection is cut, an answer shorter than the size its
// headers announced is a broken stream, never a complete answer. (Which
// way Qt reports a cut depends on when it notices the end of the
// connection, so each way is tried a few times.)
TEST(SyncHttpClient, anAnswerCutBeforeItsAnnouncedSizeIsAReadError)
{
    const QByteArray partial = "[{\"id\":1,\"upid\":\"a\"";
    const QByteArray answer = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 500\r\n\r\n" + partial;
    using Cut = CuttingServer::Cut;
    struct Case {
        const char *name;
        Cut cut;
        int requestBytes;
    } cases[] = {
        {"closed", Cut::Close, 10},
        {"reset", Cut::Reset, 10},
        // The answer and the end of it arrive while the request is still
        // being written.
        {"ended during a long request", Cut::HalfClose, 1 << 20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < 5; ++i) {
            CuttingServer server(answer, c.cut);
            const SyncHttpClient::Result r = pull(server.url(), c.requestBytes);
            ASSERT_NE(r.failure, SyncHttpClient::Failure::None) << "attempt " << i << ", body " << r.body.toStdString();
            EXPECT_FALSE(r.error.isEmpty());

        }
    }
}

TEST(SyncHttpClient, anAnswerOfItsAnnouncedSizeIsWholeEvenWhenTheServerClosesAtOnce)
{
    const QByteArray body = "[{\"id\":1,\"upid\":\"a\"}]";
    const QByteArray answer = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                              QByteArray::number(body.size()) + "\r\n\r\n" + body;
    for (int i = 0; i < 10; ++i) {
        CuttingServer server(answer, CuttingServer::Cut::Close);
        const SyncHttpClient::Result r = pull(server.url());
        ASSERT_EQ(r.failure, SyncHttpClient::Failure::None) << r.error.toStdString();
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body.toUtf8(), body);
    }
}

// Both runs pull through this client: a redirect is neither followed nor
// an answer, whatever it carries.
TEST(SyncHttpClient, aRedirectIsNeitherFollowedNorAnAnswer)
{
    LocalListener elsewhere;
    elsewhere.answer(200, R"([{"id":9,"upid":"u9","data":"[]"}])");
    LocalListener gate;
    for (const int status : {301, 302, 307, 308}) {
        SCOPED_TRACE(status);
        gate.redirectTo(status, elsewhere.url(), R"([{"id":8,"upid":"u8","data":"[]"}])");
        const SyncHttpClient::Result result = pull(gate.url().toString());
        EXPECT_NE(result.failure, SyncHttpClient::Failure::None);
        EXPECT_TRUE(result.body.isEmpty());
        EXPECT_TRUE(result.error.contains(QStringLiteral("autre adresse"))) << result.error.toStdString();
    }
    EXPECT_TRUE(elsewhere.received().isEmpty());
    qunsetenv("TEVO_API_URL");
    Settings::instance().reload();
}
