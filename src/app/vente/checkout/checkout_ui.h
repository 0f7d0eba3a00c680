#pragma once

#include <QColor>
#include <QFrame>
#include <QList>
#include <QString>

class QLabel;
class QPushButton;
class QHBoxLayout;

// Small building blocks of the checkout's panels and sheets.
namespace CheckoutUi {

QString xof(qint64 amount);     // "6.398 XOF"
QString money(qint64 amount);   // "6.398"
QString gradientCss(const QList<QColor> &colors);
QString brandGradientCss(double opacity = 1.0);

// A frame with a gradient background and rounded corners.
QFrame *gradientBox(const QString &objectName, const QString &css, QWidget *parent = nullptr);
// A label / amount row of the totals; the amount label gets `amountName`.
QLabel *addAmountRow(QWidget *box, const QString &label, const QString &amount, const QString &amountName,
                     bool bold = false);
QPushButton *button(const QString &text, const QString &objectName, QWidget *parent = nullptr);

} // namespace CheckoutUi
