#pragma once

// Private to the expense screen's own files.

#include "core/dates/clock.h"
#include "crm/depense/depense.h"
#include "crm/depense/depense_ledger.h"

#include <QDate>
#include <QFrame>
#include <QPointer>
#include <QString>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTabBar;
class QVBoxLayout;
class QWidget;
class BottomSheet;
class VirtualCardGrid;

// One item of the list: a category header or an expense row.
struct DepenseListItem {
    bool header = false;
    QString groupKey;
    QString groupName;
    int groupCount = 0;
    qint64 groupSum = 0;
    DepenseRef depense;
};

class DepenseState
{
public:
    DepenseLedger ledger;
    bool filtersExpanded = false;

    // Entry.
    QDate entryDate = Clock::today();
    std::optional<QString> selectedCategoryId;
    std::optional<QString> justificatifPath;
    QString savedMotif;
    QString savedMontant;
    bool busy = false;

    // Chrome.
    QLabel *title = nullptr;
    QTabBar *tabs = nullptr;
    QLabel *monthName = nullptr;
    QLabel *monthFigures = nullptr;
    QWidget *filtersBar = nullptr;
    QVBoxLayout *filtersLayout = nullptr;
    QWidget *emptyState = nullptr;
    QLabel *emptyText = nullptr;
    VirtualCardGrid *list = nullptr;
    QList<DepenseListItem> items;
    bool lastCompact = false;

    // The open entry sheet.
    QPointer<BottomSheet> entrySheet;
    QPointer<QWidget> entryContent;
    QPointer<QLineEdit> motifField;
    QPointer<QLineEdit> montantField;
    QPointer<QLabel> motifError;
    QPointer<QLabel> montantError;
    QPointer<QPushButton> dateButton;
    QPointer<QPushButton> categoryButton;
    QPointer<QPushButton> receiptTile;
    QPointer<QLabel> receiptPreview;
    QPointer<QPushButton> createButton;
};

namespace DepenseText {
QString monthName(int month);        // "février"
QString monthTab(int month);         // "FÉV"
QString monthCapitalised(int month); // "Février"
QString monthCapitals(int month);    // "FÉVRIER"
} // namespace DepenseText

// A panel in the expense colour, white text on it (the header, the amount
// band), painted as it is drawn so that it follows the mode.
class DepenseRedPanel : public QFrame
{
public:
    explicit DepenseRedPanel(QWidget *parent = nullptr, int radius = 0) : QFrame(parent), m_radius(radius) {}

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_radius;
};
