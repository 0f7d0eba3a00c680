#pragma once

#include <QSet>
#include <QString>

// Who recorded something, as the screens show it. A record's author is a
// user id, a phone number or the author's sign-in token, and a token is a
// secret: it is never shown. The signed-in user's own records show the
// user's name from the preferences ("nom", else "name") or "Moi", also when
// no user record holds that user (as right after a sign-in).
namespace AuthorLabel {

// The signed-in user's name from the preferences; empty when none is usable
// (absent, empty, "null" or "aucun").
QString signedInName();

// True when `id` is the signed-in user's uid or token.
bool isSignedInUser(const QString &id);

// Every id a record made by the user named `id` may carry as its author:
// `id` itself, and both the uid and the token when `id` is one of the
// signed-in user's (a sale records the token, a screen names the user by
// the uid). "The sales of this user" are those whose `auteur` is in it.
QSet<QString> authorIdsOf(const QString &id);

// What to show for an author that no user record names: the signed-in
// user's name or "Moi" for their own records, a phone number as written,
// `unknown` for anything else (another user's id or token).
QString fallback(const QString &id, const QString &unknown = QStringLiteral("Utilisateur"));

} // namespace AuthorLabel
