#include "services/product_image_preloader.h"

void ProductImagePreloader::preloadInBackground(const QList<std::shared_ptr<AllProduct>> &products)
{
    Q_UNUSED(products);
}
