#include "ui/snack_bar.h"

#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/still_shown.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <memory>

namespace {

QWidget *windowFor(const QWidget *context)
{
    if (context)
        return context->window();
    if (auto *navigator = NavigatorKey::global().navigator())
        return navigator->window();
    return nullptr;
}

Navigator *snackNavigatorFor(const QWidget *context)
{
    if (!context)
        return NavigatorKey::global().navigator();
    if (auto *navigator = qobject_cast<Navigator *>(const_cast<QWidget *>(context)))
        return navigator;
    return Navigator::enclosing(context);
}

} // namespace

QColor SnackBar::colorFor(Kind kind)
{
    switch (kind) {
    case Kind::Success:
        return QColor::fromRgba(0xFF4CAF50);
    case Kind::Warning:
        return QColor::fromRgba(0xFFFF9800);
    case Kind::Error:
        return QColor::fromRgba(0xFFF44336);
    case Kind::Info:
        break;
    }
    return QColor::fromRgba(0xFF323232);
}

SnackBar::SnackBar(QWidget *host, const QString &text, Kind kind, int durationMs)
    : QFrame(host), m_host(host), m_kind(kind), m_durationMs(durationMs)
{
    setObjectName(QStringLiteral("snackBar"));
    setProperty("kind", int(kind));
    setStyleSheet(QStringLiteral("QFrame#snackBar { background-color: %1; border-radius: 8px; }"
                                 " QLabel#snackBarText { color: white; font-size: 14px; }"
                                 " QPushButton#snackBarAction { color: white; background: transparent;"
                                 " border: none; font-weight: 700; padding: 4px 8px; }")
                      .arg(colorFor(kind).name()));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 12, 12, 12);
    layout->setSpacing(12);
    m_label = new QLabel(text, this);
    m_label->setObjectName(QStringLiteral("snackBarText"));
    m_label->setWordWrap(true);
    layout->addWidget(m_label, 1);

    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("snackBarTimer"));
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &SnackBar::dismiss);

    host->installEventFilter(this);
}

QString SnackBar::text() const
{
    return m_label->text();
}

void SnackBar::setAction(const QString &label, std::function<void()> onTriggered)
{
    if (!m_action) {
        m_action = new QPushButton(this);
        m_action->setObjectName(QStringLiteral("snackBarAction"));
        m_action->setCursor(Qt::PointingHandCursor);
        layout()->addWidget(m_action);
    }
    m_action->setText(label);
    // Only our own tap goes: cutting every connection would also cut the one
    // by which Qt's style sheet cache learns that the button is deleted, and
    // the next change of the application's sheet would restyle a dead button.
    disconnect(m_actionTap);
    m_actionTap = connect(m_action, &QPushButton::clicked, this, [this, onTriggered = std::move(onTriggered)] {
        dismiss();
        if (onTriggered)
            onTriggered();
    });
    place();
}

void SnackBar::dismiss()
{
    if (m_dismissed)
        return;
    m_dismissed = true;
    m_timer->stop();
    StillShown::markClosed(this);
    hide();
    emit dismissed();
    deleteLater();
}

SnackBar *SnackBar::current(const QWidget *context)
{
    QWidget *window = windowFor(context);
    if (!window)
        return nullptr;
    const auto bars = window->findChildren<SnackBar *>();
    for (auto it = bars.crbegin(); it != bars.crend(); ++it) {
        if (!(*it)->isDismissed())
            return *it;
    }
    return nullptr;
}

void SnackBar::place()
{
    if (!m_host)
        return;
    const int margin = 16;
    const int barWidth = std::max(0, std::min(m_host->width() - 2 * margin, 600));
    const int barHeight = hasHeightForWidth() ? heightForWidth(barWidth) : sizeHint().height();
    setGeometry((m_host->width() - barWidth) / 2, m_host->height() - barHeight - 24, barWidth, barHeight);
}

bool SnackBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_host && event->type() == QEvent::Resize)
        place();
    return QFrame::eventFilter(watched, event);
}

// A bar belongs to the page on top when it was shown: while a page pushed
// over that page is shown the bar hides (it must not cover that page's
// buttons) and its time runs on; when that page closes, the message stays
// to tell the one below how it went.
static void followPages(SnackBar *bar, Navigator *navigator)
{
    auto page = std::make_shared<QPointer<QWidget>>(navigator->currentPage());
    QObject::connect(navigator, &Navigator::currentPageChanged, bar, [bar, navigator, page](QWidget *top) {
        if (bar->isDismissed())
            return;
        if (!*page || !navigator->pages().contains(page->data()))
            *page = top;
        bar->setVisible(top == page->data());
    });
}

SnackBar *showSnackBar(QWidget *context, const QString &text, SnackBar::Kind kind, int durationMs)
{
    QWidget *window = windowFor(context);
    if (!window)
        return nullptr;
    if (auto *shown = SnackBar::current(window))
        shown->dismiss();
    Navigator *navigator = snackNavigatorFor(context);
    if (navigator && navigator->window() != window)
        navigator = nullptr;
    auto *bar = new SnackBar(navigator ? static_cast<QWidget *>(navigator) : window, text, kind, durationMs);
    bar->place();
    bar->show();
    bar->raise();
    if (navigator) {
        followPages(bar, navigator);
        // A dialog or sheet already open over the page keeps its buttons
        // clear, unless the message is its own.
        ModalLayer *layer = navigator->topLayer();
        if (layer && !(context && (layer == context || layer->isAncestorOf(context))))
            bar->stackUnder(layer);
    }
    if (durationMs > 0)
        bar->m_timer->start(durationMs);
    return bar;
}
