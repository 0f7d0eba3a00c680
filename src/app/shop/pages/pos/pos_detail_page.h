#pragma once

#include "models/organisation_records.h"
#include "models/payment_records.h"
#include "models/sale_records.h"
#include "shop/pages/pos/pos_indexes.h"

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

// Readings the detail tabs share.
namespace PosDetail {

// Blanks removed, "," read as "."; a real number, 0 when it does not read.
double parseAmount(const QString &text);
// The display name of a user reference: the user whose uid or own token it
// is; "Inconnu" when empty, "Utilisateur" when no user has a name for it.
QString getUserName(const std::optional<QString> &reference, const QList<std::shared_ptr<AllUser>> &users);
// A date text as ISO 8601 ("yyyy-MM-dd", with " " or "T" and a time).
std::optional<QDateTime> readIso(const QString &text);

using Caisses = QList<std::shared_ptr<AllCaisse>>;
using Sales = QList<std::shared_ptr<AllVente>>;

// One record per session (its closing record, else its latest opening record).
Caisses oneCardPerCaisseSession(const Caisses &records);
struct SessionWindow {
    std::optional<QDateTime> opening, closing;
    // The same two times as wall clocks, for the many sales tested against them.
    std::optional<PosIndexes::WallClock> openingAt, closingAt;
    bool holds(PosIndexes::WallClock at) const { return (!openingAt || at >= *openingAt) && (!closingAt || at <= *closingAt); }
};
SessionWindow openingAndClosingTimes(const QString &cid, const Caisses &records);
std::pair<std::shared_ptr<AllCaisse>, std::shared_ptr<AllCaisse>> openingAndClosingRecords(const QString &cid,
                                                                                            const Caisses &records);
double soldeClotureFromRecord(const AllCaisse &closing);

// [start, end) of "today", "week" or "month" around `now`; none otherwise.
std::pair<std::optional<QDateTime>, std::optional<QDateTime>> dateRangeForPeriod(const std::optional<QString> &period,
                                                                                const QDateTime &now);
bool venteMatchesSearch(const AllVente &vente, const QString &text);
// A customer by his id or token; "—" for none, the text itself when unknown.
QString userNameByClient(const std::optional<QString> &client, const QList<std::shared_ptr<AllUser>> &users);
QString modeLabel(const QString &mode);

// Whether a team member may work at `pointId` (its id list or its rights
// name it); unreadable texts name no point.
bool isAuthorizedFor(const AllUser &user, const QString &pointId);
QList<std::shared_ptr<AllUser>> authorizedUsers(const QList<std::shared_ptr<AllUser>> &users, const QString &pointId);
// Active sellers (role "3") not yet at the point, by name.
QList<std::shared_ptr<AllUser>> sellersNotIn(const QList<std::shared_ptr<AllUser>> &users, const QString &pointId);
// Adds the point to the user's id list and to the list of its rights
// (fresh JSON when either text is unreadable).
void addPointTo(AllUser &user, const QString &pointId);

// What one session card shows.
struct SessionFigures {
    bool open = false;
    SessionWindow window;
    double soldeOuverture = 0;
    std::optional<double> soldeCloture;
    double ventes = 0;   // the session user's paid sales in the window
    double depenses = 0; // every expense of the point in the window
};
// A sale as the session figures read it: its ISO date-time (readIso) and its amount.
struct TimedSale {
    std::optional<PosIndexes::WallClock> at;
    double amount = 0;
};
using TimedSales = QList<TimedSale>;
TimedSale timedSale(const AllVente &vente);
// `paidByAuthor` holds the point's paid sales grouped by author.
SessionFigures sessionFigures(const AllCaisse &session, const Caisses &pointRecords, const TimedSales &pointExpenses,
                              const QHash<QString, TimedSales> &paidByAuthor);
// The paid sales of the point that a listed session of their author covers, each once.
double montantVentesPourCaisses(const Caisses &shown, const Caisses &pointRecords,
                                const QHash<QString, TimedSales> &paidByAuthor);

} // namespace PosDetail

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
    struct Records;
    Records &records();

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
    std::unique_ptr<Records> m_records;
    QTimer m_pending;
};
