/*
 * Prepares the boxes, shop preferences and receipt window that the receipt suites share. SetUp
 * lets `Base` run first, then stores the signed-in shop's preferences. A test seeds its records
 * with the static helpers, calls `open`, and reads the screen back through `find` and `text`. The
 * load and retry delays are static lists shared by all receipt states, so they are saved before a
 * test and put back after it.
 */
#pragma once

#include "crm/achat/achat.h"
#include "crm/achat/achat_state.h"
#include "models/boxes_fixture.h"
#include "platform/preferences.h"
#include "support/at_rest.h"
#include "ui/ui_fixture.h"

#include <QTest>
#include <memory>

// Every box open, a signed-in shop, and helpers that seed sales, lines,
// returns and users and open the receipt in a navigator window. `Base` opens
// the boxes (the stand-in service's fixture for the suites that send).
template <class Base>
class AchatFixtureOn : public Base
{
protected:
    void SetUp() override
    {
        Base::SetUp();
        // Kept so that a test may shorten or empty either list; TearDown writes the saved values
        // back through the same references.
        m_loadDelays = AchatState::loadDelaysMs();
        m_retryDelays = AchatState::retryDelaysMs();
        Preferences &prefs = Preferences::instance();
        ASSERT_TRUE(prefs.setString(QStringLiteral("shopid"), QStringLiteral("shop-1")));
        ASSERT_TRUE(prefs.setString(QStringLiteral("token"), QStringLiteral("tok-secret-123")));
        ASSERT_TRUE(prefs.setString(QStringLiteral("boutique"), QStringLiteral("Boutique Awa")));
        ASSERT_TRUE(prefs.setString(QStringLiteral("ntel"), QStringLiteral("+221 77 123 45 67")));
        ASSERT_TRUE(prefs.setString(QStringLiteral("adresseb"), QStringLiteral("Rue 10, Médina, Dakar")));
        ASSERT_TRUE(prefs.setString(QStringLiteral("name"), QStringLiteral("Moussa Diop")));
        ASSERT_TRUE(prefs.setString(QStringLiteral("typebise"), QStringLiteral("1")));
    }

    void TearDown() override
    {
        // The window goes first, while the boxes and preferences its receipt reads are still as
        // the test left them.
        window.reset();
        AchatState::loadDelaysMs() = m_loadDelays;
        AchatState::retryDelaysMs() = m_retryDelays;
        Base::TearDown();
    }

    static std::shared_ptr<AllItem> addLine(const QString &vid, const QString &pid, const QString &nom,
                                            const QString &prix, const QString &quant)
    {
        auto item = std::make_shared<AllItem>();
        // Built from sale, product and name, so two lines that differ only in price or quantity
        // get the same id. The duplicate-line test relies on this.
        item->id = vid + QStringLiteral("-") + pid + QStringLiteral("-") + nom;
        item->vid = vid;
        item->pid = pid;
        item->nom = nom;
        item->prix = prix;
        item->quant = quant;
        EXPECT_TRUE(Boxes::getItems().value().add(item).ok());
        return item;
    }

    // The return's id comes from the product alone, so returns of p1 in two sales share the id
    // "r-p1" and only `vid` tells them apart.
    static void addReturn(const QString &vid, const QString &pid, const QString &quant)
    {
        auto r = std::make_shared<AllRetourItem>();
        r->id = QStringLiteral("r-") + pid;
        r->retourId = QStringLiteral("ret-1");
        r->vid = vid;
        r->pid = pid;
        r->nom = QStringLiteral("x");
        r->quant = quant;
        r->prix = QStringLiteral("0");
        r->typeString = QStringLiteral("NON_ENDOMMAGE");
        r->stockRestore = QStringLiteral("1");
        EXPECT_TRUE(Boxes::getRetourItems().value().add(r).ok());
    }

    // A stored sale; returns it and its key.
    static std::pair<std::shared_ptr<AllVente>, quint32> storeSale(const QString &vid, const QString &montant,
                                                                   const QString &mode = QStringLiteral("Cash"),
                                                                   const QString &motif = QString())
    {
        auto v = std::make_shared<AllVente>();
        v->vid = vid;
        v->date = QStringLiteral("2024-05-01 14:30");
        v->montant = montant;
        v->client = QStringLiteral("Particulier");
        v->type = QStringLiteral("1");
        v->recu = montant;
        v->auteur = QStringLiteral("tok-secret-123");
        v->mode = mode;
        v->cpar = QString();
        v->mtc = QStringLiteral("0");
        v->motif = motif;
        const auto added = Boxes::getVentes().value().add(v);
        EXPECT_TRUE(added.ok());
        // A failed add fails the test but does not stop it, and the key is then 0. The record
        // returned is the one handed to the box, so a test can go on changing its fields.
        return {v, added.ok() ? added.value() : 0u};
    }

    // Opens the receipt of `sale` over a first page.
    Achat *open(const AchatSale &sale, const QSize &size = QSize(1200, 1000))
    {
        // Each call replaces the window, so a test can open several receipts in turn; a pointer
        // got from an earlier one must not be used afterwards.
        window = std::make_unique<NavigatorWindow>(size);
        // The page underneath gives the receipt something to return to: closing it brings the
        // navigator back to depth 1.
        auto *home = new QLabel(QStringLiteral("Accueil"));
        home->setObjectName(QStringLiteral("homePage"));
        window->navigator->push(home);
        screen = new Achat(sale);
        window->navigator->push(screen);
        settle();
        return screen;
    }

    // Waits for the windows to come to rest, redraws the receipt, then runs the events the redraw
    // posted, so checks made next see the current widgets.
    void settle()
    {
        TestWait::windowsAtRest();
        if (screen)
            screen->redrawNow();
        QCoreApplication::processEvents();
    }

    template <typename T = QWidget>
    T *find(const QString &name) const
    {
        if (!screen)
            return nullptr;
        // A redraw can leave former widgets among the children, marked `tevoStale`. Those and the
        // hidden ones are passed over, so null means that nothing of that name is shown.
        for (T *w : screen->findChildren<T *>(name))
            if (w->isVisibleTo(screen) && !w->property("tevoStale").toBool())
                return w;
        return nullptr;
    }

    bool logged(const QString &part) const
    {
        for (const QString &line : this->logLines)
            if (line.contains(part))
                return true;
        return false;
    }

    QString text(const QString &name) const
    {
        auto *label = find<QLabel>(name);
        // A missing label gives a readable marker, so a comparison fails with the label's name
        // instead of reading through null.
        return label ? label->text() : QStringLiteral("<absent: %1>").arg(name);
    }

    std::unique_ptr<NavigatorWindow> window;
    // Turns null by itself when the receipt is destroyed, which is why `settle` and `find` test it
    // first.
    QPointer<Achat> screen;

private:
    QList<int> m_loadDelays, m_retryDelays;
};

using AchatFixture = AchatFixtureOn<BoxesFixture>;
