#pragma once

#include "core/dates/clock.h"
#include "platform/json.h"
#include "services/sale/cart_line.h"
#include "services/sale/customer_slots.h"
#include "vente/text_controller.h"

#include <QDateTime>
#include <QString>
#include <memory>
#include <optional>

// One open sales tab: its cart lines, its customer and the amounts and
// flags of its checkout.
class VenteTabData
{
public:
    VenteTabData(const QString &id, const QString &name);
    VenteTabData(const VenteTabData &) = delete;
    VenteTabData &operator=(const VenteTabData &) = delete;

    QString id;
    QString name;
    CartLines selected; // in order of addition
    ContactInfo contacInfo;
    std::optional<qint64> montantRecu;
    std::optional<qint64> resteOuARendre;
    std::optional<qint64> reductionAmount;
    Json pendingStockTransfers = Json::array();
    bool isCreatingVente = false;
    bool isProcessingPayment = false;
    bool isFinalized = false;
    // The id of the sale this cart is being recorded as, from the start of
    // the sale write to its end; saved with the tab, so that a restart tells
    // a recorded sale from a cart still to be paid. Empty otherwise.
    QString saleVid;
    // That sale is written on the device: the cart is sold, never saved again.
    bool isSaleRecorded = false;
    QDateTime createdAt = Clock::now();

    // Kept with the tab and saved; no view of the counter edits it.
    TextController *prixController() const { return m_prix.get(); }
    // The tab's "Montant reçu" text.
    TextController *recuController() const { return m_recu.get(); }

    // Sum over the lines of round(prix × qt).
    qint64 total() const;
    int lineCount() const { return int(selected.size()); }

    // Back to an empty open tab: no line, customer, amounts or transfers.
    void empty();

private:
    std::unique_ptr<TextController> m_prix = std::make_unique<TextController>();
    std::unique_ptr<TextController> m_recu = std::make_unique<TextController>();
};
