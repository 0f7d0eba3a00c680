#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class QStackedLayout;
class TevoSplashScreen;

// The top-level view: runs start-up under the splash, keeps the splash up at
// least 2.4 s, lets it play its exit, then puts the root view in its place.
// A start-up failure shows the error view at once.
class TevoAppLoader : public QWidget
{
    Q_OBJECT
public:
    static constexpr int minimumSplashMs = 2400;

    // Start-up calls `done` exactly once: with the root view, or with no view
    // and the error text.
    using Done = std::function<void(QWidget *root, const QString &error)>;
    using Initializer = std::function<void(Done done)>;

    explicit TevoAppLoader(Initializer initializer, QWidget *parent = nullptr);

    bool isReady() const { return m_ready; }
    bool isSplashShown() const { return m_splashShown; }
    QWidget *rootView() const { return m_root; }
    TevoSplashScreen *splash() const { return m_splash; }

    static QWidget *createErrorView(const QString &error);

signals:
    void rootViewShown();
    void errorShown(const QString &error);

private:
    void load();
    void finished(QWidget *root, const QString &error);
    void onSplashExitComplete();

    Initializer m_initializer;
    QElapsedTimer m_clock;
    QStackedLayout *m_stack = nullptr;
    QPointer<TevoSplashScreen> m_splash;
    QPointer<QWidget> m_root;
    bool m_ready = false;
    bool m_splashShown = true;
    bool m_done = false;
};
