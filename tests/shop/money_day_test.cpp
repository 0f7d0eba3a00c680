/*
 * Records one trading day in the local boxes, reads it back through the calculators, widgets and
 * PDFs that show its money, and compares what they say with one table of francs reckoned by hand.
 * The fixture stops the clock, stores the day and keeps the stored sales in a list that its
 * helpers share. Each reader turns one screen or document into a map from figure name to francs,
 * using the table's own names, so a single comparison serves them all. The closing dialog has to
 * run before the session card and its detail, which are read on a closed session. Two smaller
 * tests check, on the same day, the wording of payments and the receipt printer's slip.
 */
#include "caisse_session_fixture.h"

#include "core/dates/clock.h"
#include "core/money/money.h"
#include "crm/achat/achat_sale.h"
#include "crm/achat/achat_totals.h"
#include "crm/facture/facture_common.h"
#include "crm/facture/facture_figures.h"
#include "dashboard/close_caisse_dialog.h"
#include "dashboard/dashboard.h"
#include "dashboard/dashboard_figures.h"
#include "dashboard/dashboard_provider.h"
#include "money/payment_modes.h"
#include "money/sale_money.h"
#include "money/sale_returns.h"
#include "platform/share/file_opener.h"
#include "services/sale/sale_request.h"
#include "shop/pages/analytics/analytics_provider.h"
#include "shop/pages/analytics/financial_report.h"
#include "shop/pages/boutique/boutique.h"
#include "shop/pages/caisse/caisse_detail_page.h"
#include "shop/pages/caisse/caisse_page.h"
#include "shop/pages/pos/pos_point_de_vente_provider.h"
#include "shop/pages/pos/pos_stats.h"
#include "support/escpos_reader.h"
#include "support/grab.h"
#include "support/qtry.h"
#include "support/run_tool.h"
#include "support/test_env.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>

// One shop's day of 24 records, read by every screen that shows its money.
//
// The register opens at 08:00 with a float of 10 000 in cash. Then:
//  1. 10 000 paid 5 500 in cash and 4 500 by Wave;
//  2. 8 000 paid 4 000 in cash and 4 000 by Orange Money;
//  3. a service of 12 000 paid in three modes: 5 000 cash, 4 000 Wave, 3 000 Orange Money;
//  4. 3 500 by Wave;
//  5. 6 000 + 18 % of VAT = 7 080 by card;
//  6. 9 000 reduced by 500 to 8 500, in cash;
//  7. a barter where the customer pays 2 000 in cash;
//  8. a barter where the shop pays 1 500 back, and 9. that payout, an expense;
// 10. a sale of 4 000 cancelled;
// 11. a sale lowered by its editor to 5 000, 6 000 having been handed over;
// 12. 2 × 1 300 in cash, one unit brought back damaged (13. its return line);
// 14. 17 600 + 1 000 in cash, the 1 000 brought back undamaged (15.);
// 16. 10 500 on credit, 3 000 handed over at once, 2 500 of it brought back (17.);
// 18. a payer scheme's sale of 5 000: the customer pays 1 000, the payer owes 4 000;
// 19. a convention member's 8 000, owed by the convention;
// 20. and 21. two expenses of 3 000 and 2 500 paid from the drawer;
// 22. a customer settles 2 000 of an older credit by Wave;
// 23. the opening and 24. the closing, 55 000 counted in cash.
//
// By hand: the sales kept 52 900 in cash (the refunds of 2 300 off, what the
// credit sales took at once in), 12 000 by Wave, 7 000 by Orange Money,
// 7 080 by card: 78 980 collected. The drawer should hold 10 000 + 52 900 −
// 7 000 = 55 900 in cash, 14 000 by Wave with the settlement: 83 980; 55 000
// counted is a gap of −900. The sales come to 100 780 − 4 800 returned =
// 95 980, of which 1 080 is VAT; 17 000 is still owed, 13 000 of it by the
// customers (the payer scheme owes its 4 000); 500 was taken off a price (a
// barter's payout is an expense, not a reduction).
namespace money_day {

// The records, the stopped clock and the statement's date all derive from this day, so moving it
// moves them together; only the ticket test writes 15/03/2025 by hand.
const QDate kDay(2025, 3, 15);

// Gives the text form in which the records keep their dates, down to the millisecond: dayAt(9, 10)
// is 2025-03-15 09:10:00.000.
QString dayAt(int hour, int minute)
{
    return QDateTime(kDay, QTime(hour, minute)).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

using Figures = QMap<QString, qint64>;

// The one table the readers are checked against. Its keys are also the names the readers must use,
// and a key missing here makes expectAsByHand refuse the reading that carries it. The figures hang
// together, so a changed record usually moves several of them: 95980 of sales less 17000 owed is
// 78980 collected, and 10000 + 78980 + 2000 - 7000 is 83980 expected.
const Figures &handFigures()
{
    // Built on the first call and shared afterwards, so the reference returned stays valid for the
    // whole run.
    static const Figures figures = {
        {"Espèces", 52900},
        {"Wave", 12000},
        {"Orange Money", 7000},
        {"Carte", 7080},
        {"encaissé", 78980},
        {"réductions", 500},
        {"dû", 17000},
        {"dû clients", 13000},
        {"dépenses", 7000},
        {"fond", 10000},
        {"règlements", 2000},
        {"attendu espèces", 55900},
        {"attendu Wave", 14000},
        {"attendu total", 83980},
        {"compté espèces", 55000},
        {"compté", 83080},
        {"écart espèces", -900},
        {"écart", -900},
        {"CA TTC", 95980},
        {"TVA", 1080},
        {"CA HT", 94900},
        {"facture", 17600},
    };
    return figures;
}

// A line of a sale: its product, how many, at what price, how many came back.
struct Line {
    // Also written into the item's name, and the key under which receipts() matches a returned
    // quantity to its product.
    const char *pid;
    double quantity;
    qint64 price;
    // Above zero, store() adds a return line for this many units at the line's own price; at zero
    // it writes none.
    double returned = 0;
    bool damaged = false;
};

// A record as its road writes it.
struct Record {
    // The rows of recordTheDay() fill these fields by position, so a field added or moved in the
    // middle shifts the values of the existing rows. The strings are raw pointers that the record
    // does not own: whatever they point to must live until store() has copied it.
    const char *vid;
    int hour, minute;
    // The day's rows use 1 for the ordinary sales and barters, 2 for the three credit sales and 3
    // for the expenses.
    const char *type;
    const char *montant, *mode, *recu;
    // The meaning of the first two depends on the sale. In V1 they are a second mode and its
    // amount, Wave and 4500; in V6 a reduction, Réduction and 500; in C2 two amounts, 4000 for the
    // payer and 1000 for the customer.
    const char *cpar = "", *mtc = "", *modes = "";
    QList<Line> lines = {};
    bool vat = false;
    const char *motif = "";
    // Left empty, store() takes the sum of the lines. The barters give it explicitly because their
    // lines carry the goods' prices: B1 has a line of 10000 for 2000 paid.
    const char *subtotal = "";
    const char *annulation = "0";
    const char *client = "c1";
};

// V3's own fields name only the 5000 in cash; its Wave and Orange Money parts exist nowhere but in
// this text. The three amounts add up to its 12000.
const char *const kThreeModes =
    R"([{"mode":"Cash","montant":"5000"},{"mode":"Wave","montant":"4000"},{"mode":"OrangeMoney","montant":"3000"}])";

// Money texts as the screens write them ("52.900 F", "-900 F CFA", "95 980 FCFA"): the francs.
qint64 francs(const QString &text)
{
    // An optional minus, then digits with the spaces, dots and no-break spaces that group
    // thousands. Only the first amount of the text is read, so callers cut away any number
    // standing before the one they want.
    static const QRegularExpression amount(QStringLiteral("(-?)\\s*([0-9][0-9 .\\x{202F}\\x{00A0}]*)"));
    const QRegularExpressionMatch m = amount.match(text);
    if (!m.hasMatch())
        return std::numeric_limits<qint64>::min();
    QString digits = m.captured(2);
    // Drops the grouping characters before the conversion: 52.900 and 52 900 both become 52900.
    digits.remove(QRegularExpression(QStringLiteral("[^0-9]")));
    return (m.captured(1).isEmpty() ? 1 : -1) * digits.toLongLong();
}

// Holds the recorded day and one reader per screen. A reader that finds a figure missing leaves
// its key out or gives it a value that cannot match, and expectAsByHand turns that into a failure.
class MoneyAgreementDay : public CaisseSessionFixture
{
protected:
    void SetUp() override
    {
        CaisseSessionFixture::SetUp();
        // A fatal assertion in the base only leaves the base's own function, so it is looked for
        // here before building on a half-made environment.
        if (HasFatalFailure())
            return;
        // Fixed before the day is recorded and later than its last entry, the settlement of 13:00,
        // so that what the screens call today is the day under test, with nothing in the future.
        Clock::stopAtForTesting(QDateTime(kDay, QTime(18, 0)));
        CaisseClosing::setTimeoutMsForTesting(800);
        CloseCaisseDialog::setReturnDelayMsForTesting(50);
        // Takes the place of opening a document: the path is kept for closing() to read the slip
        // back, and true reports success to the caller.
        FileOpener::setOpener([this](const QString &path) {
            opened << path;
            return true;
        });
        prefs().setString(QStringLiteral("boutique"), QStringLiteral("Chez Awa"));
        prefs().setString(QStringLiteral("typebise"), QStringLiteral("1"));
        prefs().setString(QStringLiteral("role"), QStringLiteral("4"));
        prefs().setString(QStringLiteral("uid"), QStringLiteral("u-1"));
        prefs().setString(QStringLiteral("device"), QStringLiteral("dev-1"));
        recordTheDay();
    }
    void TearDown() override
    {
        // The window goes first, while the clock and the opener its widgets may use are still the
        // test's. The opener has to be dropped before the fixture dies because it holds this, and
        // the base is torn down last.
        host.reset();
        FileOpener::setOpener({});
        CaisseClosing::setTimeoutMsForTesting(0);
        CloseCaisseDialog::setReturnDelayMsForTesting(0);
        Clock::setForTesting({});
        CaisseSessionFixture::TearDown();
    }

    // Each screen on a window of its own: the pictures show it alone.
    void freshWindow()
    {
        host.reset();
        // Cleared together with the host, so that nothing goes on using a navigator from the
        // window just destroyed before window() makes the next one.
        navigator = nullptr;
        window();
    }
    // A label that is missing or hidden within root reads as a text without digits, which francs()
    // turns into its impossible value; a figure the user cannot see therefore fails the
    // comparison.
    QString label(QWidget *root, const char *name) const
    {
        auto *l = root ? root->findChild<QLabel *>(QString::fromLatin1(name)) : nullptr;
        return l && l->isVisibleTo(root) ? l->text() : QStringLiteral("<absent>");
    }
    // The text of an input field anywhere in the window. When the field is absent the text does
    // not convert, so toLongLong() gives 0 and the comparison with a non-zero figure fails.
    QString field(const QString &name) const
    {
        auto *edit = find<QLineEdit>(name);
        return edit ? edit->text() : QStringLiteral("<absent>");
    }
    // Waits for `ready`, a failure of the test when it never comes.
    static bool waitFor(const std::function<bool()> &ready, const char *what, int ms = 5000)
    {
        // A timeout is a non-fatal failure, since a function that returns a value cannot use the
        // ASSERT macros. Callers return at once on false with the figures read so far, and
        // expectAsByHand then names the ones that are missing.
        const bool came = QTest::qWaitFor(ready, ms);
        EXPECT_TRUE(came) << "still waiting for " << what;
        return came;
    }

    // Writes a sale, its item lines and any return lines into their boxes, linked by the sale's
    // vid, and hands back the sale object. Failures to add are EXPECTs because the function has to
    // return a value.
    std::shared_ptr<AllVente> store(const Record &r)
    {
        auto v = std::make_shared<AllVente>();
        v->vid = QString::fromUtf8(r.vid);
        v->date = dayAt(r.hour, r.minute);
        v->type = QString::fromUtf8(r.type);
        v->montant = QString::fromUtf8(r.montant);
        v->mode = QString::fromUtf8(r.mode);
        v->recu = QString::fromUtf8(r.recu);
        v->cpar = QString::fromUtf8(r.cpar);
        v->mtc = QString::fromUtf8(r.mtc);
        v->modes_paiement = QString::fromUtf8(r.modes);
        v->motif = QString::fromUtf8(r.motif);
        v->annulation = QString::fromUtf8(r.annulation);
        v->auteur = QStringLiteral("tok-shop");
        v->client = QString::fromUtf8(r.client);
        v->caisseId = QStringLiteral("C1");
        qint64 sum = 0;
        // Each line is rounded before it is added, so the sum is made of whole francs: V5 gives 2
        // × 3000 = 6000.
        for (const Line &l : r.lines)
            sum += Money::round(l.quantity * double(l.price));
        // An empty text means no subtotal was given, whereas "0" is a given one: B2 keeps 0
        // although its line is worth 3000.
        v->subtotal = *r.subtotal ? QString::fromUtf8(r.subtotal) : QString::number(sum);
        v->tva_enabled = r.vat ? QStringLiteral("1") : QStringLiteral("0");
        // The tax is reckoned on the lines and must agree with the montant typed in the row: 1080
        // on V5's 6000 makes its 7080. No other row has VAT.
        v->tva_amount = r.vat ? QString::number(Money::vatOf(sum)) : QStringLiteral("0");
        v->tva_rate = r.vat ? Money::vatRateText() : QStringLiteral("0");
        EXPECT_TRUE(Boxes::getVentes().value().add(v).ok());
        int n = 0;
        for (const Line &l : r.lines) {
            auto line = std::make_shared<AllItem>();
            // Numbered within the sale, V8-1 and V8-2. A return line reuses the number of its item
            // behind an r, so the return of V8's second line is rV8-2, in the return rV8.
            line->id = QStringLiteral("%1-%2").arg(*v->vid).arg(++n);
            line->vid = v->vid;
            line->nom = QStringLiteral("Article ") + QString::fromUtf8(l.pid);
            line->pid = QString::fromUtf8(l.pid);
            line->quant = QString::number(l.quantity);
            line->prix = QString::number(l.price);
            EXPECT_TRUE(Boxes::getItems().value().add(line).ok());
            if (l.returned > 0) {
                auto back = std::make_shared<AllRetourItem>();
                back->id = QStringLiteral("r%1-%2").arg(*v->vid).arg(n);
                back->retourId = QStringLiteral("r") + *v->vid;
                back->vid = v->vid;
                back->pid = line->pid;
                back->nom = line->nom;
                back->quant = QString::number(l.returned);
                // Refunded at the price sold, so V7's one damaged unit takes back 1300 of its
                // 2600.
                back->prix = line->prix;
                // The damage is told twice and the two fields must agree: a damaged unit is marked
                // as not restored to stock, an undamaged one as restored.
                back->typeString = l.damaged ? QStringLiteral("ENDOMMAGE") : QStringLiteral("NON_ENDOMMAGE");
                back->stockRestore = l.damaged ? QStringLiteral("0") : QStringLiteral("1");
                EXPECT_TRUE(Boxes::getRetourItems().value().add(back).ok());
            }
        }
        return v;
    }

    // Opens the register, then stores the rows, then the settlement. The order of the rows is kept
    // in the sales list; any change to an amount here has to be carried into handFigures().
    void recordTheDay()
    {
        // C1 is the register here and also the vid of a credit sale further down; the two live in
        // different boxes and have nothing to do with each other.
        addCaisse(QStringLiteral("C1"), QStringLiteral("1"), dayAt(8, 0), QStringLiteral("tok-shop"),
                  QStringLiteral("10000"));
        const QString payout = SaleRequest::barterPaidOutMotif(QStringLiteral("Radio contre Lampe"));
        // Kept in a named variable because E3's row points into its bytes; a temporary would be
        // gone before the loop below reads the row.
        const QByteArray payoutMotif = payout.toUtf8();
        // Payment modes are deliberately spelt in several ways, Cash and cash, OrangeMoney without
        // a space, and must all end under the same names. ED hands over 6000 for a montant of
        // 5000, and only the 5000 counts. B2 writes its 1500 under Réduction, yet the day's
        // reductions are V6's 500 alone: the payout is counted as the expense E3.
        const Record day[] = {
            {"V1", 9, 0, "1", "10000", "Cash", "5500", "Wave", "4500", "", {{"p1", 1, 10000}}},
            {"V2", 9, 10, "1", "8000", "Cash", "4000", "OrangeMoney", "4000", "", {{"p2", 1, 8000}}},
            {"V3", 9, 20, "1", "12000", "Cash", "5000", "", "", kThreeModes, {{"s1", 1, 12000}}},
            {"V4", 9, 30, "1", "3500", "Wave", "3500", "", "", "", {{"p3", 1, 3500}}},
            {"V5", 9, 40, "1", "7080", "Carte", "7080", "", "", "", {{"p4", 2, 3000}}, true},
            {"V6", 9, 50, "1", "8500", "Cash", "8500", "Réduction", "500", "", {{"p5", 1, 9000}}},
            {"B1",
             10,
             0,
             "1",
             "2000",
             "Troc",
             "2000",
             "",
             "2000",
             "",
             {{"p6", 1, 10000}},
             false,
             "Troc [Cash]: Téléphone contre Montre",
             "2000"},
            {"B2",
             10,
             10,
             "1",
             "0",
             "Troc",
             "0",
             "Réduction",
             "1500",
             "",
             {{"p7", 1, 3000}},
             false,
             "Troc [Cash]: Radio contre Lampe",
             "0"},
            {"E3", 10, 10, "3", "1500", "cash", "", "", "", "", {}, false, payoutMotif.constData(), "", "0", "s"},
            {"X1", 10, 30, "1", "4000", "cash", "4000", "", "", "", {{"p1", 1, 4000}}, false, "", "", "1"},
            {"ED", 10, 40, "1", "5000", "cash", "6000", "", "", "", {{"p1", 1, 5000}}},
            {"V7", 11, 0, "1", "2600", "cash", "2600", "", "", "", {{"p8", 2, 1300, 1, true}}},
            {"V8", 11, 10, "1", "18600", "cash", "18600", "", "", "", {{"p9", 1, 17600}, {"p10", 1, 1000, 1}}},
            {"C1",
             11,
             20,
             "2",
             "10500",
             "cash",
             "3000",
             "Crédit",
             "7500",
             "",
             {{"p11", 1, 2500, 1}, {"p12", 1, 8000}},
             false,
             "",
             "",
             "0",
             "c2"},
            {"C2",
             11,
             30,
             "2",
             "5000",
             "Cash",
             "1000",
             "4000",
             "1000",
             "",
             {{"p13", 1, 5000}},
             false,
             "",
             "",
             "0",
             "c3"},
            {"C3", 11, 40, "2", "8000", "Crédit", "0", "", "", "", {{"p14", 1, 8000}}, false, "", "", "0", "m1"},
            {"E1", 12, 0, "3", "3000", "cash", "", "", "", "", {}, false, "Achat de sacs", "", "0", "s"},
            {"E2", 12, 30, "3", "2500", "cash", "", "", "", "", {}, false, "Transport", "", "0", "s"},
        };
        for (const Record &r : day)
            sales << store(r);
        // Belongs to c9, a customer with no sale on this day, so it can lower none of the day's
        // debts. It raises what the Wave drawer should hold from 12000 to 14000 without adding to
        // the money collected by sales.
        auto settlement = std::make_shared<AllReglement>();
        settlement->rid = QStringLiteral("R1");
        settlement->date = dayAt(13, 0);
        settlement->client = QStringLiteral("c9");
        settlement->montant = QStringLiteral("2000");
        settlement->regled = QStringLiteral("1");
        settlement->auteur = QStringLiteral("tok-shop");
        settlement->reserve = QStringLiteral("Wave");
        ASSERT_TRUE(Boxes::getReglements().value().add(settlement).ok());
    }

    // Null when no record has this vid. The callers dereference the result directly, so renaming a
    // row of the day means renaming it there too.
    std::shared_ptr<AllVente> sale(const char *vid) const
    {
        for (const auto &v : sales)
            if (v->vid == QString::fromUtf8(vid))
                return v;
        return nullptr;
    }

    // Money kept per mode, by the names of the payment-mode table's labels.
    static void addByMode(Figures &f, const QString &mode, qint64 amount)
    {
        // Spellings the table knows fold into one label, so OrangeMoney and Orange Money add up
        // under a single key. An unknown mode keeps its own text as key, which expectAsByHand
        // rejects since the hand figures do not have it.
        const PaymentModes::Id id = PaymentModes::classify(mode);
        f[id == PaymentModes::Id::Other ? mode : PaymentModes::of(id).labelText()] += amount;
    }

    // ---- what each screen shows ------------------------------------------

    // Every receipt of the day: its payment lines, its reduction, what it still waits for.
    Figures receipts() const
    {
        Figures f;
        for (const auto &v : sales) {
            // Leaves out X1, which is cancelled, and the three expenses, none of which is money
            // received from a sale.
            if (v->isCancelled() || v->isExpense())
                continue;
            AchatTotals::Input in;
            // Reads the sale by reference, which holds because compute() is called within the same
            // turn of the loop.
            in.value = [&v](const QString &key) { return AchatValues::venteField(*v, key); };
            in.saleIsVente = true;
            in.venteModesPaiement = v->modes_paiement;
            in.motif = v->motif.value_or(QString());
            for (const auto &line : Boxes::getItems().value().values())
                if (line && line->vid == v->vid)
                    in.lines << line;
            // Quantities are summed per product, so several returns of one product would add up; a
            // quantity that cannot be read counts as none.
            for (const auto &back : Boxes::getRetourItems().value().values())
                if (back && back->vid == v->vid)
                    in.returnedByPid[back->pid.value_or(QString())] +=
                        Money::readQuantity(back->quant.value_or(QString())).value_or(0);
            AchatTotals::Options options;
            options.logs = false;
            const AchatTotals::Result r = AchatTotals::compute(in, options);
            for (const AchatTotals::PaymentLine &line : r.paymentLines) {
                // The scheme's share, under its name: owed by the scheme,
                // not taken in.
                if (r.payerShare > 0 && line.label == r.payerName) {
                    f["dû"] += line.amount;
                    continue;
                }
                // A line under an owed mode, such as the 7500 that C1 writes as Crédit, is not
                // money in the drawer. What is still due comes from rendoit below, once the
                // returned goods are taken off.
                if (!SaleMoney::isOwedMode(line.label)) {
                    addByMode(f, line.label, line.amount);
                    f["encaissé"] += line.amount;
                }
            }
            f["réductions"] += r.reductionAmount;
            // Only the title Doit means the customer still owes. C1 comes to 10500 - 3000 - 2500 =
            // 5000 and C3 to 8000; with the scheme's 4000 from C2 that makes the 17000.
            if (r.rendoitTitre == QStringLiteral("Doit"))
                f["dû"] += r.rendoit;
        }
        return f;
    }

    static Figures dashboard()
    {
        const DashboardSnapshot snapshot = DashboardSnapshot::read();
        // Runs the dashboard's rules directly, without a widget. Element 0 is the current day's
        // period, which is the recorded day because the clock is stopped on it.
        const auto today =
            DashboardRules::computePeriodFigures(DashboardIdentity::fromPreferences(), snapshot,
                                                 DashboardRules::retourAmounts(snapshot), Clock::now())[0];
        Figures f;
        for (const auto &[label, amount] : today.byMode) {
            // The per-mode list also carries reductions. They are sent to their own key, otherwise
            // the 500 would look like a payment mode.
            if (SaleMoney::isReductionMode(label))
                f["réductions"] += amount;
            else
                addByMode(f, label, amount);
        }
        // Taken from the dashboard's own total and not from adding the modes up, so a total that
        // disagrees with its parts shows.
        f["encaissé"] = today.encaisseTotal;
        // "Crédit" opens the customers' accounts: what the customers owe.
        f["dû clients"] = today.credit;
        f["dépenses"] = today.depenseTotal;
        return f;
    }

    // Loads an analytics provider on the given view and waits up to five seconds for its lines.
    // The provider is returned even after a timeout, which has by then been recorded as a failure.
    static std::unique_ptr<AnalyticsProvider> statistics(int view)
    {
        auto provider = std::make_unique<AnalyticsProvider>();
        provider->setVente(view);
        provider->loadInitialData();
        EXPECT_TRUE(QTest::qWaitFor([&provider] { return provider->general().linesReady; }, 5000));
        return provider;
    }

    // Needs two providers, as the view is set before loading: the sales view gives the modes and
    // the total, the general view the reductions and expenses. The turnover is present in both and
    // must be the same.
    static Figures statisticsScreen()
    {
        Figures f;
        const auto sales = statistics(AnalyticsProvider::Ventes);
        for (const AnalyticsProvider::ModeAmount &m : sales->paymentModeData()) {
            addByMode(f, m.mode, m.amount);
            f["encaissé"] += m.amount;
        }
        f["CA TTC"] = sales->totalSum();
        const auto general = statistics(AnalyticsProvider::Generale);
        EXPECT_EQ(general->general().ca, sales->totalSum()) << "the general view's sales";
        f["réductions"] = general->general().reductionSum;
        f["dépenses"] = general->general().expenses;
        return f;
    }

    // The statement of the month as pdftotext reads it.
    Figures statement()
    {
        const auto provider = statistics(AnalyticsProvider::Generale);
        const PdfDocument doc = FinancialReport::build(*provider, FinancialReport::Identity::fromPreferences(),
                                                       QDateTime(kDay, QTime(18, 0)));
        QString error;
        const QByteArray bytes = doc.toPdf(&error);
        EXPECT_FALSE(bytes.isEmpty()) << error.toStdString();
        // Written to the test's output folder and closed before pdftotext runs, so the tool finds
        // the complete file; the final dash makes it print the text to its standard output.
        const QString path = TestEnv::outputDir() + QStringLiteral("/money_day_statement.pdf");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        const QString text =
            runTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
        // The amount of the row `label` (an explanation in brackets may follow it).
        auto row = [&text](const QString &label) -> std::optional<qint64> {
            for (const QString &line : text.split(QLatin1Char('\n'))) {
                const QString simple = line.simplified();
                if (!simple.startsWith(label + QLatin1Char(' ')))
                    continue;
                const QString rest = simple.mid(label.size() + 1);
                // A number inside the brackets, a rate for instance, must not be taken for the
                // amount, so reading starts after the closing bracket.
                if (rest.startsWith(QLatin1Char('(')))
                    return francs(rest.mid(rest.indexOf(QLatin1Char(')')) + 1));
                if (!rest.isEmpty() && (rest.at(0).isDigit() || rest.at(0) == QLatin1Char('-')))
                    return francs(rest);
            }
            return std::nullopt;
        };
        Figures f;
        const std::pair<const char *, const char *> rows[] = {{"CA TTC", "Chiffre d'affaires TTC"},
                                                              {"CA HT", "Chiffre d'affaires HT"},
                                                              {"TVA", "TVA collectée"},
                                                              {"dépenses", "Charges d'exploitation"},
                                                              {"Espèces", "Espèces"},
                                                              {"Wave", "Wave"},
                                                              {"Orange Money", "Orange Money"},
                                                              {"Carte", "Carte"},
                                                              {"encaissé", "Total période"}};
        // A row that is not found leaves its key out, so the failure later says the figure is not
        // shown and does not blame a wrong value.
        for (const auto &[key, label] : rows)
            if (const auto amount = row(QString::fromUtf8(label)))
                f[QString::fromUtf8(key)] = *amount;
        // The modes' table adds up to what came in, day by day too.
        EXPECT_EQ(row(QStringLiteral("Total")).value_or(-1), f.value("encaissé")) << text.toStdString();
        // What the sales come to and what came in differ by what is still owed.
        if (const auto gap = row(QStringLiteral("Écart ventes / détail journalier :")))
            f["dû"] = *gap;
        return f;
    }

    static Figures pointsOfSale()
    {
        PosPointDeVenteProvider provider;
        provider.recompute();
        // The recomputation finishes later, so the figures are read only once the provider has
        // loaded and is no longer running.
        EXPECT_TRUE(QTest::qWaitFor([&provider] { return provider.isLoaded() && !provider.isRunning(); }, 5000));
        Figures f;
        f["encaissé"] = provider.globalStats().value(QStringLiteral("totalMontant"));
        f["dû"] = provider.globalStats().value(QStringLiteral("creditMontant"));
        f["dépenses"] = provider.globalStats().value(QStringLiteral("depenseMontant"));
        return f;
    }

    // "Mes Businesses": the current shop's card, today and the week.
    Figures myBusinesses()
    {
        // The service has to be reachable and seeded before the screen is pushed, since the screen
        // asks for the shops as it opens. The seeded amounts of 1 franc cannot be confused with
        // the device's own 78980.
        online();
        const Json shops = Json::parse(
            R"([{"shopid":"12","nom":"Chez Awa","typebise":"1","role":"4","today":"1","yesterday":"1","week":"1"}])");
        EXPECT_TRUE(service->seed({{"shops", shops}}));
        freshWindow();
        auto *screen = push(new Boutique, QSize(1500, 900));
        EXPECT_TRUE(QTest::qWaitFor([screen] { return screen->view() == ShopListScreen::View::List; }, 5000));
        // The card shows this device's figures once its holder has read the sales.
        QStringList values;
        (void)QTest::qWaitFor(
            [&] {
            values.clear();
            if (QWidget *card = find<QWidget>(QStringLiteral("shopCardCurrent")))
                for (QLabel *l : card->findChildren<QLabel *>(QStringLiteral("shopStatValue")))
                    values << l->text();
            return values.size() == 3 && francs(values.first()) == handFigures().value("encaissé");
            },
            5000);
        EXPECT_FALSE(grabToPng(host.get(), QStringLiteral("money_day_my_businesses")).isEmpty());
        offline();
        Figures f;
        if (values.size() == 3) {
            // The first value is the current day and the third the week. All the sales fall on one
            // day, so the two must be equal.
            f["encaissé"] = francs(values[0]);
            EXPECT_EQ(francs(values[2]), francs(values[0])) << "the week holds the day";
        }
        return f;
    }

    // The invoice of the sale one unit of which came back.
    Figures invoice() const
    {
        // V8 sold 17600 + 1000 and the 1000 came back, so the invoice must come to 17600 and not
        // to the 18600 paid.
        const auto v = sale("V8");
        QList<std::shared_ptr<AllItem>> lines;
        for (const auto &line : Boxes::getItems().value().values())
            if (line && line->vid == v->vid)
                lines << line;
        // Takes the returned goods off first. The lines' total is then added up from the kept
        // lines, so that every input of compute() describes the same reduced sale.
        const FactureCommon::KeptSale kept = FactureCommon::keptOfSale(*v, lines);
        FactureFigureInput in;
        in.montant = QString::number(kept.montant);
        in.subtotal = QString::number(kept.subtotal);
        in.tvaAmount = QString::number(kept.tvaAmount);
        qint64 linesTotal = 0;
        for (const auto &line : kept.lines)
            linesTotal +=
                FactureFigureRules::lineTotal(line->prix.value_or(QString()), line->quant.value_or(QString()));
        in.linesTotal = linesTotal;
        Figures f;
        f["facture"] = FactureFigureRules::compute(in).total;
        return f;
    }

    // The closing dialog: what each drawer should hold, then the gaps of
    // what is counted; its slip as a PDF; the closing, confirmed.
    Figures closing(Figures &slip)
    {
        Figures f;
        freshWindow();
        auto *dashboard = push(new Dashboard([] {}));
        // Rebuilt at once, so the closing button is looked for on a dashboard that has already
        // read the day.
        dashboard->rebuildNow();
        if (!waitFor([&] { return bool(find<QPushButton>("closeCaisseButton")); }, "the closing button", 3000))
            return f;
        click(find<QPushButton>("closeCaisseButton"));
        if (!waitFor([&] { return bool(find<QWidget>("closeCaisseDialog")); }, "the closing dialog", 3000))
            return f;
        TestWait::settleAnimations(host.get());
        // The fields are read before anything is typed: they open filled with what each drawer
        // should hold, as plain digits that toLongLong() accepts.
        f["attendu espèces"] = field(QStringLiteral("caisseCashField")).toLongLong();
        f["attendu Wave"] = field(QStringLiteral("caisseWaveField")).toLongLong();
        qint64 all = 0;
        // Goes through the table's list of drawers, so a drawer added there is included: 55900 +
        // 14000 + 7000 + 7080 = 83980.
        for (const PaymentModes::Mode &m : PaymentModes::drawers())
            all += field(QStringLiteral("caisse%1Field").arg(m.fieldText())).toLongLong();
        f["attendu total"] = all;
        if (auto *total = find<QLabel>(QStringLiteral("sessionExpensesTotal")))
            f["dépenses"] = francs(total->text());
        // "Règlements de la session (1): 2.000 F — Wave 2.000 F"
        if (auto *settled = find<QLabel>(QStringLiteral("sessionSettlementsLine")))
            f["règlements"] = francs(settled->text().section(QLatin1Char(':'), 1));

        auto *cash = find<QLineEdit>(QStringLiteral("caisseCashField"));
        EXPECT_TRUE(cash);
        if (!cash)
            return f;
        // Selected first so that typing replaces the proposed 55900. The other drawers keep their
        // expected amounts, which is why the cash gap, 55000 - 55900 = -900, is also the total
        // gap.
        cash->selectAll();
        QTest::keyClicks(cash, QStringLiteral("55000"));
        f["écart espèces"] = francs(label(host.get(), "caisseCashFieldGap"));
        f["écart"] = francs(label(host.get(), "caisseGapTotal"));
        EXPECT_FALSE(grabToPng(find<QWidget>("closeCaisseDialog"), QStringLiteral("money_day_closing")).isEmpty());

        // Its slip, as the PDF the print options make.
        click(find<QPushButton>("closeCaissePrint"));
        if (!waitFor([&] { return bool(find<QPushButton>("printPdfOption")); }, "the print options", 3000))
            return f;
        click(find<QPushButton>("printPdfOption"));
        // The slip is ready when the opener set in SetUp() has received a path; the last path
        // received is the one read.
        if (!waitFor([&] { return bool(!opened.isEmpty()); }, "the slip's PDF", 5000))
            return f;
        if (!opened.isEmpty())
            slip = slipFigures(
                runTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), opened.last(), QStringLiteral("-")}));

        // Counted before the confirmation, so the two checks below can show that the first click
        // records nothing and the second exactly one closing.
        const qsizetype records = Boxes::getCaisses().value().length();
        click(find<QPushButton>("closeCaisseConfirm"));
        // A closing with a gap is confirmed first, the gap named.
        if (!waitFor([&] { return bool(find<QPushButton>("closeCaisseGapConfirm")); }, "the confirmation of the gap",
                     3000))
            return f;
        EXPECT_EQ(Boxes::getCaisses().value().length(), records) << "nothing closed before the gap is confirmed";
        QStringList said;
        if (QWidget *ask = find<QWidget>("closeCaisseGapDialog"))
            for (QLabel *l : ask->findChildren<QLabel *>())
                said << l->text();
        EXPECT_TRUE(said.join(QLatin1Char(' ')).contains(QStringLiteral("-900 F CFA")))
            << said.join(" | ").toStdString();
        EXPECT_FALSE(grabToPng(host.get(), QStringLiteral("money_day_closing_gap")).isEmpty());
        click(find<QPushButton>("closeCaisseGapConfirm"));
        // Waits for the new record before returning, because cardAndDetail() then opens the
        // session as closed.
        EXPECT_TRUE(QTest::qWaitFor([&] { return Boxes::getCaisses().value().length() == records + 1; }, 5000));
        return f;
    }

    // The slip's lines: each drawer's "Attendu", "Compté", "Écart" under its
    // name, the totals, the float, expenses and settlements.
    static Figures slipFigures(const QString &text)
    {
        Figures f;
        QString drawer;
        for (const QString &raw : text.split(QLatin1Char('\n'))) {
            const QString line = raw.simplified();
            if (line.isEmpty())
                continue;
            // The last two words of the line hold the amount and its currency. Thousands must be
            // grouped by something other than a space, as in 55.900 F, for the whole amount to
            // fall inside them.
            const qint64 amount = francs(line.section(QLatin1Char(' '), -2));
            // A drawer's name stands alone on its line, above its figures.
            if (!line.contains(QRegularExpression(QStringLiteral("[0-9]")))) {
                drawer = line;
                continue;
            }
            // Attendu, Compté and Écart recur under each drawer, hence the test on the name above
            // them. The totals are in capitals and do not match these case-sensitive prefixes.
            if (drawer == QStringLiteral("Espèces") && line.startsWith(QStringLiteral("Attendu")))
                f["attendu espèces"] = amount;
            else if (drawer == QStringLiteral("Espèces") && line.startsWith(QStringLiteral("Compté")))
                f["compté espèces"] = amount;
            else if (drawer == QStringLiteral("Espèces") && line.startsWith(QStringLiteral("Écart")))
                f["écart espèces"] = amount;
            else if (drawer == QStringLiteral("Wave") && line.startsWith(QStringLiteral("Attendu")))
                f["attendu Wave"] = amount;
            else if (line.startsWith(QStringLiteral("TOTAL ATTENDU")))
                f["attendu total"] = amount;
            else if (line.startsWith(QStringLiteral("TOTAL COMPTÉ")))
                f["compté"] = amount;
            else if (line.startsWith(QStringLiteral("ÉCART TOTAL")))
                f["écart"] = amount;
            else if (line.startsWith(QStringLiteral("Fond de caisse")))
                f["fond"] = amount;
            else if (line.startsWith(QStringLiteral("Dépenses")))
                f["dépenses"] = amount;
            else if (line.startsWith(QStringLiteral("Règlements de crédit")))
                f["règlements"] = amount;
        }
        return f;
    }

    // The session's card and its detail once closed.
    Figures cardAndDetail(Figures &detailFigures)
    {
        Figures f;
        freshWindow();
        push(new Caisse);
        // Exactly one card is expected: the opening and the closing are two records of the same
        // session.
        if (!waitFor([&] { return bool(findAll<QWidget>("caisseCard").size() == 1); }, "the session's card", 3000))
            return f;
        TestWait::settleAnimations(host.get());
        QWidget *card = findAll<QWidget>("caisseCard").value(0);
        if (!card)
            return f;
        f["fond"] = francs(label(card, "caisseCardFond"));
        f["encaissé"] = francs(label(card, "caisseCardTotal"));
        f["attendu total"] = francs(label(card, "caisseCardExpected"));
        f["écart"] = francs(label(card, "caisseCardGap"));
        EXPECT_FALSE(grabToPng(card, QStringLiteral("money_day_card")).isEmpty());
        click(card);
        // Assigned inside the wait below, so the page that ended the wait is the very one read
        // afterwards.
        auto *page = static_cast<CaisseDetailPage *>(nullptr);
        if (!waitFor([&] { return bool(page = find<CaisseDetailPage>("CaisseDetailPage")); }, "the session's detail",
                     3000))
            return f;
        TestWait::settleAnimations(host.get());
        EXPECT_FALSE(grabToPng(host.get(), QStringLiteral("money_day_detail")).isEmpty());
        if (!page)
            return f;
        // Pairs each hand figure with the object name of its label on the page; renaming a label
        // there makes its figure read as absent.
        const std::pair<const char *, const char *> shown[] = {
            {"Espèces", "soldeCash"},        {"Wave", "soldeWave"},
            {"Orange Money", "soldeOm"},     {"Carte", "soldeTpe"},
            {"encaissé", "soldeTotal"},      {"dépenses", "soldeDepense"},
            {"fond", "soldeFond"},           {"règlements", "soldeReglements"},
            {"attendu total", "soldeFinal"}, {"écart", "soldeEcart"},
            {"réductions", "soldeReduction"}};
        for (const auto &[key, name] : shown)
            detailFigures[QString::fromUtf8(key)] = francs(label(page, name));
        // The lines add up to the final balance.
        EXPECT_EQ(detailFigures.value("encaissé") - detailFigures.value("dépenses") + detailFigures.value("fond")
                      + detailFigures.value("règlements"),
                  detailFigures.value("attendu total"));
        return f;
    }

    // Compares the listed keys with the hand figures. A shown figure that is known but not listed
    // is not compared, so a reader that gains a key needs it added to its list in the test.
    void expectAsByHand(const char *screen, const Figures &shown, const QStringList &keys) const
    {
        // Adds the screen's name to each failure below, which would otherwise give only the key.
        SCOPED_TRACE(screen);
        for (const QString &key : keys) {
            EXPECT_TRUE(shown.contains(key)) << key.toStdString() << " not shown";
            EXPECT_EQ(shown.value(key), handFigures().value(key)) << key.toStdString();
        }
        // What a screen splits by mode is the drawers' split, nothing else.
        for (auto it = shown.cbegin(); it != shown.cend(); ++it)
            EXPECT_TRUE(handFigures().contains(it.key())) << it.key().toStdString() << " is no figure of the day";
    }

    // The stored sales in the order of the day, filled by recordTheDay() and read by sale() and
    // receipts().
    QList<std::shared_ptr<AllVente>> sales;
    // The paths handed to the file opener, the latest last.
    QStringList opened;
};

} // namespace money_day

using money_day::MoneyAgreementDay;

// Every screen reads the same day and shows the figures reckoned by hand.
TEST_F(MoneyAgreementDay, everyScreenReadsTheDayAsTheRegisterDoes)
{
    using money_day::Figures;
    // These are the labels addByMode() produces, and so the keys under which the readers must file
    // their split.
    const QStringList byMode = {"Espèces", "Wave", "Orange Money", "Carte"};
    expectAsByHand("receipts", receipts(), byMode + QStringList{"encaissé", "réductions", "dû"});
    expectAsByHand("dashboard", dashboard(), byMode + QStringList{"encaissé", "réductions", "dû clients", "dépenses"});
    expectAsByHand("statistics", statisticsScreen(),
                   byMode + QStringList{"encaissé", "CA TTC", "réductions", "dépenses"});
    expectAsByHand("financial statement", statement(),
                   byMode + QStringList{"encaissé", "CA TTC", "CA HT", "TVA", "dépenses", "dû"});
    expectAsByHand("points of sale", pointsOfSale(), {"encaissé", "dû", "dépenses"});
    expectAsByHand("Mes Businesses", myBusinesses(), {"encaissé"});
    expectAsByHand("invoice", invoice(), {"facture"});
    Figures slip;
    // This confirms the closing, so it stays after the readers that look at the day with the
    // register open and before the session card. The slip is filled while the arguments are
    // evaluated, ready for the next statement.
    expectAsByHand(
        "closing dialog", closing(slip),
        {"attendu espèces", "attendu Wave", "attendu total", "écart espèces", "écart", "dépenses", "règlements"});
    expectAsByHand("closing slip", slip,
                   {"attendu espèces", "compté espèces", "écart espèces", "attendu Wave", "attendu total", "compté",
                    "écart", "fond", "dépenses", "règlements"});
    Figures detail;
    expectAsByHand("session card", cardAndDetail(detail), {"fond", "encaissé", "attendu total", "écart"});
    expectAsByHand(
        "session detail", detail,
        byMode + QStringList{"encaissé", "dépenses", "fond", "règlements", "attendu total", "écart", "réductions"});
}

// The dashboard names each payment by the payment-mode table, however the
// sale wrote it.
TEST_F(MoneyAgreementDay, theDashboardNamesEachPaymentAsTheTableDoes)
{
    // These lines say Cash where the figures above say Espèces, but OrangeMoney still becomes
    // Orange Money.
    EXPECT_EQ(DashboardRules::paymentDetailLines(*sale("V2")),
              QStringList({QStringLiteral("Cash : 4.000f"), QStringLiteral("Orange Money : 4.000f")}));
    // The amounts come from the sale's JSON text, since its plain fields know only the cash part.
    EXPECT_EQ(DashboardRules::paymentDetailLines(*sale("V3")),
              QStringList({QStringLiteral("Cash : 5.000f"), QStringLiteral("Wave : 4.000f"),
                           QStringLiteral("Orange Money : 3.000f")}));
    // The lower-case cash is named like the others. The amount is what was paid, 2600, without the
    // 1300 refunded since.
    EXPECT_EQ(DashboardRules::paymentDetailLines(*sale("V7")), QStringList({QStringLiteral("Cash : 2.600f")}));
}

// The closing slip printed on a receipt printer says what the PDF says.
TEST_F(MoneyAgreementDay, theClosingTicketShowsEachDrawerTheGapAndTheSettlements)
{
    // The register is still open in this test: the session is prepared from its opening record
    // alone and no closing is written.
    const auto opening = CaisseSession::Registers::read().bounds(QStringLiteral("C1")).opening;
    ASSERT_TRUE(opening);
    const CaisseClosing::Session session =
        CaisseClosing::prepare(opening, {QStringLiteral("tok-shop"), QStringLiteral("u-1")},
                               Boxes::getVentes().value().values(), SaleReturns::read());
    // The cash is 900 short and the other three drawers are counted exactly as expected: 55000 +
    // 14000 + 7000 + 7080 = 83080 against 83980.
    CaisseClosing::Counted counted;
    counted.at(SaleMoney::Mode::Cash) = QStringLiteral("55000");
    counted.at(SaleMoney::Mode::Wave) = QStringLiteral("14000");
    counted.at(SaleMoney::Mode::OrangeMoney) = QStringLiteral("7000");
    counted.at(SaleMoney::Mode::Card) = QStringLiteral("7080");
    ClotureData head;
    head.shopName = QStringLiteral("Chez Awa");
    head.date = QStringLiteral("15/03/2025");
    head.time = QStringLiteral("18:00");
    head.caisseId = QStringLiteral("C1");
    const ClotureData data = CaisseClosing::slipData(session, counted, head);
    QString error;
    const auto bytes = PrinterDocuments::buildCloture(data, PaperSize::mm80, EscPosProfile::standard(), &error);
    ASSERT_TRUE(bytes) << error.toStdString();
    // Decodes the printer's bytes back into rows of text, where a bar separates the label from the
    // amount.
    const PrintedStream printed = readEscPos(*bytes);
    ASSERT_TRUE(printed.error.isEmpty()) << printed.error.toStdString();
    const QStringList lines = printed.texts();
    const int cash = printed.indexOf(QStringLiteral("Espèces"));
    ASSERT_GE(cash, 0) << lines.join('\n').toStdString();
    // Four rows per drawer, its name and three figures, so eight rows cover cash and Wave and also
    // prove their order.
    EXPECT_EQ(lines.mid(cash, 8),
              (QStringList{"Espèces", "  Attendu: | 55 900 F", "  Compté: | 55 000 F", "  Écart: | -900 F", "Wave",
                           "  Attendu: | 14 000 F", "  Compté: | 14 000 F", "  Écart: | 0 F"}));
    // Looked for anywhere on the ticket, without regard to order. The ticket's wording differs
    // from the PDF's in places, such as TOTAL COMPTE without its accent. The 17000 still owed is
    // split here into 13000 for customers and 4000 for the payer scheme.
    for (const char *row : {"TOTAL ATTENDU: | 83 980 F", "TOTAL COMPTE: | 83 080 F", "ECART TOTAL: | -900 F",
                            "Fond d'ouverture: | 10 000 F", "Dépenses: | 7 000 F", "Règlements: | 2 000 F",
                            "  Wave: | 2 000 F", "Reste à encaisser", "  Clients: | 13 000 F",
                            "  Organismes: | 4 000 F"})
        EXPECT_GE(printed.indexOf(QString::fromUtf8(row)), 0) << row << "\n" << lines.join('\n').toStdString();
}
