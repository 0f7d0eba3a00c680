#pragma once

#include "models/location_records.h"
#include "shop/pages/locations/location_index.h"

#include <QList>
#include <QWidget>
#include <memory>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// The shop's stock locations, one card each with its products, stock and
// transfers figures; opens a location, the create form and the dispatch of
// stock that no location holds yet.
class LocationsPage : public QWidget
{
    Q_OBJECT
public:
    explicit LocationsPage(QWidget *parent = nullptr);

    // Re-reads every location (sorted by name, code unit by code unit) and
    // the figures' indexes, then redraws.
    void loadLocations();
    const QList<std::shared_ptr<Location>> &locations() const { return m_locations; }
    const LocationIndex &index() const { return m_index; }

    // Columns of the grid for a body of `bodyWidth`, 0 for the list.
    static int gridColumns(bool desktop, double bodyWidth, double horizontalPadding);

    void showAddLocationDialog();
    void openDetail(const std::shared_ptr<Location> &location);
    void openDispatch();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();
    QWidget *buildCard(const std::shared_ptr<Location> &location, int position, bool grid);
    QWidget *buildEmptyState();
    void placeFab();

    QList<std::shared_ptr<Location>> m_locations;
    LocationIndex m_index;
    QScrollArea *m_scroll = nullptr;
    QPushButton *m_dispatch = nullptr;
    QLabel *m_placement = nullptr;
    QPushButton *m_fab = nullptr;
    int m_shownColumns = -1;
};
