#pragma once

#include "platform/json.h"

#include <QSet>
#include <QString>
#include <memory>

// Record changes pushed through the socket: products, sales, contacts,
// stock entries and stored notifications. They only write the local boxes:
// nothing is queued, sent back, deleted, or compared by date; an incoming
// row overwrites the members it carries.
//
// Rows find their record through one index per box (business id to store
// keys), built on first use and kept current by the box's own change
// events, so a message costs its rows, not a scan of the box per row.
class SocketRecordChanges
{
public:
    SocketRecordChanges();
    ~SocketRecordChanges();

    // One decoded message: finds its table, action and rows and applies them.
    void updateLocalData(const Json &message);

    void updateProductData(const Json &rows, const QString &action);
    void updateVenteData(const Json &rows, const QString &action);
    void updateUserData(const Json &rows, const QString &action);
    void updateStockData(const Json &rows, const QString &action);
    void updateNotificationData(const Json &rows, const QString &action);

    const QSet<QString> &productsInProgress() const { return m_productsInProgress; }

private:
    struct Indexes;
    std::unique_ptr<Indexes> m_indexes;
    QSet<QString> m_productsInProgress;
};
