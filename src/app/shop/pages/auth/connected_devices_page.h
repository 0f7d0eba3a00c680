#pragma once

#include "platform/json.h"

#include <QList>
#include <QTime>
#include <QWidget>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

// The devices on which the shop's accounts are signed in, as the service
// lists them, one card per physical device; a copy is kept in the box
// "devices" so that the list still shows offline. "Ajouter" opens the QR
// scanner that signs another device in. Read-only: nothing here changes a
// device on the server.
class ConnectedDevicesPage : public QWidget
{
    Q_OBJECT
public:
    static constexpr int requestTimeoutMs = 10000;

    explicit ConnectedDevicesPage(QWidget *parent = nullptr);

    bool isLoading() const { return m_loading; }
    const QList<Json> &devices() const { return m_devices; }
    std::optional<QTime> lastRefresh() const { return m_lastRefresh; }

    void loadDevices();
    void openScan();

signals:
    void loaded();

private:
    void buildFromAnswer(const QList<Json> &items);
    void finishLoad(const std::optional<Json> &description);
    void showList();
    QWidget *buildDeviceCard(const Json &entry);

    bool m_loading = true;
    int m_generation = 0;
    QList<Json> m_devices;
    std::optional<QString> m_shopId;
    QString m_shopName;
    std::optional<QTime> m_lastRefresh;

    QPushButton *m_refresh = nullptr;
    QLabel *m_headerShop = nullptr;
    QLabel *m_headerRefresh = nullptr;
    QVBoxLayout *m_list = nullptr;
};
