/*
 * Interprets the sign-in service's JSON answers and supplies the texts and settings the requests
 * need. The answers may carry the user's fields at the top level or inside `data`; userRecord()
 * picks the place and fromRecord() falls back to the top level field by field.
 * passwordLoginWrites() and otpWrites() turn the result into a list of preference writes and store
 * nothing themselves. The other readers decide whether a code, a new password or an existing one
 * is present in an answer.
 */
#include "registration/sign_in_answers.h"

#include "common/session/session.h"
#include "platform/settings.h"
#include "services/sync/row_values.h"

#include <QRegularExpression>

namespace SignInAnswers {

namespace {
namespace Key = CurrentSession::Key;

// Zero means no override, and the normal time limit applies.
int testTimeoutMs = 0;

const Json *member(const Json &object, const char *key)
{
    return RowValues::member(object, key);
}

// Tells a member with a value from one that is missing or explicitly null; both of those count as
// nothing.
bool isNonNull(const Json &answer, const char *key)
{
    const Json *value = member(answer, key);
    return value && !value->is_null();
}

// Read from the record first, then from the answer when the record holds nothing.
const Json *fromRecord(const Json &record, const Json &answer, const char *key)
{
    // The returned pointer leads into `record` or `answer`, so both must outlive its use. It may
    // be null, or point to a JSON null when the answer itself holds one; callers have to cope with
    // both.
    const Json *value = member(record, key);
    if (value && !value->is_null())
        return value;
    return member(answer, key);
}
} // namespace

// A missing service setting is reported first, since checking the connection would not help the
// user there.
QString unreachableText()
{
    const Settings &settings = Settings::instance();
    if (!settings.hasService())
        return settings.missingServiceText();
    return QStringLiteral("Aucune connexion internet. Veuillez vérifier votre connexion.");
}

// Only a positive override counts: 200 gives 200 ms, while 0 or a negative value gives the usual
// 15 seconds.
int requestTimeoutMs()
{
    return testTimeoutMs > 0 ? testTimeoutMs : 15000;
}

void setRequestTimeoutMsForTesting(int ms)
{
    testTimeoutMs = ms;
}

QString signature()
{
    return Settings::instance().value(QStringLiteral("TEVO_SIGNATURE"));
}

// Signs of refusal are weighed before signs of success, so {"success": true, "error": "x"} is
// refused. Flags count only with the right type: the text "true" in `success` is neither a yes nor
// a no.
bool acceptsCode(const Json &answer)
{
    if (!answer.is_object())
        return false;
    const Json *success = member(answer, "success");
    const Json *status = member(answer, "status");
    if ((success && success->is_boolean() && !success->get<bool>()) ||
        (status && status->is_string() && status->get<std::string>() == "error") || isNonNull(answer, "error"))
        return false;
    const Json *valid = member(answer, "valid");
    if ((success && success->is_boolean() && success->get<bool>()) || (valid && valid->is_boolean() && valid->get<bool>()) ||
        (status && status->is_string() && status->get<std::string>() == "success"))
        return true;
    // Without a clear flag, an answer that carries account data is taken as accepted. {"uid": "7"}
    // passes, {"uid": null} and {} do not.
    for (const char *key : {"id", "uid", "role", "data"}) {
        if (isNonNull(answer, key))
            return true;
    }
    return false;
}

// No `data`, or a null one, means the answer is itself the record. A `data` of another type, such
// as a list or a text, gives nothing, and the two write builders then give nothing as well.
std::optional<Json> userRecord(const Json &answer)
{
    const Json *data = member(answer, "data");
    if (!data || data->is_null())
        return answer;
    if (!data->is_object())
        return std::nullopt;
    return *data;
}

std::optional<AuthService::PreferenceWrites> passwordLoginWrites(const Json &answer, const QString &token)
{
    const std::optional<Json> record = userRecord(answer);
    if (!record)
        return std::nullopt;
    AuthService::PreferenceWrites writes;
    // A value that usable() turns down adds no entry to the list, rather than an empty one.
    auto text = [&](const QString &pref, const char *key) {
        if (auto value = AuthService::usable(fromRecord(*record, answer, key)))
            writes.append({pref, *value});
    };
    text(QStringLiteral("user_id"), "id");
    text(Key::uid, "uid");
    text(Key::role, "role");
    text(Key::userName, "nom");
    text(Key::userTelephone, "telephone");
    // The default picture's name is not treated as an avatar, so no entry is added for it.
    if (auto avatar = AuthService::usable(fromRecord(*record, answer, "avatar")); avatar && *avatar != u"default.png")
        writes.append({QStringLiteral("avatar"), *avatar});
    // Rights sent as an object are kept as JSON text, and rights sent as text go in as they are.
    // Other types are dropped here.
    if (const Json *droits = fromRecord(*record, answer, "droits")) {
        if (droits->is_object())
            writes.append({Key::userRights, JsonText::dumpText(*droits)});
        else if (auto value = droits->is_string() ? AuthService::usable(droits) : std::nullopt)
            writes.append({Key::userRights, *value});
    }
    text(Key::agent, "agent");
    // The token comes from the caller, not from the answer. It and the verified mark are added
    // even when the record gave no usable field.
    writes.append({Key::token, token});
    writes.append({Key::otpVerified, true});
    return writes;
}

// Unlike the password variant, this list holds neither the token nor the verified mark; it adds
// the address, the e-mail and the account's `acttif` value.
std::optional<AuthService::PreferenceWrites> otpWrites(const Json &answer)
{
    const std::optional<Json> record = userRecord(answer);
    if (!record)
        return std::nullopt;
    AuthService::PreferenceWrites writes;
    auto text = [&](const QString &pref, const char *key) {
        if (auto value = AuthService::usable(fromRecord(*record, answer, key)))
            writes.append({pref, *value});
    };
    text(Key::role, "role");
    text(Key::uid, "uid");
    text(QStringLiteral("user_id"), "id");
    text(Key::userName, "nom");
    text(Key::userTelephone, "telephone");
    text(QStringLiteral("adresse"), "adresse");
    text(QStringLiteral("email"), "email");
    if (auto avatar = AuthService::usable(fromRecord(*record, answer, "avatar")); avatar && *avatar != u"default.png")
        writes.append({QStringLiteral("avatar"), *avatar});
    text(Key::agent, "agent");
    if (const Json *droits = fromRecord(*record, answer, "droits")) {
        if (droits->is_object())
            writes.append({Key::userRights, JsonText::dumpText(*droits)});
        else if (auto value = AuthService::usable(droits))
            writes.append({Key::userRights, *value});
    }
    if (const Json *acttif = fromRecord(*record, answer, "acttif"); acttif && !acttif->is_null()) {
        // Both checks are needed before text is stored as a number: the pattern allows just digits
        // with an optional minus, and the conversion catches overflow. "1" is stored as the number
        // 1, "+1" stays text, and so does a run of 30 digits.
        static const QRegularExpression whole(QStringLiteral("^-?[0-9]+$"));
        if (acttif->is_number_integer()) {
            writes.append({QStringLiteral("user_acttif"), acttif->get<qint64>()});
        } else if (acttif->is_string()) {
            const QString text = JsonText::toQString(acttif->get<std::string>());
            bool ok = false;
            const qint64 number = text.toLongLong(&ok);
            if (ok && whole.match(text).hasMatch())
                writes.append({QStringLiteral("user_acttif"), number});
            else
                writes.append({QStringLiteral("user_acttif"), text});
        } else {
            writes.append({QStringLiteral("user_acttif"), RowValues::textForm(*acttif).value_or(QString())});
        }
    }
    return writes;
}

// When `data` is not an object, the answer stands in for the record, so a top-level password is
// still found.
std::optional<QString> passwordOf(const Json &answer)
{
    const std::optional<Json> record = userRecord(answer);
    return AuthService::usable(fromRecord(record ? *record : answer, answer, "password"));
}

// The flags are tried first; failing those, the word is looked for in `message` in any letter
// case, so "Success" counts.
bool passwordCreated(const Json &answer)
{
    if (!answer.is_object())
        return false;
    const Json *success = member(answer, "success");
    const Json *status = member(answer, "status");
    if (success && success->is_boolean() && success->get<bool>())
        return true;
    if (status && status->is_string() && status->get<std::string>() == "success")
        return true;
    const Json *message = member(answer, "message");
    return message && !message->is_null() &&
           RowValues::textForm(*message).value_or(QString()).toLower().contains(QStringLiteral("success"));
}

// Only a missing or null `nom` lets `name` in; an empty `nom` gives an empty result.
QString accountName(const Json &answer)
{
    const Json *nom = member(answer, "nom");
    const Json *value = nom && !nom->is_null() ? nom : member(answer, "name");
    if (!value || value->is_null())
        return {};
    return RowValues::textForm(*value).value_or(QString()).trimmed();
}

// The text "null" is treated like a real null, so neither counts as a code already set.
bool hasSecurityCode(const Json &answer)
{
    const Json *password = member(answer, "password");
    if (!password || password->is_null())
        return false;
    const QString text = RowValues::textForm(*password).value_or(QString());
    return !text.isEmpty() && text != QStringLiteral("null");
}

} // namespace SignInAnswers
