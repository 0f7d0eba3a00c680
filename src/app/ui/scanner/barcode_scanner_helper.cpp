/*
 * Runs a full-page barcode scanner, draws its overlay and hands the code read back to the caller.
 * scanBarcode pushes the page on the navigator and passes the popped result to its callback. Codes
 * arrive from the code source or from Return in the text field; both paths meet in handleScan,
 * which takes one code, stops accepting and closes after a short delay. The buttons, the Escape
 * and Back keys and a taken code all end in close, which stops the animations and the source
 * before popping. The view and its overlay only read the two animations, which the page owns.
 */
#include "ui/scanner/barcode_scanner_helper.h"

#include "platform/log.h"
#include "platform/scanner/code_source.h"
#include "ui/app_theme.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {
QColor brandColor()
{
    // The single primary colour stands in for an empty list, on which first() must not be called.
    const QList<QColor> colors = AppTheme::primaryColors();
    return colors.isEmpty() ? AppTheme::primaryColor() : colors.first();
}

// Eases each half of the loop on its own, so the pulse also slows down at the middle key. At t =
// 0.25 the half curve is at its midpoint, giving 0.25, where one InOutCubic over the whole loop
// would give 0.0625.
qreal pulseEasing(qreal t)
{
    static const QEasingCurve half(QEasingCurve::InOutCubic);
    return t < 0.5 ? 0.5 * half.valueForProgress(2 * t) : 0.5 + 0.5 * half.valueForProgress(2 * t - 1);
}

QString errorText()
{
    return QStringLiteral("Une erreur c'est produite");
}
} // namespace

ScannerCameraView::ScannerCameraView(const QVariantAnimation *pulseAnimation,
                                     const QVariantAnimation *scanLineAnimation, QWidget *parent)
    : QWidget(parent), m_pulse(pulseAnimation), m_scanLine(scanLineAnimation)
{}

void ScannerCameraView::setFrame(const QImage &frame)
{
    m_frame = frame;
    update();
}

void ScannerCameraView::follow(const CodeSource *source)
{
    connect(source, &CodeSource::frameReady, this, [this](const QImage &frame) { setFrame(frame); });
    // Each animation step repaints the view; qOverload picks the update() without arguments. Both
    // animations must be non-null here, although the overlay painter accepts null ones.
    connect(m_scanLine, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    connect(m_pulse, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

void ScannerCameraView::showTorch(QPushButton *button, bool on)
{
    button->setToolTip(on ? QStringLiteral("Éteindre la torche") : QStringLiteral("Allumer la torche"));
    button->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: transparent; border: none; font-size: 20px; }")
            .arg(on ? QStringLiteral("#FFD54F") : QStringLiteral("#9E9E9E")));
}

void ScannerCameraView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (!m_frame.isNull()) {
        // Scaled to cover: a 640x480 frame in a 300x600 view becomes 800x600, with 250 cut off at
        // each side.
        const QSizeF drawn = QSizeF(m_frame.size()).scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
        painter.drawImage(
            QRectF((width() - drawn.width()) / 2, (height() - drawn.height()) / 2, drawn.width(), drawn.height()),
            m_frame);
    }
    // The painter holds just two pointers, so a temporary one for each paint costs little and
    // follows the current size.
    ScannerOverlayPainter(m_pulse, m_scanLine).paint(painter, width(), height());
}

QVariantAnimation *ScannerCameraView::makeScanLineAnimation(QObject *parent)
{
    auto *animation = new QVariantAnimation(parent);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(2000);
    // A loop count of -1 repeats until stop() is called.
    animation->setLoopCount(-1);
    return animation;
}

QVariantAnimation *ScannerCameraView::makePulseAnimation(QObject *parent)
{
    // Forwards then backwards, each way eased in and out: one loop of two halves.
    auto *animation = new QVariantAnimation(parent);
    animation->setDuration(3000);
    // Both ends have the same value, so the restart of the loop does not show as a jump.
    animation->setKeyValueAt(0, 0.8);
    animation->setKeyValueAt(0.5, 1.0);
    animation->setKeyValueAt(1, 0.8);
    QEasingCurve pulseCurve;
    pulseCurve.setCustomType(pulseEasing);
    animation->setEasingCurve(pulseCurve);
    animation->setLoopCount(-1);
    return animation;
}

ScannerOverlayPainter::ScannerOverlayPainter(const QVariantAnimation *pulseAnimation,
                                             const QVariantAnimation *scanLineAnimation)
    : m_pulse(pulseAnimation), m_scanLine(scanLineAnimation)
{}

double ScannerOverlayPainter::pulseValue() const
{
    // Without an animation or a current value, the brackets get their full length.
    return m_pulse && m_pulse->currentValue().isValid() ? m_pulse->currentValue().toDouble() : 1.0;
}

double ScannerOverlayPainter::scanLineValue() const
{
    // Without a value, the line rests at the top of the window.
    return m_scanLine && m_scanLine->currentValue().isValid() ? m_scanLine->currentValue().toDouble() : 0.0;
}

bool ScannerOverlayPainter::shouldRepaint(const ScannerOverlayPainter &old) const
{
    // Compares which animations are used, not their values; movement reaches the screen through
    // the connections made in follow.
    return old.m_pulse != m_pulse || old.m_scanLine != m_scanLine;
}

// The side depends on the width alone. A 400x800 view gives a side of 300, with the top left
// corner at (50, 210).
QRectF ScannerOverlayPainter::scanWindow(double width, double height)
{
    const double side = 0.75 * width;
    return QRectF((width - side) / 2, (height - side) / 2 - 40, side, side);
}

void ScannerOverlayPainter::paint(QPainter &painter, double width, double height) const
{
    const QColor primary = brandColor();
    const QRectF window = scanWindow(width, height);
    QPainterPath windowPath;
    windowPath.addRoundedRect(window, 16, 16);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath outside;
    outside.addRect(QRectF(0, 0, width, height));
    // Subtracting the window leaves a clear hole in a 60% black layer (153 of 255).
    painter.fillPath(outside.subtracted(windowPath), QColor(0, 0, 0, 153));

    // The arms run from 24 to 30 pixels as the pulse goes from 0.8 to 1.0.
    const double length = 30 * pulseValue();
    painter.setPen(QPen(primary, 4, Qt::SolidLine, Qt::RoundCap));
    const QPointF corners[4] = {window.topLeft(), window.topRight(), window.bottomLeft(), window.bottomRight()};
    for (const QPointF &c : corners) {
        // Comparing with the centre turns both arms inwards, along the window's edges, at all four
        // corners.
        const double dx = c.x() < window.center().x() ? length : -length;
        const double dy = c.y() < window.center().y() ? length : -length;
        painter.drawLine(c, QPointF(c.x() + dx, c.y()));
        painter.drawLine(c, QPointF(c.x(), c.y() + dy));
    }

    const double y = window.top() + window.height() * scanLineValue();
    // The gradient runs down the window, not along the line, so the line's colour depends on its
    // height: strongest halfway and transparent at the top and bottom, which hides the jump when
    // the sweep restarts.
    QLinearGradient gradient(window.topLeft(), window.bottomLeft());
    auto at = [primary](double alpha) {
        QColor c = primary;
        c.setAlphaF(float(alpha));
        return c;
    };
    gradient.setColorAt(0, Qt::transparent);
    gradient.setColorAt(0.25, at(0.6));
    gradient.setColorAt(0.5, at(0.8));
    gradient.setColorAt(0.75, at(0.6));
    gradient.setColorAt(1, Qt::transparent);
    painter.setPen(QPen(QBrush(gradient), 2));
    painter.drawLine(QPointF(window.left() + 10, y), QPointF(window.right() - 10, y));

    painter.setPen(QPen(primary, 3));
    // Without this, a brush already set by the caller would fill the window.
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(windowPath);
    painter.restore();
}

BarcodeScannerScreen::BarcodeScannerScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("barcodeScannerScreen"));
    setFocusPolicy(Qt::StrongFocus);

    // The animations come first because the view takes their pointers in its constructor.
    m_scanLineAnimation = ScannerCameraView::makeScanLineAnimation(this);
    m_pulseAnimation = ScannerCameraView::makePulseAnimation(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("scannerTitleBar"));
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(8, 8, 8, 8);
    auto *closeButton = new QPushButton(QStringLiteral("✕"), bar);
    closeButton->setObjectName(QStringLiteral("scannerClose"));
    closeButton->setToolTip(QStringLiteral("Fermer"));
    closeButton->setFixedSize(40, 40);
    closeButton->setStyleSheet(
        QStringLiteral("QPushButton { color: white; background: transparent; border: none; font-size: 20px; }"));
    auto *title = new QLabel(QStringLiteral("Scanner de code-barres"), bar);
    title->setStyleSheet(QStringLiteral("color: white; font-size: 18px; font-weight: 600;"));
    m_torchButton = new QPushButton(bar);
    m_torchButton->setObjectName(QStringLiteral("scannerTorch"));
    m_torchButton->setFixedSize(40, 40);
    barLayout->addWidget(closeButton);
    barLayout->addWidget(title, 1);
    barLayout->addWidget(m_torchButton);
    layout->addWidget(bar);

    m_view = new ScannerCameraView(m_pulseAnimation, m_scanLineAnimation, this);
    m_view->setObjectName(QStringLiteral("scannerView"));
    auto *viewLayout = new QVBoxLayout(m_view);
    viewLayout->setContentsMargins(16, 16, 16, 16);
    auto *hint = new QLabel(QStringLiteral("ℹ  Placez le code-barres dans la zone de scan"), m_view);
    hint->setObjectName(QStringLiteral("scannerHint"));
    hint->setAlignment(Qt::AlignCenter);
    hint->setStyleSheet(
        QStringLiteral("color: white; background: rgba(0,0,0,140); border-radius: 12px; padding: 8px 14px;"));
    viewLayout->addWidget(hint, 0, Qt::AlignHCenter | Qt::AlignTop);
    viewLayout->addStretch(1);
    layout->addWidget(m_view, 1);

    auto *bottom = new QWidget(this);
    bottom->setObjectName(QStringLiteral("scannerBottom"));
    bottom->setStyleSheet(QStringLiteral("#scannerBottom { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, "
                                         "stop:0 rgba(0,0,0,0), stop:1 rgba(0,0,0,204)); }"));
    auto *bottomLayout = new QVBoxLayout(bottom);
    bottomLayout->setContentsMargins(24, 12, 24, 24);
    bottomLayout->setSpacing(12);
    m_field = new QLineEdit(bottom);
    m_field->setObjectName(QStringLiteral("scanField"));
    m_field->setPlaceholderText(QStringLiteral("Code-barres (lecteur ou saisie)"));
    m_field->setStyleSheet(
        QStringLiteral("QLineEdit { background: rgba(255,255,255,230); border-radius: 8px; padding: 8px; }"));
    bottomLayout->addWidget(m_field);
    m_progress = new QLabel(QStringLiteral("◌  Scan en cours..."), bottom);
    m_progress->setObjectName(QStringLiteral("scanProgress"));
    m_progress->setStyleSheet(QStringLiteral("color: white;"));
    bottomLayout->addWidget(m_progress, 0, Qt::AlignHCenter);
    auto *cancel = new QPushButton(QStringLiteral("✕  Annuler"), bottom);
    cancel->setObjectName(QStringLiteral("scannerCancel"));
    cancel->setMinimumHeight(48);
    cancel->setStyleSheet(
        QStringLiteral("QPushButton { background: #E53935; color: white; border: none; border-radius: 12px; "
                       "font-size: 16px; font-weight: 600; }"));
    bottomLayout->addWidget(cancel);
    layout->addWidget(bottom);

    connect(closeButton, &QPushButton::clicked, this, [this] { close(QString()); });
    connect(cancel, &QPushButton::clicked, this, [this] { close(QString()); });
    connect(m_torchButton, &QPushButton::clicked, this, &BarcodeScannerScreen::toggleTorch);
    // Return submits the field, without surrounding spaces; handleScan ignores an empty entry.
    connect(m_field, &QLineEdit::returnPressed, this, [this] { handleScan(m_field->text().trimmed()); });
    updateTorchButton();

    // Created last, so the widgets its signals act on already exist.
    m_source = CodeSource::create(this);
    connect(m_source, &CodeSource::detected, this, &BarcodeScannerScreen::handleDetection);
    m_view->follow(m_source);
}

BarcodeScannerScreen::~BarcodeScannerScreen()
{
    // The page can be destroyed without close having run; after close, this is a second stop.
    if (m_source)
        m_source->stop();
}

void BarcodeScannerScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A repeated show while scanning must not start the source again. Without a camera the
    // animations are stopped below, so a later show goes through this block once more.
    if (m_scanLineAnimation->state() != QAbstractAnimation::Running) {
        m_scanLineAnimation->start();
        m_pulseAnimation->start();
        m_source->start();
        if (!m_source->hasCamera()) {
            // Nothing is being scanned: the field is the way in.
            m_scanLineAnimation->stop();
            m_pulseAnimation->stop();
            m_torchButton->hide();
            if (auto *hint = m_view->findChild<QLabel *>(QStringLiteral("scannerHint")))
                hint->hide();
            if (auto *progress = qobject_cast<QLabel *>(m_progress)) {
                progress->setText(QStringLiteral("Aucune caméra : scannez ou saisissez le code ci-dessus."));
                // Laid out now for the longer text, not at the next turn.
                if (QLayout *layout = progress->parentWidget()->layout())
                    layout->activate();
            }
        }
    }
    // Focus goes to the field so that a keyboard-type scanner's characters land there without a
    // click.
    m_field->setFocus();
}

void BarcodeScannerScreen::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
}

void BarcodeScannerScreen::keyPressEvent(QKeyEvent *event)
{
    // The line edit leaves Escape unhandled, so the key reaches the page even while the field has
    // the focus.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) {
        close(QString());
        return;
    }
    QWidget::keyPressEvent(event);
}

// Only the first value of a detection counts; when it is empty, the others are dropped with it.
void BarcodeScannerScreen::handleDetection(const QStringList &values)
{
    if (!m_accepting || values.isEmpty())
        return;
    const QString value = values.first();
    if (!value.isEmpty())
        handleScan(value);
}

void BarcodeScannerScreen::handleScan(const QString &value)
{
    if (!m_accepting || value.isEmpty())
        return;
    // Cleared before the delay, so further detections or Return presses meanwhile are ignored. It
    // is not set again: a page serves one code.
    m_accepting = false;
    m_lastCode = value;
    m_progress->hide();
    QPointer<BarcodeScannerScreen> self(this);
    // If the user cancels during the delay, that close comes first with an empty result, and this
    // later one returns at m_closing.
    QTimer::singleShot(closeDelayMs, this, [self, value] {
        if (self)
            self->close(value);
    });
}

void BarcodeScannerScreen::toggleTorch()
{
    // The page keeps its own on/off record and does not read the state back from the source.
    m_torch = !m_torch;
    updateTorchButton();
    m_source->toggleTorch();
}

void BarcodeScannerScreen::updateTorchButton()
{
    m_torchButton->setText(QStringLiteral("⚡"));
    ScannerCameraView::showTorch(m_torchButton, m_torch);
}

void BarcodeScannerScreen::close(const QString &result)
{
    // A cancel and a pending scan can both arrive here; only the first one pops and decides the
    // result.
    if (m_closing)
        return;
    m_closing = true;
    m_scanLineAnimation->stop();
    m_pulseAnimation->stop();
    m_source->stop();
    // Popping only while this page is the current one avoids removing another page that lies on
    // top.
    if (Navigator *nav = Navigator::enclosing(this); nav && nav->currentPage() == this)
        nav->pop(result);
}

// On failure, done is called before this function returns; on success it is called later, when the
// route is popped. An empty done is allowed.
void scanBarcode(QWidget *context, std::function<void(const QString &)> done)
{
    Navigator *nav = Navigator::of(context);
    if (!nav) {
        Log::error(QStringLiteral("[Scanner] aucune page pour ouvrir le scanner"));
        if (context)
            SnackBars::error(context, errorText());
        if (done)
            done(QString());
        return;
    }
    auto *screen = new BarcodeScannerScreen;
    PageRoute *route = nav->push(screen);
    if (!route) {
        SnackBars::error(context, errorText());
        if (done)
            done(QString());
        return;
    }
    // The lambda keeps its own copy of done and has no context object, so it runs even if the
    // asking screen is gone by then; done must allow for that in what it captures.
    QObject::connect(route, &PageRoute::popped, [done](const QVariant &result) {
        if (done)
            done(result.toString());
    });
}
