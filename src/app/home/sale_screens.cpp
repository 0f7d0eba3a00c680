/*
 * Builds the sale pages, a new widget at each call. No parent is passed, so the caller has to give
 * the page one or delete it.
 */
#include "home/sale_screens.h"

#include "models/organisation_records.h"
#include "models/product_record.h"
#include "models/table_records.h"
#include "platform/json.h"

#include <QList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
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
