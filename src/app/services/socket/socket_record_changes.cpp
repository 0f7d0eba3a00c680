/*
 * Applies the create and update messages heard on the socket to the local boxes of products,
 * sales, users, stock entries and notifications. updateLocalData() finds the action, the table and
 * the rows in one of several message layouts, filters the rows by shop, checks and normalises
 * their amounts, then hands them to the update method of that table. Those methods find records by
 * business id through indexes that live as long as the object and follow the boxes by signal.
 * Sales, users and stock entries share one template rule, while products and notifications have
 * their own loops because an update never creates a missing one. Failures thrown as std::exception
 * are logged and not reported to the caller.
 */
#include "services/socket/socket_record_changes.h"

#include "core/dates/clock.h"
#include "services/incoming_amounts.h"
#include "services/incoming_shop.h"

#include "core/money/money.h"
#include "models/boxes.h"
#include "models/store/record_store.h"
#include "platform/log.h"
#include "services/sync/row_values.h"

#include <QDateTime>
#include <QPointer>
#include <map>
#include <set>

namespace {

// Business id to the store keys of the records that carry it, for one box.
// Built from the box on first use and kept current by its changed()
// signal, so that a look-up costs a hash probe whoever wrote the box. A box
// reopened (another object) is indexed afresh.
template <typename T>
class SocketBoxIndex
{
public:
    using Ptr = std::shared_ptr<T>;
    using KeyOf = QString (*)(const T &);

    explicit SocketBoxIndex(KeyOf keyOf) : m_keyOf(keyOf) {}
    // The connected lambda captures this index but is tied to the box's lifetime. Without the
    // disconnect, a box that outlives the index would call into a destroyed object.
    ~SocketBoxIndex() { QObject::disconnect(m_connection); }
    // Copying is forbidden for the same reason: the lambda holds the address of one particular
    // index, and a copy would never receive the box's changes.
    SocketBoxIndex(const SocketBoxIndex &) = delete;
    SocketBoxIndex &operator=(const SocketBoxIndex &) = delete;

    // The first record of the box (in key order) whose id is `id`.
    Ptr find(TypedBox<T> &box, const QString &id)
    {
        // Has to come before the look-up: it fills the maps on the first call and refills them
        // when the caller passes another box object.
        track(box);
        const auto it = m_byId.constFind(id);
        if (it == m_byId.constEnd() || it->empty())
            return nullptr;
        // The set is ordered, so when several records carry the same id the one with the lowest
        // key is returned each time. The others are not reached through this index.
        return box.get(*it->begin());
    }

private:
    void track(TypedBox<T> &box)
    {
        Box *raw = box.box();
        // m_box is a QPointer and reads null once its box is destroyed, so a new box is indexed
        // afresh even if it is allocated at the old address. The second test matters when both
        // pointers are null: the maps are then cleared rather than left with entries of the dead
        // box.
        if (raw == m_box.data() && m_box)
            return;
        QObject::disconnect(m_connection);
        m_box = raw;
        m_byId.clear();
        m_idOfKey.clear();
        if (!raw)
            return;
        raw->forEachEntry([this](const StoreKey &key, const StoreValue &value) { index(key, value); });
        m_connection = QObject::connect(raw, &Box::changed, raw,
                                        [this](const StoreKey &key, const StoreValue &value, bool deleted) {
                                            // The old entry goes first because a write may have
                                            // changed the record's id. If key 7 moves from id "A"
                                            // to "B", forget() takes 7 out of the set of "A" and
                                            // index() adds it to that of "B"; otherwise a look-up
                                            // of "A" would still return the record.
                                            forget(key);
                                            if (!deleted)
                                                index(key, value);
                                        });
    }
    void index(const StoreKey &key, const StoreValue &value)
    {
        // A value that doesn't turn into a T is left out and so can't be found. A record without
        // an id is indexed under the empty text, which does no harm because the update methods
        // skip rows with an empty id before they look anything up.
        const std::shared_ptr<T> record = std::dynamic_pointer_cast<T>(value.toRecord());
        if (!record)
            return;
        const QString id = m_keyOf(*record);
        m_byId[id].insert(key);
        m_idOfKey[key] = id;
    }
    // Works from the key alone, since on a change the previous id is known only to m_idOfKey. A
    // key that was never indexed is ignored, and an id left without keys is removed so that m_byId
    // doesn't grow with dead ids.
    void forget(const StoreKey &key)
    {
        const auto it = m_idOfKey.find(key);
        if (it == m_idOfKey.end())
            return;
        auto ids = m_byId.find(it->second);
        if (ids != m_byId.end()) {
            ids->erase(key);
            if (ids->empty())
                m_byId.erase(ids);
        }
        m_idOfKey.erase(it);
    }

    KeyOf m_keyOf;
    QPointer<Box> m_box;
    QMetaObject::Connection m_connection;
    QHash<QString, std::set<StoreKey>> m_byId;
    std::map<StoreKey, QString> m_idOfKey;
};

// The id built here must be cleaned in the same way as the id read from a row. Products, sales and
// users are trimmed on both sides, stock entries and notifications on neither. If only one side
// were trimmed, a stored " 12" would not match "12", and an update of that sale would add a second
// record.
QString productIdOf(const AllProduct &p) { return p.pid.value_or(QString()).trimmed(); }
QString venteIdOf(const AllVente &v) { return v.vid.value_or(QString()).trimmed(); }
QString userIdOf(const AllUser &u) { return u.uid.value_or(QString()).trimmed(); }
QString stockIdOf(const AllStock &s) { return s.sid.value_or(QString()); }
QString notificationIdOf(const AllNotification &n) { return n.id.value_or(QString()); }

std::optional<QString> changeText(const Json &row, const char *key)
{
    return RowValues::text(row, key);
}

QString changeTextOr(const Json &row, const char *key, const QString &fallback)
{
    return RowValues::text(row, key).value_or(fallback);
}

// Lets a row carry only some of the fields: when no text can be read for the member, the stored
// value stays. A text that is read but empty does overwrite it, so callers that must not lose a
// value test for that themselves, as the sale's date and type do.
void changeIfPresent(std::optional<QString> &field, const Json &row, const char *key)
{
    if (std::optional<QString> t = RowValues::text(row, key))
        field = std::move(t);
}

void changeIfPresent(QString &field, const Json &row, const char *key)
{
    if (std::optional<QString> t = RowValues::text(row, key))
        field = std::move(*t);
}

// The rows of a change: a list (its maps), or one map.
QList<const Json *> changeRows(const Json &rows)
{
    // The list holds pointers into the argument, so the rows must outlive it and stay unmodified
    // during the loop. Elements that aren't maps are dropped: [{"pid":"1"}, 5] gives one row. A
    // bare text or number gives none, and the update then ends without writing.
    QList<const Json *> out;
    if (rows.is_object()) {
        out.append(&rows);
    } else if (rows.is_array()) {
        for (const Json &row : rows) {
            if (row.is_object())
                out.append(&row);
        }
    }
    return out;
}

// An absent member gives an empty text, which updateLocalData() treats the same as a missing
// action or table. Lowering the case lets "CREATE" and "create" compare equal further on.
QString lowerMember(const Json &map, const char *key)
{
    return RowValues::text(map, key).value_or(QString()).toLower();
}

// updateLocalData() lets only four actions through, so for a message coming from there a false
// result means "update" or "modifier".
bool isCreation(const QString &action)
{
    return action == QStringLiteral("create") || action == QStringLiteral("créer");
}

// Member name and creation default, matched by position with the field pointers of
// socketProductText(): entry 2 is "prix" in both. A field has to be added at the same place in the
// two lists, or values land in the wrong field without any error. Updates use only the names,
// never the defaults.
const char *const kSocketProductTexts[][2] = {
    {"nom", ""}, {"upcean", ""}, {"prix", "0"}, {"image", "default.png"}, {"shopid", ""},
    {"quant", "0"}, {"tpd", "Produit"}, {"typec", ""}, {"auteur", ""},
};

// There is no bounds check: the index must stay below the size of kSocketProductTexts, which is
// what the loops in updateProductData() run to.
std::optional<QString> AllProduct::*socketProductText(int i)
{
    static std::optional<QString> AllProduct::*const fields[] = {
        &AllProduct::nom,   &AllProduct::upcean, &AllProduct::prix,  &AllProduct::image, &AllProduct::shopid,
        &AllProduct::quant, &AllProduct::tpd,    &AllProduct::typec, &AllProduct::auteur,
    };
    return fields[i];
}

// Paired by position with socketProductOptional(), like the list above, but with no defaults: on
// creation an absent member leaves its field unset instead of giving it a placeholder value.
const char *const kSocketProductOptionals[] = {
    "reference", "description", "categorie", "fournisseur", "prixAchat", "unite",         "seuilMin",
    "seuilMax",  "marque",      "modele",    "notes",       "tva",       "codeFournisseur", "emplacement",
    "expiration", "dateModification", "platDuJourDate", "sousCategorie",
};

std::optional<QString> AllProduct::*socketProductOptional(int i)
{
    static std::optional<QString> AllProduct::*const fields[] = {
        &AllProduct::reference, &AllProduct::description, &AllProduct::categorie, &AllProduct::fournisseur,
        &AllProduct::prixAchat, &AllProduct::unite, &AllProduct::seuilMin, &AllProduct::seuilMax, &AllProduct::marque,
        &AllProduct::modele, &AllProduct::notes, &AllProduct::tva, &AllProduct::codeFournisseur, &AllProduct::emplacement,
        &AllProduct::expiration, &AllProduct::dateModification, &AllProduct::platDuJourDate, &AllProduct::sousCategorie,
    };
    return fields[i];
}

} // namespace

// One index per box, kept between messages so that a box is scanned once and not for each message.
// Nothing is read at construction; each index fills on its first find().
struct SocketRecordChanges::Indexes {
    SocketBoxIndex<AllProduct> products{&productIdOf};
    SocketBoxIndex<AllVente> ventes{&venteIdOf};
    SocketBoxIndex<AllUser> users{&userIdOf};
    SocketBoxIndex<AllStock> stocks{&stockIdOf};
    SocketBoxIndex<AllNotification> notifications{&notificationIdOf};
};

SocketRecordChanges::SocketRecordChanges() : m_indexes(std::make_unique<Indexes>()) {}
// Defined here because destroying the unique pointer needs the complete Indexes type, which exists
// only in this file.
SocketRecordChanges::~SocketRecordChanges() = default;

// Three layouts are tried in turn: action and table at the top level, inside "data", or inside
// JSON text held by "message" or "body". When none gives both, the table is guessed from the key
// names. With {"action":"Update","table":"Vente","data":[...]} the first layout applies, and the
// names are lowered to "update" and "vente".
void SocketRecordChanges::updateLocalData(const Json &message)
{
    // A message's rows are written in the turn that hears it: the store
    // commits them together when the turn ends, all or none.
    try {
        Log::write(QStringLiteral("📦 _updateLocalData appelé avec: ") + RowValues::textForm(message).value_or(QStringLiteral("null")));
        const QString type = lowerMember(message, "type");
        // A message with no type is accepted. Only a type that is present and different from these
        // two stops the message.
        if (!type.isEmpty() && type != QStringLiteral("database_update") && type != QStringLiteral("db_update")) {
            Log::write(QStringLiteral("   ⚠️ Type de notification non supporté pour mise à jour: ") + type);
            return;
        }
        std::optional<QString> action;
        std::optional<QString> table;
        const Json *rows = nullptr;
        // The map the rows were found in, whose shop they take.
        const Json *holder = &message;
        // Declared outside the branches because rows and holder may point into it until the end of
        // the method. The parsed text is moved here before those pointers are taken; pointers into
        // the branch's own variable would dangle once the branch ends.
        Json decoded;
        const Json *data = RowValues::member(message, "data");
        auto describe = [](const std::optional<QString> &v) { return v.value_or(QStringLiteral("null")); };
        if (message.contains("action") && message.contains("table")) {
            action = lowerMember(message, "action");
            table = lowerMember(message, "table");
            rows = data;
            Log::write(QStringLiteral("   ✅ Structure 1 détectée - action: %1, table: %2").arg(*action, *table));
        } else if (data && data->is_object()) {
            // Once "data" is a map, this branch is the only one taken. If it lacks action or
            // table, the "message" and "body" texts are not tried, and the search goes straight to
            // the key names.
            if (data->contains("action") && data->contains("table")) {
                action = lowerMember(*data, "action");
                table = lowerMember(*data, "table");
                rows = RowValues::member(*data, "data");
                holder = data;
                Log::write(QStringLiteral("   ✅ Structure 2 détectée (imbriquée) - action: %1, table: %2").arg(*action, *table));
            }
        } else if (message.contains("message") || message.contains("body")) {
            std::optional<QString> text = changeText(message, "message");
            if (!text)
                text = changeText(message, "body");
            QString error;
            std::optional<Json> parsed = JsonText::parse(text.value_or(QString()), &error);
            if (!parsed) {
                Log::write(QStringLiteral("   ⚠️ Impossible de parser le message: ") + error);
            } else if (parsed->is_object() && parsed->contains("action") && parsed->contains("table")) {
                decoded = std::move(*parsed);
                action = lowerMember(decoded, "action");
                table = lowerMember(decoded, "table");
                rows = RowValues::member(decoded, "data");
                holder = &decoded;
                Log::write(QStringLiteral("   ✅ Structure 3 détectée (dans message) - action: %1, table: %2").arg(*action, *table));
            }
        }
        if (!action || action->isEmpty() || !table || table->isEmpty()) {
            // The first key with a known word in its name decides, and its value becomes the rows.
            // {"listeVentes":[...]} is read as table "vente". Within one key the order of the
            // tests counts: a name with both "produit" and "stock" is taken as a product. The
            // action becomes "update" even if one had been read, so unknown sales, users and stock
            // entries are created while unknown products are ignored.
            for (auto it = message.begin(); it != message.end(); ++it) {
                const QString key = JsonText::toQString(it.key());
                const QString lower = key.toLower();
                QString found;
                if (lower.contains(QStringLiteral("product")) || lower.contains(QStringLiteral("produit")))
                    found = QStringLiteral("product");
                else if (lower.contains(QStringLiteral("vente")))
                    found = QStringLiteral("vente");
                else if (lower.contains(QStringLiteral("user")) || lower.contains(QStringLiteral("utilisateur")))
                    found = QStringLiteral("user");
                else if (lower.contains(QStringLiteral("stock")))
                    found = QStringLiteral("stock");
                if (found.isEmpty())
                    continue;
                table = found;
                action = QStringLiteral("update");
                rows = &it.value();
                Log::write(QStringLiteral("   ✅ Table détectée depuis la clé: %1 -> table: %2").arg(key, found));
                break;
            }
        }
        if (!action || action->isEmpty() || !table || table->isEmpty()) {
            QStringList keys;
            for (auto it = message.begin(); it != message.end(); ++it)
                keys << JsonText::toQString(it.key());
            Log::write(QStringLiteral("   ⚠️ Action ou table non trouvée - action: %1, table: %2").arg(describe(action), describe(table)));
            Log::write(QStringLiteral("   ⚠️ Clés disponibles dans data: [") + keys.join(QStringLiteral(", ")) + u']');
            return;
        }
        // Any other action, such as a deletion, stops here. The update methods rely on this, since
        // they treat whatever isn't a creation as an update.
        if (*action != QStringLiteral("create") && *action != QStringLiteral("créer") && *action != QStringLiteral("update")
            && *action != QStringLiteral("modifier")) {
            Log::write(QStringLiteral("   ⚠️ Action non supportée: ") + *action);
            return;
        }
        if (!rows || rows->is_null()) {
            Log::write(QStringLiteral("   ⚠️ dataList est null"));
            return;
        }
        // Only this shop's rows, wherever in the message they were found.
        std::optional<QString> around = IncomingShop::otherShop(message);
        // The whole message is asked first, and the nested map that held the rows only when the
        // message gave no answer.
        if (!around)
            around = IncomingShop::otherShop(*holder);
        // Lives at this level, like amountsKept below, because rows may point into it until the
        // update method returns.
        Json kept;
        rows = &IncomingShop::ownRows(*rows, QStringLiteral("Socket"), *table, around, kept);
        // An amount that is no amount refuses the change: the stored value stays.
        const Json single = rows->is_object() ? Json::array({*rows}) : Json::array();
        // One refused row drops the whole message, and the check runs before any write, so nothing
        // is half applied: if the second of three rows is refused, none of the three is stored. A
        // single map is wrapped in a one-element array so that the same loop covers both forms.
        for (const Json &row : rows->is_array() ? *rows : single) {
            // Both spellings of the product table are brought to one name for the amount checks.
            // The normalising call below must do the same, or the two steps could apply different
            // rules to the same rows.
            const QString rowTable = *table == QStringLiteral("produit") ? QStringLiteral("product") : *table;
            if (const std::optional<QString> why = IncomingAmounts::refusal(rowTable, row)) {
                Log::write(QStringLiteral("   ⚠️ Changement de %1 refusé: %2").arg(*table, *why));
                return;
            }
        }
        Json amountsKept;
        rows = &IncomingAmounts::normalised(*table == QStringLiteral("produit") ? QStringLiteral("product") : *table, *rows,
                                            amountsKept);
        Log::write(QStringLiteral("📦 Mise à jour locale - Table: %1, Action: %2, DataList: %3")
                       .arg(*table, *action, RowValues::textForm(*rows).value_or(QString())));
        // A table with no branch is logged and dropped. "commandepublic" is the exception: it
        // passes without a log line, and nothing is written for it here.
        if (*table == QStringLiteral("product") || *table == QStringLiteral("produit"))
            updateProductData(*rows, *action);
        else if (*table == QStringLiteral("vente"))
            updateVenteData(*rows, *action);
        else if (*table == QStringLiteral("user") || *table == QStringLiteral("utilisateur"))
            updateUserData(*rows, *action);
        else if (*table == QStringLiteral("stock"))
            updateStockData(*rows, *action);
        else if (*table == QStringLiteral("notification"))
            updateNotificationData(*rows, *action);
        else if (*table != QStringLiteral("commandepublic"))
            Log::write(QStringLiteral("   ⚠️ Table non supportée pour mise à jour: ") + *table);
    } catch (const std::exception &e) {
        // The update methods catch their own std::exception, so what arrives here comes from
        // reading the layout, filtering the rows or handling the amounts, before any record was
        // changed.
        Log::write(QStringLiteral("❌ Erreur lors de la mise à jour des données locales: ") + QString::fromUtf8(e.what()));
    }
}

// Updated products are collected in pending and written together by flushProducts(), while new
// ones are added to the box at once. A creation for a known pid leaves the record as it is, even
// if the row differs.
void SocketRecordChanges::updateProductData(const Json &rows, const QString &action)
{
    QString current;
    QList<std::pair<StoreKey, std::shared_ptr<AllProduct>>> pending;
    // Keeps a product named by several rows from being queued twice. If one row gives pid 5 a new
    // price and a later one a new quantity, both change the same object, so its single entry in
    // pending carries both values.
    QSet<const AllProduct *> changed;
    // Optional because the catch block flushes too, and may run when the box could not be opened.
    // The flush then does nothing.
    std::optional<TypedBox<AllProduct>> written;
    auto flushProducts = [&] {
        if (written && !pending.isEmpty()) {
            const StoreStatus saved = written->putAll(pending);
            // Emptied before the status is tested, so that a failed write is not attempted again
            // by the flush in the catch block.
            pending.clear();
            if (!saved.ok())
                throw std::runtime_error(saved.errorString().toStdString());
        }
    };
    try {
        auto opened = Boxes::getProducts();
        if (!opened.ok())
            throw std::runtime_error(opened.errorString().toStdString());
        TypedBox<AllProduct> box = opened.value();
        written = box;
        for (const Json *rowPtr : changeRows(rows)) {
            const Json &row = *rowPtr;
            const QString id = changeTextOr(row, "pid", {}).trimmed();
            if (id.isEmpty())
                continue;
            const QString mark = QStringLiteral("product_") + id;
            // Stops a nested call from handling a product whose row is still being worked on. It
            // doesn't block the same pid later in the same message, since the mark is taken off at
            // the end of each row.
            if (m_productsInProgress.contains(mark)) {
                Log::write(QStringLiteral("⚠️ Produit déjà en cours de traitement, ignoré: pid=") + id);
                continue;
            }
            m_productsInProgress.insert(mark);
            // Remembers the mark for the catch block; without it, a row that throws would leave
            // its product marked as in progress.
            current = mark;
            std::shared_ptr<AllProduct> existing = m_indexes->products.find(box, id);
            if (isCreation(action)) {
                if (existing) {
                    Log::write(QStringLiteral("⚠️ Produit déjà existant, ignoré: pid=") + id);
                } else {
                    Log::write(QStringLiteral("📦 Création locale du produit: pid=") + id);
                    auto p = std::make_shared<AllProduct>();
                    p->pid = id;
                    for (int i = 0; i < int(std::size(kSocketProductTexts)); ++i)
                        (*p).*socketProductText(i) = changeTextOr(row, kSocketProductTexts[i][0],
                                                                    QString::fromLatin1(kSocketProductTexts[i][1]));
                    for (int i = 0; i < int(std::size(kSocketProductOptionals)); ++i)
                        (*p).*socketProductOptional(i) = changeText(row, kSocketProductOptionals[i]);
                    p->dateCreation = changeText(row, "dateCreation");
                    // Absent means active, as the full synchronisation reads it.
                    p->isActive = RowValues::parseBool(RowValues::member(row, "isActive"), true);
                    p->vendParDemiUnite = RowValues::strictTrue(RowValues::member(row, "vendParDemiUnite"));
                    p->platDuJour = RowValues::strictTrue(RowValues::member(row, "platDuJour"));
                    const auto added = box.add(p);
                    if (!added.ok())
                        throw std::runtime_error(added.errorString().toStdString());
                    Log::write(QStringLiteral("✅ Produit créé localement: ") + p->nom.value_or(QString()));
                }
            } else if (!existing) {
                // Unlike sales, users and stock entries, a missing product is not built from an
                // update. Such a row may hold only a few members, and the creation defaults would
                // give it a price of "0" and a quantity of "0".
                Log::write(QStringLiteral("⚠️ Produit inexistant lors d'un update, ignoré (ne pas créer): pid=") + id);
            } else {
                Log::write(QStringLiteral("📦 Mise à jour locale du produit: pid=") + id);
                AllProduct &p = *existing;
                for (int i = 0; i < int(std::size(kSocketProductTexts)); ++i)
                    changeIfPresent(p.*socketProductText(i), row, kSocketProductTexts[i][0]);
                for (int i = 0; i < int(std::size(kSocketProductOptionals)); ++i)
                    changeIfPresent(p.*socketProductOptional(i), row, kSocketProductOptionals[i]);
                // Flags that are absent or null keep their stored value. The test is needed
                // because a row that carries only a price would otherwise have its flags worked
                // out from nothing. The current value also serves as the fallback for parseBool.
                if (const Json *v = RowValues::member(row, "isActive"); v && !v->is_null())
                    p.isActive = RowValues::parseBool(v, p.isActive);
                if (const Json *v = RowValues::member(row, "vendParDemiUnite"); v && !v->is_null())
                    p.vendParDemiUnite = RowValues::strictTrue(v);
                if (const Json *v = RowValues::member(row, "platDuJour"); v && !v->is_null())
                    p.platDuJour = RowValues::strictTrue(v);
                // Written back with the message's other changes in one file
                // write; the record itself is the box's, changed at once.
                if (!changed.contains(existing.get())) {
                    // Dereferencing key() relies on the record having just been found in the box,
                    // where it is stored under a key.
                    changed.insert(existing.get());
                    pending.append({*existing->key(), existing});
                }
                Log::write(QStringLiteral("✅ Produit mis à jour localement: ") + p.nom.value_or(QString()));
            }
            m_productsInProgress.remove(mark);
            current.clear();
        }
        flushProducts();
    } catch (const std::exception &e) {
        // The loop is not resumed: if row 3 of 4 throws, the changes of rows 1 and 2 are written
        // and row 4 is never read. The inner try keeps a second failure from replacing the first,
        // which is the one logged. If the flush itself failed, pending is already empty and this
        // call does nothing.
        try {
            // Rows applied before the failure stay applied.
            flushProducts();
        } catch (const std::exception &) {
        }
        m_productsInProgress.remove(current);
        Log::write(QStringLiteral("❌ Erreur lors de la mise à jour des produits: ") + QString::fromUtf8(e.what()));
        m_productsInProgress.clear();
    }
}

namespace {

// The rule the sale, contact and stock-entry rows share: a creation adds
// unless the id exists; a change updates, or creates what is missing.
template <typename T, typename IdOf, typename Create, typename Change>
void applySocketFamily(const Json &rows, const QString &action, TypedBox<T> box, SocketBoxIndex<T> &index, IdOf idOf,
                       Create create, Change change, const QStringList &lines)
{
    // lines: exists, creating, creating on change, created, changing, changed
    for (const Json *rowPtr : changeRows(rows)) {
        const Json &row = *rowPtr;
        const QString id = idOf(row);
        if (id.isEmpty())
            continue;
        std::shared_ptr<T> existing = index.find(box, id);
        if (existing && isCreation(action)) {
            // value(6) gives an empty text when the list has no seventh entry, as for stock
            // entries, where lines[6] would be out of range. Sales and users use that entry as a
            // suffix to this log line.
            Log::write(lines[0] + id + lines.value(6));
            continue;
        }
        if (existing) {
            Log::write(lines[4] + id);
            // Changes the record object itself and then saves it, one save per row, in contrast to
            // the grouped write for products. A failed save throws, which ends the loop, so the
            // rows after it are not handled.
            change(*existing, row);
            const StoreStatus saved = existing->save();
            if (!saved.ok())
                throw std::runtime_error(saved.errorString().toStdString());
            Log::write(lines[5] + id);
            continue;
        }
        // Reached by creations and by updates of an unknown id; only the log line differs. The new
        // record gets the creation defaults for what the row lacks: an update
        // {"vid":"9","client":"X"} with no sale 9 adds one with the amount "0".
        Log::write((isCreation(action) ? lines[1] : lines[2]) + id);
        std::shared_ptr<T> record = create(id, row);
        const auto added = box.add(record);
        if (!added.ok())
            throw std::runtime_error(added.errorString().toStdString());
        Log::write(lines[3] + id);
    }
}

// Turns a box that can't be opened into an exception. The callers evaluate it before their loop
// starts, so the failure goes to their own catch and no row is touched.
template <typename T>
TypedBox<T> socketBoxOrThrow(StoreResult<TypedBox<T>> box)
{
    if (!box.ok())
        throw std::runtime_error(box.errorString().toStdString());
    return box.value();
}

} // namespace

void SocketRecordChanges::updateVenteData(const Json &rows, const QString &action)
{
    try {
        // The texts are picked by position in applySocketFamily(), so their order is fixed. Moving
        // one changes what the log says without any error.
        const QStringList lines{
            QStringLiteral("⚠️ Vente déjà existante, ignorée: vid="),
            QStringLiteral("📦 Création locale de la vente: vid="),
            QStringLiteral("📦 Création locale de la vente (update sur inexistant): vid="),
            QStringLiteral("✅ Vente créée localement: vid="),
            QStringLiteral("📦 Mise à jour locale de la vente: vid="),
            QStringLiteral("✅ Vente mise à jour localement: vid="),
            QStringLiteral(" (existing=true, existsInBox=true)"),
        };
        // The choice rests on the first member being present and not null, not on its text.
        // {"datev":null,"date":"D"} gives "D", but {"datev":"","date":"D"} gives the empty text
        // and "date" is not consulted.
        auto firstOf = [](const Json &row, const char *first, const char *second) {
            const Json *v = RowValues::member(row, first);
            return (v && !v->is_null()) ? changeText(row, first) : changeText(row, second);
        };
        applySocketFamily<AllVente>(
            rows, action, socketBoxOrThrow(Boxes::getVentes()), m_indexes->ventes,
            [](const Json &row) { return changeTextOr(row, "vid", {}).trimmed(); },
            [&firstOf](const QString &id, const Json &row) {
                auto v = std::make_shared<AllVente>();
                v->vid = id;
                v->date = firstOf(row, "datev", "date").value_or(QString());
                v->montant = changeTextOr(row, "montant", QStringLiteral("0"));
                v->client = changeTextOr(row, "client", {});
                v->type = firstOf(row, "typev", "type").value_or(QString());
                v->recu = changeTextOr(row, "recu", QStringLiteral("0"));
                v->auteur = changeTextOr(row, "auteur", {});
                v->mode = changeTextOr(row, "mode", {});
                v->cpar = changeTextOr(row, "cpar", {});
                v->mtc = changeTextOr(row, "mtc", QStringLiteral("0"));
                v->tva_enabled = changeTextOr(row, "tva_enabled", QStringLiteral("0"));
                v->motif = changeTextOr(row, "motif", {});
                v->tva_rate = changeTextOr(row, "tva_rate", Money::vatRateText());
                v->tva_amount = changeTextOr(row, "tva_amount", QStringLiteral("0"));
                // Without a subtotal the full amount is used, and without an amount "0". A row
                // holding only {"montant":"1500"} gives a subtotal of "1500" beside a tax amount
                // of "0", so the three figures agree.
                v->subtotal = changeText(row, "subtotal").value_or(changeTextOr(row, "montant", QStringLiteral("0")));
                return v;
            },
            [&firstOf](AllVente &v, const Json &row) {
                // An empty date or type doesn't replace the stored one, unlike the fields below,
                // where an empty text is written as it comes.
                if (std::optional<QString> date = firstOf(row, "datev", "date"); date && !date->isEmpty())
                    v.date = date;
                if (std::optional<QString> type = firstOf(row, "typev", "type"); type && !type->isEmpty())
                    v.type = type;
                // Each amount changes only when the row carries it. The fallback from montant to
                // subtotal applies on creation and is not repeated here, so an update that gives
                // only montant leaves the stored subtotal as it was.
                changeIfPresent(v.montant, row, "montant");
                changeIfPresent(v.client, row, "client");
                changeIfPresent(v.recu, row, "recu");
                changeIfPresent(v.auteur, row, "auteur");
                changeIfPresent(v.mode, row, "mode");
                changeIfPresent(v.cpar, row, "cpar");
                changeIfPresent(v.mtc, row, "mtc");
                changeIfPresent(v.tva_enabled, row, "tva_enabled");
                changeIfPresent(v.motif, row, "motif");
                changeIfPresent(v.tva_rate, row, "tva_rate");
                changeIfPresent(v.tva_amount, row, "tva_amount");
                changeIfPresent(v.subtotal, row, "subtotal");
            },
            lines);
    } catch (const std::exception &e) {
        Log::write(QStringLiteral("❌ Erreur lors de la mise à jour des ventes: ") + QString::fromUtf8(e.what()));
    }
}

void SocketRecordChanges::updateUserData(const Json &rows, const QString &action)
{
    try {
        const QStringList lines{
            QStringLiteral("⚠️ Utilisateur déjà existant, ignoré: uid="),
            QStringLiteral("📦 Création locale de l'utilisateur: uid="),
            QStringLiteral("📦 Création locale de l'utilisateur (update sur inexistant): uid="),
            QStringLiteral("✅ Utilisateur créé localement: uid="),
            QStringLiteral("📦 Mise à jour locale de l'utilisateur: uid="),
            QStringLiteral("✅ Utilisateur mis à jour localement: uid="),
            QStringLiteral(" (existing=true, existsInBox=true)"),
        };
        // Same selection as for sales: a first member that is present and not null wins even when
        // empty. Here it covers the rows that use other names, "id" for "uid", "cin" for "nom" and
        // "cit" for "telephone".
        auto firstOf = [](const Json &row, const char *first, const char *second) {
            const Json *v = RowValues::member(row, first);
            return (v && !v->is_null()) ? changeText(row, first) : changeText(row, second);
        };
        applySocketFamily<AllUser>(
            rows, action, socketBoxOrThrow(Boxes::getUsers()), m_indexes->users,
            [&firstOf](const Json &row) { return firstOf(row, "uid", "id").value_or(QString()).trimmed(); },
            [&firstOf](const QString &id, const Json &row) {
                auto u = std::make_shared<AllUser>();
                u->uid = id;
                u->nom = firstOf(row, "nom", "cin").value_or(QString());
                u->avatar = changeTextOr(row, "avatar", QStringLiteral("default.png"));
                u->telephone = firstOf(row, "telephone", "cit").value_or(QString());
                u->email = changeTextOr(row, "email", {});
                u->role = changeTextOr(row, "role", QStringLiteral("2"));
                u->auteur = changeTextOr(row, "auteur", {});
                u->actif = changeTextOr(row, "actif", QStringLiteral("1"));
                return u;
            },
            [&firstOf](AllUser &u, const Json &row) {
                // There is no test for an empty text, in contrast to the sale's date and type: a
                // row with an empty name clears the stored one. A row with neither member leaves
                // it alone.
                if (std::optional<QString> nom = firstOf(row, "nom", "cin"))
                    u.nom = nom;
                if (std::optional<QString> tel = firstOf(row, "telephone", "cit"))
                    u.telephone = tel;
                changeIfPresent(u.avatar, row, "avatar");
                changeIfPresent(u.email, row, "email");
                changeIfPresent(u.role, row, "role");
                changeIfPresent(u.auteur, row, "auteur");
                changeIfPresent(u.actif, row, "actif");
            },
            lines);
    } catch (const std::exception &e) {
        Log::write(QStringLiteral("❌ Erreur lors de la mise à jour des utilisateurs: ") + QString::fromUtf8(e.what()));
    }
}

void SocketRecordChanges::updateStockData(const Json &rows, const QString &action)
{
    try {
        const QStringList lines{
            QStringLiteral("⚠️ Stock déjà existant, ignoré: sid="),
            QStringLiteral("📦 Création locale du stock: sid="),
            QStringLiteral("📦 Création locale du stock (update sur inexistant): sid="),
            QStringLiteral("✅ Stock créé localement: sid="),
            QStringLiteral("📦 Mise à jour locale du stock: sid="),
            QStringLiteral("✅ Stock mis à jour localement: sid="),
        };
        // The row's names differ from the record's: "pid" goes to productkey and "prix" to achat.
        // The creation and change functions must keep the same pairs, or an update would write
        // elsewhere than the creation did. Only the stock entry is written; the quantity held by
        // the product itself is not touched here.
        applySocketFamily<AllStock>(
            rows, action, socketBoxOrThrow(Boxes::getStocks()), m_indexes->stocks,
            [](const Json &row) { return changeTextOr(row, "sid", {}); },
            [](const QString &id, const Json &row) {
                auto s = std::make_shared<AllStock>();
                s->sid = id;
                s->productkey = changeTextOr(row, "pid", {});
                s->achat = changeTextOr(row, "prix", QStringLiteral("0"));
                s->quant = changeTextOr(row, "quant", QStringLiteral("0"));
                s->provider = changeTextOr(row, "provider", {});
                s->date = changeTextOr(row, "date", {});
                s->auteur = changeTextOr(row, "auteur", {});
                s->vente = changeTextOr(row, "vente", {});
                return s;
            },
            [](AllStock &s, const Json &row) {
                changeIfPresent(s.productkey, row, "pid");
                changeIfPresent(s.achat, row, "prix");
                changeIfPresent(s.quant, row, "quant");
                changeIfPresent(s.provider, row, "provider");
                changeIfPresent(s.date, row, "date");
                changeIfPresent(s.auteur, row, "auteur");
                changeIfPresent(s.vente, row, "vente");
            },
            lines);
    } catch (const std::exception &e) {
        Log::write(QStringLiteral("❌ Erreur lors de la mise à jour des stocks: ") + QString::fromUtf8(e.what()));
    }
}

// Has its own loop because an update of an unknown notification is ignored without a log line,
// where applySocketFamily() would create it.
void SocketRecordChanges::updateNotificationData(const Json &rows, const QString &action)
{
    try {
        TypedBox<AllNotification> box = socketBoxOrThrow(Boxes::getNotifications());
        for (const Json *rowPtr : changeRows(rows)) {
            const Json &row = *rowPtr;
            const QString id = changeTextOr(row, "id", {});
            if (id.isEmpty())
                continue;
            std::shared_ptr<AllNotification> existing = m_indexes->notifications.find(box, id);
            // Read once for both cases: "content" stands in when "message" gives no text. If
            // neither does, a creation stores an empty text and an update keeps the old one.
            std::optional<QString> message = changeText(row, "message");
            if (!message)
                message = changeText(row, "content");
            if (isCreation(action)) {
                // A creation received again for the same id leaves the existing notification
                // untouched, including any change made to it since.
                if (existing)
                    continue;
                // A payload given as a map or list is kept as JSON text, so
                // that the notification centre can read it back.
                std::optional<QString> payload;
                if (const Json *p = RowValues::member(row, "payload"); p && !p->is_null())
                    payload = p->is_structured() ? JsonText::dumpText(*p) : RowValues::textForm(*p);
                // A row without a date is stamped with the local clock at the time it is handled,
                // and one without an event is filed under "admin".
                auto n = std::make_shared<AllNotification>(
                    id, changeTextOr(row, "title", {}), message.value_or(QString()),
                    changeText(row, "date").value_or(Clock::now().toString(Qt::ISODateWithMs)),
                    changeTextOr(row, "event", QStringLiteral("admin")), payload, false);
                const auto added = box.add(n);
                if (!added.ok())
                    throw std::runtime_error(added.errorString().toStdString());
                Log::write(QStringLiteral("✅ Notification admin enregistrée localement: ") + id);
            } else if (existing) {
                // Only the title, the text, the date and the event follow an update; a payload in
                // the row is not read. The text is assigned by hand because it may come from
                // either of two members, which changeIfPresent() can't express.
                changeIfPresent(existing->title, row, "title");
                if (message)
                    existing->message = message;
                changeIfPresent(existing->date, row, "date");
                changeIfPresent(existing->event, row, "event");
                const StoreStatus saved = existing->save();
                if (!saved.ok())
                    throw std::runtime_error(saved.errorString().toStdString());
            }
        }
    } catch (const std::exception &e) {
        Log::write(QStringLiteral("❌ Erreur mise à jour notifications: ") + QString::fromUtf8(e.what()));
    }
}
