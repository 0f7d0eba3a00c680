#include "ui/snack_bar.h"

#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/still_shown.h"
#include "ui/style.h"

#include "ui/app_theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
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
    // A status's light shade carries white text in both modes, as a filled
    // button of that status does.
    switch (kind) {
    case Kind::Success:
        return AppTheme::color(ColorRole::Income, ThemeMode::Light);
    case Kind::Warning:
        return AppTheme::color(ColorRole::Warning, ThemeMode::Light);
    case Kind::Error:
        return AppTheme::color(ColorRole::Expense, ThemeMode::Light);
    case Kind::Info:
        break;
    }
    // The dark mode's quieter panel: a dark bar over a light page, and one
    // a shade above the dark page's cards.
    return AppTheme::color(ColorRole::SurfaceVariant, ThemeMode::Dark);
}

SnackBar::SnackBar(QWidget *host, const QString &text, Kind kind, int durationMs)
    : QFrame(host), m_host(host), m_kind(kind), m_durationMs(durationMs)
{
    setObjectName(QStringLiteral("snackBar"));
    setProperty("kind", int(kind));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 12, 12, 12);
    layout->setSpacing(12);
    m_label = new QLabel(text, this);
    m_label->setObjectName(QStringLiteral("snackBarText"));
    m_label->setWordWrap(true);
    Style::setTone(m_label, Style::Tone::OnPrimary);
    Style::setFont(m_label, 14);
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
        Style::setButton(m_action, Style::Button::OnBrand);
        Style::setFont(m_action, 14, Style::Weight::Bold);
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

void SnackBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colorFor(m_kind));
    p.drawRoundedRect(QRectF(rect()), 8, 8);
    // On the dark page the quiet bar needs an edge to stand apart.
    if (m_kind == Kind::Info && AppTheme::themeMode() == ThemeMode::Dark) {
        p.setPen(QPen(AppTheme::color(ColorRole::Border), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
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
