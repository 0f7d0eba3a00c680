/*
 * Turns icon names into text glyphs shown in labels, so these icons need no image files and can be
 * coloured like text. glyph() looks the name up, setGlyph() gives a label the character and its
 * font, and the public functions add the colour, either a named tone or a fixed ink.
 */
#include "ui/pictures/home_icons.h"

#include <QFont>
#include <QHash>

namespace HomeIcons {

QString glyph(const QString &name)
{
    // Built on the first call and kept for the life of the program. Names are matched exactly,
    // including case.
    static const QHash<QString, QString> glyphs = {
        {QStringLiteral("dashboard"), QStringLiteral("▦")},     {QStringLiteral("group"), QStringLiteral("☺")},
        {QStringLiteral("menu_book"), QStringLiteral("☰")},     {QStringLiteral("inventory"), QStringLiteral("▣")},
        {QStringLiteral("handshake"), QStringLiteral("⚭")},     {QStringLiteral("science"), QStringLiteral("⚗")},
        {QStringLiteral("brightness"), QStringLiteral("☀")},    {QStringLiteral("store"), QStringLiteral("⌂")},
        {QStringLiteral("content_cut"), QStringLiteral("✂")},   {QStringLiteral("local_pharmacy"), QStringLiteral("✚")},
        {QStringLiteral("restaurant"), QStringLiteral("☕")},    {QStringLiteral("point_of_sale"), QStringLiteral("▤")},
        {QStringLiteral("chevron_right"), QStringLiteral("›")}, {QStringLiteral("arrow_forward"), QStringLiteral("→")},
        {QStringLiteral("history"), QStringLiteral("↺")},       {QStringLiteral("wallet"), QStringLiteral("☷")},
        {QStringLiteral("business"), QStringLiteral("▥")},      {QStringLiteral("warning"), QStringLiteral("⚠")},
        {QStringLiteral("add"), QStringLiteral("+")},           {QStringLiteral("close"), QStringLiteral("✕")},
        {QStringLiteral("search"), QStringLiteral("⚲")},        {QStringLiteral("search_off"), QStringLiteral("∅")},
        {QStringLiteral("money"), QStringLiteral("¤")},         {QStringLiteral("waves"), QStringLiteral("≈")},
        {QStringLiteral("phone"), QStringLiteral("☏")},         {QStringLiteral("credit_card"), QStringLiteral("▭")},
        {QStringLiteral("paypal"), QStringLiteral("P")},        {QStringLiteral("check"), QStringLiteral("✓")},
    };
    // An unknown name gives a dot rather than an empty text, so a mistyped name still takes up
    // room and can be seen.
    return glyphs.value(name, QStringLiteral("•"));
}

namespace {

void setGlyph(QLabel *label, const QString &name, int pixelSize)
{
    label->setText(glyph(name));
    // A new font rather than the label's own, so a bold or italic set on the label earlier does
    // not reach the glyph. Qt picks a substitute where this family is not installed.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    // Keeps the name readable from outside, since the text holds only the glyph. An unknown name
    // is kept here too, although a dot is shown.
    label->setProperty("iconName", name);
}

} // namespace

// Can be called again on the same label to change its icon, tone and size together; the glyph,
// font and property are all replaced.
void setIcon(QLabel *label, const QString &name, Style::Tone tone, int pixelSize)
{
    setGlyph(label, name, pixelSize);
    Style::setTone(label, tone);
}

QLabel *label(const QString &name, Style::Tone tone, int pixelSize, QWidget *parent)
{
    // Without a parent the label belongs to the caller, who must delete it or place it in a
    // layout.
    auto *l = new QLabel(parent);
    setIcon(l, name, tone, pixelSize);
    return l;
}

QLabel *label(const QString &name, const QColor &ink, int pixelSize, QWidget *parent)
{
    auto *l = new QLabel(parent);
    setGlyph(l, name, pixelSize);
    // Colours the glyph with the given ink instead of a tone, for icons whose colour comes from
    // data. The colour is passed as a value, so a caller with a theme colour hands over the one in
    // force at the time of the call.
    Style::setColors(l, ink);
    return l;
}

} // namespace HomeIcons
