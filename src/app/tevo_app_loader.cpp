/*
 * Runs start-up beneath a splash and swaps in the view it yields. The constructor queues load(),
 * whose initializer answers through finished(). On success the root view waits hidden in the stack
 * until the minimum time is over; setReady() then starts the splash's exit, and its end leads to
 * onSplashExitComplete(), which swaps the pages. A failure skips that path and shows the error
 * view directly.
 */
#include "tevo_app_loader.h"

#include "platform/log.h"
#include "tevo_splash_screen.h"

#include <QLabel>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

TevoAppLoader::TevoAppLoader(Initializer initializer, QWidget *parent)
    : QWidget(parent)
    , m_initializer(std::move(initializer))
{
    setObjectName(QStringLiteral("appLoader"));
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_splash = new TevoSplashScreen(this);
    m_splash->setOnExitComplete([this] { onSplashExitComplete(); });
    m_stack->addWidget(m_splash);
    m_clock.start();
    // Start-up runs once the splash is on screen.
    QTimer::singleShot(0, this, &TevoAppLoader::load);
}

void TevoAppLoader::load()
{
    QPointer<TevoAppLoader> self(this);
    m_initializer([self](QWidget *root, const QString &error) {
        // The answer may come after the loader is destroyed. Nothing has taken the view over by
        // then, so it is deleted here.
        if (!self) {
            delete root;
            return;
        }
        self->finished(root, error);
    });
}

QWidget *TevoAppLoader::createErrorView(const QString &error)
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("initErrorView"));
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(24, 24, 24, 24);
    auto *label = new QLabel(QStringLiteral("Erreur d'initialisation: ") + error, view);
    label->setObjectName(QStringLiteral("initErrorText"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    layout->addWidget(label);
    return view;
}

void TevoAppLoader::finished(QWidget *root, const QString &error)
{
    // Only the first answer counts; the view of a later one is deleted, not shown.
    if (m_done) {
        delete root;
        return;
    }
    m_done = true;
    if (!root) {
        Log::error(QStringLiteral("Erreur critique lors de l'initialisation de l'application: ") + error);
        Log::write(QStringLiteral("Stack trace: (non disponible)"));
        m_splashShown = false;
        m_root = createErrorView(error);
        m_stack->addWidget(m_root);
        m_stack->setCurrentWidget(m_root);
        if (m_splash)
            m_splash->deleteLater();
        emit errorShown(error);
        return;
    }
    root->hide();
    m_root = root;
    m_stack->addWidget(root);
    // A start-up of 900 ms leaves 1500 ms to wait; one of 3000 ms gives a negative rest, which the
    // timer call raises to 0.
    const qint64 remaining = minimumSplashMs - m_clock.elapsed();
    QPointer<TevoAppLoader> self(this);
    // A precise timer: a coarse one may fire up to 5 % early and cut the
    // splash's minimum short.
    QTimer::singleShot(int(qMax<qint64>(0, remaining)), Qt::PreciseTimer, this, [self] {
        if (!self)
            return;
        self->m_ready = true;
        if (self->m_splash)
            self->m_splash->setReady(true);
    });
}

void TevoAppLoader::onSplashExitComplete()
{
    m_splashShown = false;
    // The pointer clears itself if the view was destroyed during the exit; there is then nothing
    // to show or announce.
    if (!m_root)
        return;
    m_stack->setCurrentWidget(m_root);
    // Deferred, because this runs from within the splash's own tick(); deleting it at once would
    // destroy an object still executing.
    if (m_splash)
        m_splash->deleteLater();
    emit rootViewShown();
}
