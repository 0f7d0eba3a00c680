// Every screen that totals stored amounts reads them as the shared reader
// does: blanks between the thousands, a decimal point, a sign; a text that is
// no amount counts 0 and leaves a line in the log, so a broken record can be
// found without ever blanking a total.

#include "core/dates/clock.h"
#include "core/money/money.h"
#include "crm/iac/iac_stats.h"
#include "platform/log.h"
#include "shop/pages/admin/console/shop_activity.h"
#include "shop/pages/caisse/caisse_session.h"
#include "shop/pages/pos/pos_detail_figures.h"
#include "shop/pages/pos/pos_stats.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

struct Reader {
    const char *name;
    std::function<double(const QString &)> read;
    bool whole; // rounds to the franc
};

TEST(StoredAmountReaders, readAsTheSharedReaderAndLogWhatIsNoAmount)
{
    // Where a screen's figure can be given one record, the figure itself;
    // else the reading the screen makes, under its tag.
    const Reader readers[] =
        {
            {"convention sales",
             [](const QString &t) { return double(Money::readWholeOr0(t, QStringLiteral("[Convention]"))); }, true},
            {"expenses", [](const QString &t) { return double(Money::readWholeOr0(t, QStringLiteral("[Dépenses]"))); },
             true},
            {"insurer sales",
             [](const QString &t) {
        AllVente sale;
        sale.montant = t;
        return IacStats::coveredShare(sale, 100);
             },
             false},
            {"shop activity", [](const QString &t) { return double(ShopActivity::toInt(Json(t.toStdString()))); },
             true},
            {"transfers",
             [](const QString &t) { return double(Money::readWholeOr0(t, QStringLiteral("[Versements]"))); }, true},
            {"till session",
             [](const QString &t) {
        AllCaisse closing;
        closing.cash = t;
        return CaisseSession::soldeCloture(closing);
             },
             false},
                 {"point of sale",
                  [](const QString &t) {
        AllCaisse closing;
        closing.cash = t;
        return PosDetail::soldeClotureFromRecord(closing);
                  },
                  false},
        {"point of sale statistics",
         [](const QString &t) {
        AllVente expense;
        expense.type = QStringLiteral("3");
        expense.montant = t;
        const QList<std::shared_ptr<AllVente>> sales = {std::make_shared<AllVente>(expense)};
        return double(PosStats::computeGlobalStats(0, {}, {}, sales, {}, Clock::today())["depenseMontant"]);
         },
         true},
        {"dashboard", [](const QString &t) { return double(Money::readWholeOr0(t, QStringLiteral("[Dashboard]"))); },
         true},
        };
    // Where readers written apart used to part ways: grouped digits, a
    // fraction, a dot that groups thousands elsewhere but is a decimal
    // point here, a sign, a blank, a word.
    const std::pair<const char *, double> cases[] = {
        {" 1 500 ", 1500}, {"1500.0", 1500}, {"1500.5", 1500.5}, {"1.500", 1.5},
        {"-200", -200},    {"", 0},          {"   ", 0},
    };
    for (const Reader &reader : readers) {
        SCOPED_TRACE(reader.name);
        QStringList lines;
        Log::setSink([&](const QString &line) { lines << line; });
        for (const auto &[text, real] : cases) {
            const double expected = reader.whole ? double(Money::round(real)) : real;
            EXPECT_EQ(reader.read(QString::fromUtf8(text)), expected) << text;
        }
        EXPECT_TRUE(lines.isEmpty()) << lines.join(u'\n').toStdString();
        EXPECT_EQ(reader.read(QStringLiteral("abc")), 0.0);
        Log::setSink({});
        EXPECT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
        EXPECT_TRUE(lines.size() == 1 && lines[0].contains(QStringLiteral("Montant illisible compté 0: \"abc\"")));
    }
}

} // namespace
