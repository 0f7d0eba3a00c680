#include "vente/vente_hooks.h"

#include "common/barcode_scanner_helper.h"
#include "product/forms/my_bottom_sheet.h"
#include "vente/addeur_client.h"
#include "vente/troc/troc_page.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"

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

// The add-product sheet over the counter, with the scanned code.
void openAddProductSheet(QWidget *context, const QString &barcode, std::function<void()> done)
{
    BottomSheet *sheet = BottomSheet::open(context, new MyBottomSheet(barcode), true, true);
    if (!sheet) {
        done();
        return;
    }
    QObject::connect(sheet, &ModalLayer::finished, [done](const QVariant &) { done(); });
}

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

} // namespace VenteHooks
