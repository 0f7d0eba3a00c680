/*
 * Drives OneFieldDialog with keys and clicks and checks when it hands its value over, when it
 * closes and with what result. priceSetup builds the same price dialog for both tests, and its
 * onAccept records each value in an Opened before judging it. The tests then compare that record
 * with the `finished` signals of the dialog. The first test runs a table of closing roads, the
 * second a refusal followed by an accepted value.
 */
#include "ui/forms/one_field_dialog.h"
#include "ui/modal_layer.h"
#include "support/qtry.h"
#include "ui/ui_fixture.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

struct Opened
{
    // Turns null when the dialog is destroyed, which is how the tests see that it is really gone.
    QPointer<ModalDialog> dialog;
    QStringList accepted;  // what onAccept was handed, in order
};

// The callback keeps the `opened` pointer, so that object must still exist whenever onAccept runs.
OneFieldDialog::Setup priceSetup(OneFieldDialog::Enter enter, Opened *opened)
{
    OneFieldDialog::Setup setup;
    setup.objectName = QStringLiteral("priceDialog");
    setup.title = QStringLiteral("Modifier le prix");
    setup.label = QStringLiteral("Prix (XOF)");
    setup.text = QStringLiteral("1500");
    setup.fieldName = QStringLiteral("priceField");
    setup.errorName = QStringLiteral("priceError");
    setup.cancel = {QStringLiteral("Annuler"), QStringLiteral("priceCancel"), Style::Button::Outlined};
    setup.accept = {QStringLiteral("Modifier"), QStringLiteral("priceOk"), Style::Button::Brand};
    setup.enter = enter;
    // An empty return accepts the value, any other text refuses it and is shown as the reason.
    // 1000 itself passes, and text that is no number counts as 0 and is refused.
    setup.onAccept = [opened](const QString &text) {
        opened->accepted << text;
        return text.toInt() >= 1000 ? QString() : QStringLiteral("Le prix ne peut pas être inférieur à 1000");
    };
    return setup;
}

} // namespace

// What the keys and the buttons do with a value the dialog takes: only the
// accept button (and Enter where the caller asked for it) hands the value
// over and closes with `true`; Cancel and a closing Enter close with no
// result and never hand it over.
TEST(OneFieldDialog, onlyTheAcceptRoadsHandTheValueOver)
{
    using Enter = OneFieldDialog::Enter;
    // `button` is read only when pressEnter is false. `result` is checked only for dialogs that
    // close.
    const struct {
        const char *name;
        Enter enter;
        bool pressEnter;  // else a click on `button`
        const char *button;
        bool handedOver;
        bool open;
        QVariant result;
    } cases[] = {
        {"Enter ignored", Enter::Ignored, true, "", false, true, QVariant()},
        {"Enter accepts", Enter::Accepts, true, "", true, false, QVariant(true)},
        {"Enter closes", Enter::Closes, true, "", false, false, QVariant()},
        {"accept button", Enter::Ignored, false, "priceOk", true, false, QVariant(true)},
        {"accept button, Enter closes", Enter::Closes, false, "priceOk", true, false, QVariant(true)},
        {"cancel button", Enter::Accepts, false, "priceCancel", false, false, QVariant()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        NavigatorWindow window;
        Opened opened;
        opened.dialog = OneFieldDialog::open(window.window.get(), priceSetup(c.enter, &opened));
        ASSERT_TRUE(opened.dialog);
        // Attached right after opening, before any input, so that no closing signal is missed.
        QSignalSpy finished(opened.dialog.data(), &ModalLayer::finished);
        auto *field = opened.dialog->findChild<QLineEdit *>(QStringLiteral("priceField"));
        ASSERT_TRUE(field);
        QTRY_VERIFY(field->hasFocus());
        // The field opens with 1500 in it; selecting everything makes the typed 2500 replace it.
        field->selectAll();
        QTest::keyClicks(field, QStringLiteral("2500"));
        if (c.pressEnter) {
            QTest::keyClick(field, Qt::Key_Return);
        } else {
            auto *button = opened.dialog->findChild<QPushButton *>(QString::fromLatin1(c.button));
            ASSERT_TRUE(button);
            QTest::mouseClick(button, Qt::LeftButton);
        }
        // Comparing the whole list also catches a value handed over twice.
        EXPECT_EQ(opened.accepted, c.handedOver ? QStringList{QStringLiteral("2500")} : QStringList());
        if (c.open) {
            // That nothing happens can only be seen over time, so the dialog is watched for 200
            // ms.
            EXPECT_STAYS(finished.isEmpty(), 200);
            EXPECT_TRUE(opened.dialog && opened.dialog->isVisible());
        } else {
            // The signal must have come by the time the key or click returns, while the dialog's
            // destruction may follow later and is waited for.
            ASSERT_EQ(finished.size(), 1);
            EXPECT_EQ(finished.at(0).at(0), c.result);
            QTRY_VERIFY(opened.dialog.isNull());
        }
    }
}

// A refused value keeps what the user typed in front of them with the
// reason; the next accepted one closes the dialog once.
TEST(OneFieldDialog, aRefusedValueStaysWithItsReasonUntilOneIsTaken)
{
    NavigatorWindow window;
    Opened opened;
    opened.dialog = OneFieldDialog::open(window.window.get(), priceSetup(OneFieldDialog::Enter::Accepts, &opened));
    ASSERT_TRUE(opened.dialog);
    QSignalSpy finished(opened.dialog.data(), &ModalLayer::finished);
    auto *field = opened.dialog->findChild<QLineEdit *>(QStringLiteral("priceField"));
    auto *error = opened.dialog->findChild<QLabel *>(QStringLiteral("priceError"));
    auto *ok = opened.dialog->findChild<QPushButton *>(QStringLiteral("priceOk"));
    ASSERT_TRUE(field && error && ok);
    EXPECT_FALSE(error->isVisible());

    field->clear();
    QTest::keyClicks(field, QStringLiteral("500"));
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), QStringLiteral("Le prix ne peut pas être inférieur à 1000"));
    EXPECT_EQ(field->text(), QStringLiteral("500"));
    EXPECT_TRUE(finished.isEmpty());

    field->clear();
    QTest::keyClicks(field, QStringLiteral("1200"));
    QTest::keyClick(field, Qt::Key_Return);
    // The refused 500 is in the list too, because onAccept sees every attempt. Only the accepted
    // 1200 leads to a `finished` signal.
    EXPECT_EQ(opened.accepted, (QStringList{QStringLiteral("500"), QStringLiteral("1200")}));
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished.at(0).at(0), QVariant(true));
}
