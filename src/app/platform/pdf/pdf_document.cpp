/*
 * Collects blocks with their heights and paint functions, then lays them out and draws them into a
 * PDF held in memory. Nothing is drawn when a block is added: its function is kept and runs in
 * toPdf, so what it captures must live until then. The same layout serves the page count and the
 * drawing, which keeps the two in agreement. A roll takes its height from the sum of its blocks,
 * and its page box is then rewritten in the finished bytes.
 */
#include "platform/pdf/pdf_document.h"

#include "platform/log.h"

#include <QBuffer>
#include <QFontDatabase>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <optional>

namespace {
// A roll of 80 mm is 80 * 72 / 25.4 = 226.77 points wide.
constexpr double pointsPerMm = 72.0 / 25.4;

// Both weights are registered on the first call, under one family name; the bold face is then
// chosen by setBold in font(). Without the file, the plain family name is left for the system to
// find.
QString dejaVuFamily(bool bold)
{
    static const QString regular = [] {
        const int id = QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
        const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
        return families.isEmpty() ? QStringLiteral("DejaVu Sans") : families.first();
    }();
    static const bool boldLoaded = [] {
        return QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf")) >= 0;
    }();
    Q_UNUSED(bold);
    Q_UNUSED(boldLoaded);
    return regular;
}

// Emoji in a name or a note: DejaVu Sans has few of them, and the colour
// emoji font of the desktop holds pictures a PDF cannot carry (they come
// out blank). Symbola draws them in outline, which a PDF embeds.
std::optional<QString> emojiFamily()
{
    // A missing font is remembered too, so the warning is logged once and not for every font
    // asked.
    static const std::optional<QString> family = []() -> std::optional<QString> {
        const int id = QFontDatabase::addApplicationFont(
            QStringLiteral("/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf"));
        const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
        if (families.isEmpty()) {
            Log::warn(QStringLiteral("[PDF] Police Symbola absente (paquet fonts-symbola) : les emoji ne peuvent pas "
                                     "être montrés dans les PDF"));
            return std::nullopt;
        }
        return families.first();
    }();
    return family;
}

// Qt writes the page box in whole points; a roll page is 58, 72 or 80 mm,
// which is not. Writes the exact box and moves the cross-reference offsets
// that follow it by the bytes this adds.
QByteArray pdfExactMediaBox(QByteArray bytes, double width, double height)
{
    // Only the first box is rewritten, which is enough for a roll's single page.
    const qsizetype at = bytes.indexOf("/MediaBox [");
    if (at < 0)
        return bytes;
    const qsizetype end = bytes.indexOf(']', at);
    // The leading newline keeps this from matching the end of "startxref".
    const qsizetype xref = bytes.lastIndexOf("\nxref\n");
    const qsizetype start = bytes.lastIndexOf("startxref\n");
    // The box, the table and the final offset must come in this order; otherwise the bytes go back
    // unchanged.
    if (end < 0 || xref < end || start < xref)
        return bytes;
    const QByteArray box = "/MediaBox [0 0 " + QByteArray::number(width, 'f', 2) + ' ' + QByteArray::number(height, 'f', 2) + ']';
    // "/MediaBox [0 0 227 400]" has 23 bytes and "/MediaBox [0 0 226.77 400.00]" has 29, so delta
    // is 6 and an object at 0000001234 is moved to 0000001240.
    const qsizetype delta = box.size() - (end + 1 - at);
    QByteArray out = bytes.left(at) + box + bytes.mid(end + 1, xref + 1 - (end + 1));
    // The table: "xref", then sections "first count" and 20-byte entries.
    QList<QByteArray> lines = bytes.mid(xref + 1, start - (xref + 1)).split('\n');
    for (QByteArray &line : lines) {
        // An entry in use has ten digits of offset, a space, five of generation, then " n ".
        // Section headings, free entries and the trailer do not match and stay as they are.
        if (line.size() >= 18 && line.at(10) == ' ' && line.at(16) == ' ' && line.endsWith(" n ")) {
            const qint64 offset = line.left(10).toLongLong();
            if (offset > at)
                line = QByteArray::number(offset + delta).rightJustified(10, '0') + line.mid(10);
        }
    }
    out += lines.join('\n');
    // The number after "startxref" is the table's own offset; the table follows the box, so it
    // moves by delta as well.
    const qsizetype numberEnd = bytes.indexOf('\n', start + 10);
    const qint64 startOffset = bytes.mid(start + 10, numberEnd - (start + 10)).toLongLong();
    out += "startxref\n" + QByteArray::number(startOffset + delta) + bytes.mid(numberEnd);
    return out;
}
} // namespace

PdfDocument PdfDocument::a4(double margin)
{
    PdfDocument doc;
    doc.m_margin = margin;
    return doc;
}

// The page height keeps its A4 default here; toPdf works out the real one and layout does not look
// at it for a roll.
PdfDocument PdfDocument::roll(int paperMm, double margin)
{
    PdfDocument doc;
    doc.m_roll = true;
    doc.m_pageWidth = paperMm * pointsPerMm;
    doc.m_margin = margin;
    return doc;
}

void PdfDocument::addBlock(double height, Paint paint)
{
    // A negative height becomes zero, so a block can never pull the next one upwards.
    m_blocks.append(Block{std::max(0.0, height), std::move(paint), false});
}

void PdfDocument::pageBreak()
{
    // The break is a block of its own with no height, which layout consumes without placing it.
    if (!m_roll)
        m_blocks.append(Block{0, {}, true});
}

double PdfDocument::contentWidth() const
{
    return m_pageWidth - 2 * m_margin;
}

QFont PdfDocument::font(double pointSize, bool bold)
{
    QFont f(dejaVuFamily(bold));
    // DejaVu Sans comes first, so Symbola is used only for characters it lacks.
    if (const std::optional<QString> emoji = emojiFamily())
        f.setFamilies({dejaVuFamily(bold), *emoji});
    f.setPointSizeF(pointSize);
    f.setBold(bold);
    return f;
}

// The result points into m_blocks, so it holds only while the document is neither changed nor
// destroyed.
QList<PdfDocument::Placed> PdfDocument::layout() const
{
    QList<Placed> placed;
    const double bottom = m_pageHeight - m_margin;
    int page = 0;
    double y = m_margin;
    bool pageHasContent = false;
    for (const Block &block : m_blocks) {
        if (block.breakBefore) {
            // A break on a page still empty is dropped: breaks at the start or in a row make no
            // blank page.
            if (pageHasContent) {
                ++page;
                y = m_margin;
                pageHasContent = false;
            }
            continue;
        }
        // With the default margin, A4 content runs from 56.69 to 785.20. Of three blocks of 300,
        // the third would end at 956.69 and moves to the next page. A block taller than a page is
        // still placed, at the top of its own. The small tolerance absorbs rounding in the sums.
        if (!m_roll && pageHasContent && y + block.height > bottom + 1e-6) {
            ++page;
            y = m_margin;
        }
        placed.append(Placed{page, y, &block});
        y += block.height;
        pageHasContent = true;
    }
    return placed;
}

int PdfDocument::pageCount() const
{
    if (m_roll)
        return 1;
    const QList<Placed> placed = layout();
    // A document without blocks still has the one page the writer starts with, and a break at the
    // end adds none.
    return placed.isEmpty() ? 1 : placed.last().page + 1;
}

QByteArray PdfDocument::toPdf(QString *error) const
{
    const QList<Placed> placed = layout();
    double height = m_pageHeight;
    if (m_roll) {
        // Measure first, then size the one page to what it holds.
        double total = 0;
        for (const Block &block : m_blocks)
            total += block.height;
        // At least one point of content height, so an empty roll still has a valid page.
        height = std::max(total + 2 * m_margin, 2 * m_margin + 1);
    }

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner scope destroys the painter and then the writer before the bytes are looked at.
        QPdfWriter writer(&buffer);
        writer.setResolution(72); // one device unit is one point
        writer.setCreator(QStringLiteral("Tevo"));
        if (!m_title.isEmpty())
            writer.setTitle(m_title);
        // ExactMatch keeps the given size from being swapped for a standard one close to it.
        const QPageSize size(QSizeF(m_pageWidth, height), QPageSize::Point, QString(), QPageSize::ExactMatch);
        writer.setPageLayout(QPageLayout(size, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
        QPainter painter;
        if (!painter.begin(&writer)) {
            if (error)
                *error = QStringLiteral("Impossible de créer le document PDF");
            return {};
        }
        painter.setFont(font(10));
        int page = 0;
        for (const Placed &p : placed) {
            while (page < p.page) {
                writer.newPage();
                ++page;
            }
            const QRectF area(m_margin, p.top, contentWidth(), p.block->height);
            if (p.block->paint) {
                // Pen, font or clip changes made by one block are undone before the next. A block
                // without a function only takes up its space.
                painter.save();
                p.block->paint(painter, area);
                painter.restore();
            }
        }
        painter.end();
    }
    if (bytes.isEmpty() && error)
        *error = QStringLiteral("Document PDF vide");
    if (m_roll && !bytes.isEmpty())
        return pdfExactMediaBox(bytes, m_pageWidth, height);
    return bytes;
}
