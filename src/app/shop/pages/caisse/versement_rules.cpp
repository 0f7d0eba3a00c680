/*
 * Decides which deposits a viewer sees, for which period and in what order, and writes and reads
 * back the hand-over text that names a recipient. filtered() passes the records through
 * isVisibleTo(), Dates::read() and inPeriod(), then sorts what remains with the newest first.
 * handOverMotif() writes the format that recipientOf() and cleanMotif() take apart, so the three
 * must change together. Nothing is kept between calls: the viewer and `now` come from the caller,
 * and the team is read again from the users box.
 */
#include "shop/pages/caisse/versement_rules.h"

#include "core/dates/dates.h"
#include "core/money/money.h"
#include "models/boxes.h"
#include "platform/log.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace VersementRules {

int roleNumber(const std::optional<QString> &role)
{
    if (!role)
        return 0;
    bool ok = false;
    const int value = role->trimmed().toInt(&ok);
    return ok ? value : 0;
}

bool isVisibleTo(const Viewer &viewer, const std::optional<QString> &auteur)
{
    if (roleNumber(viewer.role) >= 4)
        return true;
    if (!auteur)
        return false;
    return (viewer.uid && *auteur == *viewer.uid) || (viewer.token && *auteur == *viewer.token);
}

bool inPeriod(const QDateTime &date, int period, const QDateTime &now)
{
    const QDate day = date.date();
    const QDate today = now.date();
    switch (period) {
    case Today:
        return day == today;
    case Week: {
        // dayOfWeek() runs from 1 on Monday to 7 on Sunday: on a Wednesday 1 - 3 goes back two
        // days, on a Monday nothing is taken off.
        const QDate monday = today.addDays(1 - today.dayOfWeek());
        // The day's midnight is compared, not its time, so a deposit dated later today counts
        // while one dated tomorrow does not. Month and Year have no such upper bound.
        return day >= monday && QDateTime(day, QTime(0, 0)) <= now;
    }
    case Month:
        return day.year() == today.year() && day.month() == today.month();
    case Year:
        return day.year() == today.year();
    default:
        return false;
    }
}

template <class T>
QList<std::shared_ptr<T>> filtered(const QList<std::shared_ptr<T>> &records, const Viewer &viewer, int period,
                                   const QDateTime &now)
{
    // Keeps the parsed date beside its record, so that sorting does not parse the text again at
    // each comparison.
    struct Dated {
        QDateTime when;
        std::shared_ptr<T> record;
    };
    std::vector<Dated> kept;
    for (const auto &record : records) {
        if (!record || !isVisibleTo(viewer, record->auteur))
            continue;
        const QString text = record->date.value_or(QString());
        if (text.isEmpty())
            continue;
        const std::optional<QDateTime> when = Dates::read(text);
        if (!when || !inPeriod(*when, period, now))
            continue;
        kept.push_back({*when, record});
    }
    // Newest first; the stable sort leaves deposits of the same instant in the order of the list
    // received.
    std::stable_sort(kept.begin(), kept.end(), [](const Dated &a, const Dated &b) { return a.when > b.when; });
    QList<std::shared_ptr<T>> out;
    for (const Dated &d : kept)
        out.append(d.record);
    return out;
}

// The template's body is in this .cpp, so other sources can link only the two types instantiated
// here. A third record type needs its own line.
template QList<std::shared_ptr<VersementRecette>> filtered(const QList<std::shared_ptr<VersementRecette>> &,
                                                           const Viewer &, int, const QDateTime &);
template QList<std::shared_ptr<VersementBanque>> filtered(const QList<std::shared_ptr<VersementBanque>> &,
                                                          const Viewer &, int, const QDateTime &);

QString periodLabel(int period)
{
    switch (period) {
    case Today:
        return QStringLiteral("Aujourd'hui");
    case Week:
        return QStringLiteral("Cette semaine");
    case Month:
        return QStringLiteral("Ce mois");
    default:
        return QStringLiteral("Cette année");
    }
}

QString periodChipLabel(int period)
{
    switch (period) {
    case Today:
        return QStringLiteral("Aujourd'hui");
    case Week:
        return QStringLiteral("Semaine");
    case Month:
        return QStringLiteral("Mois");
    default:
        return QStringLiteral("Année");
    }
}

QString memberDisplayName(const AllUser &user)
{
    const QString nom = user.nom.value_or(QString());
    if (!nom.isEmpty() && nom != QStringLiteral("aucun") && nom != QStringLiteral("null"))
        return nom;
    const QString phone = user.telephone.value_or(QString());
    if (!phone.isEmpty())
        return phone;
    return QStringLiteral("Utilisateur ") + user.uid.value_or(QString());
}

QList<std::shared_ptr<AllUser>> teamMembers()
{
    QList<std::shared_ptr<AllUser>> members;
    auto users = Boxes::getUsers();
    if (!users.ok()) {
        Log::error(QStringLiteral("Erreur lors de la récupération des membres de l'équipe: ") + users.errorString());
        return members;
    }
    for (const auto &user : users.value().values()) {
        // "3.1" reads as 0 here, so members with that role are left out along with those below 3.
        if (!user || roleNumber(user->role) < 3)
            continue;
        // An absent or empty flag counts as active; a value other than "1", such as "0", excludes
        // the member.
        const QString actif = user->actif.value_or(QString());
        if (actif != QStringLiteral("1") && !actif.isEmpty())
            continue;
        members.append(user);
    }
    // Members without a name come first. The comparison is by character code, so a lower-case name
    // sorts after the capitals.
    std::stable_sort(members.begin(), members.end(), [](const auto &a, const auto &b) {
        return a->nom.value_or(QString()) < b->nom.value_or(QString());
    });
    return members;
}

QString handOverMotif(const AllUser &member, const QString &note)
{
    QString motif = QStringLiteral("DEST_UID:") + member.uid.value_or(QString()) + QStringLiteral("|À: ") +
                    memberDisplayName(member);
    const QString trimmed = note.trimmed();
    if (!trimmed.isEmpty())
        motif += QStringLiteral(" | ") + trimmed;
    return motif;
}

QString recipientOf(const QString &motif)
{
    if (!motif.startsWith(QStringLiteral("DEST_UID:")))
        return QString();
    const QStringList pieces = motif.split(u'|');
    if (pieces.size() < 2)
        return QString();
    const QString uid = pieces.first().mid(QStringLiteral("DEST_UID:").size());
    // The name is looked up again by uid instead of being read from the motif, so a renamed member
    // appears under the current name. The uid alone is shown when the member or the box cannot be
    // read.
    auto users = Boxes::getUsers();
    if (users.ok()) {
        for (const auto &user : users.value().values()) {
            if (user && user->uid.value_or(QString()) == uid)
                return memberDisplayName(*user);
        }
    }
    return QStringLiteral("Utilisateur ") + uid;
}

QString cleanMotif(const QString &motif)
{
    if (!motif.startsWith(QStringLiteral("DEST_UID:")))
        return motif;
    const QStringList pieces = motif.split(u'|');
    if (pieces.size() < 2)
        return motif;
    QString rest = pieces.mid(1).join(u'|');
    // Removes the recipient only when a note follows it: "À: Awa | caisse" becomes "caisse", while
    // "À: Awa" has no second bar and stays whole.
    static const QRegularExpression recipient(QStringLiteral("^À: [^|]+\\s*\\|\\s*"));
    rest.remove(recipient);
    return rest;
}

} // namespace VersementRules
