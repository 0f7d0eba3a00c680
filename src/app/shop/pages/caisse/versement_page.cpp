/*
 * Shows the deposits of one or two store boxes for a chosen period, with totals above the lists
 * and a floating button that opens the form for a new one. Each box is mirrored in memory with its
 * dates already parsed, and box events keep that mirror current. Drawing goes through rebuild():
 * it filters the mirrors by viewer, period and present time into member lists, then replaces the
 * cards, chips and lists built from them. A box event alone redraws nothing; a period change, the
 * loaded user context or a saved deposit does. Rows are made later, by index into those member
 * lists, so lists and widgets must be replaced together.
 */
#include "shop/pages/caisse/versement_page.h"

#include "common/dazoz_format.h"
#include "common/session/session.h"
#include "core/dates/clock.h"
#include "core/dates/dates.h"
#include "core/money/money.h"
#include "models/boxes.h"
#include "models/store/box.h"
#include "platform/preferences.h"
#include "shop/pages/caisse/caisse_widgets.h"
#include "shop/pages/caisse/versement_modals.h"
#include "ui/app_theme.h"
#include "ui/navigator.h"
#include "ui/still_shown.h"
#include "ui/virtual_card_grid.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace {

// The sign is written apart so that the formatter gets the amount without it: -500 becomes "-",
// then 500 formatted, then " F".
QString versementMoney(qint64 amount)
{
    DazozFormat format;
    return (amount < 0 ? QStringLiteral("-") : QString()) + format(amount < 0 ? -amount : amount) + QStringLiteral(" F");
}

// An absent or unreadable date gives an empty string, so the row is still drawn, with nothing
// where the date would be.
QString versementDate(const std::optional<QString> &text)
{
    const std::optional<QDateTime> when = Dates::read(text.value_or(QString()));
    return when ? when->toString(QStringLiteral("dd/MM/yyyy HH:mm")) : QString();
}

// A box that could not be had counts as an empty one: the caller gets no records and no error.
template <class T>
QList<std::shared_ptr<T>> versementAll(StoreResult<TypedBox<T>> box)
{
    return box.ok() ? box.value().values() : QList<std::shared_ptr<T>>();
}

QColor versementTeal()
{
    return AppTheme::hue(Hue::Teal);
}

QColor versementBlue()
{
    return AppTheme::hue(Hue::Blue);
}

// Returns a card without a parent, so the caller must give it one or delete it. rowHeight()
// measures a sample from this same function, so a change of layout here reaches the common row
// height too.
QWidget *versementRow(const QString &glyph, const QColor &colour, const QString &amount, const QString &recipient,
                      const QString &details)
{
    QFrame *card = CaisseWidgets::card(nullptr, QStringLiteral("versementRow"));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(12, 8, 12, 8);
    row->addWidget(CaisseWidgets::disc(glyph, colour, colour, 0.12, 36, 18, card));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(CaisseWidgets::text(amount, Style::Tone::Text, card, 15, Style::Weight::Bold,
                                         QStringLiteral("versementAmount")));
    // No label is made for an empty recipient, as for bank deposits; otherwise the row would show
    // a bare "À: ".
    if (!recipient.isEmpty())
        texts->addWidget(CaisseWidgets::text(QStringLiteral("À: ") + recipient, Style::Tone::Accent, card, 0,
                                             Style::Weight::Normal, QStringLiteral("versementRecipient")));
    QLabel *detail = CaisseWidgets::text(details, Style::Tone::Secondary, card, 12, Style::Weight::Normal,
                                         QStringLiteral("versementDetail"));
    detail->setWordWrap(true);
    texts->addWidget(detail);
    row->addLayout(texts, 1);
    row->addWidget(CaisseWidgets::text(QStringLiteral("›"), Style::Tone::Hint, card, 18));
    return card;
}

QWidget *versementEmpty(const QString &glyph, const QString &text, const QString &name)
{
    auto *empty = new QWidget;
    empty->setObjectName(name);
    auto *v = new QVBoxLayout(empty);
    v->addStretch(1);
    QLabel *icon = CaisseWidgets::text(glyph, Style::Tone::Hint, empty, 48);
    icon->setAlignment(Qt::AlignCenter);
    v->addWidget(icon);
    QLabel *label = CaisseWidgets::text(text, Style::Tone::Hint, empty, 15, Style::Weight::Normal,
                                        QStringLiteral("versementEmptyText"));
    label->setAlignment(Qt::AlignCenter);
    v->addWidget(label);
    // With stretch 1 above and 2 below, the spare height is split one third to two thirds, which
    // puts the message above the middle.
    v->addStretch(2);
    return empty;
}

// The rows as they scroll into view; room at the end for the add button.
QWidget *versementList(std::function<QWidget *(int)> makeRow, int count, int rowHeight)
{
    auto *list = new VirtualCardGrid([makeRow = std::move(makeRow)](int index, QWidget *parent) {
        QWidget *row = makeRow(index);
        // makeRow returns a row without a parent; this hands it to the parent the grid supplies,
        // which then owns it.
        row->setParent(parent);
        return row;
    });
    list->setObjectName(QStringLiteral("versementList"));
    list->setShape(1, 6, 1.0, rowHeight, 0);
    list->setCount(count);
    auto *holder = new QWidget;
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 70);
    column->addWidget(list);
    return holder;
}

} // namespace

// The deposits of one box with their dates read once, in box order, kept
// current by the box's change events; the period filter reads them only.
template <class T>
class VersementDatedBox
{
public:
    // If the box is not ok, nothing is read or connected and this object stays empty for its whole
    // life. The change handler captures this, so the object must keep its address: hold it by
    // pointer, never copy or move it.
    explicit VersementDatedBox(StoreResult<TypedBox<T>> box)
    {
        if (!box.ok())
            return;
        for (const auto &[key, record] : box.value().toMap())
            take(key, record);
        m_link = QObject::connect(box.value().box(), &Box::changed,
                                  [this](const StoreKey &key, const StoreValue &value, bool deleted) {
                                      // The old entry goes first in every case. A deleted record,
                                      // or one that is no longer a T, thus disappears, and a
                                      // changed one comes back with its date read again.
                                      m_records.erase(key);
                                      if (!deleted)
                                          take(key, std::dynamic_pointer_cast<T>(value.toRecord()));
                                  });
    }
    // The connection has no receiver object to end it, so it must be cut here, or a later change
    // would call into a destroyed object. When the box was not ok the link is empty and
    // disconnecting it does nothing.
    ~VersementDatedBox() { QObject::disconnect(m_link); }

    // As VersementRules::filtered over the box.
    QList<std::shared_ptr<T>> filtered(const VersementRules::Viewer &viewer, int period, const QDateTime &now) const
    {
        // These point into m_records, which spares copying while sorting. They hold because
        // nothing changes the map before the result is built.
        std::vector<const Dated *> kept;
        for (const auto &[key, dated] : m_records) {
            // The date is tested first because inPeriod() dereferences it. A record without a
            // readable date is therefore left out of every period, and out of the totals too.
            if (dated.when && VersementRules::isVisibleTo(viewer, dated.record->auteur)
                && VersementRules::inPeriod(*dated.when, period, now))
                kept.push_back(&dated);
        }
        // Newest first. The stable sort leaves deposits of the same moment in the key order of the
        // map, so they do not swap places between two redraws.
        std::stable_sort(kept.begin(), kept.end(), [](const Dated *a, const Dated *b) { return *a->when > *b->when; });
        QList<std::shared_ptr<T>> out;
        out.reserve(qsizetype(kept.size()));
        for (const Dated *d : kept)
            out.append(d->record);
        return out;
    }

private:
    // An empty `when` means the date was absent or unreadable. `record` is never null, since
    // take() refuses null, so filtered() uses it unchecked.
    struct Dated {
        std::optional<QDateTime> when;
        std::shared_ptr<T> record;
    };
    void take(const StoreKey &key, const std::shared_ptr<T> &record)
    {
        if (!record)
            return;
        const QString text = record->date.value_or(QString());
        // Assigning by key replaces an earlier entry instead of adding a second. The date is
        // parsed only here, so a record altered in place without a change event would keep its old
        // one.
        m_records[key] = {text.isEmpty() ? std::nullopt : Dates::read(text), record};
    }

    std::map<StoreKey, Dated> m_records;
    QMetaObject::Connection m_link;
};

// Defined here because destroying the dated boxes needs their full type, which exists only in this
// file.
VersementPage::~VersementPage() = default;

// With recetteOnly, the bank box, tabs and bank holder are never made, and other methods test
// those pointers or the flag before using them. The dated boxes, holders and add button must all
// exist before rebuild() is called below, as it uses them unchecked.
VersementPage::VersementPage(bool recetteOnly, QWidget *parent) : QWidget(parent), m_recetteOnly(recetteOnly)
{
    m_recetteBox = std::make_unique<VersementDatedBox<VersementRecette>>(Boxes::getVersementRecettes());
    if (!recetteOnly)
        m_banqueBox = std::make_unique<VersementDatedBox<VersementBanque>>(Boxes::getVersementBanques());
    setObjectName(QStringLiteral("VersementPage"));
    Style::setSurface(this, Style::Surface::Page);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    CaisseWidgets::appBar(this, root, QStringLiteral("Versements"), QStringLiteral("versementTitle"), Style::Tone::Text);

    if (!m_recetteOnly) {
        m_tabs = CaisseWidgets::tabBar(this, QStringLiteral("versementTabs"),
                                       {QStringLiteral("☷ Versement recette"), QStringLiteral("▥ Versement banque")});
        root->addWidget(m_tabs);
    }

    m_synthesis = new QWidget(this);
    // Giving the widget to the constructor installs the layout on it, so no pointer is kept:
    // rebuild() finds it through layout() and changes only what it holds.
    new QVBoxLayout(m_synthesis);
    m_synthesis->layout()->setContentsMargins(0, 0, 0, 0);
    root->addWidget(m_synthesis);
    m_periods = new QWidget(this);
    new QVBoxLayout(m_periods);
    m_periods->layout()->setContentsMargins(0, 0, 0, 0);
    root->addWidget(m_periods);

    m_stack = new QStackedWidget(this);
    m_recetteHolder = new QWidget(m_stack);
    new QVBoxLayout(m_recetteHolder);
    m_recetteHolder->layout()->setContentsMargins(12, 4, 12, 0);
    m_stack->addWidget(m_recetteHolder);
    if (!m_recetteOnly) {
        m_banqueHolder = new QWidget(m_stack);
        new QVBoxLayout(m_banqueHolder);
        m_banqueHolder->layout()->setContentsMargins(12, 4, 12, 0);
        m_stack->addWidget(m_banqueHolder);
        // Both lists stay made; only the button follows the tab.
        connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) {
            m_stack->setCurrentIndex(index);
            m_add->setText(index == 1 ? QStringLiteral("+  Ajouter versement banque")
                                      : QStringLiteral("+  Ajouter versement recette"));
            // The two labels differ in width, so the button must be measured and moved again to
            // keep its right edge in place.
            placeAddButton();
        });
    }
    root->addWidget(m_stack, 1);

    // The button is a child of the page but in no layout, so it can float over the lists;
    // placeAddButton() alone positions it. Its text stays empty until rebuild() sets it.
    m_add = Style::button(QString(), Style::Button::Primary, this);
    m_add->setObjectName(QStringLiteral("addVersementButton"));
    connect(m_add, &QPushButton::clicked, this, &VersementPage::showAddDialog);

    // The preferences arrive after the first drawing, as they always have:
    // until then the lists keep nothing.
    rebuild();
    QPointer<VersementPage> self(this);
    // A zero delay runs this once control is back in the event loop, after the constructor has
    // finished.
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->loadUserContext();
    });
}

void VersementPage::loadUserContext()
{
    Preferences &prefs = Preferences::instance();
    m_role = CurrentSession::role(prefs);
    m_uid = CurrentSession::uid(prefs);
    m_token = CurrentSession::token(prefs);
    // The identity is stored even when the page is not shown; only the drawing is skipped, and the
    // next rebuild() uses the new values.
    if (StillShown::isShown(this))
        rebuild();
}

VersementRules::Viewer VersementPage::viewer() const
{
    return {m_role, m_uid, m_token};
}

void VersementPage::setSelectedPeriod(int period)
{
    // Keeps the period within the four chips: -1 becomes 0 and 7 becomes 3.
    m_selectedPeriod = std::clamp(period, 0, 3);
    rebuild();
}

int VersementPage::currentTab() const
{
    // Without a tab bar the answer is 0, the recette tab, so callers need no test of their own.
    return m_tabs ? m_tabs->currentIndex() : 0;
}

QList<std::shared_ptr<VersementRecette>> VersementPage::filteredVersementsRecette() const
{
    return m_recetteBox->filtered(viewer(), m_selectedPeriod, Clock::now());
}

QList<std::shared_ptr<VersementBanque>> VersementPage::filteredVersementsBanque() const
{
    // A recette-only page keeps no dated bank box, so this reads the whole store box and filters
    // it on each call. The result follows the same rules but costs more.
    if (!m_banqueBox)
        return VersementRules::filtered(versementAll(Boxes::getVersementBanques()), viewer(), m_selectedPeriod,
                                        Clock::now());
    return m_banqueBox->filtered(viewer(), m_selectedPeriod, Clock::now());
}

namespace {
template <class T>
qint64 versementTotal(const QList<std::shared_ptr<T>> &records)
{
    qint64 total = 0;
    for (const auto &r : records)
        total += Money::readWholeOr0(r->montant.value_or(QString()), QStringLiteral("[Versements]"));
    return total;
}
} // namespace

qint64 VersementPage::totalVersementsRecette() const
{
    // Filters afresh at the present time, so near the edge of a period it can differ from the card
    // on screen, which sums the list kept by the last rebuild().
    return versementTotal(filteredVersementsRecette());
}

qint64 VersementPage::totalVersementsBanque() const
{
    return versementTotal(filteredVersementsBanque());
}

void VersementPage::refresh()
{
    // A page that is not shown skips the redraw and nothing is queued, so its widgets stay as they
    // were until something else calls rebuild().
    if (StillShown::isShown(this))
        rebuild();
}

void VersementPage::rebuild()
{
    // The lists come first because the cards sum them and the tabs count them. The old grids still
    // index into these members, so they must be cleared within this same call.
    m_recettes = filteredVersementsRecette();
    if (m_banqueHolder)
        m_banques = filteredVersementsBanque();
    CaisseWidgets::clear(m_synthesis);
    m_synthesis->layout()->addWidget(buildSynthesis());
    CaisseWidgets::clear(m_periods);
    m_periods->layout()->addWidget(buildPeriodSelector());
    CaisseWidgets::clear(m_recetteHolder);
    m_recetteHolder->layout()->addWidget(buildRecetteTab());
    if (m_banqueHolder) {
        CaisseWidgets::clear(m_banqueHolder);
        m_banqueHolder->layout()->addWidget(buildBanqueTab());
    }
    const bool banque = !m_recetteOnly && currentTab() == 1;
    m_add->setText(banque ? QStringLiteral("+  Ajouter versement banque") : QStringLiteral("+  Ajouter versement recette"));
    placeAddButton();
}

void VersementPage::placeAddButton()
{
    // The size must be settled before the move, since the position depends on it: on a page 400
    // wide, a button 180 wide goes to x = 400 - 180 - 20 = 200. Raising it keeps it above the
    // stack, which covers the same corner.
    m_add->adjustSize();
    m_add->move(width() - m_add->width() - 20, height() - m_add->height() - 20);
    m_add->raise();
}

void VersementPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeAddButton();
}

QWidget *VersementPage::buildSynthesis()
{
    auto *band = new QWidget;
    auto *row = new QHBoxLayout(band);
    row->setContentsMargins(12, 10, 12, 4);
    row->setSpacing(8);
    // The colour is taken as a Tint so that one builder accepts both the fixed hues and the accent
    // role.
    auto card = [band](const QString &title, qint64 amount, const QString &glyph, const Tint &colour, const QString &name) {
        auto *box = new TintFrame(band);
        box->setObjectName(QStringLiteral("synthesisCard"));
        box->setFill(ColorRole::Surface);
        box->setBorder(colour, 0.3);
        auto *v = new QVBoxLayout(box);
        v->setContentsMargins(10, 8, 10, 8);
        auto *top = new QHBoxLayout;
        auto *icon = new TintBadge(glyph, colour, TintBadge::Ground::None, box);
        icon->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        Style::setFont(icon, 16);
        top->addWidget(icon);
        QLabel *heading = CaisseWidgets::text(title, Style::Tone::Secondary, box, 12);
        heading->setWordWrap(true);
        top->addWidget(heading, 1);
        v->addLayout(top);
        auto *value = new TintBadge(versementMoney(amount), colour, TintBadge::Ground::None, box);
        value->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        Style::setFont(value, 17, Style::Weight::Bold);
        value->setObjectName(name);
        v->addWidget(value);
        return box;
    };
    // Sums the list already filtered by rebuild() rather than filtering again, so the card and the
    // rows below it agree.
    const qint64 recette = versementTotal(m_recettes);
    row->addWidget(card(QStringLiteral("Versement recette"), recette, QStringLiteral("☷"), versementTeal(),
                        QStringLiteral("totalRecette")),
                   1);
    if (!m_recetteOnly) {
        const qint64 banque = versementTotal(m_banques);
        row->addWidget(card(QStringLiteral("Versement banque"), banque, QStringLiteral("▥"), versementBlue(),
                            QStringLiteral("totalBanque")),
                       1);
        // Made only beside the bank card, from the two sums just shown: 5000 and 2000 give 7000.
        // On a recette-only page it would merely repeat the first card.
        row->addWidget(card(QStringLiteral("Total"), recette + banque, QStringLiteral("Σ"), ColorRole::Accent,
                            QStringLiteral("totalVersements")),
                       1);
    }
    return band;
}

QWidget *VersementPage::buildPeriodSelector()
{
    auto *chips = new QWidget;
    auto *row = new QHBoxLayout(chips);
    row->setContentsMargins(12, 4, 12, 6);
    row->setSpacing(6);
    for (int period = 0; period < 4; ++period) {
        auto *chip = Style::button(VersementRules::periodChipLabel(period),
                                   period == m_selectedPeriod ? Style::Button::Primary : Style::Button::Subtle, chips);
        chip->setObjectName(QStringLiteral("periodChip%1").arg(period));
        chip->setCheckable(true);
        chip->setChecked(period == m_selectedPeriod);
        // The click ends in rebuild(), which replaces the whole row, this chip included. The new
        // selection therefore shows through the checked state and style of the fresh chips.
        connect(chip, &QPushButton::clicked, this, [this, period] { setSelectedPeriod(period); });
        row->addWidget(chip, 1);
    }
    return chips;
}

QWidget *VersementPage::buildRecetteTab()
{
    if (m_recettes.isEmpty())
        return versementEmpty(QStringLiteral("☷"),
                              QStringLiteral("Aucun versement recette pour ") + VersementRules::periodLabel(m_selectedPeriod),
                              QStringLiteral("emptyRecette"));
    // The grid asks for rows as they are needed, after this returns, so the lambda reads
    // m_recettes at that moment. The count given here must match that list.
    return versementList([this](int index) { return buildRecetteRow(index); }, int(m_recettes.size()), rowHeight());
}

QWidget *VersementPage::buildBanqueTab()
{
    if (m_banques.isEmpty())
        return versementEmpty(QStringLiteral("▥"),
                              QStringLiteral("Aucun versement banque pour ") + VersementRules::periodLabel(m_selectedPeriod),
                              QStringLiteral("emptyBanque"));
    return versementList([this](int index) { return buildBanqueRow(index); }, int(m_banques.size()), rowHeight());
}

int VersementPage::rowHeight()
{
    // Every row takes the height of one with a recipient and two lines of details.
    if (m_rowHeight == 0) {
        std::unique_ptr<QWidget> sample(versementRow(QStringLiteral("☷"), versementTeal(), QStringLiteral("0 F"),
                                                     QStringLiteral("x"), QStringLiteral("x\nx")));
        // Styles and fonts are applied on polishing, which normally waits until a widget is shown.
        // The sample never is, so without this its size hint could be taken with the wrong fonts.
        sample->ensurePolished();
        m_rowHeight = sample->sizeHint().height();
    }
    return m_rowHeight;
}

QWidget *VersementPage::buildRecetteRow(int index)
{
    const auto &r = m_recettes.at(index);
    const QString motif = r->motif.value_or(QString());
    const QString clean = VersementRules::cleanMotif(motif);
    QString details = r->mode.value_or(QString());
    if (!clean.isEmpty())
        details += QStringLiteral(" • ") + clean;
    // The line break is added even when the date comes out empty, so the details have two lines,
    // as in the measured sample. With mode "Espèces" and cleaned motif "Solde", the first line
    // reads "Espèces • Solde".
    details += u'\n' + versementDate(r->date);
    return versementRow(
        QStringLiteral("☷"), versementTeal(),
        versementMoney(Money::readWholeOr0(r->montant.value_or(QString()), QStringLiteral("[Versements]"))),
        VersementRules::recipientOf(motif), details);
}

QWidget *VersementPage::buildBanqueRow(int index)
{
    const auto &r = m_banques.at(index);
    QString details = r->mode.value_or(QString());
    const QString motif = r->motif.value_or(QString());
    // Unlike in a recette row, the motif is shown as stored and no recipient is sought in it.
    if (!motif.isEmpty())
        details += QStringLiteral(" • ") + motif;
    details += u'\n' + versementDate(r->date);
    return versementRow(
        QStringLiteral("▥"), versementBlue(),
        versementMoney(Money::readWholeOr0(r->montant.value_or(QString()), QStringLiteral("[Versements]"))), QString(),
        details);
}

void VersementPage::showAddDialog()
{
    QPointer<VersementPage> self(this);
    // The form keeps this callback and may call it after the page is gone; the guarded pointer
    // then makes it do nothing.
    auto saved = [self] {
        if (self)
            self->refresh();
    };
    // The form follows the tab in view, as the button's label does; a recette-only page opens the
    // recette form.
    if (!m_recetteOnly && currentTab() == 1)
        VersementBanqueModal::show(this, saved);
    else
        VersementRecetteModal::show(this, saved);
}
