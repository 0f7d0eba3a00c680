#pragma once

#include "models/people_records.h"
#include "shop/pages/equipe/member_rights.h"

#include <QSet>
#include <QWidget>
#include <memory>
#include <optional>

class QLabel;
class QStackedWidget;
class QVBoxLayout;
class QButtonGroup;

// One team member: identity and role, the tabs of his rights, points of sale
// and laboratories, and the account actions (block or unblock, temporary
// password). Every change is written here first, then sent or queued.
class UserDetail : public QWidget
{
    Q_OBJECT
public:
    explicit UserDetail(std::shared_ptr<AllUser> member, QWidget *parent = nullptr);

    const std::shared_ptr<AllUser> &member() const { return m_member; }
    bool isBusy() const { return m_busy; }
    bool isBlocked() const;
    std::optional<QString> temporaryPassword() const { return m_temporaryPassword; }
    const MemberRights::RightsMap &rights() const { return m_rights; }
    QStringList selectedPointDeVenteIds() const;
    QStringList selectedLaboratoireIds() const;
    QStringList tabTitles() const;
    void showTab(const QString &title);

    void toggleDroit(const QString &key, bool value);
    void setPointDeVenteSelected(const QString &id, bool selected);
    void setLaboratoireSelected(const QString &id, bool selected);
    void blockUser(bool block);
    // Asks for the password, then applies it.
    void resetPassword();
    // The reset itself, with the password the dialog gave.
    void applyPassword(const QString &password);

    // The dialog's rule: empty when the password is accepted.
    static QString passwordError(const QString &password);

private:
    void rebuild();
    void setBusy(bool busy);
    QWidget *buildHeader();
    QWidget *buildProfilTab();
    QWidget *buildSalesSection(QWidget *parent);
    QWidget *buildDroitsTab();
    QWidget *buildPointDeVenteTab();
    QWidget *buildLaboTab();
    QWidget *buildActionsTab();
    void savePointDeVenteIds();
    void saveLaboratoireIds();
    void saveAssignments(bool pointsDeVente);
    void openEdit();

    std::shared_ptr<AllUser> m_member;
    MemberRights::RightsMap m_rights;
    QSet<QString> m_pointDeVenteIds;
    QSet<QString> m_laboratoireIds;
    bool m_busy = false;
    std::optional<QString> m_temporaryPassword;
    QString m_currentTab = QStringLiteral("Profil");

    QVBoxLayout *m_body = nullptr;
};
