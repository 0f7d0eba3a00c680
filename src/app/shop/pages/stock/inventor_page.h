#pragma once

#include "common/dateur.h"
#include "models/product_record.h"
#include "models/stock_records.h"

#include <QDateTime>
#include <QList>
#include <QWidget>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// The count form of one product within an inventory group: the computed
// stock, the quantities really found and found damaged, the product's
// earlier counts. Saving stores the count, sends it or queues it, corrects
// the stock to the count and closes the form.
class InventorPage : public QWidget
{
    Q_OBJECT
public:
    InventorPage(std::shared_ptr<AllProduct> product, QString groupe, QWidget *parent = nullptr);

    // The texts shown under a field, empty when it is valid.
    static QString validateReal(const QString &text);
    static QString validateDamaged(const QString &text);
    // The whole number of a count text ("12", "-3", "12.0"), nothing
    // otherwise ("2.5").
    static std::optional<qint64> wholeNumber(const QString &text);

    // The bound of the send (tests shorten it).
    static void setRequestTimeoutMs(int ms);
    static int requestTimeoutMs();

    QString countId() const { return m_countId; }
    bool isSaving() const { return m_saving; }
    // The counts the history shows: this product's, of this group when one is given.
    QList<std::shared_ptr<AllInventory>> historyCounts() const;

private:
    void save();
    void addInventory(const QString &qtr, const QString &qte);
    // Records an INVENTAIRE movement when the computed stock differs from
    // the count; the error text, empty when none. Needs no form: offline it
    // runs after the form has closed.
    static QString correctStock(const QString &pid, const QString &countId, const QString &qtr);
    // How the count's change ended: sent (or offline, queued as expected),
    // queued after the service did not confirm it, or not kept at all.
    enum class Saved { Done, Queued, Lost };
    void finishSave(Saved saved, const QString &stockError);
    void notKept();
    void rebuildHistory();
    qint64 currentStockRounded() const;

    std::shared_ptr<AllProduct> m_product;
    QString m_groupe;
    Dateur m_dateur;
    QDateTime m_openedAt;
    QString m_countId;
    bool m_saving = false;

    QLabel *m_stock = nullptr;
    QLabel *m_dateLine = nullptr;
    QLineEdit *m_quant = nullptr;
    QLineEdit *m_qte = nullptr;
    QLabel *m_quantError = nullptr;
    QLabel *m_qteError = nullptr;
    QPushButton *m_saveButton = nullptr;
    QVBoxLayout *m_history = nullptr;
    QWidget *m_historyHost = nullptr;
};
