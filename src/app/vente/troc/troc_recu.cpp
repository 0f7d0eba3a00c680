/*
 * Shows one barter record as a receipt on screen and turns the same record into an A4 PDF that is
 * opened or shared. The constructor builds the widgets and fills them from the record; a
 * zero-delay timer then looks up the shop, the customer and the payment mode, stores them in the
 * state object and refreshes the labels. Screen and PDF both read that state and both branch on
 * the sign of the record's difference, so a rule changed in one usually has a twin in the other.
 * The print and share buttons meet in runPdf(), which differs between them only after the file is
 * written.
 */
#include "vente/troc/troc_recu.h"

#include "common/dazoz_format.h"
#include "common/session/session.h"
#include "core/dates/dates.h"
#include "core/money/money.h"
#include "models/boxes.h"
#include "money/sale_money.h"
#include "platform/log.h"
#include "platform/own_files/own_files.h"
#include "platform/pdf/pdf_document.h"
#include "platform/preferences.h"
#include "platform/settings.h"
#include "platform/share/file_opener.h"
#include "platform/share/safe_file_name.h"
#include "platform/share/share_sheet.h"
#include "ui/app_theme.h"
#include "ui/card.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/platform_adaptive.h"
#include "ui/snack_bar.h"
#include "ui/style.h"

#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

// What the lookup found, together with the labels that show it. The labels belong to the widget
// tree through their Qt parents, so this object must not delete them.
class TrocRecuState
{
public:
    // Absent until getShop() has run; the readers put "Boutique" in its place until then.
    std::optional<QString> shopName;
    QString shopPhone;
    QString shopAddress;
    // Stays absent when the record names no client or no user matches. A matching user without a
    // name gives an empty string instead, and both cases hide the client block.
    std::optional<QString> clientName;
    std::optional<QString> clientPhone;
    std::optional<QString> paymentMode;
    DazozFormat money;

    // Null until build() has set them, so refresh() may run only after it.
    QLabel *shop = nullptr;
    QLabel *phone = nullptr;
    QLabel *address = nullptr;
    QLabel *date = nullptr;
    QLabel *number = nullptr;
    QLabel *client = nullptr;
    QLabel *received = nullptr;
    QLabel *given = nullptr;
    QLabel *differenceCard = nullptr;
    QLabel *banner = nullptr;
    QLabel *balanced = nullptr;

    // An empty mode counts as unknown. Code that has passed this test may dereference paymentMode.
    bool modeKnown() const { return paymentMode && !paymentMode->isEmpty(); }
    // Not const, while generatePdf() holds the state as const: that is why the PDF makes a
    // formatter of its own.
    QString amount(qint64 m) { return money(m) + QStringLiteral(" XOF"); }
};

namespace {

// The receipt is paper: the same colours in both modes.
QColor trocRecuGrey()
{
    return AppTheme::printColor(PrintRole::SecondaryInk);
}

// Rich text for a product card: the name in bold, the code line when there is a code, then the
// quantity. Name and code are data, so they are escaped; a name holding a "<" would otherwise be
// read as the start of a tag. A missing quantity shows as 0.
QString trocRecuProductText(const std::optional<QString> &name, const std::optional<qint64> &quantity,
                            const std::optional<QString> &upc)
{
    QString text = QStringLiteral("<b>") + name.value_or(QString()).toHtmlEscaped() + QStringLiteral("</b>");
    // An absent code reads as empty here, so upc is dereferenced only when it holds a value.
    if (!upc.value_or(QString()).isEmpty())
        text += QStringLiteral("<br>▥ UPC/EAN: ") + upc->toHtmlEscaped();
    text += QStringLiteral("<br>Qté: ") + QString::number(quantity.value_or(0));
    return text;
}

// Sets font and pen itself at each call, so a block does not depend on what the previous one left
// on the painter. The text is centred vertically in its area, whatever horizontal alignment is
// asked for.
void trocRecuText(QPainter &p, const QRectF &area, const QString &text, double size, bool bold, const QColor &color,
                  Qt::Alignment align, bool italic = false)
{
    QFont f = PdfDocument::font(size, bold);
    f.setItalic(italic);
    p.setFont(f);
    p.setPen(color);
    // Alignment and word wrap come from two different enums; this drawText takes them joined in
    // one int.
    p.drawText(area, int(align | Qt::AlignVCenter) | Qt::TextWordWrap, text);
}

void trocRecuBox(QPainter &p, const QRectF &area, const QColor &fill, const QColor &border)
{
    QPainterPath path;
    // A pen one unit wide is centred on its path. With an area from 0 to 100 the path runs from
    // 0.5 to 99.5 and the border covers exactly 0 to 100; without the inset, half of it would fall
    // outside the block.
    path.addRoundedRect(area.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    p.fillPath(path, fill);
    p.setPen(QPen(border, 1));
    p.drawPath(path);
}

} // namespace

TrocRecu::TrocRecu(const AllTroc &troc, QWidget *parent)
    : QWidget(parent)
    , m_troc(troc)
    , m_state(std::make_unique<TrocRecuState>())
{
    setObjectName(QStringLiteral("TrocRecu"));
    // build() comes first because refresh() writes into the labels it creates. This first refresh
    // shows the record's own data before the shop and the customer are known.
    build();
    refresh();
    QPointer<TrocRecu> self(this);
    // The lookup waits for the next turn of the event loop, so the constructor does not read the
    // boxes. With the widget as context the timer dies with it.
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->getShop();
    });
}

// Defined here, where TrocRecuState is complete: the unique_ptr cannot delete a type that the
// header only declares.
TrocRecu::~TrocRecu() = default;

QString TrocRecu::shopName() const { return m_state->shopName.value_or(QStringLiteral("Boutique")); }
std::optional<QString> TrocRecu::clientName() const { return m_state->clientName; }
std::optional<QString> TrocRecu::paymentMode() const { return m_state->paymentMode; }

// The sign carries the meaning for both screen and PDF: "-1500" means the shop pays 1500, "1500"
// that the client pays 1500, and 0 is shown as a balanced exchange.
qint64 TrocRecu::differenceOf(const AllTroc &troc)
{
    return Money::readWholeOr0(troc.difference.value_or(QString()), QStringLiteral("[Troc]"));
}

std::optional<QString> TrocRecu::paymentModeOf(const QString &motif)
{
    return SaleMoney::barterPaymentMode(motif);
}

std::optional<QString> TrocRecu::dateText(const QString &date)
{
    const auto at = Dates::readIso(date);
    if (!at)
        return std::nullopt;
    // The two spaces between date and time come from the end of the first format and the added
    // character: 5 March 2024 at 14:07 gives "05-03-2024  14:07".
    return at->toString(QStringLiteral("dd-MM-yyyy ")) + QLatin1Char(' ') + at->toString(QStringLiteral("HH:mm"));
}

// Fills the state from the session preferences and the local boxes. A box that cannot be read, or
// a search without a match, raises no error: the field stays absent and the receipt is shown
// without it.
void TrocRecu::getShop()
{
    TrocRecuState &s = *m_state;
    const Preferences &prefs = Preferences::instance();
    s.shopName = CurrentSession::shopName(prefs).value_or(QStringLiteral("Boutique"));
    s.shopPhone = CurrentSession::shopPhone(prefs).value_or(QString());
    s.shopAddress = CurrentSession::shopAddress(prefs).value_or(QString());
    const QString client = m_troc.client.value_or(QString());
    if (!client.isEmpty()) {
        auto users = Boxes::getUsers();
        // A linear search by uid that stops at the first match. Entries can be null, hence the
        // test inside the loop.
        if (users.ok())
            for (const auto &u : users.value().values())
                if (u && u->uid.value_or(QString()) == client) {
                    // Stored as present but empty when the user has no name; refresh() and
                    // generatePdf() treat that like an absent name.
                    s.clientName = u->nom.value_or(QString());
                    s.clientPhone = u->telephone.value_or(QString());
                    break;
                }
    }
    // The payment mode is not read from the barter record: it comes from the motif of the sale the
    // record points to. Without that sale the mode stays unknown and the texts say who pays
    // instead of how.
    const QString venteId = m_troc.venteId.value_or(QString());
    if (!venteId.isEmpty()) {
        auto ventes = Boxes::getVentes();
        if (ventes.ok())
            for (const auto &v : ventes.value().values())
                if (v && v->vid.value_or(QString()) == venteId) {
                    s.paymentMode = paymentModeOf(v->motif.value_or(QString()));
                    break;
                }
    }
    // The labels were first filled in the constructor, so what was just found shows only after a
    // second pass.
    refresh();
}

// Creates the widgets once and leaves the changing texts and the visibility to refresh(), which
// can then run again without rebuilding anything.
void TrocRecu::build()
{
    TrocRecuState &s = *m_state;
    Style::setSurface(this, Style::Surface::Page);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    auto *bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("trocRecuBar"));
    Style::setSurface(bar, Style::Surface::Brand);
    auto *barRow = new QHBoxLayout(bar);
    auto *back = new QPushButton(QStringLiteral("←"), bar);
    back->setObjectName(QStringLiteral("trocRecuBack"));
    // The navigator is looked up at the click, not here: the page need not be inside one while it
    // is being built.
    connect(back, &QPushButton::clicked, this, [this] {
        if (Navigator *nav = Navigator::of(this))
            nav->pop();
    });
    barRow->addWidget(back);
    barRow->addWidget(Style::label(QStringLiteral("⇄ Reçu d'échange"), Style::Tone::OnPrimary, 18, Style::Weight::Normal, bar), 1);
    auto *share = new QPushButton(QStringLiteral("⇪"), bar);
    share->setObjectName(QStringLiteral("trocRecuShare"));
    share->setToolTip(QStringLiteral("Partager"));
    auto *print = new QPushButton(QStringLiteral("Imprimer"), bar);
    print->setObjectName(QStringLiteral("trocRecuPrint"));
    print->setToolTip(QStringLiteral("Imprimer"));
    for (QPushButton *b : {back, share, print}) {
        Style::setButton(b, Style::Button::OnBrand);
        Style::setFont(b, 18);
    }
    barRow->addWidget(share);
    barRow->addWidget(print);
    connect(share, &QPushButton::clicked, this, &TrocRecu::shareRecu);
    connect(print, &QPushButton::clicked, this, &TrocRecu::printRecu);
    root->addWidget(bar);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    Style::setSurface(scroll, Style::Surface::Transparent);
    // The viewport is a widget of its own, so it is made transparent as well as the scroll area
    // around it.
    Style::setSurface(scroll->viewport(), Style::Surface::Transparent);
    // Created without a parent; scroll->setWidget() at the end of this method takes ownership.
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);
    // Makes one full-width block and adds it to the column at once, so the order of the calls
    // below is the order on screen. The labels read their text as rich text: data must be escaped
    // before it is set on them.
    auto card = [&](const QString &name, Style::Surface surface) {
        auto *label = new QLabel(content);
        label->setObjectName(name);
        label->setWordWrap(true);
        label->setTextFormat(Qt::RichText);
        label->setContentsMargins(14, 14, 14, 14);
        Style::setSurface(label, surface);
        Style::setTone(label, surface == Style::Surface::Brand ? Style::Tone::OnPrimary : Style::Tone::Text);
        column->addWidget(label);
        return label;
    };
    auto *shopCard = new Card(content, Style::Surface::PlainCard);
    auto *shopLayout = new QVBoxLayout(shopCard);
    s.shop = new QLabel(shopCard);
    s.shop->setObjectName(QStringLiteral("trocRecuShopName"));
    s.shop->setAlignment(Qt::AlignCenter);
    Style::setTone(s.shop, Style::Tone::Accent);
    Style::setFont(s.shop, 20, Style::Weight::Bold);
    s.phone = new QLabel(shopCard);
    s.phone->setAlignment(Qt::AlignCenter);
    s.address = new QLabel(shopCard);
    s.address->setAlignment(Qt::AlignCenter);
    s.date = new QLabel(shopCard);
    s.date->setObjectName(QStringLiteral("trocRecuDate"));
    s.number = new QLabel(shopCard);
    s.number->setObjectName(QStringLiteral("trocRecuNumber"));
    for (QLabel *l : {s.shop, s.phone, s.address, s.date, s.number})
        shopLayout->addWidget(l);
    column->addWidget(shopCard);
    s.client = card(QStringLiteral("trocRecuClient"), Style::Surface::PlainCard);
    s.received = card(QStringLiteral("trocRecuReceived"), Style::Surface::Info);
    s.given = card(QStringLiteral("trocRecuGiven"), Style::Surface::Income);
    // The difference card and the banner go together and exclude the balanced card; refresh()
    // picks the side to show.
    s.differenceCard = card(QStringLiteral("trocRecuDifference"), Style::Surface::Warning);
    s.banner = card(QStringLiteral("trocRecuBanner"), Style::Surface::Brand);
    s.balanced = card(QStringLiteral("trocRecuBalanced"), Style::Surface::Income);
    auto *shareButton = new QPushButton(QStringLiteral("⇪ Partager le reçu"), content);
    shareButton->setObjectName(QStringLiteral("trocRecuShareButton"));
    Style::setButton(shareButton, Style::Button::Brand);
    connect(shareButton, &QPushButton::clicked, this, &TrocRecu::shareRecu);
    column->addWidget(shareButton);
    column->addStretch(1);
    scroll->setWidget(content);
    root->addWidget(scroll, 1);
}

void TrocRecu::refresh()
{
    TrocRecuState &s = *m_state;
    s.shop->setText(s.shopName.value_or(QStringLiteral("Boutique")));
    s.phone->setText(s.shopPhone);
    s.phone->setVisible(!s.shopPhone.isEmpty());
    s.address->setText(s.shopAddress);
    s.address->setVisible(!s.shopAddress.isEmpty());
    // A date that cannot be read is shown as it stands in the record. The PDF is stricter:
    // generatePdf() refuses such a record.
    s.date->setText(QStringLiteral("Date:  ") + dateText(m_troc.date.value_or(QString())).value_or(m_troc.date.value_or(QString())));
    s.number->setText(QStringLiteral("N°:  ") + m_troc.trocid.value_or(QString()));
    const bool hasClient = !s.clientName.value_or(QString()).isEmpty();
    s.client->setVisible(hasClient);
    // hasClient is true only when clientName holds a non-empty text, so the dereference below has
    // a value. The phone line is left out when there is no number.
    if (hasClient)
        s.client->setText(QStringLiteral("Client<br><b>") + s.clientName->toHtmlEscaped() + QStringLiteral("</b>")
                          + (s.clientPhone.value_or(QString()).isEmpty() ? QString() : QStringLiteral("<br>☎ ") + s.clientPhone->toHtmlEscaped()));
    s.received->setText(QStringLiteral("↓ <b>Produit reçu du client</b><br>")
                        + trocRecuProductText(m_troc.clientProductName, m_troc.clientProductQuantity, m_troc.clientProductUpc));
    s.given->setText(QStringLiteral("↑ <b>Produit donné au client</b><br>")
                     + trocRecuProductText(m_troc.shopProductName, m_troc.shopProductQuantity, m_troc.shopProductUpc));
    const qint64 d = differenceOf(m_troc);
    // The texts already say who pays, so the amount is shown without its sign.
    const qint64 m = d < 0 ? -d : d;
    s.differenceCard->setVisible(d != 0);
    s.banner->setVisible(d != 0);
    s.balanced->setVisible(d == 0);
    s.balanced->setText(QStringLiteral("✔ Échange équilibré - Aucune différence"));
    // The card says who pays and how, the banner how much: the amount once.
    if (d < 0) {
        s.differenceCard->setText(QStringLiteral("Le magasin doit payer<br>↓ Différence — Magasin doit payer"));
        s.banner->setText(QStringLiteral("À payer par le magasin: <b>") + s.amount(m) + QStringLiteral("</b>"));
    } else if (d > 0 && s.modeKnown()) {
        // The mode comes out of a sale's motif, which is data, so it is escaped before it enters
        // the rich text.
        const QString pay = QStringLiteral("Paiement: ") + s.paymentMode->toHtmlEscaped();
        s.differenceCard->setText(QStringLiteral("Le client doit payer<br>↑ Différence — ") + pay);
        s.banner->setText(pay + QStringLiteral("<br>Montant: <b>") + s.amount(m) + QStringLiteral("</b>"));
    } else if (d > 0) {
        s.differenceCard->setText(QStringLiteral("Le client doit payer<br>↑ Différence — Client doit payer"));
        s.banner->setText(QStringLiteral("À payer par le client: <b>") + s.amount(m) + QStringLiteral("</b>"));
    }
}

// Lays the receipt out as a stack of blocks of fixed height, so the order of the calls is the
// order on paper. It uses what getShop() has stored so far: called before the lookup, it prints
// "Boutique" and no client.
std::optional<QString> TrocRecu::generatePdf(QString *error) const
{
    const TrocRecuState &s = *m_state;
    const std::optional<QString> when = dateText(m_troc.date.value_or(QString()));
    // Checked before anything is drawn, so a record with an unreadable date leaves no file behind.
    // The error pointer may be null.
    if (!when) {
        if (error)
            *error = QStringLiteral("date illisible: ") + m_troc.date.value_or(QString());
        return std::nullopt;
    }
    const qint64 d = differenceOf(m_troc);
    const qint64 m = d < 0 ? -d : d;
    DazozFormat money;
    const QString amount = money(m) + QStringLiteral(" XOF");
    PdfDocument doc = PdfDocument::a4(40);
    doc.setTitle(QStringLiteral("Reçu d'échange"));
    // The painter functions given to the document capture by value: each block keeps its own copy
    // of text and colours and does not depend on locals of this method.
    auto line = [&doc](double height, const QString &text, double size, bool bold, const QColor &color, Qt::Alignment align,
                       bool italic = false) {
        doc.addBlock(height, [=](QPainter &p, const QRectF &area) { trocRecuText(p, area, text, size, bold, color, align, italic); });
    };
    // An empty painter: the block takes up height and draws nothing.
    auto gap = [&doc](double height) { doc.addBlock(height, [](QPainter &, const QRectF &) {}); };
    auto divider = [&doc] {
        doc.addBlock(1, [](QPainter &p, const QRectF &area) {
            p.setPen(QPen(AppTheme::printColor(PrintRole::Rule), 1));
            p.drawLine(area.topLeft(), area.topRight());
        });
    };
    auto row = [&doc](const QString &left, const QString &right) {
        // Label and value share one area and are kept apart by their alignment alone.
        doc.addBlock(18, [=](QPainter &p, const QRectF &area) {
            trocRecuText(p, area, left, 12, false, trocRecuGrey(), Qt::AlignLeft);
            trocRecuText(p, area, right, 12, true, AppTheme::printColor(PrintRole::Ink), Qt::AlignRight);
        });
    };
    line(32, s.shopName.value_or(QStringLiteral("Boutique")), 24, true, AppTheme::hue(Hue::Blue, 900), Qt::AlignHCenter);
    if (!s.shopPhone.isEmpty()) {
        gap(8);
        line(20, s.shopPhone, 14, false, AppTheme::printColor(PrintRole::SecondaryInk), Qt::AlignHCenter);
    }
    if (!s.shopAddress.isEmpty()) {
        gap(8);
        line(18, s.shopAddress, 12, false, trocRecuGrey(), Qt::AlignHCenter);
    }
    gap(20);
    divider();
    gap(20);
    line(24, QStringLiteral("Reçu d'échange"), 18, true, AppTheme::printColor(PrintRole::Ink), Qt::AlignHCenter);
    gap(16);
    row(QStringLiteral("Date:"), *when);
    gap(8);
    row(QStringLiteral("N°:"), m_troc.trocid.value_or(QString()));
    if (!s.clientName.value_or(QString()).isEmpty()) {
        gap(8);
        row(QStringLiteral("Client:"), *s.clientName
                                           + (s.clientPhone.value_or(QString()).isEmpty() ? QString()
                                                                                          : QStringLiteral(" (") + *s.clientPhone + QStringLiteral(")")));
    }
    auto productBox = [&](const QString &title, const QColor &fill, const QColor &border, const QColor &titleColor,
                          const QString &name, const QString &upc, qint64 quantity) {
        // Both heights leave room for the inset of 10. With a code, its line starts at 10 + 48 =
        // 58 and ends at 72, inside 76. Without one, the name line ends at 10 + 26 + 18 = 54,
        // inside 62. Moving a line means checking these sums again.
        const double height = upc.isEmpty() ? 62 : 76;
        doc.addBlock(height, [=](QPainter &p, const QRectF &area) {
            trocRecuBox(p, area, fill, border);
            const QRectF in = area.adjusted(12, 10, -12, -10);
            trocRecuText(p, QRectF(in.left(), in.top(), in.width(), 18), title, 14, true, titleColor, Qt::AlignLeft);
            trocRecuText(p, QRectF(in.left(), in.top() + 26, in.width(), 18), name, 13, true, AppTheme::printColor(PrintRole::Ink), Qt::AlignLeft);
            trocRecuText(p, QRectF(in.left(), in.top() + 26, in.width(), 18), QStringLiteral("Qté: %1").arg(quantity), 12, true,
                         AppTheme::printColor(PrintRole::Ink), Qt::AlignRight);
            if (!upc.isEmpty())
                trocRecuText(p, QRectF(in.left(), in.top() + 48, in.width(), 14), QStringLiteral("UPC/EAN: ") + upc, 10, false,
                             trocRecuGrey(), Qt::AlignLeft);
        });
    };
    gap(24);
    // The boxes' pale fills and borders are named hues: paper keeps them in both modes.
    productBox(QStringLiteral("Produit reçu du client"), AppTheme::hue(Hue::Blue, 50), AppTheme::hue(Hue::Blue, 200),
               AppTheme::hue(Hue::Blue, 700),
               m_troc.clientProductName.value_or(QString()), m_troc.clientProductUpc.value_or(QString()),
               m_troc.clientProductQuantity.value_or(0));
    gap(16);
    productBox(QStringLiteral("Produit donné au client"), AppTheme::hue(Hue::Green, 50), AppTheme::hue(Hue::Green, 200),
               AppTheme::printColor(PrintRole::Income),
               m_troc.shopProductName.value_or(QString()), m_troc.shopProductUpc.value_or(QString()),
               m_troc.shopProductQuantity.value_or(0));
    gap(16);
    const QColor green = AppTheme::printColor(PrintRole::Income);
    const QColor orange = AppTheme::printColor(PrintRole::Warning);
    const QColor greenFill = AppTheme::hue(Hue::Green, 50), greenEdge = AppTheme::hue(Hue::Green, 200);
    const QColor orangeFill = AppTheme::hue(Hue::Orange, 50), orangeEdge = AppTheme::hue(Hue::Orange, 200);
    if (d == 0) {
        doc.addBlock(44, [=](QPainter &p, const QRectF &area) {
            trocRecuBox(p, area, greenFill, greenEdge);
            trocRecuText(p, area, QStringLiteral("Échange équilibré - Aucune différence"), 13, true, green, Qt::AlignHCenter);
        });
    } else if (d < 0 || !s.modeKnown()) {
        // Two cases share this box: the shop pays, or the client pays by an unknown mode. As d is
        // not 0 here, "not the shop" means the client.
        const bool shop = d < 0;
        const QColor color = shop ? green : orange;
        doc.addBlock(44, [=](QPainter &p, const QRectF &area) {
            trocRecuBox(p, area, shop ? greenFill : orangeFill, shop ? greenEdge : orangeEdge);
            const QRectF in = area.adjusted(12, 0, -12, 0);
            trocRecuText(p, in, shop ? QStringLiteral("Le magasin doit payer:") : QStringLiteral("Le client doit payer:"), 13, true,
                         color, Qt::AlignLeft);
            trocRecuText(p, in, amount, 16, true, color, Qt::AlignRight);
        });
    } else {
        // Reached only with d above 0 and modeKnown() true, so paymentMode has a value. The box is
        // higher than the others because it has two lines: the second ends at 10 + 22 + 18 = 50,
        // which leaves the inset of 10 inside 60.
        const QString mode = *s.paymentMode;
        doc.addBlock(60, [=](QPainter &p, const QRectF &area) {
            trocRecuBox(p, area, orangeFill, orangeEdge);
            const QRectF in = area.adjusted(12, 10, -12, -10);
            trocRecuText(p, QRectF(in.left(), in.top(), in.width(), 18), QStringLiteral("Paiement: ") + mode, 13, true, orange,
                         Qt::AlignLeft);
            trocRecuText(p, QRectF(in.left(), in.top() + 22, in.width(), 18), QStringLiteral("Montant: ") + amount, 14, true,
                         orange, Qt::AlignLeft);
        });
    }
    gap(30);
    divider();
    gap(12);
    line(18, QStringLiteral("Merci de votre confiance !"), 12, false, trocRecuGrey(), Qt::AlignHCenter, true);

    // An empty result means failure; toPdf() was given the error pointer to explain it.
    const QByteArray bytes = doc.toPdf(error);
    if (bytes.isEmpty())
        return std::nullopt;
    // The id comes from synchronised data: cleaned, and kept in the data directory.
    const QString path = SafeFileName::inside(Settings::instance().dataDir(),
                                              QStringLiteral("troc_") + m_troc.trocid.value_or(QString()) + QStringLiteral(".pdf"),
                                              QStringLiteral("troc.pdf"));
    if (path.isEmpty()) {
        if (error)
            *error = QStringLiteral("nom de fichier refusé");
        return std::nullopt;
    }
    // The name depends on the record's id alone, so printing or sharing the same receipt again
    // replaces its file instead of adding another.
    if (!OwnFiles::replace(path, bytes, QStringLiteral("[Troc]"), error))
        return std::nullopt;
    return path;
}

// Printing here means opening the PDF with FileOpener; this code sends nothing to a printer
// itself.
void TrocRecu::printRecu() { runPdf(false); }
void TrocRecu::shareRecu() { runPdf(true); }

// Common path of print and share: waiting dialog, generation, hand-over, message.
void TrocRecu::runPdf(bool share)
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("trocRecuPdfDialog"));
    auto *layout = new QVBoxLayout(content);
    auto *label = new QLabel(QStringLiteral("⏳ Génération du PDF..."), content);
    Style::setFont(label, PlatformAdaptive::isDesktop(this) ? 16 : 14);
    layout->addWidget(label);
    QPointer<ModalDialog> dialog = ModalDialog::open(this, content, false);
    QPointer<TrocRecu> self(this);
    // Generation holds the UI thread until it ends, so the dialog is first given a turn of the
    // event loop. Page and dialog can both be gone by then, hence the two guarded pointers.
    QTimer::singleShot(0, this, [self, dialog, share] {
        if (!self)
            return;
        QString error;
        const std::optional<QString> path = self->generatePdf(&error);
        // Closed as soon as generation ends, before the file is handed over and on failure too, so
        // the waiting dialog does not stay open over an error message.
        if (dialog)
            dialog->done();
        bool ok = path.has_value();
        if (ok) {
            if (share) {
                const ShareSheet::Result shared = ShareSheet::instance().shareFile(*path, QFileInfo(*path).fileName());
                ok = shared.ok;
                error = shared.error;
            } else {
                ok = FileOpener::open(*path);
                if (!ok)
                    error = QStringLiteral("impossible d'ouvrir le fichier ") + QFileInfo(*path).fileName();
            }
        }
        // One exit for three failures: no PDF, a share that did not succeed, a file that could not
        // be opened. They share the same prefix and differ in the error text.
        if (!ok) {
            Log::error(QStringLiteral("Erreur lors de la génération du PDF: ") + error);
            showSnackBar(self, QStringLiteral("Erreur lors de la génération du PDF: ") + error, SnackBar::Kind::Error);
            return;
        }
        // Success is announced for sharing only; after printing, the opened file speaks for
        // itself.
        if (share)
            showSnackBar(self, QStringLiteral("✔ PDF généré avec succès ! Utilisez les options de partage de votre appareil."),
                         SnackBar::Kind::Success, 3000);
    });
}
