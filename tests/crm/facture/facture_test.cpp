// Invoices: the line store, numbering, the list and its creations, the
// view with its document and payment, the editor; against the stand-in.
#include "core/dates/clock.h"
#include "crm/facture/edit_facture.h"
#include "crm/facture/facture.h"
#include "crm/facture/facture_common.h"
#include "crm/facture/facture_complete.h"
#include "crm/facture/facture_document.h"
#include "crm/facture/facture_figures.h"
#include "crm/facture/facture_pdf_preview_page.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "models/store/record_store.h"
#include "platform/barcode/barcode_image.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "platform/settings.h"
#include "platform/share/file_opener.h"
#include "platform/share/share_sheet.h"
#include "services/facture_items_storage.h"
#include "services/offline_write.h"
#include "services/sale/customer_slots.h"
#include "support/glyph_check.h"
#include "support/grab.h"
#include "support/snack_text.h"
#include "support/stand_in_fixture.h"
#include "support/test_images.h"
#include "support/test_store.h"
#include "ui/app_theme.h"
#include "ui/modal_layer.h"
#include "ui/pictures/customer_avatar.h"
#include "ui/ui_fixture.h"
#include "ui/virtual_card_grid.h"
#include "vente/vente_hooks.h"

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QLabel>
#include <QRegularExpression>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPdfDocument>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace {

TEST(FactureRules, ParseIntSafeReadsLeniently)
{
    const QList<std::pair<QVariant, qint64>> cases{
        {QVariant(), 0},
        {QVariant(QString()), 0},
        {QVariant(QStringLiteral("null")), 0},
        {QVariant(QStringLiteral("NaN")), 0},
        {QVariant(QStringLiteral("abc")), 0},
        {QVariant(QStringLiteral("1.2.3")), 0},
        {QVariant(QStringLiteral("12 500")), 12500},
        // Not amounts: counted 0, never read as other numbers.
        {QVariant(QStringLiteral("12 500 F")), 0},
        {QVariant(QStringLiteral("1,5")), 0},
        {QVariant(QStringLiteral("1.500,00")), 0},
        {QVariant(QStringLiteral("12.5")), 13},
        {QVariant(QStringLiteral("-2.5")), -3},
        {QVariant(7.5), 8},
        {QVariant(QStringLiteral("-7.5")), -8},
    };
    for (const auto &[value, expected] : cases)
        EXPECT_EQ(FactureCommon::parseIntSafe(value), expected) << value.toString().toStdString();
}

TEST(FactureRules, LineTotalsAreRoundedOnce)
{
    EXPECT_EQ(FactureFigureRules::lineTotal(QStringLiteral("150.5"), QStringLiteral("3")), 452);
    EXPECT_EQ(FactureFigureRules::lineTotal(QStringLiteral("150"), QStringLiteral("03")), 450);
    EXPECT_EQ(FactureFigureRules::lineTotal(QStringLiteral(" 1 500 "), QStringLiteral("1.5")), 2250);
    EXPECT_EQ(FactureFigureRules::quantityText(QStringLiteral("03")), QStringLiteral("3"));
    EXPECT_EQ(FactureFigureRules::quantityText(QStringLiteral("1.5")), QStringLiteral("1.5"));
}

TEST(FactureRules, SummaryRowsAddUp)
{
    struct Case {
        const char *name;
        QString montant, subtotal, tvaAmount, tvaRate, tvaEnabled;
        std::optional<qint64> lines;
        qint64 subtotalShown, vat, total;
        bool vatShown;
    };
    const QList<Case> cases{
        {"difference read as VAT", "11800", "", "0", "", "0", 10000, 10000, 1800, 11800, true},
        {"flagged, amount includes VAT", "11800", "", "0", "0.18", "1", 11800, 10000, 1800, 11800, true},
        {"flagged, nothing stored", "10000", "10000", "0", "abc", "true", std::nullopt, 8475, 1525, 10000, true},
        {"stored VAT kept", "11800", "10000", "1800", "0.18", "1", std::nullopt, 10000, 1800, 11800, true},
        {"no VAT at all", "5000", "", "0", "", "0", 5000, 5000, 0, 5000, false},
    };
    for (const Case &c : cases) {
        FactureFigureInput in;
        in.montant = c.montant;
        in.subtotal = c.subtotal;
        in.tvaAmount = c.tvaAmount;
        in.tvaRate = c.tvaRate;
        in.tvaEnabled = c.tvaEnabled;
        in.linesTotal = c.lines;
        const FactureFigures f = FactureFigureRules::compute(in);
        EXPECT_EQ(f.subtotal, c.subtotalShown) << c.name;
        EXPECT_EQ(f.vat, c.vat) << c.name;
        EXPECT_EQ(f.total, c.total) << c.name;
        EXPECT_EQ(f.vatShown, c.vatShown) << c.name;
        if (f.vatShown) {
            EXPECT_EQ(f.subtotal + f.vat, f.total) << c.name << ": the rows must add up";
        }
    }
}

TEST(FactureRules, PharmacyReductionAndPayerShare)
{
    FactureFigureInput in;
    in.pharmacy = true;
    in.montant = QStringLiteral("10000");
    in.cpar = QStringLiteral("Réduction");
    in.mtc = QStringLiteral("500");
    in.linesTotal = 10000;
    FactureFigures f = FactureFigureRules::compute(in);
    EXPECT_EQ(f.reduction, 500);
    EXPECT_EQ(f.total, 9500);
    EXPECT_EQ(f.nonCoveredLabel, QStringLiteral("Non prise en charge (Réduction)"));

    FactureFigureInput payer;
    payer.pharmacy = true;
    payer.payerWithSales = true;
    payer.montant = QStringLiteral("15000");
    payer.linesTotal = 15000;
    payer.coverage = 80;
    payer.payerShare = 12000;
    f = FactureFigureRules::compute(payer);
    EXPECT_EQ(f.nonCovered, 3000);
    EXPECT_EQ(f.nonCoveredLabel, QStringLiteral("Non prise en charge (20%)"));
    EXPECT_EQ(f.total, 12000);
}

class FactureTest : public StandInFixture
{
protected:
    void SetUp() override
    {
        StandInFixture::SetUp();
        ASSERT_TRUE(prefs().setString(QStringLiteral("shopid"), QStringLiteral("shop-1")));
        ASSERT_TRUE(prefs().setString(QStringLiteral("token"), QStringLiteral("tok-secret-123")));
        ASSERT_TRUE(prefs().setString(QStringLiteral("boutique"), QStringLiteral("Boutique Awa")));
        ASSERT_TRUE(prefs().setString(QStringLiteral("ntel"), QStringLiteral("+221 77 123 45 67")));
        ASSERT_TRUE(prefs().setString(QStringLiteral("adresseb"), QStringLiteral("Rue 10, Médina, Dakar")));
        FileOpener::setOpener([this](const QString &path) {
            opened << path;
            return true;
        });
        FileOpener::setUrlOpener([this](const QUrl &url) {
            links << url;
            return true;
        });
        m_fetchTimeout = FactureItemsStorage::fetchTimeoutMs();
        m_createTimeout = FactureCommon::createAnswerTimeoutMs();
        FactureItemsStorage::fetchTimeoutMs() = 800;
        FactureCommon::createAnswerTimeoutMs() = 800;
    }
    void TearDown() override
    {
        window.reset();
        FileOpener::setOpener({});
        FileOpener::setUrlOpener({});
        VenteHooks::resetAll();
        FactureItemsStorage::fetchTimeoutMs() = m_fetchTimeout;
        FactureCommon::createAnswerTimeoutMs() = m_createTimeout;
        qunsetenv("TEVO_WHATSAPP_URL");
        Settings::instance().reload();
        StandInFixture::TearDown();
    }

    static std::shared_ptr<AllVente> addSale(const QString &vid, const QString &montant, const QString &type = QStringLiteral("1"),
                                             const QString &client = QStringLiteral("u-awa"), const QString &date = QStringLiteral("2024-05-01 14:30"))
    {
        auto v = std::make_shared<AllVente>();
        v->vid = vid;
        v->date = date;
        v->montant = montant;
        v->client = client;
        v->type = type;
        v->recu = montant;
        v->auteur = QStringLiteral("tok-secret-123");
        v->mode = QStringLiteral("Cash");
        v->cpar = QString();
        v->mtc = QStringLiteral("0");
        v->subtotal = montant;
        v->motif = QString();
        EXPECT_TRUE(Boxes::getVentes().value().add(v).ok());
        return v;
    }
    static void addLine(const QString &vid, const QString &pid, const QString &nom, const QString &prix, const QString &quant)
    {
        auto item = std::make_shared<AllItem>();
        item->id = vid + QLatin1Char('-') + pid;
        item->vid = vid;
        item->pid = pid;
        item->nom = nom;
        item->prix = prix;
        item->quant = quant;
        EXPECT_TRUE(Boxes::getItems().value().add(item).ok());
    }
    static void addReturn(const QString &vid, const QString &pid, const QString &quant)
    {
        auto r = std::make_shared<AllRetourItem>();
        r->id = QStringLiteral("r-") + vid + pid;
        r->retourId = QStringLiteral("ret-") + vid;
        r->vid = vid;
        r->pid = pid;
        r->nom = QStringLiteral("x");
        r->quant = quant;
        r->prix = QStringLiteral("0");
        r->typeString = QStringLiteral("NON_ENDOMMAGE");
        r->stockRestore = QStringLiteral("1");
        EXPECT_TRUE(Boxes::getRetourItems().value().add(r).ok());
    }
    static std::shared_ptr<AllUser> addUser(const QString &uid, const QString &nom, const QString &token = QString())
    {
        auto u = std::make_shared<AllUser>();
        u->uid = uid;
        u->nom = nom;
        u->telephone = QStringLiteral("+221 70 000 00 01");
        u->email = uid + QStringLiteral("@example.org");
        u->avatar = QStringLiteral("default.png");
        u->role = QStringLiteral("1");
        u->auteur = QStringLiteral("tok-secret-123");
        u->actif = QStringLiteral("1");
        if (!token.isEmpty())
            u->token = token;
        EXPECT_TRUE(Boxes::getUsers().value().add(u).ok());
        return u;
    }
    static std::shared_ptr<AllFacture> addFacture(const QString &fid, const QString &vid, const QString &numero,
                                                  const QString &montant, const QString &etat = QStringLiteral("impayée"))
    {
        auto f = std::make_shared<AllFacture>();
        f->fid = fid;
        f->vid = vid;
        f->date = QStringLiteral("2024-05-02 09:15:00.000");
        f->numero = numero;
        f->montant = montant;
        f->client = QStringLiteral("u-awa");
        f->auteur = QStringLiteral("tok-secret-123");
        f->etat = etat;
        f->tva_enabled = QStringLiteral("0");
        f->tva_rate = QStringLiteral("0.18");
        f->tva_amount = QStringLiteral("0");
        f->subtotal = montant;
        f->mode = QStringLiteral("Cash");
        f->commentaire = QString();
        f->date_echeance = QString();
        EXPECT_TRUE(Boxes::getFactures().value().add(f).ok());
        return f;
    }
    static QList<std::shared_ptr<AllUpdate>> queued()
    {
        QList<std::shared_ptr<AllUpdate>> out;
        for (const auto &u : Boxes::getUpdates().value().values())
            if (u->table == QLatin1String("facture"))
                out.append(u);
        return out;
    }
    // One text of each stored line of invoice `fid`, in order.
    template <typename Field>
    static QStringList eachLine(const QString &fid, Field field)
    {
        QStringList out;
        for (const auto &line : FactureItemsStorage::loadAllForFacture(fid))
            out << field(*line).value_or(QString());
        return out;
    }
    static QStringList lineIds(const QString &fid)
    {
        return eachLine(fid, [](const auto &line) { return line.id; });
    }
    // Today's numbers of this device, before the sequence: "yyyyMMdd-MARK-".
    static QString todaysNumbers()
    {
        return Clock::today().toString(QStringLiteral("yyyyMMdd")) + QLatin1Char('-') + FactureCommon::deviceMark()
               + QLatin1Char('-');
    }
    // The invoice list, `customer` picked for the next pro forma.
    Facture *openListFor(const std::shared_ptr<AllUser> &customer)
    {
        auto *screen = new Facture();
        openPage(screen);
        screen->setSelectedClient(QVariantList{CustomerSlots::userSlot(customer)});
        return screen;
    }
    // A new pro forma made from the list, its editor open.
    EditFacture *newProforma(Facture *screen)
    {
        screen->createProformaFacture(QString());
        EXPECT_TRUE(QTest::qWaitFor([this] { return qobject_cast<EditFacture *>(window->navigator->currentPage()); }));
        return qobject_cast<EditFacture *>(window->navigator->currentPage());
    }
    static QStringList lineQuantities(const QString &fid)
    {
        return eachLine(fid, [](const auto &line) { return line.quant; });
    }
    static QStringList keysOf(const Json &object)
    {
        QStringList out;
        for (auto it = object.begin(); it != object.end(); ++it)
            out << QString::fromStdString(it.key());
        return out;
    }
    static QString pdfText(const QByteArray &pdf, int page = 0)
    {
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("f.pdf")));
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(pdf);
        file.close();
        QProcess p;
        QStringList args;
        if (page > 0)
            args << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l") << QString::number(page);
        args << QStringLiteral("-layout") << file.fileName() << QStringLiteral("-");
        p.start(QStringLiteral("pdftotext"), args);
        p.waitForFinished(20000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }
    static int pdfPages(const QByteArray &pdf)
    {
        QByteArray copy = pdf;
        QBuffer buffer(&copy);
        buffer.open(QIODevice::ReadOnly);
        QPdfDocument document;
        document.load(&buffer);
        return document.pageCount();
    }
    // Renders the document to pictures and reads every barcode on them.
    QStringList pdfCodes(const QByteArray &pdf, const QString &name)
    {
        // A folder of the test's own: two runs at once (a second checkout's
        // suite) never read each other's pages.
        const QString base = QDir(m_pictures.path()).filePath(name);
        QFile file(base + QStringLiteral(".pdf"));
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(pdf);
        file.close();
        QProcess p;
        p.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("300"), QStringLiteral("-png"), file.fileName(), base});
        p.waitForFinished(30000);
        QStringList codes;
        for (const QFileInfo &info : QDir(QFileInfo(base).absolutePath()).entryInfoList({QFileInfo(base).fileName() + QStringLiteral("-*.png")})) {
            codes << BarcodeImage::decode(QImage(info.absoluteFilePath()));
            rendered << info.absoluteFilePath();
        }
        return codes;
    }
    void openPage(QWidget *page, const QSize &size = QSize(1000, 900))
    {
        window = std::make_unique<NavigatorWindow>(size);
        auto *home = new QLabel(QStringLiteral("Accueil"));
        window->navigator->push(home);
        window->navigator->push(page);
        TestWait::settleAnimations(window->window.get());
    }
    template <typename T = QWidget>
    static T *child(QWidget *root, const QString &name)
    {
        for (T *w : root->findChildren<T *>(name))
            if (w->isVisibleTo(root))
                return w;
        return nullptr;
    }
    void pickUser(const std::shared_ptr<AllUser> &user)
    {
        VenteHooks::setPickCustomer([user](QWidget *, const VenteHooks::PickerFlags &flags,
                                           std::function<void(const ContactInfo &)> done) {
            EXPECT_TRUE(flags.pickImmediately);
            QVariantList answerSlots(CustomerSlots::slotCount);
            answerSlots[0] = CustomerSlots::userSlot(user);
            answerSlots[1] = QVariantList{user->uid.value_or(QString()), QVariant(), user->telephone.value_or(QString()), QVariant(),
                                    user->nom.value_or(QString())};
            answerSlots[4] = QStringLiteral(" ") + user->nom.value_or(QString());
            done(answerSlots);
        });
    }

    QStringList opened;
    QList<QUrl> links;
    QStringList rendered;
    QTemporaryDir m_pictures;
    std::unique_ptr<NavigatorWindow> window;
    int m_fetchTimeout = 0;
    int m_createTimeout = 0;
};

TEST_F(FactureTest, SavedLinesGetIdsByPositionOverTheWholeList)
{
    QList<Json> lines{FactureCommon::lineMap(QStringLiteral("1700"), QStringLiteral("Savon"), QStringLiteral("88"), QStringLiteral("1"), QStringLiteral("500")),
                      FactureCommon::lineMap(QStringLiteral("1700"), QStringLiteral("Savon"), QStringLiteral("88"), QStringLiteral("2"), QStringLiteral("500")),
                      FactureCommon::lineMap(QStringLiteral(" "), QStringLiteral("Libre"), QString(), QStringLiteral("1"), QStringLiteral("100")),
                      FactureCommon::lineMap(QStringLiteral("1800"), QStringLiteral("Riz"), QString(), QStringLiteral("1"), QStringLiteral("900"))};
    Json qtOnly = Json::object();
    qtOnly["nom"] = "Thé";
    qtOnly["qt"] = "2";
    lines << qtOnly;
    FactureItemsStorage::saveItems(QStringLiteral("F1"), lines);
    EXPECT_EQ(lineIds(QStringLiteral("F1")), (QStringList{QStringLiteral("1700__88_0"), QStringLiteral("1700__88_1"),
                                                          QStringLiteral("F1__legacy_2"), QStringLiteral("1800__p_3"),
                                                          QStringLiteral("F1__legacy_4")}));
    EXPECT_EQ(FactureItemsStorage::loadAllForFacture(QStringLiteral("F1")).last()->quant, QStringLiteral("2"));
    EXPECT_EQ(FactureItemsStorage::loadForVente(QStringLiteral("F1"), QStringLiteral("1700")).size(), 2);

    FactureItemsStorage::saveItems(QStringLiteral(" "), {});
    EXPECT_EQ(lineIds(QStringLiteral("F1")).size(), 5) << "a blank invoice id changes nothing";
    FactureItemsStorage::saveItems(QStringLiteral("F1"), {});
    EXPECT_TRUE(lineIds(QStringLiteral("F1")).isEmpty());
}

TEST_F(FactureTest, LineIdsAndSaleIdsMatchByTheirRules)
{
    EXPECT_TRUE(FactureItemsStorage::itemIdBelongsToVente(QStringLiteral("1700__p_0"), QStringLiteral("1700")));
    EXPECT_FALSE(FactureItemsStorage::itemIdBelongsToVente(QStringLiteral("17000__p_0"), QStringLiteral("1700")));
    EXPECT_FALSE(FactureItemsStorage::itemIdBelongsToVente(QStringLiteral("1700__p_0"), QStringLiteral(" ")));
    for (const QString &vid : {QStringLiteral("0123"), QStringLiteral(" 0123 "), QStringLiteral("1 23"), QStringLiteral("123")})
        addLine(vid, QStringLiteral("p"), QStringLiteral("x"), QStringLiteral("1"), QStringLiteral("1"));
    addLine(QStringLiteral("ABC"), QStringLiteral("p"), QStringLiteral("x"), QStringLiteral("1"), QStringLiteral("1"));
    EXPECT_EQ(FactureItemsStorage::findSaleItems(QStringLiteral("123")).size(), 4);
    EXPECT_EQ(FactureItemsStorage::findSaleItems(QStringLiteral("abc")).size(), 1);
}

TEST_F(FactureTest, SyncPayloadTakesTheRowsSaleAndKeepsLinesOnBadItems)
{
    const Json one = "111";
    const Json two = "111,222";
    const Json items = Json::parse(R"([{"nom":"Savon","pid":"9","qt":"2","prix":"500"}, 5])");
    FactureItemsStorage::persistFromSyncPayload(QStringLiteral("F2"), &one, &items);
    EXPECT_EQ(lineIds(QStringLiteral("F2")), QStringList{QStringLiteral("111__9_0")});
    FactureItemsStorage::persistFromSyncPayload(QStringLiteral("F3"), &two, &items);
    EXPECT_EQ(lineIds(QStringLiteral("F3")), QStringList{QStringLiteral("F3__legacy_0")});

    logLines.clear();
    const Json notAList = "{\"nom\":\"x\"}";
    const Json empty = Json::array();
    FactureItemsStorage::persistFromSyncPayload(QStringLiteral("F2"), &one, &notAList);
    FactureItemsStorage::persistFromSyncPayload(QStringLiteral("F2"), &one, &empty);
    EXPECT_EQ(lineIds(QStringLiteral("F2")), QStringList{QStringLiteral("111__9_0")}) << "stored lines stay";
    EXPECT_TRUE(logged(QStringLiteral("[FactureItemsStorage] persistFromSyncPayload: ")));
}

TEST_F(FactureTest, ServerLinesOfOneSaleReplaceOnlyThatSalesLines)
{
    online();
    addFacture(QStringLiteral("F4"), QStringLiteral("S1,S2"), QStringLiteral("FAC-20240502-0001"), QStringLiteral("3000"));
    FactureItemsStorage::saveItems(QStringLiteral("F4"), {FactureCommon::lineMap(QStringLiteral("S1"), QStringLiteral("Pain"), QStringLiteral("1"),
                                                                                 QStringLiteral("1"), QStringLiteral("1000"))});
    ASSERT_TRUE(service->seed(Json::parse(R"({"allachat":{"lines":{"S2":[{"id":"x","vid":"other","nom":"Lait","pid":"2","qt":"4","prix":"500"}]}}})")));
    std::optional<FactureItemsStorage::Items> got;
    FactureItemsStorage::resolveItemsForVente(QStringLiteral("F4"), std::nullopt, QStringLiteral("S2"), nullptr,
                                              [&got](const FactureItemsStorage::Items &items) { got = items; });
    QTRY_VERIFY_WITH_TIMEOUT(got.has_value(), 5000);
    ASSERT_EQ(got->size(), 1);
    EXPECT_EQ(got->first()->vid, QStringLiteral("S2")) << "the requested sale, whatever the answer says";
    EXPECT_EQ(got->first()->quant, QStringLiteral("4"));
    EXPECT_EQ(lineIds(QStringLiteral("F4")), (QStringList{QStringLiteral("S1__1_0"), QStringLiteral("S2__2_1")}));
    const Json request = requestsFor("allachat")[0];
    EXPECT_EQ(request["query"]["vente"], "S2");
    EXPECT_EQ(request["fields"]["vente"], "S2");

    // HTML and refusals give no lines and store nothing.
    for (const char *shape : {R"({"allachat":{"raw":"<html>oops</html>"}})", R"({"allachat":{"status":500}})"}) {
        ASSERT_TRUE(service->seed(Json::parse(shape)));
        std::optional<FactureItemsStorage::Items> none;
        FactureItemsStorage::fetchSaleItemsFromServer(QStringLiteral("S9"), nullptr,
                                                      [&none](const FactureItemsStorage::Items &items) { none = items; });
        QTRY_VERIFY_WITH_TIMEOUT(none.has_value(), 5000);
        EXPECT_TRUE(none->isEmpty()) << shape;
    }
}

TEST_F(FactureTest, NumbersNeverRepeatWhateverTheDates)
{
    const QDate today = Clock::today();
    const QString prefix = QStringLiteral("FAC-") + today.toString(QStringLiteral("yyyyMMdd")) + QLatin1Char('-')
                           + FactureCommon::deviceMark() + QLatin1Char('-');
    EXPECT_EQ(FactureCommon::nextFactureNumber(), prefix + QStringLiteral("0001"));
    auto a = addFacture(QStringLiteral("A"), QStringLiteral("V1"), prefix + QStringLiteral("0001"), QStringLiteral("1"));
    a->date = today.toString(QStringLiteral("dd/MM/yyyy"));
    EXPECT_TRUE(a->save().ok());
    addFacture(QStringLiteral("B"), QStringLiteral("V2"), prefix + QStringLiteral("0002"), QStringLiteral("1"));
    auto c = addFacture(QStringLiteral("C"), QStringLiteral("V3"), prefix + QStringLiteral("0003"), QStringLiteral("1"));
    EXPECT_EQ(FactureCommon::nextFactureNumber(), prefix + QStringLiteral("0004"));
    // Deleting an earlier one must not bring back the last number.
    EXPECT_TRUE(Boxes::getFactures().value().remove(Boxes::getFactures().value().keys().first()).ok());
    EXPECT_EQ(FactureCommon::nextFactureNumber(), prefix + QStringLiteral("0004"));
    EXPECT_TRUE(c->remove().ok());
    EXPECT_EQ(FactureCommon::nextFactureNumber(), prefix + QStringLiteral("0003"));
}

// Each device numbers with a mark of its own, kept from one invoice to the
// next; another device's numbers of the day never make this one repeat.
TEST_F(FactureTest, NumbersCarryTheDevicesOwnMark)
{
    const QString day = QStringLiteral("FAC-") + Clock::today().toString(QStringLiteral("yyyyMMdd")) + QLatin1Char('-');
    auto other = addFacture(QStringLiteral("O"), QStringLiteral("V1"), day + QStringLiteral("WXYZ-0007"), QStringLiteral("1"));
    other->date = FactureCommon::creationDateText(Clock::now());
    ASSERT_TRUE(other->save().ok());
    for (const char *stored : {"", "x", "ab12", "WXYZ-", "O0I1"}) {
        ASSERT_TRUE(Preferences::instance().setString(QStringLiteral("facture_device_mark"), QString::fromLatin1(stored)));
        const QString mark = FactureCommon::deviceMark();
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[2-9A-HJ-NP-Z]{4}$")).match(mark).hasMatch()) << mark.toStdString();
        EXPECT_NE(mark, QStringLiteral("WXYZ")) << "a mark another device's invoice carries";
        EXPECT_EQ(FactureCommon::deviceMark(), mark) << "kept";
    }
    ASSERT_TRUE(Preferences::instance().setString(QStringLiteral("facture_device_mark"), QStringLiteral("K7Q2")));
    // Above the day's count of invoices, whoever made them.
    EXPECT_EQ(FactureCommon::nextFactureNumber(), day + QStringLiteral("K7Q2-0002"));
    addFacture(QStringLiteral("M"), QStringLiteral("V2"), day + QStringLiteral("K7Q2-0005"), QStringLiteral("1"));
    EXPECT_EQ(FactureCommon::nextFactureNumber(), day + QStringLiteral("K7Q2-0006"));
}

// Pro formas bill nothing: they are numbered in a series of their own, and
// the invoices of the day keep a sequence without gaps.
TEST_F(FactureTest, ProformasAreNumberedApartFromInvoices)
{
    offline();
    const QString day = todaysNumbers();
    const auto awa = addUser(QStringLiteral("u-awa"), QStringLiteral("Awa Ndiaye"));
    Facture *screen = openListFor(awa);
    ASSERT_NE(newProforma(screen), nullptr);
    window->navigator->pop();
    QTRY_VERIFY(window->navigator->currentPage() == screen);
    ASSERT_NE(newProforma(screen), nullptr);
    window->navigator->pop();
    QTRY_VERIFY(window->navigator->currentPage() == screen);
    addSale(QStringLiteral("V1"), QStringLiteral("2000"));
    QVariantList picked(CustomerSlots::slotCount);
    picked[0] = CustomerSlots::userSlot(awa);
    screen->createFactureFromVentes({QStringLiteral("V1")}, picked);

    QStringList numbers;
    for (const auto &f : Boxes::getFactures().value().values())
        numbers << f->numero.value_or(QString());
    numbers.sort();
    EXPECT_EQ(numbers, (QStringList{QStringLiteral("FAC-") + day + QStringLiteral("0001"), QStringLiteral("PRO-") + day + QStringLiteral("0001"),
                                    QStringLiteral("PRO-") + day + QStringLiteral("0002")}));
}

// A pro forma saved in its editor is listed at what its editor says:
// 2 × 3 000 = 6 000.
TEST_F(FactureTest, ASavedProformaIsListedAtItsAmount)
{
    offline();
    const auto awa = addUser(QStringLiteral("u-awa"), QStringLiteral("Awa Ndiaye"));
    auto product = std::make_shared<AllProduct>();
    product->pid = QStringLiteral("P8");
    product->nom = QStringLiteral("Pagne");
    product->prix = QStringLiteral("3000");
    for (auto *field : {&product->upcean, &product->image, &product->shopid, &product->quant, &product->tpd, &product->typec,
                        &product->auteur})
        *field = QString();
    ASSERT_TRUE(Boxes::getProducts().value().add(product).ok());
    auto *screen = new Facture();
    openPage(screen);
    screen->setSelectedClient(QVariantList{CustomerSlots::userSlot(awa)});
    screen->createProformaFacture(QString());
    QTRY_VERIFY(qobject_cast<EditFacture *>(window->navigator->currentPage()) != nullptr);
    auto *editor = qobject_cast<EditFacture *>(window->navigator->currentPage());
    QTRY_VERIFY(editor->isLoaded());
    editor->addProductToCart(*product);
    editor->addProductToCart(*product);
    EXPECT_EQ(editor->calculateSubtotal(), 6000);
    const QString fid = editor->facture()->fid.value_or(QString());
    editor->saveAndPop();
    QTRY_VERIFY(window->navigator->currentPage() == screen);
    const auto shown = [screen, fid] {
        QWidget *card = child<QWidget>(screen, QStringLiteral("factureCard_") + fid);
        auto *amount = card ? card->findChild<QLabel *>(QStringLiteral("factureAmount")) : nullptr;
        return amount ? amount->text() : QStringLiteral("<no card>");
    };
    QTRY_COMPARE(shown(), QStringLiteral("6.000"));
}

// The stand-in address a customer made at the counter carries is nobody's:
// the pro forma's document prints no address at all.
TEST_F(FactureTest, APlaceholderAddressIsNeverPrinted)
{
    auto walkIn = addUser(QStringLiteral("u-walk"), QStringLiteral("Modou Sarr"));
    walkIn->email = QStringLiteral("client.comptoir@tevo.invalid");
    ASSERT_TRUE(walkIn->save().ok());
    auto f = addFacture(QStringLiteral("F11"), QString(), QStringLiteral("PRO-20240502-0001"), QStringLiteral("4500"), QStringLiteral("proforma"));
    f->client = QStringLiteral("u-walk");
    ASSERT_TRUE(f->save().ok());
    FactureItemsStorage::saveItems(QStringLiteral("F11"), {FactureCommon::lineMap(QString(), QStringLiteral("Ciment"), QStringLiteral("C1"),
                                                                                  QStringLiteral("1"), QStringLiteral("4500"))});
    auto *editor = new EditFacture(f);
    openPage(editor);
    QTRY_VERIFY(editor->isLoaded());
    const QString text = pdfText(editor->buildPdfBytes());
    EXPECT_TRUE(text.contains(QStringLiteral("Modou Sarr")));
    EXPECT_FALSE(text.contains(QStringLiteral("Email")));
    EXPECT_FALSE(text.contains(QStringLiteral("tevo.invalid")));
    EXPECT_FALSE(editor->buildFactureMessage().contains(QStringLiteral("tevo.invalid")));
}

// Returns are taken off wherever an invoice bills sales: V1 sold 3 × 500 and
// got 1 back (1,000 kept); V2 sold 2 × 1,000 + 18 % VAT (2,360) and got 1
// back: 1,000 + 180 = 1,180 kept. The invoice of both: 2,180, subtotal
// 2,000, VAT 180; the list opens V2's own invoice at 1,180.
TEST_F(FactureTest, InvoicesOfSalesBillWhatTheCustomerKept)
{
    offline();
    const auto awa = addUser(QStringLiteral("u-awa"), QStringLiteral("Awa Ndiaye"));
    addSale(QStringLiteral("V1"), QStringLiteral("1500"));
    auto taxed = addSale(QStringLiteral("V2"), QStringLiteral("2360"));
    taxed->subtotal = QStringLiteral("2000");
    taxed->tva_enabled = QStringLiteral("1");
    taxed->tva_amount = QStringLiteral("360");
    ASSERT_TRUE(taxed->save().ok());
    addLine(QStringLiteral("V1"), QStringLiteral("P1"), QStringLiteral("Savon"), QStringLiteral("500"), QStringLiteral("3"));
    addLine(QStringLiteral("V2"), QStringLiteral("P2"), QStringLiteral("Riz"), QStringLiteral("1000"), QStringLiteral("2"));
    addReturn(QStringLiteral("V1"), QStringLiteral("P1"), QStringLiteral("1"));
    addReturn(QStringLiteral("V2"), QStringLiteral("P2"), QStringLiteral("1"));

    auto *screen = new Facture();
    openPage(screen);
    screen->createFactureFromVentes({QStringLiteral("V1"), QStringLiteral("V2")}, QVariantList{CustomerSlots::userSlot(awa)});
    auto factures = Boxes::getFactures().value().values();
    ASSERT_EQ(factures.size(), 1);
    EXPECT_EQ(factures.first()->montant, QStringLiteral("2180"));
    EXPECT_EQ(factures.first()->subtotal, QStringLiteral("2000"));
    EXPECT_EQ(factures.first()->tva_amount, QStringLiteral("180"));
    EXPECT_EQ(lineQuantities(*factures.first()->fid), (QStringList{QStringLiteral("2"), QStringLiteral("1")}));

    auto single = addFacture(QStringLiteral("F20"), QStringLiteral("V2"), QStringLiteral("FAC-20240502-0009"),
                             QStringLiteral("2360"));
    screen->openFacture(single);
    auto *view = qobject_cast<FactureComplete *>(window->navigator->currentPage());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->factureData().value(QStringLiteral("montant")), QStringLiteral("1180"));
    EXPECT_EQ(view->factureData().value(QStringLiteral("subtotal")), QStringLiteral("1000"));
    EXPECT_EQ(view->factureData().value(QStringLiteral("tva_amount")), QStringLiteral("180"));
}

// A pro forma made an invoice takes the invoices' next number then, not
// before: the day's invoice FAC-…-0001 exists, so it becomes FAC-…-0002.
TEST_F(FactureTest, AProformaMadeAnInvoiceTakesTheNextInvoiceNumber)
{
    offline();
    const QString day = todaysNumbers();
    const auto awa = addUser(QStringLiteral("u-awa"), QStringLiteral("Awa Ndiaye"));
    Facture *screen = openListFor(awa);
    EditFacture *editor = newProforma(screen);
    ASSERT_NE(editor, nullptr);
    QTRY_VERIFY(editor->isLoaded());
    const std::shared_ptr<AllFacture> proforma = editor->facture();
    ASSERT_TRUE(proforma->numero->startsWith(QStringLiteral("PRO-")));
    addSale(QStringLiteral("V1"), QStringLiteral("2000"));
    QVariantList picked(CustomerSlots::slotCount);
    picked[0] = CustomerSlots::userSlot(awa);
    screen->createFactureFromVentes({QStringLiteral("V1")}, picked);

    auto *menu = child<QComboBox>(editor, QStringLiteral("etatMenu"));
    ASSERT_NE(menu, nullptr);
    const int paid = menu->findData(QStringLiteral("payée"));
    menu->setCurrentIndex(paid);
    emit menu->activated(paid); // as a pick in the list does
    QTRY_COMPARE(proforma->etat, QStringLiteral("payée"));
    EXPECT_EQ(proforma->numero, QStringLiteral("FAC-") + day + QStringLiteral("0002"));
    EXPECT_EQ(child<QLabel>(editor, QStringLiteral("titleLabel"))->text(), QStringLiteral("#FAC-") + day + QStringLiteral("0002"));
    EXPECT_EQ(FactureCommon::nextFactureNumber(), QStringLiteral("FAC-") + day + QStringLiteral("0003"));
}

TEST_F(FactureTest, ListFiltersBySellerStateAndSearchNewestFirst)
{
    addUser(QStringLiteral("u-awa"), QStringLiteral("Awa Ndiaye"), QStringLiteral("tok-awa"));
    auto mine = addFacture(QStringLiteral("1"), QStringLiteral("V1"), QStringLiteral("FAC-1"), QStringLiteral("12500"), QStringLiteral("Impayée"));
    auto byToken = addFacture(QStringLiteral("2"), QStringLiteral("V2"), QStringLiteral("FAC-2"), QStringLiteral("900"), QStringLiteral("payée"));
    auto other = addFacture(QStringLiteral("3"), QStringLiteral("V3"), QStringLiteral("FAC-3"), QStringLiteral("100"), QStringLiteral("payée"));
    auto odd = addFacture(QStringLiteral("4"), QStringLiteral("V4"), QStringLiteral("FAC-4"), QStringLiteral("100"), QStringLiteral("payée"));
    mine->auteur = QStringLiteral("uid-9");
    mine->date = QStringLiteral("2024-05-01 08:00");
    EXPECT_TRUE(mine->save().ok());
    byToken->auteur = QStringLiteral("tok-9");
    byToken->date = QStringLiteral("2024-05-03 08:00");
    EXPECT_TRUE(byToken->save().ok());
    other->auteur = QStringLiteral("someone");
    EXPECT_TRUE(other->save().ok());
    odd->date = QStringLiteral("pas une date");
    EXPECT_TRUE(odd->save().ok());
    const QList<std::shared_ptr<AllFacture>> all = Boxes::getFactures().value().values();

    Facture::FilterInput seller{QStringLiteral("3"), QStringLiteral("uid-9"), QStringLiteral("tok-9"), 0, QString()};
    QStringList fids;
    for (const auto &f : Facture::filter(all, seller))
        fids << *f->fid;
    EXPECT_EQ(fids, (QStringList{QStringLiteral("2"), QStringLiteral("1")})) << "the uid or the token, newest first";

    Facture::FilterInput manager{QStringLiteral("4"), {}, {}, 0, QString()};
    fids.clear();
    for (const auto &f : Facture::filter(all, manager))
        fids << *f->fid;
    EXPECT_EQ(fids, (QStringList{QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("1"), QStringLiteral("4")}))
        << "readable dates first, the unreadable one after";

    manager.tab = 3;
    EXPECT_EQ(Facture::filter(all, manager).size(), 1) << "Impayée counts as impayée";
    manager.tab = 0;
    manager.query = QStringLiteral("awa");
    EXPECT_EQ(Facture::filter(all, manager).size(), 4);
    manager.query = QStringLiteral("12.500");
    EXPECT_TRUE(Facture::filter(all, manager).isEmpty());
    manager.query = QStringLiteral("12500");
    EXPECT_EQ(Facture::filter(all, manager).size(), 1);
}

TEST_F(FactureTest, DialogOffersOnlyOpenSalesAndCreditSalesNotInvoiced)
{
    addSale(QStringLiteral("V1"), QStringLiteral("1000"), QStringLiteral("1"), QStringLiteral("u"), QStringLiteral("2024-05-01 10:00"));
    addSale(QStringLiteral("V2"), QStringLiteral("1000"), QStringLiteral("2"), QStringLiteral("u"), QStringLiteral("2024-05-03 10:00"));
    addSale(QStringLiteral("V3"), QStringLiteral("1000"), QStringLiteral("3"));
    auto cancelled = addSale(QStringLiteral("V4"), QStringLiteral("1000"));
    cancelled->annulation = QStringLiteral("1");
    EXPECT_TRUE(cancelled->save().ok());
    addSale(QStringLiteral("V5"), QStringLiteral("1000"));
    addSale(QStringLiteral("V6"), QStringLiteral("1000"), QStringLiteral("1"), QStringLiteral("u"), QStringLiteral("jamais"));
    addFacture(QStringLiteral("F"), QStringLiteral("V9, V5"), QStringLiteral("FAC-x"), QStringLiteral("1"));
    QStringList vids;
    for (const auto &v : Facture::offeredVentes())
        vids << *v->vid;
    EXPECT_EQ(vids, (QStringList{QStringLiteral("V2"), QStringLiteral("V1"), QStringLiteral("V6")}));
}

TEST_F(FactureTest, InvoiceFromThreeSalesOneDeletedIsCreatedAndSentInOrder)
{
    online();
    const auto awa = addUser(QStringLiteral("u-awa"), QStringLiteral("Awa Ndiaye"));
    addSale(QStringLiteral("V1"), QStringLiteral("1 500"));
    auto credit = addSale(QStringLiteral("V2"), QStringLiteral("12.6"), QStringLiteral("2"));
    addLine(QStringLiteral("V1"), QStringLiteral("P1"), QStringLiteral("Savon"), QStringLiteral("500"), QStringLiteral("3"));
    addLine(QStringLiteral("V2"), QStringLiteral("P2"), QStringLiteral("Sel"), QStringLiteral("12.6"), QStringLiteral("1"));
    auto *screen = new Facture();
    openPage(screen);
    pickUser(awa);
    screen->showCreateFromVentesDialog();
    TestWait::settleAnimations(window->window.get());
    auto *dialog = window->window->findChild<QWidget *>(QStringLiteral("fromVentesDialog"));
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(child<QPushButton>(dialog, QStringLiteral("vente_V1")), Qt::LeftButton);
    QTRY_VERIFY(child<QPushButton>(dialog, QStringLiteral("vente_V2")) != nullptr);
    QTest::mouseClick(child<QPushButton>(dialog, QStringLiteral("vente_V2")), Qt::LeftButton);
    QTRY_COMPARE(child<QPushButton>(dialog, QStringLiteral("createButton"))->text(), QStringLiteral("Créer facture (2)"));
    grabToPng(window->window.get(), QStringLiteral("facture_from_ventes_dialog"));
    // The third sale is deleted while the dialog is open.
    std::shared_ptr<AllVente> ghost = addSale(QStringLiteral("V3"), QStringLiteral("700"));
    EXPECT_TRUE(ghost->remove().ok());
    screen->createFactureFromVentes({QStringLiteral("V1"), QStringLiteral("V2"), QStringLiteral("V3")},
                                    QVariantList{CustomerSlots::userSlot(awa)});
    QTRY_COMPARE_WITH_TIMEOUT(requestsFor("createFacture").size(), 1u, 5000);
    const auto factures = Boxes::getFactures().value().values();
    ASSERT_EQ(factures.size(), 1);
    const AllFacture &f = *factures.first();
    EXPECT_EQ(f.vid, QStringLiteral("V1,V2,V3"));
    EXPECT_EQ(f.montant, QStringLiteral("1513"));
    EXPECT_EQ(f.etat, QStringLiteral("impayée"));
    EXPECT_EQ(f.commentaire, QStringLiteral("Facture créée depuis 3 ventes"));
    EXPECT_EQ(f.client, QStringLiteral("u-awa"));
    EXPECT_TRUE(f.numero->endsWith(QStringLiteral("-0001")));
    const Json fields = requestsFor("createFacture")[0]["fields"];
    EXPECT_EQ(keysOf(fields), (QStringList{"token", "shopid", "device", "fid", "vid", "date", "numero", "montant", "client",
                                           "auteur", "etat", "tva_enabled", "tva_rate", "tva_amount", "subtotal", "mode",
                                           "commentaire", "date_echeance", "items", "data"}));
    EXPECT_EQ(fields["items"][0]["vid"], "V1");
    EXPECT_EQ(fields["data"][0]["action"], "create");
    QTRY_COMPARE(Boxes::getIndates().value().length(), 1);
    EXPECT_TRUE(queued().isEmpty());
    EXPECT_EQ(lineIds(*f.fid), (QStringList{QStringLiteral("V1__P1_0"), QStringLiteral("V2__P2_1")}));
    Q_UNUSED(credit)
}

// An invoice whose lines cannot be saved is not created: nothing is kept,
// queued or sent, and the screen says why rather than a success.
TEST_F(FactureTest, AnInvoiceWhoseLinesCannotBeSavedIsNeitherKeptNorSent)
{
    online();
    const auto awa = addUser(QStringLiteral("u-awa"), QStringLiteral("Awa Ndiaye"));
    addSale(QStringLiteral("V1"), QStringLiteral("1500"));
    addLine(QStringLiteral("V1"), QStringLiteral("P1"), QStringLiteral("Savon"), QStringLiteral("500"), QStringLiteral("3"));
    auto *screen = new Facture();
    openPage(screen);
    TestStore::failWritesOf(QStringLiteral("item_factures"));
    screen->createFactureFromVentes({QStringLiteral("V1")}, QVariantList{CustomerSlots::userSlot(awa)});
    QTRY_COMPARE(shownSnackText(screen), QStringLiteral("Erreur lors de la création de la facture: les lignes de la "
                                                        "facture n'ont pas pu être enregistrées"));
    EXPECT_TRUE(Boxes::getFactures().value().isEmpty());
    EXPECT_TRUE(queued().isEmpty());
    EXPECT_TRUE(requestsFor("createFacture").empty());
}

TEST_F(FactureTest, UnconfirmedCreationsAreQueuedOnce)
{
    const auto awa = addUser(QStringLiteral("u-awa"), QStringLiteral("Awa Ndiaye"));
    auto *screen = new Facture();
    openPage(screen);
    online();
    const QList<const char *> shapes{R"({"createFacture":{"status":500}})", R"({"createFacture":{"raw":"<html>x</html>"}})",
                                     R"({"createFacture":{"raw":""}})", R"({"createFacture":{"body":{"status":1}}})"};
    // The invoice is queued before its request goes: what matters is that
    // it is still there once the answer has been read.
    const auto answers = [this] { return logLines.filter(QStringLiteral("Erreur envoi facture: ")).size(); };
    int n = 0;
    for (const char *shape : shapes) {
        // Each invoice alone in the queue: one queued behind another would
        // wait for the push, not go out on its own.
        ASSERT_TRUE(Boxes::getUpdates().value().clear().ok());
        ASSERT_TRUE(service->seed(Json::parse(shape)));
        addSale(QStringLiteral("Q%1").arg(n), QStringLiteral("100"));
        screen->createFactureFromVentes({QStringLiteral("Q%1").arg(n)}, QVariantList{CustomerSlots::userSlot(awa)});
        ++n;
        QTRY_COMPARE_WITH_TIMEOUT(answers(), n, 5000);
        EXPECT_EQ(requestsFor("createFacture").size(), std::size_t(n)) << shape;
        ASSERT_EQ(queued().size(), 1) << shape;
        EXPECT_EQ(queued().last()->action, QStringLiteral("create")) << shape;
        EXPECT_EQ(shownSnackText(screen), FactureCommon::queuedMessage()) << shape;
    }
    EXPECT_EQ(Boxes::getIndates().value().length(), 0);
}

TEST_F(FactureTest, ProformaIsCreatedOfflineAndEditedWithRoundedLines)
{
    offline();
    const auto awa = addUser(QStringLiteral("u-awa"), QStringLiteral("Awa Ndiaye"));
    auto product = std::make_shared<AllProduct>();
    product->pid = QStringLiteral("P7");
    product->nom = QStringLiteral("Huile");
    product->prix = QStringLiteral("150.5");
    product->upcean = QStringLiteral("12345678");
    product->image = QStringLiteral("default.png");
    product->shopid = QStringLiteral("shop-1");
    product->quant = QStringLiteral("10");
    product->tpd = QStringLiteral("Produit");
    product->typec = QStringLiteral("1");
    product->auteur = QStringLiteral("tok-secret-123");
    ASSERT_TRUE(Boxes::getProducts().value().add(product).ok());
    auto *screen = new Facture();
    openPage(screen);
    screen->setSelectedClient(QVariantList{CustomerSlots::userSlot(awa)});
    screen->createProformaFacture(QStringLiteral("  pour la mairie  "));
    QTRY_VERIFY(qobject_cast<EditFacture *>(window->navigator->currentPage()) != nullptr);
    auto *editor = qobject_cast<EditFacture *>(window->navigator->currentPage());
    QTRY_VERIFY(editor->isLoaded());
    EXPECT_TRUE(editor->isProformaMode());
    EXPECT_EQ(editor->facture()->commentaire, QStringLiteral("pour la mairie"));
    EXPECT_EQ(editor->facture()->etat, QStringLiteral("proforma"));
    QTRY_COMPARE(queued().size(), 1);
    EXPECT_EQ(queued()[0]->action, QStringLiteral("create"));

    VenteHooks::setScanBarcode([](QWidget *, std::function<void(const QString &)> done) { done(QStringLiteral("12345678")); });
    editor->scanCodeBarre();
    editor->addProductToCart(*product);
    editor->addProductToCart(*product);
    ASSERT_EQ(editor->selectedProducts().size(), 1);
    EXPECT_EQ(editor->selectedProducts()[0].value("qt"), QStringLiteral("03"));
    EXPECT_EQ(editor->calculateSubtotal(), 452) << "150.5 × 3 rounded once";
    EXPECT_EQ(editor->facture()->montant, QStringLiteral("452"));
    EXPECT_EQ(lineIds(*editor->facture()->fid).size(), 1);
    editor->updateProductQuantity(0, QStringLiteral("0"));
    editor->updateProductQuantity(0, QStringLiteral("abc"));
    EXPECT_EQ(editor->selectedProducts()[0].value("qt"), QStringLiteral("03"));
    TestWait::settleAnimations(window->window.get());
    grabToPng(window->window.get(), QStringLiteral("facture_editor_proforma"));

    const QString message = editor->buildFactureMessage();
    EXPECT_TRUE(message.startsWith(QStringLiteral("📄 FACTURE PROFORMA\nÉtat: Proforma\n")));
    EXPECT_TRUE(message.contains(QStringLiteral("  • Huile x3 = 452 XOF\n")));
    EXPECT_TRUE(message.contains(QStringLiteral("  Nom: Awa Ndiaye\n")));
    EXPECT_TRUE(message.endsWith(QStringLiteral("valeur comptable.\n")));

    // The message goes through the configured share link.
    editor->shareWhatsApp();
    EXPECT_TRUE(links.isEmpty());
    EXPECT_EQ(shownSnackText(editor), QStringLiteral("Impossible d'ouvrir WhatsApp"));
    qputenv("TEVO_WHATSAPP_URL", "https://wa.example.test/");
    Settings::instance().reload();
    editor->shareWhatsApp();
    ASSERT_EQ(links.size(), 1);
    EXPECT_EQ(links[0].host(), QStringLiteral("wa.example.test"));
    EXPECT_TRUE(links[0].query(QUrl::FullyDecoded).contains(QStringLiteral("Huile x3")));

    // The product sheet says a product was made only when one was.
    VenteHooks::setOpenAddProduct([](QWidget *, const QString &, std::function<void()> done) { done(); });
    editor->openAddNewProduct();
    EXPECT_NE(shownSnackText(editor), QStringLiteral("Produit créé. Ajoutez-le depuis le stock."));

    editor->saveAndPop();
    QTRY_VERIFY(qobject_cast<Facture *>(window->navigator->currentPage()) != nullptr);
    QTRY_COMPARE(queued().size(), 2);
    const Json row = queued()[1]->dataJson()[0];
    EXPECT_EQ(row["montant"], "452");
    EXPECT_EQ(row["items"][0]["quant"], "03");
    EXPECT_TRUE(row.contains("convention"));
}

TEST_F(FactureTest, EditorLeftUnchangedSendsNothingAndKeepsMissingSales)
{
    online();
    addSale(QStringLiteral("S1"), QStringLiteral("900"));
    auto s2 = addSale(QStringLiteral("S2"), QStringLiteral("600"));
    s2->mtc = QStringLiteral("250");
    EXPECT_TRUE(s2->save().ok());
    auto f = addFacture(QStringLiteral("F7"), QStringLiteral("S1, ,S2,GONE"), QStringLiteral("FAC-20240502-0007"), QStringLiteral("1500"));
    f->tva_amount = QStringLiteral("270");
    f->tva_enabled = QStringLiteral("1");
    EXPECT_TRUE(f->save().ok());
    auto *editor = new EditFacture(f);
    openPage(editor);
    QTRY_VERIFY(editor->isLoaded());
    EXPECT_EQ(editor->ventes().size(), 2);
    editor->saveAndPop();
    TestWait::settleAnimations(window->window.get());
    EXPECT_TRUE(requestsFor("createFacture").empty());
    EXPECT_TRUE(queued().isEmpty());
    EXPECT_EQ(f->vid, QStringLiteral("S1, ,S2,GONE")) << "nothing rewritten";

    auto *again = new EditFacture(f);
    openPage(again);
    QTRY_VERIFY(again->isLoaded());
    again->removeVenteFromFacture(0);
    EXPECT_EQ(f->vid, QStringLiteral("S2,GONE")) << "a sale missing here stays named";
    EXPECT_EQ(f->montant, QStringLiteral("600")) << "the sales' amounts, not their mtc";
    EXPECT_EQ(f->tva_amount, QStringLiteral("270"));
    again->saveAndPop();
    QTRY_COMPARE_WITH_TIMEOUT(requestsFor("createFacture").size(), 1u, 5000);
    const Json fields = requestsFor("createFacture")[0]["fields"];
    EXPECT_EQ(fields["action"], "update");
    EXPECT_EQ(fields["data"][0]["action"], "update");
    EXPECT_EQ(fields["vid"], "S2,GONE");
}

TEST_F(FactureTest, ViewMarksPaidOfflineThenOnServerRefusalQueues)
{
    addUser(QStringLiteral("u-awa"), QStringLiteral("Awa Ndiaye"));
    addSale(QStringLiteral("V1"), QStringLiteral("2000"));
    addLine(QStringLiteral("V1"), QStringLiteral("P1"), QStringLiteral("Savon"), QStringLiteral("500"), QStringLiteral("4"));
    auto f = addFacture(QStringLiteral("F8"), QStringLiteral("V1"), QStringLiteral("FAC-20240502-0001"), QStringLiteral("2000"));
    for (bool isOnline : {false, true}) {
        if (isOnline) {
            // The paid mark made offline gone first: one queued behind it
            // would wait for the push, not go out on its own.
            ASSERT_TRUE(Boxes::getUpdates().value().clear().ok());
            online();
            ASSERT_TRUE(service->seed(Json::parse(R"({"createFacture":{"status":500}})")));
            f->etat = QStringLiteral("impayée");
            EXPECT_TRUE(f->save().ok());
        } else {
            offline();
        }
        auto *view = new FactureComplete({{QStringLiteral("vid"), QStringLiteral("V1")},
                                          {QStringLiteral("numero"), QStringLiteral("FAC-20240502-0001")},
                                          {QStringLiteral("montant"), QStringLiteral("2000")},
                                          {QStringLiteral("client"), QStringLiteral("u-awa")},
                                          {QStringLiteral("nom"), QStringLiteral("Client")}});
        openPage(view);
        ASSERT_EQ(view->facture(), f);
        EXPECT_EQ(view->shownCustomer()[0], QStringLiteral("Awa Ndiaye"));
        QToolButton *validate = child<QToolButton>(view, QStringLiteral("validateButton"));
        ASSERT_NE(validate, nullptr);
        QTest::mouseClick(validate, Qt::LeftButton);
        QTRY_VERIFY(window->window->findChild<QPushButton *>(QStringLiteral("confirmPaid")) != nullptr);
        QTest::mouseClick(window->window->findChild<QPushButton *>(QStringLiteral("confirmPaid")), Qt::LeftButton);
        QTRY_COMPARE(f->etat, QStringLiteral("payée"));
        // Queued before its request: read once the refusal has come back.
        if (isOnline)
            QTRY_VERIFY_WITH_TIMEOUT(logged(QStringLiteral("Erreur lors de l'envoi de la mise à jour: Erreur serveur: 500")), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(queued().size(), 1, 5000);
        EXPECT_EQ(queued().last()->action, QStringLiteral("update"));
        EXPECT_EQ(queued().last()->dataJson()[0]["items"][0]["vid"], "V1") << "update lines carry their sale";
        // Paid here, but not on the server yet: the user is told so.
        QTRY_COMPARE(shownSnackText(view), QStringLiteral("Facture enregistrée sur cet appareil. Elle sera envoyée au serveur plus tard."));
        QTRY_VERIFY(child<QToolButton>(view, QStringLiteral("validateButton")) == nullptr);
        EXPECT_EQ(requestsFor("createFacture").size(), isOnline ? 1u : 0u);
    }
}

// An update is confirmed by a 200 that does not say otherwise; an error
// page, or an answer that says it failed, leaves it queued.
TEST_F(FactureTest, UpdatesTheServerDidNotConfirmAreQueued)
{
    online();
    auto f = addFacture(QStringLiteral("F9"), QStringLiteral("V9"), QStringLiteral("FAC-20240502-0009"), QStringLiteral("900"));
    const struct {
        const char *shape;
        OfflineWrite::Outcome outcome;
    } cases[] = {
        {R"({"body":{"status":1,"message":"ok"}})", OfflineWrite::Outcome::Sent},
        {R"({"raw":"<!DOCTYPE html><html><body>Erreur interne</body></html>"})", OfflineWrite::Outcome::Queued},
        {R"({"body":{"success":false,"message":"facture verrouillée"}})", OfflineWrite::Outcome::Queued},
        {R"({"body":{"error":"facture inconnue"}})", OfflineWrite::Outcome::Queued},
        {R"({"body":{"status":"error"}})", OfflineWrite::Outcome::Queued},
        {R"({"raw":""})", OfflineWrite::Outcome::Queued},
    };
    std::size_t asked = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shape);
        // Each update alone in the queue: one queued behind another would
        // wait for the push, not go out on its own.
        ASSERT_TRUE(Boxes::getUpdates().value().clear().ok());
        ASSERT_TRUE(service->seed(Json{{"createFacture", Json::parse(c.shape)}}));
        std::optional<OfflineWrite::Outcome> outcome;
        FactureCommon::Submit what;
        what.action = QStringLiteral("update");
        what.facture = f;
        FactureCommon::submit(what, [&outcome](OfflineWrite::Outcome o) { outcome = o; });
        QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 5000);
        EXPECT_EQ(*outcome, c.outcome);
        EXPECT_EQ(requestsFor("createFacture").size(), ++asked);
        EXPECT_EQ(queued().size(), c.outcome == OfflineWrite::Outcome::Queued ? 1 : 0);
    }
}

// Changes made within one millisecond are still different changes: each
// has its own change id, and each new invoice its own id, none of them an
// id a busy moment has already given (the ids then run ahead of the clock).
TEST_F(FactureTest, EveryInvoiceChangeAndEveryNewInvoiceHasItsOwnId)
{
    offline();
    auto f = addFacture(QStringLiteral("F10"), QStringLiteral("V10"), QStringLiteral("FAC-20240502-0010"), QStringLiteral("500"));
    QSet<QString> given;
    for (int i = 0; i < 300; ++i)
        given.insert(BusinessId::nextText());
    int answered = 0;
    for (int i = 0; i < 3; ++i) {
        FactureCommon::Submit what;
        what.action = QStringLiteral("update");
        what.facture = f;
        what.online = false;
        FactureCommon::submit(what, [&answered](OfflineWrite::Outcome) { ++answered; });
    }
    QTRY_COMPARE(answered, 3);
    QSet<QString> upids;
    for (const auto &u : queued())
        upids.insert(u->upid.value_or(QString()));
    EXPECT_EQ(queued().size(), 3) << "three updates, none taken for another";
    EXPECT_EQ(upids.size(), 3);

    const auto awa = addUser(QStringLiteral("u-awa"), QStringLiteral("Awa Ndiaye"));
    auto *screen = new Facture();
    openPage(screen);
    screen->setSelectedClient(QVariantList{CustomerSlots::userSlot(awa)});
    screen->createProformaFacture(QStringLiteral("un"));
    screen->createProformaFacture(QStringLiteral("deux"));
    QSet<QString> fids;
    for (const auto &facture : Boxes::getFactures().value().values())
        fids.insert(facture->fid.value_or(QString()));
    EXPECT_EQ(fids.size(), 3);
    QTRY_COMPARE(queued().size(), 5);
    for (const auto &u : queued())
        upids.insert(u->upid.value_or(QString()));
    EXPECT_EQ(upids.size(), 5);
    EXPECT_FALSE(upids.intersects(given)) << "a change id already given to another record";
    EXPECT_FALSE(fids.intersects(given)) << "an invoice id already given to another record";
}

// When not even the queue can take the change, the screen says so rather
// than that it will be sent.
TEST_F(FactureTest, AnInvoiceThatCannotBeQueuedSaysItWasNotKept)
{
    offline();
    const auto awa = addUser(QStringLiteral("u-awa"), QStringLiteral("Awa Ndiaye"));
    auto *screen = new Facture();
    openPage(screen);
    ASSERT_TRUE(RecordStore::instance().closeBox(QStringLiteral("updates")).ok());
    screen->setSelectedClient(QVariantList{CustomerSlots::userSlot(awa)});
    screen->createProformaFacture(QString());
    QTRY_COMPARE(shownSnackText(window->window.get()), OfflineWrite::lostMessage());
    EXPECT_EQ(Boxes::getFactures().value().length(), 1) << "the invoice itself is kept here";
}

// The issue date reads "Émise le" on the screen as in the PDF: the accent
// rose above the label and was cut to a pixel, so the line read "Emise le".
TEST_F(FactureTest, TheIssueDateOnTheScreenShowsTheAccentOfEmise)
{
    addSale(QStringLiteral("V1"), QStringLiteral("2000"));
    auto *view = new FactureComplete({{QStringLiteral("vid"), QStringLiteral("V1")},
                                      {QStringLiteral("numero"), QStringLiteral("FAC-1")},
                                      {QStringLiteral("date"), QStringLiteral("2024-05-02 09:15:00.000")},
                                      {QStringLiteral("montant"), QStringLiteral("2000")}});
    openPage(view, QSize(1100, 1400));
    auto *issued = view->findChild<QLabel *>(QStringLiteral("issuedLabel"));
    ASSERT_NE(issued, nullptr);
    EXPECT_EQ(issued->text(), QStringLiteral("Émise le : 02-05-2024  à 09:15"));
    // Drawn whole over its letter, not cut off at the label's top.
    EXPECT_GE(accentRowsOfFirstLetter(issued), 2);
}

TEST_F(FactureTest, ViewDocumentPrintsTheInvoiceAndTakesTwoPagesForSixtyLines)
{
    addSale(QStringLiteral("V1"), QStringLiteral("2000"));
    addLine(QStringLiteral("V1"), QStringLiteral("P1"), QStringLiteral("Savon de Marseille"), QStringLiteral("500"), QStringLiteral("4"));
    const QString numero = QStringLiteral("FAC-20240502-0001");
    addFacture(QStringLiteral("F9"), QStringLiteral("V1"), numero, QStringLiteral("2000"));
    auto *view = new FactureComplete({{QStringLiteral("vid"), QStringLiteral("V1")}, {QStringLiteral("numero"), numero},
                                      {QStringLiteral("date"), QStringLiteral("2024-05-02 09:15:00.000")},
                                      {QStringLiteral("montant"), QStringLiteral("2000")},
                                      {QStringLiteral("client"), QStringLiteral("tok-raw-ref")}});
    openPage(view, QSize(1100, 1400));
    grabToPng(window->window.get(), QStringLiteral("facture_complete_view"));
    const QByteArray pdf = view->buildPdfBytes();
    ASSERT_FALSE(pdf.isEmpty());
    const QString text = pdfText(pdf);
    for (const QString &part : {QStringLiteral("FACTURE"), QStringLiteral("Facture n°: ") + numero, QStringLiteral("Savon de Marseille"),
                                QStringLiteral("TOTAL À PAYER"), QStringLiteral("2.000 XOF"), QStringLiteral("Particulier"),
                                QStringLiteral("Émise le : 02-05-2024")})
        EXPECT_TRUE(text.contains(part)) << part.toStdString() << "\n" << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("tok-raw-ref"))) << "a raw customer reference is never printed";
    EXPECT_EQ(pdfPages(pdf), 1);
    EXPECT_TRUE(pdfCodes(pdf, QStringLiteral("facture_view_one")).contains(numero));

    view->print();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened[0].endsWith(QStringLiteral("/exports/facture_") + numero + QStringLiteral(".pdf")));
    EXPECT_EQ(shownSnackText(view), QStringLiteral("PDF généré avec succès"));

    for (int i = 2; i <= 60; ++i)
        addLine(QStringLiteral("V1"), QStringLiteral("P%1").arg(i), QStringLiteral("Article %1").arg(i), QStringLiteral("100"), QStringLiteral("1"));
    auto *longer = new FactureComplete({{QStringLiteral("vid"), QStringLiteral("V1")}, {QStringLiteral("numero"), numero},
                                        {QStringLiteral("montant"), QStringLiteral("7900")}});
    openPage(longer);
    const QByteArray two = longer->buildPdfBytes();
    EXPECT_EQ(pdfPages(two), 2);
    EXPECT_TRUE(pdfText(two, 2).contains(QStringLiteral("Article 60")));
    pdfCodes(two, QStringLiteral("facture_view_sixty"));
}

TEST_F(FactureTest, FileNamesFromNumbersStayInTheExportsFolder)
{
    auto *view = new FactureComplete({{QStringLiteral("numero"), QStringLiteral("../../evil/FAC 1")}});
    openPage(view);
    const QString path = view->savePdfToFile(QByteArrayLiteral("%PDF-1.4"));
    ASSERT_FALSE(path.isEmpty());
    EXPECT_EQ(QFileInfo(path).absolutePath(), QDir(ShareSheet::exportsDir()).absolutePath());
    EXPECT_FALSE(QFileInfo(path).fileName().contains(QLatin1Char('/')));
}

TEST_F(FactureTest, LogoTakesOnlyRealPicturesAndFallsBackToTheDefault)
{
    const QByteArray png = FactureComplete::defaultTevoLogoBytes();
    ASSERT_TRUE(FactureComplete::isValidImageBytes(png));
    EXPECT_FALSE(FactureComplete::isValidImageBytes(QByteArray("RIFF1234567", 11)));
    EXPECT_TRUE(FactureComplete::isValidImageBytes(QByteArray("\x89PNG\r\n\x1a\n", 8)));
    EXPECT_TRUE(FactureComplete::isValidImageBytes(QByteArray("\xFF\xD8\x00\x00", 4)));
    EXPECT_TRUE(FactureComplete::isValidImageBytes(QByteArray("RIFF\0\0\0\0WEBP", 12)));

    online();
    // Inline data URL: used without any request.
    QImage red(8, 8, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray shop;
    QBuffer buffer(&shop);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    ASSERT_TRUE(prefs().setString(QStringLiteral("logo"), QStringLiteral("data:image/png;base64,") + QString::fromLatin1(shop.toBase64())));
    auto *inlineView = new FactureComplete({{QStringLiteral("numero"), QStringLiteral("N1")}});
    openPage(inlineView);
    EXPECT_EQ(inlineView->validLogoBytes(), shop);
    // Base64 of something that is not a picture: the default, no request either.
    ASSERT_TRUE(prefs().setString(QStringLiteral("logo"), QString::fromLatin1(QByteArray(40, 'a').toBase64())));
    auto *textView = new FactureComplete({{QStringLiteral("numero"), QStringLiteral("N2")}});
    openPage(textView);
    EXPECT_EQ(textView->validLogoBytes(), png);
    EXPECT_TRUE(requestsFor("image").empty());
    // A file name goes to the service; an HTML answer gives the default.
    ASSERT_TRUE(service->seed(Json::parse(R"({"images":{"/public/uploads/shops/logo-boutique.png":500}})")));
    ASSERT_TRUE(prefs().setString(QStringLiteral("logo"), QStringLiteral("logo-boutique.png")));
    auto *fileView = new FactureComplete({{QStringLiteral("numero"), QStringLiteral("N3")}});
    openPage(fileView);
    QTRY_COMPARE_WITH_TIMEOUT(requestsFor("image").size(), 1u, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(fileView->validLogoBytes(), png, 10000);
    EXPECT_EQ(fileView->validLogoBytes(), png);
}

TEST_F(FactureTest, EditorPreviewShowsTheDocument)
{
    auto f = addFacture(QStringLiteral("F10"), QString(), QStringLiteral("FAC-20240502-0010"), QStringLiteral("0"), QStringLiteral(" Payée "));
    FactureItemsStorage::saveItems(QStringLiteral("F10"), {FactureCommon::lineMap(QString(), QStringLiteral("Ciment"), QStringLiteral("C1"),
                                                                                  QStringLiteral("02"), QStringLiteral("4500"))});
    auto *editor = new EditFacture(f);
    openPage(editor);
    QTRY_VERIFY(editor->isLoaded());
    EXPECT_EQ(editor->pdfTitle(), QStringLiteral("FACTURE PAYÉE"));
    const QString text = pdfText(editor->buildPdfBytes());
    EXPECT_TRUE(text.contains(QStringLiteral("FACTURE PAYÉE")));
    EXPECT_TRUE(text.contains(QStringLiteral("Date: 02/05/2024")));
    EXPECT_TRUE(text.contains(QStringLiteral("Ciment")));
    EXPECT_TRUE(text.contains(QStringLiteral("9.000 XOF")));
    EXPECT_FALSE(text.contains(QStringLiteral("proforma")));
    editor->openPdfPreview();
    QTRY_VERIFY(qobject_cast<FacturePdfPreviewPage *>(window->navigator->currentPage()) != nullptr);
    auto *preview = qobject_cast<FacturePdfPreviewPage *>(window->navigator->currentPage());
    QTRY_VERIFY(!preview->isLoading());
    EXPECT_TRUE(preview->errorText().isEmpty());
    ASSERT_NE(preview->document(), nullptr);
    EXPECT_EQ(preview->document()->pageCount(), 1);
    TestWait::settleAnimations(window->window.get());
    grabToPng(window->window.get(), QStringLiteral("facture_editor_preview"));

    auto *failing = new FacturePdfPreviewPage(QStringLiteral("Facture #x"), QStringLiteral("facture_x.pdf"), [] { return QByteArray(); });
    openPage(failing);
    QTRY_VERIFY(!failing->isLoading());
    EXPECT_EQ(failing->errorText(), QStringLiteral("Impossible de générer le PDF"));
    EXPECT_FALSE(child<QToolButton>(failing, QStringLiteral("shareButton"))->isEnabled());
}

TEST_F(FactureTest, ListScreenShowsCards)
{
    addUser(QStringLiteral("u-awa"), QStringLiteral("Awa Ndiaye"));
    addFacture(QStringLiteral("1"), QStringLiteral("V1"), QStringLiteral("FAC-20240502-0001"), QStringLiteral("12500"), QStringLiteral("payée"));
    addFacture(QStringLiteral("2"), QString(), QStringLiteral("FAC-20240502-0002"), QStringLiteral("0"), QStringLiteral("proforma"));
    auto *screen = new Facture();
    openPage(screen, QSize(900, 700));
    TestWait::settleAnimations(window->window.get());
    grabToPng(window->window.get(), QStringLiteral("facture_list"));
    screen->setSearchQuery(QStringLiteral("fac-20240502-0002"));
    EXPECT_EQ(screen->filteredFactures().size(), 1);
    screen->openFacture(screen->filteredFactures().first());
    QTRY_VERIFY(qobject_cast<EditFacture *>(window->navigator->currentPage()) != nullptr);
}

} // namespace

// The stock of a large shop in the add-products dialog: rows made as they
// scroll into view, a search that waits for typing to pause, a tap that
// changes only its own row.
TEST_F(FactureTest, AddProductsDialogMakesOnlyTheRowsInViewAndSearchesOnAPause)
{
    offline();
    QList<std::shared_ptr<AllProduct>> batch;
    for (int i = 0; i < 300; ++i) {
        auto product = std::make_shared<AllProduct>();
        product->pid = QStringLiteral("bulk%1").arg(i);
        product->nom = QStringLiteral("Article %1").arg(i);
        product->prix = QStringLiteral("100");
        product->quant = QStringLiteral("5");
        product->tpd = QStringLiteral("Produit");
        product->upcean = QStringLiteral("9%1").arg(i);
        product->image = QStringLiteral("default.png");
        product->shopid = QStringLiteral("shop-1");
        product->typec = QStringLiteral("1");
        product->auteur = QStringLiteral("tok");
        batch << product;
    }
    ASSERT_TRUE(Boxes::getProducts().value().addAll(batch).ok());
    auto f = addFacture(QStringLiteral("F9"), QStringLiteral("S1"), QStringLiteral("FAC-20240502-0009"), QStringLiteral("0"));
    auto *editor = new EditFacture(f);
    openPage(editor);
    QTRY_VERIFY(editor->isLoaded());
    editor->showAddProductsDialog();
    QWidget *top = editor->window();
    auto *rows = top->findChild<VirtualCardGrid *>(QStringLiteral("productRows"));
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->count(), 300);
    const auto made = [top] {
        int n = 0;
        for (QPushButton *b : top->findChildren<QPushButton *>())
            if (b->objectName().startsWith(QStringLiteral("product_")) && b->isVisible())
                ++n;
        return n;
    };
    QApplication::processEvents();
    EXPECT_GT(made(), 0);
    EXPECT_LT(made(), 40);

    auto *search = top->findChild<QLineEdit *>(QStringLiteral("productSearch"));
    ASSERT_NE(search, nullptr);
    QTest::keyClicks(search, QStringLiteral("article 29"));
    EXPECT_EQ(rows->count(), 300) << "not one search per letter";
    QTRY_COMPARE(rows->count(), 11);
    QPushButton *row = qobject_cast<QPushButton *>(rows->visibleCards().value(0));
    ASSERT_NE(row, nullptr);
    QPointer<QPushButton> kept(row);
    QTest::mouseClick(row, Qt::LeftButton);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(kept.isNull());
    EXPECT_TRUE(kept->property("selected").toBool());
    EXPECT_TRUE(kept->text().startsWith(QStringLiteral("●")));
    EXPECT_EQ(top->findChild<QPushButton *>(QStringLiteral("confirmAdd"))->text(), QStringLiteral("Ajouter (1)"));

    search->setText(QStringLiteral("introuvable"));
    QTRY_VERIFY(top->findChild<QWidget *>(QStringLiteral("noProductFound"))->isVisible());
}

// The pro forma form shows the chosen customer's picture when the picker's
// list carries one, else the default avatar.
TEST_F(FactureTest, ProformaFormShowsTheCustomersPictureOrTheDefaultAvatar)
{
    QVariant picture = TestImages::pngBase64(QColor(200, 30, 30));
    VenteHooks::setPickCustomer([&picture](QWidget *, const VenteHooks::PickerFlags &, std::function<void(const ContactInfo &)> done) {
        QVariantList answerSlots(CustomerSlots::slotCount);
        answerSlots[1] = QVariantList{QStringLiteral("u-9"), QVariant(), picture, QVariant(), QStringLiteral("Awa")};
        answerSlots[4] = QStringLiteral(" Awa");
        done(answerSlots);
    });
    auto *screen = new Facture();
    openPage(screen);
    screen->showProformaForm();
    QWidget *form = nullptr;
    QTRY_VERIFY((form = child(window->window.get(), QStringLiteral("proformaForm"))) != nullptr);
    auto *card = child<QPushButton>(form, QStringLiteral("clientCard"));
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(child<CustomerAvatar>(card, QStringLiteral("customerAvatar")), nullptr);

    QTest::mouseClick(card, Qt::LeftButton);
    CustomerAvatar *avatar = nullptr;
    QTRY_VERIFY((avatar = child<CustomerAvatar>(card, QStringLiteral("customerAvatar"))) != nullptr);
    EXPECT_EQ(avatar->shown(), CustomerAvatar::Shown::OwnPicture);
    EXPECT_EQ(child<QLabel>(card, QStringLiteral("clientCardText"))->text(), QStringLiteral("Awa"));
    TestWait::settleAnimations(window->window.get());
    grabToPng(window->window.get(), QStringLiteral("facture_proforma_form_picture"));

    // A telephone number in the picture's slot is no picture.
    picture = QStringLiteral("+221 77 123 45 67");
    QPointer<CustomerAvatar> before(avatar);
    QTest::mouseClick(card, Qt::LeftButton);
    QTRY_VERIFY(before.isNull());
    QTRY_VERIFY((avatar = child<CustomerAvatar>(card, QStringLiteral("customerAvatar"))) != nullptr);
    EXPECT_EQ(avatar->shown(), CustomerAvatar::Shown::DefaultAvatar);
    EXPECT_EQ(card->findChildren<CustomerAvatar *>().size(), 1);
    grabToPng(window->window.get(), QStringLiteral("facture_proforma_form_default_avatar"));
}
