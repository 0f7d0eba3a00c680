#pragma once

#include "models/document_records.h"
#include "models/organisation_records.h"
#include "models/payment_records.h"
#include "models/sale_records.h"

#include <QColor>
#include <QHash>
#include <QMap>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <initializer_list>
#include <memory>
#include <optional>

class QTabWidget;
class QTimer;
class QVBoxLayout;

// One payer scheme of a pharmacy: its information, the sales it covers and
// its invoices and settlements, with the two ways to bill it (a chosen set
// of sales, or a whole month). Follows the sales, settlements and invoices
// boxes, each list reloaded 300 ms after the last change of its box.
class IacDetailPage : public QWidget
{
    Q_OBJECT
public:
    explicit IacDetailPage(const AllConvention &scheme, QWidget *parent = nullptr);
    ~IacDetailPage() override;

    using Vente = std::shared_ptr<AllVente>;
    using Reglement = std::shared_ptr<AllReglement>;
    using Facture = std::shared_ptr<AllFacture>;

    const AllConvention &scheme() const { return m_scheme; }
    const QList<Vente> &transactions() const { return m_transactions; }
    const QList<Reglement> &reglements() const { return m_reglements; }
    const QList<Facture> &factures() const { return m_factures; }
    bool isGenerating() const { return m_generating; }
    QTabWidget *tabs() const { return m_tabs; }

    // The kind's label ("IPM", "Assurance", "Convention") and colour.
    QString typeLabel() const;
    QColor accentColor() const;

    void loadTransactions();
    void loadReglements();
    void loadFactures();

    // Bills the given sales (a month's when `monthlyPeriodLabel` is set);
    // reports to the user itself.
    void createFactureFromSelectedTransactions(const QStringList &vids,
                                               const std::optional<QString> &monthlyPeriodLabel = std::nullopt);
    void showSelectTransactionsDialog();
    void showMonthlyFactureDialog();
    void openFactureDetails(const AllFacture &facture);
    // The invoice view's input for one invoice.
    static QMap<QString, QString> factureData(const AllFacture &facture);

    // "dd/MM/yyyy" of a stored date, the text itself when unreadable.
    static QString formatDate(const QString &text);
    // "dd/MM/yyyy HH:mm" of an ISO date-time, the text itself otherwise.
    static QString formatDateTime(const QString &text);

    // The reload delay after a box change (tests may shorten it).
    static int &reloadDelayMs();

signals:
    // A creation ended: `sent` when the server confirmed it.
    void factureCreationFinished(bool stored, bool sent);
    void transactionsReloaded();
    void reglementsReloaded();
    void facturesReloaded();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void openEdit();
    void watchBoxes();
    void rebuildTabs();
    // The tabs to make again: the one on screen now, the others when shown.
    void markStale(std::initializer_list<int> tabs);
    void ensureTab(int index);
    QWidget *buildInformationsTab();
    QWidget *buildTransactionsTab();
    QWidget *buildReglementsTab();
    QWidget *buildTransactionCard(const AllVente &vente, QWidget *parent);
    QWidget *buildReglementCard(const AllReglement &reglement, QWidget *parent);
    QWidget *buildFactureCard(const AllFacture &facture, const QHash<QString, Vente> &ventes, QWidget *parent);
    QString typeIcon() const;
    QString kind() const;
    bool wide() const;
    void setGenerating(bool on);

    AllConvention m_scheme;
    QList<Vente> m_transactions;
    // What the returns of the sales are worth, by vid, read with them.
    QHash<QString, qint64> m_returned;
    QList<Reglement> m_reglements;
    QList<Facture> m_factures;
    bool m_loadingTransactions = false;
    bool m_loadingReglements = false;
    bool m_generating = false;
    bool m_lastWide = false;
    QTabWidget *m_tabs = nullptr;
    QList<bool> m_tabBuilt;
    QTimer *m_ventesReload = nullptr;
    QTimer *m_reglementsReload = nullptr;
    QTimer *m_facturesReload = nullptr;
    QList<QMetaObject::Connection> m_subscriptions;
};
