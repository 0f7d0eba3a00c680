/*
 * Keeps one replaceable factory in a function-local static, constructed at first use, even during
 * static initialisation.
 */
#include "vente/vente_checkout.h"

namespace {

VenteCheckout::Factory &factory()
{
    static VenteCheckout::Factory f;
    return f;
}

} // namespace

void VenteCheckout::setFactory(Factory f)
{
    factory() = std::move(f);
}

std::unique_ptr<VenteCheckout> VenteCheckout::create()
{
    return factory() ? factory()() : nullptr;
}
