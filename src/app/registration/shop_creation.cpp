/*
 * Carries one shop creation from a signed-in session to a stored current shop. run() makes an
 * object that owns itself, and start() passes control along a chain of callbacks: connection
 * check, queue flush if there are entries, cleanup of the previous shop, the createShop request,
 * then created(). The order matters, because the queue has to leave before the cleanup and the new
 * shop's preferences are written after it. The session values read in start() and the form input
 * stay in members for the later steps. A run ends in fail() or created(), which report to the
 * caller and schedule the deletion.
 */
#include "registration/shop_creation.h"

#include "common/internet_helper.h"
#include "common/request_helpers.h"
#include "common/session/session.h"
#include "core/dates/clock.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "models/utility.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/sandbox/sandbox_service.h"
#include "services/shop_change_cleanup.h"
#include "services/stock/stock_service.h"
#include "services/updates_sync_service.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

// Tests for a missing reply before looking at the status, so a lost connection does not show up as
// a server error. A reply with status 500 gives "Erreur serveur (500)"; a 200 falls through to the
// text for an unusable answer.
QString formRequestFailureText(const ApiReply &reply)
{
    if (!reply.answered())
        return QStringLiteral("Pas de connexion Internet");
    if (reply.status != 200)
        return QStringLiteral("Erreur serveur (%1)").arg(reply.status);
    return invalidAnswerText();
}

// The pattern needs at least one character, so an empty id fails too. "shop_12" passes, while
// "<html>" or an id with a space inside does not.
bool ShopCreation::isUsableShopId(const QString &id)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]+$"));
    return pattern.match(id).hasMatch();
}

// A slash anywhere marks the value as a path, so "uploads/a.png" is returned unchanged. A bare
// "a.png" gets the configured host and the shop-pictures folder put in front.
QString ShopCreation::logoAddress(const QString &logo)
{
    if (logo.startsWith(QStringLiteral("http")) || logo.contains(u'/'))
        return logo;
    // The service host as configured (HTTPS in production).
    return serviceBaseAddress() + QStringLiteral("/public/uploads/shops/") + logo;
}

// Starts from the form's values and lets the answer replace them. Three shapes can give the id: an
// object with `shopid`, a JSON string, or the bare body. For example, the body 42 parses as a
// number, is neither object nor string, and so becomes the id "42". Whatever the shape, the id
// must pass isUsableShopId() at the end.
std::optional<ShopCreation::Created> ShopCreation::readAnswer(const QByteArray &body, const Input &input)
{
    Created shop;
    shop.nom = input.nom;
    shop.telephone = input.telephone;
    shop.adresse = input.adresse;
    const QString trimmed = QString::fromUtf8(body).trimmed();
    const std::optional<Json> parsed = JsonText::parse(trimmed);
    if (parsed && parsed->is_object()) {
        const Json &json = *parsed;
        const auto success = json.find("success");
        // Only a boolean false is a refusal here. A missing `success`, or one of another type,
        // leaves the decision to `shopid`.
        if (success != json.end() && success->is_boolean() && !success->get<bool>())
            return std::nullopt;
        // An object says which shop it made; without `shopid` it is some
        // other answer (an error page in JSON), not an id.
        const auto id = json.find("shopid");
        if (id == json.end() || !(id->is_string() || id->is_number_integer()))
            return std::nullopt;
        shop.shopId = JsonText::textOf(json, "shopid").trimmed();
        const auto shopIt = json.find("shop");
        if (shopIt != json.end() && shopIt->is_object()) {
            const Json &record = *shopIt;
            // A null member counts as absent, so the form's value stays; any other value in the
            // record replaces it.
            auto present = [&record](const char *member) -> std::optional<QString> {
                const auto it = record.find(member);
                if (it == record.end() || it->is_null())
                    return std::nullopt;
                return JsonText::textOf(record, member);
            };
            shop.nom = present("nom").value_or(shop.nom);
            shop.telephone = present("telephone").value_or(shop.telephone);
            shop.adresse = present("adresse").value_or(shop.adresse);
            shop.proprio = present("proprio");
            shop.creation = present("creation");
            // An empty logo is left unset, so that sendCreation() falls back to its own logo
            // reference through value_or().
            if (const std::optional<QString> logo = present("logo"); logo && !logo->isEmpty())
                shop.logo = logoAddress(*logo);
        }
        const auto update = json.find("update");
        if (update != json.end() && update->is_object()) {
            const auto upid = update->find("upid");
            // The date is read only beside a non-empty text `upid`; without that id both update
            // fields stay unset and created() leaves the stored update marks alone.
            if (upid != update->end() && upid->is_string() && !upid->get<std::string>().empty()) {
                shop.updateUpid = JsonText::toQString(upid->get<std::string>());
                if (update->contains("dateup") && !(*update)["dateup"].is_null())
                    shop.updateDateup = JsonText::textOf(*update, "dateup");
            }
        }
    } else if (parsed && parsed->is_string()) {
        shop.shopId = JsonText::toQString(parsed->get<std::string>()).trimmed();
    } else {
        // An HTML page lands here as well. It is logged, cut to 120 characters, and then turned
        // down by the id check because of its angle brackets.
        if (!parsed)
            Log::warn(QStringLiteral("Réponse serveur non-JSON ou format inattendu, utilisation des données du formulaire: ")
                      + trimmed.left(120));
        // A bare id (or a number): the body itself.
        shop.shopId = trimmed;
    }
    if (!isUsableShopId(shop.shopId))
        return std::nullopt;
    return shop;
}

// Existing points of sale count as success, so calling this again adds no second default. Only a
// box that cannot be opened or a failed write gives false.
bool ShopCreation::createDefaultPointDeVente(const QString &name, const QString &address, const QString &telephone)
{
    StoreResult<TypedBox<PointDeVente>> box = Boxes::getPointDeVentes();
    if (!box) {
        Log::error(QStringLiteral("Erreur lors de la création du point de vente par défaut: ") + box.errorString());
        return false;
    }
    if (!box.value().isEmpty()) {
        Log::info(QStringLiteral("Des points de vente existent déjà (%1)").arg(box.value().length()));
        return true;
    }
    Log::write(QStringLiteral("🏪 Création d'un point de vente par défaut: ") + name);
    auto record = std::make_shared<PointDeVente>();
    // The same id serves as the record's own field and as its key in the box; the two must stay
    // equal. The creation and update times likewise share one reading of the clock.
    const QString id = BusinessId::nextText();
    const QString now = Clock::now().toString(Qt::ISODateWithMs);
    record->pointDeVenteId = id;
    record->name = name;
    record->address = address;
    record->phone = telephone;
    record->description = QStringLiteral("Point de vente par défaut créé automatiquement");
    record->isActive = true;
    record->createdAt = now;
    record->updatedAt = now;
    if (const StoreStatus stored = box.value().put(StoreKey(id), record); !stored.ok()) {
        Log::error(QStringLiteral("Erreur lors de la création du point de vente par défaut: ") + stored.errorString());
        return false;
    }
    Log::ok(QStringLiteral("Point de vente par défaut créé: %1 (ID: %2)").arg(name, id));
    return true;
}

void ShopCreation::run(const Input &input, QObject *context, Done done)
{
    // The object has no parent and nobody else keeps a pointer to it. It lives across the
    // asynchronous steps until fail() or created() calls deleteLater(), so a new way out of the
    // chain must go through one of them.
    auto *creation = new ShopCreation(input, context, std::move(done));
    creation->start();
}

// m_hasContext remembers whether a context was given at all. The QPointer alone cannot tell "none
// given" from "destroyed since", as it is null in both cases.
ShopCreation::ShopCreation(Input input, QObject *context, Done done)
    : m_input(std::move(input)), m_context(context), m_hasContext(context != nullptr), m_done(std::move(done))
{
}

// Ends the run: logs, reports if the context still exists or none was given, and schedules the
// deletion. Callers must return straight after it, or the chain would go on after the failure was
// reported.
void ShopCreation::fail(const QString &failure)
{
    Log::warn(QStringLiteral("[CreateShop] Création interrompue: ") + failure);
    if (m_done && (!m_hasContext || m_context))
        m_done(false, failure);
    deleteLater();
}

void ShopCreation::start()
{
    const Preferences &prefs = Preferences::instance();
    // Token, previous shop id and device are copied now, before the cleanup runs, so the later
    // steps work from these members and do not read the session again.
    m_token = CurrentSession::token(prefs).value_or(QString());
    m_previousShopId = CurrentSession::shopId(prefs).value_or(QString());
    m_deviceId = extractDeviceId(CurrentSession::device(prefs));
    if (m_token.isEmpty()) {
        fail(QStringLiteral("Session introuvable. Reconnectez-vous."));
        return;
    }
    // Checked before the network and the queue are touched, so a form whose lists did not load
    // changes nothing on the device.
    if (m_input.cityId.isEmpty() || m_input.categoryId.isEmpty()) {
        fail(QStringLiteral("Liste des villes ou catégories indisponible. Réessayez."));
        return;
    }
    // `this` is handed over as the context of the call, as in the flush, cleanup and send steps,
    // because each callback uses the members.
    InternetHelper::instance().hasConnection(this, [this](bool connected) {
        // Offline the creation cannot succeed, and the previous shop's
        // queue could not be sent first: nothing is touched.
        if (!connected) {
            fail(QStringLiteral("Pas de connexion Internet"));
            return;
        }
        StoreResult<TypedBox<AllUpdate>> queue = Boxes::getUpdates();
        if (queue && !queue.value().isEmpty())
            pushPending();
        else
            clearPrevious();
    });
}

void ShopCreation::pushPending()
{
    UpdatesSyncService::PushOptions options;
    // The stamp travels as decimal text: 1500 becomes "1500", and an input that never set it gives
    // "0".
    options.upid = QString::number(m_input.screenStamp);
    options.device = m_deviceId;
    UpdatesSyncService::instance().flush(options, this, [this](UpdatesSyncService::Outcome outcome) {
        // An empty queue found by the flush is as good as a sent one. With any other outcome the
        // run stops before the cleanup, so the previous shop's data is still there for another
        // try.
        if (outcome != UpdatesSyncService::Outcome::Sent && outcome != UpdatesSyncService::Outcome::NothingToSend) {
            // The queue stays for its own shop; it must never leave under the new one.
            fail(QStringLiteral("Modifications en attente non envoyées. Réessayez."));
            return;
        }
        clearPrevious();
    });
}

void ShopCreation::clearPrevious()
{
    // An empty id is turned into "no previous shop", so the cleanup is not given an empty string
    // as if it were a shop. The request goes out from the cleanup's callback, not before.
    const std::optional<QString> previous =
        m_previousShopId.isEmpty() ? std::nullopt : std::optional<QString>(m_previousShopId);
    ShopChangeCleanup::clearAll(previous, true, this, [this] { sendCreation(); });
}

void ShopCreation::sendCreation()
{
    // The category id goes in `typebise` in both cases; a category made in the form adds its name
    // in a second field.
    ApiRequest request = ApiRequest::multipart(QStringLiteral("createShop"))
                             .field(QStringLiteral("token"), m_token)
                             .field(QStringLiteral("nom"), m_input.nom)
                             .field(QStringLiteral("telephone"), m_input.telephone)
                             .field(QStringLiteral("adresse"), m_input.adresse)
                             .field(QStringLiteral("typebise"), m_input.categoryId)
                             .field(QStringLiteral("ville"), m_input.cityId);
    if (!m_input.newCategoryName.isEmpty()) {
        request.field(QStringLiteral("createtypebise"), m_input.newCategoryName);
        Log::sent(QStringLiteral("Ajout de createtypebise (NOM de la catégorie): \"%1\"").arg(m_input.newCategoryName));
        Log::write(QStringLiteral("   typebise (ID): ") + m_input.categoryId);
    }
    // Kept as the local stand-by for the picture: the default name, or the image itself in base64
    // once the file has been read. created() saves it when the answer names no logo.
    QString logoReference = QStringLiteral("default.png");
    bool logoSent = false;
    if (m_input.logoPath && !m_input.logoPath->isEmpty()) {
        QFile file(*m_input.logoPath);
        // A missing or unreadable file does not stop the creation; it is logged and the shop goes
        // out with the default logo.
        if (!file.exists()) {
            Log::warn(QStringLiteral("Fichier image introuvable: ") + *m_input.logoPath);
        } else if (!file.open(QIODevice::ReadOnly)) {
            Log::error(QStringLiteral("Erreur lors de la préparation de l'image: ") + file.errorString());
        } else {
            const QByteArray bytes = file.readAll();
            QString name = QFileInfo(*m_input.logoPath).fileName();
            if (name.isEmpty())
                name = QStringLiteral("logo.png");
            request.file(QStringLiteral("logo"), name, bytes);
            logoReference = QString::fromLatin1(bytes.toBase64());
            logoSent = true;
            // The size is logged in units of 1024 bytes with two decimals, so 5120 bytes shows as
            // 5.00.
            Log::sent(QStringLiteral("Logo envoyé en multipart file: %1 (%2 KB)")
                          .arg(name, QString::number(bytes.size() / 1024.0, 'f', 2)));
        }
    }
    // Keeps to one `logo` part per request: the file when it was read, otherwise this text field.
    if (!logoSent)
        request.field(QStringLiteral("logo"), QStringLiteral("default.png"));

    ApiClient::instance().send(request, this, [this, logoReference](const ApiReply &reply) {
        // Covers a request without an answer too, since the failure text makes that distinction
        // itself.
        if (reply.status != 200) {
            fail(formRequestFailureText(reply));
            return;
        }
        Log::write(QStringLiteral("creation de la boutique ") + LogMask::masked(reply.text().left(500)));
        const std::optional<Created> shop = readAnswer(reply.body, m_input);
        if (!shop) {
            fail(invalidAnswerText());
            return;
        }
        created(*shop, shop->logo.value_or(logoReference));
    });
}

// Runs once the service has made the shop, so the local steps below log their failures and the run
// still reports success.
void ShopCreation::created(const Created &shop, const QString &logoReference)
{
    Preferences &prefs = Preferences::instance();
    if (shop.updateUpid) {
        prefs.setString(QStringLiteral("last_update_upid"), *shop.updateUpid);
        if (shop.updateDateup)
            prefs.setString(QStringLiteral("last_update_dateup"), *shop.updateDateup);
    }
    // The && chain stops at the first write that fails, and the ones after it are not tried. The
    // owner and creation date pass as done when the answer did not give them.
    const bool written = CurrentSession::setShopId(shop.shopId, prefs)
                         && CurrentSession::setRole(QStringLiteral("4"), prefs)
                         && prefs.setString(QStringLiteral("valid"), QStringLiteral("1"))
                         && CurrentSession::setMyShop(QStringLiteral("active"), prefs)
                         && Utility::saveImage(logoReference)
                         && CurrentSession::setShopName(shop.nom, prefs)
                         && CurrentSession::setShopPhone(shop.telephone, prefs)
                         && prefs.setString(QStringLiteral("ville"), m_input.cityId)
                         && CurrentSession::setShopAddress(shop.adresse, prefs)
                         && CurrentSession::setBusinessType(m_input.categoryId, prefs)
                         && (!shop.proprio || prefs.setString(QStringLiteral("proprio"), *shop.proprio))
                         && (!shop.creation || prefs.setString(QStringLiteral("shop_creation"), *shop.creation));
    if (!written)
        Log::error(QStringLiteral("[CreateShop] Préférences de la boutique non enregistrées: ") + prefs.errorString());
    if (!StockService::instance().createDefaultLocationAndDispatchStock())
        Log::warn(QStringLiteral("Erreur lors de la création de l'emplacement par défaut: emplacement non créé"));
    // Uses the names from the answer, which may differ from what was typed in the form.
    if (!createDefaultPointDeVente(shop.nom, shop.adresse, shop.telephone))
        Log::warn(QStringLiteral("Erreur lors de la création du point de vente par défaut: point de vente non créé"));
    SandboxService::enableForNewShop(shop.shopId);
    Log::ok(QStringLiteral("[CreateShop] Boutique %1 créée").arg(shop.shopId));
    // A form closed in the meantime only misses the report; the shop has been stored by then all
    // the same.
    if (m_done && (!m_hasContext || m_context))
        m_done(true, QString());
    deleteLater();
}
