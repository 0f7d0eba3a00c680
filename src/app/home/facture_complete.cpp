/*
 * Lists an invoice's values as selectable text, one "key : value" line each, under a title
 * carrying its number.
 */
#include "home/facture_complete.h"

#include <QLabel>
#include <QLayout>

FactureComplete::FactureComplete(const QMap<QString, QString> &factureData, QWidget *parent)
    : PlaceholderScreen(QStringLiteral("FactureComplete"),
                        QStringLiteral("Facture ") + factureData.value(QStringLiteral("numero")), parent)
    , m_factureData(factureData)
{
    QStringList rows;
    // QMap iterates in ascending key order, so "client" comes before "date" whatever the order of
    // insertion.
    for (auto it = m_factureData.cbegin(); it != m_factureData.cend(); ++it)
        rows.append(it.key() + QStringLiteral(" : ") + it.value());
    auto *values = new QLabel(rows.join(QLatin1Char('\n')), this);
    values->setObjectName(QStringLiteral("factureCompleteData"));
    values->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (layout())
        layout()->addWidget(values);
    // Added last, after the values.
    addCloseButton();
}
