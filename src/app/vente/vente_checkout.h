#pragma once

#include <QWidget>
#include <functional>
#include <memory>

class Vente;

// The checkout's part of the counter screen. The counter places what it
// builds: the 500-pixel cart panel on the right of the wide layout, and the
// block under the cart lines of the narrow layout. The checkout module
// installs its factory once (a static registration in its own file, loaded
// with the library).
class VenteCheckout
{
public:
    virtual ~VenteCheckout() = default;

    // Wide layout, right panel (500 px): the cart lines (built with
    // Vente::buildSelectedProductCard, last added on top), the totals and the
    // payment controls. Built afresh when the current tab or its number of
    // lines changes; in between it follows VenteState::changed itself.
    virtual QWidget *buildPaymentSection(Vente &vente) = 0;
    // Narrow layout, bottom, only while the current tab has lines: the mobile
    // payment section when cash registers are on, else the totals and
    // payment block. Rebuilt at every redraw of the narrow layout.
    virtual QWidget *buildBottomBlock(Vente &vente) = 0;
    // The current tab's "Montant reçu" text changed.
    virtual void onMontantRecuChanged(Vente &vente) { (void)vente; }

    using Factory = std::function<std::unique_ptr<VenteCheckout>()>;
    static void setFactory(Factory factory);
    // The installed checkout; none when no checkout module is installed (the
    // counter then shows its cart without a payment part).
    static std::unique_ptr<VenteCheckout> create();
};
