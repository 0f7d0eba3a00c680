/*
 * Turns a sale into a receipt PDF and saves or names the resulting ticket. There are two paths:
 * buildRecuPdfBytes reads the live AchatState and lays out a 58 or 80 mm roll, while
 * gatherWiredReceipt first copies the sale into a WiredReceipt and buildWiredPdfBytes then draws a
 * 72 mm roll from that copy alone. Both describe the page through ReceiptLayout, which measures a
 * block, reserves its height in the PdfDocument and hands over a callback that paints it, so
 * measuring and painting have to agree. Blocks appear in the order they are added, and toPdf comes
 * last. The wired path also changes the state: it may load the lines and it applies the resolved
 * payment link.
 */
#include "crm/achat/achat_documents.h"

#include "common/session/feature_switches.h"
#include "common/session/session.h"
#include "core/dates/clock.h"
#include "core/money/money.h"
#include "crm/achat/achat_payment.h"
#include "crm/achat/achat_state.h"
#include "models/boxes.h"
#include "money/payment_modes.h"
#include "money/sale_money.h"
#include "platform/barcode/barcode_image.h"
#include "platform/log.h"
#include "platform/own_files/own_files.h"
#include "platform/pdf/pdf_document.h"
#include "platform/preferences.h"
#include "platform/settings.h"
#include "platform/share/safe_file_name.h"
#include "services/printer/bluetooth_printer_service.h"
#include "ui/app_theme.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QSet>
#include <cmath>

namespace AchatDocuments {

namespace {

// Text measured at 72 dots per inch: one unit is one point, as on the page.
// No ligatures: "fi" stays two letters, so the receipt's text reads back
// (and searches) as written.
QFont receiptFont(double size, bool bold)
{
    QFont font = PdfDocument::font(size, bold);
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

// The metrics need a device with the page's resolution, or heights would follow the screen's. 72
// dots per inch is 72 / 0.0254, about 2835 dots per metre. One pixel is enough since nothing is
// drawn on it, and the static image is made once and shared by later calls.
QFontMetricsF receiptMetrics(const QFont &font)
{
    static QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32);
        image.setDotsPerMeterX(2835);
        image.setDotsPerMeterY(2835);
        return image;
    }();
    return QFontMetricsF(font, &device);
}

// Filled by position in braces throughout this file, so the order of the fields matters: {name, 9,
// true} sets text, size and bold and leaves the colour black. A new field belongs at the end.
struct ReceiptText
{
    QString text;
    double size = 8;
    bool bold = false;
    QColor colour = AppTheme::documentInk(DocumentInk::Black);
};

// Blocks of a roll receipt: texts, gaps, dividers and two-column rows.
class ReceiptLayout
{
public:
    // Keeps a reference, not a copy: the document must be declared before the layout and outlive
    // it.
    explicit ReceiptLayout(PdfDocument &document) : m_doc(document) {}

    double width() const { return m_doc.contentWidth(); }

    void gap(double height) { m_doc.addBlock(height, {}); }

    // Height in points of the text once wrapped to the width, rounded up so the last line is not
    // clipped. The builders use it to reserve space and the callbacks use it again to place texts.
    static double textHeight(const ReceiptText &t, double width)
    {
        const QFont font = receiptFont(t.size, t.bold);
        // The 1e6 height leaves the wrapping free to run as long as it needs, and the width is
        // held to at least 1. An empty text is measured as a space, so it still takes up one line
        // rather than no height.
        const QRectF bounds = receiptMetrics(font).boundingRect(QRectF(0, 0, std::max(width, 1.0), 1e6),
                                                                Qt::TextWordWrap, t.text.isEmpty() ? QStringLiteral(" ") : t.text);
        return std::ceil(bounds.height());
    }

    // Must use the same font and word wrap as textHeight; if one changes without the other, texts
    // overrun the height reserved for them. Sets font and pen itself, so callers need not restore
    // the painter between texts.
    static void paintText(QPainter &painter, const QRectF &area, const ReceiptText &t, Qt::Alignment align)
    {
        painter.setFont(receiptFont(t.size, t.bold));
        painter.setPen(t.colour);
        painter.drawText(area, int(align | Qt::AlignTop | Qt::TextWordWrap), t.text);
    }

    void text(const ReceiptText &t, Qt::Alignment align = Qt::AlignHCenter)
    {
        const double h = textHeight(t, width());
        // The text is captured by copy because the callback outlives this call and the caller's
        // temporaries.
        m_doc.addBlock(h, [t, align](QPainter &painter, const QRectF &area) { paintText(painter, area, t, align); });
    }

    // The writer's default divider: 16 points high, a 1 point line across.
    void divider()
    {
        m_doc.addBlock(16, [](QPainter &painter, const QRectF &area) {
            painter.setPen(QPen(AppTheme::documentInk(DocumentInk::Black), 1));
            const double y = area.top() + area.height() / 2;
            painter.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
        });
    }

    // Left lines stacked against the left edge, right lines against the right.
    void row(const QList<ReceiptText> &left, const QList<ReceiptText> &right, double innerGap = 0)
    {
        // Both stacks are measured and painted over the full content width and kept apart by their
        // alignment alone, so a left text and the right text beside it have to be short enough to
        // share the line.
        const double half = width();
        // The gap goes between texts, not before the first: three texts of 12 points with a gap of
        // 2 take 12 + 2 + 12 + 2 + 12 = 40. The taller stack then sets the height of the row.
        auto stackHeight = [half, innerGap](const QList<ReceiptText> &texts) {
            double h = 0;
            for (int i = 0; i < texts.size(); ++i)
                h += textHeight(texts[i], half) + (i > 0 ? innerGap : 0);
            return h;
        };
        const double h = std::max(stackHeight(left), stackHeight(right));
        m_doc.addBlock(h, [left, right, half, innerGap](QPainter &painter, const QRectF &area) {
            // Walks the stack with the same heights and gaps as stackHeight, so the last text ends
            // within the reserved block. The shorter stack starts at the top and leaves its blank
            // space below.
            auto paintStack = [&](const QList<ReceiptText> &texts, Qt::Alignment align) {
                double y = area.top();
                for (int i = 0; i < texts.size(); ++i) {
                    if (i > 0)
                        y += innerGap;
                    const double th = textHeight(texts[i], half);
                    paintText(painter, QRectF(area.left(), y, area.width(), th), texts[i], align);
                    y += th;
                }
            };
            paintStack(left, Qt::AlignLeft);
            paintStack(right, Qt::AlignRight);
        });
    }

    // The block takes the full side in height whatever the picture's shape. Bytes that do not
    // decode leave that space blank instead of failing the document.
    void image(const QByteArray &bytes, double side)
    {
        const QImage picture = QImage::fromData(bytes);
        m_doc.addBlock(side, [picture, side](QPainter &painter, const QRectF &area) {
            if (picture.isNull())
                return;
            // Fits the picture in the square without distorting it, then centres it both ways: a
            // 200 x 100 picture with a side of 80 is drawn 80 x 40, starting 20 points below the
            // top of the block.
            const QSizeF fitted = QSizeF(picture.size()).scaled(QSizeF(side, side), Qt::KeepAspectRatio);
            const QRectF target(area.center().x() - fitted.width() / 2, area.top() + (side - fitted.height()) / 2,
                                fitted.width(), fitted.height());
            painter.drawImage(target, picture);
        });
    }

    PdfDocument &document() { return m_doc; }

private:
    PdfDocument &m_doc;
};

QString money(qint64 amount)
{
    DazozFormat format;
    return format(amount);
}

// The callers keep three characters fewer than the limit to leave room for the dots: with 24 and
// 21, a text of 25 characters becomes 21 plus "...", 24 in all, while one of exactly 24 stays
// whole.
QString cutText(const QString &text, int longerThan, int keep)
{
    return text.size() > longerThan ? text.left(keep) + QStringLiteral("...") : text;
}

} // namespace

// Scans the whole items box for the sale's lines and keeps the first of those that look alike.
// Without a box the result is an empty list and a count of 0. `found` may be null when the caller
// does not need the count.
QList<std::shared_ptr<AllItem>> distinctSaleLines(const QString &vid, int *found)
{
    QList<std::shared_ptr<AllItem>> out;
    if (found)
        *found = 0;
    const auto box = Boxes::getItems();
    if (!box)
        return out;
    QSet<QString> seen;
    for (const std::shared_ptr<AllItem> &line : box.value().values()) {
        if (!line || line->vid != vid)
            continue;
        // Counted before duplicates are dropped: three stored lines of which two are alike give a
        // count of 3 and a list of 2.
        if (found)
            ++*found;
        // Two lines are the same when sale, product, name, quantity and price all match as text.
        // Quantities written "1" and "1.0" therefore stay two lines, while a missing field equals
        // an empty one.
        const QString signature = QStringList{line->vid.value_or(QString()), line->pid.value_or(QString()),
                                              line->nom.value_or(QString()), line->quant.value_or(QString()),
                                              line->prix.value_or(QString())}
                                      .join(QLatin1Char('_'));
        if (seen.contains(signature))
            continue;
        seen.insert(signature);
        out.append(line);
    }
    return out;
}

// Whole quantities lose their decimals and others keep one: 2.0 gives "2", 1.5 gives "1.5" and
// 1.26 gives "1.3". This affects the printed text alone; line totals are worked out from the
// unrounded quantity.
QString quantityText(double quantity)
{
    if (quantity == std::floor(quantity))
        return QString::number(qint64(quantity));
    return QString::number(quantity, 'f', 1);
}

// The state's own 58 mm choice wins. Otherwise the printer decides, but only while connected: the
// paper size of a disconnected one is ignored and the receipt falls back to 80 mm.
bool recuIs58(const AchatState &state)
{
    if (state.paper58())
        return true;
    const BluetoothPrinterService &printer = state.printer();
    return printer.isConnected() && printer.paperSize() == PaperSize::mm58;
}

namespace achat_documents {

// A roll of 58 mm takes smaller texts than one of 80 mm.
struct RecuSizes {
    // Besides the text sizes, this flag makes the parts below shorten long names and stack on
    // separate lines what an 80 mm roll shows in two columns.
    bool is58;
    double title, body, small, heading;

    explicit RecuSizes(bool narrow)
        : is58(narrow), title(narrow ? 14 : 16), body(narrow ? 9 : 10), small(narrow ? 8 : 9), heading(narrow ? 10 : 11)
    {}
};

void recuShop(ReceiptLayout &page, const AchatState &state, const RecuSizes &size)
{
    // The fallback name covers an absent name, not one stored empty. An empty phone or address
    // leaves no line, and the address takes its own small gap with it.
    const QString shopName = state.shopName().value_or(QStringLiteral("Boutique"));
    const QString phone = state.shopPhone().value_or(QString());
    const QString address = state.shopAddress().value_or(QString());
    page.text({shopName, size.title, true});
    page.gap(4);
    if (!phone.isEmpty())
        page.text({phone, size.small});
    if (!address.isEmpty()) {
        page.gap(2);
        page.text({size.is58 ? cutText(address, 24, 21) : address, size.small});
    }
    page.gap(8), page.divider(), page.gap(6);
}

void recuSale(ReceiptLayout &page, AchatState &state, const AchatTotals::Result &r, const RecuSizes &size)
{
    const QDateTime when = state.dateTimeOfSale(state.sale());
    const QString date = QStringLiteral("Date: ") + when.toString(state.dates.displayDateFormat);
    const QString time = QStringLiteral("Heure: ") + when.toString(state.dates.timeFormat);
    // On the narrow roll the date, time and number go one under the other, because the columns of
    // a row share a single width and would meet in the middle.
    if (size.is58) {
        page.text({date, size.body}, Qt::AlignLeft);
        page.gap(2);
        page.text({time, size.body}, Qt::AlignLeft);
        page.gap(2);
        page.text({QStringLiteral("Reçu N°: ") + r.vid, size.body, true}, Qt::AlignLeft);
    } else {
        page.row({{date, size.body}, {time, size.body}}, {{QStringLiteral("Reçu N°"), size.body}, {r.vid, 11, true}},
                 2);
    }
    if (!r.nom.isEmpty()) {
        page.gap(4);
        page.text({QStringLiteral("Client: ") + (size.is58 ? cutText(r.nom, 20, 17) : r.nom), size.body});
    }
    if (const QString due = state.dueDateText(); !due.isEmpty()) {
        page.gap(2);
        page.text({due, size.body, true});
    }
    page.gap(8), page.divider(), page.gap(6);
    page.text({QStringLiteral("ARTICLES"), size.heading, true});
    page.gap(4);
}

void recuLines(ReceiptLayout &page, AchatState &state, const RecuSizes &size)
{
    const QColor modelBlue = AppTheme::documentInk(DocumentInk::Detail);
    for (const std::shared_ptr<AllItem> &line : state.lines()) {
        if (!line)
            continue;
        const QString pid = line->pid.value_or(QString());
        // The product is needed just for its modele and marque. A line with no product id, or
        // whose product is not found, still prints its name, quantity and total.
        const std::shared_ptr<AllProduct> product = pid.isEmpty() ? nullptr : state.productFor(pid);
        if (product) {
            if (!product->modele.value_or(QString()).isEmpty())
                page.text({*product->modele, size.body - 2, true, modelBlue}, Qt::AlignLeft);
            if (!product->marque.value_or(QString()).isEmpty())
                page.text({*product->marque, size.body - 2, true, modelBlue}, Qt::AlignLeft);
        }
        const QString name = line->nom.value_or(QString());
        page.text({size.is58 ? cutText(name, 20, 17) : name, size.body, true}, Qt::AlignLeft);
        page.gap(2);
        // A price that does not read counts 0 in the total, but the text at the left is formatted
        // from the stored price and quantity, not from these parsed numbers.
        const qint64 price = Money::readWhole(line->prix.value_or(QString())).value_or(0);
        // A quantity that does not read counts 0, as on the screen, rather
        // than losing the whole document.
        const double quantity = Money::readQuantity(line->quant.value_or(QString())).value_or(0.0);
        // Worked out per line for display: a price of 500 and a quantity of 1.5 give 750. The
        // totals box does not add these up; it takes its sums from the Result.
        const qint64 lineTotal = AchatTotals::roundAway(double(price) * quantity);
        DazozFormat format;
        const QString left = AchatState::formatQuantity(line->quant.value_or(QString())) + QStringLiteral(" x ")
                             + format(line->prix.value_or(QString())) + QStringLiteral("f");
        if (size.is58) {
            page.text({left, size.small}, Qt::AlignLeft);
            page.text({QStringLiteral("Total: ") + money(lineTotal) + QStringLiteral("f"), size.body, true},
                      Qt::AlignLeft);
        } else {
            page.row({{left, size.small}}, {{money(lineTotal) + QStringLiteral("f"), size.body, true}});
        }
        page.gap(6);
    }
    page.gap(8), page.divider(), page.gap(6);
}

// The totals box: rows, then the blue total band.
void recuTotals(PdfDocument &doc, ReceiptLayout &page, const AchatTotals::Result &r, const RecuSizes &size)
{
    const QColor labelGrey = AppTheme::printColor(PrintRole::SecondaryInk),
                 orange = AppTheme::printColor(PrintRole::Warning);
    // One line of the box. gapBefore is the space above it: 0 for the subtotal, which is always
    // first, and 4 for the optional rows after it.
    struct BoxRow
    {
        ReceiptText label, amount;
        double gapBefore = 0;
    };
    QList<BoxRow> rows;
    rows.append({{QStringLiteral("Sous-total"), size.body, false, labelGrey},
                 {money(r.linesSubtotal) + QStringLiteral(" XOF"), size.body, true},
                 0});
    // Discount, VAT and reduction get a row only above zero, so a plain sale shows just the
    // subtotal and the total. The amounts taken off are stored positive and given their minus sign
    // here.
    if (r.remise > 0)
        rows.append({{AchatTotals::remiseLabel(r), size.body, false, orange},
                     {QStringLiteral("-") + money(r.remise) + QStringLiteral(" XOF"), size.body, true, orange},
                     4});
    if (r.tvaEnabledInSaleFinal && r.tvaAmount > 0) {
        const double rate = Money::rateOf(r.tvaRateStr);
        rows.append({{Money::vatLabel(QStringLiteral("TVA"), QStringLiteral("%"), rate), size.body, false, labelGrey},
                     {money(r.tvaAmount) + QStringLiteral(" XOF"), size.body, true},
                     4});
    }
    if (r.reductionAmount > 0)
        rows.append({{QStringLiteral("Réduction"), size.body, false, orange},
                     {QStringLiteral("-") + money(r.reductionAmount) + QStringLiteral(" XOF"), size.body, true, orange},
                     4});
    const ReceiptText totalLabel{QStringLiteral("TOTAL"), size.heading, true, AppTheme::printColor(PrintRole::Paper)};
    const ReceiptText totalAmount{money(r.totalFinal) + QStringLiteral(" XOF"), size.heading, true,
                                  AppTheme::printColor(PrintRole::Paper)};
    // 8 points of padding on either side of the box. The band's texts lose another 10 on either
    // side, hence the inner - 20 below.
    const double inner = doc.contentWidth() - 16;
    double rowsHeight = 0;
    for (const BoxRow &row : rows)
        rowsHeight += row.gapBefore + std::max(ReceiptLayout::textHeight(row.label, inner), ReceiptLayout::textHeight(row.amount, inner));
    // The 12 is the 6 points above and below the band's text.
    const double bandHeight = ReceiptLayout::textHeight(totalLabel, inner - 20) + 12;
    // Padding above the rows, between rows and band, and under the band. Two rows of 12 points
    // with a gap of 4 make 28, a total text of 14 makes a band of 26, and the box is 8 + 28 + 8 +
    // 26 + 8 = 78.
    const double boxHeight = 8 + rowsHeight + 8 + bandHeight + 8;
    // The box is one block because its frame is painted first, behind rows and band. The callback
    // has to repeat the gaps and heights added up above: a change to a padding on one side only
    // would push the band out of the frame.
    doc.addBlock(boxHeight, [rows, totalLabel, totalAmount, inner, bandHeight](QPainter &painter, const QRectF &area) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(AppTheme::documentInk(DocumentInk::Line), 1));
        painter.setBrush(AppTheme::printColor(PrintRole::Shade));
        // The 1 point pen is centred on the outline, so the frame is drawn in by half a point to
        // keep the stroke inside the block.
        painter.drawRoundedRect(area.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        double y = area.top() + 8;
        for (const BoxRow &row : rows) {
            y += row.gapBefore;
            const double h = std::max(ReceiptLayout::textHeight(row.label, inner), ReceiptLayout::textHeight(row.amount, inner));
            const QRectF line(area.left() + 8, y, inner, h);
            ReceiptLayout::paintText(painter, line, row.label, Qt::AlignLeft);
            ReceiptLayout::paintText(painter, line, row.amount, Qt::AlignRight);
            y += h;
        }
        y += 8;
        const QRectF band(area.left() + 8, y, inner, bandHeight);
        // The band has no outline. paintText sets its own pen, so the texts after it still show.
        painter.setPen(Qt::NoPen);
        painter.setBrush(AppTheme::documentInk(DocumentInk::TotalBand));
        painter.drawRoundedRect(band, 10, 10);
        const QRectF text = band.adjusted(10, 6, -10, -6);
        ReceiptLayout::paintText(painter, text, totalLabel, Qt::AlignLeft);
        ReceiptLayout::paintText(painter, text, totalAmount, Qt::AlignRight);
    });
    page.gap(8), page.divider(), page.gap(6);
}

// What was received and the change (or what is still due), as the
// screen shows them; a barter shows its balance instead.
void recuReceived(ReceiptLayout &page, const AchatTotals::Result &r, const RecuSizes &size)
{
    // A barter, in whatever letter case, adds nothing here, not even the closing divider.
    if (r.mode.toLower() != QLatin1String("troc")) {
        // The title is both the printed label and the test for the colour: "Doit" gives the
        // warning colour, any other title the income colour. Rewording it where the totals are
        // made changes the colour here too.
        const bool due = r.rendoitTitre == QLatin1String("Doit");
        const QColor changeColour = AppTheme::printColor(due ? PrintRole::Warning : PrintRole::Income);
        page.row({{QStringLiteral("Montant reçu"), size.body}},
                 {{money(r.totalr) + QStringLiteral(" XOF"), size.body, true}});
        page.gap(2);
        page.row({{r.rendoitTitre, size.body, true, changeColour}},
                 {{money(r.rendoit) + QStringLiteral(" XOF"), size.body, true, changeColour}});
        page.gap(8), page.divider(), page.gap(6);
    }
}

// The payments: one line each when the sale lists them or names
// several modes.
void recuPayments(ReceiptLayout &page, const AchatTotals::Result &r, const RecuSizes &size)
{
    // A sale with several modes carries them in one text, separated by a comma, a bar or a plus.
    // The tests go from most to least specific: listed payments first, then a payer's share, then
    // the single mode, so a sale that lists its payments is printed from that list even when it
    // has a payer's share.
    const bool severalModes = r.mode.contains(QLatin1Char(',')) || r.mode.contains(QLatin1Char('|'))
                              || r.mode.contains(QLatin1Char('+'));
    if (severalModes || !r.paymentModes.isEmpty()) {
        for (const AchatTotals::PaymentLine &line : r.paymentLines) {
            page.text({PaymentModes::displayName(line.label) + QStringLiteral(" : ") + money(line.amount)
                           + QStringLiteral("f"),
                       size.small});
            page.gap(2);
        }
    } else if (r.payerShare >= 1) {
        // What the patient paid, then the scheme's share under its name.
        for (qsizetype i = 0; i < r.paymentLines.size(); ++i) {
            const AchatTotals::PaymentLine &line = r.paymentLines.at(i);
            // The heading goes in front of the first line only; the share after it stands alone
            // under its own name.
            page.text({(i == 0 ? QStringLiteral("Mode de paiement: ") : QString())
                           + PaymentModes::displayName(line.label) + QStringLiteral(" : ") + money(line.amount)
                           + QStringLiteral("f"),
                       size.small});
            page.gap(2);
        }
    } else {
        page.text({QStringLiteral("Mode de paiement: ") + PaymentModes::displayName(r.mainMode) + QStringLiteral(" : ")
                       + money(r.baseAmount) + QStringLiteral("f"),
                   size.small});
        // The second mode is read from the sale's cpar and mtc fields. An amount that does not
        // read counts 0 and prints no line.
        const qint64 complement = Money::readWhole(r.mtcText).value_or(0);
        if (SaleMoney::isSecondPaymentMode(r.cpar) && complement > 0) {
            page.gap(2);
            page.text(
                {PaymentModes::displayName(r.cpar) + QStringLiteral(" : ") + money(complement) + QStringLiteral("f"),
                 size.small});
        }
    }
}

void recuClosing(ReceiptLayout &page, AchatState &state, const RecuSizes &size)
{
    page.gap(12), page.divider(), page.gap(8);
    page.text(
        {QStringLiteral("Vous avez été servi par :"), size.small, false, AppTheme::documentInk(DocumentInk::Caption)});
    page.gap(2);
    const QString seller = state.getAuthorName(state.sale());
    page.text({seller.isEmpty() ? QStringLiteral("Non spécifié") : seller, size.body, true,
               AppTheme::documentInk(DocumentInk::Seller)});
    page.gap(8), page.divider(), page.gap(8);
    page.text({QStringLiteral("Merci de votre confiance !"), size.body, true});
    page.gap(4);
    page.text({QStringLiteral("A bientôt !"), size.small});
    // Blank paper after the last text: 150 points, about 53 mm.
    page.gap(150);
}

} // namespace achat_documents

// Returns nothing when the writer gives no bytes, and then fills `error` if the caller passed one;
// on success `error` is left untouched. Loads no lines itself: a state without lines gives a
// receipt with an empty article list.
std::optional<QByteArray> buildRecuPdfBytes(AchatState &state, QString *error)
{
    using namespace achat_documents;
    AchatTotals::Options options;
    options.readReturns = false;
    options.compareWithAmount = false;
    options.logs = false;
    options.tag = QStringLiteral("[Achat PDF]");
    // Worked out once and handed to the parts, so that the totals box, the received amount and the
    // payments print sums from the same reading of the sale.
    const AchatTotals::Result r = state.totals(options);

    const bool is58 = recuIs58(state);
    const int widthMm = is58 ? 58 : 80;
    Log::write(QStringLiteral("📏 [PDF] Dimensions calculées: %1mm (largeur)").arg(double(widthMm), 0, 'f', 1));
    Log::write(QStringLiteral("   - Nombre d'items: %1").arg(state.lines().size()));
    Log::write(QStringLiteral("   - Hauteur: auto (s'adapte au contenu)"));

    const RecuSizes size(is58);
    // The roll's width is in millimetres but its margin is in points, hence the conversion of the
    // 4 mm.
    PdfDocument doc = PdfDocument::roll(widthMm, 4 * pointsPerMm);
    doc.setTitle(QStringLiteral("Reçu ") + r.vid);
    ReceiptLayout page(doc);
    recuShop(page, state, size);
    recuSale(page, state, r, size);
    recuLines(page, state, size);
    recuTotals(doc, page, r, size);
    recuReceived(page, r, size);
    recuPayments(page, r, size);
    recuClosing(page, state, size);

    QString writeError;
    QByteArray bytes = doc.toPdf(&writeError);
    if (bytes.isEmpty()) {
        // The writer's own message is preferred; the general one stands in when it gave none.
        if (error)
            *error = writeError.isEmpty() ? QStringLiteral("Document PDF vide") : writeError;
        return std::nullopt;
    }
    return bytes;
}

// Collects what the wired ticket prints, so that buildWiredPdfBytes needs no state. Gives nothing
// when the sale has no lines. Not a plain read: the lines it loads and the payment link it
// resolves stay in the state afterwards.
std::optional<WiredReceipt> gatherWiredReceipt(AchatState &state, QString *error)
{
    const QString vid = state.valueText(QStringLiteral("vid"));
    // Lines already in the state are kept as they are; the box is read only when there are none
    // and the sale has an id. With neither lines nor id, the other branch logs 0 and the check
    // below ends the call.
    if (state.lines().isEmpty() && !vid.isEmpty()) {
        Log::write(QStringLiteral("📦 [Impression Filaire] Chargement des items pour VID: ") + vid);
        state.setLines(distinctSaleLines(vid, nullptr));
        Log::write(QStringLiteral("   - Items chargés: %1").arg(state.lines().size()));
    } else {
        Log::write(QStringLiteral("📦 [Impression Filaire] Items déjà chargés: %1").arg(state.lines().size()));
    }
    if (state.lines().isEmpty()) {
        Log::write(QStringLiteral("❌ [Impression Filaire] Aucun item trouvé pour la vente"));
        if (error)
            *error = QStringLiteral("Aucun article trouvé pour cette vente");
        return std::nullopt;
    }

    AchatTotals::Options options;
    options.compareWithAmount = false;
    options.readPaymentModeList = false;
    options.logs = false;
    options.tag = QStringLiteral("[Achat PDF Retours]");
    // Must come after the lines are in place, since the state they belong to is what the totals
    // are read from.
    const AchatTotals::Result r = state.totals(options);

    WiredReceipt w;
    for (const std::shared_ptr<AllItem> &line : state.lines()) {
        if (!line)
            continue;
        const QString pid = line->pid.value_or(QString());
        const std::shared_ptr<AllProduct> product = pid.isEmpty() ? nullptr : state.productFor(pid);
        // The values stay as stored text, and buildWiredPdfBytes reads them back under these same
        // keys and turns them into numbers there. A renamed key would silently print as an empty
        // value or 0.
        QMap<QString, QString> entry;
        entry.insert(QStringLiteral("nom"), line->nom.value_or(QStringLiteral("Sans nom")));
        entry.insert(QStringLiteral("quant"), line->quant.value_or(QString()));
        entry.insert(QStringLiteral("prix"), line->prix.value_or(QString()));
        entry.insert(QStringLiteral("modele"), product ? product->modele.value_or(QString()) : QString());
        entry.insert(QStringLiteral("marque"), product ? product->marque.value_or(QString()) : QString());
        w.items.append(entry);
    }
    Preferences &prefs = Preferences::instance();
    // The shop's details come from the session preferences here, whereas recuShop takes them from
    // the state.
    w.nomBoutique = CurrentSession::shopName(prefs).value_or(QStringLiteral("Boutique"));
    w.tel = CurrentSession::shopPhone(prefs).value_or(QString());
    w.adresse = CurrentSession::shopAddress(prefs).value_or(QString());
    w.vid = vid;
    w.nomClient = r.nom;
    w.dueDate = state.dueDateText();
    w.calculatedSubtotal = r.calculatedSubtotal;
    w.linesSubtotal = r.linesSubtotal;
    w.remise = r.remise;
    w.remiseLabel = AchatTotals::remiseLabel(r);
    w.tvaEnabledInSaleFinal = r.tvaEnabledInSaleFinal;
    w.tvaAmount = r.tvaAmount;
    w.tvaRateStr = r.tvaRateStr;
    w.totalFinal = r.totalFinal;
    w.totalr = r.totalr;
    w.rendoit = r.rendoit;
    w.rendoitTitre = r.rendoitTitre;
    w.mode = state.valueText(QStringLiteral("mode"), QStringLiteral("cash"));
    w.cpar = state.valueText(QStringLiteral("cpar"));
    w.mtc = Money::readWholeOr0(state.valueText(QStringLiteral("mtc"), QStringLiteral("0")), QStringLiteral("[Achat]"));
    w.authorName = state.getAuthorName(state.sale());
    // Resolved before the QR code below, which is drawn from this link, and applied to the state
    // so that both hold the same one.
    const QString link = state.resolveUrlPaiement(state.sale());
    state.applyResolvedPaymentUrl(state.sale(), link);
    w.urlPaiement = link;
    Log::write(QStringLiteral("🖨️ [Impression Filaire] Vérification finale avant création PDF:"));
    Log::write(QStringLiteral("   - Nombre d'items: %1").arg(w.items.size()));
    Log::write(QStringLiteral("   - VID: ") + vid);
    Log::write(QStringLiteral("   - Boutique: ") + w.nomBoutique);
    Log::write(QStringLiteral("   - URL paiement: ") + (link.isEmpty() ? QStringLiteral("Non disponible") : QStringLiteral("Disponible")));

    const QString shopid = CurrentSession::shopId(prefs).value_or(QString());
    // The switch is kept per shop, so without a shop id the QR code stays off.
    w.qrcodeMarchandEnabled =
        !shopid.isEmpty() && FeatureSwitches::isOn(FeatureSwitches::Key::QrcodeMarchand, prefs, shopid);
    if (w.qrcodeMarchandEnabled && !link.isEmpty()) {
        // Drawn here from the link: the payment link never leaves the device.
        const QImage qr = BarcodeImage::qrCode(link, BarcodeImage::QrLevel::M, 240);
        // The PNG is written through the buffer straight into the receipt's byte array. If no code
        // could be made, the array stays empty and the ticket prints without its payment block
        // instead of failing.
        if (!qr.isNull()) {
            QBuffer buffer(&w.qrCodeImageBytes);
            buffer.open(QIODevice::WriteOnly);
            qr.save(&buffer, "PNG");
        } else {
            Log::write(QStringLiteral("❌ [Impression Filaire] Erreur génération QR code: lien trop long"));
        }
        const QString brand = AchatPayment::resolvePaymentBrand(w.mode, w.cpar, link, nullptr,
                                                                AchatPayment::waveLinkFragments());
        w.paymentLogoBytes = AchatPayment::loadPaymentLogoBytes(brand);
    }
    const QDateTime when = state.dateTimeOfSale(state.sale());
    w.ticketDate = when.toString(state.dates.displayDateFormat);
    w.ticketTime = when.toString(state.dates.timeFormat);

    const bool severalModes = w.mode.contains(QLatin1Char(',')) || w.mode.contains(QLatin1Char('|'))
                              || w.mode.contains(QLatin1Char('+'));
    // A payer scheme's sale: what the patient paid, then the scheme's share.
    if (severalModes || r.payerShare >= 1) {
        w.paymentLines = r.paymentLines;
    } else {
        w.paymentLines.append({r.mainMode.isEmpty() ? QStringLiteral("N/A") : r.mainMode, r.baseAmount});
        if (SaleMoney::isSecondPaymentMode(w.cpar) && w.mtc > 0)
            w.paymentLines.append({w.cpar, w.mtc});
    }
    return w;
}

// Draws from `w` alone, so gatherWiredReceipt has to fill it first. Failure shows as an empty
// array, not as an empty optional as in buildRecuPdfBytes, and `error` is set only then.
QByteArray buildWiredPdfBytes(const WiredReceipt &w, QString *error)
{
    // 72 mm, no side margins; the 150 mm bottom margin ends the page.
    PdfDocument doc = PdfDocument::roll(72, 0);
    doc.setTitle(QStringLiteral("Reçu ") + w.vid);
    ReceiptLayout page(doc);
    const QString xof = QStringLiteral(" XOF");
    const QColor grey = AppTheme::documentInk(DocumentInk::Caption), darkGrey = AppTheme::documentInk(DocumentInk::Seller),
                 blue = AppTheme::documentInk(DocumentInk::Detail);
    // The standard break between parts: 3 + 16 + 3 = 22 points with the divider's own height.
    const auto rule = [&page] { page.gap(3), page.divider(), page.gap(3); };

    page.text({w.nomBoutique, 12, true});
    page.gap(2);
    if (!w.tel.isEmpty())
        page.text({QStringLiteral("Tel: ") + w.tel, 7});
    if (!w.adresse.isEmpty()) {
        page.gap(1);
        page.text({w.adresse, 7});
    }
    rule();
    page.row({{QStringLiteral("Date: ") + w.ticketDate, 8}, {QStringLiteral("Heure: ") + w.ticketTime, 8}},
             {{QStringLiteral("Reçu N°"), 8}, {w.vid, 8, true}}, 1);
    if (!w.nomClient.isEmpty()) {
        page.gap(2);
        page.text({QStringLiteral("Client: ") + w.nomClient, 8});
    }
    if (!w.dueDate.isEmpty()) {
        page.gap(2);
        page.text({w.dueDate, 8, true});
    }
    rule();
    page.text({QStringLiteral("ARTICLES"), 9, true});
    page.gap(2);
    for (const QMap<QString, QString> &item : w.items) {
        const QString modele = item.value(QStringLiteral("modele"));
        const QString marque = item.value(QStringLiteral("marque"));
        if (!modele.isEmpty())
            page.text({modele, 6, true, blue}, Qt::AlignLeft);
        if (!marque.isEmpty())
            page.text({marque, 6, true, blue}, Qt::AlignLeft);
        page.text({item.value(QStringLiteral("nom")), 8, true}, Qt::AlignLeft);
        page.gap(1);
        // Text that does not read as a number counts 0, so one bad line does not stop the ticket.
        // The printed quantity and price are these parsed values, not the stored text, and so
        // match the amount beside them.
        const double quantity = Money::readQuantity(item.value(QStringLiteral("quant"))).value_or(0.0);
        const qint64 price = Money::readWhole(item.value(QStringLiteral("prix"))).value_or(0);
        const qint64 amount = AchatTotals::roundAway(double(price) * quantity);
        page.row({{quantityText(quantity) + QStringLiteral(" x ") + money(price) + QStringLiteral("f"), 7}},
                 {{money(amount) + QStringLiteral("f"), 8, true}});
        page.gap(3);
    }
    rule();
    page.row({{QStringLiteral("Sous-total"), 8}}, {{money(w.linesSubtotal) + xof, 8}});
    if (w.remise > 0) {
        page.gap(2);
        page.row({{w.remiseLabel, 8}}, {{QStringLiteral("-") + money(w.remise) + xof, 8}});
    }
    if (w.tvaEnabledInSaleFinal && w.tvaAmount > 0) {
        const double rate = Money::rateOf(w.tvaRateStr);
        page.gap(2);
        page.row({{Money::vatLabel(QStringLiteral("TVA"), QStringLiteral("%"), rate), 8}}, {{money(w.tvaAmount) + xof, 8}});
    }
    // Here the reduction is recognised by the exact text in cpar, with mtc as its amount, while
    // recuTotals takes it from the Result.
    if (w.cpar == QStringLiteral("Réduction") && w.mtc > 0) {
        page.gap(2);
        page.row({{QStringLiteral("Réduction"), 8}}, {{QStringLiteral("-") + money(w.mtc) + xof, 8}});
    }
    rule();
    page.row({{QStringLiteral("TOTAL"), 8, true}}, {{money(w.totalFinal) + xof, 8, true}});
    const QString lowerMode = w.mode.toLower();
    // Barter and credit sales skip the received and change rows. The lower-casing covers capitals
    // but not the accent, so both spellings of credit are tested.
    if (lowerMode != QStringLiteral("troc") && lowerMode != QStringLiteral("crédit") && lowerMode != QStringLiteral("credit")) {
        rule();
        page.row({{QStringLiteral("Montant reçu"), 8}}, {{money(w.totalr) + xof, 8}});
        page.gap(2);
        page.row({{w.rendoitTitre, 8, true}}, {{money(w.rendoit) + xof, 8, true}});
    }
    rule();
    page.text({QStringLiteral("Mode de paiement:"), 8, true});
    page.gap(1);
    for (int i = 0; i < w.paymentLines.size(); ++i) {
        const AchatTotals::PaymentLine &line = w.paymentLines[i];
        // With several modes the gap follows each line; otherwise it goes between lines. Three
        // lines thus get three gaps in the first case and two in the second. A payer's share gives
        // two lines without a separator in the mode, and so falls in the second case.
        const bool several = w.paymentLines.size() > 1 && (w.mode.contains(QLatin1Char(',')) || w.mode.contains(QLatin1Char('|')) || w.mode.contains(QLatin1Char('+')));
        if (!several && i > 0)
            page.gap(1);
        page.text({PaymentModes::displayName(line.label) + QStringLiteral(" : ") + money(line.amount) + QStringLiteral("f"), 7});
        if (several)
            page.gap(1);
    }
    page.gap(4), page.divider(), page.gap(3);
    page.text({QStringLiteral("Vous avez été servi par :"), 7, false, grey});
    page.gap(1);
    page.text({w.authorName.isEmpty() ? QStringLiteral("Non spécifié") : w.authorName, 8, true, darkGrey});
    rule();
    page.text({QStringLiteral("Merci de votre confiance !"), 8, true});
    page.gap(1);
    page.text({QStringLiteral("A bientôt !"), 7});
    // The payment block needs the switch, a link and a drawn code together. The logo is optional:
    // without it the code moves up, and its 4 point gap goes too.
    if (w.qrcodeMarchandEnabled && !w.urlPaiement.isEmpty() && !w.qrCodeImageBytes.isEmpty()) {
        page.gap(4), page.divider(), page.gap(3);
        page.text({QStringLiteral("Payer par : ") + w.mode, 8, true});
        page.gap(3);
        if (!w.paymentLogoBytes.isEmpty()) {
            page.image(w.paymentLogoBytes, 36);
            page.gap(4);
        }
        page.image(w.qrCodeImageBytes, 80);
        page.gap(8);
        page.text({QStringLiteral("Scannez pour payer"), 7, false, grey});
        page.gap(200);
    }
    // This gap is in points; the next is 150 mm turned into points, about 425, and comes on top of
    // it.
    page.gap(150);
    page.gap(150 * pointsPerMm); // the bottom margin
    QString writeError;
    const QByteArray bytes = doc.toPdf(&writeError);
    if (bytes.isEmpty() && error)
        *error = writeError.isEmpty() ? QStringLiteral("Document PDF vide") : writeError;
    return bytes;
}

// Saves the ticket in the "tickets" folder of the data directory and returns its full path. An
// empty path means failure, and `error`, if given, then says which of the three steps stopped it:
// folder, name or writing.
QString writeTicketFile(const QByteArray &bytes, const QString &vid, QString *error)
{
    const QString dir = QDir(Settings::instance().dataDir()).filePath(QStringLiteral("tickets"));
    if (!OwnFiles::makeFolders(Settings::instance().dataDir(), dir, QStringLiteral("[Achat]"))) {
        if (error)
            *error = QStringLiteral("Dossier des tickets indisponible");
        return {};
    }
    // The time in milliseconds keeps a second print of the same sale from landing on the earlier
    // ticket's file.
    const QString name = QStringLiteral("ticket_") + vid + QStringLiteral("_")
                         + QString::number(Clock::millis()) + QStringLiteral(".pdf");
    // The sale id is part of the name, so the path is built through this call, which is given the
    // folder the file has to stay in. An empty result is treated as an unusable name and nothing
    // is written.
    const QString path = SafeFileName::inside(dir, name, QStringLiteral("ticket.pdf"));
    if (path.isEmpty()) {
        if (error)
            *error = QStringLiteral("Nom de fichier invalide");
        return {};
    }
    if (!OwnFiles::replace(path, bytes, QStringLiteral("[Achat]"))) {
        if (error)
            *error = QStringLiteral("Impossible d'écrire le fichier du ticket");
        return {};
    }
    return path;
}

// Base name for a shared receipt, without an extension. " A/12  b " is trimmed, its slash and two
// spaces become underscores, giving "A_12__b", and the double one is then reduced: "Recu_A_12_b".
QString shareRecuFileBaseName(const QString &vid)
{
    QString cleaned = vid.trimmed();
    // Static so the pattern is compiled once. It matches one character at a time, so the cleaned
    // text keeps one underscore for each one replaced; accented letters are replaced too.
    static const QRegularExpression notAllowed(QStringLiteral("[^A-Za-z0-9_\\-\\.]"));
    cleaned.replace(notAllowed, QStringLiteral("_"));
    QString once;
    for (int i = 0; i < cleaned.size(); ++i) {
        // Merges underscores in pairs, not in whole runs: two become one, while three become two,
        // as the third is read afresh after the pair.
        if (cleaned[i] == QLatin1Char('_') && i + 1 < cleaned.size() && cleaned[i + 1] == QLatin1Char('_')) {
            once.append(QLatin1Char('_'));
            ++i;
            continue;
        }
        once.append(cleaned[i]);
    }
    // An empty or blank id still gives a usable name, "Recu_ticket". The cut to 48 leaves out the
    // prefix, so the result has at most 5 + 48 = 53 characters.
    if (once.isEmpty())
        once = QStringLiteral("ticket");
    return QStringLiteral("Recu_") + once.left(48);
}

} // namespace AchatDocuments
