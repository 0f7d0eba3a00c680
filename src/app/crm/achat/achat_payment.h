#pragma once

#include "platform/json.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

// The online payment of a receipt: which payment modes a sale names, whether
// a payment link is expected, the payment brand and its logo.
namespace AchatPayment {

// The payment labels of a sale: main mode ("cash" when missing), second
// mode, then each entry of the payment-mode list ("mode", else "name").
QStringList paymentLabels(const QString &mode, const QString &cpar, const QList<Json> *modes);
bool hasCardPayment(const QString &mode, const QString &cpar, const QList<Json> *modes);
bool expectsPaymentUrl(const QString &mode, const QString &cpar, const QList<Json> *modes);

// The two text fragments that recognise a Wave payment link (the provider's
// domain and its payment sub-domain), from the settings TEVO_WAVE_PAY_DOMAIN
// and TEVO_WAVE_PAY_HOST; empty ones are left out, so that with none set no
// link is taken for a Wave one (`PaymentModes::linkOperator`).
QStringList waveLinkFragments();

// "wave", "orange", "carte", "paypal", "cash" or "default".
QString resolvePaymentBrand(const QString &mode, const QString &cpar, const QString &link,
                            const QList<Json> *modes, const QStringList &waveFragments);
QStringList paymentLogoPathsForBrand(const QString &brand);
QColor brandColor(const QString &brand);

// The first of the candidates that is not empty once trimmed, trimmed.
std::optional<QString> pickNonEmptyUrl(const QList<std::optional<QString>> &candidates);

// The application's assets by path ("images/wave.png"): our own drawings
// of the payment logos. Tests replace the source to take assets away; an
// empty function restores the drawings.
using AssetSource = std::function<QImage(const QString &path)>;
void setAssetSourceForTesting(AssetSource source);
QImage loadAsset(const QString &path);
// The bytes (PNG) of the first asset of the brand that loads; empty when none.
QByteArray loadPaymentLogoBytes(const QString &brand);

// The logo view of the brand at `size` logical pixels.
QWidget *buildPaymentLogoWidget(const QString &brand, int size, QWidget *parent = nullptr);
QWidget *buildPaymentLogoFromPaths(const QStringList &paths, const QString &brand, int size, QWidget *parent);
// The brand icon drawn at 0.55 × `size` in the brand colour.
QWidget *paymentLogoFallbackIcon(const QString &brand, int size, QWidget *parent);

} // namespace AchatPayment
