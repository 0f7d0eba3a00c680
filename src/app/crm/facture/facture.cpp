/*
 * Lists invoices as cards, narrowed by state tab, search text and, for role "3", by author, and
 * creates new ones from sales or as an empty pro forma. The tabs, the search field and changes in
 * the invoice box lead to redraw(), which takes index keys from filteredKeys() and gives the grid
 * a row count; the grid then calls buildCard() for a row and loads its record at that moment. A
 * tap goes to openFacture(), which picks the editor or the finished view from the invoice's sale
 * ids. Both creation paths build a record, store it locally and only then submit it, with
 * m_isCreating set meanwhile.
 */
#include "crm/facture/facture.h"

#include "common/dazoz_format.h"
#include "common/session/session.h"
#include "core/dates/clock.h"
#include "core/dates/dates.h"
#include "core/money/money.h"
#include "crm/crm_indexes.h"
#include "crm/facture/edit_facture.h"
#include "crm/facture/facture_common.h"
#include "crm/facture/facture_complete.h"
#include "crm/facture/facture_widgets.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "money/payment_modes.h"
#include "money/sale_money.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/facture_items_storage.h"
#include "services/record_batch.h"
#include "ui/app_theme.h"
#include "ui/card.h"
#include "ui/forms/when_kept.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/pictures/customer_avatar.h"
#include "ui/platform_adaptive.h"
#include "ui/search_debounce.h"
#include "ui/snack_bar.h"
#include "ui/still_shown.h"
#include "ui/tap_frame.h"
#include "ui/virtual_card_grid.h"
#include "vente/vente_hooks.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Cards drawn at once; a search narrows the rest.
constexpr int factureCardLimit = 300;

// Indexed by tab number, so the order must match the labels added to m_tabs in the constructor.
// Entry 0 is empty and means no state filter. The texts are lower case because they are compared
// with a lower-cased state, and they are read with fromUtf8 because of the accents.
const char *const factureTabStates[] = {"", "proforma", "payée", "impayée", "annulée"};

// The stored date's minute, read leniently ("yyyy-MM-dd HH:mm" and what
// follows ignored).
std::optional<QDateTime> flMinute(const QString &text)
{
    return CrmIndexes::FacturesIndex::minuteOf(text);
}

// Only three states are tested by name; "payée" and any other text, an empty one included, end at
// the green of the last line.
QColor flBadge(const QString &etat)
{
    if (etat == QStringLiteral("impayée"))
        return AppTheme::hue(Hue::Red, 600);
    if (etat == QStringLiteral("annulée"))
        return AppTheme::hue(Hue::Grey, 600);
    if (etat == QLatin1String("proforma"))
        return AppTheme::hue(Hue::Blue, 600);
    return AppTheme::hue(Hue::Green, 600);
}

QString flCustomerName(const FactureCommon::UserIndex &users, const QString &client)
{
    return users.nameOf(client);
}

} // namespace

// Builds the widgets from top to bottom, then connects to the invoice box and draws. redraw() uses
// m_empty and m_grid without testing them, so nothing may trigger it before both exist.
Facture::Facture(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("Facture"));
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bar = new FactureTitleBar(QStringLiteral("Factures"), [this] {
        if (Navigator *n = Navigator::of(this))
            n->pop();
    }, this);
    QToolButton *plus = bar->addAction(QStringLiteral("addButton"), QStringLiteral("+"), QStringLiteral("Nouvelle facture"), {});
    connect(plus, &QToolButton::clicked, this, [this, plus] {
        auto *menu = new QMenu(this);
        menu->setObjectName(QStringLiteral("createMenu"));
        QAction *proforma = menu->addAction(QStringLiteral("Nouvelle facture proforma\nCréer une facture proforma"));
        proforma->setObjectName(QStringLiteral("proforma"));
        QAction *fromVentes = menu->addAction(QStringLiteral("Créer depuis ventes\nCréer une facture à partir de ventes"));
        fromVentes->setObjectName(QStringLiteral("from_ventes"));
        connect(proforma, &QAction::triggered, this, [this] { showProformaForm(); });
        connect(fromVentes, &QAction::triggered, this, [this] { showCreateFromVentesDialog(); });
        // The menu is made anew for each press and removed once it hides. deleteLater() rather
        // than delete, because the menu can hide before the chosen action's triggered signal has
        // been delivered.
        connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
        menu->popup(plus->mapToGlobal(QPoint(0, plus->height())));
    });
    layout->addWidget(bar);

    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("searchField"));
    m_search->setPlaceholderText(QStringLiteral("Rechercher une facture..."));
    m_search->setClearButtonEnabled(true);
    // The query is kept in lower case, since filteredKeys() compares it with texts that are
    // lower-cased already and does not convert it again.
    m_searchTimer = SearchDebounce::attach(m_search, this, [this] {
        m_searchQuery = m_search->text().toLower();
        redraw();
    });
    auto *searchRow = new QHBoxLayout();
    searchRow->setContentsMargins(12, 8, 12, 4);
    searchRow->addWidget(m_search);
    layout->addLayout(searchRow);
    m_tabs = new QTabBar(this);
    m_tabs->setObjectName(QStringLiteral("stateTabs"));
    for (const QString &label : {QStringLiteral("Toutes"), QStringLiteral("Proforma"), QStringLiteral("Payées"),
                                 QStringLiteral("Impayées"), QStringLiteral("Annulées")})
        m_tabs->addTab(label);
    m_tabs->setExpanding(false);
    // Connected after the tabs are added on purpose: adding the first tab makes it current and
    // emits currentChanged, which would reach redraw() while m_empty and m_grid are not yet
    // created.
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) { setSelectedTab(index); });
    layout->addWidget(m_tabs);

    m_empty = new QWidget(this);
    m_empty->setObjectName(QStringLiteral("emptyState"));
    auto *col = new QVBoxLayout(m_empty);
    for (QLabel *l : {factureLabel(QStringLiteral("▤"), 36, false, Style::Tone::Hint), factureLabel(QStringLiteral("Aucune facture"), 13, true),
                      factureLabel(QStringLiteral("Aucune facture enregistrée"), 10, false, Style::Tone::Secondary)}) {
        l->setAlignment(Qt::AlignCenter);
        col->addWidget(l);
    }
    col->addStretch(1);
    // The empty state and the grid have the same stretch and take the same place; redraw() shows
    // one and hides the other.
    layout->addWidget(m_empty, 1);
    m_grid = new VirtualCardGrid([this](int index, QWidget *parent) { return buildCard(index, parent); }, this);
    m_grid->setObjectName(QStringLiteral("factureList"));
    m_grid->setFrameShape(QFrame::NoFrame);
    m_grid->setShape(1, 8, 1.0, 102, 12);
    Style::setSurface(m_grid, Style::Surface::Transparent);
    Style::setSurface(m_grid->viewport(), Style::Surface::Transparent);
    layout->addWidget(m_grid, 1);
    // An invoice changed in its editor or view is listed as it now is when
    // the list shows again; the changes of one action come together.
    auto *pending = new QTimer(this);
    // Each box change restarts this one zero-delay timer. Three records written in a row therefore
    // give a single redraw when control returns to the event loop, not three.
    pending->setSingleShot(true);
    pending->setInterval(0);
    connect(pending, &QTimer::timeout, this, [this] { redraw(); });
    if (const auto box = Boxes::getFactures())
        connect(box.value().box(), &Box::changed, pending, qOverload<>(&QTimer::start));
    // The first fill has to be asked for here, because the timer above fires only after a change
    // in the box.
    redraw();
}

// Filters and sorts a given list of records without touching the page or the indexes' ordering.
// Null entries are dropped. The query must arrive in lower case, as it is compared directly with
// lower-cased fields. filteredKeys() applies the same kinds of test to index entries, so a changed
// rule belongs in both.
QList<std::shared_ptr<AllFacture>> Facture::filter(const QList<std::shared_ptr<AllFacture>> &all, const FilterInput &in)
{
    const QString userKey = in.uid.isEmpty() ? in.token : in.uid;
    const bool seller = in.role == QLatin1String("3") && !(in.uid.isEmpty() && in.token.isEmpty());
    // Tabs 1 to 4 give a state; tab 0 or a number out of range leaves the text empty, which means
    // all states.
    const QString state = in.tab > 0 && in.tab < 5 ? QString::fromUtf8(factureTabStates[in.tab]) : QString();
    // The customer index is created only when there is something to search for. It is dereferenced
    // below under the same condition, so the two tests on in.query must stay alike.
    std::optional<FactureCommon::UserIndex> users;
    if (!in.query.isEmpty())
        users.emplace();

    // Holds the sort key beside the invoice, so that a date is parsed once per invoice and not
    // again in each comparison of the sort.
    struct Keyed {
        std::shared_ptr<AllFacture> facture;
        int rank = 0; // 0 readable date, 1 unreadable, 2 empty
        QDateTime when;
        QString text;
    };
    QList<Keyed> kept;
    kept.reserve(all.size());
    for (const auto &f : all) {
        if (!f)
            continue;
        // The author may be stored as the uid or as the token, so either one makes the invoice the
        // seller's own. Invoices created on this page carry the token.
        const QString auteur = f->auteur.value_or(QString());
        if (seller && auteur != in.uid && auteur != in.token)
            continue;
        Q_UNUSED(userKey)
        if (!state.isEmpty() && f->etat.value_or(QString()).toLower() != state)
            continue;
        if (!in.query.isEmpty()) {
            // One match in the number, the amount or the customer's name is enough. The amount is
            // searched as stored, not as the card formats it, so a query typed with thousands
            // separators does not match plain digits.
            const bool found = f->numero.value_or(QString()).toLower().contains(in.query)
                               || f->montant.value_or(QString()).toLower().contains(in.query)
                               || flCustomerName(*users, f->client.value_or(QString())).toLower().contains(in.query);
            if (!found)
                continue;
        }
        Keyed k;
        k.facture = f;
        k.text = f->date.value_or(QString());
        if (k.text.isEmpty()) {
            k.rank = 2;
        } else if (const auto when = flMinute(k.text)) {
            k.when = *when;
        } else {
            k.rank = 1;
        }
        kept.append(std::move(k));
    }
    // Newest first; unreadable dates after readable ones, empty ones last.
    std::stable_sort(kept.begin(), kept.end(), [](const Keyed &a, const Keyed &b) {
        // The rank decides first: any readable date (0) comes before any unreadable one (1), and
        // that before an empty one (2). Only invoices of equal rank have their date or text
        // compared.
        if (a.rank != b.rank)
            return a.rank < b.rank;
        if (a.rank == 0)
            return a.when > b.when;
        if (a.rank == 1)
            return a.text > b.text;
        // Two invoices without a date count as equal, and the stable sort then leaves them in the
        // order in which they came.
        return false;
    });
    QList<std::shared_ptr<AllFacture>> out;
    out.reserve(kept.size());
    for (const Keyed &k : kept)
        out.append(k.facture);
    return out;
}

// Gives the keys of the invoices to show, in the order of newestFirst(), judged from index entries
// alone, so no invoice record is loaded from the box just to filter. The role, the uid and the
// token are read at each call, and a change of session takes effect at the next redraw.
QList<StoreKey> Facture::filteredKeys() const
{
    const QString role = CurrentSession::role().value_or(QString());
    const QString uid = CurrentSession::uid().value_or(QString());
    const QString token = CurrentSession::token().value_or(QString());
    const bool seller = role == QLatin1String("3") && !(uid.isEmpty() && token.isEmpty());
    const QString state = m_selectedTab > 0 && m_selectedTab < 5 ? QString::fromUtf8(factureTabStates[m_selectedTab]) : QString();
    const QString &query = m_searchQuery;
    CrmIndexes::FacturesIndex &factures = CrmIndexes::FacturesIndex::instance();
    const CrmIndexes::UsersIndex &users = CrmIndexes::UsersIndex::instance();
    QList<StoreKey> out;
    for (const StoreKey &key : factures.newestFirst()) {
        const CrmIndexes::FactureEntry &f = *factures.entry(key);
        if (seller && f.auteur != uid && f.auteur != token)
            continue;
        if (!state.isEmpty() && f.etatLower != state)
            continue;
        // The number and the amount are tested first; the customer is looked up only when both
        // fail, which spares the lookup for invoices already found.
        if (!query.isEmpty() && !f.numeroLower.contains(query) && !f.montantLower.contains(query)) {
            // An invoice whose client is empty or "s" has no customer looked up, so a search can
            // find it by number or amount only. The same holds when no user has that uid or token.
            const std::optional<StoreKey> customer =
                f.client.isEmpty() || f.client == QLatin1String("s") ? std::nullopt : users.firstByUidOrToken(f.client);
            if (!customer || !users.entry(*customer)->nomLower.contains(query))
                continue;
        }
        out.append(key);
    }
    return out;
}

// Loads the full records behind filteredKeys() in the same order. A key whose record cannot be
// read is left out, and the list is empty when the box is not available. Invoices without a date
// are included here, although redraw() makes no card for them.
QList<std::shared_ptr<AllFacture>> Facture::filteredFactures() const
{
    QList<std::shared_ptr<AllFacture>> out;
    const auto box = Boxes::getFactures();
    if (!box)
        return out;
    for (const StoreKey &key : filteredKeys())
        if (auto f = box.value().get(key))
            out.append(std::move(f));
    return out;
}

// Serves both the tab bar's signal and callers in code. When the bar shows another tab,
// setCurrentIndex() emits currentChanged and comes back here with the same index; the comparison
// then fails and ends the recursion.
void Facture::setSelectedTab(int index)
{
    m_selectedTab = index;
    if (m_tabs->currentIndex() != index)
        m_tabs->setCurrentIndex(index);
    redraw();
}

// Applies a search at once, without the delay used for typing. The field is changed only if its
// text differs, so the cursor is not moved needlessly.
void Facture::setSearchQuery(const QString &text)
{
    m_searchQuery = text.toLower();
    if (m_search->text() != text)
        m_search->setText(text);
    // Stopped after setText(), as the new text may have started the delay; otherwise the list
    // would be redrawn a second time for the same query.
    m_searchTimer->stop();
    redraw();
}

// Called by the grid with a row number, which is looked up in m_rows. The record is read from the
// box at that moment, so the card shows what is stored now and not what was there when the list
// was filtered.
QWidget *Facture::buildCard(int index, QWidget *parent)
{
    const auto box = Boxes::getFactures();
    const std::shared_ptr<AllFacture> facture = box && index < m_rows.size() ? box.value().get(m_rows[index]) : nullptr;
    // The record may have gone since the last redraw, or the row may lie past the end. A blank
    // widget is returned then, so that the grid still receives one.
    if (!facture)
        return new QWidget(parent);
    const QString customerName = FactureCommon::UserIndex().nameOf(facture->client.value_or(QString()));
    DazozFormat format;
    // The click handler holds the page through a QPointer and tests it, while the shared pointer
    // keeps the invoice alive as long as the card exists.
    QPointer<Facture> self(this);
    auto *card = new Card(parent, Style::Surface::Card, [self, facture] {
        if (self)
            self->openFacture(facture);
    });
    card->setObjectName(QStringLiteral("factureCard_") + facture->fid.value_or(QString()));
    card->setProperty("numero", facture->numero.value_or(QString()));
    auto *row = new QHBoxLayout(card);
    QLabel *badge = factureLabel(QStringLiteral("F"), 12, true, Style::Tone::OnPrimary);
    badge->setFixedSize(36, 36);
    badge->setAlignment(Qt::AlignCenter);
    Style::setColors(badge, AppTheme::color(ColorRole::OnPrimary), AppTheme::color(ColorRole::Primary), 18);
    row->addWidget(badge);
    auto *middle = new QVBoxLayout();
    middle->addWidget(factureLabel(QStringLiteral("Facture #") + facture->numero.value_or(QString()), 11, true));
    middle->addWidget(factureLabel(customerName.isEmpty() ? QStringLiteral("Client") : customerName, 10));
    const QString text = facture->date.value_or(QString());
    // With a date that cannot be read, the card falls back to the stored text instead of an empty
    // label.
    const auto when = flMinute(text);
    middle->addWidget(factureLabel((when ? when->toString(QStringLiteral("dd/MM/yyyy")) : text)
                                       + QStringLiteral("   ◷ ") + (when ? when->toString(QStringLiteral("HH:mm")) : text),
                                   9, false, Style::Tone::Secondary));
    const QString etat = facture->etat.value_or(QString());
    QLabel *state = factureLabel(etat.toUpper(), 8, true, Style::Tone::OnPrimary);
    state->setObjectName(QStringLiteral("stateBadge"));
    state->setContentsMargins(6, 2, 6, 2);
    Style::setColors(state, AppTheme::printColor(PrintRole::Paper), flBadge(etat), 6);
    auto *badgeRow = new QHBoxLayout();
    badgeRow->addWidget(state);
    badgeRow->addStretch(1);
    middle->addLayout(badgeRow);
    row->addLayout(middle, 1);
    auto *right = new QVBoxLayout();
    QLabel *amount = factureLabel(format(facture->montant.value_or(QString())), 12, true, Style::Tone::Accent);
    amount->setObjectName(QStringLiteral("factureAmount"));
    amount->setAlignment(Qt::AlignRight);
    right->addWidget(amount);
    QLabel *xof = factureLabel(QStringLiteral("XOF"), 8, false, Style::Tone::Secondary);
    xof->setAlignment(Qt::AlignRight);
    right->addWidget(xof);
    row->addLayout(right);
    return card;
}

// Brings the list in line with the tab, the query and the stored invoices. m_rows is refilled
// before setCount(), because the grid's row numbers are positions in m_rows and buildCard() would
// otherwise use the old keys.
void Facture::redraw()
{
    const QList<StoreKey> shown = filteredKeys();
    // An invoice without a date gets no card.
    const CrmIndexes::FacturesIndex &factures = CrmIndexes::FacturesIndex::instance();
    m_rows.clear();
    for (const StoreKey &key : shown)
        if (factures.entry(key)->rank != 2)
            m_rows.append(key);
    // Decided from shown, which still holds the invoices without a date, and not from m_rows.
    m_empty->setVisible(shown.isEmpty());
    m_grid->setVisible(!shown.isEmpty());
    m_grid->setCount(int(m_rows.size()));
}

// Chooses the screen from the sale ids. No ids: the editor. Exactly one: the finished view, filled
// from that sale. Otherwise: the finished view, filled from the invoice itself. Does nothing when
// the page is not inside a navigator.
void Facture::openFacture(const std::shared_ptr<AllFacture> &facture)
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        return;
    const QString vid = facture->vid.value_or(QString());
    if (vid.isEmpty()) {
        navigator->push(new EditFacture(facture));
        return;
    }
    const QStringList ids = FactureItemsStorage::splitVids(vid);
    // Returns name, phone and email in that order, as both branches unpack them. "Client" stands
    // in only when no user is found; a user without a name gives an empty name.
    const auto customer = [](const QString &client) {
        std::array<QString, 3> c{QStringLiteral("Client"), QString(), QString()};
        if (const auto user = FactureCommon::userOf(client))
            c = {user->nom.value_or(QString()), user->telephone.value_or(QString()), user->email.value_or(QString())};
        return c;
    };
    QMap<QString, QString> data;
    if (ids.size() == 1) {
        std::shared_ptr<AllVente> sale;
        if (const auto box = Boxes::getVentes())
            for (const auto &v : box.value().values())
                if (v && v->vid == ids.first()) {
                    sale = v;
                    break;
                }
        // The invoice names a sale that is not in the local box, so the view cannot be filled from
        // it. The editor opens instead, since it needs only the invoice.
        if (!sale) {
            Log::write(QStringLiteral("Erreur lors de la récupération de la vente: vente introuvable ") + ids.first());
            navigator->push(new EditFacture(facture));
            return;
        }
        // In this branch the customer, date, mode and payment fields come from the sale, and only
        // the number comes from the invoice. The amounts are worked out again from the sale's
        // items, so they can differ from those stored in the invoice.
        const auto [nom, tel, email] = customer(sale->client.value_or(QString()));
        // The invoice shows what the customer kept, as it billed it.
        const FactureCommon::KeptSale kept =
            FactureCommon::keptOfSale(*sale, FactureItemsStorage::findSaleItems(sale->vid.value_or(QString())));
        data = {{QStringLiteral("vid"), sale->vid.value_or(QString())}, {QStringLiteral("numero"), facture->numero.value_or(QString())},
                {QStringLiteral("date"), sale->date.value_or(QString())}, {QStringLiteral("montant"), QString::number(kept.montant)},
                {QStringLiteral("client"), sale->client.value_or(QString())}, {QStringLiteral("nom"), nom},
                {QStringLiteral("telephone"), tel}, {QStringLiteral("email"), email},
                {QStringLiteral("type"), sale->type.value_or(QString())}, {QStringLiteral("recu"), sale->recu.value_or(QString())},
                {QStringLiteral("auteur"), sale->auteur.value_or(QString())}, {QStringLiteral("mode"), sale->mode.value_or(QString())},
                {QStringLiteral("cpar"), sale->cpar.value_or(QString())}, {QStringLiteral("mtc"), sale->mtc.value_or(QString())},
                {QStringLiteral("tva_enabled"), sale->tva_enabled}, {QStringLiteral("tva_rate"), sale->tva_rate},
                {QStringLiteral("tva_amount"), QString::number(kept.tvaAmount)},
                {QStringLiteral("subtotal"), QString::number(kept.subtotal)}};
    } else {
        // Several sales offer no single record to copy from, so the invoice supplies the customer,
        // date and totals. The remaining fields get fixed values: type "1", an amount received
        // equal to the total, "0" for mtc and an empty cpar. An empty mode becomes the key of the
        // cash mode.
        const auto [nom, tel, email] = customer(facture->client.value_or(QString()));
        const QString mode = facture->mode.value_or(QString());
        data = {{QStringLiteral("vid"), vid},
                {QStringLiteral("numero"), facture->numero.value_or(QString())},
                {QStringLiteral("date"), facture->date.value_or(QString())},
                {QStringLiteral("montant"), facture->montant.value_or(QString())},
                {QStringLiteral("client"), facture->client.value_or(QString())},
                {QStringLiteral("nom"), nom},
                {QStringLiteral("telephone"), tel},
                {QStringLiteral("email"), email},
                {QStringLiteral("type"), QStringLiteral("1")},
                {QStringLiteral("recu"), facture->montant.value_or(QString())},
                {QStringLiteral("auteur"), facture->auteur.value_or(QString())},
                {QStringLiteral("mode"), mode.isEmpty() ? PaymentModes::of(PaymentModes::Id::Cash).keyText() : mode},
                {QStringLiteral("cpar"), QString()},
                {QStringLiteral("mtc"), QStringLiteral("0")},
                {QStringLiteral("tva_enabled"), facture->tva_enabled.value_or(QString())},
                {QStringLiteral("tva_rate"), facture->tva_rate.value_or(QString())},
                {QStringLiteral("tva_amount"), facture->tva_amount.value_or(QString())},
                {QStringLiteral("subtotal"), facture->subtotal.value_or(QString())}};
    }
    navigator->push(new FactureComplete(data));
}

// Picks the sales that can still be invoiced: type "1" or "2", not cancelled and not named by any
// invoice. An invoice counts whatever its state, so the sales of one marked "annulée" stay out
// too.
QList<std::shared_ptr<AllVente>> Facture::offeredVentes(const QList<std::shared_ptr<AllVente>> &ventes,
                                                        const QList<std::shared_ptr<AllFacture>> &factures)
{
    // Collects the sale ids of all invoices. A vid of "12, 15" adds "12" and "15", so sale 12 is
    // left out and sale 13 is offered. Blank parts are skipped; otherwise a stray comma would
    // exclude the sales that have no id.
    QSet<QString> invoiced;
    for (const auto &f : factures)
        if (f)
            for (const QString &part : f->vid.value_or(QString()).split(QLatin1Char(',')))
                if (!part.trimmed().isEmpty())
                    invoiced.insert(part.trimmed());
    struct Keyed {
        std::shared_ptr<AllVente> vente;
        std::optional<QDateTime> when;
        QString text;
    };
    QList<Keyed> kept;
    kept.reserve(ventes.size());
    for (const auto &v : ventes) {
        if (!v)
            continue;
        const QString type = v->type.value_or(QString());
        if ((type != QLatin1String("1") && type != QLatin1String("2")) || SaleMoney::isCancelled(*v))
            continue;
        if (invoiced.contains(v->vid.value_or(QString())))
            continue;
        const QString text = v->date.value_or(QString());
        kept.append(Keyed{v, Dates::read(text), text});
    }
    // Dates read once; readable ones newest first, then the others by text.
    std::stable_sort(kept.begin(), kept.end(), [](const Keyed &a, const Keyed &b) {
        // When just one of the two dates is readable, that sale goes first. Below this test both
        // are readable or neither is, so testing a.when alone is enough.
        if (a.when.has_value() != b.when.has_value())
            return a.when.has_value();
        if (a.when)
            return *a.when > *b.when;
        return a.text > b.text;
    });
    QList<std::shared_ptr<AllVente>> out;
    out.reserve(kept.size());
    for (const Keyed &k : kept)
        out.append(k.vente);
    return out;
}

// Feeds the static version with the contents of both boxes. A box that is not available counts as
// an empty list.
QList<std::shared_ptr<AllVente>> Facture::offeredVentes()
{
    QList<std::shared_ptr<AllVente>> ventes;
    QList<std::shared_ptr<AllFacture>> factures;
    if (const auto box = Boxes::getVentes())
        ventes = box.value().values();
    if (const auto box = Boxes::getFactures())
        factures = box.value().values();
    return offeredVentes(ventes, factures);
}

// Lets the user tick sales, then asks for a customer and passes both to createFactureFromVentes().
// The offered sales are read once at opening; searching and ticking only redraw from that list.
void Facture::showCreateFromVentesDialog()
{
    const QList<std::shared_ptr<AllVente>> offered = offeredVentes();
    auto *content = new QWidget();
    content->setObjectName(QStringLiteral("fromVentesDialog"));
    const int width = PlatformAdaptive::isDesktop(this) ? 900 : int(window()->width() * 0.95);
    content->setMaximumWidth(width);
    content->setMaximumHeight(int(window()->height() * 0.85));
    auto *col = new QVBoxLayout(content);
    col->addWidget(factureLabel(QStringLiteral("Sélectionner les ventes"), 13, true));
    QLabel *count = factureLabel(QString(), 10);
    count->setObjectName(QStringLiteral("selectionCount"));
    col->addWidget(count);
    auto *search = new QLineEdit(content);
    search->setObjectName(QStringLiteral("venteSearch"));
    search->setPlaceholderText(QStringLiteral("Rechercher une vente..."));
    search->setClearButtonEnabled(true);
    col->addWidget(search);
    auto *listHost = new QWidget(content);
    auto *list = new QVBoxLayout(listHost);
    auto *scroll = new QScrollArea(content);
    // The rows are replaced again and again, so the scroll area has to resize its content widget;
    // without this the host would keep its first size.
    scroll->setWidgetResizable(true);
    scroll->setWidget(listHost);
    scroll->setMinimumHeight(260);
    col->addWidget(scroll, 1);
    auto *footer = new QHBoxLayout();
    QPushButton *cancel = Style::button(QStringLiteral("Annuler"), Style::Button::Text, content);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    QPushButton *create = Style::button(QStringLiteral("Créer facture"), Style::Button::Primary, content);
    create->setObjectName(QStringLiteral("createButton"));
    create->setEnabled(false);
    footer->addStretch(1);
    footer->addWidget(cancel);
    footer->addWidget(create);
    col->addLayout(footer);

    // The ticked sale ids, in the order of the clicks, shared by the row handlers, the redraw and
    // the create button. They are kept apart from the rows, so a sale stays ticked when a search
    // hides it and still counts in the total and in the invoice.
    auto chosen = std::make_shared<QStringList>();
    // The redraw function has to be reachable from the row buttons it creates, so it holds a
    // pointer to itself. That is a reference cycle: neither the function nor what it captured is
    // freed until the function is emptied when the dialog finishes.
    auto redrawList = std::make_shared<std::function<void()>>();
    // Built once and shared, so the customer names are not indexed again at each typed letter.
    const auto users = std::make_shared<FactureCommon::UserIndex>();
    *redrawList = [list, listHost, search, count, create, offered, chosen, users, redrawList]() {
        clearFactureLayout(list);
        DazozFormat format;
        const QString query = search->text().toLower();
        int shown = 0;
        for (const auto &v : offered) {
            const QString name = flCustomerName(*users, v->client.value_or(QString()));
            // A sale stays if the query occurs in the customer's name, the stored amount or the
            // stored date. The date is matched in its stored form, which can differ from the
            // dd/MM/yyyy shown on the row.
            if (!query.isEmpty() && !name.toLower().contains(query) && !v->montant.value_or(QString()).contains(query)
                && !v->date.value_or(QString()).contains(query))
                continue;
            ++shown;
            const QString vid = v->vid.value_or(QString());
            const bool selected = chosen->contains(vid);
            const auto when = SaleMoney::date(*v);
            QPushButton *button = factureRowButton(QStringLiteral("%1  %2   %3   %4 XOF")
                                                       .arg(selected ? QStringLiteral("✔") : QStringLiteral("○"),
                                                            name.isEmpty() ? QStringLiteral("Client") : name,
                                                            when ? when->toString(QStringLiteral("dd/MM/yyyy HH:mm")) : v->date.value_or(QString()),
                                                            format(v->montant.value_or(QString()))),
                                                   selected, listHost);
            button->setObjectName(QStringLiteral("vente_") + vid);
            button->setProperty("selected", selected);
            QObject::connect(button, &QPushButton::clicked, listHost, [vid, chosen, redrawList] {
                if (chosen->contains(vid))
                    chosen->removeAll(vid);
                else
                    chosen->append(vid);
                // Redrawing removes the very button that was clicked, so it waits until the click
                // has been handled. The dialog may finish in between and empty the function, hence
                // the test before the call.
                QTimer::singleShot(0, [redrawList] {
                    if (*redrawList)
                        (*redrawList)();
                });
            });
            list->addWidget(button);
            // Counts drawn rows, not examined sales: those rejected by the search do not use up
            // the limit. With 500 matches the first 300 are drawn, and a narrower query is needed
            // to reach the others.
            if (shown >= factureCardLimit)
                break;
        }
        if (shown == 0)
            list->addWidget(factureLabel(query.isEmpty() ? QStringLiteral("Aucune vente disponible") : QStringLiteral("Aucune vente trouvée"),
                                         11, false, Style::Tone::Secondary, listHost));
        list->addStretch(1);
        // Taken from the whole selection, so the count and the button can be active even when the
        // search leaves no ticked row in view.
        const qsizetype n = chosen->size();
        // The second arg() replaces both places marked %2, which puts the noun and the participle
        // in the plural together: 1 gives "1 vente sélectionnée", 3 gives "3 ventes
        // sélectionnées".
        const QString text = n == 0 ? QString()
                                    : QStringLiteral("%1 vente%2 sélectionnée%2").arg(n).arg(n >= 2 ? QStringLiteral("s") : QString());
        count->setText(text);
        create->setEnabled(n > 0);
        create->setText(n > 0 ? QStringLiteral("Créer facture (%1)").arg(n) : QStringLiteral("Créer facture"));
    };
    (*redrawList)();
    connect(search, &QLineEdit::textChanged, content, [redrawList] { (*redrawList)(); });
    ModalDialog *dialog = ModalDialog::open(this, content, false);
    if (!dialog)
        return;
    connect(cancel, &QPushButton::clicked, dialog, [dialog] { dialog->done(); });
    QPointer<Facture> self(this);
    connect(create, &QPushButton::clicked, dialog, [self, dialog, chosen] {
        // Copied before the dialog closes, as the ids are needed later, in the picker's answer.
        // The page is tested again after done() and once more in the answer, because it may be
        // closed at either point. Without an answer no invoice is created.
        const QStringList ids = *chosen;
        dialog->done();
        if (!self)
            return;
        VenteHooks::PickerFlags flags;
        flags.pickImmediately = true;
        VenteHooks::pickCustomer(self, flags, [self, ids](const ContactInfo &answer) {
            if (self && answer)
                self->createFactureFromVentes(ids, *answer);
        });
    });
    // Emptying the function drops its captures and breaks the cycle described above. A redraw
    // still waiting in a timer then finds it empty and does nothing.
    connect(dialog, &ModalLayer::finished, this, [redrawList] { *redrawList = nullptr; });
}

// Makes one invoice out of several sales. It finds the sales, checks the customer, adds up what
// each sale is billed for, stores the invoice with its lines and then submits it. Nothing is
// written before all checks have passed.
void Facture::createFactureFromVentes(const QStringList &vids, const QVariantList &customer)
{
    if (vids.isEmpty())
        return;
    // Early exits after m_isCreating is set go through here, because the flag must be cleared
    // again: while it stays true, the pro forma form ignores its create button.
    const auto fail = [this](const QString &error) {
        Log::write(QStringLiteral("Erreur lors de la création de la facture depuis les ventes: ") + error);
        m_isCreating = false;
        showSnackBar(this, QStringLiteral("Erreur lors de la création de la facture: ") + error, SnackBar::Kind::Error, 2000);
    };
    m_isCreating = true;
    const QDateTime now = Clock::now();
    // The invoice id is also its change id: from the one id generator.
    const QString t = BusinessId::nextText();
    QList<std::shared_ptr<AllVente>> found;
    QList<std::shared_ptr<AllVente>> all;
    if (const auto box = Boxes::getVentes())
        all = box.value().values();
    // The sales are gathered in the order of the ids. An id without a local sale is passed over,
    // and creation fails only when none is found.
    for (const QString &id : vids)
        for (const auto &v : all)
            if (v && v->vid == id) {
                found.append(v);
                break;
            }
    if (found.isEmpty())
        return fail(QStringLiteral("Exception: Aucune vente valide trouvée"));
    const QString clientId = FactureCommon::clientIdOfPickerAnswer(customer);
    if (clientId.isEmpty())
        return fail(QStringLiteral("Exception: Client non sélectionné"));

    // Each sale billed for what the customer kept of it.
    QList<Json> lines;
    // The same lines are kept twice: the list is for local storage, the JSON array for the
    // submission. Both must be filled together, or the stored and the sent invoice would differ.
    Json items = Json::array();
    qint64 montant = 0;
    qint64 subtotal = 0;
    qint64 tva = 0;
    QString mode;
    bool credit = false;
    for (const auto &v : found) {
        const QString id = v->vid.value_or(QString());
        const FactureCommon::KeptSale kept = FactureCommon::keptOfSale(*v, FactureItemsStorage::findSaleItems(id));
        for (const auto &item : kept.lines) {
            Json line = FactureCommon::lineMap(id, item->nom.value_or(QString()), item->pid.value_or(QString()),
                                               item->quant.value_or(QString()), item->prix.value_or(QString()));
            lines.append(line);
            items.push_back(line);
        }
        // The totals are plain sums over the sales. Kept amounts of 10000 and 5000 with VAT of
        // 1800 and 0 give montant "15000" and tva_amount "1800", and tva_enabled becomes "1"
        // because the sum is above zero.
        montant += kept.montant;
        subtotal += kept.subtotal;
        tva += kept.tvaAmount;
        const QString m = v->mode.value_or(QString());
        // The first sale with a mode gives the invoice its mode; later sales do not replace it.
        if (mode.isEmpty() && !m.isEmpty())
            mode = m;
        const QString lower = m.toLower();
        // A sale counts as credit by its type "2" or by its mode text, with or without the accent.
        // One such sale is enough to make the whole invoice "impayée", even if the others were
        // paid.
        if (v->type == QLatin1String("2") || lower.contains(QLatin1String("credit")) || lower.contains(QStringLiteral("crédit")))
            credit = true;
    }
    auto f = std::make_shared<AllFacture>();
    f->fid = t;
    // Joined with commas, the form that offeredVentes() splits to leave these sales out next time.
    // All requested ids go in, including any whose sale was not found locally.
    f->vid = vids.join(QLatin1Char(','));
    f->date = FactureCommon::creationDateText(now);
    f->numero = FactureCommon::nextFactureNumber();
    f->montant = QString::number(montant);
    f->client = clientId;
    f->auteur = CurrentSession::token().value_or(QString());
    f->etat = credit ? QStringLiteral("impayée") : QStringLiteral("payée");
    f->tva_enabled = tva > 0 ? QStringLiteral("1") : QStringLiteral("0");
    f->tva_rate = Money::vatRateText();
    f->tva_amount = QString::number(tva);
    f->subtotal = QString::number(subtotal);
    f->mode = mode;
    f->commentaire = QStringLiteral("Facture créée depuis %1 vente%2").arg(vids.size()).arg(vids.size() >= 2 ? QStringLiteral("s") : QString());
    f->date_echeance = QString();
    // storeNew() answers with an error text, and an empty text means success. On an error the
    // method ends here, so an invoice that was not stored is never submitted.
    if (const QString why = FactureCommon::storeNew(f, lines); !why.isEmpty())
        return fail(why);

    m_isCreating = false;
    FactureCommon::Submit what;
    what.action = QStringLiteral("create");
    what.facture = f;
    what.items = items;
    what.upid = t;
    submitCreated(what);
    redraw();
    // Said once the invoice is on the disk; refused there, it is gone again.
    QPointer<Facture> self(this);
    // The success message and created() wait for the first callback, so listeners do not hear of
    // an invoice that was refused. The second one redraws, which takes the refused invoice off the
    // list.
    WhenKept::then(
        this,
        [self, f] {
        showSnackBar(self, QStringLiteral("Facture créée avec succès"), SnackBar::Kind::Success, 2000);
        emit self->created(f);
        },
        [self] { self->redraw(); });
}

// Shared by both ways of creating an invoice. The outcome may arrive after the page has closed, so
// the page and its navigator are held weakly. The navigator is looked up now, because it could no
// longer be found through a page that is gone.
void Facture::submitCreated(const FactureCommon::Submit &what)
{
    QPointer<Facture> self(this);
    QPointer<Navigator> nav(Navigator::of(this));
    FactureCommon::submit(what, [self, nav](OfflineWrite::Outcome outcome) {
        FactureCommon::tellUnsent(self, nav, outcome);
    });
}

// Opens a sheet with a customer and a comment. The customer is kept in m_selectedClient, which
// belongs to the page and not to the sheet, so one picked earlier is shown again when the form is
// reopened.
void Facture::showProformaForm()
{
    auto *content = new QWidget();
    content->setObjectName(QStringLiteral("proformaForm"));
    auto *col = new QVBoxLayout(content);
    col->addWidget(factureLabel(QStringLiteral("▤ Nouvelle Facture Proforma"), 13, true));
    QPushButton *customer = Style::button(QString(), Style::Button::Subtle, content);
    customer->setObjectName(QStringLiteral("clientCard"));
    customer->setMinimumHeight(64);
    auto *customerRow = new QHBoxLayout(customer);
    customerRow->setContentsMargins(12, 8, 12, 8);
    auto *customerText = new QLabel(customer);
    customerText->setObjectName(QStringLiteral("clientCardText"));
    // The labels lie on top of the button. Without this attribute they would take the clicks
    // themselves, and pressing the text would not open the picker.
    customerText->setAttribute(Qt::WA_TransparentForMouseEvents);
    customerRow->addWidget(customerText, 1);
    auto *badge = new QLabel(QStringLiteral("Client sélectionné"), customer);
    badge->setObjectName(QStringLiteral("clientCardBadge"));
    badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    Style::setSurface(badge, Style::Surface::Income);
    Style::setTone(badge, Style::Tone::Income);
    Style::setFont(badge, 11);
    badge->setContentsMargins(8, 2, 8, 2);
    customerRow->addWidget(badge);
    // Redraws the customer button from m_selectedClient, and is called at opening, after a pick
    // and after clearing. The old avatar is deleted before a new one is inserted, so that pictures
    // do not pile up; with none present, deleting a null pointer has no effect.
    const auto showCustomer = [this, customer, customerRow, customerText, badge] {
        delete customer->findChild<QWidget *>(QStringLiteral("customerAvatar"), Qt::FindDirectChildrenOnly);
        const QString name = CustomerSlots::clientName(m_selectedClient).trimmed();
        if (m_selectedClient) {
            auto *avatar = new CustomerAvatar(CustomerSlots::pictureValue(m_selectedClient), 44, customer);
            avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
            customerRow->insertWidget(0, avatar);
        }
        badge->setVisible(bool(m_selectedClient));
        customerText->setText(m_selectedClient ? name : QStringLiteral("⊕ Sélectionner un client  ›"));
    };
    showCustomer();
    col->addWidget(customer);
    QPushButton *clear = Style::button(QStringLiteral("✕"), Style::Button::Text, content);
    clear->setObjectName(QStringLiteral("clearClient"));
    clear->setVisible(bool(m_selectedClient));
    col->addWidget(clear, 0, Qt::AlignRight);
    col->addWidget(factureLabel(QStringLiteral("Commentaire (optionnel)"), 10));
    auto *comment = new QPlainTextEdit(content);
    comment->setObjectName(QStringLiteral("commentField"));
    comment->setMaximumHeight(80);
    col->addWidget(comment);
    QPushButton *create = Style::button(QStringLiteral("Créer"), Style::Button::Primary, content);
    create->setObjectName(QStringLiteral("createProforma"));
    col->addWidget(create);
    BottomSheet *sheet = BottomSheet::open(this, content, true, true);
    if (!sheet)
        return;
    QPointer<Facture> self(this);
    connect(customer, &QPushButton::clicked, content, [self, showCustomer, clear] {
        if (!self)
            return;
        VenteHooks::PickerFlags flags;
        flags.pickImmediately = true;
        VenteHooks::pickCustomer(self, flags, [self, showCustomer, clear](const ContactInfo &answer) {
            // Leaving the picker without an answer keeps the customer chosen before.
            if (!self || !answer)
                return;
            self->m_selectedClient = answer;
            showCustomer();
            clear->show();
        });
    });
    connect(clear, &QPushButton::clicked, content, [self, showCustomer, clear] {
        if (!self)
            return;
        self->m_selectedClient.reset();
        showCustomer();
        clear->hide();
    });
    connect(create, &QPushButton::clicked, content, [self, comment, sheet] {
        // A second press while a creation is under way is ignored, so it cannot produce a second
        // invoice.
        if (!self || self->m_isCreating)
            return;
        if (!self->m_selectedClient) {
            showSnackBar(self, QStringLiteral("Veuillez sélectionner un client"), SnackBar::Kind::Error, 2000);
            return;
        }
        self->createProformaFacture(comment->toPlainText());
        // The page is tested again because createProformaFacture() emits created(), and a listener
        // may have closed the page by the time it returns.
        if (self && !self->m_isCreating) {
            comment->clear();
            sheet->done();
        }
    });
}

// Creates an invoice without lines and with all amounts at "0"; the products are added afterwards
// in the editor that opens at the end. It needs m_selectedClient and returns without a word when
// none is set, so callers tell the user themselves.
void Facture::createProformaFacture(const QString &commentaire)
{
    if (m_isCreating || !m_selectedClient)
        return;
    m_isCreating = true;
    const QDateTime now = Clock::now();
    const QString t = BusinessId::nextText();
    auto f = std::make_shared<AllFacture>();
    f->fid = t;
    // Left empty because a pro forma comes from no sale. openFacture() relies on this: an empty
    // vid is what sends the invoice to the editor.
    f->vid = QString();
    f->date = FactureCommon::creationDateText(now);
    f->numero = FactureCommon::nextProformaNumber();
    f->montant = QStringLiteral("0");
    f->client = FactureCommon::clientIdOfPickerAnswer(*m_selectedClient);
    f->auteur = CurrentSession::token().value_or(QString());
    f->etat = QStringLiteral("proforma");
    f->tva_enabled = QStringLiteral("0");
    f->tva_rate = Money::vatRateText();
    f->tva_amount = QStringLiteral("0");
    f->subtotal = QStringLiteral("0");
    f->mode = QString();
    f->commentaire = commentaire.trimmed();
    f->date_echeance = QString();
    auto box = Boxes::getFactures();
    // Starts out as a failure carrying the box's error. A box that did not open and a refused
    // add() thus end in the same branch below, with no separate test.
    StoreResult<quint32> added = StoreStatus::failure(StoreError::Closed, box.errorString());
    if (box) {
        auto writable = box.value();
        added = writable.add(f);
    }
    if (!added) {
        Log::write(QStringLiteral("Erreur lors de la création de la facture proforma: ") + added.errorString());
        m_isCreating = false;
        showSnackBar(this, QStringLiteral("Erreur lors de la création de la facture"), SnackBar::Kind::Error, 2000);
        return;
    }
    // No items are set, as the new pro forma has no lines yet. The invoice id also serves as the
    // change id.
    FactureCommon::Submit what;
    what.action = QStringLiteral("create");
    what.facture = f;
    what.upid = t;
    submitCreated(what);
    m_isCreating = false;
    redraw();
    emit created(f);
    QPointer<Facture> self(this);
    // Put off to the next turn of the event loop, because showProformaForm() closes its sheet only
    // after this method returns, and the editor should open after that. If the page is closed or
    // no longer shown by then, no editor opens; the invoice stays in the list.
    QTimer::singleShot(0, this, [self, f] {
        if (self && StillShown::isShown(self))
            if (Navigator *n = Navigator::of(self))
                n->push(new EditFacture(f));
    });
}
