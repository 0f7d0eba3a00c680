#pragma once

#include "platform/json.h"
#include "ui/tint.h"

#include <QString>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class AllUser;
class QVBoxLayout;

// The console's page of one shop: its identity, the position captured on
// this page (with a map when the map service is configured), its team and
// the way to the shop's follow-up page.
class ShopDetailsPage : public QWidget
{
    Q_OBJECT
public:
    ShopDetailsPage(const nlohmann::ordered_json &shop, std::function<void()> onReload, QWidget *parent = nullptr);

    std::optional<double> latitude() const { return m_latitude; }
    std::optional<double> longitude() const { return m_longitude; }

    // "1" Boutique … "6" Pressing; another code unchanged; none "N/A".
    static QString typeLabel(const QString &code);
    // "5/03/2024" from an ISO-8601 text; the text unchanged when it is none.
    static QString formatCreation(const QString &text);
    // "tel:" and the digits and "+" of `number`: nothing else reaches the dialler.
    static QUrl telUrl(const QString &number);
    // The member's record of the local users box, or nothing: only such a
    // record can be edited from here.
    static std::shared_ptr<AllUser> localMember(const QString &id);
    // The static map and the map search for a position; empty when their
    // base address is not configured.
    static QUrl staticMapUrl(double latitude, double longitude);
    static QUrl mapSearchUrl(double latitude, double longitude);

    // What "GPS" does.
    void getCurrentLocation();

private:
    void rebuild();
    QWidget *detailRow(const QString &icon, const Tint &color, const QString &label, const QString &value,
                       const QString &name);
    QWidget *positionRow();
    QWidget *mapWidget();
    QWidget *memberRow(const Json &member);
    void sendLocation(double latitude, double longitude, std::function<void(bool)> done);

    Json m_shop;
    std::function<void()> m_onReload;
    std::optional<double> m_latitude;
    std::optional<double> m_longitude;
    QVBoxLayout *m_body = nullptr;
};
