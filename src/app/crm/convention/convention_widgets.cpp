/*
 * Builds the shared pieces of the convention pages: the top bar, its glyph buttons, stacked text
 * columns, scrolling tab pages and empty tab holders. Each function returns or fills plain widgets
 * and keeps no state, so callers arrange them and add the content.
 */
#include "crm/convention/convention_widgets.h"

#include "ui/navigator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

QWidget *conventionPageBar(QWidget *page, const QString &name, const QString &title, QHBoxLayout **actions,
                           QLabel **titleLabel)
{
    auto *bar = new QWidget(page);
    bar->setObjectName(name);
    Style::setSurface(bar, Style::Surface::Brand);
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(8, 8, 8, 8);
    QPushButton *back = conventionBarButton(QStringLiteral("←"), bar);
    back->setObjectName(QStringLiteral("backButton"));
    // The navigator is looked up at the click, so the page need not be inside one when its bar is
    // built. With `page` as context, the connection ends with the page.
    QObject::connect(back, &QPushButton::clicked, page, [page] {
        if (Navigator *nav = Navigator::of(page))
            nav->pop();
    });
    layout->addWidget(back);
    QLabel *label = Style::label(title, Style::Tone::OnPrimary, 18, Style::Weight::Bold, bar);
    label->setObjectName(name + QStringLiteral("Title"));
    // The title takes the spare width, so actions that callers append to the layout end up at the
    // right edge.
    layout->addWidget(label, 1);
    if (actions)
        *actions = layout;
    if (titleLabel)
        *titleLabel = label;
    return bar;
}

QPushButton *conventionBarButton(const QString &glyph, QWidget *bar)
{
    QPushButton *button = Style::button(glyph, Style::Button::OnBrand, bar);
    Style::setFont(button, 20);
    return button;
}

QWidget *conventionColumn(std::initializer_list<ConventionLine> texts, QWidget *parent, Qt::Alignment align)
{
    auto *column = new QWidget(parent);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    for (const ConventionLine &t : texts) {
        if (t.text.isEmpty())
            continue;
        QLabel *label = Style::label(t.text, t.tone, t.pixelSize, t.weight, column);
        label->setAlignment(align);
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    return column;
}

// The scroll area is returned without a parent, so the caller must place it somewhere that takes
// ownership. `content` is moved into the page and goes with it.
QWidget *conventionTabPage(QWidget *content, int margin, int maxWidth)
{
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *page = new QWidget(scroll);
    page->setObjectName(QStringLiteral("tabPage"));
    Style::setSurface(page, Style::Surface::Page);
    auto *outer = new QHBoxLayout(page);
    outer->setContentsMargins(margin, margin, margin, margin);
    content->setParent(page);
    if (maxWidth > 0)
        content->setMaximumWidth(maxWidth);
    auto *column = new QVBoxLayout;
    column->addWidget(content);
    // The stretch takes the spare height, which keeps short content at the top.
    column->addStretch(1);
    outer->addLayout(column, 1);
    scroll->setWidget(page);
    return scroll;
}

// Tabs are added in the order of `titles`, so a tab's index follows its title's position. Each
// holder already has a layout without margins to receive the content.
void conventionTabHolders(QTabWidget *tabs, std::initializer_list<QString> titles)
{
    for (const QString &title : titles) {
        auto *holder = new QWidget;
        holder->setObjectName(QStringLiteral("tabHolder"));
        auto *layout = new QVBoxLayout(holder);
        layout->setContentsMargins(0, 0, 0, 0);
        tabs->addTab(holder, title);
    }
}
