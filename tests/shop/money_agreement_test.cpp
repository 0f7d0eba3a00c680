#include "core/money/money.h"
#include "crm/achat/achat_sale.h"
#include "crm/achat/achat_totals.h"
#include "dashboard/dashboard_figures.h"
#include "models/boxes_fixture.h"
#include "money/sale_money.h"
#include "platform/preferences.h"
#include "services/restaurant/table_orders_notifier.h"
#include "services/sale/sale_writer.h"
#include "shop/core/caisse_closing.h"
#include "shop/pages/caisse/caisse_session.h"
#include "vente/ventab/vente_tab_state.h"

#include <functional>

// One sale, read by every screen that shows its money: the receipt, the
// register closing, the session card, the session detail and the dashboard
// must give the same payments per mode, the same reduction, the same amount
// still owed and the same expenses; the dashboard's "Encaissé" is the sum of
// its own modes.
namespace {

const QDateTime kAgreementNow(QDate(2025, 3, 15), QTime(12, 0));

struct Figures {
    double cash = 0, wave = 0, om = 0, carte = 0;
    double reduction = 0;
    double owed = 0;
    // In a mode no drawer names ("Autre").
    double other = 0;
    // What expenses took out of the drawer.
    double spent = 0;
    // Of `owed`, what a payer scheme owes: not the customer's debt.
    double schemeOwes = 0;
};

void addPaid(Figures &f, const QString &mode, double amount)
{
    switch (SaleMoney::modeOf(mode)) {
    case SaleMoney::Mode::Cash:
        f.cash += amount;
        break;
    case SaleMoney::Mode::Wave:
        f.wave += amount;
        break;
    case SaleMoney::Mode::OrangeMoney:
        f.om += amount;
        break;
    case SaleMoney::Mode::Card:
        f.carte += amount;
        break;
    case SaleMoney::Mode::PayPal:
        break;
    case SaleMoney::Mode::Other:
        f.other += amount;
        break;
    }
}

Figures ofModes(const SaleMoney::PerMode &p)
{
    Figures f;
    f.cash = p.at(SaleMoney::Mode::Cash);
    f.wave = p.at(SaleMoney::Mode::Wave);
    f.om = p.at(SaleMoney::Mode::OrangeMoney);
    f.carte = p.at(SaleMoney::Mode::Card);
    f.other = p.at(SaleMoney::Mode::Other);
    return f;
}

// One line of a sale: its product, how many, at what price, how many came back.
struct Line {
    const char *pid;
    double quantity;
    qint64 price;
    double returned = 0;
};

// A sale as a road records it.
struct Recorded {
    QString type = QStringLiteral("1");
    QString montant, mode, recu, cpar, mtc, modes;
    qint64 lines = 0; // the sum of its lines, before VAT
    bool vat = false;
    QString motif;
    QString subtotal; // empty: the sum of its lines
    QList<Line> items; // empty: one line of `lines`
};

struct Row {
    const char *road;
    const char *shape;
    Recorded sale;
    Figures expected;
};

Recorded paid(qint64 lines, const char *montant, const char *mode, const char *recu, const char *cpar = "",
              const char *mtc = "", const char *modes = "")
{
    Recorded r;
    r.lines = lines;
    r.montant = QString::fromUtf8(montant);
    r.mode = QString::fromUtf8(mode);
    r.recu = QString::fromUtf8(recu);
    r.cpar = QString::fromUtf8(cpar);
    r.mtc = QString::fromUtf8(mtc);
    r.modes = QString::fromUtf8(modes);
    return r;
}

Recorded withVat(Recorded r)
{
    r.vat = true;
    return r;
}

Recorded onCredit(Recorded r)
{
    r.type = QStringLiteral("2");
    return r;
}

Recorded withLines(Recorded r, QList<Line> items)
{
    r.items = std::move(items);
    return r;
}

// A barter as its page records it: what the customer settles is the
// amount, the two products are its lines, no VAT.
Recorded barter(qint64 lines, const char *montant, const char *recu, const char *cpar, const char *mtc,
                const char *settledIn = "Cash", const char *goods = "Téléphone contre Montre")
{
    Recorded r = paid(lines, montant, "Troc", recu, cpar, mtc);
    r.subtotal = r.montant;
    r.motif = QStringLiteral("Troc [%1]: %2").arg(QString::fromUtf8(settledIn), QString::fromUtf8(goods));
    return r;
}

Recorded cancelled(Recorded r)
{
    r.motif = QStringLiteral("Vente annulée");
    return r;
}

// An expense as the expense page records it: paid from the drawer.
Recorded expense(const char *montant, const char *motif)
{
    Recorded r = paid(0, montant, "cash", "");
    r.type = QStringLiteral("3");
    r.motif = QString::fromUtf8(motif);
    return r;
}

void expectSame(const Figures &got, const Figures &expected, const char *reader, bool withReduction, bool withOwed)
{
    SCOPED_TRACE(reader);
    EXPECT_DOUBLE_EQ(got.cash, expected.cash);
    EXPECT_DOUBLE_EQ(got.wave, expected.wave);
    EXPECT_DOUBLE_EQ(got.om, expected.om);
    EXPECT_DOUBLE_EQ(got.carte, expected.carte);
    EXPECT_DOUBLE_EQ(got.other, expected.other);
    EXPECT_DOUBLE_EQ(got.spent, expected.spent);
    if (withReduction) {
        EXPECT_DOUBLE_EQ(got.reduction, expected.reduction);
    }
    if (withOwed) {
        EXPECT_DOUBLE_EQ(got.owed, expected.owed);
    }
}

class MoneyAgreement : public BoxesFixture
{
protected:
    void SetUp() override
    {
        BoxesFixture::SetUp();
        setNow(kAgreementNow);
        m_opening = std::make_shared<AllCaisse>();
        m_opening->cid = QStringLiteral("C1");
        m_opening->auteur = QStringLiteral("tok");
        m_opening->datec = QStringLiteral("2025-03-15 08:00:00.000");
        m_opening->etat = QStringLiteral("1");
        m_opening->fond = m_opening->om = m_opening->wave = m_opening->paypal = m_opening->carte = QStringLiteral("0");
        m_opening->cash = m_opening->credit = m_opening->depense = QStringLiteral("0");
        m_opening->commentaire = QStringLiteral("Ouverture de caisse");
        m_opening->vcid = QString();
    }

    static void clearSales()
    {
        ASSERT_TRUE(Boxes::getVentes().value().clear().ok());
        ASSERT_TRUE(Boxes::getItems().value().clear().ok());
        ASSERT_TRUE(Boxes::getRetourItems().value().clear().ok());
    }

    std::shared_ptr<AllVente> store(const Recorded &r)
    {
        auto v = std::make_shared<AllVente>();
        v->vid = QString::number(++m_next);
        v->date = QStringLiteral("2025-03-15 09:00:00.000");
        v->type = r.type;
        v->montant = r.montant;
        v->mode = r.mode;
        v->recu = r.recu;
        v->cpar = r.cpar;
        v->mtc = r.mtc;
        v->modes_paiement = r.modes;
        v->motif = r.motif;
        if (SaleMoney::isBarterMode(r.mode))
            v->tva_rate = QStringLiteral("0");
        v->auteur = QStringLiteral("tok");
        v->client = QStringLiteral("c1");
        v->caisseId = QStringLiteral("C1");
        const QList<Line> items = r.items.isEmpty() ? QList<Line>{{"p1", 1, r.lines}} : r.items;
        qint64 sum = 0;
        for (const Line &l : items)
            sum += Money::round(l.quantity * double(l.price));
        v->subtotal = r.subtotal.isEmpty() ? QString::number(sum) : r.subtotal;
        v->tva_enabled = r.vat ? QStringLiteral("1") : QStringLiteral("0");
        v->tva_amount = r.vat ? QString::number(Money::vatOf(sum)) : QStringLiteral("0");
        EXPECT_TRUE(Boxes::getVentes().value().add(v).ok());
        if (SaleMoney::isExpense(*v))
            return v;
        int n = 0;
        for (const Line &l : items) {
            auto line = std::make_shared<AllItem>();
            line->id = QStringLiteral("%1-%2").arg(*v->vid).arg(++n);
            line->vid = v->vid;
            line->nom = QStringLiteral("Article");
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
                back->prix = line->prix;
                back->typeString = QStringLiteral("ENDOMMAGE");
                back->stockRestore = QStringLiteral("0");
                EXPECT_TRUE(Boxes::getRetourItems().value().add(back).ok());
            }
        }
        return v;
    }

    Figures receipt(const AllVente &v) const
    {
        AchatTotals::Input in;
        in.value = [&v](const QString &key) { return AchatValues::venteField(v, key); };
        in.saleIsVente = true;
        in.venteModesPaiement = v.modes_paiement;
        in.motif = v.motif.value_or(QString());
        for (const auto &line : Boxes::getItems().value().values())
            if (line && line->vid == v.vid)
                in.lines << line;
        for (const auto &back : Boxes::getRetourItems().value().values())
            if (back && back->vid == v.vid)
                in.returnedByPid[back->pid.value_or(QString())] += Money::readQuantity(back->quant.value_or(QString())).value_or(0);
        AchatTotals::Options options;
        options.logs = false;
        const AchatTotals::Result r = AchatTotals::compute(in, options);
        Figures f;
        // A "Crédit" line is what the sale left owed, no payment.
        // The scheme's share, under its name, is owed by the scheme.
        double schemeOwes = 0;
        for (const AchatTotals::PaymentLine &line : r.paymentLines) {
            if (r.payerShare > 0 && line.label == r.payerName)
                schemeOwes += double(line.amount);
            else if (!SaleMoney::isOwedMode(line.label))
                addPaid(f, line.label, double(line.amount));
        }
        // Each payment line is what stayed: the change given back, and a
        // return paid back, are already off it.
        f.reduction = double(r.reductionAmount);
        f.owed = (r.rendoitTitre == QStringLiteral("Doit") ? double(r.rendoit) : 0.0) + schemeOwes;
        return f;
    }

    // What the closing dialog shows: the expected balance of each drawer, "Autre" apart, and the expenses.
    Figures closing(const std::shared_ptr<AllVente> &v) const
    {
        const DashboardSnapshot snapshot = DashboardSnapshot::read();
        const CaisseClosing::Session s =
            CaisseClosing::prepare(m_opening, {QStringLiteral("tok")}, {v}, DashboardRules::retourAmounts(snapshot));
        Figures f = ofModes(s.expected);
        // The expenses left the drawer: what the sales brought is what stays once they are put back.
        f.cash += double(s.expensesTotal);
        f.spent = double(s.expensesTotal);
        EXPECT_DOUBLE_EQ(s.money.expenses(), double(s.expensesTotal));
        return f;
    }

    Figures card(const std::shared_ptr<AllVente> &v) const
    {
        const CaisseSession::SessionSales sales = CaisseSession::SessionSales::read();
        const CaisseSession::CardFigures c =
            CaisseSession::cardFigures({v}, QStringLiteral("tok"), sales.returned(), m_opening.get());
        Figures f = ofModes(c.buckets);
        f.owed = c.credit;
        f.spent = c.depense;
        EXPECT_DOUBLE_EQ(c.total, c.buckets.total());
        // What the card says the drawers should hold: the sales less the expenses.
        EXPECT_DOUBLE_EQ(c.money.expectedTotal(), c.total - c.depense);
        return f;
    }

    Figures detail(const std::shared_ptr<AllVente> &v) const
    {
        const CaisseSession::SessionSales sales = CaisseSession::SessionSales::read();
        const CaisseSession::SplitFigures d =
            CaisseSession::splitFigures({v}, QStringLiteral("tok"), sales.returned(), m_opening.get());
        Figures f = ofModes(d.buckets);
        f.reduction = d.reduction;
        f.owed = d.credit;
        f.spent = d.depense;
        EXPECT_DOUBLE_EQ(d.money.expectedTotal(), d.total - d.depense);
        return f;
    }

    static Figures dashboard()
    {
        DashboardIdentity who;
        who.role = QStringLiteral("4");
        who.token = QStringLiteral("tok");
        who.userId = QStringLiteral("u1");
        who.businessType = QStringLiteral("1");
        const auto snapshot = DashboardSnapshot::read();
        const auto today = DashboardRules::computePeriodFigures(who, snapshot, DashboardRules::retourAmounts(snapshot),
                                                                kAgreementNow)[0];
        Figures f;
        double modes = 0;
        for (const auto &[label, amount] : today.byMode) {
            if (SaleMoney::isReductionMode(label)) {
                f.reduction += double(amount);
            } else {
                addPaid(f, label, double(amount));
                modes += double(amount);
            }
        }
        // "Encaissé" and its own split are one reading.
        EXPECT_DOUBLE_EQ(double(today.encaisseTotal), modes);
        f.owed = double(today.credit);
        f.spent = double(today.depenseTotal);
        return f;
    }

    // Every reader of the sale against the figures it must give. A credit
    // sale's debt is on every screen that shows one; a cancelled sale's
    // receipt is the paper of the sale it was, and an expense has none.
    void expectAgreement(const std::shared_ptr<AllVente> &v, const Figures &expected) const
    {
        const bool isCredit = SaleMoney::isCredit(*v);
        if (!SaleMoney::isCancelled(*v) && !SaleMoney::isExpense(*v))
            expectSame(receipt(*v), expected, "receipt", true, true);
        expectSame(closing(v), expected, "closing", false, false);
        expectSame(card(v), expected, "session card", false, isCredit);
        expectSame(detail(v), expected, "session detail", true, isCredit);
        // The dashboard's "Crédit" opens the customers' accounts: what the
        // customers owe, a payer scheme's share left out.
        Figures customers = expected;
        customers.owed -= expected.schemeOwes;
        expectSame(dashboard(), customers, "dashboard", true, isCredit);
    }

    void expectTable(const Row *first, const Row *last)
    {
        for (const Row *row = first; row != last; ++row) {
            SCOPED_TRACE(std::string(row->road) + ", " + row->shape);
            clearSales();
            expectAgreement(store(row->sale), row->expected);
        }
    }

    // A sale a road recorded, in the session of the table: the day, the
    // author and the register of the session; its money as the road wrote it.
    static std::shared_ptr<AllVente> inSession(std::shared_ptr<AllVente> v)
    {
        if (!v)
            return v;
        v->date = QStringLiteral("2025-03-15 09:00:00.000");
        v->auteur = QStringLiteral("tok");
        v->caisseId = QStringLiteral("C1");
        EXPECT_TRUE(v->save().ok());
        return v;
    }

    // The sale writer's records for a road's input.
    static std::shared_ptr<AllVente> written(const SaleInput &input)
    {
        QString error;
        const std::optional<RecordedSale> recorded = SaleWriter::recordLocally(input, false, &error);
        EXPECT_TRUE(recorded) << error.toStdString();
        return recorded ? inSession(recorded->vente) : nullptr;
    }

    std::shared_ptr<AllCaisse> m_opening;
    int m_next = 0;
};


const char *const kList6040 = R"([{"mode":"cash","montant":"60000"},{"mode":"Wave","montant":"39500"}])";
const char *const kOldList = R"([{"mode":"cash","montant":"60000"},{"mode":"Wave","montant":"39500"},{"mode":"Réduction","montant":"500"}])";
const char *const kServiceList = R"([{"mode":"Cash","montant":"6000"},{"mode":"Wave","montant":"1500"}])";

TEST_F(MoneyAgreement, everyRoadAndEveryWayOfPayingReadsTheSameOnEveryScreen)
{
    const Row rows[] = {
        // The counter (and the add-vente, the location sale and the editor, which record through the same writer).
        {"counter", "cash alone", paid(4000, "4000", "cash", "4000"), {4000, 0, 0, 0, 0, 0}},
        {"counter", "change given back", paid(5000, "5000", "Espèces", "10000"), {5000, 0, 0, 0, 0, 0}},
        {"counter", "split by a second mode", paid(5000, "5000", "cash", "3000", "Wave", "2000"), {3000, 2000, 0, 0, 0, 0}},
        {"counter", "split, nothing typed", paid(10000, "10000", "Espèces", "0", "Wave", "4000"), {6000, 4000, 0, 0, 0, 0}},
        {"counter", "reduction and a second payment",
         paid(100000, "99500", "cash", "60000", "Réduction", "500", kList6040), {60000, 39500, 0, 0, 500, 0}},
        {"counter", "reduction", paid(3000, "2500", "cash", "2500", "Réduction", "500"), {2500, 0, 0, 0, 500, 0}},
        {"counter", "rest written off", paid(2000, "1300", "Wave", "1300", "Réduction", "700"), {0, 1300, 0, 0, 700, 0}},
        {"counter", "VAT on", withVat(paid(10000, "11800", "Carte", "11800")), {0, 0, 0, 11800, 0, 0}},
        {"counter", "VAT on, split", withVat(paid(10000, "11800", "cash", "8000", "Orange Money", "3800")),
         {8000, 0, 3800, 0, 0, 0}},
        {"counter", "credit with a part paid", onCredit(paid(7000, "7000", "cash", "2000")), {2000, 0, 0, 0, 0, 5000}},
        {"counter", "credit, nothing paid", onCredit(paid(7000, "7000", "Crédit", "0")), {0, 0, 0, 0, 0, 7000}},
        // The counter's "Crédit" button records the amount typed as received: that part is in the drawer.
        {"counter", "credit button with a part paid", onCredit(paid(7000, "7000", "Crédit", "2000")), {2000, 0, 0, 0, 0, 5000}},
        {"counter", "cancelled", cancelled(paid(4000, "4000", "cash", "4000")), {0, 0, 0, 0, 0, 0}},
        // A sale recorded before the reduction left the payment list.
        {"counter, earlier record", "reduction inside the list",
         paid(100000, "99500", "cash", "60000", "Wave", "39500", kOldList), {60000, 39500, 0, 0, 500, 0}},
        // The service sale.
        {"service", "cash alone", paid(8000, "8000", "Cash", "8000"), {8000, 0, 0, 0, 0, 0}},
        {"service", "complement by a mode", paid(10000, "10000", "Cash", "6000", "Wave", "4000"), {6000, 4000, 0, 0, 0, 0}},
        {"service", "rest written off", paid(10000, "6000", "Cash", "6000", "Réduction", "4000"), {6000, 0, 0, 0, 4000, 0}},
        {"service", "reduction and a rest written off", paid(8000, "6000", "Cash", "6000", "Réduction", "2000"),
         {6000, 0, 0, 0, 2000, 0}},
        {"service", "reduction, paid in two modes", paid(8000, "7500", "Cash", "6000", "Réduction", "500", kServiceList),
         {6000, 1500, 0, 0, 500, 0}},
        {"service, earlier record", "rest written off left in the amount",
         paid(10000, "10000", "Cash", "6000", "Réduction", "4000"), {6000, 0, 0, 0, 4000, 0}},
    };
    expectTable(std::begin(rows), std::end(rows));
}

Recorded discounted(Recorded r, const char *subtotal)
{
    r.subtotal = QString::fromUtf8(subtotal);
    return r;
}

// Two coffees of 1 250 and a cake of 2 750 for a customer with 10 % off:
// 5 250 of lines, 4 725 paid.
const QList<Line> kCoffees = {{"p1", 2, 1250}, {"p2", 1, 2750}};
const QList<Line> kCoffeesBack = {{"p1", 2, 1250, 2}, {"p2", 1, 2750}};

TEST_F(MoneyAgreement, returnsCreditUnknownModesExpensesAndEditsReadTheSameOnEveryScreen)
{
    const Row rows[] = {
        // Two units of 4 000 paid in cash, one brought back: 4 000 stay.
        {"counter",
         "cash sale half returned",
         withLines(paid(8000, "8000", "cash", "8000"), {{"p1", 2, 4000, 1}}),
         {4000, 0, 0, 0, 0, 0}},
        // 2 × 5 000 + 18 % = 11 800; one unit back takes 5 000 and its 900 of VAT.
        {"counter",
         "VAT sale half returned",
         withVat(withLines(paid(10000, "11800", "cash", "11800"), {{"p1", 2, 5000, 1}})),
         {5900, 0, 0, 0, 0, 0}},
        // Nothing paid on 10 000 of credit; half returned: 5 000 still owed, nothing leaves the drawer.
        {"counter",
         "credit sale half returned",
         onCredit(withLines(paid(10000, "10000", "Crédit", "0"), {{"p1", 2, 5000, 1}})),
         {0, 0, 0, 0, 0, 5000}},
        // 2 000 paid at once on 7 000; 3 000 returned come off the 5 000 owed.
        {"counter",
         "credit paid in part, then returned",
         onCredit(withLines(paid(7000, "7000", "cash", "2000"), {{"p1", 7, 1000, 3}})),
         {2000, 0, 0, 0, 0, 2000}},
        {"counter",
         "customer's discount",
         withLines(discounted(paid(5250, "4725", "cash", "4725"), "4725"), kCoffees),
         {4725, 0, 0, 0, 0, 0}},
        // The two coffees cost the customer 2 × 1 250 − 10 % = 2 250: 4 725 − 2 250 = 2 475 stay.
        {"counter",
         "customer's discount, two coffees returned",
         withLines(discounted(paid(5250, "4725", "cash", "4725"), "4725"), kCoffeesBack),
         {2475, 0, 0, 0, 0, 0}},
        // A sale recorded in a mode no drawer names, by another device or an older version.
        {"another device", "paid by cheque", paid(5000, "5000", "Chèque", "5000"), {0, 0, 0, 0, 0, 0, 5000}},
        // Several modes in one text: what was received is the cash piece's, however it is written.
        {"another device",
         "two modes in the text, cash written second",
         paid(8000, "8000", "Wave + Espèces", "5000"),
         {5000, 3000, 0, 0, 0, 0}},
        {"expense page", "an expense", expense("2500", "Achat de sacs"), {0, 0, 0, 0, 0, 0, 0, 2500}},
        {"expense page",
         "an expense whose motif speaks of a cancellation",
         expense("2500", "Frais d'annulation du transport"),
         {0, 0, 0, 0, 0, 0, 0, 2500}},
        {"barter",
         "goods whose name holds \"annul\"",
         barter(8000, "2000", "2000", "", "2000", "Cash", "Joint annulaire contre Montre"),
         {2000, 0, 0, 0, 0, 0}},
        // The editor lowered an 8 400 sale to 6 900; what was received stays 8 400: 1 500 go back.
        {"editor",
         "edited sale lowered below what was received",
         paid(6900, "6900", "cash", "8400"),
         {6900, 0, 0, 0, 0, 0}},
    };
    expectTable(std::begin(rows), std::end(rows));
}

// A credit sale of 7 000 with 2 000 paid at once, then settled in full in
// the session with 5 000 in cash: the settlement turned it into a paid
// sale. What the sale brought in at the counter is the same 2 000 on the
// session screens and the dashboard, whose "Encaissé" is the sum of its
// modes; the drawer also holds the settlement's 5 000, and the closing, the
// card and the detail expect the same 7 000 in it.
TEST_F(MoneyAgreement, aCreditSaleSettledInFullKeepsWhatItTookAtTheCounter)
{
    clearSales();
    const auto v = store(paid(7000, "7000", "cash", "2000"));
    auto settlement = std::make_shared<AllReglement>();
    settlement->rid = QStringLiteral("r1");
    settlement->date = QStringLiteral("2025-03-15 10:00:00.000");
    settlement->client = QStringLiteral("c1");
    settlement->montant = QStringLiteral("5000");
    settlement->regled = QStringLiteral("1");
    settlement->auteur = QStringLiteral("tok");
    settlement->reserve = QStringLiteral("Cash");
    ASSERT_TRUE(Boxes::getReglements().value().add(settlement).ok());

    const Figures atTheCounter{2000, 0, 0, 0, 0, 0};
    expectSame(card(v), atTheCounter, "session card", false, false);
    expectSame(detail(v), atTheCounter, "session detail", true, false);
    expectSame(dashboard(), atTheCounter, "dashboard", true, false);

    const Figures inTheDrawer{7000, 0, 0, 0, 0, 0};
    expectSame(closing(v), inTheDrawer, "closing", false, false);
    CaisseSession::Bounds bounds;
    bounds.opening = m_opening;
    bounds.openedAt = CaisseSession::parseDate(m_opening->datec);
    const SaleMoney::PerMode settled = CaisseSession::settledIn(bounds, QStringLiteral("tok"));
    const CaisseSession::SessionSales sales = CaisseSession::SessionSales::read();
    const auto onCard = CaisseSession::cardFigures({v}, QStringLiteral("tok"), sales.returned(), m_opening.get(), settled);
    const auto inDetail =
        CaisseSession::splitFigures({v}, QStringLiteral("tok"), sales.returned(), m_opening.get(), settled);
    expectSame(ofModes(onCard.money.expected()), inTheDrawer, "session card's expected drawers", false, false);
    expectSame(ofModes(inDetail.money.expected()), inTheDrawer, "session detail's expected drawers", false, false);

    // Closed before the settlement was taken, the session never held it.
    bounds.closedAt = QDateTime(QDate(2025, 3, 15), QTime(9, 30));
    EXPECT_DOUBLE_EQ(CaisseSession::settledIn(bounds, QStringLiteral("tok")).total(), 0);
}

// The session of the register closing's example: one fund, two cash and
// Wave sales and a cash sale.
TEST_F(MoneyAgreement, aSessionOfSplitSalesIsCountedByItsPayments)
{
    m_opening->fond = QStringLiteral("10000");
    QList<std::shared_ptr<AllVente>> sales;
    sales << store(paid(5000, "5000", "cash", "3000", "Wave", "2000"));
    sales << store(paid(100000, "99500", "cash", "60000", "Réduction", "500", kList6040));
    sales << store(paid(4000, "4000", "cash", "4000"));
    const CaisseClosing::Session s = CaisseClosing::prepare(m_opening, {QStringLiteral("tok")}, sales);
    EXPECT_DOUBLE_EQ(s.expected.at(SaleMoney::Mode::Cash), 77000);
    EXPECT_DOUBLE_EQ(s.expected.at(SaleMoney::Mode::Wave), 41500);
    const CaisseSession::CardFigures card = CaisseSession::cardFigures(sales, QStringLiteral("tok"));
    const CaisseSession::SplitFigures detail = CaisseSession::splitFigures(sales, QStringLiteral("tok"));
    for (const CaisseSession::Buckets &b : {card.buckets, detail.buckets}) {
        EXPECT_DOUBLE_EQ(b.at(SaleMoney::Mode::Cash), 67000);
        EXPECT_DOUBLE_EQ(b.at(SaleMoney::Mode::Wave), 41500);
    }
    EXPECT_DOUBLE_EQ(detail.reduction, 500);
}

} // namespace

namespace {

// A line of a cart as the sale screens hand it to the writer.
Json agreementCartLine(qint64 prix)
{
    Json l = Json::object();
    l["key"] = "";
    l["pid"] = "p1";
    l["nom"] = "Article";
    l["prix"] = JsonText::toStd(QString::number(prix));
    l["image"] = "";
    l["qt"] = "1";
    return l;
}

// What a road passes to the sale write: the type, the modes and the amounts.
struct Paying {
    const char *type, *mode, *recu, *cpar, *mtc;
    std::optional<qint64> reduction = std::nullopt;
    bool vat = false;
};

struct RoadRow {
    const char *shape;
    Paying paying;
    Figures expected;
};

class MoneyAgreementRoads : public MoneyAgreement
{
protected:
    void SetUp() override
    {
        MoneyAgreement::SetUp();
        ASSERT_TRUE(Preferences::instance().setString(QStringLiteral("token"), QStringLiteral("tok")));
        ASSERT_TRUE(Preferences::instance().setString(QStringLiteral("shopid"), QStringLiteral("shop-1")));
    }

    void expectRows(const char *road, const std::vector<RoadRow> &rows,
                    const std::function<std::shared_ptr<AllVente>(const Paying &)> &record)
    {
        for (const RoadRow &row : rows) {
            SCOPED_TRACE(std::string(road) + ", " + row.shape);
            clearSales();
            const auto v = record(row.paying);
            ASSERT_NE(v, nullptr);
            expectAgreement(v, row.expected);
        }
    }

    // The table tab: its state holder's input to the writer, for a cart of 3000.
    static std::shared_ptr<AllVente> tabSale(const Paying &p)
    {
        AllVentab tab;
        tab.vtid = QStringLiteral("vt-agreement");
        tab.tabid = QStringLiteral("t1");
        VenteTabState st(tab);
        st.setSelected(Json::array({agreementCartLine(3000)}));
        st.setTvaEnabled(p.vat);
        st.setReductionAmount(p.reduction);
        st.setMontantRecuSaisi(QString::fromUtf8(p.recu));
        st.recuController.setText(QString::fromUtf8(p.recu));
        return written(st.saleInput(QString::fromUtf8(p.type), QString::fromUtf8(p.mode), QString::fromUtf8(p.cpar),
                                    QString::fromUtf8(p.mtc)));
    }

    // The input a screen other than the counter hands to the writer for a
    // cart of 3000, with no customer discount.
    static SaleInput screenInput(const Paying &p)
    {
        SaleInput input;
        input.recu = QString::fromUtf8(p.recu);
        input.tvaSwitch = p.vat;
        input.lines = CartLine::readAll(Json::array({agreementCartLine(3000)}));
        input.remiseOverride = 0;
        input.type = QString::fromUtf8(p.type);
        input.mode = QString::fromUtf8(p.mode);
        input.cpar = QString::fromUtf8(p.cpar);
        input.mtc = QString::fromUtf8(p.mtc);
        return input;
    }
};

TEST_F(MoneyAgreementRoads, theTableTabReadsTheSameOnEveryScreen)
{
    const std::vector<RoadRow> rows = {
        {"cash alone", {"1", "Cash", "3000", "", ""}, {3000, 0, 0, 0, 0, 0}},
        {"change given back", {"1", "Cash", "5000", "", ""}, {3000, 0, 0, 0, 0, 0}},
        {"split by a second mode", {"1", "Cash", "1000", "Wave", "2000"}, {1000, 2000, 0, 0, 0, 0}},
        {"reduction", {"1", "Cash", "2500", "", "", 500}, {2500, 0, 0, 0, 500, 0}},
        {"reduction and a second payment", {"1", "Cash", "1000", "Wave", "1500", 500}, {1000, 1500, 0, 0, 500, 0}},
        {"reduction and a rest written off", {"1", "Cash", "1000", "Réduction", "1500", 500}, {1000, 0, 0, 0, 2000, 0}},
        {"VAT on", {"1", "Carte", "3540", "", "", std::nullopt, true}, {0, 0, 0, 3540, 0, 0}},
        {"credit for the rest", {"2", "Cash", "1000", "Crédit", "2000"}, {1000, 0, 0, 0, 0, 2000}},
        {"credit for the rest after a reduction", {"2", "Cash", "1000", "Crédit", "1500", 500}, {1000, 0, 0, 0, 500, 1500}},
        {"slate", {"2", "Ardoise", "1000", "", ""}, {0, 0, 0, 0, 0, 3000}},
    };
    expectRows("table tab", rows, [](const Paying &p) { return tabSale(p); });
}

TEST_F(MoneyAgreementRoads, theLocationAndMemberSalesReadTheSameOnEveryScreen)
{
    // The location sale: the complement dialog passes the first mode in
    // lower case; its sale moves the stock of the location only.
    const std::vector<RoadRow> location = {
        {"cash alone", {"1", "Cash", "3000", "", ""}, {3000, 0, 0, 0, 0, 0}},
        {"split by a second mode", {"1", "cash", "1000", "Wave", "2000"}, {1000, 2000, 0, 0, 0, 0}},
        {"rest written off", {"1", "cash", "2000", "Réduction", "1000"}, {2000, 0, 0, 0, 1000, 0}},
        {"VAT on", {"1", "OrangeMoney", "3540", "", "", std::nullopt, true}, {0, 0, 3540, 0, 0, 0}},
        {"credit, nothing paid", {"2", "Crédit", "0", "", ""}, {0, 0, 0, 0, 0, 3000}},
    };
    expectRows("location", location, [](const Paying &p) {
        SaleInput input = screenInput(p);
        input.fromStockedLocationOnly = true;
        return written(input);
    });
    // The member sale: on credit it is the convention's.
    const std::vector<RoadRow> member = {
        {"paid", {"1", "Wave", "3000", "", ""}, {0, 3000, 0, 0, 0, 0}},
        {"on the convention's credit", {"2", "Crédit", "0", "", ""}, {0, 0, 0, 0, 0, 3000}},
    };
    expectRows("member", member, [](const Paying &p) {
        SaleInput input = screenInput(p);
        input.convention = QString::fromUtf8(p.type) == QLatin1String("2");
        return written(input);
    });
}

TEST_F(MoneyAgreementRoads, payerSchemeBarterAndOnlineOrdersReadTheSameOnEveryScreen)
{
    // The payer scheme's sale: the whole amount, the payer's share in cpar,
    // the customer's share received and in mtc.
    // The barter: what the customer settles is the amount; a difference the
    // shop pays back leaves as an expense of its own.
    const Row rows[] = {
        {"payer scheme",
         "customer's share in cash",
         onCredit(paid(5000, "5000", "Cash", "1000", "4000", "1000")),
         {1000, 0, 0, 0, 0, 4000, 0, 0, 4000}},
        {"payer scheme",
         "customer's share by Wave",
         onCredit(paid(5000, "5000", "Wave", "1500", "3500", "1500")),
         {0, 1500, 0, 0, 0, 3500, 0, 0, 3500}},
        {"payer scheme", "no payer", onCredit(paid(5000, "5000", "Cash", "5000", "0", "5000")), {5000, 0, 0, 0, 0, 0}},
        {"barter", "customer pays the difference", barter(8000, "2000", "2000", "", "2000"), {2000, 0, 0, 0, 0, 0}},
        {"barter", "difference paid by Wave", barter(8000, "2000", "2000", "", "2000", "Wave"), {0, 2000, 0, 0, 0, 0}},
        {"barter", "difference paid by card", barter(8000, "3000", "3000", "", "3000", "Carte"), {0, 0, 0, 3000, 0, 0}},
        {"barter", "even exchange", barter(8000, "0", "0", "", "0"), {0, 0, 0, 0, 0, 0}},
        {"barter", "shop pays the difference", barter(8000, "0", "0", "Réduction", "2000"), {0, 0, 0, 0, 0, 0}},
        {"barter",
         "difference on credit",
         onCredit(barter(8000, "2000", "0", "", "2000", "Crédit")),
         {0, 0, 0, 0, 0, 2000}},
    };
    expectTable(std::begin(rows), std::end(rows));

    // An order paid online, recorded as a sale when its payment arrives.
    const struct {
        const char *method;
        Figures expected;
    } online[] = {{"wave", {0, 4500, 0, 0, 0, 0}}, {"card", {0, 0, 0, 4500, 0, 0}}, {"om", {0, 0, 4500, 0, 0, 0}}};
    int n = 0;
    for (const auto &o : online) {
        SCOPED_TRACE(std::string("online order, ") + o.method);
        clearSales();
        Json order = Json::object();
        order["id"] = JsonText::toStd(QStringLiteral("o%1").arg(++n));
        order["montant"] = "4500";
        order["recu"] = "4500";
        order["payment_method"] = o.method;
        order["auteur"] = "tok";
        order["items"] = Json::array({Json{{"nom", "Yassa"}, {"prix", "4500"}, {"qt", "1"}}});
        const QString vid = TableOrdersNotifier::instance().syncCommandePublicToVente(order);
        std::shared_ptr<AllVente> sale;
        for (const auto &v : Boxes::getVentes().value().values())
            if (v && v->vid == vid)
                sale = v;
        ASSERT_NE(sale, nullptr);
        expectAgreement(inSession(sale), o.expected);
    }
}

} // namespace
