#include "achat_fixture.h"

#include "support/grab.h"
#include "support/qtry.h"
#include "support/test_env.h"
#include "support/theme_check.h"

#include <QApplication>
#include <QDir>
#include <QHash>
#include <QPushButton>

namespace {

class AchatThemeTest : public AchatFixture
{
protected:
    void TearDown() override
    {
        AchatFixture::TearDown();
        qApp->setStyleSheet(QString());
        qApp->setPalette(QPalette());
        AppTheme::resetForTests();
    }

    static const char *modeName(ThemeMode mode) { return mode == ThemeMode::Dark ? "dark" : "light"; }

    // The window as the user sees it: every text of `shown` readable (the
    // window itself, or the sheet laid over it: what lies under a sheet's
    // veil is meant to fade), and the window's picture.
    void expectReadable(QWidget *shown, const QString &picture)
    {
        ASSERT_TRUE(shown);
        QWidget *root = shown->window();
        TestWait::settleAnimations(root);
        const QStringList unreadable = unreadableTexts(shown);
        EXPECT_TRUE(unreadable.isEmpty()) << picture.toStdString() << ":\n" << unreadable.join('\n').toStdString();
        EXPECT_FALSE(grabToPng(root, picture).isEmpty());
    }

    QWidget *inWindow(const QString &name) const
    {
        for (QWidget *w : window->window->findChildren<QWidget *>(name))
            if (w->isVisible())
                return w;
        return nullptr;
    }

    // The colour most of an image holds.
    static QRgb mostOf(const QImage &image)
    {
        QHash<QRgb, int> counts;
        const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < rgb.height(); y += 2)
            for (int x = 0; x < rgb.width(); x += 2)
                ++counts[rgb.pixel(x, y)];
        QRgb most = 0;
        int best = -1;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            if (it.value() > best)
                best = it.value(), most = it.key();
        return most;
    }
};

// The receipt of each kind of sale, its menu, its print options and its
// return dialog read in both modes.
TEST_F(AchatThemeTest, receiptReadsInBothModes)
{
    ASSERT_TRUE(Preferences::instance().setBool("qrcode_marchand_enabled_shop-1", true));
    addLine("3101", "p1", "Sac de riz 25 kg", "10000", "1");
    addLine("3101", "p2", "Huile 5 L", "4500", "2");
    addReturn("3101", "p2", "1");
    addLine("3102", "p1", "Savon", "2000", "1");
    addLine("3103", "p1", "Téléphone usagé", "0", "1");
    auto [cancelled, key] = storeSale("3102", "2000", "Carte", QStringLiteral("Vente annulée"));
    (void)cancelled;
    (void)key;
    struct Case {
        const char *name;
        Json sale;
    };
    const QList<Case> cases{
        {"achat", Json{{"vid", "3101"}, {"montant", "22420"}, {"recu", "25000"}, {"mode", "Carte"}, {"nom", "Aminata Ba"},
                       {"url_paiement", "https://pay.example/stripe/checkout/cs_3101"}}},
        {"achat_cancelled", Json{{"vid", "3102"}, {"montant", "2000"}, {"mode", "Carte"},
                                 {"payment_error", "Erreur serveur: Stripe\\Stripe not loaded"}}},
        {"achat_barter", Json{{"vid", "3103"}, {"mode", "Troc"}, {"mtc", "-2000"}}},
        {"achat_credit", Json{{"vid", "3104"}, {"montant", "5000"}, {"recu", "3000"}, {"mode", "Wave"}, {"type", "2"},
                              {"url_paiement", "https://pay.wave.com/c/3104"}}},
    };
    for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
        SCOPED_TRACE(modeName(mode));
        applyThemeForTest(mode);
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            open(AchatSale::fromMap(c.sale));
            expectReadable(window->window.get(), QStringLiteral("%1_%2").arg(QLatin1String(c.name), QLatin1String(modeName(mode))));
        }

        open(AchatSale::fromMap(cases.first().sale));
        QTest::mouseClick(find<QPushButton>("achatMoreButton"), Qt::LeftButton);
        QTRY_VERIFY(screen->findChild<QFrame *>("achatActionsMenu") != nullptr);
        auto *menu = screen->findChild<QFrame *>("achatActionsMenu");
        expectReadable(menu, QStringLiteral("achat_menu_%1").arg(QLatin1String(modeName(mode))));
        menu->close();

        screen->handleImprimer();
        QTRY_VERIFY(inWindow(QStringLiteral("printOptionsSheet")) != nullptr);
        expectReadable(inWindow(QStringLiteral("printOptionsSheet")), QStringLiteral("achat_print_options_%1").arg(QLatin1String(modeName(mode))));
        QTest::mouseClick(qobject_cast<QPushButton *>(inWindow(QStringLiteral("printOptionsCancel"))), Qt::LeftButton);
        QTRY_VERIFY(inWindow(QStringLiteral("printOptionsSheet")) == nullptr);

        screen->handleReturn();
        QTRY_VERIFY(inWindow(QStringLiteral("returnDialog")) != nullptr);
        QTest::mouseClick(qobject_cast<QAbstractButton *>(inWindow(QStringLiteral("returnSelect0"))), Qt::LeftButton);
        expectReadable(inWindow(QStringLiteral("returnDialog")), QStringLiteral("achat_return_%1").arg(QLatin1String(modeName(mode))));
    }
}

// A redraw keeps the card and its widgets and shows what changed: a line
// returned since is marked, the totals follow; the other line and the
// header are the very widgets they were.
TEST_F(AchatThemeTest, redrawKeepsTheCardAndUpdatesWhatChanged)
{
    addLine("3201", "p1", "Sac de riz 25 kg", "10000", "1");
    addLine("3201", "p2", "Huile 5 L", "4500", "2");
    open(AchatSale::fromMap(Json{{"vid", "3201"}, {"montant", "19000"}, {"recu", "19000"}, {"mode", "Cash"}}));
    QWidget *card = screen->receiptCard();
    ASSERT_TRUE(card);
    const QList<QFrame *> lines = card->findChildren<QFrame *>("cardLine");
    ASSERT_EQ(lines.size(), 2);
    QLabel *shop = find<QLabel>("cardShopName");
    QLabel *total = find<QLabel>("cardTotal");
    ASSERT_TRUE(shop && total);
    EXPECT_EQ(total->text(), QStringLiteral("19.000 XOF"));
    const int draws = screen->drawCount();

    addReturn("3201", "p2", "1");
    QTRY_VERIFY(screen->drawCount() > draws);
    EXPECT_EQ(screen->receiptCard(), card);
    EXPECT_EQ(find<QLabel>("cardShopName"), shop);
    EXPECT_EQ(find<QLabel>("cardTotal"), total);
    EXPECT_EQ(total->text(), QStringLiteral("14.500 XOF"));
    const QList<QFrame *> after = card->findChildren<QFrame *>("cardLine");
    ASSERT_EQ(after.size(), 2);
    EXPECT_TRUE(after.contains(lines.at(0))) << "the line that did not change is the same block";
    EXPECT_FALSE(lines.at(0)->property("returned").toBool());
    QFrame *returned = after.at(0) == lines.at(0) ? after.at(1) : after.at(0);
    EXPECT_TRUE(returned->property("returned").toBool());
    // The new line's widgets are shown by its layout on the next turn of the
    // event loop (Qt posts the show), which the draw may have ended.
    QTRY_COMPARE(text("cardLineReturned"), QStringLiteral("Retourné: 1"));

    // A draw with nothing new changes no widget.
    screen->redrawNow();
    EXPECT_EQ(card->findChildren<QFrame *>("cardLine"), after);
}

// The shared picture of the card is paper in both modes: in the dark, the
// card on screen is dark and its picture is white.
TEST_F(AchatThemeTest, sharedPictureIsPaperInBothModes)
{
    addLine("3301", "p1", "Savon", "2000", "1");
    for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
        SCOPED_TRACE(modeName(mode));
        applyThemeForTest(mode);
        open(AchatSale::fromMap(Json{{"vid", "3301"}, {"montant", "2000"}}));
        ASSERT_TRUE(screen->receiptCard());
        EXPECT_EQ(QColor(mostOf(screen->receiptCard()->grab().toImage())), AppTheme::color(ColorRole::Surface, mode));
        const QImage picture = screen->receiptPicture(1.0);
        ASSERT_FALSE(picture.isNull());
        EXPECT_EQ(picture.width(), screen->receiptCard()->width());
        EXPECT_EQ(QColor(mostOf(picture)), AppTheme::printColor(PrintRole::Paper));
        grabToPng(screen->receiptCard(), QStringLiteral("achat_card_%1").arg(QLatin1String(modeName(mode))));
        picture.save(QDir(TestEnv::outputDir()).filePath(QStringLiteral("achat_picture_%1.png").arg(QLatin1String(modeName(mode)))));
    }
}

} // namespace
