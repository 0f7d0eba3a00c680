#pragma once

#include <QHash>
#include <QString>
#include <QUrl>

// Operator settings, never built into the program. Each is read from the
// environment first, then from tevo.conf in the application config
// directory ("NAME=value" lines, # comments). With no service URL the
// application runs offline and contacts nothing.
class Settings
{
public:
    static Settings &instance();

    // Reads the environment and tevo.conf again (tests, after changing them).
    void reload();

    // The application data directory: TEVO_DATA_DIR, else the platform's
    // application data location. Created when missing.
    QString dataDir() const;
    // Where tevo.conf is looked for: TEVO_CONFIG_DIR, else the platform's
    // application config location.
    QString configDir() const;
    QString configFile() const;

    QUrl apiUrl() const;      // TEVO_API_URL
    QUrl socketUrl() const;   // TEVO_SOCKET_URL
    bool hasService() const { return apiUrl().isValid() && !apiUrl().isEmpty(); }
    // What a screen tells the user when no service is configured (or its
    // address is not one): that Tevo cannot sign in, and where to give the
    // address (tevo.conf, by its path, or the variable TEVO_API_URL).
    QString missingServiceText() const;

    // Any other operator value by its name (TEVO_ADMIN_TOKEN, …); `fallback`
    // when neither the environment nor tevo.conf sets it.
    QString value(const QString &name, const QString &fallback = {}) const;

    // The French reason tevo.conf could not be read, empty when it was fine
    // or absent.
    QString configError() const { return m_configError; }

private:
    Settings();
    QUrl urlSetting(const QString &name) const;

    QHash<QString, QString> m_file;
    QString m_configError;
};
