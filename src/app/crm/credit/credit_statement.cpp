/*
 * Gathers a customer's open credit and lays it out as a printable PDF receipt. gather() reads the
 * session, the balances and the boxes into one Data, and document() turns that Data into blocks,
 * added in the order they appear on paper. Each block states its height first and then paints
 * inside the area it is given, so the height sum and the drawing steps of a block must be changed
 * together. The painters capture what they draw by value, so they do not depend on the function
 * that added them. The time stamp taken in gather() serves both the receipt number and the file
 * name.
 */
#include "crm/credit/credit_statement.h"

#include "common/dazoz_format.h"
#include "common/session/session.h"
#include "core/dates/clock.h"
#include "core/dates/dates.h"
#include "crm/credit/credit_balance.h"
#include "crm/credit/credit_tabs.h"
#include "models/boxes.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "platform/settings.h"
#include "platform/share/safe_file_name.h"
#include "ui/app_theme.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPainterPath>

namespace {

// Paper colours: the statement is black on white whatever the mode. The
// blues, reds and greens of its blocks are its own.
const QColor statementBlue(0x15, 0x65, 0xC0);
const QColor statementDarkBlue(0x0D, 0x47, 0xA1);
const QColor statementLightBlue(0xE3, 0xF2, 0xFD);
// This colour and the two greys taken from AppTheme are read while the program's globals are being
// set up, so printColor() has to work without anything prepared at run time.
const QColor statementOrange = AppTheme::printColor(PrintRole::Warning);
const QColor statementLightOrange(0xFF, 0xF3, 0xE0);
const QColor statementRed(0xC6, 0x28, 0x28);
const QColor statementLightRed(0xFF, 0xEB, 0xEE);
const QColor statementGreen(0x2E, 0x7D, 0x32);
const QColor statementLightGreen(0xE8, 0xF5, 0xE9);
const QColor statementGrey(0x75, 0x75, 0x75);
const QColor statementLightGrey = AppTheme::printColor(PrintRole::Shade);
const QColor statementBorderGrey = AppTheme::printColor(PrintRole::Rule);
const QColor statementDarkGrey(0x42, 0x42, 0x42);

// "aucun" and "null" can be stored as plain text where there is no name, so they count as empty.
// The comparison is exact: "Aucun" would pass as a name.
bool statementNoName(const QString &name)
{
    return name.isEmpty() || name == QLatin1String("aucun") || name == QLatin1String("null");
}

// Draws a single line of text in a rectangle. It leaves its own font and pen on the painter, so a
// caller that draws a line afterwards has to set its pen again.
void statementText(QPainter &p, const QRectF &rect, const QString &text, double size, bool bold, const QColor &colour,
                   Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter, bool italic = false)
{
    QFont font = PdfDocument::font(size, bold);
    font.setItalic(italic);
    // Latin text needs no shaping; without it "fi" stays two letters (no
    // ligature), so the words of the statement stay searchable and copyable.
    font.setStyleStrategy(QFont::PreferNoShaping);
    p.setFont(font);
    p.setPen(colour);
    // Measured with the very font that is drawn, so a text too wide for its rectangle ends in an
    // ellipsis instead of running into the value beside it.
    const QString shown = QFontMetricsF(font).elidedText(text, Qt::ElideRight, rect.width());
    p.drawText(rect, int(align), shown);
}

// Fills and outlines a rounded box. The brush is cleared at the end so that later shapes are not
// filled by accident, but the border pen stays set.
void statementBox(QPainter &p, const QRectF &rect, const QColor &fill, const QColor &border, double radius = 6)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    p.drawRoundedRect(rect, radius, radius);
    p.setBrush(Qt::NoBrush);
}

// A date that cannot be read prints as "Date inconnue" here, while statementTime() gives an empty
// text for it, so a settlement card says it once and leaves the time blank.
QString statementDay(const QString &stored)
{
    const auto read = Dates::read(stored);
    return read ? read->toString(QStringLiteral("dd-MM-yyyy ")) : QStringLiteral("Date inconnue");
}

QString statementTime(const QString &stored)
{
    const auto read = Dates::read(stored);
    return read ? read->toString(QStringLiteral("HH:mm")) : QString();
}

// For the whole-number totals of the summary; the cards pass their stored amount texts to the
// formatter directly.
QString statementMoney(DazozFormat &format, qint64 amount)
{
    return format(QString::number(amount)) + QStringLiteral(" F");
}

} // namespace

namespace CreditStatement {

QString customerName(const QVariantMap &client)
{
    // A null value counts the same as a missing key, which toString() alone would not tell apart
    // from an empty text.
    const bool hasNom = client.contains(QStringLiteral("nom")) && !client.value(QStringLiteral("nom")).isNull();
    const QString nom = client.value(QStringLiteral("nom")).toString();
    const bool hasPhone = client.contains(QStringLiteral("telephone")) && !client.value(QStringLiteral("telephone")).isNull();
    std::optional<QString> chosen;
    // The phone stands in when the name is missing or "aucun". For example, nom "aucun" with a
    // phone gives the phone, and nom "aucun" with no phone gives "Client".
    if (nom == QLatin1String("aucun") || !hasNom) {
        if (hasPhone)
            chosen = client.value(QStringLiteral("telephone")).toString();
    } else {
        chosen = nom;
    }
    // "aucun" with an empty phone says no more than no phone at all.
    if (!chosen || (nom == QLatin1String("aucun") && chosen->isEmpty()))
        return QStringLiteral("Client");
    return *chosen;
}

// Finds the name to print for whoever recorded a settlement: first the person signed in, then the
// users, then the configs, and last the word "Utilisateur". A blank author gives an empty text,
// which makes addSettlements() leave the line out.
QString resolveAuteurName(const QString &auteurText, const std::optional<QString> &token,
                          const std::optional<QString> &userId, const std::optional<QString> &userName)
{
    const QString auteur = auteurText.trimmed();
    if (auteur.isEmpty())
        return QString();
    // The token is compared as well as the id because CreditReglement::store() writes the token
    // into `auteur`. Testing this first also answers for the signed-in user without opening a box.
    if ((userId && auteur == *userId) || (token && auteur == *token)) {
        const QString name = userName.value_or(QString()).trimmed();
        return statementNoName(name) ? QStringLiteral("Moi") : name;
    }
    if (auto users = Boxes::getUsers()) {
        for (const auto &user : users.value().values()) {
            // The stored author may be a uid, an auteur or a token, so a user matches on whichever
            // of the three is equal.
            if (!user || (user->uid.value_or(QString()) != auteur && user->auteur.value_or(QString()) != auteur
                          && user->token.value_or(QString()) != auteur))
                continue;
            const QString nom = user->nom.value_or(QString()).trimmed();
            if (!statementNoName(nom))
                return nom;
            const QString phone = user->telephone.value_or(QString()).trimmed();
            if (!phone.isEmpty())
                return phone;
            // The first matching user ends the search even when it has neither name nor phone; the
            // configs are tried next.
            break;
        }
    } else {
        // When the users cannot be opened the general word is returned at once, without trying the
        // configs.
        return QStringLiteral("Utilisateur");
    }
    if (auto configs = Boxes::getConfigs()) {
        for (const auto &config : configs.value().values()) {
            // Unlike users, a config is matched on its uid alone.
            if (!config || config->uid.value_or(QString()) != auteur)
                continue;
            const QString nom = config->nom.value_or(QString()).trimmed();
            if (!statementNoName(nom))
                return nom;
            break;
        }
    }
    return QStringLiteral("Utilisateur");
}

Data gather(const QVariantMap &client, const QDateTime &issued)
{
    Data data;
    // The shop name always has something to print, while a missing phone or address stays empty
    // and addShop() drops its line.
    data.shopName = CurrentSession::shopName().value_or(QStringLiteral("Boutique"));
    data.shopPhone = CurrentSession::shopPhone().value_or(QString());
    data.shopAddress = CurrentSession::shopAddress().value_or(QString());
    data.customerName = customerName(client);
    data.customerPhone = client.value(QStringLiteral("telephone")).toString();
    // Two ids are kept: customerId, possibly empty, is used to look records up, and
    // customerDisplayId is what is printed and put in the file name, with "UNKNOWN" when the
    // customer has no uid.
    const bool hasUid = client.contains(QStringLiteral("uid")) && !client.value(QStringLiteral("uid")).isNull();
    data.customerId = client.value(QStringLiteral("uid")).toString();
    data.customerDisplayId = hasUid ? data.customerId : QStringLiteral("UNKNOWN");
    // Read once and kept, so that statementNumber() and filePath() agree however much later they
    // are called.
    data.statementMs = Clock::millis();
    data.issued = issued;

    // The three totals come from CreditBalance and are not added up from the cards below. The
    // first uses the same function as the one that decides a full settlement in
    // CreditReglement::store().
    data.totalCredit = CreditBalance::detteBruteDepuisVentes(data.customerId);
    data.amountPaid = CreditBalance::sumReglementsOuverts(data.customerId);
    data.remaining = CreditBalance::resteAPayer(data.customerId);

    // Lines by sale and products by id, read once for every card.
    QHash<QString, QList<std::shared_ptr<AllItem>>> linesBySale;
    // Grouping the lines by sale first avoids going through all the items again for each sale. If
    // the box cannot be opened the map stays empty and the cards are printed without lines.
    if (auto items = Boxes::getItems()) {
        for (const auto &item : items.value().values())
            if (item)
                linesBySale[item->vid.value_or(QString())].append(item);
    }
    QHash<QString, std::shared_ptr<AllProduct>> products;
    if (auto box = Boxes::getProducts()) {
        // When two products share a pid, the first one met is kept.
        for (const auto &product : box.value().values())
            if (product && !products.contains(product->pid.value_or(QString())))
                products.insert(product->pid.value_or(QString()), product);
    }

    if (auto ventes = Boxes::getVentes()) {
        // The list is held in a local so that both reverse iterators belong to the same one.
        const auto all = ventes.value().values();
        // Walking backwards puts the last sales of the box first on the paper.
        for (auto it = all.crbegin(); it != all.crend(); ++it) {
            const auto &vente = *it;
            // Only sales still of type "2" are shown; one turned to "1" by a full settlement no
            // longer appears.
            if (!vente || vente->type.value_or(QString()) != QLatin1String("2") || vente->client.value_or(QString()) != data.customerId)
                continue;
            CreditCard card{vente, {}};
            // An unknown sale id gives an empty list, so the card then has its date and no lines.
            for (const auto &item : linesBySale.value(vente->vid.value_or(QString()))) {
                Line line;
                line.name = item->nom.value_or(QString());
                line.prix = item->prix.value_or(QString());
                const auto product = products.value(item->pid.value_or(QString()));
                // The name kept on the line wins over the product's own. "Produit" is used only
                // when the line has no name and its product is not found.
                if (line.name.isEmpty())
                    line.name = product ? product->nom.value_or(QString()) : QStringLiteral("Produit");
                if (product)
                    line.reference = product->upcean.value_or(QString());
                card.lines.append(line);
            }
            data.credits.append(card);
        }
    }
    Log::write(QStringLiteral("DEBUG PDF: Nombre de crédits trouvés: %1").arg(data.credits.size()));
    for (int i = 0; i < data.credits.size(); ++i) {
        const auto &vente = data.credits.at(i).vente;
        Log::write(QStringLiteral("DEBUG PDF: Crédit %1 - vid: %2, montant: %3")
                       .arg(i)
                       .arg(vente->vid.value_or(QString()), vente->montant.value_or(QString())));
    }

    // The identity of the signed-in user is read once, before the loop, since it is the same for
    // each settlement.
    const auto token = CurrentSession::token();
    auto userId = CurrentSession::uid();
    // Without a uid the token takes its place, so the author test in resolveAuteurName() still has
    // a value to compare.
    if (!userId)
        userId = token;
    auto userName = CurrentSession::userNom();
    if (!userName)
        userName = CurrentSession::userName();
    if (auto reglements = Boxes::getReglements()) {
        const auto all = reglements.value().values();
        for (auto it = all.crbegin(); it != all.crend(); ++it) {
            const auto &reglement = *it;
            // Only settlements marked "0" are listed. One closed with its debt carries "1", and
            // one with no mark at all reads as empty; both are left out.
            if (!reglement || reglement->client.value_or(QString()) != data.customerId
                || reglement->regled.value_or(QString()) != QLatin1String("0"))
                continue;
            const QString auteur = reglement->auteur.value_or(QString());
            data.settlements.append(
                SettlementCard{reglement, auteur.isEmpty() ? QString() : resolveAuteurName(auteur, token, userId, userName)});
        }
    }
    return data;
}

QString statementNumber(const Data &data)
{
    // The last six digits of the time stamp end the number: customer "C12" at 1700000123456 gives
    // "CR-C12-123456".
    return QStringLiteral("CR-") + data.customerDisplayId + QLatin1Char('-') + QString::number(data.statementMs).right(6);
}

namespace credit_statement {

void addShop(PdfDocument &doc, const Data &data)
{
    // The sum mirrors the drawing: 14 above, 30 for the name, 20 for the phone, 17 for the address
    // and 14 below, so 95 with both and 58 with neither. The 20 added to the block is the gap
    // under the box.
    const double shopHeight = 14 + 30 + (data.shopPhone.isEmpty() ? 0 : 20) + (data.shopAddress.isEmpty() ? 0 : 17) + 14;
    doc.addBlock(shopHeight + 20, [data, shopHeight](QPainter &p, const QRectF &area) {
        const QRectF box(area.left(), area.top(), area.width(), shopHeight);
        statementBox(p, box, statementLightBlue, statementBlue, 8);
        double y = box.top() + 14;
        statementText(p, QRectF(box.left() + 10, y, box.width() - 20, 30), data.shopName, 22, true, statementDarkBlue, Qt::AlignCenter);
        y += 30;
        if (!data.shopPhone.isEmpty()) {
            statementText(p, QRectF(box.left() + 10, y, box.width() - 20, 20), data.shopPhone, 13, false, statementGrey, Qt::AlignCenter);
            y += 20;
        }
        if (!data.shopAddress.isEmpty())
            statementText(p, QRectF(box.left() + 10, y, box.width() - 20, 17), data.shopAddress, 11, false, statementGrey, Qt::AlignCenter);
    });
}

void addTitle(PdfDocument &doc)
{
    doc.addBlock(38 + 16, [](QPainter &p, const QRectF &area) {
        const QRectF band(area.left(), area.top(), area.width(), 38);
        // Fill and border share one colour, so the band shows no outline.
        statementBox(p, band, statementOrange, statementOrange, 6);
        statementText(p, band, QStringLiteral("REÇU DE CRÉDIT"), 18, true, AppTheme::printColor(PrintRole::Paper), Qt::AlignCenter);
    });
}

void addDateAndNumber(PdfDocument &doc, const Data &data)
{
    // Both texts are made before the block is added, so the painter carries two strings and not
    // the whole Data.
    const QString issued = data.issued.toString(QStringLiteral("dd-MM-yyyy ")) + QLatin1Char(' ') + data.issued.toString(QStringLiteral("HH:mm"));
    const QString number = statementNumber(data);
    doc.addBlock(56 + 16, [issued, number](QPainter &p, const QRectF &area) {
        const QRectF box(area.left(), area.top(), area.width(), 56);
        statementBox(p, box, statementLightGrey, statementBorderGrey);
        // The two rows of 20 with 8 above and 8 below make the 56 of the box.
        const QRectF row1(box.left() + 12, box.top() + 8, box.width() - 24, 20);
        const QRectF row2(box.left() + 12, box.top() + 28, box.width() - 24, 20);
        statementText(p, row1, QStringLiteral("Date d'émission:"), 11, false, statementGrey);
        // Label and value share one rectangle, one aligned left and the other right, so the value
        // needs no measured position.
        statementText(p, row1, issued, 11, true, statementDarkGrey, Qt::AlignRight | Qt::AlignVCenter);
        statementText(p, row2, QStringLiteral("N° de reçu:"), 11, false, statementGrey);
        statementText(p, row2, number, 11, true, statementBlue, Qt::AlignRight | Qt::AlignVCenter);
    });
}

void addCustomer(PdfDocument &doc, const Data &data)
{
    // 12 above, 20 and 8 for the title with its rule, 20 for each row and 10 below: 110 with a
    // phone, 90 without. The 22 and 6 added to y while drawing are the same 28 as the title's 20
    // and 8.
    const double customerHeight = 12 + 20 + 8 + 20 + 20 + (data.customerPhone.isEmpty() ? 0 : 20) + 10;
    doc.addBlock(customerHeight + 16, [data, customerHeight](QPainter &p, const QRectF &area) {
        const QRectF box(area.left(), area.top(), area.width(), customerHeight);
        statementBox(p, box, statementLightBlue, statementBlue);
        const double left = box.left() + 12, width = box.width() - 24;
        double y = box.top() + 12;
        statementText(p, QRectF(left, y, width, 20), QStringLiteral("INFORMATIONS CLIENT"), 13, true, statementBlue);
        y += 22;
        // The pen has to be set after the title, because statementText() leaves its own colour on
        // the painter.
        p.setPen(QPen(statementBlue, 0.8));
        p.drawLine(QPointF(left, y), QPointF(left + width, y));
        y += 6;
        // Draws one label and its value, then moves y down a row, so the order of the calls is the
        // order on paper. The label is measured in the size it is drawn in, so the value starts 2
        // units after it.
        auto row = [&](const QString &label, const QString &value, double size, const QColor &colour) {
            const QFont labelFont = PdfDocument::font(11);
            const double labelWidth = QFontMetricsF(labelFont).horizontalAdvance(label) + 2;
            statementText(p, QRectF(left, y, labelWidth, 20), label, 11, false, statementGrey);
            statementText(p, QRectF(left + labelWidth, y, width - labelWidth, 20), value, size, true, colour);
            y += 20;
        };
        row(QStringLiteral("Nom: "), data.customerName, 12, statementDarkGrey);
        row(QStringLiteral("Référence: "), data.customerDisplayId, 11, statementBlue);
        if (!data.customerPhone.isEmpty())
            row(QStringLiteral("Téléphone: "), data.customerPhone, 12, statementDarkGrey);
    });
}

// A section's chip and its count ("Total: 2 crédits").
void addHeading(PdfDocument &doc, const QString &label, const QColor &colour, const QColor &ground, qsizetype n,
                const QString &noun)
{
    // The noun takes its "s" from two upwards: 1 gives "Total: 1 crédit". Both callers return
    // early on an empty list, so zero is not printed.
    const QString count = QStringLiteral("Total: %1 %2%3").arg(n).arg(noun, n >= 2 ? QStringLiteral("s") : QString());
    doc.addBlock(28 + 8, [label, colour, ground, count](QPainter &p, const QRectF &area) {
        const QFont font = PdfDocument::font(15, true);
        // The chip follows the width of its label with 12 on each side, and the count gets what is
        // left of the row.
        const double w = QFontMetricsF(font).horizontalAdvance(label) + 24;
        const QRectF chipRect(area.left(), area.top(), w, 28);
        statementBox(p, chipRect, ground, ground, 6);
        statementText(p, chipRect, label, 15, true, colour, Qt::AlignCenter);
        statementText(p, QRectF(area.left() + w, area.top(), area.width() - w, 28), count, 11, false, statementGrey,
                      Qt::AlignRight | Qt::AlignVCenter, true);
    });
}

// The credits, one card each.
void addCredits(PdfDocument &doc, const Data &data, const std::shared_ptr<DazozFormat> &format)
{
    // Without credits the heading is left out too, so no empty section is printed.
    if (data.credits.isEmpty())
        return;
    const qsizetype n = data.credits.size();
    addHeading(doc, QStringLiteral("CRÉDITS"), statementRed, statementLightRed, n, QStringLiteral("crédit"));
    for (qsizetype i = 0; i < n; ++i) {
        const CreditCard card = data.credits.at(i);
        // Must match the steps of the painter below. With one plain line and one with a reference:
        // 36 + (26 + 8) + (38 + 8) + 4 = 120.
        double cardHeight = 10 + 20 + 6;
        for (const Line &line : card.lines)
            cardHeight += (line.reference.isEmpty() ? 26 : 38) + 8;
        cardHeight += 4;
        // The last card leaves a wider gap, which sets the section apart from what follows.
        const double gap = i + 1 == n ? 16 : 12;
        // The painter shares ownership of the formatter, which therefore lives as long as a block
        // may still need it.
        doc.addBlock(cardHeight + gap, [card, cardHeight, format](QPainter &p, const QRectF &area) {
            const QRectF box(area.left(), area.top(), area.width(), cardHeight);
            statementBox(p, box, statementLightRed, statementRed);
            const double left = box.left() + 10, width = box.width() - 20;
            double y = box.top() + 10;
            statementText(p, QRectF(left, y, width, 20), statementDay(card.vente->date.value_or(QString())), 12, true,
                          statementRed);
            y += 26;
            for (const Line &line : card.lines) {
                // The same rule as in the height sum: a line with a reference is taller. Changing
                // one without the other would push the rows past the border of the card.
                const double h = line.reference.isEmpty() ? 26 : 38;
                const QRectF row(left, y, width, h);
                statementBox(p, row, AppTheme::printColor(PrintRole::Paper), statementBorderGrey, 4);
                const QString price = (*format)(line.prix) + QStringLiteral(" F");
                // The price is measured first and the name gets the rest of the row. The 24 taken
                // off is 8 at the left, 8 between the two and 8 at the right, so a long name is
                // cut before it reaches the price.
                const double priceWidth = QFontMetricsF(PdfDocument::font(11, true)).horizontalAdvance(price) + 4;
                statementText(p, QRectF(left + 8, y + 4, width - 24 - priceWidth, 18), line.name, 11, true,
                              statementDarkGrey);
                if (!line.reference.isEmpty())
                    statementText(p, QRectF(left + 8, y + 22, width - 24 - priceWidth, 12),
                                  QStringLiteral("Réf: ") + line.reference, 9, false, statementGrey);
                // The price rectangle is as tall as the row, which centres it with or without a
                // reference.
                statementText(p, QRectF(left + width - 8 - priceWidth, y, priceWidth, h), price, 11, true,
                              statementDarkGrey, Qt::AlignRight | Qt::AlignVCenter);
                y += h + 8;
            }
        });
    }
}

// The open settlements.
void addSettlements(PdfDocument &doc, const Data &data, const std::shared_ptr<DazozFormat> &format)
{
    if (data.settlements.isEmpty())
        return;
    const qsizetype n = data.settlements.size();
    addHeading(doc, QStringLiteral("RÈGLEMENTS"), statementGreen, statementLightGreen, n, QStringLiteral("règlement"));
    for (const SettlementCard &card : data.settlements) {
        // 18, 15 and 13 are the date, time and number lines, with 10 above and below: 66 in all. A
        // known author adds 8 around a rule and 14 of text, which makes 88.
        const double cardHeight = 10 + 18 + 15 + 13 + (card.auteurName.isEmpty() ? 0 : 8 + 14) + 10;
        doc.addBlock(cardHeight + 10, [card, cardHeight, format](QPainter &p, const QRectF &area) {
            const QRectF box(area.left(), area.top(), area.width(), cardHeight);
            statementBox(p, box, statementLightGreen, statementGreen);
            const double left = box.left() + 10, width = box.width() - 20;
            const QString date = card.reglement->date.value_or(QString());
            double y = box.top() + 10;
            // The texts on the left keep to half the width, which leaves the other half to the
            // amount.
            statementText(p, QRectF(left, y, width / 2, 18), statementDay(date), 11, true, statementDarkGrey);
            statementText(p, QRectF(left, y + 18, width / 2, 15), statementTime(date), 10, false, statementGrey);
            statementText(p, QRectF(left, y + 33, width / 2, 13),
                          QStringLiteral("N°: ") + card.reglement->rid.value_or(QString()), 9, false, statementGrey);
            const QString amount = (*format)(card.reglement->montant.value_or(QString())) + QStringLiteral(" F");
            const double chipWidth = QFontMetricsF(PdfDocument::font(12, true)).horizontalAdvance(amount) + 24;
            // The chip is placed from the right edge, so it grows to the left as the amount gets
            // longer.
            const QRectF chip(left + width - chipWidth, y + 8, chipWidth, 26);
            statementBox(p, chip, AppTheme::printColor(PrintRole::Paper), statementGreen, 12);
            statementText(p, chip, amount, 12, true, statementGreen, Qt::AlignCenter);
            // Moves past the three lines on the left, 18 + 15 + 13, to where the author's part
            // begins.
            y += 46;
            if (!card.auteurName.isEmpty()) {
                y += 4;
                p.setPen(QPen(statementGreen, 0.5));
                p.drawLine(QPointF(left, y), QPointF(left + width, y));
                y += 4;
                const QString label = QStringLiteral("Enregistré par: ");
                const double lw = QFontMetricsF(PdfDocument::font(9)).horizontalAdvance(label) + 2;
                statementText(p, QRectF(left, y, lw, 14), label, 9, false, statementGrey);
                statementText(p, QRectF(left + lw, y, width - lw, 14), card.auteurName, 9, true, statementDarkGrey);
            }
        });
    }
}

void addSummary(PdfDocument &doc, const Data &data, DazozFormat &format)
{
    // The amounts become text here, so the painter does not hold on to `format`, which is only a
    // reference.
    const QString total = statementMoney(format, data.totalCredit);
    const QString paid = statementMoney(format, data.amountPaid);
    const QString remaining = statementMoney(format, data.remaining);
    doc.addBlock(20 + 150, [total, paid, remaining](QPainter &p, const QRectF &area) {
        // The 20 lies above the box here, not below it as in the other framed blocks.
        const QRectF box(area.left(), area.top() + 20, area.width(), 150);
        statementBox(p, box, statementLightOrange, statementOrange, 8);
        const double left = box.left() + 14, width = box.width() - 28;
        double y = box.top() + 12;
        statementText(p, QRectF(left, y, width, 22), QStringLiteral("RÉSUMÉ GÉNÉRAL"), 15, true, statementOrange);
        y += 26;
        p.setPen(QPen(statementOrange, 1.2));
        p.drawLine(QPointF(left, y), QPointF(left + width, y));
        y += 8;
        // The title and its rule use 12 + 26 + 8 = 46, so this inner box of 94 ends at 140 and
        // leaves 10 of the 150 below it.
        const QRectF inner(left, y, width, 94);
        statementBox(p, inner, AppTheme::printColor(PrintRole::Paper), statementBorderGrey, 6);
        auto row = [&](int index, const QString &label, double labelSize, const QColor &labelColour, const QString &value,
                       double valueSize, const QColor &valueColour) {
            // Rows start every 30 units, at 4, 34 and 64, and are 28 high, so the last ends at 92
            // inside the 94.
            const QRectF r(inner.left() + 12, inner.top() + 4 + index * 30, inner.width() - 24, 28);
            statementText(p, r, label, labelSize, index == 2, labelColour);
            statementText(p, r, value, valueSize, true, valueColour, Qt::AlignRight | Qt::AlignVCenter);
            // A divider follows the first two rows only; the third is the last and is the one with
            // a bold label.
            if (index < 2) {
                p.setPen(QPen(statementBorderGrey, 0.5));
                p.drawLine(QPointF(r.left(), r.bottom() + 1), QPointF(r.right(), r.bottom() + 1));
            }
        };
        row(0, QStringLiteral("Total crédit:"), 12, statementGrey, total, 13, statementDarkGrey);
        row(1, QStringLiteral("Montant versé:"), 12, statementGrey, paid, 13, statementGreen);
        row(2, QStringLiteral("Reste à payer:"), 13, statementRed, remaining, 14, statementRed);
    });
}

void addClosing(PdfDocument &doc)
{
    // 20 of space, 1 for the rule, 12 of space and 22 for the text; the thanks start 13 below the
    // rule, which is the 1 and the 12.
    doc.addBlock(20 + 1 + 12 + 22, [](QPainter &p, const QRectF &area) {
        const double y = area.top() + 20;
        p.setPen(QPen(statementBorderGrey, 1));
        p.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
        statementText(p, QRectF(area.left(), y + 13, area.width(), 20), QStringLiteral("Merci de votre confiance !"), 12, true,
                      statementGrey, Qt::AlignCenter, true);
    });
}

} // namespace credit_statement

PdfDocument document(const Data &data)
{
    PdfDocument doc = PdfDocument::a4(40);
    doc.setTitle(QStringLiteral("REÇU DE CRÉDIT"));
    // One formatter serves the whole document. It is shared with the card painters, while
    // addSummary() needs it only during its own call.
    auto format = std::make_shared<DazozFormat>();
    credit_statement::addShop(doc, data);
    credit_statement::addTitle(doc);
    credit_statement::addDateAndNumber(doc, data);
    credit_statement::addCustomer(doc, data);
    credit_statement::addCredits(doc, data, format);
    credit_statement::addSettlements(doc, data, format);
    credit_statement::addSummary(doc, data, *format);
    credit_statement::addClosing(doc);
    return doc;
}

QString filePath(const Data &data)
{
    // The time stamp gives each newly gathered statement a name of its own, while calling this
    // again on the same Data gives the same path. The id comes from customer data, so the name
    // goes through SafeFileName with the data folder and a plain name beside it.
    return SafeFileName::inside(Settings::instance().dataDir(),
                                QStringLiteral("recu_credit_%1_%2.pdf").arg(data.customerDisplayId).arg(data.statementMs),
                                QStringLiteral("recu_credit.pdf"));
}

// Builds the name of the shared file from the customer's name alone, without the id or the time
// stamp used in filePath().
QString sharedFileName(const QString &customerName)
{
    QString cleaned;
    cleaned.reserve(customerName.size());
    for (const QChar c : customerName) {
        const ushort u = c.unicode();
        // Plain ASCII letters, digits, "_" and "-" are kept, and each other UTF-16 unit becomes
        // one "_", accented letters included. "Café 2" gives "releve_credit_Caf__2.pdf", so the
        // cleaned name keeps the length reserved for it.
        const bool keep = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '-';
        cleaned.append(keep ? c : QLatin1Char('_'));
    }
    return QStringLiteral("releve_credit_") + cleaned + QStringLiteral(".pdf");
}

} // namespace CreditStatement
