/*
 * Checks how the connected devices of a shop are read, merged, sorted and shown. The rule tests
 * work on JSON alone: an answer is parsed into items, items of other shops are dropped, sign-ins
 * with the same fingerprint become one card, and the cards are sorted. The page tests then run the
 * same path through a seeded service, including the cached records used when an answer is
 * unusable. They also cover a missing shop id and the layout of the empty state.
 */
#include "shop_fixture.h"

#include "shop/pages/auth/connected_devices_page.h"
#include "shop/pages/auth/device_list.h"
#include "support/grab.h"

#include <QFontMetrics>
#include <QLabel>
#include <algorithm>

namespace {

Json item(const char *text)
{
    return Json::parse(text);
}

// Reads the ids through firstText, which gives text even for a numeric id, so lists can be
// compared as plain strings.
QStringList ids(const QList<Json> &entries)
{
    QStringList out;
    for (const Json &e : entries)
        out << DeviceList::firstText(e, {"id"});
    return out;
}

TEST(DeviceListRules, twoSignInsOfOneDeviceBecomeOneCardWithBothIdsAndTheEarliestDate)
{
    // The three items cover an id as a number and as text, a device as an object and as a JSON
    // text inside a string, and a shop id that differs from "12". Items that name no shop are
    // kept.
    const QList<Json> items = {
        item(R"({"id":42,"added":"2024-03-05 14:22:10","device":{"identifierForVendor":"ABC-1","deviceBrand":"Dell","deviceModel":"XPS"},"user_nom":" Awa ","user_telephone":"771112233"})"),
        item(R"({"id":"57","added":"2024-03-07","device":"{\"identifierForVendor\":\"ABC-1\",\"name\":\"poste\"}"})"),
        item(R"({"id":"60","shopId":"99","device":{"identifierForVendor":"ABC-1"}})"),
    };
    QList<Json> entries = DeviceList::entriesFromItems(items, "12");
    ASSERT_EQ(entries.size(), 2) << "another shop's device is left out";
    entries = DeviceList::mergeSameDevices(entries);
    ASSERT_EQ(entries.size(), 1);
    const Json &card = entries.front();
    // The higher id heads the card and the absorbed one follows it in mergedIds, while the date is
    // the earlier of the two.
    EXPECT_EQ(DeviceList::firstText(card, {"id"}), "57");
    EXPECT_EQ(card["mergedIds"], Json::array({"57", "42"}));
    EXPECT_EQ(card["added"], "2024-03-05 14:22:10");
    // The sign-in that heads the card knows the device only as "poste"; the name shown comes from
    // the brand and model of the absorbed one.
    EXPECT_EQ(card["name"], "Dell - XPS");
    EXPECT_EQ(card["userNom"], "Awa");
}

TEST(DeviceListRules, fingerprintsFollowTheirOrderOfPrecedence)
{
    struct Case {
        const char *item;
        const char *fingerprint;
    };
    // The vendor id wins and keeps its case. "NULL" and "{}" count as no id, so the hardware is
    // used next, in lower case with spaces collapsed and an empty part where the brand is missing.
    // Then come name with user, and name alone. The generic name "Appareil" gives no fingerprint,
    // even with a user beside it.
    const Case cases[] = {
        {R"({"device":{"identifierForVendor":"Vid-9"}})", "vid:Vid-9"},
        {R"({"device":{"identifierForVendor":"NULL","deviceBrand":" Apple ","deviceModel":"Mac  Mini"}})", "hw:apple|mac mini"},
        {R"({"device":{"identifierForVendor":"{}","utsname.machine:":"x86_64"}})", "hw:|x86_64"},
        {R"({"name":"Caisse 1","user_nom":"Awa","user_telephone":"77"})", "user:caisse 1|awa|77"},
        {R"({"label":"Caisse 2"})", "name:caisse 2"},
        {R"({"name":"Appareil","user_nom":"Awa"})", ""},
        {R"({"device":"pas du json"})", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DeviceList::deviceFingerprintFromRaw(item(c.item)), c.fingerprint) << c.item;
}

// The phone number is part of the fingerprint: both entries give "user:tab|a|1" in the first list,
// while the second has "user:tab|a|1" and "user:tab|a|2", which stay apart.
TEST(DeviceListRules, devicesWithoutDescriptionMergeOnlyWithTheSameUser)
{
    const QList<Json> same = DeviceList::mergeSameDevices(DeviceList::entriesFromItems(
        {item(R"({"id":"1","name":"Tab","user_nom":"A","user_telephone":"1"})"),
         item(R"({"id":"2","name":"Tab","user_nom":"A","user_telephone":"1"})")},
        "12"));
    EXPECT_EQ(same.size(), 1);
    const QList<Json> other = DeviceList::mergeSameDevices(DeviceList::entriesFromItems(
        {item(R"({"id":"1","name":"Tab","user_nom":"A","user_telephone":"1"})"),
         item(R"({"id":"2","name":"Tab","user_nom":"A","user_telephone":"2"})")},
        "12"));
    EXPECT_EQ(other.size(), 2);
}

TEST(DeviceListRules, aGenericNameGivesWayToALongerOne)
{
    Json target = item(R"({"id":"5","name":"Appareil","mergedIds":["5"]})");
    // The merge changes its first argument in place and leaves that entry's id. "Poste caisse"
    // replaces the generic name because it is longer; "PC" below is shorter and does not.
    DeviceList::mergeDeviceEntry(target, item(R"({"id":"3","name":"Poste caisse"})"));
    EXPECT_EQ(target["name"], "Poste caisse");
    EXPECT_EQ(target["id"], "5");
    Json kept = item(R"({"id":"5","name":"Appareil","mergedIds":["5"]})");
    DeviceList::mergeDeviceEntry(kept, item(R"({"id":"3","name":"PC"})"));
    EXPECT_EQ(kept["name"], "Appareil");
}

TEST(DeviceListRules, theSortIsAStrictWeakOrderOverMixedIdentifiers)
{
    QList<Json> entries = {item(R"({"id":"b","added":"2024-01-02"})"), item(R"({"id":"3"})"),
                           item(R"({"id":"a","added":"2024-05-01"})"), item(R"({"id":"12"})"),
                           item(R"({"id":"c"})"),                      item(R"({"id":"7"})")};
    DeviceList::sortDevices(entries);
    // Numeric ids come first, compared as numbers from high to low: as texts, "12" would not stand
    // next to "7" in this way. An inconsistent comparison is undefined behaviour in std::sort,
    // hence the mix of numbers, texts and missing dates.
    EXPECT_EQ(ids(entries), QStringList({"12", "7", "3", "a", "b", "c"}));
    // Sorting again changes nothing, whatever order the entries arrive in.
    std::reverse(entries.begin(), entries.end());
    DeviceList::sortDevices(entries);
    EXPECT_EQ(ids(entries), QStringList({"12", "7", "3", "a", "b", "c"}));
}

// No value and an empty list mean different things. An error status, an empty body, HTML or broken
// JSON gives no value, and the page then keeps its cache; valid JSON of the wrong kind is an
// answer with no devices. Within a list, entries that are not objects are skipped.
TEST(DeviceListRules, answersThatCannotBeUsedGiveNothingAndWrongKindsNoItems)
{
    EXPECT_FALSE(DeviceList::parseAnswer(500, R"([{"id":"1"}])"));
    EXPECT_FALSE(DeviceList::parseAnswer(200, ""));
    EXPECT_FALSE(DeviceList::parseAnswer(200, "  <html>erreur</html>"));
    EXPECT_FALSE(DeviceList::parseAnswer(200, "{pas du json"));
    EXPECT_EQ(DeviceList::parseAnswer(200, R"({"devices":"non"})")->size(), 0);
    EXPECT_EQ(DeviceList::parseAnswer(200, R"("texte")")->size(), 0);
    EXPECT_EQ(DeviceList::parseAnswer(200, R"({"devices":[{"id":1},7,"x",{"id":2}]})")->size(), 2);
    // A shop given as a number is compared by its text, never thrown on.
    EXPECT_EQ(DeviceList::entriesFromItems({item(R"({"id":1,"shopid":12})"), item(R"({"id":2,"shopid":true})")}, "12").size(), 1);
}

TEST(DeviceListRules, datesAreShownDayFirst)
{
    struct Case {
        const char *in;
        const char *out;
    };
    // Text that is no date comes back unchanged, and blanks come back empty.
    const Case cases[] = {{"2024-03-05 14:22:10", "05-03-2024"}, {"2024-03-05T14:22:10Z", "05-03-2024"},
                          {"05/03/2024", "05-03-2024"},          {"05-03-2024", "05-03-2024"},
                          {"hier", "hier"},                      {"   ", ""}};
    for (const Case &c : cases)
        EXPECT_EQ(DeviceList::formatDateJMA(c.in), c.out) << c.in;
}

class ConnectedDevices : public ShopFixture
{
};

TEST_F(ConnectedDevices, theServiceListIsMergedCachedAndShownOfflineFromTheCache)
{
    online();
    prefs().setString("boutique", "Boutique Awa");
    prefs().setString("role", "4");
    prefs().remove("device");
    // The first two records share a vendor id and become one card; the third has just a name and
    // stays alone, giving two cards from three records.
    ASSERT_TRUE(service->seed({{"deviceList",
                                Json::parse(R"([{"id":"42","added":"2024-03-05 14:22:10","device":{"identifierForVendor":"V1","deviceBrand":"Lenovo","deviceModel":"T14"},"user_nom":"Awa","user_telephone":"771112233"},
                                                {"id":"57","added":"2024-03-09","device":{"identifierForVendor":"V1"}},
                                                {"id":"9","name":"Tablette salle","added":"05/03/2024"}])")}}));
    auto *page = push(new ConnectedDevicesPage, QSize(900, 760));
    WAIT_FOR(!page->isLoading(), 5000);
    ASSERT_EQ(page->devices().size(), 2);
    QStringList idLines;
    for (QLabel *l : findAll<QLabel>("deviceId"))
        idLines << l->text();
    EXPECT_EQ(idLines, QStringList({"ID: 57 · 42", "ID: 9"}));
    ASSERT_NE(find<QLabel>("deviceMerged"), nullptr);
    EXPECT_EQ(find<QLabel>("deviceMerged")->text(), "2 connexions fusionnées");
    EXPECT_EQ(find<QLabel>("devicesHeaderShop")->text(), "Boutique: Boutique Awa");
    EXPECT_FALSE(grabToPng(host.get(), "connected_devices").isEmpty());
    const Json sent = requestsFor("devices");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["version"], "v2");
    EXPECT_EQ(sent[0]["fields"]["shopid"], "12");
    EXPECT_EQ(sent[0]["fields"]["role"], "4");
    // The cache holds the records as the service gave them, before merging, so three remain behind
    // the two cards.
    EXPECT_EQ(all(Boxes::getDevices()).size(), 3);
    EXPECT_FALSE(logged("tok-shop"));

    // An HTML answer keeps the cache: the three cached records, merged by id only.
    ASSERT_TRUE(service->seed({{"devices", {{"raw", "<html>panne</html>"}}}}));
    page->loadDevices();
    WAIT_FOR(!page->isLoading(), 5000);
    EXPECT_EQ(page->devices().size(), 3);
}

// With neither a shop id nor a stored device description the page still shows one card, whose id
// reads "inconnu", and sends no request.
TEST_F(ConnectedDevices, withoutShopNothingIsAskedAndTheEmptyStateSaysSo)
{
    prefs().remove("shopid");
    prefs().remove("device");
    auto *page = push(new ConnectedDevicesPage, QSize(700, 600));
    WAIT_FOR(!page->isLoading(), 3000);
    ASSERT_EQ(page->devices().size(), 1);
    EXPECT_EQ(find<QLabel>("deviceId")->text(), "ID: inconnu");
    EXPECT_EQ(find<QLabel>("devicesHeaderShop")->text(), "Aucun shop sélectionné");
    EXPECT_TRUE(requestsFor("devices").empty());
}

TEST_F(ConnectedDevices, theEmptyStateShowsEachLineWholeAndApart)
{
    // A device description without an identifier is not listed as a device.
    prefs().setString("device", R"({"name":"Linux","deviceModel":"x86_64"})");
    for (const QSize size : {QSize(420, 700), QSize(1200, 800)}) {
        SCOPED_TRACE(size.width());
        // The previous window goes first, so that find() cannot return a widget of the earlier
        // size.
        host.reset();
        auto *page = push(new ConnectedDevicesPage, size);
        WAIT_FOR(!page->isLoading(), 5000);
        WAIT_FOR(find("devicesEmpty") != nullptr, 3000);
        settle();
        QWidget *empty = find("devicesEmpty");
        QList<QLabel *> lines = empty->findChildren<QLabel *>();
        // findChildren follows the object tree, not the screen, so the labels are put in order
        // from top to bottom before neighbours are compared.
        std::sort(lines.begin(), lines.end(), [](QLabel *a, QLabel *b) { return a->y() < b->y(); });
        ASSERT_EQ(lines.size(), 3);
        EXPECT_EQ(lines[1]->text(), "Aucun appareil connecté");
        EXPECT_EQ(lines[2]->text(), "Connectez un appareil pour la boutique.");
        for (int i = 0; i < lines.size(); ++i) {
            QLabel *line = lines[i];
            SCOPED_TRACE(line->text().toStdString());
            // Measured with the label's own font. A text longer than the panel may wrap, so the
            // width asked for is capped at the panel's width less 20 pixels.
            const QFontMetrics metrics(line->font());
            // Wide enough for its text on one line, and tall enough for it.
            EXPECT_GE(line->width(), std::min(metrics.horizontalAdvance(line->text()), empty->width() - 20));
            // heightForWidth gives the height the text needs when wrapped at the width the layout
            // chose, so a label squeezed below its wrapped lines fails here.
            EXPECT_GE(line->height(), line->heightForWidth(line->width()));
            EXPECT_GE(line->height(), metrics.height());
            if (i > 0) {
                // QRect::bottom() is y + height - 1, so a label placed directly under the previous
                // one has y = bottom + 1 and passes.
                EXPECT_GE(line->y(), lines[i - 1]->geometry().bottom()) << "overlaps the line above";
            }
            EXPECT_LE(line->geometry().bottom(), empty->height());
        }
        grabToPng(host.get(), QStringLiteral("connected_devices_empty_%1").arg(size.width()));
    }
}

} // namespace
