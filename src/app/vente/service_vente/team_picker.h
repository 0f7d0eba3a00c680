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

// One team member as the picker lists it.
struct TeamMember {
    QString token;
    QString name;
    QString telephone;
};

namespace TeamMembers {
// Sellers and managers of the user box, in its order, one per token; the
// signed-in seller or manager first when the box has no record of theirs.
QList<TeamMember> load();
QList<TeamMember> filter(const QList<TeamMember> &all, const QString &searchText);
// "1 membre sélectionné", "2 membres sélectionnés".
QString countText(int count);
} // namespace TeamMembers

// "Choisir l'équipe": the members a service sale is credited to. Closes with
// a list of {token, name} maps (QVariantList) on "Continuer", nothing on back.
class ServiceVente : public QWidget
{
    Q_OBJECT
public:
    explicit ServiceVente(QWidget *parent = nullptr);

    static void setSearchDelayForTesting(int ms);

    const QList<TeamMember> &members() const { return m_members; }
    const QList<TeamMember> &filteredMembers() const { return m_filtered; }
    void toggleUserSelection(const QString &token);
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
