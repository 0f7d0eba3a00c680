/*
 * Empties the device at sign-out, and answers beforehand whether a register session is open and
 * how much is still queued. The wipe runs in a strict order: preferences first, where a failure
 * stops everything, then the boxes of a fixed table, then the remaining boxes of the store, and
 * last the queued upload files and the change history. From the boxes on, an error is logged and
 * the run continues, so the returned result speaks only for the preferences. The same table feeds
 * the public list of box names, so that list follows the real wipe order.
 */
#include "shop/pages/admin/profil_sign_out.h"

#include "models/boxes.h"
#include "models/business_id.h"
#include "models/record_types.h"
#include "models/store/record_store.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/change_history.h"
#include "services/queued_uploads.h"

#include <functional>
#include <vector>
#include <optional>

namespace {

// The error of the accessor when the box cannot be reached. A clear that
// fails once started is not reported: the next boxes still go.
template <class T>
std::optional<QString> profilClearThrough(StoreResult<TypedBox<T>> box)
{
    if (!box)
        return box.errorString();
    (void)box.value().clear();
    return std::nullopt;
}

// Empties a box by name, opening it first when no screen has yet (its file
// may still hold records of the user).
std::optional<QString> profilClearBox(const QString &name)
{
    RecordStore &store = RecordStore::instance();
    if (!store.isBoxOpen(name)) {
        // A name without a registered record type must be opened too, so it falls back to an
        // untyped box.
        const RecordTypeInfo *type = RecordTypes::forBox(name);
        const StoreStatus opened = type ? type->openBox(store) : store.openUntypedBox(name).status();
        if (!opened)
            return opened.errorString();
    }
    // The box is open by now, from before or from the lines above; this call is made to get the
    // pointer that clear() is called on.
    StoreResult<Box *> box = store.openBoxNamed(name);
    if (!box)
        return box.errorString();
    // Unlike the typed helper above, a clear that fails is returned here, and wipe() logs it with
    // the name of the box.
    if (StoreResult<int> cleared = box.value()->clear(); !cleared)
        return cleared.errorString();
    return std::nullopt;
}

// One entry of the fixed order: the name, used for the log and the duplicate check, and the call
// that empties the box. The call returns an error text, or nullopt when there is nothing to log.
struct ProfilBoxStep {
    const char *name;
    std::function<std::optional<QString>()> clear;
};

// wipe() notes the name of an entry as done, not its accessor. A name paired with the wrong
// accessor would therefore make the second pass skip a box that was never emptied.
const std::vector<ProfilBoxStep> &profilBoxSteps()
{
    // Built on the first call and kept for the life of the program. The accessors sit inside
    // lambdas, so building the table opens no box.
    static const std::vector<ProfilBoxStep> steps = {
        {"prodcts", [] { return profilClearThrough(Boxes::getProducts()); }},
        {"stocks", [] { return profilClearThrough(Boxes::getStocks()); }},
        {"allsventes", [] { return profilClearThrough(Boxes::getVentes()); }},
        {"ussers", [] { return profilClearThrough(Boxes::getUsers()); }},
        {"items", [] { return profilClearThrough(Boxes::getItems()); }},
        {"reglments", [] { return profilClearThrough(Boxes::getReglements()); }},
        {"paiement_dette_fournisseurs", [] { return profilClearThrough(Boxes::getPaiementDetteFournisseurs()); }},
        {"updates", [] { return profilClearThrough(Boxes::getUpdates()); }},
        {"indates", [] { return profilClearThrough(Boxes::getIndates()); }},
        {"configs", [] { return profilClearThrough(Boxes::getConfigs()); }},
        {"inventors", [] { return profilClearThrough(Boxes::getInventors()); }},
        {"group_inventaires", [] { return profilClearThrough(Boxes::getGroupInventaires()); }},
        {"tabales", [] { return profilClearThrough(Boxes::getTabales()); }},
        {"ventabs", [] { return profilClearThrough(Boxes::getVentabs()); }},
        {"lasts", [] { return profilClearThrough(Boxes::getLasts()); }},
        {"caisses", [] { return profilClearThrough(Boxes::getCaisses()); }},
        {"abimes", [] { return profilClearThrough(Boxes::getAbimes()); }},
        {"notifications", [] { return profilClearThrough(Boxes::getNotifications()); }},
        {"locations", [] { return profilClearThrough(Boxes::getLocations()); }},
        {"product_location_stocks", [] { return profilClearThrough(Boxes::getProductLocationStocks()); }},
        {"stock_movements", [] { return profilClearThrough(Boxes::getStockMovements()); }},
        {"stock_alerts", [] { return profilClearThrough(Boxes::getStockAlerts()); }},
        {"conventions", [] { return profilClearThrough(Boxes::getConventions()); }},
        {"retours", [] { return profilClearThrough(Boxes::getRetours()); }},
        {"retour_items", [] { return profilClearThrough(Boxes::getRetourItems()); }},
        {"trocs", [] { return profilClearThrough(Boxes::getTrocs()); }},
        {"depense_categories", [] { return profilClearThrough(Boxes::getDepenseCategories()); }},
        {"factures", [] { return profilClearThrough(Boxes::getFactures()); }},
        {"item_factures", [] { return profilClearThrough(Boxes::getItemFactures()); }},
        {"devices", [] { return profilClearThrough(Boxes::getDevices()); }},
        {"rendez_vous", [] { return profilClearThrough(Boxes::getRendezVous()); }},
        {"user_droits", [] { return profilClearThrough(Boxes::getUserDroits()); }},
        {"versement_recettes", [] { return profilClearThrough(Boxes::getVersementRecettes()); }},
        {"points_de_vente", [] { return profilClearThrough(Boxes::getPointDeVentes()); }},
        {"laboratoires", [] { return profilClearThrough(Boxes::getLaboratoires()); }},
        {"requisitions", [] { return profilClearThrough(Boxes::getRequisitions()); }},
        {"production_cuisine", [] { return profilClearThrough(Boxes::getProductionCuisine()); }},
        {"commandes_cuisine", [] { return profilClearThrough(Boxes::getCommandesCuisine()); }},
        {"versement_banques", [] { return profilClearThrough(Boxes::getVersementBanques()); }},
    };
    return steps;
}

} // namespace

namespace ProfilSignOut {

bool hasOpenCaisse()
{
    StoreResult<TypedBox<AllCaisse>> box = Boxes::getCaisses();
    if (!box)
        return false;
    // The test below takes the whole list beside the record, so all the sessions are read before
    // the loop starts.
    const QList<std::shared_ptr<AllCaisse>> all = box.value().values();
    for (const auto &record : all) {
        // Null records are skipped, and the first open session ends the search.
        if (record && AllCaisse::isReellementOuverte(*record, all))
            return true;
    }
    return false;
}

// Counts the same box that wipe() empties, so the question only makes sense before the wipe.
int unsentChanges()
{
    StoreResult<TypedBox<AllUpdate>> box = Boxes::getUpdates();
    return box ? int(box.value().length()) : 0;
}

int unsentFiles()
{
    return QueuedUploads::count();
}

WipeResult wipe()
{
    WipeResult result;
    Preferences &prefs = Preferences::instance();
    // The id generator's mark and moment belong to the device: the next
    // session's ids must still never meet the ones given before.
    if (!prefs.clearExcept(BusinessId::preferenceKeys())) {
        // Preferences go first so that this early return leaves the records and the queued changes
        // in place.
        result.error = prefs.errorString();
        Log::error(QStringLiteral("[Profil] Déconnexion interrompue, préférences non effacées: ") + result.error);
        return result;
    }
    // Set before the boxes are emptied: a box that fails later reaches the log but does not change
    // this result.
    result.preferencesCleared = true;
    // A box that cannot be reached is logged; the others are still emptied,
    // so that nothing of the user stays behind that could be avoided.
    const auto failed = [](const QString &name, const QString &error) {
        Log::error(QStringLiteral("[Profil] Erreur lors de l'effacement des données locales (") + name +
                   QStringLiteral("): ") + error);
    };
    // Normalized names of the boxes already tried. A name is added even when its clear fails, so
    // the second pass does not try that box again.
    QStringList done;
    for (const ProfilBoxStep &step : profilBoxSteps()) {
        const QString name = QString::fromLatin1(step.name);
        done << RecordStore::normalizedName(name);
        if (const std::optional<QString> error = step.clear())
            failed(name, *error);
    }
    // Then every other box the store holds: the suppliers box ("Providers",
    // which the sale screens open when they need it) and any box added since.
    QStringList others;
    for (const RecordTypeInfo &info : RecordTypes::all())
        others << info.boxName;
    others << QStringLiteral("Providers");
    // Read after the first pass, so the boxes which that pass opened are listed again; the check
    // against `done` drops them.
    others << RecordStore::instance().openBoxNames();
    for (const QString &name : others) {
        const QString key = RecordStore::normalizedName(name);
        // Both sides are normalized, so a box that is found in the registry and again among the
        // open boxes is emptied once.
        if (done.contains(key))
            continue;
        done << key;
        if (const std::optional<QString> error = profilClearBox(name))
            failed(name, *error);
    }
    // The requests kept with queued changes (their logos and photos).
    if (!QueuedUploads::clear())
        failed(QueuedUploads::folder(), QStringLiteral("dossier non supprimé"));
    ChangeHistory::forgetConfirmed();
    Log::write(QStringLiteral("🚪 [Profil] Déconnexion: données locales effacées"));
    return result;
}

const QStringList &boxOrder()
{
    // Filled by the lambda on the first call and never changed, so callers may keep the reference.
    static const QStringList names = [] {
        QStringList out;
        for (const ProfilBoxStep &step : profilBoxSteps())
            out << QString::fromLatin1(step.name);
        return out;
    }();
    return names;
}

} // namespace ProfilSignOut
