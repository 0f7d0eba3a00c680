#pragma once

#include "platform/json.h"
#include "services/auth_service.h"

#include <QString>
#include <optional>

// What the sign-in screens read out of the service's answers, apart from
// the screens so that the rules can be checked on their own.
namespace SignInAnswers {

// The whole exchange of every sign-in request (connected, verifOtp,
// sendOtp, createPassword) is bounded by this.
int requestTimeoutMs();
void setRequestTimeoutMsForTesting(int ms); // 0 restores 15 s

// What a sign-in screen says when its service cannot be reached: with no
// service configured, that one is needed and where to give it; otherwise
// that the connection is missing.
QString unreachableText();

// The fixed text by which the service recognises this application's
// `connected` requests: the setting TEVO_SIGNATURE, never built in.
QString signature();

// A `verifOtp` answer that accepts the code. An explicit refusal (`success`
// false, `status` "error" or a non-null `error`) refuses whatever else the
// answer holds; otherwise `success` or `valid` true (booleans only),
// `status` "success", or a non-null `id`, `uid`, `role` or `data` accepts.
bool acceptsCode(const Json &answer);

// The user record of an accepted answer: `data` when present and not null,
// else the answer itself; nothing when `data` is neither an object nor null.
std::optional<Json> userRecord(const Json &answer);

// The writes of a security-code sign-in, in order, ending with `token` and
// `otp_verified`; nothing when the user record cannot be read.
std::optional<AuthService::PreferenceWrites> passwordLoginWrites(const Json &answer, const QString &token);
// The writes after an accepted one-time code; nothing when unreadable.
std::optional<AuthService::PreferenceWrites> otpWrites(const Json &answer);

// The `password` of an accepted one-time-code answer: from the user
// record, else the answer; usable text or nothing.
std::optional<QString> passwordOf(const Json &answer);

// A `createPassword` answer that says the code was stored.
bool passwordCreated(const Json &answer);

// The name of a `connected` answer: `nom`, else `name` when `nom` is
// absent or null; trimmed.
QString accountName(const Json &answer);
// The account has a security code: `password` present, not empty, not "null".
bool hasSecurityCode(const Json &answer);

} // namespace SignInAnswers
