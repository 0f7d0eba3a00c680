/*
 * Loads and holds what the receipt screen shows for one sale: its lines, sellers, shop details,
 * payment link and totals. firstShow() starts the work: it connects the box signals, reads the
 * shop and the lines, and schedules later looks for the payment link; replaceSale() swaps the sale
 * and reads the lines again. Lines are searched through the box index, then by a full read, then
 * among the lines of the sale's invoice. Seller names and stored sale records are cached until a
 * box change or a new sale clears them, and redraw() announces new data through changed().
 */
#include "crm/achat/achat_state.h"

#include "common/change_notifiers.h"
#include "common/request_helpers.h"
#include "common/session/feature_switches.h"
#include "common/session/session.h"
#include "core/dates/clock.h"
#include "core/dates/dates.h"
#include "core/money/money.h"
#include "crm/achat/achat.h"
#include "crm/achat/achat_payment.h"
#include "crm/credit/credit_widgets.h"
#include "models/store/record_store.h"
#include "money/sale_money.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/printer/bluetooth_printer_service.h"
#include "ui/app_theme.h"
#include "ui/still_shown.h"

#include <QGuiApplication>
#include <QSet>
#include <QTimer>
#include <exception>
#include <stdexcept>
#include <typeindex>

namespace {

Preferences &achatPrefs()
{
    return Preferences::instance();
}

QString achatQuoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

bool achatIsSpace(QChar c)
{
    // Only the plain space counts; a tab or a non-breaking space is compared like any other
    // character.
    return c == QLatin1Char(' ');
}

// Equal once every space character is removed from both.
bool achatEqualWithoutSpaces(QStringView a, QStringView b)
{
    // Walks both texts side by side without building copies: "ab 12" and "a b12" are both read as
    // ab12 and are equal.
    qsizetype i = 0, j = 0;
    for (;;) {
        while (i < a.size() && achatIsSpace(a[i]))
            ++i;
        while (j < b.size() && achatIsSpace(b[j]))
            ++j;
        // Spaces were just skipped on both sides, so trailing ones do not matter: when one text
        // ends, the other must have ended too.
        if (i == a.size() || j == b.size())
            return i == a.size() && j == b.size();
        if (a[i] != b[j])
            return false;
        ++i;
        ++j;
    }
}

// The digits of a whole number without sign and leading zeros, and its
// sign; nothing when the text is not a whole number.
std::optional<std::pair<bool, QStringView>> achatWholeDigits(QStringView text)
{
    bool negative = false;
    if (!text.isEmpty() && (text[0] == QLatin1Char('-') || text[0] == QLatin1Char('+'))) {
        negative = text[0] == QLatin1Char('-');
        text = text.mid(1);
    }
    if (text.isEmpty())
        return std::nullopt;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    qsizetype start = 0;
    // Stops before the last digit, so "000" becomes "0" and not an empty text.
    while (start + 1 < text.size() && text[start] == QLatin1Char('0'))
        ++start;
    text = text.mid(start);
    // Zero has no sign here, so "-0" and "0" give the same pair.
    if (text == QLatin1String("0"))
        negative = false;
    // For "-0042" this is true with "42". The digits are a view into the caller's text, which must
    // outlive the result.
    return std::pair{negative, text};
}

// The searched sale id in the forms the four matches compare.
struct AchatVidKey
{
    // Expected to be trimmed already, because achatVidMatches() trims only the stored side.
    QString v;
    // A view into the characters of `v`: set `v` first and leave it unchanged while the key is in
    // use. Holds nothing when the id is not a whole number.
    std::optional<std::pair<bool, QStringView>> digits;
};

// Tries four comparisons in turn: as written, without spaces, ignoring letter case, and as whole
// numbers. A search for "42" accepts " 42 ", "4 2", "042" and "+42". The forms are not combined,
// so "A B" does not match "ab". Digits are compared as text, which puts no limit on the length of
// an id.
bool achatVidMatches(QStringView stored, const AchatVidKey &key)
{
    const QStringView t = stored.trimmed();
    if (t == key.v)
        return true;
    if (achatEqualWithoutSpaces(t, key.v))
        return true;
    if (t.compare(key.v, Qt::CaseInsensitive) == 0)
        return true;
    if (key.digits) {
        const auto digits = achatWholeDigits(t);
        return digits && digits->first == key.digits->first && digits->second == key.digits->second;
    }
    return false;
}

// The texts a stored id written the usual way (trimmed, without spaces, in
// small letters, a whole number without leading zeros) holds when it
// matches `key`: the forms the box's index of the field is asked for.
QStringList achatVidForms(const AchatVidKey &key)
{
    QString compact = key.v;
    compact.remove(QLatin1Char(' '));
    // For "0042" the list ends up as "0042" and "42"; for "AB 12" it is "AB 12", "AB12" and "ab
    // 12". Repeats are removed so that the index is not asked twice for one text.
    QStringList forms{key.v, compact, key.v.toLower()};
    if (key.digits)
        forms << (key.digits->first ? QStringLiteral("-") : QString()) + key.digits->second.toString();
    forms.removeDuplicates();
    return forms;
}

// The field index of a member in the box's table; -1 when it has none.
template <class T, class M>
int achatFieldOf(const Box *box, M T::*member)
{
    // A missing box, a missing adapter or one for another record type all end as -1, so callers
    // have a single case to test before using the index.
    const auto *table = box ? dynamic_cast<const TableAdapter<T> *>(box->adapter()) : nullptr;
    return table ? table->fieldOf(member) : -1;
}

// The record under the first of `keys` whose `member` is present and is
// `id`: the index counts a missing field as the empty text.
template <class T>
std::pair<StoreKey, std::shared_ptr<T>> achatFirstWith(const TypedBox<T> &box, const std::vector<StoreKey> &keys,
                                                       std::optional<QString> T::*member, const QString &id)
{
    for (const StoreKey &key : keys) {
        std::shared_ptr<T> record = box.get(key);
        if (record && (*record).*member == id)
            return {key, record};
    }
    // The null record is the sign that nothing was found; the key beside it must not be used.
    return {StoreKey(), nullptr};
}

QString achatKindName(const std::optional<QString> &value)
{
    return value ? QStringLiteral("String") : QStringLiteral("Null");
}

// The line a box entry holds; the cast is checked once per box, not per line.
const AllItem *achatItemOf(const StoreValue &value, bool exact)
{
    // The static cast is valid only when the box's adapter is known to hold exactly AllItem.
    // Otherwise the checked cast gives null for a record of another type, which callers have to
    // test. The pointer returned owns nothing.
    const Record *record = value.toRecord().get();
    return exact ? static_cast<const AllItem *>(record) : dynamic_cast<const AllItem *>(record);
}

QString achatErrorText(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

QString achatLineText(const AllItem &item)
{
    return item.nom.value_or(QString()) + QStringLiteral(" (qt: ") + item.quant.value_or(QString())
           + QStringLiteral(", prix: ") + item.prix.value_or(QString()) + QLatin1Char(')');
}

} // namespace

QList<int> &AchatState::loadDelaysMs()
{
    // None: the lines listener reads every line written after the first
    // read, so a read again at a fixed delay shows the user nothing new.
    static QList<int> delays;
    return delays;
}

QList<int> &AchatState::retryDelaysMs()
{
    // Each delay counts from the moment of scheduling, not from the previous one: the looks come
    // 0.4, 0.9, 1.8, 3 and 5 seconds later. The list is returned by reference, so changing it
    // changes later schedules.
    static QList<int> delays{400, 900, 1800, 3000, 5000};
    return delays;
}

// The view is also the QObject parent and deletes this state with itself. Construction reads no
// box; that waits for firstShow().
AchatState::AchatState(Achat *view, AchatSale sale)
    : QObject(view), m_view(view), m_sale(std::move(sale))
{
}

AchatState::~AchatState() = default;

namespace {

template <class T, class... M>
void achatIndexFields(RecordStore &store, M T::*...members)
{
    if (const auto *table = dynamic_cast<const TableAdapter<T> *>(store.registry().template adapterFor<T>()))
        store.indexOnOpen(QString::fromLatin1(T::boxName), {table->fieldOf(members)...});
}

} // namespace

// Names the fields that the lookups below search with keysWithText() and keysWithTrimmedText().
// Keep the two in step: a lookup on another field needs its entry here.
void Achat::indexOnOpen(RecordStore &store)
{
    achatIndexFields<AllItem>(store, &AllItem::vid);
    achatIndexFields<AllRetourItem>(store, &AllRetourItem::vid);
    achatIndexFields<AllVente>(store, &AllVente::vid);
    achatIndexFields<AllProduct>(store, &AllProduct::pid);
    achatIndexFields<AllUser>(store, &AllUser::uid, &AllUser::token);
    achatIndexFields<AllUpdate>(store, &AllUpdate::table);
}

bool AchatState::isShown() const
{
    // False when the view is gone as well as when it is not shown. Delayed and signalled work
    // tests this before touching the lines or the link.
    return m_view && StillShown::isShown(m_view.data());
}

void AchatState::redraw()
{
    // Draws nothing itself: whoever is connected to changed() reads the state again.
    emit changed();
}

void AchatState::setLines(const QList<std::shared_ptr<AllItem>> &lines)
{
    // Compares the pointers, not the contents: the same records in the same order change nothing,
    // while new records with equal values replace the list and redraw.
    if (lines == m_lines)
        return;
    m_lines = lines;
    redraw();
}

BluetoothPrinterService &AchatState::printer() const
{
    // Fetched on the first call, so the printer service is not touched until something asks for
    // it; later calls reuse the pointer.
    if (!m_printer)
        m_printer = &BluetoothPrinterService::instance();
    return *m_printer;
}

void AchatState::setPaper58(bool on)
{
    // An unchanged value emits nothing, so a handler that writes the same value back from
    // changed() does not start a loop.
    if (on == m_paper58)
        return;
    m_paper58 = on;
    redraw();
}

void AchatState::setAutoCut(bool on)
{
    if (on == m_autoCut)
        return;
    m_autoCut = on;
    redraw();
}

QString AchatState::currentPaymentError()
{
    // A non-blank error on the sale wins over the remembered one and replaces it. A blank one
    // leaves the last message in place, so it can still be shown.
    QString raw = AchatValues::textOr(getValue(m_sale, QStringLiteral("payment_error")), QString()).trimmed();
    if (raw.isEmpty())
        raw = m_paymentError.value_or(QString()).trimmed();
    if (!raw.isEmpty())
        m_paymentError = raw;
    return raw;
}

// ---------------------------------------------------------------- values

std::optional<Json> AchatState::getValue(const AchatSale &sale, const QString &key)
{
    // Reads a sale in either form, JSON map or stored record, under the same keys. The result is
    // empty for an absent sale or a key missing from the map.
    if (const Json *map = sale.map()) {
        auto it = map->find(JsonText::toStd(key));
        if (it == map->end())
            return std::nullopt;
        return *it;
    }
    const std::shared_ptr<AllVente> &vente = sale.vente();
    if (!vente)
        return std::nullopt;
    if (key == QLatin1String("nom")) {
        const QString client = vente->client.value_or(QString());
        // The client text is first tried as a user's uid. When no user with a name has it, the
        // text itself is returned, so a name written directly there still shows. "Particulier" is
        // left out of the search.
        if (!client.isEmpty() && client != QLatin1String("Particulier")) {
            const std::optional<QString> name = userNameByUid(client);
            if (name && !name->isEmpty())
                return Json(JsonText::toStd(*name));
        }
        return Json(JsonText::toStd(client));
    }
    return AchatValues::venteField(*vente, key);
}

QString AchatState::valueText(const QString &key, const QString &fallback)
{
    return AchatValues::textOr(getValue(m_sale, key), fallback);
}

// Searches by token, by uid or by both, as the flags ask. With both, the lower box key wins
// whichever field matched: a uid match at key 3 is preferred to a token match at key 8. Null when
// the box cannot be opened or nobody matches.
std::shared_ptr<AllUser> AchatState::firstUserMatching(const QString &id, bool token, bool uid)
{
    const auto opened = Boxes::getUsers();
    if (!opened)
        return nullptr;
    const TypedBox<AllUser> &box = opened.value();
    Box *users = box.box();
    // The first in box order of the users found by either field.
    std::pair<StoreKey, std::shared_ptr<AllUser>> best{StoreKey(), nullptr};
    auto consider = [&](std::optional<QString> AllUser::*member) {
        const int field = achatFieldOf(users, member);
        // A field unknown to the table finds nobody; the other field is still tried.
        if (field < 0)
            return;
        auto found = achatFirstWith(box, users->keysWithText(field, id), member, id);
        if (found.second && (!best.second || found.first < best.first))
            best = std::move(found);
    };
    if (token)
        consider(&AllUser::token);
    if (uid)
        consider(&AllUser::uid);
    return best.second;
}

// Nothing means there is no such user, an empty text means a user without a name. getValue() falls
// back on the client text in both cases.
std::optional<QString> AchatState::userNameByUid(const QString &uid)
{
    const std::shared_ptr<AllUser> user = firstUserMatching(uid, false, true);
    if (!user)
        return std::nullopt;
    return user->nom.value_or(QString());
}

// A product can be reached by its store key or by its pid field, and the lower key wins when the
// two differ. For "7", the record at key 7 is preferred to one at key 12 whose pid is "7", but one
// at key 3 with that pid would come first.
std::shared_ptr<AllProduct> AchatState::productFor(const QString &pid)
{
    if (pid.isEmpty())
        return nullptr;
    const auto opened = Boxes::getProducts();
    if (!opened)
        return nullptr;
    const TypedBox<AllProduct> &box = opened.value();
    std::pair<StoreKey, std::shared_ptr<AllProduct>> best{StoreKey(), nullptr};
    bool ok = false;
    const qint64 key = pid.toLongLong(&ok);
    // The store key's text must be the pid itself (no "007" for key 7).
    if (ok && QString::number(key) == pid) {
        if (const auto storeKey = StoreKey::fromInteger(key))
            if (auto product = box.get(*storeKey))
                best = {*storeKey, product};
    }
    const int field = achatFieldOf(box.box(), &AllProduct::pid);
    if (field >= 0) {
        auto byPid = achatFirstWith(box, box.box()->keysWithText(field, pid), &AllProduct::pid, pid);
        if (byPid.second && (!best.second || byPid.first < best.first))
            best = std::move(byPid);
    }
    return best.second;
}

// ---------------------------------------------------------------- lines

namespace achat_state {

QList<std::shared_ptr<AllItem>> saleLines(Box *items, bool exactItems, const AchatVidKey &key)
{
    QList<std::shared_ptr<AllItem>> found;
    auto take = [&](const StoreValue &value) {
        const auto *item = achatItemOf(value, exactItems);
        // Lines reached through the index and through the full read pass the same test. A line
        // without a vid belongs to no sale.
        if (!item || !item->vid || !achatVidMatches(*item->vid, key))
            return;
        if (auto shared = std::dynamic_pointer_cast<AllItem>(value.toRecord()))
            found.append(shared);
    };
    // The box's index of the sale id finds the lines of an id written the
    // usual way; only a sale none of whose lines it finds reads them all,
    // for an id written otherwise ("0042", "ab 12").
    if (const int vidField = achatFieldOf(items, &AllItem::vid); vidField >= 0) {
        std::vector<StoreKey> keys;
        for (const QString &form : achatVidForms(key))
            for (const StoreKey &k : items->keysWithTrimmedText(vidField, form))
                keys.push_back(k);
        // Two written forms can lead to the same line. Sorting brings equal keys together, as
        // unique() requires, and puts the lines in box order whichever form found them.
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        for (const StoreKey &k : keys)
            if (const std::optional<StoreValue> value = items->get(k))
                take(*value);
    }
    // This is also the way taken when the table has no vid field. It costs a read of the entire
    // box, including for a sale that simply has no lines.
    if (found.isEmpty())
        items->forEachEntry([&](const StoreKey &, const StoreValue &value) { take(value); });
    return found;
}

// The invoice made from the sale, alone or among several sales ("12,13").
std::optional<QString> factureIdOfSale(const AchatVidKey &key)
{
    // Stays empty when no invoice names the sale, and becomes an empty text when one does but has
    // no fid. The first match in the box is taken. A box that cannot be opened throws, and
    // appendInvoiceLinesOfSale() catches it.
    std::optional<QString> fid;
    const auto factures = Boxes::getFactures();
    if (!factures)
        throw std::runtime_error(factures.errorString().toStdString());
    for (const auto &facture : factures.value().values()) {
        if (!facture || !facture->vid)
            continue;
        bool match = *facture->vid == key.v;
        // Whole parts are compared, not pieces of text: "13" is found in "12, 13", but "2" is not.
        if (!match && facture->vid->contains(QLatin1Char(','))) {
            for (const QString &part : facture->vid->split(QLatin1Char(',')))
                if (part.trimmed() == key.v)
                    match = true;
        }
        if (match) {
            fid = facture->fid.value_or(QString());
            break;
        }
    }
    return fid;
}

// The lines of that invoice, read as lines of the sale.
void appendInvoiceLines(const QString &fid, QList<std::shared_ptr<AllItem>> &found)
{
    RecordStore &store = RecordStore::instance();
    // The box may still be closed at this point, so it is opened before its lines are asked for.
    if (!store.isBoxOpen(QString::fromLatin1(AllItemFacture::boxName))) {
        Log::write(QStringLiteral("📦 [Achat] Ouverture de la box item_factures"));
        const auto opened = store.openBox<AllItemFacture>(QString::fromLatin1(AllItemFacture::boxName));
        if (!opened)
            throw std::runtime_error(opened.errorString().toStdString());
    }
    const auto invoiceLines = Boxes::getItemFactures();
    if (!invoiceLines)
        throw std::runtime_error(invoiceLines.errorString().toStdString());
    const QString wanted = fid.trimmed();
    QList<std::shared_ptr<AllItemFacture>> matching;
    for (const auto &line : invoiceLines.value().values())
        if (line && line->fid.value_or(QString()).trimmed() == wanted)
            matching.append(line);
    Log::write(QStringLiteral("📦 [Achat] Items trouvés dans item_factures pour fid %1: %2")
                   .arg(achatQuoted(fid))
                   .arg(matching.size()));
    for (const auto &line : matching) {
        // These items are built in memory and written to no box, so making them does not set off
        // the listener on the items box.
        auto item = std::make_shared<AllItem>();
        item->id = line->id;
        item->nom = line->nom;
        item->pid = line->pid;
        item->quant = line->quant;
        item->prix = line->prix;
        // The invoice's id takes the place of the sale's, so such a line cannot be matched back to
        // the sale by its vid.
        item->vid = line->fid;
        found.append(item);
        Log::write(QStringLiteral("   ✅ Item ajouté: ") + achatLineText(*item));
    }
    Log::write(QStringLiteral("✅ [Achat] Items convertis depuis item_factures: %1").arg(found.size()));
}

// No line names the sale: those of its invoice, if it has one.
void appendInvoiceLinesOfSale(const AchatVidKey &key, QList<std::shared_ptr<AllItem>> &found)
{
    // Errors stop here and are logged. If they reached loadItems(), its own handler would take
    // over and skip the remaining steps.
    try {
        const std::optional<QString> fid = factureIdOfSale(key);
        if (fid)
            Log::write(QStringLiteral("✅ [Achat] Facture trouvée par vid %1: fid=%2").arg(achatQuoted(key.v), *fid));
        else
            Log::write(QStringLiteral("⚠️ [Achat] Facture non trouvée par vid %1: Bad state: No element")
                           .arg(achatQuoted(key.v)));
        if (fid && !fid->isEmpty())
            appendInvoiceLines(*fid, found);
        else
            Log::write(QStringLiteral("⚠️ [Achat] Fid non trouvé, impossible de charger depuis item_factures"));
    } catch (const std::exception &e) {
        Log::write(QStringLiteral("❌ [Achat] Erreur lors du chargement depuis item_factures: ") + achatErrorText(e));
        Log::write(QStringLiteral("   Stack trace: (indisponible)"));
    }
}

// Tells what the lines hold when none names the sale.
void logSimilarSaleIds(Box *items, bool exactItems, const AchatVidKey &key)
{
    // Writes to the log only and changes no state. One pass over the box shows the first 10 ids
    // and gathers up to 5 that contain the searched id or are contained in it: for "42", both
    // "1420" and "4" count as similar.
    Log::write(QStringLiteral("   Recherche pour vid: ") + achatQuoted(key.v));
    Log::write(QStringLiteral("   Exemples de vid dans la base:"));
    int shown = 0;
    // Borrowed pointers, used before this function returns; they must not be kept, since the box
    // owns the records.
    QList<const AllItem *> similar;
    items->forEachEntry([&](const StoreKey &, const StoreValue &value) {
        const auto *item = achatItemOf(value, exactItems);
        if (!item)
            return;
        if (shown < 10) {
            ++shown;
            Log::write(QStringLiteral("     - %1 (type: %2)")
                           .arg(achatQuoted(item->vid.value_or(QString())), achatKindName(item->vid)));
        }
        const QString vid = item->vid.value_or(QString());
        // Every text contains the empty text, so a line without an id would count as similar if it
        // were not excluded here.
        if (similar.size() < 5 && (vid.contains(key.v) || (!vid.isEmpty() && key.v.contains(vid))))
            similar.append(item);
    });
    if (!similar.isEmpty()) {
        Log::write(QStringLiteral("   Items avec vid similaires trouvés: %1").arg(similar.size()));
        for (const AllItem *item : similar)
            Log::write(
                QStringLiteral("     - %1 pour produit %2")
                    .arg(achatQuoted(item->vid.value_or(QString())), achatQuoted(item->nom.value_or(QString()))));
    }
}

QList<std::shared_ptr<AllItem>> withoutDuplicates(const QList<std::shared_ptr<AllItem>> &found)
{
    QList<std::shared_ptr<AllItem>> kept;
    QSet<QString> seen;
    for (const auto &item : found) {
        // Two lines are the same when these five values are equal. The line's own id is not part
        // of the key, so records that differ only by id count once. The first one is kept and the
        // order does not change.
        const QString dedupKey =
            QStringList{item->vid.value_or(QString()), item->pid.value_or(QString()), item->nom.value_or(QString()),
                        item->quant.value_or(QString()), item->prix.value_or(QString())}
                .join(QLatin1Char('_'));
        if (seen.contains(dedupKey)) {
            Log::write(
                QStringLiteral("⚠️ [Achat] Item dupliqué détecté et ignoré: %1 (vid: %2, pid: %3)")
                    .arg(item->nom.value_or(QString()), item->vid.value_or(QString()), item->pid.value_or(QString())));
            continue;
        }
        seen.insert(dedupKey);
        kept.append(item);
    }
    Log::write(QStringLiteral("📊 [Achat] Total items avant déduplication: %1").arg(found.size()));
    Log::write(QStringLiteral("📊 [Achat] Total items après déduplication: %1").arg(kept.size()));
    return kept;
}

} // namespace achat_state

// Runs at first show, on a change of the items box, when the application becomes active and after
// a change of sale. The new list is built completely before it replaces m_lines, so the screen
// does not see a half-filled one.
void AchatState::loadItems()
{
    Log::write(QStringLiteral("🔄 [Achat] Début du chargement des items"));
    if (m_sale.isAbsent()) {
        Log::warn(QStringLiteral("[Achat] Aucune vente: liste des items vidée"));
        // With no sale, or one without an id, the list is emptied at once so that lines read
        // earlier do not stay on the receipt.
        m_lines.clear();
        redraw();
        return;
    }
    const QString vidText = valueText(QStringLiteral("vid"));
    Log::write(QStringLiteral("📋 [Achat] VID récupéré: ") + achatQuoted(vidText));
    if (vidText.isEmpty()) {
        Log::write(QStringLiteral("⚠️ [Achat] VID est vide"));
        m_lines.clear();
        redraw();
        return;
    }
    try {
        const auto itemsBox = Boxes::getItems();
        if (!itemsBox)
            throw std::runtime_error(itemsBox.errorString().toStdString());
        Box *items = itemsBox.value().box();
        const bool exactItems = items->adapter() && items->adapter()->recordType() == std::type_index(typeid(AllItem));
        Log::write(QStringLiteral("📦 [Achat] Total items dans la box: %1").arg(items->length()));
        AchatVidKey key;
        key.v = vidText.trimmed();
        key.digits = achatWholeDigits(key.v);
        QList<std::shared_ptr<AllItem>> found = achat_state::saleLines(items, exactItems, key);
        Log::write(QStringLiteral("📦 [Achat] Items trouvés dans items pour vid %1: %2").arg(achatQuoted(key.v)).arg(found.size()));
        if (!found.isEmpty()) {
            Log::write(QStringLiteral("✅ [Achat] Items trouvés dans items:"));
            for (int i = 0; i < found.size() && i < 5; ++i)
                Log::write(QStringLiteral("   - ") + achatLineText(*found[i]));
        } else {
            Log::write(QStringLiteral("🔍 [Achat] Aucun item trouvé dans items, recherche dans item_factures"));
            achat_state::appendInvoiceLinesOfSale(key, found);
        }
        // Tested again because the invoice may have filled the list in the meantime. An empty box
        // has no ids worth logging.
        if (found.isEmpty() && !items->isEmpty()) {
            Log::write(QStringLiteral("🔍 [Achat] Aucun item trouvé, recherche avec vid similaires"));
            achat_state::logSimilarSaleIds(items, exactItems, key);
        }
        const QList<std::shared_ptr<AllItem>> kept = achat_state::withoutDuplicates(found);
        // A screen no longer shown keeps the lines it had; the ones just read are dropped.
        if (!isShown()) {
            Log::warn(QStringLiteral("[Achat] Écran fermé: items non appliqués"));
            return;
        }
        m_lines = kept;
        redraw();
        Log::write(QStringLiteral("✅ [Achat] Items chargés dans l'état: %1").arg(m_lines.size()));
    } catch (const std::exception &e) {
        Log::write(QStringLiteral("❌ [Achat] Erreur lors du chargement des items: ") + achatErrorText(e));
        Log::write(QStringLiteral("   Stack trace: (indisponible)"));
        // After a failed read the receipt shows no lines instead of those from an earlier read.
        if (isShown()) {
            m_lines.clear();
            redraw();
        }
    }
}

// ---------------------------------------------------------------- sellers

std::optional<Json> AchatState::sellersFromUpdates(const QString &vid)
{
    // Counts the searches really made, as opposed to answers taken from m_sellers. The search
    // returns the raw `auteurs` value of the first matching row that has one, and
    // getAuthorsNamesSync() sorts out whether it is a list or JSON text.
    ++m_sellerPasses;
    const auto box = Boxes::getUpdates();
    if (!box)
        throw std::runtime_error(box.errorString().toStdString());
    Box *updates = box.value().box();
    const int tableField = achatFieldOf(updates, &AllUpdate::table);
    if (tableField < 0)
        throw std::runtime_error("updates: no table field");
    // Only the queued changes of sales, by the box's index of their table.
    for (const StoreKey &key : updates->keysWithText(tableField, QStringLiteral("vente"))) {
        const std::shared_ptr<AllUpdate> update = box.value().get(key);
        if (!update || update->table != QLatin1String("vente"))
            continue;
        const Json data = update->dataJson();
        if (!data.is_array())
            continue;
        for (const Json &row : data) {
            if (!row.is_object())
                continue;
            auto it = row.find("vid");
            if (it == row.end() || AchatValues::textOr(*it, QString()) != vid)
                continue;
            // A row of this sale without `auteurs` does not end the search, since a later row or a
            // later change may carry them.
            if (auto sellers = row.find("auteurs"); sellers != row.end())
                return *sellers;
        }
    }
    return std::nullopt;
}

// An entry is either an object with a token and a name, or a plain token. A name is taken as it
// is; a token is looked up among the users. With [{"name":"A"},"t1"] the result is "A, B" when the
// user whose token is t1 is named B.
QString AchatState::sellersFromList(const Json &list)
{
    QStringList names;
    // Counted from 1 for the log, which mentions an entry by its place in the list and not by its
    // token.
    int position = 0;
    for (const Json &entry : list) {
        ++position;
        QString token, name;
        if (entry.is_object()) {
            if (auto it = entry.find("token"); it != entry.end())
                token = AchatValues::textOr(*it, QString());
            if (auto it = entry.find("name"); it != entry.end())
                name = AchatValues::textOr(*it, QString());
        } else if (entry.is_string()) {
            token = JsonText::toQString(entry.get<std::string>());
        }
        if (!name.isEmpty()) {
            names << name;
            continue;
        }
        if (token.isEmpty()) {
            Log::write(QStringLiteral("⚠️ [Achat] Vendeur %1 sans identifiant ni nom").arg(position));
            continue;
        }
        // A seller is the user whose own token or id this is; a user's
        // `auteur` names who created the record (a customer, by its seller).
        const std::shared_ptr<AllUser> user = firstUserMatching(token, true, true);
        if (user && !user->nom.value_or(QString()).isEmpty())
            names << *user->nom;
        else
            Log::write(QStringLiteral("⚠️ [Achat] Vendeur %1 introuvable parmi les utilisateurs").arg(position));
    }
    return names.join(QStringLiteral(", "));
}

// Takes the first name found in this order: the user whose token is the sale's `auteur`, the user
// whose uid it is, the session's user, then the shop. Token and uid are tried one after the other,
// so a token match wins even if a uid match comes earlier in the box. Empty when nothing has a
// name.
QString AchatState::authorFallback(const AchatSale &sale, bool freshPreferences)
{
    const QString author = AchatValues::textOr(getValue(sale, QStringLiteral("auteur")), QString());
    if (!author.isEmpty()) {
        if (auto user = firstUserMatching(author, true, false); user && !user->nom.value_or(QString()).isEmpty())
            return *user->nom;
        if (auto user = firstUserMatching(author, false, true); user && !user->nom.value_or(QString()).isEmpty())
            return *user->nom;
    }
    // getAuthorName() asks for the session to be read again, while getAuthorsNamesSync() uses the
    // values kept by getShop().
    const std::optional<QString> name = freshPreferences ? CurrentSession::userName(achatPrefs()) : m_userName;
    if (name && !name->isEmpty())
        return *name;
    const std::optional<QString> shop = freshPreferences ? CurrentSession::shopName(achatPrefs()) : m_shopName;
    if (shop && !shop->isEmpty())
        return *shop;
    return {};
}

// Takes the sellers from the sale, then from the queued changes, then from authorFallback(). Only
// the answer for the current sale is cached, an empty one included; it lasts until the users or
// updates box changes, getShop() runs or the sale is replaced.
QString AchatState::getAuthorsNamesSync(const AchatSale &sale)
{
    const bool cached = sale == m_sale;
    if (cached && m_sellers)
        return *m_sellers;
    QString result;
    try {
        std::optional<Json> value;
        if (const Json *map = sale.map()) {
            if (auto it = map->find("auteurs"); it != map->end())
                value = *it;
        } else if (sale.vente() && !sale.vente()->auteurs.isEmpty()) {
            QString error;
            // A stored sale keeps its sellers as JSON text. Text that does not decode to an array
            // leaves `value` empty, so the queued changes are tried next.
            const std::optional<Json> decoded = JsonText::parse(sale.vente()->auteurs, &error);
            if (!decoded)
                Log::write(QStringLiteral("❌ [Achat] Error parsing auteurs from AllVente: ") + error);
            else if (decoded->is_array())
                value = *decoded;
        }
        const QString vid = AchatValues::textOr(getValue(sale, QStringLiteral("vid")), QString());
        // On a map, an `auteurs` key counts as found whatever it holds, even an empty list; the
        // queued changes are read only when the key is absent.
        if (!value && !vid.isEmpty() && !sale.isAbsent()) {
            // A failure here costs only this source: the fallback name is still tried.
            try {
                value = sellersFromUpdates(vid);
            } catch (const std::exception &e) {
                Log::write(QStringLiteral("❌ [Achat] Error getting auteurs from updates: ") + achatErrorText(e));
            }
        }
        Json list = Json::array();
        if (value) {
            if (value->is_array()) {
                list = *value;
            } else if (value->is_string()) {
                // A value that is itself text is decoded once more: "[\"t1\"]" becomes a list of
                // one token. Anything but an array leaves the list empty and leads to the
                // fallback.
                QString error;
                const std::optional<Json> decoded = JsonText::parse(JsonText::toQString(value->get<std::string>()), &error);
                if (!decoded)
                    Log::write(QStringLiteral("❌ [Achat] Error parsing auteurs JSON: ") + error);
                else if (decoded->is_array())
                    list = *decoded;
            }
        }
        Log::write(QStringLiteral("🔍 [Achat] Vendeurs à rechercher: %1").arg(list.size()));
        if (!list.empty())
            result = sellersFromList(list);
        if (!result.isEmpty())
            Log::write(QStringLiteral("✅ [Achat] Auteurs trouvés: ") + result);
        else
            result = authorFallback(sale, false);
    } catch (const std::exception &e) {
        Log::write(QStringLiteral("Error getting authors names: ") + achatErrorText(e));
        // Uses only values already kept, so handling the error reads no box again.
        result = m_userName && !m_userName->isEmpty() ? *m_userName : m_shopName.value_or(QString());
    }
    if (cached)
        m_sellers = result;
    return result;
}

// Looks only at the sale's `auteur` and the session, not at the list of sellers, and caches
// nothing.
QString AchatState::getAuthorName(const AchatSale &sale)
{
    try {
        return authorFallback(sale, true);
    } catch (const std::exception &e) {
        Log::write(QStringLiteral("Error getting author name: ") + achatErrorText(e));
        const QString name = CurrentSession::userName(achatPrefs()).value_or(QString());
        return name.isEmpty() ? CurrentSession::shopName(achatPrefs()).value_or(QString()) : name;
    }
}

// ---------------------------------------------------------------- dates, quantities, shop

QDateTime AchatState::dateTimeOfSale(const AchatSale &sale) const
{
    // getValue() is not declared const, though reading the date changes no member; the cast is
    // there for that alone.
    const QString text = AchatValues::textOr(const_cast<AchatState *>(this)->getValue(sale, QStringLiteral("date")),
                                             QString())
                             .trimmed();
    if (const auto read = Dates::readOrIso(text))
        return *read;
    // A missing or unreadable date gives the current time, so two calls for such a sale can
    // differ.
    return Clock::now();
}

QString AchatState::formatQuantity(const QString &quantity)
{
    // "2.0" gives "2", "2.5" stays "2.5" and "2.27" is shortened to "2.3". Text that is not a
    // quantity comes back unchanged.
    const std::optional<double> value = Money::readQuantity(quantity);
    if (!value)
        return quantity;
    // The bound keeps the value well inside qint64, where the conversion is defined, and in the
    // range where a double holds whole numbers exactly.
    if (*value == std::floor(*value) && std::abs(*value) < 1e15)
        return QString::number(qint64(*value));
    return QString::number(*value, 'f', 1);
}

void AchatState::getShop()
{
    Preferences &prefs = achatPrefs();
    // Takes a copy of the session's values. A later change of shop or user in the preferences
    // reaches these members only at the next call.
    m_shopName = CurrentSession::shopName(prefs);
    m_shopPhone = CurrentSession::shopPhone(prefs);
    m_shopAddress = CurrentSession::shopAddress(prefs);
    m_userName = CurrentSession::userName(prefs);
    m_shopid = CurrentSession::shopId(prefs);
    m_role = CurrentSession::role(prefs);
    const QString id = m_shopid.value_or(QString());
    // Without a shop id the switch is off and is not asked for.
    m_qrcodeMarchandEnabled = !id.isEmpty() && FeatureSwitches::isOn(FeatureSwitches::Key::QrcodeMarchand, prefs, id);
    m_sellers.reset(); // its last fallback is the user's or the shop's name
    redraw();
}

void AchatState::loadQrcodeMarchandSetting()
{
    Preferences &prefs = achatPrefs();
    QString id = m_shopid.value_or(QString());
    // When no shop id has been kept, the session's is used for this reading only; m_shopid is not
    // changed.
    if (id.isEmpty())
        id = CurrentSession::shopId(prefs).value_or(QString());
    const bool flag = !id.isEmpty() && FeatureSwitches::isOn(FeatureSwitches::Key::QrcodeMarchand, prefs, id);
    // The flag is updated even when the screen is not shown, but then without a redraw.
    if (!isShown()) {
        m_qrcodeMarchandEnabled = flag;
        return;
    }
    if (flag != m_qrcodeMarchandEnabled) {
        m_qrcodeMarchandEnabled = flag;
        redraw();
    }
}

void AchatState::onQrcodeMarchandSettingChanged()
{
    loadQrcodeMarchandSetting();
}

void AchatState::verifyAndFixAuthState()
{
    Preferences &prefs = achatPrefs();
    const QString token = CurrentSession::token(prefs).value_or(QString());
    const bool otp = CurrentSession::otpVerified(prefs).value_or(false);
    const std::optional<QString> myshop = CurrentSession::myShop(prefs);
    Log::write(QStringLiteral("🔍 [Achat] _verifyAndFixAuthState - Vérification avant fermeture:"));
    Log::write(QStringLiteral("   - Token: ") + (token.isEmpty() ? QStringLiteral("Absent") : QStringLiteral("Présent")));
    Log::write(QStringLiteral("   - OTP Verified: ") + (otp ? QStringLiteral("true") : QStringLiteral("false")));
    Log::write(QStringLiteral("   - MyShop: ") + myshop.value_or(QStringLiteral("null")));
    if (!token.isEmpty()) {
        if (!otp) {
            Log::write(QStringLiteral("⚠️ [Achat] Token présent mais OTP non vérifié. Correction..."));
            if (CurrentSession::setOtpVerified(true, prefs))
                Log::write(QStringLiteral("✅ [Achat] OTP Verified corrigé."));
            else
                Log::error(QStringLiteral("[Achat] Correction impossible: ") + prefs.errorString());
        }
        if (myshop != QStringLiteral("active")) {
            Log::write(QStringLiteral("⚠️ [Achat] Token présent et OTP vérifié, mais MyShop non actif. Correction..."));
            if (CurrentSession::setMyShop(QStringLiteral("active"), prefs))
                Log::write(QStringLiteral("✅ [Achat] MyShop corrigé à \"active\"."));
            else
                Log::error(QStringLiteral("[Achat] Correction impossible: ") + prefs.errorString());
        }
        return;
    }
    if (otp || myshop == QStringLiteral("active")) {
        Log::write(QStringLiteral("⚠️ [Achat] Token absent, mais OTP vérifié ou MyShop actif. Réinitialisation..."));
        const bool otpRemoved = CurrentSession::removeOtpVerified(prefs);
        const bool shopRemoved = CurrentSession::removeMyShop(prefs);
        if (otpRemoved && shopRemoved)
            Log::write(QStringLiteral("✅ [Achat] OTP Verified et MyShop réinitialisés."));
        else
            Log::error(QStringLiteral("[Achat] Réinitialisation impossible: ") + prefs.errorString());
    }
}

// ---------------------------------------------------------------- payment link

std::shared_ptr<AllVente> AchatState::storedSale(bool trimmed)
{
    // One search fills two answers: the first record whose vid is exactly this text, and the first
    // whose vid is equal once trimmed. For "12", a record " 12" followed by a record "12" makes
    // the former the trimmed answer and the latter the exact one. Both are reused until
    // m_ventesScanned is cleared.
    const QString vid = valueText(QStringLiteral("vid"));
    if (!m_ventesScanned) {
        m_ventesScanned = true;
        m_storedExact.reset();
        m_storedTrimmed.reset();
        const auto box = Boxes::getVentes();
        if (!box)
            throw std::runtime_error(box.errorString().toStdString());
        const QString wanted = vid.trimmed();
        Box *ventes = box.value().box();
        const int field = achatFieldOf(ventes, &AllVente::vid);
        if (field < 0)
            throw std::runtime_error("allsventes: no vid field");
        for (const StoreKey &key : ventes->keysWithTrimmedText(field, wanted)) {
            if (m_storedExact && m_storedTrimmed)
                break;
            const std::shared_ptr<AllVente> vente = box.value().get(key);
            if (!vente || !vente->vid)
                continue;
            // The index compares trimmed texts, so the exact spelling has to be checked on the
            // record.
            if (!m_storedExact && *vente->vid == vid)
                m_storedExact = vente;
            if (!m_storedTrimmed)
                m_storedTrimmed = vente;
        }
    }
    return trimmed ? m_storedTrimmed : m_storedExact;
}

QString AchatState::dueDateText()
{
    QString type = valueText(QStringLiteral("type")).trimmed();
    QString fin = valueText(QStringLiteral("fin_echeance")).trimmed();
    // Only a sale held as a map is completed from the stored record, and only for the value it
    // lacks: a type present on the map is kept even when the date comes from the box. A failed
    // read is logged and counts as no record.
    if (m_sale.isMap() && (type.isEmpty() || fin.isEmpty())) {
        std::shared_ptr<AllVente> stored;
        try {
            stored = storedSale(true);
        } catch (const std::exception &e) {
            Log::write(QStringLiteral("⚠️ [Achat] Vente introuvable pour son échéance: ")
                       + QString::fromLocal8Bit(e.what()));
        }
        if (stored) {
            if (type.isEmpty())
                type = stored->type.value_or(QString()).trimmed();
            if (fin.isEmpty())
                fin = stored->fin_echeance.trimmed();
        }
    }
    // Any other type gives an empty text, even when the sale has a due date.
    return type == QLatin1String("2") ? CreditWidgets::dueDateText(fin) : QString();
}

std::optional<QString> AchatState::extractUrlFromMap(const Json &map)
{
    // Turns an empty link into nothing, so that callers can test one kind of absence.
    const QString url = extractPaymentUrlFromServerResponse(map);
    if (url.isEmpty())
        return std::nullopt;
    return url;
}

std::optional<QString> AchatState::extractUrlFromSource(const AchatSale &sale)
{
    if (const Json *map = sale.map())
        return extractUrlFromMap(Json(*map));
    if (sale.vente())
        return AchatPayment::pickNonEmptyUrl({sale.vente()->url_paiement});
    return std::nullopt;
}

// Returns the first non-empty link from, in order: the record under the sale's store key, the link
// already kept, the sale itself, and the stored record with the same trimmed vid. As the keyed
// record comes first, a link written there is preferred to the kept one.
QString AchatState::resolveUrlPaiement(const AchatSale &sale)
{
    const QString vid = AchatValues::textOr(getValue(sale, QStringLiteral("vid")), QString());
    std::optional<qint64> key;
    // The key may be an integer or text holding one: 15 and " 15 " lead to the same record. Text
    // that is not a whole number leaves the key empty, and the first source is skipped.
    if (const std::optional<Json> raw = getValue(sale, QStringLiteral("key"))) {
        if (raw->is_number_integer())
            key = raw->get<qint64>();
        else if (const std::optional<QString> text = AchatValues::text(raw)) {
            bool ok = false;
            const qint64 read = text->trimmed().toLongLong(&ok);
            if (ok)
                key = read;
        }
    }
    if (key) {
        if (const auto storeKey = StoreKey::fromInteger(*key)) {
            if (const auto box = Boxes::getVentes()) {
                if (auto record = box.value().get(*storeKey))
                    if (auto url = AchatPayment::pickNonEmptyUrl({record->url_paiement}))
                        return *url;
            }
        }
    }
    if (auto url = AchatPayment::pickNonEmptyUrl({m_paymentLink}))
        return *url;
    if (auto url = extractUrlFromSource(sale))
        return *url;
    if (vid.isEmpty())
        return {};
    try {
        // The current sale goes through the cached search of storedSale(). Another sale is
        // searched by reading the box, which leaves the cache describing m_sale.
        std::shared_ptr<AllVente> stored = sale == m_sale ? storedSale(true) : nullptr;
        if (!stored && sale != m_sale) {
            const auto box = Boxes::getVentes();
            if (box)
                for (const auto &vente : box.value().values())
                    if (vente && vente->vid && vente->vid->trimmed() == vid.trimmed()) {
                        stored = vente;
                        break;
                    }
        }
        if (stored)
            if (auto url = AchatPayment::pickNonEmptyUrl({stored->url_paiement}))
                return *url;
    } catch (const std::exception &) {
        // A box that cannot be read leaves the link empty.
    }
    return {};
}

void AchatState::applyResolvedPaymentUrl(const AchatSale &sale, const QString &link)
{
    if (link.isEmpty())
        return;
    // The link is kept for any form of sale, but only a map is completed with it, so that later
    // reads of its url_paiement find it. A link already on the map is not overwritten.
    m_paymentLink = link;
    if (Json *map = sale.map()) {
        auto it = map->find("url_paiement");
        if (it == map->end() || AchatValues::textOr(*it, QString()).isEmpty())
            (*map)["url_paiement"] = JsonText::toStd(link);
    }
}

void AchatState::initCachedUrlPaiement()
{
    // resolveUrlPaiement() may return the kept link itself; an empty answer leaves the member as
    // it was. No redraw is asked for here.
    const QString link = resolveUrlPaiement(m_sale);
    if (!link.isEmpty())
        m_paymentLink = link;
}

void AchatState::initCachedPaymentError()
{
    const QString error = valueText(QStringLiteral("payment_error")).trimmed();
    if (!error.isEmpty())
        m_paymentError = error;
}

void AchatState::scheduleUrlPaiementRetries()
{
    // A known payment error stops the retries before any is scheduled, so initCachedPaymentError()
    // has to run first.
    if (m_paymentError && !m_paymentError->isEmpty())
        return;
    // Without a vid or a key there is nothing by which to find the stored record.
    if (valueText(QStringLiteral("vid")).isEmpty() && !getValue(m_sale, QStringLiteral("key")))
        return;
    // All the timers start together and none is cancelled. Once a link is found, the remaining
    // ones end at the first test of refreshUrlPaiementFromBox(). Passing `this` as context drops
    // them if the state is destroyed.
    for (int delay : retryDelaysMs())
        QTimer::singleShot(delay, this, [this] {
            if (isShown())
                refreshUrlPaiementFromBox();
        });
}

void AchatState::refreshUrlPaiementFromBox()
{
    // Both the timers and the listener on the sales box come here; whichever finds the link first
    // makes the later calls do nothing.
    if (m_paymentLink && !m_paymentLink->isEmpty())
        return;
    const QString link = resolveUrlPaiement(m_sale);
    if (!link.isEmpty() && isShown() && link != m_paymentLink.value_or(QString())) {
        m_paymentLink = link;
        applyResolvedPaymentUrl(m_sale, link);
        redraw();
    }
}

std::optional<QList<Json>> AchatState::paymentModes()
{
    // No result means the sale says nothing about payment modes: the record's text is empty or the
    // map lacks the key. That is kept apart from a list that was read.
    if (m_sale.vente()) {
        if (m_sale.vente()->modes_paiement.isEmpty())
            return std::nullopt;
        // The record's text is wrapped as a JSON string, so both forms of sale go through the same
        // reader.
        return AchatTotals::paymentModeList(Json(JsonText::toStd(m_sale.vente()->modes_paiement)));
    }
    if (const std::optional<Json> raw = getValue(m_sale, QStringLiteral("modes_paiement")))
        return AchatTotals::paymentModeList(*raw);
    return std::nullopt;
}

// ---------------------------------------------------------------- figures

QHash<QString, double> AchatState::returnedByPid()
{
    // The returned lines of this sale by the box's index of their sale id,
    // summed as the return service sums them.
    const QString vid = valueText(QStringLiteral("vid"));
    // Adds up quantities by product: two lines of pid "7" with 1 and 2.5 give 3.5. A quantity that
    // cannot be read counts as 0, and lines without a pid are summed under the empty text.
    QHash<QString, double> sums;
    const auto box = Boxes::getRetourItems();
    const int field = box ? achatFieldOf(box.value().box(), &AllRetourItem::vid) : -1;
    // An empty vid stops here; otherwise returned lines with an empty sale id would be counted as
    // this sale's.
    if (vid.isEmpty() || field < 0)
        return sums;
    for (const StoreKey &key : box.value().box()->keysWithText(field, vid)) {
        const std::shared_ptr<AllRetourItem> line = box.value().get(key);
        if (line && line->vid == vid)
            sums[line->pid.value_or(QString())] += Money::readQuantity(line->quant.value_or(QString())).value_or(0.0);
    }
    return sums;
}

AchatTotals::Result AchatState::totals(const AchatTotals::Options &options)
{
    AchatTotals::Input input;
    // Gathers what the calculation needs and leaves the arithmetic to AchatTotals::compute(). The
    // two closures hold `this`, so the input must not outlive this state.
    input.value = [this](const QString &key) { return getValue(m_sale, key); };
    input.saleIsVente = m_sale.isVente();
    if (m_sale.vente()) {
        input.venteModesPaiement = m_sale.vente()->modes_paiement;
        input.motif = m_sale.vente()->motif.value_or(QString());
    } else {
        input.motif = AchatValues::textOr(getValue(m_sale, QStringLiteral("motif")), QString());
    }
    input.lines = m_lines;
    // When the option is off, the box of returned lines is not read and the calculation receives
    // no returned quantities.
    if (options.readReturns)
        input.returnedByPid = returnedByPid();
    input.userNameByUid = [this](const QString &uid) { return userNameByUid(uid); };
    input.paymentLink = resolveUrlPaiement(m_sale);
    input.waveFragments = AchatPayment::waveLinkFragments();
    // The first primary color, or the single primary color when the list is empty.
    input.themeColor = AppTheme::primaryColors().value(0, AppTheme::primaryColor());
    return AchatTotals::compute(input, options);
}

// With a vid, the stored record decides, so a cancellation written to the box after the screen
// opened is seen. The sale's own motif is used when there is no vid or when reading the box
// throws. A vid with no stored record counts as not cancelled.
bool AchatState::isCancelled()
{
    const QString motif = valueText(QStringLiteral("motif"));
    auto says = [](const QString &text) { return Money::motifSaysCancelled(text); };
    if (valueText(QStringLiteral("vid")).isEmpty())
        return says(motif);
    try {
        const std::shared_ptr<AllVente> stored = storedSale(false);
        if (!stored)
            return false;
        return SaleMoney::isCancelled(*stored);
    } catch (const std::exception &) {
        return says(motif);
    }
}

// ---------------------------------------------------------------- lifecycle

void AchatState::watchBoxes()
{
    // Earlier connections are removed first, so that calling this again does not run each handler
    // twice.
    for (const QMetaObject::Connection &c : std::as_const(m_watches))
        disconnect(c);
    m_watches.clear();
    auto watch = [this](Box *box, auto handler) {
        if (box)
            m_watches << connect(box, &Box::changed, this, handler);
    };
    // User names and queued changes both feed the seller names. The handlers only clear the cache;
    // the names are worked out again at the next request.
    if (const auto box = Boxes::getUsers())
        watch(box.value().box(), [this] { m_sellers.reset(); });
    if (const auto box = Boxes::getUpdates())
        watch(box.value().box(), [this] { m_sellers.reset(); });
    if (const auto box = Boxes::getVentes())
        watch(box.value().box(), [this] { m_ventesScanned = false; });
    // Returned quantities are not cached here, so a redraw is enough to have them read again.
    if (const auto box = Boxes::getRetourItems())
        watch(box.value().box(), [this] { redraw(); });
}

void AchatState::setupItemsListener()
{
    const auto box = Boxes::getItems();
    if (!box || !box.value().box()) {
        Log::write(QStringLiteral("Erreur lors de la configuration du listener: ") + box.errorString());
        return;
    }
    // Drops the earlier subscription, if there is one, so that one change of the box does not load
    // the lines twice.
    disconnect(m_itemsSubscription);
    m_itemsSubscription = connect(box.value().box(), &Box::changed, this, [this] {
        if (isShown())
            loadItems();
    });
}

void AchatState::setupVentesListener()
{
    const auto box = Boxes::getVentes();
    if (!box || !box.value().box()) {
        Log::write(QStringLiteral("⚠️ [Achat] Impossible d'écouter la box Ventes: ") + box.errorString());
        return;
    }
    disconnect(m_ventesSubscription);
    m_ventesSubscription = connect(box.value().box(), &Box::changed, this, [this] {
        // Has to come before the refresh, which may read through storedSale(); with the flag still
        // set, the old record would answer.
        m_ventesScanned = false;
        if (isShown()) {
            refreshUrlPaiementFromBox();
            redraw(); // the cancelled state follows the stored record
        }
    });
}

void AchatState::firstShow()
{
    // Later shows end here: the connections and timers below must be set up only once.
    if (m_started)
        return;
    m_started = true;
    // Connected before the first reads, so a box change that follows them clears what they cached.
    watchBoxes();
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && isShown())
            loadItems();
    });
    // Comes before the lines, because the redraw they cause can ask for the seller names, whose
    // last fallbacks are the user and shop names kept here.
    getShop();
    loadItems();
    for (int delay : loadDelaysMs())
        QTimer::singleShot(delay, this, [this] {
            if (isShown())
                loadItems();
        });
    setupItemsListener();
    // The link and the error are both read before the retries are scheduled, since the schedule
    // depends on whether an error is known.
    initCachedUrlPaiement();
    initCachedPaymentError();
    // A sale with neither a vid nor a key cannot be tied to a stored record, so it does not follow
    // changes of that box.
    if (!valueText(QStringLiteral("vid")).isEmpty() || getValue(m_sale, QStringLiteral("key")))
        setupVentesListener();
    scheduleUrlPaiementRetries();
    connect(&Commons::settingsChangeNotifier(), &CounterNotifier::changed, this,
            &AchatState::onQrcodeMarchandSettingChanged);
}

void AchatState::replaceSale(const AchatSale &sale)
{
    if (sale == m_sale)
        return;
    m_sale = sale;
    // The names and stored records belong to the previous sale. They are dropped before
    // loadItems(), whose redraw may ask for them again.
    m_sellers.reset();
    m_ventesScanned = false;
    // Before the first show, only the sale and these caches change; firstShow() will do the
    // loading.
    if (!m_started)
        return;
    loadItems();
    // The second read uses whichever sale is current when the timer fires, so two quick
    // replacements both end on the latest one.
    QTimer::singleShot(300, this, [this] {
        if (isShown())
            loadItems();
    });
}
