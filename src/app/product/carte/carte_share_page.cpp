/*
 * Shows a shop's public menu link as text and as a QR code, with buttons to copy, share or export
 * it. The link is worked out once at construction, and the label, the code on screen, the
 * clipboard and the exported picture all use that one string. The content is rebuilt only when the
 * page crosses a width limit, so state that must outlive a rebuild, such as a running export, is
 * held in members and read again while the widgets are made. The export draws its own picture
 * instead of grabbing the one on screen.
 */
#include "product/carte/carte_share_page.h"

#include "common/text_hash.h"
#include "platform/barcode/barcode_image.h"
#include "platform/log.h"
#include "platform/settings.h"
#include "platform/share/share_sheet.h"
#include "ui/app_theme.h"
#include "ui/card.h"
#include "ui/navigator.h"
#include "ui/painted.h"
#include "ui/pictures/qr_code_view.h"
#include "ui/snack_bar.h"
#include "ui/still_shown.h"
#include "ui/style.h"
#include "ui/tint.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <cstdlib>

namespace {

// Side in pixels of the exported square. It is both the size asked of the QR encoder and the size
// of the canvas the code is centred on.
constexpr int kCarteQrExportSide = 512;

void carteShareButtonLook(QPushButton *button, bool filled)
{
    Style::setButton(button, filled ? Style::Button::Primary : Style::Button::Outlined);
}

} // namespace

// The link is fixed here, so a later change of the API address in the settings does not reach a
// page that is already open. The last steps must keep their order: build() takes the layout from
// m_content, so m_content and its QVBoxLayout have to exist before the call.
CarteSharePage::CarteSharePage(const QString &shopId, const std::optional<QString> &shopName, QWidget *parent)
    : QWidget(parent)
    , m_shopId(shopId)
    , m_shopName(shopName)
    , m_url(menuLink(shopId))
{
    setObjectName(QStringLiteral("CarteSharePage"));
    Style::setSurface(this, Style::Surface::Page);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *bar = new TintFrame(this);
    bar->setFill(ColorRole::Surface);
    bar->setRadius(0);
    auto *barRow = new QHBoxLayout(bar);
    auto *back = new QPushButton(QStringLiteral("←"), bar);
    back->setObjectName(QStringLiteral("carteShareBack"));
    Style::setButton(back, Style::Button::Text);
    connect(back, &QPushButton::clicked, this, [this] {
        // The page may stand outside a navigator, in which case the back button does nothing.
        if (Navigator *nav = Navigator::enclosing(this))
            nav->pop();
    });
    auto *title = new QLabel(QStringLiteral("Partager la carte"), bar);
    title->setObjectName(QStringLiteral("carteShareTitle"));
    Style::setTone(title, Style::Tone::Accent);
    Style::setFont(title, 20, Style::Weight::Bold);
    barRow->addWidget(back);
    barRow->addWidget(title);
    barRow->addStretch();
    outer->addWidget(bar);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    Style::setSurface(scroll, Style::Surface::Transparent);
    m_content = new QWidget;
    Style::setSurface(m_content, Style::Surface::Transparent);
    scroll->setWidget(m_content);
    outer->addWidget(scroll, 1);
    new QVBoxLayout(m_content);
    build();
}

// Keeps only the scheme, host and port of the API address and puts the menu query behind them.
// Dropping the user info keeps a login written in that address out of a link meant for the public.
// Without a usable host the origin stays empty and the result starts at "/?k=carte". A shop id
// "a&b" is written as a%26b.
QString CarteSharePage::menuLink(const QString &shopId)
{
    QUrl base = Settings::instance().apiUrl();
    QString origin;
    if (base.isValid() && !base.host().isEmpty())
        origin = base.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
                     .toString(QUrl::FullyEncoded);
    // The shop id is data: encoded, so it cannot add members to the query.
    return origin + QStringLiteral("/?k=carte&shop=") + QString::fromUtf8(QUrl::toPercentEncoding(shopId));
}

// A missing name and one made only of blanks both fall back to the general title.
QString CarteSharePage::cardTitle() const
{
    const QString name = m_shopName.value_or(QString()).trimmed();
    return name.isEmpty() ? QStringLiteral("Ma carte") : name;
}

// Returns a null image when the link cannot be encoded, and downloadQrCode() tests for that before
// sharing. The code may come back smaller than the canvas: one 500 pixels wide is drawn 6 pixels
// from the left edge.
QImage CarteSharePage::exportImage(const QString &link)
{
    // qrCode keeps the 4-module quiet zone scanners need inside the side.
    QImage image(kCarteQrExportSide, kCarteQrExportSide, QImage::Format_RGB32);
    // A new QImage holds undefined pixels, so the border that the centred code leaves uncovered
    // has to be filled.
    image.fill(AppTheme::printColor(PrintRole::Paper));
    const QImage code = BarcodeImage::qrCode(link, BarcodeImage::QrLevel::L, kCarteQrExportSide);
    if (code.isNull())
        return QImage();
    QPainter painter(&image);
    painter.drawImage(QPoint((kCarteQrExportSide - code.width()) / 2, (kCarteQrExportSide - code.height()) / 2), code);
    return image;
}

// The id goes in as a number made from its hash, so characters that a file name cannot hold, such
// as a slash, never reach it.
QString CarteSharePage::exportFileName(const QString &shopId)
{
    return QStringLiteral("qrcode_carte_") + QString::number(textHash(shopId)) + QStringLiteral(".png");
}

void CarteSharePage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    build();
}

// Lays the content out for one of three width classes: 0 below 600 pixels, 1 from 600 to 1023, 2
// from 1024. It runs at each resize but returns at once while the class is unchanged, so dragging
// from 700 to 900 keeps the same widgets, and going on to 1024 rebuilds them.
void CarteSharePage::build()
{
    const int w = width();
    const int cls = w >= 1024 ? 2 : (w >= 600 ? 1 : 0);
    if (cls == m_layoutClass)
        return;
    m_layoutClass = cls;
    QLayout *layout = m_content->layout();
    // takeAt() hands the item over to the caller, so it is deleted here, but that does not delete
    // the widget it holds. The widget goes through deleteLater(), which leaves it alive until
    // control is back in the event loop. The stretch at the end has no widget, hence the test.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    const int margin = cls == 2 ? 48 : (cls == 1 ? 32 : 24);
    layout->setContentsMargins(margin, margin, margin, margin);
    auto *body = new QWidget(m_content);
    body->setMaximumWidth(cls == 2 ? 800 : 600);
    auto *heading = new QLabel(QStringLiteral("Partagez votre menu en ligne"), body);
    heading->setAlignment(Qt::AlignCenter);
    Style::setTone(heading, Style::Tone::Text);
    Style::setFont(heading, cls == 2 ? 24 : (cls == 1 ? 20 : 18), Style::Weight::Bold);
    // The narrow class stacks link and QR code in one column. The two wider ones put them side by
    // side at equal stretch, and only the widest asks for the large code.
    if (cls == 0) {
        auto *v = new QVBoxLayout(body);
        v->addWidget(heading);
        v->addWidget(linkCard(false));
        v->addSpacing(32);
        v->addWidget(qrCard(false));
    } else {
        auto *h = new QHBoxLayout(body);
        h->setSpacing(32);
        auto *left = new QVBoxLayout;
        left->addWidget(heading);
        left->addSpacing(24);
        left->addWidget(linkCard(cls == 2));
        left->addStretch();
        h->addLayout(left, 1);
        h->addWidget(qrCard(cls == 2), 1);
    }
    // The cast holds because the constructor gives m_content a QVBoxLayout and nothing here
    // replaces it.
    static_cast<QVBoxLayout *>(layout)->addWidget(body, 0, Qt::AlignHCenter);
    static_cast<QVBoxLayout *>(layout)->addStretch();
}

// Builds the card without a parent; adding it to the layout in build() gives it one. Each call
// also points m_download at the new button, replacing the pointer to the one being discarded.
QWidget *CarteSharePage::qrCard(bool large)
{
    auto *card = new Card(nullptr, Style::Surface::PlainCard);
    card->setObjectName(QStringLiteral("carteQrCard"));
    auto *v = new QVBoxLayout(card);
    auto *pill = new TintBadge(QStringLiteral("☰ ") + cardTitle(), ColorRole::Primary, TintBadge::Ground::Full, card);
    pill->setObjectName(QStringLiteral("carteQrTitle"));
    pill->setWordWrap(true);
    pill->setRadius(12);
    pill->setContentsMargins(12, 6, 12, 6);
    Style::setFont(pill, 14, Style::Weight::Bold);
    v->addWidget(pill, 0, Qt::AlignHCenter);
    const int side = large ? 280 : 200;
    // This image is never shown. It only tells whether the link can be encoded at this level and
    // size, so that an error tile of the same side can take the place of the view.
    const QImage probe = BarcodeImage::qrCode(m_url, BarcodeImage::QrLevel::H, side);
    if (probe.isNull()) {
        auto *error = Style::label(QStringLiteral("⚠\nErreur QR Code"), Style::Tone::Secondary, 14, Style::Weight::Normal, card);
        error->setObjectName(QStringLiteral("carteQrError"));
        error->setAlignment(Qt::AlignCenter);
        error->setFixedSize(side, side);
        Style::setPainted(error, [] {
            Style::Painted look;
            look.fill = AppTheme::color(ColorRole::SurfaceVariant);
            return look;
        });
        v->addWidget(error, 0, Qt::AlignHCenter);
    } else {
        auto *qr = new QrCodeView(card, BarcodeImage::QrLevel::H);
        qr->setObjectName(QStringLiteral("carteQrCode"));
        qr->setFixedSize(side, side);
        qr->setText(m_url);
        v->addWidget(qr, 0, Qt::AlignHCenter);
    }
    auto *caption = Style::label(QStringLiteral("Scannez pour accéder au menu"), Style::Tone::Secondary, 14,
                                 Style::Weight::Normal, card);
    caption->setAlignment(Qt::AlignCenter);
    v->addWidget(caption);
    // A rebuild can fall between the click and the end of the export. Taking text and enabled
    // state from m_busy keeps the new button locked in that case.
    m_download = new QPushButton(m_busy ? QStringLiteral("Préparation...") : QStringLiteral("⬇ Télécharger le QR code"), card);
    m_download->setObjectName(QStringLiteral("carteQrDownload"));
    m_download->setEnabled(!m_busy);
    carteShareButtonLook(m_download, false);
    connect(m_download, &QPushButton::clicked, this, &CarteSharePage::downloadQrCode);
    v->addWidget(m_download);
    return card;
}

QWidget *CarteSharePage::linkCard(bool)
{
    auto *card = new Card(nullptr, Style::Surface::PlainCard);
    card->setObjectName(QStringLiteral("carteLinkCard"));
    auto *v = new QVBoxLayout(card);
    v->addWidget(Style::label(QStringLiteral("↗ Lien de partage"), Style::Tone::Text, 14, Style::Weight::Bold, card));
    auto *link = new QLabel(m_url, card);
    link->setObjectName(QStringLiteral("carteLink"));
    // Lets the user select the address by mouse, besides the copy button.
    link->setTextInteractionFlags(Qt::TextSelectableByMouse);
    link->setWordWrap(true);
    link->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Style::setPainted(link, [] {
        Style::Painted look;
        look.edge = AppTheme::color(ColorRole::Border);
        look.radius = 8;
        return look;
    });
    link->setContentsMargins(8, 8, 8, 8);
    Style::setTone(link, Style::Tone::Text);
    v->addWidget(link);
    auto *row = new QHBoxLayout;
    auto *copy = new QPushButton(QStringLiteral("Copier"), card);
    copy->setObjectName(QStringLiteral("carteLinkCopy"));
    carteShareButtonLook(copy, false);
    auto *share = new QPushButton(QStringLiteral("Partager"), card);
    share->setObjectName(QStringLiteral("carteLinkShare"));
    carteShareButtonLook(share, true);
    connect(copy, &QPushButton::clicked, this, &CarteSharePage::copyLink);
    connect(share, &QPushButton::clicked, this, &CarteSharePage::shareLink);
    row->addWidget(copy, 1);
    row->addWidget(share, 1);
    v->addLayout(row);
    return card;
}

void CarteSharePage::copyLink()
{
    QApplication::clipboard()->setText(m_url);
    showSnackBar(this, QStringLiteral("Lien copié dans le presse-papier"), SnackBar::Kind::Info, 2000);
}

void CarteSharePage::shareLink()
{
    ShareSheet::instance().shareText(m_url);
}

// Exports the QR code as a PNG through the share sheet and falls back to sharing the plain link.
// m_busy is set before the work is queued, so a second click cannot start another export.
void CarteSharePage::downloadQrCode()
{
    if (m_busy)
        return;
    m_busy = true;
    if (m_download) {
        m_download->setEnabled(false);
        m_download->setText(QStringLiteral("Préparation..."));
    }
    QPointer<CarteSharePage> guard(this);
    // The zero delay returns to the event loop before the image is made, so the click handler
    // finishes first. The timer is tied to the page and does not fire once the page is destroyed.
    QTimer::singleShot(0, this, [guard] {
        if (!guard)
            return;
        CarteSharePage *page = guard.data();
        const QImage image = exportImage(page->m_url);
        QByteArray png;
        QBuffer buffer(&png);
        // The buffer must be open for writing before save() can put the PNG bytes into `png`.
        buffer.open(QIODevice::WriteOnly);
        if (image.isNull() || !image.save(&buffer, "PNG")) {
            showSnackBar(page, QStringLiteral("Erreur lors du téléchargement: image QR non créée"), SnackBar::Kind::Error);
        } else {
            ShareSheet::Result result = ShareSheet::instance().shareBytes(png, exportFileName(page->m_shopId),
                                                                          QStringLiteral("Scannez pour accéder au menu"));
            if (!result.ok) {
                Log::write(QStringLiteral("⚠️ [Carte] Partage du QR code impossible: ") + result.error);
                // The second result replaces the first, so the message below reports how the
                // fallback ended and, if both attempts fail, shows the error of the last one.
                result = ShareSheet::instance().shareText(page->m_url);
            }
            if (result.ok)
                showSnackBar(page, QStringLiteral("QR code enregistré - vous pouvez le sauvegarder dans vos fichiers"),
                             SnackBar::Kind::Success, 4000);
            else
                showSnackBar(page, QStringLiteral("Erreur: %1. Utilisez le bouton \"Partager\" pour le lien.").arg(result.error),
                             SnackBar::Kind::Warning, 4000);
        }
        // The three outcomes above all arrive here, so a failed export can be tried again.
        page->m_busy = false;
        // The button is read from the page now and not captured at the click, because a rebuild in
        // between may have put another one in its place.
        if (page->m_download) {
            page->m_download->setEnabled(true);
            page->m_download->setText(QStringLiteral("⬇ Télécharger le QR code"));
        }
    });
}
