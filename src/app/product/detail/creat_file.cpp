/*
 * Draws the label of one product and sends its picture along one of two routes: into a sheet to
 * print or into an order to the service. The constructor builds the preview and its buttons, or
 * just a message for a service or a product without a barcode. Both buttons validate the quantity
 * and meet in captureAndSharePng(), which captures the preview, writes the PNG to the data
 * directory and then branches on the route. While the widget lives, a route that got this far ends
 * in finish(), directly or through failed(), and routeFinished() is emitted there.
 */
#include "product/detail/creat_file.h"

#include "common/dazoz_format.h"
#include "common/internet_helper.h"
#include "common/pdf_api.h"
#include "common/request_helpers.h"
#include "common/session/session.h"
#include "platform/api_client.h"
#include "platform/barcode/barcode_image.h"
#include "platform/log.h"
#include "platform/own_files/own_files.h"
#include "platform/preferences.h"
#include "platform/settings.h"
#include "platform/share/safe_file_name.h"
#include "services/offline_write.h"
#include "ui/app_theme.h"
#include "ui/card.h"
#include "ui/modal_layer.h"
#include "ui/pictures/widget_capture.h"
#include "ui/snack_bar.h"
#include "ui/style.h"

#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
int &orderTimeoutMs()
{
    // Returned by reference, so setOrderTimeoutMs() writes the very value the order request reads,
    // shared by the instances of this screen.
    static int ms = ApiRequest::defaultTimeoutMs;
    return ms;
}

QLabel *centred(const QString &text, Style::Tone tone, int pixelSize, Style::Weight weight, QWidget *parent)
{
    auto *label = Style::label(text, tone, pixelSize, weight, parent);
    label->setTextFormat(Qt::AutoText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

// A text of the printed label's preview: ink on paper, whatever the mode.
QLabel *onPaper(const QString &text, const QColor &ink, int pixelSize, Style::Weight weight, QWidget *parent)
{
    auto *label = centred(text, Style::Tone::Text, pixelSize, weight, parent);
    // Replaces the tone given to centred() just above, so the colour no longer depends on the
    // theme.
    Style::setColors(label, ink);
    return label;
}

// A dialog body: a mark in a light disc, a title, a text and one button.
QWidget *alertContent(const QString &mark, bool success, const QString &title, const QString &text,
                      const QString &buttonName)
{
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(12);
    const QColor color = AppTheme::color(success ? ColorRole::Income : ColorRole::Warning);
    auto *disc = centred(mark, Style::Tone::Text, 34, Style::Weight::Normal, content);
    // The radius of 36 is half the fixed size of 72, which makes the square label a circle; change
    // the two together.
    Style::setColors(disc, color, AppTheme::withAlpha(color, 40 / 255.0), 36);
    disc->setFixedSize(72, 72);
    layout->addWidget(disc, 0, Qt::AlignHCenter);
    layout->addWidget(centred(title, Style::Tone::Text, 18, Style::Weight::Bold, content));
    layout->addWidget(centred(text, Style::Tone::Secondary, 0, Style::Weight::Normal, content));
    auto *button =
        Style::button(QStringLiteral("Fermer"), success ? Style::Button::Success : Style::Button::Warning, content);
    // alertS() and alertC() look the button up by this name to connect it, so the name they pass
    // and the one they search for must stay equal.
    button->setObjectName(buttonName);
    button->setMinimumHeight(44);
    layout->addWidget(button);
    return content;
}
} // namespace

void CreatFile::setOrderTimeoutMs(int ms)
{
    // Zero or a negative value restores the default. An order already sent keeps the bound it was
    // built with.
    orderTimeoutMs() = ms > 0 ? ms : ApiRequest::defaultTimeoutMs;
}

CreatFile::CreatFile(const AllProduct &product, QWidget *parent) : QWidget(parent), m_product(product)
{
    setObjectName(QStringLiteral("creatFile"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);

    // For a service, and for a missing barcode below, the constructor returns early: m_label, the
    // quantity field and both buttons stay null, and print() and order() are never connected.
    if (isService()) {
        outer->addWidget(centred(QStringLiteral("⚑"), Style::Tone::Hint, 40, Style::Weight::Normal, this));
        auto *title = centred(QStringLiteral("Les services n'ont pas de code-barres"), Style::Tone::Text, 16,
                              Style::Weight::Bold, this);
        title->setObjectName(QStringLiteral("serviceTitle"));
        outer->addWidget(title);
        outer->addWidget(centred(QStringLiteral("La commande d'étiquettes est réservée aux produits."),
                                 Style::Tone::Secondary, 0, Style::Weight::Normal, this));
        return;
    }
    // A missing barcode and an empty one are treated alike.
    const QString upcean = m_product.upcean.value_or(QString());
    if (upcean.isEmpty()) {
        auto *none = centred(QStringLiteral("Ce produit n'a pas de code-barres."), Style::Tone::Text, 0,
                             Style::Weight::Normal, this);
        none->setObjectName(QStringLiteral("noBarcode"));
        outer->addWidget(none);
        return;
    }

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *column = new QWidget(scroll);
    auto *layout = new QVBoxLayout(column);
    layout->setSpacing(16);

    auto *card = new Card(column);
    card->setObjectName(QStringLiteral("labelCard"));
    card->setMaximumWidth(320);
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(12, 12, 12, 12);

    // Whatever is put inside this widget ends up in the captured picture; the quantity, its error
    // text and the buttons therefore sit outside it.
    m_label = new QWidget(card);
    m_label->setObjectName(QStringLiteral("labelWidget"));
    // The label as it will be printed: on paper.
    Style::setColors(m_label, AppTheme::printColor(PrintRole::Ink), AppTheme::printColor(PrintRole::Paper), 8);
    auto *labelLayout = new QVBoxLayout(m_label);
    labelLayout->setContentsMargins(8, 8, 8, 8);
    labelLayout->setSpacing(4);
    const QString nom = m_product.nom.value_or(QString());
    if (!nom.isEmpty()) {
        auto *name = onPaper(QString(), AppTheme::printColor(PrintRole::Ink), 14, Style::Weight::Medium, m_label);
        name->setObjectName(QStringLiteral("labelName"));
        // Room for two lines plus 4 pixels: a line spacing of 17 gives 38. A long name wraps but
        // can't push the barcode further down.
        name->setMaximumHeight(name->fontMetrics().lineSpacing() * 2 + 4);
        name->setText(nom);
        labelLayout->addWidget(name);
    }
    DazozFormat format;
    // Unlike the name, which is left out when empty, the price line is there even without a price;
    // the formatter then gets an empty string.
    auto *price = onPaper(format(m_product.prix.value_or(QString())) + QStringLiteral(" XOF"),
                          AppTheme::printColor(PrintRole::Accent), 20, Style::Weight::Bold, m_label);
    price->setObjectName(QStringLiteral("labelPrice"));
    labelLayout->addWidget(price);
    auto *barcode = new QLabel(m_label);
    barcode->setObjectName(QStringLiteral("labelBarcode"));
    barcode->setAlignment(Qt::AlignCenter);
    const QImage code = BarcodeImage::encode(BarcodeImage::Kind::Code128, upcean, 2, 50);
    // With a null image the barcode label stays empty, and the digits are still added below it.
    if (!code.isNull()) {
        // Near-black bars.
        QImage tinted = code.convertToFormat(QImage::Format_RGB32);
        // Pixels with a gray value under 128 take the print ink: a black bar has 0 and changes,
        // the white ground has 255 and stays. The cast to QRgb relies on the 32-bit format chosen
        // by the conversion above.
        for (int y = 0; y < tinted.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(tinted.scanLine(y));
            for (int x = 0; x < tinted.width(); ++x)
                if (qGray(line[x]) < 128)
                    line[x] = AppTheme::printColor(PrintRole::Ink).rgb();
        }
        barcode->setPixmap(QPixmap::fromImage(tinted));
    }
    labelLayout->addWidget(barcode);
    QLabel *digits = onPaper(upcean, AppTheme::printColor(PrintRole::Ink), 12, Style::Weight::Normal, m_label);
    QFont spaced = digits->font();
    spaced.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    digits->setFont(spaced);
    labelLayout->addWidget(digits);
    cardLayout->addWidget(m_label);
    layout->addWidget(card, 0, Qt::AlignHCenter);

    layout->addWidget(
        centred(QStringLiteral("Quantité d'étiquettes"), Style::Tone::Text, 0, Style::Weight::Medium, column));
    // The field starts at 50, but m_quantityText stays empty until validateAndSave() has accepted
    // the field.
    m_quantController = new QLineEdit(QStringLiteral("50"), column);
    m_quantController->setObjectName(QStringLiteral("quantField"));
    m_quantController->setFixedWidth(120);
    m_quantController->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_quantController, 0, Qt::AlignHCenter);
    m_quantError = centred(QString(), Style::Tone::Error, 12, Style::Weight::Normal, column);
    m_quantError->setObjectName(QStringLiteral("quantError"));
    m_quantError->hide();
    layout->addWidget(m_quantError);

    auto *buttons = new QHBoxLayout;
    m_orderButton = Style::button(QStringLiteral("Commander"), Style::Button::Outlined, column);
    m_orderButton->setObjectName(QStringLiteral("orderButton"));
    m_orderButton->setMinimumHeight(44);
    m_printButton = Style::button(QStringLiteral("Imprimer"), Style::Button::Brand, column);
    m_printButton->setObjectName(QStringLiteral("printButton"));
    m_printButton->setMinimumHeight(44);
    buttons->addWidget(m_orderButton, 1);
    buttons->addWidget(m_printButton, 1);
    layout->addLayout(buttons);
    layout->addStretch(1);
    scroll->setWidget(column);
    outer->addWidget(scroll);

    connect(m_printButton, &QPushButton::clicked, this, &CreatFile::print);
    connect(m_orderButton, &QPushButton::clicked, this, &CreatFile::order);
}

bool CreatFile::isService() const
{
    // The comparison is exact: a missing type, or "service" in lower case, counts as a product.
    return m_product.tpd.value_or(QString()) == u"Service";
}

QString CreatFile::validateQuantity(const QString &text)
{
    // toInt() clears ok for empty text, for "12.5" and for a number too large for an int. So " 12
    // " passes, while "0" and "10000" are refused by the range. An empty result means valid.
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok || value < 1 || value > 9999)
        return QStringLiteral("Entre 1 et 9999");
    return {};
}

bool CreatFile::validateAndSave()
{
    const QString error = validateQuantity(m_quantController->text());
    // An accepted quantity also passes here, with an empty text, which removes the message left by
    // an earlier refusal.
    m_quantError->setText(error);
    m_quantError->setVisible(!error.isEmpty());
    if (!error.isEmpty())
        return false;
    // The text is kept as typed, not as the parsed number: " 050 " is validated as 50 and stored
    // as "050".
    m_quantityText = m_quantController->text().trimmed();
    if (m_quantityText.isEmpty())
        m_quantityText = QStringLiteral("50");
    return true;
}

void CreatFile::print()
{
    // The quantity must be stored before the capture starts, because captureAndSharePng() reads
    // m_quantityText and not the field.
    if (!validateAndSave())
        return;
    captureAndSharePng(m_product.upcean.value_or(QString()), Route::Print);
}

void CreatFile::order()
{
    // One tap, one order: taps while an order is on its way are ignored.
    if (m_orderInFlight)
        return;
    // Raised before the connection check, whose answer comes through a callback, so a second tap
    // during the check is ignored too. The two early exits below lower it themselves; past them,
    // finish() does.
    m_orderInFlight = true;
    // The callback may run after the dialog has been closed; the QPointer is null by then, where a
    // captured this would dangle.
    QPointer<CreatFile> self(this);
    InternetHelper::instance().hasConnection(this, [self](bool connected) {
        if (!self)
            return;
        if (!connected) {
            self->m_orderInFlight = false;
            self->alertC();
            return;
        }
        // Validated after the check, so the order carries what the field holds at this moment, not
        // what it held at the tap.
        if (!self->validateAndSave()) {
            self->m_orderInFlight = false;
            return;
        }
        self->setLoading(true);
        self->captureAndSharePng(self->m_product.upcean.value_or(QString()), Route::Order);
    });
}

void CreatFile::setLoading(bool loading)
{
    m_loading = loading;
    // The button is null on the screens that show just a message. It isn't disabled while loading:
    // repeated taps are stopped by m_orderInFlight in order().
    if (m_orderButton) {
        m_orderButton->setText(loading ? QStringLiteral("◌") : QStringLiteral("Commander"));
        m_orderButton->update();
    }
}

void CreatFile::failed(Route route, const QString &error)
{
    Log::error(QStringLiteral("[Etiquettes] ") + error);
    SnackBars::error(this, QStringLiteral("Erreur: ") + error);
    // The route is closed here, so a caller returns right after failed(); a finish() of its own
    // would emit routeFinished() twice.
    finish(route);
}

void CreatFile::finish(Route route)
{
    // A print that ends while an order is on its way must not lift the guard against a second
    // order.
    if (route == Route::Order)
        m_orderInFlight = false;
    setLoading(false);
    emit routeFinished(route);
}

void CreatFile::captureAndSharePng(const QString &fileName, Route route)
{
    // Captured at scale 1.0. An empty array means that no picture was obtained, and the route
    // stops before a file is written.
    const QByteArray png = WidgetCapture::capturePng(m_label, 1.0);
    if (png.isEmpty()) {
        failed(route, QStringLiteral("étiquette non dessinée"));
        return;
    }
    // The barcode is data: the file name is cleaned and kept in the data directory.
    const QString path = SafeFileName::inside(Settings::instance().dataDir(), fileName + QStringLiteral(".png"),
                                              QStringLiteral("etiquette.png"));
    // The preset text serves the case of an empty path, where the || skips replace() and the
    // message reads "... non écrit (nom refusé)". Otherwise replace() receives the variable for
    // its own reason.
    QString error = QStringLiteral("nom refusé");
    if (path.isEmpty() || !OwnFiles::replace(path, png, QStringLiteral("[Etiquettes]"), &error)) {
        failed(route, QStringLiteral("fichier de l'étiquette non écrit (%1)").arg(error));
        return;
    }

    QPointer<CreatFile> self(this);
    if (route == Route::Print) {
        PdfApi::generateTable(png, m_quantityText, this, [self](const QString &sheet, const QString &error) {
            if (!self)
                return;
            if (!error.isEmpty()) {
                self->failed(Route::Print, error);
                return;
            }
            // A sheet that can't be opened is logged with its path, and the route still finishes
            // normally.
            if (!PdfApi::openFile(sheet))
                Log::warn(QStringLiteral("[Etiquettes] le document n'a pas pu être ouvert: ") + sheet);
            self->finish(Route::Print);
        });
        return;
    }

    Preferences &prefs = Preferences::instance();
    const QString token = CurrentSession::token(prefs).value_or(QString());
    const QString shopId = CurrentSession::shopId(prefs).value_or(QString());
    // Without a token or a shop id the order stops here, before a request is built; failed() also
    // lowers the in-flight flag.
    if (token.isEmpty() || shopId.isEmpty()) {
        failed(route, QStringLiteral("session introuvable (jeton ou boutique manquant)"));
        return;
    }
    ApiRequest request = ApiRequest::multipart(QStringLiteral("createCode"));
    request.field(QStringLiteral("shopid"), shopId).field(QStringLiteral("token"), token);
    const QString device = extractDeviceId(CurrentSession::device(prefs));
    // The device is optional: the field is left out rather than sent empty.
    if (!device.isEmpty())
        request.field(QStringLiteral("device"), device);
    request.field(QStringLiteral("quant"), m_quantityText);
    // The name comes from the cleaned path, not from the raw barcode, and the bytes are those
    // already in memory, so the file isn't read back.
    request.file(QStringLiteral("file"), QFileInfo(path).fileName(), png);
    request.timeout(orderTimeoutMs());
    // The answer is wanted even when the screen has closed: it is logged.
    ApiClient::instance().send(request, nullptr, [self](const ApiReply &reply) {
        // Without an answer there is no status or body to judge, so the transport error is shown
        // as it is. A reply that is refused gets its wording further down.
        if (!reply.answered()) {
            Log::error(QStringLiteral("[Etiquettes] ") + reply.error);
            if (self)
                self->failed(Route::Order, reply.error);
            return;
        }
        Log::write(QStringLiteral("Result: ") + reply.text());
        if (!self)
            return;
        const Json answer = OfflineWrite::parseAnswer(reply);
        if (OfflineWrite::defaultAccept(reply, answer)) {
            self->alertS();
            self->finish(Route::Order);
            return;
        }
        // Status 500 gives "Erreur serveur (500)". Status 200 with a message in the body gives
        // "Erreur: " and that message; without one, or with a body that isn't an object, the fixed
        // sentence is used.
        if (reply.status != 200) {
            SnackBars::error(self, QStringLiteral("Erreur serveur (%1)").arg(reply.status));
        } else {
            const QString said = answer.is_object() ? JsonText::textOf(answer, "message").trimmed() : QString();
            SnackBars::error(
                self,
                QStringLiteral("Erreur: ")
                    + (said.isEmpty() ? QStringLiteral("la commande n'a pas été enregistrée par le serveur") : said));
        }
        self->finish(Route::Order);
    });
}

void CreatFile::alertS()
{
    QWidget *content =
        alertContent(QStringLiteral("✓"), true, QStringLiteral("Commande enregistrée avec succès"),
                     QStringLiteral("Votre commande d'étiquettes a été transmise."), QStringLiteral("successClose"));
    ModalDialog *dialog = ModalDialog::open(this, content);
    // No dialog means no button to connect, and captureAndSharePng() goes on to finish() all the
    // same.
    if (!dialog)
        return;
    QPointer<ModalDialog> guard(dialog);
    QPointer<CreatFile> self(this);
    connect(content->findChild<QPushButton *>(QStringLiteral("successClose")), &QPushButton::clicked, dialog,
            [guard, self] {
        if (guard)
            guard->done();
        // Closes the layer that holds this screen as well, so one tap leaves both. The widget is
        // tested again because closing the dialog came first.
        if (self) {
            if (ModalLayer *holder = ModalLayer::of(self))
                holder->done();
        }
    });
}

void CreatFile::alertC()
{
    QWidget *content = alertContent(QStringLiteral("⊘"), false, QStringLiteral("Pas de connexion internet"),
                                    QStringLiteral("Veuillez vous connecter à internet pour commander des étiquettes."),
                                    QStringLiteral("noConnectionClose"));
    ModalDialog *dialog = ModalDialog::open(this, content);
    if (!dialog)
        return;
    QPointer<ModalDialog> guard(dialog);
    // Closes just the message: the label screen stays open with its quantity, and order() has
    // already lowered its flag, so the user can try again.
    connect(content->findChild<QPushButton *>(QStringLiteral("noConnectionClose")), &QPushButton::clicked, dialog,
            [guard] {
        if (guard)
            guard->done();
    });
}
