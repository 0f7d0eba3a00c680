#include "home/sale_screens.h"

#include "home/placeholder_screens.h"

namespace SaleScreens {

QWidget *createCounter()
{
    return new VentePlaceholder(false);
}

QWidget *createRestaurant()
{
    return new Resto;
}

QWidget *createServiceSale()
{
    return new ServiceVentePage({});
}

} // namespace SaleScreens
