#pragma once

#include <QWidget>
#include <memory>

class HorairesOuverturePageState;

// The booking settings of the shop: three booking switches, the weekly
// opening hours and the service categories, stored per shop and sent whole
// to the server on every change; and the sharing of the public booking link.
class HorairesOuverturePage : public QWidget
{
    Q_OBJECT
public:
    explicit HorairesOuverturePage(QWidget *parent = nullptr);
    ~HorairesOuverturePage() override;

    HorairesOuverturePageState &state() { return *m_state; }
    // 0 "Paramètres", 1 "Horaires", 2 "Catégorie service".
    int currentTab() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void build();
    void layoutDays();
    void refresh();
    void refreshSwitches();
    void refreshHours();
    void refreshCategories();
    void loadHoraires();
    void loadParametres();
    void loadCategoriesService();
    void logShopInfo();
    void selectTime(int day, bool opening);
    void saveHoraires();
    void saveParametres();
    void saveCategoriesService();
    void saveRdv(bool hoursFlag, bool settingsFlag, bool fromHoursTab);
    void onCalendarToggled(bool on);
    void onEquipeToggled(bool on);
    void onServiceToggled(bool on);
    void shareRendezVousLink();
    void showRequiredDialog(const QString &title, const QString &text, const QString &button, int tab);
    void showCategorieSheet();
    void editCategorie(int position);
    void cancelEditCategorie();
    void addOrUpdateCategorie(QWidget *sheet);
    void deleteCategorie(int position);

    std::unique_ptr<HorairesOuverturePageState> m_state;
};
