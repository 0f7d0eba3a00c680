#include "home/sale_screens.h"

#include "home/placeholder_screens.h"
#include "vente/resto.h"
#include "vente/service_vente/service_vente_page.h"
#include "vente/vente.h"

namespace SaleScreens {

QWidget *createCounter()
{
    return new Vente(false);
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
