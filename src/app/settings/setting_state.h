#pragma once

#include "platform/json.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

class Preferences;
class QWidget;

// The settings screen's state: the shop's identity, the per-shop feature
// switches with one busy flag each, the user's name and avatar, the staff
// flag; the exchanges of the switches with the service ("settings" and
// "updateShop") and with the shop's other devices ("settings_sync").
class SettingState : public QObject
{
    Q_OBJECT
public:
    static constexpr int requestTimeoutMs = 10000;

    // The 18 switch fields, in the order of the key table.
    struct Switches {
        bool tva = false;
        bool credit = true;
        bool expenses = true;
        bool caisse = false;
        bool qrcodeMarchand = false;
        bool productFormUpc = true;
        bool productFormQuantity = true;
        bool productFormImage = true;
        bool stockAdd = true;
        bool stockImport = true;
        bool stockScan = true;
        bool venteModifier = true;
        bool venteRetour = true;
        bool venteAnnuler = true;
        bool conventions = false;
        bool laboMenu = false;
        bool barlo = false;
        bool calendar = false;
        // The field of a server key; nothing for an unknown key.
        bool *byKey(const QString &serverKey);
        bool valueOf(const QString &serverKey) const;
    };

    // `screen` is the widget the messages are shown over and whose being
    // shown gates field changes and messages.
    explicit SettingState(QWidget *screen, QObject *parent = nullptr);
    ~SettingState() override;

    // Start-up: lifecycle observer, getShop, the settings-change listener.
    void start();

    std::optional<QString> shopName, shopPhone, shopAddress, shopLogo, businessType, shopId, lastShopId;
    std::optional<QString> avatar, currentUid, userName;
    bool isSuperAdmin = false;
    Switches sw;

    bool isBusy(const QString &serverKey) const;

    // Loads the shop: identity, user, switches from the server, defaults of a new shop.
    void getShop(std::function<void()> done = {});
    bool getIsSuperAdmin();
    void onSettingsChanged();

    void saveSingleSettingToServer(const QString &serverKey, bool value, std::function<void(bool)> done);
    void saveSettingsToServer(std::function<void(bool)> done);
    void loadShopSettingsFromServer(std::function<void()> done);
    void applySettingsFromShopData(const Preferences &prefs, const std::optional<QString> &shopId);
    // `keep`: keys that held a value before the load; they are not replaced.
    void initializeDefaultSettings(const QString &shopId, std::function<void()> done, const QSet<QString> &keep = {});
    void emitSettingsSync();

    // The switch operations, by server key ("tva", "stock_add",
    // "qrcode_marchand", ...); `done` runs at their last step.
    void updateSwitch(const QString &serverKey, bool value, std::function<void()> done = {});
    void updateTva(bool v) { updateSwitch(QStringLiteral("tva"), v); }
    void updateCredit(bool v) { updateSwitch(QStringLiteral("credit"), v); }
    void updateExpenses(bool v) { updateSwitch(QStringLiteral("depenses"), v); }
    void updateCaisse(bool v) { updateSwitch(QStringLiteral("caisse"), v); }
    void updateQrcodeMarchand(bool v) { updateSwitch(QStringLiteral("qrcode_marchand"), v); }
    void updateStockAdd(bool v) { updateSwitch(QStringLiteral("stock_add"), v); }
    void updateStockImport(bool v) { updateSwitch(QStringLiteral("stock_import"), v); }
    void updateStockScan(bool v) { updateSwitch(QStringLiteral("stock_scan"), v); }
    void updateVenteModifier(bool v) { updateSwitch(QStringLiteral("vente_modifier"), v); }
    void updateVenteRetour(bool v) { updateSwitch(QStringLiteral("vente_retour"), v); }
    void updateVenteAnnuler(bool v) { updateSwitch(QStringLiteral("vente_annuler"), v); }
    void updateConventions(bool v) { updateSwitch(QStringLiteral("conventions"), v); }
    void updateLaboMenu(bool v) { updateSwitch(QStringLiteral("labo_menu"), v); }
    void updateBarlo(bool v) { updateSwitch(QStringLiteral("barlo"), v); }
    void updateCalendar(bool v) { updateSwitch(QStringLiteral("calendar"), v); }

    // A name counts when present, not empty, neither "null" nor "aucun".
    static bool isValidName(const std::optional<QString> &name);

signals:
    // A shown field changed: redraw.
    void changed();

private:
    bool shown() const;
    void redraw();
    void updateServerSaved(const QString &serverKey, bool value, const QString &shopId, std::function<void()> done);
    void updateStock(const QString &serverKey, bool value, const QString &shopId, std::function<void()> done);
    void updateQr(bool value, const QString &shopId, std::function<void()> done);
    void setBusy(const QString &serverKey, bool busy);
    void message(const QString &text, int kind);
    void findUserInBox(const QString &token);
    // The load's last step: the served settings compared, stored and shown.
    void takeServedSettings(const Json &data, const QString &shop);

    QPointer<QWidget> m_screen;
    QStringList m_busy;
    bool m_started = false;
    // The preference keys whose value the last load took from the service.
    QSet<QString> m_servedKeys;
};
