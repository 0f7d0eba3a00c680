#include "start_probe.h"

#include "dashboard/dashboard.h"
#include "root_view.h"
#include "tevo_app_loader.h"
#include "ui/navigator.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <cstdio>
#include <cstring>

namespace {

void say(const char *what, const QWidget *screen)
{
    const char *kind = !screen ? "none" : screen->inherits("Home") ? "home" : screen->metaObject()->className();
    std::fprintf(stdout, "tevo-start: %s %s\n", what, kind);
    std::fflush(stdout);
}

// The program's resident memory, anonymous and mapped from files alike, in kB.
long residentKb()
{
    FILE *rollup = std::fopen("/proc/self/smaps_rollup", "r");
    if (!rollup)
        return -1;
    char line[256];
    long kb = -1;
    while (kb < 0 && std::fgets(line, sizeof line, rollup)) {
        if (std::strncmp(line, "Rss:", 4) == 0)
            kb = std::strtol(line + 4, nullptr, 10);
    }
    std::fclose(rollup);
    return kb;
}

QWidget *firstScreen(const QWidget *root)
{
    const auto *view = qobject_cast<const RootView *>(root);
    return view && view->navigator() ? view->navigator()->currentPage() : nullptr;
}

// A home without the dashboard shows all it has at its first paint; with
// it, not before its figures are made (the cards show "…" until then).
bool figuresShown(const QWidget *screen, const QWidget *painted)
{
    const auto *dashboard = screen->findChild<const Dashboard *>();
    if (!dashboard || !dashboard->isVisible())
        return true;
    return (painted == dashboard || dashboard->isAncestorOf(painted)) && dashboard->rebuildCount() > 0
        && !dashboard->figuresWaiting();
}

// Sees every paint of the application: the first one inside the first
// screen is told, and the first that shows the screen's figures ends the
// run once that frame is through.
class FirstPaint : public QObject
{
public:
    explicit FirstPaint(QWidget *screen) : QObject(QCoreApplication::instance()), m_screen(screen) {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint || m_shown || !m_screen || !watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        if (widget != m_screen && !m_screen->isAncestorOf(widget))
            return false;
        QPointer<QWidget> screen = m_screen;
        if (!m_painted) {
            m_painted = true;
            QTimer::singleShot(0, this, [screen] { say("painted", screen); });
        }
        if (!figuresShown(m_screen, widget))
            return false;
        m_shown = true;
        QTimer::singleShot(0, this, [this, screen] {
            std::fprintf(stdout, "tevo-start: resident %ld kB\n", residentKb());
            say("figures", screen);
            QCoreApplication::instance()->removeEventFilter(this);
            QCoreApplication::exit(0);
        });
        return false;
    }

private:
    QPointer<QWidget> m_screen;
    bool m_painted = false;
    bool m_shown = false;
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
            say("figures", nullptr);
            QCoreApplication::exit(1);
            return;
        }
        QCoreApplication::instance()->installEventFilter(new FirstPaint(screen));
        screen->update();
    });
    QObject::connect(loader, &TevoAppLoader::errorShown, loader, [] { QCoreApplication::exit(1); });
}

} // namespace StartProbe
