#pragma once

#include <QString>

class QCoreApplication;
class QTranslator;

// Qt's own texts (the file dialog's "Regarder dans", "Ouvrir", "Annuler",
// the standard buttons, a text field's menu) in French. The catalogue is
// Qt's, from Debian's qt6-translations-l10n, read where Qt keeps its
// translations.
namespace QtTranslations {

// The catalogue's name, without its folder or ".qm".
inline constexpr const char *frenchCatalogue = "qtbase_fr";

// Where the catalogue is looked for: Qt's translations folder.
QString directory();

// Loads the catalogue and installs it on `app`; the translator belongs to
// `app`. Nothing, and a log line naming the package, when it cannot be read:
// Qt's texts then stay English.
QTranslator *installFrench(QCoreApplication *app);

} // namespace QtTranslations
