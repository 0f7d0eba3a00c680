#pragma once

class QWidget;

// The sale screens "Nouvelle vente" opens, one function each, so that each
// real screen is wired in here alone.
namespace SaleScreens {

// The sales counter, in a page of its own (not inside the restaurant screen).
QWidget *createCounter();
QWidget *createRestaurant();
QWidget *createServiceSale();

} // namespace SaleScreens
