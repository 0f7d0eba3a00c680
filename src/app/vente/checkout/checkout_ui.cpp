#include "vente/checkout/checkout_ui.h"

#include "common/app_theme.h"
#include "common/dazoz_format.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace CheckoutUi {

QString money(qint64 amount)
{
    DazozFormat f;
    return f(amount);
}

QString xof(qint64 amount)
{
    return money(amount) + QStringLiteral(" XOF");
}

QString gradientCss(const QList<QColor> &colors)
{
    QString stops;
    for (int i = 0; i < colors.size(); ++i) {
        const double at = colors.size() == 1 ? 0.0 : double(i) / double(colors.size() - 1);
        stops += QStringLiteral(", stop:%1 %2").arg(at).arg(colors[i].name(QColor::HexArgb));
    }
    return QStringLiteral("qlineargradient(x1:0, y1:0, x2:1, y2:1%1)").arg(stops);
}

QString brandGradientCss(double opacity)
{
    QList<QColor> colors = AppTheme::primaryColors();
    for (QColor &c : colors)
        c.setAlphaF(float(opacity));
    return gradientCss(colors);
}

QFrame *gradientBox(const QString &objectName, const QString &css, QWidget *parent)
{
    auto *box = new QFrame(parent);
    box->setObjectName(objectName);
    box->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border-radius: 14px; } QLabel { color: white; background: transparent; }")
                           .arg(objectName, css));
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(6);
    return box;
}

QLabel *addAmountRow(QWidget *box, const QString &label, const QString &amount, const QString &amountName, bool bold)
{
    auto *row = new QWidget(box);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    auto *l = new QLabel(label, row);
    auto *a = new QLabel(amount, row);
    a->setObjectName(amountName);
    a->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    if (bold) {
        l->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 17px;"));
        a->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 20px;"));
    }
    h->addWidget(l);
    h->addStretch(1);
    h->addWidget(a);
    if (auto *v = qobject_cast<QVBoxLayout *>(box->layout()))
        v->addWidget(row);
    return a;
}

QPushButton *button(const QString &text, const QString &objectName, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(objectName);
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumHeight(44);
    return b;
}

} // namespace CheckoutUi
