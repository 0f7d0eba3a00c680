#pragma once

#include "models/payment_records.h"
#include "models/sale_records.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <QWidget>
#include <memory>

class VirtualCardGrid;

// Every settled settlement of the shop, newest first, each with the credit
// sales it closed and the customer's open settlements dated at or before it.
// The entries are read once when the screen opens; their cards are made as
// they scroll into view, and an entry's details when it is opened.
class CreditHistorique : public QWidget
{
    Q_OBJECT
public:
    struct Entry {
        std::shared_ptr<AllReglement> reglement;
        QVariantMap client; // uid, nom, telephone
        QList<std::shared_ptr<AllVente>> credits;
        // What each of `credits` was owed on: its amount less what was
        // received at the sale and what its returns gave back.
        QList<qint64> owed;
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
    void layoutEntries();
    QWidget *buildEntryCard(int index, QWidget *parent);
    void toggle(int index);
    QWidget *buildReglementWithDetails(int index, bool narrow);
    QWidget *buildReglementHeader(int index, const Entry &entry, bool narrow);
    QWidget *buildReglementItem(const Entry &entry, const AllReglement &reglement, bool narrow);
    QWidget *buildCreditItemCompact(const AllVente &vente, qint64 owed);

    QList<Entry> m_entries;
    QWidget *m_body = nullptr;
    VirtualCardGrid *m_grid = nullptr;
    // Heights of the opened entries (the others take the height of a title).
    QHash<int, int> m_opened;
    int m_closedHeight = 60;
    bool m_lastNarrow = false;
    int m_lastWidthClass = -1;
};
