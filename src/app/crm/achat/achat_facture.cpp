// Turning the receipt's sale into an invoice.
#include "common/internet_helper.h"
#include "common/request_helpers.h"
#include "common/session/session.h"
#include "core/dates/clock.h"
#include "core/dates/dates.h"
#include "core/money/money.h"
#include "crm/achat/achat.h"
#include "crm/achat/achat_documents.h"
#include "crm/achat/achat_state.h"
#include "crm/facture/facture_common.h"
#include "crm/facture/facture_complete.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "money/payment_modes.h"
#include "money/sale_money.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/offline_write.h"
#include "services/sale/sale_request.h"
#include "ui/app_theme.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "ui/still_shown.h"
#include "vente/vente_hooks.h"

#include <QDateTime>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <cmath>

namespace {

// What the invoice view prints about the customer, all as plain text. It is filled from a stored
// user record or from the picker's answer and goes only into the view data; the invoice itself
// keeps just a client id.
struct FactureCustomer
{
    QString nom, telephone, email;
};

// Scans the users box for a record whose uid or token equals the id, so an invoice can name its
// client by either one. The first match wins, and null covers both an unknown id and a box that is
// not available.
std::shared_ptr<AllUser> factureUser(const QString &id)
{
    // Without this test an empty id would match the first record whose uid or token is set to an
    // empty text.
    if (id.isEmpty())
        return nullptr;
    if (const auto box = Boxes::getUsers())
        for (const auto &user : box.value().values())
            if (user && (user->uid == id || user->token == id))
                return user;
    return nullptr;
}

// Reads one slot of a picker answer, or of the contact list nested in it. A list that is too short
// and a null or invalid slot all give an empty text, so callers can ask for a slot without
// checking the size first. The index must not be negative.
QString factureSlotText(const QVariantList &list, int index)
{
    if (index >= list.size() || list.at(index).isNull() || !list.at(index).isValid())
        return {};
    return list.at(index).toString();
}

// Works out the customer to print from the most reliable source down: the stored record, then the
// contact list in slot 1, then the plain slots. For example, with no record, a contact holding
// "Awa" at 4 and "7712" at 2 gives that name and telephone, and slot 3 is not consulted.
FactureCustomer customerOfAnswer(const QString &customerId, const QVariantList &answer)
{
    FactureCustomer c;
    c.nom = factureSlotText(answer, 4);
    if (customerId.isEmpty())
        return c;
    if (const auto user = factureUser(customerId)) {
        // A record without a name keeps the one already read from slot 4.
        if (!user->nom.value_or(QString()).isEmpty())
            c.nom = *user->nom;
        // Once a record is found its telephone and e-mail stand even when empty; the answer's own
        // telephone is not used to complete it.
        c.telephone = user->telephone.value_or(QString());
        c.email = user->email.value_or(QString());
        return c;
    }
    // Slot 1 counts as a contact only when it really holds a list; any other type is passed over
    // and the plain slots decide.
    if (answer.size() > 1 && answer.at(1).typeId() == QMetaType::QVariantList) {
        const QVariantList list = answer.at(1).toList();
        if (list.size() > 2)
            c.telephone = factureSlotText(list, 2);
        if (list.size() > 4 && !factureSlotText(list, 4).isEmpty())
            c.nom = factureSlotText(list, 4);
    }
    // Slot 3 is only a fallback, so it cannot replace a telephone taken from the contact.
    if (c.telephone.isEmpty() && answer.size() > 3)
        c.telephone = factureSlotText(answer, 3);
    return c;
}

// The name and telephone of a customer the picker gives without a record:
// typed in its form (slots 2 and 3) or taken from the address book (slot 1).
std::optional<std::pair<QString, QString>> newCustomerOfAnswer(const QVariantList &answer)
{
    QString name, phone;
    // The type of slot 1 picks the source for both values. When it is a list, slots 2 and 3 are
    // not read, even if the contact turns out blank.
    if (answer.size() > 1 && answer.at(1).typeId() == QMetaType::QVariantList) {
        const QVariantList contact = answer.at(1).toList();
        name = factureSlotText(contact, 4);
        phone = factureSlotText(contact, 2);
    } else {
        name = factureSlotText(answer, 2);
        phone = factureSlotText(answer, 3);
    }
    // Trimming comes before the empty tests so that a field holding only spaces counts as not
    // filled in.
    name = name.trimmed();
    phone = phone.trimmed();
    // With nothing to record, handleFactureClick goes on with an empty customer id and a new
    // invoice takes the client of the sale.
    if (name.isEmpty() && phone.isEmpty())
        return std::nullopt;
    // A telephone alone is enough to make a customer. With slot 2 blank, slot 3 " 7712 " and slot
    // 4 "Awa", the result is "Awa" and "7712"; if slot 4 is empty too, the name stays empty.
    if (name.isEmpty())
        name = factureSlotText(answer, 4).trimmed();
    return std::pair{name, phone};
}

// The reduction the sale recorded, for the invoice's "Réduction" row: the
// second mode when it names one, for what the invoice bills (the share of
// units taken back since is off it). A pharmacy's second mode is read by
// the payer-share rules of the view, left as they are.
std::pair<QString, QString> factureReduction(const QString &cpar, const AllFacture &facture)
{
    // An empty mode with "0" is how the view data says there is no reduction to show.
    if (AppTheme::isPharmacy() || !SaleMoney::isReductionMode(cpar))
        return {QString(), QStringLiteral("0")};
    return {cpar, QString::number(FactureCommon::reductionOf(facture))};
}

// Flattens an invoice, its customer and its reduction into the text map that FactureComplete is
// built from. Absent values are written as empty texts, so every key but "convention" is present
// whichever path opened the view.
QMap<QString, QString> factureViewData(const AllFacture &f, const QString &vid, const QString &saleType,
                                       const FactureCustomer &customer, bool existing,
                                       const std::pair<QString, QString> &reduction)
{
    QMap<QString, QString> d;
    d.insert(QStringLiteral("vid"), vid);
    d.insert(QStringLiteral("numero"), f.numero.value_or(QString()));
    d.insert(QStringLiteral("date"), f.date.value_or(QString()));
    d.insert(QStringLiteral("montant"), f.montant.value_or(QString()));
    d.insert(QStringLiteral("client"), f.client.value_or(QString()));
    d.insert(QStringLiteral("auteur"), f.auteur.value_or(QString()));
    d.insert(QStringLiteral("tva_enabled"), f.tva_enabled.value_or(QString()));
    d.insert(QStringLiteral("tva_rate"), f.tva_rate.value_or(QString()));
    d.insert(QStringLiteral("tva_amount"), f.tva_amount.value_or(QString()));
    d.insert(QStringLiteral("subtotal"), f.subtotal.value_or(QString()));
    // Covers a client id that matched no user as well as an invoice without a client.
    d.insert(QStringLiteral("nom"), customer.nom.isEmpty() ? QStringLiteral("Client") : customer.nom);
    d.insert(QStringLiteral("telephone"), customer.telephone);
    d.insert(QStringLiteral("email"), customer.email);
    d.insert(QStringLiteral("type"), saleType);
    d.insert(QStringLiteral("recu"), f.montant.value_or(QString()));
    const QString mode = f.mode.value_or(QString());
    d.insert(QStringLiteral("mode"), mode.isEmpty() ? PaymentModes::of(PaymentModes::Id::Cash).keyText() : mode);
    d.insert(QStringLiteral("cpar"), reduction.first);
    d.insert(QStringLiteral("mtc"), reduction.second);
    // When `existing` is false the key is left out altogether, which is not the same as an empty
    // convention.
    if (existing)
        d.insert(QStringLiteral("convention"), f.convention);
    return d;
}

QString factureDateText(const QDateTime &now)
{
    return Dates::recordText(now);
}

} // namespace

// Called by newFacture without an Achat object, so it cannot depend on the receipt on screen.
QString Achat::generateFactureNumber()
{
    return FactureCommon::nextFactureNumber();
}

// Opens the invoice of the sale on screen. If one is stored it is shown at once, without asking
// for a customer or writing anything. Otherwise the picker runs, and its answer leads either to
// createFactureForNewCustomer, which records the person first, or straight to
// createFactureFromVente.
void Achat::handleFactureClick()
{
    const QString vid = m_state->valueText(QStringLiteral("vid"));
    // An empty sale id skips the search but not the picker; createFactureFromVente is what reports
    // the missing id.
    if (!vid.isEmpty()) {
        const auto existing = FactureCommon::factureOfSale(vid);
        if (existing) {
            Log::write(QStringLiteral("✅ [Achat] Facture existante trouvée pour vid \"") + vid + QStringLiteral("\": ")
                       + existing->numero.value_or(QString()));
            // Left blank when the client is absent or unknown: the invoice still opens, under the
            // default name.
            FactureCustomer customer;
            const QString client = existing->client.value_or(QString());
            if (!client.isEmpty()) {
                if (const auto user = factureUser(client)) {
                    customer.nom = user->nom.value_or(QString());
                    customer.telephone = user->telephone.value_or(QString());
                    customer.email = user->email.value_or(QString());
                } else {
                    Log::write(QStringLiteral("⚠️ [Achat] Client non trouvé pour facture: ") + client);
                }
            }
            openFactureComplete(factureViewData(
                *existing, vid, m_state->valueText(QStringLiteral("type"), QStringLiteral("1")), customer, true,
                factureReduction(m_state->valueText(QStringLiteral("cpar")), *existing)));
            return;
        }
        Log::write(QStringLiteral("ℹ️ [Achat] Aucune facture existante pour vid \"") + vid
                   + QStringLiteral("\", création d'une nouvelle facture"));
    }
    VenteHooks::PickerFlags flags;
    flags.pickImmediately = true;
    // The picker answers later, when the receipt may already be destroyed; the guarded pointer
    // then reads null and the answer is dropped.
    QPointer<Achat> self(this);
    VenteHooks::pickCustomer(this, flags, [self](const ContactInfo &answer) {
        // No answer, or one without slots, ends the action with nothing stored.
        if (!self || !answer || answer->isEmpty())
            return;
        QString customerId;
        // The id of an attached user record takes precedence over the one in slot 0.
        if (const auto user = CustomerSlots::userOf(*answer))
            customerId = user->uid.value_or(QString());
        else
            customerId = factureSlotText(*answer, 0);
        self->requestRedraw();
        // Only a customer without an id needs recording; one that has an id must not be added a
        // second time.
        if (customerId.isEmpty()) {
            if (const auto typed = newCustomerOfAnswer(*answer)) {
                self->createFactureForNewCustomer(typed->first, typed->second, answer);
                return;
            }
        }
        self->createFactureFromVente(customerId, answer);
    });
}

// Makes a user record for someone the picker gave without one, then invoices that user. The order
// matters: the record is stored locally, handed over for sending, and only then named by the
// invoice. If it cannot be stored, no invoice is made.
void Achat::createFactureForNewCustomer(const QString &name, const QString &phone, const ContactInfo &answer)
{
    InternetHelper::instance().hasConnection(this, [this, name, phone, answer](bool online) {
        const Preferences &prefs = Preferences::instance();
        // A missing session value becomes an empty text, which turns off the immediate send below
        // even when the connection is up.
        const QString token = CurrentSession::token(prefs).value_or(QString());
        const QString shopid = CurrentSession::shopId(prefs).value_or(QString());
        SaleRequest::WalkInCustomer walkIn = SaleRequest::walkInCustomer(
            BusinessId::next(), name, phone, answer, token, shopid, getDeviceInfoForRequest());
        // Nobody typed an e-mail: the invoice shows none rather than a stand-in address.
        walkIn.record->email = QString();
        // A users box that cannot be opened is turned into a failed result, so it and a failed add
        // go through the same error branch.
        auto users = Boxes::getUsers();
        const StoreResult<quint32> added = users ? users.value().add(walkIn.record) : StoreResult<quint32>(users.status());
        if (!added.ok()) {
            const QString error = QStringLiteral("le client n'a pas pu être enregistré (%1)").arg(added.errorString());
            Log::write(QStringLiteral("Erreur lors de la création de la facture: ") + error);
            // The failure is logged in any case; the message needs a receipt that is still on
            // screen.
            if (StillShown::isShown(this)) {
                requestRedraw();
                showSnackBar(this, QStringLiteral("Erreur lors de la création de la facture: ") + error,
                             SnackBar::Kind::Error, 3000);
            }
            return;
        }
        // Read here because walkIn is moved away a few lines further down.
        const QString uid = walkIn.record->uid.value_or(QString());
        Log::write(QStringLiteral("✅ [Achat] Client créé pour la facture: ") + name + QStringLiteral(" (") + uid
                   + QStringLiteral(")"));
        // Sent (or queued) before the invoice that names it.
        SaleRequest::sendWalkInCustomer(std::move(walkIn), online && !token.isEmpty() && !shopid.isEmpty(), nullptr);
        // Runs whether the customer was to be sent now or kept for later, so being offline does
        // not hold back the invoice.
        createFactureFromVente(uid, answer);
    });
}

namespace achat_facture {

// An invoice the sale already has now names the customer chosen.
void adoptExisting(AllFacture &existing, const QString &vid, const QString &customerId)
{
    Log::write(QStringLiteral("ℹ️ Facture existante trouvée pour la vente ") + vid + QStringLiteral(": ")
               + existing.numero.value_or(QString()));
    // An empty choice does not erase the client already on the invoice, and choosing the same one
    // again costs no save.
    if (customerId.isEmpty() || customerId == existing.client.value_or(QString()))
        return;
    existing.client = customerId;
    // The object in memory already carries the new client. A failed save is only logged, and the
    // view still opens with the customer chosen.
    const StoreStatus saved = existing.save();
    if (!saved.ok())
        Log::write(QStringLiteral("❌ Impossible de sauvegarder la facture: ") + saved.errorString());
}

// Finds the stored sale by its id. Null stands for a closed box as well as for an unknown sale,
// and the caller treats both as a sale not found.
std::shared_ptr<AllVente> saleOfVid(const QString &vid)
{
    if (const auto ventes = Boxes::getVentes())
        for (const auto &candidate : ventes.value().values())
            if (candidate && candidate->vid == vid)
                return candidate;
    return nullptr;
}

// The invoice bills what the customer kept: units taken back since are not
// billed, and the amounts lose what they were worth.
Json billedItems(const FactureCommon::KeptSale &kept, const QString &vid)
{
    // Quantities and prices stay the texts the lines hold, not JSON numbers; an absent value
    // becomes an empty text.
    Json items = Json::array();
    for (const auto &line : kept.lines) {
        Json item = Json::object();
        item["nom"] = JsonText::toStd(line->nom.value_or(QString()));
        item["pid"] = JsonText::toStd(line->pid.value_or(QString()));
        item["quant"] = JsonText::toStd(line->quant.value_or(QString()));
        item["prix"] = JsonText::toStd(line->prix.value_or(QString()));
        items.push_back(std::move(item));
    }
    Log::write(QStringLiteral("✅ [Achat] Items chargés depuis items: %1").arg(items.size()));
    // An empty list is only logged: the invoice is still made, with an empty array of items.
    if (items.empty())
        Log::write(QStringLiteral("⚠️ [Achat] Aucun item trouvé dans items pour vid \"") + vid
                   + QStringLiteral("\", recherche dans item_factures"));
    return items;
}

// Fills an invoice in memory; nothing is stored until storeFacture. Amounts come from `kept` and
// not from the sale, so a kept amount of 8000 gives "8000" whatever the sale was first recorded
// at.
std::shared_ptr<AllFacture> newFacture(const QString &fid, const AllVente &vente, const FactureCommon::KeptSale &kept,
                                       const QString &customerId, const QString &token, const QDateTime &now)
{
    auto facture = std::make_shared<AllFacture>();
    facture->fid = fid;
    facture->vid = vente.vid;
    facture->date = factureDateText(now);
    facture->numero = Achat::generateFactureNumber();
    facture->montant = QString::number(kept.montant);
    // Without a chosen customer the invoice keeps the one the sale was made to.
    facture->client = customerId.isEmpty() ? vente.client.value_or(QString()) : customerId;
    facture->auteur = token;
    const QString mode = vente.mode.value_or(QString());
    const QString lowerMode = mode.toLower();
    // Either sign of credit makes the invoice unpaid: type "2", or a mode that contains the word
    // with or without its accent, in any case. Type "1" with mode "Crédit" gives "impayée"; type
    // "1" with an empty mode gives "payée".
    facture->etat = (vente.type == QLatin1String("2") || lowerMode.contains(QLatin1String("credit"))
                     || lowerMode.contains(QStringLiteral("crédit")))
        ? QStringLiteral("impayée")
        : QStringLiteral("payée");
    const qint64 tvaAmount = kept.tvaAmount;
    // An amount of at least 1 turns VAT on even if the sale's flag does not, and a flag of "1"
    // keeps it on with an amount of 0. It is off only when both say so.
    facture->tva_enabled =
        (tvaAmount >= 1 || vente.tva_enabled == QLatin1String("1")) ? QStringLiteral("1") : QStringLiteral("0");
    // The rate recorded with the sale goes first, so a later change of the general rate does not
    // alter what its invoice states.
    facture->tva_rate = vente.tva_rate.isEmpty() ? Money::vatRateText() : vente.tva_rate;
    facture->tva_amount = QString::number(tvaAmount);
    facture->subtotal = QString::number(kept.subtotal);
    facture->mode = mode.isEmpty() ? PaymentModes::of(PaymentModes::Id::Cash).keyText() : mode;
    facture->commentaire = QStringLiteral("Facture créée depuis la vente ") + vente.vid.value_or(QString());
    facture->date_echeance = QString();
    return facture;
}

// A failed first write is tried once more before the user is told.
StoreResult<quint32> storeFacture(const std::shared_ptr<AllFacture> &facture)
{
    // The box is fetched again on each try, so the second can succeed where the first found it
    // unavailable. Both add the same object, and the invoice number therefore stays the same.
    const auto add = [&facture]() -> StoreResult<quint32> {
        auto box = Boxes::getFactures();
        if (!box)
            return StoreStatus::failure(StoreError::Closed, QStringLiteral("Boîte des factures indisponible"));
        return box.value().add(facture);
    };
    StoreResult<quint32> added = add();
    if (added.ok())
        return added;
    Log::write(QStringLiteral("❌ Première sauvegarde de la facture échouée: ") + added.errorString());
    added = add();
    if (!added.ok())
        Log::write(QStringLiteral("❌ Impossible de sauvegarder la facture: ") + added.errorString());
    return added;
}

// The members the service reads, in its order.
constexpr const char *factureMembers[] = {"fid",        "vid",      "date", "numero",      "montant",
                                          "client",     "auteur",   "etat", "tva_enabled", "tva_rate",
                                          "tva_amount", "subtotal", "mode", "commentaire", "date_echeance"};

// Turns the invoice into the JSON object recorded in the change, with its items beside it.
// sendFacture later reads its request fields back from this object.
Json factureData(const AllFacture &facture, const Json &items)
{
    // Paired with factureMembers by position: the entry at index 3 is the number in both lists. A
    // field must be added at the same place in each.
    const std::optional<QString> AllFacture::*fields[] = {
        &AllFacture::fid,         &AllFacture::vid,         &AllFacture::date,         &AllFacture::numero,
        &AllFacture::montant,     &AllFacture::client,      &AllFacture::auteur,       &AllFacture::etat,
        &AllFacture::tva_enabled, &AllFacture::tva_rate,    &AllFacture::tva_amount,   &AllFacture::subtotal,
        &AllFacture::mode,        &AllFacture::commentaire, &AllFacture::date_echeance};
    // Checks the lengths only. Two entries swapped in one list would still compile and send values
    // under the wrong names.
    static_assert(std::size(fields) == std::size(factureMembers));
    Json data = Json::object();
    for (std::size_t i = 0; i < std::size(fields); ++i)
        data[factureMembers[i]] = JsonText::toStd((facture.*fields[i]).value_or(QString()));
    data["items"] = items;
    return data;
}

// Sent now with the session, else queued; the user is told when it was not sent.
void sendFacture(Achat *achat, const RecordChange &change, const Json &data, const Json &items, const QString &token,
                 const QString &shopid, const QString &device)
{
    // The reply can come after the receipt is closed. Screen and navigator are guarded separately,
    // because one may outlive the other when the user has to be told.
    QPointer<Achat> self(achat);
    QPointer<Navigator> nav(Navigator::of(achat));
    // Without a token or a shop no request is attempted. The change goes straight to the queue,
    // and the outcome shown depends on whether the queue accepted it.
    if (token.isEmpty() || shopid.isEmpty()) {
        Log::write(QStringLiteral("Erreur envoi facture: session absente"));
        FactureCommon::tellUnsent(
            achat, nav, OfflineWrite::queue(change) ? OfflineWrite::Outcome::Queued : OfflineWrite::Outcome::Lost);
        return;
    }
    ApiRequest request = ApiRequest::multipart(QStringLiteral("createFacture"));
    request.field(QStringLiteral("token"), token).field(QStringLiteral("shopid"), shopid);
    if (!device.isEmpty()) {
        request.field(QStringLiteral("device"), device);
        Log::write(QStringLiteral("📱 ✅ Toutes les informations du device ajoutées à la requête: ") + device);
    } else {
        Log::write(QStringLiteral("📱 ⚠️ Device info vide, non ajouté à la requête"));
    }
    // Taken from `data` rather than from the invoice, so the separate fields cannot differ from
    // the record inside the envelope.
    for (const char *key : factureMembers)
        request.field(QString::fromLatin1(key), JsonText::textOf(data, key));
    request.field(QStringLiteral("items"), JsonText::dumpText(items));
    request.field(QStringLiteral("data"), JsonText::dumpText(change.envelope()));
    request.timeout(Achat::answerTimeoutMs());
    OfflineWrite::Options options;
    options.logName = QStringLiteral("facture");
    // Confirmed only by an answer that names the change by a text "upid".
    options.requireUpid();
    options.accept = FactureCommon::confirmsCreation;
    options.acknowledgementInid = BusinessId::nextText();
    OfflineWrite::submit(
        change, request, nullptr,
        [self, nav](const OfflineWrite::Result &result) {
        if (result.sent())
            return;
        FactureCommon::tellUnsent(self, nav, result.outcome);
        // The reasons are tried in order: a timeout first, then an answer that was not accepted,
        // such as "réponse du serveur 500", and last the error of a request that got no answer.
        const QString error = result.reply.timedOut ? QStringLiteral("Timeout lors de l'envoi de la facture")
            : result.reply.answered()               ? QStringLiteral("réponse du serveur %1").arg(result.reply.status)
                                                    : result.reply.error;
        Log::write(QStringLiteral("Erreur _sendFactureToServer: ") + error);
        Log::write(QStringLiteral("Erreur envoi facture: ") + error);
        },
        options);
}

} // namespace achat_facture

// Makes sure the sale has an invoice, then opens it. An invoice already stored is reused;
// otherwise one is built from what the customer kept, stored, and sent or queued. Storing comes
// first because the change sent carries the local key that the store returns. A missing sale id,
// an unknown sale or a failed store stops everything before the view opens.
void Achat::createFactureFromVente(const QString &customerId, const ContactInfo &answer)
{
    const QString vid = m_state->valueText(QStringLiteral("vid"));
    // Shared by the failures below. It only reports, so each caller must return by itself.
    const auto failWith = [this](const QString &error) {
        Log::write(QStringLiteral("Erreur lors de la création de la facture: ") + error);
        if (StillShown::isShown(this)) {
            requestRedraw();
            showSnackBar(this, QStringLiteral("Erreur lors de la création de la facture: ") + error, SnackBar::Kind::Error, 3000);
        }
    };
    if (vid.isEmpty()) {
        failWith(QStringLiteral("Exception: VID de vente manquant"));
        return;
    }
    const QString saleType = m_state->valueText(QStringLiteral("type"), QStringLiteral("1"));
    // A missing answer becomes an empty list, from which every slot reads as empty.
    const QVariantList answerSlots = answer.value_or(QVariantList());

    // Searched again although handleFactureClick did so, because the picker has run in between.
    // Finding one here avoids a second invoice for the same sale.
    std::shared_ptr<AllFacture> facture = FactureCommon::factureOfSale(vid);
    if (facture) {
        achat_facture::adoptExisting(*facture, vid, customerId);
    } else {
        Preferences &prefs = Preferences::instance();
        const QString token = CurrentSession::token(prefs).value_or(QString());
        const QString shopid = CurrentSession::shopId(prefs).value_or(QString());
        const QString device = getDeviceInfoForRequest();
        const QDateTime now = Clock::now();
        // The invoice id is also its change id: from the one id generator.
        const QString t = BusinessId::nextText();

        // Looked up before anything is written, so an unknown sale leaves no invoice behind.
        const std::shared_ptr<AllVente> vente = achat_facture::saleOfVid(vid);
        if (!vente) {
            failWith(QStringLiteral("Exception: Vente non trouvée"));
            return;
        }
        // Repeated rows are removed before the amounts are worked out, so a line stored twice is
        // billed once.
        const FactureCommon::KeptSale kept = FactureCommon::keptOfSale(*vente, AchatDocuments::distinctSaleLines(vid));
        const Json items = achat_facture::billedItems(kept, vid);
        facture = achat_facture::newFacture(t, *vente, kept, customerId, token, now);
        const StoreResult<quint32> added = achat_facture::storeFacture(facture);
        // Stopping here keeps the service from receiving an invoice that this device does not
        // hold.
        if (!added.ok()) {
            failWith(added.errorString());
            return;
        }
        RecordChange change;
        change.upid = t;
        change.table = QStringLiteral("facture");
        change.action = QStringLiteral("create");
        // The key given by the local box, as text: key 12 is sent as "12".
        change.keyp = QString::number(added.value());
        const Json data = achat_facture::factureData(*facture, items);
        change.data = Json::array({data});
        change.auteur = token;
        // Nothing below looks at the outcome; the view opens even if the invoice is still waiting
        // to be sent.
        achat_facture::sendFacture(this, change, data, items, token, shopid, device);
    }

    // The invoice is already stored at this point, so leaving the receipt only cancels the opening
    // of the view.
    if (!StillShown::isShown(this))
        return;
    const FactureCustomer customer = customerOfAnswer(customerId, answerSlots);
    // Built now and copied into the timer, so the view shows the invoice as it stood here even if
    // the receipt's state changes during the delay.
    const QMap<QString, QString> viewData =
        factureViewData(*facture, vid, saleType, customer, false,
                        factureReduction(m_state->valueText(QStringLiteral("cpar")), *facture));
    QPointer<Achat> self(this);
    // The timer is tied to the receipt and does not fire once it is destroyed. The test inside
    // covers a receipt that still exists but is no longer shown.
    QTimer::singleShot(300, this, [self, viewData] {
        if (!self || !StillShown::isShown(self))
            return;
        self->m_state->loadItems();
        // A second reload of the lines, about 1.3 seconds after the first timer was set, skipped
        // if the receipt is no longer shown by then.
        QTimer::singleShot(1000, self, [self] {
            if (self && StillShown::isShown(self))
                self->m_state->loadItems();
        });
        self->requestRedraw();
        self->openFactureComplete(viewData);
    });
}

void Achat::openFactureComplete(const QMap<QString, QString> &factureData)
{
    // Where no navigator is found the call does nothing, and the page is not even created.
    if (Navigator *navigator = Navigator::of(this))
        navigator->push(new FactureComplete(factureData));
}
