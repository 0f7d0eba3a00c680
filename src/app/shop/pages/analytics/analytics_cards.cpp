/*
 * Builds the widgets that show one figure or open a section: large and small figure cards, tinted
 * chips, section headers and rows of two. The card builders stack an icon tile, eliding labels and
 * a chip in a column, give Style a function that mixes the card's colours from the theme, and wrap
 * the result in an entrance animation. Inner widgets are adopted by layouts, while the returned
 * one is made without a parent, so the caller has to place it. Texts arrive finished from the
 * caller; nothing here computes a figure.
 */
#include "shop/pages/analytics/analytics_cards.h"

#include "ui/app_theme.h"
#include "ui/entrance_animations.h"
#include "ui/painted.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace AnalyticsColors {

// Compares the accent with a table of base and dark pairs and takes the first exact match. An
// accent whose alpha was changed no longer matches, and a shade outside the table, such as
// brown400, comes back as it is.
QColor dark(const QColor &accent)
{
    struct Shade {
        QColor base, dark;
    };
    static const Shade shades[] = {
        {AppTheme::hue(Hue::Green), green700}, {green600, green700},   {green400, green700},
        {AppTheme::hue(Hue::Red), red700},     {red600, red700},       {red400, red700},
        {orange, orange700},                         {orange600, orange700}, {purple, purple700},
        {purple600, purple700},                      {purple400, purple700}, {indigo, AppTheme::hue(Hue::Indigo, 700)},
        {amber, amber700},                           {AppTheme::hue(Hue::Teal), teal700},
    };
    for (const Shade &s : shades)
        if (s.base == accent)
            return s.dark;
    return accent;
}

} // namespace AnalyticsColors

namespace {

// The ignored width hint and the 10 pixel minimum let a layout squeeze the label, so a long name
// cannot force its card wider. Plain text keeps markup typed into a name from being rendered.
QLabel *cardLabel(const QString &text, const QString &name = {})
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setMinimumWidth(10);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    if (!name.isEmpty())
        label->setObjectName(name);
    return label;
}

// The value size / 4 keeps the look in proportion to the tile: 15 for the 60 pixel tile, 12 for
// the 48 pixel one.
QLabel *cardIconTile(const QString &icon, const QColor &from, const QColor &to, int size, int glyph)
{
    auto *tile = new QLabel(icon);
    tile->setAlignment(Qt::AlignCenter);
    tile->setFixedSize(size, size);
    Style::setGradient(tile, from, to, size / 4, true);
    Style::setFont(tile, glyph);
    return tile;
}

} // namespace

void AnalyticsCards::chip(QWidget *chip, const QColor &ink, const QColor &fill, qreal alpha, qreal radius, qreal edgeAlpha)
{
    // The colours are captured by value because the function given to Style can run after this
    // call has returned. It asks the theme for the surface colour when it runs.
    Style::setPainted(chip, [ink, fill, alpha, radius, edgeAlpha] {
        Style::Painted look;
        look.fill = AppTheme::withAlpha(fill, alpha);
        if (edgeAlpha > 0)
            look.edge = AppTheme::withAlpha(fill, edgeAlpha);
        look.radius = radius;
        // The ink is checked against the colour really seen, the translucent fill laid over the
        // surface. Checking it against the full fill would judge a much stronger colour than a
        // chip at alpha 0.12 shows.
        look.ink = AppTheme::readableOn(ink, AppTheme::over(AppTheme::withAlpha(fill, alpha), AppTheme::color(ColorRole::Surface)));
        return look;
    });
}

namespace {

// A figure card: the surface, fading to the accent's tints, edged with the
// accent.
void cardBackground(QWidget *card, const QColor &accent, qreal edgeAlpha, qreal edgeWidth, qreal radius,
                    const QGradientStops &tints)
{
    Style::setPainted(card, [accent, edgeAlpha, edgeWidth, radius, tints] {
        const QColor surface = AppTheme::color(ColorRole::Surface);
        QLinearGradient fill(0, 0, 1, 1);
        fill.setColorAt(0, surface);
        // A tint is flattened onto the surface before it becomes a stop, so the gradient holds no
        // translucent tint. Positions run from 0 to 1; a tint at 0 would replace the plain surface
        // stop set above.
        for (const auto &[at, tint] : tints)
            fill.setColorAt(at, AppTheme::over(tint, surface));
        Style::Painted look;
        look.fill = fill;
        look.edge = AppTheme::withAlpha(accent, edgeAlpha);
        look.edgeWidth = edgeWidth;
        look.radius = radius;
        return look;
    });
}

// Keeps the text whole in the tooltip when it is cut on screen.
class ElidedLabel : public QLabel
{
public:
    ElidedLabel(const QString &text, int pixels, const QString &name) : QLabel(text), m_full(text)
    {
        Style::setTone(this, Style::Tone::Text);
        Style::setFont(this, pixels, Style::Weight::Bold);
        setObjectName(name);
        // With the width hint ignored, the text set in resizeEvent cannot ask the layout for
        // another width and start a new round of resizing.
        setMinimumWidth(10);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setToolTip(text);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        // The cut starts from m_full, not from the text on screen, so letters come back when the
        // label widens. contentsRect leaves out the margins, so padding given to a chip after
        // construction is counted.
        setText(fontMetrics().elidedText(m_full, Qt::ElideRight, std::max(10, contentsRect().width())));
    }

private:
    // The uncut text; QLabel's own text may be the shortened one.
    QString m_full;
};

} // namespace

namespace AnalyticsCards {

// The trend's sign picks the arrow and the trendUp property; its size is not shown, so the badge
// text has to carry the number.
QWidget *mainStatCard(const QColor &accent, int delayMs, const QColor &from, const QColor &to, const QString &icon,
                      const QString &badge, double trend, const QString &caption, const QString &title,
                      const QString &value)
{
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("mainStatCard"));
    cardBackground(card, accent, 0.4, 2.5, 24, {{0.6, AppTheme::withAlpha(from, 0.08)}, {1.0, AppTheme::withAlpha(to, 0.05)}});
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(8);
    auto *top = new QHBoxLayout;
    top->addWidget(cardIconTile(icon, from, to, 60, 32));
    top->addStretch(1);
    const bool up = trend >= 0;
    auto *badgeLabel = cardLabel((up ? QStringLiteral("↗ ") : QStringLiteral("↘ ")) + badge, QStringLiteral("mainStatBadge"));
    badgeLabel->setContentsMargins(10, 4, 10, 4);
    Style::setFont(badgeLabel, 0, Style::Weight::Bold);
    Style::setTint(badgeLabel, accent, 0.12, 12);
    // Undoes the ignored width of cardLabel: beside the stretch, the badge could otherwise shrink
    // towards its 10 pixel minimum.
    badgeLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    badgeLabel->setProperty("trendUp", up);
    top->addWidget(badgeLabel);
    column->addLayout(top);
    column->addWidget(new ElidedLabel(value, 36, QStringLiteral("mainStatValue")));
    column->addWidget(new ElidedLabel(title, 18, QStringLiteral("mainStatTitle")));
    auto *chip = new ElidedLabel(caption, 13, QStringLiteral("mainStatCaption"));
    // Replaces the bold weight set by the ElidedLabel constructor.
    Style::setFont(chip, 13, Style::Weight::Normal);
    chip->setContentsMargins(10, 4, 10, 4);
    // The local variable hides the function of the same name, hence the qualified call.
    AnalyticsCards::chip(chip, AnalyticsColors::dark(accent), accent, 0.12, 10);
    column->addWidget(chip);
    // The outer margin needs a widget of its own, since the card's layout margins pad its inside.
    // The 16 pixels match those of sectionHeader and pair.
    auto *wrap = new QWidget;
    auto *margin = new QVBoxLayout(wrap);
    margin->setContentsMargins(16, 0, 16, 0);
    margin->addWidget(new AnimatedCard(card, 500, delayMs));
    return wrap;
}

// Returned without an outer margin, unlike mainStatCard, so two of these fit in a pair, which adds
// the margin at the row's edges.
QWidget *animatedStatCard(const QColor &accent, int delayMs, const QColor &from, const QColor &to, const QString &icon,
                          const QString &chip, const QString &title, const QString &value)
{
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("statCard"));
    cardBackground(card, accent, 0.35, 2, 20, {{1.0, AppTheme::withAlpha(from, 0.05)}});
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(6);
    column->addWidget(cardIconTile(icon, from, to, 48, 26));
    column->addWidget(new ElidedLabel(value, 26, QStringLiteral("statCardValue")));
    column->addWidget(new ElidedLabel(title, 15, QStringLiteral("statCardTitle")));
    auto *chipLabel = new ElidedLabel(chip, 12, QStringLiteral("statCardChip"));
    Style::setFont(chipLabel, 12, Style::Weight::Medium);
    chipLabel->setContentsMargins(8, 3, 8, 3);
    AnalyticsCards::chip(chipLabel, AnalyticsColors::dark(accent), accent, 0.15, 10, 0.3);
    column->addWidget(chipLabel);
    return new AnimatedCard(card, 400, delayMs);
}

QWidget *sectionHeader(const QString &title, const QString &icon, const QColor &colour)
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("sectionHeader"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 8, 16, 4);
    layout->setSpacing(12);
    auto *tile = new QLabel(icon);
    tile->setAlignment(Qt::AlignCenter);
    tile->setFixedSize(36, 36);
    Style::setTint(tile, colour, 0.1, 10);
    Style::setFont(tile, 20);
    layout->addWidget(tile);
    // The title takes the width left by the tile and, being a cardLabel, can also shrink below its
    // text's width.
    auto *text = cardLabel(title, QStringLiteral("sectionHeaderTitle"));
    Style::setTone(text, Style::Tone::Text);
    Style::setFont(text, 19, Style::Weight::Bold);
    layout->addWidget(text, 1);
    return new AnimatedFadeIn(row, 300);
}

// The row's layout becomes the owner's route to both widgets: they are reparented to the row and
// are deleted with it.
QWidget *pair(QWidget *left, QWidget *right, int gap)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 0, 16, 0);
    layout->setSpacing(gap);
    layout->addWidget(left, 1);
    layout->addWidget(right, 1);
    return row;
}

} // namespace AnalyticsCards
