/*
 * Shows what is owed to one supplier: three totals, a note when too much was paid, and two tabs
 * listing purchases and payments. The constructor lays out the page once, then rebuild() reads the
 * records, sums them and refreshes all that depends on them. The card builders look records up by
 * position in the lists rebuild() fills, so list and grid count must change together. Tapping a
 * payment opens its detail sheet, and the payment button opens a form whose callback runs
 * rebuild() again. A supplier without a uid gets an error notice instead.
 */
#include "crm/contact/dette_fournisseurs_page.h"

#include "common/dateur.h"
#include "common/dazoz_format.h"
#include "core/dates/dates.h"
#include "crm/contact/contact_book.h"
#include "crm/contact/contact_widgets.h"
#include "crm/convention/paiement_form_sheet.h"
#include "crm/credit/credit_widgets.h"
#include "crm/crm_indexes.h"
#include "models/boxes.h"
#include "ui/app_theme.h"
#include "ui/card.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/platform_adaptive.h"
#include "ui/still_shown.h"
#include "ui/style.h"
#include "ui/tap_frame.h"
#include "ui/virtual_card_grid.h"

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Equals 2^53 - 1, the end of the range in which a double holds each whole number exactly;
// rebuild() caps the balance here.
constexpr qint64 detteMaxSolde = 9007199254740991LL;

// A stored date as "dd-MM-yyyy " (the day only), else the text as stored.
QString detteDay(const std::optional<QString> &stored)
{
    const QString text = stored.value_or(QString());
    if (const auto when = Dates::read(text)) {
        // Static, so the formats are built on the first readable date and reused for later cards.
        static const Dateur formats;
        return when->toString(formats.displayDateFormat);
    }
    return text;
}

// A quantity as typed: 3 stays "3", 2.5 stays "2.5".
QString detteQuantity(double q)
{
    // Twelve significant digits hide binary noise, so 0.1 + 0.2 reads "0.3". From 1e12 upwards
    // this format switches to an exponent, "1e+12".
    return QString::number(q, 'g', 12);
}

// Grid and empty state share one column, each with stretch 1. rebuild() shows one and hides the
// other, and the visible one takes the whole page. Adding them to the layout also makes the page
// their parent.
QWidget *detteListPage(VirtualCardGrid *grid, QWidget *empty, QWidget *parent)
{
    auto *page = new QWidget(parent);
    auto *col = new QVBoxLayout(page);
    col->setContentsMargins(0, 0, 0, 0);
    col->addWidget(grid, 1);
    col->addWidget(empty, 1);
    return page;
}

} // namespace

// A null supplier is replaced by a fresh record, so the rest of the class can dereference
// m_supplier without testing it.
DetteFournisseursPage::DetteFournisseursPage(std::shared_ptr<AllUser> supplier, QWidget *parent)
    : QWidget(parent)
    , m_supplier(supplier ? std::move(supplier) : std::make_shared<AllUser>())
{
    setObjectName(QStringLiteral("DetteFournisseursPage"));
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const QString uid = m_supplier->uid.value_or(QString());
    // Records are looked up by uid, so without one there is nothing to list. This path returns
    // before the tabs, cards and button are made, which is why rebuild() tests m_tabs first.
    if (uid.isEmpty()) {
        layout->addWidget(CreditWidgets::titleBar(this, QStringLiteral("Erreur"), nullptr, 20));
        auto *invalid = new QLabel(QStringLiteral("Contact invalide"), this);
        invalid->setObjectName(QStringLiteral("invalidContact"));
        invalid->setAlignment(Qt::AlignCenter);
        layout->addWidget(invalid, 1);
        return;
    }
    QFrame *bar = CreditWidgets::titleBar(this, m_supplier->nom.value_or(QString()), nullptr, 20);
    m_payButton = CreditWidgets::barButton(QStringLiteral("▭ Paiement"), QStringLiteral("Paiement"), QStringLiteral("paiementButton"), 14,
                                           true);
    m_payButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    Style::setFont(m_payButton, 14, Style::Weight::Bold);
    connect(m_payButton, &QToolButton::clicked, this, &DetteFournisseursPage::showPaiementDialog);
    bar->layout()->addWidget(m_payButton);
    layout->addWidget(bar);

    auto *content = new QWidget(this);
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(16, 12, 16, 0);
    col->setSpacing(10);
    QString name = m_supplier->nom.value_or(QString());
    // The heading uses the phone number when the name is empty or is the stored word "aucun".
    if (name.isEmpty() || name == QLatin1String("aucun"))
        name = m_supplier->telephone.value_or(QString());
    QLabel *header = Style::label(name, Style::Tone::Text, 18, Style::Weight::Bold, content);
    header->setObjectName(QStringLiteral("supplierName"));
    col->addWidget(header);
    // Only the empty row is made here; rebuild() fills it with the three total cards and replaces
    // them each time.
    m_cards = new QWidget(content);
    auto *cardRow = new QHBoxLayout(m_cards);
    cardRow->setContentsMargins(0, 0, 0, 0);
    cardRow->setSpacing(10);
    col->addWidget(m_cards);
    m_overpaid = Style::label(QString(), Style::Tone::Text, 13, Style::Weight::Bold, content);
    m_overpaid->setObjectName(QStringLiteral("overpaidNote"));
    m_overpaid->setWordWrap(true);
    m_overpaid->setContentsMargins(12, 8, 12, 8);
    Style::setSurface(m_overpaid, Style::Surface::Warning);
    col->addWidget(m_overpaid);

    m_tabs = new QTabWidget(content);
    m_tabs->setObjectName(QStringLiteral("detteTabs"));
    m_tabs->setDocumentMode(true);
    // The index is a position in m_stocks, and in m_payments for the second grid below.
    m_achats = new VirtualCardGrid([this](int index, QWidget *p) { return buildStockCard(index, p); });
    m_achats->setObjectName(QStringLiteral("achatsList"));
    m_achats->setFrameShape(QFrame::NoFrame);
    m_achats->setShape(1, 8, 1.0, 84, 8);
    m_achatsEmpty = ContactWidgets::emptyState(QStringLiteral("▣"), QStringLiteral("Aucun achat enregistré"));
    m_paiements = new VirtualCardGrid([this](int index, QWidget *p) { return buildPaiementCard(index, p); });
    m_paiements->setObjectName(QStringLiteral("paiementsList"));
    m_paiements->setFrameShape(QFrame::NoFrame);
    m_paiements->setShape(1, 8, 1.0, 78, 8);
    m_paiementsEmpty = ContactWidgets::emptyState(QStringLiteral("▭"), QStringLiteral("Aucun paiement enregistré"));
    // The titles stay empty for now because they carry the record counts, which rebuild() sets.
    // The order matters too: rebuild() addresses purchases as tab 0 and payments as tab 1.
    m_tabs->addTab(detteListPage(m_achats, m_achatsEmpty, m_tabs), QString());
    m_tabs->addTab(detteListPage(m_paiements, m_paiementsEmpty, m_tabs), QString());
    col->addWidget(m_tabs, 1);
    layout->addWidget(CreditWidgets::column(content, PlatformAdaptive::isDesktop(this)), 1);
    // Has to come last, since rebuild() uses the button, note, cards, tabs and grids made above.
    rebuild();
}

void DetteFournisseursPage::rebuild()
{
    if (!m_tabs)
        return;
    const QString uid = m_supplier->uid.value_or(QString());
    // Everything is reset before reading, so a box that cannot be read leaves an empty list and a
    // zero total rather than figures from the previous run.
    m_stocks.clear();
    m_payments.clear();
    m_figures = Figures();
    // The index gives the keys recorded for this uid, and recordsAt() picks those records out of
    // the box.
    if (const auto stocks = Boxes::getStocks(); stocks.ok())
        m_stocks = CrmIndexes::recordsAt(stocks.value(), CrmIndexes::StockProvidersIndex::instance().keysOf(uid));
    if (const auto payments = Boxes::getPaiementDetteFournisseurs(); payments.ok())
        m_payments = CrmIndexes::recordsAt(payments.value(), CrmIndexes::SupplierPaymentsIndex::instance().keysOf(uid));
    // Sorting comes before the grids get their counts, because a card finds its record by
    // position.
    ContactBook::sortNewestFirst(m_stocks);
    ContactBook::sortNewestFirst(m_payments);
    // The total adds the same stockWorth() that each purchase card prints, so the card amounts add
    // up to the figure at the top.
    for (const auto &stock : std::as_const(m_stocks))
        m_figures.achats += ContactBook::stockWorth(*stock);
    for (const auto &payment : std::as_const(m_payments))
        m_figures.paiements += ContactBook::readWhole(payment->montant);
    // At most one of the two figures is above zero. Purchases of 50 000 and payments of 20 000
    // give a balance of 30 000 and no excess; payments of 60 000 give a balance of 0 and an excess
    // of 10 000.
    m_figures.solde = std::clamp<qint64>(m_figures.achats - m_figures.paiements, 0, detteMaxSolde);
    m_figures.avance = std::max<qint64>(0, m_figures.paiements - m_figures.achats);
    // With nothing left to pay the button disappears, so it cannot open the form on a zero
    // balance.
    m_payButton->setVisible(m_figures.solde > 0);
    m_overpaid->setVisible(m_figures.avance > 0);
    m_overpaid->setText(QStringLiteral("↩ Payé en trop : %1 XOF, que le fournisseur doit à la boutique").arg(DazozFormat()(m_figures.avance)));
    // The cast relies on the constructor having given m_cards a QHBoxLayout; a different layout
    // there must be matched here.
    auto *row = static_cast<QHBoxLayout *>(m_cards->layout());
    // takeAt() hands over the layout item but not the widget in it, so the two are disposed of
    // separately. Without this loop each rebuild would add three more cards beside the old ones.
    while (QLayoutItem *item = row->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    row->addWidget(buildSoldeCard(QStringLiteral("Total achats"), m_figures.achats, QStringLiteral("▤"), ColorRole::Info,
                                  QStringLiteral("cardAchats")), 1);
    row->addWidget(buildSoldeCard(QStringLiteral("Paiements"), m_figures.paiements, QStringLiteral("▭"), ColorRole::Income,
                                  QStringLiteral("cardPaiements")), 1);
    row->addWidget(buildSoldeCard(QStringLiteral("Solde restant"), m_figures.solde, QStringLiteral("☷"), ColorRole::Accent,
                                  QStringLiteral("cardSolde")), 1);

    m_tabs->setTabText(0, QStringLiteral("▣ Achats (%1)").arg(m_stocks.size()));
    m_tabs->setTabText(1, QStringLiteral("▭ Paiements (%1)").arg(m_payments.size()));
    m_achats->setCount(int(m_stocks.size()));
    // Keep each grid and its empty state on opposite conditions, or a page would show both or
    // neither.
    m_achats->setVisible(!m_stocks.isEmpty());
    m_achatsEmpty->setVisible(m_stocks.isEmpty());
    m_paiements->setCount(int(m_payments.size()));
    m_paiements->setVisible(!m_payments.isEmpty());
    m_paiementsEmpty->setVisible(m_payments.isEmpty());
}

QWidget *DetteFournisseursPage::buildSoldeCard(const QString &title, qint64 amount, const QString &glyph, ColorRole colour,
                                               const QString &name)
{
    // Any role other than Info and Income falls through to the tinted ground, which is how the
    // Accent balance card gets its colour.
    const Style::Surface ground = colour == ColorRole::Info     ? Style::Surface::Info
                                  : colour == ColorRole::Income ? Style::Surface::Income
                                                                : Style::Surface::Tinted;
    // Made without a parent; adding it to the row in rebuild() gives it one.
    auto *card = new Card(nullptr, ground);
    card->setObjectName(name);
    auto *col = new QVBoxLayout(card);
    col->setContentsMargins(10, 10, 10, 10);
    col->setSpacing(2);
    const Style::Tone tone = CreditWidgets::toneOf(colour);
    col->addWidget(Style::label(glyph, tone, 20, Style::Weight::Normal, card));
    col->addWidget(Style::label(title, Style::Tone::Secondary, 12, Style::Weight::Normal, card));
    DazozFormat format;
    QLabel *value = Style::label(format(amount), tone, 18, Style::Weight::Bold, card);
    value->setObjectName(QStringLiteral("cardAmount"));
    col->addWidget(value);
    col->addWidget(Style::label(QStringLiteral("XOF"), Style::Tone::Secondary, 10, Style::Weight::Normal, card));
    return card;
}

QWidget *DetteFournisseursPage::buildStockCard(int index, QWidget *parent)
{
    auto *card = new Card(parent);
    card->setObjectName(QStringLiteral("achatCard"));
    // value() returns a null pointer for an index outside the list, and the card then stays blank
    // instead of reading past the end.
    const std::shared_ptr<AllStock> stock = m_stocks.value(index);
    if (!stock)
        return card;
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(12, 8, 12, 8);
    auto *text = new QVBoxLayout;
    text->setSpacing(2);
    const QString key = stock->productkey.value_or(QString());
    QString product;
    // Three cases: a known product shows its name, a known product with an empty name shows
    // "Produit sans nom", and a key the index does not hold is shown itself, so that the line can
    // still be traced.
    if (const std::optional<QString> name = CrmIndexes::ProductNamesIndex::instance().nameOf(key))
        product = name->isEmpty() ? QStringLiteral("Produit sans nom") : *name;
    else
        product = QStringLiteral("Produit (ID: ") + key + QStringLiteral(")");
    QLabel *name = Style::label(product, Style::Tone::Text, 14, Style::Weight::Bold, card);
    name->setObjectName(QStringLiteral("achatProduct"));
    name->setWordWrap(true);
    // Room for two lines plus 4 pixels: a line spacing of 18 gives 40. It is measured on the label
    // itself, so it follows the font set just above, and a longer name is cut off.
    name->setMaximumHeight(name->fontMetrics().lineSpacing() * 2 + 4);
    text->addWidget(name);
    QLabel *date = Style::label(detteDay(stock->date), Style::Tone::Secondary, 12, Style::Weight::Normal, card);
    date->setObjectName(QStringLiteral("achatDate"));
    text->addWidget(date);
    DazozFormat format;
    // Quantity and unit price are read only to be displayed. The total on the right comes from
    // stockWorth() and is not multiplied out here, which keeps it equal to what rebuild() adds up.
    const double q = ContactBook::readQuantity(stock->quant);
    const double u = ContactBook::readNumber(stock->achat);
    QLabel *qty = Style::label(QStringLiteral("Qté: ") + detteQuantity(q) + QStringLiteral(" × ") + format(u), Style::Tone::Text, 12,
                               Style::Weight::Normal, card);
    qty->setObjectName(QStringLiteral("achatQuantity"));
    text->addWidget(qty);
    row->addLayout(text, 1);
    row->addWidget(CreditWidgets::amountXof(format(ContactBook::stockWorth(*stock)), QStringLiteral("achatTotal"), Qt::AlignRight,
                                            Style::Tone::OnPrimary, 14, CreditWidgets::AmountGround::Brand));
    return card;
}

QWidget *DetteFournisseursPage::buildPaiementCard(int index, QWidget *parent)
{
    const std::shared_ptr<AllPaiementDetteFournisseur> payment = m_payments.value(index);
    QPointer<DetteFournisseursPage> self(this);
    // The callback holds the payment itself, not its index, so a tap still opens the right record
    // if rebuild() has since reordered or replaced the list. The page is held weakly and tested,
    // as is the payment, because the callback is attached before the null check below.
    auto *card = new Card(parent, Style::Surface::Card, [self, payment] {
        if (self && payment)
            self->showPaiementDetail(payment);
    });
    card->setObjectName(QStringLiteral("paiementCard"));
    card->setCursor(Qt::PointingHandCursor);
    if (!payment)
        return card;
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(10);
    TintBadge *badge = CreditWidgets::badge(QStringLiteral("▭"), ColorRole::Income, 40);
    badge->setPaleAlpha(0.15);
    row->addWidget(badge);
    auto *text = new QVBoxLayout;
    text->setSpacing(2);
    QLabel *date = Style::label(detteDay(payment->date), Style::Tone::Text, 14, Style::Weight::Bold, card);
    date->setObjectName(QStringLiteral("paiementDate"));
    text->addWidget(date);
    QLabel *mode = Style::label(QStringLiteral("Mode: ") + payment->mode, Style::Tone::Secondary, 12, Style::Weight::Normal, card);
    mode->setObjectName(QStringLiteral("paiementMode"));
    text->addWidget(mode);
    if (payment->notes && !payment->notes->isEmpty()) {
        QLabel *notes = Style::label(QString(), Style::Tone::Secondary, 12, Style::Weight::Normal, card);
        // The italic font is set before the text is shortened, because elidedText() measures with
        // the label's current font.
        QFont italic = notes->font();
        italic.setItalic(true);
        notes->setFont(italic);
        notes->setObjectName(QStringLiteral("paiementNotes"));
        // simplified() turns line breaks into single spaces, so a note of several lines becomes
        // one line, cut with an ellipsis at 520 pixels. The detail sheet shows the note in full.
        notes->setText(notes->fontMetrics().elidedText(payment->notes->simplified(), Qt::ElideRight, 520));
        text->addWidget(notes);
    }
    row->addLayout(text, 1);
    DazozFormat format;
    // Read with readWhole(), as in the sum of rebuild(), so the payment cards add up to the
    // "Paiements" total.
    row->addWidget(CreditWidgets::amountXof(format(ContactBook::readWhole(payment->montant)), QStringLiteral("paiementAmount"),
                                            Qt::AlignRight, Style::Tone::Income, 14, CreditWidgets::AmountGround::Pale, ColorRole::Income));
    return card;
}

// Builds the sheet's content without a parent and opens it at the end. The notes and the
// supporting document appear only if the payment has them.
void DetteFournisseursPage::showPaiementDetail(const std::shared_ptr<AllPaiementDetteFournisseur> &payment)
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("paiementDetail"));
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(20, 14, 20, 20);
    col->setSpacing(8);
    auto *head = new QHBoxLayout;
    head->addWidget(Style::label(QStringLiteral("Détail du paiement"), Style::Tone::Text, 18, Style::Weight::Bold, content), 1);
    auto *close = new QToolButton(content);
    close->setObjectName(QStringLiteral("closeDetail"));
    close->setText(QStringLiteral("✕"));
    close->setAutoRaise(true);
    // The layer is looked up at the click, not now, because the content is placed in a sheet only
    // by the last call of this method.
    connect(close, &QToolButton::clicked, content, [content] {
        if (ModalLayer *layer = ModalLayer::of(content))
            layer->done();
    });
    head->addWidget(close);
    col->addLayout(head);
    // The fixed label width of 100 lines the values up in one column, and long values wrap beside
    // it.
    auto detailRow = [content, col](const QString &label, const QString &value, const QString &name) {
        auto *line = new QHBoxLayout;
        QLabel *l = Style::label(label, Style::Tone::Secondary, 0, Style::Weight::Normal, content);
        l->setFixedWidth(100);
        line->addWidget(l);
        auto *v = new QLabel(value, content);
        v->setObjectName(name);
        v->setWordWrap(true);
        line->addWidget(v, 1);
        col->addLayout(line);
    };
    DazozFormat format;
    detailRow(QStringLiteral("Date"), detteDay(payment->date), QStringLiteral("detailDate"));
    detailRow(QStringLiteral("Montant"), format(payment->montant.value_or(QString())) + QStringLiteral(" XOF"), QStringLiteral("detailMontant"));
    detailRow(QStringLiteral("Mode"), payment->mode, QStringLiteral("detailMode"));
    if (payment->notes && !payment->notes->isEmpty())
        detailRow(QStringLiteral("Notes"), *payment->notes, QStringLiteral("detailNotes"));
    if (payment->justificatif && !payment->justificatif->isEmpty()) {
        col->addSpacing(8);
        col->addWidget(Style::label(QStringLiteral("Pièce justificative"), Style::Tone::Text, 0, Style::Weight::Bold, content));
        // The abort option makes one illegal character fail the whole decoding; by default Qt
        // skips such characters and would return altered bytes.
        const auto decoded = QByteArray::fromBase64Encoding(payment->justificatif->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        QImage image;
        if (decoded && !decoded.decoded.isEmpty())
            image.loadFromData(*decoded);
        auto *picture = new QLabel(content);
        // The image is still null after bad base64, after an empty result and after bytes Qt
        // cannot load, so this one test covers all three.
        if (image.isNull()) {
            picture->setObjectName(QStringLiteral("imageUnavailable"));
            picture->setText(QStringLiteral("Image non disponible"));
            picture->setAlignment(Qt::AlignCenter);
            picture->setFixedHeight(80);
            Style::setTone(picture, Style::Tone::Secondary);
            Style::setSurface(picture, Style::Surface::Subtle);
        } else {
            picture->setObjectName(QStringLiteral("justificatifImage"));
            picture->setFixedHeight(200);
            picture->setAlignment(Qt::AlignCenter);
            // Fits the picture inside 560 by 200 without distortion: 1600 by 400 becomes 560 by
            // 140, and a small 100 by 50 is enlarged to 400 by 200.
            picture->setPixmap(QPixmap::fromImage(image.scaled(560, 200, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        }
        col->addWidget(picture);
    }
    BottomSheet::open(this, content, true, true);
}

void DetteFournisseursPage::showPaiementDialog()
{
    QPointer<DetteFournisseursPage> self(this);
    // The form may outlive the page, so the callback holds it weakly and refreshes only a page
    // that still exists and is shown.
    auto *form = new PaiementFormSheet(m_supplier, [self] {
        if (self && StillShown::isShown(self))
            self->rebuild();
    });
    // The balance is the one from the last rebuild(), handed over before the sheet opens; it is
    // not computed again here.
    form->setOwed(m_figures.solde);
    BottomSheet::open(this, form, true, true);
}
