#include "core/money/money.h"
#include "core/money/sale_money.h"
#include "crm/achat/achat_sale.h"
#include "crm/achat/achat_totals.h"
#include "models/boxes_fixture.h"
#include "shop/core/caisse_closing.h"
#include "shop/core/dashboard_figures.h"
#include "shop/pages/caisse/caisse_session.h"

#include <functional>

// One sale, read by every screen that shows its money: the receipt, the
// register closing, the session card, the session detail and the dashboard
// must give the same payments per mode, the same reduction and the same
// amount still owed.
namespace {

const QDateTime kAgreementNow(QDate(2025, 3, 15), QTime(12, 0));

struct Figures {
    double cash = 0, wave = 0, om = 0, carte = 0;
    double reduction = 0;
    double owed = 0;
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
    case SaleMoney::Mode::Other:
        break;
    }
}

// A sale as a road records it.
struct Recorded {
    QString type = QStringLiteral("1");
    QString montant, mode, recu, cpar, mtc, modes;
    qint64 lines = 0; // the sum of its lines, before VAT
    bool vat = false;
    QString motif;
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

Recorded cancelled(Recorded r)
{
    r.motif = QStringLiteral("Vente annulée");
    return r;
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
        v->auteur = QStringLiteral("tok");
        v->client = QStringLiteral("c1");
        v->caisseId = QStringLiteral("C1");
        v->subtotal = QString::number(r.lines);
        v->tva_enabled = r.vat ? QStringLiteral("1") : QStringLiteral("0");
        v->tva_amount = r.vat ? QString::number(Money::vatOf(r.lines)) : QStringLiteral("0");
        EXPECT_TRUE(Boxes::getVentes().value().add(v).ok());
        auto line = std::make_shared<AllItem>();
        line->id = line->vid = v->vid;
        line->nom = QStringLiteral("Article");
        line->pid = QStringLiteral("p1");
        line->quant = QStringLiteral("1");
        line->prix = QString::number(r.lines);
        EXPECT_TRUE(Boxes::getItems().value().add(line).ok());
        m_lines = {line};
        return v;
    }

    Figures receipt(const AllVente &v) const
    {
        AchatTotals::Input in;
        in.value = [&v](const QString &key) { return AchatValues::venteField(v, key); };
        in.saleIsVente = true;
        in.venteModesPaiement = v.modes_paiement;
        in.lines = m_lines;
        AchatTotals::Options options;
        options.logs = false;
        const AchatTotals::Result r = AchatTotals::compute(in, options);
        Figures f;
        for (const AchatTotals::PaymentLine &line : r.paymentLines)
            addPaid(f, line.label, double(line.amount));
        // The change given back leaves the drawer in cash.
        if (r.rendoitTitre == QStringLiteral("Rendu"))
            f.cash -= double(r.rendoit);
        f.reduction = double(r.reductionAmount);
        f.owed = r.rendoitTitre == QStringLiteral("Doit") ? double(r.rendoit) : 0.0;
        return f;
    }

    Figures closing(const std::shared_ptr<AllVente> &v) const
    {
        const CaisseClosing::Session s = CaisseClosing::prepare(m_opening, {QStringLiteral("tok")}, {v});
        return {s.cash, s.wave, s.om, s.carte, 0, 0};
    }

    static Figures card(const std::shared_ptr<AllVente> &v)
    {
        const CaisseSession::CardFigures c = CaisseSession::cardFigures({v}, QStringLiteral("tok"));
        return {c.buckets.cash, c.buckets.wave, c.buckets.om, c.buckets.carte, 0, c.credit};
    }

    static Figures detail(const std::shared_ptr<AllVente> &v)
    {
        const CaisseSession::SplitFigures d = CaisseSession::splitFigures({v}, QStringLiteral("tok"));
        return {d.buckets.cash, d.buckets.wave, d.buckets.om, d.buckets.carte, d.reduction, d.credit};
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
        for (const auto &[label, amount] : today.byMode) {
            if (SaleMoney::isReductionMode(label))
                f.reduction += double(amount);
            else
                addPaid(f, label, double(amount));
        }
        return f;
    }

    std::shared_ptr<AllCaisse> m_opening;
    QList<std::shared_ptr<AllItem>> m_lines;
    int m_next = 0;
};

void expectSame(const Figures &got, const Figures &expected, const char *reader, bool withReduction, bool withOwed)
{
    SCOPED_TRACE(reader);
    EXPECT_DOUBLE_EQ(got.cash, expected.cash);
    EXPECT_DOUBLE_EQ(got.wave, expected.wave);
    EXPECT_DOUBLE_EQ(got.om, expected.om);
    EXPECT_DOUBLE_EQ(got.carte, expected.carte);
    if (withReduction) {
        EXPECT_DOUBLE_EQ(got.reduction, expected.reduction);
    }
    if (withOwed) {
        EXPECT_DOUBLE_EQ(got.owed, expected.owed);
    }
}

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
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.road) + ", " + row.shape);
        ASSERT_TRUE(Boxes::getVentes().value().clear().ok());
        const auto v = store(row.sale);
        const bool isCredit = row.sale.type == QLatin1String("2");
        if (row.sale.motif.isEmpty())
            expectSame(receipt(*v), row.expected, "receipt", true, true);
        expectSame(closing(v), row.expected, "closing", false, false);
        expectSame(card(v), row.expected, "session card", false, isCredit);
        expectSame(detail(v), row.expected, "session detail", true, isCredit);
        if (!isCredit)
            expectSame(dashboard(), row.expected, "dashboard", true, false);
    }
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
    EXPECT_DOUBLE_EQ(s.cash, 77000);
    EXPECT_DOUBLE_EQ(s.wave, 41500);
    const CaisseSession::CardFigures card = CaisseSession::cardFigures(sales, QStringLiteral("tok"));
    const CaisseSession::SplitFigures detail = CaisseSession::splitFigures(sales, QStringLiteral("tok"));
    for (const CaisseSession::Buckets &b : {card.buckets, detail.buckets}) {
        EXPECT_DOUBLE_EQ(b.cash, 67000);
        EXPECT_DOUBLE_EQ(b.wave, 41500);
    }
    EXPECT_DOUBLE_EQ(detail.reduction, 500);
}

} // namespace
