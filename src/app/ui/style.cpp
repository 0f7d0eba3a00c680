/*
 * Turns the named looks (tone, surface, button kind and so on) into dynamic properties that the
 * application's style sheet selects on. Most setters go through one helper that writes the
 * property and polishes the widget again only when the value changes. Fonts are set directly on
 * the widget, while fixed corners, colours and shapes go into the widget's own style sheet. The
 * factory functions at the end build on these setters.
 */
#include "ui/style.h"

#include "ui/app_theme.h"

#include <QCheckBox>
#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTabBar>
#include <QToolButton>

namespace {

// The returned strings are the values the sheet's selectors compare with, so renaming one means
// changing its rule too.
const char *styleToneName(Style::Tone tone)
{
    switch (tone) {
    case Style::Tone::Text:
        return "text";
    case Style::Tone::Secondary:
        return "secondary";
    case Style::Tone::Hint:
        return "hint";
    case Style::Tone::Accent:
        return "accent";
    case Style::Tone::OnPrimary:
        return "onPrimary";
    case Style::Tone::Income:
        return "income";
    case Style::Tone::Expense:
        return "expense";
    case Style::Tone::Error:
        return "error";
    case Style::Tone::Warning:
        return "warning";
    case Style::Tone::Info:
        return "info";
    }
    // Reached only by a value outside the enumerators; with no default case, a compiler can still
    // warn when a new tone is left out of the switch.
    return "text";
}

const char *styleSurfaceName(Style::Surface surface)
{
    switch (surface) {
    case Style::Surface::Page:
        return "page";
    case Style::Surface::Card:
        return "card";
    case Style::Surface::PlainCard:
        return "plainCard";
    case Style::Surface::Subtle:
        return "subtle";
    case Style::Surface::Tinted:
        return "tinted";
    case Style::Surface::Brand:
        return "brand";
    case Style::Surface::Income:
        return "income";
    case Style::Surface::Expense:
        return "expense";
    case Style::Surface::Warning:
        return "warning";
    case Style::Surface::Info:
        return "info";
    case Style::Surface::Transparent:
        return "transparent";
    }
    return "card";
}

const char *styleButtonName(Style::Button kind)
{
    switch (kind) {
    case Style::Button::Primary:
        return "primary";
    case Style::Button::Brand:
        return "brand";
    case Style::Button::Outlined:
        return "outlined";
    case Style::Button::Text:
        return "text";
    case Style::Button::Subtle:
        return "subtle";
    case Style::Button::Danger:
        return "danger";
    case Style::Button::Success:
        return "success";
    case Style::Button::Warning:
        return "warning";
    case Style::Button::Info:
        return "info";
    case Style::Button::OnBrand:
        return "onBrand";
    }
    return "primary";
}

// A property the sheet selects on only takes effect once the widget is
// polished again; its layout must hear that its size may have changed (a
// button of another kind has another padding), or it keeps the old size
// and cuts the text.
void styleRepolish(QWidget *widget)
{
    // A widget neither visible nor polished yet is skipped, since Qt polishes it before its first
    // show and reads the property then. A hidden widget that was polished earlier still goes on.
    if (!widget->isVisible() && !widget->testAttribute(Qt::WA_WState_Polished))
        return;
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->updateGeometry();
    widget->update();
}

// Common path of the property setters; a null widget is ignored here, so callers that only forward
// need no check of their own.
void styleSet(QWidget *widget, const char *property, const char *value)
{
    if (!widget)
        return;
    // An unchanged value stops here and saves a repolish, as when AmountLabel::refresh sets the
    // same tone for a new amount of the same sign.
    if (widget->property(property).toString() == QLatin1String(value))
        return;
    widget->setProperty(property, QString::fromLatin1(value));
    styleRepolish(widget);
}

} // namespace

namespace Style {

Tone toneOf(ColorRole role)
{
    switch (role) {
    case ColorRole::Accent:
    case ColorRole::Primary:
        return Tone::Accent;
    case ColorRole::OnPrimary:
        return Tone::OnPrimary;
    case ColorRole::SecondaryText:
        return Tone::Secondary;
    case ColorRole::HintText:
        return Tone::Hint;
    case ColorRole::Income:
        return Tone::Income;
    case ColorRole::Expense:
        return Tone::Expense;
    case ColorRole::Error:
        return Tone::Error;
    case ColorRole::Warning:
        return Tone::Warning;
    case ColorRole::Info:
        return Tone::Info;
    // Roles that are not a text's, such as Border or SurfaceVariant, fall back to the plain text
    // tone.
    default:
        return Tone::Text;
    }
}

void setTone(QWidget *widget, Tone tone)
{
    styleSet(widget, "tone", styleToneName(tone));
}

void setSurface(QWidget *widget, Surface surface)
{
    // Checked here as well as in styleSet, because the attribute below is set before that call.
    if (!widget)
        return;
    // A plain widget paints a sheet's background only when asked to.
    widget->setAttribute(Qt::WA_StyledBackground, true);
    styleSet(widget, "surface", styleSurfaceName(surface));
}

void setButton(QPushButton *button, Button kind)
{
    styleSet(button, "button", styleButtonName(kind));
}

void setFieldError(QWidget *field, bool error)
{
    styleSet(field, "field", error ? "error" : "");
}

void setFont(QWidget *widget, int pixelSize, Weight weight)
{
    if (!widget)
        return;
    // Starting from the current font keeps its family and other traits; a pixelSize of 0 or less
    // keeps its size too.
    QFont font = widget->font();
    if (pixelSize > 0)
        font.setPixelSize(pixelSize);
    // Medium maps to Qt's DemiBold, not to QFont::Medium.
    font.setWeight(weight == Weight::Bold ? QFont::Bold : weight == Weight::Medium ? QFont::DemiBold : QFont::Normal);
    widget->setFont(font);
    // Under the application's sheet a polished widget keeps the font it had
    // when first polished and puts it back at each polish (a new tone, a new
    // mode): what is kept must be this one.
    static const char kept[] = "_q_styleSheetWidgetFont";
    // The property exists only once Qt has kept a font for this widget; before that there is
    // nothing to replace.
    if (widget->property(kept).isValid())
        widget->setProperty(kept, QVariant::fromValue(font));
}

void setCorners(QWidget *widget, int radius)
{
    if (!widget)
        return;
    widget->setAttribute(Qt::WA_StyledBackground, true);
    // setStyleSheet replaces the widget's whole own sheet, so of setCorners, setColors and
    // setShape only the last one called on a widget takes effect.
    widget->setStyleSheet(QStringLiteral("border-radius: %1px;").arg(radius));
}

void setColors(QWidget *widget, const QColor &ink, const QColor &fill, int radius)
{
    if (!widget)
        return;
    // Only the parts given are written: a valid ink, no fill and radius 8 give a colour and
    // "border-radius: 8px;". Radius 0 is still written, as square corners, while -1 leaves the
    // radius out.
    QString sheet;
    if (ink.isValid())
        sheet += QStringLiteral("color: %1;").arg(AppTheme::css(ink));
    if (fill.isValid()) {
        widget->setAttribute(Qt::WA_StyledBackground, true);
        sheet += QStringLiteral(" background: %1;").arg(AppTheme::css(fill));
    }
    if (radius >= 0)
        sheet += QStringLiteral(" border-radius: %1px;").arg(radius);
    widget->setStyleSheet(sheet);
}

void setPaperLook(QWidget *root)
{
    if (!root)
        return;
    // The palette covers what is drawn from palette colours rather than from sheet rules. Set the
    // root's own colours or shape before this call: a later setColors, setCorners or setShape on
    // it would replace the light sheet.
    root->setPalette(AppTheme::lightTheme().palette());
    // The widget's own rules come last: they win over the light look's.
    root->setStyleSheet(AppTheme::styleSheet(ThemeMode::Light) + root->styleSheet());
}

void setShape(QWidget *widget, int radius, int paddingVertical, int paddingHorizontal)
{
    if (!widget)
        return;
    // Vertical padding comes before horizontal, as in CSS: 14, 4, 10 gives "border-radius: 14px;
    // padding: 4px 10px;".
    widget->setStyleSheet(QStringLiteral("border-radius: %1px; padding: %2px %3px;")
                              .arg(radius)
                              .arg(paddingVertical)
                              .arg(paddingHorizontal));
}

void setTabsOnBrand(QTabBar *tabs)
{
    styleSet(tabs, "tabs", "onBrand");
}

// Touches this one button only, so when the current tab moves, the caller must update both the
// button that loses the mark and the one that gains it.
void setTabButton(QPushButton *button, bool current)
{
    styleSet(button, "tabButton", current ? "current" : "other");
}

void setMenuButton(QToolButton *button)
{
    styleSet(button, "menuButton", "plain");
}

void setToggle(QCheckBox *box)
{
    styleSet(box, "toggle", "true");
}

QLabel *label(const QString &text, Tone tone, int pixelSize, Weight weight, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    // Plain text keeps names or messages containing "<" or "&" from being read as markup.
    l->setTextFormat(Qt::PlainText);
    // The new label is not polished yet, so tone and font are just stored here and take effect at
    // its first polish.
    setTone(l, tone);
    setFont(l, pixelSize, weight);
    return l;
}

QPushButton *button(const QString &text, Button kind, QWidget *parent)
{
    // With a null parent the caller must give the button a parent or layout, or delete it.
    auto *b = new QPushButton(text, parent);
    b->setCursor(Qt::PointingHandCursor);
    setButton(b, kind);
    return b;
}

QWidget *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    // Set directly rather than through styleSet: the value is a bool, and a new frame has no
    // earlier polish to redo.
    line->setProperty("divider", true);
    line->setFixedHeight(1);
    return line;
}

} // namespace Style
