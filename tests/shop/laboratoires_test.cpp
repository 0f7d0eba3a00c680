/*
 * Follows a kitchen through its form, from validation to the box, the request to the service and
 * the update queue. A save that the server accepts is sent at once and not queued; one that fails,
 * and a deletion, go to the queue instead. The other tests cover the list's sorting, search and
 * filter, and the logout of a kitchen agent. Points of sale are stored first because the form
 * offers them as chips.
 */
#include "shop_fixture.h"

#include "registration/begin.h"
#include "shop/pages/laboratoires/laboratoire_form_page.h"
#include "shop/pages/laboratoires/laboratoires_page.h"
#include "support/grab.h"
#include "ui/modal_layer.h"

#include <QCheckBox>
#include <QLabel>
#include <QTextEdit>

namespace {

class Laboratoires : public ShopFixture
{
protected:
    void SetUp() override
    {
        ShopFixture::SetUp();
        addPdv("pdv1", "Terrasse", true);
        addPdv("pdv2", "Salle", true);
        addPdv("pdv3", "Ancien", false);
    }
    static void addPdv(const QString &id, const QString &name, bool active)
    {
        auto p = std::make_shared<PointDeVente>();
        p->pointDeVenteId = id;
        p->name = name;
        p->isActive = active;
        p->createdAt = QStringLiteral("2025-01-01");
        p->updatedAt = QStringLiteral("2025-01-01");
        ASSERT_TRUE(Boxes::getPointDeVentes().value().put(StoreKey(id), p).ok());
    }
    QList<std::shared_ptr<Laboratoire>> labos() const { return all(Boxes::getLaboratoires()); }
    // Finds the card by its "lid" property; null when no card shows that kitchen.
    QWidget *cardOf(const QString &lid) const
    {
        for (QWidget *c : findAll<QWidget>("laboratoireCard"))
            if (c->property("lid").toString() == lid)
                return c;
        return nullptr;
    }
    // Clicks the chip with this id, and does nothing when there is none, so a wrong id shows up
    // only in later checks.
    void chip(const QString &pdvId)
    {
        for (QPushButton *c : findAll<QPushButton>("laboPdvChip"))
            if (c->property("pdvId").toString() == pdvId)
                click(c);
    }
};

TEST_F(Laboratoires, createEditAndDeleteReachTheServiceAndTheQueue)
{
    online();
    push(new LaboratoiresPage, QSize(900, 860));
    EXPECT_NE(find<QLabel>("laboratoiresEmpty"), nullptr);
    click(find<QPushButton>("laboratoiresFab"));
    // The empty name stops the save: the error appears and the box stays empty.
    click(find<QPushButton>("laboSave"));
    ASSERT_NE(find<QLabel>("laboNameError"), nullptr);
    EXPECT_EQ(find<QLabel>("laboNameError")->text(), "Le nom est obligatoire");
    EXPECT_TRUE(labos().isEmpty());

    // Outer spaces are cut from the name, and a description made of spaces alone ends up with no
    // value.
    type("laboName", "  Cuisine principale ");
    find<QTextEdit>("laboDescription")->setPlainText("   ");
    // Chips are clicked in reverse on purpose: the ids are stored in click order, "pdv2,pdv1", not
    // sorted.
    chip("pdv2");
    chip("pdv1");
    // The box starts unticked, so one click gives "1"; the test of refused saves leaves it alone
    // and gets "0".
    click(find<QCheckBox>("laboActif"));
    EXPECT_FALSE(grabToPng(host.get(), "laboratoire_form").isEmpty());
    click(find<QPushButton>("laboSave"));
    WAIT_EQ(snack(), QStringLiteral("Laboratoire créé"), 5000);
    ASSERT_EQ(labos().size(), 1);
    const auto labo = labos().first();
    EXPECT_EQ(labo->name, "Cuisine principale");
    EXPECT_FALSE(labo->description.has_value());
    EXPECT_EQ(labo->pointDeVenteId, "pdv2,pdv1");
    EXPECT_EQ(labo->actif, "1");
    Json sent = requestsFor("laboratoire");
    ASSERT_EQ(sent.size(), 1u);
    const Json fields = sent[0]["fields"];
    EXPECT_EQ(sent[0]["version"], "v3");
    EXPECT_EQ(fields["lid"], JsonText::toStd(*labo->lid));
    EXPECT_EQ(fields["name"], "Cuisine principale");
    // The missing description is left out of the form fields, but the row nested under "data"
    // carries it as null.
    EXPECT_FALSE(fields.contains("description"));
    EXPECT_EQ(fields["pointDeVenteId"], "pdv2,pdv1");
    EXPECT_EQ(fields["actif"], "1");
    EXPECT_EQ(fields["token"], "tok-shop");
    EXPECT_EQ(fields["data"][0]["action"], "create");
    EXPECT_EQ(fields["data"][0]["keyp"], JsonText::toStd(*labo->lid));
    EXPECT_EQ(fields["data"][0]["data"][0]["description"], nullptr);
    // An accepted save must leave nothing in the queue, or it would be sent twice.
    EXPECT_TRUE(updates("laboratoire").isEmpty());
    // The token travels in the request but must not appear in the log.
    for (const QString &line : logLines)
        EXPECT_FALSE(line.contains("tok-shop")) << line.toStdString();
    settle();
    // The card shows names in place of ids and keeps the stored order: pdv2 is Salle, pdv1 is
    // Terrasse.
    EXPECT_EQ(cardOf(*labo->lid)->findChild<QLabel *>("laboratoireStatus")->text().contains("Salle, Terrasse"), true);

    // Edit: the same lid, a new date.
    const QString firstDate = *labo->date;
    TestWait::nextMillisecond(); // the date is the millisecond of the write
    click(cardOf(*labo->lid));
    type("laboName", "Pâtisserie");
    click(find<QPushButton>("laboSave"));
    WAIT_EQ(snack(), QStringLiteral("Laboratoire mis à jour"), 5000);
    sent = requestsFor("laboratoire");
    // Requests add up over the test: index 0 is the creation, index 1 this edit.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1]["fields"]["lid"], JsonText::toStd(*labo->lid));
    EXPECT_EQ(sent[1]["fields"]["name"], "Pâtisserie");
    EXPECT_EQ(sent[1]["fields"]["data"][0]["action"], "update");
    EXPECT_NE(labos().first()->date, firstDate);

    // Delete: gone locally, and queued so the other devices drop it too.
    settle();
    click(cardOf(*labo->lid));
    // Deleting starts from the edit form and takes a second button to confirm.
    click(find<QPushButton>("laboFormDelete"));
    click(find<QPushButton>("laboDeleteConfirm"));
    WAIT_EQ(snack(), QStringLiteral("Laboratoire supprimé"), 3000);
    EXPECT_TRUE(labos().isEmpty());
    const auto deletes = updates("laboratoire");
    ASSERT_EQ(deletes.size(), 1);
    EXPECT_EQ(deletes[0]->action, "delete");
    EXPECT_EQ(deletes[0]->keyp, *labo->lid);
    EXPECT_EQ(row(deletes[0])["lid"], JsonText::toStd(*labo->lid));
    // Still the two requests from before: the deletion sent none of this kind and relies on the
    // queue.
    EXPECT_EQ(requestsFor("laboratoire").size(), 2u);
}

TEST_F(Laboratoires, aSaveTheServerRefusesIsQueuedAndSaysSo)
{
    // Four ways a save can fail to reach the server: an error status, a refusal inside a normal
    // reply, an HTML page where JSON is due, and no connection. All must end with the same message
    // and one queued creation.
    const struct {
        bool online;
        const char *shape;
    } cases[] = {{true, R"({"laboratoire": {"status": 500}})"},
                 {true, R"({"laboratoire": {"body": {"success": false, "message": "Refusé"}}})"},
                 {true, R"({"laboratoire": {"raw": "<!DOCTYPE html><html><body>Erreur</body></html>"}})"},
                 {false, "{}"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shape);
        (void)Boxes::getUpdates().value().clear();
        // Drops the page of the previous case. Only the queue was emptied, so kitchens saved by
        // earlier cases stay in the box; the check therefore counts queue rows.
        host.reset();
        if (c.online)
            online();
        else
            offline();
        service->seed(Json::parse(c.shape));
        push(new LaboratoiresPage, QSize(900, 860));
        click(find<QPushButton>("laboratoiresAdd"));
        type("laboName", "Boulangerie");
        click(find<QPushButton>("laboSave"));
        WAIT_EQ(snack(), QStringLiteral("Laboratoire créé (sera synchronisé)"), 5000);
        const auto queued = updates("laboratoire");
        ASSERT_EQ(queued.size(), 1);
        EXPECT_EQ(queued[0]->action, "create");
        EXPECT_EQ(row(queued[0])["actif"], "0");
    }
}

TEST_F(Laboratoires, searchAndPointOfSaleFilter)
{
    // "ghost" matches no stored point of sale, and the empty text stands for a kitchen without
    // one.
    for (const auto &[lid, name, pdvs] : {std::tuple{"1", "Pâtisserie", "pdv1"}, std::tuple{"2", "Cuisine", "pdv2,ghost"},
                                          std::tuple{"3", "Bar", ""}}) {
        auto l = std::make_shared<Laboratoire>();
        l->lid = lid;
        l->name = name;
        // Looks at the first character, so an empty text leaves the field without a value.
        if (*pdvs)
            l->pointDeVenteId = pdvs;
        l->date = QStringLiteral("x");
        ASSERT_TRUE(Boxes::getLaboratoires().value().put(StoreKey(QString(lid)), l).ok());
    }
    auto *page = push(new LaboratoiresPage, QSize(900, 860));
    // Asks the page again on each call, so it always gives the list as now filtered.
    auto names = [&] {
        QStringList out;
        for (const auto &l : page->shownLaboratoires())
            out << *l->name;
        return out;
    };
    // Sorted by name, not by the ids 1, 2, 3.
    EXPECT_EQ(names(), QStringList({"Bar", "Cuisine", "Pâtisserie"}));
    type("laboratoiresSearch", "ghost");
    // No kitchen is called that: the search also looks at the points of sale, even an id that is
    // unknown.
    EXPECT_EQ(names(), QStringList({"Cuisine"}));
    // A search of spaces alone hides nothing, which also leaves the next check to the filter only.
    type("laboratoiresSearch", "   ");
    EXPECT_EQ(names().size(), 3);
    page->setPdvFilter(QStringLiteral("pdv1"));
    EXPECT_EQ(names(), QStringList({"Pâtisserie"}));
    type("laboratoiresSearch", "zzz");
    // The same label serves the list with no kitchens and the search with no match; the text tells
    // them apart.
    EXPECT_EQ(find<QLabel>("laboratoiresEmpty")->text(), QStringLiteral("⚗\nAucun résultat"));
}

TEST_F(Laboratoires, aKitchenAgentLogsOutToTheWelcomeScreen)
{
    // Written before the push, so that the page is built for this role.
    prefs().setString(QStringLiteral("role"), QStringLiteral("3.1"));
    push(new LaboratoiresPage, QSize(900, 860));
    settle();
    ASSERT_NE(find<QPushButton>("laboratoiresLogout"), nullptr);
    click(find<QPushButton>("laboratoiresLogout"));
    WAIT_FOR(qobject_cast<Begin *>(navigator->currentPage()) != nullptr, 3000);
    // A depth of 1 means no page is left to go back to, and the preferences are emptied, the role
    // included.
    EXPECT_EQ(navigator->depth(), 1);
    EXPECT_TRUE(prefs().keys().isEmpty());
}

} // namespace
