#pragma once

#include "models/organisation_records.h"
#include "models/payment_records.h"
#include "models/sale_records.h"
#include "shop/pages/pos/pos_detail_figures.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QFrame;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QTabBar;
class QVBoxLayout;
class QPushButton;

// The screen of one point of sale: its figures and a tab per kind of record.
// Each tab is made once, when first shown; a change of its records or of a
// filter updates the figures and lists it shows, never makes it again.
class PosDetailPage : public QWidget
{
    Q_OBJECT
public:
    enum Tab { Details = 0, Caisses, Ventes, Credits, Ardoise, Depense, Produit, Service, Consommable, Laboratoires, Equipe };

    explicit PosDetailPage(std::shared_ptr<PointDeVente> point, QWidget *parent = nullptr);
    ~PosDetailPage() override;

    const PointDeVente &point() const { return *m_point; }
    void selectTab(int index);
    int currentTab() const;
    QPushButton *addMemberButton() const { return m_addMember; }

    // Filters of the "Caisses" tab.
    void setCaissesStatusFilter(std::optional<bool> status);
    void setCaissesUserFilter(std::optional<QString> author);

    // Filters of the "Ventes" and "Dépense" tabs ("today", "week", "month" or none).
    void setPeriodFilter(bool depense, std::optional<QString> period);
    void setUserFilter(bool depense, std::optional<QString> author);

    // Shows the current tab (made on its first showing) with the records
    // and filters as they are now.
    void refresh();

signals:
    // After team additions, with how many were sent to the service.
    void membersAdded(int count);

private:
    // A tab made once: its widget, what reads the records again and updates
    // it, and what filters its list again after its search text changed.
    struct View {
        QWidget *widget = nullptr;
        QLineEdit *search = nullptr;
        std::function<void()> update;
        std::function<void()> filter;
        bool stale = false;
    };
    View buildDetailsTab();
    View buildCaissesTab();
    View buildVentesTab(bool depense);
    View buildVentesListByType(bool ardoise);
    View buildProduitsListByType(int tab);
    View buildLaboratoiresTab();
    View buildEquipeTab();
    View buildUnavailableTab();
    QWidget *buildVenteCard(const AllVente &vente, const QList<std::shared_ptr<AllUser>> &users, QWidget *parent);
    // The list of sales of a tab, made as they scroll in (`empty` shown when
    // none); show(kept) lists the kept sales the tab's search finds and
    // gives their number and total to `counted`; filter() searches again.
    struct VenteList;
    std::shared_ptr<VenteList> buildVenteList(int tab, QWidget *empty, QWidget *parent,
                                              std::function<void(qsizetype, double)> counted);
    void showAddMemberSheet();
    void addPdvToUsers(const QList<std::shared_ptr<AllUser>> &users);
    QLineEdit *buildSearchField(int tab, const QString &hint, QWidget *parent, std::function<void()> filter);
    // The filter card of "Caisses", "Ventes" and "Dépense": search, title with the count (and
    // "Réinitialiser" when a filter is set), total, then a column of chips beside the user chips.
    struct FilterPanel;
    std::shared_ptr<FilterPanel> buildFilterPanel(const QString &name, int tab, const QString &hint, const QString &title,
                                                  std::function<void()> reset, const QString &leftTitle,
                                                  const QList<std::pair<QString, std::function<void()>>> &left,
                                                  QWidget *parent, std::function<void()> filter, QLineEdit **search);
    // Shows the panel's filters as they are: the reset button when one is
    // set, the chosen chip of the left column, and "Tous" then one chip per
    // author (by his name), made again only when the authors changed;
    // tapping a chosen author clears the choice.
    void showFilters(FilterPanel &panel, bool resettable, int leftChosen, const QStringList &authors,
                     const std::optional<QString> &chosen, std::function<void(std::optional<QString>)> choose);
    QWidget *buildCaisseCard(const std::shared_ptr<AllCaisse> &session, QWidget *parent);
    // The point's records, read once per state of their box.
    PosDetail::PointRecords &records();

    std::shared_ptr<PointDeVente> m_point;
    QTabBar *m_tabs = nullptr;
    QStackedWidget *m_stack = nullptr;
    QPushButton *m_addMember = nullptr;
    QHash<int, View> m_views;             // the tabs made so far
    QHash<int, QString> m_searchTexts;    // per tab
    std::optional<QString> m_ventesPeriodFilter, m_ventesUserFilter, m_depensePeriodFilter, m_depenseUserFilter;
    std::optional<bool> m_caissesStatusFilter;
    std::optional<QString> m_caissesUserFilter;
    QList<QMetaObject::Connection> m_listeners;
    std::unique_ptr<PosDetail::PointRecords> m_records;
    QTimer m_pending;
};
