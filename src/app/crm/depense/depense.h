#pragma once

#include "crm/depense/depense_ledger.h"

#include <QDate>
#include <QString>
#include <QWidget>
#include <memory>

class DepenseState;
struct DepenseListItem;

// The shop's expenses: one year and one month at a time, grouped by
// category, with the month's total, filters by category, author and day, a
// year selector, the entry sheet of a new expense, the categories and the
// detail of one expense. Opened as a page; the back button closes it.
class Depense : public QWidget
{
    Q_OBJECT
public:
    explicit Depense(QWidget *parent = nullptr);
    ~Depense() override;

    DepenseLedger &ledger();
    int currentMonth() const;
    void setMonth(int month);

    // The entry sheet, reset to today with empty fields.
    void openEntrySheet();
    // Records the expense typed in the entry sheet ("Créer").
    void createDep();
    bool isBusy() const;
    QString justificatifPath() const;

    void showYearSelector();
    void showFiltersBottomSheet();
    void showCategoriesDialog();
    void showCreateCategoryDialog();
    void showDepenseDetailsDialog(const DepenseRef &depense, bool compact);
    void showJustificatifFullScreen(const QString &value);

    // The web address of a receipt value; empty when it has none.
    static QString justificatifImageUrl(const QString &value);
    // The receipt value as a local copy of this device: a "justificatif_"
    // file inside the data directory; empty otherwise.
    static QString localJustificatifPath(const QString &value);
    // The typed amount as stored: digits once blanks are removed, 1 to
    // 10^10; nothing for an empty text, 0, a sign, a point, a slash or a letter.
    static std::optional<QString> readEntryAmount(const QString &typed);

    // Time-out of the requests of this screen.
    static int &requestTimeoutMs();

    void rebuild();

signals:
    // An expense recording or a category creation has ended (tests).
    void recordingFinished();
    void categoryFinished();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildChrome();
    QWidget *buildHeader();
    QWidget *buildTotalBar(QWidget *column);
    QWidget *buildEmptyState(QWidget *column);
    QWidget *listCard(int index, QWidget *parent);
    QWidget *groupHeading(const DepenseListItem &item, QWidget *parent);
    void rebuildFilters();
    void rebuildList();
    void refreshEntrySheet();
    void selectDate();
    void showImageSourceDialog();
    void pickImage(int source);
    void showCategoryPicker();
    void finishRecording();
    void createCategoryAndClose(QWidget *dialogContent, const QString &typed);
    QWidget *buildJustificatifImage(const QString &value, const QSize &bound, QWidget *parent);
    QWidget *buildDetailsReceipt(const QString &receipt, int frameWidth, QWidget *inner);

    std::unique_ptr<DepenseState> m_state;
};
