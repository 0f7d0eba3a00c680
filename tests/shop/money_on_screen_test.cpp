#include "caisse_session_fixture.h"

#include "core/dates/clock.h"
#include "crm/achat/achat.h"
#include "crm/credit/credit_client.h"
#include "crm/credit/credit_reglement.h"
#include "dashboard/close_caisse_dialog.h"
#include "dashboard/dashboard.h"
#include "services/sale/sale_writer.h"
#include "services/stock/retour_service.h"
#include "shop/core/caisse_closing.h"
#include "shop/pages/caisse/caisse_detail_page.h"
#include "shop/pages/caisse/caisse_page.h"
#include "shop/pages/caisse/caisse_resume_detail_page.h"
#include "shop/pages/caisse/caisse_session_card.h"
#include "support/grab.h"
#include "support/qt_print.h"
#include "support/qtry.h"
#include "vente/service_vente/service_vente_state.h"

#include <QLabel>
#include <QLineEdit>

// The money of sales recorded as their roads record them, read where the
// user reads it: the closing dialog, the session card, the session detail,
// the session's summary, the receipt and the customer's credit account.
namespace {

// What the counter hands to the writer: the type, the first mode, what was
// typed as received, the second mode and its amount, the tab's reduction.
struct CounterPaying {
    const char *type, *mode, *recu, *cpar, *mtc;
    std::optional<qint64> reduction = std::nullopt;
};

// The figures a receipt shows.
struct ReceiptFigures {
    QString subtotal, reduction, total, received, changeTitle, change;
    QStringList payments;
};

class MoneyOnScreen : public CaisseSessionFixture
{
protected:
    void SetUp() override
    {
        CaisseSessionFixture::SetUp();
        if (HasFatalFailure())
            return;
        CaisseClosing::setTimeoutMsForTesting(800);
        CloseCaisseDialog::setReturnDelayMsForTesting(50);
        prefs().setString(QStringLiteral("boutique"), QStringLiteral("Chez Awa"));
        prefs().setString(QStringLiteral("typebise"), QStringLiteral("1"));
        prefs().setString(QStringLiteral("role"), QStringLiteral("4"));
        prefs().setString(QStringLiteral("uid"), QStringLiteral("u-1"));
        prefs().setString(QStringLiteral("device"), QStringLiteral("dev-1"));
    }
    void TearDown() override
    {
        host.reset();
        CaisseClosing::setTimeoutMsForTesting(0);
        CloseCaisseDialog::setReturnDelayMsForTesting(0);
        CaisseSessionFixture::TearDown();
    }

    // A line of a new product of the catalogue, as the sale screens put it in a cart.
    static Json cartLine(const QString &pid, const char *nom, qint64 prix, const QString &tpd = QStringLiteral("Produit"))
    {
        const quint32 key = addProduct(pid, QString::fromUtf8(nom), QStringLiteral("100"), QString::number(prix), tpd);
        Json l = Json::object();
        l["key"] = JsonText::toStd(QString::number(key));
        l["pid"] = JsonText::toStd(pid);
        l["nom"] = nom;
        l["prix"] = JsonText::toStd(QString::number(prix));
        l["image"] = "";
        l["qt"] = "1";
        return l;
    }

    // A register of the signed-in user opened an hour ago: the sales recorded
    // now carry its id.
    void openSession(const QString &cid, const QString &fond)
    {
        m_cid = cid;
        addCaisse(cid, QStringLiteral("1"),
                  Clock::now().addSecs(-3600).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")),
                  QStringLiteral("tok-shop"), fond);
    }

    // A new customer of the shop as the counter's customer field hands it
    // to the writer; empty when the customer could not be stored.
    static QVariantList newCustomer(const QString &uid, const QString &nom)
    {
        addUser(uid, nom);
        std::shared_ptr<AllUser> customer;
        for (const auto &u : all(Boxes::getUsers()))
            if (u->uid == uid)
                customer = u;
        if (!customer)
            return {};
        QVariantList picked(CustomerSlots::slotCount);
        picked[0] = QVariant::fromValue(customer);
        picked[1] = QVariantList{uid, QVariant(), QString(), QVariant(), nom};
        picked[4] = QLatin1Char(' ') + nom;
        return picked;
    }

    // The counter's sale of a one-line cart, recorded by the writer.
    std::optional<RecordedSale> counterSale(const char *nom, qint64 price, const CounterPaying &p,
                                            const ContactInfo &customer = std::nullopt)
    {
        SaleInput input;
        input.contacInfo = customer;
        input.lines = CartLine::readAll(Json::array({cartLine(QStringLiteral("p%1").arg(++m_products), nom, price)}));
        input.recu = QString::fromUtf8(p.recu);
        input.reductionAmount = p.reduction;
        input.type = QString::fromUtf8(p.type);
        input.mode = QString::fromUtf8(p.mode);
        input.cpar = QString::fromUtf8(p.cpar);
        input.mtc = QString::fromUtf8(p.mtc);
        QString error;
        std::optional<RecordedSale> recorded = SaleWriter::recordLocally(input, false, &error);
        EXPECT_TRUE(recorded) << error.toStdString();
        return recorded;
    }

    // The service sale of one 8000 service less a reduction of 500, 6000
    // taken in cash and the 1500 left written off, with the fields its
    // screen's state gives the writer.
    static std::shared_ptr<AllVente> serviceSaleWithARestWrittenOff()
    {
        ServiceVenteState st({});
        st.setCart(Json::array({cartLine(QStringLiteral("coupe"), "Coupe", 8000, QStringLiteral("Service"))}));
        st.setReduction(500);
        st.montantRecuController.setText(QStringLiteral("6000"));
        st.setPaymentMode(QStringLiteral("Cash"));
        st.setComplementMode(QStringLiteral("Réduction"));
        st.setComplementAmount(1500);
        const ServicePaymentFields pay = st.paymentFields(st.computeCartTotals());
        SaleInput input;
        input.lines = CartLine::readAll(st.cartLines());
        input.type = QStringLiteral("1");
        input.mode = pay.mode;
        input.cpar = pay.cpar;
        input.mtc = pay.mtc;
        input.recu = pay.recu;
        input.movesStock = false;
        input.shapeSale = [pay](AllVente &v) {
            v.montant = QString::number(pay.montant);
            v.recu = pay.recu;
            v.mode = pay.mode;
            v.cpar = pay.cpar;
            v.mtc = pay.mtc;
            v.modes_paiement = pay.modesPaiement;
        };
        QString error;
        const std::optional<RecordedSale> recorded = SaleWriter::recordLocally(input, false, &error);
        EXPECT_TRUE(recorded) << error.toStdString();
        return recorded ? recorded->vente : nullptr;
    }

    // The receipt the counter opens once the sale is recorded.
    static AchatSale counterReceipt(const RecordedSale &sale)
    {
        return AchatSale::fromMap(SaleWriter::receiptData(sale, sale.vente->mode.value_or(QString()), std::nullopt, false));
    }

    // Each screen on a window of its own: the pictures show it alone.
    void freshWindow()
    {
        host.reset();
        navigator = nullptr;
        window();
    }

    QString label(QWidget *root, const char *name) const
    {
        auto *l = root ? root->findChild<QLabel *>(QString::fromLatin1(name)) : nullptr;
        return l && l->isVisibleTo(root) ? l->text() : QStringLiteral("<absent>");
    }
    QString field(const char *name) const
    {
        auto *edit = find<QLineEdit>(QString::fromLatin1(name));
        return edit ? edit->text() : QStringLiteral("<absent>");
    }

    // The closing dialog as the dashboard's button opens it, grabbed when
    // `picture` names it.
    void openClosingDialog(const QString &picture = QString())
    {
        freshWindow();
        auto *dashboard = push(new Dashboard([] {}));
        dashboard->rebuildNow();
        WAIT_FOR(find<QPushButton>("closeCaisseButton"), 3000);
        click(find<QPushButton>("closeCaisseButton"));
        WAIT_FOR(find<QWidget>("closeCaisseDialog"), 3000);
        TestWait::settleAnimations(host.get());
        if (!picture.isEmpty()) {
            EXPECT_FALSE(grabToPng(find<QWidget>("closeCaisseDialog"), picture).isEmpty());
        }
    }

    // The session list with its one card, then the detail the card opens;
    // both grabbed.
    void openCardAndDetail(const QString &picture)
    {
        card = nullptr;
        detail = nullptr;
        cardSplit = {};
        cardFond = cardTotal = cardAtClosing = QString();
        freshWindow();
        push(new Caisse);
        WAIT_FOR(findAll<QWidget>("caisseCard").size() == 1, 3000);
        TestWait::settleAnimations(host.get());
        card = findAll<QWidget>("caisseCard").first();
        EXPECT_FALSE(grabToPng(host.get(), picture + QStringLiteral("_list")).isEmpty());
        EXPECT_FALSE(grabToPng(card, picture + QStringLiteral("_card")).isEmpty());
        // What the card is drawn from: the split it totals, not shown by mode.
        const CaisseSession::Registers registers = CaisseSession::Registers::read();
        const std::shared_ptr<AllCaisse> opening = registers.bounds(m_cid).opening;
        EXPECT_TRUE(opening);
        if (opening)
            cardSplit = SessionCardData::compute(*opening, registers, CaisseSession::SessionSales::read()).figures.buckets;
        cardFond = label(card, "caisseCardFond");
        cardTotal = label(card, "caisseCardTotal");
        cardAtClosing = label(card, "caisseCardAtClosing");
        click(card);
        WAIT_FOR(detail = find<CaisseDetailPage>("CaisseDetailPage"), 3000);
        TestWait::settleAnimations(host.get());
        EXPECT_FALSE(grabToPng(host.get(), picture + QStringLiteral("_detail")).isEmpty());
    }

    // The session closed with the dialog's prefilled amounts, then the
    // summary its detail opens to correct it; grabbed. Gives the payment
    // lines of its entries, one text.
    std::string closeAndOpenSummary(const QString &picture)
    {
        openClosingDialog();
        const qsizetype records = Boxes::getCaisses().value().length();
        click(find<QPushButton>("closeCaisseConfirm"));
        if (!QTest::qWaitFor([&] { return Boxes::getCaisses().value().length() == records + 1; }, 5000)) {
            ADD_FAILURE() << "the session was not closed";
            return "<not closed>";
        }
        openCardAndDetail(picture);
        if (!detail)
            return "<no detail>";
        closedAt = label(detail, "detailClosingAmount");
        click(find<QPushButton>("detailCorriger"));
        if (!QTest::qWaitFor([this] { return find<CaisseResumeDetailPage>("CaisseResumeDetailPage") != nullptr; }, 3000)) {
            ADD_FAILURE() << "the summary did not open";
            return "<no summary>";
        }
        TestWait::settleAnimations(host.get());
        EXPECT_FALSE(grabToPng(host.get(), picture + QStringLiteral("_summary")).isEmpty());
        QStringList lines;
        for (QLabel *line : findAll<QLabel>(QStringLiteral("entryPayment")))
            lines << line->text();
        return lines.join(QStringLiteral(" | ")).toStdString();
    }

    // The receipt of `sale` once its lines are drawn, grabbed.
    void openReceipt(const AchatSale &sale, const QString &picture)
    {
        freshWindow();
        auto *achat = push(new Achat(sale));
        WAIT_FOR(achat->receiptCard() && achat->receiptCard()->findChild<QLabel *>("cardLineName"), 10000);
        TestWait::settleAnimations(host.get());
        QWidget *receipt = achat->receiptCard();
        shown.subtotal = label(receipt, "cardSubtotal");
        shown.reduction = label(receipt, "cardReduction");
        shown.total = label(receipt, "cardTotal");
        shown.received = label(receipt, "cardReceived");
        shown.changeTitle = label(receipt, "cardChangeTitle");
        shown.change = label(receipt, "cardChange");
        shown.payments.clear();
        for (QLabel *line : receipt->findChildren<QLabel *>("cardPaymentLine"))
            if (line->isVisibleTo(receipt))
                shown.payments << line->text();
        EXPECT_FALSE(grabToPng(host.get(), picture).isEmpty());
    }

    // What one session of sales shows on each screen.
    struct OnScreen {
        const char *picture;
        // The closing dialog's cash and Wave fields, and the caption above the cash.
        QString cash, wave, cashBalance;
        // The card's fund, sales total and amount at closing, and the cash
        // and Wave its total is made of.
        QString fond, total, atClosing;
        double cardCash = 0, cardWave = 0;
        // Labels of the detail and their texts.
        QList<std::pair<const char *, QString>> detail;
        // What the credit sales still wait for: counted by the detail, not shown.
        double credit = 0;
        // The closing balance, once closed with the amounts prefilled.
        QString closedAt;
        // The payment lines of the summary, once closed (nothing: not read).
        std::optional<std::string> summary;
        QList<std::pair<const char *, QString>> chips;
        // The receipts to open, and what each shows (none: no receipt opened).
        QList<std::pair<AchatSale, const char *>> receipts = {};
        ReceiptFigures receipt = {};
    };

    void expectOnScreen(const OnScreen &e)
    {
        const QString picture = QString::fromLatin1(e.picture);
        openClosingDialog(picture + QStringLiteral("_closing"));
        EXPECT_EQ(field("caisseCashField"), e.cash);
        EXPECT_EQ(field("caisseWaveField"), e.wave);
        EXPECT_EQ(field("caisseOmField"), "0");
        EXPECT_EQ(field("caisseTpeField"), "0");
        EXPECT_EQ(label(host.get(), "caisseCashFieldBalance"), e.cashBalance);

        openCardAndDetail(picture);
        EXPECT_EQ(cardFond, e.fond);
        EXPECT_EQ(cardTotal, e.total);
        EXPECT_EQ(cardAtClosing, e.atClosing);
        EXPECT_DOUBLE_EQ(cardSplit.at(SaleMoney::Mode::Cash), e.cardCash);
        EXPECT_DOUBLE_EQ(cardSplit.at(SaleMoney::Mode::Wave), e.cardWave);
        ASSERT_TRUE(detail);
        for (const auto &[name, text] : e.detail)
            EXPECT_EQ(label(detail, name), text) << name;
        EXPECT_DOUBLE_EQ(detail->figures().credit, e.credit);

        // Closed as counted, the detail shows that balance at its closing.
        const std::string summary = closeAndOpenSummary(picture + QStringLiteral("_closed"));
        EXPECT_EQ(closedAt, e.closedAt);
        if (e.summary) {
            EXPECT_EQ(summary, *e.summary);
        }
        for (const auto &[name, text] : e.chips)
            EXPECT_EQ(label(host.get(), name), text) << name;

        for (const auto &[sale, name] : e.receipts) {
            SCOPED_TRACE(name);
            openReceipt(sale, QString::fromLatin1(name));
            EXPECT_EQ(shown.subtotal, e.receipt.subtotal);
            EXPECT_EQ(shown.reduction, e.receipt.reduction);
            EXPECT_EQ(shown.total, e.receipt.total);
            EXPECT_EQ(shown.received, e.receipt.received);
            EXPECT_EQ(shown.changeTitle, e.receipt.changeTitle);
            EXPECT_EQ(shown.change, e.receipt.change);
            EXPECT_EQ(shown.payments, e.receipt.payments);
        }
    }

    QWidget *card = nullptr;
    QString cardFond, cardTotal, cardAtClosing, closedAt;
    CaisseSession::Buckets cardSplit;
    CaisseDetailPage *detail = nullptr;
    ReceiptFigures shown;

private:
    int m_products = 0;
    QString m_cid;
};

// The counter's sale of a cart of 100 000 reduced by 500, paid 60 000 in
// cash and 39 500 by Wave.
const CounterPaying reducedBy500 = {"1", "cash", "60000", "Wave", "39500", 500};

// A fund of 10 000, two sales paid in cash and Wave (the second the cart
// reduced by 500) and a cash sale: the drawer holds the fund and 67 000
// taken in cash, Wave 41 500; the reduction is no payment.
TEST_F(MoneyOnScreen, aSessionOfCashAndWaveSalesShowsItsTakingsOnEveryScreen)
{
    openSession(QStringLiteral("C1"), QStringLiteral("10000"));
    ASSERT_TRUE(counterSale("Pagne wax", 5000, {"1", "cash", "3000", "Wave", "2000"}));
    ASSERT_TRUE(counterSale("Réfrigérateur", 100000, reducedBy500));
    ASSERT_TRUE(counterSale("Sac de riz", 4000, {"1", "Cash", "4000", "", ""}));
    expectOnScreen({
        .picture = "money_on_screen_session",
        // The closing prefills the drawer: the fund and the cash taken.
        .cash = QStringLiteral("77000"),
        .wave = QStringLiteral("41500"),
        .cashBalance = QStringLiteral("Solde théorique: 77.000 F CFA"),
        // The card: the fund apart, the sales' 108 500, the drawer expected at 118 500.
        .fond = QStringLiteral("10.000 F"),
        .total = QStringLiteral("108.500 F"),
        .atClosing = QStringLiteral("118.500 F"),
        .cardCash = 67000,
        .cardWave = 41500,
        .detail = {{"detailOpeningAmount", "10.000 F"}, {"soldeCash", "67.000 F"}, {"soldeWave", "41.500 F"},
                   {"soldeOm", "0 F"}, {"soldeReduction", "500 F"}, {"soldeBrut", "109.000 F"},
                   {"soldeTotal", "108.500 F"}, {"soldeFond", "10.000 F"}, {"soldeFinal", "118.500 F"}},
        .credit = 0,
        .closedAt = QStringLiteral("118.500 F"),
        // Corrected once closed, its summary lists each payment, never the reduction.
        .summary = "cash : 3.000 F | Wave : 2.000 F | cash : 60.000 F | Wave : 39.500 F | Cash : 4.000 F",
        .chips = {{"chipVentes", "108.500 F"}},
    });
}

// The cart reduced by 500 alone: recorded as 99 500, its receipt shows the
// reduction apart from the two payments and the register counts 60 000 in
// cash and 39 500 by Wave.
TEST_F(MoneyOnScreen, aCounterSaleReducedBy500IsReducedNotPaidOnEveryScreen)
{
    openSession(QStringLiteral("R1"), QStringLiteral("0"));
    const std::optional<RecordedSale> reduced = counterSale("Réfrigérateur", 100000, reducedBy500);
    ASSERT_TRUE(reduced);
    // As the counter records it.
    EXPECT_EQ(reduced->vente->montant, "99500");
    EXPECT_EQ(reduced->vente->cpar, "Réduction");
    EXPECT_EQ(reduced->vente->mtc, "500");
    EXPECT_EQ(Json::parse(reduced->vente->modes_paiement.toStdString()),
              Json::parse(R"([{"mode":"cash","montant":"60000"},{"mode":"Wave","montant":"39500"}])"));
    expectOnScreen({
        .picture = "money_on_screen_reduction",
        .cash = QStringLiteral("60000"),
        .wave = QStringLiteral("39500"),
        .cashBalance = QStringLiteral("Solde théorique: 60.000 F CFA"),
        .fond = QStringLiteral("0 F"),
        .total = QStringLiteral("99.500 F"),
        .atClosing = QStringLiteral("99.500 F"),
        .cardCash = 60000,
        .cardWave = 39500,
        .detail = {{"soldeCash", "60.000 F"}, {"soldeWave", "39.500 F"}, {"soldeReduction", "500 F"},
                   {"soldeBrut", "100.000 F"}, {"soldeTotal", "99.500 F"}},
        .credit = 0,
        .closedAt = QStringLiteral("99.500 F"),
        .summary = "cash : 60.000 F | Wave : 39.500 F",
        .chips = {{"chipVentes", "99.500 F"}},
        // As the counter opens it once recorded, and as it is opened again from the stored sale.
        .receipts = {{counterReceipt(*reduced), "money_on_screen_receipt_reduction"},
                     {AchatSale::fromVente(reduced->vente), "money_on_screen_receipt_reduction_stored"}},
        .receipt = {"100.000 XOF", "-500 XOF", "99.500 XOF", "99.500 XOF", "Rendu", "0 XOF",
                    {"Cash : 60.000f", "Wave : 39.500f"}},
    });
}

// A service of 8000 less 500, 6000 in cash and the 1500 left written off:
// 6000 in the drawer, 2000 taken off.
TEST_F(MoneyOnScreen, aRestWrittenOffOnAServiceSaleIsAReductionOnEveryScreen)
{
    openSession(QStringLiteral("S1"), QStringLiteral("0"));
    const auto sale = serviceSaleWithARestWrittenOff();
    ASSERT_TRUE(sale);
    EXPECT_EQ(sale->montant, "6000");
    EXPECT_EQ(sale->cpar, "Réduction");
    EXPECT_EQ(sale->mtc, "2000");
    expectOnScreen({
        .picture = "money_on_screen_service",
        .cash = QStringLiteral("6000"),
        .wave = QStringLiteral("0"),
        .cashBalance = QStringLiteral("Solde théorique: 6.000 F CFA"),
        .fond = QStringLiteral("0 F"),
        .total = QStringLiteral("6.000 F"),
        .atClosing = QStringLiteral("6.000 F"),
        .cardCash = 6000,
        .cardWave = 0,
        .detail = {{"soldeCash", "6.000 F"}, {"soldeWave", "0 F"}, {"soldeReduction", "2.000 F"},
                   {"soldeBrut", "8.000 F"}, {"soldeTotal", "6.000 F"}},
        .credit = 0,
        .closedAt = QStringLiteral("6.000 F"),
        // The rest written off is no payment.
        .summary = "Cash : 6.000 F",
        .chips = {{"chipVentes", "6.000 F"}},
        .receipts = {{AchatSale::fromVente(sale), "money_on_screen_service_receipt"}},
        .receipt = {"8.000 XOF", "-2.000 XOF", "6.000 XOF", "6.000 XOF", "Rendu", "0 XOF", {"Cash : 6.000f"}},
    });
}

// A day of a register with a float of 5 000: two chairs of 4 000 paid in
// cash, one brought back and refunded; 3 000 by Wave; a book of 2 000 paid
// by cheque (no drawer names it); an expense of 1 500 paid from the drawer.
// The drawer should hold 5 000 + 8 000 − 4 000 − 1 500 = 7 500 in cash and
// 3 000 on Wave; the cheque's 2 000 are shown apart. The cashier counts
// 6 500 in cash: 1 000 are missing, shown before the closing and after it,
// on the card and on the detail alike.
TEST_F(MoneyOnScreen, aDayWithAReturnAChequeAndAnExpenseShowsOneExpectedBalanceAndTheGap)
{
    openSession(QStringLiteral("D1"), QStringLiteral("5000"));
    SaleInput chairs;
    Json line = cartLine(QStringLiteral("chaise"), "Chaise", 4000);
    line["qt"] = "2";
    chairs.lines = CartLine::readAll(Json::array({line}));
    chairs.recu = QStringLiteral("8000");
    chairs.type = QStringLiteral("1");
    chairs.mode = QStringLiteral("cash");
    QString error;
    const std::optional<RecordedSale> sold = SaleWriter::recordLocally(chairs, false, &error);
    ASSERT_TRUE(sold) << error.toStdString();
    ASSERT_EQ(sold->vente->montant, "8000");
    const RetourService::Created back = RetourService().createRetour(
        {{{QStringLiteral("pid"), QStringLiteral("chaise")}, {QStringLiteral("nom"), QStringLiteral("Chaise")},
          {QStringLiteral("quant"), QStringLiteral("1")}, {QStringLiteral("prix"), QStringLiteral("4000")},
          {QStringLiteral("type"), QStringLiteral("ENDOMMAGE")}}},
        QStringLiteral("Pied cassé"), sold->vente->vid.value_or(QString()));
    ASSERT_TRUE(back.ok) << back.errorString.toStdString();
    ASSERT_TRUE(counterSale("Savon", 3000, {"1", "Wave", "3000", "", ""}));
    ASSERT_TRUE(counterSale("Livre", 2000, {"1", "Chèque", "2000", "", ""}));
    Sale bags;
    bags.vid = QStringLiteral("dep-1");
    bags.date = Clock::now().addSecs(-60).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    bags.montant = QStringLiteral("1500");
    bags.type = QStringLiteral("3");
    bags.motif = QStringLiteral("Achat de sacs");
    addVente(bags);

    openClosingDialog(QStringLiteral("money_on_screen_day_closing"));
    EXPECT_EQ(field("caisseCashField"), "7500");
    EXPECT_EQ(label(host.get(), "caisseCashFieldBalance"), "Solde théorique: 7.500 F CFA");
    EXPECT_EQ(field("caisseWaveField"), "3000");
    EXPECT_EQ(label(host.get(), "caisseOtherBalance"), "Autre (hors caisse): 2.000 F CFA");
    EXPECT_EQ(label(host.get(), "caisseGapTotal"), "Écart total: 0 F CFA");
    auto *cash = find<QLineEdit>(QStringLiteral("caisseCashField"));
    ASSERT_TRUE(cash);
    cash->selectAll();
    QTest::keyClicks(cash, QStringLiteral("6500"));
    EXPECT_EQ(label(host.get(), "caisseCashFieldGap"), "Écart: -1.000 F CFA");
    EXPECT_EQ(label(host.get(), "caisseWaveFieldGap"), "Écart: 0 F CFA");
    EXPECT_EQ(label(host.get(), "caisseGapTotal"), "Écart total: -1.000 F CFA");
    const qsizetype records = Boxes::getCaisses().value().length();
    click(find<QPushButton>("closeCaisseConfirm"));
    // The gap is named before the closing is written.
    WAIT_FOR(find<QPushButton>("closeCaisseGapConfirm"), 3000);
    click(find<QPushButton>("closeCaisseGapConfirm"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Boxes::getCaisses().value().length() == records + 1; }, 5000));

    // Counted 6 500 + 3 000; expected 7 500 + 3 000 in the drawers and 2 000 apart.
    openCardAndDetail(QStringLiteral("money_on_screen_day"));
    EXPECT_EQ(cardFond, "5.000 F");
    EXPECT_EQ(cardTotal, "9.000 F");
    EXPECT_EQ(cardAtClosing, "9.500 F");
    // The card's gap is its counted amount less the expected amount it shows.
    EXPECT_EQ(label(card, "caisseCardExpected"), "10.500 F");
    EXPECT_EQ(label(card, "caisseCardGap"), "-1.000 F");
    ASSERT_TRUE(detail);
    const std::pair<const char *, const char *> shownOnDetail[] = {
        {"detailClosingAmount", "9.500 F"}, {"soldeCash", "4.000 F"},    {"soldeWave", "3.000 F"},
        {"soldeAutre", "2.000 F"},          {"soldeRetours", "-4.000 F"}, {"soldeBrut", "13.000 F"},
        {"soldeTotal", "9.000 F"},          {"soldeDepense", "1.500 F"},  {"soldeFond", "5.000 F"},
        {"soldeFinal", "10.500 F"},         {"soldeHorsCaisseAutre", "2.000 F"},
        {"soldeEcart", "-1.000 F"}};
    for (const auto &[name, text] : shownOnDetail)
        EXPECT_EQ(label(detail, name), QString::fromUtf8(text)) << name;
}

// The counter's "Crédit" with 2000 handed over on a sale of 7000: the 2000
// are cash in the drawer, the 5000 are owed.
TEST_F(MoneyOnScreen, whatACreditSaleTookAtOnceIsCashAndTheRestIsOwed)
{
    openSession(QStringLiteral("K1"), QStringLiteral("0"));
    const std::optional<RecordedSale> credit = counterSale("Ventilateur", 7000, {"2", "Crédit", "2000", "", ""});
    ASSERT_TRUE(credit);
    expectOnScreen({
        .picture = "money_on_screen_credit",
        .cash = QStringLiteral("2000"),
        .wave = QStringLiteral("0"),
        .cashBalance = QStringLiteral("Solde théorique: 2.000 F CFA"),
        .fond = QStringLiteral("0 F"),
        .total = QStringLiteral("2.000 F"),
        .atClosing = QStringLiteral("2.000 F"),
        .cardCash = 2000,
        .cardWave = 0,
        .detail = {{"soldeCash", "2.000 F"}, {"soldeTotal", "2.000 F"}},
        .credit = 5000,
        .closedAt = QStringLiteral("2.000 F"),
        .summary = "Cash : 2.000 F | Crédit : 5.000 F",
        .chips = {{"chipVentes", "2.000 F"}, {"chipCredit", "5.000 F"}},
        .receipts = {{counterReceipt(*credit), "money_on_screen_credit_receipt"},
                     {AchatSale::fromVente(credit->vente), "money_on_screen_credit_receipt_stored"}},
        .receipt = {"7.000 XOF", "<absent>", "7.000 XOF", "2.000 XOF", "Doit", "5.000 XOF", {"Cash : 2.000f"}},
    });
}

// A customer owing 3000 on a credit sale of the counter: a settlement of
// 30 000 is refused on the account's sheet, naming the 3000, and nothing
// is stored or queued; the settlement road below the screen refuses it too.
TEST_F(MoneyOnScreen, aSettlementAboveTheDebtIsRefusedNamingWhatIsOwed)
{
    const QVariantList picked = newCustomer(QStringLiteral("c-7"), QStringLiteral("Fatou Sow"));
    ASSERT_FALSE(picked.isEmpty());
    const std::optional<RecordedSale> owed = counterSale("Moustiquaire", 3000, {"2", "Crédit", "0", "", ""}, picked);
    ASSERT_TRUE(owed);
    EXPECT_EQ(owed->vente->client, QStringLiteral("c-7"));
    const qsizetype queued = all(Boxes::getUpdates()).size();

    auto *account = push(new CreditClient({{QStringLiteral("uid"), QStringLiteral("c-7")},
                                           {QStringLiteral("nom"), QStringLiteral("Fatou Sow")},
                                           {QStringLiteral("telephone"), QString()}}));
    auto amountOf = [account](const char *name) {
        auto *frame = account->findChild<QWidget *>(QLatin1String(name));
        auto *amount = frame ? frame->findChild<QLabel *>(QStringLiteral("cardAmount")) : nullptr;
        return amount ? amount->text() : QStringLiteral("<absent>");
    };
    EXPECT_EQ(amountOf("cardTotal"), "3.000");
    EXPECT_EQ(amountOf("cardVerses"), "0");
    EXPECT_EQ(amountOf("cardReste"), "3.000");

    account->chooseOption(QStringLiteral("reglement"));
    WAIT_FOR(find<QLineEdit>("montantField"), 10000);
    find<QLineEdit>("montantField")->setText(QStringLiteral("30000"));
    click(find<QPushButton>("reglerButton"));
    WAIT_FOR(find<QLabel>("montantError"), 10000);
    TestWait::settleAnimations(host.get());
    EXPECT_FALSE(grabToPng(host.get(), QStringLiteral("money_on_screen_settlement_refused")).isEmpty());
    EXPECT_EQ(find<QLabel>("montantError")->text(), "Le montant dépasse ce que le client doit : 3.000 F");
    EXPECT_FALSE(account->isSaving());
    EXPECT_TRUE(all(Boxes::getReglements()).isEmpty());
    EXPECT_EQ(all(Boxes::getUpdates()).size(), queued);

    CreditReglement::Input input;
    input.rid = QStringLiteral("r-over");
    input.uid = QStringLiteral("c-7");
    input.montant = QStringLiteral("30000");
    input.token = QStringLiteral("tok-shop");
    QString why;
    EXPECT_FALSE(CreditReglement::store(input, &why));
    EXPECT_EQ(why, "Le montant dépasse ce que le client doit : 3.000 F");
    EXPECT_TRUE(all(Boxes::getReglements()).isEmpty());
}

// A customer owing 8 000 on a credit sale pays 5 000 in cash, then 1 000 by
// Wave, at the account's sheet while the register is open: the drawers
// expect them at the closing (the sale itself took nothing), and the
// closing says where that money came from.
TEST_F(MoneyOnScreen, aSettlementTakenDuringTheSessionIsInItsDrawerAtTheClosing)
{
    openSession(QStringLiteral("G1"), QStringLiteral("0"));
    const QVariantList picked = newCustomer(QStringLiteral("c-8"), QStringLiteral("Moussa Ba"));
    ASSERT_FALSE(picked.isEmpty());
    ASSERT_TRUE(counterSale("Matelas", 8000, {"2", "Crédit", "0", "", ""}, picked));

    auto settle = [this](const char *amount, const char *mode) {
        const qsizetype before = all(Boxes::getReglements()).size();
        freshWindow();
        auto *account = push(new CreditClient({{QStringLiteral("uid"), QStringLiteral("c-8")},
                                               {QStringLiteral("nom"), QStringLiteral("Moussa Ba")},
                                               {QStringLiteral("telephone"), QString()}}));
        account->chooseOption(QStringLiteral("reglement"));
        WAIT_FOR(find<QLineEdit>("montantField"), 10000);
        find<QLineEdit>("montantField")->setText(QString::fromUtf8(amount));
        if (*mode)
            click(find<QPushButton>(QStringLiteral("reglementMode") + QString::fromUtf8(mode)));
        click(find<QPushButton>("reglerButton"));
        WAIT_FOR(all(Boxes::getReglements()).size() == before + 1, 10000);
    };
    settle("5000", ""); // the counter's first mode, cash, as the sheet opens
    openClosingDialog(QStringLiteral("money_on_screen_settlement_closing_cash"));
    EXPECT_EQ(field("caisseCashField"), "5000");
    EXPECT_EQ(label(host.get(), "caisseCashFieldBalance"), "Solde théorique: 5.000 F CFA");
    EXPECT_EQ(label(host.get(), "sessionSettlementsLine"), "Règlements de la session (1): 5.000 F — Espèces 5.000 F");

    settle("1000", "Wave");
    openClosingDialog(QStringLiteral("money_on_screen_settlement_closing"));
    EXPECT_EQ(field("caisseCashField"), "5000");
    EXPECT_EQ(field("caisseWaveField"), "1000");
    EXPECT_EQ(field("caisseOmField"), "0");
    EXPECT_EQ(label(host.get(), "sessionSettlementsLine"),
              "Règlements de la session (2): 6.000 F — Espèces 5.000 F, Wave 1.000 F");
}

} // namespace
