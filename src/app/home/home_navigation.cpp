/*
 * Draws the home's shell: a sidebar with header, destination entries, sync notices and sale
 * button, beside a stack holding the screens. The constructor leaves the list and stack empty;
 * apply() fills them from a layout, creating screens through the factory, and can be called again
 * with each new layout. Entry and button taps only leave as signals, so the selection changes when
 * the owner calls apply() with another index. An entry's index is its screen's position in the
 * layout, which ties the two together.
 */
#include "home/home_navigation.h"

#include "home/home_widgets.h"
#include "services/socket/socket_service.h"
#include "services/sync/incremental_sync.h"
#include "ui/app_theme.h"
#include "ui/pictures/home_icons.h"
#include "ui/style.h"
#include "ui/tint.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

HomeDestinationEntry::HomeDestinationEntry(int index, const QString &iconName, const QString &label, QWidget *parent)
    : QFrame(parent)
    , m_index(index)
    , m_iconName(iconName)
{
    setObjectName(QStringLiteral("destinationEntry%1").arg(index));
    setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 12, 10);
    row->setSpacing(12);
    m_icon = new QLabel(this);
    m_icon->setFixedWidth(26);
    row->addWidget(m_icon);
    m_label = new QLabel(label, this);
    m_label->setObjectName(QStringLiteral("entryLabel"));
    row->addWidget(m_label, 1);
    m_chevron = new QLabel(this);
    m_chevron->setObjectName(QStringLiteral("entryChevron"));
    row->addWidget(m_chevron);
    // Gives the icon, font, surface and chevron their first look, so it must come after the three
    // labels are created.
    setSelected(false);
}

QString HomeDestinationEntry::label() const
{
    return m_label->text();
}

// Holds every visual difference between the two states, so an entry can be switched back and forth
// without being rebuilt. The chevron takes its glyph each time but is visible only when selected.
void HomeDestinationEntry::setSelected(bool selected)
{
    m_selected = selected;
    HomeIcons::setIcon(m_icon, m_iconName, selected ? Style::Tone::Accent : Style::Tone::Hint, 20);
    Style::setTone(m_label, selected ? Style::Tone::Accent : Style::Tone::Secondary);
    Style::setFont(m_label, 17, selected ? Style::Weight::Medium : Style::Weight::Normal);
    HomeIcons::setIcon(m_chevron, QStringLiteral("chevron_right"), Style::Tone::Accent, 20);
    m_chevron->setVisible(selected);
    Style::setSurface(this, selected ? Style::Surface::Tinted : Style::Surface::Transparent);
}

void HomeDestinationEntry::mouseReleaseEvent(QMouseEvent *event)
{
    QFrame::mouseReleaseEvent(event);
    // Only a left release inside the entry counts, so a user can cancel a press by dragging off
    // before letting go. The entry does not select itself; it just reports its index.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit tapped(m_index);
}

SaleButton::SaleButton(const QString &label, QWidget *parent)
    : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("newSaleButton"));
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(56 + 12); // room for the shadows below
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize SaleButton::sizeHint() const
{
    // The same 68 pixels as the fixed height: 56 for the button and 12 for its shadows.
    return QSize(200, 68);
}

const QList<QColor> &SaleButton::saleButtonShadows()
{
    // Built from the primary colour on the first call and reused by each later repaint. The order
    // matters to paintEvent(): index 0 is the close shadow, index 1 the wide one.
    static const QList<QColor> shadows = [] {
        const QColor primary = AppTheme::primaryColor();
        return QList<QColor>{AppTheme::withAlpha(primary, 0.35), AppTheme::withAlpha(primary, 0.18)};
    }();
    return shadows;
}

void SaleButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the centre of the 1-pixel outline at 0.5, so the line covers
    // exactly one row of pixels instead of blurring over two.
    const QRectF button(0.5, 0.5, width() - 1.0, 56.0 - 1.0);
    const qreal radius = 16;

    // Two soft shadows: a close, darker one and a wider, lighter one.
    const QList<QColor> &shadows = saleButtonShadows();
    // Runs from layer 1 to 0 so that the wide, light shadow is laid down first and the close, dark
    // one lands on top.
    for (int layer = 1; layer >= 0; --layer) {
        const qreal spread = layer == 0 ? 3 : 7;
        const qreal drop = layer == 0 ? 4 : 8;
        for (int step = 0; step < 4; ++step) {
            QColor c = shadows.at(layer);
            // Each of the four steps has a quarter of the opacity, and the edges soften because
            // the steps only partly overlap. For the close shadow, 0.35 gives 0.0875 a step,
            // adding up to about 0.31 where all four cover.
            c.setAlphaF(c.alphaF() / 4.0);
            const qreal grow = spread * (step + 1) / 4.0;
            QPainterPath path;
            // Each step is narrower at the sides and reaches further down. The lowest edge is 55.5
            // + 8 + 3.5 = 67, just inside the widget's 68 pixels; a larger drop or spread would be
            // cut off unless the fixed height grows too.
            path.addRoundedRect(button.adjusted(grow, drop, -grow, drop + grow / 2), radius, radius);
            p.fillPath(path, c);
        }
    }

    QPainterPath shape;
    shape.addRoundedRect(button, radius, radius);
    p.fillPath(shape, QBrush(AppTheme::primaryGradient()));

    // The sheen: lighter at the top left, darker at the bottom right.
    const QColor light = AppTheme::color(ColorRole::OnPrimary);
    const QColor shade = AppTheme::color(ColorRole::Overlay);
    QLinearGradient sheen(button.topLeft(), button.bottomRight());
    sheen.setColorAt(0, AppTheme::withAlpha(light, 56 / 255.0));
    sheen.setColorAt(0.5, AppTheme::withAlpha(light, 0));
    sheen.setColorAt(1, AppTheme::withAlpha(shade, 30 / 255.0));
    p.fillPath(shape, sheen);
    // The pressed look is a light veil over the gradient and sheen, painted before the outline and
    // text so that these stay crisp.
    if (isDown())
        p.fillPath(shape, AppTheme::withAlpha(light, 60 / 255.0));
    p.setPen(QPen(AppTheme::withAlpha(light, 110 / 255.0), 1));
    p.drawPath(shape);

    // Badge, label, arrow: centred as one group.
    QFont labelFont = font();
    labelFont.setPixelSize(16);
    labelFont.setBold(true);
    QFont iconFont(QStringLiteral("DejaVu Sans"));
    iconFont.setPixelSize(16);
    const QFontMetrics fm(labelFont);
    const qreal badge = 30;
    const qreal gap = 10;
    const qreal arrow = 16;
    // Half of the group's width is taken off the centre to find its left edge. A label 100 pixels
    // wide gives 30 + 10 + 100 + 10 + 16 = 166, so drawing starts 83 pixels left of the middle.
    const qreal total = badge + gap + fm.horizontalAdvance(text()) + gap + arrow;
    qreal x = button.center().x() - total / 2;
    const qreal cy = button.center().y();
    p.setPen(Qt::NoPen);
    p.setBrush(AppTheme::withAlpha(light, 64 / 255.0));
    p.drawEllipse(QRectF(x, cy - badge / 2, badge, badge));
    // The pen was switched off so the badge has no outline; it has to come back before any text is
    // drawn.
    p.setPen(light);
    p.setFont(iconFont);
    p.drawText(QRectF(x, cy - badge / 2, badge, badge), Qt::AlignCenter, HomeIcons::glyph(QStringLiteral("point_of_sale")));
    x += badge + gap;
    p.setFont(labelFont);
    p.drawText(QRectF(x, button.top(), fm.horizontalAdvance(text()) + 2, button.height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    x += fm.horizontalAdvance(text()) + gap;
    p.setFont(iconFont);
    p.drawText(QRectF(x, button.top(), arrow + 4, button.height()), Qt::AlignVCenter | Qt::AlignLeft,
               HomeIcons::glyph(QStringLiteral("arrow_forward")));
}

namespace {

class GradientHeader : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), QBrush(AppTheme::primaryGradient()));
    }
};

} // namespace

// Stores the factory without calling it, so no screen is built until apply() runs.
HomeNavigation::HomeNavigation(Factory factory, QWidget *parent)
    : QWidget(parent)
    , m_factory(std::move(factory))
{
    setObjectName(QStringLiteral("homeNavigation"));
    Style::setSurface(this, Style::Surface::Page);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto *sidebar = new TintFrame(this);
    sidebar->setFill(ColorRole::Surface);
    sidebar->setRadius(0);
    sidebar->setObjectName(QStringLiteral("homeSidebar"));
    sidebar->setFixedWidth(sidebarWidth);
    auto *column = new QVBoxLayout(sidebar);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_header = new GradientHeader(sidebar);
    m_header->setObjectName(QStringLiteral("sidebarHeader"));
    auto *headerRow = new QHBoxLayout(m_header);
    headerRow->setContentsMargins(20, 22, 20, 22);
    headerRow->setSpacing(12);
    m_headerIcon = HomeIcons::label(AppTheme::shopIcon(), Style::Tone::OnPrimary, 30, m_header);
    m_headerIcon->setObjectName(QStringLiteral("sidebarShopIcon"));
    headerRow->addWidget(m_headerIcon);
    auto *name = new QLabel(QStringLiteral("Tevo"), m_header);
    name->setObjectName(QStringLiteral("sidebarProductName"));
    Style::setTone(name, Style::Tone::OnPrimary);
    Style::setFont(name, 24, Style::Weight::Bold);
    headerRow->addWidget(name, 1);
    column->addWidget(m_header);
    column->addSpacing(24);

    auto *scroll = new QScrollArea(sidebar);
    scroll->setObjectName(QStringLiteral("destinationScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The sidebar's card shows through the list.
    scroll->viewport()->setAutoFillBackground(false);
    auto *listHolder = new QWidget(scroll);
    listHolder->setObjectName(QStringLiteral("destinationList"));
    m_entryList = new QVBoxLayout(listHolder);
    m_entryList->setContentsMargins(12, 0, 12, 0);
    m_entryList->setSpacing(6);
    // This stretch stays the last item and pushes the entries to the top; apply() inserts in front
    // of it.
    m_entryList->addStretch(1);
    scroll->setWidget(listHolder);
    // Taken by the scroll area, the list would paint the page colour over the card.
    listHolder->setAutoFillBackground(false);
    column->addWidget(scroll, 1);

    // Other devices' changes stop arriving while the live link is down.
    auto *livePaused = new QLabel(QStringLiteral("Mises à jour en direct en pause : reconnexion en cours…"), sidebar);
    livePaused->setObjectName(QStringLiteral("livePausedNotice"));
    livePaused->setWordWrap(true);
    livePaused->setContentsMargins(20, 8, 20, 0);
    Style::setTone(livePaused, Style::Tone::Warning);
    SocketService &live = SocketService::instance();
    // The signal reports changes only, so the state at construction is read directly first.
    livePaused->setVisible(live.isLivePaused());
    connect(&live, &SocketService::livePausedChanged, livePaused, &QLabel::setVisible);
    column->addWidget(livePaused);

    // A large pull takes a while to apply: the shop sees where it stands.
    auto *pullProgress = new QLabel(sidebar);
    pullProgress->setObjectName(QStringLiteral("syncProgressNotice"));
    pullProgress->setWordWrap(true);
    pullProgress->setContentsMargins(20, 8, 20, 0);
    Style::setTone(pullProgress, Style::Tone::Info);
    pullProgress->setVisible(false);
    // The label is the connection's context, so the connection ends with it and the handler cannot
    // run on a deleted label.
    connect(&IncrementalSync::instance(), &IncrementalSync::applyProgress, pullProgress,
            [pullProgress](int applied, int received) {
                const QLocale french(QLocale::French);
                pullProgress->setText(QStringLiteral("Synchronisation : %1 / %2 éléments appliqués")
                                          .arg(french.toString(applied), french.toString(received)));
                // A report with nothing received hides the notice again.
                pullProgress->setVisible(received > 0);
            });
    column->addWidget(pullProgress);

    auto *buttonBox = new QVBoxLayout;
    // The bottom margin gives up the 12 pixels that the button already reserves for its shadow, so
    // the gap under the visible button is still 20.
    buttonBox->setContentsMargins(16, 20, 16, 20 - 12);
    m_saleButton = new SaleButton(QStringLiteral("Nouvelle vente"), sidebar);
    connect(m_saleButton, &SaleButton::clicked, this, &HomeNavigation::newSaleTapped);
    // Always on screen with the shell: its first paint is the shell's.
    m_saleButton->installEventFilter(this);
    buttonBox->addWidget(m_saleButton);
    column->addLayout(buttonBox);
    row->addWidget(sidebar);

    auto *line = new TintFrame(this);
    line->setObjectName(QStringLiteral("sidebarDivider"));
    line->setFill(ColorRole::Divider);
    line->setRadius(0);
    line->setFixedWidth(1);
    row->addWidget(line);

    m_content = new QStackedWidget(this);
    m_content->setObjectName(QStringLiteral("homeContent"));
    row->addWidget(m_content, 1);
}

// Reports the first paint of the shell once. The filter sees the event before the button has
// drawn, so the signal waits for the next turn of the event loop. The filter is then removed, and
// the event is passed on so the button still paints.
bool HomeNavigation::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_saleButton && event->type() == QEvent::Paint && !m_framePainted) {
        m_framePainted = true;
        m_saleButton->removeEventFilter(this);
        QTimer::singleShot(0, this, &HomeNavigation::firstFramePainted);
    }
    return QWidget::eventFilter(watched, event);
}

QWidget *HomeNavigation::currentScreen() const
{
    // Null while no screen has been added.
    return m_content->currentWidget();
}

// Brings the shell in line with a layout. Screens come first because the final step looks the
// selected one up in m_screens. Repeating a call with the same layout rebuilds nothing and only
// refreshes the header and selection.
void HomeNavigation::apply(const HomeShellLayout &layout, int selectedIndex)
{
    HomeIcons::setIcon(m_headerIcon, AppTheme::shopIcon(), Style::Tone::OnPrimary, 30);
    // The header reads the gradient as it paints, so a repaint is enough to pick up a new one.
    m_header->update();

    // Screens: build what is new, keep what stays, drop what left.
    for (HomeScreen kind : layout.screens) {
        // Screens are kept by kind, not by position, so one that moves in the layout keeps its
        // widget and state. The factory runs only for kinds not yet present; a kept screen is not
        // told of the new layout.
        if (!m_screens.contains(kind)) {
            QWidget *widget = m_factory(kind, layout);
            m_screens.insert(kind, widget);
            m_content->addWidget(widget);
        }
    }
    for (auto it = m_screens.begin(); it != m_screens.end();) {
        if (!layout.screens.contains(it.key())) {
            // Removing a widget from the stack does not delete it. The deletion is deferred so
            // that a screen whose own handler led here can finish first.
            m_content->removeWidget(it.value());
            it.value()->deleteLater();
            // erase() returns the next element, so the iterator is advanced by hand only in the
            // other branch.
            it = m_screens.erase(it);
        } else {
            ++it;
        }
    }

    if (layout.labels != m_shownLabels || layout.icons != m_shownIcons) {
        // Deferred because a tap on one of these entries may be what led to this call.
        for (HomeDestinationEntry *entry : m_entries)
            entry->deleteLater();
        m_entries.clear();
        const int entryCount = int(layout.screens.size());
        for (int i = 0; i < entryCount; ++i) {
            // With five screens and four labels, index 4 gets no entry, yet its screen exists and
            // can still be selected by index.
            if (i >= layout.icons.size() || i >= layout.labels.size())
                continue; // no icon or label: nothing to show
            auto *entry = new HomeDestinationEntry(i, layout.icons.at(i), layout.labels.at(i));
            connect(entry, &HomeDestinationEntry::tapped, this, &HomeNavigation::entryTapped);
            // count() - 1 is the place just before the stretch: with the stretch alone, the first
            // entry goes to 0 and the next to 1.
            m_entryList->insertWidget(m_entryList->count() - 1, entry);
            m_entries.append(entry);
        }
        m_shownLabels = layout.labels;
        m_shownIcons = layout.icons;
    }
    // An index without an entry leaves the whole list unselected.
    for (HomeDestinationEntry *entry : m_entries)
        entry->setSelected(entry->index() == selectedIndex);

    // An index outside the layout is ignored here, and the stack keeps showing its current screen.
    if (selectedIndex >= 0 && selectedIndex < layout.screens.size())
        m_content->setCurrentWidget(m_screens.value(layout.screens.at(selectedIndex)));
}
