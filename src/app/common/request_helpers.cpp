/*
 * Prepares what is sent to the service and interprets what comes back. The device description is
 * read from the preferences, or built and stored, then sent as JSON text. Answers are first cut
 * down to their JSON part, then searched for a payment address or an error, and the error is
 * reworded for the user. Shop logos and avatars share two helpers that turn a stored reference
 * into one address, or into a list of addresses to try in order.
 */
#include "common/request_helpers.h"

#include "common/session/session.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "platform/settings.h"

#include <QRegularExpression>
#include <QSysInfo>

namespace {
const QString shopsFolder = QStringLiteral("/public/uploads/shops/");
const QString avatarFolder = QStringLiteral("/public/uploads/avatar/");

// Gives up only when both the host name and the kernel version are empty; one of them is enough to
// build a description, and the other values may then be empty strings.
std::optional<Json> currentDeviceDescription()
{
    const QString host = QSysInfo::machineHostName();
    const QString release = QSysInfo::prettyProductName();
    const QString kernel = QSysInfo::kernelVersion();
    const QString machine = QSysInfo::currentCpuArchitecture();
    const QByteArray uniqueId = QSysInfo::machineUniqueId();
    if (host.isEmpty() && kernel.isEmpty())
        return std::nullopt;
    Json device = Json::object();
    device["name"] = JsonText::toStd(host);
    device["systemName"] = "Linux";
    device["systemVersion"] = JsonText::toStd(release);
    device["model"] = JsonText::toStd(machine);
    device["localizedModel"] = JsonText::toStd(host);
    // Null instead of an empty string marks a machine without an id, and present() counts null as
    // missing.
    if (uniqueId.isEmpty())
        device["identifierForVendor"] = nullptr;
    else
        device["identifierForVendor"] = uniqueId.toStdString();
    device["isPhysicalDevice"] = true;
    // The colon is part of these key names, and the fallback description spells them the same way,
    // so both forms offer the same "utsname" keys.
    device["utsname.sysname:"] = "Linux";
    device["utsname.nodename:"] = JsonText::toStd(host);
    device["utsname.release:"] = JsonText::toStd(kernel);
    device["utsname.version:"] = JsonText::toStd(release);
    device["utsname.machine:"] = JsonText::toStd(machine);
    device["deviceBrand"] = JsonText::toStd(QSysInfo::productType());
    device["deviceModel"] = JsonText::toStd(machine);
    return device;
}

Json fallbackDeviceDescription()
{
    Json device = Json::object();
    device["name"] = "Unknown Device";
    device["systemName"] = "Unknown";
    device["systemVersion"] = "Unknown";
    device["model"] = "Unknown";
    device["localizedModel"] = "Unknown Device";
    device["identifierForVendor"] = "";
    device["isPhysicalDevice"] = false;
    for (const char *key : {"utsname.sysname:", "utsname.nodename:", "utsname.release:", "utsname.version:",
                            "utsname.machine:"})
        device[key] = "Unknown";
    return device;
}

bool present(const Json &map, const char *key)
{
    const auto it = map.find(key);
    return it != map.end() && !it->is_null();
}

// Strings come back without quotes, while other values come back as their JSON text, so the number
// 42 gives "42".
QString textForm(const Json &value)
{
    if (value.is_string())
        return JsonText::toQString(value.get_ref<const std::string &>());
    return JsonText::dumpText(value);
}

// Tests run from the most complete form to the least. With the shops folder, "logo.png" gets the
// base and the folder, "public/uploads/shops/logo.png" gets the base and a "/", and
// "/srv/www/public/uploads/shops/logo.png" loses "/srv/www" before the base is added. A blank
// reference or the default picture gives nothing, which leaves the caller to show its own
// placeholder.
std::optional<QString> resolveUploadUrl(const QString &reference, const QString &folder)
{
    const QString text = reference.trimmed();
    if (text.isEmpty() || text == u"default.png" || text.endsWith(u"/default.png"))
        return std::nullopt;
    if (text.startsWith(u"http://") || text.startsWith(u"https://"))
        return text;
    if (text.startsWith(u"//"))
        return QStringLiteral("https:") + text;
    const QString base = serviceBaseAddress();
    if (text.startsWith(folder))
        return base + text;
    if (text.startsWith(folder.mid(1)))
        return base + u'/' + text;
    const qsizetype at = text.indexOf(folder);
    // Position 0 was already handled by the startsWith test, so a match here has something in
    // front of it to cut off.
    if (at > 0)
        return base + text.mid(at);
    return base + folder + text;
}

// The resolved address comes first, then the bare file name in each folder, without duplicates.
// For the shop logo "logo.png" the resolved address equals the one built from the first folder, so
// the list holds three addresses and not four.
QStringList uploadCandidates(const QString &reference, const std::optional<QString> &resolved,
                             const QStringList &folders)
{
    QStringList list;
    const QString text = reference.trimmed();
    if (text.isEmpty() || text == u"default.png" || text.endsWith(u"/default.png"))
        return list;
    if (resolved && !resolved->isEmpty())
        list.append(*resolved);
    // Without a "/" lastIndexOf gives -1, so the whole text is the file name. A reference ending
    // in "/" has no file name and keeps only the resolved address.
    const QString fileName = text.mid(text.lastIndexOf(u'/') + 1);
    if (fileName.isEmpty() || fileName == u"default.png")
        return list;
    const QString base = serviceBaseAddress();
    for (const QString &folder : folders) {
        const QString url = base + folder + fileName;
        if (!list.contains(url))
            list.append(url);
    }
    return list;
}
} // namespace

QString serviceBaseAddress()
{
    const QUrl url = Settings::instance().apiUrl();
    if (url.isEmpty())
        return {};
    // Path, query and fragment go, so a configured address that ends in a path still yields the
    // bare origin. Callers add paths that begin with "/", which is why no slash may stay at the
    // end.
    return url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment).toString(QUrl::StripTrailingSlash);
}

// A stored description is reused only if it parses to an object with both "name" and "systemName".
// Any other stored text, be it empty, "{}", broken or in the older form with an "id", leads to a
// new description that replaces it.
Json getDeviceInfo()
{
    Preferences &prefs = Preferences::instance();
    const std::optional<QString> stored = CurrentSession::device(prefs);
    Log::write(QStringLiteral("📱 Device stocké : ") + stored.value_or(QStringLiteral("(null)")));
    if (stored && !stored->isEmpty() && *stored != u"{}") {
        QString error;
        const std::optional<Json> decoded = JsonText::parse(*stored, &error);
        if (!decoded) {
            Log::write(QStringLiteral("📱 ⚠️ Erreur lors du parsing du device existant: ") + error);
            Log::write(QStringLiteral("📱    Génération d'un nouveau device..."));
        } else if (decoded->is_object() && !decoded->empty() && decoded->contains("name")
                   && decoded->contains("systemName")) {
            Log::write(QStringLiteral("📱 Device existant : %1 / %2 %3 / %4")
                           .arg(JsonText::textOf(*decoded, "name"), JsonText::textOf(*decoded, "systemName"),
                                JsonText::textOf(*decoded, "systemVersion"), JsonText::textOf(*decoded, "model")));
            Log::write(QStringLiteral("📱 ") + JsonText::dumpText(*decoded));
            // Returned as stored, so later changes to the host name or kernel do not show up while
            // this description is kept.
            return *decoded;
        } else if (decoded->is_object() && present(*decoded, "id")) {
            // This branch only logs; like the other rejected forms, it goes on to the rebuild
            // below.
            Log::write(QStringLiteral("📱 ⚠️ Ancien format détecté, régénération avec nouveau format..."));
        }
    }
    Json device;
    if (auto current = currentDeviceDescription()) {
        device = std::move(*current);
    } else {
        Log::write(QStringLiteral("📱 ❌ Erreur lors de la récupération des informations du device: "
                                  "informations système indisponibles"));
        device = fallbackDeviceDescription();
    }
    // The fallback is stored too. It has both required keys, so later calls read it back instead
    // of asking the system again.
    CurrentSession::setDevice(JsonText::dumpText(device), prefs);
    return device;
}

QString getDeviceInfoForRequest()
{
    const QString text = JsonText::dumpText(getDeviceInfo());
    Log::write(QStringLiteral("📱 📤 Device préparé pour la requête : ") + text);
    return text;
}

// Text that is not JSON, or not a filled object, is taken to be the id itself. In an object the
// first non-null key wins, in the order "id", "uid", "device_id". A description built by
// getDeviceInfo() has none of them, so its full text is returned.
QString extractDeviceId(const std::optional<QString> &device)
{
    if (!device || device->isEmpty()) {
        Log::write(QStringLiteral("📱 🔍 ⚠️ Device vide ou null, retour d'une chaîne vide"));
        return {};
    }
    QString error;
    const std::optional<Json> decoded = JsonText::parse(*device, &error);
    if (!decoded) {
        Log::write(QStringLiteral("📱 🔍 ℹ️ Device n'est pas du JSON valide (erreur: ") + error + u')');
        return *device;
    }
    if (!decoded->is_object() || decoded->empty()) {
        Log::write(QStringLiteral("📱 🔍 ℹ️ Device n'est pas un Map valide, utilisation de la valeur brute"));
        return *device;
    }
    for (const char *key : {"id", "uid", "device_id"}) {
        if (present(*decoded, key))
            return textForm((*decoded)[key]);
    }
    return *device;
}

QString cleanJsonResponse(const QString &body)
{
    QString text = body.trimmed();
    // A body that opens with a tag is treated as an HTML page and given up at once, even if JSON
    // follows later. The removals below therefore serve markup that comes after other text.
    if (text.isEmpty() || text.startsWith(u'<'))
        return {};
    // Scripts and comments go before the bracket search because their own braces would move its
    // limits. The lazy match stops at the first closing tag, so JSON between two scripts survives.
    static const QRegularExpression script(QStringLiteral("<script\\b[^>]*>.*?</script>"),
                                           QRegularExpression::CaseInsensitiveOption
                                               | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression comment(QStringLiteral("<!--.*?-->"),
                                            QRegularExpression::DotMatchesEverythingOption);
    text.remove(script);
    text.remove(comment);
    text = text.trimmed();
    const qsizetype brace = text.indexOf(u'{');
    const qsizetype bracket = text.indexOf(u'[');
    // The JSON may open with either bracket, so the earlier one counts, and -1 means that kind is
    // absent. For "ok {"a":[1]} end" the brace at 3 wins over the bracket, and the cut runs to the
    // last "}".
    const qsizetype first = brace < 0 ? bracket : (bracket < 0 ? brace : qMin(brace, bracket));
    const qsizetype last = qMax(text.lastIndexOf(u'}'), text.lastIndexOf(u']'));
    // Also covers a closing bracket that stands before the opening one, as in "} {".
    if (first < 0 || last < 0 || first >= last)
        return {};
    return text.mid(first, last - first + 1).trimmed();
}

QString extractPaymentUrlFromServerResponse(const Json &response)
{
    if (!response.is_object())
        return {};
    // The order is the priority: addresses named for one payment service come before the general
    // ones, and "url" is last because it could name something else.
    static const char *const keys[] = {
        "stripe_checkout_url", "stripeCheckoutUrl", "card_url", "carte_url", "wave_launch_url", "waveLaunchUrl",
        "orange_money_launch_url", "orangeMoneyLaunchUrl", "paypal_launch_url", "paypalLaunchUrl", "link",
        "url_paiement", "urlPaiement", "payment_url", "paymentUrl", "launch_url", "launchUrl", "url",
    };
    // The answer itself is searched with all keys before the nested objects, so a top-level "url"
    // beats a "payment_url" inside "paiement". The pointers refer into the response, which must
    // outlive the search.
    std::vector<const Json *> places{&response};
    for (const char *name : {"paiement", "payment_api_response", "return", "userdata"}) {
        const auto it = response.find(name);
        if (it != response.end() && it->is_object())
            places.push_back(&*it);
    }
    for (const Json *place : places) {
        for (const char *key : keys) {
            const auto it = place->find(key);
            if (it == place->end() || it->is_null())
                continue;
            const QString url = textForm(*it).trimmed();
            // A blank value does not end the search; the next key is tried.
            if (!url.isEmpty())
                return url;
        }
    }
    return {};
}

// A missing "status" does not count as a failure, and neither does null or a text other than
// exactly "0". A non-null "error_type" is enough on its own, whatever the status says.
bool createVenteReportsPaymentError(const Json &response)
{
    if (!response.is_object())
        return false;
    if (present(response, "error_type"))
        return true;
    const auto it = response.find("status");
    return it != response.end()
           && ((it->is_number() && it->get<double>() == 0) || (it->is_string() && *it == "0")
               || (it->is_boolean() && !it->get<bool>()));
}

// Prefers a non-blank "message" and then takes "error" as it stands, even if blank. No value can
// mean either that no failure was reported or that the failure came without text, so callers who
// need the difference must ask createVenteReportsPaymentError().
std::optional<QString> extractCreateVenteError(const Json &response)
{
    if (!createVenteReportsPaymentError(response))
        return std::nullopt;
    if (present(response, "message")) {
        const QString message = textForm(response["message"]).trimmed();
        if (!message.isEmpty())
            return message;
    }
    if (present(response, "error"))
        return textForm(response["error"]);
    return std::nullopt;
}

QString formatPaymentErrorForUser(const QString &error)
{
    QString text = error.trimmed();
    if (text.isEmpty())
        return text;
    // The lowered copy is only for matching; the text returned keeps its own case.
    const QString lower = text.toLower();
    // Recognises the library's class name with either slash, or any "not found" message that
    // mentions Stripe, and hides the technical text from the user.
    if (lower.contains(u"stripe\\stripe") || lower.contains(u"stripe/stripe")
        || (lower.contains(u"stripe") && lower.contains(u"not found")))
        return QStringLiteral("Le paiement par carte est temporairement indisponible. Le service Stripe n'est pas "
                              "configuré sur le serveur.");
    if (lower.contains(u"wave") && lower.contains(u"not found"))
        return QStringLiteral("Le paiement Wave est temporairement indisponible.");
    // The prefix is 15 characters long, so "Erreur serveur: solde" becomes "Erreur: solde". The
    // number must change with the prefix.
    if (text.startsWith(u"Erreur serveur:"))
        text = (QStringLiteral("Erreur:") + text.mid(15)).trimmed();
    return text;
}

void logCreateVenteServerResponse(const QString &body, int status, const CreateVenteLogOptions &options)
{
    const QString shown = body.isEmpty() ? QStringLiteral("[VIDE]") : body;
    if (!options.skipRawLine)
        Log::write(QStringLiteral(">>> createVente RAW >>> [%1] ").arg(status) + shown);
    const QString frame = QStringLiteral("═══════════════════════════════════════════════════════");
    Log::write(frame);
    Log::write(QStringLiteral("📥 RÉPONSE SERVEUR - createVente"));
    Log::write(frame);
    Log::write(QStringLiteral("📊 Status Code: %1").arg(status));
    Log::write(QStringLiteral("📦 RÉPONSE BRUTE DU SERVEUR (%1 caractères):").arg(body.size()));
    Log::write(shown);
    // The cleaned body and the parsed JSON are logged only when the caller supplies them. An empty
    // cleaned body is still shown, as "[VIDE]", which tells it apart from one not given.
    if (options.cleanedBody) {
        Log::write(QStringLiteral("📦 Body nettoyé (%1 caractères):").arg(options.cleanedBody->size()));
        Log::write(options.cleanedBody->isEmpty() ? QStringLiteral("[VIDE]") : *options.cleanedBody);
    }
    if (options.parsedJson) {
        Log::write(QStringLiteral("✅ JSON complet:"));
        // Indents by two, keeps accented letters as they are, and replaces invalid UTF-8 where the
        // default handler would throw and let logging break the sale.
        Log::write(QString::fromStdString(options.parsedJson->dump(2, ' ', false, Json::error_handler_t::replace)));
    }
    Log::write(frame);
}

std::optional<QString> resolveShopLogoUrl(const std::optional<QString> &reference)
{
    if (!reference)
        return std::nullopt;
    return resolveUploadUrl(*reference, shopsFolder);
}

QStringList resolveShopLogoUrlCandidates(const std::optional<QString> &reference)
{
    if (!reference)
        return {};
    // The stored name is also tried in two other folders, after the address built from the usual
    // one.
    return uploadCandidates(*reference, resolveShopLogoUrl(reference),
                            {shopsFolder, QStringLiteral("/uploads/shops/"), QStringLiteral("/images/")});
}

std::optional<QString> resolveAvatarUrl(const QString &reference)
{
    return resolveUploadUrl(reference, avatarFolder);
}

QStringList resolveAvatarUrlCandidates(const QString &reference)
{
    return uploadCandidates(reference, resolveAvatarUrl(reference),
                            {avatarFolder, QStringLiteral("/uploads/avatar/")});
}

// Matches fixed, case-sensitive parts of messages about undecodable pictures; errors with other
// wording, such as a failed connection, are not benign.
bool isBenignShopLogoLoadError(const QString &error)
{
    return error.contains(u"EncodingError") || error.contains(u"cannot be decoded")
           || error.contains(u"Invalid image data");
}
