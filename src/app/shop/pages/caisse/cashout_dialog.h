#pragma once

#include "shop/pages/caisse/cashout.h"

#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
namespace CaisseWidgets {
class PaintedButton;
}

// The "Nouveau Cashout" form. It checks its fields, then hands them to
// `submit` once and stays locked until whoever sent them closes it.
class CashoutDialog : public QWidget
{
    Q_OBJECT
public:
    using Submit = std::function<void(const Cashout::Fields &fields)>;

    explicit CashoutDialog(bool desktop, Submit submit, QWidget *parent = nullptr);

    int operatorCode() const { return m_code; }
    bool isSubmitting() const { return m_submitting; }

private:
    void selectOperator(int code);
    void refreshTiles();
    void trySubmit();
    void close();

    Submit m_submit;
    int m_code = 3;
    bool m_submitting = false;
    CaisseWidgets::PaintedButton *m_omTile = nullptr;
    CaisseWidgets::PaintedButton *m_waveTile = nullptr;
    QLineEdit *m_amount = nullptr;
    QLabel *m_amountError = nullptr;
    QLabel *m_phoneLabel = nullptr;
    QLineEdit *m_phone = nullptr;
    QLabel *m_phoneError = nullptr;
    QPlainTextEdit *m_notes = nullptr;
    QPushButton *m_close = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_create = nullptr;
};
