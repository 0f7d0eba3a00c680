#pragma once

#include "models/kitchen_records.h"
#include "platform/json.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QWidget;

// The counter's kitchen orders (restaurants): orders without a table, for
// the counter's point of sale.
namespace KitchenOrders {

// The newest order of the point of sale (by date text), or nothing.
std::shared_ptr<CommandeCuisine> findExisting(const std::optional<QString> &pointDeVenteId);
// Whether the order's items equal the cart lines (ids and quantity texts).
bool matchesForItems(const CommandeCuisine &order, const Json &lines);
bool hasTermineeByStatut(const Json &lines, const std::optional<QString> &pointDeVenteId);
bool isTermineeForItems(const Json &lines, const std::optional<QString> &vid,
                        const std::optional<QString> &pointDeVenteId);
// The laboratories serving the point of sale, else every laboratory.
QStringList laboratoireIds(const std::optional<QString> &pointDeVenteId);
// {nom, qt, prix, pid} per cart line, pid being the line's key.
Json itemsOf(const Json &lines);

// The order a tab sent from this counter, so that "Mettre à jour commande"
// changes it instead of sending a second one.
void rememberOrderOfTab(const QString &tabId, const QString &ccid);
std::shared_ptr<CommandeCuisine> orderOfTab(const QString &tabId);
void forgetTab(const QString &tabId);

enum class Button { Hidden, Passer, MettreAJour };
// What the kitchen-order button shows for a tab.
Button buttonFor(const Json &cartCopy, const Json &tabLines, const QString &tabId,
                 const std::optional<QString> &pointDeVenteId);

struct Sent {
    enum class Status { Nothing, NoPointDeVente, Sent, Failed };
    Status status = Status::Nothing;
    bool updated = false; // an earlier order of the tab was changed
    QString message;
    std::shared_ptr<CommandeCuisine> order;
};
// Writes (or updates) the tab's order, queues its change, announces it to
// the laboratories and starts the queue flush.
Sent send(const Json &lines, qint64 total, const QString &tabId, const std::optional<QString> &pointDeVenteId);

// The refusal of an order without a point of sale, for the window of
// `context`: what to set up, with the way to the points of sale.
void tellNoPointDeVente(QWidget *context, const QString &refusal);

} // namespace KitchenOrders
