#pragma once

#include "home/placeholder_screens.h"

#include <QMap>
#include <QString>

// The invoice view, opened as a page on one invoice's data ("vid",
// "numero", "date", "montant", "client", "nom", ...). Until the invoices
// area provides it, it lists the values it was given.
class FactureComplete : public PlaceholderScreen
{
    Q_OBJECT
public:
    explicit FactureComplete(const QMap<QString, QString> &factureData, QWidget *parent = nullptr);
    const QMap<QString, QString> &factureData() const { return m_factureData; }

private:
    QMap<QString, QString> m_factureData;
};
