#pragma once

#include "models/payment_records.h"

#include <QList>
#include <QString>
#include <memory>

// Open-register questions asked at every home build and every "Nouvelle
// vente". Same verdict as AllCaisse::isReellementOuverte for each record,
// but the closing records are gathered once, so a box of n register
// records costs O(n), not O(n²).
namespace CaisseSessions {

// The session user key: preference "token" when the key exists (even
// empty), else "uid", else the empty text.
QString sessionUserKey();

// The first record authored by `userKey` (exact) whose session is open;
// nullptr when `userKey` is empty or there is none.
std::shared_ptr<AllCaisse> findOpenCaisse(const QString &userKey, const QList<std::shared_ptr<AllCaisse>> &all);
inline bool hasOpenCaisse(const QString &userKey, const QList<std::shared_ptr<AllCaisse>> &all)
{
    return findOpenCaisse(userKey, all) != nullptr;
}

// Reads the box "caisses"; false when it cannot be read.
bool userHasOpenCaisse(const QString &userKey);

} // namespace CaisseSessions
