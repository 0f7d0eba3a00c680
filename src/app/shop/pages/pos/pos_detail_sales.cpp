/*
 * Builds the four tabs that list sales, the card of one sale and the list they share. A tab's
 * update gathers the keys of the sales to keep and hands them to VenteList::show, which loads
 * their amounts and shapes and then runs the search filter. The filter settles which positions are
 * shown and reports their number and total, and cards are built from those positions when the list
 * asks for them. A changed search text needs the filter alone, while changed records or period and
 * author filters need the whole update. The search text and the filters live in the page.
 */
#include "core/dates/clock.h"
#include "shop/pages/pos/pos_detail_page.h"
#include "shop/pages/pos/pos_detail_parts.h"

#include "common/dazoz_format.h"
#include "core/dates/dates.h"
#include "core/money/money.h"
#include "money/payment_modes.h"
#include "ui/app_theme.h"
#include "ui/card.h"
#include "ui/style.h"
#include "ui/tint.h"
#include "ui/virtual_card_grid.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace {
using namespace PosDetail;
using namespace PosDetailParts;

// The colour of a payment mode's chip, the mode read as every screen reads
// it.
QColor posModeColour(const QString &mode)
{
    return QColor::fromRgba(PaymentModes::of(PaymentModes::classify(mode)).colour);
}

} // namespace

QWidget *PosDetailPage::buildVenteCard(const AllVente &vente, const QList<std::shared_ptr<AllUser>> &users, QWidget *parent)
{
    const bool expense = vente.type == QStringLiteral("3");
    // Type "2" covers two kinds, told apart by the mode: a mode such as "Ardoise 2" contains
    // "ardoise" once lowered and makes a slate, while any other mode makes a credit. Types other
    // than "2" and "3", including unknown ones, fall through to a plain sale.
    const bool slate = vente.type == QStringLiteral("2") && posDetailValue(vente.mode).toLower().contains(QStringLiteral("ardoise"));
    const bool credit = vente.type == QStringLiteral("2") && !slate;
    const QString vid = posDetailValue(vente.vid);
    QString title, icon;
    Tint kind;
    if (expense)
        title = QStringLiteral("Dépense ") + vid, icon = QStringLiteral("↘"), kind = ColorRole::Warning;
    else if (slate)
        title = QStringLiteral("Ardoise ") + vid, icon = QStringLiteral("◷"), kind = AppTheme::hue(Hue::Purple);
    else if (credit)
        title = QStringLiteral("Crédit ") + vid, icon = QStringLiteral("▭"), kind = ColorRole::Info;
    else
        title = QStringLiteral("Vente ") + vid, icon = QStringLiteral("≣"), kind = ColorRole::Income;
    auto *card = new QFrame(parent);
    card->setObjectName(QStringLiteral("venteCard"));
    card->setProperty("vid", vid);
    Style::setSurface(card, Style::Surface::Card);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(12, 10, 12, 10);
    auto *badge = TintBadge::chip(icon, kind, TintBadge::Ground::Pale, card);
    badge->setContentsMargins(9, 6, 9, 6);
    Style::setFont(badge, 16);
    row->addWidget(badge);
    auto *texts = new QVBoxLayout;
    texts->addWidget(posDetailLabel(title, Style::Tone::Text, 14, Style::Weight::Bold, card, QStringLiteral("venteTitle")));
    const QString date = posDetailValue(vente.date);
    // A date that can't be read is shown as it is stored instead of being dropped.
    const std::optional<QDateTime> at = Dates::readIsoAsWritten(date);
    texts->addWidget(posDetailLabel(at ? at->toString(QStringLiteral("dd/MM/yyyy HH:mm")) : date, Style::Tone::Secondary, 14,
                                    Style::Weight::Normal, card));
    const QString client = posDetailValue(vente.client);
    QString third;
    // The third line depends on the kind: credits and slates look the client up among the users,
    // an expense gives its reason, and a plain sale prints the client as stored. The stored texts
    // "null" and "s" count as no client, like an empty one.
    if (credit || slate) {
        if (!client.isEmpty() && client != QStringLiteral("null") && client != QStringLiteral("s"))
            third = QStringLiteral("Client: ") + userNameByClient(client, users);
    } else if (expense) {
        third = posDetailValue(vente.motif);
    } else if (!client.isEmpty() && client != QStringLiteral("null") && client != QStringLiteral("s")) {
        third = QStringLiteral("Client: ") + client;
    }
    // Leaving the line out makes a shorter card. The list picks its row height from the index's
    // thirdLine flag, so a change to this condition must be matched there, or cards get the height
    // of the other shape.
    if (!third.isEmpty()) {
        auto *label = posDetailLabel(third, Style::Tone::Secondary, 14, Style::Weight::Normal, card, QStringLiteral("venteThird"));
        label->setWordWrap(true);
        // The cap keeps a long wrapped text from outgrowing the row, since cards with a third line
        // all get the height measured on the first of them.
        label->setMaximumHeight(40);
        texts->addWidget(label);
    }
    row->addLayout(texts, 1);
    auto *right = new QVBoxLayout;
    DazozFormat format;
    const Style::Tone amountTone = expense ? Style::Tone::Warning : (credit || slate) ? Style::Tone::Accent : Style::Tone::Income;
    right->addWidget(
        posDetailLabel(format(Money::readOr0(posDetailValue(vente.montant), QStringLiteral("[PointDeVente]"))),
                       amountTone, 14, Style::Weight::Bold, card, QStringLiteral("venteAmount")),
        0, Qt::AlignRight);
    auto *mode = TintBadge::chip(modeLabel(posDetailValue(vente.mode)), posModeColour(posDetailValue(vente.mode)),
                               TintBadge::Ground::Pale, card);
    mode->setObjectName(QStringLiteral("venteMode"));
    mode->setRadius(6);
    mode->setContentsMargins(6, 1, 6, 1);
    Style::setFont(mode, 11);
    right->addWidget(mode, 0, Qt::AlignRight);
    row->addLayout(right);
    return card;
}

struct PosDetailPage::VenteList
{
    // What the list reads of each kept sale, side by side with it: its amount
    // and card shape from the index, and its search text once asked for.
    std::vector<StoreKey> keys;
    // These vectors have one element per key, in the same order, so a single position reads them
    // all.
    std::vector<double> amounts;
    std::vector<char> thirdLines;
    // Empty until a search first needs the text of that sale.
    std::vector<std::optional<QString>> haystacks;
    // These are positions in keys, in rising order, so the shown sales keep the order in which
    // they were given.
    std::vector<size_t> shown; // positions of the shown ones
    // The widgets belong to their Qt parent and may be destroyed before this object, so the
    // pointers clear themselves.
    QPointer<VirtualCardGrid> list;
    QPointer<QWidget> empty;
    std::function<void()> filter;

    // Replaces the whole content of the list. The side vectors are filled again from the index
    // before filter() runs, because filter() reads them by position.
    void show(std::vector<StoreKey> kept)
    {
        keys = std::move(kept);
        amounts.clear();
        thirdLines.clear();
        auto &index = PosIndexes::SalesByPoint::instance();
        amounts.reserve(keys.size());
        thirdLines.reserve(keys.size());
        for (const StoreKey &key : keys) {
            // A sale the index no longer knows keeps its place with amount 0 and no third line, so
            // the vectors stay aligned with keys.
            const PosIndexes::SaleEntry *e = index.entry(key);
            amounts.push_back(e ? e->amount : 0);
            thirdLines.push_back(e && e->thirdLine ? 1 : 0);
        }
        // Old search texts can't be kept, since the same position may now stand for another sale.
        haystacks.assign(keys.size(), std::nullopt);
        filter();
    }
};

std::shared_ptr<PosDetailPage::VenteList> PosDetailPage::buildVenteList(int tab, QWidget *empty, QWidget *parent,
                                                                         std::function<void(qsizetype, double)> counted)
{
    auto all = std::make_shared<VenteList>();
    // A sale gone since the list was made shows as an empty card until the list follows.
    std::weak_ptr<VenteList> weak = all;
    // The factory and the filter hold the data weakly. The filter is stored inside that same
    // object, so a strong pointer there would keep it alive for ever.
    auto makeCard = [this, weak](int index, QWidget *p) -> QWidget * {
        const auto data = weak.lock();
        // The card's index goes through two steps: with shown = {0, 3, 4}, card 1 is the sale of
        // keys[3].
        const std::shared_ptr<AllVente> vente = data ? PointRecords::sale(data->keys[data->shown[size_t(index)]]) : nullptr;
        return vente ? buildVenteCard(*vente, records().allUsers(), p) : new QFrame(p);
    };
    auto *list = makeCardList(QStringLiteral("ventesList"), 0, 8, 0, makeCard, parent);
    // Two heights: with and without the third line.
    posDetailHeightsByShape(list, 2, [weak](int index) {
        const auto data = weak.lock();
        return data ? int(data->thirdLines[data->shown[size_t(index)]]) : 0;
    }, makeCard);
    // The parent must already have a QVBoxLayout, as the cast isn't checked; the tabs here pass a
    // widget from posDetailTabView. They add the empty box first, so the list comes after it.
    static_cast<QVBoxLayout *>(parent->layout())->addWidget(list, 1);
    all->list = list;
    all->empty = empty;
    all->filter = [this, tab, weak, counted] {
        const auto data = weak.lock();
        if (!data || !data->list || !data->empty)
            return;
        // The text is lowered here and compared with case taken into account below, so the
        // haystacks have to be in lower case too. A text of spaces alone trims to nothing and
        // keeps every sale.
        const QString needle = m_searchTexts.value(tab).trimmed().toLower();
        data->shown.clear();
        double total = 0;
        for (size_t i = 0; i < data->keys.size(); ++i) {
            if (!needle.isEmpty()) {
                std::optional<QString> &text = data->haystacks[i];
                // Search texts are made on the first search that needs them and reused for later
                // keystrokes, so opening a tab without a search builds none.
                if (!text)
                    text = records().haystack(data->keys[i]);
                if (!text->contains(needle))
                    continue;
            }
            data->shown.push_back(i);
            total += data->amounts[i];
        }
        // The credit and slate tabs pass no callback, as they have no panel to show a count or a
        // total.
        if (counted)
            counted(qsizetype(data->shown.size()), total);
        // The count goes to the list last, because the card and height functions read shown for
        // the indexes it covers.
        posDetailShowCount(data->list, data->empty, int(data->shown.size()));
    };
    return all;
}

PosDetailPage::View PosDetailPage::buildVentesTab(bool depense)
{
    using PosIndexes::SaleList;
    // One builder serves both tabs; depense picks the texts, the pair of page filters and the list
    // of sales to read.
    const int tab = depense ? Depense : Ventes;
    auto [view, layout] = posDetailTabView(depense ? QStringLiteral("posDepenseTab") : QStringLiteral("posVentesTab"));
    const std::pair<QString, QString> periods[] = {{QStringLiteral("Aujourd'hui"), QStringLiteral("today")},
                                                  {QStringLiteral("Semaine"), QStringLiteral("week")},
                                                  {QStringLiteral("Mois"), QStringLiteral("month")}};
    QList<std::pair<QString, std::function<void()>>> chips{
        {QStringLiteral("Toutes"), [this, depense] { setPeriodFilter(depense, std::nullopt); }}};
    for (const auto &[label, value] : periods)
        chips.append({label, [this, depense, value] {
            // The filter is read when the chip is tapped, not when it is made, so tapping the
            // chosen period clears it: "week" tapped while "week" is set goes back to none.
            const std::optional<QString> &period = depense ? m_depensePeriodFilter : m_ventesPeriodFilter;
            setPeriodFilter(depense, period == value ? std::nullopt : std::optional<QString>(value));
        }});
    // An outer pointer that starts out empty. The panel needs its search callback before the list
    // exists, and the list needs the panel's labels for its totals, so the callback reaches the
    // list through this slot once it is filled.
    auto sales = std::make_shared<std::shared_ptr<VenteList>>();
    QLineEdit *search = nullptr;
    const std::shared_ptr<FilterPanel> panel = buildFilterPanel(
        QStringLiteral("ventes"), tab,
        depense ? QStringLiteral("Rechercher (motif, montant, date…)") : QStringLiteral("Rechercher (client, montant, date, motif…)"),
        QStringLiteral("⚲ Filtres ") + (depense ? QStringLiteral("Dépenses") : QStringLiteral("Ventes")),
        [this, depense] {
            setPeriodFilter(depense, std::nullopt);
            setUserFilter(depense, std::nullopt);
        },
        QStringLiteral("▦ Période"), chips, view,
        [sales] {
            if (*sales)
                (*sales)->filter();
        },
        &search);
    layout->addWidget(panel->frame);
    EmptyState *empty = posDetailEmpty(depense ? QStringLiteral("↘") : QStringLiteral("≣"), QString(), view);
    layout->addWidget(empty, 1);
    QPointer<QLabel> countGuard(panel->count), totalGuard(panel->total);
    *sales = buildVenteList(tab, empty, view, [countGuard, totalGuard](qsizetype count, double total) {
        DazozFormat format;
        if (countGuard)
            countGuard->setText(QStringLiteral("%1 (%2)").arg(count).arg(format(total)));
        if (totalGuard)
            totalGuard->setText(QStringLiteral("Montant total : ") + format(total));
    });
    QPointer<EmptyState> emptyGuard(empty);
    // Reads the page's filters afresh on each run, so one function serves every change of records,
    // period or author.
    auto update = [this, depense, sales, panel, emptyGuard] {
        if (!emptyGuard)
            return;
        const SaleList saleList = depense ? SaleList::Depense : SaleList::Ventes;
        const std::optional<QString> &period = depense ? m_depensePeriodFilter : m_ventesPeriodFilter;
        const std::optional<QString> &user = depense ? m_depenseUserFilter : m_ventesUserFilter;
        // The index lists them newest first; only the author and the date are read here.
        std::vector<StoreKey> kept = keptSales(records(), saleList, period, user, Clock::now());
        auto &index = PosIndexes::SalesByPoint::instance();
        const QStringList userIds = index.authors(records().point, saleList);
        // The number is the chip's place in the left column: 0 for "Toutes", then the order of the
        // periods above, so "week" gives 2. An unknown period gives -1, which matches no chip.
        // Reordering the chips means changing this too.
        const int chosenPeriod = !period                      ? 0
                                 : *period == QLatin1String("today") ? 1
                                 : *period == QLatin1String("week")  ? 2
                                 : *period == QLatin1String("month") ? 3
                                                                     : -1;
        // An author filter holding an empty text doesn't count as set, so it doesn't bring up the
        // reset button by itself.
        showFilters(*panel, period || (user && !user->isEmpty()), chosenPeriod, userIds, user,
                    [this, depense](std::optional<QString> author) { setUserFilter(depense, std::move(author)); });
        // The authors are asked for without the filters. If there are some, the point does have
        // records and an empty list is put down to the filters; otherwise the message says there
        // are none.
        emptyGuard->setMessage(!userIds.isEmpty() ? QStringLiteral("Aucun résultat pour les filtres")
                               : depense          ? QStringLiteral("Aucune dépense pour ce point de vente")
                                                  : QStringLiteral("Aucune vente pour ce point de vente"));
        (*sales)->show(std::move(kept));
    };
    // The view starts out stale because its list has not been filled yet; update has to run before
    // it shows records.
    return {view, search, update, [sales] { (*sales)->filter(); }, true};
}

// The simpler form for credits and slates: a search field and a list, with no period, author or
// total. Update passes on all the keys of the chosen list, and the search is what narrows them.
PosDetailPage::View PosDetailPage::buildVentesListByType(bool ardoise)
{
    const int tab = ardoise ? Ardoise : Credits;
    auto [view, layout] = posDetailTabView(ardoise ? QStringLiteral("posArdoiseTab") : QStringLiteral("posCreditsTab"));
    auto sales = std::make_shared<std::shared_ptr<VenteList>>();
    QLineEdit *search = buildSearchField(tab, QStringLiteral("Rechercher (client, montant, date…)"), view, [sales] {
        if (*sales)
            (*sales)->filter();
    });
    layout->addWidget(search);
    EmptyState *empty = posDetailEmpty(ardoise ? QStringLiteral("◷") : QStringLiteral("▭"),
                                       ardoise ? QStringLiteral("Aucune ardoise pour ce point de vente")
                                               : QStringLiteral("Aucun crédit pour ce point de vente"),
                                       view);
    layout->addWidget(empty, 1);
    *sales = buildVenteList(tab, empty, view, {});
    auto update = [this, ardoise, sales] {
        std::vector<StoreKey> listed;
        for (const PosIndexes::Dated &dated :
             records().listed(ardoise ? PosIndexes::SaleList::Ardoise : PosIndexes::SaleList::Credits))
            listed.push_back(dated.key);
        (*sales)->show(std::move(listed));
    };
    return {view, search, update, [sales] { (*sales)->filter(); }, true};
}
