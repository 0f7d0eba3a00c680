#pragma once

#include "common/dateur.h"
#include "core/money/money.h"
#include "crm/credit/credit_reglement.h"
#include "models/payment_records.h"
#include "models/sale_records.h"
#include "models/store/store_key.h"
#include "platform/json.h"
#include "ui/app_theme.h"

#include <QDate>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QWidget>
#include <memory>
#include <optional>

class CreditClientState;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QVariantAnimation;
class BottomSheet;

// The VAT a credit line shows on each of its sold lines.
struct CreditSaleVat {
    bool show = false;
    bool enabled = false;
    qint64 base = 0;
    qint64 total = 0;
    double rate = Money::vatRate;

    static CreditSaleVat of(const AllVente &vente, const QList<qint64> &lineTotals);
    // A sold line's total: quantity times unit price, rounded.
    static qint64 lineTotal(const QString &quant, const QString &prix);
    qint64 lineVat(qint64 lineTotal) const;
};

// One customer's credit account: the figures "Total", "Versés", "Reste",
// the credit sales with their sold lines, the open settlements, and the
// "Options" menu (settlement, statement). Opened with the customer map
// (uid, nom, telephone) by the credit list, the history and contacts.
class CreditClient : public QWidget
{
    Q_OBJECT
public:
    explicit CreditClient(const QVariantMap &client, QWidget *parent = nullptr);
    ~CreditClient() override;

    // "Crédit clients" of this customer, every seller's sales and settlements.
    struct Figures {
        qint64 total = 0;
        qint64 verses = 0;
        qint64 reste = 0;
        qint64 avoir = 0; // what the shop owes her when she paid beyond what she kept
    };

    const QVariantMap &client() const { return m_client; }
    QString uid() const;
    QString displayName() const;
    Figures figures() const { return m_figures; }

    // The "Options" menu as (value, text), built from the last figures.
    QList<QPair<QString, QString>> menuEntries() const;
    void chooseOption(const QString &value);

    // The settlement sheet and its parts.
    void openReglementSheet();
    void selectDate();
    void pickDate(const QDate &date);
    QDate chosenDate() const { return m_chosenDate; }
    QString chosenMode() const { return m_chosenMode; }
    bool isSaving() const { return m_saving; }
    // Records a settlement of the typed amount (already checked).
    void createReg(qint64 paid, qint64 remaining, const QString &montant);

    // The statement, shared with its message; the file written, or the error.
    void shareWhatsApp();
    QString generatePdf(QString *error);

    // Redraws every figure and list from the boxes.
    void refresh();

    // The bound on the settlement request (tests shorten it).
    static int &requestTimeoutMs();

signals:
    // A settlement was stored; `sent` once the service confirmed it.
    void settlementFinished(const QString &rid, bool sent);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void build();
    void addAccountHeader(QVBoxLayout *page, bool narrow);
    void addFigures(QVBoxLayout *page, bool narrow);
    void addCredits(QVBoxLayout *page, const QString &customer);
    void addReglements(QVBoxLayout *page, const QString &customer);
    QWidget *buildSummaryCard(const QString &label, qint64 amount, ColorRole colour, bool narrow, const QString &name);
    QWidget *buildSectionHeader(const QString &title, const QString &glyph, ColorRole colour);
    QWidget *buildTransaction(const StoreKey &key, const std::shared_ptr<AllVente> &vente, const CreditClientState &state);
    QWidget *buildTransaction2(const AllReglement &reglement);
    QWidget *buildReglementSheet(qint64 paid, qint64 remaining);
    void setSaving(bool saving);
    void placeOverlay();
    void openAchat(const StoreKey &key, const AllVente &vente);
    void sendSettlement(const QString &montant, qint64 paid, qint64 remaining, bool online,
                        const CreditReglement::Stored &stored);

    QVariantMap m_client;
    Dateur m_dateur;
    Figures m_figures;
    QDate m_chosenDate;
    // The counter's mode key the settlement is paid in; the counter's first at each opening.
    QString m_chosenMode;
    bool m_saving = false;
    bool m_lastNarrow = false;
    QWidget *m_body = nullptr;
    QWidget *m_overlay = nullptr;
    QLabel *m_overlayTitle = nullptr;
    QVariantAnimation *m_pulse = nullptr;
    QPointer<BottomSheet> m_sheet;
    QPointer<QLineEdit> m_montantField;
    QPointer<QLabel> m_dateText;
    QPointer<QPushButton> m_reglerButton;
    bool m_pdfBusy = false;
};
