/*
 * Shows caller content on a surface above a dimmed host widget and closes it with one result. An
 * open() function finds the host, builds the layer around the content and calls showLayer();
 * place(), which each subclass defines, then computes the surface's geometry. It runs again
 * whenever the host resizes or the surface's layout asks for it. Clicks on the barrier and Escape
 * go through dismiss(), which may ask a question first, while buttons call done() directly. Both
 * ways end in done(), which hides the layer, gives the focus back, emits finished() and schedules
 * deletion.
 */
#include "ui/modal_layer.h"
#include "ui/style.h"

#include "ui/app_theme.h"

#include "ui/curves.h"
#include "ui/forms/typed_input.h"
#include "ui/navigator.h"
#include "ui/still_shown.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>

namespace {

// Black at 54 %.
const QColor barrierColor(0, 0, 0, 138);

} // namespace

// Needs a host that is not null, which the open() functions check first. The window's focus widget
// is noted here, before showLayer() takes the focus, so that done() can restore it.
ModalLayer::ModalLayer(QWidget *host, QWidget *content, bool barrierDismissible, const QString &surfaceName)
    : QWidget(host), m_host(host), m_content(content), m_dismissible(barrierDismissible)
{
    setObjectName(QStringLiteral("modalBarrier"));
    // Mouse events the layer does not accept would otherwise travel on to the host under it.
    setAttribute(Qt::WA_NoMousePropagation);
    setFocusPolicy(Qt::StrongFocus);
    m_previousFocus = host->window()->focusWidget();

    m_surface = new QFrame(this);
    m_surface->setObjectName(surfaceName);
    auto *layout = new QVBoxLayout(m_surface);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    // A LayoutRequest on the surface means its content wants another size; eventFilter() answers
    // by placing it again.
    m_surface->installEventFilter(this);

    setGeometry(host->rect());
    host->installEventFilter(this);
}

ModalLayer::~ModalLayer() = default;

QWidget *ModalLayer::hostFor(const QWidget *context)
{
    // enclosing() starts at the parent, so a context that is itself a navigator has to be tested
    // first.
    if (auto *navigator = qobject_cast<Navigator *>(const_cast<QWidget *>(context)))
        return navigator;
    if (auto *navigator = Navigator::enclosing(context))
        return navigator;
    if (context)
        return context->window();
    return NavigatorKey::global().navigator();
}

ModalLayer *ModalLayer::of(const QWidget *widget)
{
    for (QWidget *w = const_cast<QWidget *>(widget); w; w = w->parentWidget()) {
        if (auto *layer = qobject_cast<ModalLayer *>(w))
            return layer;
    }
    return nullptr;
}

// m_closing is set before anything else, so a second call made while the layer hides or from a
// finished() handler does nothing, and Navigator::topLayer() skips the layer at once. The focus
// goes back before finished() is emitted, which lets a handler move it elsewhere. Deletion is
// deferred because the caller is often a button inside the layer.
void ModalLayer::done(const QVariant &result)
{
    if (m_closing)
        return;
    m_closing = true;
    StillShown::markClosed(this);
    hide();
    if (m_previousFocus)
        m_previousFocus->setFocus();
    emit finished(result);
    deleteLater();
}

void ModalLayer::dismiss()
{
    if (!m_dismissible || m_closing)
        return;
    // The question opens over this layer: a second Escape answers it, not this one.
    QPointer<ModalLayer> self(this);
    TypedInput::confirmDrop(this, m_content, [self] {
        if (self)
            self->done();
    });
}

// Wrapped text needs more height in a narrower surface, so heightForWidth() is preferred to the
// plain hint. A negative maxHeight, as in a host lower than the dialog's margins, yields 0.
int ModalLayer::surfaceHeight(int width, int maxHeight) const
{
    const int height = m_surface->hasHeightForWidth() ? m_surface->heightForWidth(width)
                                                      : m_surface->sizeHint().height();
    return std::max(0, std::min(height, maxHeight));
}

void ModalLayer::showLayer()
{
    place();
    show();
    raise();
    setFocus();
}

// Resizing the layer to the host leads to resizeEvent(), which places the surface; no direct
// place() is needed in that branch.
bool ModalLayer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_host && event->type() == QEvent::Resize)
        setGeometry(m_host->rect());
    else if (watched == m_surface && event->type() == QEvent::LayoutRequest)
        place();
    return QWidget::eventFilter(watched, event);
}

void ModalLayer::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), barrierColor);
}

// Every press is accepted, but only one outside the surface dismisses: a click on an empty part of
// the content must not close it.
void ModalLayer::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    if (m_dismissible && !m_surface->geometry().contains(event->position().toPoint()))
        dismiss();
}

void ModalLayer::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        // Accepted even when the layer cannot be dismissed, so the key does not climb to the
        // navigator.
        event->accept();
        dismiss();
        return;
    }
    // Enter presses the focused button, as in any dialog of a desktop.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // The keypad's Enter carries KeypadModifier, which is therefore ignored; Enter with Ctrl,
    // Shift or Alt is left to the base class. Checkable buttons are excluded so that Enter does
    // not toggle them.
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        auto *button = qobject_cast<QAbstractButton *>(window()->focusWidget());
        if (button && isAncestorOf(button) && button->isEnabled() && !button->isCheckable()) {
            event->accept();
            button->click();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

// Walks the window's focus chain from the focused widget, or from the layer when the focus is
// outside it, to the next visible, enabled Tab stop inside. Scroll areas and widgets with a focus
// proxy are passed over. It returns true even when no stop is found, since false would let Tab
// move on to the pages.
bool ModalLayer::focusNextPrevChild(bool next)
{
    QWidget *start = window()->focusWidget();
    if (!start || !isAncestorOf(start))
        start = this;
    QWidget *w = start;
    do {
        w = next ? w->nextInFocusChain() : w->previousInFocusChain();
        if (w != this && isAncestorOf(w) && w->isVisibleTo(this) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)
            && !w->focusProxy() && !qobject_cast<QScrollArea *>(w)) {
            w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    } while (w && w != start);
    return true;
}

void ModalLayer::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

// The content is owned from the call on: it is deleted even when no host is found, so a caller
// must not use it after a null return.
ModalDialog *ModalDialog::open(QWidget *context, QWidget *content, bool barrierDismissible)
{
    QWidget *host = hostFor(context);
    if (!host || !content) {
        delete content;
        return nullptr;
    }
    auto *dialog = new ModalDialog(host, content, barrierDismissible, QStringLiteral("modalDialog"));
    dialog->surface()->setStyleSheet(
        QStringLiteral("QFrame#modalDialog { background-color: palette(base); border-radius: 16px; }"));
    auto *shadow = new QGraphicsDropShadowEffect(dialog->surface());
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 8);
    shadow->setColor(AppTheme::color(ColorRole::Overlay));
    dialog->surface()->setGraphicsEffect(shadow);
    dialog->showLayer();
    return dialog;
}

ModalDialog *ModalDialog::alert(QWidget *context, const QString &title, const QString &message,
                                const QList<DialogAction> &actions, bool barrierDismissible)
{
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->setSpacing(16);
    if (!title.isEmpty()) {
        auto *titleLabel = new QLabel(title, content);
        titleLabel->setObjectName(QStringLiteral("dialogTitle"));
        titleLabel->setWordWrap(true);
        Style::setFont(titleLabel, 18, Style::Weight::Medium);
        layout->addWidget(titleLabel);
    }
    if (!message.isEmpty()) {
        auto *messageLabel = new QLabel(message, content);
        messageLabel->setObjectName(QStringLiteral("dialogMessage"));
        messageLabel->setWordWrap(true);
        layout->addWidget(messageLabel);
    }
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    const QList<DialogAction> shown = actions.isEmpty()
        ? QList<DialogAction>{DialogAction{QStringLiteral("OK"), true, true, {}}}
        : actions;
    for (int i = 0; i < shown.size(); ++i) {
        const DialogAction &action = shown.at(i);
        auto *button = new QPushButton(action.text, content);
        button->setObjectName(action.objectName.isEmpty() ? QStringLiteral("dialogAction%1").arg(i)
                                                          : action.objectName);
        button->setCursor(Qt::PointingHandCursor);
        Style::setButton(button, action.primary ? Style::Button::Primary : Style::Button::Text);
        Style::setFont(button, 14, Style::Weight::Medium);
        const QVariant result = action.result;
        // The button exists before its layer does, so the layer is looked up at the click, through
        // the button's parents.
        QObject::connect(button, &QPushButton::clicked, button, [button, result] {
            if (auto *layer = ModalLayer::of(button))
                layer->done(result);
        });
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
    return open(context, content, barrierDismissible);
}

// A host 400 wide leaves room for 320, so the width lies between 280 and 320. At 340 the room of
// 260 is too small, and the side margins shrink to allow 308. At 300 the maximum is 268, and
// minWidth drops to it because std::clamp needs its lower bound not above the upper one.
void ModalDialog::place()
{
    const int room = width() - 80;
    const int maxWidth = room >= 280 ? std::min(560, room) : std::max(0, width() - 32);
    const int minWidth = std::min(280, maxWidth);
    const int dialogWidth = std::clamp(surface()->sizeHint().width(), minWidth, maxWidth);
    const QSize size(dialogWidth, surfaceHeight(dialogWidth, height() - 48));
    surface()->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
}

BottomSheet::BottomSheet(QWidget *host, QWidget *content, bool dismissible, bool scrollControlled)
    : ModalLayer(host, content, dismissible, QStringLiteral("bottomSheet")), m_scrollControlled(scrollControlled)
{
    surface()->setStyleSheet(QStringLiteral(
        "QFrame#bottomSheet { background-color: palette(base);"
        " border-top-left-radius: 16px; border-top-right-radius: 16px; }"));
    m_enter = new QVariantAnimation(this);
    m_enter->setObjectName(QStringLiteral("bottomSheetEnter"));
    m_enter->setDuration(enterDurationMs);
    m_enter->setStartValue(0.0);
    m_enter->setEndValue(1.0);
    m_enter->setEasingCurve(Curves::fastOutSlowIn());
    connect(m_enter, &QVariantAnimation::valueChanged, this, [this] { place(); });
}

BottomSheet *BottomSheet::open(QWidget *context, QWidget *content, bool dismissible, bool scrollControlled)
{
    QWidget *host = hostFor(context);
    if (!host || !content) {
        delete content;
        return nullptr;
    }
    auto *sheet = new BottomSheet(host, content, dismissible, scrollControlled);
    sheet->showLayer();
    sheet->m_enter->start();
    // showLayer() placed the sheet fully raised, as the animation was not running yet; placing it
    // again now puts it at its starting position.
    sheet->place();
    return sheet;
}

// In a host 800 high, a sheet that is not scroll-controlled gets at most 450. With a height of
// 300, y goes from 800, just below the edge, to 500. A stopped animation counts as finished, so
// later resizes keep the sheet raised.
void BottomSheet::place()
{
    const int maxHeight = m_scrollControlled ? height() : height() * 9 / 16;
    const QSize size(std::min(width(), 640), surfaceHeight(std::min(width(), 640), maxHeight));
    const double progress = m_enter->state() != QAbstractAnimation::Stopped
        ? m_enter->currentValue().toDouble() : 1.0;
    const int y = height() - int(size.height() * progress);
    surface()->setGeometry(QRect(QPoint((width() - size.width()) / 2, y), size));
}
