#pragma once

#include "models/table_records.h"
#include "platform/json.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QGridLayout;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTimer;
class QVBoxLayout;
class Vente;

// The start screen of a restaurant: take-away on the embedded sales counter,
// or dine-in with the table grid (state, covers and amount of each table's
// open tab) under the strip of floating tables. A tap on a table opens its
// tab in the table-tab checkout, creating the tab first when it has none.
class Resto : public QWidget
{
    Q_OBJECT
public:
    enum Mode { DineIn = 0, TakeAway = 1 };

    explicit Resto(QWidget *parent = nullptr);
    ~Resto() override;

    int mode() const { return m_mode; }
    void setMode(int mode);

    // Stores a new open tab for `tabid`, sends it (or queues it when the
    // server does not confirm it), announces it over the socket and opens
    // the checkout on it. `done` gets the new tab (nullptr when nothing was
    // stored) once the checkout was pushed.
    void createVentab(const QString &tabid, const std::optional<Json> &initialSelected = std::nullopt,
                      std::function<void(std::shared_ptr<AllVentab>)> done = {});

    // Floating tables.
    QList<std::shared_ptr<AllVentab>> floatingVentabs() const;
    void createFloatingVentab(const Json &lines, std::function<void(std::shared_ptr<AllVentab>)> done = {});
    void openFloatingTableFlow();
    void assignFloatingToTable(const std::shared_ptr<AllVentab> &tab);
    // Moves the tab to the table (no request, no queued change), announces it.
    void moveFloatingTo(const std::shared_ptr<AllVentab> &tab, const AllTabale &table);

    // The physical tables shown (point of sale, store order).
    QList<std::pair<quint32, std::shared_ptr<AllTabale>>> visibleTables() const;
    // Σ round(prix × qt) of a tab's lines; nothing when the text is not a list.
    static std::optional<qint64> tabAmount(const std::optional<QString> &selecteds);
    static int gridColumns(int width);

    // Redraws from the boxes (also on the tables-changed signal).
    void rebuild();

signals:
    // A checkout was pushed on this tab.
    void ventabOpened(const QString &vtid);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void openVenteTab(const AllVentab &tab);
    void showTablePicker(const std::function<void(std::shared_ptr<AllTabale>)> &chosen);
    QWidget *buildTableCard(int position, quint32 key, const std::shared_ptr<AllTabale> &table);
    QWidget *buildFloatingCard(int position, const std::shared_ptr<AllVentab> &tab);
    void styleToggles();

    QList<std::shared_ptr<AllTabale>> m_tablesSnapshot;
    std::optional<QString> m_pointDeVenteId;
    int m_mode = TakeAway;
    QDateTime m_openedAt;
    int m_columns = 0;

    QPushButton *m_takeAwayToggle = nullptr;
    QPushButton *m_dineInToggle = nullptr;
    QPushButton *m_floatingButton = nullptr;
    QTimer *m_tablesChanged = nullptr;
    QStackedWidget *m_stack = nullptr;
    QPointer<Vente> m_vente;
    QWidget *m_dineIn = nullptr;
    QWidget *m_dineInContent = nullptr;
    QVBoxLayout *m_dineInLayout = nullptr;
};
