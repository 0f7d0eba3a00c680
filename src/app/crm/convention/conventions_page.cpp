/*
 * Shows the conventions as a searchable list of cards, newest first, under chips with the overall
 * sales, payments and remainder. rebuild() reads the box, loads the figures and sorts the records;
 * applySearch() then narrows that sorted list into the one the card grid draws from. Cards are
 * built on request by index, using the figures kept from the last rebuild. Creating a convention
 * or returning from a detail page leads back through refreshData(), so totals and cards are
 * renewed together.
 */
#include "crm/convention/conventions_page.h"

#include "common/dazoz_format.h"
#include "crm/convention/convention_detail.h"
#include "crm/convention/convention_widgets.h"
#include "crm/convention/create_convention.h"
#include "crm/crm_indexes.h"
#include "models/boxes.h"
#include "platform/log.h"
#include "ui/card.h"
#include "ui/navigator.h"
#include "ui/page_route.h"
#include "ui/platform_adaptive.h"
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

// The chip starts without text and carries its caption as a property; rebuild() reads the caption
// back each time it writes the amount.
QLabel *conventionsChip(const QString &label, Style::Tone tone, const QString &name, QWidget *parent)
{
    QLabel *chip = Style::label(QString(), tone, 0, Style::Weight::Normal, parent);
    chip->setObjectName(name);
    chip->setAlignment(Qt::AlignCenter);
    Style::setSurface(chip, Style::Surface::Card);
    chip->setContentsMargins(12, 4, 12, 4);
    chip->setProperty("caption", label);
    return chip;
}

} // namespace

// build() must come first, because rebuild() writes into the chips, the search widgets and the
// grid that it creates.
ConventionsPage::ConventionsPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ConventionsPage"));
    Style::setSurface(this, Style::Surface::Page);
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
    Style::setSurface(bar, Style::Surface::Brand);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(16, 10, 10, 10);
    barLayout->addWidget(Style::label(QStringLiteral("Sessions"), Style::Tone::OnPrimary, 19, Style::Weight::Bold, bar));
    barLayout->addStretch(1);
    m_count = Style::label(QString(), Style::Tone::OnPrimary, 0, Style::Weight::Normal, bar);
    m_count->setObjectName(QStringLiteral("sessionCount"));
    barLayout->addWidget(m_count);
    QPushButton *refresh = conventionBarButton(QStringLiteral("⟳"), bar);
    refresh->setObjectName(QStringLiteral("refreshButton"));
    refresh->setToolTip(QStringLiteral("Actualiser"));
    connect(refresh, &QPushButton::clicked, this, [this] { refreshData(); });
    barLayout->addWidget(refresh);
    QPushButton *add = conventionBarButton(QStringLiteral("+"), bar);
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
    searchRow->addWidget(m_search, 1);
    m_clear = Style::button(QStringLiteral("✕"), Style::Button::Text, body);
    m_clear->setObjectName(QStringLiteral("clearSearch"));
    m_clear->hide();
    // Emptying the field is all this button does; applySearch() hides the button again once the
    // field is empty.
    connect(m_clear, &QPushButton::clicked, m_search, &QLineEdit::clear);
    searchRow->addWidget(m_clear);
    bodyLayout->addLayout(searchRow);
    // Typing runs applySearch() only, so the box and the figures are not loaded again for a
    // search.
    SearchDebounce::attach(m_search, this, [this] { applySearch(); });

    auto *summary = new QHBoxLayout;
    summary->addWidget(Style::label(QStringLiteral("Récapitulatif:"), Style::Tone::Text, 0, Style::Weight::Bold, body));
    m_ventes = conventionsChip(QStringLiteral("Ventes"), Style::Tone::Info, QStringLiteral("totalVentes"), body);
    m_verse = conventionsChip(QStringLiteral("Versé"), Style::Tone::Income, QStringLiteral("totalVerse"), body);
    m_reste = conventionsChip(QStringLiteral("Reste"), Style::Tone::Warning, QStringLiteral("totalReste"), body);
    summary->addWidget(m_ventes);
    summary->addWidget(m_verse);
    summary->addWidget(m_reste);
    summary->addStretch(1);
    bodyLayout->addLayout(summary);

    m_empty = new QWidget(body);
    m_empty->setObjectName(QStringLiteral("emptyState"));
    auto *emptyLayout = new QVBoxLayout(m_empty);
    emptyLayout->addStretch(1);
    QLabel *icon = Style::label(QStringLiteral("◈"), Style::Tone::Hint, 56, Style::Weight::Normal, m_empty);
    icon->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(icon);
    QLabel *none = Style::label(QStringLiteral("Aucune session"), Style::Tone::Secondary, 18, Style::Weight::Bold, m_empty);
    none->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(none);
    QLabel *hint = Style::label(QStringLiteral("Créez votre première session pour commencer"), Style::Tone::Hint, 0,
                                Style::Weight::Normal, m_empty);
    hint->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(hint);
    QPushButton *create = Style::button(QStringLiteral("Créer une session"), Style::Button::Primary, m_empty);
    create->setObjectName(QStringLiteral("createFirstConvention"));
    connect(create, &QPushButton::clicked, this, [this] { createNewConvention(); });
    emptyLayout->addWidget(create, 0, Qt::AlignHCenter);
    emptyLayout->addStretch(2);
    bodyLayout->addWidget(m_empty, 1);

    // The grid asks for a card by its position in m_shown, so that list and the count given to
    // setCount() must always change together.
    m_list = new VirtualCardGrid([this](int index, QWidget *parent) { return buildConventionCard(index, parent); }, body);
    m_list->setObjectName(QStringLiteral("conventionList"));
    m_list->setShape(1, 10, 1.0, 78, 0);
    m_list->setFrameShape(QFrame::NoFrame);
    // The list and the empty panel share the same stretch of the page; applySearch() shows one of
    // them at a time.
    bodyLayout->addWidget(m_list, 1);
    root->addWidget(body, 1);
}

void ConventionsPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Checked at each resize, so the session count comes and goes as the page passes between
    // desktop and other layouts.
    m_count->setVisible(PlatformAdaptive::isDesktop(this));
}

// The search text is left alone, so the reloaded list is filtered by the same query as before.
void ConventionsPage::refreshData()
{
    ++m_refreshCount;
    rebuild();
}

// Matches without regard to case and keeps the order of `list`, so results stay newest first. An
// empty query returns the list as it is.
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
        // A field that is not set never matches. The date is compared as stored, which may differ
        // from the text on the card.
        auto has = [&query](const std::optional<QString> &text) { return text && text->toLower().contains(query); };
        if (has(c->structure) || has(c->adresse) || has(c->telephone) || has(c->nomreferent) || has(c->dateconvention)) {
            out.append(c);
            continue;
        }
        // The client's name is looked up only when none of the convention's own fields match,
        // which spares the index a search. A convention without a client can match by its own
        // fields alone.
        if (!c->client || c->client->isEmpty())
            continue;
        if (const std::optional<StoreKey> key = users.firstByUid(*c->client))
            if (users.entry(*key)->nom.toLower().contains(query))
                out.append(c);
    }
    return out;
}

// The steps depend on each other: the figures are loaded before the totals, and the sorted list is
// stored before applySearch() filters it.
void ConventionsPage::rebuild()
{
    QList<std::shared_ptr<AllConvention>> all;
    // When the box cannot be read, the error is logged and the list stays empty, so the page shows
    // its empty panel instead of stopping.
    if (auto box = Boxes::getConventions(); box.ok())
        all = box.value().values();
    else
        Log::write(QStringLiteral("Error calculating global totals: ") + box.errorString());
    // Conventions only: a record with a type is a payer scheme.
    QList<std::shared_ptr<AllConvention>> conventions;
    for (const auto &c : all) {
        // An absent type and an empty one count the same. Null records are dropped here too, which
        // lets the cards use their convention without a check.
        if (c && (!c->type || c->type->isEmpty()))
            conventions.append(c);
    }
    // Kept as a member because each card asks it for its own figures later, when the grid builds
    // it.
    m_index = ConventionIndex::load();
    // Taken over all the conventions before any search, so the chips do not change while the user
    // types.
    m_totals = m_index.totalsOf(conventions);
    m_sorted = ConventionText::sortedNewestFirst(conventions);
    DazozFormat format;
    auto chipText = [&format](QLabel *chip, qint64 amount) {
        // The caption and the amount are one HTML text, so the format is set explicitly rather
        // than left to detection.
        chip->setTextFormat(Qt::RichText);
        chip->setText(QStringLiteral("<span style='font-size:11px'>%1</span><br><b>%2</b>")
                          .arg(chip->property("caption").toString(), format(amount)));
    };
    chipText(m_ventes, m_totals.ventes);
    chipText(m_verse, m_totals.versements);
    // The remainder stops at zero: sales of 10000 with 4000 paid leave 6000, and with 12000 paid
    // leave 0.
    chipText(m_reste, m_totals.reste());
    applySearch();
}

void ConventionsPage::applySearch()
{
    // Filters from the full sorted list, not from the last result, so shortening the query brings
    // conventions back. m_shown has to be replaced before setCount(), as the card builder reads
    // it.
    m_shown = filterConventions(m_sorted);
    m_clear->setVisible(!m_search->text().isEmpty());
    // The plural starts at two: "0 session", "1 session", "2 sessions".
    m_count->setText(QStringLiteral("%1 session%2").arg(m_shown.size()).arg(m_shown.size() >= 2 ? QStringLiteral("s") : QString()));
    m_empty->setVisible(m_shown.isEmpty());
    m_list->setVisible(!m_shown.isEmpty());
    m_list->setCount(int(m_shown.size()));
}

QWidget *ConventionsPage::buildConventionCard(int index, QWidget *parent)
{
    // An index outside the current list gives a blank widget, so a request that no longer fits
    // m_shown cannot read past its end.
    if (index < 0 || index >= m_shown.size())
        return new QWidget(parent);
    // The card holds its own shared pointer, so a click still opens the right convention after
    // m_shown has been replaced.
    const std::shared_ptr<AllConvention> convention = m_shown[index];
    // The click handler checks this guarded pointer, which turns null if the page is destroyed
    // before the card is clicked.
    QPointer<ConventionsPage> self(this);
    auto *card = new Card(parent, Style::Surface::Card, [self, convention] {
        if (self)
            self->openDetail(convention);
    });
    card->setObjectName(QStringLiteral("conventionCard_") + convention->convid.value_or(QString()));
    card->setCursor(Qt::PointingHandCursor);
    auto *layout = new QHBoxLayout(card);
    layout->setContentsMargins(14, 8, 14, 8);
    auto *texts = new QVBoxLayout;
    QLabel *date = Style::label(ConventionText::conventionDateText(convention->dateconvention), Style::Tone::Text, 16,
                                Style::Weight::Bold, card);
    date->setObjectName(QStringLiteral("cardDate"));
    texts->addWidget(date);
    texts->addWidget(Style::label(QStringLiteral("▦ Session"), Style::Tone::Secondary, 0, Style::Weight::Normal, card));
    layout->addLayout(texts, 1);
    DazozFormat format;
    // The amount is what remains to be paid on this convention, not its sales: 8000 sold with 3000
    // paid shows 5000.
    QWidget *total = conventionColumn({{QStringLiteral("Total"), Style::Tone::Hint, 11},
                                       {format(m_index.figuresOf(*convention).reste()), Style::Tone::Warning, 15, Style::Weight::Bold}},
                                      card, Qt::AlignRight | Qt::AlignVCenter);
    total->setObjectName(QStringLiteral("cardTotal"));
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
    // The page is reloaded only when the creation page closes with a true result; leaving it
    // otherwise changes nothing here.
    connect(route, &PageRoute::popped, this, [self](const QVariant &result) {
        // The delay of 0 lets the signal finish before the rebuild, which runs in a later pass of
        // the event loop. The page may be gone by then, so the pointer is checked again inside.
        if (self && result.toBool())
            QTimer::singleShot(0, self, [self] { if (self) self->refreshData(); });
    });
}

// Does nothing without a navigator or a convention.
void ConventionsPage::openDetail(const std::shared_ptr<AllConvention> &convention)
{
    Navigator *nav = Navigator::of(this);
    if (!nav || !convention)
        return;
    PageRoute *route = nav->push(new CustomPageRoute(new ConventionDetail(*convention)));
    QPointer<ConventionsPage> self(this);
    // Unlike after creation, the result is ignored and every return reloads the list, so changes
    // made from the detail page show in the cards and totals.
    connect(route, &PageRoute::popped, this, [self] {
        if (self)
            QTimer::singleShot(0, self, [self] { if (self) self->refreshData(); });
    });
}
