#pragma once

#include "shop/core/caisse_opening.h"

#include <QHash>
#include <QPointer>
#include <QWidget>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

// The body of the register-opening dialog: the starting balances of each
// means of payment. "Ouvrir la caisse" checks every amount and hands the
// amounts on; the caller runs the opening and closes the dialog.
class OpenCaisseDialog : public QWidget
{
    Q_OBJECT
public:
    OpenCaisseDialog(const std::optional<QString> &selectedPointDeVenteId, bool desktop, QWidget *parent = nullptr);

    // Disables both buttons and shows progress in place of the submit text.
    void setRunning(bool running);
    bool isRunning() const { return m_running; }
    CaisseOpening::Amounts amounts() const;

signals:
    void submitted(const CaisseOpening::Amounts &amounts);
    void cancelled();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLineEdit *addField(QWidget *parent, const QString &objectName, const QString &iconName, const QColor &iconColor,
                        const QString &label);
    void submit();

    QLineEdit *m_fond = nullptr;
    QLineEdit *m_wave = nullptr;
    QLineEdit *m_om = nullptr;
    QLineEdit *m_carte = nullptr;
    QLineEdit *m_paypal = nullptr;
    QLabel *m_fondError = nullptr;
    // Under each balance field, the reader's message when it refuses it.
    QHash<QLineEdit *, QLabel *> m_balanceErrors;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_submit = nullptr;
    bool m_running = false;
};
