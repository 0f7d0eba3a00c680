/*
 * Finds Qt's French catalogue in Qt's own translations folder and installs it on the application,
 * logging the outcome either way.
 */
#include "platform/qt_translations.h"

#include "platform/log.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

namespace QtTranslations {

QString directory()
{
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

QTranslator *installFrench(QCoreApplication *app)
{
    if (!app)
        return nullptr;
    auto *translator = new QTranslator(app);
    const QString name = QString::fromLatin1(frenchCatalogue);
    // Loading comes first, and installation is tried only when it succeeds. Either failure deletes
    // the translator at once instead of leaving it with `app` until exit, and the caller gets
    // null.
    if (!translator->load(name, directory()) || !QCoreApplication::installTranslator(translator)) {
        Log::warn(QStringLiteral("[main] Traductions françaises de Qt introuvables (%1 dans %2, paquet "
                                 "qt6-translations-l10n) : les fenêtres de Qt restent en anglais.")
                      .arg(name + QStringLiteral(".qm"), QDir::toNativeSeparators(directory())));
        delete translator;
        return nullptr;
    }
    Log::info(QStringLiteral("[main] Textes de Qt en français (%1)").arg(name));
    return translator;
}

} // namespace QtTranslations
