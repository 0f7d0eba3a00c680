/*
 * Resolves settings by name from the environment first, then from a configuration file read into
 * memory, then from a fallback. reload() fills the table of file values, value() applies the
 * order, and the directory and address getters build on it. Problems in the file or in an address
 * are logged and lead to defaults or an empty result, not to a stop.
 */
#include "platform/settings.h"

#include "platform/log.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

Settings &Settings::instance()
{
    static Settings settings;
    return settings;
}

Settings::Settings()
{
    reload();
}

// Both the values and the error are cleared first, so a missing file means plain defaults and no
// error.
void Settings::reload()
{
    m_file.clear();
    m_configError.clear();
    QFile file(configFile());
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        m_configError = QStringLiteral("Le fichier de configuration « %1 » est illisible : %2")
                            .arg(file.fileName(), file.errorString());
        Log::warn(QStringLiteral("[Settings] ") + m_configError
                  + QStringLiteral(" ; les valeurs par défaut sont utilisées."));
        return;
    }
    int lineNumber = 0;
    while (!file.atEnd()) {
        ++lineNumber;
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        // Section headings are skipped like comments: names under different headings share one
        // table.
        if (line.isEmpty() || line.startsWith(u'#') || line.startsWith(u'['))
            continue;
        const qsizetype equals = line.indexOf(u'=');
        // Refuses a line without "=" and one with nothing before it. Only the first "=" separates,
        // so A=b=c gives A the value b=c.
        if (equals <= 0) {
            Log::warn(QStringLiteral("[Settings] Ligne %1 de %2 ignorée : « NOM=valeur » attendu.")
                          .arg(lineNumber)
                          .arg(file.fileName()));
            continue;
        }
        QString value = line.mid(equals + 1).trimmed();
        // One surrounding pair of quotes is removed after trimming, which lets a value keep its
        // outer spaces. The size test stops a lone quote from counting as both ends.
        if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
            value = value.mid(1, value.size() - 2);
        // When a name appears twice, the later line wins.
        m_file.insert(line.left(equals).trimmed(), value);
    }
}

// The environment is read at each call, the file only by reload(). A variable set to nothing
// counts as unset and does not hide the file's value.
QString Settings::value(const QString &name, const QString &fallback) const
{
    const QByteArray env = qgetenv(name.toLatin1().constData());
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    return m_file.value(name, fallback);
}

QString Settings::configDir() const
{
    // Read straight from the environment, not through value(): this folder is needed to find the
    // file that value() looks into.
    const QByteArray env = qgetenv("TEVO_CONFIG_DIR");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
}

QString Settings::configFile() const
{
    return QDir(configDir()).filePath(QStringLiteral("tevo.conf"));
}

QString Settings::dataDir() const
{
    QString dir = value(QStringLiteral("TEVO_DATA_DIR"));
    // An empty value in the file also leads to the standard location, which a fallback passed to
    // value() would not cover.
    if (dir.isEmpty())
        dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // The folder is created on each call if it is absent, so callers can build file paths in it
    // directly.
    QDir().mkpath(dir);
    return dir;
}

QUrl Settings::urlSetting(const QString &name) const
{
    const QString text = value(name);
    if (text.isEmpty())
        return {};
    const QUrl url(text, QUrl::StrictMode);
    // Scheme and host are both required. "localhost:8080" parses with "localhost" as its scheme
    // and no host, so it is refused and an empty address is returned.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) {
        Log::warn(QStringLiteral("[Settings] %1 n'est pas une adresse valide : « %2 » ; hors ligne.")
                      .arg(name, text));
        return {};
    }
    return url;
}

QUrl Settings::apiUrl() const
{
    return urlSetting(QStringLiteral("TEVO_API_URL"));
}

QString Settings::missingServiceText() const
{
    // Names the path in use now, so the message follows TEVO_CONFIG_DIR when it is set.
    const QString file = QDir::toNativeSeparators(configFile());
    return QStringLiteral("Aucun service n'est configuré sur cet ordinateur : Tevo ne peut pas vous connecter. "
                          "Indiquez l'adresse du service sur une ligne « TEVO_API_URL=<adresse du service> » "
                          "du fichier « %1 » (ou dans la variable d'environnement TEVO_API_URL), "
                          "puis relancez Tevo.")
        .arg(file);
}

QUrl Settings::socketUrl() const
{
    return urlSetting(QStringLiteral("TEVO_SOCKET_URL"));
}
