/*
 * Turns a failure's detail into text for the user: a blank detail becomes a general sentence, a
 * text that looks like a library's is logged and replaced by a French one with a reason if known,
 * and the rest passes unchanged.
 */
#include "ui/failure_text.h"

#include "platform/log.h"

#include <QStringList>

namespace failure_text {

// Goes by fragments, matching case, and by slashes. A French message containing one of these, even
// the slash in "et/ou", is therefore replaced by the general sentence.
bool isLibraryText(const QString &detail)
{
    if (detail.contains(u'/') || detail.contains(u'\\'))
        return true;
    static const QStringList english = {
        QStringLiteral("Cannot "), QStringLiteral("Could not"), QStringLiteral("box"), QStringLiteral("Box "),
        QStringLiteral("No adapter"), QStringLiteral("String keys"), QStringLiteral("No integer key"),
        QStringLiteral("The same instance"), QStringLiteral("Field "), QStringLiteral("Unknown"),
        QStringLiteral("Not enough"), QStringLiteral("Invalid"), QStringLiteral("Unsupported"),
        QStringLiteral("The record"), QStringLiteral("The entry"), QStringLiteral("No such file"),
        QStringLiteral("Permission denied"), QStringLiteral("error"), QStringLiteral("failed"),
        QStringLiteral("not "), QStringLiteral("Did you forget"),
    };
    for (const QString &word : english) {
        if (detail.contains(word))
            return true;
    }
    return false;
}

QString reasonOf(const QString &detail)
{
    struct Reason
    {
        const char *marker;
        const char *text;
    };
    static const Reason reasons[] = {
        {"No space left", " (le disque est plein)"},
        {"Disk quota", " (le disque est plein)"},
        {"Read-only", " (le support est en lecture seule)"},
        {"Permission denied", " (accès refusé)"},
        {"Operation not permitted", " (accès refusé)"},
        {"Input/output error", " (erreur du disque)"},
        {"closed", " (données non ouvertes)"},
    };
    // The first marker found wins, and no match adds nothing. "Cannot write: No space left on
    // device" ends as "l'enregistrement sur l'appareil a échoué (le disque est plein)". Only
    // details that isLibraryText recognises get this far.
    for (const Reason &reason : reasons) {
        if (detail.contains(QLatin1String(reason.marker)))
            return QString::fromUtf8(reason.text);
    }
    return {};
}

} // namespace failure_text

QString FailureText::forUser(const QString &detail)
{
    if (detail.trimmed().isEmpty())
        return QStringLiteral("l'opération a échoué");
    if (!failure_text::isLibraryText(detail))
        return detail;
    Log::warn(QStringLiteral("[Erreur] ") + detail);
    return QStringLiteral("l'enregistrement sur l'appareil a échoué") + failure_text::reasonOf(detail);
}
