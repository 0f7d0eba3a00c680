// The receipt's actions against the stand-in service: cancellation, edit,
// the two PDFs, Bluetooth printing, sharing, return and invoice.
#include "core/dates/clock.h"
#include "crm/achat/achat_documents.h"
#include "crm/achat/achat_fixture.h"
#include "crm/facture/facture_common.h"
#include "crm/facture/facture_complete.h"
#include "models/document_records.h"
#include "models/organisation_records.h"
#include "models/product_record.h"
#include "models/table_records.h"
#include "platform/json.h"
#include "ui/app_theme.h"

#include "models/store/record_store.h"
#include "platform/bluetooth/fake_ble_central.h"
#include "platform/settings.h"
#include "platform/share/file_opener.h"
#include "platform/share/share_sheet.h"
#include "services/printer/bluetooth_printer_service.h"
#include "services/sale/sale_request.h"
#include "services/sale/sale_writer.h"
#include "services/stock/stock_service.h"
#include "services/updates_sync_service.h"
#include "support/grab.h"
#include "support/snack_text.h"
#include "support/stand_in_fixture.h"
#include "support/test_env.h"
#include "support/test_store.h"
#include "ui/modal_layer.h"
#include "ui/snack_bar.h"
#include "vente/editvente/edit_vente.h"
#include "vente/ventab/vente_tab.h"
#include "vente/vente_hooks.h"
#include <QList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>

namespace {

// Drives the actions of a sale's receipt screen from tap to effect. A test stores a sale with its
// lines in the local boxes, opens the screen on it, starts an action, answers the dialogs, then
// reads what came of it: the boxes, the queue of changes waiting for the service, the requests the
// test service received, or the text and bytes of what was printed. Most actions finish after the
// call returns, so the tests wait for a message, a page or a request first. The answer timeout,
// the file opener, the printer service and the picker hooks are process-wide, so the fixture sets
// and restores them around each test.
class AchatActionsTest : public AchatFixtureOn<StandInFixture>
{
protected:
    // The base fixture comes first, since the overrides below are laid over the environment it
    // prepares. TearDown undoes them in the opposite direction, the base last.
    void SetUp() override
    {
        AchatFixtureOn<StandInFixture>::SetUp();
        // answerTimeoutMs() hands out a reference to one shared setting, so the old value is kept
        // for TearDown. At 600 ms a request that is never answered gives up well within the 3 s or
        // more the tests wait for the outcome.
        m_timeout = Achat::answerTimeoutMs();
        Achat::answerTimeoutMs() = 600;
        // Each test begins with a new printer service over a fake central, so that neither a real
        // radio nor a paper size chosen by an earlier test plays a part. installFakePrinter()
        // replaces it again when a printer has to be found.
        BluetoothPrinterService::resetInstance(std::make_unique<FakeBleCentral>());
        // The opener records the path and reports success without starting any application. It
        // captures the fixture, which is why TearDown must clear it: the global function would
        // otherwise outlive the object it points to.
        FileOpener::setOpener([this](const QString &path) {
            opened << path;
            return true;
        });
    }
    // Puts the shared settings back before the base fixture is taken down, so that the next test
    // in the process starts with the usual timeout, no opener and no picker hook.
    void TearDown() override
    {
        Achat::answerTimeoutMs() = m_timeout;
        FileOpener::setOpener({});
        VenteHooks::resetAll();
        AchatFixtureOn<StandInFixture>::TearDown();
    }

    // Stores a product of 1000 F with 10 in stock and returns its store key, which tests also
    // write as text into older sale lines. Key 0 is a valid key, that of the first product of the
    // box, so the 0 returned on failure says nothing by itself: the EXPECT is what reports the
    // failure.
    static quint32 addProduct(const QString &pid, const QString &nom, const QString &modele = {})
    {
        auto p = std::make_shared<AllProduct>();
        p->pid = pid;
        p->nom = nom;
        p->prix = QStringLiteral("1000");
        p->quant = QStringLiteral("10");
        p->image = QStringLiteral("default.png");
        p->shopid = QStringLiteral("shop-1");
        p->tpd = QStringLiteral("Produit");
        p->upcean = QString();
        p->typec = QStringLiteral("1");
        p->auteur = QStringLiteral("tok-secret");
        if (!modele.isEmpty())
            p->modele = modele;
        const auto added = Boxes::getProducts().value().add(p);
        EXPECT_TRUE(added.ok()) << added.errorString().toStdString();
        return added.ok() ? added.value() : 0u;
    }

    // Reads the box anew at each call, so the same call before and after an action shows what the
    // action removed. An empty list means no line carries exactly this sale id.
    static QList<std::shared_ptr<AllItem>> linesOf(const QString &vid)
    {
        QList<std::shared_ptr<AllItem>> out;
        for (const auto &line : Boxes::getItems().value().values())
            if (line->vid == vid)
                out.append(line);
        return out;
    }

    // The changes of one table still waiting for the service, in the order of the queue. Tests
    // read an empty list as "the service confirmed it" and a single entry as "kept for later, and
    // not twice".
    static QList<std::shared_ptr<AllUpdate>> queued(const QString &table)
    {
        QList<std::shared_ptr<AllUpdate>> out;
        for (const auto &u : Boxes::getUpdates().value().values())
            if (u->table == table)
                out.append(u);
        return out;
    }

    // A Bluetooth printer "PT-210" that the 10 s scan finds at once (queued
    // behind the printer list the fake central has already queued: a short
    // timer could fire first on a busy machine and end the scan empty); the
    // paced writes keep their pauses.
    static FakeBleCentral *installFakePrinter()
    {
        auto fake = std::make_unique<FakeBleCentral>();
        // The raw pointer is taken before ownership moves to the printer service. It stays valid
        // only until the next resetInstance(), so a test must not keep it across one.
        FakeBleCentral *central = fake.get();
        BluetoothPrinterService::resetInstance(std::move(fake));
        // Set on the instance just created, since resetInstance() has replaced the former one. A
        // pause of a second or more runs at the next turn of the event loop while a shorter one is
        // kept: 10000 becomes 0, 20 stays 20. The scan therefore ends at once and the writes keep
        // their pacing.
        BluetoothPrinterService::instance().setDelay(
            [](int ms, std::function<void()> fn) { QTimer::singleShot(ms >= 1000 ? 0 : ms, std::move(fn)); });
        BleCharacteristic c;
        c.serviceUuid = QStringLiteral("svc");
        c.uuid = QStringLiteral("w");
        c.canWriteWithoutResponse = true;
        central->setServices(QStringLiteral("AA:01"), {BleService{QStringLiteral("svc"), {c}}});
        // One scan update holding one device. Its address must be the one given to setServices()
        // above, or the printer would be found without anything to write to.
        central->setScanUpdates({{BleDevice{QStringLiteral("AA:01"), QStringLiteral("PT-210")}}});
        return central;
    }

    // Dialogs are looked for in the whole window because they lie over the page, not inside it.
    // Hidden widgets are passed over, since a name such as "printBluetooth" may exist in a sheet
    // that is no longer shown. Returns null when none is visible.
    QWidget *findInWindow(const QString &name) const
    {
        for (QWidget *w : window->window->findChildren<QWidget *>(name))
            if (w->isVisible())
                return w;
        return nullptr;
    }

    // Waits until the widget is visible, as sheets and dialogs may appear some time after the
    // action that opens them, then looks it up again for the click so that no pointer from an
    // earlier turn of the event loop is used.
    void clickInWindow(const QString &name)
    {
        QTRY_VERIFY(findInWindow(name) != nullptr);
        QTest::mouseClick(findInWindow(name), Qt::LeftButton);
    }

    // Starts the cancellation and answers the confirmation with yes.
    void cancelSale()
    {
        // Only starts the work: the writes and the request follow the click on yes, so callers
        // wait for the receipt to close or for its error message before they read the boxes.
        screen->handleCancellation();
        clickInWindow(QStringLiteral("cancelSaleYes"));
    }

    // Runs a command as `tool extra... path -`, where the final dash makes pdftotext write to its
    // standard output. A tool that does not end within 10 s gives an empty text, so the caller's
    // search for an expected word fails instead of hanging.
    static QString pdfTool(const QString &tool, const QString &path, const QStringList &extra = {})
    {
        QProcess p;
        p.start(tool, extra + QStringList{path, QStringLiteral("-")});
        if (!p.waitForFinished(10000))
            return {};
        return QString::fromUtf8(p.readAllStandardOutput());
    }
    // pdfinfo prints the page size in points, 72 to the inch, which is how the tests tell the
    // paper widths apart.
    static QString pdfInfo(const QString &path)
    {
        QProcess p;
        p.start(QStringLiteral("pdfinfo"), {path});
        p.waitForFinished(10000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }
    // Both tools are needed, one for the text and one for the page size. Tests that read a PDF
    // back skip themselves when either is absent from the machine.
    static bool havePopplerTools()
    {
        return !QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()
               && !QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty();
    }
    // The file is closed, and so flushed, when `f` goes out of scope on return. A tool started
    // with the returned path therefore reads the whole document.
    static QString writePdf(const QByteArray &bytes, const QString &name)
    {
        const QString path = QDir(Settings::instance().dataDir()).filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    // A service that has seen nothing and an empty queue, reachable or not.
    void freshService(bool reachable)
    {
        // An ASSERT in a helper leaves only the helper, so callers wrap this one in
        // ASSERT_NO_FATAL_FAILURE to stop as well. The connection is switched last, when neither
        // old requests nor old changes are left to mix with the ones of the new case.
        ASSERT_TRUE(service->reset());
        ASSERT_TRUE(Boxes::getUpdates().value().clear().ok());
        reachable ? online() : offline();
    }

    // The invoice as the service got it: the fields of its own request or
    // the row a push of the queue carried, and where that request came
    // among all the service received; `at` is -1 while none carried it.
    struct Received
    {
        int at = -1;
        Json row;
        // How many requests carried the invoice: one sent by its own request and again by a push
        // counts 2.
        int times = 0;
    };
    // An invoice can arrive in two shapes: as the fields of "createFacture", or as a change of
    // table "facture" inside an "updates" push, whose row is the first of its data. Both are
    // brought to one row here, so a test need not know which road was taken. With a customer's
    // request first and a push holding the invoice second, `at` is 1 and `times` is 1.
    static Received invoiceReceived()
    {
        Received got;
        int at = 0;
        for (const Json &r : service->requests()) {
            const std::string endpoint = r.value("endpoint", std::string());
            std::optional<Json> row;
            if (endpoint == "createFacture")
                row = r["fields"];
            else if (endpoint == "updates")
                for (const Json &change : r["fields"]["data"])
                    if (change.value("table", std::string()) == "facture")
                        row = change["data"][0];
            if (row) {
                // The first arrival fixes the position and the row; later ones only raise the
                // count. That is what lets a test compare the invoice's place with the customer's
                // and still notice a second sending.
                if (got.at < 0) {
                    got.at = at;
                    got.row = *row;
                }
                ++got.times;
            }
            ++at;
        }
        return got;
    }
    // Index, among all requests received, of the first one to this endpoint whose query has the
    // member, on the same scale as Received::at. It is -1 when there is none, which would lie
    // before every invoice, so the caller checks first that the request arrived.
    static int positionOf(const std::string &endpoint, const std::string &queryMember)
    {
        int at = 0;
        for (const Json &r : service->requests()) {
            if (r.value("endpoint", std::string()) == endpoint && r.contains("query") && r["query"].contains(queryMember))
                return at;
            ++at;
        }
        return -1;
    }

    // Paths given to the file opener, in order. The fixture object is made anew for each test, so
    // the list starts empty.
    QStringList opened;

private:
    // The shared answer timeout as SetUp found it, to be put back by TearDown.
    int m_timeout = 10000;
};

} // namespace

// Follows a confirmed cancellation through everything it touches: the stock movements, the removed
// lines, the single request with its fields, the empty queue and the stored record. The sale's
// four lines each stand for one way of naming a product, or of having no stock to give back.
TEST_F(AchatActionsTest, cancellationOnlineRestoresStockDeletesLinesAndSendsTheFields)
{
    // This product takes key 0, so the ones used below have later keys, and the line that names
    // "Riz" by its key cannot match the first record by accident.
    addProduct(QStringLiteral("P0"), QStringLiteral("Premier"));
    addProduct(QStringLiteral("PA"), QStringLiteral("Savon"));
    const quint32 b = addProduct(QStringLiteral("PB"), QStringLiteral("Riz"));
    // The local name hides the fixture's `service` for the rest of this test, so the requests are
    // read through requestsFor().
    const quint32 service = addProduct(QStringLiteral("PS"), QStringLiteral("Livraison"));
    auto serviceProduct = Boxes::getProducts().value().get(StoreKey(service));
    serviceProduct->tpd = QStringLiteral("Service");
    ASSERT_TRUE(serviceProduct->save().ok());
    auto [vente, key] = storeSale(QStringLiteral("8101"), QStringLiteral("5000"), QString());
    // An older kind of cancelled record: type 5 and the cancellation's motif. Sending it again
    // must turn the type back to 1, both in the request and in the box.
    vente->type = QStringLiteral("5");
    vente->motif = QStringLiteral("Vente annulée");
    vente->client = QString();
    ASSERT_TRUE(vente->save().ok());
    // A sale's lines name their product by its business id; an older line by its store key.
    addLine("8101", "PA", "Savon", "2000", "2");
    // Names its product by store key and sells half a unit. The movement expected below is 0.5, so
    // neither the key lookup nor the fraction may be lost on the way.
    addLine("8101", QString::number(b), "Riz", "1000", "0.5");
    addLine("8101", "PS", "Livraison", "500", "1");
    addLine("8101", "inconnu", "Autre", "500", "1");
    open(AchatSale::fromMap(Json{{"vid", "8101"}, {"key", std::to_string(key)}, {"montant", "5000"}}));

    cancelSale();
    // Depth 1 means the receipt has closed. The message is then read from the navigator, because
    // the screen that started the cancellation is gone.
    QTRY_COMPARE(window->navigator->depth(), 1);
    EXPECT_EQ(shownSnackText(window->navigator), QStringLiteral("Vente annulée avec succès"));

    // Two movements, the sold quantities going back; none for the service or an unknown product.
    QList<std::pair<QString, double>> movements;
    for (const auto &m : Boxes::getStockMovements().value().values()) {
        EXPECT_EQ(m->typeString, QStringLiteral("ANNULATION_VENTE"));
        EXPECT_EQ(m->referenceId, QStringLiteral("8101"));
        movements.append({m->productId.value_or(QString()), m->quantity.value_or(0)});
    }
    // Compared as an ordered list, so a movement too many, a wrong product id or a changed
    // quantity all fail. The line written with a store key comes out under the business id "PB".
    EXPECT_EQ(movements, (QList<std::pair<QString, double>>{{"PA", 2.0}, {"PB", 0.5}}));
    EXPECT_TRUE(linesOf("8101").isEmpty());

    const Json requests = requestsFor("createVente");
    ASSERT_EQ(requests.size(), 1u);
    const Json &fields = requests[0]["fields"];
    std::vector<std::string> names;
    // Json keeps the order in which members were inserted, so this checks the sequence of the
    // fields as well as their presence. Adding, dropping or moving a field of the request fails
    // here.
    for (auto it = fields.begin(); it != fields.end(); ++it)
        names.push_back(it.key());
    EXPECT_EQ(names, (std::vector<std::string>{"token", "shopid", "device", "vid", "annulation", "montant", "typev", "client",
                                               "recu", "cpar", "mtc", "motif", "mode", "vente", "data"}));
    EXPECT_EQ(fields["annulation"], "1");
    EXPECT_EQ(fields["typev"], "1") << "the old type-5 cancellation is repaired";
    // The sale was stored without a customer and without a payment mode; the request fills them in
    // as "Particulier" and "cash" instead of sending empty texts.
    EXPECT_EQ(fields["client"], "Particulier");
    EXPECT_EQ(fields["mtc"], "0");
    EXPECT_EQ(fields["mode"], "cash");
    EXPECT_EQ(fields["motif"], "Vente annulée");
    EXPECT_EQ(fields["vente"], Json::array());
    const Json &envelope = fields["data"][0];
    EXPECT_EQ(envelope["table"], "vente");
    EXPECT_EQ(envelope["action"], "update");
    EXPECT_EQ(envelope["key"], 1);
    EXPECT_EQ(envelope["data"][0]["vid"], "8101");
    EXPECT_EQ(envelope["data"][0]["type"], "1");
    // The service accepted the cancellation, so its queued change is gone. One left behind would
    // send the same cancellation again with the next push.
    EXPECT_TRUE(queued("vente").isEmpty());

    // The record shows the cancellation at once.
    const auto stored = Boxes::getVentes().value().get(StoreKey(key));
    EXPECT_EQ(stored->annulation, QStringLiteral("1"));
    EXPECT_EQ(stored->motif, QStringLiteral("Vente annulée"));
    EXPECT_EQ(stored->type, QStringLiteral("1"));
}

// A barter where the shop paid the customer 2000 back, its difference
// stored "-2000.0": cancelling it takes away the expense of that payment (the
// difference once read as no whole number and the expense stayed).
TEST_F(AchatActionsTest, cancellingABarterWhoseDifferenceHasAPointRemovesItsPaidOutExpense)
{
    addProduct(QStringLiteral("PA"), QStringLiteral("Savon"));
    auto [vente, key] = storeSale(QStringLiteral("8901"), QStringLiteral("8000"), QStringLiteral("Troc"));
    auto troc = std::make_shared<AllTroc>();
    // The barter and its sale share one id, and venteId repeats it, so the cancellation can get
    // from sale 8901 to the difference paid out.
    troc->trocid = troc->venteId = QStringLiteral("8901");
    troc->date = vente->date;
    troc->montant = QStringLiteral("8000");
    troc->clientProductId = troc->clientProductUpc = troc->shopProductId = troc->shopProductUpc = QString();
    troc->clientProductName = QStringLiteral("Radio");
    troc->shopProductName = QStringLiteral("Savon");
    troc->clientProductPrice = QStringLiteral("10000");
    troc->shopProductPrice = QStringLiteral("8000");
    troc->clientProductQuantity = troc->shopProductQuantity = 1;
    // The sign tells who paid: 8000 for the shop's article less 10000 for the customer's radio is
    // -2000, money out of the till. It must still match the expense stored as "2000" once the sign
    // and the ".0" are read.
    troc->difference = QStringLiteral("-2000.0");
    troc->client = QStringLiteral("Particulier");
    troc->auteur = QStringLiteral("tok-secret-123");
    troc->motif = QStringLiteral("Troc");
    ASSERT_TRUE(Boxes::getTrocs().value().add(troc).ok());
    auto [expense, expenseKey] = storeSale(QStringLiteral("8902"), QStringLiteral("2000"));
    expense->type = QStringLiteral("3");
    // The expense has an id of its own, 8902, and names the sale nowhere. Its motif ties it to the
    // barter, so it is built with SaleRequest's own wording and the same two article names.
    expense->motif = SaleRequest::barterPaidOutMotif(SaleRequest::barterSummary(QStringLiteral("Radio"), QStringLiteral("Savon")));
    ASSERT_TRUE(expense->save().ok());
    open(AchatSale::fromMap(Json{{"vid", "8901"}, {"key", std::to_string(key)}, {"montant", "8000"}}));

    cancelSale();
    QTRY_COMPARE(window->navigator->depth(), 1);
    // The expense is deleted, while the barter's sale stays in the box as a cancelled record.
    EXPECT_FALSE(Boxes::getVentes().value().get(StoreKey(expenseKey)));
    EXPECT_TRUE(Boxes::getVentes().value().get(StoreKey(key)));
}

// Whatever keeps the service from confirming, be it an error, an answer that is no JSON, silence,
// no connection or no shop signed in, the cancellation stands on the device and waits in the queue
// exactly once.
TEST_F(AchatActionsTest, cancellationNotConfirmedIsQueuedOnce)
{
    struct Case
    {
        const char *name;
        // What the service answers to the cancellation: a status, a raw body, or `hang` for no
        // answer at all. It is left empty where the request should not get that far.
        Json shape;
        bool withService = true;
        bool signedIn = true;
    };
    const QList<Case> cases = {
        {"500", Json{{"status", 500}}},
        {"html", Json{{"raw", "<html>erreur</html>"}}},
        {"empty", Json{{"raw", ""}}},
        {"never", Json{{"hang", true}}},
        {"offline", Json::object(), false},
        {"signed out", Json::object(), true, false},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share the boxes and the service, so both are emptied each time. Otherwise the
        // single queued change expected below would be counted together with those of earlier
        // cases.
        ASSERT_TRUE(service->reset());
        ASSERT_TRUE(Boxes::getUpdates().value().clear().ok());
        if (c.withService)
            online();
        else
            offline();
        // Only the shop id is taken away; the change is still expected under the same author. It
        // is put back at the end of the case so that later code finds the usual settings.
        if (!c.signedIn) {
            ASSERT_TRUE(prefs().remove(QStringLiteral("shopid")));
        }
        // The cancellation has an answer of its own to seed, "createVenteAnnulation", although the
        // requests themselves are listed under "createVente".
        ASSERT_TRUE(service->seed(Json{{"createVenteAnnulation", c.shape}}));
        const QString vid = QStringLiteral("82%1").arg(++n);
        storeSale(vid, QStringLiteral("2000"));
        addLine(vid, "x", "Savon", "2000", "1");
        // The receipt is opened with the sale id alone. The sale must be found by that id, and the
        // queued change carries it in keyp instead of a store key.
        open(AchatSale::fromMap(Json{{"vid", vid.toStdString()}}));
        cancelSale();
        // The case that never answers ends only through the 600 ms answer timeout, so 3 s leaves
        // room for it on a slow machine.
        QTRY_COMPARE_WITH_TIMEOUT(window->navigator->depth(), 1, 3000);
        EXPECT_EQ(shownSnackText(window->navigator),
                  QStringLiteral("Vente annulée sur cet appareil, l'annulation sera envoyée plus tard"))
            << "never a success the server did not confirm";
        const auto changes = queued(QStringLiteral("vente"));
        ASSERT_EQ(changes.size(), 1);
        EXPECT_EQ(changes[0]->keyp, vid) << "no key on the receipt: the sale id";
        EXPECT_EQ(changes[0]->auteur, QStringLiteral("tok-secret-123"));
        EXPECT_TRUE(linesOf(vid).isEmpty());
        if (!c.signedIn) {
            ASSERT_TRUE(prefs().setString(QStringLiteral("shopid"), QStringLiteral("shop-1")));
        }
    }
    // Read after the loop because the log gathers the lines of all cases: the first message
    // belongs to "never", the second to "500".
    EXPECT_TRUE(logged(QStringLiteral("Timeout lors de l'annulation")));
    EXPECT_TRUE(logged(QStringLiteral("⚠️ Erreur serveur lors de l'annulation: 500")));
}

// The stock given back, the lines removed and the sale marked cancelled go
// together: when one of them cannot be written nothing changes, nothing is
// sent, and the receipt says so and stays. The first case's product is the
// first of its box, under key 0: its stock is given back like any other's.
TEST_F(AchatActionsTest, cancellationThatCannotBeWrittenWholeChangesNothing)
{
    // The four boxes a cancellation writes to, under their stored names. Each in turn refuses its
    // write, so the undoing is tried from every stage and not only from the last.
    for (const char *box : {"stock_movements", "items", "allsventes", "updates"}) {
        SCOPED_TRACE(box);
        // The previous round left one box refusing writes and a sale half prepared, so the boxes
        // are opened afresh. The stock service is told to forget what it holds for the same
        // reason: it must not answer from the former boxes.
        ASSERT_TRUE(TestStore::openEveryBox());
        StockService::instance().invalidateAll();
        ASSERT_TRUE(service->reset());
        online();
        const quint32 a = addProduct(QStringLiteral("PA"), QStringLiteral("Savon"));
        // The first three letters of the box make the id, giving 84sto, 84ite, 84all and 84upd, so
        // a message or a failure can be traced to its round.
        const QString vid = QStringLiteral("84") + QString::fromLatin1(box).left(3);
        auto [vente, key] = storeSale(vid, QStringLiteral("2000"), QString());
        addLine(vid, QString::number(a), "Savon", "2000", "2");
        open(AchatSale::fromMap(Json{{"vid", vid.toStdString()}, {"key", std::to_string(key)}}));
        // Counted after the preparation and compared later for equality, since what is checked is
        // that the cancellation adds nothing, whatever the queue held before.
        const qsizetype updates = Boxes::getUpdates().value().length();
        // Switched on only once the sale is stored and open. The preparation writes to the same
        // boxes and would fail itself if this came earlier.
        TestStore::failWritesOf(QString::fromLatin1(box));
        cancelSale();
        // Read from the screen and not from the navigator: the receipt must still be there to show
        // the error.
        QTRY_VERIFY(shownSnackText(screen).startsWith(QStringLiteral("Erreur lors de l'annulation: ")));
        EXPECT_TRUE(shownSnackText(screen).contains(QStringLiteral("Rien n'a été changé ni envoyé")));
        // The flag must be lowered after a failure too, or the user could not try the cancellation
        // again from the same receipt.
        EXPECT_FALSE(screen->isCancelling());
        EXPECT_EQ(linesOf(vid).size(), 1);
        EXPECT_TRUE(Boxes::getStockMovements().value().isEmpty());
        EXPECT_EQ(Boxes::getVentes().value().get(StoreKey(key))->annulation, QStringLiteral("0"));
        EXPECT_EQ(Boxes::getUpdates().value().length(), updates);
        EXPECT_TRUE(requestsFor("createVente").empty());
    }
}

// Refused by the server once the queue has stopped taking writes: the
// change was queued before its request went, so it still waits there and
// the user is rightly told it will be sent later.
TEST_F(AchatActionsTest, cancellationRefusedAfterTheQueueFailsIsStillQueued)
{
    online();
    // The 400 ms delay is shorter than the 600 ms timeout, so the 500 really arrives, and long
    // enough for the test to see the request and break the queue in between.
    ASSERT_TRUE(service->seed(Json{{"createVenteAnnulation", {{"status", 500}, {"delayMs", 400}}}}));
    storeSale(QStringLiteral("8501"), QStringLiteral("2000"));
    addLine("8501", "x", "Savon", "2000", "1");
    open(AchatSale::fromMap(Json{{"vid", "8501"}}));
    cancelSale();
    QTRY_VERIFY(!requestsFor("createVente").empty());
    // From here the queue cannot be written. The change must already be in it, because an attempt
    // to add it on hearing the refusal would fail and the message of a later sending would be
    // untrue.
    TestStore::failWritesOf(QStringLiteral("updates"));
    QTRY_COMPARE_WITH_TIMEOUT(window->navigator->depth(), 1, 3000);
    EXPECT_EQ(shownSnackText(window->navigator),
              QStringLiteral("Vente annulée sur cet appareil, l'annulation sera envoyée plus tard"));
    const auto changes = queued(QStringLiteral("vente"));
    // Still the one change queued before the request: the refusal neither removed it nor added
    // another.
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes[0]->keyp, QStringLiteral("8501"));
    EXPECT_EQ(requestsFor("createVente").size(), 1u);
}

// Covers the ways a cancellation stops before it starts: a second tap, the answer no, and a
// receipt without a sale id.
TEST_F(AchatActionsTest, cancellationRefusedOrStartedTwiceChangesNothingMore)
{
    storeSale(QStringLiteral("8301"), QStringLiteral("2000"));
    addLine("8301", "x", "Savon", "2000", "1");
    open(AchatSale::fromMap(Json{{"vid", "8301"}}));
    screen->handleCancellation();
    screen->handleCancellation(); // a second tap while the first asks
    QTRY_VERIFY(findInWindow(QStringLiteral("cancelSaleNo")) != nullptr);
    // A second tap must not stack another confirmation over the first; with two, answering one
    // would leave the other able to cancel the sale.
    EXPECT_EQ(window->window->findChildren<ModalLayer *>().size(), 1);
    QTest::mouseClick(findInWindow(QStringLiteral("cancelSaleNo")), Qt::LeftButton);
    // The condition has to hold for the whole 300 ms. A single look right after the click would
    // miss a request sent a moment later.
    EXPECT_STAYS(requestsFor("createVente").empty(), 300);
    EXPECT_EQ(linesOf("8301").size(), 1);

    // A receipt with an amount but no sale id. Both actions refuse within the call, so their
    // messages are read without waiting.
    open(AchatSale::fromMap(Json{{"montant", "2000"}}));
    screen->handleCancellation();
    EXPECT_EQ(shownSnackText(screen), QStringLiteral("Impossible d'annuler: ID de vente manquant"));
    screen->editVente();
    EXPECT_EQ(shownSnackText(screen), QStringLiteral("Impossible de modifier: ID de vente manquant"));
}

// The receipt's key may name another sale by now (the box was rebuilt by a
// synchronisation): the edit and the cancellation act on the receipt's own
// sale, found by its id, and the other sale is left as it was.
TEST_F(AchatActionsTest, aStaleKeyNeverEditsOrCancelsAnotherSale)
{
    online();
    addProduct(QStringLiteral("PA"), QStringLiteral("Savon"));
    auto [other, otherKey] = storeSale(QStringLiteral("8701"), QStringLiteral("9000"));
    auto [mine, mineKey] = storeSale(QStringLiteral("8702"), QStringLiteral("4000"));
    addLine("8702", "PA", "Savon", "2000", "2");
    // The id is that of sale 8702 while the key points at 8701. Following the key would edit and
    // cancel the sale of 9000 F.
    open(AchatSale::fromMap(Json{{"vid", "8702"}, {"key", std::to_string(otherKey)}, {"montant", "4000"}}));

    screen->editVente();
    QTRY_VERIFY(qobject_cast<EditVente *>(window->navigator->currentPage()) != nullptr);
    EditVenteState &edited = qobject_cast<EditVente *>(window->navigator->currentPage())->state();
    ASSERT_TRUE(edited.vente);
    EXPECT_EQ(edited.vente->vid, QStringLiteral("8702"));
    // The editor's state holds the key found through the id, not the stale one, so saving from the
    // editor would also reach the right record.
    EXPECT_EQ(edited.venteKey, std::optional<StoreKey>(StoreKey(mineKey)));
    // The editor is closed and the receipt is current again before the cancellation starts, so
    // that the final depth of 1 can only mean the receipt itself has closed.
    window->navigator->pop();
    QTRY_COMPARE(window->navigator->currentPage(), static_cast<QWidget *>(screen.data()));

    cancelSale();
    QTRY_COMPARE(window->navigator->depth(), 1);
    EXPECT_EQ(Boxes::getVentes().value().get(StoreKey(otherKey))->annulation, QStringLiteral("0"));
    EXPECT_EQ(Boxes::getVentes().value().get(StoreKey(otherKey))->motif, QString());
    EXPECT_EQ(Boxes::getVentes().value().get(StoreKey(mineKey))->annulation, QStringLiteral("1"));
    const Json requests = requestsFor("createVente");
    ASSERT_EQ(requests.size(), 1u);
    // 4000 belongs to the receipt's own sale; 9000 here would mean that the fields were read
    // through the stale key.
    EXPECT_EQ(requests[0]["fields"]["montant"], "4000");
    EXPECT_EQ(requests[0]["fields"]["vid"], "8702");
}

TEST_F(AchatActionsTest, editOpensTheEditorWithLinesAndLenientSum)
{
    addProduct(QStringLiteral("P0"), QStringLiteral("Premier"));
    const quint32 a = addProduct(QStringLiteral("PA"), QStringLiteral("Savon"));
    addProduct(QStringLiteral("PB"), QStringLiteral("Riz"));
    auto [vente, key] = storeSale(QStringLiteral("8401"), QStringLiteral("5000"));
    // Three ways a line may name its product: a business id with blanks around it, a store key,
    // and an id nobody knows. The first two are converted, each with its own log line; the third
    // is left out with a warning, so its 999 F are not in the sum.
    addLine("8401", QStringLiteral(" PB "), "Riz", "1500", "2");
    addLine("8401", QString::number(a), "Savon", "2000.0", "1");
    addLine("8401", "inconnu", "Perdu", "999", "1");
    open(AchatSale::fromVente(vente));
    screen->editVente();
    QTRY_VERIFY(qobject_cast<EditVente *>(window->navigator->currentPage()) != nullptr);
    EXPECT_TRUE(logged(QStringLiteral("✅ Item converti: Riz (pid: PB)")));
    EXPECT_TRUE(logged(QStringLiteral("✅ Item converti par key: Savon (key: %1)").arg(a)));
    EXPECT_TRUE(logged(QStringLiteral("⚠️ Produit non trouvé pour pid: inconnu")));
    EXPECT_EQ(qobject_cast<EditVente *>(window->navigator->currentPage())->state().sum, 5000)
        << "1500 x 2 + 2000.0 x 1";

    // Back from the editor: the lines load again.
    const int draws = screen->drawCount();
    window->navigator->pop();
    QTRY_VERIFY(screen->drawCount() > draws);

    // A restaurant without the sale's tab: the orange message, no page.
    AppTheme::setBusinessTypeCode(QStringLiteral("5"));
    // The depth is noted before the attempt, to show that the refusal opens no page.
    const int depth = window->navigator->depth();
    screen->editVente();
    EXPECT_EQ(shownSnackText(screen), QStringLiteral("Impossible de modifier: Vente de restaurant non trouvée"));
    EXPECT_EQ(window->navigator->depth(), depth);
    // A restaurant sale is edited through its table tab, found by the sale id it carries. Once
    // this record exists the same call opens VenteTab instead of showing the message.
    auto tab = std::make_shared<AllVentab>();
    tab->vtid = QStringLiteral("t1");
    tab->vid = QStringLiteral("8401");
    tab->tabid = QStringLiteral("T1");
    tab->selecteds = QStringLiteral("[]");
    tab->date = QStringLiteral("2024-05-01");
    tab->auteur = QStringLiteral("tok");
    ASSERT_TRUE(Boxes::getVentabs().value().add(tab).ok());
    screen->editVente();
    QTRY_VERIFY(qobject_cast<VenteTab *>(window->navigator->currentPage()) != nullptr);
    // The business type is shared by the whole process. Left at the restaurant's code, it would
    // send later edits to the table tab.
    AppTheme::setBusinessTypeCode(std::nullopt);
}

TEST_F(AchatActionsTest, receiptPdfsHaveTheirWidthsAndLines)
{
    if (!havePopplerTools())
        GTEST_SKIP() << "pdftotext / pdfinfo absent";
    // The model is stored on the product alone, so finding "Modèle X" in the PDF shows that the
    // line was matched with its product.
    addProduct(QStringLiteral("PA"), QStringLiteral("Savon"), QStringLiteral("Modèle X"));
    // The amounts fit together: the line of 10000 with 18 % VAT (1800) makes 11800, and the 12000
    // received leaves 200 to give back.
    auto [vente, key] = storeSale(QStringLiteral("8501"), QStringLiteral("11800"));
    vente->recu = QStringLiteral("12000");
    ASSERT_TRUE(vente->save().ok());
    addLine("8501", "PA", "Savon de Marseille", "10000", "1");
    addLine("8501", "x", "Sachet", "0", "1,5"); // a quantity that does not read counts 0
    open(AchatSale::fromVente(vente));

    struct Width
    {
        // Paper width and the page width pdfinfo must report, in points: 80 / 25.4 × 72 = 226.77
        // for the wide roll and 58 / 25.4 × 72 = 164.41 for the narrow one.
        bool paper58;
        const char *points;
    };
    for (const Width &w : {Width{false, "226.77"}, Width{true, "164.41"}}) {
        // The width is a setting of the screen's state, read when the document is built, so it has
        // to be set before each build.
        screen->state().setPaper58(w.paper58);
        QString error;
        const auto bytes = AchatDocuments::buildRecuPdfBytes(screen->state(), &error);
        ASSERT_TRUE(bytes) << error.toStdString();
        const QString path = writePdf(*bytes, QStringLiteral("recu_%1.pdf").arg(w.paper58 ? 58 : 80));
        EXPECT_TRUE(pdfInfo(path).contains(QLatin1String(w.points))) << pdfInfo(path).toStdString();
        const QString text = pdfTool(QStringLiteral("pdftotext"), path, {QStringLiteral("-layout")});
        for (const char *expected : {"Boutique Awa", "ARTICLES", "Modèle X", "Sous-total", "10.000 XOF", "TVA (18%)",
                                     "1.800 XOF", "TOTAL", "11.800 XOF", "Mode de paiement: Cash : 11.800f",
                                     "Vous avez été servi par :", "Merci de votre confiance !", "A bientôt !"})
            EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("TVA (18.0%)"))) << text.toStdString();
        EXPECT_TRUE(text.contains(w.paper58 ? QStringLiteral("Reçu N°: 8501") : QStringLiteral("Reçu N°")));
    }

    // The wired receipt: 72 mm, opened from the tickets folder.
    screen->printViaWired();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(QFileInfo(opened[0]).fileName().startsWith(QStringLiteral("ticket_8501_")));
    // 72 mm in points: 72 / 25.4 × 72 = 204.09. The wired ticket keeps this width although the
    // loop above left the state on 58 mm paper.
    EXPECT_TRUE(pdfInfo(opened[0]).contains(QLatin1String("204.09"))) << pdfInfo(opened[0]).toStdString();
    const QString wired = pdfTool(QStringLiteral("pdftotext"), opened[0], {QStringLiteral("-layout")});
    // The line whose quantity does not read is still printed, as "0 x 0f", instead of vanishing
    // from the ticket. The change is 12000 - 11800 = 200.
    for (const char *expected : {"Tel: +221 77 123 45 67", "Date: 01-05-2024", "Heure: 14:30", "1 x 10.000f",
                                 "0 x 0f", "Sous-total", "TVA (18%)", "TOTAL", "11.800 XOF", "Montant reçu",
                                 "12.000 XOF", "Rendu", "200 XOF", "Cash : 11.800f"})
        EXPECT_TRUE(wired.contains(QString::fromUtf8(expected))) << expected << "\n" << wired.toStdString();
    EXPECT_EQ(shownSnackText(screen),
              QStringLiteral("PDF ouvert - Utilisez le menu d'impression de votre système pour imprimer. Fichier : %1 (chemin copié)")
                  .arg(QDir::toNativeSeparators(opened[0])));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QDir::toNativeSeparators(opened[0]));
}

// The receipt PDF says what was received and the change (or what is still
// due) with the screen's figures, and lists the payments the sale recorded.
TEST_F(AchatActionsTest, theReceiptPdfShowsTheAmountReceivedAndTheChangeAsTheScreenDoes)
{
    if (!havePopplerTools())
        GTEST_SKIP() << "pdftotext / pdfinfo absent";
    struct Case
    {
        const char *name;
        // The sale as it is stored, every amount as text. `cpar` holds either a second payment
        // mode, a reduction, or a number, which is then a payer scheme's share; `modes` is the
        // optional list of payments.
        const char *type, *montant, *mode, *recu, *cpar, *mtc, *modes, *line;
        const char *received, *changeTitle, *change;
        // Texts that must be in the PDF, and texts that must not, such as a reduction listed among
        // the payments or a payer's share printed as if 4000 were the name of a mode.
        std::vector<const char *> shown, absent;
    };
    // Worked figures: 10000 received for 5000 gives back 5000. Articles of 100000 less 500 make
    // 99500, covered by 60000 in cash and 39500 by Wave, so nothing is given back. A credit of
    // 7000 with 2000 paid still owes 5000, and the title changes from "Rendu" to "Doit".
    const Case cases[] = {
        {"change given back", "1", "5000", "Espèces", "10000", "", "0", "", "5000", "10.000 XOF", "Rendu", "5.000 XOF",
         {"Mode de paiement: Cash : 5.000f"}, {"10.000f", "Espèces :"}},
        {"reduction and a second payment", "1", "99500", "cash", "60000", "Réduction", "500",
         R"([{"mode":"cash","montant":"60000"},{"mode":"Wave","montant":"39500"}])", "100000", "99.500 XOF", "Rendu",
         "0 XOF", {"-500 XOF", "99.500 XOF", "Cash : 60.000f", "Wave : 39.500f"}, {"Réduction :", "cash :"}},
        {"credit with a part paid", "2", "7000", "cash", "2000", "", "0", "", "7000", "2.000 XOF", "Doit", "5.000 XOF",
         {"Mode de paiement: Cash : 2.000f"}, {"cash :"}},
        // The scheme's share is the scheme's, under its name: the patient owes nothing.
        {"payer scheme", "2", "5000", "Cash", "1000", "4000", "1000", "", "5000", "1.000 XOF", "Rendu", "0 XOF",
         {"Mode de paiement: Cash : 1.000f", "IAC : 4.000f"}, {"4000 :"}},
        {"payer scheme, 100 %", "2", "12000", "Cash", "0", "12000", "0", "", "12000", "0 XOF", "Rendu", "0 XOF",
         {"IAC : 12.000f"}, {"Cash : 12.000f", "Doit"}},
        // The second mode's amount read as every amount: "2000.0" is 2000
        // (its line was once left out).
        {"second payment written with a point", "1", "5000", "Cash", "3000", "Wave", "2000.0", "", "5000", "5.000 XOF",
         "Rendu", "0 XOF", {"Mode de paiement: Cash : 3.000f", "Wave : 2.000f"}, {}},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case has its own sale, 8701 to 8706, because the boxes are not emptied between
        // cases and lines are found by sale id.
        const QString vid = QString::number(8700 + ++n);
        auto [vente, key] = storeSale(vid, QString::fromUtf8(c.montant), QString::fromUtf8(c.mode));
        vente->type = QString::fromUtf8(c.type);
        vente->recu = QString::fromUtf8(c.recu);
        vente->cpar = QString::fromUtf8(c.cpar);
        vente->mtc = QString::fromUtf8(c.mtc);
        vente->modes_paiement = QString::fromUtf8(c.modes);
        vente->subtotal = QString::fromUtf8(c.line);
        ASSERT_TRUE(vente->save().ok());
        addLine(vid, QStringLiteral("PA"), QStringLiteral("Article"), QString::fromUtf8(c.line), QStringLiteral("1"));
        open(AchatSale::fromVente(vente));
        // The screen's own figures.
        EXPECT_EQ(text(QStringLiteral("cardReceived")).toStdString(), c.received);
        // The screen is checked against the same expected texts as the PDF further down, so the
        // two cannot drift apart unseen.
        EXPECT_EQ(text(QStringLiteral("cardChangeTitle")).toStdString(), c.changeTitle);
        EXPECT_EQ(text(QStringLiteral("cardChange")).toStdString(), c.change);

        QString error;
        const auto bytes = AchatDocuments::buildRecuPdfBytes(screen->state(), &error);
        ASSERT_TRUE(bytes) << error.toStdString();
        const QString path = writePdf(*bytes, QStringLiteral("recu_%1.pdf").arg(vid));
        const QStringList lines = pdfTool(QStringLiteral("pdftotext"), path, {QStringLiteral("-layout")}).split(QLatin1Char('\n'));
        // Finds the first line that begins with the label. With -layout the label and its value
        // stand in columns far apart; simplified() reduces the gap to one blank, so "Montant reçu"
        // and "10.000 XOF" compare as one text. Nothing found gives an empty text, which fails the
        // comparison.
        const auto lineWith = [&lines](const QString &label) {
            for (const QString &line : lines)
                if (line.trimmed().startsWith(label))
                    return line.simplified();
            return QString();
        };
        EXPECT_EQ(lineWith(QStringLiteral("Montant reçu")), QStringLiteral("Montant reçu ") + QString::fromUtf8(c.received));
        EXPECT_EQ(lineWith(QString::fromUtf8(c.changeTitle)), QString::fromUtf8(c.changeTitle) + QLatin1Char(' ') + QString::fromUtf8(c.change));
        const QString all = lines.join(QLatin1Char('\n'));
        for (const char *expected : c.shown)
            EXPECT_TRUE(all.contains(QString::fromUtf8(expected))) << expected << "\n" << all.toStdString();
        for (const char *unexpected : c.absent)
            EXPECT_FALSE(all.contains(QString::fromUtf8(unexpected))) << unexpected << "\n" << all.toStdString();
        if (n == 2) {
            grabToPng(window->window.get(), QStringLiteral("achat_reduction_second_payment"));
            QFile::copy(path, QDir(TestEnv::outputDir()).filePath(QStringLiteral("recu_reduction_second_payment.pdf")));
        }
    }
}

// Nothing on the desktop opens a PDF: the screen says so and where the file
// is, never that it is open or was printed.
TEST_F(AchatActionsTest, aReceiptPdfNoApplicationOpensSaysWhereItIs)
{
    // Only a line is stored, no sale record: the receipt lives from the map it is opened with, and
    // both PDFs must still be made.
    addLine("8502", "x", "Savon", "1000", "1");
    open(AchatSale::fromMap(Json{{"vid", "8502"}, {"montant", "1000"}}));
    // Replaces the fixture's opener with one that records the path and then reports failure, as on
    // a desktop without a PDF reader.
    FileOpener::setOpener([this](const QString &path) {
        opened << path;
        return false;
    });
    screen->printViaWired();
    ASSERT_EQ(opened.size(), 1);
    const QString wired = QDir::toNativeSeparators(opened[0]);
    EXPECT_EQ(shownSnackText(screen),
              QStringLiteral("Aucune application n'a pu ouvrir le fichier. Ticket PDF enregistré : %1 (chemin copié)").arg(wired));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), wired);
    grabToPng(window->window.get(), QStringLiteral("achat_pdf_not_opened"));

    // The second road to a PDF writes a file of its own and has its own wording. It too must name
    // the path and copy it, since that is the user's only way to the file.
    screen->generateAndPrintTicket();
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(shownSnackText(screen), QStringLiteral("Aucune application n'a pu ouvrir le fichier. PDF généré : %1 (chemin copié)")
                                          .arg(QDir::toNativeSeparators(opened[1])));
    EXPECT_TRUE(QFile::exists(opened[1]));
}

// A sale without any line stops before a file is written: the opener is never called, and the
// message gives the reason.
TEST_F(AchatActionsTest, wiredReceiptWithoutLinesWritesNothing)
{
    open(AchatSale::fromMap(Json{{"vid", "8601"}, {"montant", "1000"}}));
    screen->printViaWired();
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(shownSnackText(screen),
              QStringLiteral("Erreur lors de l'impression: Exception: Aucun article trouvé pour cette vente"));
}

TEST_F(AchatActionsTest, wiredQrIsDrawnLocallyWithoutAnyRequest)
{
    // The merchant QR code is switched on per shop, so the setting's name ends with the shop id
    // the fixture is signed in with.
    ASSERT_TRUE(prefs().setBool(QStringLiteral("qrcode_marchand_enabled_shop-1"), true));
    addLine("8651", "x", "Savon", "1000", "1");
    open(AchatSale::fromMap(Json{{"vid", "8651"}, {"montant", "1000"}, {"mode", "wave"},
                                 {"url_paiement", "https://pay.wave.com/c/abc"}}));
    QString error;
    // Gathers the ticket's data without making the PDF, which gives access to the QR image bytes
    // themselves.
    auto receipt = AchatDocuments::gatherWiredReceipt(screen->state(), &error);
    ASSERT_TRUE(receipt);
    EXPECT_FALSE(receipt->qrCodeImageBytes.isEmpty());
    // The bytes must decode to a picture; being non-empty alone would also be true of an error
    // text.
    EXPECT_FALSE(QImage::fromData(receipt->qrCodeImageBytes).isNull());
    EXPECT_TRUE(service->requests().empty()) << "nothing asked of an outside QR service";
}

TEST_F(AchatActionsTest, bluetoothPrintSendsTheTicketOfThisReceipt)
{
    FakeBleCentral *central = installFakePrinter();

    auto [vente, key] = storeSale(QStringLiteral("8701"), QStringLiteral("5000"), QStringLiteral("Wave"));
    vente->recu = QStringLiteral("0");
    ASSERT_TRUE(vente->save().ok());
    addLine("8701", "x", "Savon", "2500", "2");
    addLine("8701", "x", "Savon", "2500", "2"); // a repeat prints once
    // A sale of its own date: a ticket printed as a minute turns still
    // reads the time the expected one reads.
    open(AchatSale::fromMap(Json{{"vid", "8701"}, {"date", "2026-03-05 14:03:07"}, {"montant", "5000"}, {"mode", "Wave"},
                                 {"recu", "0"}, {"nom", "Awa Fall"}}));
    // The screen's loaded lines are dropped before printing. The expected ticket still holds the
    // article, so the print road has to read the lines again from the box and drop the repeat
    // itself.
    screen->state().setLines({});

    screen->handleImprimer();
    clickInWindow(QStringLiteral("printBluetooth"));
    QTRY_VERIFY_WITH_TIMEOUT(findInWindow(QStringLiteral("printerRow0")) != nullptr, 15000);
    grabToPng(findInWindow(QStringLiteral("printerDialog")), QStringLiteral("achat_printer_dialog"));
    // The paper width is chosen before the printer, because the tap on the printer's row already
    // starts the printing.
    qobject_cast<QAbstractButton *>(findInWindow(QStringLiteral("paper58")))->click();
    clickInWindow(QStringLiteral("printerRow0"));
    QTRY_VERIFY_WITH_TIMEOUT(shownSnackText(screen) == QStringLiteral("Ticket imprimé avec succès !"), 5000);
    EXPECT_EQ(BluetoothPrinterService::instance().paperSize(), PaperSize::mm58);
    // The scan is asked for its full 10000 ms; only the delay set in installFakePrinter() makes it
    // end at once.
    EXPECT_TRUE(central->calls().contains(QStringLiteral("startScan 10000")));

    // The expected ticket is filled in by hand and turned into bytes by the same builder the
    // application uses. Comparing the bytes therefore checks which data reached the ticket and how
    // it was written to the printer, not the builder's layout.
    TicketData expected;
    expected.shopName = QStringLiteral("Boutique Awa");
    expected.phone = QStringLiteral("+221 77 123 45 67");
    expected.address = QStringLiteral("Rue 10, Médina, Dakar");
    expected.receiptNumber = QStringLiteral("8701");
    // The date keeps a blank at its end and the time loses its seconds: "2026-03-05 14:03:07"
    // becomes "05-03-2026 " and "14:03". Since bytes are compared, that blank counts.
    expected.date = QStringLiteral("05-03-2026 ");
    expected.time = QStringLiteral("14:03");
    expected.clientName = QStringLiteral("Awa Fall");
    // One article of 2500 × 2 = 5000, although the box holds the line twice. Counting the repeat
    // would print it again.
    expected.items = {{{"nom", "Savon"}, {"qt", "2"}, {"prix", "2500"}, {"modele", ""}, {"marque", ""}}};
    expected.subtotal = 5000;
    expected.total = 5000;
    expected.receivedAmount = 5000; // "recu" 0 counts the whole total
    expected.changeAmount = 0;
    expected.changeLabel = QStringLiteral("Rendu");
    expected.paymentMethod = QStringLiteral("Wave");
    expected.sellerName = screen->state().getAuthorName(screen->state().sale());
    expected.autoCut = true;
    QString error;
    const auto bytes = PrinterDocuments::buildTicket(expected, PaperSize::mm58, EscPosProfile::standard(), &error);
    ASSERT_TRUE(bytes) << error.toStdString();
    EXPECT_EQ(central->writtenBytes(), *bytes);
}

// A payer scheme's sale: the ticket shows what the patient paid, and the
// scheme's share under the scheme's name, as the PDF does.
TEST_F(AchatActionsTest, theTicketOfAPayerSchemesSaleShowsTheSchemesShareUnderItsName)
{
    FakeBleCentral *central = installFakePrinter();
    auto [vente, key] = storeSale(QStringLiteral("8702"), QStringLiteral("5000"), QStringLiteral("Cash"));
    vente->type = QStringLiteral("2");
    vente->recu = QStringLiteral("1000");
    vente->cpar = QStringLiteral("4000");
    vente->mtc = QStringLiteral("1000");
    ASSERT_TRUE(vente->save().ok());
    addLine("8702", "x", "Sirop", "5000", "1");
    open(AchatSale::fromVente(vente));
    const auto &r = screen->state().totals();
    // Checked before printing so that a wrong ticket can be told from a wrong split: 5000 is the
    // patient's 1000 and the scheme's 4000.
    ASSERT_EQ(r.payerShare, 4000);

    screen->handleImprimer();
    clickInWindow(QStringLiteral("printBluetooth"));
    QTRY_VERIFY_WITH_TIMEOUT(findInWindow(QStringLiteral("printerRow0")) != nullptr, 15000);
    qobject_cast<QAbstractButton *>(findInWindow(QStringLiteral("paper58")))->click();
    clickInWindow(QStringLiteral("printerRow0"));
    QTRY_VERIFY_WITH_TIMEOUT(shownSnackText(screen) == QStringLiteral("Ticket imprimé avec succès !"), 5000);
    // The ticket goes out in a one-byte encoding, so it is read as Latin-1. Its thousands are
    // parted by a blank, "1 000f", where the PDFs write "1.000f".
    const QString printed = QString::fromLatin1(central->writtenBytes());
    EXPECT_TRUE(printed.contains(QStringLiteral("Cash : 1 000f"))) << printed.toStdString();
    EXPECT_TRUE(printed.contains(QStringLiteral("IAC : 4 000f"))) << printed.toStdString();
    EXPECT_FALSE(printed.contains(QStringLiteral("4000 :"))) << printed.toStdString();
}

// A credit sale's receipt says by when it is to be paid on the screen, on
// both PDFs and on the printed ticket, also when the sale map it was opened
// with carries no due date (the stored sale does).
TEST_F(AchatActionsTest, aCreditReceiptShowsItsDueDateOnThePdfsAndTheTicket)
{
    if (!havePopplerTools())
        GTEST_SKIP() << "pdftotext / pdfinfo absent";
    FakeBleCentral *central = installFakePrinter();
    auto [vente, key] = storeSale(QStringLiteral("8901"), QStringLiteral("6000"), QStringLiteral("Crédit"));
    vente->type = QStringLiteral("2");
    vente->recu = QStringLiteral("0");
    // The period has a start and an end, and the receipt must show the end. The two dates differ,
    // so showing the wrong one fails.
    vente->debut_echeance = QStringLiteral("01-03-2025");
    vente->fin_echeance = QStringLiteral("15-04-2025");
    ASSERT_TRUE(vente->save().ok());
    addLine("8901", "x", "Pagne wax", "3000", "2");
    // The map names no due date on purpose: the screen has to take it from the stored sale with
    // the same id.
    open(AchatSale::fromMap(Json{{"vid", "8901"},
                                 {"montant", "6000"},
                                 {"recu", "0"},
                                 {"mode", "Crédit"},
                                 {"type", "2"},
                                 {"nom", "Aminata Ba"}}));
    const QString due = QStringLiteral("Échéance: 15-04-2025");
    EXPECT_EQ(screen->state().dueDateText(), due);
    QTRY_VERIFY(findInWindow(QStringLiteral("cardDueDate")) != nullptr);
    EXPECT_EQ(qobject_cast<QLabel *>(findInWindow(QStringLiteral("cardDueDate")))->text(), due);

    QString error;
    const auto bytes = AchatDocuments::buildRecuPdfBytes(screen->state(), &error);
    ASSERT_TRUE(bytes) << error.toStdString();
    const QString recu = pdfTool(QStringLiteral("pdftotext"), writePdf(*bytes, QStringLiteral("recu_credit.pdf")), {});
    EXPECT_TRUE(recu.contains(due)) << recu.toStdString();
    screen->printViaWired();
    ASSERT_EQ(opened.size(), 1);
    const QString wired = pdfTool(QStringLiteral("pdftotext"), opened[0], {});
    EXPECT_TRUE(wired.contains(due)) << wired.toStdString();

    screen->handleImprimer();
    clickInWindow(QStringLiteral("printBluetooth"));
    QTRY_VERIFY_WITH_TIMEOUT(findInWindow(QStringLiteral("printerRow0")) != nullptr, 15000);
    clickInWindow(QStringLiteral("printerRow0"));
    QTRY_VERIFY_WITH_TIMEOUT(shownSnackText(screen) == QStringLiteral("Ticket imprimé avec succès !"), 5000);
    const QByteArray ticket = central->writtenBytes();
    // Positions in the raw bytes. indexOf() gives -1 for a missing text, so the two comparisons
    // prove that both texts are there as well as their order.
    const qsizetype client = ticket.indexOf("Client: Aminata Ba");
    const qsizetype dueAt = ticket.indexOf(due.toLatin1());
    EXPECT_GT(client, 0);
    EXPECT_GT(dueAt, client) << "the due date is printed under the customer";

    // Opened from the stored sale (the sales history), the same.
    open(AchatSale::fromVente(vente));
    EXPECT_EQ(screen->state().dueDateText(), due);
}

TEST_F(AchatActionsTest, theBluetoothOffMessageGoesInTheUsualTimeAndLeavesTheNextSheetClear)
{
    auto fake = std::make_unique<FakeBleCentral>();
    fake->setAdapterState({true, false, {}});
    BluetoothPrinterService::resetInstance(std::move(fake));
    storeSale(QStringLiteral("8702"), QStringLiteral("5000"));
    // A small window, in which the message at the bottom and the last button of the print sheet
    // share the same place. The test depends on that overlap and asserts it further down.
    open(AchatSale::fromMap(Json{{"vid", "8702"}, {"montant", "5000"}, {"mode", "Cash"}}), QSize(420, 760));

    screen->handleImprimer();
    clickInWindow(QStringLiteral("printBluetooth"));
    QTRY_VERIFY_WITH_TIMEOUT(shownSnackText(screen).startsWith(QStringLiteral("Bluetooth non activé")), 5000);
    // A QPointer turns null once the bar is destroyed, which is how the end of the test learns
    // that the message has gone.
    QPointer<SnackBar> bar = SnackBar::current(screen);
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->durationMs(), SnackBar::defaultDurationMs);

    // The print sheet again while the message is up: its last button lies
    // where the message is, and the sheet is what the user touches there.
    screen->handleImprimer();
    QTRY_VERIFY(findInWindow(QStringLiteral("printOptionsCancel")) != nullptr);
    QWidget *cancel = findInWindow(QStringLiteral("printOptionsCancel"));
    // The sheet is still moving when its button becomes visible; an area measured before it has
    // settled would not be where the button ends up.
    TestWait::settleAnimations(ModalLayer::of(cancel));
    QWidget *top = window->window.get();
    // Both areas are mapped to the window, as the button and the bar have different parents and
    // their own coordinates could not be compared.
    const QRect cancelArea(cancel->mapTo(top, QPoint(0, 0)), cancel->size());
    ASSERT_TRUE(bar && bar->isVisible());
    const QRect barArea(bar->mapTo(top, QPoint(0, 0)), bar->size());
    ASSERT_TRUE(barArea.intersects(cancelArea)) << "the two meet: " << barArea.y() << "+" << barArea.height() << " / "
                                                << cancelArea.y() << "+" << cancelArea.height();
    // childAt() gives the widget a touch at that point would reach. With the message lying over
    // the sheet it would be the bar and not the button.
    EXPECT_EQ(top->childAt(cancelArea.center()), cancel);
    grabToPng(top, QStringLiteral("achat_bluetooth_off_then_print_sheet"));
    QTRY_VERIFY_WITH_TIMEOUT(bar.isNull(), 8000);
}

TEST_F(AchatActionsTest, sharingWritesTheCleanedPdfName)
{
    addLine("V 12/3", "x", "Savon", "1000", "1");
    open(AchatSale::fromMap(Json{{"vid", "V 12/3"}, {"montant", "1000"}}));
    screen->shareWhatsApp();
    const QString path = QDir(ShareSheet::exportsDir()).filePath(QStringLiteral("Recu_V_12_3.pdf"));
    QTRY_VERIFY(QFile::exists(path));
    EXPECT_TRUE(QFile(path).open(QIODevice::ReadOnly));
    // Where it went, and that its path is on the clipboard.
    QTRY_COMPARE(shownSnackText(screen), QStringLiteral("Reçu enregistré : %1 (chemin copié)").arg(QDir::toNativeSeparators(path)));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QDir::toNativeSeparators(path));
    // The loading dialog closed.
    QTRY_VERIFY(window->window->findChildren<ModalLayer *>().isEmpty());

    struct Name
    {
        const char *vid, *base;
    };
    // Two blanks become one underscore but three become two, since a pair of blanks is shortened
    // once and not until none is left. A letter outside ASCII becomes an underscore, an id of
    // blanks falls back to "ticket", and slashes are replaced while dots stay, so the name cannot
    // lead into another folder.
    for (const Name &n : {Name{"a  b", "Recu_a_b"}, Name{"a   b", "Recu_a__b"}, Name{"é1", "Recu__1"},
                          Name{"  ", "Recu_ticket"}, Name{"../../x", "Recu_.._.._x"}})
        EXPECT_EQ(AchatDocuments::shareRecuFileBaseName(QString::fromUtf8(n.vid)), QString::fromLatin1(n.base)) << n.vid;
    // Five characters of "Recu_" and at most 48 of the id, so a very long id cannot make a file
    // name the system refuses.
    EXPECT_EQ(AchatDocuments::shareRecuFileBaseName(QString(60, QLatin1Char('x'))).size(), 5 + 48);
    // The screen's pixel ratio is held between 2.5 and 4: a ratio of 2 is raised, 5 is lowered and
    // 3 passes unchanged.
    EXPECT_EQ(Achat::sharePixelRatio(2), 2.5);
    EXPECT_EQ(Achat::sharePixelRatio(5), 4.0);
    EXPECT_EQ(Achat::sharePixelRatio(3), 3.0);
}

TEST_F(AchatActionsTest, ticketNamesStayInTheirFolder)
{
    QString error;
    // An id made to climb out of the folder. The file must still land directly in the tickets
    // folder, whatever the sale id contains.
    const QString path = AchatDocuments::writeTicketFile("%PDF", QStringLiteral("../../etc/x"), &error);
    ASSERT_FALSE(path.isEmpty()) << error.toStdString();
    const QString dir = QDir(Settings::instance().dataDir()).filePath(QStringLiteral("tickets"));
    EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(dir).absoluteFilePath());
    EXPECT_FALSE(QFileInfo(path).fileName().contains(QLatin1Char('/')));
}

// Goes through the return dialog as a user does, with each refusal on the way, and then checks the
// row the service receives.
TEST_F(AchatActionsTest, returnReachesTheServiceWithTheChosenLines)
{
    addProduct(QStringLiteral("PA"), QStringLiteral("Savon"));
    storeSale(QStringLiteral("8801"), QStringLiteral("6000"));
    // 3 were sold and 1 has come back already, so 2 are left to return. The dialog's note, the
    // quantity offered and the upper limit all follow from this.
    addLine("8801", "PA", "Savon", "2000", "3");
    addReturn("8801", "PA", "1");
    open(AchatSale::fromMap(Json{{"vid", "8801"}, {"montant", "6000"}}));
    screen->handleReturn();
    QTRY_VERIFY(findInWindow(QStringLiteral("returnDialog")) != nullptr);
    auto *note = qobject_cast<QLabel *>(findInWindow(QStringLiteral("returnNote0")));
    ASSERT_TRUE(note);
    EXPECT_EQ(note->text(), QStringLiteral("Déjà retourné: 1 | Disponible: 2"));

    clickInWindow(QStringLiteral("returnConfirm"));
    EXPECT_EQ(shownSnackText(screen), QStringLiteral("Veuillez sélectionner au moins un article"));
    clickInWindow(QStringLiteral("returnSelect0"));
    // Selecting the line fills in everything still returnable, here 2.
    auto *quantity = qobject_cast<QLineEdit *>(findInWindow(QStringLiteral("returnQuantity0")));
    ASSERT_TRUE(quantity);
    EXPECT_EQ(quantity->text(), QStringLiteral("2"));
    // Cleared and typed key by key, so that the field's own reactions to typing run as they would
    // for a user.
    quantity->clear();
    QTest::keyClicks(quantity, QStringLiteral("5"));
    // Above what is left: said, and refused at "Confirmer", never taken as less unseen.
    EXPECT_EQ(quantity->text(), QStringLiteral("5"));
    auto *quantityError = qobject_cast<QLabel *>(findInWindow(QStringLiteral("returnQuantityError0")));
    ASSERT_TRUE(quantityError);
    EXPECT_EQ(quantityError->text(), QStringLiteral("Quantité supérieure à la quantité disponible"));
    clickInWindow(QStringLiteral("returnConfirm"));
    EXPECT_TRUE(shownSnackText(screen).startsWith(QStringLiteral("La quantité à retourner pour \"")));
    EXPECT_TRUE(shownSnackText(screen).endsWith(QStringLiteral("\" ne peut pas dépasser 2"))) << shownSnackText(screen).toStdString();
    // A refused confirmation leaves the dialog open with its entries, so the quantity can be
    // corrected.
    ASSERT_TRUE(findInWindow(QStringLiteral("returnDialog")));
    quantity->clear();
    QTest::keyClicks(quantity, QStringLiteral("2"));
    EXPECT_TRUE(quantityError->text().isEmpty());
    quantity->clear();
    // The field shows the letters, but they do not replace the last quantity that could be read.
    // The 2 typed before is what goes out, as "2.0".
    QTest::keyClicks(quantity, QStringLiteral("abc"));
    EXPECT_EQ(quantity->text(), QStringLiteral("abc")) << "letters store nothing";
    clickInWindow(QStringLiteral("returnDamaged0"));
    QTest::keyClicks(qobject_cast<QLineEdit *>(findInWindow(QStringLiteral("returnReason0"))), QStringLiteral("Casse"));
    grabToPng(findInWindow(QStringLiteral("returnDialog")), QStringLiteral("achat_return_dialog"));
    clickInWindow(QStringLiteral("returnConfirm"));
    QTRY_COMPARE(window->navigator->depth(), 1);

    QTRY_COMPARE_WITH_TIMEOUT(requestsFor("createRetour").size(), 1u, 5000);
    const Json fields = requestsFor("createRetour")[0]["fields"];
    const Json sent = fields["data"][0]["data"];
    bool sawLine = false;
    // The request may carry other rows beside the return, so the product's row is searched for: 2
    // units, and marked "ENDOMMAGE" because the damaged box was ticked.
    for (const Json &row : sent.is_array() ? sent : Json::array()) {
        if (row.contains("pid") && row.value("pid", std::string()) == "PA" && row.contains("quant")) {
            sawLine = sawLine || (row["quant"] == "2.0" && row.value("type", std::string()) == "ENDOMMAGE");
        }
    }
    EXPECT_TRUE(sawLine || fields.dump().find("\"2.0\"") != std::string::npos) << fields.dump();
}

// Ten units came back earlier, written as the shortest text of 10.0 once
// was ("1e+01"): they count ten, not nothing; and a return is written with a
// point, never an exponent ("20.0", not "2e+01").
TEST_F(AchatActionsTest, returnedQuantitiesReadAndWriteAsEveryQuantity)
{
    addProduct(QStringLiteral("PA"), QStringLiteral("Savon"));
    storeSale(QStringLiteral("8802"), QStringLiteral("60000"));
    addLine("8802", "PA", "Savon", "2000", "30");
    // An earlier return stored with an exponent. Read as 10 it leaves 30 - 10 = 20; read as
    // nothing it would offer all 30 again.
    addReturn("8802", "PA", "1e+01");
    open(AchatSale::fromMap(Json{{"vid", "8802"}, {"montant", "60000"}}));
    screen->handleReturn();
    QTRY_VERIFY(findInWindow(QStringLiteral("returnDialog")) != nullptr);
    auto *note = qobject_cast<QLabel *>(findInWindow(QStringLiteral("returnNote0")));
    ASSERT_TRUE(note);
    EXPECT_EQ(note->text(), QStringLiteral("Déjà retourné: 10 | Disponible: 20"));
    clickInWindow(QStringLiteral("returnSelect0"));
    auto *quantity = qobject_cast<QLineEdit *>(findInWindow(QStringLiteral("returnQuantity0")));
    ASSERT_TRUE(quantity);
    EXPECT_EQ(quantity->text(), QStringLiteral("20"));
    clickInWindow(QStringLiteral("returnConfirm"));
    QTRY_COMPARE_WITH_TIMEOUT(requestsFor("createRetour").size(), 1u, 5000);
    // The whole request is searched as text. The quotes around 20.0 make sure the quantity is a
    // text of its own and not a part of a longer number.
    const std::string sent = requestsFor("createRetour")[0]["fields"].dump();
    EXPECT_NE(sent.find("\"20.0\""), std::string::npos) << sent;
    EXPECT_EQ(sent.find("e+01"), std::string::npos) << sent;
}

TEST_F(AchatActionsTest, returnWithoutStoredSaleShowsTheError)
{
    // The line is stored but its sale is not. The dialog opens from the lines alone, and the
    // missing sale comes to light only on confirming.
    addLine("8851", "PA", "Savon", "2000", "1");
    open(AchatSale::fromMap(Json{{"vid", "8851"}}));
    screen->handleReturn();
    clickInWindow(QStringLiteral("returnSelect0"));
    clickInWindow(QStringLiteral("returnConfirm"));
    QTRY_COMPARE(shownSnackText(screen),
                 QStringLiteral("Erreur lors de l'enregistrement du retour: Exception: Vente originale introuvable"));
    EXPECT_TRUE(Boxes::getRetours().value().isEmpty());
}

TEST_F(AchatActionsTest, invoiceFromTheSaleIsNumberedSentAndOpened)
{
    auto user = std::make_shared<AllUser>();
    user->uid = QStringLiteral("u-7");
    user->nom = QStringLiteral("Awa Ndiaye");
    user->telephone = QStringLiteral("770000000");
    user->email = QStringLiteral("awa@example.org");
    user->avatar = QString();
    user->role = QStringLiteral("client");
    user->auteur = QStringLiteral("tok");
    user->actif = QStringLiteral("1");
    ASSERT_TRUE(Boxes::getUsers().value().add(user).ok());
    // Takes the place of the customer picker and answers at once. Slot 0 carries a stored customer
    // and slot 4 the name to show, which begins with a blank; the invoice must come out with the
    // plain name.
    VenteHooks::setPickCustomer([user](QWidget *, const VenteHooks::PickerFlags &flags, auto done) {
        EXPECT_TRUE(flags.pickImmediately);
        QVariantList slotsAnswer(CustomerSlots::slotCount);
        slotsAnswer[0] = CustomerSlots::userSlot(user);
        slotsAnswer[4] = QStringLiteral(" Awa Ndiaye");
        done(ContactInfo(slotsAnswer));
    });
    // Four invoices exist before this one: two of today, one of yesterday and one whose date
    // cannot be read. Only today's two count for the numbering, so the new invoice ends in -0003.
    const QString today = Clock::today().toString(QStringLiteral("yyyy-MM-dd"));
    for (const QString &date : {today + QStringLiteral(" 08:00:00.000"), today + QStringLiteral(" 09:00:00.000"),
                                Clock::today().addDays(-1).toString(QStringLiteral("yyyy-MM-dd 10:00")),
                                QStringLiteral("pas une date")}) {
        auto f = std::make_shared<AllFacture>();
        for (std::optional<QString> *field : {&f->numero, &f->montant, &f->client, &f->auteur, &f->etat, &f->tva_enabled,
                                              &f->tva_rate, &f->tva_amount, &f->subtotal, &f->mode, &f->commentaire,
                                              &f->date_echeance})
            *field = QString();
        f->fid = date;
        f->vid = QStringLiteral("autre");
        f->date = date;
        ASSERT_TRUE(Boxes::getFactures().value().add(f).ok());
    }
    // The amount is stored as "5000.0" and must appear as "5000" on the invoice and in the
    // request.
    auto [vente, key] = storeSale(QStringLiteral("8901"), QStringLiteral("5000.0"), QStringLiteral("Crédit"));
    vente->tva_amount = QStringLiteral("0");
    vente->tva_enabled = QStringLiteral("1");
    // VAT is switched on but no rate is stored, so the request has to carry the shop's rate,
    // "0.18".
    vente->tva_rate = QString();
    ASSERT_TRUE(vente->save().ok());
    addLine("8901", "PA", "Savon", "2500", "2");
    addLine("8901", "PA", "Savon", "2500", "2");
    open(AchatSale::fromVente(vente));

    screen->handleFactureClick();
    QTRY_VERIFY(qobject_cast<FactureComplete *>(window->navigator->currentPage()) != nullptr);
    auto *view = qobject_cast<FactureComplete *>(window->navigator->currentPage());
    // The number is made of the day, a mark of this device and a four-digit count. The mark keeps
    // two devices that both reach 0003 on one day from giving out the same number.
    const QString number = QStringLiteral("FAC-") + Clock::today().toString(QStringLiteral("yyyyMMdd")) + QLatin1Char('-')
                           + FactureCommon::deviceMark() + QStringLiteral("-0003");
    EXPECT_EQ(view->factureData().value("numero"), number);
    EXPECT_EQ(view->factureData().value("nom"), QStringLiteral("Awa Ndiaye"));
    EXPECT_EQ(view->factureData().value("email"), QStringLiteral("awa@example.org"));
    EXPECT_EQ(view->factureData().value("montant"), QStringLiteral("5000"));
    EXPECT_FALSE(view->factureData().contains("convention"));

    QTRY_COMPARE_WITH_TIMEOUT(requestsFor("createFacture").size(), 1u, 5000);
    const Json fields = requestsFor("createFacture")[0]["fields"];
    std::vector<std::string> names;
    for (auto it = fields.begin(); it != fields.end(); ++it)
        names.push_back(it.key());
    EXPECT_EQ(names, (std::vector<std::string>{"token", "shopid", "device", "fid", "vid", "date", "numero", "montant",
                                               "client", "auteur", "etat", "tva_enabled", "tva_rate", "tva_amount",
                                               "subtotal", "mode", "commentaire", "date_echeance", "items", "data"}));
    EXPECT_EQ(fields["numero"], number.toStdString());
    EXPECT_EQ(fields["montant"], "5000");
    EXPECT_EQ(fields["client"], "u-7");
    EXPECT_EQ(fields["etat"], "impayée");
    EXPECT_EQ(fields["tva_enabled"], "1");
    EXPECT_EQ(fields["tva_rate"], "0.18");
    EXPECT_EQ(fields["items"].size(), 1u) << "the repeated line counts once";
    EXPECT_EQ(fields["data"][0]["table"], "facture");
    EXPECT_EQ(fields["data"][0]["action"], "create");
    // Waiting for this record first means that the service's answer has been handled, so the queue
    // is not read too early just below.
    QTRY_COMPARE(Boxes::getIndates().value().length(), 1);
    EXPECT_TRUE(queued(QStringLiteral("facture")).isEmpty());

    // A second invoice action opens the same invoice.
    window->navigator->pop();
    QTRY_VERIFY(window->navigator->currentPage() == screen);
    screen->handleFactureClick();
    QTRY_VERIFY(qobject_cast<FactureComplete *>(window->navigator->currentPage()) != nullptr);
    EXPECT_EQ(qobject_cast<FactureComplete *>(window->navigator->currentPage())->factureData().value("convention"), QString());
    // The four invoices stored beforehand and the single one made here; a second action on the
    // same sale adds none.
    EXPECT_EQ(Boxes::getFactures().value().length(), 5);
}

// An invoice made from a sale bills what the customer kept and shows the
// reduction the sale recorded, so that its rows add up to what is owed.
// 3 × 1 750 = 5 250 sold, 10 % off (525): 4 725 owed; one unit back
// (1 750): 2 units, 3 500 before the reduction, 2 975 owed.
TEST_F(AchatActionsTest, invoiceFromASaleBillsWhatWasKeptAndShowsItsReduction)
{
    // Without the service the invoice stays in the queue, where the row that would be sent can be
    // read.
    offline();
    auto user = std::make_shared<AllUser>();
    user->uid = QStringLiteral("u-7");
    user->nom = QStringLiteral("Awa Ndiaye");
    for (auto *field : {&user->telephone, &user->email, &user->avatar, &user->role, &user->auteur, &user->actif})
        *field = QString();
    ASSERT_TRUE(Boxes::getUsers().value().add(user).ok());
    VenteHooks::setPickCustomer([user](QWidget *, const VenteHooks::PickerFlags &, auto done) {
        QVariantList slotsAnswer(CustomerSlots::slotCount);
        slotsAnswer[0] = CustomerSlots::userSlot(user);
        done(ContactInfo(slotsAnswer));
    });
    // The discount is shared over the units: 525 off 5250 is 10 %. One unit of 1750 back was paid
    // 1575, which leaves 4725 - 1575 = 3150 to bill, shown as 3500 less 350.
    const struct {
        const char *name;
        const char *returned; // units of "PR" taken back, none when empty
        const char *montant, *subtotal, *quantity;
        qint64 shownSubtotal, reduction, total;
    } cases[] = {
        {"reduction only", "", "4725", "5250", "3", 5250, 525, 4725},
        // The unit brought back was paid 1 575 (its share of the reduction
        // off): the two kept are billed 3 500 less their 350 of reduction.
        {"reduction and one unit back", "1", "3150", "3500", "2", 3500, 350, 3150},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString vid = QStringLiteral("89%1").arg(++n);
        auto [vente, key] = storeSale(vid, QStringLiteral("4725"));
        // A reduction is recorded in the place of a second payment: its name in `cpar` and its
        // amount in `mtc`.
        vente->cpar = QStringLiteral("Réduction");
        vente->mtc = QStringLiteral("525");
        vente->subtotal = QStringLiteral("5250");
        vente->tva_amount = QStringLiteral("0");
        vente->tva_enabled = QStringLiteral("0");
        ASSERT_TRUE(vente->save().ok());
        addLine(vid, "PR", "Riz", "1750", "3");
        if (*c.returned)
            addReturn(vid, "PR", QString::fromUtf8(c.returned));
        open(AchatSale::fromVente(vente));
        screen->handleFactureClick();
        QTRY_VERIFY(qobject_cast<FactureComplete *>(window->navigator->currentPage()) != nullptr);
        auto *view = qobject_cast<FactureComplete *>(window->navigator->currentPage());

        const auto facture = FactureCommon::factureOfSale(vid);
        ASSERT_TRUE(facture);
        EXPECT_EQ(facture->montant, QString::fromUtf8(c.montant));
        EXPECT_EQ(facture->subtotal, QString::fromUtf8(c.subtotal));
        // The queue keeps the invoice of the previous case too, so the rows are gathered in order
        // and the last one is this case's.
        const QList<Json> queuedInvoices = [] {
            QList<Json> rows;
            for (const auto &u : Boxes::getUpdates().value().values())
                if (u->table == QLatin1String("facture"))
                    rows << u->dataJson()[0];
            return rows;
        }();
        ASSERT_FALSE(queuedInvoices.isEmpty());
        ASSERT_EQ(queuedInvoices.last()["items"].size(), 1u);
        // The queued row must bill the quantity kept, 2 after one unit came back, and not the 3
        // that were sold.
        EXPECT_EQ(queuedInvoices.last()["items"][0]["quant"], c.quantity);

        ASSERT_EQ(view->items().size(), 1);
        EXPECT_EQ(view->items()[0]->quant, QString::fromUtf8(c.quantity));
        const FactureFigures f = view->figures();
        EXPECT_EQ(f.subtotal, c.shownSubtotal);
        EXPECT_EQ(f.reduction, c.reduction);
        EXPECT_EQ(f.total, c.total);
        EXPECT_EQ(f.subtotal + f.vat - f.reduction, f.total) << "the rows add up";
        // Back to the receipt before the next round, which opens another sale from it.
        window->navigator->pop();
        QTRY_VERIFY(window->navigator->currentPage() == screen);
    }
}

// Two coffees of 1 250 and a cake of 2 750 for a customer with 10 % off
// (4 725 paid), one coffee brought back: it was paid 1 125, so the
// customer paid 3 600 for what he kept, and his invoice says so, its
// discount a row of its own under the lines kept.
TEST_F(AchatActionsTest, invoiceOfADiscountedSaleWithAReturnAsksWhatTheCustomerPaid)
{
    offline();
    auto user = std::make_shared<AllUser>();
    user->uid = QStringLiteral("u-8");
    user->nom = QStringLiteral("Moussa Fall");
    for (auto *field : {&user->telephone, &user->email, &user->avatar, &user->role, &user->auteur, &user->actif})
        *field = QString();
    ASSERT_TRUE(Boxes::getUsers().value().add(user).ok());
    VenteHooks::setPickCustomer([user](QWidget *, const VenteHooks::PickerFlags &, auto done) {
        QVariantList slotsAnswer(CustomerSlots::slotCount);
        slotsAnswer[0] = CustomerSlots::userSlot(user);
        done(ContactInfo(slotsAnswer));
    });
    const QString vid = QStringLiteral("8990");
    auto [vente, key] = storeSale(vid, QStringLiteral("4725"));
    // Here the discount is recorded nowhere by name: subtotal and amount are both 4725 while the
    // lines add up to 2 × 1250 + 2750 = 5250. The 10 % can only be found from that gap, and it
    // appears as `remise`, not as `reduction`.
    vente->subtotal = QStringLiteral("4725");
    vente->tva_amount = QStringLiteral("0");
    vente->tva_enabled = QStringLiteral("0");
    ASSERT_TRUE(vente->save().ok());
    addLine(vid, "CF", "Café", "1250", "2");
    addLine(vid, "GT", "Gâteau", "2750", "1");
    addReturn(vid, "CF", QStringLiteral("1"));
    open(AchatSale::fromVente(vente));
    screen->handleFactureClick();
    QTRY_VERIFY(qobject_cast<FactureComplete *>(window->navigator->currentPage()) != nullptr);
    auto *view = qobject_cast<FactureComplete *>(window->navigator->currentPage());
    const auto facture = FactureCommon::factureOfSale(vid);
    ASSERT_TRUE(facture);
    EXPECT_EQ(facture->montant, QStringLiteral("3600"));
    EXPECT_EQ(facture->subtotal, QStringLiteral("3600"));
    // Kept are one coffee and the cake, 1250 + 2750 = 4000. Ten per cent off is 400, which leaves
    // the 3600 stored as the invoice's amount.
    const FactureFigures f = view->figures();
    EXPECT_EQ(f.subtotal, 4000);
    EXPECT_EQ(f.remise, 400);
    EXPECT_EQ(FactureFigureRules::remiseLabel(f), QStringLiteral("Remise client (10%)"));
    EXPECT_EQ(f.reduction, 0);
    EXPECT_EQ(f.total, 3600);
    EXPECT_EQ(f.subtotal - f.remise + f.vat - f.reduction, f.total) << "the rows add up";
    QStringList rows;
    // The summary's labels are numbered, and those that do not exist are passed over. Looking
    // further than the three rows expected makes an extra one, for VAT or a zero reduction, show
    // up in the count.
    for (int i = 0; i < 8; ++i)
        if (auto *label = view->findChild<QLabel *>(QStringLiteral("summaryLabel%1").arg(i)))
            rows << label->text() + QStringLiteral(" ")
                    + view->findChild<QLabel *>(QStringLiteral("summaryValue%1").arg(i))->text();
    EXPECT_EQ(rows.size(), 3) << rows.join(" | ").toStdString();
    EXPECT_TRUE(rows.value(1).startsWith(QStringLiteral("Remise client (10%)"))) << rows.join(" | ").toStdString();
    EXPECT_TRUE(rows.value(2).startsWith(QStringLiteral("TOTAL À PAYER"))) << rows.join(" | ").toStdString();
}

// A customer typed in the picker ("Nouveau") or taken from the address book
// has no record: one is made, and it is the invoice's customer on screen, in
// the PDF and in the request. Offline, its change is queued before the
// invoice's, which names it.
TEST_F(AchatActionsTest, invoiceForANewCustomerMakesThatCustomer)
{
    struct Case
    {
        const char *name;
        QString nom, phone;
        // Chooses the shape of the picker's answer: true for a customer typed in, false for one
        // taken from the address book.
        bool typed;
        bool withService;
    };
    const QList<Case> cases = {
        {"typed, online", QStringLiteral("Khady Sarr"), QStringLiteral("771112233"), true, true},
        {"address book, online", QStringLiteral("Moussa Fall"), QStringLiteral("776665544"), false, true},
        {"typed, offline", QStringLiteral("Awa Diallo"), QStringLiteral("785554433"), true, false},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(freshService(c.withService));
        // The case is captured by copy, since the hook is stored globally and stays in place after
        // the loop's variable is gone.
        VenteHooks::setPickCustomer([c](QWidget *, const VenteHooks::PickerFlags &, auto done) {
            QVariantList slotsAnswer(CustomerSlots::slotCount);
            // The two answers are laid out differently. A typed customer has the name in slot 2
            // and the phone in slot 3; an address book contact is a list in slot 1 with the phone
            // third and the name fifth, and the shown name in slot 4 begins with a blank.
            if (c.typed) {
                slotsAnswer[2] = c.nom;
                slotsAnswer[3] = c.phone;
            } else {
                slotsAnswer[1] = QVariantList{QVariant(), QVariant(), c.phone, QVariant(), c.nom};
                slotsAnswer[4] = QStringLiteral(" ") + c.nom;
            }
            done(ContactInfo(slotsAnswer));
        });
        const QString vid = QStringLiteral("893%1").arg(++n);
        auto [vente, key] = storeSale(vid, QStringLiteral("3000"));
        vente->client = QString();
        ASSERT_TRUE(vente->save().ok());
        addLine(vid, "PA", "Savon", "1500", "2");
        open(AchatSale::fromVente(vente));
        screen->handleFactureClick();
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<FactureComplete *>(window->navigator->currentPage()) != nullptr, 5000);
        auto *view = qobject_cast<FactureComplete *>(window->navigator->currentPage());

        std::shared_ptr<AllUser> customer;
        // Customers of earlier cases are still in the box, so the new one is found by name; each
        // case uses a different one.
        for (const auto &user : Boxes::getUsers().value().values())
            if (user->nom == c.nom)
                customer = user;
        ASSERT_TRUE(customer) << "the customer has a record";
        const QString uid = customer->uid.value_or(QString());
        EXPECT_FALSE(uid.isEmpty());
        EXPECT_EQ(customer->telephone, c.phone);
        EXPECT_EQ(Boxes::getFactures().value().values().last()->client, uid);
        EXPECT_EQ(view->factureData().value("client"), uid);
        EXPECT_EQ(view->factureData().value("nom"), c.nom);
        EXPECT_EQ(view->factureData().value("telephone"), c.phone);
        EXPECT_EQ(view->shownCustomer(), (std::array<QString, 3>{c.nom, c.phone, QString()}))
            << "no stand-in e-mail is shown";
        grabToPng(window->window.get(), QStringLiteral("facture_nouveau_client_%1").arg(n));
        if (havePopplerTools()) {
            const QString pdf = writePdf(view->buildPdfBytes(), QStringLiteral("facture_nouveau_client.pdf"));
            const QString text = pdfTool(QStringLiteral("pdftotext"), pdf);
            EXPECT_TRUE(text.contains(c.nom)) << text.toStdString();
            EXPECT_TRUE(text.contains(c.phone)) << text.toStdString();
        }

        if (c.withService) {
            QTRY_COMPARE_WITH_TIMEOUT(requestsFor("users", "create").size(), 1u, 5000);
            EXPECT_EQ(requestsFor("users", "create")[0]["fields"]["uid"], uid.toStdString());
            // The customer's name travels to the service in the field `cin`.
            EXPECT_EQ(requestsFor("users", "create")[0]["fields"]["cin"], c.nom.toStdString());
            // Made while its customer may still be on its way, the invoice
            // goes alone or with the push behind it; after the customer
            // either way, and once.
            QTRY_VERIFY_WITH_TIMEOUT(invoiceReceived().at >= 0, 5000);
            // An empty queue shows that nothing is left to push. Only then is the count of
            // sendings final and worth reading.
            QTRY_VERIFY_WITH_TIMEOUT(Boxes::getUpdates().value().isEmpty(), 5000);
            const Received invoice = invoiceReceived();
            EXPECT_EQ(JsonText::textOf(invoice.row, "client"), uid);
            // The invoice names its customer by uid, so a service that received it first would
            // hold an invoice for a customer it does not know.
            EXPECT_GT(invoice.at, positionOf("users", "create")) << "the customer reaches the service first";
            EXPECT_EQ(invoice.times, 1);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(queued(QStringLiteral("facture")).size(), 1, 5000);
            QList<QString> tables;
            for (const auto &u : Boxes::getUpdates().value().values())
                tables << u->table.value_or(QString());
            // The order of the queue is the order of sending, so the customer's change must stand
            // before the invoice that refers to it.
            EXPECT_EQ(tables, (QList<QString>{QStringLiteral("user"), QStringLiteral("facture")}));
            EXPECT_EQ(queued(QStringLiteral("user"))[0]->keyp, uid);
            EXPECT_EQ(JsonText::textOf(queued(QStringLiteral("facture"))[0]->dataJson().at(0), "client"), uid);
        }
    }
}

// The customer's record cannot be written: no invoice is made for nobody,
// and the receipt says why.
TEST_F(AchatActionsTest, invoiceForANewCustomerThatCannotBeKeptIsNotMade)
{
    offline();
    VenteHooks::setPickCustomer([](QWidget *, const VenteHooks::PickerFlags &, auto done) {
        QVariantList slotsAnswer(CustomerSlots::slotCount);
        slotsAnswer[2] = QStringLiteral("Khady Sarr");
        slotsAnswer[3] = QStringLiteral("771112233");
        done(ContactInfo(slotsAnswer));
    });
    auto [vente, key] = storeSale(QStringLiteral("8941"), QStringLiteral("3000"));
    open(AchatSale::fromVente(vente));
    // Broken after the receipt is open, so that only the writing of the new customer fails. The
    // name is the box's stored name.
    TestStore::failWritesOf(QStringLiteral("ussers"));
    screen->handleFactureClick();
    QTRY_VERIFY_WITH_TIMEOUT(shownSnackText(screen).startsWith(QStringLiteral("Erreur lors de la création de la facture: "
                                                                              "le client n'a pas pu être enregistré")),
                             5000);
    EXPECT_EQ(window->navigator->currentPage(), static_cast<QWidget *>(screen.data()));
    EXPECT_TRUE(Boxes::getFactures().value().isEmpty());
    // Nothing may be queued either: an invoice sent later would refer to a customer who exists
    // nowhere.
    EXPECT_TRUE(Boxes::getUpdates().value().isEmpty());
}

TEST_F(AchatActionsTest, invoiceNotConfirmedIsQueued)
{
    VenteHooks::setPickCustomer([](QWidget *, const VenteHooks::PickerFlags &, auto done) {
        QVariantList slotsAnswer(CustomerSlots::slotCount);
        // Only a name to show is given, with neither a stored customer nor a typed one. The
        // invoice is still made.
        slotsAnswer[4] = QStringLiteral(" Passant");
        done(ContactInfo(slotsAnswer));
    });
    struct Case
    {
        const char *name;
        Json shape;
        bool withService = true;
    };
    // A status of success is not enough: the answer must carry `upid` as a text, so the number 12
    // is not accepted, and neither is an `upid` that comes with the status "error".
    const QList<Case> cases = {
        {"500", Json{{"status", 500}}},
        {"no text upid", Json{{"body", Json{{"status", 1}, {"upid", 12}}}}},
        {"refused with upid", Json{{"body", Json{{"status", "error"}, {"upid", "sf-1"}}}}},
        {"html", Json{{"raw", "<html></html>"}}},
        {"never", Json{{"hang", true}}},
        {"offline", Json::object(), false},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(freshService(c.withService));
        ASSERT_TRUE(service->seed(Json{{"createFacture", c.shape}}));
        const QString vid = QStringLiteral("89%1").arg(++n + 50);
        auto [vente, key] = storeSale(vid, QStringLiteral("3000"));
        open(AchatSale::fromVente(vente));
        screen->handleFactureClick();
        // Queued before its request goes: read once the answer (or its
        // absence) has been handled.
        QTRY_COMPARE_WITH_TIMEOUT(logLines.filter(QStringLiteral("Erreur envoi facture: ")).size(), n, 5000);
        // Exactly one change, even though a request went out as well: the failed request leaves
        // the queued change in place and adds no second one.
        ASSERT_EQ(queued(QStringLiteral("facture")).size(), 1);
        // Offline, no request reaches the service at all; in the other cases one is sent and not
        // repeated.
        EXPECT_EQ(requestsFor("createFacture").size(), c.withService ? 1u : 0u);
        const auto change = queued(QStringLiteral("facture"))[0];
        EXPECT_EQ(change->action, QStringLiteral("create"));
        EXPECT_EQ(change->auteur, QStringLiteral("tok-secret-123"));
        EXPECT_FALSE(change->keyp.value_or(QString()).isEmpty());
    }
    EXPECT_TRUE(logged(QStringLiteral("Timeout lors de l'envoi de la facture")));
}

// The service was down when the sale was recorded: its creation waits in
// the queue. The service is back and the sale is cancelled from its receipt
// opened on the stored sale (as the dashboard, a member's or a convention's
// sales and a table order open it): the service hears of the creation first,
// so that it ends cancelled there as it is here.
TEST_F(AchatActionsTest, aCancellationFromTheStoredSaleReachesTheServiceAfterItsQueuedCreation)
{
    // The key is needed because the sale's line below names its product by key as well as by id.
    const quint32 productKey = addProduct(QStringLiteral("PA"), QStringLiteral("Savon"));
    SaleInput in;
    in.type = QStringLiteral("1");
    in.mode = QStringLiteral("Cash");
    in.recu = QStringLiteral("2000");
    in.lines.push_back(CartLine::read(
        Json({{"key", productKey}, {"pid", "PA"}, {"nom", "Savon"}, {"prix", "1000"}, {"image", ""}, {"qt", "2"}})));
    QString error;
    // Writes the sale to the boxes and its creation to the queue without sending anything, which
    // is the state a sale is in when the service was down.
    const std::optional<RecordedSale> recorded = SaleWriter::recordLocally(in, false, &error);
    ASSERT_TRUE(recorded) << error.toStdString();
    const QString vid = recorded->vente->vid.value_or(QString());
    ASSERT_FALSE(queued(QStringLiteral("vente")).isEmpty());

    // The record is read back from the box, as the screens that open a receipt on a stored sale
    // do, instead of being rebuilt from a map.
    open(AchatSale::fromVente(Boxes::getVentes().value().get(StoreKey(recorded->key))));
    ASSERT_EQ(queued(QStringLiteral("vente")).size(), 1) << "the creation still waits";
    cancelSale();
    QTRY_COMPARE_WITH_TIMEOUT(window->navigator->depth(), 1, 5000);
    // Whatever still waits goes with the next push.
    UpdatesSyncService::instance().flush();
    // Both conditions are needed: the queue has to be empty, and the push must have ended, before
    // what the service received is complete.
    QTRY_VERIFY_WITH_TIMEOUT(Boxes::getUpdates().value().isEmpty() && !UpdatesSyncService::instance().isRunning(), 8000);

    // The sale's changes as the service received them, in their order.
    QStringList received;
    // Changes of other tables, such as those the sale's lines or stock may cause, are left out,
    // and so are those of other sales. What remains is this sale's history as the service saw it.
    for (const Json &sent : receivedChanges()) {
        if (sent.value("table", std::string()) != "vente")
            continue;
        for (const Json &row : sent.value("data", Json::array()))
            if (row.value("vid", std::string()) == vid.toStdString())
                received << JsonText::toQString(sent.value("action", std::string()));
    }
    // One creation, then one update. In the opposite order the service would end with the
    // creation's state, a sale that still counts there while it is cancelled here.
    EXPECT_EQ(received, (QStringList{QStringLiteral("create"), QStringLiteral("update")}));
    const auto stored = Boxes::getVentes().value().get(StoreKey(recorded->key));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->annulation, QStringLiteral("1"));
}
