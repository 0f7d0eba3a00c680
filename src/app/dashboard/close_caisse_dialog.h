#pragma once

#include "shop/core/caisse_closing.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class ModalLayer;

// The content of the closing dialog: the five counted amounts with their
// theoretical balances, the session's expenses, "Annuler", "Imprimer",
// "Clôturer".
class CloseCaisseDialog : public QWidget
{
    Q_OBJECT
public:
    struct ShopText {
        std::optional<QString> name, phone, address;
    };
    // Finds the user's open session again when "Clôturer" is pressed.
    using FindOpen = std::function<std::shared_ptr<AllCaisse>()>;

    CloseCaisseDialog(CaisseClosing::Session session, QString token, ShopText shop, FindOpen findOpen,
                      QWidget *dashboard, QWidget *parent = nullptr);

    // Opens the dialog over `dashboard`; nothing when it has no window.
    static CloseCaisseDialog *open(QWidget *dashboard, CaisseClosing::Session session, const QString &token,
                                   const ShopText &shop, FindOpen findOpen);

    bool isBusy() const { return m_busy; }
    // 2 s after a closing, the home shell replaces everything (tests shorten it).
    static void setReturnDelayMsForTesting(int ms);

private:
    QLineEdit *addField(const QString &objectName, const QString &label, double balance);
    // The counted amounts' difference from the expected ones, shown as they are typed.
    void showGaps();
    void setBusy(bool busy);
    void onConfirm();
    void onPrint();
    std::optional<CaisseClosing::Counted> counted();
    ClotureData clotureData(const CaisseClosing::Counted &counted) const;
    void printWith(const QString &route, const ClotureData &data);
    void finishClosing(OfflineWrite::Outcome outcome);

    CaisseClosing::Session m_session;
    QString m_token;
    ShopText m_shop;
    FindOpen m_findOpen;
    QPointer<QWidget> m_dashboard;
    QLineEdit *m_cash = nullptr;
    QLineEdit *m_wave = nullptr;
    QLineEdit *m_om = nullptr;
    QLineEdit *m_tpe = nullptr;
    QLineEdit *m_paypal = nullptr;
    struct Drawer {
        SaleMoney::Mode mode;
        QLineEdit *edit;
        QLabel *gap;
    };
    QList<Drawer> m_drawers;
    QLabel *m_gapTotal = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_print = nullptr;
    QPushButton *m_confirm = nullptr;
    bool m_busy = false;
};
