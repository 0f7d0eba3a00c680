#pragma once

#include "platform/log.h"
#include "platform/preferences.h"
#include "platform/settings.h"
#include "registration/sign_in_answers.h"
#include "services/auth_service.h"
#include "services/socket/socket_service.h"
#include "support/grab.h"
#include "support/qt_print.h"
#include "support/at_rest.h"
#include "support/stand_in_fixture.h"
#include "ui/app_theme.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

// The home opened at the end of a sign-in talks to no socket.
class SilentSocket : public SocketService
{
public:
    void initialize(std::function<void()> done) override
    {
        if (done)
            done();
    }
    void emitCaisseSync(const QString &, const Json &, const QString &) override {}
};

// A window holding a navigator, the stand-in service with one known
// account, and short request limits.
class RegistrationFixture : public StandInFixture
{
protected:
    static constexpr const char *signatureValue = "tevocaiss";

    void SetUp() override
    {
        StandInFixture::SetUp();
        if (HasFatalFailure())
            return;
        AppTheme::resetForTests();
        qputenv("TEVO_SIGNATURE", signatureValue);
        Settings::instance().reload();
        SignInAnswers::setRequestTimeoutMsForTesting(600);
        AuthService::setTimeoutsMsForTesting(600, 600);
        SocketService::setInstance(&socket);
        ASSERT_TRUE(service->seed({{"signature", signatureValue}}));
    }

    void TearDown() override
    {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SocketService::setInstance(nullptr);
        SignInAnswers::setRequestTimeoutMsForTesting(0);
        AuthService::setTimeoutsMsForTesting(0, 0);
        qunsetenv("TEVO_SIGNATURE");
        AppTheme::resetForTests();
        StandInFixture::TearDown();
    }

    // A fresh window of `size` showing `page` as its first screen. Not at
    // rest: the sign-in screens grow in for over a second and take taps while
    // they do; what a test reads, it waits for.
    template <class Page>
    Page *show(Page *page, QSize size = QSize(1280, 800))
    {
        window.reset();
        window = std::make_unique<Navigator>();
        window->resize(size);
        window->push(page);
        window->show();
        QCoreApplication::processEvents();
        return page;
    }

    static void settle() { TestWait::windowsAtRest(); }

    template <class T = QWidget>
    T *find(const char *name) const
    {
        return window ? window->findChild<T *>(QString::fromLatin1(name)) : nullptr;
    }
    // The visible widget of that name on the top page or dialog.
    template <class T = QWidget>
    T *shown(const char *name) const
    {
        if (!window)
            return nullptr;
        for (T *w : window->findChildren<T *>(QString::fromLatin1(name))) {
            if (w->isVisibleTo(window.get()))
                return w;
        }
        return nullptr;
    }

    void click(const char *name)
    {
        (void)TestWait::until([&] { return shown<QPushButton>(name) != nullptr; }, 5000);
        auto *button = shown<QPushButton>(name);
        ASSERT_NE(button, nullptr) << name;
        ASSERT_TRUE(button->isEnabled()) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    }

    void type(const char *field, const QString &text)
    {
        auto *edit = shown<QLineEdit>(field);
        ASSERT_NE(edit, nullptr) << field;
        edit->setFocus();
        QTest::keyClicks(edit, text);
    }

    QString topName() const
    {
        QWidget *page = window ? window->currentPage() : nullptr;
        return page ? page->objectName() : QString();
    }

    QString dialogName() const
    {
        ModalLayer *layer = window ? window->topLayer() : nullptr;
        return layer && layer->content() && !layer->isClosing() ? layer->content()->objectName() : QString();
    }

    // A returning user with a security code and a shop, and a new one.
    void seedAccounts(const Json &shop = Json{{"id", "34"}, {"nom", "Boutique Awa"}, {"typebise", "1"}})
    {
        ASSERT_TRUE(service->seed(
            {{"accounts",
              {{"771234567", {{"nom", "Awa Diop"}, {"securityCode", "246810"}, {"id", "5"}, {"uid", "u-5"},
                              {"role", "4"}, {"shopid", "34"}}},
               {"781112233", {{"nom", "Moussa Ba"}, {"id", "6"}, {"uid", "u-6"}, {"role", "4"}, {"shopid", "34"}}}}},
             {"shopRecords", {{"34", shop}}}}));
    }

    void grabBoth(const QString &name)
    {
        for (int width : {1920, 800}) {
            window->resize(width, width == 1920 ? 1080 : 900);
            settle();
            ASSERT_FALSE(grabToPng(window.get(), name + QStringLiteral("_") + QString::number(width)).isEmpty());
        }
        window->resize(1280, 800);
        settle();
    }

    // No captured line carries a secret that went over the wire.
    void expectNoSecretLogged(const QStringList &secrets) const
    {
        for (const QString &line : logLines) {
            for (const QString &secret : secrets)
                EXPECT_FALSE(line.contains(secret)) << line.toStdString();
        }
    }

    SilentSocket socket;
    std::unique_ptr<Navigator> window;
};
