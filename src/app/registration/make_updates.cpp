/*
 * Shows a full resynchronisation as it runs and hands over to the home shell at the end. The
 * constructor builds the widgets around a run object, fills them once from its state and queues
 * the start for the next turn of the event loop. From then on the run drives the screen by
 * signals: a state change makes the screen read the status, progress and error again, and a
 * request for home replaces the navigation stack. The "Retour" button reaches the same exit after
 * a short delay, and one flag lets only the first exit through.
 */
#include "registration/make_updates.h"

#include "common/session/session.h"
#include "models/business_id.h"
#include "platform/preferences.h"
#include "services/sync/full_sync_run.h"
#include "ui/app_theme.h"
#include "ui/navigation/home_route.h"
#include "ui/navigator.h"
#include "ui/painted.h"
#include "ui/platform_adaptive.h"
#include "ui/style.h"

#include <QDateTime>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>

// The brand disc with the white sync arrows, turned by the spinner.
class MakeUpdates::Disc : public QWidget
{
public:
    explicit Disc(QWidget *parent) : QWidget(parent)
    {
        setFixedSize(120, 120);
        auto *shadow = new QGraphicsDropShadowEffect(this);
        shadow->setBlurRadius(24);
        shadow->setOffset(0, 6);
        shadow->setColor(AppTheme::primaryColorWithOpacity(0.3));
        setGraphicsEffect(shadow);
    }
    void setAngle(double angle)
    {
        m_angle = angle;
        update();
    }

protected:
    // Everything is sized from the disc: 120 pixels less 4 on each side gives a diameter of 112,
    // so the arrow circle has a radius of 28 and its stroke is 6.72 wide. Changing the fixed size
    // scales the arrows with it.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = rect().adjusted(4, 4, -4, -4);
        QLinearGradient gradient = AppTheme::primaryGradient();
        gradient.setStart(r.topLeft());
        gradient.setFinalStop(r.bottomRight());
        p.setPen(Qt::NoPen);
        p.setBrush(gradient);
        p.drawEllipse(r);

        // From here the origin is the centre of the disc, so the rotation turns the arrows in
        // place. The disc is painted before this, which keeps its gradient still while the arrows
        // turn.
        p.translate(r.center());
        p.rotate(m_angle);
        const double radius = r.width() * 0.25;
        const QColor ink = AppTheme::color(ColorRole::OnPrimary);
        QPen pen(ink, r.width() * 0.06, Qt::SolidLine, Qt::RoundCap);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        const QRectF arc(-radius, -radius, 2 * radius, 2 * radius);
        // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock. The
        // arcs run from 30 to 150 and from 210 to 330 degrees, leaving two gaps of 60 degrees for
        // the heads.
        p.drawArc(arc, 30 * 16, 120 * 16);
        p.drawArc(arc, 210 * 16, 120 * 16);
        // Arrow heads at the end of each arc.
        p.setBrush(ink);
        p.setPen(Qt::NoPen);
        for (double end : {150.0, 330.0}) {
            const double a = end * M_PI / 180.0;
            // The sine is negated because y grows downwards on screen. At 150 degrees the point is
            // (-0.87, -0.5) times the radius, at the upper left, and the direction (-0.5, 0.87)
            // follows the arc onwards, so the head extends into the gap.
            const QPointF tip(radius * std::cos(a), -radius * std::sin(a));
            const QPointF dir(-std::sin(a), -std::cos(a));
            const QPointF normal(std::cos(a), -std::sin(a));
            const double s = r.width() * 0.07;
            QPainterPath head;
            head.moveTo(tip + dir * s * 1.2);
            head.lineTo(tip + normal * s);
            head.lineTo(tip - normal * s);
            head.closeSubpath();
            p.drawPath(head);
        }
    }

private:
    double m_angle = 0;
};

MakeUpdates::MakeUpdates(QWidget *parent) : QWidget(parent), m_instanceId(BusinessId::next())
{
    setObjectName(QStringLiteral("makeUpdates"));
    // The run gets no parent widget, so Qt does not delete it with the screen; the destructor
    // decides what becomes of it.
    m_run = new FullSyncRun(m_instanceId);

    auto *outer = new QHBoxLayout(this);
    outer->addStretch(1);
    auto *column = new QWidget(this);
    column->setObjectName(QStringLiteral("syncColumn"));
    column->setMaximumWidth(600);
    column->setMinimumWidth(280);
    // The column takes ten parts of the width against one on each side, until its maximum of 600
    // pixels hands the rest to the side stretches.
    outer->addWidget(column, 10);
    outer->addStretch(1);
    auto *layout = new QVBoxLayout(column);
    layout->addStretch(1);

    m_disc = new Disc(column);
    layout->addWidget(m_disc, 0, Qt::AlignHCenter);
    layout->addSpacing(32);

    auto *title = new QLabel(QStringLiteral("Synchronisation"), column);
    title->setObjectName(QStringLiteral("syncTitle"));
    title->setAlignment(Qt::AlignCenter);
    Style::setTone(title, Style::Tone::Text);
    Style::setFont(title, 28, Style::Weight::Bold);
    layout->addWidget(title);
    layout->addSpacing(12);

    m_status = new QLabel(column);
    m_status->setObjectName(QStringLiteral("syncStatus"));
    m_status->setAlignment(Qt::AlignCenter);
    m_status->setWordWrap(true);
    Style::setTone(m_status, Style::Tone::Secondary);
    Style::setFont(m_status, 16);
    m_statusOpacity = new QGraphicsOpacityEffect(m_status);
    m_status->setGraphicsEffect(m_statusOpacity);
    layout->addWidget(m_status);
    layout->addSpacing(24);

    m_progress = new QProgressBar(column);
    m_progress->setObjectName(QStringLiteral("syncProgress"));
    // A thousand steps let the bar move by tenths of a percent, finer than the whole numbers shown
    // below it.
    m_progress->setRange(0, 1000);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(10);
    layout->addWidget(m_progress);
    layout->addSpacing(12);

    m_percent = new QLabel(column);
    m_percent->setObjectName(QStringLiteral("syncPercent"));
    m_percent->setAlignment(Qt::AlignCenter);
    Style::setTone(m_percent, Style::Tone::Accent);
    Style::setFont(m_percent, 18, Style::Weight::Bold);
    layout->addWidget(m_percent);
    layout->addSpacing(24);

    m_errorBox = new QFrame(column);
    m_errorBox->setObjectName(QStringLiteral("syncError"));
    Style::setSurface(m_errorBox, Style::Surface::Expense);
    auto *errorLayout = new QVBoxLayout(m_errorBox);
    auto *errorRow = new QHBoxLayout();
    auto *icon = new QLabel(QStringLiteral("⚠"), m_errorBox);
    Style::setTone(icon, Style::Tone::Expense);
    Style::setFont(icon, 22);
    errorRow->addWidget(icon, 0, Qt::AlignTop);
    m_errorText = new QLabel(m_errorBox);
    m_errorText->setObjectName(QStringLiteral("syncErrorText"));
    m_errorText->setWordWrap(true);
    Style::setTone(m_errorText, Style::Tone::Expense);
    Style::setFont(m_errorText, 14);
    errorRow->addWidget(m_errorText, 1);
    errorLayout->addLayout(errorRow);
    m_retour = new QPushButton(QStringLiteral("Retour"), m_errorBox);
    m_retour->setObjectName(QStringLiteral("retourButton"));
    m_retour->setCursor(Qt::PointingHandCursor);
    Style::setButton(m_retour, Style::Button::Danger);
    errorLayout->addWidget(m_retour, 0, Qt::AlignHCenter);
    layout->addWidget(m_errorBox);
    layout->addStretch(1);
    connect(m_retour, &QPushButton::clicked, this, &MakeUpdates::onRetour);

    // Connected before the run can start, so no early change is missed. The direct refresh below
    // shows the initial state, for which no signal has been received.
    connect(m_run, &FullSyncRun::stateChanged, this, &MakeUpdates::refresh);
    connect(m_run, &FullSyncRun::homeRequested, this, &MakeUpdates::goHome);
    refresh();
    // Started once the screen is in place, without waiting for the run.
    QTimer::singleShot(0, this, &MakeUpdates::startRun);
}

// A run whose start is still queued has nothing under way and is deleted here. A started one is
// only told to cancel, since deleting it could pull it away in the middle of its work.
MakeUpdates::~MakeUpdates()
{
    // The run goes on alone until its next check, without this screen.
    if (m_run && !m_run->isStarted())
        delete m_run.data();
    else if (m_run)
        m_run->cancel();
}

// The tiny addition makes up for binary rounding: 0.29 × 100 comes out just below 29 and would be
// cut to 28. It is too small to promote real fractions, so 0.999 still shows 99%. Values outside 0
// to 1 are clamped first.
QString MakeUpdates::percentText(double progress)
{
    return QString::number(int(std::floor(qBound(0.0, progress, 1.0) * 100 + 1e-9))) + u'%';
}

void MakeUpdates::startRun()
{
    m_spinner = new QVariantAnimation(this);
    m_spinner->setStartValue(0.0);
    m_spinner->setEndValue(360.0);
    m_spinner->setDuration(2000);
    // Loops without end. 0 and 360 degrees look the same, so the restart every two seconds does
    // not show.
    m_spinner->setLoopCount(-1);
    connect(m_spinner, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &v) { m_disc->setAngle(v.toDouble()); });
    m_spinner->start();

    // The status text goes from 0.8 opacity to full at 1.5 seconds and back at 3 seconds. Equal
    // first and last values keep the loop free of a jump.
    m_pulse = new QVariantAnimation(this);
    m_pulse->setDuration(3000);
    m_pulse->setStartValue(0.8);
    m_pulse->setKeyValueAt(0.5, 1.0);
    m_pulse->setEndValue(0.8);
    m_pulse->setEasingCurve(QEasingCurve::InOutSine);
    m_pulse->setLoopCount(-1);
    connect(m_pulse, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &v) { m_statusOpacity->setOpacity(v.toDouble()); });
    m_pulse->start();

    if (m_run)
        m_run->start();
}

// Reads the whole state each time instead of taking what changed, so it can be called at any
// moment and in any order. It does nothing once the run is gone, which leaves the last texts on
// screen.
void MakeUpdates::refresh()
{
    if (!m_run)
        return;
    m_status->setText(m_run->status());
    m_progress->setValue(int(qBound(0.0, m_run->progress(), 1.0) * 1000));
    m_percent->setText(percentText(m_run->progress()));
    m_errorBox->setVisible(m_run->errorShown());
    m_errorText->setText(m_run->errorMessage().value_or(QStringLiteral("Une erreur est survenue")));
}

// The flag is set before anything else and never cleared, so a second request, from the run or
// from the button, is ignored. The signal goes out before the stack is replaced, and also when no
// navigator encloses this widget.
void MakeUpdates::goHome()
{
    if (m_leaving)
        return;
    m_leaving = true;
    emit homeShown();
    if (Navigator *navigator = Navigator::enclosing(this))
        navigator->replaceAll(HomeRoute::create(CurrentSession::businessType()));
}

// Each click queues its own timer. With two clicks inside 200 ms the first timer leaves and the
// second finds either the screen gone or the flag set.
void MakeUpdates::onRetour()
{
    QPointer<MakeUpdates> self(this);
    QTimer::singleShot(200, this, [self] {
        if (self && !self->m_leaving)
            self->goHome();
    });
}

void MakeUpdates::paintEvent(QPaintEvent *)
{
    Style::paintBrandWash(this, 0.1);
}
