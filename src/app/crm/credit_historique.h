#pragma once

#include "models/payment_records.h"
#include "models/sale_records.h"

#include <QList>
#include <QString>
#include <QVariantMap>
#include <QWidget>
#include <memory>

// Every settled settlement of the shop, newest first, each with the credit
// sales it closed and the customer's open settlements dated at or before it.
class CreditHistorique : public QWidget
{
    Q_OBJECT
public:
    struct Entry {
        std::shared_ptr<AllReglement> reglement;
        QVariantMap client; // uid, nom, telephone
        QList<std::shared_ptr<AllVente>> credits;
        QList<std::shared_ptr<AllReglement>> reglementsPrecedents;
        qint64 amount = 0;
    };

    explicit CreditHistorique(QWidget *parent = nullptr);

    // Read from the boxes, with the indexes that keep it one pass per box.
    static QList<Entry> entries();
    const QList<Entry> &shown() const { return m_entries; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void build();
    QWidget *buildReglementWithDetails(const Entry &entry, bool narrow);
    QWidget *buildReglementHeader(const Entry &entry, bool narrow, QWidget *details);
    QWidget *buildReglementItem(const Entry &entry, const AllReglement &reglement, bool narrow);
    QWidget *buildCreditItemCompact(const AllVente &vente);

    QList<Entry> m_entries;
    QWidget *m_body = nullptr;
    bool m_lastNarrow = false;
    int m_lastWidthClass = -1;
};
