#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

class DashboardProvider;
class Navigator;
class ProductListNotifier;
class VenteCartProvider;
class VenteProvider;
class VenteUiProvider;

// The root of the running application: the five root state holders, shared
// by every screen below, and the application view (a navigator on the
// global key) whose look follows the theme mode.
class RootView : public QWidget
{
    Q_OBJECT
public:
    // `signedIn` picks the first screen: Home (given `typebise`) or Begin.
    RootView(bool signedIn, const std::optional<QString> &typebise, QWidget *parent = nullptr);
    ~RootView() override;

    // The root view holding `context`, else the one alive.
    static RootView *of(const QWidget *context = nullptr);

    // Each is created on its first read and lives as long as this view.
    ProductListNotifier *productListNotifier();
    DashboardProvider *dashboardProvider();
    VenteProvider *venteProvider();
    VenteCartProvider *venteCartProvider();
    VenteUiProvider *venteUiProvider();

    Navigator *navigator() const { return m_navigator; }
    // How many times the look was applied (once at start, then per mode change).
    int themeApplications() const { return m_themeApplications; }

private:
    void applyTheme();
    void installShopChangeResets();

    Navigator *m_navigator = nullptr;
    ProductListNotifier *m_productList = nullptr;
    DashboardProvider *m_dashboard = nullptr;
    VenteProvider *m_vente = nullptr;
    VenteCartProvider *m_venteCart = nullptr;
    VenteUiProvider *m_venteUi = nullptr;
    int m_themeApplications = 0;
};
