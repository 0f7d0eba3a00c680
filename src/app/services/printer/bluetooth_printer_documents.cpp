/*
 * Lays out the sale ticket and the register closing as ESC/POS byte streams for 58 mm and 80 mm
 * paper. Each build function feeds one local generator from top to bottom, so the order of the
 * calls is the order on paper, and `finish` turns the generator into bytes or an error at the very
 * end. Amounts pass through `grouped`, and text that could overflow the narrow paper through
 * `ellipsised`. Nothing is sent from here and no state is kept between calls.
 */
#include "services/printer/bluetooth_printer_documents.h"

#include "core/money/money.h"
#include "platform/log.h"

#include <cmath>

qint64 ClotureData::totalExpected() const
{
    qint64 sum = 0;
    for (const Drawer &d : drawers)
        sum += d.expected;
    return sum;
}

qint64 ClotureData::totalCounted() const
{
    qint64 sum = 0;
    for (const Drawer &d : drawers)
        sum += d.counted;
    return sum;
}

namespace PrinterDocuments {

namespace {

const QString codeTableName = QStringLiteral("CP1252");
const QString logTag = QStringLiteral("[BluetoothPrinter]");

// Puts a blank wherever the number of digits still to write is a multiple of three. For 1234567
// (seven digits) that happens at i = 1, with six left, and at i = 4, with three left, giving "1
// 234 567". The sign is added last so that it never counts as a digit.
QString grouped(qint64 amount)
{
    const bool negative = amount < 0;
    // Through unsigned so that the smallest 64-bit value keeps its digits.
    const quint64 magnitude = negative ? quint64(0) - quint64(amount) : quint64(amount);
    const QString digits = QString::number(magnitude);
    QString out;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += QLatin1Char(' ');
        out += digits.at(i);
    }
    return negative ? QStringLiteral("-") + out : out;
}

// An optional that is set but empty counts as absent, so that no label such as "Tel: " prints with
// nothing behind it.
bool present(const std::optional<QString> &text)
{
    return text && !text->isEmpty();
}

// The two limits go together: callers pass a `keep` three below `longerThan` (24 and 21, 20 and
// 17), so a shortened text with its dots is no wider than the longest one left whole.
QString ellipsised(const QString &text, int longerThan, int keep)
{
    if (printedLength(text) > longerThan)
        return printedLeft(text, keep) + QStringLiteral("...");
    return text;
}

// The head shared by both documents: initialise, table, font A.
void start(EscPosGenerator &gen)
{
    // Initialising a printer puts its settings back to their defaults, so the table and the font
    // are chosen after it and before any text.
    gen.reset();
    gen.setCodeTable(codeTableName);
    gen.setFontA();
}

const QByteArray escI = QByteArray("\x1B\x69", 2);

void shopHead(EscPosGenerator &gen, PaperSize paper, const QString &shopName, const std::optional<QString> &phone,
              const std::optional<QString> &address)
{
    const bool wide = paper == PaperSize::mm80;
    gen.text(shopName, EscPosStyle::boldCentre().doubleHeight(wide));
    gen.emptyLines(1);
    if (present(phone))
        gen.text(QStringLiteral("Tel: ") + *phone, EscPosStyle::centre());
    if (present(address))
        gen.text(wide ? *address : ellipsised(*address, 24, 21), EscPosStyle::centre());
}

void separator(EscPosGenerator &gen)
{
    gen.emptyLines(1);
    gen.rule();
    gen.emptyLines(1);
}

struct ItemFigures
{
    QString quantityText;
    QString priceText;
    qint64 lineTotal = 0;
};

// Works out one article line from its text values; a missing quantity or price reads as "0". With
// "qt" = "2" and "prix" = "1500" it gives "2", "1 500" and a total of 3000. A fractional quantity
// keeps its own text but still counts: "1.5" at "1500" gives 2250.
ItemFigures itemFigures(const QMap<QString, QString> &item)
{
    const QString qt = item.value(QStringLiteral("qt"), QStringLiteral("0"));
    const QString prix = item.value(QStringLiteral("prix"), QStringLiteral("0"));
    const double quantity = Money::readQuantityOr0(qt, logTag);
    const std::optional<double> price = Money::read(prix);
    if (!price)
        Money::readOr0(prix, logTag); // for its warning
    // Below 9e15, just under 2^53, a double holds each whole number exactly, so the cast to qint64
    // loses nothing. Infinity and NaN fail these tests.
    const bool wholePrice = price && std::isfinite(*price) && *price == std::trunc(*price) && std::fabs(*price) < 9e15;

    ItemFigures f;
    const bool wholeQuantity = quantity == std::trunc(quantity) && std::fabs(quantity) < 9e15;
    f.quantityText = wholeQuantity ? QString::number(qint64(quantity)) : qt;
    // A price that reads as a whole number prints grouped; any other text as it stands.
    f.priceText = wholePrice ? grouped(qint64(*price)) : prix;
    const double product = quantity * (wholePrice ? *price : 0.0);
    // The bound stays under the qint64 maximum (about 9.22e18), beyond which `llround` has no
    // defined result; a product past it counts as 0. Halves round away from zero: 0.5 x 1501 =
    // 750.5 gives 751.
    f.lineTotal = std::fabs(product) < 9e18 ? qint64(std::llround(product)) : 0;
    return f;
}

void itemBlock(EscPosGenerator &gen, PaperSize paper, const QMap<QString, QString> &item)
{
    const bool narrow = paper == PaperSize::mm58;
    // Only the 58 mm paper shortens: a text of more than 20 printed characters keeps 17 and gets
    // three dots. The wide paper takes the text as it is.
    const auto fit = [narrow](const QString &text) { return narrow ? ellipsised(text, 20, 17) : text; };
    const QString name = item.value(QStringLiteral("nom"), QStringLiteral("Sans nom"));
    const QString model = item.value(QStringLiteral("modele"));
    const QString brand = item.value(QStringLiteral("marque"));
    const ItemFigures f = itemFigures(item);

    if (!model.isEmpty())
        gen.text(fit(model), EscPosStyle::left());
    if (!brand.isEmpty())
        gen.text(fit(brand), EscPosStyle::left());
    gen.text(fit(name), EscPosStyle::boldLeft());
    const QString unitLine = f.quantityText + QStringLiteral(" x ") + f.priceText + QStringLiteral("f");
    if (narrow) {
        gen.text(QStringLiteral("  ") + unitLine, EscPosStyle::left());
        gen.text(QStringLiteral("  Total: ") + grouped(f.lineTotal) + QStringLiteral("f"), EscPosStyle::boldLeft());
    } else {
        gen.row({unitLine, EscPosStyle::left()}, {grouped(f.lineTotal) + QStringLiteral("f"), EscPosStyle::boldRight()});
    }
    gen.emptyLines(1);
}

// The one place where the generator's state is checked. The build functions call it last and do
// not test each step, so a failure anywhere in a document discards the whole stream rather than
// returning half of it. `error` may be null when the caller does not want the text.
std::optional<QByteArray> finish(const EscPosGenerator &gen, QString *error)
{
    if (!gen.ok()) {
        if (error)
            *error = gen.errorString();
        return std::nullopt;
    }
    return gen.bytes();
}

QString xof(qint64 amount)
{
    return grouped(amount) + QStringLiteral(" XOF");
}

} // namespace

// Uses the same test for a whole number as the article lines, so a price shown through here and
// one printed on a ticket are grouped alike. An unreadable, fractional or too large amount falls
// back to its own text.
QString formatCurrency(const QString &amountText)
{
    const std::optional<double> amount = Money::read(amountText);
    const bool whole = amount && *amount == std::trunc(*amount) && std::fabs(*amount) < 9e15;
    return whole ? grouped(qint64(*amount)) : amountText;
}

QString formatAmount(qint64 amount)
{
    return grouped(amount);
}

// Builds the receipt in a fixed order, marked by the letters at the line ends. The figures are
// printed as given: subtotal, discounts, tax and total are not recomputed or checked against each
// other, so the caller must pass figures that agree. Sections whose value is absent or zero leave
// out their line, which makes the length of the ticket vary.
std::optional<QByteArray> buildTicket(const TicketData &d, PaperSize paper, const EscPosProfile &profile,
                                      QString *error)
{
    EscPosGenerator gen(paper, profile);
    const bool wide = paper == PaperSize::mm80;
    const auto left = EscPosStyle::left();
    const auto right = EscPosStyle::right();

    start(gen);                                                    // a
    if (d.autoCut)                                                 // b
        gen.raw(escI);
    shopHead(gen, paper, d.shopName, d.phone, d.address);          // c-f
    separator(gen);                                                // g
    if (wide) {                                                    // h
        // On 80 mm the receipt number shares its two rows with the date and the time; on 58 mm
        // each of the three has its own line.
        gen.row({QStringLiteral("Date: ") + d.date, left}, {QStringLiteral("Reçu N°"), right});
        gen.row({QStringLiteral("Heure: ") + d.time, left}, {d.receiptNumber, EscPosStyle::boldRight()});
    } else {
        gen.text(QStringLiteral("Date: ") + d.date, left);
        gen.text(QStringLiteral("Heure: ") + d.time, left);
        gen.text(QStringLiteral("Reçu N°: ") + d.receiptNumber, left);
    }
    const QString client = present(d.clientName) ? *d.clientName : QStringLiteral("Particulier");  // i
    QString clientLine = QStringLiteral("Client: ") + client;
    if (!wide && printedLength(clientLine) > 24)
        clientLine = QStringLiteral("Client: ") + printedLeft(client, 18) + QStringLiteral("...");
    gen.text(clientLine, left);
    if (present(d.dueDate))
        gen.text(*d.dueDate, EscPosStyle::boldLeft());
    separator(gen);                                                // j
    gen.text(QStringLiteral("ARTICLES"), EscPosStyle::boldCentre()); // k
    gen.emptyLines(1);
    for (const auto &item : d.items)                               // l
        itemBlock(gen, paper, item);
    gen.rule();                                                    // m
    gen.emptyLines(1);

    // n-p: a left line on 58 mm, a row on 80 mm.
    const auto figure = [&](const QString &label, const QString &amount, bool bold) {
        if (wide)
            gen.row({label, bold ? EscPosStyle::boldLeft() : left}, {amount, bold ? EscPosStyle::boldRight() : right});
        else
            gen.text(label + QStringLiteral(" ") + amount, bold ? EscPosStyle::boldLeft() : left);
    };
    figure(QStringLiteral("Sous-total:"), xof(d.subtotal), false);
    // Discounts arrive as positive amounts and get their minus sign here: a `remise` of 500 prints
    // "-500 XOF". Zero or less prints no line.
    if (d.remise > 0)
        figure(d.remiseLabel + QStringLiteral(":"), QStringLiteral("-") + xof(d.remise), false);
    if (d.tvaAmount > 0 && d.tvaRate > 0) {
        figure(Money::vatLabel(QStringLiteral("TVA"), QStringLiteral("%"), d.tvaRate) + QLatin1Char(':'), xof(d.tvaAmount), false);
    }
    if (d.reduction > 0)
        figure(QStringLiteral("Réduction:"), QStringLiteral("-") + xof(d.reduction), false);
    separator(gen);                                                // q
    figure(QStringLiteral("TOTAL:"), xof(d.total), true);          // r
    separator(gen);                                                // s
    figure(QStringLiteral("Montant reçu:"), xof(d.receivedAmount), false); // t
    if (wide)
        gen.emptyLines(1);
    figure(d.changeLabel + QStringLiteral(":"), xof(d.changeAmount), true); // u
    separator(gen);                                                // v
    gen.text(QStringLiteral("Mode de paiement:"), EscPosStyle::boldLeft()); // w
    // For cash the line shows what the customer handed over, for any other method the total due.
    // With a total of 4500 and 5000 received, "Cash" prints 5 000f and another method 4 500f. The
    // comparison ignores case, while the printed name keeps its own.
    const qint64 paid = d.paymentMethod.toLower() == QStringLiteral("cash") ? d.receivedAmount : d.total;
    gen.text(d.paymentMethod + QStringLiteral(" : ") + grouped(paid) + QStringLiteral("f"), left); // x
    // The method is tested before it is dereferenced, and the amount likewise; a second payment
    // needs both, and an amount above zero.
    if (present(d.complementMethod) && d.complementAmount && *d.complementAmount > 0)          // y
        gen.text(*d.complementMethod + QStringLiteral(" : ") + grouped(*d.complementAmount) + QStringLiteral("f"), left);
    separator(gen);                                                // z
    if (!d.sellerName.isEmpty()) {                                 // aa
        gen.text(QStringLiteral("Vous avez été servi par :"), EscPosStyle::centre());
        gen.text(d.sellerName, EscPosStyle::boldCentre());
        separator(gen);
    }
    gen.text(QStringLiteral("Merci de votre confiance !"), EscPosStyle::boldCentre()); // ab
    gen.text(QStringLiteral("A bientôt !"), EscPosStyle::centre());
    gen.emptyLines(8);                                             // ac
    gen.feed(30);

    // These log lines are written while the stream is being built. "envoyée" means that the bytes
    // were added to the stream: nothing reaches the printer until the caller sends the result, and
    // `finish` may still refuse it.
    Log::write(QStringLiteral("🔪 [BluetoothPrinter] autoCut=%1 - Préparation de la coupe")
                   .arg(d.autoCut ? QStringLiteral("true") : QStringLiteral("false")));
    if (d.autoCut) {                                               // ad
        Log::write(QStringLiteral("🔪 [BluetoothPrinter] Coupe activée - Ajout des commandes de coupe"));
        // Paper is fed before the cut so that the last printed lines have moved on when the blade
        // falls.
        gen.feed(8);
        gen.cut();
        Log::write(QStringLiteral("🔪 [BluetoothPrinter] Commande cut() envoyée"));
        gen.raw(QByteArray("\x1B\x64\x0F", 3));
        Log::write(QStringLiteral("🔪 [BluetoothPrinter] Commande ESC d 15 envoyée"));
        gen.raw(QByteArray("\x1D\x56\x01", 3));
        Log::write(QStringLiteral("🔪 [BluetoothPrinter] Commande GS V 1 envoyée"));
        gen.feed(5);
        Log::write(QStringLiteral("🔪 [BluetoothPrinter] Feed final envoyé après coupe"));
    } else {
        Log::write(QStringLiteral("⚠️ [BluetoothPrinter] Coupe désactivée - Alimentation du papier uniquement"));
        gen.feed(10);
    }
    return finish(gen, error);
}

// Builds the closing report of a register session. Rows go through one of two helpers: `amountRow`
// drops an amount of zero or less, while `signedRow` prints whatever it is given. A new figure
// that may be zero or negative and must still appear belongs in `signedRow`.
std::optional<QByteArray> buildCloture(const ClotureData &d, PaperSize paper, const EscPosProfile &profile,
                                       QString *error)
{
    EscPosGenerator gen(paper, profile);
    const bool wide = paper == PaperSize::mm80;
    const auto left = EscPosStyle::left();
    const auto amountRow = [&](const QString &label, qint64 amount) {
        if (amount > 0)
            gen.row({label, left}, {grouped(amount) + QStringLiteral(" F"), EscPosStyle::right()});
    };
    // A figure that may be below nothing (a gap, a shortfall) keeps its sign.
    const auto signedRow = [&](const QString &label, qint64 amount, bool bold = false) {
        gen.row({label, bold ? EscPosStyle::boldLeft() : left},
                {grouped(amount) + QStringLiteral(" F"), bold ? EscPosStyle::boldRight() : EscPosStyle::right()});
    };

    start(gen);
    // Goes out unconditionally, unlike on the ticket, since the closing data carries no `autoCut`
    // choice.
    gen.raw(escI);
    shopHead(gen, paper, d.shopName, d.phone, d.address);
    separator(gen);
    gen.text(QStringLiteral("CLOTURE DE CAISSE"), EscPosStyle::boldCentre().doubleHeight(wide));
    gen.emptyLines(1);
    gen.text(QStringLiteral("Date: ") + d.date, left);
    gen.text(QStringLiteral("Heure: ") + d.time, left);
    gen.text(QStringLiteral("Caisse: ") + d.caisseId.toString(), left);
    separator(gen);
    gen.text(QStringLiteral("SOLDES DE LA CAISSE"), EscPosStyle::boldCentre());
    gen.emptyLines(1);
    for (const ClotureData::Drawer &drawer : d.drawers) {
        gen.text(drawer.name, EscPosStyle::boldLeft());
        signedRow(QStringLiteral("  Attendu:"), drawer.expected);
        signedRow(QStringLiteral("  Compté:"), drawer.counted);
        // The gap is counted minus expected, so a shortfall is negative: 48000 counted against
        // 50000 expected prints "-2 000 F".
        signedRow(QStringLiteral("  Écart:"), drawer.gap());
    }
    // These amounts stay outside the totals below, which add up the drawers alone.
    for (const auto &[mode, amount] : d.apart)
        amountRow(mode + QStringLiteral(" (hors caisse):"), amount);
    separator(gen);
    signedRow(QStringLiteral("TOTAL ATTENDU:"), d.totalExpected());
    signedRow(QStringLiteral("TOTAL COMPTE:"), d.totalCounted(), true);
    // Gaps of opposite sign cancel out here: drawers at -500 and +500 give a total of 0, and only
    // the rows per drawer show the difference.
    signedRow(QStringLiteral("ECART TOTAL:"), d.totalGap(), true);
    amountRow(QStringLiteral("Fond d'ouverture:"), d.openingFloat);
    amountRow(QStringLiteral("Dépenses:"), d.totalExpenses);
    amountRow(QStringLiteral("Règlements:"), d.settlementsTotal);
    // The detail per mode is not added up to obtain the settlements total above; that total is a
    // field of its own, so whoever fills the data must keep the two in step.
    for (const auto &[mode, amount] : d.settlements)
        amountRow(QStringLiteral("  ") + mode + QStringLiteral(":"), amount);
    // What the session's sales still wait for, the customers' and the schemes' parts.
    if (d.credits > 0 || d.creditsOrganismes > 0) {
        // The heading prints only when at least one of its two rows will, because `amountRow`
        // leaves out the one that is zero.
        gen.text(QStringLiteral("Reste à encaisser"), left);
        amountRow(QStringLiteral("  Clients:"), d.credits);
        amountRow(QStringLiteral("  Organismes:"), d.creditsOrganismes);
    }
    separator(gen);
    gen.text(QStringLiteral("Signature:"), left);
    // Leaves room to sign above the rule.
    gen.emptyLines(3);
    gen.rule();
    gen.emptyLines(1);
    gen.text(QStringLiteral("Merci de votre confiance!"), EscPosStyle::centre());
    gen.emptyLines(2);
    return finish(gen, error);
}

} // namespace PrinterDocuments
