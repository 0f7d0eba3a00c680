#include "dashboard/dashboard_provider.h"

void DashboardProvider::attach()
{
    m_attached = true;
}

void DashboardProvider::resetForShopChange()
{
    m_loading = true;
    emit changed();
}
