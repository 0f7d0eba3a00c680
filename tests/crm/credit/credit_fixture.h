/*
 * Prepares and tears down the surroundings in which credit screen tests run, and records what
 * those screens share instead of sharing it. SetUp fills the preferences, shortens the request
 * timeout and installs the recording sheet as the process-wide instance; TearDown undoes this in
 * reverse order. In between, a test seeds records straight into the boxes, then reads them back or
 * pushes a page with show. The seeding helpers report a failed write through EXPECT, so the test
 * is marked failed but runs on.
 */
#pragma once

#include "crm/credit/credit_client.h"
#include "models/boxes.h"
#include "platform/preferences.h"
#include "platform/share/share_sheet.h"
#include "support/stand_in_fixture.h"
#include "ui/ui_fixture.h"

#include <QFile>
#include <QTest>
#include <functional>
#include <memory>

// What the credit screens hand to the share sheet.
class CreditShareSheet : public ShareSheet
{
public:
    // The bytes are dropped and no path is recorded, so a test can check the file name and text
    // but not the content.
    Result shareBytes(const QByteArray &, const QString &fileName, const QString &text) override
    {
        names << fileName;
        texts << text;
        return {true, fileName, {}};
    }
    Result shareFile(const QString &path, const QString &fileName, const QString &text) override
    {
        paths << path;
        names << fileName;
        texts << text;
        return {true, path, {}};
    }
    // Adds to texts alone, so the three lists do not line up by index: a shareText followed by a
    // shareFile leaves two texts but one name and one path.
    Result shareText(const QString &text) override
    {
        texts << text;
        return {true, {}, {}};
    }
    QStringList paths, names, texts;
};

// Boxes open, the stand-in service on, a signed-in shop, and seeding helpers
// for customers, credit sales, lines, products and settlements.
class CreditFixture : public StandInFixture
{
protected:
    void SetUp() override
    {
        StandInFixture::SetUp();
        Preferences &p = prefs();
        ASSERT_TRUE(p.setString(QStringLiteral("shopid"), QStringLiteral("shop-1")));
        ASSERT_TRUE(p.setString(QStringLiteral("token"), QStringLiteral("tok-admin-secret")));
        ASSERT_TRUE(p.setString(QStringLiteral("role"), QStringLiteral("1")));
        ASSERT_TRUE(p.setString(QStringLiteral("boutique"), QStringLiteral("Boutique Awa")));
        ASSERT_TRUE(p.setString(QStringLiteral("ntel"), QStringLiteral("+221 77 123 45 67")));
        ASSERT_TRUE(p.setString(QStringLiteral("adresseb"), QStringLiteral("Rue 10, Médina, Dakar")));
        // The timeout is a process-wide value reached by reference, so the earlier one is kept
        // here for TearDown to put back; otherwise 1500 would leak into later tests.
        m_timeout = CreditClient::requestTimeoutMs();
        CreditClient::requestTimeoutMs() = 1500;
        ShareSheet::setInstance(&sheet);
    }

    void TearDown() override
    {
        // The window goes first, so that its pages are destroyed while the sheet, the preferences
        // and the boxes are still in place.
        window.reset();
        // The sheet is a member of this fixture, so the static instance must let go of it before
        // the fixture is destroyed.
        ShareSheet::setInstance(nullptr);
        CreditClient::requestTimeoutMs() = m_timeout;
        prefs().clear();
        StandInFixture::TearDown();
    }

    // A sale or settlement may name its customer by uid or by token, so pass a token to test the
    // second way. Adding the same uid twice makes two records, which some tests rely on.
    static std::shared_ptr<AllUser> addUser(const QString &uid, const QString &nom, const QString &telephone,
                                            const std::optional<QString> &token = std::nullopt,
                                            const std::optional<QString> &convention = std::nullopt)
    {
        auto user = std::make_shared<AllUser>();
        user->uid = uid;
        user->nom = nom;
        user->avatar = QString();
        user->telephone = telephone;
        user->email = QString();
        user->role = QStringLiteral("4");
        user->auteur = QStringLiteral("tok-admin-secret");
        user->actif = QStringLiteral("1");
        user->token = token;
        user->convention = convention;
        EXPECT_TRUE(Boxes::getUsers().value().add(user).ok());
        return user;
    }

    // The defaults make an open credit sale with nothing paid: type "2" and recu "0". Pass type
    // "1" for a sale already closed by a settlement. Amounts and dates stay text, so unreadable
    // values can be seeded too.
    static std::shared_ptr<AllVente> addSale(const QString &vid, const QString &client, const QString &montant,
                                             const QString &type = QStringLiteral("2"), const QString &recu = QStringLiteral("0"),
                                             const QString &date = QStringLiteral("2025-03-10 10:15:00.000"),
                                             const QString &mode = QStringLiteral("Crédit"), const QString &motif = QString(),
                                             const QString &auteur = QStringLiteral("tok-admin-secret"))
    {
        auto v = std::make_shared<AllVente>();
        v->vid = vid;
        v->date = date;
        v->montant = montant;
        v->client = client;
        v->type = type;
        v->recu = recu;
        v->auteur = auteur;
        v->mode = mode;
        v->cpar = QString();
        v->mtc = QString();
        v->motif = motif;
        EXPECT_TRUE(Boxes::getVentes().value().add(v).ok());
        return v;
    }

    // Changes a stored sale in place.
    static void changeSale(const QString &vid, const std::function<void(AllVente &)> &change)
    {
        for (const auto &[key, vente] : Boxes::getVentes().value().toMap()) {
            if (vente && vente->vid == vid) {
                // The change is made on a copy and put back under the same key, so the box gets a
                // real write and pointers handed out earlier keep the old values. Sales sharing
                // the vid are all changed.
                auto copy = std::make_shared<AllVente>(*vente);
                change(*copy);
                EXPECT_TRUE(Boxes::getVentes().value().put(key, copy).ok());
            }
        }
    }

    // The default regled "0" is an open settlement; "1" makes it settled, which is what puts it in
    // the history.
    static std::shared_ptr<AllReglement> addReglement(const QString &rid, const QString &client, const QString &montant,
                                                      const QString &regled = QStringLiteral("0"),
                                                      const QString &date = QStringLiteral("2025-03-12 09:00:00.000"),
                                                      const QString &auteur = QStringLiteral("tok-admin-secret"))
    {
        auto r = std::make_shared<AllReglement>();
        r->rid = rid;
        r->date = date;
        r->montant = montant;
        r->client = client;
        r->auteur = auteur;
        r->regled = regled;
        EXPECT_TRUE(Boxes::getReglements().value().add(r).ok());
        return r;
    }

    static void addLine(const QString &vid, const QString &pid, const QString &nom, const QString &quant, const QString &prix)
    {
        auto item = std::make_shared<AllItem>();
        // The id joins sale, product and name, as in "v1-p1-Pagne", so two lines of one sale
        // differ as long as product or name does.
        item->id = vid + QLatin1Char('-') + pid + QLatin1Char('-') + nom;
        item->vid = vid;
        item->nom = nom;
        item->pid = pid;
        item->quant = quant;
        item->prix = prix;
        EXPECT_TRUE(Boxes::getItems().value().add(item).ok());
    }

    static void addProduct(const QString &pid, const QString &nom, const QString &upcean)
    {
        auto p = std::make_shared<AllProduct>();
        p->pid = pid;
        p->nom = nom;
        p->upcean = upcean;
        p->prix = QStringLiteral("100");
        p->image = QString();
        p->shopid = QStringLiteral("shop-1");
        p->quant = QStringLiteral("10");
        p->tpd = QStringLiteral("Produit");
        p->typec = QString();
        p->auteur = QStringLiteral("tok-admin-secret");
        EXPECT_TRUE(Boxes::getProducts().value().add(p).ok());
    }

    template <class T>
    static QList<std::shared_ptr<T>> all(StoreResult<TypedBox<T>> box)
    {
        EXPECT_TRUE(box.ok());
        return box.value().values();
    }

    // `page` pushed over a first page of a shown navigator window.
    template <class Page>
    Page *show(Page *page, const QSize &size = {800, 900})
    {
        // Replacing the window destroys the one from an earlier call, so pointers into that one
        // must not be used afterwards. The opener page below leaves something to go back to.
        window = std::make_unique<NavigatorWindow>(size);
        window->navigator->push(colourPage(QStringLiteral("opener"), Qt::darkGray));
        window->navigator->push(page);
        TestWait::settleAnimations(window->window.get());
        return page;
    }

    static QVariantMap customer(const QString &uid, const QString &nom, const QString &telephone)
    {
        return {{QStringLiteral("uid"), uid}, {QStringLiteral("nom"), nom}, {QStringLiteral("telephone"), telephone}};
    }

    CreditShareSheet sheet;
    std::unique_ptr<NavigatorWindow> window;

private:
    // Holds the request timeout found by SetUp until TearDown restores it.
    int m_timeout = 0;
};
