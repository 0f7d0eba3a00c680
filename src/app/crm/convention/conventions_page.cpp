#include "crm/convention/conventions_page.h"

#include "common/app_theme.h"
#include "common/dazoz_format.h"
#include "common/platform_adaptive.h"
#include "crm/convention/convention_detail.h"
#include "crm/convention/create_convention.h"
#include "crm/crm_indexes.h"
#include "models/boxes.h"
#include "platform/log.h"
#include "ui/card_label.h"
#include "ui/navigator.h"
#include "ui/page_route.h"
#include "ui/search_debounce.h"
#include "ui/tap_frame.h"
#include "ui/virtual_card_grid.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QLabel *conventionsChip(const QString &label, const QString &colour, const QString &name, QWidget *parent)
{
    auto *chip = new QLabel(parent);
    chip->setObjectName(name);
    chip->setAlignment(Qt::AlignCenter);
    chip->setStyleSheet(QStringLiteral("background: white; border: 1px solid %1; border-radius: 10px; padding: 4px 12px; color: %1;")
                            .arg(colour));
    chip->setProperty("caption", label);
    return chip;
}

} // namespace

ConventionsPage::ConventionsPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ConventionsPage"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#ConventionsPage { background: #FAFAFA; }"));
    build();
    rebuild();
}

ConventionsPage::~ConventionsPage() = default;

void ConventionsPage::build()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("conventionsBar"));
    bar->setAttribute(Qt::WA_StyledBackground, true);
    const QColor primary = AppTheme::primaryColor();
    bar->setStyleSheet(QStringLiteral("#conventionsBar { background: %1; } QLabel { color: white; }"
                                      " QPushButton { color: white; background: transparent; border: none; font-size: 20px; padding: 4px 10px; }")
                           .arg(primary.name()));
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(16, 10, 10, 10);
    auto *title = new QLabel(QStringLiteral("Sessions"), bar);
    title->setStyleSheet(QStringLiteral("font-size: 19px; font-weight: bold;"));
    barLayout->addWidget(title);
    barLayout->addStretch(1);
    m_count = new QLabel(bar);
    m_count->setObjectName(QStringLiteral("sessionCount"));
    barLayout->addWidget(m_count);
    auto *refresh = new QPushButton(QStringLiteral("⟳"), bar);
    refresh->setObjectName(QStringLiteral("refreshButton"));
    refresh->setToolTip(QStringLiteral("Actualiser"));
    connect(refresh, &QPushButton::clicked, this, [this] { refreshData(); });
    barLayout->addWidget(refresh);
    auto *add = new QPushButton(QStringLiteral("+"), bar);
    add->setObjectName(QStringLiteral("addConventionButton"));
    add->setToolTip(QStringLiteral("Nouvelle session"));
    connect(add, &QPushButton::clicked, this, [this] { createNewConvention(); });
    barLayout->addWidget(add);
    root->addWidget(bar);

    auto *body = new QWidget(this);
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(16, 12, 16, 0);
    bodyLayout->setSpacing(10);
    auto *searchRow = new QHBoxLayout;
    m_search = new QLineEdit(body);
    m_search->setObjectName(QStringLiteral("searchField"));
    m_search->setPlaceholderText(QStringLiteral("Rechercher une session..."));
    m_search->setStyleSheet(QStringLiteral("QLineEdit { background: white; border: 1px solid #E0E0E0; border-radius: 10px; padding: 8px; }"));
    searchRow->addWidget(m_search, 1);
    m_clear = new QPushButton(QStringLiteral("✕"), body);
    m_clear->setObjectName(QStringLiteral("clearSearch"));
    m_clear->hide();
    connect(m_clear, &QPushButton::clicked, m_search, &QLineEdit::clear);
    searchRow->addWidget(m_clear);
    bodyLayout->addLayout(searchRow);
    SearchDebounce::attach(m_search, this, [this] { applySearch(); });

    auto *summary = new QHBoxLayout;
    auto *caption = new QLabel(QStringLiteral("Récapitulatif:"), body);
    caption->setStyleSheet(QStringLiteral("font-weight: bold; color: #424242;"));
    summary->addWidget(caption);
    m_ventes = conventionsChip(QStringLiteral("Ventes"), QStringLiteral("#1976D2"), QStringLiteral("totalVentes"), body);
    m_verse = conventionsChip(QStringLiteral("Versé"), QStringLiteral("#388E3C"), QStringLiteral("totalVerse"), body);
    m_reste = conventionsChip(QStringLiteral("Reste"), QStringLiteral("#F57C00"), QStringLiteral("totalReste"), body);
    summary->addWidget(m_ventes);
    summary->addWidget(m_verse);
    summary->addWidget(m_reste);
    summary->addStretch(1);
    bodyLayout->addLayout(summary);

    m_empty = new QWidget(body);
    m_empty->setObjectName(QStringLiteral("emptyState"));
    auto *emptyLayout = new QVBoxLayout(m_empty);
    emptyLayout->addStretch(1);
    auto *icon = new QLabel(QStringLiteral("◈"), m_empty);
    icon->setAlignment(Qt::AlignCenter);
    icon->setStyleSheet(QStringLiteral("font-size: 56px; color: #BDBDBD;"));
    emptyLayout->addWidget(icon);
    auto *none = new QLabel(QStringLiteral("Aucune session"), m_empty);
    none->setAlignment(Qt::AlignCenter);
    none->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: bold; color: #616161;"));
    emptyLayout->addWidget(none);
    auto *hint = new QLabel(QStringLiteral("Créez votre première session pour commencer"), m_empty);
    hint->setAlignment(Qt::AlignCenter);
    hint->setStyleSheet(QStringLiteral("color: #9E9E9E;"));
    emptyLayout->addWidget(hint);
    auto *create = new QPushButton(QStringLiteral("Créer une session"), m_empty);
    create->setObjectName(QStringLiteral("createFirstConvention"));
    create->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 10px; padding: 10px 18px; }")
                              .arg(primary.name()));
    connect(create, &QPushButton::clicked, this, [this] { createNewConvention(); });
    emptyLayout->addWidget(create, 0, Qt::AlignHCenter);
    emptyLayout->addStretch(2);
    bodyLayout->addWidget(m_empty, 1);

    m_list = new VirtualCardGrid([this](int index, QWidget *parent) { return buildConventionCard(index, parent); }, body);
    m_list->setObjectName(QStringLiteral("conventionList"));
    m_list->setShape(1, 10, 1.0, 78, 0);
    m_list->setFrameShape(QFrame::NoFrame);
    bodyLayout->addWidget(m_list, 1);
    root->addWidget(body, 1);
}

void ConventionsPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_count->setVisible(PlatformAdaptive::isDesktop(this));
}

void ConventionsPage::refreshData()
{
    ++m_refreshCount;
    rebuild();
}

QList<std::shared_ptr<AllConvention>> ConventionsPage::filterConventions(const QList<std::shared_ptr<AllConvention>> &list) const
{
    const QString query = m_search->text().toLower();
    if (query.isEmpty())
        return list;
    const CrmIndexes::UsersIndex &users = CrmIndexes::UsersIndex::instance();
    QList<std::shared_ptr<AllConvention>> out;
    for (const auto &c : list) {
        if (!c)
            continue;
        auto has = [&query](const std::optional<QString> &text) { return text && text->toLower().contains(query); };
        if (has(c->structure) || has(c->adresse) || has(c->telephone) || has(c->nomreferent) || has(c->dateconvention)) {
            out.append(c);
            continue;
        }
        if (!c->client || c->client->isEmpty())
            continue;
        if (const std::optional<StoreKey> key = users.firstByUid(*c->client))
            if (users.entry(*key)->nom.toLower().contains(query))
                out.append(c);
    }
    return out;
}

void ConventionsPage::rebuild()
{
    QList<std::shared_ptr<AllConvention>> all;
    if (auto box = Boxes::getConventions(); box.ok())
        all = box.value().values();
    else
        Log::write(QStringLiteral("Error calculating global totals: ") + box.errorString());
    // Conventions only: a record with a type is a payer scheme.
    QList<std::shared_ptr<AllConvention>> conventions;
    for (const auto &c : all) {
        if (c && (!c->type || c->type->isEmpty()))
            conventions.append(c);
    }
    m_index = ConventionIndex::load();
    m_totals = m_index.totalsOf(conventions);
    m_sorted = ConventionText::sortedNewestFirst(conventions);
    DazozFormat format;
    auto chipText = [&format](QLabel *chip, qint64 amount) {
        chip->setTextFormat(Qt::RichText);
        chip->setText(QStringLiteral("<span style='font-size:11px'>%1</span><br><b>%2</b>")
                          .arg(chip->property("caption").toString(), format(amount)));
    };
    chipText(m_ventes, m_totals.ventes);
    chipText(m_verse, m_totals.versements);
    chipText(m_reste, m_totals.reste());
    applySearch();
}

void ConventionsPage::applySearch()
{
    m_shown = filterConventions(m_sorted);
    m_clear->setVisible(!m_search->text().isEmpty());
    m_count->setText(QStringLiteral("%1 session%2").arg(m_shown.size()).arg(m_shown.size() >= 2 ? QStringLiteral("s") : QString()));
    m_empty->setVisible(m_shown.isEmpty());
    m_list->setVisible(!m_shown.isEmpty());
    m_list->setCount(int(m_shown.size()));
}

QWidget *ConventionsPage::buildConventionCard(int index, QWidget *parent)
{
    if (index < 0 || index >= m_shown.size())
        return new QWidget(parent);
    const std::shared_ptr<AllConvention> convention = m_shown[index];
    QPointer<ConventionsPage> self(this);
    auto *card = new TapFrame([self, convention] {
        if (self)
            self->openDetail(convention);
    }, parent);
    card->setObjectName(QStringLiteral("conventionCard_") + convention->convid.value_or(QString()));
    card->setCursor(Qt::PointingHandCursor);
    card->setStyleSheet(QStringLiteral("TapFrame { background: white; border-radius: 12px; border: 1px solid #EEEEEE; }"));
    auto *layout = new QHBoxLayout(card);
    layout->setContentsMargins(14, 8, 14, 8);
    auto *texts = new QVBoxLayout;
    auto *date = cardLabel(ConventionText::conventionDateText(convention->dateconvention),
                           QStringLiteral("font-size: 16px; font-weight: bold; color: #212121;"), card);
    date->setObjectName(QStringLiteral("cardDate"));
    texts->addWidget(date);
    texts->addWidget(cardLabel(QStringLiteral("▦ Session"), QStringLiteral("color: #757575;"), card));
    layout->addLayout(texts, 1);
    DazozFormat format;
    auto *total = richCardLabel(QStringLiteral("<span style='color:#9E9E9E; font-size:11px'>Total</span><br><b>%1</b>")
                                .arg(format(m_index.figuresOf(*convention).reste())),
                            QStringLiteral("font-size: 15px; color: #F57C00;"), card);
    total->setObjectName(QStringLiteral("cardTotal"));
    total->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(total);
    return card;
}

void ConventionsPage::createNewConvention()
{
    Navigator *nav = Navigator::of(this);
    if (!nav)
        return;
    PageRoute *route = nav->push(new CustomPageRoute(new CreateConvention));
    QPointer<ConventionsPage> self(this);
    connect(route, &PageRoute::popped, this, [self](const QVariant &result) {
        if (self && result.toBool())
            QTimer::singleShot(0, self, [self] { if (self) self->refreshData(); });
    });
}

void ConventionsPage::openDetail(const std::shared_ptr<AllConvention> &convention)
{
    Navigator *nav = Navigator::of(this);
    if (!nav || !convention)
        return;
    PageRoute *route = nav->push(new CustomPageRoute(new ConventionDetail(*convention)));
    QPointer<ConventionsPage> self(this);
    connect(route, &PageRoute::popped, this, [self] {
        if (self)
            QTimer::singleShot(0, self, [self] { if (self) self->refreshData(); });
    });
}
