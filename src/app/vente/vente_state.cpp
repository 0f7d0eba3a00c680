/*
 * Keeps the counter's sales tabs in m_tabs. A cart change edits the current tab's lines, saves the
 * tabs, copies the lines to the cart holder and asks for a redraw. The current index lives in the
 * ui holder and the saved text in the vente holder; any holder may be null. saveVenteTabs() writes
 * after a delay and saveVenteTabsSyncForce() at once, and both refuse when the shop has changed.
 * restoreVenteTabs() reads the saved text back and leaves out carts already sold.
 */
#include "vente/vente_state.h"

#include "core/dates/clock.h"
#include "core/dates/dates.h"
#include "core/money/money.h"

#include "common/session/feature_switches.h"
#include "common/session/session.h"
#include "models/business_id.h"
#include "services/sale/location_stock.h"

#include "models/boxes.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "providers/product_list_notifier.h"
#include "services/sale/cart_line.h"
#include "vente/vente_catalogue.h"
#include "vente/vente_providers.h"
#include "vente/sale_location.h"

#include <QDateTime>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace {

QString quoted(const QString &name)
{
    return QStringLiteral("\"") + name + QStringLiteral("\"");
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString n(qint64 value)
{
    return QString::number(value);
}

// An absent amount is written as null, so that a restored tab can tell "not entered" from 0.
Json optionalInt(const std::optional<qint64> &value)
{
    return value ? Json(*value) : Json(nullptr);
}

// Total length of the "selected" arrays of a saved tabs text; nothing when
// the text is not a list.
std::optional<qint64> savedProductCount(const QString &text, QString *error)
{
    const std::optional<Json> parsed = JsonText::parse(text, error);
    if (!parsed || !parsed->is_array()) {
        // A text that parses but is not a list leaves no parser message, so the reason is filled
        // in here; an existing message is kept.
        if (error && error->isEmpty())
            *error = QStringLiteral("la sauvegarde n'est pas une liste");
        return std::nullopt;
    }
    // Counts lines, not quantities: two tabs with 2 and 3 lines give 5, even if one of the lines
    // sells ten pieces. Entries of another shape add nothing.
    qint64 count = 0;
    for (const Json &entry : *parsed) {
        if (entry.is_object() && entry.contains("selected") && entry["selected"].is_array())
            count += qint64(entry["selected"].size());
    }
    return count;
}

// Thrown by the vente_state readers when a saved member is missing or has the wrong type, and
// caught in restoreVenteTabs(), where the message goes to the log.
struct RestoreError
{
    QString message;
};

} // namespace

// Reads only the business type and the shop. m_tabs stays empty until restoreVenteTabs(),
// createNewTab() or a first currentTab() fills it, and the feature switches wait for
// readSwitches() or onSettingsChanged().
VenteState::VenteState(const Holders &holders, QObject *parent)
    : QObject(parent)
    , m_holders(holders)
{
    const Preferences &prefs = Preferences::instance();
    m_typebise = CurrentSession::businessType(prefs);
    m_shopId = CurrentSession::shopId(prefs);
}

VenteState::~VenteState() = default;

// Read from the session at each call, whereas m_shopId remembers the shop that the carts in memory
// belong to. A shop change is noticed by comparing the two, so m_shopId must not be refreshed
// before that comparison.
std::optional<QString> VenteState::prefShopId() const
{
    return CurrentSession::shopId();
}

// ---------------------------------------------------------------- flags

template <typename T>
void VenteState::assign(T &field, const T &value)
{
    // An unchanged value stops here. A screen that sets the same flag again while it handles
    // changed() would otherwise ask for one redraw after another.
    if (field == value)
        return;
    field = value;
    requestRedraw();
}

void VenteState::setCheckoutBusy(bool busy)
{
    assign(m_isCheckoutBusy, busy);
}

void VenteState::setCreditStarted(bool started)
{
    assign(m_isCreditStarted, started);
}

void VenteState::setPaymentStarted(bool started)
{
    assign(m_isPaymentStarted, started);
}

void VenteState::setRecu(const std::optional<QString> &recu)
{
    assign(m_recu, recu);
}

void VenteState::setLastPaymentError(const std::optional<QString> &error)
{
    assign(m_lastPaymentError, error);
}

void VenteState::setTvaSwitch(bool on)
{
    assign(m_tvaSwitch, on);
}

void VenteState::setCaisseEnabled(bool on)
{
    assign(m_caisseEnabled, on);
}

void VenteState::setTypebise(const std::optional<QString> &type)
{
    assign(m_typebise, type);
}

void VenteState::setPointDeVenteId(const std::optional<QString> &id)
{
    assign(m_pointDeVenteId, id);
}

void VenteState::requestRedraw()
{
    // The gate can hold the signal back, so callers must not count on one changed() for each
    // request.
    if (m_changeGate.mayTell())
        emit changed();
}

// ---------------------------------------------------------------- tabs

int VenteState::currentTabIndex() const
{
    // The index comes from the holder unchecked and may lie outside m_tabs, for instance just
    // after tabs were erased. Code that indexes with it has to test the range first.
    return m_holders.ui ? m_holders.ui->currentTabIndex() : 0;
}

// Gives null for an index outside the list and changes nothing, unlike currentTab(). The pointer
// is valid only as long as the tab stays in m_tabs.
VenteTabData *VenteState::tabAt(int index) const
{
    if (index < 0 || index >= int(m_tabs.size()))
        return nullptr;
    return m_tabs[size_t(index)].get();
}

// Always gives a tab. An empty list makes it create one, with the signals and the save that go
// with it, so this is not a plain read; code that must not create a tab tests m_tabs first. An
// index outside the list falls back to the first tab.
VenteTabData &VenteState::currentTab()
{
    if (m_tabs.empty())
        createNewTab();
    const int index = currentTabIndex();
    if (index >= 0 && index < int(m_tabs.size()))
        return *m_tabs[size_t(index)];
    return *m_tabs.front();
}

// Appends an open tab, makes it current, follows its received-amount field and saves. It does not
// fill the cart holder; a caller that needs the holder in step calls syncCartNotifierAndUi()
// afterwards.
VenteTabData &VenteState::createNewTab()
{
    // The number comes from the open tabs, so names can repeat: with "Vente 1" and "Vente 2" open,
    // closing the first and adding one gives a second "Vente 2". The id is what tells tabs apart.
    const auto open = std::count_if(m_tabs.begin(), m_tabs.end(), [](const auto &t) { return !t->isFinalized; });
    auto tab = std::make_unique<VenteTabData>(BusinessId::nextText(),
                                              QStringLiteral("Vente ") + QString::number(open + 1));
    // The tab is owned through a unique_ptr, so this reference stays good when the list moves its
    // pointers around. It is taken before the move empties the local pointer.
    VenteTabData &ref = *tab;
    // The tab joins the list before the index moves, because the index change notifies listeners
    // that may read the current tab straight away.
    m_tabs.push_back(std::move(tab));
    if (m_holders.ui)
        m_holders.ui->setCurrentTabIndex(int(m_tabs.size()) - 1);
    attachRecuHandler();
    emit tabsChanged();
    saveVenteTabs();
    requestRedraw();
    return ref;
}

// Removes a tab when another open one remains or when the tab is finalised. The last open tab is
// not removed: it stays in the list and goes through empty(), so there is still a tab to sell on.
// A position outside the list does nothing.
void VenteState::closeTab(int position)
{
    if (position < 0 || position >= int(m_tabs.size()))
        return;
    const auto open = std::count_if(m_tabs.begin(), m_tabs.end(), [](const auto &t) { return !t->isFinalized; });
    VenteTabData &target = *m_tabs[size_t(position)];
    if (open >= 2 || target.isFinalized) {
        // Detaches before the erase destroys the controller. attachRecuHandler() compares
        // addresses, and a stale one could match a controller created later at the same place,
        // which would then never be connected.
        if (m_attachedRecu == target.recuController()) {
            disconnect(m_recuConnection);
            m_attachedRecu = nullptr;
        }
        m_tabs.erase(m_tabs.begin() + position);
        int index = currentTabIndex();
        const int count = int(m_tabs.size());
        // Keeps the same tab current where it can. With four tabs and index 2, closing position 1
        // gives index 1, the same tab one place to the left; closing position 3 leaves 2. Closing
        // the current tab selects its left neighbour, or the next tab when it was the first.
        if (count > 0 && index < count) {
            if (position <= index && index > 0)
                --index;
        } else if (count > 0) {
            index = count - 1;
        } else {
            index = 0;
        }
        if (index < 0)
            index = 0;
        // A finalised tab must not become current while an open one exists, so the first open tab
        // is taken instead. If there is none, the index stays as computed.
        if (count > 0 && m_tabs[size_t(index)]->isFinalized) {
            for (int i = 0; i < count; ++i) {
                if (!m_tabs[size_t(i)]->isFinalized) {
                    index = i;
                    break;
                }
            }
        }
        if (m_holders.ui)
            m_holders.ui->setCurrentTabIndex(index);
        attachRecuHandler();
        emit tabsChanged();
        saveVenteTabs();
        syncCartNotifierAndUi();
        return;
    }
    target.empty();
    saveVenteTabs();
    syncCartNotifierAndUi();
}

// Returns false when the state is disposed or the change is refused, and the current tab then
// stays as it was. An index outside the list selects the first tab.
bool VenteState::selectTab(int index)
{
    if (m_isDisposed)
        return false;
    // A sale being written in one of the tabs blocks a move to another index; choosing the current
    // index again still goes through.
    if (isSaleBeingWritten() && index != currentTabIndex()) {
        Log::write(QStringLiteral("⏳ [Vente] Changement d'onglet refusé: une vente est en cours d'enregistrement"));
        return false;
    }
    saveVenteTabs();
    if (m_holders.ui)
        m_holders.ui->setCurrentTabIndex(index >= 0 && index < int(m_tabs.size()) ? index : 0);
    attachRecuHandler();
    emit tabsChanged();
    syncCartNotifierAndUi();
    return true;
}

// Erases the finalised tabs, whether or not they hold lines, then makes the first open tab current
// or creates one. It saves nothing itself unless createNewTab() runs, so a caller that needs the
// result on disk saves afterwards.
void VenteState::removeFinalizedTabs()
{
    QList<int> finalized;
    // Collected from the end so that an erase does not shift the positions still to come: with
    // tabs 1 and 3 finalised the list is 3, 1, and removing 3 leaves 1 in place.
    for (int i = int(m_tabs.size()) - 1; i >= 0; --i) {
        const VenteTabData &tab = *m_tabs[size_t(i)];
        if (tab.isFinalized) {
            finalized << i;
            Log::write(QStringLiteral("🗑️ [Vente] Onglet finalisé trouvé: ") + quoted(tab.name) + QStringLiteral(" (index: ")
                       + n(i) + QStringLiteral(") - sera supprimé"));
        } else {
            Log::write(QStringLiteral("✅ [Vente] Onglet non finalisé préservé: ") + quoted(tab.name)
                       + QStringLiteral(" (index: ") + n(i) + QStringLiteral(") avec ") + n(tab.lineCount())
                       + QStringLiteral(" produit(s)"));
        }
    }
    for (const int i : finalized) {
        if (i < int(m_tabs.size()) && m_tabs[size_t(i)]->isFinalized) {
            Log::write(QStringLiteral("🗑️ [Vente] Suppression de l'onglet finalisé ") + quoted(m_tabs[size_t(i)]->name)
                       + QStringLiteral(" (index: ") + n(i) + QStringLiteral(")"));
            if (m_attachedRecu == m_tabs[size_t(i)]->recuController()) {
                disconnect(m_recuConnection);
                m_attachedRecu = nullptr;
            }
            m_tabs.erase(m_tabs.begin() + i);
        } else {
            Log::write(QStringLiteral("⚠️ [Vente] Tentative de suppression d'un onglet non finalisé bloquée (index: ") + n(i)
                       + QStringLiteral(")"));
        }
    }
    Log::write(QStringLiteral("✅ [Vente] Après suppression - Onglets non finalisés restants: ") + n(qint64(m_tabs.size())));
    for (const auto &tab : m_tabs)
        Log::write(QStringLiteral("   - Onglet préservé: ") + quoted(tab->name) + QStringLiteral(" avec ")
                   + n(tab->lineCount()) + QStringLiteral(" produit(s)"));

    const auto open = std::find_if(m_tabs.begin(), m_tabs.end(), [](const auto &t) { return !t->isFinalized; });
    if (open == m_tabs.end()) {
        // The counter stays on screen after the receipt: it needs an open tab
        // to sell on, never the finalised one.
        if (m_holders.ui && (m_tabs.empty() || currentTabIndex() >= int(m_tabs.size())))
            m_holders.ui->setCurrentTabIndex(0);
        createNewTab();
    } else if (m_holders.ui) {
        m_holders.ui->setCurrentTabIndex(int(open - m_tabs.begin()));
    }
    attachRecuHandler();
    emit tabsChanged();
    syncCartNotifierAndUi();
}

// Keeps one connection, to the received-amount field of the current tab. It has to run after each
// change of the current tab or of the list, or montantRecuChanged() would go on reporting the
// field of the tab left behind.
void VenteState::attachRecuHandler()
{
    // Tested before currentTab(), which would create a tab just to attach to it.
    if (m_tabs.empty()) {
        disconnect(m_recuConnection);
        m_attachedRecu = nullptr;
        return;
    }
    TextController *recu = currentTab().recuController();
    // The same controller is left connected; connecting it again would make a single edit emit the
    // signal twice.
    if (m_attachedRecu == recu)
        return;
    disconnect(m_recuConnection);
    m_attachedRecu = recu;
    m_recuConnection = connect(recu, &TextController::textChanged, this, [this] { emit montantRecuChanged(); });
}

// Saved at once rather than after the delay, so the chosen customer does not depend on the timer
// still running. No redraw is asked for here.
void VenteState::setContacInfo(const ContactInfo &info)
{
    currentTab().contacInfo = info;
    saveVenteTabsSyncForce();
}

// The cart holder keeps a copy, so its listeners see old lines until this runs. It therefore
// closes each cart edit. With no tab the copy is skipped, because currentTab() would create one.
void VenteState::syncCartNotifierAndUi()
{
    if (m_holders.cart && !m_tabs.empty())
        m_holders.cart->setSelectedFromTab(currentTab().selected);
    requestRedraw();
}

// A tab counts as being written from the moment it carries a saleVid. All tabs are looked at, not
// just the current one.
bool VenteState::isSaleBeingWritten() const
{
    return std::any_of(m_tabs.begin(), m_tabs.end(), [](const auto &t) { return !t->saleVid.isEmpty(); });
}

// Looks through all recorded sales for the id, so its cost grows with their number. False also
// covers an empty id and a box that cannot be opened: it means "not found", not "certainly not
// sold".
bool VenteState::saleIsRecorded(const QString &vid)
{
    if (vid.isEmpty())
        return false;
    const auto box = Boxes::getVentes();
    if (!box.ok())
        return false;
    bool found = false;
    box.value().forEachRecordReading(
        [&found, &vid](const StoreKey &, const AllVente &vente) {
            if (!found && vente.vid == vid)
                found = true;
        },
        &AllVente::vid);
    return found;
}

// Decides which tabs reach the saved text. A finalised tab is finished, and one whose sale is
// recorded would come back after a restart as a cart still to be paid.
bool VenteState::isSavable(const VenteTabData &tab)
{
    if (tab.isFinalized)
        return false;
    if (tab.isSaleRecorded) {
        Log::write(QStringLiteral("⏭️ [Vente] Onglet ") + quoted(tab.name) + QStringLiteral(" non sauvegardé: sa vente ")
                   + tab.saleVid + QStringLiteral(" est déjà enregistrée"));
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- saves

bool VenteState::shouldPersistCarts()
{
    // Stops one shop's carts from being stored under another. It needs a shop in the session, and
    // neither the shop in memory nor the one stored beside the tabs may differ from it: with
    // m_shopId "A" and session "B" the answer is false. Ids that are absent or empty do not block.
    const QString shop = prefShopId().value_or(QString());
    if (shop.isEmpty())
        return false;
    if (m_shopId && !m_shopId->isEmpty() && *m_shopId != shop)
        return false;
    const std::optional<QString> saved = m_holders.vente ? m_holders.vente->loadPersistedShopId() : std::nullopt;
    return !saved || saved->isEmpty() || *saved == shop;
}

// Keeps the rule that a finalised tab has no lines. A tab marked finalised while it still holds
// lines is reopened, so code that finishes a sale must empty the cart before the next save, or the
// tab counts as open again.
void VenteState::correctFinalizedWithLines()
{
    bool corrected = false;
    for (const auto &tab : m_tabs) {
        if (tab->isFinalized && tab->lineCount() > 0) {
            tab->isFinalized = false;
            corrected = true;
            Log::write(QStringLiteral("⚠️ [Vente] CORRECTION: Onglet ") + quoted(tab->name) + QStringLiteral(" a ")
                       + n(tab->lineCount()) + QStringLiteral(" produit(s) mais est marqué finalisé - réinitialisation"));
        }
    }
    if (corrected) {
        const auto open = std::count_if(m_tabs.begin(), m_tabs.end(), [](const auto &t) { return !t->isFinalized; });
        Log::write(QStringLiteral("✅ [Vente] ") + n(open) + QStringLiteral(" onglet(s) non finalisé(s) après correction"));
    }
}

// Turns one tab into the object that restoredTab() and restoreTabState() read back; the member
// names are the stored format and have to match there. With quiet set, the log gets one summary
// line instead of the step-by-step account.
Json VenteState::serializeTab(const VenteTabData &tab, bool quiet)
{
    if (!quiet) {
        Log::write(QStringLiteral("🔍 [Vente] Sérialisation onglet ") + quoted(tab.name) + QStringLiteral(":"));
        Log::write(QStringLiteral("   - Longueur de tab.selected: ") + n(tab.lineCount()));
    }
    // Each line as the form it was read from.
    int skipped = 0;
    const Json lines = CartLine::toSavedJson(tab.selected, &skipped);
    if (skipped > 0) {
        Log::write((quiet ? QStringLiteral("⚠️ [Vente] Erreur conversion item: ")
                          : QStringLiteral("     ⚠️ Item n'est pas un Map: "))
                   + n(skipped) + QStringLiteral(" élément(s) ignoré(s)"));
    }
    if (!quiet) {
        if (lines.empty())
            Log::write(QStringLiteral("   - ⚠️ tab.selected est vide!"));
        else
            Log::write(QStringLiteral("   - Résultat: ") + n(qint64(lines.size())) + QStringLiteral(" produit(s) sérialisé(s)"));
    } else {
        Log::write(QStringLiteral("💾 [Vente] Sauvegarde onglet ") + quoted(tab.name) + QStringLiteral(": ")
                   + n(qint64(lines.size())) + QStringLiteral(" produit(s), isFinalized=") + boolText(tab.isFinalized));
    }
    Json out = Json::object();
    out["id"] = JsonText::toStd(tab.id);
    out["name"] = JsonText::toStd(tab.name);
    out["selected"] = lines;
    out["contacInfo"] = CustomerSlots::toSaved(tab.contacInfo);
    out["montantRecu"] = optionalInt(tab.montantRecu);
    out["resteOuARendre"] = optionalInt(tab.resteOuARendre);
    out["reductionAmount"] = optionalInt(tab.reductionAmount);
    out["pendingStockTransfers"] = CartLine::copyObjects(tab.pendingStockTransfers);
    out["isCreatingVente"] = tab.isCreatingVente;
    out["isProcessingPayment"] = tab.isProcessingPayment;
    // Written as false whatever the tab says: callers pass only tabs that isSavable() accepted,
    // and those are open.
    out["isFinalized"] = false;
    out["createdAt"] = tab.createdAt.isValid() ? Json(JsonText::toStd(Dates::isoText(tab.createdAt))) : Json(nullptr);
    out["prixControllerValue"] = JsonText::toStd(tab.prixController()->text());
    out["recuControllerValue"] = JsonText::toStd(tab.recuController()->text());
    // Stored while a sale is under way, so that a restart can ask saleIsRecorded() whether the
    // cart was sold before the application stopped.
    if (!tab.saleVid.isEmpty())
        out["saleVid"] = JsonText::toStd(tab.saleVid);
    return out;
}

// Builds the text of the savable tabs without storing it and without correcting finalised tabs
// first. The count is optional, and a tab left out is not counted.
QString VenteState::serializeOpenTabs(int *openCount)
{
    Json array = Json::array();
    int open = 0;
    for (const auto &tab : m_tabs) {
        if (!isSavable(*tab))
            continue;
        ++open;
        array.push_back(serializeTab(*tab, true));
    }
    if (openCount)
        *openCount = open;
    return JsonText::dumpText(array);
}

// The delayed save, used for frequent edits such as quantities. It hands the text to the vente
// holder, whose timer does the writing, so a change that must survive an immediate stop needs
// saveVenteTabsSyncForce() instead.
void VenteState::saveVenteTabs()
{
    if (!shouldPersistCarts()) {
        Log::write(QStringLiteral("⏭️ [Vente] Sauvegarde ignorée (boutique changée)"));
        return;
    }
    // A save is already under way, or a shop change holds the flag. One retry follows 200 ms
    // later; if the flag is still up by then, or the state is disposed, that retry ends without
    // asking for another.
    if (m_isSavingTabs) {
        QPointer<VenteState> self(this);
        QTimer::singleShot(200, this, [self] {
            if (self && !self->m_isSavingTabs && !self->m_isDisposed)
                self->saveVenteTabs();
        });
        return;
    }
    m_isSavingTabs = true;
    // Runs before the filter, so that a tab wrongly marked finalised is back among the open ones
    // when they are chosen.
    correctFinalizedWithLines();
    Log::write(QStringLiteral("🔍 [Vente] État AVANT filtrage:"));
    for (int i = 0; i < int(m_tabs.size()); ++i) {
        const auto &tab = m_tabs[size_t(i)];
        Log::write(QStringLiteral("   - Onglet ") + n(i) + QStringLiteral(": ") + quoted(tab->name)
                   + QStringLiteral(" - isFinalized=") + boolText(tab->isFinalized) + QStringLiteral(", selected.length=")
                   + n(tab->lineCount()) + QStringLiteral(", selected.isEmpty=") + boolText(tab->lineCount() == 0));
    }
    // Plain pointers into m_tabs, usable because nothing in the rest of this function adds or
    // removes a tab.
    QList<const VenteTabData *> saved;
    for (const auto &tab : m_tabs) {
        if (isSavable(*tab))
            saved << tab.get();
    }
    const int open = int(saved.size());
    Log::write(QStringLiteral("💾 [Vente] Début sauvegarde - Total onglets: ") + n(qint64(m_tabs.size()))
               + QStringLiteral(", Non finalisés: ") + n(open));
    for (int i = 0; i < int(m_tabs.size()); ++i) {
        const auto &tab = m_tabs[size_t(i)];
        Log::write(QStringLiteral("   - Onglet ") + n(i) + QStringLiteral(": ") + quoted(tab->name)
                   + QStringLiteral(" - Finalisé: ") + boolText(tab->isFinalized) + QStringLiteral(", Produits: ")
                   + n(tab->lineCount()));
    }
    // With nothing to save, the stored text is kept, unlike in saveVenteTabsSyncForce(), which
    // removes it. The flag has to come down on this way out too, or later saves would be postponed
    // and then dropped.
    if (open == 0) {
        Log::write(QStringLiteral("⚠️ [Vente] Aucun onglet en cours à sauvegarder, mais on garde la sauvegarde existante"));
        m_isSavingTabs = false;
        return;
    }
    Json array = Json::array();
    for (const VenteTabData *tab : saved)
        array.push_back(serializeTab(*tab, false));
    const QString text = JsonText::dumpText(array);
    const int index = currentTabIndex() < open ? std::max(0, currentTabIndex()) : 0;
    if (m_holders.vente) {
        m_holders.vente->scheduleSave(index, text);
        // Cannot be empty here, since shouldPersistCarts() refused that case. The id is stored at
        // once although the tabs still wait for the timer.
        const QString shop = prefShopId().value_or(QString());
        m_holders.vente->persistShopId(shop);
        m_shopId = shop;
        const VenteProvider::Raw stored = m_holders.vente->loadRaw();
        if (stored.tabsJson && !stored.tabsJson->isEmpty()) {
            Log::write(QStringLiteral("✅ [Vente] Sauvegarde vérifiée: ") + n(stored.tabsJson->size())
                       + QStringLiteral(" caractères"));
            QString error;
            if (auto count = savedProductCount(*stored.tabsJson, &error))
                Log::write(QStringLiteral("✅ [Vente] Total produits sauvegardés: ") + n(*count));
            else
                Log::write(QStringLiteral("⚠️ [Vente] Erreur lors de la vérification des produits sauvegardés: ") + error);
        } else {
            Log::write(QStringLiteral("⚠️ [Vente] La sauvegarde semble avoir échoué (vérification)"));
        }
    }
    Log::write(QStringLiteral("💾 [Vente] Onglets sauvegardés: ") + n(open) + QStringLiteral(" onglet(s)"));
    int position = 0;
    const VenteTabData *active = nullptr;
    for (const VenteTabData *tab : saved) {
        if (position == index)
            active = tab;
        Log::write(QStringLiteral("   - Onglet ") + n(position++) + QStringLiteral(": ") + quoted(tab->name)
                   + QStringLiteral(" avec ") + n(tab->lineCount()) + QStringLiteral(" produit(s)"));
    }
    if (active && currentTabIndex() < open)
        Log::write(QStringLiteral("   - Onglet actif: ") + quoted(active->name) + QStringLiteral(" avec ")
                   + n(active->lineCount()) + QStringLiteral(" produit(s)"));
    m_isSavingTabs = false;
}

// The immediate save, for changes that must not wait for the timer. It neither looks at
// m_isSavingTabs nor sets it. A failed write is only logged, so callers get no sign of it.
void VenteState::saveVenteTabsSyncForce()
{
    if (!shouldPersistCarts()) {
        Log::write(QStringLiteral("⏭️ [Vente] Sauvegarde sync ignorée (boutique changée)"));
        return;
    }
    // Having no tabs says nothing about the carts, for example before a restore, so the stored
    // text is left alone.
    if (m_tabs.empty()) {
        Log::write(QStringLiteral("⏳ [Vente] Sauvegarde sync force: aucun onglet, mais on garde la sauvegarde existante"));
        return;
    }
    Log::write(QStringLiteral("💾 [Vente] Début sauvegarde sync FORCE - ") + n(qint64(m_tabs.size()))
               + QStringLiteral(" onglet(s)"));
    Log::write(QStringLiteral("🔍 [Vente] État des onglets avant filtrage:"));
    for (int i = 0; i < int(m_tabs.size()); ++i) {
        const auto &tab = m_tabs[size_t(i)];
        Log::write(QStringLiteral("   - Onglet ") + n(i) + QStringLiteral(": ") + quoted(tab->name)
                   + QStringLiteral(" - Finalisé: ") + boolText(tab->isFinalized) + QStringLiteral(", Produits: ")
                   + n(tab->lineCount()));
    }
    correctFinalizedWithLines();
    QList<VenteTabData *> open;
    for (const auto &tab : m_tabs) {
        if (isSavable(*tab))
            open << tab.get();
    }
    Log::write(QStringLiteral("🔍 [Vente] Onglets après filtrage (non finalisés): ") + n(open.size()));
    for (int i = 0; i < open.size(); ++i)
        Log::write(QStringLiteral("   - Onglet sauvegardé ") + n(i) + QStringLiteral(": ") + quoted(open[i]->name)
                   + QStringLiteral(" - Produits: ") + n(open[i]->lineCount()));
    // Tabs exist, but each one is finalised or already recorded. Their old text must go, since a
    // restore would otherwise bring a sold cart back.
    if (open.isEmpty()) {
        Log::write(QStringLiteral("⚠️ [Vente] ATTENTION: Tous les onglets sont marqués comme finalisés!"));
        Log::write(QStringLiteral("   - Cela peut indiquer un problème de synchronisation"));
        Log::write(QStringLiteral("   - Vérification: tous les onglets sont-ils vraiment finalisés?"));
        for (int i = 0; i < int(m_tabs.size()); ++i) {
            const auto &tab = m_tabs[size_t(i)];
            Log::write(QStringLiteral("     * Onglet ") + n(i) + QStringLiteral(": ") + quoted(tab->name)
                       + QStringLiteral(" - isFinalized=") + boolText(tab->isFinalized)
                       + QStringLiteral(", selected.length=") + n(tab->lineCount())
                       + QStringLiteral(", selected.isEmpty=") + boolText(tab->lineCount() == 0));
        }
        Log::write(QStringLiteral("✅ [Vente] Sauvegarde sync FORCE: tous les onglets sont finalisés et vides, suppression de la sauvegarde"));
        if (m_holders.vente)
            (void)m_holders.vente->removeTabsNow();
        Log::write(QStringLiteral("✅ [Vente] Sauvegarde supprimée - un nouvel onglet vide sera créé"));
        return;
    }
    Json array = Json::array();
    for (VenteTabData *tab : open)
        array.push_back(serializeTab(*tab, true));
    const QString text = JsonText::dumpText(array);
    const int index = currentTabIndex() < open.size() ? std::max(0, currentTabIndex()) : 0;
    if (m_holders.vente) {
        Preferences &prefs = Preferences::instance();
        if (!m_holders.vente->saveNow(index, text)) {
            // saveNow() gives a single answer for two writes. Reading the tabs back tells them
            // apart: a different text means the tabs failed, the same text means it was the index.
            if (prefs.getString(QStringLiteral("vente_tabs")) != text)
                Log::write(QStringLiteral("❌ [Vente] Échec de la sauvegarde de vente_tabs"));
            else
                Log::write(QStringLiteral("❌ [Vente] Échec de la sauvegarde de vente_current_tab_index"));
        }
        const QString shop = prefShopId().value_or(QString());
        m_holders.vente->persistShopId(shop);
        m_shopId = shop;
        const VenteProvider::Raw stored = m_holders.vente->loadRaw();
        if (stored.tabsJson && !stored.tabsJson->isEmpty()) {
            QString error;
            if (auto count = savedProductCount(*stored.tabsJson, &error))
                Log::write(QStringLiteral("✅ [Vente] Sauvegarde sync FORCE vérifiée: ") + n(open.size())
                           + QStringLiteral(" onglet(s), ") + n(*count) + QStringLiteral(" produit(s), ")
                           + n(stored.tabsJson->size()) + QStringLiteral(" caractères"));
            else
                Log::write(QStringLiteral("⚠️ [Vente] Erreur vérification sauvegarde sync FORCE: ") + error);
        } else {
            Log::write(QStringLiteral("⚠️ [Vente] Sauvegarde sync FORCE non vérifiée (vide)"));
        }
    }
}

namespace vente_state {

// Absent and null both mean "no value". Anything but an integer throws, so a stored 500.0 or "500"
// ends the restore rather than being rounded or converted.
std::optional<qint64> optionalIntOf(const Json &entry, const char *member)
{
    if (!entry.contains(member) || entry[member].is_null())
        return std::nullopt;
    if (!entry[member].is_number_integer())
        throw RestoreError{QStringLiteral("\"") + QString::fromLatin1(member)
                           + QStringLiteral("\" n'est pas un entier")};
    return entry[member].get<qint64>();
}

// Absent or null reads as false; a text such as "true" or a number such as 1 throws.
bool boolOf(const Json &entry, const char *member)
{
    if (!entry.contains(member) || entry[member].is_null())
        return false;
    if (!entry[member].is_boolean())
        throw RestoreError{QStringLiteral("\"") + QString::fromLatin1(member)
                           + QStringLiteral("\" n'est pas un booléen")};
    return entry[member].get<bool>();
}

// With required set, an absent or null member throws, so the caller may dereference the result
// without a test. A member of another type throws in either case.
std::optional<QString> textOf(const Json &entry, const char *member, bool required)
{
    if (!entry.contains(member) || entry[member].is_null()) {
        if (required)
            throw RestoreError{QStringLiteral("\"") + QString::fromLatin1(member) + QStringLiteral("\" manque")};
        return std::nullopt;
    }
    if (!entry[member].is_string())
        throw RestoreError{QStringLiteral("\"") + QString::fromLatin1(member)
                           + QStringLiteral("\" n'est pas un texte")};
    return JsonText::toQString(entry[member].get<std::string>());
}

// A member that is read when it is a text and left out otherwise.
QString lenientText(const Json &entry, const char *member)
{
    // Does not throw, because it serves the tests and log lines that come before the strict
    // reading of the entry.
    return entry.contains(member) && entry[member].is_string() ? JsonText::toQString(entry[member].get<std::string>())
                                                               : QString();
}

// The saved tab's customer, amounts, flags, date, typed fields and transfers.
void restoreTabState(VenteTabData &tab, const Json &entry)
{
    // Absent or null leaves the customer the tab was created with; any other shape stops the
    // restore.
    if (entry.contains("contacInfo") && !entry["contacInfo"].is_null()) {
        if (!entry["contacInfo"].is_object())
            throw RestoreError{QStringLiteral("\"contacInfo\" n'est pas un objet")};
        tab.contacInfo = CustomerSlots::fromSaved(entry["contacInfo"]);
    }
    tab.montantRecu = optionalIntOf(entry, "montantRecu");
    tab.resteOuARendre = optionalIntOf(entry, "resteOuARendre");
    tab.reductionAmount = optionalIntOf(entry, "reductionAmount");
    // A sale or payment that was running when the tabs were saved did
    // not survive the restart: the tab comes back ready to sell.
    if (boolOf(entry, "isCreatingVente"))
        Log::write(QStringLiteral("⚠️ [Vente] Onglet ") + quoted(tab.name)
                   + QStringLiteral(" était en cours de création de vente, remis à false"));
    if (boolOf(entry, "isProcessingPayment"))
        Log::write(QStringLiteral("⚠️ [Vente] Onglet ") + quoted(tab.name)
                   + QStringLiteral(" était en cours de paiement, remis à false"));
    tab.isCreatingVente = false;
    tab.isProcessingPayment = false;
    tab.isFinalized = false;
    if (boolOf(entry, "isFinalized"))
        Log::write(QStringLiteral("⚠️ [Vente] Onglet ") + quoted(tab.name)
                   + QStringLiteral(" était marqué comme finalisé dans la sauvegarde, mais sera réinitialisé à false"));
    std::optional<QDateTime> created;
    if (entry.contains("createdAt") && entry["createdAt"].is_string())
        created = Dates::readIso(JsonText::toQString(entry["createdAt"].get<std::string>()));
    // A missing or unreadable date does not stop the restore: the tab then counts as created now.
    tab.createdAt = created ? *created : Clock::now();
    if (auto prix = textOf(entry, "prixControllerValue", false))
        tab.prixController()->setText(*prix);
    // The tab is not connected yet, so filling the field emits no montantRecuChanged(). The amount
    // restored above and this typed text are stored separately, and neither is computed from the
    // other.
    if (auto recuText = textOf(entry, "recuControllerValue", false))
        tab.recuController()->setText(*recuText);
    if (entry.contains("pendingStockTransfers") && !entry["pendingStockTransfers"].is_null()) {
        if (!entry["pendingStockTransfers"].is_array())
            throw RestoreError{QStringLiteral("\"pendingStockTransfers\" n'est pas une liste")};
        tab.pendingStockTransfers = CartLine::copyObjects(entry["pendingStockTransfers"]);
    }
}

// One saved tab as it comes back; none for an emptied or sold cart. Throws
// a `RestoreError` for an entry that cannot be read.
std::unique_ptr<VenteTabData> restoredTab(const Json &entry)
{
    if (!entry.is_object())
        throw RestoreError{QStringLiteral("un onglet n'est pas un objet")};
    const Json lines = entry.contains("selected") ? entry["selected"] : Json(nullptr);
    if (!lines.is_null() && !lines.is_array())
        throw RestoreError{QStringLiteral("\"selected\" n'est pas une liste")};
    const QString entryName = lenientText(entry, "name");
    // Tested before the id and the name are required, so a finished cart that lacks them is passed
    // over instead of stopping the whole restore.
    if (lines.is_null() || lines.empty()) {
        Log::write(QStringLiteral("⏭️ [Vente] Onglet ") + quoted(entryName)
                   + QStringLiteral(" ignoré car vide (panier terminé)"));
        return nullptr;
    }
    const QString saleVid = lenientText(entry, "saleVid");
    if (VenteState::saleIsRecorded(saleVid)) {
        // Its sale was written before the application stopped: the
        // cart is done, never to be paid a second time.
        Log::write(QStringLiteral("⏭️ [Vente] Onglet ") + quoted(entryName) + QStringLiteral(" ignoré: sa vente ")
                   + saleVid + QStringLiteral(" est déjà enregistrée"));
        return nullptr;
    }
    // The old saleVid is logged but not copied to the tab. A tab carrying one would make
    // isSaleBeingWritten() true and block every change to another tab.
    if (!saleVid.isEmpty())
        Log::write(QStringLiteral("⚠️ [Vente] Onglet ") + quoted(entryName) + QStringLiteral(": la vente ")
                   + saleVid + QStringLiteral(" n'a pas été enregistrée, le panier reste à régler"));
    // Both are read as required, so dereferencing the optionals cannot fail: textOf() throws
    // first.
    auto tab = std::make_unique<VenteTabData>(*textOf(entry, "id", true), *textOf(entry, "name", true));
    for (const Json &line : lines) {
        // A line of another type is dropped and the rest of the cart is kept, so a tab whose lines
        // are all unreadable still comes back, with no lines.
        if (!line.is_object()) {
            Log::write(QStringLiteral("⚠️ [Vente] Item non-Map trouvé dans selected: ")
                       + QString::fromUtf8(line.type_name()));
            continue;
        }
        tab->selected.push_back(CartLine::read(line));
    }
    Log::write(QStringLiteral("📦 [Vente] Onglet ") + quoted(tab->name) + QStringLiteral(" restauré avec ")
               + n(tab->lineCount()) + QStringLiteral(" produit(s)"));
    if (tab->lineCount() > 0)
        Log::write(QStringLiteral("   - Premier produit: ") + JsonText::dumpText(tab->selected[0].toJson()));
    restoreTabState(*tab, entry);
    return tab;
}

} // namespace vente_state

// Replaces the tabs in memory with the stored ones. The early exits for another shop, no stored
// text or an empty list leave m_tabs as it was and may leave it empty; currentTab() then creates a
// tab when one is first needed.
void VenteState::restoreVenteTabs()
{
    Log::write(QStringLiteral("🔄 [Vente] Début de la restauration des onglets..."));
    const QString shop = prefShopId().value_or(QString());
    const std::optional<QString> saved = m_holders.vente ? m_holders.vente->loadPersistedShopId() : std::nullopt;
    // Carts stored for another shop, or found when no shop is known, are deleted and not just
    // ignored. A missing stored id is accepted and the tabs are taken as this shop's.
    if (shop.isEmpty() || (saved && !saved->isEmpty() && *saved != shop)) {
        Log::write(QStringLiteral("⏭️ [Vente] Restauration ignorée (boutique différente)"));
        if (m_holders.vente)
            m_holders.vente->clearSavedTabs();
        m_shopId = shop;
        return;
    }
    m_shopId = shop;
    const VenteProvider::Raw raw = m_holders.vente ? m_holders.vente->loadRaw() : VenteProvider::Raw{};
    if (!raw.tabsJson || raw.tabsJson->isEmpty()) {
        Log::write(QStringLiteral("ℹ️ [Vente] Aucune sauvegarde trouvée dans les préférences"));
        Log::write(QStringLiteral("   - La clé vente_tabs est absente ou vide"));
        return;
    }
    const QString &text = *raw.tabsJson;
    Log::write(QStringLiteral("📦 [Vente] Sauvegarde trouvée: ") + n(text.size()) + QStringLiteral(" caractères"));
    Log::write(QStringLiteral("   - Contenu brut (premiers 200 caractères): ") + text.left(200) + QStringLiteral("..."));

    // Common end for a text that cannot be used. When no tab is left it creates one, which
    // attaches the field and emits the signals itself.
    auto fail = [this](const QString &error) {
        Log::write(QStringLiteral("❌ [Vente] Erreur lors de la restauration des onglets: ") + error);
        if (m_tabs.empty()) {
            createNewTab();
            return;
        }
        // The tabs restored before the failure stay, and the current one's
        // "Montant reçu" must be followed again.
        attachRecuHandler();
        emit tabsChanged();
    };

    QString parseError;
    const std::optional<Json> parsed = JsonText::parse(text, &parseError);
    if (!parsed)
        return fail(QStringLiteral("texte JSON illisible (") + parseError + QStringLiteral(")"));
    if (!parsed->is_array())
        return fail(QStringLiteral("la sauvegarde n'est pas une liste"));
    const Json &entries = *parsed;
    if (entries.empty()) {
        Log::write(QStringLiteral("⚠️ [Vente] La sauvegarde est vide (liste vide)"));
        return;
    }
    Log::write(QStringLiteral("📦 [Vente] ") + n(qint64(entries.size())) + QStringLiteral(" onglet(s) à restaurer"));
    Log::write(QStringLiteral("🧹 [Vente] Nettoyage des ") + n(qint64(m_tabs.size())) + QStringLiteral(" onglet(s) existant(s)"));
    // Detached before the list is cleared, for the same reason as in closeTab(). The old tabs are
    // given up only once the text is known to be a list with entries; until then a bad text leaves
    // them in place.
    disconnect(m_recuConnection);
    m_attachedRecu = nullptr;
    m_tabs.clear();
    Log::write(QStringLiteral("📥 [Vente] Restauration de ") + n(qint64(entries.size())) + QStringLiteral(" onglet(s)..."));

    // The first entry that cannot be read ends the loop: if the second of three throws, the first
    // tab stays and the third is not tried. A null result is a cart left out on purpose and does
    // not stop anything.
    try {
        for (const Json &entry : entries)
            if (std::unique_ptr<VenteTabData> tab = vente_state::restoredTab(entry))
                m_tabs.push_back(std::move(tab));
    } catch (const RestoreError &error) {
        return fail(error.message);
    } catch (const std::exception &error) {
        return fail(QString::fromUtf8(error.what()));
    }

    // Reached when each entry was empty or already sold.
    if (m_tabs.empty()) {
        Log::write(QStringLiteral("⚠️ [Vente] Aucun onglet restauré, création d'un onglet par défaut"));
        createNewTab();
    }
    // Entries that were left out shorten the list: with three stored, index 2 and one of them
    // sold, only 0 and 1 exist, so 0 is taken. Negative values give 0 as well.
    const int index = raw.currentIndex >= 0 && raw.currentIndex < int(m_tabs.size()) ? raw.currentIndex : 0;
    if (m_holders.ui)
        m_holders.ui->setCurrentTabIndex(index);
    attachRecuHandler();
    logRestoredTabs(index);
    emit tabsChanged();
}

// Needs at least one tab and an index inside the list, because the active tab is read without a
// test; restoreVenteTabs() sees to both before the call.
void VenteState::logRestoredTabs(int index) const
{
    Log::write(QStringLiteral("✅ [Vente] Onglets restaurés: ") + n(qint64(m_tabs.size()))
               + QStringLiteral(" onglet(s), index actif: ") + n(index));
    for (int i = 0; i < int(m_tabs.size()); ++i) {
        const auto &tab = m_tabs[size_t(i)];
        Log::write(QStringLiteral("   - Onglet ") + n(i) + QStringLiteral(": ") + quoted(tab->name) + QStringLiteral(" avec ")
                   + n(tab->lineCount()) + QStringLiteral(" produit(s), Finalisé: ") + boolText(tab->isFinalized));
        if (tab->lineCount() == 0)
            Log::write(QStringLiteral("     * ⚠️ Aucun produit dans cet onglet"));
        else
            Log::write(QStringLiteral("     * Premier produit restauré: ")
                       + JsonText::dumpText(tab->selected[0].toJson()));
    }
    const VenteTabData &active = *m_tabs[size_t(index)];
    Log::write(QStringLiteral("   - Onglet actif: ") + quoted(active.name) + QStringLiteral(" avec ")
               + n(active.lineCount()) + QStringLiteral(" produit(s)"));
    if (active.lineCount() == 0)
        Log::write(QStringLiteral("     * ⚠️ ATTENTION: L'onglet actif est vide!"));
}

// ---------------------------------------------------------------- locations

std::shared_ptr<Location> VenteState::getDefaultLocation()
{
    return LocationStock::getDefaultLocation();
}

std::shared_ptr<Location> VenteState::saleLocation()
{
    return SaleLocation::current();
}

// Changes the place the counter sells from and moves the current tab's matching lines with it.
// Other tabs keep their lines as they are. An unknown or inactive place, or a refused choice,
// changes nothing.
void VenteState::setSaleLocation(const QString &locationId)
{
    const std::shared_ptr<Location> chosen = SaleLocation::active(locationId);
    if (!chosen)
        return;
    // Has to be read before choose(), after which saleLocation() would answer the new place and no
    // line would match the old one.
    const std::shared_ptr<Location> before = saleLocation();
    const QString previous = before ? before->locationId.value_or(QString()) : QString();
    if (!SaleLocation::choose(locationId))
        return;
    for (CartLine &line : currentTab().selected) {
        // Only lines that followed the old place move. Going from A to B, a line at A becomes B,
        // while one set to C by sellProductFrom() stays at C. The empty test matters when there
        // was no old place: previous is then empty and would match lines without a location.
        if (line.isObject() && line.locationId() == previous && !line.locationId().isEmpty())
            line.setLocation(*chosen);
    }
    saveVenteTabsSyncForce();
    syncCartNotifierAndUi();
}

// Sets the place for one product in the current cart, on each line that carries its pid, without
// changing where the counter sells from. It saves and redraws even when no line matched.
void VenteState::sellProductFrom(const QString &productId, const QString &locationId)
{
    const std::shared_ptr<Location> location = SaleLocation::active(locationId);
    if (!location)
        return;
    for (CartLine &line : currentTab().selected) {
        if (line.isObject() && line.pid() == productId)
            line.setLocation(*location);
    }
    saveVenteTabsSyncForce();
    syncCartNotifierAndUi();
}

qint64 VenteState::getStockInLocation(const QString &productId, const QString &locationId)
{
    return LocationStock::getStockInLocation(productId, locationId);
}

// Picks the active place with the most stock among those that can cover the need. With stocks 3, 8
// and 5 and a need of 4 the answer is 8; with a need of 10 no place is enough and 8 is still the
// answer, so the result may hold less than asked. Null means no active place has stock above 0, or
// the box did not open.
std::shared_ptr<Location> VenteState::findLocationWithStock(const QString &productId, double needed)
{
    auto box = Boxes::getLocations();
    if (!box) {
        Log::write(QStringLiteral("❌ Erreur lors de la recherche d'emplacement avec stock: ") + box.errorString());
        return nullptr;
    }
    struct Candidate {
        std::shared_ptr<Location> location;
        qint64 stock;
    };
    std::vector<Candidate> positive;
    for (const auto &location : box.value().values()) {
        if (!location || !location->isActive.value_or(false))
            continue;
        const qint64 stock = getStockInLocation(productId, location->locationId.value_or(QString()));
        if (stock > 0)
            positive.push_back({location, stock});
    }
    if (positive.empty())
        return nullptr;
    auto byStock = [](const Candidate &a, const Candidate &b) { return a.stock > b.stock; };
    std::vector<Candidate> enough;
    std::copy_if(positive.begin(), positive.end(), std::back_inserter(enough),
                 [needed](const Candidate &c) { return double(c.stock) >= needed; });
    std::vector<Candidate> &pick = enough.empty() ? positive : enough;
    // The stable sort keeps places with equal stock in the order of the box, so the choice between
    // them does not vary from one call to the next.
    std::stable_sort(pick.begin(), pick.end(), byStock);
    return pick.front().location;
}

// ---------------------------------------------------------------- cart

std::shared_ptr<AllProduct> VenteState::productForKey(const QString &keyText)
{
    // The cart keeps keys as text while the box has integer and text keys. "12" is looked up as
    // the integer 12 and "A12" as text; a negative number, or one above 4294967295, does not
    // convert and is looked up as text too. Null also stands for a box that did not open.
    bool ok = false;
    const uint key = keyText.toUInt(&ok);
    auto box = Boxes::getProducts();
    if (!box)
        return nullptr;
    if (ok)
        return box.value().get(StoreKey(quint32(key)));
    return box.value().get(StoreKey(keyText));
}

double VenteState::productQuantityInCart(const QString &keyText)
{
    return CartLine::quantityInCart(currentTab().selected, keyText);
}

// Warns without stopping anything: the callers go on and add the product. The signal carries the
// product's name for the user, the log its pid and stored price.
void VenteState::tellIfPriceUnreadable(const AllProduct &product, const QString &prix)
{
    if (prix.isEmpty())
        return; // already in the cart: told when it went in
    // "0" stands in for a blank price; a product whose own price reads 0 is
    // sold at 0 on purpose.
    const bool placeholder = prix == QStringLiteral("0") && !Money::read(product.prix.value_or(QString()));
    // With prix "0" the product's own price decides. If that reads as 0 nothing is said; if it
    // cannot be read, the 0 is only a substitute and the warning follows.
    if (!placeholder && Money::read(prix))
        return;
    Log::warn(QStringLiteral("[Vente] Prix illisible pour %1: \"%2\"").arg(product.pid.value_or(QString()), product.prix.value_or(QString())));
    emit priceUnreadable(product.nom.value_or(QString()));
}

// Adds one step of a product chosen on its card, at the counter's sale location, or at none for a
// service. Products without an integer key are passed over silently, because cart lines are found
// again by that number.
void VenteState::addProductFromCard(const std::shared_ptr<AllProduct> &product)
{
    if (!product || !product->key() || !product->key()->isInteger())
        return;
    const quint32 key = quint32(product->key()->integer());
    CartLines &lines = currentTab().selected;
    const bool service = CartLine::isService(product.get());
    std::shared_ptr<Location> location = service ? nullptr : saleLocation();
    // The count and the existing test are taken before addProduct() changes the lines; afterwards
    // the product would always seem to be in the cart.
    const qsizetype before = qsizetype(lines.size());
    const bool existing = CartLine::holds(lines, QString::number(key));
    // An empty price marks a product already in the cart. It keeps tellIfPriceUnreadable() from
    // repeating its warning at each further piece.
    const QString prix = existing ? QString() : SalePrice::forProduct(*product, true);
    tellIfPriceUnreadable(*product, prix);
    const int index = CartLine::addProduct(lines, *product, key, prix, location);
    if (!existing) {
        Log::write(QStringLiteral("🛒 [Vente] Ajout produit direct: ")
                   + JsonText::dumpText(lines[size_t(index)].toJson()));
        Log::write(QStringLiteral("   - Panier avant: ") + n(before) + QStringLiteral(" produit(s)"));
        Log::write(QStringLiteral("   - Panier après: ") + n(qint64(lines.size())) + QStringLiteral(" produit(s)"));
        // A new line and any change to a service are written at once. One more piece of a product
        // already in the cart takes the delayed save, so quick repeated taps join into one write.
        saveVenteTabsSyncForce();
    } else if (service) {
        saveVenteTabsSyncForce();
    } else {
        saveVenteTabs();
    }
    emit searchResetRequested();
    syncCartNotifierAndUi();
}

// Accepts a typed code only when exactly one product bears it, and then adds it as a scan would.
// False tells the caller that nothing was added.
bool VenteState::addProductFromTypedCode(const QString &text)
{
    const QString code = text.trimmed();
    if (code.isEmpty())
        return false;
    auto box = Boxes::getProducts();
    if (!box)
        return false;
    int bearing = 0;
    for (const auto &candidate : box.value().values()) {
        // The second match ends the search. addProductFromScan() takes the first match it finds,
        // so without this count a code shared by two products would sell whichever came first.
        if (candidate && candidate->upcean.value_or(QString()) == code && ++bearing > 1)
            return false;
    }
    return bearing == 1 && addProductFromScan(code);
}

// Adds the first product whose upcean equals the code exactly, without trimming. True means the
// cart was changed; false means the box did not open, no product matched, or its key is not an
// integer.
bool VenteState::addProductFromScan(const QString &code)
{
    auto box = Boxes::getProducts();
    if (!box)
        return false;
    std::shared_ptr<AllProduct> product;
    for (const auto &candidate : box.value().values()) {
        if (candidate && candidate->upcean.value_or(QString()) == code) {
            product = candidate;
            break;
        }
    }
    if (!product || !product->key() || !product->key()->isInteger())
        return false;
    const quint32 key = quint32(product->key()->integer());
    const QString keyText = QString::number(key);
    CartLines &lines = currentTab().selected;
    const bool service = CartLine::isService(product.get());
    const double step = CartLine::stepOf(product.get());
    std::shared_ptr<Location> location;
    if (!service) {
        // The need counts what is already in the cart: with 2 in it and a step of 1, a place with
        // at least 3 is looked for. When no place has stock, the counter's own sale location is
        // used, so a lack of stock does not refuse the sale.
        const double needed = CartLine::quantityInCart(lines, keyText) + step;
        location = findLocationWithStock(product->pid.value_or(QString()), needed);
        if (!location)
            location = saleLocation();
    }
    const bool existing = CartLine::holds(lines, keyText);
    const qsizetype before = qsizetype(lines.size());
    const QString prix = existing ? QString() : SalePrice::forProduct(*product, true);
    tellIfPriceUnreadable(*product, prix);
    const int index = CartLine::addProduct(lines, *product, key, prix, location);
    if (!existing) {
        Log::write(QStringLiteral("   - Panier avant: ") + n(before) + QStringLiteral(" produit(s)"));
        Log::write(QStringLiteral("🛒 [Vente] Ajout produit direct: ")
                   + JsonText::dumpText(lines[size_t(index)].toJson()));
        Log::write(QStringLiteral("   - Panier après: ") + n(qint64(lines.size())) + QStringLiteral(" produit(s)"));
    }
    saveVenteTabs();
    emit searchResetRequested();
    syncCartNotifierAndUi();
    return true;
}

// Adds one step to a line and checks its location on the way. A missing quantity counts as 0, so
// the line then holds exactly one step. An index outside the cart, or a line that is not an
// object, is ignored.
void VenteState::increaseLine(int index)
{
    CartLines &lines = currentTab().selected;
    if (index < 0 || index >= int(lines.size()) || !lines[size_t(index)].isObject())
        return;
    CartLine &line = lines[size_t(index)];
    const std::shared_ptr<AllProduct> product = productForKey(line.keyText());
    const double step = CartLine::stepOf(product.get());
    if (!CartLine::isService(product.get())) {
        std::shared_ptr<Location> location;
        const QString current = line.locationId();
        if (!current.isEmpty()) {
            auto box = Boxes::getLocations();
            if (!box) {
                Log::write(QStringLiteral("⚠️ Erreur lors de la récupération de l'emplacement: ") + box.errorString());
            } else {
                for (const auto &candidate : box.value().values()) {
                    // The line keeps its place only while that place exists and is active. One
                    // closed since the line was added is not found here, and the line moves to the
                    // counter's sale location.
                    if (candidate && candidate->locationId.value_or(QString()) == current && candidate->isActive.value_or(false)) {
                        location = candidate;
                        break;
                    }
                }
            }
        }
        if (!location)
            location = saleLocation();
        // Written only when the place differs. A line without any location has an empty id and
        // takes the sale location here.
        if (location && location->locationId.value_or(QString()) != current)
            line.setLocation(*location);
    }
    line.setQuantity(line.quantity().value_or(0.0) + step);
    saveVenteTabs();
    syncCartNotifierAndUi();
}

// Takes one step off, or removes the line when no more than one step is left. With a step of 1, 3
// becomes 2 and 1 removes the line; with a step of 0.5, a quantity of 0.5 removes it. No line is
// left at 0 this way.
void VenteState::decreaseLine(int index)
{
    CartLines &lines = currentTab().selected;
    if (index < 0 || index >= int(lines.size()))
        return;
    CartLine &line = lines[size_t(index)];
    const std::shared_ptr<AllProduct> product = productForKey(line.keyText());
    const double step = CartLine::stepOf(product.get());
    const double q = line.quantity().value_or(0.0);
    if (q > step) {
        line.setQuantity(std::max(0.0, q - step));
    } else {
        const qsizetype before = qsizetype(lines.size());
        // From here on, line refers to an erased element and must not be used; the log below
        // therefore takes the index and the counts.
        lines.erase(lines.begin() + index);
        Log::write(QStringLiteral("🗑️ [Vente] Suppression produit à l'index ") + n(index));
        Log::write(QStringLiteral("   - Panier avant: ") + n(before) + QStringLiteral(" produit(s)"));
        Log::write(QStringLiteral("   - Panier après: ") + n(qint64(lines.size())) + QStringLiteral(" produit(s)"));
    }
    saveVenteTabs();
    syncCartNotifierAndUi();
}

// Stores the quantity as given, without rounding or limits, and 0 does not remove the line as
// decreaseLine() would. The caller checks what the user typed.
void VenteState::setLineQuantity(int index, double quantity)
{
    CartLines &lines = currentTab().selected;
    if (index < 0 || index >= int(lines.size()) || !lines[size_t(index)].isObject())
        return;
    lines[size_t(index)].setQuantity(quantity);
    saveVenteTabs();
    syncCartNotifierAndUi();
}

// Finds the line by its key and not by position, and changes the first match only. With no match
// the cart stays the same, though it is still saved and redrawn.
void VenteState::setLinePrice(const QString &keyText, const QString &prix)
{
    for (CartLine &line : currentTab().selected) {
        if (line.isObject() && line.keyText() == keyText) {
            line.setPrice(prix);
            break;
        }
    }
    saveVenteTabs();
    syncCartNotifierAndUi();
}

// ---------------------------------------------------------------- lifecycle

void VenteState::readSwitches()
{
    // Sets the four switches without asking for a redraw, unlike onSettingsChanged(), so it fits
    // the time before anything is shown.
    const QString shop = prefShopId().value_or(QString());
    m_tvaSwitch = FeatureSwitches::isOn(FeatureSwitches::Key::Tva, Preferences::instance(), shop);
    m_creditEnabled = FeatureSwitches::isOn(FeatureSwitches::Key::Credit, Preferences::instance(), shop);
    m_caisseEnabled = FeatureSwitches::isOn(FeatureSwitches::Key::Caisse, Preferences::instance(), shop);
    m_barloEnabled = FeatureSwitches::isOn(FeatureSwitches::Key::Barlo, Preferences::instance(), shop);
}

void VenteState::onSettingsChanged()
{
    const QString shop = prefShopId().value_or(QString());
    // Tested before anything else. Setting m_shopId first would hide the difference, and the old
    // shop's carts would then be taken for the new shop's.
    if (m_shopId && !m_shopId->isEmpty() && *m_shopId != shop) {
        resetCartsForShopChange();
        return;
    }
    m_shopId = shop;
    const bool caisse = FeatureSwitches::isOn(FeatureSwitches::Key::Caisse, Preferences::instance(), shop);
    const bool tva = FeatureSwitches::isOn(FeatureSwitches::Key::Tva, Preferences::instance(), shop);
    const bool credit = FeatureSwitches::isOn(FeatureSwitches::Key::Credit, Preferences::instance(), shop);
    const bool barlo = FeatureSwitches::isOn(FeatureSwitches::Key::Barlo, Preferences::instance(), shop);
    const std::optional<QString> type = CurrentSession::businessType();
    // The values are compared as a group so that several changed settings cause one redraw. Going
    // through the setters would ask for one each.
    if (caisse == m_caisseEnabled && tva == m_tvaSwitch && credit == m_creditEnabled && barlo == m_barloEnabled
        && type == m_typebise)
        return;
    m_caisseEnabled = caisse;
    m_tvaSwitch = tva;
    m_creditEnabled = credit;
    m_barloEnabled = barlo;
    m_typebise = type;
    Log::write(QStringLiteral("🔄 [Vente] Paramètres mis à jour: caisse=") + boolText(caisse) + QStringLiteral(", tva=")
               + boolText(tva) + QStringLiteral(", credit=") + boolText(credit) + QStringLiteral(", barlo=") + boolText(barlo));
    requestRedraw();
}

// Deletes the stored tabs, drops the ones in memory and starts again with a single empty tab at
// index 0. The old carts cannot be brought back afterwards, so it must run only once the shop has
// really changed.
void VenteState::resetCartsForShopChange()
{
    Log::write(QStringLiteral("🧹 [Vente] Réinitialisation des paniers (changement de boutique)"));
    // Held for the whole reset: a saveVenteTabs() that passes its shop check postpones itself
    // instead of storing half-reset tabs. It has to come down again at the end, or later saves
    // would be dropped.
    m_isSavingTabs = true;
    if (m_holders.vente)
        m_holders.vente->clearSavedTabs();
    disconnect(m_recuConnection);
    m_attachedRecu = nullptr;
    m_tabs.clear();
    // The new tab exists before the holders notify: a listener that reads the
    // current tab must not make one of its own.
    createNewTab();
    if (m_holders.ui)
        m_holders.ui->resetForShopChange();
    if (m_holders.cart)
        m_holders.cart->clear();
    // Fills the holder from the new tab, so that the holder and the current tab agree before
    // tabsChanged() goes out.
    if (m_holders.cart)
        m_holders.cart->setSelectedFromTab(currentTab().selected);
    // Taken over only now. Until this line a known old id still differs from the session's, so the
    // save inside createNewTab() is refused and nothing is stored during the change.
    m_shopId = prefShopId();
    emit tabsChanged();
    requestRedraw();
    m_isSavingTabs = false;
}

// Does more than its name says: after logging, it reopens finalised tabs that still hold lines, so
// that isSavable() does not leave them out for being finalised. It stores nothing, so a save has
// to follow for the carts to be kept.
void VenteState::logTabsBeforeLeaving(const QString &headline)
{
    Log::write(headline);
    Log::write(QStringLiteral("   - Nombre d'onglets: ") + n(qint64(m_tabs.size())));
    for (int i = 0; i < int(m_tabs.size()); ++i) {
        const auto &tab = m_tabs[size_t(i)];
        Log::write(QStringLiteral("   - Onglet ") + n(i) + QStringLiteral(": ") + quoted(tab->name)
                   + QStringLiteral(" - Finalisé: ") + boolText(tab->isFinalized) + QStringLiteral(", Produits: ")
                   + n(tab->lineCount()));
    }
    for (const auto &tab : m_tabs) {
        if (tab->isFinalized && tab->lineCount() > 0) {
            Log::write(QStringLiteral("⚠️ [Vente] deactivate: Onglet ") + quoted(tab->name)
                       + QStringLiteral(" a des produits mais est marqué finalisé - correction"));
            tab->isFinalized = false;
        }
    }
}
