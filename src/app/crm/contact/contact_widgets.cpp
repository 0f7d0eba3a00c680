#include "crm/contact/contact_widgets.h"

#include "common/app_theme.h"
#include "crm/contact/addeur_contact.h"
#include "shop/utils/contacts.h"
#include "ui/navigator.h"
#include "ui/page_route.h"
#include "ui/still_shown.h"
#include "ui/tap_frame.h"
#include "ui/virtual_card_grid.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QIcon>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace ContactWidgets {

namespace {

QToolButton *contactSquareButton(const QString &glyph, const QString &toolTip, const QString &name)
{
    auto *button = new QToolButton;
    button->setObjectName(name);
    button->setText(glyph);
    button->setToolTip(toolTip);
    button->setFixedSize(44, 44);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QToolButton { background: %1; color: %2; border: none; border-radius: 12px; font-size: 20px; }")
                              .arg(AppTheme::primaryColorWithOpacity(0.12).name(QColor::HexArgb), AppTheme::primaryColor().name()));
    return button;
}

// A glyph of the bundled font as an icon.
QIcon contactGlyphIcon(const QString &glyph, const QColor &colour)
{
    QPixmap pixmap(40, 40);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(28);
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, glyph);
    return QIcon(pixmap);
}

} // namespace

QFrame *searchRow(const QString &hint, QLineEdit **field, QToolButton **directory, QToolButton **add)
{
    auto *row = new QFrame;
    row->setObjectName(QStringLiteral("searchRow"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 12, 16, 8);
    layout->setSpacing(8);
    auto *search = new QLineEdit(row);
    search->setObjectName(QStringLiteral("searchField"));
    search->setPlaceholderText(hint);
    search->setClearButtonEnabled(true);
    search->setMinimumHeight(44);
    search->addAction(new QAction(contactGlyphIcon(QStringLiteral("⚲"), QColor(0x75, 0x75, 0x75)), QString(), search),
                      QLineEdit::LeadingPosition);
    search->setStyleSheet(QStringLiteral("QLineEdit { background: white; border: 1px solid #E0E0E0; border-radius: 12px; padding: 0 10px; font-size: 14px; }"));
    layout->addWidget(search, 1);
    QToolButton *book = contactSquareButton(QStringLiteral("☎"), QStringLiteral("Répertoire"), QStringLiteral("directoryButton"));
    layout->addWidget(book);
    QToolButton *plus = contactSquareButton(QStringLiteral("+"), QStringLiteral("Ajouter"), QStringLiteral("addButton"));
    layout->addWidget(plus);
    if (field)
        *field = search;
    if (directory)
        *directory = book;
    if (add)
        *add = plus;
    return row;
}

QWidget *listRow(QWidget *parent, const QString &name, std::function<void()> onTap, QFrame **row)
{
    auto *holder = new QWidget(parent);
    auto *outer = new QHBoxLayout(holder);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *frame = new TapFrame(std::move(onTap), holder);
    frame->setObjectName(name);
    frame->setCursor(Qt::PointingHandCursor);
    frame->setStyleSheet(QStringLiteral("#%1 { background: white; border-radius: 14px; border: 1px solid #EEEEEE; }").arg(name));
    frame->setMaximumWidth(800);
    outer->addStretch(1);
    outer->addWidget(frame, 100);
    outer->addStretch(1);
    if (row)
        *row = frame;
    return holder;
}

void showListOrEmpty(QStackedWidget *stack, VirtualCardGrid *grid, int count, QWidget *empty, QWidget **shownEmpty)
{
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
        delete empty;
        stack->setCurrentWidget(grid);
    }
    grid->setCount(count);
}

QLabel *avatar(const QString &glyph, const QColor &colour, int diameter)
{
    auto *label = new QLabel(glyph);
    label->setObjectName(QStringLiteral("rowAvatar"));
    label->setAlignment(Qt::AlignCenter);
    label->setFixedSize(diameter, diameter);
    QColor tint = colour;
    tint.setAlphaF(0.15);
    label->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: %3px; font-size: %4px;")
                             .arg(tint.name(QColor::HexArgb), colour.name())
                             .arg(diameter / 2)
                             .arg(diameter / 2));
    return label;
}

QWidget *emptyState(const QString &glyph, const QString &title, const QString &hint)
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("emptyState"));
    auto *col = new QVBoxLayout(box);
    col->addStretch(1);
    auto *icon = new QLabel(glyph, box);
    icon->setAlignment(Qt::AlignCenter);
    icon->setStyleSheet(QStringLiteral("color: #BDBDBD; font-size: 56px;"));
    col->addWidget(icon);
    auto *text = new QLabel(title, box);
    text->setObjectName(QStringLiteral("emptyTitle"));
    text->setAlignment(Qt::AlignCenter);
    text->setStyleSheet(QStringLiteral("color: #757575; font-size: 16px; font-weight: bold;"));
    col->addWidget(text);
    if (!hint.isEmpty()) {
        auto *sub = new QLabel(hint, box);
        sub->setObjectName(QStringLiteral("emptyHint"));
        sub->setAlignment(Qt::AlignCenter);
        sub->setStyleSheet(QStringLiteral("color: #9E9E9E; font-size: 13px;"));
        col->addWidget(sub);
    }
    col->addStretch(2);
    return box;
}

QLabel *chip(const QString &glyph, const QString &text, const QColor &colour, const QString &objectName)
{
    auto *label = new QLabel(glyph + QStringLiteral(" ") + text);
    label->setObjectName(objectName);
    QColor tint = colour;
    tint.setAlphaF(0.12);
    label->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 9px; padding: 2px 8px; font-size: 12px; font-weight: bold;")
                             .arg(tint.name(QColor::HexArgb), colour.name()));
    return label;
}

void pickFromDirectory(QWidget *context,
                       std::function<void(const std::optional<QString> &name, const std::optional<QString> &phone)> chosen)
{
    QPointer<QWidget> guard(context);
    Contacts::open(context, [guard, chosen](const std::optional<ContactPick> &pick) {
        if (!guard || !StillShown::isShown(guard) || !pick)
            return;
        const std::optional<QString> name = pick->name.isEmpty() ? std::nullopt : std::optional<QString>(pick->name);
        const std::optional<QString> phone = pick->phone.isEmpty() ? std::nullopt : std::optional<QString>(pick->phone);
        chosen(name, phone);
    });
}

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
    QPointer<QWidget> guard(context);
    pickFromDirectory(context, [guard, contactType, saved](const std::optional<QString> &name, const std::optional<QString> &phone) {
        if (guard)
            AddeurContact::showSheet(guard, new AddeurContact(contactType, nullptr, name, phone), saved);
    });
}

} // namespace ContactWidgets
