#pragma once

#include "platform/json.h"
#include "ui/app_theme.h"

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QString>
#include <optional>
#include <vector>

struct ApiReply;

// One shop's recent activity as the service's "shopdetails" answer reports
// it (sales, credits, expenses, products), and the figures and history the
// console's page of that shop draws from it. Plain functions of their
// inputs: the answer is decoded and read on a worker, the figures are
// computed once per load.
namespace ShopActivity {

struct Lists {
    std::vector<Json> sales;
    std::vector<Json> credits;
    std::vector<Json> expenses;
    std::vector<Json> products;
};

struct Parsed {
    bool ok = false;
    QString error;          // the failure, for the log only
    Lists lists;
    QStringList warnings;   // one line per change record that could not be read
};

// The shop id of a shop map: `id`, else `shopid`, else empty.
QString shopIdOf(const Json &shop);

// The answer body read as one of the two shapes (an object of lists, or a
// change log of records); any other JSON value gives four empty lists.
Parsed parseAnswer(const QString &body, const QString &shopId);
// The same on a worker thread.
QFuture<Parsed> parseAnswerInWorker(const QString &body, const QString &shopId);
// The object shape and the change-log shape, for an answer already decoded.
Lists fromObject(const Json &answer);
Lists fromChangeLog(const Json &answer, const QString &shopId, QStringList *warnings = nullptr);

// The whole number of any JSON value: none 0, numbers truncated, texts read
// leniently.
qint64 toInt(const Json &value);

// "1 500", "-1 234 567"; the empty text and a text that is no number give 0.
QString formatAmount(const QString &text);
// dd/MM/yyyy, or the text unchanged when it is no date.
QString formatDate(const QString &text);

struct ChartPoint {
    QString label;
    double value = 0;
    ColorRole role = ColorRole::Info;
};

struct Stats {
    bool empty = true;
    qint64 totalVentes = 0;
    qint64 todayVentes = 0;
    qint64 weekVentes = 0;
    qint64 monthVentes = 0;
    qint64 totalClients = 0;
    qint64 totalProducts = 0;
    qint64 unpaidCredits = 0;
    double averageSale = 0;
    qint64 totalSalesCount = 0;
    QList<ChartPoint> chartData;
};

// The statistics of a loaded shop; `now` is the local moment of the
// computation. Empty when the shop id is empty or nothing was loaded.
Stats computeStats(const Json &shop, const Lists &lists, bool loaded, const QDateTime &now);
QList<ChartPoint> chartData(const std::vector<Json> &sales, const QDateTime &now);

// One history entry. `source` names the list it came from ("sales",
// "credits", "expenses", "products") and `key` its key there (vid, id or
// pid), so that a deletion removes that entry and no other.
struct Interaction {
    QString type;          // vente, credit, expense, credit_payment, product
    QString date;
    QString montant;
    QString description;
    QString mode;
    QString client;
    QString vid;
    QString id;
    QString recu;
    QString nom;
    QString quant;
    QString source;
    QString key;
    Hue hue = Hue::Blue;   // its kind's colour
    std::optional<QDateTime> when; // read once, for the sort
};

// "all", "vente", "credit" (with "credit_payment"), "expense", "product".
bool matchesFilter(const Interaction &interaction, const QString &filter);
// Every interaction of the lists, newest first, undated last (equal ones in
// the order they were built).
std::vector<Interaction> allInteractions(const Lists &lists);
// The first `cap` of `all` that pass `filter`.
std::vector<Interaction> filtered(const std::vector<Interaction> &all, const QString &filter, int cap = 50);

// The entry removed by a confirmed deletion: from its own list, by its own
// key. False when nothing matched.
bool removeInteraction(Lists &lists, const Interaction &interaction);

// A change sent to the service (a deletion, a product update) counts only
// when the service says it took it: a 200 that is not an HTML page and
// carries no failure marker ({success:false}, {status:"error"}, an error).
bool serviceConfirmed(const ApiReply &reply);

} // namespace ShopActivity
