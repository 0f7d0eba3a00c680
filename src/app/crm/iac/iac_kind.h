#pragma once

#include <QColor>
#include <QString>

// What marks the kind of a payer scheme on screen: "ipm" (an employer
// health scheme), "assurance" (an insurer), anything else a convention.
// The type is compared without regard to case.
namespace IacSchemeKind {

QString label(const QString &type);  // "IPM", "Assurance", "Convention"
QString icon(const QString &type);   // a glyph of the screen font
QColor color(const QString &type);   // teal, indigo, the first brand colour (fixed; as text: AppTheme::readableOn)

} // namespace IacSchemeKind
