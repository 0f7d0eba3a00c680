#pragma once

#include "platform/json.h"
#include "shop/pages/admin/console/super_admin_activity_report.h"
#include "ui/app_theme.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// What the console's shops and overview tabs show of the statistics, kept
// apart from the widgets so that it can be checked and timed on its own.
namespace AdminConsoleRules {

// The map entries of the statistics' `shops` (none when it is not a list).
std::vector<const Json *> shopsOf(const Json &stats);
// Every entry of `shops`, maps or not.
int shopEntryCount(const Json &stats);

// `id`, else `shopid` when `id` is missing, as text; nothing when empty.
std::optional<QString> shopIdFromData(const Json &shop);
// `shopId`, else `shopid`, of an appointment or a note; nothing when empty.
std::optional<QString> shopIdFromAgendaItem(const Json &item);

// The shops whose lower-cased name, phone or address contains the
// lower-cased query (an empty query keeps all), in their order.
std::vector<const Json *> filterShops(const std::vector<const Json *> &shops, const QString &query);

// The list's order: dated shops first, newest creation first; then the
// others by lower-cased name, descending (a missing name last). A strict
// weak order, kept stable for equal shops.
struct ShopSortKey {
    bool dated = false;
    qint64 creationMicros = 0;
    QString name;
};
ShopSortKey sortKeyOf(const Json &shop);
bool shopComesBefore(const ShopSortKey &a, const ShopSortKey &b);

// The shops sorted once per change of the statistics, then filtered per
// keystroke without sorting again.
class ShopList
{
public:
    void setStats(const Json &stats);
    const std::vector<const Json *> &sorted() const { return m_sorted; }
    std::vector<const Json *> filtered(const QString &query) const;

private:
    std::vector<const Json *> m_sorted;
    std::vector<QString> m_haystacks; // name, phone and address, lower-cased
};

// Notes and upcoming appointments per shop, counted once per change of the
// agenda or the notes rather than once per card.
struct ShopFollowUp {
    int noteCount = 0;
    std::optional<QDateTime> lastNoteDate;
    int rdvCount = 0;
    std::optional<QDateTime> nextRdvDate;
};
class FollowUpIndex
{
public:
    // `today`: appointments on that day or later are upcoming.
    void rebuild(const std::vector<Json> &events, const std::vector<Json> &notes, const QDate &today);
    ShopFollowUp forShop(const std::optional<QString> &shopId) const;
    QDate builtFor() const { return m_today; }

private:
    struct Counts {
        int notes = 0;
        std::optional<ConsoleInstant> lastNote;
        int rdv = 0;
        std::optional<ConsoleInstant> nextRdv;
    };
    QHash<QString, Counts> m_byShop;
    QDate m_today;
};
// `eventDate`, else `date`, of an appointment.
std::optional<QDateTime> eventDateFromEvent(const Json &event);
bool isUpcomingEvent(const Json &event, const QDate &today);

// "Note" / "3 notes" (or "RDV" / "3 RDV"), then " · " and the date
// ("dd/MM/yy" compact, else "dd MMM yyyy", French); empty below 1.
QString noteBadgeText(int count, const std::optional<QDateTime> &date, bool compact);
QString rdvBadgeText(int count, const std::optional<QDateTime> &date, bool compact);
// "5/3/2024" for an ISO creation, else the text unchanged.
QString formatCreationDate(const QString &text);
// "tel:" and the digits and "+" of the phone; empty when none is left.
QString telLink(const QString &phone);

// A shop silent for more than 48 hours, or that never sold.
struct InactivityEntry {
    const Json *shop = nullptr;
    std::optional<qint64> hoursSinceLastSale;
    std::optional<ConsoleInstant> lastSaleDate;
};
// Longest silence first, shops with no readable sale at the top.
std::vector<InactivityEntry> inactiveShops(const Json &stats, const QDateTime &now);
// "Aucune vente" or "Aucune vente depuis 3 jours".
QString silenceText(const InactivityEntry &entry);
// "Dernière vente: 05/01/2024 à 10:00" or "Aucune vente enregistrée".
QString lastSaleLine(const InactivityEntry &entry);

// One chart point, in the colour of a role.
struct ChartData {
    QString label;
    qint64 value = 0;
    ColorRole role = ColorRole::Info;
};
// "Utilisateurs" (every shop's members) then "Boutiques" (every entry).
QList<ChartData> platformTotals(const Json &stats);
// Twelve months, oldest first, the current month of `today` last.
QList<ChartData> newShopsPerMonth(const Json &stats, const QDate &today);
// "+25.0%" / "-50.0%"; `rising` false when the last month is below the first.
struct Change {
    QString text;
    bool rising = true;
};
Change changeOverPeriod(const QList<ChartData> &months);

} // namespace AdminConsoleRules
