#pragma once

#include "models/boxes.h"
#include "platform/preferences.h"
#include "support/stand_in_fixture.h"
#include "support/test_images.h"
#include "support/wait_for.h"
#include "ui/modal_layer.h"
#include "ui/pictures/image_picker.h"
#include "ui/ui_fixture.h"

#include <QLabel>
#include <QTest>
#include <memory>
#include <optional>

// Hands back the path it holds, as if the user had picked that file.
class ContactsPicker : public ImagePicker
{
public:
    // Answers inside the call itself, with no dialog to wait for, so path and error must be set
    // before a screen asks. The source and the parent widget are ignored.
    void pickImage(ImageSource, const ImagePickOptions &options, QWidget *, Done done) override
    {
        lastOptions = options;
        done(path, error);
    }
    std::optional<QString> path;
    QString error;
    ImagePickOptions lastOptions;
};

// A signed-in shop with the stand-in service, and seeding helpers for the
// people, sales, stock entries, payments and appointments the contact
// screens read.
class ContactsFixture : public StandInFixture
{
protected:
    // A failed ASSERT in here makes googletest skip the test body. The shop id and the token are
    // the same texts the helpers below write into their records, so keep both sides in step.
    void SetUp() override
    {
        StandInFixture::SetUp();
        ASSERT_TRUE(prefs().setString(QStringLiteral("shopid"), QStringLiteral("shop-1")));
        ASSERT_TRUE(prefs().setString(QStringLiteral("token"), QStringLiteral("tok-admin-secret")));
        ASSERT_TRUE(prefs().setString(QStringLiteral("role"), QStringLiteral("4")));
        ImagePicker::setInstance(&picker);
    }

    // The window goes first, while the picker and the preferences its pages may use are still in
    // place. The picker is then unregistered, because it is a member that dies with the fixture.
    void TearDown() override
    {
        window.reset();
        ImagePicker::setInstance(nullptr);
        prefs().clear();
        StandInFixture::TearDown();
    }

    // Returns the record so that a test can pass it straight to a page. EXPECT is used because the
    // ASSERT macros work only in functions returning void; a failed add is reported and the test
    // goes on.
    static std::shared_ptr<AllUser> addUser(const QString &uid, const QString &nom, const QString &telephone,
                                            const QString &role = QStringLiteral("1"),
                                            const std::optional<QString> &remise = std::nullopt)
    {
        auto user = std::make_shared<AllUser>();
        user->uid = uid;
        user->nom = nom;
        user->avatar = QStringLiteral("default.png");
        user->telephone = telephone;
        user->email = QString();
        user->role = role;
        user->auteur = QStringLiteral("tok-admin-secret");
        user->actif = QStringLiteral("1");
        user->remise = remise;
        EXPECT_TRUE(Boxes::getUsers().value().add(user).ok());
        return user;
    }

    // On the detail page type 1 reads Cash and type 2 shows the mode. annulation 1 marks the sale
    // as cancelled. Amount and date are plain text, so a test can also store a date with no time.
    static std::shared_ptr<AllVente> addSale(const QString &vid, const QString &client, const QString &montant,
                                             const QString &type = QStringLiteral("1"),
                                             const QString &date = QStringLiteral("2025-03-10 10:15:00.000"),
                                             const QString &mode = QStringLiteral("Espèce"),
                                             const QString &annulation = QStringLiteral("0"))
    {
        auto v = std::make_shared<AllVente>();
        v->vid = vid;
        v->date = date;
        v->montant = montant;
        v->client = client;
        v->type = type;
        v->recu = QStringLiteral("0");
        v->auteur = QStringLiteral("tok-admin-secret");
        v->mode = mode;
        v->cpar = QString();
        v->mtc = QString();
        v->motif = QString();
        v->annulation = annulation;
        EXPECT_TRUE(Boxes::getVentes().value().add(v).ok());
        return v;
    }

    // achat is the price of one unit, so an entry costs achat × quant: 1500 and 10 make 15000.
    // productkey is matched with a product's pid and provider with a user's uid, though provider
    // may also be a free text.
    static std::shared_ptr<AllStock> addStock(const QString &sid, const QString &productkey, const QString &achat,
                                              const QString &quant, const QString &provider,
                                              const QString &date = QStringLiteral("2025-03-01 09:00"))
    {
        auto s = std::make_shared<AllStock>();
        s->sid = sid;
        s->productkey = productkey;
        s->achat = achat;
        s->quant = quant;
        s->provider = provider;
        s->date = date;
        s->auteur = QStringLiteral("tok-admin-secret");
        s->vente = QStringLiteral("0");
        EXPECT_TRUE(Boxes::getStocks().value().add(s).ok());
        return s;
    }

    // justificatif is the proof of payment as base64 image text, or nullopt when there is none.
    static std::shared_ptr<AllPaiementDetteFournisseur> addPayment(const QString &pid, const QString &fournisseur,
                                                                   const QString &montant,
                                                                   const QString &date = QStringLiteral("2025-03-05"),
                                                                   const std::optional<QString> &justificatif = std::nullopt)
    {
        auto p = std::make_shared<AllPaiementDetteFournisseur>();
        p->pid = pid;
        p->date = date;
        p->montant = montant;
        p->fournisseur = fournisseur;
        p->auteur = QStringLiteral("tok-admin-secret");
        p->justificatif = justificatif;
        EXPECT_TRUE(Boxes::getPaiementDetteFournisseurs().value().add(p).ok());
        return p;
    }

    static void addProduct(const QString &pid, const QString &nom)
    {
        auto p = std::make_shared<AllProduct>();
        p->pid = pid;
        p->nom = nom;
        p->upcean = QString();
        p->prix = QStringLiteral("100");
        p->image = QString();
        p->shopid = QStringLiteral("shop-1");
        p->quant = QStringLiteral("10");
        p->tpd = QStringLiteral("Produit");
        p->typec = QString();
        p->auteur = QStringLiteral("tok-admin-secret");
        EXPECT_TRUE(Boxes::getProducts().value().add(p).ok());
    }

    // clientId and statut accept nullopt, to store an appointment that lacks them; the client list
    // still gives a badge for one without statut.
    static std::shared_ptr<AllRendezVous> addRdv(const QString &id, const std::optional<QString> &clientId,
                                                 const std::optional<QString> &statut,
                                                 const QString &date = QStringLiteral("2025-04-01 10:00"))
    {
        auto r = std::make_shared<AllRendezVous>();
        r->rdvId = id;
        r->date = date;
        r->titre = QStringLiteral("Coupe");
        r->clientId = clientId;
        r->auteur = QStringLiteral("tok-admin-secret");
        r->shopId = QStringLiteral("shop-1");
        r->statut = statut;
        EXPECT_TRUE(Boxes::getRendezVous().value().add(r).ok());
        return r;
    }

    template <class T>
    static QList<std::shared_ptr<T>> all(StoreResult<TypedBox<T>> box)
    {
        EXPECT_TRUE(box.ok());
        return box.value().values();
    }

    // `page` pushed over a first page of a shown navigator window.
    template <class Page>
    Page *show(Page *page, const QSize &size = {1000, 800})
    {
        // Replaces the former window, so pointers to pages from an earlier show are dead after
        // this. The opener page gives the navigator something to pop back to.
        window = std::make_unique<NavigatorWindow>(size);
        window->navigator->push(colourPage(QStringLiteral("opener"), Qt::darkGray));
        window->navigator->push(page);
        TestWait::settleAnimations(window->window.get());
        return page;
    }

    // The texts of the labels named `name` under `root`, in creation order.
    static QStringList texts(QWidget *root, const QString &name)
    {
        // Hidden labels are read as well, and an unknown name gives an empty list, not a failure.
        // Settle animations first, or labels on their way out may still be counted.
        QStringList out;
        for (QLabel *label : root->findChildren<QLabel *>(name))
            out << label->text();
        return out;
    }

    // Null before the first show and while no layer is open, so tests can poll it until their
    // sheet is there.
    QWidget *topSheet() const
    {
        ModalLayer *layer = window ? window->navigator->topLayer() : nullptr;
        return layer ? layer->content() : nullptr;
    }

    ContactsPicker picker;
    std::unique_ptr<NavigatorWindow> window;
};
