#pragma once

#include "core/dates/clock.h"
#include "crm/credit/credit_balance.h"
#include "models/store/store_status.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <optional>

// What the credit customers screen lists: per tab (simple, convention,
// slate credit) the customers who owe money, grouped by the month of their
// latest credit sale, with the row, month and tab amounts. Built from one
// CreditBalance::portefeuille and one read of the users, whatever the
// number of tabs, months and rows.
namespace CreditTabs {

struct Entry {
    // The customer map handed to the account screen: uid, nom, key, total,
    // telephone and, once recounted, isCancelled.
    QVariantMap map;
    QString uid;
    qint64 total = 0;
    std::optional<bool> isCancelled;
    // The row: the name shown (capitals are the screen's), and whether the
    // row is drawn at all (a customer with neither name nor phone is not).
    QString displayName;
    bool drawn = true;
    qint64 amount = 0; // what remains to pay
};

struct Month {
    QString key;   // "2025-03"
    QString label; // "Mars 2025"
    QList<int> entries; // indexes into Tab::entries, in list order
    qint64 amount = 0;
};

struct Tab {
    QString label; // "Simples", "Convention", "Ardoise"
    QString title; // "Crédits Simples", ...
    bool slate = false;
    bool convention = false;
    QList<Entry> entries;
    QList<Month> months; // newest first
    qint64 total = 0;
};

struct Result {
    QList<Tab> tabs;
    bool hasConvention = false;
    bool hasArdoise = false;
};

// The seller filter: the preference uid (else token) when the role is "3".
std::optional<QString> filtreAuteur();
// "conventions_enabled_<shopid>".
bool conventionsEnabled();

// Every tab that exists; `today` gives the month of customers whose sale
// dates do not read.
StoreResult<Result> build(const std::optional<QString> &filtreAuteur, bool conventionsEnabled,
                          const QDate &today = Clock::today());

// "2025-03" → "Mars 2025"; anything that does not read comes back as given.
QString monthName(const QString &key);
// The title of the tab at `position` among the tabs that exist.
QString tabTitle(int position, bool conventionsEnabled, bool hasArdoise);

} // namespace CreditTabs
