#include "crm/iac/iac_page.h"

#include "common/app_theme.h"
#include "common/dazoz_format.h"
#include "crm/iac/create_iac.h"
#include "crm/iac/iac_kind.h"
#include "crm/iac/iac_detail_page.h"
#include "models/boxes.h"
#include "ui/card_label.h"
#include "ui/navigator.h"
#include "ui/page_route.h"
#include "ui/tap_frame.h"
#include "ui/virtual_card_grid.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabBar>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

struct IacPageTab {
    const char *tabLabel;
    const char *typeKey;
    const char *listTitle;
    const char *addLabel;
    const char *emptyMessage;
};

// In tab order.
const IacPageTab iacPageTabs[] = {
    {"IPM", "ipm", "IPM", "Ajouter une IPM",
     "Aucune IPM enregistrée pour le moment.\nAjoutez vos IPM pour suivre les prises en charge."},
    {"ASSURANCES", "assurance", "Assurances", "Ajouter une assurance",
     "Aucune assurance enregistrée pour le moment.\nAjoutez vos assurances partenaires."},
    {"CONVENTIONS", "Convention", "Conventions", "Ajouter une convention",
     "Aucune convention enregistrée pour le moment.\nAjoutez vos conventions avec les institutions."},
};

QString iacPageText(const char *text)
{
    return QString::fromUtf8(text);
}

// A name cut to two lines with an ellipsis at the width it is given.
class IacTwoLineLabel : public QLabel
{
public:
    IacTwoLineLabel(const QString &text, QWidget *parent) : QLabel(parent), m_full(text)
    {
        setWordWrap(true);
        setToolTip(text);
        setText(text);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        const QString shown = elided(event->size().width());
        if (shown != text())
            setText(shown);
    }

private:
    QString elided(int width) const
    {
        if (width <= 0)
            return m_full;
        QTextLayout layout(m_full, font());
        layout.beginLayout();
        QList<int> starts;
        for (QTextLine line = layout.createLine(); line.isValid() && starts.size() < 3; line = layout.createLine()) {
            line.setLineWidth(width);
            starts << line.textStart();
        }
        layout.endLayout();
        if (starts.size() <= 2)
            return m_full;
        return m_full.left(starts[1]).trimmed() + QLatin1Char('\n')
               + fontMetrics().elidedText(m_full.mid(starts[1]), Qt::ElideRight, width);
    }

    QString m_full;
};

QLabel *iacPageChip(const QString &text, const QColor &color, const QString &name, QWidget *parent)
{
    auto *chip = new QLabel(text, parent);
    chip->setObjectName(name);
    QColor tint = color;
    tint.setAlphaF(0.12);
    chip->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 8px; padding: 2px 8px; font-size: 11px;"
                                       " font-weight: 600;")
                            .arg(tint.name(QColor::HexArgb), color.name()));
    return chip;
}

} // namespace

IacPage::IacPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("IacPage"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#IacPage { background: #F5F5F5; }"));
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("iacHeader"));
    header->setAttribute(Qt::WA_StyledBackground, true);
    const QGradientStops stops = AppTheme::primaryGradient().stops();
    const QString from = stops.isEmpty() ? AppTheme::primaryColor().name() : stops.first().second.name();
    const QString to = stops.isEmpty() ? AppTheme::primaryColor().name() : stops.last().second.name();
    header->setStyleSheet(QStringLiteral("#iacHeader { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 %1, stop:1 %2); }"
                                         " QLabel { color: white; font-size: 18px; font-weight: bold; background: transparent; }"
                                         " QPushButton { color: white; background: transparent; border: none; font-size: 20px;"
                                         " padding: 4px 10px; }"
                                         " QTabBar { background: transparent; }"
                                         " QTabBar::tab { background: transparent; color: rgba(255,255,255,178); padding: 10px 18px;"
                                         " font-weight: bold; border: none; border-bottom: 3px solid transparent; }"
                                         " QTabBar::tab:selected { color: white; border-bottom: 3px solid white; }")
                              .arg(from, to));
    auto *headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(8, 8, 8, 0);
    headerLayout->setSpacing(4);
    auto *titleRow = new QHBoxLayout;
    auto *back = new QPushButton(QStringLiteral("←"), header);
    back->setObjectName(QStringLiteral("backButton"));
    connect(back, &QPushButton::clicked, this, [this] {
        if (Navigator *nav = Navigator::of(this))
            nav->pop();
    });
    titleRow->addWidget(back);
    auto *title = new QLabel(QStringLiteral("Gestion IAC"), header);
    title->setObjectName(QStringLiteral("iacTitle"));
    titleRow->addWidget(title, 1);
    headerLayout->addLayout(titleRow);
    m_tabBar = new QTabBar(header);
    m_tabBar->setObjectName(QStringLiteral("iacTabs"));
    m_tabBar->setExpanding(true);
    m_tabBar->setDrawBase(false);
    for (const IacPageTab &tab : iacPageTabs)
        m_tabBar->addTab(IacSchemeKind::icon(iacPageText(tab.typeKey)) + QStringLiteral("  ") + iacPageText(tab.tabLabel));
    headerLayout->addWidget(m_tabBar);
    root->addWidget(header);

    m_tabs = new QStackedWidget(this);
    for (int i = 0; i < 3; ++i) {
        auto *scroll = new QScrollArea(m_tabs);
        scroll->setObjectName(QStringLiteral("iacTab%1").arg(i));
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
        m_scrolls << scroll;
        m_tabs->addWidget(scroll);
    }
    root->addWidget(m_tabs, 1);

    connect(m_tabBar, &QTabBar::currentChanged, this, [this](int index) {
        m_tabs->setCurrentIndex(index);
        if (m_stale.value(index, true))
            rebuildTab(index);
    });
    if (auto box = Boxes::getConventions(); box.ok() && box.value().box())
        m_watch = connect(box.value().box(), &Box::changed, this, [this] { scheduleRebuild(); });
    // The other tabs are made when first shown.
    m_stale = {true, true, true};
    rebuildTab(0);
}

IacPage::~IacPage()
{
    disconnect(m_watch);
}

int IacPage::currentTab() const
{
    return m_tabBar->currentIndex();
}

QString IacPage::typeKeyForTab(int index)
{
    if (index == 0)
        return QStringLiteral("ipm");
    if (index == 1)
        return QStringLiteral("assurance");
    return QStringLiteral("Convention");
}

QList<std::shared_ptr<AllConvention>> IacPage::schemesOfType(const QList<std::shared_ptr<AllConvention>> &all,
                                                             const QString &typeKey)
{
    const QString key = typeKey.toLower();
    QList<std::shared_ptr<AllConvention>> kept;
    for (const auto &c : all)
        if (c && c->type.value_or(QStringLiteral("session")).toLower() == key)
            kept << c;
    // A plain text order: newest first for "yyyy-MM-dd" dates; equal texts
    // keep the box order.
    std::stable_sort(kept.begin(), kept.end(), [](const auto &a, const auto &b) {
        return a->dateconvention.value_or(QString()) > b->dateconvention.value_or(QString());
    });
    return kept;
}

QString IacPage::amountText(double amount)
{
    DazozFormat format;
    return format(double(std::llround(amount))) + QStringLiteral(" F");
}

QString IacPage::percentChip(double percent)
{
    return QString::number(std::llround(percent)) + QStringLiteral("%");
}

void IacPage::scheduleRebuild()
{
    // A synchronisation changes many records at once: one rebuild for all.
    if (m_rebuildPending)
        return;
    m_rebuildPending = true;
    QTimer::singleShot(0, this, [this] {
        m_rebuildPending = false;
        m_stale = {true, true, true};
        rebuildTab(m_tabBar->currentIndex());
    });
}

void IacPage::rebuildTab(int index)
{
    if (index < 0 || index >= m_scrolls.size())
        return;
    m_stale[index] = false;
    QScrollArea *scroll = m_scrolls[index];
    const auto *old = scroll->widget() ? scroll->widget()->findChild<VirtualCardGrid *>() : nullptr;
    const int position = old ? old->verticalScrollBar()->value() : 0;
    scroll->setWidget(buildConventionList(index)); // deletes the previous content
    if (auto *list = scroll->widget()->findChild<VirtualCardGrid *>(); list && position > 0) {
        // Back where the user was, once the new list has its size.
        QPointer<VirtualCardGrid> guard(list);
        QTimer::singleShot(0, list, [guard, position] {
            if (guard)
                guard->verticalScrollBar()->setValue(position);
        });
    }
}

QWidget *IacPage::buildConventionList(int index)
{
    const IacPageTab &tab = iacPageTabs[index];
    const QString typeKey = iacPageText(tab.typeKey);
    const QColor color = IacSchemeKind::color(typeKey);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("iacTabContent%1").arg(index));
    content->setStyleSheet(QStringLiteral("#iacTabContent%1 { background: transparent; }").arg(index));
    auto *outer = new QHBoxLayout(content);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *column = new QWidget(content);
    column->setMaximumWidth(900);
    outer->addStretch(1);
    outer->addWidget(column, 1000);
    outer->addStretch(1);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    QList<std::shared_ptr<AllConvention>> all;
    if (auto box = Boxes::getConventions(); box.ok())
        all = box.value().values();
    const QList<std::shared_ptr<AllConvention>> schemes = schemesOfType(all, typeKey);
    if (schemes.isEmpty()) {
        layout->addStretch(1);
        layout->addWidget(buildEmptyState(index, column));
        layout->addStretch(1);
        return content;
    }

    auto *titleRow = new QHBoxLayout;
    auto *icon = cardLabel(IacSchemeKind::icon(typeKey), QStringLiteral("color: %1; font-size: 20px;").arg(color.name()), column);
    titleRow->addWidget(icon);
    auto *title = cardLabel(QStringLiteral("%1 (%2)").arg(iacPageText(tab.listTitle)).arg(schemes.size()),
                            QStringLiteral("color: #212121; font-size: 17px; font-weight: bold;"), column);
    title->setObjectName(QStringLiteral("iacListTitle"));
    titleRow->addWidget(title, 1);
    auto *add = new QPushButton(QStringLiteral("+ ") + iacPageText(tab.addLabel), column);
    add->setObjectName(QStringLiteral("iacAddButton"));
    add->setCursor(Qt::PointingHandCursor);
    add->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none; font-weight: bold;"
                                      " font-size: 14px; padding: 6px 8px; }")
                           .arg(color.name()));
    connect(add, &QPushButton::clicked, this, [this] { onAddPressed(); });
    titleRow->addWidget(add);
    layout->addLayout(titleRow);

    // The cards are made as they scroll into view.
    QPointer<IacPage> self(this);
    layout->addWidget(makeCardList(QStringLiteral("iacList"), 184, 12, int(schemes.size()),
                                   [self, schemes, typeKey](int i, QWidget *parent) -> QWidget * {
                                       if (!self || i >= schemes.size())
                                           return new QWidget(parent);
                                       return self->buildConventionCard(schemes[i], typeKey, parent);
                                   },
                                   column),
                      1);
    return content;
}

QWidget *IacPage::buildEmptyState(int index, QWidget *parent)
{
    const IacPageTab &tab = iacPageTabs[index];
    const QString typeKey = iacPageText(tab.typeKey);
    const QColor color = IacSchemeKind::color(typeKey);
    auto *empty = new QWidget(parent);
    empty->setObjectName(QStringLiteral("iacEmptyState"));
    auto *v = new QVBoxLayout(empty);
    v->setSpacing(12);
    QColor tint = color;
    tint.setAlphaF(0.12);
    auto *badge = cardLabel(IacSchemeKind::icon(typeKey),
                            QStringLiteral("background: %1; color: %2; border-radius: 48px; font-size: 44px;")
                                .arg(tint.name(QColor::HexArgb), color.name()),
                            empty);
    badge->setFixedSize(96, 96);
    badge->setAlignment(Qt::AlignCenter);
    v->addWidget(badge, 0, Qt::AlignHCenter);
    auto *heading = cardLabel(iacPageText(tab.listTitle), QStringLiteral("color: #212121; font-size: 20px; font-weight: bold;"), empty);
    heading->setObjectName(QStringLiteral("iacEmptyTitle"));
    heading->setAlignment(Qt::AlignCenter);
    v->addWidget(heading);
    auto *message = cardLabel(iacPageText(tab.emptyMessage), QStringLiteral("color: #757575; font-size: 14px;"), empty);
    message->setObjectName(QStringLiteral("iacEmptyMessage"));
    message->setAlignment(Qt::AlignCenter);
    message->setWordWrap(true);
    v->addWidget(message);
    auto *add = new QPushButton(QStringLiteral("+  ") + iacPageText(tab.addLabel), empty);
    add->setObjectName(QStringLiteral("iacEmptyAddButton"));
    add->setCursor(Qt::PointingHandCursor);
    add->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 10px;"
                                      " font-size: 14px; font-weight: bold; padding: 10px 22px; }")
                           .arg(color.name()));
    connect(add, &QPushButton::clicked, this, [this] { onAddPressed(); });
    v->addWidget(add, 0, Qt::AlignHCenter);
    return empty;
}

QWidget *IacPage::buildConventionCard(const std::shared_ptr<AllConvention> &scheme, const QString &typeKey, QWidget *parent)
{
    const QColor color = IacSchemeKind::color(typeKey);
    QPointer<IacPage> self(this);
    auto *card = new TapFrame([self, scheme] {
        if (self)
            self->openDetail(scheme);
    }, parent);
    card->setObjectName(QStringLiteral("iacCard"));
    card->setProperty("convid", scheme->convid.value_or(QString()));
    card->setCursor(Qt::PointingHandCursor);
    card->setStyleSheet(QStringLiteral("#iacCard { background: white; border: 1px solid #E0E0E0; border-radius: 14px; }"));
    auto *h = new QHBoxLayout(card);
    h->setContentsMargins(14, 14, 14, 14);
    h->setSpacing(14);

    QColor tint = color;
    tint.setAlphaF(0.12);
    auto *icon = cardLabel(IacSchemeKind::icon(typeKey),
                           QStringLiteral("background: %1; color: %2; border-radius: 10px; font-size: 24px;")
                               .arg(tint.name(QColor::HexArgb), color.name()),
                           card);
    icon->setFixedSize(52, 52);
    icon->setAlignment(Qt::AlignCenter);
    h->addWidget(icon, 0, Qt::AlignTop);

    auto *v = new QVBoxLayout;
    v->setSpacing(8);
    auto *name = new IacTwoLineLabel(scheme->structure.value_or(QString()), card);
    name->setObjectName(QStringLiteral("iacCardName"));
    name->setStyleSheet(QStringLiteral("color: #212121; font-size: 16px; font-weight: bold; background: transparent;"));
    v->addWidget(name);

    const QMap<QString, double> amounts = IacStats::liveAmountsForConvention(*scheme);
    auto figure = [&amounts](const char *key) { return amounts.value(QString::fromLatin1(key), 0.0); };
    auto *chips = new QHBoxLayout;
    chips->setSpacing(6);
    chips->addWidget(iacPageChip(IacSchemeKind::label(typeKey), color, QStringLiteral("iacTypeChip"), card));
    if (scheme->prisencharge)
        chips->addWidget(iacPageChip(percentChip(*scheme->prisencharge), color,
                                     QStringLiteral("iacPercentChip"), card));
    if (figure("totalTransactions") > 0)
        chips->addWidget(iacPageChip(QStringLiteral("▤ ") + amountText(figure("totalTransactions")), QColor(0x61, 0x61, 0x61),
                                     QStringLiteral("iacTotalChip"), card));
    chips->addStretch(1);
    v->addLayout(chips);

    auto *box = new QFrame(card);
    box->setObjectName(QStringLiteral("iacFigures"));
    box->setStyleSheet(QStringLiteral("#iacFigures { background: #FAFAFA; border-radius: 10px; }"));
    auto *fv = new QVBoxLayout(box);
    fv->setContentsMargins(12, 8, 12, 8);
    fv->setSpacing(4);
    auto line = [box, fv](const QString &label, const QString &value, const QString &valueColor, const QString &name, bool bold) {
        auto *row = new QHBoxLayout;
        row->addWidget(cardLabel(label, QStringLiteral("color: #616161; font-size: 13px;%1").arg(bold ? QLatin1String(" font-weight: bold;") : QLatin1String()), box));
        row->addStretch(1);
        auto *amount = cardLabel(value, QStringLiteral("color: %1; font-size: 13px; font-weight: bold;").arg(valueColor), box);
        amount->setObjectName(name);
        row->addWidget(amount);
        fv->addLayout(row);
    };
    line(QStringLiteral("Prise en charge:"), amountText(figure("montantPriseEnCharge")), color.name(), QStringLiteral("iacCovered"), false);
    line(QStringLiteral("Montant réglé:"), amountText(figure("montantRegle")), QStringLiteral("#388E3C"), QStringLiteral("iacSettled"), false);
    auto *divider = new QFrame(box);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: #E0E0E0;"));
    fv->addWidget(divider);
    const double solde = figure("solde");
    line(QStringLiteral("Solde:"), amountText(solde), solde > 0 ? QStringLiteral("#F57C00") : QStringLiteral("#388E3C"),
         QStringLiteral("iacBalance"), true);
    v->addWidget(box);
    v->addStretch(1);
    h->addLayout(v, 1);
    return card;
}

void IacPage::onAddPressed()
{
    Navigator *nav = Navigator::of(this);
    if (!nav)
        return;
    PageRoute *route = nav->push(new CreateIac(std::nullopt, typeKeyForTab(m_tabBar->currentIndex())));
    QPointer<IacPage> self(this);
    connect(route, &PageRoute::popped, this, [self](const QVariant &result) {
        if (self && result.toBool())
            self->scheduleRebuild();
    });
}

void IacPage::openDetail(const std::shared_ptr<AllConvention> &scheme)
{
    Navigator *nav = Navigator::of(this);
    if (!nav || !scheme)
        return;
    PageRoute *route = nav->push(new IacDetailPage(*scheme));
    QPointer<IacPage> self(this);
    connect(route, &PageRoute::popped, this, [self](const QVariant &result) {
        if (self && result.toBool())
            self->scheduleRebuild();
    });
}
