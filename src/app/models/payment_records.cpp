/*
 * Maps four kinds of money record to table entries and decides which till sessions are still open.
 * Amounts and dates stay as text in the records and are converted on each call, through Money with
 * a tag per record kind and through the shared dateTimeOf(). A session is an opening AllCaisse
 * record that a closing record ends by carrying the same cid. isReellementOuverte() answers for
 * one record by scanning the list, while findOpenSession() first gathers the closed ids with
 * closedSessionIds() and then tests candidates with isOpenGiven().
 */
#include "models/payment_records.h"

#include "core/dates/dates.h"
#include "core/money/money.h"

#include <QSet>

namespace payment_records {

// The text is built on the first call and lives until the program ends, so callers may hold the
// reference.
const QString &settlementTag()
{
    static const QString tag = QStringLiteral("[Règlement]");
    return tag;
}

const QString &registerTag()
{
    static const QString tag = QStringLiteral("[Caisse]");
    return tag;
}

// Absent and unreadable text both give an invalid QDateTime, so callers should test isValid()
// before comparing or formatting.
QDateTime dateTimeOf(const std::optional<QString> &text)
{
    return text ? Dates::readOrIso(*text).value_or(QDateTime()) : QDateTime();
}

// An absent etat matches nothing, so such a record is neither opening nor closing. Outer spaces
// are ignored: " 1 " counts as "1".
bool etatIs(const std::optional<QString> &etat, QStringView wanted)
{
    return etat && QStringView(*etat).trimmed() == wanted;
}

} // namespace payment_records

AllReglementAdapter::AllReglementAdapter()
    : TableAdapter(AllReglement::typeId, {
          {0, &AllReglement::rid, FieldKind::Text},
          {1, &AllReglement::date, FieldKind::Text},
          {2, &AllReglement::montant, FieldKind::Text},
          {3, &AllReglement::client, FieldKind::Text},
          {4, &AllReglement::auteur, FieldKind::Text},
          {5, &AllReglement::regled, FieldKind::Text},
          {6, &AllReglement::reserve, FieldKind::Text}
      })
{
}

// The amounts are all Text entries, which is why the accessors below parse them. Only the outlet
// and the two reserve fields may be absent.
AllCaisseAdapter::AllCaisseAdapter()
    : TableAdapter(AllCaisse::typeId, {
          {0, &AllCaisse::cid, FieldKind::Text},
          {1, &AllCaisse::auteur, FieldKind::Text},
          {2, &AllCaisse::datec, FieldKind::Text},
          {3, &AllCaisse::cash, FieldKind::Text},
          {4, &AllCaisse::om, FieldKind::Text},
          {5, &AllCaisse::wave, FieldKind::Text},
          {6, &AllCaisse::paypal, FieldKind::Text},
          {7, &AllCaisse::carte, FieldKind::Text},
          {8, &AllCaisse::credit, FieldKind::Text},
          {9, &AllCaisse::depense, FieldKind::Text},
          {10, &AllCaisse::fond, FieldKind::Text},
          {11, &AllCaisse::commentaire, FieldKind::Text},
          {12, &AllCaisse::etat, FieldKind::Text},
          {13, &AllCaisse::vcid, FieldKind::Text},
          {14, &AllCaisse::pointDeVenteId, FieldKind::OptionalText},
          {15, &AllCaisse::reserve1, FieldKind::OptionalText},
          {16, &AllCaisse::reserve2, FieldKind::OptionalText}
      })
{
}

VersementRecetteAdapter::VersementRecetteAdapter()
    : TableAdapter(VersementRecette::typeId, {
          {0, &VersementRecette::vrid, FieldKind::Text},
          {1, &VersementRecette::date, FieldKind::Text},
          {2, &VersementRecette::montant, FieldKind::Text},
          {3, &VersementRecette::motif, FieldKind::Text},
          {4, &VersementRecette::auteur, FieldKind::Text},
          {5, &VersementRecette::mode, FieldKind::Text}
      })
{
}

VersementBanqueAdapter::VersementBanqueAdapter()
    : TableAdapter(VersementBanque::typeId, {
          {0, &VersementBanque::vbid, FieldKind::Text},
          {1, &VersementBanque::date, FieldKind::Text},
          {2, &VersementBanque::montant, FieldKind::Text},
          {3, &VersementBanque::motif, FieldKind::Text},
          {4, &VersementBanque::auteur, FieldKind::Text},
          {5, &VersementBanque::mode, FieldKind::Text},
          {6, &VersementBanque::numeroCompte, FieldKind::OptionalText},
          {7, &VersementBanque::reference, FieldKind::OptionalText}
      })
{
}

// Applies the same rules as isOpenGiven(), but searches the list for a matching closing record
// instead of using a prepared set. A change to the rules must be made in both, or the two answers
// will differ.
bool AllCaisse::isReellementOuverte(const AllCaisse &record, const QList<std::shared_ptr<AllCaisse>> &all)
{
    if (!record.isOpening())
        return false;
    const QString cidTested = record.cid.value_or(QString()).trimmed();
    // Without an id no closing record can be paired with this one, so it counts as open, and the
    // comment is not looked at.
    if (cidTested.isEmpty())
        return true;
    for (const auto &other : all) {
        if (other && other->cid.value_or(QString()).trimmed() == cidTested && other->isClosing())
            return false;
    }
    // A closure may also be noted in the opening record's own comment. Lowering the case first
    // lets "Clôture" and "CLOTURE" both match; the accented spelling needs a UTF-16 literal
    // because QLatin1String would misread its UTF-8 bytes.
    const QString comment = record.commentaire.value_or(QString()).toLower();
    return !comment.contains(QStringLiteral("clôture")) && !comment.contains(QLatin1String("cloture"));
}

// Returns the first match in list order, so the order of the list decides when a user has several
// open sessions. userKey must equal auteur exactly, spaces and case included. The result shares
// ownership with the list; nullptr means no open session or an empty key.
std::shared_ptr<AllCaisse> AllCaisse::findOpenSession(const QString &userKey, const QList<std::shared_ptr<AllCaisse>> &all)
{
    if (userKey.isEmpty())
        return nullptr;
    // Collected once before the loop, so each candidate costs a set lookup instead of another pass
    // over the list.
    const QSet<QString> closedCids = closedSessionIds(all);
    for (const auto &record : all) {
        if (record && record->auteur.value_or(QString()) == userKey && isOpenGiven(*record, closedCids))
            return record;
    }
    return nullptr;
}

QSet<QString> AllCaisse::closedSessionIds(const QList<std::shared_ptr<AllCaisse>> &all)
{
    QSet<QString> closedCids;
    for (const auto &other : all) {
        // Ids are trimmed here and in isOpenGiven(), so " 42" on a closing record still closes
        // session "42". Closing records without an id add an empty entry, which has no effect
        // there because blank ids return before the lookup.
        if (other && other->isClosing())
            closedCids.insert(other->cid.value_or(QString()).trimmed());
    }
    return closedCids;
}

// closedIds must come from closedSessionIds() over the full list; a set built from part of it
// would report closed sessions as open.
bool AllCaisse::isOpenGiven(const AllCaisse &record, const QSet<QString> &closedIds)
{
    if (!record.isOpening())
        return false;
    const QString cid = record.cid.value_or(QString()).trimmed();
    if (cid.isEmpty())
        return true;
    if (closedIds.contains(cid))
        return false;
    const QString comment = record.commentaire.value_or(QString()).toLower();
    return !comment.contains(QStringLiteral("clôture")) && !comment.contains(QLatin1String("cloture"));
}

double AllReglement::amount() const
{
    return Money::readOr0(montant, payment_records::settlementTag());
}

QDateTime AllReglement::dateTime() const
{
    return payment_records::dateTimeOf(date);
}

// etat "1" marks an opening record and "0" a closing one; with any other value both tests are
// false.
bool AllCaisse::isOpening() const
{
    return payment_records::etatIs(etat, u"1");
}

bool AllCaisse::isClosing() const
{
    return payment_records::etatIs(etat, u"0");
}

QDateTime AllCaisse::dateTime() const
{
    return payment_records::dateTimeOf(datec);
}

double AllCaisse::floatAmount() const
{
    return Money::readOr0(fond, payment_records::registerTag());
}

double AllCaisse::cashAmount() const
{
    return Money::readOr0(cash, payment_records::registerTag());
}

double AllCaisse::waveAmount() const
{
    return Money::readOr0(wave, payment_records::registerTag());
}

double AllCaisse::orangeMoneyAmount() const
{
    return Money::readOr0(om, payment_records::registerTag());
}

double AllCaisse::cardAmount() const
{
    return Money::readOr0(carte, payment_records::registerTag());
}

double AllCaisse::paypalAmount() const
{
    return Money::readOr0(paypal, payment_records::registerTag());
}

// Lets the caller pick the column at run time: amountOf(&AllCaisse::wave) gives the same result as
// waveAmount(). A null member pointer gives 0.0, as dereferencing it would be undefined.
double AllCaisse::amountOf(std::optional<QString> AllCaisse::*field) const
{
    return field ? Money::readOr0(this->*field, payment_records::registerTag()) : 0.0;
}

double AllCaisse::creditAmount() const
{
    return Money::readOr0(credit, payment_records::registerTag());
}

double AllCaisse::expensesAmount() const
{
    return Money::readOr0(depense, payment_records::registerTag());
}
