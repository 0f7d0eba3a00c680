#pragma once

#include <QString>
#include <functional>

class QWidget;

// Screens that one area opens and an area above it owns: the owner installs
// how each is built when the library loads, so the opener needs neither its
// class nor its header.
namespace ScreenDoors {

enum class Door {
    PointsOfSale,      // "Points de vente"
    RestaurantTables,  // the tables of the restaurant
    ProductManagement, // "Gestion des produits"
    NewAppointment,    // a new appointment; argument: the customer's uid
    FeatureOptions,    // the shop's switches ("Options"), "Activer la caisse" first
    TableEdit,         // the edit dialog of a table (its covers); argument: its tabid
    Count
};

using Builder = std::function<QWidget *(const QString &argument)>;
void install(Door door, Builder build);
// The screen behind `door`; an empty page while none is installed, nothing
// when the argument names nothing the owner knows.
QWidget *build(Door door, const QString &argument = QString());

} // namespace ScreenDoors
