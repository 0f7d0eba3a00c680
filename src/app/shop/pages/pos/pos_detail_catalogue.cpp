/*
 * Builds the product, laboratory and team tabs of a point of sale. Each builder wires its search
 * field to a shared function that is filled in only at the end, once the widgets it needs exist,
 * and returns a view with callbacks to reload and to filter. The product tab keeps the records of
 * its kind in one list and the search matches in another, so typing does not reread the records.
 * The other two tabs reread their box on each refresh and pass the matches to a record list that
 * makes the cards.
 */
#include "shop/pages/pos/pos_detail_page.h"
#include "shop/pages/pos/pos_detail_parts.h"

#include "common/dazoz_format.h"
#include "core/money/money.h"
#include "services/stock/stock_service.h"
#include "ui/app_theme.h"
#include "ui/card.h"
#include "ui/platform_adaptive.h"
#include "ui/style.h"
#include "ui/tint.h"
#include "ui/virtual_card_grid.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>

namespace {
using namespace PosDetail;
using namespace PosDetailParts;
} // namespace

PosDetailPage::View PosDetailPage::buildProduitsListByType(int tab)
{
    auto [view, layout] = posDetailTabView(QStringLiteral("posProduitsTab"));
    // The search field needs its callback before the grid exists, so it gets a shared holder whose
    // function is assigned further down. Until then the holder is empty, and calling it would
    // throw std::bad_function_call. The function assigned must not capture the holder itself, or
    // the two would keep each other alive.
    auto filter = std::make_shared<std::function<void()>>();
    QLineEdit *search = buildSearchField(tab, QStringLiteral("Rechercher un produit par nom"), view, [filter] { (*filter)(); });
    layout->addWidget(search);
    EmptyState *empty = posDetailEmpty(QStringLiteral("▣"),
                                       tab == Service       ? QStringLiteral("Aucun service pour ce point de vente")
                                       : tab == Consommable ? QStringLiteral("Aucun consommable pour ce point de vente")
                                                            : QStringLiteral("Aucun produit pour ce point de vente"),
                                       view);
    layout->addWidget(empty, 1);
    // The first list holds the products of this tab's kind and the second those that also match
    // the search. They are shared pointers because the callbacks go on using them after this
    // method returns.
    auto ofKind = std::make_shared<QList<std::shared_ptr<AllProduct>>>();
    auto listed = std::make_shared<QList<std::shared_ptr<AllProduct>>>();
    auto makeCard = [this](const std::shared_ptr<AllProduct> &p, QWidget *parent) -> QWidget * {
        // The stocks are computed for all products of the point on the first card and kept in the
        // records, so later cards only look theirs up. Computing them per card would repeat the
        // whole calculation while scrolling.
        PointRecords &data = records();
        // The stock a card shows is the one the movements give, not the stored starting quantity.
        if (!data.stocks)
            data.stocks = StockService::instance().computeCurrentStocksForProducts(data.pointProducts());
        DazozFormat format;
        auto *card = new QFrame(parent);
        card->setObjectName(QStringLiteral("produitCard"));
        card->setProperty("pid", posDetailValue(p->pid));
        // An inactive one is edged.
        Style::setSurface(card, p->isActive ? Style::Surface::PlainCard : Style::Surface::Card);
        card->setMinimumHeight(150);
        auto *c = new QVBoxLayout(card);
        c->setContentsMargins(12, 12, 12, 12);
        auto *top = new QHBoxLayout;
        auto *badge = TintBadge::chip(QStringLiteral("▣"), ColorRole::Info, TintBadge::Ground::Pale, card);
        badge->setContentsMargins(9, 6, 9, 6);
        top->addWidget(badge);
        if (!p->isActive) {
            auto *inactive = TintBadge::chip(QStringLiteral("Inactif"), ColorRole::SecondaryText, TintBadge::Ground::Pale, card);
            inactive->setObjectName(QStringLiteral("produitInactif"));
            inactive->setRadius(6);
            inactive->setContentsMargins(6, 1, 6, 1);
            Style::setFont(inactive, 11);
            top->addWidget(inactive);
        }
        top->addStretch(1);
        c->addLayout(top);
        auto *name = posDetailLabel(posDetailValue(p->nom), Style::Tone::Text, 14, Style::Weight::Bold, card, QStringLiteral("produitNom"));
        name->setWordWrap(true);
        // The cap on the name keeps a long one from making its card much taller than the sample
        // that sets the row height.
        name->setMaximumHeight(40);
        c->addWidget(name);
        c->addStretch(1);
        // A product that is absent from the computed stocks shows 0.
        const double stock = data.stocks->value(posDetailValue(p->pid), 0);
        auto *bottom = new QHBoxLayout;
        auto *prix = new QVBoxLayout;
        prix->addWidget(posDetailLabel(QStringLiteral("Prix"), Style::Tone::Secondary, 11, Style::Weight::Normal, card));
        prix->addWidget(
            posDetailLabel(format(Money::readOr0(posDetailValue(p->prix), QStringLiteral("[PointDeVente]"))),
                           Style::Tone::Text, 14, Style::Weight::Bold, card, QStringLiteral("produitPrix")));
        auto *stk = new QVBoxLayout;
        stk->addWidget(posDetailLabel(QStringLiteral("Stock"), Style::Tone::Secondary, 11, Style::Weight::Normal, card));
        // Twelve significant digits hide floating-point noise: 0.30000000000000004 shows as 0.3,
        // and 3.0 as 3. Stock below one takes the expense tone, so 0.5 does too, while exactly 1
        // takes the income tone.
        stk->addWidget(posDetailLabel(QString::number(stock, 'g', 12), stock < 1 ? Style::Tone::Expense : Style::Tone::Income, 14,
                                      Style::Weight::Bold, card, QStringLiteral("produitStock")));
        bottom->addLayout(prix, 1);
        bottom->addLayout(stk, 1);
        c->addLayout(bottom);
        return card;
    };
    // The grid asks for cards by position, so it reads whatever the shared list holds at that
    // moment. The index must be within that list, as at() does not check it in release builds.
    auto *grid = new VirtualCardGrid([listed, makeCard](int index, QWidget *parent) { return makeCard(listed->at(index), parent); },
                                     view);
    grid->setObjectName(QStringLiteral("produitsGrid"));
    grid->setFrameShape(QFrame::NoFrame);
    grid->viewport()->setAutoFillBackground(false);
    layout->addWidget(grid, 1);
    QPointer<VirtualCardGrid> gridGuard(grid);
    QPointer<QWidget> emptyGuard(empty);
    // Chosen once when the tab is built: three columns on desktop, two elsewhere.
    const int columns = PlatformAdaptive::isDesktop(this) ? 3 : 2;
    // Zero means not measured yet. It is shared so that the measurement survives from one run of
    // the filter to the next.
    auto rowHeight = std::make_shared<int>(0);
    *filter = [this, ofKind, listed, makeCard, gridGuard, emptyGuard, columns, rowHeight] {
        // The view's callbacks can outlive its widgets; the guards turn such a late call into
        // nothing.
        if (!gridGuard || !emptyGuard)
            return;
        // The search text and the names are both put in lower case, so "caf" finds "Café". An
        // empty text keeps the whole list.
        const QString needle = m_searchTexts.value(Produit).trimmed().toLower();
        listed->clear();
        for (const auto &p : std::as_const(*ofKind))
            if (needle.isEmpty() || posDetailValue(p->nom).toLower().contains(needle))
                *listed << p;
        // Cards are at least 150 high; one sample gives the height of a row.
        if (*rowHeight == 0 && !listed->isEmpty()) {
            *rowHeight = std::max(150, VirtualCardGrid::measuredHeight(makeCard(listed->first(), gridGuard->viewport())));
            gridGuard->setShape(columns, 16, 1.0, *rowHeight, 0);
        }
        // Must come after the list is refilled, because the grid can ask for cards up to this
        // count.
        posDetailShowCount(gridGuard, emptyGuard, int(listed->size()));
    };
    auto update = [this, tab, ofKind, filter] {
        // Anything other than the two named types counts as a product, including a missing type,
        // so no record drops out of all the kinds.
        auto kindOf = [](const AllProduct &p) {
            const QString tpd = posDetailValue(p.tpd);
            return tpd == QStringLiteral("Service") ? Service : tpd == QStringLiteral("Consommable") ? Consommable : Produit;
        };
        ofKind->clear();
        for (const auto &p : records().pointProducts())
            if (kindOf(*p) == tab)
                *ofKind << p;
        // Products with the same name keep the order of the records, so equal entries do not swap
        // places on a reload. The comparison is by character code: "Zeste" comes before "abricot".
        std::stable_sort(ofKind->begin(), ofKind->end(),
                         [](const auto &a, const auto &b) { return posDetailValue(a->nom) < posDetailValue(b->nom); });
        (*filter)();
    };
    // The third entry sorts the records again by kind before filtering; the fourth only filters
    // what is already there.
    return {view, search, update, [filter] { (*filter)(); }, true};
}

PosDetailPage::View PosDetailPage::buildLaboratoiresTab()
{
    auto [view, layout] = posDetailTabView(QStringLiteral("posLaboratoiresTab"));
    // Filled in after the list exists, as the search field above it needs the callback first. The
    // function captures the list and the guard but not this holder, which would otherwise never be
    // freed.
    auto update = std::make_shared<std::function<void()>>();
    QLineEdit *search = buildSearchField(Laboratoires, QStringLiteral("Rechercher un laboratoire par nom ou description"), view,
                                         [update] { (*update)(); });
    layout->addWidget(search);
    EmptyState *empty = posDetailEmpty(QStringLiteral("⚗"), QStringLiteral("Aucun laboratoire pour ce point de vente"), view);
    layout->addWidget(empty, 1);
    auto makeCard = [](const Laboratoire &lab, QWidget *parent) -> QWidget * {
        // Only the text "1" means active; any other value gives the inactive look.
        const bool active = lab.actif == QStringLiteral("1");
        auto *card = new QFrame(parent);
        card->setObjectName(QStringLiteral("laboratoireCard"));
        // An inactive one is edged.
        Style::setSurface(card, active ? Style::Surface::PlainCard : Style::Surface::Card);
        auto *row = new QHBoxLayout(card);
        row->setContentsMargins(12, 10, 12, 10);
        auto *badge = TintBadge::chip(QStringLiteral("⚗"), ColorRole::Accent, TintBadge::Ground::Pale, card);
        badge->setContentsMargins(9, 6, 9, 6);
        Style::setFont(badge, 16);
        row->addWidget(badge);
        auto *texts = new QVBoxLayout;
        texts->addWidget(posDetailLabel(posDetailValue(lab.name), Style::Tone::Text, 14, Style::Weight::Bold, card,
                                        QStringLiteral("laboratoireNom")));
        // The same test chooses the card's height class below: 1 with a description, 0 without. If
        // the two tests differ, a card gets the height measured for the other class.
        if (lab.description && !lab.description->isEmpty()) {
            auto *d = posDetailLabel(*lab.description, Style::Tone::Secondary, 14, Style::Weight::Normal, card);
            d->setWordWrap(true);
            d->setMaximumHeight(40);
            texts->addWidget(d);
        }
        auto *state = new QHBoxLayout;
        state->setSpacing(4);
        auto *dot = new TintBadge(QStringLiteral("●"), active ? Tint(ColorRole::Income) : Tint(ColorRole::HintText),
                                  TintBadge::Ground::None, card);
        Style::setFont(dot, 11);
        state->addWidget(dot);
        state->addWidget(posDetailLabel(active ? QStringLiteral("Actif") : QStringLiteral("Inactif"), Style::Tone::Text, 11,
                                        Style::Weight::Normal, card));
        state->addStretch(1);
        texts->addLayout(state);
        row->addLayout(texts, 1);
        return card;
    };
    // Two heights: with and without a description.
    auto labs = std::make_shared<PosDetailRecordList<Laboratoire>>(
        QStringLiteral("laboratoiresList"), 2,
        [](const Laboratoire &lab) { return lab.description && !lab.description->isEmpty() ? 1 : 0; }, makeCard, view);
    layout->addWidget(labs->list, 1);
    QPointer<QWidget> emptyGuard(empty);
    *update = [this, labs, emptyGuard] {
        if (!emptyGuard)
            return;
        // A point without an id is looked up with an empty text.
        const QString id = posDetailValue(m_point->pointDeVenteId);
        const QList<std::shared_ptr<Laboratoire>> listed =
            laboratoriesMatching(posDetailAll(Boxes::getLaboratoires()), id, m_searchTexts.value(Laboratoires));
        labs->show(listed, emptyGuard);
    };
    // Both callbacks are the same function, since each run rereads the box and applies the search
    // in one go.
    return {view, search, [update] { (*update)(); }, [update] { (*update)(); }, true};
}

PosDetailPage::View PosDetailPage::buildEquipeTab()
{
    auto [view, layout] = posDetailTabView(QStringLiteral("posEquipeTab"));
    auto update = std::make_shared<std::function<void()>>();
    QLineEdit *search = buildSearchField(Equipe, QStringLiteral("Rechercher par nom, email ou téléphone"), view,
                                         [update] { (*update)(); });
    layout->addWidget(search);
    EmptyState *empty = posDetailEmpty(QStringLiteral("☺"), QStringLiteral("Aucun membre d'équipe autorisé"), view);
    auto *hint = posDetailLabel(QStringLiteral("Les membres de l'équipe doivent avoir ce point de vente dans leurs droits"),
                                Style::Tone::Hint, 14, Style::Weight::Normal, empty);
    hint->setAlignment(Qt::AlignCenter);
    // The hint becomes the fourth item of the empty state, at index 3. The cast relies on that
    // widget using a QVBoxLayout, because insertWidget does not exist on the base layout class.
    static_cast<QVBoxLayout *>(empty->layout())->insertWidget(3, hint, 0, Qt::AlignCenter);
    layout->addWidget(empty, 1);
    // Read once when the tab is built and copied into the card maker, so the cards of one tab
    // share the same wording.
    const bool salon = AppTheme::isSalon();
    auto makeCard = [salon](const AllUser &member, QWidget *parent) -> QWidget * {
        const AllUser *user = &member;
        // Role "3" changes the label and colour but keeps the default icon; "4" changes all three.
        // Another role, or none, stays a plain member.
        const QString role = posDetailValue(user->role);
        QString label = QStringLiteral("Membre"), icon = QStringLiteral("☺");
        Tint colour = ColorRole::SecondaryText;
        if (role == QStringLiteral("3")) {
            label = salon ? QStringLiteral("Coiffeur(se)") : QStringLiteral("Vendeur");
            colour = ColorRole::Accent;
        } else if (role == QStringLiteral("4")) {
            label = QStringLiteral("Gérant"), icon = QStringLiteral("★"), colour = AppTheme::hue(Hue::Purple, 700);
        }
        auto *card = new QFrame(parent);
        card->setObjectName(QStringLiteral("memberCard"));
        card->setProperty("uid", posDetailValue(user->uid));
        Style::setSurface(card, Style::Surface::Card);
        auto *row = new QHBoxLayout(card);
        row->setContentsMargins(12, 10, 12, 10);
        // The initial stands for the picture: nothing is fetched from an address found in the data.
        const QString nom = posDetailValue(user->nom);
        auto *initial = TintBadge::chip(nom.isEmpty() ? QStringLiteral("?") : nom.left(1).toUpper(), colour, TintBadge::Ground::Pale, card);
        initial->setObjectName(QStringLiteral("memberInitial"));
        // Half of the fixed side of 44, which makes the badge a circle.
        initial->setRadius(22);
        initial->setContentsMargins(0, 0, 0, 0);
        Style::setFont(initial, 18, Style::Weight::Bold);
        initial->setFixedSize(44, 44);
        initial->setAlignment(Qt::AlignCenter);
        row->addWidget(initial);
        auto *texts = new QVBoxLayout;
        texts->addWidget(posDetailLabel(nom, Style::Tone::Text, 14, Style::Weight::Bold, card, QStringLiteral("memberName")));
        auto *roleLabel = new TintBadge(icon + QStringLiteral(" ") + label, colour, TintBadge::Ground::None, card);
        roleLabel->setObjectName(QStringLiteral("memberRole"));
        roleLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        Style::setFont(roleLabel, 14);
        texts->addWidget(roleLabel);
        // Each contact line appears only if it has real text; the stored word "null" counts as
        // none. The count of lines below uses the same rule, and the two must stay in step.
        for (const auto &[text, glyph] : {std::pair{posDetailValue(user->telephone), QStringLiteral("✆ ")},
                                          std::pair{posDetailValue(user->email), QStringLiteral("✉ ")}})
            if (!text.isEmpty() && text != QStringLiteral("null"))
                texts->addWidget(posDetailLabel(glyph + text, Style::Tone::Secondary, 14, Style::Weight::Normal, card));
        row->addLayout(texts, 1);
        auto *active = TintBadge::chip(QStringLiteral("● Actif"), ColorRole::Income, TintBadge::Ground::Pale, card);
        active->setRadius(10);
        active->setContentsMargins(10, 3, 10, 3);
        row->addWidget(active);
        return card;
    };
    // The height of a card follows its contact lines: none, one or two.
    auto members = std::make_shared<PosDetailRecordList<AllUser>>(QStringLiteral("membersList"), 3, [](const AllUser &user) {
        // The result is the height class of the card, from 0 to 2, which fits the three classes
        // announced to the list. A member with a phone and "null" as email gives 1.
        int lines = 0;
        for (const QString &text : {posDetailValue(user.telephone), posDetailValue(user.email)})
            lines += !text.isEmpty() && text != QStringLiteral("null") ? 1 : 0;
        return lines;
    }, makeCard, view);
    layout->addWidget(members->list, 1);
    // Room under the last card for the floating "add" button.
    layout->addSpacing(64);
    QPointer<QWidget> emptyGuard(empty);
    *update = [this, members, emptyGuard] {
        // The list and the empty state belong to the same view, so once the empty state is gone
        // the list must not be touched either.
        if (!emptyGuard)
            return;
        const QString id = posDetailValue(m_point->pointDeVenteId);
        const QList<std::shared_ptr<AllUser>> shown =
            teamMatching(posDetailAll(Boxes::getUsers()), id, m_searchTexts.value(Equipe));
        members->show(shown, emptyGuard);
    };
    return {view, search, [update] { (*update)(); }, [update] { (*update)(); }, true};
}
