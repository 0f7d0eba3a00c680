/*
 * Lays out a sale receipt as a card of fixed width and refreshes it in place when the sale is
 * drawn again. The constructor builds the lasting skeleton, then showSale fills it from the state,
 * the computed totals and a payment state that AchatCard::paymentState works out beforehand. Fixed
 * labels are only given new text or hidden, while article lines and the online payment block are
 * turned into small view values, compared with those last drawn, and rebuilt only where they
 * differ. The remembered views and the widgets they describe must therefore change together.
 */
#include "crm/achat/achat_card.h"

#include "common/request_helpers.h"
#include "core/money/money.h"
#include "crm/achat/achat_payment.h"
#include "crm/achat/achat_state.h"
#include "money/payment_modes.h"
#include "platform/barcode/barcode_image.h"
#include "platform/log.h"
#include "ui/app_theme.h"
#include "ui/forms/accent_room.h"
#include "ui/style.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <cstdlib>

namespace {

using Style::Tone;

// Totals and balances carry the currency code; unit prices, line totals and payment lines use the
// shorter suffix of achatCardF.
QString achatCardXof(AchatState &state, qint64 amount)
{
    return state.money(amount) + QStringLiteral(" XOF");
}

QString achatCardF(AchatState &state, qint64 amount)
{
    return state.money(amount) + QStringLiteral("f");
}

// Texts and visibility change only when they differ: an unchanged draw
// costs no layout and no paint.
void achatCardSetText(QLabel *label, const QString &text)
{
    if (label->text() != text)
        label->setText(text);
}

// isHidden() is the widget's own flag, so the comparison also works while the page is off screen.
// A new child already reports itself hidden before anyone has asked for it, yet appears with its
// parent; the attribute test makes the first call go through, otherwise a part meant to start
// hidden would show up with the card.
void achatCardShow(QWidget *widget, bool shown)
{
    if (!widget->testAttribute(Qt::WA_WState_ExplicitShowHide) || widget->isHidden() == shown)
        widget->setVisible(shown);
}

// At most `lines` lines of wrapped text.
void achatCardLimitLines(QLabel *label, int lines, int width)
{
    // The height is taken from the label's font at this moment, so set the font first. With a line
    // spacing of 15 and two lines the cap is 15 * 2 + 2 = 32 pixels; text beyond it is clipped
    // without dots. A width of zero or less leaves the width uncapped.
    label->setWordWrap(true);
    const QFontMetrics metrics(label->font());
    label->setMaximumHeight(metrics.lineSpacing() * lines + 2);
    if (width > 0)
        label->setMaximumWidth(width);
}

// Starts from the label's current font, so size and weight survive; both flags are written on each
// call, so leaving one out switches it off.
void achatCardStyle(QLabel *label, bool strikeOut = false, bool italic = false)
{
    QFont f = label->font();
    f.setStrikeOut(strikeOut);
    f.setItalic(italic);
    label->setFont(f);
}

QHBoxLayout *achatCardRow(QWidget *holder)
{
    auto *row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    return row;
}

// Encodes the link, repaints its dark pixels in the given colour and fits the result into a square
// of the given side. Light pixels keep their own colour. A link that cannot be encoded gives a
// null image, which buildPaymentBlock replaces with an error tile.
QImage achatCardQr(const QString &link, const QColor &colour, int side)
{
    QImage qr = BarcodeImage::encode(BarcodeImage::Kind::Qr, link, 4);
    if (qr.isNull())
        return {};
    // The loop below reads each row as QRgb values, which holds only for a 32-bit format, whatever
    // format the encoder returned.
    qr = qr.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < qr.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(qr.scanLine(y));
        for (int x = 0; x < qr.width(); ++x)
            if (qGray(row[x]) < 128)
                row[x] = colour.rgba();
    }
    // The fast transformation does no smoothing, so the modules keep hard edges instead of
    // blurred, half-tinted borders that are harder to scan.
    return qr.scaled(side, side, Qt::KeepAspectRatio, Qt::FastTransformation);
}

} // namespace

namespace AchatCard {

// The values are positional and follow the order of the fields in Sizes: a field added or moved
// there has to be matched in both lists.
Sizes sizes(bool desktop)
{
    if (desktop)
        return {400, 12, 24, 18, 13, 12, 10, 200, 72, 50, 47, 35, 32};
    return {300, 8, 16, 16, 11, 10, 9, 160, 56, 40, 37, 30, 27};
}

// A text of exactly max characters is left whole. With max 50 and keep 47, a text of 51 becomes 47
// characters plus three dots, 50 in all; a keep closer to max would make the shortened text longer
// than the limit.
QString shortened(const QString &text, int max, int keep)
{
    return text.size() > max ? text.left(keep) + QStringLiteral("...") : text;
}

// Has effects beyond its result: it hands the resolved link back to the state and writes the log,
// so it is kept apart from the drawing code, which receives the result as a parameter. The error
// is read after the link has been applied, so it is the one the state holds at that point. Link
// and error may both be filled; showOnlinePayment decides which one counts.
PaymentState paymentState(AchatState &state)
{
    PaymentState out;
    out.link = state.resolveUrlPaiement(state.sale());
    state.applyResolvedPaymentUrl(state.sale(), out.link);
    const QString raw = state.currentPaymentError();
    out.rawError = raw;
    out.message = formatPaymentErrorForUser(raw);
    const QString rule(55, QChar(0x2550));
    Log::write(rule);
    Log::write(QStringLiteral("🔗 URL DE PAIEMENT DANS ACHAT"));
    Log::write(rule);
    Log::write(QStringLiteral("📋 URL de paiement finale: ") + out.link);
    Log::write(QStringLiteral("📋 URL de paiement est vide: ") + (out.link.isEmpty() ? QStringLiteral("true") : QStringLiteral("false")));
    Log::write(QStringLiteral("📋 Mode: ") + state.valueText(QStringLiteral("mode"), QStringLiteral("cash"))
               + QStringLiteral(" | cpar: ") + state.valueText(QStringLiteral("cpar")));
    Log::write(rule);
    Log::write(QStringLiteral("❌ [Achat] payment_error brut: ") + raw);
    Log::write(QStringLiteral("❌ [Achat] payment_error affiché: ") + out.message);
    return out;
}

} // namespace AchatCard

// The set of sizes is chosen once, here, and used by the build steps as well as by later draws.
// m_inner, the width left between the margins, is computed from m_z, so m_z has to stay declared
// before it in the class: members are initialised in declaration order, not in the order written
// here.
AchatCardView::AchatCardView(bool desktop, QWidget *parent)
    : QFrame(parent), m_desktop(desktop), m_z(AchatCard::sizes(desktop)), m_inner(m_z.width - 2 * m_z.margin)
{
    const AchatCard::Sizes &z = m_z;
    setObjectName(QStringLiteral("achatReceiptCard"));
    setProperty("desktop", desktop);
    setFixedWidth(z.width);
    Style::setSurface(this, Style::Surface::Card);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(z.margin, z.margin, z.margin, z.margin);
    v->setSpacing(3);

    buildShopHeader(v);
    rule(v, this);
    buildSaleHeader(v);
    rule(v, this);
    buildLinesPart(v);
    rule(v, this);
    // The barter balance, or the totals with what was received and the change.
    v->addWidget(buildBarterPart());
    v->addWidget(buildTotalsPart());
    rule(v, this);
    buildPaymentModesPart(v);
    rule(v, this);
    buildThanksPart(v);

    // Online payment: its block is made by the draw that knows its case.
    m_onlinePart = new QWidget(this);
    auto *op = new QVBoxLayout(m_onlinePart);
    op->setContentsMargins(0, 0, 0, 0);
    op->setSpacing(3);
    // This rule belongs to the holder, not to the card, so hiding the online part takes its
    // separator and gaps away too and the receipt does not end on a stray line.
    rule(op, m_onlinePart);
    v->addWidget(m_onlinePart);
}

void AchatCardView::buildShopHeader(QVBoxLayout *v)
{
    const AchatCard::Sizes &z = m_z;
    m_shopName = label(z.shopName, this, QStringLiteral("cardShopName"), true, Qt::AlignHCenter);
    achatCardLimitLines(m_shopName, 2, m_inner);
    v->addWidget(m_shopName);
    m_shopPhone = label(z.small, this, QStringLiteral("cardShopPhone"), false, Qt::AlignHCenter);
    Style::setTone(m_shopPhone, Tone::Secondary);
    v->addWidget(m_shopPhone);
    m_shopAddress = label(z.small, this, QStringLiteral("cardShopAddress"), false, Qt::AlignHCenter);
    Style::setTone(m_shopAddress, Tone::Secondary);
    achatCardLimitLines(m_shopAddress, 2, m_inner);
    v->addWidget(m_shopAddress);
}

// The date and time, the receipt's number, the customer and the due date.
void AchatCardView::buildSaleHeader(QVBoxLayout *v)
{
    const AchatCard::Sizes &z = m_z;
    auto *header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    v->addLayout(header);
    auto *left = new QVBoxLayout;
    m_date = label(z.body, this, QStringLiteral("cardDate"));
    m_time = label(z.body, this, QStringLiteral("cardTime"));
    left->addWidget(m_date);
    left->addWidget(m_time);
    header->addLayout(left, 1);
    auto *right = new QVBoxLayout;
    QLabel *receiptNo = label(z.body, this, {}, false, Qt::AlignRight);
    receiptNo->setText(QStringLiteral("Reçu N°"));
    Style::setTone(receiptNo, Tone::Secondary);
    right->addWidget(receiptNo);
    m_saleId = label(z.body + 1, this, QStringLiteral("cardSaleId"), true, Qt::AlignRight);
    right->addWidget(m_saleId);
    header->addLayout(right);
    m_client = label(z.body, this, QStringLiteral("cardClient"));
    v->addWidget(m_client);
    m_dueDate = label(z.body, this, QStringLiteral("cardDueDate"), true);
    AccentRoom::make(m_dueDate);
    v->addWidget(m_dueDate);
}

void AchatCardView::buildLinesPart(QVBoxLayout *v)
{
    const AchatCard::Sizes &z = m_z;
    QLabel *articles = label(z.heading, this, {}, true);
    articles->setText(QStringLiteral("ARTICLES"));
    v->addWidget(articles);
    m_noLines = label(z.body, this, QStringLiteral("cardNoLines"));
    m_noLines->setText(QStringLiteral("Aucun article"));
    Style::setTone(m_noLines, Tone::Secondary);
    v->addWidget(m_noLines);
    // A layout of its own lets showLines append, replace and drop blocks without knowing what
    // stands above or below them on the card.
    m_lineLayout = new QVBoxLayout;
    m_lineLayout->setContentsMargins(0, 0, 0, 0);
    m_lineLayout->setSpacing(3);
    v->addLayout(m_lineLayout);
}

QWidget *AchatCardView::buildBarterPart()
{
    const AchatCard::Sizes &z = m_z;
    m_barter = new QWidget(this);
    auto *bv = new QVBoxLayout(m_barter);
    bv->setContentsMargins(0, 0, 0, 0);
    bv->setSpacing(3);
    // The row and the balanced message exclude each other: showBarterBalance shows the row for a
    // non-zero balance and the message for zero.
    m_barterRow = new QWidget(m_barter);
    QHBoxLayout *barterRow = achatCardRow(m_barterRow);
    m_barterLabel = label(z.body, m_barterRow, QStringLiteral("cardBarterLabel"), true);
    m_barterAmount = label(z.body, m_barterRow, QStringLiteral("cardBarterAmount"), true, Qt::AlignRight);
    barterRow->addWidget(m_barterLabel);
    barterRow->addWidget(m_barterAmount);
    bv->addWidget(m_barterRow);
    m_barterBalanced = label(z.body, m_barter, QStringLiteral("cardBarterBalanced"), true, Qt::AlignHCenter);
    m_barterBalanced->setText(QStringLiteral("Échange équilibré"));
    Style::setTone(m_barterBalanced, Tone::Income);
    bv->addWidget(m_barterBalanced);
    return m_barter;
}

// The totals' box, then the amount received and the change.
QWidget *AchatCardView::buildTotalsPart()
{
    // The member is set before the helpers run because they use it as the parent of their frames;
    // calling them earlier would parent those frames to whatever the member held before.
    m_totalsPart = new QWidget(this);
    auto *tp = new QVBoxLayout(m_totalsPart);
    tp->setContentsMargins(0, 0, 0, 0);
    tp->setSpacing(3);
    tp->addWidget(buildTotalsBox());
    // Placed inside the totals part so that it disappears with the totals when the sale is a
    // barter.
    rule(tp, m_totalsPart);
    buildReceivedAndChange(tp);
    return m_totalsPart;
}

// The subtotal, the rows that come and go, and the total on its band.
QFrame *AchatCardView::buildTotalsBox()
{
    const AchatCard::Sizes &z = m_z;
    auto *box = new QFrame(m_totalsPart);
    box->setObjectName(QStringLiteral("cardTotals"));
    Style::setSurface(box, Style::Surface::Subtle);
    auto *tv = new QVBoxLayout(box);
    tv->setContentsMargins(10, 8, 10, 8);
    // Builds one title and amount row, fills the caller's two label pointers and returns the row's
    // widget. Showing or hiding that widget moves both labels together, which is how showTotals
    // makes discount, VAT and reduction come and go. The subtotal's row is not kept, since it
    // stays on show. The amount takes the given object name and the title the same name with
    // "Label" added, such as cardTva and cardTvaLabel.
    auto addRow = [&](const QString &name, QLabel **title, QLabel **amount) {
        auto *row = new QWidget(box);
        QHBoxLayout *h = achatCardRow(row);
        *title = label(z.body, row, name + QStringLiteral("Label"));
        *amount = label(z.body, row, name, false, Qt::AlignRight);
        h->addWidget(*title);
        h->addWidget(*amount);
        tv->addWidget(row);
        return row;
    };
    QLabel *subtotalTitle = nullptr;
    addRow(QStringLiteral("cardSubtotal"), &subtotalTitle, &m_subtotal);
    subtotalTitle->setText(QStringLiteral("Sous-total"));
    m_remiseRow = addRow(QStringLiteral("cardRemise"), &m_remiseLabel, &m_remise);
    Style::setTone(m_remiseLabel, Tone::Warning);
    Style::setTone(m_remise, Tone::Warning);
    m_tvaRow = addRow(QStringLiteral("cardTva"), &m_tvaLabel, &m_tva);
    QLabel *reductionTitle = nullptr;
    m_reductionRow = addRow(QStringLiteral("cardReduction"), &reductionTitle, &m_reduction);
    reductionTitle->setText(QStringLiteral("Réduction"));
    Style::setTone(reductionTitle, Tone::Warning);
    Style::setTone(m_reduction, Tone::Warning);
    auto *band = new QFrame(box);
    band->setObjectName(QStringLiteral("cardTotalBand"));
    Style::setSurface(band, Style::Surface::Brand);
    QHBoxLayout *bandRow = achatCardRow(band);
    bandRow->setContentsMargins(10, 8, 10, 8);
    QLabel *totalTitle = label(z.heading, band, {}, true);
    totalTitle->setText(QStringLiteral("TOTAL"));
    m_total = label(z.heading, band, QStringLiteral("cardTotal"), true, Qt::AlignRight);
    for (QLabel *l : {totalTitle, m_total})
        Style::setTone(l, Tone::OnPrimary);
    bandRow->addWidget(totalTitle);
    bandRow->addWidget(m_total);
    tv->addWidget(band);
    return box;
}

void AchatCardView::buildReceivedAndChange(QVBoxLayout *tp)
{
    const AchatCard::Sizes &z = m_z;
    auto *boxes = new QHBoxLayout;
    boxes->setContentsMargins(0, 0, 0, 0);
    tp->addLayout(boxes);
    auto makeBox = [&](const QString &amountName, const QString &titleName, QLabel **title, QLabel **amount) {
        auto *f = new QFrame(m_totalsPart);
        f->setObjectName(amountName + QStringLiteral("Box"));
        auto *fv = new QVBoxLayout(f);
        fv->setContentsMargins(8, 6, 8, 6);
        *title = label(z.small, f, titleName, false, Qt::AlignHCenter);
        *amount = label(z.body, f, amountName, true, Qt::AlignHCenter);
        fv->addWidget(*title);
        fv->addWidget(*amount);
        boxes->addWidget(f, 1);
        return f;
    };
    QFrame *receivedBox = makeBox(QStringLiteral("cardReceived"), QStringLiteral("cardReceivedTitle"), &m_receivedTitle, &m_received);
    Style::setSurface(receivedBox, Style::Surface::Subtle);
    m_receivedTitle->setText(QStringLiteral("Montant reçu"));
    for (QLabel *l : {m_receivedTitle, m_received})
        Style::setTone(l, Tone::Secondary);
    // No surface or tone is given here, unlike the received box: they depend on whether money is
    // still owed, so showTotals sets them at each draw.
    m_changeBox = makeBox(QStringLiteral("cardChange"), QStringLiteral("cardChangeTitle"), &m_changeTitle, &m_change);
}

void AchatCardView::buildPaymentModesPart(QVBoxLayout *v)
{
    QLabel *modes = label(m_z.body, this, {}, true);
    modes->setText(QStringLiteral("Mode de paiement:"));
    v->addWidget(modes);
    m_paymentLineLayout = new QVBoxLayout;
    m_paymentLineLayout->setContentsMargins(0, 0, 0, 0);
    m_paymentLineLayout->setSpacing(3);
    v->addLayout(m_paymentLineLayout);
}

// Who served, and the thanks.
void AchatCardView::buildThanksPart(QVBoxLayout *v)
{
    const AchatCard::Sizes &z = m_z;
    QLabel *served = label(z.small, this, {}, false, Qt::AlignHCenter);
    served->setText(QStringLiteral("Vous avez été servi par :"));
    Style::setTone(served, Tone::Secondary);
    v->addWidget(served);
    m_sellers = label(z.body, this, QStringLiteral("cardSellers"), true, Qt::AlignHCenter);
    m_sellers->setWordWrap(true);
    v->addWidget(m_sellers);
    rule(v, this);
    QLabel *thanks = label(z.small, this, {}, true, Qt::AlignHCenter);
    thanks->setText(QStringLiteral("Merci de votre confiance !"));
    v->addWidget(thanks);
    QLabel *bye = label(z.small, this, {}, false, Qt::AlignHCenter);
    bye->setText(QStringLiteral("A bientôt !"));
    Style::setTone(bye, Tone::Secondary);
    v->addWidget(bye);
}

// The align argument carries the horizontal part only; vertical centring is added here. Captions
// that nobody needs to look up pass an empty name and get no object name. The text starts empty
// and is set by the caller.
QLabel *AchatCardView::label(int pixelSize, QWidget *parent, const QString &name, bool bold, Qt::Alignment align)
{
    QLabel *l = Style::label(QString(), Tone::Text, pixelSize, bold ? Style::Weight::Bold : Style::Weight::Normal, parent);
    if (!name.isEmpty())
        l->setObjectName(name);
    l->setAlignment(align | Qt::AlignVCenter);
    return l;
}

// The gaps are spacing of the layout, not part of the line widget, so hiding the line alone would
// leave them behind. A separator that has to come and go is put in a holder widget that is hidden
// as a whole.
void AchatCardView::rule(QVBoxLayout *layout, QWidget *parent)
{
    layout->addSpacing(6);
    QWidget *line = Style::divider(parent);
    line->setObjectName(QStringLiteral("cardRule"));
    layout->addWidget(line);
    layout->addSpacing(6);
}

// Builds the block of one article from its view alone, without reading the state, so that two
// equal views give the same block and showLines may keep the old one. A barter line shows quantity
// and barcode and no amounts; other lines show quantity with unit price on the left and the total
// on the right. A returned line, even in part, gets the expense colours and a struck-through name.
QWidget *AchatCardView::buildLine(const LineView &line)
{
    const AchatCard::Sizes &z = m_z;
    auto *block = new QFrame(this);
    block->setObjectName(QStringLiteral("cardLine"));
    block->setProperty("returned", line.returned);
    if (line.returned)
        Style::setSurface(block, Style::Surface::Expense);
    auto *b = new QVBoxLayout(block);
    // A returned line has a coloured surface, so its text needs padding on the four sides; a plain
    // line has no background and stays flush with the rest of the receipt.
    b->setContentsMargins(line.returned ? 6 : 0, line.returned ? 6 : 2, line.returned ? 6 : 0, line.returned ? 6 : 2);
    b->setSpacing(2);
    const Tone ink = line.returned ? Tone::Expense : Tone::Text;
    auto add = [&](const QString &text, int px, const QString &name, bool bold, Tone tone, Qt::Alignment align = Qt::AlignLeft) {
        QLabel *l = label(px, block, name, bold, align);
        l->setText(text);
        Style::setTone(l, tone);
        return l;
    };
    if (line.returned) {
        QLabel *mark = add(QStringLiteral("↩ RETOURNÉ"), z.small, QStringLiteral("cardLineReturnedMark"), true, Tone::Expense);
        // Room above the capitals for the accent.
        mark->setMinimumHeight(QFontMetrics(mark->font()).height() + 4);
        b->addWidget(mark);
    }
    // The first entry is spelled out as a pair so that the list's type can be deduced; the second
    // takes the same type. Empty texts are skipped and leave no blank row, which is also how
    // barter lines end up without them, as lineViews does not fill them there.
    for (const auto &[text, name] : {std::pair{line.modele, "cardLineModele"}, {line.marque, "cardLineMarque"}}) {
        if (text.isEmpty())
            continue;
        QLabel *detail = add(text, z.small, QString::fromLatin1(name), false, line.returned ? Tone::Expense : Tone::Accent);
        Style::setFont(detail, z.small, Style::Weight::Medium);
        achatCardLimitLines(detail, 2, m_inner);
        b->addWidget(detail);
    }
    QLabel *name = add(line.name, z.body, QStringLiteral("cardLineName"), true, ink);
    achatCardStyle(name, line.returned);
    achatCardLimitLines(name, 2, m_inner);
    b->addWidget(name);
    // The row has no parent until it is handed to b->addLayout, so each branch must do that. Its
    // labels belong to the block already, since add creates them there.
    auto *row = new QHBoxLayout;
    if (line.barter) {
        row->addWidget(add(line.quantity, z.body, QStringLiteral("cardLineQuantity"), false, ink));
        QLabel *code = add(line.barcode, z.small, QStringLiteral("cardLineBarcode"), false, Tone::Secondary, Qt::AlignRight);
        achatCardStyle(code, false, true);
        row->addWidget(code, 1);
        b->addLayout(row);
        if (line.returned)
            b->addWidget(add(line.returnedText, z.small, QStringLiteral("cardLineReturned"), false, Tone::Expense));
    } else {
        auto *leftCol = new QVBoxLayout;
        leftCol->addWidget(add(line.quantity, z.body, QStringLiteral("cardLineQuantity"), false,
                               line.returned ? Tone::Expense : Tone::Secondary));
        if (line.returned)
            leftCol->addWidget(add(line.returnedText, z.small, QStringLiteral("cardLineReturned"), false, Tone::Expense));
        row->addLayout(leftCol, 1);
        auto *rightCol = new QVBoxLayout;
        QLabel *total = add(line.total, z.body, QStringLiteral("cardLineTotal"), true, ink, Qt::AlignRight);
        achatCardStyle(total, line.returned);
        rightCol->addWidget(total);
        if (!line.returnedValue.isEmpty())
            rightCol->addWidget(add(line.returnedValue, z.small, QStringLiteral("cardLineReturnedValue"), false,
                                    Tone::Expense, Qt::AlignRight));
        row->addLayout(rightCol);
        b->addLayout(row);
    }
    return block;
}

// Compares by position, not by product. Going from A, B, C to A, C keeps the first block, rebuilds
// the second as C and deletes the third; a line inserted at the top makes the blocks below it be
// rebuilt too unless their neighbour was identical. m_lineBlocks and m_lineViews run in parallel:
// entry i of one describes entry i of the other, so they must grow and shrink together.
void AchatCardView::showLines(const QList<LineView> &lines)
{
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i < m_lineViews.size() && m_lineViews.at(i) == lines.at(i))
            continue;
        QWidget *block = buildLine(lines.at(i));
        if (i < m_lineBlocks.size()) {
            m_lineLayout->replaceWidget(m_lineBlocks.at(i), block);
            delete m_lineBlocks.at(i);
            m_lineBlocks[i] = block;
            m_lineViews[i] = lines.at(i);
        } else {
            m_lineLayout->addWidget(block);
            m_lineBlocks.append(block);
            m_lineViews.append(lines.at(i));
        }
    }
    // Deleting a widget also takes it out of its layout, so no separate removal is needed.
    // Trimming from the end leaves the indexes of the remaining blocks unchanged.
    while (m_lineBlocks.size() > lines.size()) {
        delete m_lineBlocks.takeLast();
        m_lineViews.removeLast();
    }
}

// These lines differ only in their text, so the labels are reused rather than rebuilt. The number
// of labels is brought level with the number of texts first, which makes the index valid in both
// lists in the last loop. An empty list removes the labels.
void AchatCardView::showPaymentLines(const QStringList &lines)
{
    while (m_paymentLines.size() < lines.size()) {
        QLabel *l = label(m_z.small, this, QStringLiteral("cardPaymentLine"));
        m_paymentLineLayout->addWidget(l);
        m_paymentLines.append(l);
    }
    while (m_paymentLines.size() > lines.size())
        delete m_paymentLines.takeLast();
    for (qsizetype i = 0; i < lines.size(); ++i)
        achatCardSetText(m_paymentLines.at(i), lines.at(i));
}

// Replaces the whole block, because the four cases share hardly any widgets. The old block is
// deleted first so that two never stand in the online part together. It is meant to be called only
// when the view has changed, as showOnlinePayment does; the caller also remembers the new view.
void AchatCardView::buildPaymentBlock(const PaymentView &view)
{
    const AchatCard::Sizes &z = m_z;
    delete m_paymentBlock;
    auto *block = new QFrame(m_onlinePart);
    m_paymentBlock = block;
    block->setObjectName(QStringLiteral("cardPaymentBlock"));
    block->setProperty("case", view.kind);
    auto *pv = new QVBoxLayout(block);
    pv->setContentsMargins(0, 0, 0, 0);
    pv->setAlignment(Qt::AlignHCenter);
    auto add = [&](const QString &text, int px, const QString &name, bool bold, Tone tone) {
        QLabel *l = label(px, block, name, bold, Qt::AlignHCenter);
        l->setText(text);
        Style::setTone(l, tone);
        pv->addWidget(l);
        return l;
    };
    if (view.kind == QLatin1String("link")) {
        add(view.payBy, z.body, QStringLiteral("cardPayBy"), true, Tone::Accent);
        pv->addWidget(AchatPayment::buildPaymentLogoWidget(view.brand, z.logo, block), 0, Qt::AlignHCenter);
        const QImage qr = achatCardQr(view.link, view.ink, z.qr);
        // A code is read on paper, whatever the mode.
        auto *qrFrame = new QFrame(block);
        qrFrame->setObjectName(QStringLiteral("cardQrFrame"));
        Style::setColors(qrFrame, {}, AppTheme::printColor(PrintRole::Paper), 8);
        auto *qv = new QVBoxLayout(qrFrame);
        qv->setContentsMargins(8, 8, 8, 8);
        // The error tile has the same side as the code, so the frame keeps its size whether or not
        // the link could be encoded.
        if (!qr.isNull()) {
            auto *image = new QLabel(qrFrame);
            image->setObjectName(QStringLiteral("cardQrCode"));
            image->setProperty("link", view.link);
            image->setPixmap(QPixmap::fromImage(qr));
            image->setFixedSize(z.qr, z.qr);
            image->setAlignment(Qt::AlignCenter);
            qv->addWidget(image);
        } else {
            auto *error = Style::label(QStringLiteral("⚠\nErreur QR Code"), Tone::Secondary, 0, Style::Weight::Normal, qrFrame);
            error->setObjectName(QStringLiteral("cardQrError"));
            error->setAlignment(Qt::AlignCenter);
            error->setFixedSize(z.qr, z.qr);
            Style::setSurface(error, Style::Surface::Subtle);
            qv->addWidget(error);
        }
        pv->addWidget(qrFrame, 0, Qt::AlignHCenter);
        add(QStringLiteral("Scannez pour payer"), z.small, {}, false, Tone::Secondary);
    } else if (view.kind == QLatin1String("error")) {
        Style::setSurface(block, Style::Surface::Expense);
        pv->setContentsMargins(10, 8, 10, 8);
        add(QStringLiteral("⚠ ") + view.payBy, z.body, QStringLiteral("cardPayBy"), true, Tone::Expense);
        add(view.message, z.small, QStringLiteral("cardPaymentError"), false, Tone::Expense)->setWordWrap(true);
        if (!view.raw.isEmpty()) {
            QLabel *raw = add(view.raw, z.small - 1, QStringLiteral("cardPaymentErrorRaw"), false, Tone::Expense);
            achatCardStyle(raw, false, true);
            raw->setWordWrap(true);
        }
    } else if (view.kind == QLatin1String("waiting")) {
        Style::setSurface(block, Style::Surface::Tinted);
        pv->setContentsMargins(10, 8, 10, 8);
        auto *spinner = new QProgressBar(block);
        spinner->setObjectName(QStringLiteral("cardPaymentSpinner"));
        // Equal bounds of zero put a QProgressBar in its busy state: it shows activity without a
        // percentage, as the length of the wait is not known.
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(48, 6);
        pv->addWidget(spinner, 0, Qt::AlignHCenter);
        add(view.payBy, z.body, QStringLiteral("cardPayBy"), true, Tone::Accent);
        add(QStringLiteral("Génération du lien de paiement..."), z.small, QStringLiteral("cardPaymentWaiting"), false,
            Tone::Secondary);
    } else {
        // Reached by "unavailable" and by any kind not tested above, so a new case without a
        // branch of its own would read as no link.
        Style::setSurface(block, Style::Surface::Warning);
        pv->setContentsMargins(10, 8, 10, 8);
        add(QStringLiteral("ℹ URL de paiement non disponible"), z.small, QStringLiteral("cardPaymentUnavailable"), false,
            Tone::Warning);
    }
    m_onlinePart->layout()->addWidget(block);
}

// Puts one sale on the card. It may be called again and again on the same card: each step either
// writes differing values or compares views first. Totals and payment state must belong to the
// sale the state holds, because the lines, names and dates are read from the state while the
// amounts come from t.
void AchatCardView::showSale(AchatState &state, const AchatTotals::Result &t, const AchatCard::PaymentState &payment)
{
    showShopHeader(state);
    showSaleHeader(state, t);
    // One flag decides both the form of the article lines and which of the two parts, balance or
    // totals, is shown. The mode is lowered first, so "Troc" and "troc" are treated alike.
    const bool barter = t.mode.toLower() == QLatin1String("troc");
    achatCardShow(m_noLines, state.lines().isEmpty());
    showLines(lineViews(state, t, barter));
    achatCardShow(m_barter, barter);
    achatCardShow(m_totalsPart, !barter);
    if (barter)
        showBarterBalance(state, t);
    else
        showTotals(state, t);

    QStringList paymentLines;
    for (const AchatTotals::PaymentLine &line : t.paymentLines)
        paymentLines << PaymentModes::displayName(line.label) + QStringLiteral(" : ") + achatCardF(state, line.amount);
    showPaymentLines(paymentLines);

    const QString sellers = state.getAuthorsNamesSync(state.sale());
    achatCardSetText(m_sellers, sellers.isEmpty() ? QStringLiteral("Non spécifié") : sellers);

    // With the setting off the part is hidden and its block is left as it was, along with the view
    // it was built from. Turning the setting on again with the same view shows that block without
    // rebuilding it.
    achatCardShow(m_onlinePart, state.qrcodeMarchandEnabled());
    if (state.qrcodeMarchandEnabled())
        showOnlinePayment(state, t, payment);
}

void AchatCardView::showShopHeader(AchatState &state)
{
    const AchatCard::Sizes &z = m_z;
    // The default name stands in only when the state has no name at all; a name that is present
    // but empty stays empty.
    achatCardSetText(m_shopName, state.shopName().value_or(QStringLiteral("Boutique")));
    const QString phone = state.shopPhone().value_or(QString());
    achatCardSetText(m_shopPhone, phone);
    achatCardShow(m_shopPhone, !phone.isEmpty());
    const QString address = state.shopAddress().value_or(QString());
    achatCardSetText(m_shopAddress, AchatCard::shortened(address, z.addressMax, z.addressKeep));
    achatCardShow(m_shopAddress, !address.isEmpty());
}

void AchatCardView::showSaleHeader(AchatState &state, const AchatTotals::Result &t)
{
    const QDateTime when = state.dateTimeOfSale(state.sale());
    achatCardSetText(m_date, QStringLiteral("Date: ") + when.toString(state.dates.displayDateFormat));
    achatCardSetText(m_time, QStringLiteral("Heure: ") + when.toString(state.dates.timeFormat));
    achatCardSetText(m_saleId, t.vid.isEmpty() ? QStringLiteral("N/A") : t.vid);
    // Without a customer name the former text, tooltip and property stay in the label, so hiding
    // it below is what keeps a previous customer off the receipt. With a name too long for the
    // card, the label gets the elided text while the tooltip and the property keep the full one.
    if (!t.nom.isEmpty()) {
        const QString full = QStringLiteral("Client: ") + t.nom;
        achatCardSetText(m_client, QFontMetrics(m_client->font()).elidedText(full, Qt::ElideRight, m_inner));
        m_client->setToolTip(full);
        m_client->setProperty("fullText", full);
    }
    achatCardShow(m_client, !t.nom.isEmpty());
    // A sale on credit says by when it is to be paid.
    const QString due = state.dueDateText();
    achatCardSetText(m_dueDate, due);
    achatCardShow(m_dueDate, !due.isEmpty());
}

// Turns the state's lines into display values, with texts and amounts already formatted, so that
// showLines can detect a change by comparing views. A price or quantity that cannot be read counts
// as zero. The total is for the quantity sold and is not reduced by returns: 3 at 1500 with 1
// returned gives a total of 4500 and a separate returned value of -1500.
QList<AchatCardView::LineView> AchatCardView::lineViews(AchatState &state, const AchatTotals::Result &t, bool barter)
{
    const AchatCard::Sizes &z = m_z;
    QList<LineView> lines;
    lines.reserve(state.lines().size());
    for (const auto &line : state.lines()) {
        const QString pid = line->pid.value_or(QString());
        // Returns are looked up by product, and a product without an entry counts as zero
        // returned.
        const double returned = t.returnedQuantities.value(pid, 0.0);
        const qint64 price = Money::readWhole(line->prix.value_or(QString())).value_or(0);
        const double quantity = Money::readQuantity(line->quant.value_or(QString())).value_or(0);
        std::shared_ptr<AllProduct> product;
        // A failed lookup must not stop the receipt from being drawn: the line is still shown from
        // its own fields, only without model and brand, or with "N/A" as barcode in a barter.
        try {
            product = state.productFor(pid);
        } catch (const std::exception &) {
            product = nullptr;
        }
        LineView view;
        view.barter = barter;
        view.returned = returned > 0;
        if (!barter && product) {
            view.modele = product->modele.value_or(QString());
            view.marque = product->marque.value_or(QString());
        }
        view.name = AchatCard::shortened(line->nom.value_or(QString()), z.nameMax, z.nameKeep);
        const QString quantityText = AchatState::formatQuantity(line->quant.value_or(QString()));
        // Twelve significant digits hide the noise of binary fractions: 0.1 + 0.2 is stored as
        // 0.30000000000000004 and is written here as 0.3.
        const QString returnedText = AchatState::formatQuantity(QString::number(returned, 'g', 12));
        if (barter) {
            view.quantity = QStringLiteral("Qté: ") + quantityText;
            // A missing product, an absent code and an empty one lead to the same "N/A". The code
            // is dereferenced only after it has proved non-empty, so it is known to hold a value.
            view.barcode = QStringLiteral("UPC/EAN: ")
                           + (product && !product->upcean.value_or(QString()).isEmpty() ? *product->upcean
                                                                                        : QStringLiteral("N/A"));
            if (view.returned)
                view.returnedText = QStringLiteral("Quantité retournée: ") + returnedText;
        } else {
            view.quantity = quantityText + QStringLiteral(" x ") + achatCardF(state, price);
            if (view.returned)
                view.returnedText = QStringLiteral("Retourné: ") + returnedText;
            view.total = achatCardF(state, AchatTotals::roundAway(quantity * double(price)));
            const qint64 returnedValue = AchatTotals::roundAway(double(price) * returned);
            // Goods returned at a price of zero still show their returned quantity, but no "-0"
            // amount.
            if (view.returned && returnedValue > 0)
                view.returnedValue = QStringLiteral("-") + achatCardF(state, returnedValue);
        }
        lines.append(view);
    }
    return lines;
}

// The sign of mtc tells who pays: below zero the shop, above zero the customer. The wording
// carries the direction, so the amount is shown without its sign: -5000 reads as the shop having
// to pay 5000. At zero only the balanced message is shown, and the hidden row keeps its former
// text.
void AchatCardView::showBarterBalance(AchatState &state, const AchatTotals::Result &t)
{
    achatCardShow(m_barterRow, t.mtc != 0);
    achatCardShow(m_barterBalanced, t.mtc == 0);
    if (t.mtc == 0)
        return;
    const bool shopPays = t.mtc < 0;
    achatCardSetText(m_barterLabel,
                     shopPays ? QStringLiteral("Le magasin doit payer:") : QStringLiteral("Le client doit payer:"));
    achatCardSetText(m_barterAmount, achatCardXof(state, std::llabs(t.mtc)));
    for (QLabel *l : {m_barterLabel, m_barterAmount})
        Style::setTone(l, shopPays ? Tone::Income : Tone::Warning);
}

// Amounts arrive computed in t and are only formatted here. Discounts and reductions are positive
// values in t; the minus sign is added for display. A row whose amount is not above zero is hidden
// and its text is not refreshed, so the visibility calls must stay paired with the conditions
// below them.
void AchatCardView::showTotals(AchatState &state, const AchatTotals::Result &t)
{
    // The lines at their price, then the customer's discount off them.
    achatCardSetText(m_subtotal, achatCardXof(state, t.linesSubtotal));
    achatCardShow(m_remiseRow, t.remise > 0);
    if (t.remise > 0) {
        achatCardSetText(m_remiseLabel, AchatTotals::remiseLabel(t));
        achatCardSetText(m_remise, QStringLiteral("-") + achatCardXof(state, t.remise));
    }
    // VAT needs both the sale's setting and an amount above zero, so an enabled tax that comes to
    // nothing leaves no empty row.
    const bool tva = t.tvaEnabledInSaleFinal && t.tvaAmount > 0;
    achatCardShow(m_tvaRow, tva);
    if (tva) {
        achatCardSetText(m_tvaLabel, Money::vatLabel(QStringLiteral("TVA"), QStringLiteral("%"), t.tvaRate));
        achatCardSetText(m_tva, achatCardXof(state, t.tvaAmount));
    }
    achatCardShow(m_reductionRow, t.reductionAmount > 0);
    if (t.reductionAmount > 0)
        achatCardSetText(m_reduction, QStringLiteral("-") + achatCardXof(state, t.reductionAmount));
    achatCardSetText(m_total, achatCardXof(state, t.totalFinal));

    achatCardSetText(m_received, achatCardXof(state, t.totalr));
    // The title doubles as the signal for the colours: exactly "Doit" gives the warning look and
    // any other wording the income look. Rewording it where the totals are computed must be
    // matched here.
    const bool due = t.rendoitTitre == QLatin1String("Doit");
    achatCardSetText(m_changeTitle, t.rendoitTitre);
    achatCardSetText(m_change, achatCardXof(state, t.rendoit));
    Style::setSurface(m_changeBox, due ? Style::Surface::Warning : Style::Surface::Income);
    for (QLabel *l : {m_changeTitle, m_change})
        Style::setTone(l, due ? Tone::Warning : Tone::Income);
}

// The link's code, its error, the wait for it, or that there is none.
void AchatCardView::showOnlinePayment(AchatState &state, const AchatTotals::Result &t,
                                      const AchatCard::PaymentState &payment)
{
    // Held in a local variable because the calls below receive a pointer into it. When the state
    // has no list of modes they get a null pointer instead.
    const std::optional<QList<Json>> modes = state.paymentModes();
    PaymentView view;
    view.payBy = t.payByLabel;
    // The order of the tests sets the priority: a usable link wins over an error, an error over
    // waiting, and waiting over nothing to offer. A sale that has both a link and an error message
    // therefore shows the code.
    if (!payment.link.isEmpty()) {
        view.kind = QStringLiteral("link");
        view.link = payment.link;
        view.ink = t.payByColor;
        view.brand = AchatPayment::resolvePaymentBrand(t.mode, t.cpar, payment.link, modes ? &*modes : nullptr,
                                                       AchatPayment::waveLinkFragments());
    } else if (!payment.message.isEmpty()) {
        view.kind = QStringLiteral("error");
        view.message = payment.message;
        // The raw error is passed on only when it adds something to the readable message, so the
        // same sentence is not printed twice.
        if (!payment.rawError.isEmpty() && payment.rawError != payment.message)
            view.raw = payment.rawError;
    } else if (AchatPayment::expectsPaymentUrl(t.mode, t.cpar, modes ? &*modes : nullptr)) {
        view.kind = QStringLiteral("waiting");
    } else {
        view.kind = QStringLiteral("unavailable");
        // The unavailable block does not show this label. Clearing it keeps a change of label
        // alone from making the views differ and forcing a useless rebuild.
        view.payBy.clear();
    }
    // The block is rebuilt only for a different view, so an unchanged draw neither encodes the
    // code again nor restarts the waiting bar. The view is stored after the build so that it
    // describes the block now on the card.
    if (m_paymentView != view) {
        buildPaymentBlock(view);
        m_paymentView = view;
    }
}
