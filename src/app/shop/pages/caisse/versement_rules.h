#pragma once

#include "models/payment_records.h"
#include "models/people_records.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

// The rules of the deposits screen and its two forms: who sees which
// deposits, the period filter, the hand-over motif and the member names.
namespace VersementRules {

enum Period { Today = 0, Week = 1, Month = 2, Year = 3 };

// Whose deposits the signed-in user sees.
struct Viewer {
    std::optional<QString> role;
    std::optional<QString> uid;
    std::optional<QString> token;
};

// A role text read as a whole number; anything else ("3.1", absent) is 0.
int roleNumber(const std::optional<QString> &role);

// Role 4 and above sees every deposit; below, only their own (by uid or
// token), and none while neither is known.
bool isVisibleTo(const Viewer &viewer, const std::optional<QString> &auteur);
// Whether a parsed date falls in the period, against `now`.
bool inPeriod(const QDateTime &date, int period, const QDateTime &now);

template <class T>
QList<std::shared_ptr<T>> filtered(const QList<std::shared_ptr<T>> &records, const Viewer &viewer, int period,
                                   const QDateTime &now);

QString periodLabel(int period);       // "Aujourd'hui", "Cette semaine", ...
QString periodChipLabel(int period);   // "Aujourd'hui", "Semaine", "Mois", "Année"

// "nom" unless empty, "aucun" or "null"; else the phone; else "Utilisateur <uid>".
QString memberDisplayName(const AllUser &user);
// Active users of role 3 and more, sorted by name.
QList<std::shared_ptr<AllUser>> teamMembers();

// "DEST_UID:<uid>|À: <name>[ | <note>]"
QString handOverMotif(const AllUser &member, const QString &note);
QString recipientOf(const QString &motif);
QString cleanMotif(const QString &motif);

} // namespace VersementRules
