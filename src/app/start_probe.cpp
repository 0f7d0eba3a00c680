#include "start_probe.h"

#include "root_view.h"
#include "tevo_app_loader.h"
#include "ui/navigator.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <cstdio>

namespace {

void say(const char *what, const QWidget *screen)
{
    const char *kind = !screen ? "none" : screen->inherits("Home") ? "home" : screen->metaObject()->className();
    std::fprintf(stdout, "tevo-start: %s %s\n", what, kind);
    std::fflush(stdout);
}

QWidget *firstScreen(const QWidget *root)
{
    const auto *view = qobject_cast<const RootView *>(root);
    return view && view->navigator() ? view->navigator()->currentPage() : nullptr;
}

// Sees every paint of the application; the first one inside the first
// screen ends the run once that frame is through.
class FirstPaint : public QObject
{
public:
    explicit FirstPaint(QWidget *screen) : QObject(QCoreApplication::instance()), m_screen(screen) {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint || m_seen || !m_screen || !watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        if (widget != m_screen && !m_screen->isAncestorOf(widget))
            return false;
        m_seen = true;
        QPointer<QWidget> screen = m_screen;
        QTimer::singleShot(0, this, [this, screen] {
            say("painted", screen);
            QCoreApplication::instance()->removeEventFilter(this);
            QCoreApplication::exit(0);
        });
        return false;
    }

private:
    QPointer<QWidget> m_screen;
    bool m_seen = false;
};

} // namespace

namespace StartProbe {

bool enabled()
{
    static const bool on = qEnvironmentVariableIsSet("TEVO_EXIT_AFTER_HOME_PAINT");
    return on;
}

void noteBuilt(const QWidget *root)
{
    say("built", root ? firstScreen(root) : nullptr);
}

void watch(TevoAppLoader *loader)
{
    QObject::connect(loader, &TevoAppLoader::rootViewShown, loader, [loader] {
        QWidget *screen = firstScreen(loader->rootView());
        if (!screen) {
            say("painted", nullptr);
            QCoreApplication::exit(1);
            return;
        }
        QCoreApplication::instance()->installEventFilter(new FirstPaint(screen));
        screen->update();
    });
    QObject::connect(loader, &TevoAppLoader::errorShown, loader, [] { QCoreApplication::exit(1); });
}

} // namespace StartProbe
