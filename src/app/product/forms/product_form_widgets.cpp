/*
 * Builds the small styled widgets and pictures the product screens place in their layouts. The
 * widget functions return new objects without a parent, so the caller takes them over, usually by
 * adding them to a layout, and the object names allow them to be found later. The switch paints
 * itself from the theme's current colours, while circlePhoto draws into a pixmap and returns it by
 * value.
 */
#include "product/forms/product_form_widgets.h"

#include "ui/app_theme.h"
#include "ui/painted.h"
#include "ui/style.h"
#include "ui/tint.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace {

// An on/off switch drawn when it is painted: a track in the accent when on,
// in the border colour when off, paler when it cannot be changed.
class ProductFormSwitch : public QCheckBox
{
public:
    explicit ProductFormSwitch(const QColor &accent) : m_accent(accent) {}

    // The track drawn below is 40 by 22, so this size leaves 2 pixels free on each side.
    QSize sizeHint() const override { return {44, 26}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // A plain QCheckBox reacts only over its styled indicator and text. This one draws neither, so
    // the whole widget takes the click.
    bool hitButton(const QPoint &pos) const override { return rect().contains(pos); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF track = QRectF(0, 0, 40, 22).translated((width() - 40) / 2.0, (height() - 22) / 2.0);
        QColor fill = isChecked() ? m_accent : AppTheme::color(ColorRole::Border);
        if (!isEnabled())
            fill = AppTheme::withAlpha(fill, 0.45);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(track, 11, 11);
        const qreal knob = 18;
        // The knob keeps 2 pixels from the track's end: off, it starts 2 pixels from the left; on,
        // it starts at 40 - 18 - 2 = 20.
        const qreal x = isChecked() ? track.right() - knob - 2 : track.left() + 2;
        p.setBrush(AppTheme::color(ColorRole::OnPrimary));
        p.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    }

private:
    QColor m_accent;
};

} // namespace

namespace ProductFormWidgets {

QWidget *titleBar(const QString &title, std::function<void()> onBack, QLabel **titleLabel)
{
    auto *bar = new TintFrame;
    bar->setObjectName(QStringLiteral("titleBar"));
    bar->setBrandFill();
    bar->setRadius(0);
    bar->setMinimumHeight(56);
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(8, 4, 8, 4);
    auto *back = new QPushButton(QStringLiteral("←"));
    back->setObjectName(QStringLiteral("backButton"));
    back->setCursor(Qt::PointingHandCursor);
    Style::setButton(back, Style::Button::OnBrand);
    Style::setFont(back, 22);
    // Calling an empty std::function throws, hence the test. The connection holds its own copy of
    // the callback and ends with the button.
    QObject::connect(back, &QPushButton::clicked, back, [onBack] {
        if (onBack)
            onBack();
    });
    layout->addWidget(back);
    auto *label = new QLabel(title);
    label->setObjectName(QStringLiteral("titleLabel"));
    Style::setTone(label, Style::Tone::OnPrimary);
    Style::setFont(label, 20, Style::Weight::Bold);
    layout->addWidget(label, 1);
    // The label belongs to the bar, so the pointer handed out is good only as long as the bar
    // exists.
    if (titleLabel)
        *titleLabel = label;
    return bar;
}

QPushButton *gradientButton(const QString &objectName, const QString &glyph, const QString &tooltip)
{
    auto *button = new QPushButton(glyph);
    button->setObjectName(objectName);
    button->setToolTip(tooltip);
    button->setFixedSize(44, 44);
    button->setCursor(Qt::PointingHandCursor);
    Style::setButton(button, Style::Button::Brand);
    Style::setCorners(button, 10);
    Style::setFont(button, 18);
    return button;
}

QCheckBox *toggle(const QString &objectName, const QColor &accent)
{
    auto *box = new ProductFormSwitch(accent);
    box->setObjectName(objectName);
    box->setCursor(Qt::PointingHandCursor);
    return box;
}

QLabel *errorLabel(const QString &objectName)
{
    auto *label = new QLabel;
    label->setObjectName(objectName);
    Style::setTone(label, Style::Tone::Error);
    Style::setFont(label, 12);
    // An explicit hide holds when the parent is shown, so the label stays out of sight until a
    // caller shows it.
    label->hide();
    return label;
}

QPixmap circlePhoto(const QString &path, int side)
{
    QPixmap circle(side, side);
    circle.fill(Qt::transparent);
    QPainter painter(&circle);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addEllipse(0, 0, side, side);
    // The clip has to be set before the fill, or the grey would cover the transparent corners too.
    painter.setClipPath(clip);
    const QImage picture = path.isEmpty() ? QImage() : QImage(path);
    painter.fillRect(0, 0, side, side, AppTheme::color(ColorRole::SurfaceVariant));
    // An empty path, a missing file and an undecodable picture all end up as a null image and get
    // the glyph.
    if (!picture.isNull()) {
        painter.drawImage(QRect(0, 0, side, side), picture.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
    } else {
        painter.setPen(AppTheme::color(ColorRole::HintText));
        QFont font = painter.font();
        // A font's pixel size must be above zero: a side of 2 would give 2 / 3 = 0, which is
        // raised to 1.
        font.setPixelSize(std::max(1, side / 3));
        painter.setFont(font);
        painter.drawText(QRect(0, 0, side, side), Qt::AlignCenter, QStringLiteral("▣"));
    }
    // The painter has to release the pixmap before it is returned.
    painter.end();
    return circle;
}

const QStringList &menuCategories()
{
    static const QStringList list = {QStringLiteral("Entrées"), QStringLiteral("Plats"), QStringLiteral("Désserts"),
                                     QStringLiteral("Boissons"), QStringLiteral("FastFood")};
    return list;
}

} // namespace ProductFormWidgets
