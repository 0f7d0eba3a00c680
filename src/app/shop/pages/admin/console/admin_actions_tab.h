#pragma once

#include "platform/json.h"
#include "ui/app_theme.h"

#include <QHash>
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
    Hue hue;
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
    explicit SearchIndex(std::vector<QString> haystacks) : m_haystacks(std::move(haystacks)) {}
    // What a search looks in for one entry (its prenom, nom, telephone and shop name).
    static QString haystackOf(const Json &entry, const QString &shopName);
    std::vector<int> filter(const QString &search) const;
    int size() const { return int(m_haystacks.size()); }

private:
    std::vector<QString> m_haystacks;
};

// The users list of buildUsersList() over the statistics in place: a row
// of a plain user is only its place in "users", made into its entry when
// its card or its details are shown; the staff entries, few, are made at
// once. The search texts are made at the first search. The statistics
// passed to entryAt() and filter() are those the rows were made from.
class UserRows
{
public:
    UserRows() = default;
    explicit UserRows(const Json &stats);
    int size() const { return int(m_users.size() + m_staff.size()); }
    Json entryAt(const Json &stats, int row) const;
    const std::vector<Json> &staff() const { return m_staff; }
    std::vector<int> filter(const Json &stats, const QString &search);

private:
    const QHash<QString, QString> &shopNames(const Json &stats) const;

    std::vector<std::size_t> m_users; // places in "users" of its objects
    std::vector<Json> m_staff;
    mutable std::optional<QHash<QString, QString>> m_shopNames;
    std::optional<SearchIndex> m_index;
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
    // The statistics of the provider, read in place.
    const Json &stats() const;
    void rebuildLists();
    void applySearch();
    // The lists' height limits follow the window's layout.
    void fitLists();
    QWidget *userCard(const Json &entry, QWidget *parent);

    std::unique_ptr<AdminActionsTabState> m_state;
};
