/*
 * Turns create, update and delete rows of four money tables into changes of the local records.
 * Register rows have their own loop, because several records can share one cid and a create row
 * may change the session's opening record instead of adding one; that loop keeps a group index
 * current so that later rows see earlier ones. The other three tables describe their fields and
 * leave the work to the shared keyed helpers. Changes gather in a batch that is flushed once,
 * after the last row.
 */
#include "services/sync/apply_cash.h"

#include "services/sync/apply_keyed.h"

using namespace SyncRows;

namespace {

// Matches with and without the circumflex after lowercasing, so "Clôture du soir" and "CLOTURE"
// both count. An absent comment does not.
bool closingComment(const std::optional<QString> &comment)
{
    const QString lower = comment.value_or(QString()).toLower();
    return lower.contains(QStringLiteral("clôture")) || lower.contains(QStringLiteral("cloture"));
}

// A record without a state is not a closing one, so openingOf() can pick it.
bool isClosing(const AllCaisse &record)
{
    return record.etat.value_or(QString()).trimmed() == QStringLiteral("0");
}

// The opening record of a session (the one a register row changes): the
// first record of its cid that is not a closing one.
std::shared_ptr<AllCaisse> openingOf(const QList<std::shared_ptr<AllCaisse>> &records)
{
    for (const auto &record : records) {
        if (!isClosing(*record))
            return record;
    }
    return nullptr;
}

// The two arrays run in parallel: kAmountKeys[i] is the row member for kAmountFields[i]. A new
// amount goes at the same position in both, since the loops take their length from the keys alone.
const char *const kAmountKeys[] = {"cash", "om", "wave", "paypal", "carte", "credit", "depense", "fond"};
std::optional<QString> AllCaisse::*const kAmountFields[] = {&AllCaisse::cash,   &AllCaisse::om,     &AllCaisse::wave,
                                                            &AllCaisse::paypal, &AllCaisse::carte,  &AllCaisse::credit,
                                                            &AllCaisse::depense, &AllCaisse::fond};

// The register rows: a single map is one row, an absent value none.
Json registerRows(const Json &rows)
{
    if (rows.is_null())
        return Json::array();
    if (!rows.is_array())
        return Json::array({rows});
    return rows;
}

} // namespace

namespace SyncCashRules {

// For one cid, a create row with state "1" adds a record, a second such row changes that record,
// and a row with state "0" adds a closing record beside it. The result is 0 whatever was created.
int applyCaisses(const QString &action, const Json &rows, SyncApplyContext &context)
{
    SyncBatch<AllCaisse> batch(openOrThrow(Boxes::getCaisses(), "caisses"));
    // Grouped by the trimmed cid, to agree with the trimmed key each row is looked up by.
    SyncGroupIndex<AllCaisse> &sessions =
        context.indexes->groupedBy<AllCaisse>([](const AllCaisse &r) { return r.cid.value_or(QString()).trimmed(); });
    const Json list = registerRows(rows);
    for (const Json &row : list) {
        if (!row.is_object())
            continue;
        const QString key = text(row, "cid").value_or(QString()).trimmed();
        if (key.isEmpty())
            continue;
        if (action == kCreate) {
            // A create row that names no state counts as a closing one. So does a row with state
            // "1" whose comment speaks of closing.
            QString state = text(row, "etat").value_or(QStringLiteral("0")).trimmed();
            if (state == QStringLiteral("1") && closingComment(text(row, "commentaire")))
                state = QStringLiteral("0");
            const bool closing = state == QStringLiteral("0");
            auto opening = closing ? nullptr : openingOf(sessions.find(key));
            if (opening) {
                // A session this device holds (or this run created): its opening
                // record takes the row; its author and point of sale stay.
                ifPresent(opening->datec, row, "datec");
                // Only the amounts the row carries are written here, whereas a new record gets "0"
                // for each missing one.
                for (size_t i = 0; i < std::size(kAmountKeys); ++i)
                    ifPresent((*opening).*kAmountFields[i], row, kAmountKeys[i]);
                ifPresent(opening->commentaire, row, "commentaire");
                ifPresent(opening->vcid, row, "vcid");
                // Never "0" at this point, because a closing row does not look for an opening
                // record.
                opening->etat = state;
                batch.put(opening);
                continue;
            }
            auto r = std::make_shared<AllCaisse>();
            r->cid = key;
            r->auteur = textOr(row, "auteur", {});
            r->datec = textOr(row, "datec", {});
            for (size_t i = 0; i < std::size(kAmountKeys); ++i)
                (*r).*kAmountFields[i] = textOr(row, kAmountKeys[i], QStringLiteral("0"));
            r->commentaire = textOr(row, "commentaire", {});
            r->etat = state;
            r->vcid = textOr(row, "vcid", {});
            r->pointDeVenteId = text(row, "pointDeVenteId");
            batch.add(r);
            // Lets a later row of the same list find the record, for example an update that
            // follows its own create.
            sessions.insert(key, r);
        } else if (action == kUpdate) {
            // The opening record is preferred; a session that has only closing records gets its
            // first one changed, and an unknown session is skipped.
            const QList<std::shared_ptr<AllCaisse>> records = sessions.find(key);
            auto r = openingOf(records);
            if (!r && !records.isEmpty())
                r = records.first();
            if (!r)
                continue;
            const QString current = r->etat.value_or(QString()).trimmed();
            ifPresent(r->auteur, row, "auteur");
            ifPresent(r->datec, row, "datec");
            for (size_t i = 0; i < std::size(kAmountKeys); ++i)
                ifPresent((*r).*kAmountFields[i], row, kAmountKeys[i]);
            // Goes in before the state, because the state rule below reads the stored comment.
            // With "1" stored, a row carrying state "1" and the comment "Clôture" therefore ends
            // at "0".
            ifPresent(r->commentaire, row, "commentaire");
            ifPresent(r->pointDeVenteId, row, "pointDeVenteId");
            // Without a state in the row the stored one stays, even when the comment speaks of
            // closing. A state other than "0" or "1" changes nothing either, unless that comment
            // closes the register.
            if (std::optional<QString> etat = text(row, "etat")) {
                const QString state = etat->trimmed();
                // A register closed on this device is never reopened.
                if (state == QStringLiteral("0") || closingComment(r->commentaire))
                    r->etat = QStringLiteral("0");
                else if (state == QStringLiteral("1") && current != QStringLiteral("0"))
                    r->etat = QStringLiteral("1");
            }
            ifPresent(r->vcid, row, "vcid");
            batch.put(r);
        } else if (action == kDelete) {
            // Removes the whole session, opening and closing records alike.
            for (const auto &r : sessions.take(key))
                batch.remove(r);
        }
    }
    logStoreFailure(batch.flush(), context.table);
    return 0;
}

int applyVersementRecettes(const QString &action, const Json &rows, SyncApplyContext &context)
{
    // The third column is used on create only: a new deposit without a mode gets "espèce", while
    // an update without one keeps what is stored.
    static const SyncKeptField<VersementRecette> fields[] = {
        {"date", &VersementRecette::date, ""},     {"montant", &VersementRecette::montant, "0"},
        {"motif", &VersementRecette::motif, ""},   {"auteur", &VersementRecette::auteur, ""},
        {"mode", &VersementRecette::mode, "espèce"},
    };
    return applyKeptById(action, rows, context, "vrid", &VersementRecette::vrid, fields);
}

int applyVersementBanques(const QString &action, const Json &rows, SyncApplyContext &context)
{
    // The nullptr defaults leave the account number and the reference absent on create, rather
    // than empty.
    static const SyncKeptField<VersementBanque> fields[] = {
        {"date", &VersementBanque::date, ""},     {"montant", &VersementBanque::montant, "0"},
        {"motif", &VersementBanque::motif, ""},   {"auteur", &VersementBanque::auteur, ""},
        {"mode", &VersementBanque::mode, "banque"}, {"numeroCompte", &VersementBanque::numeroCompte, nullptr},
        {"reference", &VersementBanque::reference, nullptr},
    };
    return applyKeptById(action, rows, context, "vbid", &VersementBanque::vbid, fields);
}

// Goes through applyKeyed() directly, so the number of created categories is returned in both
// kinds of run, not just in the full one.
int applyDepenseCategories(const QString &action, const Json &rows, SyncApplyContext &context)
{
    KeyedRule<DepenseCategory> rule;
    rule.key = "id";
    // The id is left unset here; applyKeyed() fills it in after this callback returns.
    rule.create = [](const Json &row) {
        auto c = std::make_shared<DepenseCategory>();
        c->name = textOr(row, "name", {});
        c->color = text(row, "color");
        c->shopId = text(row, "shopId");
        return c;
    };
    rule.update = [](DepenseCategory &c, const Json &row) {
        ifPresent(c.name, row, "name");
        ifPresent(c.color, row, "color");
        ifPresent(c.shopId, row, "shopId");
    };
    return applyKeyed(action, rows, context, &DepenseCategory::id, rule);
}

} // namespace SyncCashRules
