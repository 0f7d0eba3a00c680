/*
 * Keeps one program-wide factory, created on first use; forOwner() calls it, or returns null while
 * none is set.
 */
#include "common/sales_totals.h"

namespace {
SalesTotals::Source &totalsSource()
{
    static SalesTotals::Source source;
    return source;
}
} // namespace

void SalesTotals::setSource(Source source)
{
    totalsSource() = std::move(source);
}

SalesTotals *SalesTotals::forOwner(QObject *owner)
{
    return totalsSource() ? totalsSource()(owner) : nullptr;
}
