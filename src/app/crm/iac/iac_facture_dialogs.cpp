// The payer-scheme detail's invoicing: the invoice cards and view, the
// creation of an invoice, and its two dialogs (a chosen set of sales, or
// every sale of one month not yet invoiced).
#include "core/dates/clock.h"
#include "crm/iac/iac_detail_page.h"

#include "common/dazoz_format.h"
#include "core/money/money.h"
#include "crm/facture/facture_common.h"
#include "crm/facture/facture_complete.h"
#include "crm/iac/iac_invoicing.h"
#include "crm/iac/iac_stats.h"
#include "models/boxes.h"
#include "money/payment_modes.h"
#include "platform/log.h"
#include "services/facture_items_storage.h"
#include "ui/app_theme.h"
#include "ui/card.h"
#include "ui/clear_layout.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/page_route.h"
#include "ui/search_debounce.h"
#include "ui/snack_bar.h"
#include "ui/still_shown.h"
#include "ui/style.h"
#include "ui/tap_frame.h"
#include "ui/tint.h"
#include "ui/virtual_card_grid.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <functional>
#include <memory>

namespace {

// An absent value and a present but empty one both read as empty text, so the callers below test
// only for emptiness.
QString ifdText(const std::optional<QString> &value) { return value.value_or(QString()); }

// Rounds to the nearest whole unit, halves away from zero, then formats: 1234.5 is formatted as
// 1235. A NaN or infinite value becomes 0 first, because llround has no defined result for it.
QString ifdRounded(double value)
{
    DazozFormat format;
    return format(qint64(std::isfinite(value) ? std::llround(value) : 0));
}

// The "s" starts at two, as French wants it: "0 transaction", "1 transaction", "2 transactions".
QString ifdPlural(int n, const QString &word) { return QString::number(n) + QLatin1Char(' ') + word + (n > 1 ? QStringLiteral("s") : QString()); }



} // namespace

// ---- Invoice cards and view ----------------------------------------------

QWidget *IacDetailPage::buildFactureCard(const AllFacture &facture, const QHash<QString, Vente> &ventes, QWidget *parent)
{
    // The original spelling is kept for the badge, while the lower-cased copy picks the colour and
    // glyph. A state outside the three tested below, an empty one included, keeps the hint colour
    // and the plain glyph; proforma changes the colour alone.
    const QString etat = ifdText(facture.etat);
    const QString lower = etat.toLower();
    ColorRole color = ColorRole::HintText;
    QString glyph = QStringLiteral("▤");
    if (lower == QStringLiteral("payée")) {
        color = ColorRole::Income;
        glyph = QStringLiteral("✔");
    } else if (lower == QStringLiteral("impayée")) {
        color = ColorRole::Warning;
        glyph = QStringLiteral("◷");
    } else if (lower == QLatin1String("proforma")) {
        color = ColorRole::Accent;
    }
    // The tap can come long after this call returns, when the caller's reference may no longer be
    // valid, so the handler keeps its own copy of the invoice.
    const auto shared = std::make_shared<AllFacture>(facture);
    // The handler holds the page weakly: a tap that arrives once the page is destroyed does
    // nothing.
    QPointer<IacDetailPage> self(this);
    auto *card = new TapFrame([self, shared] {
        if (self)
            self->openFactureDetails(*shared);
    }, parent);
    card->setObjectName(QStringLiteral("factureCard"));
    card->setProperty("numero", ifdText(facture.numero));
    card->setCursor(Qt::PointingHandCursor);
    Style::setSurface(card, Style::Surface::Card);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(12, 12, 12, 12);
    auto *icon = new TintBadge(glyph, color, TintBadge::Ground::Pale, card);
    icon->setPaleAlpha(0.12);
    icon->setRadius(10);
    icon->setFixedSize(44, 44);
    Style::setFont(icon, 20);
    row->addWidget(icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    auto *head = new QHBoxLayout;
    head->addWidget(Style::label(QStringLiteral("Facture #") + ifdText(facture.numero), Style::Tone::Text, 0, Style::Weight::Bold, card));
    // The badge shares the icon's colour, so the state reads the same in both places.
    auto *badge = new TintBadge(etat, color, TintBadge::Ground::Outline, card);
    badge->setObjectName(QStringLiteral("etatBadge"));
    badge->setRadius(8);
    badge->setContentsMargins(8, 1, 8, 1);
    Style::setFont(badge, 11);
    head->addWidget(badge);
    head->addStretch(1);
    texts->addLayout(head);
    // The placeholder stands only when no user matches the invoice's client. A user who is found
    // but has no name gives an empty line, not "Client".
    QString name = QStringLiteral("Client");
    if (const auto user = FactureCommon::userOf(ifdText(facture.client)))
        name = ifdText(user->nom);
    texts->addWidget(Style::label(name, Style::Tone::Text, 0, Style::Weight::Normal, card));
    texts->addWidget(Style::label(QStringLiteral("▦ ") + formatDate(ifdText(facture.date)), Style::Tone::Secondary, 12, Style::Weight::Normal, card));
    row->addLayout(texts, 1);
    // The figure is worked out again from the sales the invoice names, at the rate the scheme has
    // now. It can therefore differ from the invoice's stored montant, which cardAmount uses only
    // when the sales add up to nothing.
    auto *amount = new TintBadge(ifdRounded(IacInvoicing::cardAmount(facture, m_scheme.prisencharge, ventes, m_returned)) + QStringLiteral(" F"), color,
                                 TintBadge::Ground::None, card);
    amount->setObjectName(QStringLiteral("factureAmount"));
    Style::setFont(amount, 15, Style::Weight::Bold);
    row->addWidget(amount, 0, Qt::AlignVCenter);
    row->addWidget(Style::label(QStringLiteral("›"), Style::Tone::Hint, 20, Style::Weight::Normal, card), 0, Qt::AlignVCenter);
    return card;
}

// Flattens an invoice into the text map that FactureComplete is built from. Every value is text,
// and absent fields become empty strings, so the keys are present whatever the invoice holds;
// "convention" is the one exception, added at the end under a condition.
QMap<QString, QString> IacDetailPage::factureData(const AllFacture &f)
{
    QString nom = QStringLiteral("Client");
    QString telephone;
    QString email;
    if (const auto user = FactureCommon::userOf(ifdText(f.client))) {
        nom = ifdText(user->nom);
        telephone = ifdText(user->telephone);
        email = ifdText(user->email);
    }
    // Read once because it fills two keys: the amount billed and "recu" carry the same text.
    const QString montant = ifdText(f.montant);
    QMap<QString, QString> data{
        {QStringLiteral("vid"), ifdText(f.vid)},
        {QStringLiteral("numero"), ifdText(f.numero)},
        {QStringLiteral("date"), ifdText(f.date)},
        {QStringLiteral("montant"), montant},
        {QStringLiteral("client"), ifdText(f.client)},
        {QStringLiteral("nom"), nom},
        {QStringLiteral("telephone"), telephone},
        {QStringLiteral("email"), email},
        {QStringLiteral("type"), QStringLiteral("1")},
        {QStringLiteral("recu"), montant},
        {QStringLiteral("auteur"), ifdText(f.auteur)},
        {QStringLiteral("mode"),
         ifdText(f.mode).isEmpty() ? PaymentModes::of(PaymentModes::Id::Cash).keyText() : ifdText(f.mode)},
        {QStringLiteral("cpar"), QString()},
        {QStringLiteral("mtc"), QStringLiteral("0")},
        {QStringLiteral("tva_enabled"), ifdText(f.tva_enabled)},
        {QStringLiteral("tva_rate"), ifdText(f.tva_rate)},
        {QStringLiteral("tva_amount"), ifdText(f.tva_amount)},
        {QStringLiteral("subtotal"), ifdText(f.subtotal)},
    };
    // The key is left out altogether, not set to empty, when the invoice names no sale. Code that
    // reads the map can thus tell "no convention entry" from "convention is empty".
    if (!FactureItemsStorage::splitVids(ifdText(f.vid)).isEmpty())
        data.insert(QStringLiteral("convention"), f.convention);
    return data;
}

void IacDetailPage::openFactureDetails(const AllFacture &facture)
{
    // Only the first sale is looked up, and a missing one is merely logged: the invoice page still
    // opens, since its data comes from the invoice and its client and not from the sales.
    const QStringList ids = FactureItemsStorage::splitVids(ifdText(facture.vid));
    if (!ids.isEmpty() && !IacInvoicing::ventesById().contains(ids.first()))
        Log::write(QStringLiteral("Erreur lors de la récupération de la vente: vente ") + ids.first() + QStringLiteral(" introuvable"));
    // A page that sits in no navigator has nowhere to push the route, so the user is told and the
    // method stops before any page is built.
    Navigator *nav = Navigator::of(this);
    if (!nav) {
        const QString error = QStringLiteral("Erreur lors de l'ouverture de la facture: navigation indisponible");
        Log::write(error);
        showSnackBar(this, error, SnackBar::Kind::Error);
        return;
    }
    // The map is built at this moment, so the opened page starts from a copy of the invoice and
    // not from the object the card holds.
    nav->push(new CustomPageRoute(new FactureComplete(factureData(facture))));
}

// ---- Creation -------------------------------------------------------------

void IacDetailPage::createFactureFromSelectedTransactions(const QStringList &vids, const std::optional<QString> &monthlyPeriodLabel)
{
    // An empty choice ends here, before the busy state is set, and factureCreationFinished is not
    // emitted. Whoever waits for that signal must pass at least one id.
    if (vids.isEmpty())
        return;
    // Marks the page busy until the outcome is known. Both the failure branch and the submit
    // callback have to clear it; a new early return added below would leave the page generating.
    setGenerating(true);
    // The invoice is stored locally first and submitted afterwards, so what is sent already exists
    // here whatever becomes of the sending.
    const IacInvoicing::Created created =
        IacInvoicing::store(m_scheme, m_transactions, vids, monthlyPeriodLabel, Clock::now());
    // A null invoice is the sign of failure, and created.error then holds the reason. The log gets
    // it in every case, the snack bar only if the page is still on screen.
    if (!created.facture) {
        Log::write(QStringLiteral("Erreur lors de la génération de la facture: ") + created.error);
        setGenerating(false);
        if (StillShown::isShown(this))
            showSnackBar(this, QStringLiteral("Erreur: ") + created.error, SnackBar::Kind::Error, 3000);
        // The first flag says whether the invoice was stored, the second whether it was sent. This
        // path gives false and false; the callback below gives true with either value.
        emit factureCreationFinished(false, false);
        return;
    }
    FactureCommon::Submit what;
    what.action = QStringLiteral("create");
    what.facture = created.facture;
    // Set to an array explicitly, so that an invoice without lines submits an empty list and not a
    // null.
    what.items = Json::array();
    for (const Json &line : created.lines)
        what.items.push_back(line);
    // The submission is identified by the invoice's own id, the one store has just given it.
    what.upid = ifdText(created.facture->fid);
    // The outcome may arrive after the page is destroyed, so the callback holds it weakly and
    // gives up, without a signal, when it is gone.
    QPointer<IacDetailPage> self(this);
    FactureCommon::submit(what, [self, monthlyPeriodLabel](OfflineWrite::Outcome outcome) {
        if (!self)
            return;
        // Any outcome but Sent still means a stored invoice. It is listed like the others, and
        // tellUnsent explains to the user what happened to the sending.
        const bool sent = outcome == OfflineWrite::Outcome::Sent;
        // The list is reloaded and the busy state cleared even when the page is hidden; only the
        // messages depend on its being shown. Otherwise a user coming back would find an old list
        // and a page still generating.
        self->loadFactures();
        self->setGenerating(false);
        if (StillShown::isShown(self)) {
            if (sent)
                showSnackBar(self, monthlyPeriodLabel ? QStringLiteral("✓ Facture mensuelle (") + *monthlyPeriodLabel + QStringLiteral(") créée")
                                                      : QStringLiteral("✓ Facture générée avec succès"),
                             SnackBar::Kind::Success, 2000);
            else
                FactureCommon::tellUnsent(self, nullptr, outcome);
        }
        emit self->factureCreationFinished(true, sent);
    });
}

// ---- Selection dialog -----------------------------------------------------

namespace iac_facture_dialogs {

// One available sale, with what the search compares, read once at opening.
struct Offered {
    IacDetailPage::Vente vente;
    QString vid;
    QString name;
    QString nameLower;
    // The part the payer covers, returns taken into account. Above zero it gives the row one more
    // line of text, and so a greater height.
    double covered = 0;
};

// Held by shared pointer, since the grid's row builder, the taps and the buttons all work on it
// after the method that opened the dialog has returned. `available` is filled once at opening;
// only the other two lists change afterwards.
struct Selection {
    // Sale ids in the order they were ticked, which is the order the invoice will list them in.
    // The search does not touch this list, so a ticked sale stays chosen while its row is filtered
    // out.
    QStringList selected;
    QList<Offered> available;
    // Indexes into `available` of the rows the search leaves.
    QList<int> shown;
};

// The dialog's widgets that its parts and its handlers share.
struct SelectionWidgets {
    // Parent of the other widgets. The handlers copy this struct by value, so a copy knows only
    // the widgets created before it was taken.
    QWidget *content = nullptr;
    QLabel *count = nullptr;
    QPushButton *close = nullptr;
    QLineEdit *search = nullptr;
    QPushButton *clear = nullptr;
    QLabel *footerCount = nullptr;
    QPushButton *cancel = nullptr;
    QPushButton *create = nullptr;
    VirtualCardGrid *grid = nullptr;
    QLabel *empty = nullptr;
};

// Builds the dialog's list from the sales that no invoice names yet, keeping their order.
// unfactured drops null sales, which is why each one can be dereferenced without a test.
QList<Offered> offeredSales(const QList<IacDetailPage::Vente> &transactions, const QHash<QString, qint64> &returned,
                            const std::optional<double> &rate)
{
    QList<Offered> offered;
    // One index serves the whole loop, in place of a separate user search for each sale.
    const FactureCommon::UserIndex users;
    // A scheme's many sales share a few customers: each name is looked up and lower-cased once.
    QHash<QString, std::pair<QString, QString>> names;
    for (const IacDetailPage::Vente &v : IacInvoicing::unfactured(transactions, IacInvoicing::facturedVenteIds())) {
        const QString client = ifdText(v->client);
        auto name = names.constFind(client);
        if (name == names.constEnd()) {
            const QString found = users.nameOf(client);
            // A client that is not found is remembered as well, under whatever nameOf returned, so
            // it too is looked up only once.
            name = names.insert(client, {found, found.toLower()});
        }
        // The values are placed by position: their order must follow the fields of Offered, where
        // two neighbouring strings could be swapped without the compiler noticing.
        offered.append({v, ifdText(v->vid), name->first, name->second,
                        IacStats::coveredShare(*v, rate, IacInvoicing::returnedOf(*v, returned))});
    }
    return offered;
}

// The title, the count of the chosen sales and the close button.
QHBoxLayout *selectionHeader(SelectionWidgets &w)
{
    auto *head = new QHBoxLayout;
    head->addWidget(new QLabel(QStringLiteral("▤"), w.content));
    auto *titles = new QVBoxLayout;
    titles->addWidget(Style::label(QStringLiteral("Sélectionner les transactions"), Style::Tone::Text, 16,
                                   Style::Weight::Bold, w.content));
    // Created without text; showSelectionCounts fills it and hides it while nothing is ticked.
    w.count = Style::label(QString(), Style::Tone::Accent, 12, Style::Weight::Normal, w.content);
    w.count->setObjectName(QStringLiteral("selectedCount"));
    titles->addWidget(w.count);
    head->addLayout(titles, 1);
    w.close = new QPushButton(QStringLiteral("✕"), w.content);
    w.close->setObjectName(QStringLiteral("closeSelection"));
    w.close->setFlat(true);
    head->addWidget(w.close, 0, Qt::AlignTop);
    return head;
}

// Creates the search field and its clear button and stores them in `w`. Neither is connected here:
// the handlers need the dialog, which does not exist yet.
QHBoxLayout *selectionSearchRow(SelectionWidgets &w)
{
    auto *searchRow = new QHBoxLayout;
    w.search = new QLineEdit(w.content);
    w.search->setObjectName(QStringLiteral("transactionSearch"));
    w.search->setPlaceholderText(QStringLiteral("Rechercher une transaction..."));
    auto *searchIcon = new QLabel(QStringLiteral("⌕"), w.content);
    searchRow->addWidget(searchIcon);
    searchRow->addWidget(w.search, 1);
    w.clear = new QPushButton(QStringLiteral("✕"), w.content);
    w.clear->setObjectName(QStringLiteral("clearSearch"));
    w.clear->setFlat(true);
    // The field starts empty, so there is nothing to clear; the textChanged handler shows the
    // button once there is.
    w.clear->setVisible(false);
    searchRow->addWidget(w.clear);
    return searchRow;
}

// Has to run before selectionList, whose rows copy `w` and need the footer count and the create
// button in that copy.
QHBoxLayout *selectionFooter(SelectionWidgets &w)
{
    auto *footer = new QHBoxLayout;
    w.footerCount = new QLabel(w.content);
    w.footerCount->setObjectName(QStringLiteral("footerCount"));
    footer->addWidget(w.footerCount, 1);
    w.cancel = Style::button(QStringLiteral("Annuler"), Style::Button::Text, w.content);
    w.cancel->setObjectName(QStringLiteral("cancelSelection"));
    footer->addWidget(w.cancel);
    w.create = Style::button(QString(), Style::Button::Primary, w.content);
    w.create->setObjectName(QStringLiteral("createSelectionFacture"));
    footer->addWidget(w.create);
    return footer;
}

// Brings both counters and the create button in line with the ticked ids. With none the texts are
// empty and the button is disabled; with 3 they read "3 transactions sélectionnées" and "Créer
// facture (3)". Rows hidden by the search still count, because `selected` is counted and not the
// grid.
void showSelectionCounts(const Selection &state, const SelectionWidgets &w)
{
    const int n = int(state.selected.size());
    QString chosen;
    if (n >= 1)
        chosen = ifdPlural(n, QStringLiteral("transaction")) + QStringLiteral(" sélectionnée")
            + (n > 1 ? QStringLiteral("s") : QString());
    w.count->setText(chosen);
    w.count->setVisible(n >= 1);
    w.footerCount->setText(chosen);
    w.create->setText(n >= 1 ? QStringLiteral("Créer facture (%1)").arg(n) : QStringLiteral("Créer facture"));
    w.create->setEnabled(n >= 1);
}

// One sale of the list, ticked when `on`; a tap runs `toggle`.
QWidget *selectionRow(const Offered &o, bool on, std::function<void()> toggle, QWidget *parent)
{
    auto *row = new TapFrame(std::move(toggle), parent);
    row->setObjectName(QStringLiteral("selectionRow"));
    // The id and the ticked state are also set as properties, which lets a row be identified from
    // outside without reading its labels.
    row->setProperty("vid", o.vid);
    row->setProperty("selected", on);
    Style::setSurface(row, on ? Style::Surface::Tinted : Style::Surface::Card);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(10, 8, 10, 8);
    line->addWidget(Style::label(on ? QStringLiteral("✔") : QStringLiteral("○"),
                                 on ? Style::Tone::Accent : Style::Tone::Secondary, 18, Style::Weight::Normal, row));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(
        Style::label(QStringLiteral("Transaction #") + o.vid, Style::Tone::Text, 0, Style::Weight::Bold, row));
    texts->addWidget(Style::label(o.name.isEmpty() ? QStringLiteral("Client") : o.name, Style::Tone::Text, 0,
                                  Style::Weight::Normal, row));
    texts->addWidget(Style::label(IacDetailPage::formatDateTime(ifdText(o.vente->date)), Style::Tone::Secondary, 11,
                                  Style::Weight::Normal, row));
    // This optional line is the only thing that changes the number of lines in a row.
    // selectionList measures one height with it and one without, so another optional line would
    // need a height of its own there.
    if (o.covered > 0) {
        QLabel *prise = Style::label(QStringLiteral("Prise en charge: ") + ifdRounded(o.covered) + QStringLiteral(" F"),
                                     Style::Tone::Income, 11, Style::Weight::Normal, row);
        prise->setObjectName(QStringLiteral("rowCovered"));
        texts->addWidget(prise);
    }
    line->addLayout(texts, 1);
    // The whole price of the sale, not the covered part, which has its own line above. An amount
    // that cannot be read shows as 0.
    QLabel *amount =
        Style::label(ifdRounded(Money::readOr0(o.vente->montant, QStringLiteral("[IAC]"))) + QStringLiteral(" XOF"),
                     Style::Tone::Text, 0, Style::Weight::Bold, row);
    amount->setObjectName(QStringLiteral("rowAmount"));
    line->addWidget(amount, 0, Qt::AlignVCenter);
    return row;
}

// The rows on screen only; a tap makes its own row again, no other.
VirtualCardGrid *selectionList(const std::shared_ptr<Selection> &state, const SelectionWidgets &w)
{
    // The rows' taps must reach the grid, yet the grid is built from the function that makes the
    // rows. This shared slot breaks the circle: the handlers capture it empty and it is filled
    // once the grid exists. Its weak pointer means a handler never keeps or uses a destroyed grid.
    auto list = std::make_shared<QPointer<VirtualCardGrid>>();
    // `w` is copied here, before the caller has set `grid` and `empty`. The taps pass it only to
    // showSelectionCounts, which uses the two counters and the create button.
    const auto makeRow = [state, list, w](const Offered &o, int index, QWidget *parent) -> QWidget * {
        const QString vid = o.vid;
        const auto toggle = [state, list, w, vid, index] {
            // removeOne reports whether the id was there, so one call both tests and unticks; an
            // id that was absent is appended instead.
            if (!state->selected.removeOne(vid))
                state->selected.append(vid);
            // The counters follow at once, and then only the tapped position is rebuilt, so the
            // rest of the list and its scroll position are left alone.
            showSelectionCounts(*state, w);
            if (*list)
                (*list)->refresh([index](int at) { return at == index; });
        };
        return selectionRow(o, state->selected.contains(vid), toggle, parent);
    };
    auto *grid = new VirtualCardGrid(
        [state, makeRow](int index, QWidget *parent) -> QWidget * {
            // The grid's index is a position among the rows the search leaves, and `shown` turns
            // it into an index of `available`. A position past the end gives -1 and so a blank
            // widget, not a read out of bounds.
            const int at = state->shown.value(index, -1);
            if (at < 0 || at >= state->available.size())
                return new QWidget(parent);
            return makeRow(state->available.at(at), index, parent);
        },
        w.content);
    *list = grid;
    grid->setObjectName(QStringLiteral("selectionList"));
    grid->setMinimumHeight(260);
    grid->setShape(1, 6, 1.0, 0, 4);
    // Two heights: with and without the covered share.
    int heights[2] = {0, 0};
    if (!state->available.isEmpty()) {
        // A copy of the first sale stands in for all the others. Its covered share is set to 0 and
        // then to 1, and the same number is the slot its measured height goes to. With no sale at
        // all, both heights stay 0 and no row asks for one.
        Offered sample = state->available.first();
        for (const int covered : {0, 1}) {
            sample.covered = covered;
            // Position -1 belongs to no row on screen, so this sample, made only to be measured,
            // is tied to no real one.
            heights[covered] = VirtualCardGrid::measuredHeight(makeRow(sample, -1, grid->viewport()));
        }
    }
    // The array is copied into the function, which the grid calls long after this local one is
    // gone. The test must stay the same as in selectionRow: covered above zero takes the taller
    // height.
    grid->setItemHeights([state, heights](int index) {
        const int at = state->shown.value(index, -1);
        return heights[at >= 0 && at < state->available.size() && state->available.at(at).covered > 0 ? 1 : 0];
    });
    return grid;
}

// Shown in the grid's place when no row is left; fillSelection writes its text, which depends on
// whether a search is active.
QLabel *selectionEmpty(QWidget *content)
{
    QLabel *empty = Style::label(QString(), Style::Tone::Hint, 14, Style::Weight::Normal, content);
    empty->setObjectName(QStringLiteral("selectionEmpty"));
    empty->setAlignment(Qt::AlignCenter);
    empty->setContentsMargins(30, 30, 30, 30);
    return empty;
}

// The rows the search leaves, or the empty state that says why there are none.
void fillSelection(Selection &state, const SelectionWidgets &w)
{
    // Only the typed text and the customer's name are lower-cased. Amount, date and id are
    // compared as they are stored, so "1250" finds an amount stored as "1250" whatever grouping
    // the row displays, and a date is found by its stored form.
    const QString q = w.search->text().toLower();
    state.shown.clear();
    for (qsizetype i = 0; i < state.available.size(); ++i) {
        const Offered &o = state.available.at(i);
        if (q.isEmpty() || o.nameLower.contains(q) || ifdText(o.vente->montant).contains(q)
            || ifdText(o.vente->date).contains(q) || o.vid.contains(q))
            state.shown.append(int(i));
    }
    // An empty search with no rows means that nothing is left to invoice; with a search text, that
    // nothing matches.
    w.empty->setText(QStringLiteral("▤\n")
                     + (q.isEmpty() ? QStringLiteral("Aucune transaction disponible")
                                    : QStringLiteral("Aucune transaction trouvée")));
    w.empty->setVisible(state.shown.isEmpty());
    w.grid->setVisible(!state.shown.isEmpty());
    // A new result starts from the top instead of at the old scroll position.
    w.grid->verticalScrollBar()->setValue(0);
    // Comes after `shown` is rebuilt, because the grid's row and height functions read that list
    // for every position up to this count.
    w.grid->setCount(int(state.shown.size()));
}

} // namespace iac_facture_dialogs

void IacDetailPage::showSelectTransactionsDialog()
{
    using namespace iac_facture_dialogs;
    // Every handler below shares this one object, which lives as long as the last of them.
    auto state = std::make_shared<Selection>();
    // A snapshot taken at opening: the dialog filters this list and does not read the sales or the
    // invoices again.
    state->available = offeredSales(m_transactions, m_returned, m_scheme.prisencharge);
    SelectionWidgets w;
    w.content = new QWidget;
    w.content->setObjectName(QStringLiteral("selectTransactionsDialog"));
    w.content->setMinimumWidth(wide() ? 540 : 300);
    auto *layout = new QVBoxLayout(w.content);
    layout->setContentsMargins(18, 16, 18, 14);
    layout->addLayout(selectionHeader(w));
    layout->addLayout(selectionSearchRow(w));
    // Built ahead of its place in the layout, so that the create button and the footer count exist
    // when selectionList copies `w`.
    QHBoxLayout *footer = selectionFooter(w);
    w.grid = selectionList(state, w);
    layout->addWidget(w.grid, 1);
    w.empty = selectionEmpty(w.content);
    layout->addWidget(w.empty);
    layout->addLayout(footer);

    // When no dialog could be opened, none of the handlers are connected and nothing is created.
    ModalDialog *dialog = ModalDialog::open(this, w.content, false);
    if (!dialog)
        return;
    QPointer<ModalDialog> guard(dialog);
    showSelectionCounts(*state, w);
    // Captured only now, when `w` holds the grid and the empty label as well; a copy taken earlier
    // would hand fillSelection null pointers.
    const auto fill = [state, w] { fillSelection(*state, w); };
    fill();

    // The clear button reacts to each change of the text, while the filtering goes through
    // SearchDebounce.
    connect(w.search, &QLineEdit::textChanged, dialog,
            [clear = w.clear](const QString &text) { clear->setVisible(!text.isEmpty()); });
    SearchDebounce::attach(w.search, dialog, fill);
    // Clearing the field emits textChanged, which hides this button and brings the whole list
    // back; nothing else has to be reset.
    connect(w.clear, &QPushButton::clicked, dialog, [search = w.search] { search->clear(); });
    connect(w.close, &QPushButton::clicked, dialog, [guard] {
        if (guard)
            guard->done();
    });
    connect(w.cancel, &QPushButton::clicked, dialog, [guard] {
        if (guard)
            guard->done();
    });
    QPointer<IacDetailPage> self(this);
    connect(w.create, &QPushButton::clicked, dialog, [self, guard, state] {
        // Copied before the dialog closes, so the deferred step works on a fixed list of ids.
        const QStringList ids = state->selected;
        if (ids.isEmpty() || !guard)
            return;
        guard->done();
        // The dialog is gone before the creation begins.
        QTimer::singleShot(0, self, [self, ids] {
            // Checked again because control has been through the event loop since the click, and
            // the page may have been left meanwhile.
            if (self && StillShown::isShown(self))
                self->createFactureFromSelectedTransactions(ids);
        });
    });
}

// ---- Monthly dialog -------------------------------------------------------

void IacDetailPage::showMonthlyFactureDialog()
{
    // What the month rows, the redraw and the closing handler share. `chosen` is an index into
    // `months`, whose first entry is the current month, so the starting value 1 selects the month
    // before it.
    struct Monthly {
        QList<QDate> months;
        int chosen = 1;
        // Kept in the state so that a row can call for the redraw that will replace it. The
        // function itself holds the state, which makes a cycle that the finished handler has to
        // break.
        std::function<void()> redraw;
    };
    auto state = std::make_shared<Monthly>();
    state->months = IacInvoicing::recentMonths(Clock::today());
    const bool isWide = wide();

    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("monthlyFactureDialog"));
    content->setMinimumWidth(isWide ? 420 : 280);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(18, 16, 18, 14);
    layout->addWidget(Style::label(QStringLiteral("▦  Facture mensuelle"), Style::Tone::Text, 16, Style::Weight::Bold, content));
    QLabel *intro = Style::label(QStringLiteral("Regroupe toutes les transactions non facturées du mois choisi."), Style::Tone::Secondary, 0,
                             Style::Weight::Normal, content);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    layout->addSpacing(6);
    layout->addWidget(Style::label(QStringLiteral("Choisir le mois"), Style::Tone::Text, 0, Style::Weight::Bold, content));
    auto *scroll = new QScrollArea(content);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::StyledPanel);
    scroll->setFixedHeight(isWide ? 280 : 220);
    auto *monthsHost = new QWidget(scroll);
    monthsHost->setObjectName(QStringLiteral("monthList"));
    auto *months = new QVBoxLayout(monthsHost);
    months->setContentsMargins(0, 0, 0, 0);
    months->setSpacing(0);
    scroll->setWidget(monthsHost);
    layout->addWidget(scroll);
    auto *summary = new QLabel(content);
    summary->setObjectName(QStringLiteral("monthlySummary"));
    // The summary is written as HTML by the redraw, which is why the month label is escaped there.
    summary->setTextFormat(Qt::RichText);
    summary->setWordWrap(true);
    summary->setContentsMargins(10, 10, 10, 10);
    Style::setSurface(summary, Style::Surface::Tinted);
    layout->addWidget(summary);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton *cancel = Style::button(QStringLiteral("Annuler"), Style::Button::Text, content);
    cancel->setObjectName(QStringLiteral("cancelMonthly"));
    buttons->addWidget(cancel);
    QPushButton *create = Style::button(QStringLiteral("Créer la facture"), Style::Button::Primary, content);
    create->setObjectName(QStringLiteral("createMonthlyFacture"));
    buttons->addWidget(create);
    layout->addLayout(buttons);

    ModalDialog *dialog = ModalDialog::open(this, content, false);
    if (!dialog)
        return;
    QPointer<ModalDialog> guard(dialog);
    QPointer<IacDetailPage> self(this);

    // Rebuilds the month rows, the summary and the create button from the current state. It runs
    // once at opening and again after each tap on a month.
    state->redraw = [self, state, months, monthsHost, summary, create] {
        if (!self)
            return;
        // The stores as they are now, counted in one pass over the sales.
        const QSet<QString> invoiced = IacInvoicing::facturedVenteIds();
        // One pass gives the counts of all the months, in place of a filtered list for each row;
        // the full list is made for the chosen month alone, just below.
        const QHash<int, int> counts = IacInvoicing::countsByMonth(IacInvoicing::unfactured(self->m_transactions, invoiced));
        const QDate chosen = state->months.value(state->chosen);
        const QList<Vente> toBill =
            IacInvoicing::unfacturedTransactionsForMonth(self->m_transactions, invoiced, chosen.year(), chosen.month());
        // The old rows have to go first, or each redraw would add another set beneath them.
        clearLayout(months);
        for (int i = 0; i < state->months.size(); ++i) {
            const QDate month = state->months.at(i);
            // The key is built as in countsByMonth: March 2025 is 2025 * 100 + 3 = 202503. A month
            // without sales has no entry and reads as 0.
            const int n = counts.value(month.year() * 100 + month.month());
            const bool on = i == state->chosen;
            // Moves the mark and redraws everything, since the row that loses the mark, the
            // summary and the button all change with it.
            auto *row = new TapFrame([state, i] {
                state->chosen = i;
                if (state->redraw)
                    state->redraw();
            }, monthsHost);
            row->setObjectName(QStringLiteral("monthRow"));
            row->setProperty("month", month);
            row->setProperty("selected", on);
            Style::setSurface(row, on ? Style::Surface::Tinted : Style::Surface::Transparent);
            auto *line = new QHBoxLayout(row);
            line->setContentsMargins(10, 6, 10, 6);
            line->addWidget(Style::label(on ? QStringLiteral("◉") : QStringLiteral("○"), on ? Style::Tone::Accent : Style::Tone::Secondary, 16,
                                     Style::Weight::Normal, row));
            auto *texts = new QVBoxLayout;
            texts->setSpacing(0);
            texts->addWidget(Style::label(IacInvoicing::formatMonthYearLabel(month.year(), month.month()), Style::Tone::Text, 0,
                                      Style::Weight::Medium, row));
            QLabel *countLabel = Style::label(ifdPlural(n, QStringLiteral("transaction")), Style::Tone::Secondary, 11, Style::Weight::Normal, row);
            countLabel->setObjectName(QStringLiteral("monthCount"));
            texts->addWidget(countLabel);
            line->addLayout(texts, 1);
            months->addWidget(row);
            months->addWidget(Style::divider(monthsHost));
        }
        const QString label = IacInvoicing::formatMonthYearLabel(chosen.year(), chosen.month());
        QString text = QStringLiteral("<b>") + label.toHtmlEscaped() + QStringLiteral("</b><br>")
                       + ifdPlural(int(toBill.size()), QStringLiteral("transaction")) + QStringLiteral(" à facturer");
        // Summed as store does it, but with the returns the page holds, while store reads them
        // afresh; hence an estimate. A sum of 0 is not shown.
        const qint64 estimate = IacInvoicing::amountsFor(toBill, self->m_scheme.prisencharge, self->m_returned).montant;
        if (estimate > 0)
            text += QStringLiteral("<br>Montant estimé : ") + ifdRounded(double(estimate)) + QStringLiteral(" XOF");
        // Only a notice: the button stays usable, because sales not yet invoiced can go on a
        // second invoice for the month.
        if (IacInvoicing::monthlyFactureAlreadyExists(self->m_factures, chosen.year(), chosen.month()))
            text += QStringLiteral("<br>ℹ Une facture mensuelle existe déjà pour ce mois. Les transactions restantes seront "
                                   "ajoutées à une nouvelle facture.");
        summary->setText(text);
        // A month with nothing left to bill can be looked at but not confirmed.
        create->setEnabled(!toBill.isEmpty());
    };
    // The first drawing; until then the month list and the summary are empty.
    state->redraw();

    // The result tells the finished handler what was decided: only true goes on to the creation.
    connect(cancel, &QPushButton::clicked, dialog, [guard] { if (guard) guard->done(false); });
    connect(create, &QPushButton::clicked, dialog, [guard] { if (guard) guard->done(true); });
    connect(dialog, &ModalLayer::finished, this, [self, state](const QVariant &result) {
        // Read before anything else, as the month is needed after the dialog's state is let go.
        const QDate chosen = state->months.value(state->chosen);
        // Breaks the cycle between the state and its redraw function, without which neither would
        // be freed. It stands before the early return so that a cancelled dialog lets go of them
        // too.
        state->redraw = nullptr;
        if (!self || !StillShown::isShown(self) || !result.toBool())
            return;
        const QString label = IacInvoicing::formatMonthYearLabel(chosen.year(), chosen.month());
        // Waits for the next turn of the event loop, so the creation does not start inside the
        // dialog's own closing signal.
        QTimer::singleShot(0, self, [self, chosen, label] {
            if (!self || !StillShown::isShown(self))
                return;
            // Selected again from the present sales and invoices, because an invoice made since
            // the last redraw may have taken some of them.
            const QList<Vente> toBill = IacInvoicing::unfacturedTransactionsForMonth(
                self->m_transactions, IacInvoicing::facturedVenteIds(), chosen.year(), chosen.month());
            // Without this the creation would return silently on an empty list, and the user would
            // see nothing happen.
            if (toBill.isEmpty()) {
                showSnackBar(self, QStringLiteral("Aucune transaction à facturer pour ") + label, SnackBar::Kind::Warning);
                return;
            }
            QStringList ids;
            for (const Vente &v : toBill)
                ids << ifdText(v->vid);
            // Passing the label is what makes the invoice a monthly one: it goes into the stored
            // comment and the success message.
            self->createFactureFromSelectedTransactions(ids, label);
        });
    });
}
