#pragma once

#include "platform/json.h"

#include <QWidget>
#include <functional>
#include <memory>

class AdminAgendaStore;
class AdminPageState;
class SuperAdminProvider;

// The platform administration console over every shop, for platform
// staff: overview, shops, actions (primary administrator only) and agenda.
// It owns one state holder for its lifetime and the agenda's store.
class AdminPage : public QWidget
{
    Q_OBJECT
public:
    explicit AdminPage(QWidget *parent = nullptr);
    ~AdminPage() override;

    SuperAdminProvider *provider() const;
    AdminAgendaStore *agendaStore() const;

    // Statistics, notes and appointments reloaded together; `done` when
    // all three have ended.
    void refreshAdminData(std::function<void()> done = {});
    // Opens a shop's detail page; appointments and notes are reloaded when
    // it closes.
    void showShopDetails(const Json &shop);
    void openActivityReport();

    // The main tabs' labels, in order (tests).
    QStringList mainTabLabels() const;
    int currentMainTab() const;
    void setCurrentMainTab(int index);

private:
    std::unique_ptr<AdminPageState> m_state;
};
