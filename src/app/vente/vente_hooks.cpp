/*
 * Routes the counter's calls to other areas' screens through replaceable functions. The scan,
 * customer, barter and add-product calls go through hooks(), which starts with default openers
 * that can be swapped one by one or reset together. The receipt, the payer-scheme sale and the
 * sheet behind the default add-product hook come from provided(), which the areas fill themselves.
 * Both sets are function-local statics, so an area can register during static initialisation.
 */
#include "vente/vente_hooks.h"

#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/scanner/barcode_scanner_helper.h"
#include "vente/addeur_client.h"
#include "vente/troc/troc_page.h"

namespace VenteHooks {

namespace {

// The camera scanner screen with its text field.
void scanWithScreen(QWidget *context, std::function<void(const QString &)> done)
{
    ::scanBarcode(context, std::move(done));
}

void pickWithAddeurC(QWidget *context, const PickerFlags &flags, std::function<void(const ContactInfo &)> done)
{
    AddeurC::open(context, flags, std::move(done));
}

void trocWithPage(QWidget *context, const ContactInfo &customer, std::function<void(bool)> done)
{
    TrocPage::open(context, customer, std::move(done));
}

struct Provided {
    OpenAddProduct addProduct;
    ReceiptScreen receipt;
    OpenIacSale iacSale;
};

Provided &provided()
{
    static Provided p;
    return p;
}

// The add-product sheet the product area installs, with the scanned code.
void openAddProductSheet(QWidget *context, const QString &barcode, std::function<void()> done)
{
    // Without a provided sheet, done still runs, so a caller waiting for the sheet to close goes
    // on.
    if (provided().addProduct)
        provided().addProduct(context, barcode, std::move(done));
    else
        done();
}

// The member initialisers are the defaults; resetAll() gets them back by assigning a fresh Hooks.
struct Hooks
{
    ScanBarcode scan = scanWithScreen;
    PickCustomer pick = pickWithAddeurC;
    OpenTroc troc = trocWithPage;
    OpenAddProduct addProduct = openAddProductSheet;
};

Hooks &hooks()
{
    static Hooks h;
    return h;
}

} // namespace

// An empty function puts the default opener back, here and in the setters below, so the calls need
// no test.
void setScanBarcode(ScanBarcode hook) { hooks().scan = hook ? std::move(hook) : ScanBarcode(scanWithScreen); }
void setPickCustomer(PickCustomer hook) { hooks().pick = hook ? std::move(hook) : PickCustomer(pickWithAddeurC); }
void setOpenTroc(OpenTroc hook) { hooks().troc = hook ? std::move(hook) : OpenTroc(trocWithPage); }
void setOpenAddProduct(OpenAddProduct hook) { hooks().addProduct = hook ? std::move(hook) : OpenAddProduct(openAddProductSheet); }

void scanBarcode(QWidget *context, std::function<void(const QString &)> done) { hooks().scan(context, std::move(done)); }
void pickCustomer(QWidget *context, const PickerFlags &flags, std::function<void(const ContactInfo &)> done)
{
    hooks().pick(context, flags, std::move(done));
}
void openTroc(QWidget *context, const ContactInfo &customer, std::function<void(bool)> done)
{
    hooks().troc(context, customer, std::move(done));
}
void openAddProduct(QWidget *context, const QString &barcode, std::function<void()> done)
{
    hooks().addProduct(context, barcode, std::move(done));
}

void resetAll()
{
    hooks() = Hooks{};
}

void provideAddProduct(OpenAddProduct open)
{
    provided().addProduct = std::move(open);
}
void provideReceipt(ReceiptScreen screen)
{
    provided().receipt = std::move(screen);
}
void provideIacSale(OpenIacSale open)
{
    provided().iacSale = std::move(open);
}

QWidget *receiptScreen(const Json &receipt)
{
    // The blank page has no parent: the caller has to place or delete it.
    return provided().receipt ? provided().receipt(receipt) : new QWidget;
}

void openIacSale(QWidget *context, const Json &cartLines, qint64 cartTotal, std::function<void(bool)> done)
{
    // With no provider the sale is answered as not recorded. Here done may be empty, unlike in
    // openAddProductSheet().
    if (provided().iacSale)
        provided().iacSale(context, cartLines, cartTotal, std::move(done));
    else if (done)
        done(false);
}

} // namespace VenteHooks
