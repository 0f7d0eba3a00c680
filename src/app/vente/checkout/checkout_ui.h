#pragma once

#include <QFrame>
#include <QString>

class QLabel;
class QPushButton;
class QHBoxLayout;

// Small building blocks of the checkout's panels and sheets.
namespace CheckoutUi {

QString xof(qint64 amount);     // "6.398 XOF"
QString money(qint64 amount);   // "6.398"

// A frame on the brand gradient with rounded corners; its amount rows are white.
QFrame *brandBox(const QString &objectName, QWidget *parent = nullptr);
// A label / amount row of the totals; the amount label gets `amountName`.
QLabel *addAmountRow(QWidget *box, const QString &label, const QString &amount, const QString &amountName,
                     bool bold = false);
QPushButton *button(const QString &text, const QString &objectName, QWidget *parent = nullptr);

} // namespace CheckoutUi
