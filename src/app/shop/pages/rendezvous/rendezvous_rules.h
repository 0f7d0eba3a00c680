#pragma once

#include "models/organisation_records.h"
#include "models/people_records.h"
#include "platform/json.h"

#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <array>
#include <memory>
#include <optional>

// The rules of the appointment book that several screens share: statuses and
// colours, the month grid, date texts, names of clients and members, and the
// clean-up of answers that carry server warnings before their JSON.
namespace RendezVousRules {

// "planifie", empty or absent.
bool isPending(const std::optional<QString> &statut);
QString statusLabel(const std::optional<QString> &statut);
// The colour of a status when the appointment gives none of its own.
QColor statusColor(const std::optional<QString> &statut);
// A stored colour text: the first "#" becomes "0xFF", then the text is read
// as an integer (hexadecimal after "0x") whose low 32 bits are ARGB.
std::optional<QColor> parseColor(const QString &text);
// `couleur` when it reads, else the status colour.
QColor colorOf(const AllRendezVous &rdv);
// "#rrggbb", lower case.
QString colorText(const QColor &color);

// Rows of the month grid (weeks from Monday) and the day in one cell, 0 for
// an empty cell.
int gridRows(int year, int month);
int gridDay(int year, int month, int row, int column);

// When the body contains "<br />", everything before its first "{" is dropped.
QByteArray cleanWarnings(const QByteArray &body);

// The per-shop preference keys of the appointment book.
QString shopKey(const char *prefix, const QString &shopId);

// A name is usable unless it is empty, "aucun" or "null".
bool usableName(const std::optional<QString> &name);

// Users and configurations looked up by id and token, built once per load.
class NameIndex
{
public:
    void build(const QList<std::shared_ptr<AllUser>> &users, const QList<std::shared_ptr<AllConfig>> &configs);
    std::shared_ptr<AllUser> userByUid(const QString &uid) const { return m_byUid.value(uid); }
    // Card text of a client: its name, else "Client (UID: …)".
    QString clientCardText(const QString &clientId) const;
    // Name of a contact found by uid: nom, else telephone, else "Client".
    static QString contactName(const AllUser &user);
    // Details' value of the "Client" row.
    QString clientDetailText(const QString &clientId) const;
    // The member who takes an appointment, by token.
    QString memberName(const QString &token) const;

private:
    QHash<QString, std::shared_ptr<AllUser>> m_byUid;
    QHash<QString, std::shared_ptr<AllUser>> m_byToken;
    QHash<QString, std::shared_ptr<AllConfig>> m_configByUid;
};

} // namespace RendezVousRules
