/*
 * Builds the tab of cash sessions and the card of one session. Update reads the sessions, keeps
 * those the status and author filters allow and refreshes the chips, then calls filter, which
 * narrows them by the search text, computes the total and gives the list its count. A changed
 * search text runs filter alone over the sessions kept last time. The two steps share the kept and
 * shown sessions through shared pointers, and the card factory reads the shown ones by index.
 */
#include "shop/pages/pos/pos_detail_page.h"
#include "shop/pages/pos/pos_detail_parts.h"

#include "common/dazoz_format.h"
#include "shop/pages/caisse/caisse_detail_page.h"
#include "shop/pages/caisse/caisse_resume_detail_page.h"
#include "ui/app_theme.h"
#include "ui/card.h"
#include "ui/navigator.h"
#include "ui/style.h"
#include "ui/tint.h"
#include "ui/virtual_card_grid.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <array>

namespace {
using namespace PosDetail;
using namespace PosDetailParts;
} // namespace

QWidget *PosDetailPage::buildCaisseCard(const std::shared_ptr<AllCaisse> &session, QWidget *parent)
{
    // The figures are computed when the card is built, so a card shows the state of that moment.
    const SessionFigures figures = records().figuresOf(*session);
    const QList<std::shared_ptr<AllUser>> users = records().allUsers();
    DazozFormat format;
    // A missing time shows as a dash, as for a session that has no closing time yet.
    auto when = [](const std::optional<QDateTime> &at) {
        return at ? at->toString(QStringLiteral("dd/MM/yyyy HH:mm")) : QStringLiteral("—");
    };
    const QString ouverture = when(figures.window.opening), cloture = when(figures.window.closing);
    QPointer<PosDetailPage> self(this);
    // The tap handler works on copies of the record, window and users, so it opens the session as
    // the card showed it, whatever happens to the shared record meanwhile.
    const AllCaisse record = *session;
    const SessionWindow window = figures.window;
    const bool open = figures.open;
    auto *card = new TintFrame(parent, [self, record, window, open, ouverture, cloture, users] {
        if (!self)
            return;
        Navigator *nav = Navigator::of(self);
        if (!nav)
            return;
        // An open session goes to the summary page, which receives the window, the author and a
        // function turning authors into names. A closed one goes to the detail page, which needs
        // just the record.
        if (open)
            nav->push(new CaisseResumeDetailPage(
                window.opening, window.closing, record.auteur.value_or(QString()), ouverture, cloture,
                [users](const QString &author) { return getUserName(author, users); },
                record.cid.value_or(QString()).trimmed()));
        else
            nav->push(new CaisseDetailPage(record));
    });
    card->setObjectName(QStringLiteral("caisseCard"));
    card->setProperty("cid", posDetailValue(session->cid));
    card->setFill(ColorRole::Surface);
    card->setBorder(open ? Tint(ColorRole::Income) : Tint(ColorRole::Border), 1.0, 1.5);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(10);
    auto *head = new QHBoxLayout;
    const Tint state = open ? Tint(ColorRole::Income) : Tint(ColorRole::SecondaryText);
    auto *icon = TintBadge::chip(QStringLiteral("⊞"), state, TintBadge::Ground::Pale, card);
    icon->setContentsMargins(6, 6, 6, 6);
    Style::setFont(icon, 18);
    head->addWidget(icon);
    auto *titles = new QVBoxLayout;
    titles->addWidget(posDetailLabel(QStringLiteral("Caisse ") + posDetailValue(session->cid), Style::Tone::Text, 14,
                                     Style::Weight::Bold, card));
    titles->addWidget(posDetailLabel(records().userName(session->auteur), Style::Tone::Secondary, 14, Style::Weight::Normal, card,
                                     QStringLiteral("caisseUser")));
    head->addLayout(titles, 1);
    auto *status = TintBadge::chip(open ? QStringLiteral("Ouverte") : QStringLiteral("Fermée"),
                                 open ? Tint(ColorRole::Income) : Tint(ColorRole::Text), TintBadge::Ground::Pale, card);
    status->setObjectName(QStringLiteral("caisseStatus"));
    status->setRadius(10);
    status->setContentsMargins(10, 3, 10, 3);
    Style::setFont(status, 13, Style::Weight::Medium);
    head->addWidget(status);
    layout->addLayout(head);
    // Makes one captioned figure. The name goes to the value's label, not to the box, so a lookup
    // by that name finds the figure itself.
    auto item = [card](const QString &label, const QString &value, const QString &icon, const QString &name) {
        auto *box = new QFrame(card);
        Style::setSurface(box, Style::Surface::Subtle);
        auto *l = new QVBoxLayout(box);
        l->setContentsMargins(10, 6, 10, 6);
        l->setSpacing(2);
        l->addWidget(posDetailLabel(icon + QStringLiteral(" ") + label, Style::Tone::Secondary, 11, Style::Weight::Normal, box));
        l->addWidget(posDetailLabel(value, Style::Tone::Text, 14, Style::Weight::Bold, box, name));
        return box;
    };
    // Each row describes two boxes in eight texts: label, value, icon and object name for the left
    // one, then the same four for the right one. The loop below relies on that order. A closing
    // balance that is absent shows as a dash, not as zero.
    const QList<std::array<QString, 8>> rows = {
        {QStringLiteral("Ouverture"), ouverture, QStringLiteral("◷"), QStringLiteral("caisseOuverture"),
         QStringLiteral("Clôture"), cloture, QStringLiteral("◴"), QStringLiteral("caisseCloture")},
        {QStringLiteral("Solde ouverture"), format(figures.soldeOuverture), QStringLiteral("▭"),
         QStringLiteral("caisseSoldeOuverture"), QStringLiteral("Solde clôture"),
         figures.soldeCloture ? format(*figures.soldeCloture) : QStringLiteral("—"), QStringLiteral("⌂"),
         QStringLiteral("caisseSoldeCloture")},
        {QStringLiteral("Ventes"), format(figures.ventes), QStringLiteral("≣"), QStringLiteral("caisseVentes"),
         QStringLiteral("Dépenses"), format(figures.depenses), QStringLiteral("↘"), QStringLiteral("caisseDepenses")},
    };
    for (const auto &r : rows) {
        auto *line = new QHBoxLayout;
        line->addWidget(item(r[0], r[1], r[2], r[3]), 1);
        line->addWidget(item(r[4], r[5], r[6], r[7]), 1);
        layout->addLayout(line);
    }
    return card;
}

PosDetailPage::View PosDetailPage::buildCaissesTab()
{
    auto [tab, layout] = posDetailTabView(QStringLiteral("posCaissesTab"));
    EmptyState *empty = posDetailEmpty(QStringLiteral("⊞"), QStringLiteral("Aucune caisse pour ce point de vente"), tab,
                                       QStringLiteral("posCaissesEmpty"));
    layout->addWidget(empty, 1);
    // This holds everything but the empty message, so update can swap the two with a pair of
    // visibility calls.
    auto *content = new QWidget(tab);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    layout->addWidget(content, 1);

    // The sessions the filters keep, newest first, and those the search finds among them.
    auto filtered = std::make_shared<PosDetail::Caisses>();
    auto shown = std::make_shared<PosDetail::Caisses>();
    // The search looks among the kept sessions, not all of them, so filtered has to be up to date
    // before this is called.
    auto searched = [this, filtered] { return sessionsMatching(records(), *filtered, m_searchTexts.value(Caisses)); };
    // Created empty because the panel wants its search callback now, while the function needs the
    // panel and the list made further down. It must be assigned before anything calls it.
    auto filter = std::make_shared<std::function<void()>>();
    QLineEdit *search = nullptr;
    const std::shared_ptr<FilterPanel> panel = buildFilterPanel(
        QStringLiteral("caisses"), Caisses, QStringLiteral("Rechercher (n° caisse, utilisateur)"), QStringLiteral("⚲ Filtres"),
        [this] {
            m_caissesStatusFilter.reset();
            // Both filters are cleared directly and the timer is started once, instead of going
            // through the two setters in turn.
            m_caissesUserFilter.reset();
            m_pending.start();
        },
        QStringLiteral("◐ État"),
        {{QStringLiteral("Toutes"), [this] { setCaissesStatusFilter(std::nullopt); }},
         {QStringLiteral("Ouvertes"), [this] { setCaissesStatusFilter(true); }},
         {QStringLiteral("Fermées"), [this] { setCaissesStatusFilter(false); }}},
        content, [filter] { (*filter)(); }, &search);
    // The total is written with bold and colour tags, so the label is told to read it as rich
    // text.
    panel->total->setTextFormat(Qt::RichText);
    column->addWidget(panel->frame);

    // No match: the text under the filters; else the cards, made as they scroll in.
    auto *noMatch = new QWidget(content);
    auto *noMatchLayout = new QVBoxLayout(noMatch);
    noMatchLayout->setContentsMargins(0, 0, 0, 0);
    noMatchLayout->addWidget(posDetailLabel(QStringLiteral("Aucune caisse ne correspond aux filtres"), Style::Tone::Secondary, 14,
                                            Style::Weight::Normal, noMatch, QStringLiteral("caissesNoMatch")),
                             0, Qt::AlignHCenter | Qt::AlignTop);
    noMatchLayout->addStretch(1);
    column->addWidget(noMatch, 1);
    auto *list = makeCardList(QStringLiteral("caissesList"), 0, 10, 0, [this, shown](int index, QWidget *parent) {
        return buildCaisseCard(shown->at(index), parent);
    }, content);
    column->addWidget(list, 1);

    // The closures can outlive the widgets, so they check these pointers before touching anything.
    QPointer<VirtualCardGrid> listGuard(list);
    QPointer<QWidget> noMatchGuard(noMatch);
    // Zero means that no card has been measured yet.
    auto rowHeight = std::make_shared<int>(0);
    *filter = [this, shown, searched, panel, listGuard, noMatchGuard, rowHeight] {
        if (!listGuard || !noMatchGuard)
            return;
        *shown = searched();
        // The total covers the sessions left after the search, so it changes as the user types.
        PointRecords &data = records();
        const double total = montantVentesPourCaisses(*shown, data.pointCaisses(), data.paidSalesByAuthor());
        // The plural starts at two: "0 caisse", "1 caisse", "2 caisses".
        panel->count->setText(QStringLiteral("%1 caisse%2").arg(shown->size()).arg(shown->size() >= 2 ? "s" : ""));
        panel->total->setText(QStringLiteral("¤ Montant total des ventes : <b style='color:%1'>%2</b>")
                                  .arg(AppTheme::css(ColorRole::Accent), DazozFormat()(total)));
        // Every session card has the same rows: one sample gives the height of them all.
        if (*rowHeight == 0 && !shown->isEmpty()) {
            *rowHeight = VirtualCardGrid::measuredHeight(buildCaisseCard(shown->first(), listGuard->viewport()));
            // The height can't be known until there is a session to build a sample from, so an
            // empty list leaves it for a later run. It is set before the count below, so the first
            // cards are laid out at their real height.
            listGuard->setShape(1, 10, 1.0, *rowHeight, 0);
        }
        posDetailShowCount(listGuard, noMatchGuard, int(shown->size()));
    };
    QPointer<QWidget> emptyGuard(empty), contentGuard(content);
    auto update = [this, filtered, searched, filter, panel, emptyGuard, contentGuard] {
        if (!emptyGuard || !contentGuard)
            return;
        PointRecords &data = records();
        // The authors further down come from these sessions before filtering, so choosing one
        // author doesn't remove the chips of the others.
        const PosDetail::Caisses sessions = oneCardPerCaisseSession(data.pointCaisses());
        *filtered = keptSessions(data, sessions, m_caissesStatusFilter, m_caissesUserFilter);
        const QStringList authors = sessionAuthors(sessions);
        // The empty message needs both no result and no author. If the point has three sessions by
        // one author and the filter keeps none, the panel stays visible so the user can undo the
        // filter, and the text for no match appears under it.
        const bool nothing = searched().isEmpty() && authors.isEmpty();
        emptyGuard->setVisible(nothing);
        contentGuard->setVisible(!nothing);
        if (nothing)
            return;
        // The status is tested for being set, not for its value, so the filter for closed
        // sessions, which holds false, still brings up the reset button. The chip numbers follow
        // the order given to the panel: 0 for all, 1 for open, 2 for closed.
        showFilters(*panel, m_caissesStatusFilter || (m_caissesUserFilter && !m_caissesUserFilter->isEmpty()),
                    !m_caissesStatusFilter ? 0 : *m_caissesStatusFilter ? 1 : 2, authors, m_caissesUserFilter,
                    [this](std::optional<QString> author) { setCaissesUserFilter(std::move(author)); });
        (*filter)();
    };
    // The view is handed over stale, since neither the chips nor the list have been filled so far.
    return {tab, search, update, [filter] { (*filter)(); }, true};
}
