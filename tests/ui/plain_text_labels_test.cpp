#include "platform/direction_controls.h"
#include "ui/card_label.h"
#include "ui/plain_text_labels.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

// A reason, a name or a note typed by a user is shown as typed: the text
// of a label that did not ask for rich text is never read as markup, even
// when it is set after the label is on screen.
TEST(PlainTextLabels, dataIsShownAsWrittenAndOurOwnMarkupStaysRich)
{
    PlainTextLabels::install(qApp);
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *reason = new QLabel(QStringLiteral("<b>Loyer</b> & co"), &window);
    auto *later = new QLabel(&window);
    QLabel *ours = richLabel(QStringLiteral("<b>Client</b>"), &window);
    QLabel *card = richCardLabel(QStringLiteral("<b>%1</b>").arg(QStringLiteral("<i>x</i>").toHtmlEscaped()), QString(), &window);
    for (QLabel *label : {reason, later, ours, card})
        layout->addWidget(label);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    later->setText(QStringLiteral("<font color=red>Note</font>"));

    EXPECT_EQ(reason->textFormat(), Qt::PlainText);
    EXPECT_EQ(later->textFormat(), Qt::PlainText);
    EXPECT_EQ(reason->text(), QStringLiteral("<b>Loyer</b> & co"));
    EXPECT_EQ(ours->textFormat(), Qt::RichText);
    EXPECT_EQ(card->textFormat(), Qt::RichText);
    // The plain label is as wide as its tags drawn as text, wider than the bold word alone.
    QLabel bold(QStringLiteral("Loyer & co"));
    bold.setTextFormat(Qt::PlainText);
    EXPECT_GT(reason->sizeHint().width(), bold.sizeHint().width());
}

TEST(PlainTextLabels, aMessageBoxShowsItsTextAsWritten)
{
    PlainTextLabels::install(qApp);
    QMessageBox box(QMessageBox::Information, QStringLiteral("Dépense"), QStringLiteral("<b>Loyer</b> supprimé"));
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
}

// "abc\u202edcba" would read "abcabcd": direction controls in a name never
// reach the screen, whether the text was set before or after the label
// was shown.
TEST(PlainTextLabels, directionControlsInNamesAreNotShown)
{
    PlainTextLabels::install(qApp);
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *before = new QLabel(QStringLiteral("abc") + QChar(0x202E) + QStringLiteral("dcba"), &window);
    auto *later = new QLabel(&window);
    layout->addWidget(before);
    layout->addWidget(later);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    later->setText(QChar(0x2067) + QStringLiteral("Riz") + QChar(0x200F) + QChar(0x2069) + QStringLiteral(" 5 kg"));
    EXPECT_EQ(before->text(), QStringLiteral("abcdcba"));
    QTRY_COMPARE_WITH_TIMEOUT(later->text(), QStringLiteral("Riz 5 kg"), 5000);
    EXPECT_EQ(DirectionControls::removed(QStringLiteral("a") + QChar(0x061C) + QChar(0x200E) + QChar(0x202A)
                                         + QChar(0x2066) + QStringLiteral("é")),
              QStringLiteral("aé"));
}
