#pragma once

#include "platform/json.h"
#include "ui/style.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

class CashoutDialog;
class PaymentQrTab;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTabBar;
class QVBoxLayout;
namespace Cashout { struct Fields; }

// "Paiements reçus": the payments the shop received online and its
// cash-outs, their totals, and the shop's payment QR code. It opens with the
// list the dashboard fetched and loads again only on refresh (the button,
// F5) and after a cash-out.
class PaiementsPage : public QWidget
{
    Q_OBJECT
public:
    explicit PaiementsPage(const QList<Json> &initialPaiements, QWidget *parent = nullptr);

    const QList<Json> &paiements() const { return m_paiements; }
    bool isLoading() const { return m_loads > 0; }
    int currentTab() const;
    void setCurrentTab(int index);

    void loadPaiements();
    void showCashoutDialog();
    void downloadQrCodePdf(const QString &shopId);

    // The waits before the QR card is captured (tab change, then drawing).
    static void setCaptureDelaysForTesting(int afterTabMs, int afterFrameMs);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void loadUserData();
    void setLoading(bool starting);
    void rebuild();
    void rebuildLists();
    QWidget *buildList(bool cashouts);
    QWidget *buildCard(const Json &entry);
    // `colour` fills the pill; `tone` is the caption's.
    QWidget *buildTotalCard(qint64 amount, const QColor &colour, Style::Tone tone, const QString &glyph, const QString &label,
                            const QString &objectName, bool highlighted);
    void createCashout(const Cashout::Fields &fields, QPointer<CashoutDialog> dialog);
    void writeQrPdf(const QString &shopId, const QString &title);
    void showError(const QString &text);
    void showSuccess(const QString &text);

    QString authorLabel(const QString &auteur) const;

    QList<Json> m_paiements;
    int m_loads = 0;
    std::optional<QString> m_uid;
    std::optional<QString> m_token;
    std::optional<QString> m_typebise;
    bool m_userDataLoaded = false;

    QTabBar *m_tabs = nullptr;
    QStackedWidget *m_stack = nullptr;
    QWidget *m_totals = nullptr;
    QWidget *m_paiementsHolder = nullptr;
    QWidget *m_cashoutsHolder = nullptr;
    QWidget *m_qrHolder = nullptr;
    QPointer<PaymentQrTab> m_qrTab;
    QPushButton *m_refresh = nullptr;
    QPushButton *m_cashout = nullptr;
};
