#pragma once

#include <QObject>

// The root state holder of the dashboard figures. The figures come with the
// dashboard; for now it only keeps its loading state.
class DashboardProvider : public QObject
{
    Q_OBJECT
public:
    explicit DashboardProvider(QObject *parent = nullptr) : QObject(parent) {}

    bool isLoading() const { return m_loading; }
    bool isAttached() const { return m_attached; }

    // Starts following the sales, settlements, returns, registers and users.
    void attach();
    // Back to the loading state for the new shop.
    void resetForShopChange();

signals:
    void changed();

private:
    bool m_loading = true;
    bool m_attached = false;
};
