/*
 * Shows one member of a convention with the identity, the sales count and total and the convention
 * sales, and starts two flows from a menu. loadMemberData() reads the sales from the local store
 * into m_ventes and rebuild() redraws the page from that list. A settlement goes from
 * showReglementDialog() to createReglement(), which stores it first and sends it once the store
 * has committed. A credit sale goes through the product picker to openFinalisation(). m_saving
 * lets one settlement run at a time, and late callbacks hold the page through a QPointer because
 * it may be closed meanwhile.
 */
#include "crm/convention/member_detail.h"

#include "common/dazoz_format.h"
#include "common/request_helpers.h"
#include "common/session/session.h"
#include "core/dates/dates.h"
#include "core/money/money.h"
#include "crm/achat/achat.h"
#include "crm/achat/achat_sale.h"
#include "crm/convention/convention_figures.h"
#include "crm/convention/convention_widgets.h"
#include "crm/credit/credit_balance.h"
#include "crm/credit/credit_reglement.h"
#include "crm/crm_indexes.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "money/sale_money.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/offline_write.h"
#include "services/record_batch.h"
#include "services/sale/cart_line.h"
#include "services/sale/customer_slots.h"
#include "ui/card.h"
#include "ui/clear_layout.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/page_route.h"
#include "ui/platform_adaptive.h"
#include "ui/snack_bar.h"
#include "ui/still_shown.h"
#include "ui/tap_frame.h"
#include "ui/virtual_card_grid.h"
#include "vente/addvente/add_vente.h"
#include "vente/product_selection_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Turns an unset field into an empty text, so callers test isEmpty() once for both cases.
QString memberText(const std::optional<QString> &value) { return value.value_or(QString()); }

} // namespace

// Returns a reference to one value shared by all instances: assigning through it changes the
// timeout of later settlements, not of one already built.
int &MemberDetail::requestTimeoutMs()
{
    static int timeout = ApiRequest::defaultTimeoutMs;
    return timeout;
}

// Keeps its own copies of both records, so a later change to the caller's objects does not reach
// this page. m_content has to exist before the closing loadMemberData(), because that call ends in
// rebuild(), which fills it.
MemberDetail::MemberDetail(const AllUser &member, const AllConvention &convention, QWidget *parent)
    : QWidget(parent), m_member(std::make_shared<AllUser>(member)), m_convention(std::make_shared<AllConvention>(convention))
{
    setObjectName(QStringLiteral("MemberDetail"));
    Style::setSurface(this, Style::Surface::Page);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    QHBoxLayout *barLayout = nullptr;
    QWidget *bar = conventionPageBar(this, QStringLiteral("memberBar"), QStringLiteral("Détails du membre"), &barLayout);
    QPushButton *add = conventionBarButton(QStringLiteral("+"), bar);
    add->setObjectName(QStringLiteral("addButton"));
    auto *menu = new QMenu(add);
    menu->setObjectName(QStringLiteral("addMenu"));
    QAction *credit = menu->addAction(QStringLiteral("Vente à crédit — Créer une nouvelle vente"));
    credit->setObjectName(QStringLiteral("creditSaleAction"));
    connect(credit, &QAction::triggered, this, [this] { navigateToCreditSale(); });
    QAction *reglement = menu->addAction(QStringLiteral("Règlement — Enregistrer un paiement"));
    reglement->setObjectName(QStringLiteral("reglementAction"));
    connect(reglement, &QAction::triggered, this, [this] { showReglementDialog(); });
    // The point (0, height) is the button's lower left corner, so the menu drops just below it.
    // popup() returns at once and the chosen action arrives through its own signal.
    connect(add, &QPushButton::clicked, this, [add, menu] { menu->popup(add->mapToGlobal(QPoint(0, add->height()))); });
    barLayout->addWidget(add);
    root->addWidget(bar);

    // The page holds the identity and figures; the sales scroll below them,
    // made as they come into view.
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("memberPage"));
    auto *outer = new QHBoxLayout(page);
    auto *column = new QWidget(page);
    // The column stops growing at 800 pixels on a wider window.
    column->setMaximumWidth(800);
    m_content = new QVBoxLayout(column);
    m_content->setSpacing(12);
    outer->addWidget(column);
    root->addWidget(page, 1);
    loadMemberData();
}

MemberDetail::~MemberDetail() = default;

// Replaces m_ventes as a whole and redraws. It can be called again at any time after construction;
// the settlement and sale flows do so to show what has changed.
void MemberDetail::loadMemberData()
{
    QList<std::pair<std::optional<QDateTime>, std::shared_ptr<AllVente>>> keyed;
    const QString uid = memberText(m_member->uid);
    if (auto box = Boxes::getVentes(); box.ok()) {
        const CrmIndexes::SalesIndex &sales = CrmIndexes::SalesIndex::instance();
        // The index gives the keys of this member's sales, so the box is read for those keys and
        // not from end to end. The convention mark is checked on the index entry before the sale
        // itself is fetched, and a key without a record is skipped.
        for (const StoreKey &key : sales.keysOf(uid)) {
            if (!sales.entry(key)->convention)
                continue;
            if (const auto vente = box.value().get(key))
                keyed.append({SaleMoney::date(*vente), vente});
        }
    } else {
        // When the box cannot be opened the page is still rebuilt, with a count of 0 and no list,
        // and the reason goes to the log.
        Log::write(QStringLiteral("Error loading member ventes: ") + box.errorString());
    }
    // Newest first, sales without a readable date at the end. From an undated sale, 3 March and 5
    // March the order becomes 5 March, 3 March, undated. Two undated sales compare as equal, and
    // the stable sort leaves them in the order of the index. The first test also keeps the
    // comparison consistent, which the sort requires.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) {
        if (a.first.has_value() != b.first.has_value())
            return a.first.has_value();
        return a.first && *a.first > *b.first;
    });
    m_ventes.clear();
    for (const auto &entry : keyed)
        m_ventes.append(entry.second);
    rebuild();
}

// Adds up the amounts of the sales loaded last, without reading the store again. An unset amount
// is passed on as an empty text. Two sales of 2000 and 500 give 2500.
qint64 MemberDetail::calculateTotal() const
{
    qint64 total = 0;
    for (const auto &vente : m_ventes)
        total += Money::readWholeOr0(vente->montant.value_or(QString()), QStringLiteral("[Convention]"));
    return total;
}

// Draws the whole page anew from m_member, m_convention and m_ventes. Widgets of the previous
// drawing must not be kept across a call, since the layout is emptied first.
void MemberDetail::rebuild()
{
    clearLayout(m_content);
    // The layout stays while its content goes, so the column is found again through it and becomes
    // the parent of the new widgets.
    QWidget *column = m_content->parentWidget();
    DazozFormat format;
    auto *identity = new Card(column);
    identity->setObjectName(QStringLiteral("identityCard"));
    auto *idLayout = new QVBoxLayout(identity);
    QLabel *name = Style::label(memberText(m_member->nom), Style::Tone::Text, 18, Style::Weight::Bold, identity);
    name->setWordWrap(true);
    idLayout->addWidget(name);
    idLayout->addWidget(Style::label(QStringLiteral("Membre de ") + memberText(m_convention->structure), Style::Tone::Secondary, 0,
                                     Style::Weight::Normal, identity));
    idLayout->addWidget(Style::divider(identity));
    // Telephone and email each get a line only when they hold text; the dereference inside relies
    // on this test.
    if (!memberText(m_member->telephone).isEmpty())
        idLayout->addWidget(Style::label(QStringLiteral("☎ Téléphone: ") + *m_member->telephone, Style::Tone::Text, 0,
                                         Style::Weight::Normal, identity));
    if (!memberText(m_member->email).isEmpty())
        idLayout->addWidget(Style::label(QStringLiteral("✉ Email: ") + *m_member->email, Style::Tone::Text, 0,
                                         Style::Weight::Normal, identity));
    m_content->addWidget(identity);

    m_content->addWidget(Style::label(QStringLiteral("Statistiques"), Style::Tone::Text, 16, Style::Weight::Bold, column));
    auto *stats = new QHBoxLayout;
    // Adds one card to the row of figures. The stretch of 1 on both cards makes them share the
    // width equally, and the object name lets a figure be found from outside.
    auto stat = [&](const QString &label, const QString &value, Style::Tone tone, const QString &objectName) {
        auto *card = new Card(column);
        card->setObjectName(objectName);
        auto *inside = new QVBoxLayout(card);
        inside->setContentsMargins(12, 12, 12, 12);
        inside->addWidget(conventionColumn({{label, Style::Tone::Secondary}, {value, tone, 17, Style::Weight::Bold}}, card));
        stats->addWidget(card, 1);
    };
    stat(QStringLiteral("Nombre de ventes"), QString::number(m_ventes.size()), Style::Tone::Info, QStringLiteral("statCount"));
    stat(QStringLiteral("Montant total"), format(calculateTotal()) + QStringLiteral(" XOF"), Style::Tone::Income, QStringLiteral("statTotal"));
    m_content->addLayout(stats);

    if (!m_ventes.isEmpty()) {
        QLabel *title = Style::label(QStringLiteral("Ventes liées (%1)").arg(m_ventes.size()), Style::Tone::Text, 16, Style::Weight::Bold, column);
        title->setObjectName(QStringLiteral("ventesTitle"));
        m_content->addWidget(title);
        QPointer<MemberDetail> self(this);
        // The rows are made later, while scrolling, so the list works on its own copy. A reload
        // that replaces m_ventes in between cannot shift the indexes under it.
        const QList<std::shared_ptr<AllVente>> ventes = m_ventes;
        m_content->addWidget(makeCardList(QStringLiteral("memberVentes"), 62, 10, int(ventes.size()), [self, ventes](int index, QWidget *parent) -> QWidget * {
            // value() gives a null pointer for an index outside the list, and an empty widget then
            // stands in for the row.
            const std::shared_ptr<AllVente> vente = ventes.value(index);
            if (!vente)
                return new QWidget(parent);
            DazozFormat rowFormat;
            // The click opens the sale on the navigator above this page; without one the click
            // does nothing. Both the page and the sale are captured, the page weakly and the sale
            // as shared owner.
            auto *row = new Card(parent, Style::Surface::Card, [self, vente] {
                if (!self)
                    return;
                if (Navigator *nav = Navigator::of(self))
                    nav->push(new Achat(AchatSale::fromVente(vente)));
            });
            row->setObjectName(QStringLiteral("vente_") + memberText(vente->vid));
            row->setCursor(Qt::PointingHandCursor);
            auto *rowLayout = new QHBoxLayout(row);
            const QString stored = memberText(vente->date);
            // A date that can be read is shown as day and time, for instance 07-03-2024 and 14:05.
            // Otherwise the stored text appears as it is and the time is left out.
            const auto when = Dates::read(stored);
            const QString date = when ? when->toString(QStringLiteral("dd-MM-yyyy ")) : stored;
            const QString time = when ? QStringLiteral(" ◷ ") + when->toString(QStringLiteral("HH:mm")) : QString();
            rowLayout->addWidget(conventionColumn({{QStringLiteral("Vente #") + memberText(vente->vid), Style::Tone::Text, 0,
                                                    Style::Weight::Bold},
                                                   {QStringLiteral("▦ ") + date + time, Style::Tone::Secondary}},
                                                  row), 1);
            // An unset or empty mode is shown as CASH. The dereference is reached only when the
            // mode holds text.
            const QString mode = memberText(vente->mode).isEmpty() ? QStringLiteral("CASH") : vente->mode->toUpper();
            QWidget *amount = conventionColumn({{rowFormat(memberText(vente->montant)) + QStringLiteral(" XOF"), Style::Tone::Text, 0,
                                                 Style::Weight::Bold},
                                                {mode, Style::Tone::Text, 10}},
                                               row, Qt::AlignRight);
            amount->setObjectName(QStringLiteral("venteAmount"));
            rowLayout->addWidget(amount);
            return row;
        }, column), 1);
        // The list was added with a stretch of 1 and takes the free height itself, so the stretch
        // below is for the page without sales, where it pushes the cards to the top.
        return;
    }
    m_content->addStretch(1);
}

// Empty text gets its own message, and a positive amount accepted by Money::readTyped passes. For
// the rest, a text that reads as a number of 0 or less gets the message about zero, while other
// refusals keep the reason given by readTyped. The order matters: the zero test comes after the
// strict reading has failed.
QString MemberDetail::checkAmount(const QString &typed)
{
    if (typed.isEmpty())
        return QStringLiteral("Veuillez saisir un montant");
    QString error;
    if (Money::readTyped(typed, Money::Typed::Positive, &error))
        return {};
    if (const std::optional<double> read = Money::read(typed); read && *read <= 0)
        return QStringLiteral("Le montant doit être supérieur à 0");
    return error;
}

void MemberDetail::showReglementDialog()
{
    const QString uid = memberText(m_member->uid);
    // The three figures are taken once, when the sheet opens. The open settlements and the
    // remainder are later handed to createReglement() as they were shown here, not computed again.
    const qint64 dette = CreditBalance::detteBruteDepuisVentes(uid);
    const qint64 ouverts = CreditBalance::sumReglementsOuverts(uid);
    const qint64 reste = CreditBalance::resteAPayer(uid);
    DazozFormat format;

    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("reglementSheet"));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(20, 16, 20, 20);
    auto *head = new QHBoxLayout;
    head->addWidget(Style::label(QStringLiteral("Règlement"), Style::Tone::Text, 18, Style::Weight::Bold, content), 1);
    QPushButton *close = Style::button(QStringLiteral("✕"), Style::Button::Subtle, content);
    close->setObjectName(QStringLiteral("reglementClose"));
    close->setFixedSize(32, 32);
    connect(close, &QPushButton::clicked, content, [content] {
        if (ModalLayer *layer = ModalLayer::of(content))
            layer->done();
    });
    head->addWidget(close);
    layout->addLayout(head);
    layout->addWidget(new QLabel(QStringLiteral("Client: ") + memberText(m_member->nom), content));
    // Without a remaining debt the box is left out, but the amount can still be typed and saved.
    if (reste > 0) {
        auto *box = new QLabel(QStringLiteral("Dette: %1 XOF · Versés (en attente): %2 XOF\nReste à payer: %3 XOF")
                                   .arg(format(dette), format(ouverts), format(reste)),
                               content);
        box->setObjectName(QStringLiteral("detteBox"));
        Style::setTone(box, Style::Tone::Warning);
        Style::setSurface(box, Style::Surface::Warning);
        box->setContentsMargins(10, 10, 10, 10);
        layout->addWidget(box);
    }
    layout->addWidget(new QLabel(QStringLiteral("Montant"), content));
    auto *amountRow = new QHBoxLayout;
    m_montant = new QLineEdit(content);
    m_montant->setObjectName(QStringLiteral("montantField"));
    m_montant->setInputMethodHints(Qt::ImhDigitsOnly);
    amountRow->addWidget(m_montant, 1);
    amountRow->addWidget(new QLabel(QStringLiteral("XOF"), content));
    layout->addLayout(amountRow);
    // The error label starts hidden; submit shows it with the message from checkAmount() and hides
    // it again when the text passes.
    m_montantError = Style::label(QString(), Style::Tone::Error, 12, Style::Weight::Normal, content);
    m_montantError->setObjectName(QStringLiteral("montantError"));
    m_montantError->hide();
    layout->addWidget(m_montantError);
    // The sheet can be opened again while an earlier settlement is still being sent. The button
    // then shows the ellipsis, and submit refuses as long as m_saving is set.
    m_saveButton = Style::button(m_saving ? QStringLiteral("…") : QStringLiteral("Enregistrer"), Style::Button::Primary, content);
    m_saveButton->setObjectName(QStringLiteral("saveReglement"));
    QPointer<MemberDetail> self(this);
    // Shared by the button and the Enter key. It captures the figures by value, since the locals
    // of this method are gone when it runs, and it is connected with the sheet's content as
    // context, so it ends with the sheet.
    auto submit = [self, ouverts, reste] {
        if (!self || self->m_saving || !self->m_montant)
            return;
        const QString message = checkAmount(self->m_montant->text());
        self->m_montantError->setText(message);
        self->m_montantError->setVisible(!message.isEmpty());
        if (message.isEmpty())
            self->createReglement(ouverts, reste);
    };
    connect(m_saveButton, &QPushButton::clicked, content, submit);
    connect(m_montant, &QLineEdit::returnPressed, content, submit);
    layout->addWidget(m_saveButton);
    // m_sheet and the field pointers are QPointers: they turn null when the sheet is destroyed,
    // which createReglement() tests before using them. Opening a new sheet makes them point to the
    // new widgets.
    m_sheet = BottomSheet::open(this, content, true, true);
    m_montant->setFocus();
}

// Stores the settlement, closes the sheet, then sends. The paid and remaining figures come from
// the moment the sheet was opened. The method checks the field again because it reads the text
// from it, and it stops silently when a settlement is already running.
void MemberDetail::createReglement(qint64 paid, qint64 remaining)
{
    if (m_saving || !m_montant || !checkAmount(m_montant->text()).isEmpty())
        return;
    m_saving = true;
    if (m_saveButton)
        m_saveButton->setText(QStringLiteral("…"));
    const QString uid = memberText(m_member->uid);
    Preferences &prefs = Preferences::instance();
    const QString token = CurrentSession::token(prefs).value_or(QString());
    const QString shopId = CurrentSession::shopId(prefs).value_or(QString());
    // For failures before anything was stored: it unlocks the form and leaves the sheet and the
    // typed amount in place for another try. The log gets the error in any case, the message
    // appears only while the page is shown.
    auto fail = [this](const QString &error) {
        Log::error(QStringLiteral("Erreur lors de la création du règlement: ") + error);
        m_saving = false;
        if (m_saveButton)
            m_saveButton->setText(QStringLiteral("Enregistrer"));
        if (StillShown::isShown(this))
            showSnackBar(this, QStringLiteral("Erreur lors de l'enregistrement: ") + error, SnackBar::Kind::Error);
    };
    // Both values go into the request, so their absence ends the attempt before a record exists.
    if (token.isEmpty() || shopId.isEmpty()) {
        fail(QStringLiteral("Token ou shopid manquant"));
        return;
    }
    // The text is copied now because the field is cleared, and may be destroyed, before the
    // request has gone.
    const QString montant = m_montant->text().trimmed();
    CreditReglement::Input input;
    // The identifier is made here so that the stored settlement and the acknowledgement option
    // given to the sending further down carry the same one.
    input.rid = BusinessId::nextText();
    input.uid = uid;
    input.montant = montant;
    input.paid = paid;
    input.token = token;
    QString error;
    const std::optional<CreditReglement::Stored> stored = CreditReglement::store(input, &error);
    if (!stored) {
        fail(error);
        return;
    }
    // The very change queued with the records: the queue keeps it once.
    const RecordChange change = stored->change;

    const QString device = getDeviceInfoForRequest();
    ApiRequest request = ApiRequest::multipart(QStringLiteral("reglement"));
    request.timeout(requestTimeoutMs());
    // The total counts this payment in: with 2000 already paid and 5000 typed it is 7000. The
    // amount comes from the stored record, and the typed text is the fallback when that is unset.
    request.field(QStringLiteral("token"), token)
        .field(QStringLiteral("shopid"), shopId)
        .field(QStringLiteral("montant"), stored->reglement->montant.value_or(montant))
        .field(QStringLiteral("client"), uid)
        .field(QStringLiteral("total"), QString::number(paid + Money::readTyped(montant, Money::Typed::Positive).value_or(0)))
        .field(QStringLiteral("reste"), QString::number(remaining));
    if (!device.isEmpty())
        request.field(QStringLiteral("device"), device);
    request.field(QStringLiteral("data"), JsonText::toQString(change.envelope().dump()));

    // Stored: the sheet closes now, so that no second press records it again.
    if (m_sheet)
        m_sheet->done();
    // When the field outlives the closing of the sheet, it is emptied, so a further press fails
    // the amount check. m_saving is also still set at this point.
    if (m_montant)
        m_montant->clear();

    QPointer<MemberDetail> self(this);
    const QString rid = input.rid;
    // Sent, told and read again once the settlement is past its commit
    // point, outside the write.
    const CreditReglement::Stored kept = *stored;
    // Nothing goes out before the commit is known. The callback takes copies of the stored
    // settlement, the request and the identifier, as it may run after this method has returned.
    RecordBatch::whenCommitted(this, [self, kept, request, rid](bool committed) {
        if (!self)
            return;
        // The disk refused the settlement, so it is not sent. The form is unlocked and the user is
        // asked to enter it again.
        if (!committed) {
            self->m_saving = false;
            if (self->m_saveButton)
                self->m_saveButton->setText(QStringLiteral("Enregistrer"));
            if (StillShown::isShown(self))
                showSnackBar(self,
                             QStringLiteral("Erreur lors de l'enregistrement: le règlement n'a pas pu être gardé sur "
                                            "l'appareil, refaites-le après avoir redémarré Tevo"),
                             SnackBar::Kind::Error);
            return;
        }
        // Read before the sending starts, so the page is refreshed without waiting for the
        // network.
        self->loadMemberData();
        OfflineWrite::Options options;
        options.logName = QStringLiteral("règlement");
        options.acknowledgementInid = rid;
        // The success is logged before the page is tested, so it is noted even when the page was
        // closed during the sending. The rest needs the page.
        CreditReglement::submit(kept, request, options, [self](const OfflineWrite::Result &result) {
            if (result.sent())
                Log::ok(QStringLiteral("Règlement créé avec succès"));
            if (!self)
                return;
            // Unlocked for each outcome, whether or not the page is in view; otherwise a later
            // settlement would be refused.
            self->m_saving = false;
            if (StillShown::isShown(self)) {
                // Three outcomes: sent, lost, and otherwise kept for later sending. The lost
                // message stays longest, 5 seconds against 2 and 3.
                if (result.sent())
                    showSnackBar(self, QStringLiteral("✓ Règlement enregistré avec succès"), SnackBar::Kind::Success,
                                 2000);
                else if (result.outcome == OfflineWrite::Outcome::Lost)
                    showSnackBar(self, OfflineWrite::lostMessage(), SnackBar::Kind::Error, 5000);
                else
                    showSnackBar(self, QStringLiteral("Règlement enregistré. Il sera envoyé au serveur plus tard."),
                                 SnackBar::Kind::Warning, 3000);
                self->loadMemberData();
            }
            // Emitted even when the page is not in view, after the lock is released, so a listener
            // may start the next settlement at once.
            emit self->reglementFinished(result.sent());
        });
    });
}

// Opens the product picker and continues in openFinalisation() with what it returns. Without a
// navigator nothing happens.
void MemberDetail::navigateToCreditSale()
{
    Navigator *nav = Navigator::of(this);
    if (!nav)
        return;
    // The products come first: a credit sale of nothing is never recorded.
    PageRoute *picking = nav->push(new ProductSelectionPage(nullptr, nullptr));
    QPointer<MemberDetail> self(this);
    // Leaving the picker without a choice gives no array or an empty one, and the flow ends there.
    connect(picking, &PageRoute::popped, this, [self](const QVariant &result) {
        const Json lines = JsonText::fromVariant(result);
        if (!self || !lines.is_array() || lines.empty())
            return;
        // Waits for the next pass of the event loop, so the next page is pushed after the
        // navigator has finished popping the picker.
        QTimer::singleShot(0, self, [self, lines] {
            if (self)
                self->openFinalisation(lines);
        });
    });
}

// Takes the chosen lines as a non-empty array, which navigateToCreditSale() has checked, and opens
// the final step of the sale with the member as the customer.
void MemberDetail::openFinalisation(const Json &lines)
{
    Navigator *nav = Navigator::of(this);
    if (!nav)
        return;
    const QString uid = memberText(m_member->uid);
    const QString nom = memberText(m_member->nom);
    // The picker's own slot layout: the finalisation reads the name and the
    // telephone from entries 4 and 2 of slot 1.
    QVariantList row{uid, QVariant(), memberText(m_member->telephone), QVariant(), nom};
    // The positions carry the meaning: the member's row sits in slot 1 and the empty entries hold
    // the places between. Dropping one would move the name or the telephone to another index.
    QVariantList picked{uid, row, QVariant(), QVariant(), nom};
    auto *finalisation = new AddVente(lines, CartLine::total(lines), ContactInfo(picked));
    // Set before the push, so the page has it before it is shown.
    finalisation->setConventionSale(true);
    PageRoute *route = nav->push(finalisation);
    QPointer<MemberDetail> self(this);
    // Reloads on return whatever the page gave back, since a sale may have been recorded. The
    // reload again waits until the pop is over.
    connect(route, &PageRoute::popped, this, [self] {
        if (self)
            QTimer::singleShot(0, self, [self] { if (self) self->loadMemberData(); });
    });
}
