#include "shop/pages/caisse/caisse_widgets.h"

#include "common/app_theme.h"
#include "common/platform_adaptive.h"
#include "ui/navigator.h"

#include <QEvent>
#include <QPainter>

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QVBoxLayout>
#include <QWidget>

namespace CaisseWidgets {

QLabel *text(const QString &text, const QString &css, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("QLabel { background: transparent; border: none; %1 }").arg(css));
    return label;
}

void clear(QWidget *holder)
{
    QLayout *layout = holder->layout();
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // Out of the tree at once, so that nothing finds it any more.
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
}

QVBoxLayout *scrollBody(QWidget *owner, QBoxLayout *into, const QMargins &margins, int spacing)
{
    auto *scroll = new QScrollArea(owner);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *body = new QWidget(scroll);
    auto *v = new QVBoxLayout(body);
    v->setContentsMargins(margins);
    v->setSpacing(spacing);
    scroll->setWidget(body);
    into->addWidget(scroll, 1);
    return v;
}

QHBoxLayout *appBar(QWidget *page, QBoxLayout *into, const QString &title, const QString &titleName, const QColor &colour)
{
    auto *bar = new QFrame(page);
    bar->setObjectName(QStringLiteral("caisseAppBar"));
    bar->setStyleSheet(QStringLiteral("QFrame#caisseAppBar { background: white; border-bottom: 1px solid #EEEEEE; }"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 8, 12, 8);
    auto *back = new QPushButton(QStringLiteral("←"), bar);
    back->setObjectName(QStringLiteral("backButton"));
    back->setFlat(true);
    back->setStyleSheet(QStringLiteral("font-size: 16pt; border: none; color: %1;").arg(colour.name()));
    QObject::connect(back, &QPushButton::clicked, page, [page] {
        if (Navigator *nav = Navigator::enclosing(page))
            nav->pop();
    });
    row->addWidget(back);
    auto *heading = text(title, QStringLiteral("color: %1; font-weight: bold; font-size: 15pt;").arg(colour.name()), bar);
    heading->setObjectName(titleName);
    row->addWidget(heading, 1);
    into->addWidget(bar);
    return row;
}

namespace {

class CaisseGradientBar : public QFrame
{
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QLinearGradient g = AppTheme::primaryGradient();
        g.setStart(0, 0);
        g.setFinalStop(width(), height());
        p.fillRect(rect(), g);
    }
};

// Keeps a column at most 800 pixels wide while the window is desktop-wide.
class CaisseWidthCap : public QObject
{
public:
    CaisseWidthCap(QWidget *column, QWidget *watched) : QObject(column), m_column(column)
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show)
            m_column->setMaximumWidth(PlatformAdaptive::isDesktop(m_column) ? 800 : QWIDGETSIZE_MAX);
        return false;
    }

private:
    QWidget *m_column;
};

} // namespace

void gradientAppBar(QWidget *page, QBoxLayout *into, const QString &title, const QString &titleName)
{
    auto *bar = new CaisseGradientBar(page);
    bar->setObjectName(QStringLiteral("caisseGradientBar"));
    bar->setFixedHeight(56);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 4, 12, 4);
    auto *back = new QPushButton(QStringLiteral("←"), bar);
    back->setObjectName(QStringLiteral("backButton"));
    back->setFlat(true);
    back->setCursor(Qt::PointingHandCursor);
    back->setStyleSheet(QStringLiteral("font-size: 16pt; border: none; color: white; background: transparent;"));
    QObject::connect(back, &QPushButton::clicked, page, [page] {
        if (Navigator *nav = Navigator::enclosing(page))
            nav->pop();
    });
    row->addWidget(back);
    auto *heading = text(title, QStringLiteral("color: white; font-weight: bold; font-size: 15pt;"), bar);
    heading->setObjectName(titleName);
    row->addWidget(heading, 1);
    into->addWidget(bar);
}

QVBoxLayout *centredScrollBody(QWidget *owner, QBoxLayout *into, int spacing)
{
    auto *scroll = new QScrollArea(owner);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: #F5F6FA; }"));
    auto *body = new QWidget(scroll);
    body->setObjectName(QStringLiteral("caisseScrollBody"));
    body->setStyleSheet(QStringLiteral("QWidget#caisseScrollBody { background: #F5F6FA; }"));
    auto *outer = new QHBoxLayout(body);
    outer->setContentsMargins(16, 16, 16, 16);
    auto *column = new QWidget(body);
    column->setObjectName(QStringLiteral("caisseColumn"));
    column->setStyleSheet(QStringLiteral("QWidget#caisseColumn { background: transparent; }"));
    auto *v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(spacing);
    outer->addStretch(1);
    outer->addWidget(column, 1000);
    outer->addStretch(1);
    new CaisseWidthCap(column, owner);
    scroll->setWidget(body);
    into->addWidget(scroll, 1);
    return v;
}

void centredColumn(QWidget *owner, QBoxLayout *into, QWidget *content)
{
    auto *holder = new QWidget(owner);
    holder->setObjectName(QStringLiteral("caisseListHolder"));
    holder->setAttribute(Qt::WA_StyledBackground);
    holder->setStyleSheet(QStringLiteral("QWidget#caisseListHolder { background: #F5F6FA; }"));
    auto *row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    row->addWidget(content, 1000);
    row->addStretch(1);
    new CaisseWidthCap(content, owner);
    into->addWidget(holder, 1);
}

QFrame *card(QWidget *parent, const QString &name, const QString &border)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(name);
    frame->setStyleSheet(QStringLiteral("QFrame#%1 { background: white; border: 1px solid %2; border-radius: 12px; }")
                             .arg(name, border));
    return frame;
}

QWidget *emptyState(QWidget *parent, const QString &icon, const QStringList &texts)
{
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("caisseEmpty"));
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(0, 80, 0, 0);
    auto *glyph = text(icon, QStringLiteral("color: #BDBDBD; font-size: 48pt;"), box);
    glyph->setAlignment(Qt::AlignCenter);
    v->addWidget(glyph);
    bool first = true;
    for (const QString &t : texts) {
        auto *label = text(t, first ? QStringLiteral("color: #616161; font-size: 13pt; font-weight: bold;")
                                                   : QStringLiteral("color: #9E9E9E;"),
                                          box);
        label->setObjectName(first ? QStringLiteral("caisseEmptyText") : QStringLiteral("caisseEmptyHint"));
        label->setAlignment(Qt::AlignCenter);
        v->addWidget(label);
        first = false;
    }
    return box;
}

QTabBar *tabBar(QWidget *parent, const QString &name, const QStringList &labels, const QColor &colour)
{
    auto *tabs = new QTabBar(parent);
    tabs->setObjectName(name);
    for (const QString &label : labels)
        tabs->addTab(label);
    tabs->setExpanding(true);
    tabs->setDrawBase(false);
    tabs->setStyleSheet(QStringLiteral("QTabBar { background: white; } QTabBar::tab { padding: 8px 18px; color: #757575; "
                                       "border: none; border-bottom: 3px solid transparent; } QTabBar::tab:selected { "
                                       "color: %1; font-weight: bold; border-bottom-color: %1; }")
                            .arg(colour.name()));
    return tabs;
}

} // namespace CaisseWidgets
