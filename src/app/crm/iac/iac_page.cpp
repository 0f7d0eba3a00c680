/*
 * Shows the payer schemes in three tabs and opens the pages that add or detail one. The tab bar,
 * the scroll areas, the stale flags and iacPageTabs share one index, 0 to 2. A change in the
 * conventions box, a theme change or a true result from a pushed page goes to scheduleRebuild,
 * which marks the three tabs stale and rebuilds the one in view; the others wait until they are
 * selected. rebuildTab swaps a tab's content for what buildConventionList makes: the empty state,
 * or a list whose cards are built on demand from a snapshot of the schemes and returns.
 */
#include "crm/iac/iac_page.h"

#include "common/dazoz_format.h"
#include "crm/iac/create_iac.h"
#include "crm/iac/iac_detail_page.h"
#include "crm/iac/iac_kind.h"
#include "models/boxes.h"
#include "money/sale_returns.h"
#include "ui/app_theme.h"
#include "ui/card.h"
#include "ui/navigator.h"
#include "ui/page_route.h"
#include "ui/style.h"
#include "ui/tint.h"
#include "ui/virtual_card_grid.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabBar>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

// One row per tab. typeKey is lower-cased wherever it is compared, so "Convention" works beside
// "ipm".
struct IacPageTab {
    const char *tabLabel;
    const char *typeKey;
    const char *listTitle;
    const char *addLabel;
    const char *emptyMessage;
};

// In tab order.
const IacPageTab iacPageTabs[] = {
    {"IPM", "ipm", "IPM", "Ajouter une IPM",
     "Aucune IPM enregistrée pour le moment.\nAjoutez vos IPM pour suivre les prises en charge."},
    {"ASSURANCES", "assurance", "Assurances", "Ajouter une assurance",
     "Aucune assurance enregistrée pour le moment.\nAjoutez vos assurances partenaires."},
    {"CONVENTIONS", "Convention", "Conventions", "Ajouter une convention",
     "Aucune convention enregistrée pour le moment.\nAjoutez vos conventions avec les institutions."},
};

// Decodes as UTF-8: read as Latin-1, each "é" of the table's French texts would come out as two
// wrong characters.
QString iacPageText(const char *text)
{
    return QString::fromUtf8(text);
}

// A name cut to two lines with an ellipsis at the width it is given.
class IacTwoLineLabel : public QLabel
{
public:
    // The full text stands until the first resize gives a width to cut at. m_full keeps the name
    // whole, so a later widening can bring hidden words back, and the tooltip shows it uncut.
    IacTwoLineLabel(const QString &text, QWidget *parent) : QLabel(parent), m_full(text)
    {
        setWordWrap(true);
        setToolTip(text);
        setText(text);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        // The cut is measured with the font in force now, so the font should be set before the
        // label is laid out.
        const QString shown = elided(event->size().width());
        // setText asks for a new layout, which may resize the label again; skipping an unchanged
        // text keeps that from repeating.
        if (shown != text())
            setText(shown);
    }

private:
    // Wraps the name at the width and notes where its first three lines start. Two starts or fewer
    // mean it fits and goes out whole. With starts 0, 14 and 27, the first 14 characters make line
    // one, and everything from 14 on is elided to the width as line two.
    QString elided(int width) const
    {
        // With no width there is nothing to wrap against; the name stays whole until a later
        // resize.
        if (width <= 0)
            return m_full;
        QTextLayout layout(m_full, font());
        layout.beginLayout();
        QList<int> starts;
        for (QTextLine line = layout.createLine(); line.isValid() && starts.size() < 3; line = layout.createLine()) {
            line.setLineWidth(width);
            starts << line.textStart();
        }
        layout.endLayout();
        if (starts.size() <= 2)
            return m_full;
        // trimmed() drops the space left where line one wrapped, and the newline pins the break
        // where the layout found it.
        return m_full.left(starts[1]).trimmed() + QLatin1Char('\n')
               + fontMetrics().elidedText(m_full.mid(starts[1]), Qt::ElideRight, width);
    }

    QString m_full;
};

// Hands back the chip it was given, so that the call can sit inside addWidget.
TintBadge *iacPageChip(TintBadge *chip, const QString &name)
{
    chip->setObjectName(name);
    chip->setPaleAlpha(0.12);
    chip->setRadius(8);
    chip->setContentsMargins(8, 2, 8, 2);
    Style::setFont(chip, 11, Style::Weight::Medium);
    return chip;
}

// A glyph of a kind on its pale ground.
TintBadge *iacPageGlyph(const QString &glyph, const QColor &color, int size, int radius, int pixelSize, QWidget *parent)
{
    auto *badge = new TintBadge(glyph, color, TintBadge::Ground::Pale, parent);
    badge->setPaleAlpha(0.12);
    badge->setRadius(radius);
    badge->setFixedSize(size, size);
    Style::setFont(badge, pixelSize);
    return badge;
}

} // namespace

IacPage::IacPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("IacPage"));
    Style::setSurface(this, Style::Surface::Page);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("iacHeader"));
    Style::setSurface(header, Style::Surface::Brand);
    auto *headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(8, 8, 8, 0);
    headerLayout->setSpacing(4);
    auto *titleRow = new QHBoxLayout;
    QPushButton *back = Style::button(QStringLiteral("←"), Style::Button::OnBrand, header);
    back->setObjectName(QStringLiteral("backButton"));
    Style::setFont(back, 20);
    connect(back, &QPushButton::clicked, this, [this] {
        if (Navigator *nav = Navigator::of(this))
            nav->pop();
    });
    titleRow->addWidget(back);
    QLabel *title = Style::label(QStringLiteral("Gestion IAC"), Style::Tone::OnPrimary, 18, Style::Weight::Bold, header);
    title->setObjectName(QStringLiteral("iacTitle"));
    titleRow->addWidget(title, 1);
    headerLayout->addLayout(titleRow);
    m_tabBar = new QTabBar(header);
    m_tabBar->setObjectName(QStringLiteral("iacTabs"));
    m_tabBar->setExpanding(true);
    m_tabBar->setDrawBase(false);
    Style::setTabsOnBrand(m_tabBar);
    for (const IacPageTab &tab : iacPageTabs)
        m_tabBar->addTab(IacSchemeKind::icon(iacPageText(tab.typeKey)) + QStringLiteral("  ") + iacPageText(tab.tabLabel));
    headerLayout->addWidget(m_tabBar);
    root->addWidget(header);

    m_tabs = new QStackedWidget(this);
    // One area per row of iacPageTabs: a row added there needs this count, the m_stale lists and
    // typeKeyForTab to follow.
    for (int i = 0; i < 3; ++i) {
        auto *scroll = new QScrollArea(m_tabs);
        scroll->setObjectName(QStringLiteral("iacTab%1").arg(i));
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_scrolls << scroll;
        m_tabs->addWidget(scroll);
    }
    root->addWidget(m_tabs, 1);

    // Connected after the tabs are added, because QTabBar emits currentChanged for its first tab,
    // when m_tabs does not exist yet. An index out of range reads as stale here and is then turned
    // away by rebuildTab.
    connect(m_tabBar, &QTabBar::currentChanged, this, [this](int index) {
        m_tabs->setCurrentIndex(index);
        if (m_stale.value(index, true))
            rebuildTab(index);
    });
    // If the conventions box cannot be had the page still opens; m_watch stays empty and no record
    // change triggers a rebuild.
    if (auto box = Boxes::getConventions(); box.ok() && box.value().box())
        m_watch = connect(box.value().box(), &Box::changed, this, [this] { scheduleRebuild(); });
    // The other tabs are made when first shown.
    m_stale = {true, true, true};
    // The first tab's own signal passed before the handler was connected, so its content is built
    // by hand. m_stale must be filled before this, since rebuildTab writes the tab's entry.
    rebuildTab(0);
    // The kinds' colours as text are made readable for the mode in force.
    connect(AppTheme::themeModeNotifier(), &ThemeModeNotifier::changed, this, [this] { scheduleRebuild(); });
}

IacPage::~IacPage()
{
    // Cuts the box's signal before the members are destroyed; the QObject destructor would do so
    // after them. Disconnecting an empty connection does nothing.
    disconnect(m_watch);
}

int IacPage::currentTab() const
{
    return m_tabBar->currentIndex();
}

// The key must match the typeKey of the same row in iacPageTabs, or a scheme added from a tab
// would be filed under another. Any index but 0 and 1, -1 included, gives the convention key.
QString IacPage::typeKeyForTab(int index)
{
    if (index == 0)
        return QStringLiteral("ipm");
    if (index == 1)
        return QStringLiteral("assurance");
    return QStringLiteral("Convention");
}

// Keeps the non-null schemes whose type equals the key without regard to case. A scheme with no
// type counts as "session", which matches none of the three tab keys, so it is listed on no tab.
QList<std::shared_ptr<AllConvention>> IacPage::schemesOfType(const QList<std::shared_ptr<AllConvention>> &all,
                                                             const QString &typeKey)
{
    const QString key = typeKey.toLower();
    QList<std::shared_ptr<AllConvention>> kept;
    for (const auto &c : all)
        if (c && c->type.value_or(QStringLiteral("session")).toLower() == key)
            kept << c;
    // A plain text order: newest first for "yyyy-MM-dd" dates; equal texts
    // keep the box order.
    std::stable_sort(kept.begin(), kept.end(), [](const auto &a, const auto &b) {
        // A missing date compares as empty text, below any other, and so goes last. The comparison
        // must stay strict: with >= equal dates would break the ordering that stable_sort
        // requires.
        return a->dateconvention.value_or(QString()) > b->dateconvention.value_or(QString());
    });
    return kept;
}

QString IacPage::amountText(double amount)
{
    // Rounded to a whole number first, halves away from zero: 1499.5 is formatted as 1500, and
    // -0.4 as 0 rather than as a negative zero.
    DazozFormat format;
    return format(double(std::llround(amount))) + QStringLiteral(" F");
}

// Rounds to a whole percent, so 66.6 reads "67%" and 0.4 reads "0%".
QString IacPage::percentChip(double percent)
{
    return QString::number(std::llround(percent)) + QStringLiteral("%");
}

void IacPage::scheduleRebuild()
{
    // A synchronisation changes many records at once: one rebuild for all.
    if (m_rebuildPending)
        return;
    m_rebuildPending = true;
    // A delay of 0 runs this once control is back in the event loop, after the current burst of
    // signals. With the page as context, the call is dropped if the page is destroyed first.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the rebuild, so that a change arriving during it can schedule another.
        m_rebuildPending = false;
        m_stale = {true, true, true};
        rebuildTab(m_tabBar->currentIndex());
    });
}

void IacPage::rebuildTab(int index)
{
    if (index < 0 || index >= m_scrolls.size())
        return;
    m_stale[index] = false;
    QScrollArea *scroll = m_scrolls[index];
    // The old list has to be asked for its position before setWidget deletes it. A first build has
    // no widget and an empty state has no grid; both give 0, the top.
    const auto *old = scroll->widget() ? scroll->widget()->findChild<VirtualCardGrid *>() : nullptr;
    const int position = old ? old->verticalScrollBar()->value() : 0;
    scroll->setWidget(buildConventionList(index)); // deletes the previous content
    if (auto *list = scroll->widget()->findChild<VirtualCardGrid *>(); list && position > 0) {
        // Back where the user was, once the new list has its size.
        QPointer<VirtualCardGrid> guard(list);
        // Set at once, the value would be clamped to the range of a list not yet laid out. If the
        // new list is shorter than the old one, the scroll bar stops at its end.
        QTimer::singleShot(0, list, [guard, position] {
            if (guard)
                guard->verticalScrollBar()->setValue(position);
        });
    }
}

// The content is returned without a parent; the scroll area takes ownership in setWidget. The
// index is not checked here, so callers must pass 0 to 2, as rebuildTab does.
QWidget *IacPage::buildConventionList(int index)
{
    const IacPageTab &tab = iacPageTabs[index];
    const QString typeKey = iacPageText(tab.typeKey);
    const QColor color = IacSchemeKind::color(typeKey);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("iacTabContent%1").arg(index));
    auto *outer = new QHBoxLayout(content);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *column = new QWidget(content);
    column->setMaximumWidth(900);
    outer->addStretch(1);
    // The stretch of 1000 against 1 on each side gives the column nearly all the width until it
    // reaches its 900 limit; past that the sides share the rest. At 1200 wide, the column has 900
    // and each side 150.
    outer->addWidget(column, 1000);
    outer->addStretch(1);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    QList<std::shared_ptr<AllConvention>> all;
    // A box that cannot be opened leaves the list empty, and the tab then shows the same empty
    // state as one without schemes.
    if (auto box = Boxes::getConventions(); box.ok())
        all = box.value().values();
    const QList<std::shared_ptr<AllConvention>> schemes = schemesOfType(all, typeKey);
    if (schemes.isEmpty()) {
        layout->addStretch(1);
        layout->addWidget(buildEmptyState(index, column));
        layout->addStretch(1);
        return content;
    }

    auto *titleRow = new QHBoxLayout;
    auto *icon = new TintBadge(IacSchemeKind::icon(typeKey), color, TintBadge::Ground::None, column);
    Style::setFont(icon, 20);
    titleRow->addWidget(icon);
    QLabel *title = Style::label(QStringLiteral("%1 (%2)").arg(iacPageText(tab.listTitle)).arg(schemes.size()), Style::Tone::Text, 17,
                                 Style::Weight::Bold, column);
    title->setObjectName(QStringLiteral("iacListTitle"));
    titleRow->addWidget(title, 1);
    QPushButton *add = Style::button(QStringLiteral("+ ") + iacPageText(tab.addLabel), Style::Button::Text, column);
    add->setObjectName(QStringLiteral("iacAddButton"));
    // The kind's own colour (a thing's, not a role's).
    Style::setColors(add, AppTheme::readableOn(color));
    Style::setFont(add, 14, Style::Weight::Bold);
    connect(add, &QPushButton::clicked, this, [this] { onAddPressed(); });
    titleRow->addWidget(add);
    layout->addLayout(titleRow);

    // The cards are made as they scroll into view; the returns are read
    // once for all of them.
    QPointer<IacPage> self(this);
    // Shared by pointer, so copies of the card maker use one table, which lives as long as they
    // do. Both it and the schemes are a snapshot: later changes appear at the next rebuild.
    const auto returned = std::make_shared<const QHash<QString, qint64>>(SaleReturns::read());
    layout->addWidget(makeCardList(QStringLiteral("iacList"), 184, 12, int(schemes.size()),
                                   [self, schemes, typeKey, returned](int i, QWidget *parent) -> QWidget * {
                                       // A card may be asked for after the page is gone; a blank
                                       // widget then takes its place, as it does for an index past
                                       // the end.
                                       if (!self || i >= schemes.size())
                                           return new QWidget(parent);
                                       return self->buildConventionCard(schemes[i], typeKey, *returned, parent);
                                   },
                                   column),
                      1);
    return content;
}

QWidget *IacPage::buildEmptyState(int index, QWidget *parent)
{
    const IacPageTab &tab = iacPageTabs[index];
    const QString typeKey = iacPageText(tab.typeKey);
    const QColor color = IacSchemeKind::color(typeKey);
    auto *empty = new QWidget(parent);
    empty->setObjectName(QStringLiteral("iacEmptyState"));
    auto *v = new QVBoxLayout(empty);
    v->setSpacing(12);
    v->addWidget(iacPageGlyph(IacSchemeKind::icon(typeKey), color, 96, -1, 44, empty), 0, Qt::AlignHCenter);
    QLabel *heading = Style::label(iacPageText(tab.listTitle), Style::Tone::Text, 20, Style::Weight::Bold, empty);
    heading->setObjectName(QStringLiteral("iacEmptyTitle"));
    heading->setAlignment(Qt::AlignCenter);
    v->addWidget(heading);
    QLabel *message = Style::label(iacPageText(tab.emptyMessage), Style::Tone::Secondary, 14, Style::Weight::Normal, empty);
    message->setObjectName(QStringLiteral("iacEmptyMessage"));
    message->setAlignment(Qt::AlignCenter);
    message->setWordWrap(true);
    v->addWidget(message);
    // The list's title row, with its own add button, is not built for an empty tab, so this button
    // is the way to add the first scheme from here.
    QPushButton *add = Style::button(QStringLiteral("+  ") + iacPageText(tab.addLabel), Style::Button::Primary, empty);
    add->setObjectName(QStringLiteral("iacEmptyAddButton"));
    // Filled with the kind's own colour, white text in both modes.
    Style::setColors(add, AppTheme::color(ColorRole::OnPrimary), color);
    Style::setFont(add, 14, Style::Weight::Bold);
    connect(add, &QPushButton::clicked, this, [this] { onAddPressed(); });
    v->addWidget(add, 0, Qt::AlignHCenter);
    return empty;
}

QWidget *IacPage::buildConventionCard(const std::shared_ptr<AllConvention> &scheme, const QString &typeKey,
                                      const QHash<QString, qint64> &returned, QWidget *parent)
{
    const QColor color = IacSchemeKind::color(typeKey);
    QPointer<IacPage> self(this);
    // The tap handler holds the scheme by shared pointer, which keeps the record alive as long as
    // the card, even if the box drops it meanwhile.
    auto *card = new TapFrame([self, scheme] {
        if (self)
            self->openDetail(scheme);
    }, parent);
    card->setObjectName(QStringLiteral("iacCard"));
    card->setProperty("convid", scheme->convid.value_or(QString()));
    card->setCursor(Qt::PointingHandCursor);
    Style::setSurface(card, Style::Surface::Card);
    auto *h = new QHBoxLayout(card);
    h->setContentsMargins(14, 14, 14, 14);
    h->setSpacing(14);

    h->addWidget(iacPageGlyph(IacSchemeKind::icon(typeKey), color, 52, 10, 24, card), 0, Qt::AlignTop);

    auto *v = new QVBoxLayout;
    v->setSpacing(8);
    auto *name = new IacTwoLineLabel(scheme->structure.value_or(QString()), card);
    name->setObjectName(QStringLiteral("iacCardName"));
    Style::setTone(name, Style::Tone::Text);
    Style::setFont(name, 16, Style::Weight::Bold);
    v->addWidget(name);

    // Worked out when the card is made, so a long list pays for the cards scrolled into view and
    // not for every scheme up front.
    const QMap<QString, double> amounts = IacStats::liveAmountsForConvention(*scheme, returned);
    // A key absent from the map reads as 0, so a misspelt one would show "0 F" without any error.
    auto figure = [&amounts](const char *key) { return amounts.value(QString::fromLatin1(key), 0.0); };
    auto *chips = new QHBoxLayout;
    chips->setSpacing(6);
    chips->addWidget(iacPageChip(new TintBadge(IacSchemeKind::label(typeKey), color, TintBadge::Ground::Pale, card),
                                 QStringLiteral("iacTypeChip")));
    // An unset share gives no chip, while a share set to 0 shows "0%". The total further on
    // differs: at 0 or below, its chip is left out.
    if (scheme->prisencharge)
        chips->addWidget(iacPageChip(new TintBadge(percentChip(*scheme->prisencharge), color, TintBadge::Ground::Pale, card),
                                     QStringLiteral("iacPercentChip")));
    if (figure("totalTransactions") > 0)
        chips->addWidget(iacPageChip(new TintBadge(QStringLiteral("▤ ") + amountText(figure("totalTransactions")), ColorRole::SecondaryText,
                                                   TintBadge::Ground::Pale, card),
                                     QStringLiteral("iacTotalChip")));
    chips->addStretch(1);
    v->addLayout(chips);

    auto *box = new Card(card, Style::Surface::Subtle);
    box->setObjectName(QStringLiteral("iacFigures"));
    auto *fv = new QVBoxLayout(box);
    fv->setContentsMargins(12, 8, 12, 8);
    fv->setSpacing(4);
    // Adds one row to the figures box. The amount labels come in without a parent, so the box
    // adopts them here and deletes them with itself. Size and weight are set here too, which keeps
    // the rows alike whatever the caller chose.
    auto line = [box, fv](const QString &label, QLabel *amount, const QString &name, bool bold) {
        auto *row = new QHBoxLayout;
        row->addWidget(Style::label(label, Style::Tone::Secondary, 13, bold ? Style::Weight::Bold : Style::Weight::Normal, box));
        row->addStretch(1);
        amount->setParent(box);
        amount->setObjectName(name);
        Style::setFont(amount, 13, Style::Weight::Bold);
        row->addWidget(amount);
        fv->addLayout(row);
    };
    auto *covered = new TintBadge(amountText(figure("montantPriseEnCharge")), color, TintBadge::Ground::None);
    covered->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    line(QStringLiteral("Prise en charge:"), covered, QStringLiteral("iacCovered"), false);
    line(QStringLiteral("Montant réglé:"), Style::label(amountText(figure("montantRegle")), Style::Tone::Income), QStringLiteral("iacSettled"),
         false);
    fv->addWidget(Style::divider(box));
    const double solde = figure("solde");
    // A balance above 0 is still owed and takes the warning tone; 0 or less takes the income tone,
    // like the settled amount above it.
    line(QStringLiteral("Solde:"), Style::label(amountText(solde), solde > 0 ? Style::Tone::Warning : Style::Tone::Income),
         QStringLiteral("iacBalance"), true);
    v->addWidget(box);
    v->addStretch(1);
    h->addLayout(v, 1);
    return card;
}

void IacPage::onAddPressed()
{
    Navigator *nav = Navigator::of(this);
    if (!nav)
        return;
    // The new scheme starts with the kind of the tab in view, read at the moment of the press.
    PageRoute *route = nav->push(new CreateIac(std::nullopt, typeKeyForTab(m_tabBar->currentIndex())));
    QPointer<IacPage> self(this);
    connect(route, &PageRoute::popped, this, [self](const QVariant &result) {
        // A result that is not true, such as an empty one, leaves the list alone. If the box has
        // already signalled the change, the pending flag folds both requests into one rebuild.
        if (self && result.toBool())
            self->scheduleRebuild();
    });
}

void IacPage::openDetail(const std::shared_ptr<AllConvention> &scheme)
{
    Navigator *nav = Navigator::of(this);
    // The scheme is tested before it is dereferenced for the detail page. A null one, or a page
    // outside any navigator, makes the tap do nothing.
    if (!nav || !scheme)
        return;
    PageRoute *route = nav->push(new IacDetailPage(*scheme));
    QPointer<IacPage> self(this);
    connect(route, &PageRoute::popped, this, [self](const QVariant &result) {
        // The page watches the conventions box alone, so for a change made elsewhere a true result
        // is what refreshes the cards' figures.
        if (self && result.toBool())
            self->scheduleRebuild();
    });
}
