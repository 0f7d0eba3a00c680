#pragma once

#include "crm/credit/credit_tabs.h"

#include <QWidget>

class QLabel;
class QStackedWidget;
class QTabBar;
class CreditState;
struct CreditListLine;

// The customers who owe money on credit sales, by kind of credit ("Simples",
// "Convention", "Ardoise") and by month of their latest credit sale. A tap
// on a customer opens the credit account; the "Historique" button the
// settled settlements. Every figure comes from CreditBalance. A tab's list
// is made when the tab is first shown, its rows as they scroll into view; a
// reload makes again only the lines whose figures changed.
class Credit : public QWidget
{
    Q_OBJECT
public:
    explicit Credit(QWidget *parent = nullptr);
    ~Credit() override;

    // The tabs as last built.
    const CreditTabs::Result &tabs() const;
    int currentTab() const;
    void setCurrentTab(int index);

    // Reads the settings and the boxes again and redraws.
    void reload();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuildTabs();
    // The tabs read again are the ones shown: each built list takes its
    // new lines (a tab that became empty, or no longer is, is made again).
    void refreshTabs(const CreditTabs::Result &before);
    void updateTitle();
    void ensureContent(int index);
    void replaceContent(int index);
    QWidget *buildContent(int index, bool narrow);
    QWidget *buildMonthHeader(const CreditListLine &month, bool narrow);
    QWidget *buildTransaction(const CreditListLine &line, bool narrow, bool slate);
    void openClient(const QVariantMap &client);
    void openHistorique();

    CreditState *m_state = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_total = nullptr;
    QTabBar *m_tabBar = nullptr;
    QStackedWidget *m_pages = nullptr;
    bool m_lastNarrow = false;
};
