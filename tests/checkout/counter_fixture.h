#pragma once

#include "checkout_fixture.h"

#include "ui/navigator.h"
#include "support/at_rest.h"
#include "ui/ui_fixture.h"
#include "vente/vente.h"
#include "vente/vente_providers.h"
#include "vente/vente_state.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <memory>

// A counter opened above a home page in a shown window, with the helpers
// that drive its cart and payment panel.
class CounterFixture : public CheckoutFixture
{
protected:
    void SetUp() override
    {
        CheckoutFixture::SetUp();
        resetHolders();
    }
    void TearDown() override
    {
        screen = nullptr;
        window.reset();
        resetHolders();
        CheckoutFixture::TearDown();
    }
    // The holders outlive every counter: a tab save still pending from an
    // earlier counter must not land in this test's preferences.
    static void resetHolders()
    {
        const VenteState::Holders holders = Vente::fallbackHolders();
        holders.vente->clearSavedTabs();
        holders.ui->resetForShopChange();
        holders.cart->clear();
    }

    void open(const QSize &size = QSize(1400, 900))
    {
        window = std::make_unique<NavigatorWindow>(size);
        auto *home = new QLabel(QStringLiteral("Accueil"));
        home->setObjectName(QStringLiteral("homePage"));
        window->navigator->push(home);
        screen = new Vente(false);
        window->navigator->push(screen);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->state().tabs().empty(); }, 3000));
        settle();
    }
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
        for (T *w : window->window->findChildren<T *>(name))
            if (w->isVisible())
                return w;
        return nullptr;
    }
    void click(QWidget *w)
    {
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(w->isEnabled()) << w->objectName().toStdString();
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        settle();
    }
    void fillCart(const Json &lines)
    {
        screen->state().currentTab().selected = CartLine::readAll(lines);
        screen->state().syncCartNotifierAndUi();
        settle();
    }
    void typeRecu(const QString &text)
    {
        auto *field = find<QLineEdit>("montantRecuField");
        ASSERT_TRUE(field);
        field->selectAll();
        field->del();
        QTest::keyClicks(field, text);
        settle();
    }

    // "Régler", then the payment sheet's cash card.
    void payInCash()
    {
        click(find<QPushButton>("reglerButton"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return find("paymentSheet") != nullptr; }, 2000));
        TestWait::settleAnimations(window->window.get());
        click(find<QPushButton>("paymentCardCash"));
    }

    // A credit's due date, shown before the sale is recorded: taken as proposed.
    void confirmDueDate()
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return find("creditDueDateDialog") != nullptr; }, 3000));
        TestWait::settleAnimations(window->window.get());
        click(find<QPushButton>("creditDueConfirm"));
    }

    std::unique_ptr<NavigatorWindow> window;
    // The navigator deletes the counter when a sale closes it.
    QPointer<Vente> screen;
};
