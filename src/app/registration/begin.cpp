/*
 * Builds and paints the welcome screen: a logo, a title block, three feature lines and a start
 * button. build() creates everything inside m_content, in two columns when
 * PlatformAdaptive::isDesktop() says so and in one scrolling column otherwise, and resizeEvent()
 * runs it again when that answer changes. One animation, started by the constructor, fades the
 * title block and the button through the opacity effects that titleBlock() and startButton() put
 * in m_faded. It must therefore exist before the first build(). A tap ends in start(), which
 * pushes QrLogin or Register on the navigator.
 */
#include "registration/begin.h"

#include "models/business_id.h"
#include "registration/qr_login.h"
#include "registration/register.h"
#include "registration/sign_in_widgets.h"
#include "ui/app_theme.h"
#include "ui/navigator.h"
#include "ui/page_route.h"
#include "ui/painted.h"
#include "ui/platform_adaptive.h"
#include "ui/style.h"
#include "ui/tint.h"

#include <QDateTime>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace {

// Handed to Begin::featureItem() and FeatureTile as a plain int, so the compiler doesn't check the
// value; one without a case of its own in paintEvent() is drawn as Chart.
enum FeatureIcon { ShopFront, Cart, Chart };

// The square tile of a feature line: its colour, lightly tinted, with its icon.
class FeatureTile : public QWidget
{
public:
    FeatureTile(ColorRole color, int icon, QWidget *parent) : QWidget(parent), m_color(color), m_icon(icon)
    {
        setFixedSize(48, 48);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The tile keeps the role and looks its colour up at each paint, so a repaint takes the
        // colour then in force.
        const QColor color = AppTheme::color(m_color);
        p.setPen(Qt::NoPen);
        p.setBrush(AppTheme::withAlpha(color, 0.12));
        p.drawRoundedRect(QRectF(rect()), 12, 12);
        p.setPen(QPen(color, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        // The drawing area: 13 px off each side of the 48 px tile leaves a square of 22, from 13
        // to 35. The fixed offsets in the shapes below are chosen for that size and don't scale.
        const QRectF b = QRectF(rect()).adjusted(13, 13, -13, -13);
        switch (m_icon) {
        case ShopFront:
            // Walls, then the awning: its lower edge lies at 40 % of the height (8.8 of 22) and
            // spans the full width, its upper edge is 3 px shorter at each end, and two slanted
            // lines join them.
            p.drawRect(QRectF(b.left() + 2, b.top() + b.height() * 0.4, b.width() - 4, b.height() * 0.6));
            p.drawLine(QPointF(b.left(), b.top() + b.height() * 0.4), QPointF(b.right(), b.top() + b.height() * 0.4));
            p.drawLine(QPointF(b.left() + 3, b.top()), QPointF(b.right() - 3, b.top()));
            p.drawLine(QPointF(b.left() + 3, b.top()), QPointF(b.left(), b.top() + b.height() * 0.4));
            p.drawLine(QPointF(b.right() - 3, b.top()), QPointF(b.right(), b.top() + b.height() * 0.4));
            break;
        case Cart:
            // One open stroke: handle, slope down to the basket's floor, right side, then back
            // along the rim. The slope runs from (4, 0) to (7, 16), so at height 5 it is at about
            // x = 4.9; ending the rim at x = 5 closes the basket without a polygon.
            p.drawPolyline(QPolygonF({b.topLeft(), QPointF(b.left() + 4, b.top()),
                                      QPointF(b.left() + 7, b.bottom() - 6), QPointF(b.right() - 2, b.bottom() - 6),
                                      QPointF(b.right(), b.top() + 5), QPointF(b.left() + 5, b.top() + 5)}));
            p.drawEllipse(QPointF(b.left() + 9, b.bottom() - 1), 1.6, 1.6);
            p.drawEllipse(QPointF(b.right() - 4, b.bottom() - 1), 1.6, 1.6);
            break;
        default:
            p.drawLine(b.bottomLeft(), b.bottomRight());
            // Measured down from the top, the curve goes 18, 9, 14, 0: a rise, a dip, then a climb
            // to the corner.
            p.drawPolyline(QPolygonF({QPointF(b.left(), b.bottom() - 4), QPointF(b.left() + b.width() * 0.35, b.top() + 9),
                                      QPointF(b.left() + b.width() * 0.6, b.top() + 14), b.topRight()}));
            break;
        }
    }

private:
    ColorRole m_color;
    int m_icon;
};

// A small rocket leaning right in the ink of the button, its flame below.
void paintRocket(QPainter &p, const QRectF &b)
{
    // StartButton draws its label and arrow with the same painter afterwards. Without save() and
    // restore() they would inherit the rotation and the missing pen, and text drawn with no pen
    // doesn't show.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(b.center());
    // The rocket is drawn upright around the origin; y grows downwards, so a positive angle turns
    // it clockwise and the nose points to the upper right.
    p.rotate(45);
    // The shape is laid out on a grid of 20 units, so a box 20 wide gives a scale of 1 and one of
    // 30 gives 1.5. The box's height only serves to find the centre.
    const double s = b.width() / 20.0;
    p.scale(s, s);
    p.setPen(Qt::NoPen);
    p.setBrush(AppTheme::color(ColorRole::OnPrimary));
    QPainterPath body;
    body.moveTo(0, -10);
    body.cubicTo(5, -6, 5, 2, 3.5, 6);
    body.lineTo(-3.5, 6);
    body.cubicTo(-5, 2, -5, -6, 0, -10);
    p.drawPath(body);
    p.drawPolygon(QPolygonF({QPointF(-3.5, 1), QPointF(-7, 8), QPointF(-3, 6)}));
    p.drawPolygon(QPolygonF({QPointF(3.5, 1), QPointF(7, 8), QPointF(3, 6)}));
    p.setBrush(AppTheme::hue(Hue::Amber, 300));
    p.drawEllipse(QRectF(-2, 6.5, 4, 4));
    p.restore();
}

// The start button: rocket, label on one line (cut with an ellipsis), arrow.
class StartButton : public QPushButton
{
public:
    explicit StartButton(QWidget *parent) : QPushButton(QStringLiteral("Commencer maintenant"), parent)
    {
        setObjectName(QStringLiteral("startButton"));
        setFixedHeight(58);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // The base class's painting isn't called: the button's whole look comes from here.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(AppTheme::primaryGradient());
        p.drawRoundedRect(QRectF(rect()), 16, 16);
        QFont font = this->font();
        font.setPixelSize(16);
        font.setBold(true);
        p.setFont(font);
        p.setPen(AppTheme::color(ColorRole::OnPrimary));
        const QFontMetrics metrics(font);
        const int iconSpace = 30;
        // Room is kept for an icon on each side and 12 px at each edge. At a width of 320 the
        // label gets at most 236. One of 180 gives left = 40: rocket from 44 to 64, label from 70
        // to 250, arrow from 250 to 280.
        const QString label = metrics.elidedText(text(), Qt::ElideRight, width() - 2 * iconSpace - 24);
        const int textWidth = metrics.horizontalAdvance(label);
        const int left = (width() - textWidth - 2 * iconSpace) / 2;
        paintRocket(p, QRectF(left + 4, height() / 2.0 - 10, 20, 20));
        p.drawText(QRect(left + iconSpace, 0, textWidth, height()), Qt::AlignCenter, label);
        p.drawText(QRect(left + iconSpace + textWidth, 0, iconSpace, height()), Qt::AlignCenter, QStringLiteral("➜"));
    }
};

// The alignment places the words inside the label. It matters because these labels mostly go into
// a column without a layout alignment and so take its full width.
QLabel *text(const QString &value, int pixelSize, Style::Tone tone, bool bold, QWidget *parent,
             Qt::Alignment alignment = Qt::AlignLeft)
{
    auto *label = new QLabel(value, parent);
    label->setWordWrap(true);
    label->setAlignment(alignment);
    Style::setTone(label, tone);
    Style::setFont(label, pixelSize, bold ? Style::Weight::Bold : Style::Weight::Normal);
    return label;
}

// The area takes ownership of the inner widget. Being resizable, it stretches that widget to the
// viewport when there is room, which lets the stretches in the columns centre their content; when
// there is too little, it scrolls.
QScrollArea *scroller(QWidget *inner, QWidget *parent)
{
    auto *area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->viewport()->setAutoFillBackground(false);
    area->setWidget(inner);
    // setWidget() turns the fill on; the screen's gradient shows through.
    inner->setAutoFillBackground(false);
    return area;
}

} // namespace

Begin::Begin(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("begin"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(1200);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        // Ease-in opacity of the title block and the start button.
        const double t = value.toDouble();
        // Squaring keeps the start slow: at 600 of the 1200 ms t is 0.5 and the opacity only 0.25.
        for (QGraphicsOpacityEffect *effect : std::as_const(m_faded))
            effect->setOpacity(t * t);
    });
    // Comes after the animation is made, because the blocks ask for its state. The answer may
    // differ once the screen has its real size; resizeEvent() then builds the other layout.
    build(PlatformAdaptive::isDesktop(this));
    m_animation->start();
}

void Begin::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const bool wide = PlatformAdaptive::isDesktop(this);
    // Rebuilding only on a switch of layout keeps the widgets, and their scroll positions, through
    // ordinary resizes.
    if (wide != m_wide)
        build(wide);
}

void Begin::paintEvent(QPaintEvent *)
{
    Style::paintBrandWash(this, 0.08);
}

// Returned without a parent: the layout it is added to adopts it. The one effect set on the block
// fades all its children together.
QWidget *Begin::titleBlock(bool wide)
{
    auto *block = new QWidget;
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    const Qt::Alignment align = wide ? Qt::AlignLeft : Qt::AlignHCenter;

    auto *badge = new QLabel(QStringLiteral("★  Solution Complète"), block);
    badge->setObjectName(QStringLiteral("solutionBadge"));
    Style::setBrandGradient(badge, 14);
    badge->setContentsMargins(14, 6, 14, 6);
    Style::setFont(badge, 13, Style::Weight::Medium);
    column->addWidget(badge, 0, align);
    column->addWidget(text(QStringLiteral("Bienvenue dans"), wide ? 26 : 22, Style::Tone::Secondary, false, block,
                           wide ? Qt::AlignLeft : Qt::AlignHCenter));
    auto *nameRow = new QHBoxLayout;
    nameRow->setSpacing(12);
    // A stretch on both sides centres the name and its tag; in the wide layout only the trailing
    // one remains and pushes them left.
    if (!wide)
        nameRow->addStretch();
    nameRow->addWidget(text(QStringLiteral("Tevo"), wide ? 52 : 42, Style::Tone::Text, true, block));
    auto *tag = new TintBadge(QStringLiteral("CAISSE"), ColorRole::Accent, TintBadge::Ground::Outline, block);
    tag->setOutline(2);
    tag->setRadius(8);
    tag->setContentsMargins(8, 2, 8, 2);
    Style::setFont(tag, 15, Style::Weight::Bold);
    nameRow->addWidget(tag, 0, Qt::AlignVCenter);
    nameRow->addStretch();
    column->addLayout(nameRow);
    column->addWidget(text(QStringLiteral("Gérez votre business facilement et efficacement"), wide ? 18 : 16,
                           Style::Tone::Secondary, false, block, wide ? Qt::AlignLeft : Qt::AlignHCenter));
    auto *effect = new QGraphicsOpacityEffect(block);
    // A block built during the fade starts hidden and picks up the opacity at the animation's next
    // value. One built after the end must start opaque, since no further value will come to reveal
    // it.
    effect->setOpacity(m_animation->state() == QAbstractAnimation::Running ? 0.0 : 1.0);
    block->setGraphicsEffect(effect);
    m_faded.append(effect);
    return block;
}

// Also returned without a parent. The card surface and the description belong to the wide layout;
// in the narrow one a description is ignored even if given.
QWidget *Begin::featureItem(ColorRole color, int icon, bool wide, const QString &title, const QString &description)
{
    auto *item = new QFrame;
    item->setObjectName(QStringLiteral("featureItem"));
    if (wide)
        Style::setSurface(item, Style::Surface::Card);
    auto *row = new QHBoxLayout(item);
    row->setContentsMargins(wide ? 18 : 4, wide ? 16 : 6, wide ? 18 : 4, wide ? 16 : 6);
    row->setSpacing(16);
    row->addWidget(new FeatureTile(color, icon, item), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *titleLabel = text(title, 16, Style::Tone::Text, true, item);
    titleLabel->setObjectName(QStringLiteral("featureTitle"));
    texts->addWidget(titleLabel);
    if (wide && !description.isEmpty()) {
        auto *descriptionLabel = text(description, 14, Style::Tone::Secondary, false, item);
        descriptionLabel->setObjectName(QStringLiteral("featureDescription"));
        texts->addWidget(descriptionLabel);
    }
    row->addLayout(texts, 1);
    return item;
}

QWidget *Begin::startButton(bool wide)
{
    auto *button = new StartButton(nullptr);
    // In the narrow layout the width is left free and the button fills the column.
    if (wide)
        button->setFixedWidth(320);
    connect(button, &QPushButton::clicked, this, &Begin::start);
    // An effect can be installed on one widget only, so the button needs its own instead of
    // sharing the title block's.
    auto *effect = new QGraphicsOpacityEffect(button);
    effect->setOpacity(m_animation->state() == QAbstractAnimation::Running ? 0.0 : 1.0);
    button->setGraphicsEffect(effect);
    m_faded.append(effect);
    return button;
}

void Begin::build(bool wide)
{
    m_wide = wide;
    // The effects belong to widgets inside m_content and die with it. The list is emptied first so
    // that the animation's next value doesn't reach deleted ones.
    m_faded.clear();
    delete m_content;
    m_content = new QWidget(this);
    m_content->setObjectName(wide ? QStringLiteral("beginWide") : QStringLiteral("beginNarrow"));
    layout()->addWidget(m_content);
    auto *outer = new QVBoxLayout(m_content);
    outer->setContentsMargins(0, 0, 0, 0);

    const ColorRole blue = ColorRole::Info, green = ColorRole::Income, orange = ColorRole::Warning;
    // Made without a parent before the branch; whichever layout follows must add it, or nothing
    // would own it.
    auto *logo = new SignIn::Badge(SignIn::Pictogram::Shop, wide ? 140 : 112);
    if (wide) {
        auto *box = new QWidget;
        // With the centring row below, a window of 1400 gives the box 1000 and leaves 200 on each
        // side. Less its margins of 40 and the gap of 60, that is 430 for each column.
        box->setMaximumWidth(1000);
        auto *columns = new QHBoxLayout(box);
        columns->setContentsMargins(40, 40, 40, 40);
        columns->setSpacing(60);

        auto *left = new QWidget;
        auto *leftColumn = new QVBoxLayout(left);
        leftColumn->addStretch();
        leftColumn->addWidget(logo, 0, Qt::AlignLeft);
        leftColumn->addSpacing(24);
        leftColumn->addWidget(titleBlock(true));
        leftColumn->addSpacing(32);
        leftColumn->addWidget(startButton(true), 0, Qt::AlignLeft);
        leftColumn->addStretch();

        auto *right = new QWidget;
        auto *rightColumn = new QVBoxLayout(right);
        rightColumn->setSpacing(14);
        rightColumn->addStretch();
        auto *heading = text(QStringLiteral("Fonctionnalités"), 22, Style::Tone::Text, true, right);
        heading->setObjectName(QStringLiteral("featuresHeading"));
        rightColumn->addWidget(heading);
        rightColumn->addWidget(featureItem(blue, ShopFront, true, QStringLiteral("Gestion complète de votre business"),
                                           QStringLiteral("Gérez vos produits, stocks et clients en un seul endroit")));
        rightColumn->addWidget(featureItem(green, Cart, true, QStringLiteral("Suivi des ventes en temps réel"),
                                           QStringLiteral("Suivez vos ventes et transactions instantanément")));
        rightColumn->addWidget(featureItem(orange, Chart, true, QStringLiteral("Statistiques et rapports détaillés"),
                                           QStringLiteral("Analysez vos performances avec des rapports détaillés")));
        rightColumn->addStretch();

        // Each column has its own scroll area, so on a low window one can scroll while the other
        // stays put.
        columns->addWidget(scroller(left, box), 1);
        columns->addWidget(scroller(right, box), 1);
        auto *centre = new QHBoxLayout;
        centre->addStretch();
        centre->addWidget(box, 1);
        centre->addStretch();
        outer->addLayout(centre);
    } else {
        auto *inner = new QWidget;
        auto *column = new QVBoxLayout(inner);
        column->setContentsMargins(24, 32, 24, 32);
        column->setSpacing(14);
        column->addStretch();
        column->addWidget(logo, 0, Qt::AlignHCenter);
        column->addSpacing(12);
        column->addWidget(titleBlock(false));
        column->addSpacing(18);
        column->addWidget(featureItem(blue, ShopFront, false, QStringLiteral("Gestion complète de votre business")));
        column->addWidget(featureItem(green, Cart, false, QStringLiteral("Suivi des ventes en temps réel")));
        column->addWidget(featureItem(orange, Chart, false, QStringLiteral("Statistiques et rapports détaillés")));
        column->addSpacing(18);
        column->addWidget(startButton(false));
        column->addStretch();
        // A single scroll area holds everything here, the start button included, so on a short
        // screen the button may have to be scrolled to.
        outer->addWidget(scroller(inner, m_content));
    }
    // A rebuild from resizeEvent() can happen while the screen is already visible, and a child
    // created then starts hidden.
    m_content->show();
}

void Begin::start()
{
    // With no navigator found for this widget, the tap does nothing.
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        return;
    // The width at the moment of the tap decides, not the one of the last layout.
    if (PlatformAdaptive::isDesktop(this)) {
        // The id is asked for at each tap, not once when the screen is built.
        auto *qr = new QrLogin(BusinessId::next());
        navigator->push(new CustomPageRoute(qr, AxisDirection::Up));
    } else {
        navigator->push(new CustomPageRoute(new Register, AxisDirection::Up));
    }
}
