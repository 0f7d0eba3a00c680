#pragma once

#include "models/sale_records.h"
#include "models/store/store_key.h"
#include "platform/json.h"
#include "vente/editvente/edit_vente_state.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class ModalLayer;
class EditVenteOverlay;

// "Modifier la vente": changes one recorded sale (its lines, prices,
// customer and payment), then saves it with its stock and opens its receipt
// again above the first screen. The catalogue sits beside the cart from
// 900 pixels; a narrower window shows the cart alone.
class EditVente : public QWidget
{
    Q_OBJECT
public:
    static constexpr int cartPanelWidth = 500;
    static constexpr int productPageSize = 40;

    // `venteKey`: the sale's key in "allsventes" when the opener knows it.
    EditVente(const Json &selected, qint64 sum, const Json &allC, std::shared_ptr<AllVente> vente,
              std::optional<StoreKey> venteKey = std::nullopt, QWidget *parent = nullptr);
    ~EditVente() override;

    EditVenteState &state() { return *m_state; }
    bool isDesktopLayout() const { return m_desktop; }

    // The receipt screen of the edited sale, opened on the navigator once
    // the editor is gone (the counter's receipt stand-in until it lands).
    using OpenReceipt = std::function<void(QWidget *navigator, const Json &receipt)>;
    static void setOpenReceipt(OpenReceipt open);

    // ---- What the controls start (tests call them too).
    void scanCodeBarre();
    void showAddProductsDialog();
    void showEditProductDialog(int index);
    void startCredit();
    // Checks the received amount; opens the payment-mode sheet when it passes.
    void regler();
    void openPaymentSheet();
    void alertComplement(qint64 remaining, const QString &firstMode);
    void alertD();
    void pickCustomer();
    void redrawNow();

    // One dot of the saving overlay at controller value t (0..1).
    struct DotLook {
        double opacity;
        double scale;
    };
    static DotLook dotLook(double t, int index);

signals:
    void redrawn();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void scheduleRedraw();
    void redraw();
    void updateAmounts();
    void onSaveFinished(const Json &receipt);

    QWidget *buildPOSLayout();
    QWidget *buildMobileLayout();
    QWidget *buildEmptyState();
    void rebuildProductList();
    void appendProductCards();
    QWidget *buildProductCard(quint32 key, const std::shared_ptr<AllProduct> &product);
    QWidget *buildSelectedProductCard(int index, bool desktop);
    QWidget *buildCartList(const QString &objectName, bool desktop, QWidget *parent);
    QWidget *buildPaymentSection(bool desktop);
    QWidget *buildCustomerBlock(QWidget *parent);
    QWidget *buildAmountsCard(QWidget *parent);
    QWidget *buildRecuBlock(QWidget *parent);
    QWidget *buildActions(QWidget *parent);

    std::unique_ptr<EditVenteState> m_state;
    bool m_desktop = false;
    bool m_built = false;
    bool m_redrawPending = false;
    QString m_recuError;

    QPushButton *m_back = nullptr;
    QLabel *m_title = nullptr;
    QWidget *m_bodyHost = nullptr;
    QVBoxLayout *m_bodyLayout = nullptr;
    QPointer<QWidget> m_body;
    QPointer<QLineEdit> m_searchField;
    QPointer<QScrollArea> m_productScroll;
    QPointer<QWidget> m_productHost;
    QPointer<QWidget> m_cartHost;
    QPointer<QWidget> m_cartPanel;
    QPointer<QLineEdit> m_recuField;
    QPointer<QLabel> m_recuIcon;
    QPointer<QLabel> m_badge;
    QPointer<QLabel> m_recuErrorLabel;
    QPointer<ModalLayer> m_sheet;
    EditVenteOverlay *m_overlay = nullptr;
    int m_productsShown = 0;
    QString m_productSignature;
};
