#pragma once

#include "platform/json.h"

#include <QColor>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

class AdminActionsTabState;
class SuperAdminProvider;

// What the console's user lists and user details show, kept apart from
// the view so that the rules can be checked and timed on their own.
namespace AdminUsersRules {

struct RoleLabel {
    QString label;
    QColor color;
    QString icon;
};
RoleLabel roleLabel(const QString &role);

// One entry per user of `users` (and per shop of a staff member of
// `userAdmin`), then the staff entries; the staff list alone.
std::vector<Json> buildUsersList(const Json &stats);
std::vector<Json> buildStaffList(const Json &stats);

// The lower-case texts a search looks in, one per entry, made once per
// list so that each keystroke is a plain pass.
class SearchIndex
{
public:
    explicit SearchIndex(const std::vector<Json> &entries);
    std::vector<int> filter(const QString &search) const;
    int size() const { return int(m_haystacks.size()); }

private:
    std::vector<QString> m_haystacks;
};

QString displayName(const Json &entry);
QString avatarUrl(const Json &entry); // empty when there is no picture to fetch
bool isAgent(const Json &entry);
// The shops a user belongs to, in four stages (staff, users, owner, member).
std::vector<Json> associatedShops(const Json &stats, const QString &id);
// Nothing when the staff-flag answer is a success; else why not.
std::optional<QString> staffAnswerError(int status, const QByteArray &body);
// Sets `agent` of the first object of `userAdmin` and of `users` with that id.
void patchAgent(Json &stats, const QString &id, bool agent);

} // namespace AdminUsersRules

// The primary administrator's "Actions": every user with a search, the
// platform staff, and each user's details with the staff-flag switch.
class AdminActionsTab : public QWidget
{
    Q_OBJECT
public:
    static constexpr int staffRequestTimeoutMs = 30000;

    AdminActionsTab(SuperAdminProvider *provider, QWidget *parent = nullptr);
    ~AdminActionsTab() override;

    int shownUserCount() const;
    int shownStaffCount() const;
    void setSearch(const QString &text);
    void showUserDetailsDialog(const Json &entry);
    void toggleTeamAdminStatus(const QString &id, bool agent, Json entry);
    // Whether the signed-in staff member is the primary administrator.
    bool isPrimaryAdministrator() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void build();
    void rebuildLists();
    void applySearch();
    // The lists' height limits follow the window's layout.
    void fitLists();
    QWidget *userCard(const Json &entry, QWidget *parent);

    std::unique_ptr<AdminActionsTabState> m_state;
};
