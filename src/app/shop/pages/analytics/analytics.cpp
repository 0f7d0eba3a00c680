/*
 * Builds and drives the statistics screen. An AnalyticsProvider holds the year, period, view and
 * figures; the chips, menus and year sheet call its setters, and its changed signal leads to
 * redraw, which refills the menus and chips and then shows a body for the view. That body is
 * either built anew or, when only the view changed, taken back from the ones set aside by
 * showKeptBody. Sales and expenses are listed by a model and a painting delegate, and a tap opens
 * the record in Achat. build must run first, since it creates the provider and the widgets the
 * other methods use.
 */
#include "shop/pages/analytics/analytics.h"

#include "core/dates/clock.h"
#include "core/dates/dates.h"
#include "crm/achat/achat.h"
#include "crm/achat/achat_sale.h"
#include "models/boxes.h"
#include "platform/log.h"
#include "platform/share/file_opener.h"
#include "shop/pages/analytics/analytics_cards.h"
#include "shop/pages/analytics/analytics_state.h"
#include "shop/pages/analytics/charts_widget.h"
#include "shop/pages/analytics/financial_report.h"
#include "ui/app_theme.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/painted.h"
#include "ui/platform_adaptive.h"
#include "ui/snack_bar.h"
#include "ui/style.h"

#include <QAbstractListModel>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// One row per view, shared by the chips and the view menu. The two texts may differ, as with
// "Équipe" and "Utilisateurs", and being UTF-8 bytes they go through QString::fromUtf8.
struct AnalyticsViewInfo {
    int code;
    const char *chip;
    const char *menu;
    const char *icon;
};
// The order here is the order on screen, for the chips and the menu alike.
const AnalyticsViewInfo analyticsViews[] = {
    {AnalyticsProvider::Generale, "Générale", "Générale", "▦"},
    {AnalyticsProvider::Ventes, "Ventes", "Ventes", "¤"},
    {AnalyticsProvider::Depenses, "Dépenses", "Dépenses", "⊘"},
    {AnalyticsProvider::StockView, "Stock", "Stock", "▤"},
    {AnalyticsProvider::Equipe, "Équipe", "Utilisateurs", "☻"},
};

// The general view has no case of its own and takes the brand's primary colour through the
// default.
QColor analyticsChipColour(int code)
{
    switch (code) {
    case AnalyticsProvider::Ventes: return AnalyticsColors::green700;
    case AnalyticsProvider::Depenses: return AnalyticsColors::red700;
    case AnalyticsProvider::StockView: return AnalyticsColors::indigo;
    case AnalyticsProvider::Equipe: return AnalyticsColors::purple;
    default: return AppTheme::primaryColor();
    }
}

// A white button of the brand bar; `pixels` its glyph's size.
void analyticsOnBrand(QAbstractButton *button, int pixels, Style::Weight weight = Style::Weight::Normal)
{
    // The sheet's looks are selected by this property, for tool buttons too.
    button->setProperty("button", QStringLiteral("onBrand"));
    Style::setFont(button, pixels, weight);
}

// The period's transactions, drawn as cards by the delegate below: the
// list builds nothing per record.
class TransactionModel : public QAbstractListModel
{
public:
    // The client names are read once, when the model is made, so that painting a row needs only a
    // hash lookup. If the users cannot be read the table stays empty, and titles fall back to
    // "Particulier".
    TransactionModel(AnalyticsProvider::Sales sales, QObject *parent) : QAbstractListModel(parent), m_sales(std::move(sales))
    {
        if (auto box = Boxes::getUsers(); box.ok())
            for (const auto &u : box.value().values())
                if (u && u->uid)
                    m_names.insert(*u->uid, u->nom.value_or(QString())); // the last one wins
    }
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_sales.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || role != Qt::DisplayRole)
            return {};
        return title(*m_sales[index.row()]);
    }
    // The row is not checked, so it must come from an index of this model.
    const AnalyticsProvider::Sale &sale(int row) const { return m_sales[row]; }
    // The motif wins when there is one. Otherwise the client field is taken as a user id and
    // looked up; an empty or unknown id gives "Particulier".
    QString title(const AllVente &v) const
    {
        if (v.motif && !v.motif->isEmpty())
            return *v.motif;
        const QString client = v.client.value_or(QString());
        if (client.isEmpty() || client == QLatin1String("Particulier"))
            return QStringLiteral("Particulier");
        const auto it = m_names.constFind(client);
        return it == m_names.cend() ? QStringLiteral("Particulier") : *it;
    }

private:
    AnalyticsProvider::Sales m_sales;
    QHash<QString, QString> m_names;
};

// Paints a record straight from the model's sale by row number, not through data(). The view must
// therefore show this very model, with no sorting or filtering proxy between, or the rows would
// not match.
class TransactionDelegate : public QStyledItemDelegate
{
public:
    TransactionDelegate(const TransactionModel *model, QObject *parent) : QStyledItemDelegate(parent), m_model(model) {}

    // transactionList also uses this height to size the whole list, so the two stay in step.
    static constexpr int rowHeight = 88;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        return QSize(option.rect.width(), rowHeight);
    }
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const AllVente &v = *m_model->sale(index.row());
        // "1" gives the green V card and "2" the orange C card; anything else, a missing type
        // included, keeps the red D look set below.
        const QString type = v.type.value_or(QString()).trimmed();
        QColor colour = AnalyticsColors::red600;
        QString badge = QStringLiteral("D"), icon = QStringLiteral("⊘");
        if (type == QLatin1String("1")) {
            colour = AnalyticsColors::green600;
            badge = QStringLiteral("V");
            icon = QStringLiteral("¤");
        } else if (type == QLatin1String("2")) {
            colour = AnalyticsColors::orange600;
            badge = QStringLiteral("C");
            icon = QStringLiteral("▭");
        }
        // The view uses one painter for its rows, so the changes made here are undone by the
        // restore at the end.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        // The inset leaves a card 76 high in the row of 88, with 12 between two neighbouring
        // cards.
        const QRectF card = QRectF(option.rect).adjusted(16, 6, -16, -6);
        QColor border = colour;
        border.setAlphaF(0.35);
        p->setPen(QPen(border, 1.5));
        const QColor surface = AppTheme::color(ColorRole::Surface);
        p->setBrush(surface);
        p->drawRoundedRect(card, 14, 14);
        QColor tint = colour;
        tint.setAlphaF(0.12);
        // Centred in a card 76 high, the 56 square has 10 above and below, the same as on its
        // left.
        const QRectF square(card.left() + 10, card.center().y() - 28, 56, 56);
        p->setPen(Qt::NoPen);
        p->setBrush(tint);
        p->drawRoundedRect(square, 12, 12);
        QFont f = option.font;
        f.setPixelSize(24);
        p->setFont(f);
        // The glyph sits on a translucent tint, so its colour is chosen against that tint blended
        // over the surface, not against the tint alone.
        p->setPen(AppTheme::readableOn(colour, AppTheme::over(tint, surface)));
        p->drawText(square, Qt::AlignCenter, icon);

        // Amount pill on the right.
        qint64 amount = AnalyticsProvider::readWhole(v.montant.value_or(QStringLiteral("0"))).value_or(0);
        DazozFormat format;
        // The sign is written apart and the formatter gets the absolute value, so -2500 is a
        // minus, then the formatted 2500, then the currency. A missing or unreadable amount shows
        // as 0.
        const QString amountText = (amount < 0 ? QStringLiteral("-") : QString()) + format(qAbs(amount)) + QStringLiteral(" XOF");
        QFont bold = option.font;
        bold.setBold(true);
        bold.setPixelSize(14);
        // The pill grows with its text, 12 of padding on each side, and hangs from the card's
        // right edge. It has to be measured before the title, which gets the width left over.
        const double pillWidth = QFontMetricsF(bold).horizontalAdvance(amountText) + 24;
        const QRectF pill(card.right() - 12 - pillWidth, card.center().y() - 15, pillWidth, 30);
        p->setBrush(colour);
        p->drawRoundedRect(pill, 15, 15);
        p->setFont(bold);
        const QColor onColour = AppTheme::color(ColorRole::OnPrimary);
        p->setPen(onColour);
        p->drawText(pill, Qt::AlignCenter, amountText);

        const double textLeft = square.right() + 12;
        // Can turn negative when a long amount meets a narrow window, hence the floors at 0 where
        // it is used.
        const double textWidth = pill.left() - 12 - textLeft;
        QFont badgeFont = bold;
        badgeFont.setPixelSize(12);
        const QRectF badgeRect(textLeft, card.top() + 16, 22, 22);
        p->setPen(Qt::NoPen);
        p->setBrush(colour);
        p->drawRoundedRect(badgeRect, 6, 6);
        p->setFont(badgeFont);
        p->setPen(onColour);
        p->drawText(badgeRect, Qt::AlignCenter, badge);
        QFont titleFont = bold;
        titleFont.setPixelSize(15);
        p->setFont(titleFont);
        p->setPen(AppTheme::color(ColorRole::Text));
        // The 30 taken off is the badge's 22 plus the gap of 8; a title too long for the rest is
        // elided.
        const QRectF titleRect(badgeRect.right() + 8, badgeRect.top(), std::max(0.0, textWidth - 30), 22);
        p->drawText(titleRect, Qt::AlignVCenter | Qt::AlignLeft,
                    QFontMetricsF(titleFont).elidedText(m_model->title(v), Qt::ElideRight, titleRect.width()));
        QFont small = option.font;
        small.setPixelSize(13);
        p->setFont(small);
        p->setPen(AppTheme::color(ColorRole::SecondaryText));
        p->drawText(QRectF(textLeft, badgeRect.bottom() + 8, std::max(0.0, textWidth), 20), Qt::AlignVCenter | Qt::AlignLeft,
                    QStringLiteral("◷ ") + dateText(v));
        p->restore();
    }
    // A missing date and one that cannot be read get different texts, so the user can tell the two
    // apart.
    static QString dateText(const AllVente &v)
    {
        const QString date = v.date.value_or(QString());
        if (date.isEmpty())
            return QStringLiteral("Date non disponible");
        const auto when = Dates::read(date);
        if (!when)
            return QStringLiteral("Date invalide");
        Dateur d;
        return when->toString(d.displayDateFormat) + QLatin1Char(' ') + when->toString(d.timeFormat);
    }

private:
    const TransactionModel *m_model;
};

} // namespace

Analytics::Analytics(QWidget *parent) : QWidget(parent), d(std::make_unique<AnalyticsState>(this))
{
    setObjectName(QStringLiteral("analytics"));
    d->build();
}

// A destructor's body runs before the members are destroyed, so the state and its provider pointer
// can still be used here.
Analytics::~Analytics()
{
    if (d->analytics)
        d->analytics->dispose();
}

AnalyticsProvider *Analytics::provider() const { return d->analytics; }

AnalyticsState::AnalyticsState(Analytics *s) : screen(s) {}

// Bodies set aside have left the scroll area and have no parent to delete them, so they are freed
// here.
AnalyticsState::~AnalyticsState()
{
    dropKeptBodies();
}

// The body on display is not among these; it belongs to the scroll area.
void AnalyticsState::dropKeptBodies()
{
    for (const KeptBody &kept : std::as_const(keptBodies))
        delete kept.widget;
    keptBodies.clear();
}

// Returns true when a body set aside earlier is on screen again, and false when redraw must build
// one. The version test means that the kept bodies were all built from the current figures.
bool AnalyticsState::showKeptBody(int view, int position)
{
    const quint64 version = analytics->figuresVersion();
    // Only a change of view with the same figures may show a kept body;
    // anything else redraws and forgets them.
    if (!body || bodyView == view || bodyVersion != version) {
        dropKeptBodies();
        return false;
    }
    // Taken out of the table, so that a body is never both displayed and kept. A view with no kept
    // body yields a null widget.
    KeptBody back = keptBodies.take(view);
    // The current body must be taken out before another goes in, because QScrollArea::setWidget
    // deletes the widget it replaces. The tab it was showing is stored with it.
    keptBodies.insert(bodyView, {scroll->takeWidget(), tab});
    body = nullptr;
    // The tab choice is shared by sales and expenses. If sales was left on tab 0 and the user then
    // chose tab 1 under expenses, the kept sales body shows the wrong tab and is dropped.
    if (!back.widget || back.tab != tab) {
        delete back.widget;
        return false;
    }
    scroll->setWidget(back.widget);
    body = back.widget;
    // bodyVersion needs no update, since it was just found equal to the current version.
    bodyView = view;
    scroll->verticalScrollBar()->setValue(position);
    return true;
}

QString AnalyticsState::money(qint64 amount)
{
    return (amount < 0 ? QStringLiteral("-") : QString()) + fmt(amount) + QStringLiteral(" F");
}

// A month outside 1 to 12 gives an empty string, and the test also guards the array index.
QString AnalyticsState::monthShort(int month)
{
    static const char *const names[] = {"Jan", "Fév", "Mar", "Avr", "Mai", "Juin", "Juil", "Aoû", "Sep", "Oct", "Nov", "Déc"};
    return month >= 1 && month <= 12 ? QString::fromUtf8(names[month - 1]) : QString();
}

// Whole quantities lose their decimals and others keep one: 3.0 gives "3" and 2.5 gives "2.5".
// Wholeness is tested before rounding, so 2.96 gives "3.0".
QString AnalyticsState::formatUiQty(double quantity)
{
    if (quantity == std::round(quantity))
        return QString::number(qint64(std::llround(quantity)));
    return QString::number(quantity, 'f', 1);
}

// The current year stops at the present month, so in May it offers 1 to 5; another year offers all
// twelve. The whole-year choice is not in the list and is added by the callers.
QList<int> AnalyticsState::offeredMonths() const
{
    const QDate today = Clock::now().date();
    const int last = analytics->selectedYear() == today.year() ? today.month() : 12;
    QList<int> months;
    for (int m = 1; m <= last; ++m)
        months << m;
    return months;
}

// Creates the provider and the fixed frame of the screen: bar, toolbar host and scroll area. What
// changes with the data is left to redraw.
void AnalyticsState::build()
{
    analytics = new AnalyticsProvider(screen);
    analytics->attach();
    // Connected after attach, so a change announced during that call does not reach redraw, which
    // would use widgets not yet created.
    QObject::connect(analytics, &AnalyticsProvider::changed, screen, [this] { redraw(); });

    auto *root = new QVBoxLayout(screen);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    appBar = new QFrame;
    appBar->setObjectName(QStringLiteral("analyticsAppBar"));
    Style::setPainted(appBar, [] {
        Style::Painted look;
        look.fill = AppTheme::primaryGradient();
        return look;
    });
    // The bar's menus open from a glyph alone: no arrow beside it. A shape,
    // no colour.
    appBar->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    auto *bar = new QHBoxLayout(appBar);
    bar->setContentsMargins(8, 8, 8, 8);
    auto *back = new QPushButton(QStringLiteral("←"));
    back->setObjectName(QStringLiteral("analyticsBack"));
    analyticsOnBrand(back, 18);
    // The screen may stand outside a navigator, in which case the button does nothing.
    QObject::connect(back, &QPushButton::clicked, screen, [this] {
        if (Navigator *nav = Navigator::of(screen))
            nav->pop();
    });
    bar->addWidget(back);
    titleButton = new QPushButton;
    titleButton->setObjectName(QStringLiteral("analyticsTitle"));
    analyticsOnBrand(titleButton, 20, Style::Weight::Bold);
    QObject::connect(titleButton, &QPushButton::clicked, screen, [this] { showYearSelector(); });
    bar->addWidget(titleButton);
    bar->addStretch(1);
    auto *exportButton = new QToolButton;
    exportButton->setObjectName(QStringLiteral("analyticsExport"));
    exportButton->setText(QStringLiteral("⬇"));
    exportButton->setToolTip(QStringLiteral("Exporter l'état financier"));
    analyticsOnBrand(exportButton, 18);
    QObject::connect(exportButton, &QToolButton::clicked, screen, [this] { exportFinancialReport(); });
    bar->addWidget(exportButton);
    viewMenuButton = new QToolButton;
    viewMenuButton->setObjectName(QStringLiteral("analyticsViewMenu"));
    viewMenuButton->setPopupMode(QToolButton::InstantPopup);
    analyticsOnBrand(viewMenuButton, 18);
    // The menu starts empty; redraw refills this same object each time, and so does it with the
    // period menu.
    viewMenuButton->setMenu(new QMenu(viewMenuButton));
    bar->addWidget(viewMenuButton);
    periodMenuButton = new QToolButton;
    periodMenuButton->setObjectName(QStringLiteral("analyticsPeriodMenu"));
    periodMenuButton->setText(QStringLiteral("▧"));
    periodMenuButton->setPopupMode(QToolButton::InstantPopup);
    analyticsOnBrand(periodMenuButton, 18);
    periodMenuButton->setMenu(new QMenu(periodMenuButton));
    bar->addWidget(periodMenuButton);
    root->addWidget(appBar);

    toolbarHost = new QWidget;
    toolbarHost->setObjectName(QStringLiteral("analyticsToolbar"));
    Style::setPainted(toolbarHost, [] {
        Style::Painted look;
        look.fill = AppTheme::color(ColorRole::Surface);
        return look;
    });
    new QVBoxLayout(toolbarHost);
    toolbarHost->layout()->setContentsMargins(8, 4, 8, 4);
    root->addWidget(toolbarHost);

    scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("analyticsScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    Style::setSurface(scroll, Style::Surface::Page);
    root->addWidget(scroll, 1);

    // Fills the title, menus, chips and a first body from the provider's starting state, so the
    // screen is complete before loading begins.
    redraw();
    // The figures come after the first frame.
    QPointer<Analytics> guard(screen);
    QTimer::singleShot(0, screen, [this, guard] {
        if (!guard)
            return;
        analytics->loadInitialData();
    });
}

// Makes one chip of the toolbar. onTap must hold a function, since calling an empty std::function
// throws.
QWidget *AnalyticsState::filterChip(const QString &label, const QColor &colour, std::function<void()> onTap, bool selected,
                                    const QString &icon)
{
    auto *chip = new QPushButton(icon.isEmpty() ? label : icon + QLatin1Char(' ') + label);
    chip->setObjectName(QStringLiteral("filterChip"));
    // The button's text may start with an icon; this property keeps the label alone.
    chip->setProperty("chipLabel", label);
    chip->setProperty("selected", selected);
    chip->setCursor(Qt::PointingHandCursor);
    chip->setFlat(true);
    chip->setMinimumHeight(32);
    Style::setFont(chip, 0, selected ? Style::Weight::Bold : Style::Weight::Medium);
    // A selected chip is tinted with its own colour, while the others share one neutral look and
    // ignore the colour passed in.
    if (selected) {
        Style::setTint(chip, colour, 0.12, 16, 1.0, 1.5);
    } else {
        Style::setPainted(chip, [] {
            Style::Painted look;
            look.fill = AppTheme::color(ColorRole::SurfaceVariant);
            look.edge = AppTheme::color(ColorRole::HintText);
            look.radius = 16;
            look.ink = AppTheme::color(ColorRole::Text);
            return look;
        });
    }
    QObject::connect(chip, &QPushButton::clicked, chip, [onTap] { onTap(); });
    return chip;
}

// Builds both chip rows from the provider's present choices. The chips never restyle themselves:
// redraw replaces the whole band.
QWidget *AnalyticsState::periodAndViewToolbar()
{
    auto *band = new QWidget;
    auto *v = new QVBoxLayout(band);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    // Makes one row that scrolls sideways and returns both the area, to be placed, and its inner
    // layout, to be filled. The height of 46 holds a chip of at least 32 with margins of 4 above
    // and below.
    auto row = [](const QString &name) {
        auto *area = new QScrollArea;
        area->setObjectName(name);
        area->setFixedHeight(46);
        area->setFrameShape(QFrame::NoFrame);
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        area->setWidgetResizable(true);
        auto *inner = new QWidget;
        auto *h = new QHBoxLayout(inner);
        h->setContentsMargins(4, 4, 4, 4);
        h->setSpacing(8);
        area->setWidget(inner);
        return std::pair{area, h};
    };
    auto [periodArea, periods] = row(QStringLiteral("periodChips"));
    const QColor primary = AppTheme::primaryColor();
    for (int m : offeredMonths())
        periods->addWidget(filterChip(monthShort(m), primary, [this, m] { analytics->setFiltre(m); }, analytics->filtre() == m));
    periods->addWidget(filterChip(QStringLiteral("Année"), primary, [this] { analytics->setFiltre(AnalyticsProvider::wholeYear); },
                                  analytics->filtre() == AnalyticsProvider::wholeYear));
    // Takes up the spare width, so a short row of chips stays on the left.
    periods->addStretch(1);
    auto [viewArea, views] = row(QStringLiteral("viewChips"));
    for (const auto &info : analyticsViews) {
        const int code = info.code;
        views->addWidget(filterChip(QString::fromUtf8(info.chip), analyticsChipColour(code), [this, code] { analytics->setVente(code); },
                                    analytics->vente() == code, QString::fromUtf8(info.icon)));
    }
    views->addStretch(1);
    v->addWidget(periodArea);
    v->addWidget(viewArea);
    return band;
}

// Brings the screen in line with the provider. The title, menus and toolbar are redone each time;
// the body comes last and may be reused. The order matters because the method returns early when a
// kept body is shown, and the chips must already mark the new view by then.
void AnalyticsState::redraw()
{
    titleButton->setText(QStringLiteral("Statistiques ") + QString::number(analytics->selectedYear()) + QStringLiteral(" ▾"));
    // View menu.
    QMenu *viewMenu = viewMenuButton->menu();
    // Clearing deletes the actions the menu owns, and their connections with them, so entries do
    // not pile up from one redraw to the next.
    viewMenu->clear();
    for (const auto &info : analyticsViews) {
        // The separators split the menu into three groups: general, then sales and expenses, then
        // stock and team.
        if (info.code == AnalyticsProvider::Ventes || info.code == AnalyticsProvider::StockView)
            viewMenu->addSeparator();
        const bool current = analytics->vente() == info.code;
        QAction *a = viewMenu->addAction(QString::fromUtf8(info.icon) + QLatin1Char(' ') + QString::fromUtf8(info.menu)
                                         + (current ? QStringLiteral("  ✓") : QString()));
        QFont f = a->font();
        f.setBold(current);
        a->setFont(f);
        const int code = info.code;
        QObject::connect(a, &QAction::triggered, screen, [this, code] { analytics->setVente(code); });
        // The button wears the glyph of the view in force.
        if (current)
            viewMenuButton->setText(QString::fromUtf8(info.icon));
    }
    QMenu *periodMenu = periodMenuButton->menu();
    periodMenu->clear();
    for (int m : offeredMonths()) {
        const bool current = analytics->filtre() == m;
        QAction *a = periodMenu->addAction(FinancialReport::monthName(m) + (current ? QStringLiteral("  ✓") : QString()));
        QFont f = a->font();
        f.setBold(current);
        a->setFont(f);
        QObject::connect(a, &QAction::triggered, screen, [this, m] { analytics->setFiltre(m); });
    }
    periodMenu->addSeparator();
    {
        const bool current = analytics->filtre() == AnalyticsProvider::wholeYear;
        QAction *a = periodMenu->addAction(QStringLiteral("Année ") + QString::number(analytics->selectedYear())
                                           + (current ? QStringLiteral("  ✓") : QString()));
        QFont f = a->font();
        f.setBold(current);
        a->setFont(f);
        QObject::connect(a, &QAction::triggered, screen, [this] { analytics->setFiltre(AnalyticsProvider::wholeYear); });
    }

    // Toolbar.
    QLayout *toolbarLayout = toolbarHost->layout();
    // takeAt hands over the layout item but leaves the widget alive, so both are deleted.
    while (QLayoutItem *item = toolbarLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    toolbarLayout->addWidget(periodAndViewToolbar());

    // Body, keeping the reader's place.
    const int position = scroll->verticalScrollBar()->value();
    if (showKeptBody(analytics->vente(), position))
        return;
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("analyticsBody"));
    Style::setSurface(content, Style::Surface::Page);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 16, 0, 24);
    column->setSpacing(16);
    const int view = analytics->vente();
    if (view == AnalyticsProvider::Generale) {
        column->addWidget(generalOverview());
    } else if (view == AnalyticsProvider::Ventes || view == AnalyticsProvider::Depenses) {
        // With no transaction in the period, the message stands in place of the figures, charts
        // and tabs.
        if (analytics->filteredTransactions().isEmpty()) {
            column->addWidget(emptyState());
        } else {
            column->addWidget(ventesDepensesOverview());
            // The best-seller part may be null, and is then left out.
            if (view == AnalyticsProvider::Ventes)
                if (QWidget *top = topSellingProductsOverview())
                    column->addWidget(top);
            auto *tabs = new QWidget;
            auto *tabRow = new QHBoxLayout(tabs);
            tabRow->setContentsMargins(16, 0, 16, 0);
            // The shown tab on the brand gradient, the other one quiet.
            const auto look = [](QPushButton *b, bool on) { Style::setButton(b, on ? Style::Button::Brand : Style::Button::Subtle); };
            const QStringList names{QStringLiteral("▥ Graphiques"), QStringLiteral("☰ Transactions")};
            QList<QPushButton *> buttons;
            for (int i = 0; i < 2; ++i) {
                auto *b = new QPushButton(names[i]);
                b->setObjectName(i == 0 ? QStringLiteral("tabGraphiques") : QStringLiteral("tabTransactions"));
                look(b, tab == i);
                tabRow->addWidget(b, 1);
                buttons << b;
            }
            column->addWidget(tabs);
            auto *charts = new ChartsWidget(analytics->dailyData(), analytics->paymentModeData(), view, screen);
            // Names the data behind the charts by period, view and number of transactions; month 3
            // with 12 records gives a name starting with charts_widget_3 and ending in _12.
            charts->setProperty("identity", QStringLiteral("charts_widget_%1_%2_%3")
                                                .arg(analytics->filtre())
                                                .arg(view)
                                                .arg(analytics->filteredTransactions().size()));
            column->addWidget(charts);
            QWidget *list = transactionList();
            column->addWidget(list);
            charts->setVisible(tab == 0);
            list->setVisible(tab == 1);
            // Both tabs are built; a tap only shows the other one.
            for (int i = 0; i < 2; ++i)
                QObject::connect(buttons[i], &QPushButton::clicked, screen, [this, i, buttons, charts, list, look] {
                    // Kept in the state and not in the buttons, so the next redraw opens on the
                    // same tab and showKeptBody can compare against it.
                    tab = i;
                    look(buttons[0], i == 0);
                    look(buttons[1], i == 1);
                    charts->setVisible(i == 0);
                    list->setVisible(i == 1);
                });
        }
    } else if (view == AnalyticsProvider::StockView) {
        column->addWidget(stockOverview());
        auto *card = new QFrame;
        card->setObjectName(QStringLiteral("stockDetailsCard"));
        Style::setPainted(card, [] {
            Style::Painted look;
            look.fill = AppTheme::color(ColorRole::Surface);
            look.radius = 20;
            return look;
        });
        auto *v = new QVBoxLayout(card);
        v->setContentsMargins(16, 16, 16, 16);
        auto *title = new QLabel(QStringLiteral("▤  Détails du Stock"));
        Style::setTone(title, Style::Tone::Accent);
        Style::setFont(title, 18, Style::Weight::Bold);
        auto *sub = new QLabel(QStringLiteral("Analyse complète de votre inventaire"));
        Style::setTone(sub, Style::Tone::Secondary);
        v->addWidget(title);
        v->addWidget(sub);
        v->addWidget(stockDetails());
        // The column has no side margins of its own, so this wrapper supplies the card's 16 on
        // each side.
        auto *wrap = new QWidget;
        auto *m = new QVBoxLayout(wrap);
        m->setContentsMargins(16, 0, 16, 0);
        m->addWidget(card);
        column->addWidget(wrap);
    } else if (view == AnalyticsProvider::Equipe) {
        column->addWidget(usersOverview());
    }
    // Keeps a short body at the top instead of spreading its parts over the height.
    column->addStretch(1);
    // Deletes the former body if it is still in the scroll area; one that showKeptBody set aside
    // is no longer there and survives.
    scroll->setWidget(content);
    body = content;
    bodyView = view;
    // Recorded with the body, so that the next redraw can tell whether the figures have changed
    // since.
    bodyVersion = analytics->figuresVersion();
    // Set once the new body is in place; the scroll bar holds the value within its range.
    scroll->verticalScrollBar()->setValue(position);
}

QWidget *AnalyticsState::transactionList()
{
    auto *view = new QListView;
    view->setObjectName(QStringLiteral("transactionList"));
    // The model and the delegate are children of the view and go away with it, which the click
    // handler's plain model pointer relies on.
    auto *model = new TransactionModel(analytics->filteredTransactions(), view);
    view->setModel(model);
    view->setItemDelegate(new TransactionDelegate(model, view));
    // Lets the view work from one size hint instead of asking for each row, which matters for long
    // periods.
    view->setUniformItemSizes(true);
    view->setFrameShape(QFrame::NoFrame);
    Style::setSurface(view, Style::Surface::Transparent);
    view->setSelectionMode(QAbstractItemView::NoSelection);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // At most eight rows are visible and the rest scroll inside the list: 3 records give 3 * 88 +
    // 4 = 268, and 20 give 8 * 88 + 4 = 708.
    view->setFixedHeight(int(std::min<qsizetype>(model->rowCount(), 8) * TransactionDelegate::rowHeight + 4));
    QObject::connect(view, &QListView::clicked, screen, [this, model](const QModelIndex &index) {
        const AllVente &v = *model->sale(index.row());
        // An absent field is sent as an empty string, so the map has the same keys for each
        // record.
        auto text = [](const std::optional<QString> &t) { return JsonText::toStd(t.value_or(QString())); };
        Json map = Json::object();
        // Passes the address of the record the model holds, not of a copy.
        map["key"] = JsonText::toStd(analytics->keyOf(&v));
        map["vid"] = text(v.vid);
        map["nom"] = "Particulier";
        map["client"] = text(v.client);
        map["montant"] = text(v.montant);
        map["recu"] = text(v.recu);
        map["motif"] = text(v.motif);
        map["type"] = text(v.type);
        map["mode"] = text(v.mode);
        map["cpar"] = text(v.cpar);
        map["mtc"] = text(v.mtc);
        map["auteur"] = text(v.auteur);
        map["date"] = text(v.date);
        map["tva_enabled"] = JsonText::toStd(v.tva_enabled);
        map["tva_rate"] = JsonText::toStd(v.tva_rate);
        map["tva_amount"] = JsonText::toStd(v.tva_amount);
        map["subtotal"] = JsonText::toStd(v.subtotal);
        // Achat is created only when there is a navigator to receive it, so none is left without
        // an owner.
        if (Navigator *nav = Navigator::of(screen))
            nav->push(new Achat(AchatSale::fromMap(map)));
    });
    auto *wrap = new QWidget;
    auto *m = new QVBoxLayout(wrap);
    m->setContentsMargins(0, 0, 0, 0);
    m->addWidget(view);
    return wrap;
}

// redraw asks for this only under sales or expenses, so one test is enough to choose the wording.
QWidget *AnalyticsState::emptyState()
{
    const bool sales = analytics->vente() == AnalyticsProvider::Ventes;
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("analyticsEmptyState"));
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(16, 60, 16, 60);
    v->setAlignment(Qt::AlignHCenter);
    auto *circle = new QLabel(sales ? QStringLiteral("¤") : QStringLiteral("⊘"));
    circle->setAlignment(Qt::AlignCenter);
    circle->setFixedSize(100, 100);
    Style::setPainted(circle, [] {
        Style::Painted look;
        look.fill = AppTheme::color(ColorRole::SurfaceVariant);
        // Half of the fixed size of 100, which turns the square label into a circle.
        look.radius = 50;
        look.ink = AppTheme::color(ColorRole::SecondaryText);
        return look;
    });
    Style::setFont(circle, 40);
    v->addWidget(circle, 0, Qt::AlignHCenter);
    auto *title = new QLabel(sales ? QStringLiteral("Aucune vente") : QStringLiteral("Aucune dépense"));
    title->setObjectName(QStringLiteral("emptyTitle"));
    title->setAlignment(Qt::AlignCenter);
    Style::setTone(title, Style::Tone::Text);
    Style::setFont(title, 18, Style::Weight::Bold);
    auto *sub = new QLabel(QStringLiteral("Aucune transaction pour cette période"));
    sub->setAlignment(Qt::AlignCenter);
    Style::setTone(sub, Style::Tone::Secondary);
    v->addWidget(title);
    v->addWidget(sub);
    return box;
}

void AnalyticsState::showYearSelector()
{
    // Refreshed before the rows are made, since the sheet does not follow later changes.
    analytics->refreshAvailableYears();
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("yearSheet"));
    auto *v = new QVBoxLayout(content);
    v->setContentsMargins(16, 12, 16, 16);
    auto *handle = new QFrame;
    handle->setFixedSize(40, 4);
    Style::setPainted(handle, [] {
        Style::Painted look;
        look.fill = AppTheme::color(ColorRole::HintText);
        look.radius = 2;
        return look;
    });
    v->addWidget(handle, 0, Qt::AlignHCenter);
    auto *title = new QLabel(QStringLiteral("Sélectionner une année"));
    Style::setTone(title, Style::Tone::Text);
    Style::setFont(title, 18, Style::Weight::Bold);
    v->addWidget(title);
    if (analytics->availableYears().isEmpty()) {
        v->addWidget(new QLabel(QStringLiteral("Aucune année disponible")));
    }
    QPointer<BottomSheet> sheet;
    // The rows are wired before the sheet exists, so they share this holder, which is filled in
    // once the sheet is open. The QPointer inside becomes null when the sheet is destroyed, so a
    // late click cannot reach it.
    auto holder = std::make_shared<QPointer<BottomSheet>>();
    for (int year : analytics->availableYears()) {
        const bool current = year == analytics->selectedYear();
        auto *row = new QPushButton(QStringLiteral("▧  ") + QString::number(year) + (current ? QStringLiteral("   ✓") : QString()));
        row->setObjectName(QStringLiteral("yearRow"));
        row->setProperty("year", year);
        // A row of text aligned left: a shape of its own, no colour.
        row->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 10px; border: none; }"));
        Style::setFont(row, 16, current ? Style::Weight::Bold : Style::Weight::Normal);
        // The year in force in the brand colour, the others as plain text.
        Style::setPainted(row, [current] {
            Style::Painted look;
            look.ink = AppTheme::color(current ? ColorRole::Accent : ColorRole::Text);
            return look;
        });
        QObject::connect(row, &QPushButton::clicked, screen, [this, year, holder] {
            // The sheet is told to close before the year changes, so the redraw that may follow
            // comes after it.
            if (*holder)
                (*holder)->done();
            analytics->setSelectedYear(year);
        });
        v->addWidget(row);
    }
    *holder = BottomSheet::open(screen, content);
}

// Writes the financial report behind a progress dialog, then opens the file or shows the error.
void AnalyticsState::exportFinancialReport()
{
    // A second click while a report is being made is ignored.
    if (exporting)
        return;
    exporting = true;
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("reportProgress"));
    auto *h = new QHBoxLayout(content);
    h->setContentsMargins(24, 20, 24, 20);
    auto *spinner = new QLabel(QStringLiteral("◌"));
    Style::setTone(spinner, Style::Tone::Accent);
    Style::setFont(spinner, 24);
    h->addWidget(spinner);
    auto *text = new QLabel(QStringLiteral("Génération de l'état financier..."));
    Style::setTone(text, Style::Tone::Text);
    Style::setFont(text, PlatformAdaptive::isDesktop(screen) ? 16 : 14);
    h->addWidget(text);
    QPointer<ModalDialog> dialog = ModalDialog::open(screen, content, false);
    QPointer<Analytics> guard(screen);
    // The writing runs on the interface thread and blocks it until done. The short delay gives the
    // event loop a chance to paint the dialog first.
    QTimer::singleShot(30, screen, [this, guard, dialog] {
        QString error;
        const QString path = FinancialReport::write(*analytics, &error);
        // The state belongs to the screen, so if the screen has gone, no member may be touched
        // from here on.
        if (!guard)
            return;
        // Reset before the outcome is looked at, so a failed export can be tried again.
        exporting = false;
        if (dialog)
            dialog->done();
        // An empty path is the sign of failure, with the reason in error.
        if (path.isEmpty()) {
            Log::write(QStringLiteral("❌ Erreur génération état financier: ") + error);
            showSnackBar(screen, QStringLiteral("Erreur lors de la génération: ") + error, SnackBar::Kind::Error);
            return;
        }
        FileOpener::open(path);
        showSnackBar(screen, QStringLiteral("État financier généré avec succès !"), SnackBar::Kind::Success, 3000);
    });
}
