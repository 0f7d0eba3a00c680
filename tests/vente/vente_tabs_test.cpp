/*
 * Tests the sale tabs of the counter through VenteState: how they open, close, get saved, come
 * back after a restart and disappear once sold. Tabs live in a session object, while saves go
 * through the Preferences singleton, so a test can write in one session, or plant raw text under
 * the keys, and restore in a fresh one. Saving has two paths that the tests keep apart: a
 * debounced one that stays pending for a while and a forced one that takes effect at once. The
 * remaining tests cover a shop change, the shop's switches and the redraw signal.
 */
#include "vente/vente_fixture.h"

#include "models/business_id.h"
#include "services/sale/cart_line.h"
#include "services/sale/customer_slots.h"
#include "vente/vente_providers.h"
#include "vente/vente_state.h"

#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <functional>

namespace {

// One counter state with the root holders, as one run of the application
// sees it; a new TabsSession is a restart.
struct TabsSession
{
    VenteProvider vente;
    VenteCartProvider cart;
    VenteUiProvider ui;
    // Declared after the holders because it is given their addresses: members are destroyed in
    // reverse order, so the state goes first and cannot outlive what it points to. Moving it above
    // them would reverse that.
    std::unique_ptr<VenteState> state;

    TabsSession() : state(std::make_unique<VenteState>(VenteState::Holders{&vente, &cart, &ui, nullptr})) {}
    VenteState &operator*() { return *state; }
    VenteState *operator->() { return state.get(); }
};

class VenteTabsTest : public VenteFixture
{
protected:
    static QStringList names(VenteState &state)
    {
        QStringList out;
        for (const auto &tab : state.tabs())
            out << tab->name;
        return out;
    }
    // Builds the line as JSON and passes it through CartLine::read, then pushes it straight into
    // the tab without going through VenteState. The product id follows the key, so key 1 gives
    // "p1", which a later test searches for in the saved text.
    static void addLine(VenteTabData &tab, int key, const QString &qt = QStringLiteral("1.0"))
    {
        Json line = Json::object();
        line["key"] = key;
        line["pid"] = "p" + std::to_string(key);
        line["nom"] = "Produit " + std::to_string(key);
        line["prix"] = "1000";
        line["image"] = "";
        line["qt"] = JsonText::toStd(qt);
        tab.selected.push_back(CartLine::read(line));
    }
    // Plants raw text exactly as given, damaged or not, under the key that a restore reads.
    // Without an index the stored index keeps its earlier value. The ASSERT macros leave only this
    // helper when they fail; the calling test goes on.
    static void store(const QString &tabs, std::optional<qint64> index = std::nullopt)
    {
        Preferences &prefs = Preferences::instance();
        ASSERT_TRUE(prefs.setString(QStringLiteral("vente_tabs"), tabs));
        if (index) {
            ASSERT_TRUE(prefs.setInt(QStringLiteral("vente_current_tab_index"), *index));
        }
    }
};

} // namespace

TEST_F(VenteTabsTest, CloseMovesTheCurrentIndexAsTheStripExpects)
{
    struct Case { int current; int closed; int expected; };
    // Three tabs are open each time. With current 2 and closed 0, the selected tab slides down to
    // 1. With current 2 and closed 2, the last tab goes and its left neighbour takes over, also 1.
    // With 0 and 0, the next tab moves into place and the index stays 0.
    for (const Case &c : {Case{0, 0, 0}, Case{2, 2, 1}, Case{1, 2, 1}, Case{2, 0, 1}, Case{0, 1, 0}}) {
        TabsSession s;
        for (int i = 0; i < 3; ++i)
            s->createNewTab();
        s->selectTab(c.current);
        s->closeTab(c.closed);
        EXPECT_EQ(s->tabCount(), 2);
        EXPECT_EQ(s->currentTabIndex(), c.expected) << "current " << c.current << " closed " << c.closed;
    }
}

// A sale finalises the tab it was started from by its id: tabs opened one
// right after the other (the same millisecond) must not share one.
TEST_F(VenteTabsTest, TabsOpenedTogetherHaveTheirOwnIds)
{
    TabsSession s;
    // The one generator may run ahead of the clock; an id from the clock
    // would then meet one it already gave.
    qint64 last = 0;
    for (int i = 0; i < 200; ++i)
        last = BusinessId::next();
    for (int i = 0; i < 5; ++i)
        s->createNewTab();
    QSet<QString> ids;
    for (const auto &tab : s->tabs()) {
        ids.insert(tab->id);
        // An id that is not a number converts to 0 here, so the comparison also requires the text
        // to be numeric, not just above the last id handed out.
        EXPECT_GT(tab->id.toLongLong(), last);
    }
    // The set merges equal ids, so a single duplicate would leave it smaller than the tab count.
    EXPECT_EQ(ids.size(), s->tabCount());
}

TEST_F(VenteTabsTest, NamesRepeatAndTheLastOpenTabIsEmptiedNotRemoved)
{
    TabsSession s;
    s->createNewTab();
    s->createNewTab();
    EXPECT_EQ(names(*s), (QStringList{QStringLiteral("Vente 1"), QStringLiteral("Vente 2")}));
    s->closeTab(0);
    // One tab is left at this point, "Vente 2", and the new one is numbered as the second tab, so
    // the name occurs twice. Names therefore cannot identify a tab; the id does.
    s->createNewTab();
    EXPECT_EQ(names(*s), (QStringList{QStringLiteral("Vente 2"), QStringLiteral("Vente 2")}));

    // With the first tab finalised, the second is the only one still open. Closing it must clear
    // its lines, reduction and received amount but keep the count at 2, so that a tab to sell on
    // remains.
    s->tabAt(0)->isFinalized = true;
    VenteTabData &last = *s->tabAt(1);
    addLine(last, 5);
    last.reductionAmount = 200;
    last.recuController()->setText(QStringLiteral("5000"));
    s->closeTab(1);
    ASSERT_EQ(s->tabCount(), 2);
    // Fetched again through tabAt rather than through the reference taken before the close, so the
    // checks hold whether the tab was emptied in place or replaced.
    EXPECT_EQ(s->tabAt(1)->lineCount(), 0);
    EXPECT_FALSE(s->tabAt(1)->reductionAmount.has_value());
    EXPECT_TRUE(s->tabAt(1)->recuController()->text().isEmpty());
}

TEST_F(VenteTabsTest, TabsComeBackAfterARestartWithTheirCustomerInThePickersForm)
{
    auto user = addUser(QStringLiteral("u-42"), QStringLiteral("Awa Ndiaye"));
    {
        TabsSession s;
        VenteTabData &first = s->createNewTab();
        addLine(first, 1, QStringLiteral("2.0"));
        // A picked customer: the user record in the first slot, a nested list with uid, phone and
        // name in the second, and the display name at index 4. That name starts with a space,
        // which must survive the restart unchanged.
        first.contacInfo = QVariantList{CustomerSlots::userSlot(user),
                                        QVariantList{QStringLiteral("u-42"), QVariant(), QStringLiteral("770000042"), QVariant(), QStringLiteral("Awa Ndiaye")},
                                        QVariant(), QVariant(), QStringLiteral(" Awa Ndiaye"), QVariant(), QVariant(), QVariant(), QVariant()};
        first.montantRecu = 5000;
        first.recuController()->setText(QStringLiteral("5000"));
        VenteTabData &second = s->createNewTab();
        addLine(second, 2);
        // A typed customer without record: the address-book form comes back.
        second.contacInfo = QVariantList{QVariant(), QVariant(), QStringLiteral("Moussa"), QStringLiteral("781112233"), QVariant()};
        // Saved while its sale was being written and its payment processed.
        second.isCreatingVente = true;
        second.isProcessingPayment = true;
        // Selecting the second tab makes the saved index 1, so the restored index cannot be
        // mistaken for a plain fallback to 0.
        s->selectTab(1);
        s->saveVenteTabsSyncForce();
    }
    // The first session ended with the block above, so whatever this one shows was read back from
    // storage.
    TabsSession s;
    s->restoreVenteTabs();
    ASSERT_EQ(s->tabCount(), 2);
    EXPECT_EQ(s->currentTabIndex(), 1);
    const VenteTabData &first = *s->tabAt(0);
    EXPECT_EQ(first.lineCount(), 1);
    EXPECT_EQ(first.selected[0].qt(), QStringLiteral("2.0"));
    // The key must come back as a JSON integer; a value of 1.0 or "1" would fail here even though
    // it looks the same when printed.
    EXPECT_TRUE(first.selected[0].toJson()["key"].is_number_integer());
    EXPECT_EQ(first.montantRecu, 5000);
    EXPECT_EQ(first.recuController()->text(), QStringLiteral("5000"));
    ASSERT_TRUE(first.contacInfo.has_value());
    ASSERT_EQ(first.contacInfo->size(), CustomerSlots::slotCount);
    ASSERT_NE(CustomerSlots::userOf(*first.contacInfo), nullptr);
    EXPECT_EQ(CustomerSlots::userOf(*first.contacInfo)->uid, QStringLiteral("u-42"));
    EXPECT_EQ(CustomerSlots::clientName(first.contacInfo), QStringLiteral(" Awa Ndiaye"));
    EXPECT_EQ(CustomerSlots::toSaved(first.contacInfo)["telephone"], JsonText::toStd(user->telephone.value()));

    const VenteTabData &second = *s->tabAt(1);
    // The sale that set these flags belonged to the session that is gone, so they must not be
    // carried over with the cart. The interruption is reported in the log instead.
    EXPECT_FALSE(second.isCreatingVente);
    EXPECT_FALSE(second.isProcessingPayment);
    EXPECT_TRUE(logged(QStringLiteral("⚠️ [Vente] Onglet \"Vente 2\" était en cours de création de vente")));
    ASSERT_TRUE(second.contacInfo.has_value());
    EXPECT_EQ(CustomerSlots::userOf(*second.contacInfo), nullptr);
    EXPECT_EQ(CustomerSlots::clientName(second.contacInfo), QStringLiteral(" Moussa"));
    // The flat form that was saved had the name at index 2 and the phone at index 3. It returns
    // with a nested list in slot 1, where the phone sits at index 2 and the name at index 4, as
    // for a picked customer but without a user record.
    const QVariantList nested = second.contacInfo->at(1).toList();
    ASSERT_EQ(nested.size(), 5);
    EXPECT_EQ(nested[2].toString(), QStringLiteral("781112233"));
    EXPECT_EQ(nested[4].toString(), QStringLiteral("Moussa"));
}

TEST_F(VenteTabsTest, ADamagedOrOldSaveRestoresOneEmptyTabWithALogLine)
{
    // Each text is wrong in one way: no JSON, an object instead of a list, numbers instead of
    // tabs, an id that is a number or absent, lines that are not a list, an amount given as text,
    // a customer that is a bare string list. One bad field discards the whole save, even when the
    // cart line beside it looks readable.
    const char *saves[] = {
        "not json at all",
        "{\"tabs\": []}",
        "[1, 2]",
        "[{\"id\": 5, \"name\": \"Vente 1\", \"selected\": [{\"key\": 1, \"qt\": \"1.0\"}]}]",
        "[{\"name\": \"Vente 1\", \"selected\": [{\"key\": 1, \"qt\": \"1.0\"}]}]",
        "[{\"id\": \"1\", \"name\": \"Vente 1\", \"selected\": {\"key\": 1}}]",
        "[{\"id\": \"1\", \"name\": \"Vente 1\", \"selected\": [{\"key\": 1}], \"montantRecu\": \"500\"}]",
        "[{\"id\": \"1\", \"name\": \"Vente 1\", \"selected\": [{\"key\": 1}], \"contacInfo\": [\"u\"]}]",
    };
    for (const char *save : saves) {
        SCOPED_TRACE(save);
        // Without this, the error line logged for the previous text would satisfy the check for
        // the current one.
        logLines.clear();
        // Index 3 lies outside the single tab that results, so the restore must also fall back to
        // 0 instead of keeping the stored index.
        store(QString::fromUtf8(save), 3);
        TabsSession s;
        s->restoreVenteTabs();
        ASSERT_EQ(s->tabCount(), 1);
        EXPECT_EQ(s->tabAt(0)->lineCount(), 0);
        EXPECT_EQ(s->currentTabIndex(), 0);
        EXPECT_TRUE(logged(QStringLiteral("❌ [Vente] Erreur lors de la restauration des onglets: ")));
    }
}

TEST_F(VenteTabsTest, RestoreSkipsEmptyTabsClampsTheIndexAndDropsAnotherShopsTabs)
{
    // Of the four tabs, the two with an empty or null cart are dropped. "Vente 3" has an
    // unreadable date and must still get a valid one. "Vente 4" loses the "x" that is not a line,
    // keeps its one real line and comes back open although it was saved as finalised.
    store(QStringLiteral(R"([{"id":"1","name":"Vente 1","selected":[]},{"id":"2","name":"Vente 2","selected":null},
                             {"id":"3","name":"Vente 3","selected":[{"key":1,"qt":"1.0"}],"createdAt":"pas une date"},
                             {"id":"4","name":"Vente 4","selected":["x",{"key":2,"qt":"1.0"}],"isFinalized":true}])"),
          5);
    {
        TabsSession s;
        s->restoreVenteTabs();
        EXPECT_EQ(names(*s), (QStringList{QStringLiteral("Vente 3"), QStringLiteral("Vente 4")}));
        // The stored index 5 exceeds the two restored tabs; the result is the first tab, not the
        // nearest valid index, 1.
        EXPECT_EQ(s->currentTabIndex(), 0);
        EXPECT_EQ(s->tabAt(1)->lineCount(), 1);
        EXPECT_FALSE(s->tabAt(1)->isFinalized);
        EXPECT_TRUE(s->tabAt(0)->createdAt.isValid());
    }
    store(QStringLiteral(R"([{"id":"1","name":"Vente 1","selected":[]}])"));
    {
        TabsSession s;
        s->restoreVenteTabs();
        // When no saved tab has a line, the restore still leaves one empty tab to sell on.
        EXPECT_EQ(s->tabCount(), 1);
        EXPECT_EQ(s->tabAt(0)->lineCount(), 0);
    }
    Preferences &prefs = Preferences::instance();
    store(QStringLiteral(R"([{"id":"3","name":"Vente 3","selected":[{"key":1,"qt":"1.0"}]}])"), 0);
    // store() does not write the owner of the save, so it is set here to a different shop. The
    // restore must then erase the tabs, the index and the owner together, and it opens no tab
    // itself: the count is 0, unlike the single empty tab after a damaged save.
    ASSERT_TRUE(prefs.setString(QStringLiteral("vente_tabs_shopid"), QStringLiteral("shop-0")));
    TabsSession other;
    other->restoreVenteTabs();
    EXPECT_EQ(other->tabCount(), 0);
    EXPECT_FALSE(prefs.contains(QStringLiteral("vente_tabs")));
    EXPECT_FALSE(prefs.contains(QStringLiteral("vente_current_tab_index")));
    EXPECT_FALSE(prefs.contains(QStringLiteral("vente_tabs_shopid")));
}

// The sale write empties and finalises the tab, then saves at once: the
// debounced write of the full cart still pending must not land after it.
TEST_F(VenteTabsTest, ASoldCartIsNeverWrittenBack)
{
    TabsSession s;
    VenteTabData &tab = s->createNewTab();
    addLine(tab, 1);
    addLine(tab, 2);
    // Schedules the debounced write while the cart still has two lines. The forced save below must
    // cancel it; otherwise the sold cart would reappear in storage after the delay.
    s->saveVenteTabs();
    EXPECT_TRUE(s.vente.isSavePending());
    tab.empty();
    tab.isFinalized = true;
    s->saveVenteTabsSyncForce();
    // With no open tab left, the forced save removes the stored key instead of writing an empty
    // list.
    EXPECT_FALSE(s.vente.isSavePending());
    // The older debounced save would have landed within its delay: it never does.
    EXPECT_STAYS(!Preferences::instance().contains(QStringLiteral("vente_tabs")), VenteProvider::saveDelayMs + 200);
    Preferences::instance().reload();
    EXPECT_FALSE(Preferences::instance().contains(QStringLiteral("vente_tabs")));
    EXPECT_TRUE(logged(QStringLiteral("✅ [Vente] Sauvegarde supprimée")));

    // The debounced save keeps what is stored when every tab is finalised.
    store(QStringLiteral("[\"kept\"]"));
    // The planted text is not something a tab would serialise to, so finding it intact proves that
    // the debounced save wrote nothing. This differs from the forced save above, which deletes the
    // key in the same situation.
    s->saveVenteTabs();
    QTRY_VERIFY(!s.vente.isSavePending());
    EXPECT_EQ(Preferences::instance().getString(QStringLiteral("vente_tabs")), QStringLiteral("[\"kept\"]"));
}

TEST_F(VenteTabsTest, NothingIsSavedWithoutAShopOrForAnotherShop)
{
    TabsSession s;
    VenteTabData &tab = s->createNewTab();
    addLine(tab, 1);
    // The key is removed after the state was built, so the shop has to be checked at the moment of
    // saving and not only at start.
    ASSERT_TRUE(Preferences::instance().remove(QStringLiteral("shopid")));
    s->saveVenteTabsSyncForce();
    EXPECT_FALSE(Preferences::instance().contains(QStringLiteral("vente_tabs")));
    EXPECT_TRUE(logged(QStringLiteral("⏭️ [Vente] Sauvegarde sync ignorée (boutique changée)")));
    ASSERT_TRUE(Preferences::instance().setString(QStringLiteral("shopid"), QStringLiteral("shop-1")));
    // The current shop is valid again, but the stored tabs are marked as belonging to another one,
    // which is enough for the save to be refused.
    ASSERT_TRUE(Preferences::instance().setString(QStringLiteral("vente_tabs_shopid"), QStringLiteral("shop-2")));
    s->saveVenteTabsSyncForce();
    EXPECT_FALSE(Preferences::instance().contains(QStringLiteral("vente_tabs")));
}

// The counter holds no sale id of its own: each sale takes one as its write starts.
TEST_F(VenteTabsTest, ShopChangeResetDropsEveryCart)
{
    TabsSession s;
    addLine(s->createNewTab(), 1);
    addLine(s->createNewTab(), 2);
    s->saveVenteTabsSyncForce();
    ASSERT_TRUE(Preferences::instance().setString(QStringLiteral("shopid"), QStringLiteral("shop-2")));
    s->onSettingsChanged();
    EXPECT_EQ(s->tabCount(), 1);
    EXPECT_EQ(s->tabAt(0)->lineCount(), 0);
    EXPECT_EQ(s->shopId(), QStringLiteral("shop-2"));
    EXPECT_TRUE(s.cart.isEmpty());
    // A save may still be pending after the reset, so the stored text is examined only once it has
    // settled.
    QTRY_VERIFY(!s.vente.isSavePending());
    const auto stored = Preferences::instance().getString(QStringLiteral("vente_tabs"));
    // Each serialised cart line carries a "key" field. Both outcomes are accepted, nothing stored
    // or tabs stored without lines, as long as no line of the old shop remains.
    EXPECT_TRUE(!stored || !stored->contains(QStringLiteral("\"key\"")));
}

TEST_F(VenteTabsTest, SwitchesReadPerShopKeysFirst)
{
    Preferences &prefs = Preferences::instance();
    // VAT and barlo are set only under their plain keys and must read as off. Credit has both keys
    // with opposite values, and the shop's own false wins over the plain true. The cash register
    // switch is not set and reads as off.
    ASSERT_TRUE(prefs.setBool(QStringLiteral("tva_enabled"), true));
    ASSERT_TRUE(prefs.setBool(QStringLiteral("credit_enabled_shop-1"), false));
    ASSERT_TRUE(prefs.setBool(QStringLiteral("credit_enabled"), true));
    ASSERT_TRUE(prefs.setBool(QStringLiteral("barlo_enabled"), true));
    TabsSession s;
    s->readSwitches();
    EXPECT_FALSE(s->tvaSwitch()) << "VAT is the shop's own switch: the key without shop id is no shop's";
    EXPECT_FALSE(s->creditEnabled());
    EXPECT_FALSE(s->caisseEnabled());
    EXPECT_FALSE(s->barloEnabled());
    logLines.clear();
    // Nothing has changed since the switches were read, so no update may be logged; the next call,
    // after the shop's own barlo key is written, must log one.
    s->onSettingsChanged();
    EXPECT_FALSE(logged(QStringLiteral("🔄 [Vente] Paramètres mis à jour")));
    ASSERT_TRUE(prefs.setBool(QStringLiteral("barlo_enabled_shop-1"), true));
    s->onSettingsChanged();
    EXPECT_TRUE(s->barloEnabled());
    EXPECT_TRUE(logged(QStringLiteral("🔄 [Vente] Paramètres mis à jour: caisse=false, tva=false, credit=false, barlo=true")));
}

TEST_F(VenteTabsTest, EachSetterRedrawsOnceWhenItsValueChangesAndABatchOnceInAll)
{
    TabsSession s;
    QSignalSpy changed(s.state.get(), &VenteState::changed);
    struct Case {
        const char *name;
        std::function<void()> set;
        std::function<bool()> isSet;
    };
    VenteState &st = *s;
    // A value in this table must differ from the one a new state starts with, otherwise the first
    // call would be no change and the count of 1 would fail.
    const std::vector<Case> cases = {
        {"checkout busy", [&] { st.setCheckoutBusy(true); }, [&] { return st.isCheckoutBusy(); }},
        {"credit started", [&] { st.setCreditStarted(true); }, [&] { return st.isCreditStarted(); }},
        {"payment started", [&] { st.setPaymentStarted(true); }, [&] { return st.isPaymentStarted(); }},
        {"received text", [&] { st.setRecu(QStringLiteral("5000")); },
         [&] { return st.recu() == QStringLiteral("5000"); }},
        {"payment error", [&] { st.setLastPaymentError(QStringLiteral("refusé")); },
         [&] { return st.lastPaymentError() == QStringLiteral("refusé"); }},
        {"VAT", [&] { st.setTvaSwitch(true); }, [&] { return st.tvaSwitch(); }},
        {"cash registers", [&] { st.setCaisseEnabled(true); }, [&] { return st.caisseEnabled(); }},
        {"business type", [&] { st.setTypebise(QStringLiteral("5")); },
         [&] { return st.typebise() == QStringLiteral("5"); }},
        {"point of sale", [&] { st.setPointDeVenteId(QStringLiteral("pdv-1")); },
         [&] { return st.pointDeVenteId() == QStringLiteral("pdv-1"); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        changed.clear();
        c.set();
        EXPECT_TRUE(c.isSet());
        EXPECT_EQ(changed.count(), 1);
        c.set();
        EXPECT_EQ(changed.count(), 1) << "the same value again redraws nothing";
    }

    // A step that sets several flags redraws once, after the last one.
    changed.clear();
    {
        // The batch takes effect through its lifetime, so it needs a name: an unnamed temporary
        // would end on the same line. Three setters and one explicit request fall inside it, and
        // the end of the inner batch must not signal, since the outer one is still open.
        const VenteState::ChangeBatch outer(st);
        // The cases above left this flag and the two below at true, so switching them off is a
        // real change.
        st.setCheckoutBusy(false);
        {
            const VenteState::ChangeBatch inner(st);
            st.setPaymentStarted(false);
            st.requestRedraw();
        }
        st.setCreditStarted(false);
        EXPECT_EQ(changed.count(), 0);
    }
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(st.isCheckoutBusy() || st.isPaymentStarted() || st.isCreditStarted());
    {
        const VenteState::ChangeBatch unchanged(st);
        // The flag is already false from the batch before, so this call gives the batch nothing to
        // report.
        st.setCheckoutBusy(false);
    }
    EXPECT_EQ(changed.count(), 1) << "a batch that changed nothing redraws nothing";
}

TEST_F(VenteTabsTest, AfterTheReceiptEveryFinalisedTabGoesAndAnOpenTabIsCurrent)
{
    struct Case {
        const char *name;
        std::vector<int> lines;     // per tab; -1 marks a finalised tab
        int current;
        QStringList left;           // tab names afterwards
        int index;                  // current index afterwards
        QStringList logs;
    };
    // In the middle case, "Vente 2" is current and sold: "Vente 1" and "Vente 3" stay and the
    // index becomes 0. The logs run from the highest index to the lowest, an order in which
    // removing a tab does not shift those still to be visited. In the first and last cases no open
    // tab is left, so a new "Vente 1" appears.
    const Case cases[] = {
        {"the only tab, sold", {-1}, 0, {"Vente 1"}, 0,
         {"🗑️ [Vente] Onglet finalisé trouvé: \"Vente 1\" (index: 0) - sera supprimé",
          "🗑️ [Vente] Suppression de l'onglet finalisé \"Vente 1\" (index: 0)",
          "✅ [Vente] Après suppression - Onglets non finalisés restants: 0"}},
        {"the middle tab, sold", {2, -1, 0}, 1, {"Vente 1", "Vente 3"}, 0,
         {"✅ [Vente] Onglet non finalisé préservé: \"Vente 3\" (index: 2) avec 0 produit(s)",
          "🗑️ [Vente] Onglet finalisé trouvé: \"Vente 2\" (index: 1) - sera supprimé",
          "✅ [Vente] Onglet non finalisé préservé: \"Vente 1\" (index: 0) avec 2 produit(s)",
          "🗑️ [Vente] Suppression de l'onglet finalisé \"Vente 2\" (index: 1)",
          "✅ [Vente] Après suppression - Onglets non finalisés restants: 2",
          "   - Onglet préservé: \"Vente 1\" avec 2 produit(s)",
          "   - Onglet préservé: \"Vente 3\" avec 0 produit(s)"}},
        {"two tabs, both finalised", {-1, -1}, 1, {"Vente 1"}, 0,
         {"🗑️ [Vente] Suppression de l'onglet finalisé \"Vente 2\" (index: 1)",
          "🗑️ [Vente] Suppression de l'onglet finalisé \"Vente 1\" (index: 0)"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TabsSession s;
        for (size_t i = 0; i < c.lines.size(); ++i) {
            VenteTabData &tab = s->createNewTab();
            // For -1 the loop does not run, so a finalised tab has no lines, like a cart emptied
            // by its sale.
            for (int l = 0; l < c.lines[i]; ++l)
                addLine(tab, l + 1);
        }
        // Finalised only once all the tabs exist, so that no tab is opened while a finalised one
        // is present and the names stay "Vente 1", "Vente 2", "Vente 3".
        for (size_t i = 0; i < c.lines.size(); ++i)
            s->tabAt(int(i))->isFinalized = c.lines[i] < 0;
        s->selectTab(c.current);
        logLines.clear();

        s->removeFinalizedTabs();

        EXPECT_EQ(names(*s), c.left);
        EXPECT_EQ(s->currentTabIndex(), c.index);
        EXPECT_FALSE(s->currentTab().isFinalized) << "the counter never sells on a finalised tab";
        int from = 0;
        for (const QString &expected : c.logs) {
            // Searching from just after the previous match checks the order while allowing other
            // log lines in between. If a line is missing, the position stays where it was and the
            // remaining lines are still checked.
            const int at = int(logLines.indexOf(expected, from));
            EXPECT_GE(at, 0) << "missing or out of order: " << expected.toStdString();
            from = at < 0 ? from : at + 1;
        }
    }
}

TEST_F(VenteTabsTest, ACartSavedDuringItsSaleComesBackOnlyWhenTheSaleWasNeverRecorded)
{
    auto recorded = addSale(QStringLiteral("2025-01-01 10:00:00.000"), QStringLiteral("1"), QStringLiteral("1000"));
    // Gives the stored sale the number that the first tab will carry; a restore can then recognise
    // that cart as already sold.
    recorded->vid = QStringLiteral("9001");
    ASSERT_TRUE(recorded->save().ok());
    {
        TabsSession s;
        VenteTabData &sold = s->createNewTab();
        addLine(sold, 1);
        sold.saleVid = QStringLiteral("9001");     // its sale is written
        sold.isSaleRecorded = true;
        VenteTabData &unwritten = s->createNewTab();
        addLine(unwritten, 2);
        unwritten.saleVid = QStringLiteral("9002");   // stopped before its sale was written
        unwritten.isCreatingVente = true;
        VenteTabData &open = s->createNewTab();
        addLine(open, 3);
        s->saveVenteTabsSyncForce();
        // The debounced save leaves the sold cart out as well.
        s->saveVenteTabs();
        // The quotes are part of the search, so it matches the whole product id "p1" and not a
        // longer one that begins the same way.
        EXPECT_FALSE(s->serializeOpenTabs().contains(QStringLiteral("\"p1\"")));
    }
    EXPECT_FALSE(Preferences::instance().getString(QStringLiteral("vente_tabs")).value_or(QString()).contains(QStringLiteral("\"p1\"")));

    // A save of all three (an older save, a crash) restores only the two unsold carts.
    Json saved = Json::array();
    // All three entries are marked as being written, so that flag cannot decide. Number 9001 has a
    // recorded sale and its cart is dropped; 9002 has none and its cart returns; the third entry
    // gets no number, because the empty text skips the saleVid field, and returns too.
    for (const auto &[name, key, vid] : {std::tuple{"Vente 1", 1, "9001"}, {"Vente 2", 2, "9002"}, {"Vente 3", 3, ""}}) {
        Json line = {{"key", key}, {"pid", "p" + std::to_string(key)}, {"nom", "Produit"}, {"prix", "1000"}, {"qt", "1.0"}};
        Json entry = {{"id", std::string("t") + name}, {"name", name}, {"selected", Json::array({line})}, {"isCreatingVente", true}};
        if (*vid)
            entry["saleVid"] = vid;
        saved.push_back(entry);
    }
    store(JsonText::dumpText(saved));
    TabsSession s;
    s->restoreVenteTabs();
    EXPECT_EQ(names(*s), (QStringList{QStringLiteral("Vente 2"), QStringLiteral("Vente 3")}));
    for (const auto &tab : s->tabs()) {
        EXPECT_FALSE(tab->isCreatingVente);
        // The old number is dropped with the flag, so a cart sold after the restart does not reuse
        // that of the interrupted attempt.
        EXPECT_TRUE(tab->saleVid.isEmpty());
    }
    EXPECT_FALSE(s->isSaleBeingWritten());
    EXPECT_TRUE(logged(QStringLiteral("⏭️ [Vente] Onglet \"Vente 1\" ignoré: sa vente 9001 est déjà enregistrée")));
}
