/*
 * Ties one sale screen together from three parts: the widgets it builds, a ServiceVenteState
 * holding the cart and payment data, and a ServiceSaleRecorder that writes the sale. The recorder
 * reads its figures from the state and sets its progress flags there, so both work on the same
 * object. The child widgets are kept as plain pointers that are null until they are built.
 */
#pragma once

#include "vente/service_vente/service_vente_state.h"

#include <QList>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QScrollArea;
class QVariantAnimation;
class QStackedLayout;
class ServiceGrid;
class ServiceSaleRecorder;
class ModalLayer;

// The sale screen of a service business: the cart credited to team members,
// the catalogue of services and products, the customer, the payment, the
// recording. It stays open from sale to sale.
class ServiceVentePage : public QWidget
{
    Q_OBJECT
public:
    explicit ServiceVentePage(const QList<QVariantMap> &initialMembers, QWidget *parent = nullptr);
    ~ServiceVentePage() override;

    // Dereferences m_state without a check, so the pointer, null by default, must be set before
    // the first call. The same holds for recorder().
    ServiceVenteState &state() { return *m_state; }
    ServiceSaleRecorder &recorder() { return *m_recorder; }
    bool isDesktopLayout() const { return m_desktop; }

    // The pieces a user starts, as the buttons start them.
    void openAuthorsPicker();
    void openServiceSelection();
    void showPaymentMethodsDialog();
    void showReductionDialog();
    void selectClient();
    void selectClientFromRendezVous();
    void alertComplement(qint64 remaining, const QString &firstMode);
    // The cart form: the received amount must not be empty.
    bool validateCartForm();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildTopBar();
    QWidget *buildCartView();
    QWidget *buildServicesView();
    QWidget *buildCompactClientPicker(const QString &objectName);
    QWidget *buildCartItem(const Json &line, int index);
    QWidget *buildLoadingOverlay();
    void openDirectoryPicker();
    void refresh();
    void rebuildCartLines();
    void relayout();

    // The recorder keeps a reference to the state, so the state has to outlive it.
    ServiceVenteState *m_state = nullptr;
    ServiceSaleRecorder *m_recorder = nullptr;
    bool m_desktop = false;
    bool m_formChecked = false;
    // No value means that no cart lines have been kept here yet, which is different from having
    // kept an empty cart.
    std::optional<Json> m_shownLines;
    int m_shownGeneration = -1;

    QLabel *m_teamLabel = nullptr;
    QFrame *m_cartPane = nullptr;
    QWidget *m_servicesPane = nullptr;
    QLabel *m_cartCount = nullptr;
    QScrollArea *m_cartScroll = nullptr;
    QWidget *m_summary = nullptr;
    QLabel *m_remiseLabel = nullptr;
    QLabel *m_remiseAmount = nullptr;
    QWidget *m_remiseRow = nullptr;
    QLabel *m_sousTotal = nullptr;
    QWidget *m_tvaRow = nullptr;
    QLabel *m_tvaAmount = nullptr;
    QWidget *m_reductionRow = nullptr;
    QLabel *m_reductionAmount = nullptr;
    QLabel *m_totalAmount = nullptr;
    QLineEdit *m_montantRecu = nullptr;
    QLabel *m_montantRecuError = nullptr;
    QFrame *m_differenceBox = nullptr;
    QLabel *m_differenceLabel = nullptr;
    QLabel *m_differenceAmount = nullptr;
    QPushButton *m_valider = nullptr;
    QLineEdit *m_search = nullptr;
    ServiceGrid *m_grid = nullptr;
    QLabel *m_gridEmpty = nullptr;
    QStackedLayout *m_gridStack = nullptr;
    // A list and not a single pointer, so more than one client row can be kept at a time.
    QList<QWidget *> m_clientRows;
    QWidget *m_overlay = nullptr;
    QLabel *m_overlayTitle = nullptr;
    QVariantAnimation *m_pulse = nullptr;
};
