#pragma once

#include "models/organisation_records.h"
#include "models/people_records.h"
#include "models/sale_records.h"
#include "models/stock_records.h"

#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QColor>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

class QLabel;
class QToolButton;
class QVBoxLayout;

// One contact's screen: identity and figures, and one of three lists (its
// sales, the stock bought from it, its appointments in a salon), with the
// ways to its supplier debt, a new appointment, its credit and its form.
class ContactDetail : public QWidget
{
    Q_OBJECT
public:
    explicit ContactDetail(std::shared_ptr<AllUser> contact, QWidget *parent = nullptr);
    ~ContactDetail() override;

    const std::shared_ptr<AllUser> &contact() const { return m_contact; }
    bool isClient() const { return m_isClient; }
    bool isFournisseur() const { return m_isFournisseur; }
    bool isSalon() const { return m_isSalon; }
    QString selectedView() const { return m_selectedView; }
    const QList<std::shared_ptr<AllVente>> &clientVentes() const { return m_clientVentes; }
    const QList<std::shared_ptr<AllStock>> &fournisseurStocks() const { return m_fournisseurStocks; }
    const QList<std::shared_ptr<AllRendezVous>> &contactRendezVous() const { return m_contactRendezVous; }

    // The "Transactions" total leaves cancelled sales out; "Produits" is the
    // worth of the stock bought, each line rounded to whole francs.
    qint64 totalVentes() const;
    qint64 totalStocks() const;

    void selectView(const QString &view);
    // Recomputes the lists and flags (never the view) and redraws.
    void checkContactType();

    void openEdit();
    void openDette();
    void openRendezVous();
    void openCredit();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void build();
    QWidget *buildInfoCard(bool narrow);
    QWidget *buildStatsCard(const QString &label, int count, const QString &value, const QString &view, const std::optional<QColor> &colour,
                            bool highlighted);
    QWidget *buildVenteCard(int index, QWidget *parent);
    QWidget *buildStockCard(int index, QWidget *parent);
    QWidget *buildRendezVousCard(int index, QWidget *parent);
    QString productName(const QString &key) const;

    std::shared_ptr<AllUser> m_contact;
    bool m_isClient = false;
    bool m_isFournisseur = false;
    bool m_isSalon = false;
    QString m_selectedView = QStringLiteral("client");
    QList<std::shared_ptr<AllVente>> m_clientVentes;
    QList<std::shared_ptr<AllStock>> m_fournisseurStocks;
    QList<std::shared_ptr<AllRendezVous>> m_contactRendezVous;
    // What the list shows: records with a date.
    QList<std::shared_ptr<AllVente>> m_shownVentes;
    QList<std::shared_ptr<AllStock>> m_shownStocks;
    QList<std::shared_ptr<AllRendezVous>> m_shownRendezVous;
    QMetaObject::Connection m_rendezVousSubscription;
    bool m_refreshPending = false;
    bool m_lastNarrow = false;

    QLabel *m_title = nullptr;
    QToolButton *m_detteAction = nullptr;
    QToolButton *m_rdvAction = nullptr;
    QToolButton *m_editAction = nullptr;
    QWidget *m_body = nullptr;
};
