#pragma once

#include "platform/json.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

// Stand-in of the console's state holder: the same public face, held in
// memory, no request. The real holder replaces this file.
struct SuperAdminState {
    bool isLoading = false;
    bool isRefreshing = false;
    QString errorMessage;
    std::optional<nlohmann::ordered_json> stats;
    bool statsFromCache = false;
    QString token;
    QString userName;
};

class SuperAdminProvider : public QObject
{
    Q_OBJECT
public:
    explicit SuperAdminProvider(QObject *parent = nullptr);

    const SuperAdminState &state() const;
    // In-place patch, no publication.
    SuperAdminState &mutableState();
    void loadStats(std::function<void()> done = {});
    QString consumeSnackBarMessage();
    void dispose();

signals:
    void stateChanged();

private:
    SuperAdminState m_state;
    QString m_snackBarMessage;
    bool m_disposed = false;
};
