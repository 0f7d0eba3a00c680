#pragma once

#include "crm/convention/convention_figures.h"
#include "models/store/store_key.h"

#include <QWidget>
#include <memory>

class QTabWidget;
class QVBoxLayout;

// One convention: its information and outstanding amount, its members
// (adding one), its convention sales and the month-by-month follow-up.
class ConventionDetail : public QWidget
{
    Q_OBJECT
public:
    explicit ConventionDetail(const AllConvention &convention, QWidget *parent = nullptr);
    ~ConventionDetail() override;

    const AllConvention &currentConvention() const { return *m_current; }
    const QList<std::shared_ptr<AllVente>> &conventionSales() const { return m_sales; }
    const QList<std::shared_ptr<AllUser>> &members() const { return m_members; }
    qint64 calculateTotal() const;
    SuiviData prepareSuiviData() const;
    QTabWidget *tabs() const { return m_tabs; }

    void loadConventionData();
    void showAddMemberDialog();
    // Adds the member id to the stored convention and sends the update.
    void addMember(const QString &uid);

    static int &requestTimeoutMs();

signals:
    // The update of an added member has been sent or queued (tests).
    void memberUpdateFinished(bool sent);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuildTabs();
    // Makes a tab's content the first time it is shown after a load.
    void ensureTab(int index);
    QWidget *buildInformationsTab();
    QWidget *buildMembersTab();
    QWidget *buildVentesTab();
    QWidget *buildSuiviTab(bool desktop);
    void updateConventionOnServer(const std::shared_ptr<AllConvention> &before);
    std::pair<std::optional<StoreKey>, std::shared_ptr<AllConvention>> storedConvention() const;

    std::shared_ptr<AllConvention> m_opened;
    std::shared_ptr<AllConvention> m_current;
    QList<std::shared_ptr<AllVente>> m_sales;
    std::shared_ptr<AllUser> m_client;
    QList<std::shared_ptr<AllUser>> m_members;
    ConventionIndex m_index;
    QTabWidget *m_tabs = nullptr;
    QList<bool> m_tabBuilt;
    bool m_lastDesktop = false;
};
