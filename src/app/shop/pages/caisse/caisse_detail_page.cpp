/*
 * Shows one register session and keeps it in step with the stored sales and registers.
 * CaisseDetailPage::recompute reads the boxes into the members, then draw throws away the old
 * widgets and builds new ones; the build methods only read those members, so they must run after a
 * recompute. Box changes go through a zero-delay timer that merges bursts, while the closing of
 * the correction page calls recompute directly. The record given at construction is a copy and is
 * not replaced; the session's bounds and open state are worked out afresh from the registers.
 */
#include "shop/pages/caisse/caisse_detail_page.h"

#include "core/money/money.h"
#include "money/payment_modes.h"

#include "platform/log.h"
#include "shop/pages/caisse/caisse_resume_detail_page.h"
#include "shop/pages/caisse/caisse_widgets.h"
#include "ui/app_theme.h"
#include "ui/navigator.h"
#include "ui/page_route.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

using Style::Tone;
using Style::Weight;

QLabel *detailSectionTitle(const QString &title, QWidget *parent)
{
    QLabel *label = CaisseWidgets::text(title, Tone::Text, parent, 17, Weight::Bold);
    label->setContentsMargins(0, 6, 0, 0);
    return label;
}

// One balance row: the label at the left, the amount at the right.
QWidget *buildSoldeRow(const QString &label, const QString &amount, Tone tone, const QString &name, QWidget *parent,
                       bool strong = false)
{
    auto *row = new QWidget(parent);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 2, 0, 2);
    const int size = strong ? 17 : 0;
    h->addWidget(CaisseWidgets::text(label, Tone::Text, row, size, strong ? Weight::Bold : Weight::Normal));
    h->addStretch(1);
    h->addWidget(CaisseWidgets::text(amount, tone, row, size, Weight::Bold, name));
    return row;
}

QWidget *buildMiniCard(const QString &caption, const QString &icon, const QString &value, Tone tone,
                       const QString &name, QWidget *parent)
{
    QFrame *card = CaisseWidgets::card(parent, QStringLiteral("caisseMiniCard"));
    auto *v = new QVBoxLayout(card);
    v->setContentsMargins(14, 12, 14, 12);
    v->addWidget(CaisseWidgets::text(caption, Tone::Secondary, card, 12));
    auto *row = new QHBoxLayout;
    row->addWidget(CaisseWidgets::text(icon, tone, card, 17));
    QLabel *text = CaisseWidgets::text(value, tone, card, 0, Weight::Bold, name);
    // A small minimum width lets the card shrink below the length of its text when the window is
    // narrow.
    text->setMinimumWidth(40);
    // The text is cut with an ellipsis past 220 pixels, measured in the label's own font; the
    // tooltip keeps the whole value.
    text->setText(text->fontMetrics().elidedText(value, Qt::ElideRight, 220));
    text->setToolTip(value);
    row->addWidget(text, 1);
    v->addLayout(row);
    return card;
}

} // namespace

// Builds the fixed frame once, with the app bar and the scrolling column. Everything inside the
// column belongs to draw and is replaced at each recompute.
CaisseDetailPage::CaisseDetailPage(const AllCaisse &record, QWidget *parent) : QWidget(parent), m_record(record)
{
    setObjectName(QStringLiteral("CaisseDetailPage"));
    setAutoFillBackground(true);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    CaisseWidgets::gradientAppBar(this, root, QStringLiteral("Détails de la Caisse"), QStringLiteral("caisseDetailTitle"));
    m_column = CaisseWidgets::centredScrollBody(this, root, 12);

    // The user is loaded once for the life of the page; each recompute reads the names again with
    // it.
    m_user = CaisseSession::CurrentUser::load();
    m_recompute.setSingleShot(true);
    // With a zero interval the timer fires when control is back in the event loop. Five sales
    // written in a row restart it five times and cost one recompute.
    m_recompute.setInterval(0);
    connect(&m_recompute, &QTimer::timeout, this, &CaisseDetailPage::recompute);
    // If a box does not open, the page is still drawn but does not follow the changes of that box.
    // `this` as context ends the connection with the page.
    if (const auto box = Boxes::getVentes(); box.ok())
        connect(box.value().box(), &Box::changed, this, [this] { m_recompute.start(); });
    if (const auto box = Boxes::getCaisses(); box.ok())
        connect(box.value().box(), &Box::changed, this, [this] { m_recompute.start(); });
    // Called directly and not through the timer, so that the page has its content before it is
    // first shown.
    recompute();
}

// Refreshes every derived member in one go and then draws, so the header, the status and the
// balances come from the same pass.
void CaisseDetailPage::recompute()
{
    // Drops a pending timer run, which would only repeat the work this call is about to do.
    m_recompute.stop();
    const CaisseSession::Registers registers = CaisseSession::Registers::read();
    const QString cid = CaisseSession::trimmedCid(m_record);
    // The open state is judged against the registers just read, since m_record may date from
    // before the session was closed.
    m_open = AllCaisse::isReellementOuverte(m_record, registers.records());
    m_bounds = registers.bounds(cid);
    m_names = CaisseSession::UserNames::read(m_user);
    // Cleared before the sales are read, so a failed read shows empty figures and not those of the
    // pass before.
    m_figures = {};
    QString error;
    const CaisseSession::SessionSales sales = CaisseSession::SessionSales::read(&error);
    // An error is logged and the page is drawn all the same. Otherwise the sales are narrowed to
    // this register, the session's times and its author; the opening handed over may be null when
    // no opening record was found.
    if (!error.isEmpty())
        Log::write(QStringLiteral("Erreur _calculateSalesForSession: ") + error);
    else
        m_figures = CaisseSession::splitFigures(
            sales.of(cid, m_bounds.openedAt, m_bounds.closedAt), m_record.auteur.value_or(QString()), sales.returned(),
            m_bounds.opening.get(), CaisseSession::settledIn(m_bounds, m_record.auteur.value_or(QString())));
    draw();
}

// Rebuilds the whole column. No member points to a widget inside it, so nothing is left dangling;
// whoever looks up widgets by object name must do so again after `redrawn`.
void CaisseDetailPage::draw()
{
    // The holder is taken from the layout because only the layout is kept. The clearing empties
    // the holder, while m_column goes on being used to add the new cards.
    QWidget *holder = m_column->parentWidget();
    CaisseWidgets::clear(holder);
    m_column->addWidget(buildHeaderCard(holder));
    m_column->addWidget(buildStatusCards(holder));
    m_column->addWidget(detailSectionTitle(QStringLiteral("Soldes"), holder));
    m_column->addWidget(buildSoldesSection(holder));
    m_column->addWidget(detailSectionTitle(QStringLiteral("Actions"), holder));
    // An open session has no actions card: the builder gives null, which must not reach the
    // layout.
    if (QWidget *actions = buildActionsCard(holder))
        m_column->addWidget(actions);
    // Added last, the stretch takes the spare height and keeps the cards at the top.
    m_column->addStretch(1);
    emit redrawn();
}

QWidget *CaisseDetailPage::buildHeaderCard(QWidget *parent)
{
    QFrame *card = CaisseWidgets::card(parent, QStringLiteral("caisseHeaderCard"));
    auto *h = new QHBoxLayout(card);
    h->setContentsMargins(16, 14, 16, 14);
    h->setSpacing(14);
    TintBadge *icon = CaisseWidgets::disc(QStringLiteral("≡"), ColorRole::Accent, ColorRole::Accent, 0.12, 48, 27, card);
    h->addWidget(icon, 0, Qt::AlignTop);
    auto *v = new QVBoxLayout;
    v->setSpacing(6);
    // Captures by reference, which holds because it is called only inside this method. The name
    // makes two object names: "detailOpening" gives "detailOpeningText" and "detailOpeningAmount".
    const auto dateRow = [&](const QString &label, const QString &when, const QString &amount, Tone tone,
                             const QString &name) {
        auto *row = new QHBoxLayout;
        row->addWidget(CaisseWidgets::text(label + QStringLiteral(" : ") + when, Tone::Text, card, 0, Weight::Normal,
                                           name + QStringLiteral("Text")));
        row->addStretch(1);
        row->addWidget(CaisseWidgets::text(amount, tone, card, 0, Weight::Bold, name + QStringLiteral("Amount")));
        v->addLayout(row);
    };
    // Without an opening record the float is shown as 0; the pointer has to be tested before it is
    // read.
    const double fond =
        m_bounds.opening ? Money::readOr0(m_bounds.opening->fond, QStringLiteral("[CaisseSession]")) : 0;
    dateRow(QStringLiteral("Ouverture"), CaisseSession::timeText(m_bounds.openedAt), CaisseSession::signedMoney(fond),
            Tone::Accent, QStringLiteral("detailOpening"));
    // The closing time and the closing record are tested apart: with a time but no record, the row
    // is still shown, with a dash for the amount.
    if (m_bounds.closedAt)
        dateRow(QStringLiteral("Clôture"), CaisseSession::timeText(m_bounds.closedAt),
                m_bounds.closing ? CaisseSession::signedMoney(CaisseSession::soldeCloture(*m_bounds.closing))
                                 : QStringLiteral("—"),
                Tone::Income, QStringLiteral("detailClosing"));
    // The wording follows m_open, as the status card does, and not the presence of a closing time.
    v->addWidget(CaisseWidgets::text(m_open ? QStringLiteral("Caisse en cours") : QStringLiteral("Session clôturée"),
                                     Tone::Secondary, card, 12, Weight::Normal, QStringLiteral("detailState")));
    h->addLayout(v, 1);
    return card;
}

// Two cards of equal width, as both have stretch 1. A record without an author asks nameOf for the
// name of an empty id.
QWidget *CaisseDetailPage::buildStatusCards(QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(12);
    h->addWidget(buildMiniCard(QStringLiteral("Statut"), m_open ? QStringLiteral("✔") : QStringLiteral("✖"),
                               m_open ? QStringLiteral("OUVERTE") : QStringLiteral("CLÔTURÉE"),
                               m_open ? Tone::Income : Tone::Secondary, QStringLiteral("detailStatus"), row),
                 1);
    h->addWidget(buildMiniCard(QStringLiteral("Responsable"), QStringLiteral("☺"),
                               m_names.nameOf(m_record.auteur.value_or(QString())), Tone::Accent,
                               QStringLiteral("detailResponsable"), row),
                 1);
    return row;
}

// Lays out figures already computed, from the takings per mode through the totals to the balance
// expected in the drawers. Sales, expenses and float have a row even at zero; the other lines
// appear only when they say something.
QWidget *CaisseDetailPage::buildSoldesSection(QWidget *parent)
{
    const CaisseSession::SplitFigures &f = m_figures;
    QFrame *card = CaisseWidgets::card(parent, QStringLiteral("caisseSoldesCard"));
    auto *v = new QVBoxLayout(card);
    v->setContentsMargins(16, 14, 16, 14);
    v->setSpacing(4);
    v->addWidget(CaisseWidgets::text(QStringLiteral("Sommes par moyens de paiement"), Tone::Secondary, card, 0,
                                     Weight::Bold));
    // Each drawer of the register; what came in a mode no drawer names is
    // shown apart, and counted in the totals.
    for (const PaymentModes::Mode &m : PaymentModes::all()) {
        const double amount = f.buckets.at(m.id);
        // A drawer is listed even at 0. Another mode needs an amount that does not round to 0: 0.4
        // is hidden, 0.5 rounds to 1 and is shown, and a negative amount counts too.
        if (m.isDrawer() || std::llround(amount) != 0)
            v->addWidget(buildSoldeRow(m.drawerText(), CaisseSession::money(amount), Tone::Text,
                                       QStringLiteral("solde") + m.fieldText(), card));
    }
    v->addWidget(Style::divider(card));
    // The gross total is worth a row only when it differs from the net one: 1000 against 900 is
    // shown, 1000 against 1000 is not.
    if (f.brut > 0 && f.brut != f.total)
        v->addWidget(buildSoldeRow(QStringLiteral("Total brut"), CaisseSession::money(f.brut),
                                   Tone::Accent, QStringLiteral("soldeBrut"), card));
    if (f.reduction > 0)
        v->addWidget(buildSoldeRow(QStringLiteral("% Réductions"), CaisseSession::money(f.reduction),
                                   Tone::Warning, QStringLiteral("soldeReduction"), card));
    // Refunds are held as a positive amount and negated for display, so 500 is passed on as -500.
    if (f.refunds > 0)
        v->addWidget(buildSoldeRow(QStringLiteral("Retours remboursés"), CaisseSession::signedMoney(-f.refunds),
                                   Tone::Warning, QStringLiteral("soldeRetours"), card));
    v->addWidget(buildSoldeRow(QStringLiteral("Total ventes"), CaisseSession::money(f.total), Tone::Income,
                               QStringLiteral("soldeTotal"), card));
    v->addWidget(buildSoldeRow(QStringLiteral("Dépenses"), CaisseSession::money(f.depense), Tone::Expense,
                               QStringLiteral("soldeDepense"), card));
    v->addWidget(buildSoldeRow(QStringLiteral("Fond de caisse"), CaisseSession::signedMoney(f.money.opening.total()),
                               Tone::Accent, QStringLiteral("soldeFond"), card));
    // The credit settlements the session took are in its drawers too.
    if (const double settled = f.money.settled.total(); std::llround(settled) != 0)
        v->addWidget(buildSoldeRow(QStringLiteral("Règlements de crédit"), CaisseSession::signedMoney(settled),
                                   Tone::Income, QStringLiteral("soldeReglements"), card));
    v->addWidget(Style::divider(card));
    auto *finalBox = new QFrame(card);
    finalBox->setObjectName(QStringLiteral("soldeFinalBox"));
    Style::setSurface(finalBox, Style::Surface::Income);
    auto *fv = new QVBoxLayout(finalBox);
    fv->setContentsMargins(10, 6, 10, 6);
    // What the drawers should hold: the float, what the sales kept and the
    // settlements brought, less the expenses; what no drawer holds apart, as
    // the closing showed it.
    const SaleMoney::PerMode expected = f.money.expected();
    fv->addWidget(buildSoldeRow(QStringLiteral("Solde final"), CaisseSession::signedMoney(expected.counted()),
                                Tone::Income, QStringLiteral("soldeFinal"), finalBox, true));
    // These amounts are outside the headline balance, so each gets a row of its own under it, on
    // the same rounding rule as the takings above.
    for (const PaymentModes::Mode &m : PaymentModes::all())
        if (const double apart = expected.at(m.id); !m.isDrawer() && std::llround(apart) != 0)
            fv->addWidget(buildSoldeRow(m.drawerText() + QStringLiteral(" (hors caisse)"),
                                        CaisseSession::signedMoney(apart), Tone::Secondary,
                                        QStringLiteral("soldeHorsCaisse") + m.fieldText(), finalBox));
    // A gap needs both ends: without the opening record the expected balance has no float to start
    // from, and without the closing one there is nothing to compare it with.
    if (m_bounds.closing && m_bounds.opening) {
        // Closing balance less expected balance, rounded before its sign is tested. 9800 against
        // 10000 gives -200, in the expense tone; 10150 gives 150, in the warning tone; 10000.3
        // gives 0, in the income tone, so fractions do not pass for a gap.
        const qint64 gap = std::llround(CaisseSession::soldeCloture(*m_bounds.closing) - expected.counted());
        fv->addWidget(buildSoldeRow(QStringLiteral("Écart à la clôture"),
                                    CaisseSession::gapMoney(double(gap)),
                                    gap < 0 ? Tone::Expense : gap > 0 ? Tone::Warning : Tone::Income,
                                    QStringLiteral("soldeEcart"), finalBox));
    }
    v->addWidget(finalBox);
    return card;
}

// Returns null while the session is open, and the caller must test for it.
QWidget *CaisseDetailPage::buildActionsCard(QWidget *parent)
{
    if (m_open)
        return nullptr;
    QFrame *card = CaisseWidgets::card(parent, QStringLiteral("caisseActionsCard"));
    auto *h = new QHBoxLayout(card);
    h->setContentsMargins(16, 14, 16, 14);
    h->setSpacing(12);
    // Off, yet in its green: the session is done, not unavailable.
    auto *done = new TintBadge(QStringLiteral("✔ Validée"), ColorRole::Income, TintBadge::Ground::Full, card);
    done->setRadius(10);
    done->setContentsMargins(10, 10, 10, 10);
    done->setObjectName(QStringLiteral("detailValidee"));
    Style::setFont(done, 0, Weight::Bold);
    done->setEnabled(false);
    done->setToolTip(QStringLiteral("Caisse déjà clôturée"));
    // A disabled button shows no tooltip of its own: its holder carries it.
    auto *doneHolder = new QWidget(card);
    doneHolder->setToolTip(done->toolTip());
    auto *dh = new QHBoxLayout(doneHolder);
    dh->setContentsMargins(0, 0, 0, 0);
    done->setParent(doneHolder);
    dh->addWidget(done);
    h->addWidget(doneHolder, 1);
    auto *fix = Style::button(QStringLiteral("✎ Corriger"), Style::Button::Outlined, card);
    fix->setObjectName(QStringLiteral("detailCorriger"));
    connect(fix, &QPushButton::clicked, this, &CaisseDetailPage::openCorrection);
    h->addWidget(fix, 1);
    return card;
}

// Opens the correction for the bounds of the last recompute. Without a Navigator above the page
// nothing happens, and the summary is not even created.
void CaisseDetailPage::openCorrection()
{
    Navigator *nav = Navigator::of(this);
    if (!nav)
        return;
    // A copy goes into the callback below, so the summary can look up names without reaching back
    // into this page, whose m_names is replaced at each recompute.
    const CaisseSession::UserNames names = m_names;
    // The times are passed twice, as values and as display text, and the register id is trimmed in
    // the same way as in recompute.
    auto *page = new CaisseResumeDetailPage(m_bounds.openedAt, m_bounds.closedAt, m_record.auteur.value_or(QString()),
                                            CaisseSession::timeText(m_bounds.openedAt),
                                            CaisseSession::timeText(m_bounds.closedAt),
                                            [names](const QString &id) { return names.nameOf(id); },
                                            CaisseSession::trimmedCid(m_record));
    // push may give no route; the summary's closing is then not followed.
    PageRoute *route = nav->push(page);
    QPointer<CaisseDetailPage> self(this);
    // Recomputing as the summary closes takes in its corrections at once, without waiting for the
    // timer. The connection ends with this page, and the guard is tested again before the call.
    if (route)
        connect(route, &PageRoute::popped, this, [self] {
            if (self)
                self->recompute();
        });
}
