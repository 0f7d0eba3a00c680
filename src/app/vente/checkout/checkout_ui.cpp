/*
 * Turns amounts into display text and builds the small widgets of the checkout. A box from
 * brandBox comes with its own vertical layout, and addAmountRow then appends label and amount rows
 * to it. The amount label is handed back so that its owner can change the text later.
 */
#include "vente/checkout/checkout_ui.h"

#include "common/dazoz_format.h"
#include "ui/style.h"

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

QFrame *brandBox(const QString &objectName, QWidget *parent)
{
    auto *box = new QFrame(parent);
    box->setObjectName(objectName);
    Style::setSurface(box, Style::Surface::Brand);
    Style::setCorners(box, 14);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(6);
    return box;
}

QLabel *addAmountRow(QWidget *box, const QString &label, const QString &amount, const QString &amountName, bool bold)
{
    // The tone depends on the box's "surface" property. A box without that property reads as an
    // empty string, so its rows take the normal text tone.
    const Style::Tone tone = box->property("surface").toString() == QLatin1String("brand") ? Style::Tone::OnPrimary
                                                                                            : Style::Tone::Text;
    auto *row = new QWidget(box);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    auto *l = Style::label(label, tone, bold ? 17 : 14, bold ? Style::Weight::Bold : Style::Weight::Normal, row);
    auto *a = Style::label(amount, tone, bold ? 20 : 14, bold ? Style::Weight::Bold : Style::Weight::Normal, row);
    a->setObjectName(amountName);
    a->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    h->addWidget(l);
    h->addStretch(1);
    h->addWidget(a);
    // The box needs a QVBoxLayout before the call; with another layout or none, the row is created
    // as a child but not placed.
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
