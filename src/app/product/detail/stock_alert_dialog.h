#pragma once

#include "models/stock_records.h"

#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

// The low-stock threshold of one product: the current stock, a suggested
// threshold and the field that sets it. Saving stores the alert (queued
// for the server by the stock service); 0 turns the alert off.
class StockAlertDialog : public QWidget
{
    Q_OBJECT
public:
    StockAlertDialog(std::shared_ptr<StockAlert> alert, const QString &pid, QWidget *parent = nullptr);

    // The threshold the field starts with: the alert's, else half the
    // current stock (at least 1), else 5 without stock.
    static qint64 proposedThreshold(const StockAlert *alert, double currentStock);
    // The message under the field, empty when the text is accepted.
    static QString validate(const QString &text);

    double currentStock() const { return m_current; }
    qint64 proposed() const { return m_proposed; }
    bool isSaving() const { return m_saving; }

signals:
    // The alert was stored; `message` is what the screen shows in green.
    void saved(const QString &message);

private:
    void save();
    void setSaving(bool saving);

    std::shared_ptr<StockAlert> m_alert;
    QString m_pid;
    double m_current = 0;
    qint64 m_proposed = 0;
    bool m_saving = false;
    QLineEdit *m_field = nullptr;
    QLabel *m_error = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_cancel = nullptr;
};
