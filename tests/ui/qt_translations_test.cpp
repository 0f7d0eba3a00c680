#include "platform/qt_translations.h"
#include "support/grab.h"
#include "support/qt_print.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The translator the program installs at start, taken off again after each
// test so that no other test reads French where it expects Qt's English.
class QtTranslationsTest : public ::testing::Test
{
protected:
    void SetUp() override { m_translator = QtTranslations::installFrench(qApp); }
    void TearDown() override
    {
        if (m_translator) {
            QCoreApplication::removeTranslator(m_translator);
            delete m_translator;
        }
    }
    QTranslator *m_translator = nullptr;
};

} // namespace

// The file dialog the product photo, the receipt picture and the imports
// open is Qt's own: its texts come from Qt's French catalogue (Debian's
// qt6-translations-l10n).
TEST_F(QtTranslationsTest, theFileDialogAndTheStandardButtonsSpeakFrench)
{
    ASSERT_TRUE(QFileInfo::exists(QtTranslations::directory() + QStringLiteral("/qtbase_fr.qm")))
        << "qtbase_fr.qm is missing from " << QtTranslations::directory().toStdString()
        << ": install qt6-translations-l10n";
    ASSERT_NE(m_translator, nullptr);

    QFileDialog dialog(nullptr, QStringLiteral("Choisir une photo"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.resize(800, 500);
    dialog.show();
    auto *lookIn = dialog.findChild<QLabel *>(QStringLiteral("lookInLabel"));
    ASSERT_NE(lookIn, nullptr);
    EXPECT_EQ(lookIn->text(), QStringLiteral("Voir dans :"));
    auto *buttons = dialog.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    ASSERT_NE(buttons, nullptr);
    QStringList texts;
    for (QAbstractButton *button : buttons->buttons())
        texts << button->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("&Ouvrir"))) << texts.join(u'|').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("Annuler"))) << texts.join(u'|').toStdString();
    grabToPng(&dialog, QStringLiteral("qt_file_dialog_french"));

    QMessageBox box(QMessageBox::Question, QStringLiteral("Tevo"), QStringLiteral("?"),
                    QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(box.button(QMessageBox::Yes)->text(), QStringLiteral("&Oui"));
    EXPECT_EQ(box.button(QMessageBox::No)->text(), QStringLiteral("&Non"));
}
