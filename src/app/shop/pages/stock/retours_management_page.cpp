/*
 * Lists product returns as cards that unfold in place, filtered by three tabs or, in the hub form,
 * shown whole without tabs. loadRetours() reads the returns and their lines into memory, then
 * rebuild() filters them into m_shown, the list by which the grid's card, height and toggle code
 * find a return from its index. Closed cards share one measured height, while toggleDetails()
 * measures an opened card once it has been made again. What is open is kept by return id rather
 * than by position, because positions shift with the tab and with each load.
 */
#include "shop/pages/stock/retours_management_page.h"

#include "models/boxes.h"
#include "platform/log.h"
#include "shop/pages/locations/location_widgets.h"
#include "ui/app_theme.h"
#include "ui/platform_adaptive.h"
#include "ui/tap_frame.h"
#include "ui/virtual_card_grid.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QVBoxLayout>

namespace {

using LocationWidgets::TextLook;

QLabel *retourLabel(const QString &text, const LocationWidgets::TextLook &look, QWidget *parent)
{
    return LocationWidgets::text(text, look, parent);
}

// The dots are added whatever the length: "1234567890" gives "12345678..." and "abc" gives
// "abc...".
QString retourShort(const QString &text)
{
    return (text.size() > 8 ? text.left(8) : text) + QStringLiteral("...");
}

} // namespace

// The public form is the page with tabs; the hub form comes from hubList().
RetoursManagementPage::RetoursManagementPage(QWidget *parent) : RetoursManagementPage(false, parent) {}

// Same page with the flag set: no tabs, no "XOF" after a return's total, and details without the
// list of returned articles.
RetoursManagementPage *RetoursManagementPage::hubList(QWidget *parent)
{
    return new RetoursManagementPage(true, parent);
}

QString RetoursManagementPage::shortId(const QString &id)
{
    return QStringLiteral("Retour #") + retourShort(id);
}

// m_hub is set ahead of the body, which needs it to decide on the tabs. The loading comes last
// because it ends in rebuild(), which uses the grid and both labels of the empty panel.
RetoursManagementPage::RetoursManagementPage(bool hub, QWidget *parent) : QWidget(parent), m_hub(hub)
{
    setObjectName(QStringLiteral("RetoursManagementPage"));
    Style::setSurface(this, Style::Surface::Page);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    // Read once and captured by the card maker, so the cards keep the layout chosen when the page
    // was built.
    const bool desktop = PlatformAdaptive::isDesktop(this);
    auto bar = LocationWidgets::appBar(this, QStringLiteral("↶"), QStringLiteral("Gestion des Retours"), desktop ? 18 : 15);
    auto *refresh = LocationWidgets::appBarAction(QStringLiteral("⟳"), QStringLiteral("Actualiser"), QStringLiteral("refreshButton"), bar.bar);
    bar.layout->addWidget(refresh);
    connect(refresh, &QPushButton::clicked, this, &RetoursManagementPage::loadRetours);
    v->addWidget(bar.bar);
    if (!m_hub) {
        m_tabs = new QTabBar(this);
        m_tabs->setObjectName(QStringLiteral("tabBar"));
        m_tabs->addTab(QStringLiteral("Tous"));
        m_tabs->addTab(QStringLiteral("Endommagés"));
        m_tabs->addTab(QStringLiteral("Non endommagés"));
        m_tabs->setExpanding(true);
        // Connected after the tabs are added: QTabBar emits currentChanged when its first tab goes
        // in, and that would call rebuild() before the grid exists.
        connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) {
            m_tab = index;
            rebuild();
        });
        v->addWidget(m_tabs);
    }
    const int side = int(PlatformAdaptive::horizontalPadding(this));
    // An index outside m_shown gives a plain empty widget, so the grid never gets a null pointer.
    m_grid = new VirtualCardGrid([this, desktop](int index, QWidget *parent) {
        const auto r = m_shown.value(index);
        return r ? buildRetourCard(*r, desktop, parent) : new QWidget(parent);
    }, this);
    m_grid->setObjectName(QStringLiteral("retourList"));
    m_grid->setShape(1, desktop ? 12 : 8, 1.0, 0, side);
    // The height is looked up by id, so it follows a return to its new position. A return that is
    // open but not yet measured takes the closed height, as happens for a moment within
    // toggleDetails().
    m_grid->setItemHeights([this](int index) {
        const auto r = m_shown.value(index);
        const QString id = r ? r->retourId.value_or(QString()) : QString();
        return m_open.contains(id) ? m_openHeights.value(id, m_closedHeight) : m_closedHeight;
    });
    v->addWidget(m_grid, 1);
    m_empty = new QWidget(this);
    auto *ev = new QVBoxLayout(m_empty);
    ev->setContentsMargins(side, 60, side, side);
    m_emptyIcon = retourLabel(QString(), TextLook{Style::Tone::Hint, 53}, m_empty);
    m_emptyIcon->setAlignment(Qt::AlignCenter);
    m_emptyText = retourLabel(QString(), TextLook{Style::Tone::Hint, 16}, m_empty);
    m_emptyText->setObjectName(QStringLiteral("emptyText"));
    m_emptyText->setAlignment(Qt::AlignCenter);
    ev->addWidget(m_emptyIcon);
    ev->addWidget(m_emptyText);
    ev->addStretch(1);
    m_empty->hide();
    // Shares its place with the grid; rebuild() shows one of the two.
    v->addWidget(m_empty, 1);
    loadRetours();
}

// Reads everything again from storage, at the start and on "Actualiser". If the lines can't be
// read, the returns are still listed, each with "0 article", and only the log tells of it.
void RetoursManagementPage::loadRetours()
{
    m_loading = true;
    m_retours = m_service.getAllRetours();
    // The returned lines by return, read once per load rather than once per card.
    m_items.clear();
    if (auto box = Boxes::getRetourItems(); box.ok()) {
        // Null lines are dropped here, which lets buildRetourCard() use each item without testing
        // it. Lines without a return id gather under the empty text.
        for (const auto &item : box.value().values())
            if (item)
                m_items[item->retourId.value_or(QString())] << item;
    } else {
        Log::write(QStringLiteral("⚠️ Erreur lors de la récupération des items de retour: ") + box.errorString());
    }
    m_openHeights.clear();
    m_loading = false;
    rebuild();
}

// Goes through the tab bar, whose signal sets m_tab and rebuilds the list; asking for the current
// tab therefore changes nothing. The hub form has no bar, so the call has no effect there.
void RetoursManagementPage::setTab(int index)
{
    if (m_tabs)
        m_tabs->setCurrentIndex(index);
}

// Tab 0 and the hub form give the loaded list as it is, null entries included, which rebuild()
// removes.
QList<std::shared_ptr<AllRetour>> RetoursManagementPage::filteredRetours() const
{
    if (m_hub || m_tab == 0)
        return m_retours;
    // Tab 1 asks for damaged returns and tab 2 for the others; tab 0 has already returned above.
    const RetourType wanted = m_tab == 1 ? RetourType::ENDOMMAGE : RetourType::NON_ENDOMMAGE;
    QList<std::shared_ptr<AllRetour>> out;
    for (const auto &r : m_retours)
        if (r && r->type() == wanted)
            out << r;
    return out;
}

// Keeps null entries out of m_shown, which the tap handler and the measuring below rely on when
// they dereference its elements.
void RetoursManagementPage::rebuild()
{
    m_shown.clear();
    for (const auto &r : filteredRetours())
        if (r)
            m_shown << r;
    // An empty list sets the panel's texts. Otherwise the first list with a return in it measures
    // one card, without a parent, while nothing can have been opened yet, so the sample is closed.
    // The floor of 40 also makes the height non-zero, which keeps the measuring from being done
    // again.
    if (m_shown.isEmpty()) {
        const int tab = m_hub ? 0 : m_tab;
        m_emptyIcon->setText(tab == 1 ? QStringLiteral("⚠") : tab == 2 ? QStringLiteral("✔") : QStringLiteral("↶"));
        m_emptyText->setText(tab == 1   ? QStringLiteral("Aucun retour endommagé")
                             : tab == 2 ? QStringLiteral("Aucun retour non endommagé")
                                        : QStringLiteral("Aucun retour enregistré"));
    } else if (m_closedHeight == 0) {
        // Every closed card has the height of this one.
        m_closedHeight = std::max(40, VirtualCardGrid::measuredHeight(buildRetourCard(*m_shown.first(), PlatformAdaptive::isDesktop(this), nullptr)));
    }
    m_empty->setVisible(m_shown.isEmpty());
    m_grid->setVisible(!m_shown.isEmpty());
    // Comes after m_shown and the closed height are set, since the grid asks for both through its
    // callbacks.
    m_grid->setCount(int(m_shown.size()));
}

// The order matters: the open state is flipped first because the new card is built from it, then
// the card is remade, measured, and only then are the heights and the scrolling brought up to
// date.
void RetoursManagementPage::toggleDetails(int index)
{
    const auto r = m_shown.value(index);
    if (!r)
        return;
    const QString id = r->retourId.value_or(QString());
    const bool open = !m_open.contains(id);
    if (open)
        m_open.insert(id);
    else
        m_open.remove(id);
    // The card is made again with or without its details, then measured.
    m_grid->refresh([index](int i) { return i == index; });
    // Only a card on screen can be measured, so without one the closed height goes on serving.
    // Closing leaves the old measure in the hash, where it isn't read because m_open is tested
    // first. The closed height is the least an open card can get.
    if (QWidget *card = m_grid->visibleCards().value(index); card && open)
        m_openHeights.insert(id, std::max(m_closedHeight, VirtualCardGrid::heightAskedBy(card)));
    // Called once the new measure is stored, as the grid reads the heights back through the
    // callback set in the constructor.
    m_grid->itemHeightsChanged();
    // Last, so that the position is worked out with the new heights; closing a card doesn't
    // scroll.
    if (open)
        m_grid->scrollToItem(index);
}

// Builds the card from the return, its loaded lines and whether its id is in m_open. It changes no
// state of the page, which is why rebuild() can call it just to measure a card.
QWidget *RetoursManagementPage::buildRetourCard(const AllRetour &retour, bool desktop, QWidget *parent)
{
    const bool damaged = retour.type() == RetourType::ENDOMMAGE;
    const QColor theme = damaged ? AppTheme::hue(Hue::Red, 600) : AppTheme::hue(Hue::Orange, 600);
    const QString retourId = retour.retourId.value_or(QString());
    // A return without lines has no entry and gives an empty list, hence "0 article" and no
    // article section.
    const auto items = m_items.value(retourId);

    auto *card = LocationWidgets::card(QStringLiteral("retourCard"), parent);
    card->setProperty("retourId", retour.retourId.value_or(QString()));
    auto *cv = new QVBoxLayout(card);
    cv->setContentsMargins(12, 10, 12, 10);
    auto *head = new TapFrame({}, card);
    head->setObjectName(QStringLiteral("retourHeader"));
    auto *hh = new QHBoxLayout(head);
    hh->setContentsMargins(0, 0, 0, 0);
    auto *glyph = new QLabel(damaged ? QStringLiteral("⚠") : QStringLiteral("✔"), head);
    Style::setTint(glyph, theme, 0);
    Style::setFont(glyph, 24);
    hh->addWidget(glyph);
    auto *text = new QVBoxLayout;
    auto *title = retourLabel(shortId(retour.retourId.value_or(QString())),
                              TextLook{Style::Tone::Text, desktop ? 17 : 15, Style::Weight::Bold}, head);
    title->setObjectName(QStringLiteral("retourTitle"));
    text->addWidget(title);
    auto *sale = retourLabel(QStringLiteral("Vente: ") + retourShort(retour.vid.value_or(QString())), TextLook{Style::Tone::Secondary}, head);
    sale->setObjectName(QStringLiteral("retourSale"));
    text->addWidget(sale);
    auto *labels = new QHBoxLayout;
    auto *kind = LocationWidgets::badge(damaged ? QStringLiteral("Endommagé") : QStringLiteral("Non endommagé"), theme, head);
    kind->setObjectName(QStringLiteral("retourKind"));
    labels->addWidget(kind);
    // Only the exact text "1" counts as treated; any other value, or none, shows "En attente".
    const bool done = retour.statut == QStringLiteral("1");
    auto *state = LocationWidgets::badge(done ? QStringLiteral("Traité") : QStringLiteral("En attente"),
                                         done ? AppTheme::hue(Hue::Green, 600) : AppTheme::hue(Hue::Amber, 600), head);
    state->setObjectName(QStringLiteral("retourState"));
    labels->addWidget(state);
    labels->addStretch(1);
    text->addLayout(labels);
    hh->addLayout(text, 1);
    auto *right = new QVBoxLayout;
    auto *amount = retourLabel(m_format(retour.montant.value_or(QString())) + (m_hub ? QString() : QStringLiteral(" XOF")),
                               TextLook{Style::Tone::Accent, 0, Style::Weight::Bold}, head);
    amount->setObjectName(QStringLiteral("retourAmount"));
    amount->setAlignment(Qt::AlignRight);
    right->addWidget(amount);
    const qsizetype n = items.size();
    // The second argument is the plural ending: 1 gives "1 article" and 3 gives "3 articles", with
    // 0 in the singular as French wants.
    auto *count = retourLabel(QStringLiteral("%1 article%2").arg(n).arg(n >= 2 ? QStringLiteral("s") : QString()),
                              TextLook{Style::Tone::Secondary}, head);
    count->setObjectName(QStringLiteral("retourCount"));
    count->setAlignment(Qt::AlignRight);
    right->addWidget(count);
    hh->addLayout(right);
    cv->addWidget(head);

    // The details are made only for an open return.
    if (m_open.contains(retourId)) {
        auto *details = new QWidget(card);
        details->setObjectName(QStringLiteral("retourDetails"));
        auto *dv = new QVBoxLayout(details);
        dv->setContentsMargins(0, 6, 0, 0);
        // The reason and the notes take a line only when they have text, so open cards differ in
        // height and each has to be measured.
        const QString motif = retour.motif.value_or(QString());
        if (!motif.isEmpty())
            dv->addWidget(retourLabel(QStringLiteral("✎ Motif: ") + motif, TextLook{}, details));
        const QString notes = retour.notes.value_or(QString());
        if (!notes.isEmpty())
            dv->addWidget(retourLabel(QStringLiteral("🗒 Notes: ") + notes, TextLook{}, details));
        // Always present, and shown as stored without being parsed or reformatted.
        auto *date = retourLabel((m_hub ? QString() : QStringLiteral("📅 ")) + QStringLiteral("Date: ") + retour.date.value_or(QString()),
                                 TextLook{m_hub ? Style::Tone::Hint : Style::Tone::Text}, details);
        date->setObjectName(QStringLiteral("retourDate"));
        dv->addWidget(date);
        // The heading goes with the lines, so it never stands alone above an empty list.
        if (!m_hub && !items.isEmpty()) {
            dv->addWidget(retourLabel(QStringLiteral("Articles retournés:"), TextLook{Style::Tone::Text, 0, Style::Weight::Bold}, details));
            for (const auto &item : items) {
                auto *line = LocationWidgets::card(QStringLiteral("retourLine"), details);
                auto *lh = new QHBoxLayout(line);
                auto *col = new QVBoxLayout;
                const QString name = item->nom.value_or(QString());
                auto *nameLabel = retourLabel(name.isEmpty() ? QStringLiteral("Produit inconnu") : name, TextLook{Style::Tone::Text, 0, Style::Weight::Medium}, line);
                nameLabel->setObjectName(QStringLiteral("retourLineName"));
                col->addWidget(nameLabel);
                col->addWidget(retourLabel(QStringLiteral("Quantité: ") + item->quant.value_or(QString()), TextLook{Style::Tone::Secondary}, line));
                lh->addLayout(col, 1);
                const QString price = item->prix.value_or(QString());
                // An empty price is written as "0" directly instead of being passed to the
                // formatter.
                auto *priceLabel = retourLabel((price.isEmpty() ? QStringLiteral("0") : m_format(price)) + QStringLiteral(" XOF"),
                                               TextLook{Style::Tone::Text, 0, Style::Weight::Bold}, line);
                priceLabel->setObjectName(QStringLiteral("retourLinePrice"));
                lh->addWidget(priceLabel);
                dv->addWidget(line);
            }
        }
        cv->addWidget(details);
    }
    // The index is sought at the tap, by id, because the return may have moved since the card was
    // made. The first match is toggled and the loop ends there; an id no longer listed does
    // nothing.
    head->setOnTap([this, retourId] {
        for (int i = 0; i < m_shown.size(); ++i)
            if (m_shown[i]->retourId.value_or(QString()) == retourId)
                return toggleDetails(i);
    });
    return card;
}
