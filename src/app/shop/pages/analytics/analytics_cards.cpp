#include "shop/pages/analytics/analytics_cards.h"

#include "ui/entrance_animations.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace AnalyticsColors {

QColor dark(const QColor &accent)
{
    struct Shade {
        QColor base, dark;
    };
    static const Shade shades[] = {
        {QColor(0x4C, 0xAF, 0x50), green700}, {green600, green700},         {green400, green700},
        {QColor(0xF4, 0x43, 0x36), red700},   {red600, red700},             {red400, red700},
        {orange, orange700},                  {orange600, orange700},       {purple, purple700},
        {purple600, purple700},               {purple400, purple700},       {indigo, QColor(0x30, 0x3F, 0x9F)},
        {amber, amber700},                    {QColor(0x00, 0x96, 0x88), teal700},
    };
    for (const Shade &s : shades)
        if (s.base == accent)
            return s.dark;
    return accent;
}

} // namespace AnalyticsColors

namespace {

QString cardRgba(const QColor &c, double alpha)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(alpha);
}

QLabel *cardLabel(const QString &text, const QString &style, const QString &name = {})
{
    auto *label = new QLabel(text);
    label->setStyleSheet(style);
    label->setTextFormat(Qt::PlainText);
    label->setMinimumWidth(10);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    if (!name.isEmpty())
        label->setObjectName(name);
    return label;
}

QLabel *cardIconTile(const QString &icon, const QColor &from, const QColor &to, int size, int glyph)
{
    auto *tile = new QLabel(icon);
    tile->setAlignment(Qt::AlignCenter);
    tile->setFixedSize(size, size);
    tile->setStyleSheet(QStringLiteral("QLabel { color: white; font-size: %1px; border-radius: %2px;"
                                       " background: qlineargradient(x1:0,y1:0,x2:1,y2:1, stop:0 %3, stop:1 %4); }")
                            .arg(glyph)
                            .arg(size / 4)
                            .arg(from.name(), to.name()));
    return tile;
}

// Keeps the text whole in the tooltip when it is cut on screen.
class ElidedLabel : public QLabel
{
public:
    ElidedLabel(const QString &text, const QString &style, const QString &name) : QLabel(text), m_full(text)
    {
        setStyleSheet(style);
        setObjectName(name);
        setMinimumWidth(10);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setToolTip(text);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        setText(fontMetrics().elidedText(m_full, Qt::ElideRight, std::max(10, contentsRect().width())));
    }

private:
    QString m_full;
};

} // namespace

namespace AnalyticsCards {

QWidget *mainStatCard(const QColor &accent, int delayMs, const QColor &from, const QColor &to, const QString &icon,
                      const QString &badge, double trend, const QString &caption, const QString &title,
                      const QString &value)
{
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("mainStatCard"));
    card->setStyleSheet(QStringLiteral("QFrame#mainStatCard { border-radius: 24px; border: 2.5px solid %1;"
                                       " background: qlineargradient(x1:0,y1:0,x2:1,y2:1, stop:0 white, stop:0.6 %2, stop:1 %3); }")
                            .arg(cardRgba(accent, 0.4), cardRgba(from, 0.08), cardRgba(to, 0.05)));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(8);
    auto *top = new QHBoxLayout;
    top->addWidget(cardIconTile(icon, from, to, 60, 32));
    top->addStretch(1);
    const bool up = trend >= 0;
    auto *badgeLabel = cardLabel((up ? QStringLiteral("↗ ") : QStringLiteral("↘ ")) + badge,
                                 QStringLiteral("QLabel { color: %1; font-weight: bold; background: %2; border-radius: 12px;"
                                                " padding: 4px 10px; }")
                                     .arg(accent.name(), cardRgba(accent, 0.12)),
                                 QStringLiteral("mainStatBadge"));
    badgeLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    badgeLabel->setProperty("trendUp", up);
    top->addWidget(badgeLabel);
    column->addLayout(top);
    column->addWidget(new ElidedLabel(value, QStringLiteral("font-size: 36px; font-weight: bold; color: black; background: transparent;"),
                                      QStringLiteral("mainStatValue")));
    column->addWidget(new ElidedLabel(title, QStringLiteral("font-size: 18px; font-weight: bold; color: #212121; background: transparent;"),
                                      QStringLiteral("mainStatTitle")));
    auto *chip = new ElidedLabel(caption,
                                 QStringLiteral("QLabel { font-size: 13px; color: %1; background: %2; border-radius: 10px;"
                                                " padding: 4px 10px; }")
                                     .arg(AnalyticsColors::dark(accent).name(), cardRgba(accent, 0.12)),
                                 QStringLiteral("mainStatCaption"));
    column->addWidget(chip);
    auto *wrap = new QWidget;
    auto *margin = new QVBoxLayout(wrap);
    margin->setContentsMargins(16, 0, 16, 0);
    margin->addWidget(new AnimatedCard(card, 500, delayMs));
    return wrap;
}

QWidget *animatedStatCard(const QColor &accent, int delayMs, const QColor &from, const QColor &to, const QString &icon,
                          const QString &chip, const QString &title, const QString &value)
{
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("statCard"));
    card->setStyleSheet(QStringLiteral("QFrame#statCard { border-radius: 20px; border: 2px solid %1;"
                                       " background: qlineargradient(x1:0,y1:0,x2:1,y2:1, stop:0 white, stop:1 %2); }")
                            .arg(cardRgba(accent, 0.35), cardRgba(from, 0.05)));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(6);
    column->addWidget(cardIconTile(icon, from, to, 48, 26));
    column->addWidget(new ElidedLabel(value, QStringLiteral("font-size: 26px; font-weight: bold; color: black; background: transparent;"),
                                      QStringLiteral("statCardValue")));
    column->addWidget(new ElidedLabel(title, QStringLiteral("font-size: 15px; font-weight: bold; color: #212121; background: transparent;"),
                                      QStringLiteral("statCardTitle")));
    column->addWidget(new ElidedLabel(chip,
                                      QStringLiteral("QLabel { font-size: 12px; font-weight: 600; color: %1; background: %2;"
                                                     " border: 1px solid %3; border-radius: 10px; padding: 3px 8px; }")
                                          .arg(AnalyticsColors::dark(accent).name(), cardRgba(accent, 0.15), cardRgba(accent, 0.3)),
                                      QStringLiteral("statCardChip")));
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
    tile->setStyleSheet(QStringLiteral("QLabel { color: %1; font-size: 20px; border-radius: 10px; background: %2; }")
                            .arg(colour.name(), cardRgba(colour, 0.1)));
    layout->addWidget(tile);
    auto *text = cardLabel(title, QStringLiteral("font-size: 19px; font-weight: bold; color: #212121;"),
                           QStringLiteral("sectionHeaderTitle"));
    layout->addWidget(text, 1);
    return new AnimatedFadeIn(row, 300);
}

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
