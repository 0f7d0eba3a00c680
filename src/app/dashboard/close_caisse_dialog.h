#pragma once

#include "shop/core/caisse_closing.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class ModalLayer;

// The content of the closing dialog: the amount counted in each drawer of
// the register with its theoretical balance and the gap, the session's
// expenses and settlements, "Annuler", "Imprimer", "Clôturer". A closing
// with a gap is confirmed first, the gap named.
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
    // Writes the closing of the counted amounts.
    void writeClosing(const CaisseClosing::Counted &amounts);
    void onPrint();
    std::optional<CaisseClosing::Counted> counted();
    // What the fields hold, read (an unreadable one counts 0).
    CaisseClosing::Counted typed() const;
    ClotureData clotureData(const CaisseClosing::Counted &counted) const;
    void printWith(const QString &route, const ClotureData &data);
    void finishClosing(OfflineWrite::Outcome outcome);

    CaisseClosing::Session m_session;
    QString m_token;
    ShopText m_shop;
    FindOpen m_findOpen;
    QPointer<QWidget> m_dashboard;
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
