#pragma once

#include "platform/json.h"
#include "services/sale/customer_slots.h"

#include <QString>
#include <QWidget>
#include <functional>

// Screens of other areas that the counter opens. Each has a stand-in until
// its area provides it; tests replace them.
namespace VenteHooks {

// The camera scanner with its text field (a keyboard-wedge scanner types
// into it). Answers the code, or "" when closed without one or when the
// scanner failed (the scanner tells the user itself).
using ScanBarcode = std::function<void(QWidget *context, std::function<void(const QString &code)> done)>;
// The customer picker in a bottom sheet; answers the slot list, or nothing
// when closed without a choice.
struct PickerFlags {
    bool pickImmediately = false;
    bool creditMode = false;
    bool withMatricule = false;
    bool slateMode = false;
};
using PickCustomer = std::function<void(QWidget *context, const PickerFlags &flags,
                                        std::function<void(const ContactInfo &)> done)>;
// The barter page; answers true when an exchange was recorded.
using OpenTroc = std::function<void(QWidget *context, const ContactInfo &customer, std::function<void(bool)> done)>;
// The add-product sheet with a barcode; answers when it closes.
using OpenAddProduct = std::function<void(QWidget *context, const QString &barcode, std::function<void()> done)>;

void setScanBarcode(ScanBarcode hook);
void setPickCustomer(PickCustomer hook);
void setOpenTroc(OpenTroc hook);
void setOpenAddProduct(OpenAddProduct hook);

void scanBarcode(QWidget *context, std::function<void(const QString &)> done);
void pickCustomer(QWidget *context, const PickerFlags &flags, std::function<void(const ContactInfo &)> done);
void openTroc(QWidget *context, const ContactInfo &customer, std::function<void(bool)> done);
void openAddProduct(QWidget *context, const QString &barcode, std::function<void()> done);

// Back to the stand-ins (tests).
void resetAll();

// Screens of the areas above the counter, which each area installs when the
// library loads (the counter knows only these doors; resetAll keeps them).
// The receipt of a recorded sale, built from its receipt map.
using ReceiptScreen = std::function<QWidget *(const Json &receipt)>;
// The payer-scheme sale of the cart's lines; `done` gets true once recorded.
using OpenIacSale =
    std::function<void(QWidget *context, const Json &cartLines, qint64 cartTotal, std::function<void(bool)> done)>;
void provideAddProduct(OpenAddProduct open);
void provideReceipt(ReceiptScreen screen);
void provideIacSale(OpenIacSale open);
// An empty page while no receipt screen is installed.
QWidget *receiptScreen(const Json &receipt);
void openIacSale(QWidget *context, const Json &cartLines, qint64 cartTotal, std::function<void(bool)> done);

// What the scanner answers when it fails.
inline QString scanErrorText() { return QStringLiteral("Une erreur c'est produite"); }

} // namespace VenteHooks
