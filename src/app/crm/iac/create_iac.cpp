/*
 * Extends the convention form with a scheme type and a coverage percentage, and words its texts
 * for creating or editing. One override adds the percentage field, one checks what was typed, and
 * one writes the type and the percentage into the record. The static functions convert between the
 * typed text and the number, so that a stored figure shown in the field reads back as the same
 * value.
 */
#include "crm/iac/create_iac.h"

#include "crm/iac/iac_kind.h"
#include "ui/app_theme.h"

#include <QAction>
#include <QFont>
#include <QIcon>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>
#include <cmath>

namespace {

// The colour is painted into the pixmap, so an icon already made does not follow a later change of
// theme.
QIcon createIacGlyphIcon(const QString &glyph)
{
    QPixmap pixmap(20, 20);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    QFont font = painter.font();
    font.setPixelSize(14);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(AppTheme::color(ColorRole::SecondaryText));
    painter.drawText(pixmap.rect(), Qt::AlignCenter, glyph);
    return QIcon(pixmap);
}

} // namespace

CreateIac::Texts CreateIac::textsFor(const QString &type, bool editing)
{
    const QString label = IacSchemeKind::label(type);
    Texts texts;
    texts.title = (editing ? QStringLiteral("Modifier ") : QStringLiteral("Nouvelle ")) + label;
    texts.button = (editing ? QStringLiteral("Modifier ") : QStringLiteral("Créer ")) + label;
    texts.buttonIcon = IacSchemeKind::icon(type);
    texts.success = successText(type, editing);
    texts.queued = (editing ? QStringLiteral("Modification enregistrée sur cet appareil.")
                            : label + QStringLiteral(" enregistrée sur cet appareil."))
                   + QStringLiteral(" Elle sera envoyée au serveur plus tard.");
    texts.logTitle = QStringLiteral("Création/Modification IAC");
    return texts;
}

CreateIac::CreateIac(std::optional<AllConvention> scheme, const QString &type, QWidget *parent)
    : CreateConvention(textsFor(type, scheme.has_value()), scheme, parent), m_type(type)
{
    setObjectName(QStringLiteral("CreateIac"));
    if (scheme)
        m_storedPercent = scheme->prisencharge;
    // Called here and not left to the base constructor, where virtual calls would not reach this
    // class's overrides. m_storedPercent is set first because addExtraInputs() shows it.
    buildForm();
}

QString CreateIac::successText(const QString &type, bool editing)
{
    // The feminine ending follows the type exactly as passed.
    return IacSchemeKind::label(type) + (editing ? QStringLiteral(" modifié") : QStringLiteral(" créé"))
           + (type == QLatin1String("assurance") ? QStringLiteral("e") : QString()) + QStringLiteral(" avec succès");
}

std::optional<double> CreateIac::readPercentage(const QString &text)
{
    QString compact = text.trimmed();
    compact.remove(QLatin1Char(' '));
    if (compact.isEmpty())
        return std::nullopt;
    bool ok = false;
    const double value = compact.toDouble(&ok); // C locale: the point is the only separator
    // NaN keeps unreadable text apart from an empty field: "12,5" gives NaN because of the comma,
    // while "12.5" gives 12.5.
    return ok ? value : std::nan("");
}

QString CreateIac::checkPercentage(const QString &text)
{
    const std::optional<double> value = readPercentage(text);
    if (!value)
        return {};
    QString compact = text.trimmed().remove(QLatin1Char(' '));
    if (std::isnan(*value) && compact.compare(QLatin1String("NaN"), Qt::CaseInsensitive) != 0)
        return QStringLiteral("Pourcentage invalide");
    // Each comparison with NaN is false, so the negated range refuses it too; testing `< 0 || >
    // 100` would let it pass.
    if (!(*value >= 0 && *value <= 100))
        return QStringLiteral("Le pourcentage doit être entre 0 et 100");
    return {};
}

QString CreateIac::shownPercentage(const std::optional<double> &percent)
{
    // Shown as stored, so that saving an untouched form keeps the figure.
    if (!percent || !std::isfinite(*percent))
        return {};
    // The 'f' format has no exponent, and the shortest precision keeps just the digits needed to
    // read the same double back: 33.3 is shown as "33.3", not with trailing binary noise.
    return QString::number(*percent, 'f', QLocale::FloatingPointShortest);
}

void CreateIac::addExtraInputs(QVBoxLayout *mainCard)
{
    m_percent = buildTextField(mainCard, QStringLiteral("percentField"), QStringLiteral("Prise en charge (%)"),
                               QStringLiteral("Pourcentage de prise en charge (0-100)"), false);
    m_percent->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    m_percent->addAction(createIacGlyphIcon(QStringLiteral("%")), QLineEdit::LeadingPosition);
    m_percent->setText(shownPercentage(m_storedPercent));
    m_lockedWhileSaving << m_percent;
}

bool CreateIac::checkExtraInputs()
{
    const QString message = checkPercentage(m_percent->text());
    // Passed on even when empty, so that a corrected field does not keep its earlier message.
    setFieldError(m_percent, message);
    return message.isEmpty();
}

QString CreateIac::completeRecord(AllConvention &record)
{
    // The field is read and tested again before the record is touched, so a refused percentage
    // leaves the record unchanged. An empty field stores no percentage, which is not the same as
    // 0.
    const std::optional<double> percent = readPercentage(m_percent->text());
    if (percent && !(*percent >= 0 && *percent <= 100))
        return QStringLiteral("Le pourcentage doit être entre 0 et 100");
    record.type = m_type;
    record.prisencharge = percent;
    return {};
}
