/*
 * Gives tests of the home a ready signed-in seller, an optional window, and two doubles that
 * record what the home sends to the socket and to the settings tab effects. SetUp stores the
 * preferences and installs the doubles; a test then adds records, adjusts preferences and calls
 * showHome, which builds the home from that state. Afterwards the test reads the home, the
 * navigator or the doubles. TearDown takes the window down before the doubles are removed, so the
 * order of its steps matters.
 */
#pragma once

#include "common/change_notifiers.h"
#include "home.h"
#include "home/home_navigation.h"
#include "home/settings_tab_effects.h"
#include "models/boxes.h"
#include "models/record_types.h"
#include "models/store/record_store.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "platform/settings.h"
#include "services/socket/socket_service.h"
#include "support/qt_print.h"
#include "support/at_rest.h"
#include "support/stand_in_fixture.h"
#include "support/test_env.h"
#include "support/test_store.h"
#include "ui/app_theme.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

// Records every "caisse_sync" the home sends.
class RecordingSocket : public SocketService
{
public:
    struct Event {
        QString action;
        Json caisse;
        QString shopId;
        bool beforeTheDisk = false; // the turn still held writes not on the disk
    };
    void emitCaisseSync(const QString &action, const Json &caisse, const QString &shopId) override
    {
        // inAction is read at the moment of the call, so the flag tells whether the event left
        // during a store action, whatever the store does before the test looks at it.
        events.push_back({action, caisse, shopId, RecordStore::instance().inAction()});
    }
    std::vector<Event> events;
};

// Keeps the last value given to each switch. Only the notification setter raises calls, so a test
// compares the count before and after a tap to see whether the effects ran again.
class RecordingTabEffects : public SettingsTabEffects
{
public:
    void setNotificationSettingsPageVisible(bool visible) override
    {
        notification = visible;
        ++calls;
    }
    void setTableOrdersSettingsPageVisible(bool visible) override { tableOrders = visible; }
    bool notification = false;
    bool tableOrders = false;
    int calls = 0;
};

// Every typed box open, a signed-in seller, the stand-in service (one per
// suite) and a window holding a navigator for the home.
class HomeFixture : public StandInFixture
{
protected:
    void SetUp() override
    {
        StandInFixture::SetUp();
        // A fatal assertion in the base only leaves the base's SetUp; without this check the lines
        // below would run on a half-prepared fixture.
        if (HasFatalFailure())
            return;
        AppTheme::resetForTests();
        prefs().setString(QStringLiteral("token"), QStringLiteral("tok-seller"));
        prefs().setString(QStringLiteral("uid"), QStringLiteral("u-1"));
        // The shop id is also the suffix of the per-shop switches: with "12" the tests set
        // "conventions_enabled_12".
        prefs().setString(QStringLiteral("shopid"), QStringLiteral("12"));
        prefs().setString(QStringLiteral("device"), QStringLiteral("{\"os\":\"Linux\"}"));
        prefs().setBool(QStringLiteral("otp_verified"), true);
        prefs().setString(QStringLiteral("myshop"), QStringLiteral("active"));
        SocketService::setInstance(&socket);
        SettingsTabEffects::setInstance(&effects);
    }

    void TearDown() override
    {
        // The window goes while both doubles are still installed. Objects released with
        // deleteLater need the explicit flush below, since no event loop runs here to delete them.
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SocketService::setInstance(nullptr);
        SettingsTabEffects::setInstance(nullptr);
        // A test that stops halfway through a simulated sync would otherwise leave the flag set
        // for the next one.
        Commons::syncInProgressNotifier().setValue(false);
        AppTheme::resetForTests();
        StandInFixture::TearDown();
    }

    // Shows a new home in a window of `size` and lets its first builds run.
    Home *showHome(const std::optional<QString> &typebise = std::nullopt, QSize size = QSize(1280, 800))
    {
        // Drops the previous window first, so a Home pointer from an earlier call must not be used
        // after this one.
        window.reset();
        window = std::make_unique<Navigator>();
        window->resize(size);
        auto *home = new Home(typebise);
        window->push(home);
        window->show();
        settle();
        return home;
    }

    static void settle() { TestWait::windowsAtRest(); }

    static std::shared_ptr<AllCaisse> addCaisse(const QString &cid, const QString &auteur, const QString &etat,
                                                const QString &commentaire = QStringLiteral("Ouverture de caisse"))
    {
        auto c = std::make_shared<AllCaisse>();
        c->cid = cid;
        c->auteur = auteur;
        c->datec = QStringLiteral("2026-01-02 08:00:00.000");
        for (auto *field : {&c->cash, &c->om, &c->wave, &c->paypal, &c->carte, &c->credit, &c->depense, &c->fond})
            *field = QStringLiteral("0");
        c->commentaire = commentaire;
        c->etat = etat;
        c->vcid = QString();
        // EXPECT and not ASSERT, because ASSERT needs a function returning void.
        EXPECT_TRUE(Boxes::getCaisses().value().add(c).ok());
        return c;
    }

    static std::shared_ptr<PointDeVente> addPointDeVente(const QString &id, const QString &name, const QString &address,
                                                         bool active = true)
    {
        auto p = std::make_shared<PointDeVente>();
        p->pointDeVenteId = id;
        p->name = name;
        p->address = address;
        p->isActive = active;
        p->createdAt = QStringLiteral("2026-01-01");
        p->updatedAt = QStringLiteral("2026-01-01");
        EXPECT_TRUE(Boxes::getPointDeVentes().value().put(StoreKey(id), p).ok());
        return p;
    }

    static void addProduct(const QString &pid, const QString &tpd)
    {
        auto p = std::make_shared<AllProduct>();
        p->pid = pid;
        p->nom = QStringLiteral("Article ") + pid;
        p->tpd = tpd;
        for (auto *field : {&p->upcean, &p->prix, &p->image, &p->shopid, &p->quant, &p->typec, &p->auteur})
            *field = QStringLiteral("0");
        const auto added = Boxes::getProducts().value().add(p);
        EXPECT_TRUE(added.ok()) << added.errorString().toStdString();
    }

    static QStringList entryLabels(Home *home)
    {
        QStringList labels;
        // Without a navigation the list is empty, so a comparison with expected labels fails
        // instead of crashing.
        if (!home->navigation())
            return labels;
        for (auto *entry : home->navigation()->entries())
            labels << entry->label();
        return labels;
    }

    // Both doubles are declared before the window: members are destroyed in reverse order, so the
    // window goes first here too.
    RecordingSocket socket;
    RecordingTabEffects effects;
    std::unique_ptr<Navigator> window;
};
