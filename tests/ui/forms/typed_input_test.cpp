#include "ui/forms/form_keys.h"
#include "ui/forms/typed_input.h"
#include "ui/modal_layer.h"
#include "ui/ui_fixture.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// A form as the new appointment and the new member are: a name, a
// drop-down and its action, in a sheet.
struct SheetForm
{
    QWidget *form = new QWidget;
    QLineEdit *name = new QLineEdit(form);
    QLineEdit *search = new QLineEdit(form);
    QComboBox *choice = new QComboBox(form);
    QPushButton *save = new QPushButton(QStringLiteral("Enregistrer"), form);

    SheetForm()
    {
        form->setObjectName(QStringLiteral("sheetForm"));
        name->setObjectName(QStringLiteral("nameField"));
        search->setObjectName(QStringLiteral("memberSearchField"));
        choice->setObjectName(QStringLiteral("roleBox"));
        choice->addItems({QStringLiteral("Coiffeur(se)"), QStringLiteral("Gérant")});
        auto *layout = new QVBoxLayout(form);
        for (QWidget *w : {static_cast<QWidget *>(name), static_cast<QWidget *>(search), static_cast<QWidget *>(choice),
                           static_cast<QWidget *>(save)})
            layout->addWidget(w);
        FormKeys::Setup keys;
        keys.fields = {name, search, choice};
        keys.action = save;
        FormKeys::install(form, keys);
    }
};

QPushButton *question(QWidget *root)
{
    return root->findChild<QPushButton *>(QStringLiteral("keepTypingButton"));
}

} // namespace

// Escape closes the innermost thing open: the drop-down's list, not the
// sheet that holds it.
TEST(TypedInput, escapeInADropDownClosesTheListAlone)
{
    NavigatorWindow w;
    w.navigator->push(colourPage(QStringLiteral("home"), Qt::darkBlue));
    SheetForm f;
    QPointer<BottomSheet> sheet = BottomSheet::open(w.navigator, f.form, true, true);
    ASSERT_FALSE(sheet.isNull());
    f.choice->setFocus();
    f.choice->showPopup();
    QAbstractItemView *list = f.choice->view();
    QTRY_VERIFY(list->isVisible());
    QTest::keyClick(list, Qt::Key_Escape);
    QTRY_VERIFY(!list->isVisible());
    EXPECT_FALSE(sheet.isNull());
    EXPECT_FALSE(sheet->isClosing());
}

// The keyboard alone: Tab walks the fields, Escape on typed data asks, and
// the question's own Escape or Enter keeps what was typed; "Abandonner"
// drops it. A form with nothing typed (or a search only) closes at once.
TEST(TypedInput, aSheetWithTypedDataAsksBeforeItIsDropped)
{
    NavigatorWindow w;
    w.navigator->push(colourPage(QStringLiteral("home"), Qt::darkBlue));
    const struct {
        const char *name;
        Qt::Key answer; // how the question is answered
        bool dropped;
    } cases[] = {
        {"Escape keeps", Qt::Key_Escape, false},
        {"Enter keeps", Qt::Key_Return, false},
        {"Abandonner drops", Qt::Key_Tab, true}, // Tab to "Abandonner", then Enter
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SheetForm f;
        QPointer<BottomSheet> sheet = BottomSheet::open(w.navigator, f.form, true, true);
        ASSERT_FALSE(sheet.isNull());
        f.name->setFocus();
        QTest::keyClicks(f.name, QStringLiteral("Awa Diop"));
        QTest::keyClick(f.name, Qt::Key_Escape);
        QPushButton *keep = nullptr;
        QTRY_VERIFY((keep = question(w.window.get())) != nullptr);
        EXPECT_FALSE(sheet->isClosing());
        QTRY_COMPARE(QApplication::focusWidget() ? QApplication::focusWidget() : w.window->focusWidget(),
                     static_cast<QWidget *>(keep));
        QWidget *at = keep;
        if (c.answer == Qt::Key_Tab) {
            QTest::keyClick(at, Qt::Key_Tab);
            at = w.window->focusWidget();
            ASSERT_EQ(at->objectName(), QStringLiteral("dropTypingButton"));
            QTest::keyClick(at, Qt::Key_Return);
        } else {
            QTest::keyClick(at, c.answer);
        }
        QTRY_VERIFY(question(w.window.get()) == nullptr);
        if (c.dropped) {
            QTRY_VERIFY(sheet.isNull() || sheet->isClosing());
        } else {
            EXPECT_FALSE(sheet.isNull());
            EXPECT_EQ(f.name->text(), QStringLiteral("Awa Diop"));
            sheet->done();
        }
        QTRY_VERIFY(sheet.isNull());
    }

    // Nothing typed but a search: Escape closes at once.
    SheetForm f;
    QPointer<BottomSheet> sheet = BottomSheet::open(w.navigator, f.form, true, true);
    f.search->setFocus();
    QTest::keyClicks(f.search, QStringLiteral("awa"));
    QTest::keyClick(f.search, Qt::Key_Escape);
    QTRY_VERIFY(sheet.isNull());
    EXPECT_EQ(question(w.window.get()), nullptr);
}

// A page holding typed data asks as a sheet does before Escape takes it off.
TEST(TypedInput, aPageWithTypedDataAsksBeforeEscapeLeavesIt)
{
    NavigatorWindow w;
    w.navigator->push(colourPage(QStringLiteral("home"), Qt::darkBlue));
    SheetForm f;
    w.navigator->push(f.form);
    QTRY_VERIFY(f.name->isVisible());
    f.name->setFocus();
    QTest::keyClicks(f.name, QStringLiteral("Rendez-vous de 9 h"));
    QTest::keyClick(f.name, Qt::Key_Escape);
    QPushButton *keep = nullptr;
    QTRY_VERIFY((keep = question(w.window.get())) != nullptr);
    EXPECT_EQ(w.navigator->currentPage(), f.form);
    QTest::mouseClick(w.window->findChild<QPushButton *>(QStringLiteral("dropTypingButton")), Qt::LeftButton);
    QTRY_COMPARE(w.navigator->depth(), 1);
}
