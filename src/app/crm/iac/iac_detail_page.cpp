/*
 * Shows one payer scheme in three tabs: its details, its sales split into covered and customer
 * parts, and its invoices and settlements. Three load methods read the boxes into member lists and
 * then mark the tabs that use them as stale; ensureTab() rebuilds a stale tab when it is on screen
 * or next shown. Changes in the sales, settlements and invoices boxes start one timer per box, so
 * a burst of changes ends in a single reload. Card lists get a factory holding its own copies of
 * the loaded lists. Saving an edit closes the page.
 */
#include "crm/iac/iac_detail_page.h"

#include "common/dazoz_format.h"
#include "core/dates/dates.h"
#include "core/money/money.h"
#include "crm/contact/contact_book.h"
#include "crm/convention/convention_widgets.h"
#include "crm/crm_indexes.h"
#include "crm/facture/facture_common.h"
#include "crm/facture/facture_complete.h"
#include "crm/iac/create_iac.h"
#include "crm/iac/iac_invoicing.h"
#include "crm/iac/iac_kind.h"
#include "crm/iac/iac_stats.h"
#include "models/boxes.h"
#include "money/payment_modes.h"
#include "money/sale_returns.h"
#include "platform/log.h"
#include "services/facture_items_storage.h"
#include "ui/app_theme.h"
#include "ui/card.h"
#include "ui/navigator.h"
#include "ui/page_route.h"
#include "ui/snack_bar.h"
#include "ui/still_shown.h"
#include "ui/style.h"
#include "ui/tint.h"
#include "ui/virtual_card_grid.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

QString idpText(const std::optional<QString> &value) { return value.value_or(QString()); }

QString idpAmount(double value)
{
    DazozFormat format;
    // llround() rounds halves away from zero, so 1250.5 becomes 1251. NaN and infinity have no
    // defined result there and are shown as 0 instead.
    return format(qint64(std::isfinite(value) ? std::llround(value) : 0)) + QStringLiteral(" F");
}

QFrame *idpCard(QWidget *parent, const QString &name)
{
    auto *card = new Card(parent);
    card->setObjectName(name);
    return card;
}

// A colour of this screen: the scheme kind's (a thing's) or a role's.
struct IdpHue {
    // When set, this colour decides and `role` is ignored.
    std::optional<QColor> thing;
    ColorRole role = ColorRole::Accent;

    // Both constructors are implicit on purpose of use: the helpers below take an IdpHue, and
    // callers pass them either the scheme's QColor or a ColorRole directly.
    IdpHue(const QColor &kind) : thing(kind) {}
    IdpHue(ColorRole r) : role(r) {}

    TintBadge *badge(const QString &text, TintBadge::Ground ground, QWidget *parent) const
    {
        return thing ? new TintBadge(text, *thing, ground, parent) : new TintBadge(text, role, ground, parent);
    }
};

TintBadge *idpChip(const QString &text, const IdpHue &hue, QWidget *parent, const QString &name = QString())
{
    TintBadge *chip = hue.badge(text, TintBadge::Ground::Pale, parent);
    if (!name.isEmpty())
        chip->setObjectName(name);
    chip->setPaleAlpha(0.12);
    chip->setRadius(8);
    chip->setContentsMargins(8, 2, 8, 2);
    Style::setFont(chip, 11, Style::Weight::Bold);
    return chip;
}

TintBadge *idpIconSquare(const QString &glyph, const IdpHue &hue, int size, QWidget *parent)
{
    TintBadge *icon = hue.badge(glyph, TintBadge::Ground::Pale, parent);
    icon->setPaleAlpha(0.12);
    icon->setRadius(10);
    icon->setFixedSize(size, size);
    // The glyph scales with its square: a 44 square gets size 22, a 56 square gets 28.
    Style::setFont(icon, size / 2);
    return icon;
}

// A text in a hue, on no ground of its own.
TintBadge *idpInk(const QString &text, const IdpHue &hue, int pixelSize, QWidget *parent)
{
    TintBadge *label = hue.badge(text, TintBadge::Ground::None, parent);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Style::setFont(label, pixelSize, Style::Weight::Bold);
    return label;
}

// A tab's scrolling column, margins and width by the window's width.
QWidget *idpScrollPage(QWidget *content, bool wide, bool limitWidth)
{
    // limitWidth counts only in a wide window; a narrow one gets margin 16 and 0 in place of 800,
    // whatever the caller asked for.
    return conventionTabPage(content, wide ? 24 : 16, wide && limitWidth ? 800 : 0);
}

// A tab whose head stays while its list scrolls below it.
QWidget *idpListPage(QWidget *content, bool wide)
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tabPage"));
    Style::setSurface(page, Style::Surface::Page);
    auto *layout = new QVBoxLayout(page);
    const int margin = wide ? 24 : 16;
    // There is no bottom margin, so the scrolling list runs down to the lower edge of the page.
    layout->setContentsMargins(margin, margin, margin, 0);
    content->setParent(page);
    layout->addWidget(content, 1);
    return page;
}

// The sales the invoices name, the first of each vid in box order.
QHash<QString, IacDetailPage::Vente> idpSalesOfInvoices(const QList<IacDetailPage::Facture> &factures)
{
    QHash<QString, IacDetailPage::Vente> out;
    const auto box = Boxes::getVentes();
    // An unavailable sales box gives an empty map and no error, so whoever uses the result must
    // cope with a vid that is not in it.
    if (!box.ok())
        return out;
    const CrmIndexes::SalesIndex &sales = CrmIndexes::SalesIndex::instance();
    for (const auto &f : factures)
        for (const QString &vid : FactureItemsStorage::splitVids(idpText(f->vid))) {
            // Several records can share a vid, and front() picks the first. The contains() test
            // skips a sale that another invoice has already brought in, so it is read from the box
            // once.
            const auto &keys = sales.keysOfVid(vid);
            if (!out.contains(vid) && !keys.empty())
                if (auto vente = box.value().get(keys.front()))
                    out.insert(vid, std::move(vente));
        }
    return out;
}

QWidget *idpEmptyState(const QString &glyph, const QString &title, const QString &text, const QString &name, QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(name);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 40, 0, 40);
    QLabel *icon = Style::label(glyph, Style::Tone::Hint, 56, Style::Weight::Normal, box);
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    QLabel *heading = Style::label(title, Style::Tone::Secondary, 17, Style::Weight::Bold, box);
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);
    QLabel *line = Style::label(text, Style::Tone::Hint, 0, Style::Weight::Normal, box);
    line->setObjectName(name + QStringLiteral("Text"));
    line->setAlignment(Qt::AlignCenter);
    layout->addWidget(line);
    return box;
}

QWidget *idpProgress(const QColor &color, QWidget *parent)
{
    auto *label = new TintBadge(QStringLiteral("◌  Chargement..."), color, TintBadge::Ground::None, parent);
    label->setObjectName(QStringLiteral("loadingIndicator"));
    label->setContentsMargins(40, 40, 40, 40);
    Style::setFont(label, 16);
    return label;
}

} // namespace

int &IacDetailPage::reloadDelayMs()
{
    // One value for all pages, handed out by reference so that it can be changed. It is read each
    // time a change arrives, so a new value applies from the next change on.
    static int ms = 300;
    return ms;
}

IacDetailPage::IacDetailPage(const AllConvention &scheme, QWidget *parent) : QWidget(parent), m_scheme(scheme)
{
    setObjectName(QStringLiteral("IacDetailPage"));
    Style::setSurface(this, Style::Surface::Page);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    QHBoxLayout *actions = nullptr;
    QLabel *title = nullptr;
    QWidget *bar = conventionPageBar(this, QStringLiteral("iacDetailBar"), idpText(m_scheme.structure), &actions, &title);
    Style::setSurface(bar, Style::Surface::Brand);
    title->setMinimumWidth(0);
    // With an ignored width hint and no minimum width, a long structure name cannot force the bar,
    // and with it the page, to grow wider; the label takes the room that is left.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QPushButton *edit = Style::button(QStringLiteral("✎"), Style::Button::OnBrand, bar);
    edit->setObjectName(QStringLiteral("editButton"));
    Style::setFont(edit, 20);
    edit->setToolTip(QStringLiteral("Modifier"));
    connect(edit, &QPushButton::clicked, this, &IacDetailPage::openEdit);
    actions->addWidget(edit);
    root->addWidget(bar);

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("iacDetailTabs"));
    m_tabs->setDocumentMode(true);
    m_tabs->tabBar()->setExpanding(true);
    root->addWidget(m_tabs, 1);

    // Makes one single-shot timer per reload method. Whether the page is shown is tested again at
    // timeout, because that can change between the box's signal and the end of the delay.
    const auto makeTimer = [this](void (IacDetailPage::*reload)()) {
        auto *timer = new QTimer(this);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [this, reload] {
            if (StillShown::isShown(this))
                (this->*reload)();
        });
        return timer;
    };
    m_ventesReload = makeTimer(&IacDetailPage::loadTransactions);
    m_reglementsReload = makeTimer(&IacDetailPage::loadReglements);
    m_facturesReload = makeTimer(&IacDetailPage::loadFactures);

    // Records which layout the tabs are about to be built for; resizeEvent() compares against it.
    m_lastWide = wide();
    // The loads build tabs through markStale(), so m_tabs has to exist by now. This first one also
    // creates the three tab holders and fills the one on screen.
    loadTransactions();
    loadReglements();
    loadFactures();
    watchBoxes();
    // The kind's colour as text is made readable for the mode in force.
    connect(AppTheme::themeModeNotifier(), &ThemeModeNotifier::changed, this, [this] { rebuildTabs(); });
}

IacDetailPage::~IacDetailPage()
{
    // QObject would drop these connections by itself, but only after this class's members are
    // gone; doing it here means no box signal can reach a half-destroyed page.
    for (const QMetaObject::Connection &c : m_subscriptions)
        disconnect(c);
}

QString IacDetailPage::kind() const
{
    const QString type = idpText(m_scheme.type);
    // A scheme without a type is treated as "session" for the label, icon and colour alike.
    // openEdit() passes the same value to the form, whose completeRecord() writes it into the
    // record.
    return type.isEmpty() ? QStringLiteral("session") : type;
}

QString IacDetailPage::typeLabel() const
{
    return IacSchemeKind::label(kind());
}

QString IacDetailPage::typeIcon() const
{
    return IacSchemeKind::icon(kind());
}

QColor IacDetailPage::accentColor() const
{
    return IacSchemeKind::color(kind());
}

bool IacDetailPage::wide() const
{
    const QWidget *w = window();
    // Measured on the whole window and not on this page; 900 still counts as narrow, 901 as wide.
    return (w ? w->width() : width()) > 900;
}

void IacDetailPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Only crossing the limit rebuilds the tabs. Going from 880 to 920 does so once, while going
    // on from 920 to 1200 does nothing, which keeps dragging the window edge cheap.
    if (wide() != m_lastWide) {
        m_lastWide = wide();
        rebuildTabs();
    }
}

void IacDetailPage::openEdit()
{
    Navigator *nav = Navigator::of(this);
    if (!nav)
        return;
    PageRoute *route = nav->push(new CustomPageRoute(new CreateIac(m_scheme, kind())));
    QPointer<IacDetailPage> self(this);
    connect(route, &PageRoute::popped, this, [self](const QVariant &result) {
        // The form closes with true only once the scheme is stored, so a cancelled edit leaves
        // this page open. After a saved one the page closes instead of reloading m_scheme, and
        // passes true on to the page that opened it.
        if (!self || !result.toBool())
            return;
        // Leave once the form's own route has gone.
        QTimer::singleShot(0, self, [self] {
            // Checked again because the page may have been deleted, or may no longer be the one
            // shown, by the time the timer fires.
            if (self && StillShown::isShown(self))
                if (Navigator *nav = Navigator::of(self))
                    nav->pop(true);
        });
    });
}

void IacDetailPage::watchBoxes()
{
    const auto subscribe = [this](Box *box, QTimer *timer, const QString &line) {
        // boxOf() gives null for a box that did not open. The throw skips the subscriptions that
        // follow but keeps those already made: with the settlements box closed, sales are watched
        // and invoices are not.
        if (!box)
            throw std::runtime_error("box fermée");
        m_subscriptions << connect(box, &Box::changed, this, [this, timer, line](const StoreKey &, const StoreValue &, bool deleted) {
            // Deletions start no reload, and neither do changes that arrive while the page is not
            // shown.
            if (deleted || !StillShown::isShown(this))
                return;
            Log::write(line);
            // Starting a running timer begins its delay anew, so the reload waits for a quiet
            // spell. With the default 300 ms, changes at 0, 100 and 250 ms lead to one reload at
            // 550 ms.
            timer->start(reloadDelayMs());
        });
    };
    const auto boxOf = [](const auto &opened) -> Box * { return opened.ok() ? opened.value().box() : nullptr; };
    // A box that cannot be watched costs the page only its automatic refresh: the error is logged,
    // and the data loaded earlier stays on screen.
    try {
        subscribe(boxOf(Boxes::getVentes()), m_ventesReload,
                  QStringLiteral("🔄 Changement détecté dans Ventes box, rafraîchissement des transactions IAC..."));
        subscribe(boxOf(Boxes::getReglements()), m_reglementsReload,
                  QStringLiteral("🔄 Changement détecté dans Reglements box, rafraîchissement des facturations IAC..."));
        subscribe(boxOf(Boxes::getFactures()), m_facturesReload,
                  QStringLiteral("🔄 Changement détecté dans Factures box, rafraîchissement des factures IAC..."));
        Log::write(QStringLiteral("✅ [IAC Detail] Écoute des boxes ventes, règlements et factures activée"));
    } catch (const std::exception &e) {
        Log::write(QStringLiteral("⚠️ [IAC Detail] Erreur lors de la mise en place des écouteurs: ") + QString::fromUtf8(e.what()));
    }
}

void IacDetailPage::loadTransactions()
{
    m_loadingTransactions = true;
    try {
        const QSet<QString> clients = IacStats::clientUidsForConvention(m_scheme);
        Log::write(QStringLiteral("🔍 [IAC Detail] Recherche des transactions de ") + idpText(m_scheme.structure)
                   + QStringLiteral(" (convid: ") + idpText(m_scheme.convid) + QLatin1Char(')'));
        QStringList clientList(clients.cbegin(), clients.cend());
        // A QSet has no fixed order, so the ids are sorted to make the log lines of two runs
        // comparable.
        clientList.sort();
        Log::write(QStringLiteral("👥 [IAC Detail] Clients de la convention: ") + clientList.join(QStringLiteral(", ")));
        QList<Vente> kept;
        qsizetype read = 0;
        // With the box unavailable, `kept` stays empty and no error is raised; the tab then shows
        // its empty state.
        if (auto box = Boxes::getVentes(); box.ok()) {
            read = box.value().length();
            kept = CrmIndexes::recordsAt(box.value(), IacStats::liveVenteKeysForConvention(m_scheme));
        }
        const QString structure = idpText(m_scheme.structure).toLower();
        for (const Vente &v : kept) {
            const QString motif = idpText(v->motif);
            // These two tests only tell the log how a sale relates to the scheme. The selection is
            // already made by liveVenteKeysForConvention(), so changing them does not change what
            // the page lists.
            const bool byMotif = !motif.isEmpty() && !structure.isEmpty() && motif.toLower().contains(structure);
            const bool byClient = v->convention && clients.contains(idpText(v->client));
            Log::write(QStringLiteral("   [IAC Detail] Vente ") + idpText(v->vid) + QStringLiteral(" type=")
                       + idpText(v->type) + QStringLiteral(" convention=") + (v->convention ? QStringLiteral("true") : QStringLiteral("false"))
                       + QStringLiteral(" motif=\"") + motif + QStringLiteral("\" client=") + idpText(v->client)
                       + QStringLiteral(" → libellé: ") + (byMotif ? QStringLiteral("oui") : QStringLiteral("non"))
                       + QStringLiteral(", client: ") + (byClient ? QStringLiteral("oui") : QStringLiteral("non")));
        }
        Log::write(QStringLiteral("📊 [IAC Detail] %1 ventes lues, %2 retenues").arg(read).arg(kept.size()));
        ContactBook::sortNewestFirst(kept);
        m_transactions = kept;
        // Read together with the sales, because the summary and the cards compute each share from
        // a sale and its returns.
        m_returned = SaleReturns::read();
    } catch (const std::exception &e) {
        Log::write(QStringLiteral("Error loading transactions: ") + QString::fromUtf8(e.what()));
        // Both are cleared, so a failed load cannot leave sales and returns from two different
        // loads side by side.
        m_transactions.clear();
        m_returned.clear();
    }
    // Must come before markStale(), which may build the visible tab at once. With the flag still
    // set, that tab would show the progress text and then count as built.
    m_loadingTransactions = false;
    // The buttons of the third tab follow the transactions too.
    markStale({1, 2});
    emit transactionsReloaded();
}

void IacDetailPage::loadReglements()
{
    m_loadingReglements = true;
    try {
        const QSet<QString> clients = IacStats::clientUidsForConvention(m_scheme);
        QList<Reglement> kept;
        if (auto box = Boxes::getReglements(); box.ok()) {
            const CrmIndexes::SettlementsIndex &settlements = CrmIndexes::SettlementsIndex::instance();
            std::vector<StoreKey> keys;
            // The index is kept by client, so the keys of each of the scheme's clients are
            // gathered one client at a time; an empty client id is skipped.
            for (const QString &client : clients)
                if (!client.isEmpty())
                    keys.insert(keys.end(), settlements.keysOf(client).begin(), settlements.keysOf(client).end());
            // The clients come out of a set in no fixed order. Sorting the keys makes the order in
            // which the records are read independent of it.
            std::sort(keys.begin(), keys.end());
            kept = CrmIndexes::recordsAt(box.value(), keys);
        }
        ContactBook::sortNewestFirst(kept);
        m_reglements = kept;
        Log::write(QStringLiteral("📊 [IAC Detail] Nombre total de facturations trouvées: %1").arg(kept.size()));
    } catch (const std::exception &e) {
        Log::write(QStringLiteral("Error loading reglements: ") + QString::fromUtf8(e.what()));
        m_reglements.clear();
    }
    // As in loadTransactions(), the flag has to be down before the tab can be rebuilt.
    m_loadingReglements = false;
    markStale({2});
    emit reglementsReloaded();
}

void IacDetailPage::loadFactures()
{
    try {
        const QString convid = idpText(m_scheme.convid);
        Log::write(QStringLiteral("🔍 [IAC Detail] Chargement des factures de la convention ") + convid);
        // The box is opened here only to log its size; the invoices themselves come from
        // facturesOfScheme().
        if (auto box = Boxes::getFactures(); box.ok())
            Log::write(QStringLiteral("📦 [IAC Detail] %1 facture(s) dans la box").arg(box.value().length()));
        m_factures = IacInvoicing::facturesOfScheme(convid);
        for (const Facture &f : m_factures)
            Log::write(QStringLiteral("✅ [IAC Detail] Facture trouvée: ") + idpText(f->numero) + QStringLiteral(" (convention: ")
                       + f->convention + QLatin1Char(')'));
        Log::write(QStringLiteral("📊 [IAC Detail] Nombre total de factures trouvées: %1").arg(m_factures.size()));
    } catch (const std::exception &e) {
        Log::write(QStringLiteral("Error loading factures: ") + QString::fromUtf8(e.what()));
        m_factures.clear();
    }
    markStale({2});
    emit facturesReloaded();
}

void IacDetailPage::setGenerating(bool on)
{
    // The two invoice buttons read this flag when the third tab is built, so marking that tab
    // stale is what disables them and later enables them again.
    m_generating = on;
    markStale({2});
}

void IacDetailPage::rebuildTabs()
{
    // Only the widgets are made again, from the lists already in memory; the three load methods do
    // not run.
    markStale({0, 1, 2});
}

void IacDetailPage::markStale(std::initializer_list<int> tabs)
{
    if (!m_tabs)
        return;
    // The holders are made on the first call, so the load methods can mark tabs without a separate
    // set-up step. They start empty and are filled by ensureTab().
    if (m_tabs->count() == 0) {
        conventionTabHolders(m_tabs, {QStringLiteral("ℹ  Informations"), QStringLiteral("▤  Transactions"), QStringLiteral("¤  Facturations")});
        // Since each tab starts as not built, the ensureTab() below fills the visible tab even
        // when the caller marked only others, as the first load does with tabs 1 and 2.
        m_tabBuilt.fill(false, m_tabs->count());
        connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) { ensureTab(index); });
    }
    for (const int tab : tabs)
        if (tab >= 0 && tab < m_tabBuilt.size())
            m_tabBuilt[tab] = false;
    // The tab on screen is made again now, the others when next shown.
    ensureTab(m_tabs->currentIndex());
}

void IacDetailPage::ensureTab(int index)
{
    // A tab already built is left alone, so switching back and forth costs nothing. The index can
    // also be -1, which QTabWidget gives when it has no current tab.
    if (index < 0 || index >= m_tabBuilt.size() || m_tabBuilt[index])
        return;
    // Set before the content is built, so a nested call for the same tab returns at once and does
    // not build it twice.
    m_tabBuilt[index] = true;
    QWidget *holder = m_tabs->widget(index);
    // Painting is off between removing the old content and adding the new, so the empty holder
    // does not flash on screen.
    holder->setUpdatesEnabled(false);
    QLayout *layout = holder->layout();
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // hide() takes the old content off at once, while deleteLater() waits for the event
            // loop, because the rebuild may have been started by a signal from a button inside
            // that content.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    layout->addWidget(index == 0 ? buildInformationsTab() : index == 1 ? buildTransactionsTab() : buildReglementsTab());
    holder->setUpdatesEnabled(true);
}

// ---- Informations ---------------------------------------------------------

namespace {

QVBoxLayout *idpSection(QVBoxLayout *into, const QString &glyph, const QString &title, const QString &name,
                        const QColor &accent, QWidget *parent)
{
    QFrame *card = idpCard(parent, name);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(10);
    auto *head = new QHBoxLayout;
    TintBadge *icon = idpInk(glyph, accent, 18, card);
    Style::setFont(icon, 18);
    head->addWidget(icon);
    head->addWidget(Style::label(title, Style::Tone::Text, 15, Style::Weight::Bold, card), 1);
    layout->addLayout(head);
    into->addWidget(card);
    // The caller gets the layout inside the new card and appends its rows there, below the
    // heading.
    return layout;
}

// `inAccent`: the value in the kind's colour, bold.
void idpDetailRow(QVBoxLayout *into, const QString &glyph, const QString &label, const QString &value,
                  const QString &name, const QColor &accent, QWidget *parent, bool inAccent = false)
{
    auto *row = new QHBoxLayout;
    auto *icon = idpIconSquare(glyph, accent, 32, parent);
    row->addWidget(icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(Style::label(label, Style::Tone::Hint, 11, Style::Weight::Normal, parent));
    QLabel *shown = Style::label(value, Style::Tone::Text, 14, inAccent ? Style::Weight::Bold : Style::Weight::Medium, parent);
    if (inAccent)
        Style::setColors(shown, AppTheme::readableOn(accent));
    shown->setObjectName(name);
    shown->setWordWrap(true);
    // Lets the user select a phone number or an address and copy it.
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(shown);
    row->addLayout(texts, 1);
    into->addLayout(row);
}

} // namespace

QWidget *IacDetailPage::buildInformationsTab()
{
    const QColor accent = accentColor();
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("informationsTab"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    QFrame *header = idpCard(content, QStringLiteral("iacHeaderCard"));
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 16, 16, 16);
    headerRow->addWidget(idpIconSquare(typeIcon(), accent, 56, header));
    auto *headerTexts = new QVBoxLayout;
    QLabel *name = Style::label(idpText(m_scheme.structure), Style::Tone::Text, 20, Style::Weight::Bold, header);
    name->setObjectName(QStringLiteral("headerStructure"));
    name->setWordWrap(true);
    headerTexts->addWidget(name);
    auto *chipRow = new QHBoxLayout;
    chipRow->addWidget(idpChip(typeLabel(), accent, header, QStringLiteral("typeChip")));
    chipRow->addStretch(1);
    headerTexts->addLayout(chipRow);
    headerRow->addLayout(headerTexts, 1);
    column->addWidget(header);

    QVBoxLayout *main = idpSection(column, QStringLiteral("ℹ"), QStringLiteral("Informations principales"),
                                   QStringLiteral("mainSection"), accent, content);
    idpDetailRow(main, QStringLiteral("⌂"), QStringLiteral("Structure"), idpText(m_scheme.structure),
                 QStringLiteral("rowStructure"), accent, content);
    // Rows for the telephone and the address are left out when empty. Dereferencing the optional
    // inside is covered by this test, since idpText() gives a text only when there is a value.
    if (!idpText(m_scheme.telephone).isEmpty())
        idpDetailRow(main, QStringLiteral("☎"), QStringLiteral("Téléphone"), *m_scheme.telephone,
                     QStringLiteral("rowTelephone"), accent, content);
    if (!idpText(m_scheme.adresse).isEmpty())
        idpDetailRow(main, QStringLiteral("⚲"), QStringLiteral("Adresse"), *m_scheme.adresse, QStringLiteral("rowAdresse"),
                     accent, content);
    idpDetailRow(main, QStringLiteral("▦"), QStringLiteral("Date de convention"), formatDate(idpText(m_scheme.dateconvention)),
                 QStringLiteral("rowDate"), accent, content);
    // Rounded for display only: 12.5 is shown as 13%, while the shares in the other tab use the
    // stored figure. A stored 0 shows as 0%, and only a missing percentage hides the row.
    if (m_scheme.prisencharge)
        idpDetailRow(main, QStringLiteral("%"), QStringLiteral("Prise en charge"),
                     QString::number(std::llround(*m_scheme.prisencharge)) + QLatin1Char('%'), QStringLiteral("rowPrise"),
                     accent, content, true);

    const QString nom = idpText(m_scheme.nomreferent);
    const QString tel = idpText(m_scheme.telephonereferent);
    const QString email = idpText(m_scheme.emailreferent);
    // One filled field is enough to show the section; the tests inside then leave out the rows
    // that are empty.
    if (!nom.isEmpty() || !tel.isEmpty() || !email.isEmpty()) {
        QVBoxLayout *ref = idpSection(column, QStringLiteral("☺"), QStringLiteral("Référent"), QStringLiteral("referentSection"),
                                      accent, content);
        if (!nom.isEmpty())
            idpDetailRow(ref, QStringLiteral("☺"), QStringLiteral("Nom"), nom, QStringLiteral("rowRefNom"), accent, content);
        if (!tel.isEmpty())
            idpDetailRow(ref, QStringLiteral("☎"), QStringLiteral("Téléphone"), tel, QStringLiteral("rowRefTelephone"), accent, content);
        if (!email.isEmpty())
            idpDetailRow(ref, QStringLiteral("✉"), QStringLiteral("Email"), email, QStringLiteral("rowRefEmail"), accent, content);
    }
    const QString notes = idpText(m_scheme.notes);
    if (!notes.isEmpty()) {
        QVBoxLayout *section = idpSection(column, QStringLiteral("✎"), QStringLiteral("Notes"), QStringLiteral("notesSection"),
                                          accent, content);
        QLabel *text = Style::label(notes, Style::Tone::Text, 0, Style::Weight::Normal, content);
        text->setObjectName(QStringLiteral("notesText"));
        text->setWordWrap(true);
        text->setContentsMargins(10, 10, 10, 10);
        Style::setSurface(text, Style::Surface::Subtle);
        section->addWidget(text);
    }
    return idpScrollPage(content, wide(), true);
}

// ---- Transactions ---------------------------------------------------------

QWidget *IacDetailPage::buildTransactionsTab()
{
    const QColor accent = accentColor();
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("transactionsTab"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    // Tested before the empty list, because the list is also empty while the first load has not
    // finished.
    if (m_loadingTransactions) {
        column->addWidget(idpProgress(accent, content));
        return idpScrollPage(content, wide(), false);
    }
    if (m_transactions.isEmpty()) {
        column->addWidget(idpEmptyState(QStringLiteral("▤"), QStringLiteral("Aucune transaction"),
                                        QStringLiteral("Aucune vente liée à cette ") + typeLabel().toLower(),
                                        QStringLiteral("transactionsEmpty"), content));
        return idpScrollPage(content, wide(), false);
    }
    double total = 0;
    double covered = 0;
    for (const Vente &v : m_transactions) {
        // The same call as in buildTransactionCard(), with the same percentage and returns, so the
        // summary adds up the very figures the cards show. Change both together.
        const IacInvoicing::SaleShare share =
            IacInvoicing::shareOf(*v, m_scheme.prisencharge, IacInvoicing::returnedOf(*v, m_returned));
        total += share.total;
        covered += share.covered;
    }
    QFrame *summary = idpCard(content, QStringLiteral("transactionsSummary"));
    auto *summaryRow = new QHBoxLayout(summary);
    summaryRow->setContentsMargins(16, 14, 16, 14);
    auto *figures = new QVBoxLayout;
    figures->addWidget(Style::label(QStringLiteral("Total des transactions"), Style::Tone::Secondary, 12, Style::Weight::Normal, summary));
    TintBadge *totalLabel = idpInk(idpAmount(total), accent, 22, summary);
    totalLabel->setObjectName(QStringLiteral("summaryTotal"));
    figures->addWidget(totalLabel);
    auto *split = new QHBoxLayout;
    split->setSpacing(28);
    const auto figure = [summary, split](const QString &label, double value, Style::Tone tone, const QString &name) {
        auto *box = new QVBoxLayout;
        box->addWidget(Style::label(label, Style::Tone::Secondary, 11, Style::Weight::Normal, summary));
        QLabel *amount = Style::label(idpAmount(value), tone, 14, Style::Weight::Bold, summary);
        amount->setObjectName(name);
        box->addWidget(amount);
        split->addLayout(box);
    };
    figure(QStringLiteral("Prise en charge"), covered, Style::Tone::Income, QStringLiteral("summaryCovered"));
    // The customer's part is what remains: a total of 10000 with 8000 covered gives 2000.
    figure(QStringLiteral("Non pris en charge"), total - covered, Style::Tone::Warning, QStringLiteral("summaryCustomer"));
    split->addStretch(1);
    figures->addLayout(split);
    summaryRow->addLayout(figures, 1);
    auto *badge = new TintBadge(QString::number(m_transactions.size()), accent, TintBadge::Ground::Full, summary);
    badge->setObjectName(QStringLiteral("summaryCount"));
    badge->setRadius(20);
    badge->setMinimumSize(40, 40);
    Style::setFont(badge, 15, Style::Weight::Bold);
    summaryRow->addWidget(badge, 0, Qt::AlignTop);
    column->addWidget(summary);
    QPointer<IacDetailPage> self(this);
    // The factory keeps its own copy, so its indexes still fit if m_transactions is reloaded while
    // the old list has yet to be deleted. QList shares its data, so the copy is cheap.
    const QList<Vente> transactions = m_transactions;
    column->addWidget(makeCardList(QStringLiteral("transactionsList"), 96, 10, int(transactions.size()),
                              [self, transactions](int i, QWidget *parent) -> QWidget * {
                                  // The guarded pointer is null once the page has gone. The
                                  // factory must return a widget in any case, hence the blank one.
                                  if (!self || i >= transactions.size())
                                      return new QWidget(parent);
                                  return self->buildTransactionCard(*transactions[i], parent);
                              }),
                      1);
    return idpListPage(content, wide());
}

QWidget *IacDetailPage::buildTransactionCard(const AllVente &vente, QWidget *parent)
{
    // Only the exact type "2" counts as credit; each other value, a missing one included, gets the
    // cash name and the primary colour.
    const bool credit = idpText(vente.type) == QLatin1String("2");
    const ColorRole color = credit ? ColorRole::Warning : ColorRole::Primary;
    const QString chipText = credit ? (AppTheme::isPharmacy() ? QStringLiteral("IAC") : QStringLiteral("Crédit"))
                                    : PaymentModes::of(PaymentModes::Id::Cash).nameText();
    QFrame *card = idpCard(parent, QStringLiteral("transactionCard"));
    card->setProperty("vid", idpText(vente.vid));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(12, 12, 12, 12);
    row->addWidget(idpIconSquare(credit ? QStringLiteral("▭") : QStringLiteral("¤"), color, 44, card), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *head = new QHBoxLayout;
    QLabel *title = Style::label(QStringLiteral("Transaction #") + idpText(vente.vid), Style::Tone::Text, 0, Style::Weight::Bold, card);
    title->setObjectName(QStringLiteral("transactionTitle"));
    head->addWidget(title);
    head->addWidget(idpChip(chipText, color, card, QStringLiteral("kindChip")));
    head->addStretch(1);
    texts->addLayout(head);
    texts->addWidget(Style::label(QStringLiteral("▦ ") + formatDateTime(idpText(vente.date)), Style::Tone::Secondary, 12,
                                  Style::Weight::Normal, card));
    const IacInvoicing::SaleShare share =
        IacInvoicing::shareOf(vente, m_scheme.prisencharge, IacInvoicing::returnedOf(vente, m_returned));
    // With a share of 5000 of which 4000 is covered, the chips show 4000 and 1000, and the amount
    // at the right shows 5000.
    const double customer = share.total - share.covered;
    // When both parts are 0 the chips are left out, while the amount at the right still shows the
    // zero.
    if (share.covered > 0 || customer > 0) {
        auto *chips = new QHBoxLayout;
        chips->addWidget(idpChip(QStringLiteral("Prise: ") + idpAmount(share.covered), ColorRole::Income, card, QStringLiteral("coveredChip")));
        chips->addWidget(idpChip(QStringLiteral("Client:\n") + idpAmount(customer), ColorRole::Warning, card, QStringLiteral("customerChip")));
        chips->addStretch(1);
        texts->addLayout(chips);
    }
    row->addLayout(texts, 1);
    TintBadge *amount = idpInk(idpAmount(share.total), accentColor(), 15, card);
    amount->setObjectName(QStringLiteral("transactionAmount"));
    row->addWidget(amount, 0, Qt::AlignVCenter);
    row->addWidget(Style::label(QStringLiteral("›"), Style::Tone::Hint, 20, Style::Weight::Normal, card), 0, Qt::AlignVCenter);
    return card;
}

// ---- Facturations ---------------------------------------------------------

QWidget *IacDetailPage::buildReglementsTab()
{
    const QColor accent = accentColor();
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("reglementsTab"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    if (m_loadingReglements) {
        column->addWidget(idpProgress(accent, content));
        return idpScrollPage(content, wide(), false);
    }
    // Without transactions there is nothing to invoice, so both buttons are disabled; invoices and
    // settlements already stored are still listed below them.
    const bool any = !m_transactions.isEmpty();
    QPushButton *select = Style::button(QString(), Style::Button::Primary, content);
    select->setObjectName(QStringLiteral("selectionFactureButton"));
    // A running generation comes first in the wording, whether or not there are transactions.
    select->setText(m_generating ? QStringLiteral("◌  Génération...")
                    : any        ? QStringLiteral("▤  Facture (sélection)")
                                 : QStringLiteral("▤  Aucune transaction à facturer"));
    select->setEnabled(!m_generating && any);
    select->setMinimumHeight(44);
    Style::setFont(select, 0, Style::Weight::Bold);
    connect(select, &QPushButton::clicked, this, &IacDetailPage::showSelectTransactionsDialog);
    column->addWidget(select);
    QPushButton *monthly = Style::button(QStringLiteral("▦  Facture mensuelle"), Style::Button::Outlined, content);
    monthly->setObjectName(QStringLiteral("monthlyFactureButton"));
    monthly->setEnabled(!m_generating && any);
    monthly->setMinimumHeight(44);
    Style::setFont(monthly, 0, Style::Weight::Bold);
    connect(monthly, &QPushButton::clicked, this, &IacDetailPage::showMonthlyFactureDialog);
    column->addWidget(monthly);
    column->addSpacing(6);

    // The buttons above are already in the column, so they stay visible over the empty state.
    if (m_reglements.isEmpty() && m_factures.isEmpty()) {
        column->addWidget(idpEmptyState(QStringLiteral("¤"), QStringLiteral("Aucune facturation"),
                                        QStringLiteral("Aucune facturation liée à cette ") + typeLabel().toLower(),
                                        QStringLiteral("facturationsEmpty"), content));
        return idpScrollPage(content, wide(), false);
    }
    // Looked up once for the whole list, so that no card has to search for its sales. The shared
    // pointer keeps the map alive as long as the factory needs it.
    const auto ventes = std::make_shared<QHash<QString, Vente>>(idpSalesOfInvoices(m_factures));
    QPointer<IacDetailPage> self(this);
    const QList<Facture> factures = m_factures;
    const QList<Reglement> reglements = m_reglements;
    column->addWidget(makeCardList(QStringLiteral("facturationsList"), 84, 10, int(factures.size() + reglements.size()),
                              [self, factures, reglements, ventes](int i, QWidget *parent) -> QWidget * {
                                  if (!self)
                                      return new QWidget(parent);
                                  // Invoices come before settlements in one run of indexes. With 3
                                  // invoices and 2 settlements, 0 to 2 are invoices, and 3 and 4
                                  // are the settlements 0 and 1.
                                  if (i < factures.size())
                                      return self->buildFactureCard(*factures[i], *ventes, parent);
                                  if (i - factures.size() < reglements.size())
                                      return self->buildReglementCard(*reglements[i - factures.size()], parent);
                                  return new QWidget(parent);
                              }),
                      1);
    return idpListPage(content, wide());
}

QWidget *IacDetailPage::buildReglementCard(const AllReglement &reglement, QWidget *parent)
{
    const QString regled = idpText(reglement.regled);
    // The state is stored as text, and both "1" and "true" mean settled. Any other value, a
    // missing one included, is shown as waiting.
    const bool closed = regled == QLatin1String("1") || regled == QLatin1String("true");
    const ColorRole color = closed ? ColorRole::Income : ColorRole::Warning;
    const QString status = closed ? QStringLiteral("Soldé") : QStringLiteral("En attente");
    QFrame *card = idpCard(parent, QStringLiteral("reglementCard"));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(12, 12, 12, 12);
    row->addWidget(idpIconSquare(closed ? QStringLiteral("✓") : QStringLiteral("◷"), color, 44, card), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    auto *head = new QHBoxLayout;
    head->addWidget(Style::label(QStringLiteral("Facturation #") + idpText(reglement.rid), Style::Tone::Text, 0, Style::Weight::Bold, card));
    head->addWidget(idpChip(status, color, card, QStringLiteral("statusChip")));
    head->addStretch(1);
    texts->addLayout(head);
    QString name = QStringLiteral("Client");
    const CrmIndexes::UsersIndex &users = CrmIndexes::UsersIndex::instance();
    // When no user has this uid, the card keeps the general word "Client" set above.
    if (const std::optional<StoreKey> key = users.firstByUid(idpText(reglement.client)))
        name = users.entry(*key)->nom;
    QLabel *who = Style::label(name, Style::Tone::Text, 0, Style::Weight::Normal, card);
    who->setObjectName(QStringLiteral("reglementClient"));
    texts->addWidget(who);
    texts->addWidget(Style::label(QStringLiteral("▦ ") + formatDate(idpText(reglement.date)), Style::Tone::Secondary, 12,
                                  Style::Weight::Normal, card));
    row->addLayout(texts, 1);
    row->addWidget(Style::label(idpAmount(Money::readOr0(reglement.montant, QStringLiteral("[IAC]"))),
                                closed ? Style::Tone::Income : Style::Tone::Warning, 15, Style::Weight::Bold, card),
                   0, Qt::AlignVCenter);
    row->addWidget(Style::label(QStringLiteral("›"), Style::Tone::Hint, 20, Style::Weight::Normal, card), 0, Qt::AlignVCenter);
    return card;
}

// ---- Dates ----------------------------------------------------------------

QString IacDetailPage::formatDate(const QString &text)
{
    if (text.isEmpty())
        return text;
    // The whole text is tried first. Only if that fails are its first ten characters read alone,
    // so "2024-03-05 matin" is cut down to "2024-03-05".
    std::optional<QDateTime> when = Dates::readOrIso(text);
    // A day followed by what no reader takes still shows as that day.
    if (!when)
        when = Dates::read(text.trimmed().left(10));
    // A text that gives no valid day is returned as stored, so the user sees the odd value instead
    // of a blank. A readable "2024-03-05" becomes "05/03/2024".
    const QDate day = when ? when->date() : QDate();
    return day.isValid() ? day.toString(QStringLiteral("dd/MM/yyyy")) : text;
}

QString IacDetailPage::formatDateTime(const QString &text)
{
    if (text.isEmpty())
        return text;
    // Only the ISO form is read here, without the day-only second try of formatDate(); any other
    // text is shown as stored.
    if (const std::optional<QDateTime> when = Dates::readIso(text))
        return when->toString(QStringLiteral("dd/MM/yyyy HH:mm"));
    return text;
}
