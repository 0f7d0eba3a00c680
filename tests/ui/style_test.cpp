#include "support/grab.h"
#include "support/theme_check.h"
#include "ui/amount_label.h"
#include "ui/app_theme.h"
#include "ui/card.h"
#include "ui/style.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>

namespace {

class StyleLook : public ::testing::Test
{
protected:
    void SetUp() override { AppTheme::resetForTests(); }
    void TearDown() override
    {
        qApp->setStyleSheet(QString());
        qApp->setPalette(QPalette());
        AppTheme::resetForTests();
    }

    // A small page of the look: a card holding a title, a secondary text,
    // an amount and a primary button, on the page background.
    std::unique_ptr<QWidget> page()
    {
        auto root = std::make_unique<QWidget>();
        root->resize(360, 260);
        Style::setSurface(root.get(), Style::Surface::Page);
        auto *column = new QVBoxLayout(root.get());
        auto *card = new Card(root.get());
        card->setObjectName(QStringLiteral("card"));
        auto *inside = new QVBoxLayout(card);
        inside->addWidget(Style::label(QStringLiteral("Ventes du jour"), Style::Tone::Text, 16, Style::Weight::Bold, card));
        inside->addWidget(Style::label(QStringLiteral("3 ventes"), Style::Tone::Secondary, 13, Style::Weight::Normal, card));
        auto *amount = new AmountLabel(card, AmountLabel::Kind::BySign);
        amount->setObjectName(QStringLiteral("amount"));
        amount->setAmount(-12500);
        inside->addWidget(amount);
        inside->addWidget(Style::button(QStringLiteral("Encaisser"), Style::Button::Primary, card));
        column->addWidget(card);
        root->show();
        QApplication::processEvents();
        return root;
    }
};

// The same page in both modes: the card and the page take the surface and
// background of the mode, every text reads on them.
TEST_F(StyleLook, aPageOfTheLookReadsInBothModes)
{
    for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
        SCOPED_TRACE(mode == ThemeMode::Dark ? "dark" : "light");
        applyThemeForTest(mode);
        auto root = page();
        const QImage picture = root->grab().toImage();
        auto *card = root->findChild<QWidget *>(QStringLiteral("card"));
        const QPoint inCard = card->geometry().topLeft() + QPoint(card->width() - 8, card->height() / 2);
        EXPECT_EQ(picture.pixelColor(inCard), AppTheme::color(ColorRole::Surface, mode));
        EXPECT_EQ(picture.pixelColor(2, 2), AppTheme::color(ColorRole::Background, mode));
        EXPECT_TRUE(unreadableTexts(root.get()).isEmpty()) << unreadableTexts(root.get()).join('\n').toStdString();
        auto *amount = root->findChild<AmountLabel *>(QStringLiteral("amount"));
        EXPECT_EQ(amount->text(), QStringLiteral("-12.500 F"));
        EXPECT_EQ(amount->property("tone").toString(), QStringLiteral("expense"));
        EXPECT_FALSE(grabToPng(root.get(), mode == ThemeMode::Dark ? "style_page_dark" : "style_page_light").isEmpty());
    }
}

// The check itself: a text painted white on a white panel is reported, a
// readable one is not.
TEST_F(StyleLook, unreadableTextsFindsWhiteOnWhite)
{
    QWidget root;
    root.resize(300, 100);
    root.setAutoFillBackground(true);
    QPalette white;
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::WindowText, Qt::white);
    root.setPalette(white);
    auto *hidden = new QLabel(QStringLiteral("Total"), &root);
    hidden->setObjectName(QStringLiteral("hidden"));
    hidden->setGeometry(10, 10, 120, 30);
    auto *shown = new QLabel(QStringLiteral("Reste"), &root);
    shown->setGeometry(150, 10, 120, 30);
    QPalette ink = white;
    ink.setColor(QPalette::WindowText, Qt::black);
    shown->setPalette(ink);
    root.show();
    QApplication::processEvents();
    const QStringList found = unreadableTexts(&root);
    ASSERT_EQ(found.size(), 1) << found.join('\n').toStdString();
    EXPECT_TRUE(found.first().contains(QStringLiteral("QLabel#hidden")));
}

// The check itself on rounded shapes: the page showing through the
// corners of a pill is not its text's ink, so white text on a pale pill is
// reported on a dark page; white on a deep fill and a short text in the
// corner of a tall rounded panel still read.
TEST_F(StyleLook, unreadableTextsLooksAtTheInkNotAtThePageInTheCorners)
{
    applyThemeForTest(ThemeMode::Dark);
    QWidget root;
    root.resize(420, 220);
    Style::setSurface(&root, Style::Surface::Page);
    struct Case {
        const char *name;
        QColor fill;
        QSize size;
        int radius;
        bool reported;
    };
    const Case cases[] = {
        {"palePill", QColor(0xDC, 0xE8, 0xF5), {160, 36}, 18, true},
        {"paleRounded", QColor(0xF1, 0xF4, 0xFA), {160, 44}, 10, true},
        {"deepPill", QColor(0x15, 0x65, 0xC0), {160, 36}, 18, false},
        {"deepPanel", QColor(0x15, 0x65, 0xC0), {160, 120}, 24, false},
    };
    int y = 10, x = 10;
    for (const Case &c : cases) {
        QWidget *w = nullptr;
        if (c.size.height() > 60) {
            auto *l = new QLabel(QStringLiteral("Nouveau"), &root);
            l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            l->setContentsMargins(10, 8, 0, 0);
            w = l;
        } else {
            w = new QPushButton(QStringLiteral("Encaisser"), &root);
        }
        w->setObjectName(QString::fromLatin1(c.name));
        Style::setColors(w, Qt::white, c.fill, c.radius);
        w->setGeometry(QRect(QPoint(x, y), c.size));
        y += c.size.height() + 10;
        if (y > 150)
            y = 10, x = 220;
    }
    root.show();
    QApplication::processEvents();
    const QStringList found = unreadableTexts(&root);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const bool reported = !found.filter(QLatin1Char('#') + QString::fromLatin1(c.name) + QLatin1Char(' ')).isEmpty();
        EXPECT_EQ(reported, c.reported) << found.join('\n').toStdString();
    }
    EXPECT_FALSE(grabToPng(&root, "check_rounded_dark").isEmpty());
}

// A tone set again on a shown widget shows at once.
TEST_F(StyleLook, aToneChangedOnAShownLabelRepaintsInIt)
{
    applyThemeForTest(ThemeMode::Light);
    QWidget root;
    root.resize(200, 60);
    Style::setSurface(&root, Style::Surface::Page);
    auto *l = Style::label(QStringLiteral("██████"), Style::Tone::Income, 20, Style::Weight::Bold, &root);
    l->setGeometry(5, 5, 190, 50);
    root.show();
    QApplication::processEvents();
    auto inkOf = [&] {
        const QImage picture = l->grab().toImage();
        return picture.pixelColor(picture.width() / 6, picture.height() / 2);
    };
    EXPECT_EQ(inkOf(), AppTheme::color(ColorRole::Income));
    Style::setTone(l, Style::Tone::Expense);
    EXPECT_EQ(inkOf(), AppTheme::color(ColorRole::Expense));
}

// A size and weight given to a shown label stay through what polishes it
// again: a change of its tone, of the mode.
TEST_F(StyleLook, aFontGivenToAShownLabelStaysThroughToneAndModeChanges)
{
    applyThemeForTest(ThemeMode::Light);
    QWidget root;
    root.resize(200, 60);
    auto *l = Style::label(QStringLiteral("Ventes"), Style::Tone::Secondary, 17, Style::Weight::Normal, &root);
    root.show();
    QApplication::processEvents();
    // As a selected entry does: a new tone, then its font.
    Style::setTone(l, Style::Tone::Accent);
    Style::setFont(l, 20, Style::Weight::Bold);
    auto expectFont = [l](int px, QFont::Weight weight) {
        EXPECT_EQ(l->font().pixelSize(), px);
        EXPECT_EQ(l->font().weight(), weight);
    };
    expectFont(20, QFont::Bold);
    Style::setTone(l, Style::Tone::Secondary);
    expectFont(20, QFont::Bold);
    for (const ThemeMode mode : {ThemeMode::Dark, ThemeMode::Light}) {
        SCOPED_TRACE(mode == ThemeMode::Dark ? "dark" : "light");
        applyThemeForTest(mode);
        expectFont(20, QFont::Bold);
    }
    Style::setFont(l, 17, Style::Weight::Normal);
    applyThemeForTest(ThemeMode::Dark);
    expectFont(17, QFont::Normal);
}

// A filled button of a status carries white text in both modes: in the
// dark one too its fill is the deep shade, not the light one made to read
// as text on a dark page.
TEST_F(StyleLook, filledButtonsCarryReadableWhiteTextInBothModes)
{
    const std::pair<Style::Button, const char *> kinds[] = {
        {Style::Button::Danger, "danger"}, {Style::Button::Success, "success"},
        {Style::Button::Warning, "warning"}, {Style::Button::Info, "info"}};
    for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
        SCOPED_TRACE(mode == ThemeMode::Dark ? "dark" : "light");
        applyThemeForTest(mode);
        QWidget root;
        root.resize(220, 60);
        Style::setSurface(&root, Style::Surface::Page);
        auto *button = Style::button(QString(), Style::Button::Danger, &root);
        button->setGeometry(10, 10, 200, 40);
        root.show();
        QApplication::processEvents();
        const QColor white = AppTheme::color(ColorRole::OnPrimary);
        for (const auto &[kind, name] : kinds) {
            SCOPED_TRACE(name);
            Style::setButton(button, kind);
            const QImage picture = button->grab().toImage();
            const QColor fill = picture.pixelColor(picture.width() / 2, picture.height() / 2);
            EXPECT_EQ(AppTheme::readableOn(white, fill, 3.0), white) << qPrintable(fill.name());
        }
    }
}

// A radio mark shows on a card in both modes: its ring stands apart from
// the card.
TEST_F(StyleLook, aRadioMarkShowsOnACardInBothModes)
{
    for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
        SCOPED_TRACE(mode == ThemeMode::Dark ? "dark" : "light");
        applyThemeForTest(mode);
        Card card;
        card.resize(200, 48);
        auto *radio = new QRadioButton(&card);
        radio->setGeometry(12, 12, 24, 24);
        card.show();
        QApplication::processEvents();
        const QImage picture = card.grab().toImage();
        const QColor surface = AppTheme::color(ColorRole::Surface);
        bool ring = false;
        for (int y = 12; y < 36 && !ring; ++y)
            for (int x = 12; x < 36 && !ring; ++x) {
                const QColor pixel = picture.pixelColor(x, y);
                ring = AppTheme::readableOn(pixel, surface, 2.0) == pixel;
            }
        EXPECT_TRUE(ring);
    }
}

} // namespace
