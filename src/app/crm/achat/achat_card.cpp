#include "crm/achat/achat_card.h"

#include "common/app_theme.h"
#include "common/request_helpers.h"
#include "core/money/money.h"
#include "crm/achat/achat_payment.h"
#include "crm/achat/achat_state.h"
#include "platform/barcode/barcode_image.h"
#include "platform/log.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>

namespace {

const QColor kAchatCardRed = QColor::fromRgba(0xFFD32F2F);
const QColor kAchatCardOrange = QColor::fromRgba(0xFFF57C00);
const QColor kAchatCardGreen = QColor::fromRgba(0xFF388E3C);
const QColor kAchatCardGrey = QColor::fromRgba(0xFF757575);
const QColor kAchatCardDarkGrey = QColor::fromRgba(0xFF424242);

QLabel *achatCardLabel(const QString &text, int pixelSize, QWidget *parent, const QString &name = {}, bool bold = false,
                       const QColor &colour = QColor::fromRgba(0xFF212121), Qt::Alignment align = Qt::AlignLeft)
{
    auto *label = new QLabel(text, parent);
    if (!name.isEmpty())
        label->setObjectName(name);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    label->setAlignment(align | Qt::AlignVCenter);
    return label;
}

void achatCardRule(QVBoxLayout *layout, QWidget *parent)
{
    layout->addSpacing(6);
    auto *rule = new QFrame(parent);
    rule->setObjectName(QStringLiteral("cardRule"));
    rule->setFixedHeight(1);
    rule->setStyleSheet(QStringLiteral("background: #E0E0E0;"));
    layout->addWidget(rule);
    layout->addSpacing(6);
}

QString achatCardXof(DazozFormat &money, qint64 amount)
{
    return money(amount) + QStringLiteral(" XOF");
}

QString achatCardF(DazozFormat &money, qint64 amount)
{
    return money(amount) + QStringLiteral("f");
}

// At most `lines` lines of wrapped text.
void achatCardLimitLines(QLabel *label, int lines, int width)
{
    label->setWordWrap(true);
    const QFontMetrics metrics(label->font());
    label->setMaximumHeight(metrics.lineSpacing() * lines + 2);
    if (width > 0)
        label->setMaximumWidth(width);
}

QHBoxLayout *achatCardRow(QVBoxLayout *into)
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    into->addLayout(row);
    return row;
}

QImage achatCardQr(const QString &link, const QColor &colour, int side)
{
    QImage qr = BarcodeImage::encode(BarcodeImage::Kind::Qr, link, 4);
    if (qr.isNull())
        return {};
    qr = qr.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < qr.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(qr.scanLine(y));
        for (int x = 0; x < qr.width(); ++x)
            if (qGray(row[x]) < 128)
                row[x] = colour.rgba();
    }
    return qr.scaled(side, side, Qt::KeepAspectRatio, Qt::FastTransformation);
}

} // namespace

namespace AchatCard {

Sizes sizes(bool desktop)
{
    if (desktop)
        return {400, 12, 24, 18, 13, 12, 10, 200, 72, 50, 47, 35, 32};
    return {300, 8, 16, 16, 11, 10, 9, 160, 56, 40, 37, 30, 27};
}

QString shortened(const QString &text, int max, int keep)
{
    return text.size() > max ? text.left(keep) + QStringLiteral("...") : text;
}

PaymentState paymentState(AchatState &state)
{
    PaymentState out;
    out.link = state.resolveUrlPaiement(state.sale());
    state.applyResolvedPaymentUrl(state.sale(), out.link);
    QString raw = AchatValues::textOr(state.getValue(state.sale(), QStringLiteral("payment_error")), QString()).trimmed();
    if (raw.isEmpty())
        raw = state.paymentError.value_or(QString()).trimmed();
    if (!raw.isEmpty())
        state.paymentError = raw;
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

QWidget *build(AchatState &state, const AchatTotals::Result &t, const PaymentState &payment, bool desktop,
               QWidget *parent)
{
    const Sizes z = sizes(desktop);
    DazozFormat &money = state.money;
    const QColor theme = AppTheme::primaryColors().value(0, AppTheme::primaryColor());

    auto *card = new QFrame(parent);
    card->setObjectName(QStringLiteral("achatReceiptCard"));
    card->setProperty("desktop", desktop);
    card->setFixedWidth(z.width);
    card->setAttribute(Qt::WA_StyledBackground, true);
    card->setStyleSheet(QStringLiteral("QFrame#achatReceiptCard { background: white; border: 1px solid #E0E0E0; border-radius: %1px; }")
                            .arg(z.radius));
    auto *v = new QVBoxLayout(card);
    v->setContentsMargins(z.margin, z.margin, z.margin, z.margin);
    v->setSpacing(3);
    const int inner = z.width - 2 * z.margin;

    // 1. Shop header.
    auto *shop = achatCardLabel(state.shopName.value_or(QStringLiteral("Boutique")), z.shopName, card,
                                QStringLiteral("cardShopName"), true, QColor::fromRgba(0xFF212121), Qt::AlignHCenter);
    achatCardLimitLines(shop, 2, inner);
    v->addWidget(shop);
    if (!state.shopPhone.value_or(QString()).isEmpty())
        v->addWidget(achatCardLabel(*state.shopPhone, z.small, card, QStringLiteral("cardShopPhone"), false, kAchatCardGrey,
                                    Qt::AlignHCenter));
    if (!state.shopAddress.value_or(QString()).isEmpty()) {
        auto *address = achatCardLabel(shortened(*state.shopAddress, z.addressMax, z.addressKeep), z.small, card,
                                       QStringLiteral("cardShopAddress"), false, kAchatCardGrey, Qt::AlignHCenter);
        achatCardLimitLines(address, 2, inner);
        v->addWidget(address);
    }
    achatCardRule(v, card);

    // 2. Sale header.
    const QDateTime when = state.dateTimeOfSale(state.sale());
    auto *header = achatCardRow(v);
    auto *left = new QVBoxLayout;
    left->addWidget(achatCardLabel(QStringLiteral("Date: ") + when.toString(state.dates.displayDateFormat), z.body, card,
                                   QStringLiteral("cardDate")));
    left->addWidget(achatCardLabel(QStringLiteral("Heure: ") + when.toString(state.dates.timeFormat), z.body, card,
                                   QStringLiteral("cardTime")));
    header->addLayout(left, 1);
    auto *right = new QVBoxLayout;
    right->addWidget(achatCardLabel(QStringLiteral("Reçu N°"), z.body, card, {}, false, kAchatCardGrey, Qt::AlignRight));
    right->addWidget(achatCardLabel(t.vid.isEmpty() ? QStringLiteral("N/A") : t.vid, z.body + 1, card,
                                    QStringLiteral("cardSaleId"), true, QColor::fromRgba(0xFF212121), Qt::AlignRight));
    header->addLayout(right);
    if (!t.nom.isEmpty()) {
        auto *client = achatCardLabel(QString(), z.body, card, QStringLiteral("cardClient"));
        const QString full = QStringLiteral("Client: ") + t.nom;
        client->setText(QFontMetrics(client->font()).elidedText(full, Qt::ElideRight, inner));
        client->setToolTip(full);
        client->setProperty("fullText", full);
        v->addWidget(client);
    }
    achatCardRule(v, card);

    // 3. Lines.
    const bool barter = t.mode.toLower() == QLatin1String("troc");
    v->addWidget(achatCardLabel(QStringLiteral("ARTICLES"), z.heading, card, {}, true));
    if (state.lines.isEmpty())
        v->addWidget(achatCardLabel(QStringLiteral("Aucun article"), z.body, card, QStringLiteral("cardNoLines"), false, kAchatCardGrey));
    for (const auto &line : state.lines) {
        const QString pid = line->pid.value_or(QString());
        const double returned = t.returnedQuantities.value(pid, 0.0);
        const bool isReturned = returned > 0;
        const qint64 price = Money::readWhole(line->prix.value_or(QString())).value_or(0);
        const double quantity = Money::readQuantity(line->quant.value_or(QString())).value_or(0);
        auto *block = new QFrame(card);
        block->setObjectName(QStringLiteral("cardLine"));
        block->setProperty("returned", isReturned);
        block->setAttribute(Qt::WA_StyledBackground, true);
        if (isReturned)
            block->setStyleSheet(QStringLiteral("QFrame#cardLine { background: #FFEBEE; border: 1px solid #E57373; border-radius: 6px; }"));
        auto *b = new QVBoxLayout(block);
        b->setContentsMargins(isReturned ? 6 : 0, isReturned ? 6 : 2, isReturned ? 6 : 0, isReturned ? 6 : 2);
        b->setSpacing(2);
        const QColor ink = isReturned ? kAchatCardRed : QColor::fromRgba(0xFF212121);
        if (isReturned) {
            auto *mark = achatCardLabel(QStringLiteral("↩ RETOURNÉ"), z.small, block, QStringLiteral("cardLineReturnedMark"),
                                        true, kAchatCardRed);
            // Room above the capitals for the accent.
            mark->setMinimumHeight(QFontMetrics(mark->font()).height() + 4);
            b->addWidget(mark);
        }
        std::shared_ptr<AllProduct> product;
        try {
            product = state.productFor(pid);
        } catch (const std::exception &) {
            product = nullptr;
        }
        if (!barter && product) {
            for (const auto &[text, name] : {std::pair{product->modele, "cardLineModele"}, {product->marque, "cardLineMarque"}}) {
                if (text.value_or(QString()).isEmpty())
                    continue;
                auto *detail = achatCardLabel(*text, z.small, block, QString::fromLatin1(name), false,
                                              isReturned ? kAchatCardRed : theme);
                QFont f = detail->font();
                f.setWeight(QFont::DemiBold);
                detail->setFont(f);
                achatCardLimitLines(detail, 2, inner);
                b->addWidget(detail);
            }
        }
        auto *name = achatCardLabel(shortened(line->nom.value_or(QString()), z.nameMax, z.nameKeep), z.body, block,
                                    QStringLiteral("cardLineName"), true, ink);
        if (isReturned) {
            QFont f = name->font();
            f.setStrikeOut(true);
            name->setFont(f);
        }
        achatCardLimitLines(name, 2, inner);
        b->addWidget(name);
        const QString quantityText = AchatState::formatQuantity(line->quant.value_or(QString()));
        const QString returnedText = AchatState::formatQuantity(QString::number(returned, 'g', 12));
        if (barter) {
            auto *row = new QHBoxLayout;
            row->addWidget(achatCardLabel(QStringLiteral("Qté: ") + quantityText, z.body, block, QStringLiteral("cardLineQuantity"),
                                          false, ink));
            const QString upc = product && !product->upcean.value_or(QString()).isEmpty() ? *product->upcean
                                                                                          : QStringLiteral("N/A");
            auto *code = achatCardLabel(QStringLiteral("UPC/EAN: ") + upc, z.small, block, QStringLiteral("cardLineBarcode"),
                                        false, kAchatCardGrey, Qt::AlignRight);
            QFont f = code->font();
            f.setItalic(true);
            code->setFont(f);
            row->addWidget(code, 1);
            b->addLayout(row);
            if (isReturned)
                b->addWidget(achatCardLabel(QStringLiteral("Quantité retournée: ") + returnedText, z.small, block,
                                            QStringLiteral("cardLineReturned"), false, kAchatCardRed));
        } else {
            auto *row = new QHBoxLayout;
            auto *leftCol = new QVBoxLayout;
            auto *qty = achatCardLabel(quantityText + QStringLiteral(" x ") + achatCardF(money, price), z.body, block,
                                       QStringLiteral("cardLineQuantity"), false, isReturned ? kAchatCardRed : kAchatCardGrey);
            leftCol->addWidget(qty);
            if (isReturned)
                leftCol->addWidget(achatCardLabel(QStringLiteral("Retourné: ") + returnedText, z.small, block,
                                                  QStringLiteral("cardLineReturned"), false, kAchatCardRed));
            row->addLayout(leftCol, 1);
            auto *rightCol = new QVBoxLayout;
            const qint64 lineTotal = AchatTotals::roundAway(quantity * double(price));
            auto *total = achatCardLabel(achatCardF(money, lineTotal), z.body, block, QStringLiteral("cardLineTotal"), true,
                                         ink, Qt::AlignRight);
            if (isReturned) {
                QFont f = total->font();
                f.setStrikeOut(true);
                total->setFont(f);
            }
            rightCol->addWidget(total);
            const qint64 returnedValue = AchatTotals::roundAway(double(price) * returned);
            if (isReturned && returnedValue > 0)
                rightCol->addWidget(achatCardLabel(QStringLiteral("-") + achatCardF(money, returnedValue), z.small, block,
                                                   QStringLiteral("cardLineReturnedValue"), false, kAchatCardRed, Qt::AlignRight));
            row->addLayout(rightCol);
            b->addLayout(row);
        }
        v->addWidget(block);
    }
    achatCardRule(v, card);

    // 4. Totals, or the barter balance.
    if (barter) {
        if (t.mtc != 0) {
            const bool shopPays = t.mtc < 0;
            const QColor colour = shopPays ? kAchatCardGreen : kAchatCardOrange;
            auto *row = achatCardRow(v);
            row->addWidget(achatCardLabel(shopPays ? QStringLiteral("Le magasin doit payer:") : QStringLiteral("Le client doit payer:"),
                                          z.body, card, QStringLiteral("cardBarterLabel"), true, colour));
            row->addWidget(achatCardLabel(achatCardXof(money, std::llabs(t.mtc)), z.body, card, QStringLiteral("cardBarterAmount"),
                                          true, colour, Qt::AlignRight));
        } else {
            v->addWidget(achatCardLabel(QStringLiteral("Échange équilibré"), z.body, card, QStringLiteral("cardBarterBalanced"),
                                        true, kAchatCardGreen, Qt::AlignHCenter));
        }
    } else {
        auto *box = new QFrame(card);
        box->setObjectName(QStringLiteral("cardTotals"));
        box->setAttribute(Qt::WA_StyledBackground, true);
        box->setStyleSheet(QStringLiteral("QFrame#cardTotals { background: #F5F5F5; border: 1px solid #E0E0E0; border-radius: 8px; }"));
        auto *tv = new QVBoxLayout(box);
        tv->setContentsMargins(10, 8, 10, 8);
        auto addRow = [&](const QString &label, const QString &amount, const QString &name, const QColor &colour) {
            auto *row = achatCardRow(tv);
            row->addWidget(achatCardLabel(label, z.body, box, name + QStringLiteral("Label"), false, colour));
            row->addWidget(achatCardLabel(amount, z.body, box, name, false, colour, Qt::AlignRight));
        };
        addRow(QStringLiteral("Sous-total"), achatCardXof(money, t.calculatedSubtotal), QStringLiteral("cardSubtotal"),
               QColor::fromRgba(0xFF212121));
        if (t.tvaEnabledInSaleFinal && t.tvaAmount > 0)
            addRow(QStringLiteral("TVA (") + AchatTotals::percentText(t.tvaRate) + QStringLiteral("%)"),
                   achatCardXof(money, t.tvaAmount), QStringLiteral("cardTva"), QColor::fromRgba(0xFF212121));
        if (t.reductionAmount > 0)
            addRow(QStringLiteral("Réduction"), QStringLiteral("-") + achatCardXof(money, t.reductionAmount), QStringLiteral("cardReduction"),
                   kAchatCardOrange);
        auto *band = new QFrame(box);
        band->setObjectName(QStringLiteral("cardTotalBand"));
        band->setAttribute(Qt::WA_StyledBackground, true);
        const QList<QColor> colours = AppTheme::primaryColors();
        band->setStyleSheet(QStringLiteral("QFrame#cardTotalBand { border-radius: 6px; background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 %1, stop:1 %2); }")
                                .arg(colours.value(0, theme).name(), colours.value(1, theme).name()));
        auto *bandRow = new QHBoxLayout(band);
        bandRow->setContentsMargins(10, 8, 10, 8);
        bandRow->addWidget(achatCardLabel(QStringLiteral("TOTAL"), z.heading, band, {}, true, Qt::white));
        bandRow->addWidget(achatCardLabel(achatCardXof(money, t.totalFinal), z.heading, band, QStringLiteral("cardTotal"), true,
                                          Qt::white, Qt::AlignRight));
        tv->addWidget(band);
        v->addWidget(box);

        // 5. Amount received and change.
        achatCardRule(v, card);
        auto *boxes = achatCardRow(v);
        auto makeBox = [&](const QString &title, const QString &amount, const QString &titleName, const QString &amountName,
                           const QColor &colour, const QString &background) {
            auto *f = new QFrame(card);
            f->setObjectName(amountName + QStringLiteral("Box"));
            f->setAttribute(Qt::WA_StyledBackground, true);
            f->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 8px; }")
                                 .arg(f->objectName(), background, colour.name()));
            auto *fv = new QVBoxLayout(f);
            fv->setContentsMargins(8, 6, 8, 6);
            fv->addWidget(achatCardLabel(title, z.small, f, titleName, false, colour, Qt::AlignHCenter));
            fv->addWidget(achatCardLabel(amount, z.body, f, amountName, true, colour, Qt::AlignHCenter));
            boxes->addWidget(f, 1);
        };
        makeBox(QStringLiteral("Montant reçu"), achatCardXof(money, t.totalr), QStringLiteral("cardReceivedTitle"),
                QStringLiteral("cardReceived"), kAchatCardGrey, QStringLiteral("#FAFAFA"));
        const bool due = t.rendoitTitre == QLatin1String("Doit");
        makeBox(t.rendoitTitre, achatCardXof(money, t.rendoit), QStringLiteral("cardChangeTitle"), QStringLiteral("cardChange"),
                due ? kAchatCardOrange : kAchatCardGreen, due ? QStringLiteral("#FFF3E0") : QStringLiteral("#E8F5E9"));
    }

    // 6. Payment modes.
    achatCardRule(v, card);
    v->addWidget(achatCardLabel(QStringLiteral("Mode de paiement:"), z.body, card, {}, true));
    for (const AchatTotals::PaymentLine &line : t.paymentLines)
        v->addWidget(achatCardLabel(line.label + QStringLiteral(" : ") + achatCardF(money, line.amount), z.small, card,
                                    QStringLiteral("cardPaymentLine")));

    // 7. Sellers and thanks.
    achatCardRule(v, card);
    v->addWidget(achatCardLabel(QStringLiteral("Vous avez été servi par :"), z.small, card, {}, false, kAchatCardGrey,
                                Qt::AlignHCenter));
    const QString sellers = state.getAuthorsNamesSync(state.sale());
    auto *sellersLabel = achatCardLabel(sellers.isEmpty() ? QStringLiteral("Non spécifié") : sellers, z.body, card,
                                        QStringLiteral("cardSellers"), true, kAchatCardDarkGrey, Qt::AlignHCenter);
    sellersLabel->setWordWrap(true);
    v->addWidget(sellersLabel);
    achatCardRule(v, card);
    v->addWidget(achatCardLabel(QStringLiteral("Merci de votre confiance !"), z.small, card, {}, true,
                                QColor::fromRgba(0xFF212121), Qt::AlignHCenter));
    v->addWidget(achatCardLabel(QStringLiteral("A bientôt !"), z.small, card, {}, false, kAchatCardGrey, Qt::AlignHCenter));

    // 8. Online payment.
    if (state.qrcodeMarchandEnabled) {
        achatCardRule(v, card);
        auto *block = new QFrame(card);
        block->setObjectName(QStringLiteral("cardPaymentBlock"));
        auto *pv = new QVBoxLayout(block);
        pv->setContentsMargins(0, 0, 0, 0);
        pv->setAlignment(Qt::AlignHCenter);
        const std::optional<QList<Json>> modes = state.paymentModes();
        if (!payment.link.isEmpty()) {
            block->setProperty("case", QStringLiteral("link"));
            pv->addWidget(achatCardLabel(t.payByLabel, z.body, block, QStringLiteral("cardPayBy"), true, theme, Qt::AlignHCenter));
            const QString brand = AchatPayment::resolvePaymentBrand(t.mode, t.cpar, payment.link, modes ? &*modes : nullptr,
                                                                    AchatPayment::waveLinkFragments());
            pv->addWidget(AchatPayment::buildPaymentLogoWidget(brand, z.logo, block), 0, Qt::AlignHCenter);
            const QImage qr = achatCardQr(payment.link, t.payByColor, z.qr);
            auto *qrFrame = new QFrame(block);
            qrFrame->setObjectName(QStringLiteral("cardQrFrame"));
            qrFrame->setAttribute(Qt::WA_StyledBackground, true);
            qrFrame->setStyleSheet(QStringLiteral("QFrame#cardQrFrame { background: white; border: 2px solid %1; border-radius: 8px; }")
                                       .arg(t.payByColor.name()));
            auto *qv = new QVBoxLayout(qrFrame);
            qv->setContentsMargins(8, 8, 8, 8);
            if (!qr.isNull()) {
                auto *image = new QLabel(qrFrame);
                image->setObjectName(QStringLiteral("cardQrCode"));
                image->setProperty("link", payment.link);
                image->setPixmap(QPixmap::fromImage(qr));
                image->setFixedSize(z.qr, z.qr);
                image->setAlignment(Qt::AlignCenter);
                qv->addWidget(image);
            } else {
                auto *error = new QLabel(QStringLiteral("⚠\nErreur QR Code"), qrFrame);
                error->setObjectName(QStringLiteral("cardQrError"));
                error->setAlignment(Qt::AlignCenter);
                error->setFixedSize(z.qr, z.qr);
                error->setStyleSheet(QStringLiteral("background: #EEEEEE; color: #757575;"));
                qv->addWidget(error);
            }
            pv->addWidget(qrFrame, 0, Qt::AlignHCenter);
            pv->addWidget(achatCardLabel(QStringLiteral("Scannez pour payer"), z.small, block, {}, false, kAchatCardGrey,
                                         Qt::AlignHCenter));
        } else if (!payment.message.isEmpty()) {
            block->setProperty("case", QStringLiteral("error"));
            block->setStyleSheet(QStringLiteral("QFrame#cardPaymentBlock { background: #FFEBEE; border: 1px solid #E57373; border-radius: 8px; }"));
            pv->setContentsMargins(10, 8, 10, 8);
            pv->addWidget(achatCardLabel(QStringLiteral("⚠ ") + t.payByLabel, z.body, block, QStringLiteral("cardPayBy"), true,
                                         kAchatCardRed, Qt::AlignHCenter));
            auto *message = achatCardLabel(payment.message, z.small, block, QStringLiteral("cardPaymentError"), false,
                                           kAchatCardRed, Qt::AlignHCenter);
            message->setWordWrap(true);
            pv->addWidget(message);
            if (!payment.rawError.isEmpty() && payment.rawError != payment.message) {
                auto *raw = achatCardLabel(payment.rawError, z.small - 1, block, QStringLiteral("cardPaymentErrorRaw"), false,
                                           kAchatCardRed, Qt::AlignHCenter);
                QFont f = raw->font();
                f.setItalic(true);
                raw->setFont(f);
                raw->setWordWrap(true);
                pv->addWidget(raw);
            }
        } else if (AchatPayment::expectsPaymentUrl(t.mode, t.cpar, modes ? &*modes : nullptr)) {
            block->setProperty("case", QStringLiteral("waiting"));
            block->setStyleSheet(QStringLiteral("QFrame#cardPaymentBlock { background: %1; border-radius: 8px; }")
                                     .arg(AppTheme::primaryColorWithOpacity(0.08).name(QColor::HexArgb)));
            pv->setContentsMargins(10, 8, 10, 8);
            auto *spinner = new QProgressBar(block);
            spinner->setObjectName(QStringLiteral("cardPaymentSpinner"));
            spinner->setRange(0, 0);
            spinner->setTextVisible(false);
            spinner->setFixedSize(48, 6);
            pv->addWidget(spinner, 0, Qt::AlignHCenter);
            pv->addWidget(achatCardLabel(t.payByLabel, z.body, block, QStringLiteral("cardPayBy"), true, theme, Qt::AlignHCenter));
            pv->addWidget(achatCardLabel(QStringLiteral("Génération du lien de paiement..."), z.small, block,
                                         QStringLiteral("cardPaymentWaiting"), false, kAchatCardGrey, Qt::AlignHCenter));
        } else {
            block->setProperty("case", QStringLiteral("unavailable"));
            block->setStyleSheet(QStringLiteral("QFrame#cardPaymentBlock { background: #FFF3E0; border: 1px solid %1; border-radius: 8px; }")
                                     .arg(kAchatCardOrange.name()));
            pv->setContentsMargins(10, 8, 10, 8);
            pv->addWidget(achatCardLabel(QStringLiteral("ℹ URL de paiement non disponible"), z.small, block,
                                         QStringLiteral("cardPaymentUnavailable"), false, kAchatCardOrange, Qt::AlignHCenter));
        }
        v->addWidget(block);
    }
    return card;
}

} // namespace AchatCard
