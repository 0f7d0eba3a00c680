/*
 * Puts raw stored texts into the public fields of sale, item, product, settlement and register
 * records and checks what their accessors make of them. The tests are driven by tables: a row
 * gives the stored text, or its absence, and the value expected, and a loop builds new records for
 * it. For amounts the record type is hidden behind a function, so that one loop can run fifteen
 * accessors of five types over the same texts. That test also listens to the log through a sink it
 * sets and clears around the read, because an unreadable amount has to leave a trace there.
 */
#include "models/payment_records.h"
#include "models/product_record.h"
#include "models/sale_records.h"
#include "platform/log.h"

#include <gtest/gtest.h>

#include <QTimeZone>
#include <functional>

namespace {

// The stored amount texts the service and other devices give, and what
// every amount accessor reads them as; `logged`: counted 0 and told.
struct AmountCase {
    // An absent value is a field never assigned, which is not the same as an empty text; both read
    // as 0 without a log line.
    std::optional<QString> stored;
    double read;
    bool logged;
};

// Blanks are dropped inside the number too, so " 1 500 " gives 1500. A text is read whole or not
// at all: "12 F" gives 0 and a log line, not 12.
const AmountCase amountCases[] = {
    {QStringLiteral("1500"), 1500, false},
    {QStringLiteral(" 1 500 "), 1500, false},
    {QStringLiteral("1500.0"), 1500, false},
    {QStringLiteral("1500.75"), 1500.75, false},
    {QStringLiteral("-250"), -250, false},
    {QStringLiteral(""), 0, false},
    {std::nullopt, 0, false},
    {QStringLiteral("abc"), 0, true},
    {QStringLiteral("12 F"), 0, true},
};

// Holds no record type in its signature, which lets accessors of different records stand in one
// array.
struct AmountField {
    const char *name;
    std::function<double(const std::optional<QString> &)> read;
};

// R is deduced from both member pointers, so a field and an accessor of two different record types
// do not compile together.
template <typename R>
AmountField field(const char *name, std::optional<QString> R::*member, double (R::*accessor)() const)
{
    // The member pointers are captured by value because the function outlives this call. A new
    // record is made for each text, so nothing is left over from the case before.
    return {name, [member, accessor](const std::optional<QString> &text) {
                R record;
                record.*member = text;
                return (record.*accessor)();
            }};
}

TEST(RecordAccessors, everyAmountReadsTheStoredTextsAlikeAndTellsWhatDoesNotRead)
{
    // The field names and accessor names differ, so the pairing matters: with the wrong field
    // filled, the accessor would see an unassigned one and give 0 where "1500" expects 1500. An
    // accessor added here gets all nine texts.
    const AmountField fields[] = {
        field("AllVente::amount", &AllVente::montant, &AllVente::amount),
        field("AllVente::received", &AllVente::recu, &AllVente::received),
        field("AllVente::secondAmount", &AllVente::mtc, &AllVente::secondAmount),
        field("AllItem::unitPrice", &AllItem::prix, &AllItem::unitPrice),
        field("AllProduct::price", &AllProduct::prix, &AllProduct::price),
        field("AllProduct::purchasePrice", &AllProduct::prixAchat, &AllProduct::purchasePrice),
        field("AllReglement::amount", &AllReglement::montant, &AllReglement::amount),
        field("AllCaisse::floatAmount", &AllCaisse::fond, &AllCaisse::floatAmount),
        field("AllCaisse::cashAmount", &AllCaisse::cash, &AllCaisse::cashAmount),
        field("AllCaisse::waveAmount", &AllCaisse::wave, &AllCaisse::waveAmount),
        field("AllCaisse::orangeMoneyAmount", &AllCaisse::om, &AllCaisse::orangeMoneyAmount),
        field("AllCaisse::cardAmount", &AllCaisse::carte, &AllCaisse::cardAmount),
        field("AllCaisse::paypalAmount", &AllCaisse::paypal, &AllCaisse::paypalAmount),
        field("AllCaisse::creditAmount", &AllCaisse::credit, &AllCaisse::creditAmount),
        field("AllCaisse::expensesAmount", &AllCaisse::depense, &AllCaisse::expensesAmount),
    };
    for (const AmountField &f : fields) {
        for (const AmountCase &c : amountCases) {
            // Writes "(absent)" for a missing value so that a failure tells it apart from the
            // empty text.
            SCOPED_TRACE(std::string(f.name) + " \"" + c.stored.value_or(QStringLiteral("(absent)")).toStdString()
                         + "\"");
            QStringList lines;
            // The sink holds a reference to the local list, so it must be taken out before the
            // list goes out of scope at the end of this pass.
            Log::setSink([&](const QString &line) { lines << line; });
            const double read = f.read(c.stored);
            Log::setSink({});
            EXPECT_DOUBLE_EQ(read, c.read);
            // Exactly one line is expected for an unreadable text, so an accessor that reports
            // twice fails as well as a silent one.
            EXPECT_EQ(lines.size(), c.logged ? 1 : 0) << lines.join(u'\n').toStdString();
        }
    }
}

// Quantities stay real and read the exponent form stock records are written in.
TEST(RecordAccessors, quantitiesStayRealWhateverTheStoredForm)
{
    // The fraction must survive ("1.5" stays 1.5) and the exponent form must be understood
    // ("1e+06" is 1000000). Words such as "deux" count as 0.
    const struct {
        std::optional<QString> stored;
        double read;
    } cases[] = {
        {QStringLiteral("1.5"), 1.5},   {QStringLiteral(" 1 000 "), 1000}, {QStringLiteral("12.0"), 12},
        {QStringLiteral("1e+06"), 1e6}, {QStringLiteral(""), 0},           {std::nullopt, 0},
        {QStringLiteral("deux"), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored.value_or(QStringLiteral("(absent)")).toStdString());
        // The same text goes into a product and an item, so the two quantities cannot drift apart
        // in how they read it.
        AllProduct product;
        product.quant = c.stored;
        AllItem item;
        item.quant = c.stored;
        EXPECT_DOUBLE_EQ(product.quantity(), c.read);
        EXPECT_DOUBLE_EQ(item.quantity(), c.read);
    }
}

// The dates of sales, settlements and register records: the form local
// writers store, ISO-8601 from the service, the day-first forms of older
// devices; invalid for anything else.
TEST(RecordAccessors, datesReadEveryStoredFormAndAreInvalidOtherwise)
{
    // Has no seconds on purpose: the form with a space is read to the minute, so 14:03:07.123
    // gives 14:03, while the form with a T keeps them and is expected 7123 ms later.
    const QDateTime at(QDate(2025, 3, 5), QTime(14, 3));
    // A text ending in Z names a UTC moment. On a machine one hour ahead of UTC the expected local
    // time is 15:03.
    const QDateTime utc(QDate(2025, 3, 5), QTime(14, 3), QTimeZone::utc());
    // Day-first texts give 5 March for "05/03/2025", not 3 May. April has 30 days, so "2025-04-31"
    // is invalid and does not roll over to 1 May. A bare run of digits is not taken for a
    // timestamp.
    const struct {
        std::optional<QString> stored;
        QDateTime read;
    } cases[] = {
        {QStringLiteral("2025-03-05 14:03:07.123"), at},
        {QStringLiteral(" 2025-03-05 14:03 "), at},
        {QStringLiteral("2025-03-05T14:03:07.123"), at.addMSecs(7123)},
        {QStringLiteral("2025-03-05T14:03:00Z"), utc.toLocalTime()},
        {QStringLiteral("2025-03-05T14"), QDateTime(QDate(2025, 3, 5), QTime(14, 0))},
        {QStringLiteral("05/03/2025 14:03"), at},
        {QStringLiteral("05-03-2025"), QDateTime(QDate(2025, 3, 5), QTime(0, 0))},
        {QStringLiteral("2025-04-31 10:00"), QDateTime()},
        {QStringLiteral("1741183387123001"), QDateTime()},
        {QStringLiteral("hier"), QDateTime()},
        {QStringLiteral(""), QDateTime()},
        {std::nullopt, QDateTime()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored.value_or(QStringLiteral("(absent)")).toStdString());
        // The three record types must agree on each form; the register record keeps its text in
        // datec where the others use date.
        AllVente sale;
        sale.date = c.stored;
        AllReglement settlement;
        settlement.date = c.stored;
        AllCaisse record;
        record.datec = c.stored;
        for (const QDateTime &read : {sale.dateTime(), settlement.dateTime(), record.dateTime()}) {
            // Validity is compared first, and the moment itself only where one is expected.
            EXPECT_EQ(read.isValid(), c.read.isValid());
            if (c.read.isValid()) {
                EXPECT_EQ(read, c.read);
            }
        }
    }
}

// The mark counts when it is "1" after trimming. The motif counts when the whole text, trimmed and
// without regard to case, is "vente annulée"; the same words inside a longer motif, as in "Vente
// annulée puis refaite", do not cancel the sale.
TEST(RecordAccessors, aSaleIsCancelledByItsMarkOrByTheCancellationMotifAlone)
{
    const struct {
        const char *annulation;
        std::optional<QString> motif;
        bool cancelled;
    } cases[] = {
        {"1", std::nullopt, true},
        {" 1 ", QStringLiteral("Remise"), true},
        {"0", QStringLiteral(" vente ANNULÉE "), true},
        {"0", QStringLiteral("Frais d'annulation"), false},
        {"0", QStringLiteral("Vente annulée puis refaite"), false},
        {"0", std::nullopt, false},
        {"", QStringLiteral(""), false},
    };
    for (const auto &c : cases) {
        AllVente sale;
        sale.annulation = QString::fromUtf8(c.annulation);
        sale.motif = c.motif;
        EXPECT_EQ(sale.isCancelled(), c.cancelled) << c.annulation << " " << c.motif.value_or(QString()).toStdString();
    }
}

TEST(RecordAccessors, theSaleTypeAndTheRegisterStateAreReadTrimmed)
{
    // The whole trimmed text is compared, so "22" is not a credit sale although it starts with 2.
    // Type "1" and an absent type are neither credit nor expense.
    const struct {
        std::optional<QString> type;
        bool credit, expense;
    } types[] = {
        {QStringLiteral("2"), true, false},  {QStringLiteral(" 2 "), true, false}, {QStringLiteral("3"), false, true},
        {QStringLiteral("1"), false, false}, {QStringLiteral("22"), false, false}, {std::nullopt, false, false},
    };
    for (const auto &c : types) {
        AllVente sale;
        sale.type = c.type;
        EXPECT_EQ(sale.isCredit(), c.credit) << c.type.value_or(QString()).toStdString();
        EXPECT_EQ(sale.isExpense(), c.expense) << c.type.value_or(QString()).toStdString();
    }
    // Opening and closing are not opposites: with "2" or no state both are false, so a caller
    // cannot take "not opening" to mean closing.
    const struct {
        std::optional<QString> etat;
        bool opening, closing;
    } states[] = {
        {QStringLiteral("1"), true, false},
        {QStringLiteral(" 0 "), false, true},
        {QStringLiteral("2"), false, false},
        {std::nullopt, false, false},
    };
    for (const auto &c : states) {
        AllCaisse record;
        record.etat = c.etat;
        EXPECT_EQ(record.isOpening(), c.opening) << c.etat.value_or(QString()).toStdString();
        EXPECT_EQ(record.isClosing(), c.closing) << c.etat.value_or(QString()).toStdString();
    }
}

} // namespace
