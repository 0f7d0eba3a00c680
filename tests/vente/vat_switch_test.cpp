/*
 * Stores six combinations of two VAT preference keys and expects nine readers to give the same
 * answer for each. The fixture supplies the readers as named closures, and each one reads the
 * preferences as they stand when it is called. The test must therefore store both keys before it
 * calls a reader. The name of the case and of the reader go into the failure text, since all
 * checks share one line.
 */
#include "finalisation_fixture.h"

#include "common/session/feature_switches.h"
#include "services/sale/cart_line.h"
#include "shop/pages/analytics/financial_report.h"
#include "shop/pages/locations/location_sale.h"
#include "vente/addvente/add_vente.h"
#include "vente/editvente/edit_vente_state.h"
#include "vente/service_vente/service_vente_state.h"
#include "vente/ventab/vente_tab_state.h"
#include "vente/vente_providers.h"
#include "vente/vente_state.h"

#include <QLabel>
#include <functional>
#include <optional>

namespace {

// The shop's VAT switch as each screen that applies or shows VAT reads it.
// They all read one rule: the shop's own key, else off. The key without
// shop id (kept by older versions, whichever shop they served) is no
// shop's switch: a shop where VAT was never switched on has none.
class VatSwitchReaders : public FinalisationFixture
{
protected:
    struct Reader {
        const char *name;
        std::function<bool()> read;
    };

    std::vector<Reader> readers()
    {
        return {
            {"counter",
             [] {
            VenteProvider vente;
            VenteCartProvider cart;
            VenteUiProvider ui;
            VenteState state{VenteState::Holders{&vente, &cart, &ui, nullptr}};
            state.readSwitches();
            return state.tvaSwitch();
             }},
            {"table tab", [] { return VenteTabState::readTvaSwitch(); }},
            {"sale editor", [] { return EditVenteState::vatPreference(); }},
            {"service sale",
             [] {
            ServiceVenteState state({});
            state.loadSettings();
            return state.tvaSwitch();
             }},
            {"sale finalisation",
             [this] {
            // The number outlives the call, as readers() is rebuilt for each case: six cases make
            // svc-vat-1 to svc-vat-6, so no product id comes twice.
            static int made = 0;
            auto product = addProduct(QStringLiteral("svc-vat-%1").arg(++made), QStringLiteral("Coupe"),
                                      QStringLiteral("10000"), QStringLiteral("0"), QString());
            auto *screen = new AddVente(
                Json::array(
                    {CartLine::make(*product, quint32(product->key()->integer()), QStringLiteral("10000")).toJson()}),
                10000, std::nullopt);
            open(screen);
            auto *vat = find<QLabel>(QStringLiteral("totalsTva"));
            // The answer is taken from what the screen shows: 18% of the 10000 cart is 1800,
            // written 1.800 XOF. A missing label or another text counts as off.
            const bool shown = vat && vat->text() == QStringLiteral("1.800 XOF");
            navigator()->pop();
            return shown;
             }},
            {"location sale",
             [] {
            QWidget screen;
            LocationSale sale(&screen, nullptr);
            sale.loadSettings();
            return sale.tvaEnabled();
             }},
            {"financial statement", [] { return FinancialReport::Identity::fromPreferences().vat; }},
            {"settings map",
             [] { return FeatureSwitches::fullMap(prefs(), QStringLiteral("12"), QString())["tva"] == "1"; }},
            {"shop update flags",
             [] { return FeatureSwitches::shopFlagsForUpdateShop(prefs(), QStringLiteral("12"))["tva"] == "1"; }},
            };
    }

    // No value removes the key, which is a different case from a stored false. A failed
    // ASSERT_TRUE leaves only this function, so the calling test goes on.
    static void store(const QString &key, std::optional<bool> value)
    {
        if (value)
            ASSERT_TRUE(prefs().setBool(key, *value));
        else
            prefs().remove(key);
    }
};

} // namespace

// The expected answer is the shop's own value, or off without one, whatever the global key holds.
// The key of shop 123 begins with the text of shop 12's key, so a reader that matched by prefix
// would fail the three cases without a key for shop 12.
TEST_F(VatSwitchReaders, everyScreenReadsTheShopsOwnKeyOnly)
{
    struct Case {
        const char *name;
        std::optional<bool> perShop;
        std::optional<bool> global;
        bool on;
    };
    const Case cases[] = {
        {"shop key on", true, std::nullopt, true},
        {"shop key off, global on", false, true, false},
        {"shop key on, global off", true, false, true},
        {"global key only, on", std::nullopt, true, false},
        {"global key only, off", std::nullopt, false, false},
        {"nothing stored", std::nullopt, std::nullopt, false},
    };
    // Another shop's key never counts.
    ASSERT_TRUE(prefs().setBool(QStringLiteral("tva_enabled_123"), true));
    for (const Case &c : cases) {
        // Both keys are set or removed in every case, so nothing is left from the case before.
        store(QStringLiteral("tva_enabled_12"), c.perShop);
        store(QStringLiteral("tva_enabled"), c.global);
        for (const Reader &reader : readers())
            EXPECT_EQ(reader.read(), c.on) << c.name << " — " << reader.name;
    }
}
