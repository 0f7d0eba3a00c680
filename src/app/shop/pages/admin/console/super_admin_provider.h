#pragma once

#include "platform/json.h"
#include "shop/pages/admin/console/super_admin_activity_report.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

// The console's state: replaced as a whole on every change.
struct SuperAdminState {
    bool isLoading = false;
    bool isRefreshing = false;
    QString errorMessage; // empty: no error
    std::optional<nlohmann::ordered_json> stats; // the statistics map (a JSON object)
    bool statsFromCache = false;
    QString token;
    QString userName;

    // The fields a change sets; an absent one keeps its value, and
    // `clearError` empties the error whatever `errorMessage` says. So the
    // statistics, the token and the name are replaced but never emptied.
    struct Patch {
        std::optional<bool> isLoading;
        std::optional<bool> isRefreshing;
        std::optional<QString> errorMessage;
        std::optional<nlohmann::ordered_json> stats;
        std::optional<bool> statsFromCache;
        std::optional<QString> token;
        std::optional<QString> userName;
        bool clearError = false;
    };
    SuperAdminState copyWith(const Patch &patch) const;
    void apply(const Patch &patch); // the same, in place
};

// The console's state holder: loads the platform statistics with one
// request, keeps the last good answer in the preference
// "super_admin_stats_cache" for the next opening or a server that cannot be
// reached, and turns every failure into a French message. One per opened
// console; after dispose() nothing is published any more.
class SuperAdminProvider : public QObject
{
    Q_OBJECT
public:
    static constexpr int requestTimeoutMs = 45000;
    static inline const QString cacheKey = QStringLiteral("super_admin_stats_cache");

    explicit SuperAdminProvider(QObject *parent = nullptr);

    const SuperAdminState &state() const { return m_state; }
    SuperAdminState &mutableState() { return m_state; } // in-place patch, no publication
    bool isExporting() const { return m_exporting; }
    bool isDisposed() const { return m_disposed; }
    // Grows each time new statistics are held, so views redo their work
    // only when the statistics changed.
    quint64 statsGeneration() const { return m_statsGeneration; }

    // One load; `done` runs when it ends (also when it stops early). Every
    // failure ends as state, never towards the caller.
    void loadStats(std::function<void()> done = {});
    // The pending one-shot message, emptied; empty when none.
    QString consumeSnackBarMessage();
    void dispose();

    // The activity report of the statistics held; nothing without them.
    std::optional<SuperAdminActivityReport> buildActivityReport() const;
    // The report as a one-sheet workbook; nothing without statistics, after
    // dispose() or when the encoder fails.
    std::optional<SuperAdminActivityExportResult> exportActivityReport();
    // Exports and writes the file to the data directory's exports/ folder;
    // its path, or nothing (with the reason in `error` when given).
    std::optional<QString> saveActivityReportFile(QString *error = nullptr);

    // Whether `token` is the primary administrator's (the operator setting
    // TEVO_ADMIN_TOKEN); an empty token or setting never is.
    static bool isPrimaryAdminToken(const QString &token);
    bool isPrimaryAdmin() const { return isPrimaryAdminToken(m_state.token); }

    static void setRequestTimeoutMsForTesting(int ms);

signals:
    void stateChanged();

private:
    void emitState(const SuperAdminState &next);
    // Applies the patch in place (the statistics are large: never copied
    // for a flag) and notifies.
    void publish(SuperAdminState::Patch patch);
    void handleLoadFailure(const QString &message, bool statsOnScreen);
    void handleAnswer(int status, const QByteArray &body, std::function<void()> done);
    void finishDecoded(const std::optional<Json> &value, const QString &error, std::function<void()> done);
    void setExporting(bool exporting);

    SuperAdminState m_state;
    bool m_exporting = false;
    QString m_pendingMessage;
    bool m_disposed = false;
    quint64 m_statsGeneration = 0;
};

// The texts of the failures of a load.
namespace SuperAdminMessages {
inline const QString sessionExpired = QStringLiteral("Session expirée. Veuillez vous reconnecter.");
inline const QString timeout = QStringLiteral("Le serveur met trop de temps à répondre. Vérifiez votre connexion et réessayez.");
inline const QString connection = QStringLiteral("Connexion impossible. Vérifiez votre réseau.");
inline const QString generic = QStringLiteral("Erreur lors du chargement des données.");
inline const QString parsing = QStringLiteral("Erreur de parsing des données");
} // namespace SuperAdminMessages

// The statistics cache: nothing when absent, empty, not JSON or no object.
std::optional<Json> readSuperAdminStatsCache();
