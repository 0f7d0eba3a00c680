#pragma once

#include "models/organisation_records.h"
#include "models/people_records.h"
#include "models/sale_records.h"
#include "platform/json.h"

#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

class BottomSheet;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// One member of a convention: identity, convention sales with their count
// and total, a credit sale for him and the recording of a settlement.
class MemberDetail : public QWidget
{
    Q_OBJECT
public:
    MemberDetail(const AllUser &member, const AllConvention &convention, QWidget *parent = nullptr);
    ~MemberDetail() override;

    const QList<std::shared_ptr<AllVente>> &ventes() const { return m_ventes; }
    qint64 calculateTotal() const;
    bool isSaving() const { return m_saving; }

    void loadMemberData();
    void showReglementDialog();
    void navigateToCreditSale();

    // Empty when the typed amount passes; else the message to show.
    static QString checkAmount(const QString &typed);

    static int &requestTimeoutMs();

signals:
    // A settlement was stored and sent (true) or queued (false) (tests).
    void reglementFinished(bool sent);

private:
    void rebuild();
    void createReglement(qint64 paid, qint64 remaining);
    // The chosen products for the member, on credit or paid.
    void openFinalisation(const Json &lines);

    std::shared_ptr<AllUser> m_member;
    std::shared_ptr<AllConvention> m_convention;
    QList<std::shared_ptr<AllVente>> m_ventes;
    QVBoxLayout *m_content = nullptr;
    QPointer<BottomSheet> m_sheet;
    QPointer<QLineEdit> m_montant;
    QPointer<QLabel> m_montantError;
    QPointer<QPushButton> m_saveButton;
    bool m_saving = false;
};
