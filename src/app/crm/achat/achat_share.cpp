// Sharing the receipt: the roll PDF, else a picture of the receipt card.
#include "core/dates/clock.h"
#include "crm/achat/achat.h"
#include "crm/achat/achat_card.h"
#include "crm/achat/achat_documents.h"
#include "crm/achat/achat_state.h"
#include "platform/log.h"
#include "platform/share/saved_file_notice.h"
#include "platform/share/share_sheet.h"
#include "ui/app_theme.h"
#include "ui/modal_layer.h"
#include "ui/pictures/widget_capture.h"
#include "ui/snack_bar.h"
#include "ui/still_shown.h"
#include "ui/style.h"

#include <QBuffer>
#include <QDateTime>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The capture on an opaque white background, as PNG; empty when it fails.
QByteArray encodeRecuSharePng(const QImage &captured)
{
    if (captured.isNull())
        return {};
    // This format has no alpha channel, so the paper color is filled in before the capture is
    // drawn: transparent parts of the card then show that color.
    QImage flat(captured.size(), QImage::Format_RGB32);
    // Both images need the same ratio. A capture 750 pixels wide at ratio 2.5 is drawn 300 units
    // wide and covers the flat image exactly; with different ratios it would be scaled.
    flat.setDevicePixelRatio(captured.devicePixelRatio());
    flat.fill(AppTheme::printColor(PrintRole::Paper));
    {
        // The inner block ends the painter before the image is read for saving.
        QPainter painter(&flat);
        painter.drawImage(QPointF(0, 0), captured);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!flat.save(&buffer, "PNG"))
        return {};
    return png;
}

} // namespace

// In the light theme the visible card is captured as it stands; otherwise a second card is built
// on light paper. A missing or unsized card gives a null image, which encodeRecuSharePng() turns
// into empty bytes.
QImage Achat::receiptPicture(double pixelRatio)
{
    AchatCardView *card = m_card;
    if (!card || card->size().isEmpty())
        return {};
    if (AppTheme::themeMode() == ThemeMode::Light)
        return WidgetCapture::capture(card, pixelRatio);
    // In the dark, the card is drawn once more in the light look (its own
    // sheet, on a window never shown) for the picture.
    QWidget paper;
    // Set before show(), so that the widget is laid out and styled without a window appearing.
    paper.setAttribute(Qt::WA_DontShowOnScreen);
    Style::setPaperLook(&paper);
    auto *layout = new QVBoxLayout(&paper);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *copy = new AchatCardView(card->isDesktop(), &paper);
    layout->addWidget(copy);
    copy->showSale(*m_state, m_state->totals(), AchatCard::paymentState(*m_state));
    // Showing and adjusting give the copy its real size; a capture taken earlier would picture a
    // card not yet laid out.
    paper.show();
    paper.adjustSize();
    return WidgetCapture::capture(copy, pixelRatio);
}

// Bounds the picture's sharpness and weight: 1.0 becomes 2.5, 3.0 stays 3.0 and 5.0 becomes 4.0.
double Achat::sharePixelRatio(double devicePixelRatio)
{
    return std::clamp(devicePixelRatio, 2.5, 4.0);
}

// A desktop has no share sheet: the user is told where the file went.
static void achatTellShared(QWidget *screen, const QString &path)
{
    if (!path.isEmpty() && StillShown::isShown(screen))
        showSnackBar(screen, SavedFileNotice::text(QStringLiteral("Reçu enregistré"), path, true), SnackBar::Kind::Success,
                     5000);
}

// Tries the PDF first and turns to the picture when the PDF cannot be built or is empty. Error
// messages are shown after the loading dialog has been told to close.
void Achat::shareWhatsApp()
{
    // One loading dialog per run, closed once whatever the path.
    QPointer<ModalLayer> loading;
    if (StillShown::isShown(this)) {
        auto *content = new QWidget;
        content->setObjectName(QStringLiteral("shareLoading"));
        auto *v = new QVBoxLayout(content);
        v->setContentsMargins(24, 24, 24, 24);
        auto *spinner = new QProgressBar(content);
        // A range of 0 to 0 puts the bar in its busy mode, as no progress figure is known.
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setMaximumHeight(6);
        v->addWidget(spinner);
        v->addSpacing(16);
        v->addWidget(new QLabel(QStringLiteral("Génération du reçu…"), content), 0, Qt::AlignHCenter);
        loading = ModalDialog::open(this, content, false);
    }
    auto closeLoading = [loading]() mutable {
        // The guarded pointer covers a dialog already destroyed and isClosing() one on its way
        // out, so a second call does nothing.
        if (loading && !loading->isClosing())
            loading->done();
        loading = nullptr;
    };
    QPointer<Achat> self(this);
    auto fail = [self](const QString &error) {
        if (self && StillShown::isShown(self))
            showSnackBar(self, QStringLiteral("Impossible de partager le reçu: ") + error, SnackBar::Kind::Error);
    };

    const QString base = AchatDocuments::shareRecuFileBaseName(m_state->valueText(QStringLiteral("vid")));
    QString error;
    const std::optional<QByteArray> pdf = AchatDocuments::buildRecuPdfBytes(*m_state, &error);
    if (!pdf)
        Log::write(QStringLiteral("⚠️ [WhatsApp] PDF échoué (") + error + QStringLiteral("), tentative capture image…"));
    if (pdf && !pdf->isEmpty()) {
        closeLoading();
        if (!StillShown::isShown(this))
            return;
        // A share that fails here is reported and ends the run; the picture replaces a missing
        // PDF, not a failed share.
        const ShareSheet::Result shared = ShareSheet::instance().shareBytes(*pdf, base + QStringLiteral(".pdf"));
        if (!shared.ok)
            fail(shared.error);
        else
            achatTellShared(this, shared.path);
        return;
    }
    shareWhatsAppViaImage([closeLoading, fail](const QString &imageError) mutable {
        closeLoading();
        if (!imageError.isEmpty())
            fail(imageError);
    });
}

// The callback gets an empty text on success and also when the screen was left, so that case stays
// silent. If this object is destroyed before the timer fires, the callback is not run.
void Achat::shareWhatsAppViaImage(std::function<void(const QString &error)> done)
{
    QPointer<Achat> self(this);
    // After the frame being drawn, so that the card is laid out.
    QTimer::singleShot(0, this, [self, done] {
        if (!self || !StillShown::isShown(self)) {
            done({});
            return;
        }
        QWidget *card = self->receiptCard();
        if (!card || card->size().isEmpty()) {
            done(QStringLiteral("Aperçu du reçu indisponible pour la capture"));
            return;
        }
        const QScreen *screen = card->screen();
        // Without a known screen, 1.0 is passed and comes back as 2.5.
        const double ratio = sharePixelRatio(screen ? screen->devicePixelRatio() : 1.0);
        const QByteArray png = encodeRecuSharePng(self->receiptPicture(ratio));
        if (png.isEmpty()) {
            done(QStringLiteral("Capture image vide"));
            return;
        }
        // The milliseconds set apart two pictures of the same sale shared at different moments.
        const QString name = AchatDocuments::shareRecuFileBaseName(self->m_state->valueText(QStringLiteral("vid")))
                             + QStringLiteral("_") + QString::number(Clock::millis())
                             + QStringLiteral(".png");
        const ShareSheet::Result shared = ShareSheet::instance().shareBytes(png, name);
        if (shared.ok)
            achatTellShared(self, shared.path);
        done(shared.ok ? QString() : shared.error);
    });
}
