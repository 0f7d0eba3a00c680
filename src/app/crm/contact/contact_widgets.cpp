/*
 * Builds the pieces that contact screens share: the search row, list rows, avatars, chips and
 * empty states, along with the steps that open a page, a create sheet or the address book. The
 * builders return widgets tagged with object names, mostly without a parent, so the caller has to
 * place them in a layout. The openers finish later through callbacks, so they hold the calling
 * widget in a QPointer and drop the callback if it is gone. openCreateSheet() can go through
 * pickFromDirectory() first, and the e-mail pair at the end works on text alone.
 */
#include "crm/contact/contact_widgets.h"

#include "crm/contact/addeur_contact.h"
#include "services/sale/sale_request.h"
#include "ui/card.h"
#include "ui/contacts/contacts.h"
#include "ui/navigator.h"
#include "ui/page_route.h"
#include "ui/search_field.h"
#include "ui/still_shown.h"
#include "ui/style.h"
#include "ui/tint.h"
#include "ui/virtual_card_grid.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace ContactWidgets {

namespace {

// A glyph button on a pale ground of the accent, or filled with the brand.
class ContactTintButton : public QToolButton
{
public:
    ContactTintButton(int radius, bool filled) : m_radius(radius), m_filled(filled) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor accent = AppTheme::color(ColorRole::Accent);
        const QRectF area(rect());
        // A negative radius means half the shorter side: a 44 by 44 button gets 22, a full circle.
        const qreal radius = m_radius < 0 ? std::min(area.width(), area.height()) / 2 : m_radius;
        p.setPen(Qt::NoPen);
        // Hovering only deepens the pale ground, from 0.12 to 0.20; a filled button looks the same
        // under the pointer.
        p.setBrush(m_filled ? AppTheme::color(ColorRole::Primary) : AppTheme::withAlpha(accent, underMouse() ? 0.20 : 0.12));
        p.drawRoundedRect(area, radius, radius);
        // The ground was drawn with no pen to avoid an outline; without a real pen set again here
        // the glyph would not appear.
        p.setPen(m_filled ? AppTheme::color(ColorRole::OnPrimary) : accent);
        p.setFont(font());
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    int m_radius;
    bool m_filled;
};

} // namespace

QToolButton *tintButton(const QString &glyph, const QString &toolTip, const QString &objectName, int size, int radius,
                        bool filled, int pixelSize)
{
    auto *button = new ContactTintButton(radius, filled);
    button->setObjectName(objectName);
    button->setText(glyph);
    button->setToolTip(toolTip);
    button->setFixedSize(size, size);
    button->setCursor(Qt::PointingHandCursor);
    Style::setFont(button, pixelSize);
    return button;
}

// The row comes back without a parent, so the caller must place it. Each out pointer may be null
// when that part is not needed.
QFrame *searchRow(const QString &hint, QLineEdit **field, QToolButton **directory, QToolButton **add)
{
    auto *row = new QFrame;
    row->setObjectName(QStringLiteral("searchRow"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 12, 16, 8);
    layout->setSpacing(8);
    auto *search = new SearchField(hint, row);
    search->setObjectName(QStringLiteral("searchField"));
    search->setMinimumHeight(44);
    Style::setFont(search, 14);
    layout->addWidget(search, 1);
    QToolButton *book = tintButton(QStringLiteral("☎"), QStringLiteral("Répertoire"), QStringLiteral("directoryButton"), 44, 12, false, 20);
    layout->addWidget(book);
    QToolButton *plus = tintButton(QStringLiteral("+"), QStringLiteral("Ajouter"), QStringLiteral("addButton"), 44, 12, false, 20);
    layout->addWidget(plus);
    if (field)
        *field = search;
    if (directory)
        *directory = book;
    if (add)
        *add = plus;
    return row;
}

// The holder exists because the row has a maximum width and needs something wider to be centred
// in. The stretches of 1, 100 and 1 give a 400 pixel holder a row of about 392; at 1000 the row
// stops at 800 and the sides share the other 200.
QWidget *listRow(QWidget *parent, const QString &name, std::function<void()> onTap, QFrame **row)
{
    auto *holder = new QWidget(parent);
    auto *outer = new QHBoxLayout(holder);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *frame = new Card(holder, Style::Surface::Card, std::move(onTap));
    frame->setObjectName(name);
    frame->setCursor(Qt::PointingHandCursor);
    frame->setMaximumWidth(800);
    outer->addStretch(1);
    outer->addWidget(frame, 100);
    outer->addStretch(1);
    if (row)
        *row = frame;
    return holder;
}

// Takes over `empty` on every path: it either enters the stack or is deleted, so callers must
// build a new one for each call. `shownEmpty` itself may not be null, and what it points to must
// start as null. `grid` must already be a page of `stack`.
void showListOrEmpty(QStackedWidget *stack, VirtualCardGrid *grid, int count, QWidget *empty, QWidget **shownEmpty)
{
    // The previous empty state goes first, or each refresh of an empty list would leave one more
    // page in the stack.
    if (*shownEmpty) {
        stack->removeWidget(*shownEmpty);
        (*shownEmpty)->deleteLater();
        *shownEmpty = nullptr;
    }
    if (count == 0 && empty) {
        *shownEmpty = empty;
        stack->addWidget(empty);
        stack->setCurrentWidget(empty);
    } else {
        // The widget was built but is not wanted, and nothing else owns it; deleting null is
        // harmless when none was given.
        delete empty;
        stack->setCurrentWidget(grid);
    }
    // Set on both paths, so a grid hidden behind the empty state also drops its old rows.
    grid->setCount(count);
}

namespace {

TintBadge *contactAvatar(TintBadge *avatar, int diameter)
{
    avatar->setObjectName(QStringLiteral("rowAvatar"));
    avatar->setFixedSize(diameter, diameter);
    avatar->setPaleAlpha(0.15);
    // The glyph follows the circle: a diameter of 40 gives a size of 20.
    Style::setFont(avatar, diameter / 2);
    return avatar;
}

} // namespace

TintBadge *avatar(const QString &glyph, ColorRole role, int diameter)
{
    return contactAvatar(new TintBadge(glyph, role), diameter);
}

TintBadge *avatar(const QString &glyph, const QColor &thing, int diameter)
{
    return contactAvatar(new TintBadge(glyph, thing), diameter);
}

QWidget *emptyState(const QString &glyph, const QString &title, const QString &hint)
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("emptyState"));
    auto *col = new QVBoxLayout(box);
    // One part of stretch above and two below put the text higher than the middle: 300 spare
    // pixels split into 100 and 200.
    col->addStretch(1);
    QLabel *icon = Style::label(glyph, Style::Tone::Hint, 56, Style::Weight::Normal, box);
    icon->setAlignment(Qt::AlignCenter);
    col->addWidget(icon);
    QLabel *text = Style::label(title, Style::Tone::Secondary, 16, Style::Weight::Bold, box);
    text->setObjectName(QStringLiteral("emptyTitle"));
    text->setAlignment(Qt::AlignCenter);
    col->addWidget(text);
    if (!hint.isEmpty()) {
        QLabel *sub = Style::label(hint, Style::Tone::Hint, 13, Style::Weight::Normal, box);
        sub->setObjectName(QStringLiteral("emptyHint"));
        sub->setAlignment(Qt::AlignCenter);
        col->addWidget(sub);
    }
    col->addStretch(2);
    return box;
}

TintBadge *chip(const QString &glyph, const QString &text, ColorRole role, const QString &objectName)
{
    auto *label = new TintBadge(glyph + QStringLiteral(" ") + text, role);
    label->setObjectName(objectName);
    label->setPaleAlpha(0.12);
    label->setRadius(9);
    label->setContentsMargins(8, 2, 8, 2);
    Style::setFont(label, 12, Style::Weight::Bold);
    return label;
}

void pickFromDirectory(QWidget *context,
                       std::function<void(const std::optional<QString> &name, const std::optional<QString> &phone)> chosen)
{
    QPointer<QWidget> guard(context);
    Contacts::open(context, [guard, chosen](const std::optional<ContactPick> &pick) {
        // The guard is tested before isShown() because the widget may have been destroyed while
        // the address book was open. A cancelled pick also ends here, so `chosen` is not called at
        // all.
        if (!guard || !StillShown::isShown(guard) || !pick)
            return;
        const std::optional<QString> name = pick->name.isEmpty() ? std::nullopt : std::optional<QString>(pick->name);
        const std::optional<QString> phone = pick->phone.isEmpty() ? std::nullopt : std::optional<QString>(pick->phone);
        chosen(name, phone);
    });
}

// Owns `page` from the start: with no navigator above `from` the page is deleted and `back` never
// runs.
void pushPage(QWidget *from, QWidget *page, std::function<void()> back)
{
    Navigator *nav = Navigator::of(from);
    if (!nav) {
        delete page;
        return;
    }
    PageRoute *route = nav->push(new CustomPageRoute(page));
    if (!back)
        return;
    QPointer<QWidget> guard(from);
    // `back` waits for the next turn of the event loop, so the handlers of popped() finish before
    // it runs and before isShown() is asked. The guard is tested again inside, as `from` may be
    // destroyed in between.
    QObject::connect(route, &PageRoute::popped, from, [guard, back] {
        if (guard)
            QTimer::singleShot(0, guard, [guard, back] {
                if (guard && StillShown::isShown(guard))
                    back();
            });
    });
}

void openCreateSheet(QWidget *context, const QString &contactType, bool fromDirectory, std::function<void()> saved)
{
    if (!fromDirectory) {
        AddeurContact::showSheet(context, new AddeurContact(contactType), saved);
        return;
    }
    // The sheet is opened only from the pick's callback, so giving up in the address book opens no
    // sheet.
    QPointer<QWidget> guard(context);
    pickFromDirectory(context, [guard, contactType, saved](const std::optional<QString> &name, const std::optional<QString> &phone) {
        if (guard)
            AddeurContact::showSheet(guard, new AddeurContact(contactType, nullptr, name, phone), saved);
    });
}

QString shownEmail(const std::optional<QString> &stored)
{
    const QString email = stored.value_or(QString());
    return SaleRequest::isPlaceholderEmail(email) ? QString() : email;
}

QString keptEmail(const QString &typed, const std::optional<QString> &stored)
{
    // Spaces alone count as empty. Clearing a real address returns the empty text, not the old
    // address, and a typed address is returned untrimmed.
    if (typed.trimmed().isEmpty() && SaleRequest::isPlaceholderEmail(stored.value_or(QString())))
        return *stored;
    return typed;
}

} // namespace ContactWidgets
