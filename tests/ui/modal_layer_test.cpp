/*
 * Opens dialogs and bottom sheets over a page, closes them in different ways and checks the result
 * they hand back. Closing by a button, by dismissal or by the navigator's pop emits finished at
 * once, while the layer itself is deleted later from the event loop. Layers are therefore held in
 * a QPointer, spied on before they close, and waited for with QTRY_VERIFY. Without a navigator the
 * layer covers the window instead.
 */
#include "support/grab.h"
#include "ui/modal_layer.h"
#include "ui/still_shown.h"
#include "ui_fixture.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QVariantAnimation>
#include <gtest/gtest.h>

namespace {

TEST(ModalDialog, ButtonClosesWithItsResult)
{
    NavigatorWindow w;
    QWidget *home = colourPage(QStringLiteral("home"), Qt::darkBlue);
    w.navigator->push(home);
    // The last string of each action is the object name by which its button is found below.
    QPointer<ModalDialog> dialog = ModalDialog::alert(
        home, QStringLiteral("Supprimer le produit ?"), QStringLiteral("Cette action est définitive."),
        {{QStringLiteral("Annuler"), false, false, QStringLiteral("cancelButton")},
         {QStringLiteral("Supprimer"), true, true, QStringLiteral("confirmButton")}});
    ASSERT_FALSE(dialog.isNull());
    QSignalSpy finished(dialog.data(), &ModalLayer::finished);
    EXPECT_EQ(dialog->findChild<QLabel *>(QStringLiteral("dialogTitle"))->text(),
              QStringLiteral("Supprimer le produit ?"));
    auto *surface = dialog->findChild<QWidget *>(QStringLiteral("modalDialog"));
    ASSERT_NE(surface, nullptr);
    EXPECT_GE(surface->width(), 280);
    EXPECT_LE(surface->width(), 560);
    // The window is 800 wide. QRect::center rounds down, so a centred surface 400 wide, spanning
    // 200 to 599, reports 399; hence the tolerance of 1.
    EXPECT_NEAR(surface->geometry().center().x(), 400, 1);
    EXPECT_FALSE(grabToPng(w.window.get(), QStringLiteral("modal_dialog")).isEmpty());

    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("confirmButton")), Qt::LeftButton);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).toBool(), true);
    // The result is already out while the dialog still exists in its closing state.
    EXPECT_TRUE(dialog->isClosing());
    QTRY_VERIFY(dialog.isNull());
}

TEST(ModalDialog, BarrierAndEscapeDismissOnlyWhenAllowed)
{
    for (const bool dismissible : {true, false}) {
        // Each of the four combinations gets a fresh window, so a dialog that refused to close
        // cannot affect the next round.
        for (const bool byEscape : {true, false}) {
            NavigatorWindow w;
            QWidget *home = colourPage(QStringLiteral("home"), Qt::darkBlue);
            w.navigator->push(home);
            QPointer<ModalDialog> dialog =
                ModalDialog::alert(home, QStringLiteral("Titre"), QStringLiteral("Texte"), {}, dismissible);
            QSignalSpy finished(dialog.data(), &ModalLayer::finished);
            // The point (5, 5) is on the barrier: even the widest surface, 560 in 800, starts at x
            // = 120.
            if (byEscape)
                QTest::keyClick(dialog.data(), Qt::Key_Escape);
            else
                QTest::mouseClick(dialog.data(), Qt::LeftButton, {}, QPoint(5, 5));
            EXPECT_EQ(finished.count(), dismissible ? 1 : 0) << dismissible << byEscape;
            if (dismissible) {
                // A dismissal carries an invalid QVariant. Callers must test isValid(), because
                // toBool() on it gives false, just as a real "no" would.
                EXPECT_FALSE(finished.at(0).at(0).isValid());
            } else {
                EXPECT_TRUE(dialog->isVisible());
            }
        }
    }
}

TEST(ModalDialog, BarrierTakesClicksMeantForThePageBelow)
{
    NavigatorWindow w;
    QWidget *home = colourPage(QStringLiteral("home"), Qt::darkBlue);
    auto *button = new QPushButton(QStringLiteral("Payer"), home);
    button->setGeometry(10, 10, 100, 30);
    w.navigator->push(home);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&clicks] { ++clicks; });
    // Opened as not dismissible, so a click on the barrier cannot close it.
    ModalDialog::alert(home, QStringLiteral("Titre"), QString(), {}, false);
    QTest::mouseClick(w.window.get(), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(clicks, 0);
}

TEST(ModalDialog, WithoutNavigatorOpensOverTheWindow)
{
    QWidget window;
    window.resize(500, 400);
    auto *inner = new QWidget(&window);
    window.show();
    ModalDialog *dialog = ModalDialog::open(inner, new QLabel(QStringLiteral("Contenu")));
    ASSERT_NE(dialog, nullptr);
    // The parent is the top-level window, not the widget passed in, so the layer covers the whole
    // window.
    EXPECT_EQ(dialog->parentWidget(), &window);
    EXPECT_EQ(dialog->geometry(), window.rect());
    window.resize(700, 500);
    // The layer has to follow its window's size, otherwise part of the page would be left
    // uncovered after a resize.
    QTRY_COMPARE(dialog->geometry(), window.rect());
    // Starting from the content, of() finds the layer that holds it.
    EXPECT_EQ(ModalLayer::of(dialog->content()), dialog);
}

TEST(BottomSheet, RisesFromTheBottomEdge)
{
    NavigatorWindow w;
    QWidget *home = colourPage(QStringLiteral("home"), Qt::darkBlue);
    w.navigator->push(home);
    auto *content = new QLabel(QStringLiteral("Choisir un mode de paiement"));
    content->setMinimumHeight(200);
    QPointer<BottomSheet> sheet = BottomSheet::open(home, content);
    ASSERT_FALSE(sheet.isNull());
    auto *surface = sheet->findChild<QWidget *>(QStringLiteral("bottomSheet"));
    auto *enter = sheet->findChild<QVariantAnimation *>(QStringLiteral("bottomSheetEnter"));
    ASSERT_NE(enter, nullptr);
    EXPECT_EQ(enter->duration(), 250);
    // Pausing stops the clock, so the positions checked next depend only on the time set by hand.
    enter->pause();
    enter->setCurrentTime(0);
    // At the start the top of the sheet lies on the lower edge, so none of it is in view.
    EXPECT_EQ(surface->y(), sheet->height());
    enter->setCurrentTime(250);
    EXPECT_EQ(surface->geometry().bottom(), sheet->rect().bottom());
    EXPECT_EQ(surface->width(), 640);
    EXPECT_GE(surface->height(), 200);
    // The height is capped at 9/16 of the layer: with 600 pixels, integer division gives 337, well
    // above the 200 the content asks for.
    EXPECT_LE(surface->height(), sheet->height() * 9 / 16);
    EXPECT_FALSE(grabToPng(w.window.get(), QStringLiteral("bottom_sheet")).isEmpty());

    QSignalSpy finished(sheet.data(), &ModalLayer::finished);
    // pop succeeds although home is the only page, because the open sheet takes it. The depth
    // therefore stays at 1.
    ASSERT_TRUE(w.navigator->pop(QStringLiteral("wave")));
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).toString(), QStringLiteral("wave"));
    // The content counts as no longer shown as soon as the sheet closes, before it is deleted.
    EXPECT_FALSE(StillShown::isShown(content));
    QTRY_VERIFY(sheet.isNull());
    EXPECT_EQ(w.navigator->depth(), 1);
}

} // namespace
