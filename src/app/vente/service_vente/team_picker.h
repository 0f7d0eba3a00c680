#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QVariantMap>
#include <QWidget>

class QLabel;
class QLineEdit;
class QGridLayout;
class QScrollArea;
class QFrame;

namespace TeamMembers {
// Who a credited member is: their own token, else (a member whose token is
// their creator's) their uid.
inline QString keyOf(const QString &token, const QString &uid)
{
    return uid.isEmpty() ? token : QStringLiteral("uid:") + uid;
}
} // namespace TeamMembers

// One team member as the picker lists it.
struct TeamMember {
    QString token;
    QString name;
    QString telephone;
    // Set only for a member without a token of their own, whose token is
    // their creator's: it tells them apart from the creator and from the
    // creator's other members, in the picker and in the sale's team.
    QString uid;
    // What the picker selects by: the member's own token, else their uid.
    QString key() const { return TeamMembers::keyOf(token, uid); }
};

namespace TeamMembers {
// Sellers and managers of the user box, in its order, one per member (two
// records of one own token are one member); the signed-in seller or manager
// first when the box has no record of theirs.
QList<TeamMember> load();
QList<TeamMember> filter(const QList<TeamMember> &all, const QString &searchText);
// "1 membre sélectionné", "2 membres sélectionnés".
QString countText(int count);
} // namespace TeamMembers

// "Choisir l'équipe": the members a service sale is credited to. Closes with
// a list of {token, name} maps (QVariantList) on "Continuer", nothing on back;
// a member without a token of their own also carries their "uid".
class ServiceVente : public QWidget
{
    Q_OBJECT
public:
    explicit ServiceVente(QWidget *parent = nullptr);

    static void setSearchDelayForTesting(int ms);

    const QList<TeamMember> &members() const { return m_members; }
    const QList<TeamMember> &filteredMembers() const { return m_filtered; }
    // By the member's key (their own token, for a member who has one).
    void toggleUserSelection(const QString &key);
    // The chosen members in the order of the member list.
    QVariantList selection() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void filterUsers();
    void validateSelection();
    void rebuild();

    QList<TeamMember> m_members;
    QList<TeamMember> m_filtered;
    QSet<QString> m_selected;
    QString m_searchText;
    QTimer m_debounce;
    QLineEdit *m_search = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_gridHost = nullptr;
    QFrame *m_bottomBar = nullptr;
    QLabel *m_count = nullptr;
    int m_columns = 0;
};
