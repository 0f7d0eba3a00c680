/*
 * Draws a customer's picture cropped to a disc, falling back in steps. pictureBytes() decides
 * whether a value holds picture data, and the constructor then settles once on the own picture,
 * the default drawing or a painted figure, logging each step that fails. paintInto() draws that
 * choice for both the widget and pixmap(), so the two look the same. The picture is fixed at
 * construction: another one needs a new widget.
 */
#include "ui/pictures/customer_avatar.h"

#include "platform/log.h"
#include "ui/app_theme.h"

#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <algorithm>

namespace {

QString &avatarAssetOverride()
{
    // One path for the whole process; avatars already built keep the drawing they loaded.
    static QString path;
    return path;
}

// What stands in when the default avatar cannot be drawn: a person's head
// and shoulders in the quiet colours of the current mode, never a picture
// mark, which reads as a picture that failed.
void paintAvatarPlaceholder(QPainter &p, const QRectF &frame)
{
    p.fillRect(frame, AppTheme::color(ColorRole::SurfaceVariant));
    const double side = std::min(frame.width(), frame.height());
    const QPointF centre = frame.center();
    p.setPen(Qt::NoPen);
    p.setBrush(AppTheme::color(ColorRole::HintText));
    // On a side of 100 the head spans 23 to 57 from the top and the shoulders start at 64. They
    // run on to 114, past the frame, and are cut by the disc clip that paintInto() has set.
    p.drawEllipse(QPointF(centre.x(), centre.y() - side * 0.1), side * 0.17, side * 0.17);
    QPainterPath shoulders;
    const QRectF body(centre.x() - side * 0.32, centre.y() + side * 0.14, side * 0.64, side * 0.5);
    shoulders.addEllipse(body);
    p.drawPath(shoulders);
}

} // namespace

QString CustomerAvatar::defaultAsset()
{
    return avatarAssetOverride().isEmpty() ? QStringLiteral(":/images/avatar.svg") : avatarAssetOverride();
}

void CustomerAvatar::setDefaultAssetForTesting(const QString &path)
{
    avatarAssetOverride() = path;
}

std::optional<QByteArray> CustomerAvatar::pictureBytes(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    // Bytes are handed back unchecked; the constructor finds out whether they form an image.
    if (value.typeId() == QMetaType::QByteArray)
        return value.toByteArray();
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    const QString text = value.toString().trimmed();
    // A text of 20 characters or fewer is taken as no picture, without a log line.
    if (text.isEmpty() || text.contains(QLatin1String("default.png")) || text.size() <= 20)
        return std::nullopt;
    // File names with a dot and addresses with a colon fail this pattern, so they lead to the
    // default avatar quietly instead of being logged as decoding errors.
    static const QRegularExpression base64(QStringLiteral("^[A-Za-z0-9+/]*={0,2}$"));
    if (!base64.match(text).hasMatch())
        return std::nullopt;
    // Four characters carry three bytes: 24 unpadded characters give 18, while a 25th brings only
    // 6 bits, too few for a byte.
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    // A length no base64 text can have (one character past a group of four)
    // is refused too, as a strict decoder refuses it.
    if (!decoded || text.size() % 4 == 1) {
        // Logged, unlike the refusals above, because the text had the form of base64 and was
        // probably meant as a picture.
        Log::write(QStringLiteral("❌ Erreur décodage avatar base64: ")
                   + (decoded ? QStringLiteral("longueur invalide") : QStringLiteral("caractères invalides")));
        return std::nullopt;
    }
    return decoded.decoded;
}

CustomerAvatar::CustomerAvatar(const QVariant &picture, int diameter, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("customerAvatar"));
    setFixedSize(diameter, diameter);
    if (const std::optional<QByteArray> bytes = pictureBytes(picture)) {
        m_picture = QImage::fromData(*bytes);
        if (!m_picture.isNull()) {
            m_shown = Shown::OwnPicture;
            return;
        }
        // Falls through to the default avatar; the log gets only the size, not the data.
        Log::write(QStringLiteral("❌ Erreur chargement avatar: image illisible (%1 octets)").arg(bytes->size()));
    }
    const QString asset = defaultAsset();
    m_default = new QSvgRenderer(this);
    QString why;
    // Checked apart from load() only so that the log can tell a missing file from one that cannot
    // be read.
    if (!QFile::exists(asset))
        why = QStringLiteral("fichier introuvable");
    else if (!m_default->load(asset))
        why = QStringLiteral("dessin illisible");
    if (why.isEmpty()) {
        m_shown = Shown::DefaultAvatar;
        setAccessibleName(QStringLiteral("images/avatar.svg"));
    } else {
        Log::write(QStringLiteral("❌ Erreur chargement SVG images/avatar.svg: ") + why);
        m_shown = Shown::Placeholder;
    }
}

QPixmap CustomerAvatar::pixmap(const QVariant &picture, int diameter)
{
    // A widget that is never shown, built so that the same choice and fallbacks apply. Being a
    // widget, it needs the application object and the GUI thread.
    const CustomerAvatar avatar(picture, diameter);
    QPixmap out(diameter, diameter);
    out.fill(Qt::transparent);
    QPainter p(&out);
    avatar.paintInto(p, QRectF(0, 0, diameter, diameter));
    return out;
}

void CustomerAvatar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintInto(p, QRectF(rect()));
}

void CustomerAvatar::paintInto(QPainter &p, const QRectF &frame) const
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath disc;
    disc.addEllipse(frame);
    // The clip stays on the painter afterwards; both callers use a painter of their own that ends
    // right after.
    p.setClipPath(disc);
    // Both pictures cover the disc, cropped to it.
    const auto covering = [&frame](QSizeF size) {
        // Scaled until the shorter side fills the frame, then centred: a 200 by 100 picture in a
        // frame of 50 becomes 100 by 50 from x = -25, so its middle half shows.
        size.scale(frame.size(), Qt::KeepAspectRatioByExpanding);
        return QRectF(frame.center().x() - size.width() / 2, frame.center().y() - size.height() / 2, size.width(), size.height());
    };
    switch (m_shown) {
    case Shown::OwnPicture:
        p.drawImage(covering(m_picture.size()), m_picture);
        break;
    case Shown::DefaultAvatar:
        // A fixed light grey in both modes, seen wherever the drawing is transparent.
        p.fillRect(frame, QColor(0xEE, 0xEE, 0xEE));
        m_default->render(&p, covering(m_default->defaultSize()));
        break;
    case Shown::Placeholder:
        paintAvatarPlaceholder(p, frame);
        break;
    }
}
