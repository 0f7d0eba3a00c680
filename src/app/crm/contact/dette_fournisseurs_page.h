#pragma once

#include "models/organisation_records.h"
#include "models/people_records.h"
#include "models/stock_records.h"
#include "ui/app_theme.h"

#include <QHash>
#include <QList>
#include <QWidget>
#include <memory>

class QLabel;
class QTabWidget;
class QToolButton;
class VirtualCardGrid;

// One supplier's account: what the shop bought from it, what it paid it
// and what is still owed, with the payment form while something is owed.
class DetteFournisseursPage : public QWidget
{
    Q_OBJECT
public:
    explicit DetteFournisseursPage(std::shared_ptr<AllUser> supplier, QWidget *parent = nullptr);

    struct Figures {
        qint64 achats = 0;
        qint64 paiements = 0;
        qint64 solde = 0;
        // Paid beyond the purchases: what the supplier owes the shop.
        qint64 avance = 0;
    };
    Figures figures() const { return m_figures; }
    const QList<std::shared_ptr<AllStock>> &purchases() const { return m_stocks; }
    const QList<std::shared_ptr<AllPaiementDetteFournisseur>> &payments() const { return m_payments; }

    // Everything computed again from the boxes.
    void rebuild();

    void showPaiementDialog();
    void showPaiementDetail(const std::shared_ptr<AllPaiementDetteFournisseur> &payment);

private:
    QWidget *buildSoldeCard(const QString &title, qint64 amount, const QString &glyph, ColorRole colour, const QString &name);
    QWidget *buildStockCard(int index, QWidget *parent);
    QWidget *buildPaiementCard(int index, QWidget *parent);

    std::shared_ptr<AllUser> m_supplier;
    Figures m_figures;
    QList<std::shared_ptr<AllStock>> m_stocks;
    QList<std::shared_ptr<AllPaiementDetteFournisseur>> m_payments;
    QToolButton *m_payButton = nullptr;
    QWidget *m_cards = nullptr;
    QLabel *m_overpaid = nullptr;
    QTabWidget *m_tabs = nullptr;
    VirtualCardGrid *m_achats = nullptr;
    VirtualCardGrid *m_paiements = nullptr;
    QWidget *m_achatsEmpty = nullptr;
    QWidget *m_paiementsEmpty = nullptr;
};
