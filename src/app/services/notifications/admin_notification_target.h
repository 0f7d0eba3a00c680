#pragma once

#include "platform/json.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>

// Who an administrator notification goes to: every shop, the shops of some
// business types, or chosen shops.
enum class AdminNotificationTargetMode { all, businessTypes, shops };

// "all", "businessTypes", "shops": what `targetMode` carries.
QString adminNotificationTargetModeName(AdminNotificationTargetMode mode);
// "AdminNotificationTargetMode.all", ...
QString adminNotificationTargetModeText(AdminNotificationTargetMode mode);

// The recipients of a notification, read from its map and worded for the
// console. Shop lists are the console's shop maps (`id`/`shopid`,
// `typebise`, `nom`/`name`).
class AdminNotificationTarget
{
public:
    explicit AdminNotificationTarget(AdminNotificationTargetMode mode, QStringList shopIds = {},
                                     QStringList businessTypes = {});

    static AdminNotificationTarget fromNotification(const Json &notification);
    // Non-empty trimmed texts of a list, or of one text split at ",".
    static QStringList parseList(const Json &value);

    AdminNotificationTargetMode mode() const { return m_mode; }
    QString modeName() const { return adminNotificationTargetModeName(m_mode); }
    const QStringList &shopIds() const { return m_shopIds; }
    const QStringList &businessTypes() const { return m_businessTypes; }

    QStringList resolveShopIds(const Json &shops) const;
    QString displayLabel(const Json &shops) const;
    QString displaySubtitle() const;

    static std::optional<QString> shopIdOf(const Json &shop);
    static std::optional<QString> typeCodeOf(const Json &shop);
    static QString typeLabel(const std::optional<QString> &code);
    // (code, number of shops), by label.
    static QList<QPair<QString, int>> availableTypes(const Json &shops);

private:
    static QString shopName(const Json &shops, const QString &shopId);

    AdminNotificationTargetMode m_mode;
    QStringList m_shopIds;
    QStringList m_businessTypes;
};
