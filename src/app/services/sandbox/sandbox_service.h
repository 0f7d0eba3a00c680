#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <functional>
#include <optional>

// Counts by kind, in the order they were given.
using SandboxCounts = QList<QPair<QString, qint64>>;

struct SandboxServerResetResult {
    bool attempted = false;
    bool success = false;
    std::optional<QString> message;
    std::optional<SandboxCounts> deleted;
    bool offline = false;
};

struct SandboxResetResult {
    bool success = false;
    SandboxCounts counts;
    std::optional<QString> error;
    SandboxServerResetResult server;

    qint64 totalRecords() const;
};

// Test mode of a shop created on this device: its per-shop state in the
// preferences, the server wipe of its test data, and going live.
class SandboxService
{
public:
    SandboxService() = delete;
    static constexpr int resetTimeoutMs = 45000;

    static std::optional<QString> currentShopId();
    static bool isActive();
    static void enableForNewShop(const QString &shopId);
    static void ensureDefaultForNewShop();
    static void enable();
    static void deactivate();
    static std::optional<QDateTime> startedAt();
    static SandboxCounts previewCounts();
    static QString labelForCountKey(const QString &key);

    // `done` runs on the UI thread unless `context` is gone by then.
    static void resetServerData(const QString &confirmation, QObject *context,
                                std::function<void(const SandboxServerResetResult &)> done);
    // Offline it fails with offlineRefusalMessage() and erases nothing;
    // without a session (no token or shop id) it clears the device only.
    static void clearTestDataAndGoLive(const QString &confirmation, QObject *context,
                                       std::function<void(const SandboxResetResult &)> done);
    static QString offlineRefusalMessage();

    static void setResetTimeoutMsForTesting(int ms);
};
