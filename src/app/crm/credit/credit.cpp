#include "crm/credit/credit.h"

#include "common/dazoz_format.h"
#include "common/platform_adaptive.h"
#include "crm/credit/credit_client.h"
#include "crm/credit/credit_historique.h"
#include "crm/credit/credit_widgets.h"
#include "platform/log.h"
#include "ui/navigator.h"
#include "ui/page_route.h"
#include "ui/tap_frame.h"
#include "ui/virtual_card_grid.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

namespace {
const QColor creditOrange(0xF5, 0x7C, 0x00);
const QColor creditGrey(0x75, 0x75, 0x75);
} // namespace

class CreditState
{
public:
    // One line of a tab's list: a month's title (entry -1) or a row.
    struct Line {
        int month;
        int entry;
    };
    CreditTabs::Result tabs;
    QList<QList<Line>> lines; // per tab, made with its list
    QList<bool> built;        // per tab
    bool failed = false;
    DazozFormat format;
    int selected = 0;
};

Credit::Credit(QWidget *parent)
    : QWidget(parent)
    , m_state(new CreditState)
{
    setObjectName(QStringLiteral("Credit"));
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    QFrame *bar = CreditWidgets::titleBar(this, QStringLiteral("Crédits Simples"), &m_title, 22);
    m_title->setObjectName(QStringLiteral("creditTitle"));
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto *barRow = static_cast<QHBoxLayout *>(bar->layout());
    barRow->removeWidget(m_title);
    titles->addWidget(m_title);
    m_total = new QLabel(bar);
    m_total->setObjectName(QStringLiteral("creditTotal"));
    m_total->setTextFormat(Qt::RichText);
    m_total->setStyleSheet(QStringLiteral("color: white;"));
    titles->addWidget(m_total);
    barRow->insertLayout(1, titles, 1);
    QToolButton *history = CreditWidgets::barButton(QStringLiteral("↺"), QStringLiteral("Historique"),
                                                    QStringLiteral("historiqueButton"));
    connect(history, &QToolButton::clicked, this, &Credit::openHistorique);
    barRow->addWidget(history);
    layout->addWidget(bar);

    m_tabBar = new QTabBar(this);
    m_tabBar->setObjectName(QStringLiteral("creditTabs"));
    m_tabBar->setExpanding(true);
    m_tabBar->setDrawBase(false);
    m_tabBar->setStyleSheet(QStringLiteral("QTabBar { background: %1; }"
                                           "QTabBar::tab { color: rgba(255,255,255,0.7); padding: 10px 18px; font-size: 14px; border: none; }"
                                           "QTabBar::tab:selected { color: white; font-weight: bold; border-bottom: 3px solid white; }")
                                .arg(CreditWidgets::gradientBrush()));
    layout->addWidget(m_tabBar);
    m_pages = new QStackedWidget(this);
    layout->addWidget(m_pages, 1);
    connect(m_tabBar, &QTabBar::currentChanged, this, [this](int index) {
        if (index < 0)
            return;
        m_state->selected = index;
        ensureContent(index);
        m_pages->setCurrentIndex(index);
        updateTitle();
    });
    reload();
}

Credit::~Credit()
{
    delete m_state;
}

const CreditTabs::Result &Credit::tabs() const { return m_state->tabs; }
int Credit::currentTab() const { return m_state->selected; }

void Credit::setCurrentTab(int index)
{
    m_tabBar->setCurrentIndex(index);
}

void Credit::reload()
{
    auto built = CreditTabs::build(CreditTabs::filtreAuteur(), CreditTabs::conventionsEnabled());
    m_state->failed = !built.ok();
    if (built.ok()) {
        m_state->tabs = built.value();
    } else {
        Log::error(QStringLiteral("[Credit] Lecture des crédits impossible: ") + built.errorString());
        // The tabs stay; their lists show empty.
        const bool conventions = CreditTabs::conventionsEnabled();
        m_state->tabs = CreditTabs::Result{};
        CreditTabs::Tab simples;
        simples.label = QStringLiteral("Simples");
        simples.title = QStringLiteral("Crédits Simples");
        m_state->tabs.tabs.append(simples);
        if (conventions) {
            CreditTabs::Tab convention;
            convention.label = QStringLiteral("Convention");
            convention.title = QStringLiteral("Crédits Convention");
            convention.convention = true;
            m_state->tabs.tabs.append(convention);
        }
        m_state->tabs.hasConvention = conventions;
    }
    rebuildTabs();
}

void Credit::rebuildTabs()
{
    const bool narrow = PlatformAdaptive::isMobile(this);
    m_lastNarrow = narrow;
    const QSignalBlocker blocker(m_tabBar);
    while (m_tabBar->count() > 0)
        m_tabBar->removeTab(0);
    while (m_pages->count() > 0) {
        QWidget *page = m_pages->widget(0);
        m_pages->removeWidget(page);
        page->deleteLater();
    }
    m_state->lines.clear();
    m_state->built.clear();
    for (const CreditTabs::Tab &tab : m_state->tabs.tabs) {
        m_tabBar->addTab(tab.label);
        // Made when first shown.
        m_pages->addWidget(new QWidget);
        m_state->lines.append(QList<CreditState::Line>());
        m_state->built.append(false);
    }
    // A tab that went away sends the selection back to the first.
    if (m_state->selected >= m_tabBar->count())
        m_state->selected = 0;
    ensureContent(m_state->selected);
    m_tabBar->setCurrentIndex(m_state->selected);
    m_pages->setCurrentIndex(m_state->selected);
    updateTitle();
}

void Credit::updateTitle()
{
    const auto &tabs = m_state->tabs;
    m_title->setText(CreditTabs::tabTitle(m_state->selected, tabs.hasConvention, tabs.hasArdoise));
    const CreditTabs::Tab *tab = m_state->selected < tabs.tabs.size() ? &tabs.tabs.at(m_state->selected) : nullptr;
    if (!tab || tab->entries.isEmpty()) {
        m_total->clear();
        m_total->hide();
        return;
    }
    m_total->setText(QStringLiteral("<span style='font-size:16px; font-weight:bold;'>%1f</span>"
                                    " <span style='font-size:10px;'>XOF</span>")
                         .arg(m_state->format(tab->total)));
    m_total->show();
}

void Credit::ensureContent(int index)
{
    if (index < 0 || index >= m_state->built.size() || m_state->built.at(index))
        return;
    m_state->built[index] = true;
    QWidget *placeholder = m_pages->widget(index);
    m_pages->insertWidget(index, buildContent(index, m_lastNarrow));
    m_pages->removeWidget(placeholder);
    placeholder->deleteLater();
}

QWidget *Credit::buildContent(int index, bool narrow)
{
    const CreditTabs::Tab &tab = m_state->tabs.tabs.at(index);
    if (tab.entries.isEmpty() || tab.months.isEmpty()) {
        auto *scroll = new QScrollArea;
        scroll->setObjectName(QStringLiteral("creditTabContent"));
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        auto *body = new QWidget;
        body->setObjectName(QStringLiteral("creditTabBody"));
        auto *column = new QVBoxLayout(body);
        const int margin = narrow ? 12 : 20;
        column->setContentsMargins(margin, margin, margin, margin);
        column->setSpacing(narrow ? 8 : 12);
        column->addStretch(1);
        auto *icon = new QLabel(QStringLiteral("₣"));
        icon->setAlignment(Qt::AlignCenter);
        icon->setStyleSheet(QStringLiteral("color: #BDBDBD; font-size: %1px;").arg(narrow ? 56 : 72));
        column->addWidget(icon);
        auto *title = new QLabel(QStringLiteral("Pas de transaction"));
        title->setObjectName(QStringLiteral("emptyTitle"));
        title->setAlignment(Qt::AlignCenter);
        title->setStyleSheet(QStringLiteral("font-size: %1px; font-weight: 600;").arg(narrow ? 18 : 22));
        column->addWidget(title);
        auto *text = new QLabel(QStringLiteral("Aucun crédit enregistré"));
        text->setObjectName(QStringLiteral("emptyText"));
        text->setAlignment(Qt::AlignCenter);
        text->setStyleSheet(QStringLiteral("color: #757575; font-size: %1px;").arg(narrow ? 14 : 16));
        column->addWidget(text);
        column->addStretch(2);
        scroll->setWidget(CreditWidgets::column(body, PlatformAdaptive::isDesktop(this)));
        return scroll;
    }

    // Each month's title, then its rows that are drawn.
    QList<CreditState::Line> &lines = m_state->lines[index];
    lines.clear();
    for (int m = 0; m < tab.months.size(); ++m) {
        lines.append({m, -1});
        for (int entry : tab.months.at(m).entries)
            if (tab.entries.at(entry).drawn)
                lines.append({m, entry});
    }
    // Every title and every row of one height, measured once.
    int headerHeight = 0;
    int rowHeight = 0;
    {
        std::unique_ptr<QWidget> header(buildMonthHeader(tab.months.first(), narrow));
        header->ensurePolished();
        headerHeight = header->sizeHint().height();
        CreditTabs::Entry sample;
        sample.displayName = QStringLiteral("C");
        std::unique_ptr<QWidget> row(buildTransaction(sample, narrow, tab.slate));
        row->ensurePolished();
        rowHeight = row->sizeHint().height();
    }
    const bool slate = tab.slate;
    auto *list = new VirtualCardGrid([this, index, narrow, slate](int at, QWidget *parent) -> QWidget * {
        const CreditTabs::Tab &shown = m_state->tabs.tabs.at(index);
        const CreditState::Line line = m_state->lines.at(index).at(at);
        QWidget *item = line.entry < 0 ? buildMonthHeader(shown.months.at(line.month), narrow)
                                       : buildTransaction(shown.entries.at(line.entry), narrow, slate);
        item->setParent(parent);
        return item;
    });
    list->setObjectName(QStringLiteral("creditTabContent"));
    const int margin = narrow ? 12 : 20;
    list->setShape(1, narrow ? 8 : 12, 1.0, 0, margin);
    list->setItemHeights([this, index, headerHeight, rowHeight](int at) {
        return m_state->lines.at(index).at(at).entry < 0 ? headerHeight : rowHeight;
    });
    list->setCount(int(lines.size()));
    return CreditWidgets::column(list, PlatformAdaptive::isDesktop(this));
}

QWidget *Credit::buildMonthHeader(const CreditTabs::Month &month, bool narrow)
{
    auto *header = new QFrame;
    header->setObjectName(QStringLiteral("monthHeader"));
    header->setProperty("monthKey", month.key);
    header->setStyleSheet(QStringLiteral("#monthHeader { background: rgba(245,124,0,0.08); border-radius: 10px; }"));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(12, 8, 12, 8);
    auto *icon = new QLabel(QStringLiteral("▦"));
    icon->setStyleSheet(QStringLiteral("color: #F57C00; font-size: %1px;").arg(narrow ? 16 : 18));
    row->addWidget(icon);
    auto *label = new QLabel(month.label.toUpper());
    label->setObjectName(QStringLiteral("monthLabel"));
    label->setStyleSheet(QStringLiteral("font-weight: bold; font-size: %1px;").arg(narrow ? 13 : 15));
    row->addWidget(label);
    QLabel *count = CreditWidgets::chip(QString::number(month.entries.size()), creditOrange, Qt::white, 11);
    count->setObjectName(QStringLiteral("monthCount"));
    row->addWidget(count);
    row->addStretch(1);
    row->addWidget(CreditWidgets::amountXof(m_state->format(month.amount) + QStringLiteral("f"),
                                            QStringLiteral("color: #F57C00; font-weight: bold; font-size: %1px;").arg(narrow ? 14 : 16),
                                            QStringLiteral("monthAmount"), Qt::AlignRight, QColor(0x9E, 0x9E, 0x9E)));
    return header;
}

QWidget *Credit::buildTransaction(const CreditTabs::Entry &entry, bool narrow, bool slate)
{
    const QVariantMap client = entry.map;
    auto *frame = new TapFrame([this, client] { openClient(client); });
    frame->setObjectName(QStringLiteral("creditRow"));
    frame->setProperty("uid", entry.uid);
    frame->setCursor(Qt::PointingHandCursor);
    frame->setStyleSheet(QStringLiteral("#creditRow { background: white; border: 1px solid #EEEEEE; border-radius: 12px; }"));
    auto *row = new QHBoxLayout(frame);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(12);
    const bool cancelled = entry.isCancelled.value_or(false);
    const QColor colour = cancelled ? creditGrey : creditOrange;
    row->addWidget(CreditWidgets::badge(QStringLiteral("C"), QColor(colour.red(), colour.green(), colour.blue(), 40), colour,
                                        narrow ? 40 : 48));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *name = new QLabel(entry.displayName.toUpper());
    name->setObjectName(QStringLiteral("rowName"));
    name->setStyleSheet(QStringLiteral("font-weight: 600; font-size: %1px; %2")
                            .arg(narrow ? 14 : 16)
                            .arg(cancelled ? QStringLiteral("text-decoration: line-through; color: #757575;") : QString()));
    name->setMinimumWidth(40);
    name->setTextInteractionFlags(Qt::NoTextInteraction);
    texts->addWidget(name);
    QString badgeText = slate ? QStringLiteral("Ardoise") : QStringLiteral("Crédit");
    if (cancelled)
        badgeText = slate ? QStringLiteral("Ardoise annulée") : QStringLiteral("Crédit annulé");
    QLabel *kind = CreditWidgets::chip(badgeText, QColor(colour.red(), colour.green(), colour.blue(), 30), colour, 11);
    kind->setObjectName(QStringLiteral("rowBadge"));
    auto *badgeRow = new QHBoxLayout;
    badgeRow->addWidget(kind);
    badgeRow->addStretch(1);
    texts->addLayout(badgeRow);
    row->addLayout(texts, 1);
    row->addWidget(CreditWidgets::amountXof(m_state->format(entry.amount),
                                            QStringLiteral("color: %1; font-weight: bold; font-size: %2px; %3")
                              .arg(colour.name())
                              .arg(narrow ? 15 : 17)
                              .arg(cancelled ? QStringLiteral("text-decoration: line-through;") : QString()),
                                            QStringLiteral("rowAmount"), Qt::AlignRight, QColor(0x9E, 0x9E, 0x9E)));
    return frame;
}

void Credit::openClient(const QVariantMap &client)
{
    Navigator *nav = Navigator::of(this);
    if (!nav)
        return;
    PageRoute *route = nav->push(new CreditClient(client));
    QPointer<Credit> self(this);
    connect(route, &PageRoute::popped, this, [self] {
        if (self)
            QTimer::singleShot(0, self, [self] { if (self) self->reload(); });
    });
}

void Credit::openHistorique()
{
    if (Navigator *nav = Navigator::of(this))
        nav->push(new CreditHistorique);
}

void Credit::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The sizes follow the width; the figures stay as read.
    if (PlatformAdaptive::isMobile(this) != m_lastNarrow)
        rebuildTabs();
}
