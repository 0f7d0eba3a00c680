/*
 * Shows one convention in four tabs, its information, members, sales and credit follow-up, and
 * adds members to it. loadConventionData() takes the stored record into m_current, derives the
 * sales, client and members from it, and calls rebuildTabs(), which drops the old pages and builds
 * only the tab in view; ensureTab() builds the others when they are shown. Adding a member goes
 * from the picker to addMember(), which writes the store, reloads, and then passes the change to
 * the server or the offline queue. If the change cannot be kept, the former record goes back into
 * m_current.
 */
#include "crm/convention/convention_detail.h"

#include "common/dateur.h"
#include "common/dazoz_format.h"
#include "common/request_helpers.h"
#include "common/session/session.h"
#include "core/dates/clock.h"
#include "core/dates/dates.h"
#include "crm/achat/achat.h"
#include "crm/achat/achat_sale.h"
#include "crm/convention/convention_suivi_table.h"
#include "crm/convention/convention_widgets.h"
#include "crm/convention/create_convention.h"
#include "crm/convention/member_detail.h"
#include "crm/crm_indexes.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/offline_write.h"
#include "services/record_batch.h"
#include "services/sale/customer_slots.h"
#include "ui/card.h"
#include "ui/failure_text.h"
#include "ui/forms/when_kept.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/platform_adaptive.h"
#include "ui/snack_bar.h"
#include "ui/still_shown.h"
#include "ui/tap_frame.h"
#include "ui/virtual_card_grid.h"
#include "vente/addeur_client.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QString detailText(const std::optional<QString> &value) { return value.value_or(QString()); }

QFrame *detailCard(QWidget *parent)
{
    auto *card = new Card(parent);
    card->setObjectName(QStringLiteral("detailCard"));
    return card;
}

void detailInfoRow(QVBoxLayout *layout, const QString &icon, const QString &label, const QString &value,
                   const QString &name, QWidget *parent)
{
    auto *row = new QHBoxLayout;
    QLabel *glyph = Style::label(icon, Style::Tone::Accent, 16, Style::Weight::Normal, parent);
    glyph->setFixedWidth(24);
    row->addWidget(glyph, 0, Qt::AlignTop);
    QWidget *texts = conventionColumn({{label, Style::Tone::Hint, 11}, {value}}, parent);
    texts->setObjectName(name);
    row->addWidget(texts, 1);
    layout->addLayout(row);
}

QWidget *detailDivider(QWidget *parent)
{
    return Style::divider(parent);
}

// A tab's content at most 800 wide on a desktop width.
QWidget *detailTabPage(QWidget *content, bool desktop)
{
    return conventionTabPage(content, 16, desktop ? 800 : 0);
}

QString detailSaleDateText(const AllVente &vente, QString *time)
{
    const QString stored = detailText(vente.date);
    // A date that does not read is returned as stored and time is left untouched, so a caller that
    // starts with an empty time can leave the clock part out. A sale stamped at half past two in
    // the afternoon puts 14:30 in time, and the day alone is returned.
    if (const auto when = Dates::read(stored)) {
        if (time)
            *time = when->toString(QStringLiteral("HH:mm"));
        return when->toString(QStringLiteral("dd-MM-yyyy "));
    }
    return stored;
}

// A tab whose card fills it, its list scrolling inside the card.
QWidget *detailListPage(QWidget *card, bool desktop)
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tabPage"));
    Style::setSurface(page, Style::Surface::Page);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(16, 16, 16, 16);
    card->setParent(page);
    if (desktop)
        card->setMaximumWidth(800);
    layout->addWidget(card, 1);
    return page;
}

} // namespace

int &ConventionDetail::requestTimeoutMs()
{
    // One value shared by all these pages, returned by reference so that a caller can change it;
    // updateConventionOnServer() reads it as each request is made.
    static int timeout = ApiRequest::defaultTimeoutMs;
    return timeout;
}

ConventionDetail::ConventionDetail(const AllConvention &convention, QWidget *parent)
    : QWidget(parent), m_opened(std::make_shared<AllConvention>(convention)), m_current(m_opened)
{
    // m_opened keeps a copy of the record the page was opened with, as the fallback when the store
    // does not give one. m_current starts as the same object, because storedConvention() needs its
    // convid for the first lookup.
    setObjectName(QStringLiteral("ConventionDetail"));
    Style::setSurface(this, Style::Surface::Page);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    QHBoxLayout *barLayout = nullptr;
    QWidget *bar = conventionPageBar(this, QStringLiteral("detailBar"), detailText(convention.structure), &barLayout);
    QPushButton *edit = conventionBarButton(QStringLiteral("✎"), bar);
    edit->setObjectName(QStringLiteral("editButton"));
    connect(edit, &QPushButton::clicked, this, [this] {
        auto *content = new QWidget;
        content->setObjectName(QStringLiteral("editSheet"));
        // The sheet's own white surface shows through, rounded top corners and all.
        auto *layout = new QVBoxLayout(content);
        layout->setContentsMargins(20, 16, 20, 20);
        QLabel *icon = Style::label(QStringLiteral("ℹ"), Style::Tone::Info, 28, Style::Weight::Normal, content);
        icon->setObjectName(QStringLiteral("editSheetIcon"));
        icon->setAlignment(Qt::AlignCenter);
        layout->addWidget(icon);
        QLabel *heading = Style::label(QStringLiteral("Édition de convention"), Style::Tone::Text, 16, Style::Weight::Bold, content);
        heading->setObjectName(QStringLiteral("editSheetTitle"));
        heading->setAlignment(Qt::AlignCenter);
        layout->addWidget(heading);
        QLabel *text = Style::label(QStringLiteral("Fonctionnalité en cours de développement"), Style::Tone::Secondary, 14,
                                    Style::Weight::Normal, content);
        text->setObjectName(QStringLiteral("editSheetText"));
        text->setAlignment(Qt::AlignCenter);
        layout->addWidget(text);
        QPushButton *close = Style::button(QStringLiteral("Fermer"), Style::Button::Primary, content);
        close->setObjectName(QStringLiteral("editSheetClose"));
        // The layer is looked up at the click, since the sheet is opened only after this
        // connection is made.
        connect(close, &QPushButton::clicked, content, [content] {
            if (ModalLayer *layer = ModalLayer::of(content))
                layer->done();
        });
        layout->addWidget(close);
        BottomSheet::open(this, content, true, true);
    });
    barLayout->addWidget(edit);
    root->addWidget(bar);

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("detailTabs"));
    m_tabs->setDocumentMode(true);
    root->addWidget(m_tabs, 1);
    // Needs m_tabs, which rebuildTabs() fills, so it comes after the tab widget is made.
    loadConventionData();
}

ConventionDetail::~ConventionDetail() = default;

std::pair<std::optional<StoreKey>, std::shared_ptr<AllConvention>> ConventionDetail::storedConvention() const
{
    auto box = Boxes::getConventions();
    if (!box.ok()) {
        Log::warn(QStringLiteral("Erreur lors du rechargement de la convention: ") + box.errorString());
        return {std::nullopt, nullptr};
    }
    // The first record with the same convid wins, and its key is returned with it so that a change
    // can be put back in the same place. An unreadable box and an unknown convid give the same
    // empty pair, which the callers answer with a copy they already hold.
    for (const auto &[key, record] : box.value().toMap()) {
        if (record && record->convid == m_current->convid)
            return {key, record};
    }
    return {std::nullopt, nullptr};
}

void ConventionDetail::loadConventionData()
{
    auto [key, stored] = storedConvention();
    m_current = stored ? stored : m_opened;

    // The word null stored as text is treated as having no members. It is matched after trimming
    // and without regard to case, so " NULL " counts too. The correction is made on a copy and
    // becomes m_current only if the put succeeds, so the page does not show a state the store
    // refused. Without a key there is nothing to write over, and the text stays.
    if (m_current->membres && m_current->membres->trimmed().compare(QLatin1String("null"), Qt::CaseInsensitive) == 0 && key) {
        auto cleared = std::make_shared<AllConvention>(*m_current);
        cleared->membres.reset();
        if (auto box = Boxes::getConventions(); box.ok() && box.value().put(*key, cleared).ok())
            m_current = cleared;
    }
    Log::write(QStringLiteral("🔄 [Convention] Membres bruts: %1").arg(detailText(m_current->membres)));

    // The index is loaded before the sales are taken from it, and m_current has to be settled by
    // then.
    m_index = ConventionIndex::load();
    m_sales = m_index.conventionSales(*m_current);

    // The result serves only the log; the users themselves come from UsersIndex.
    if (auto box = Boxes::getUsers(); !box.ok())
        Log::write(QStringLiteral("Error loading associated client: ") + box.errorString());
    const CrmIndexes::UsersIndex &users = CrmIndexes::UsersIndex::instance();
    // Cleared first so that a client from the previous load does not stay when the convention has
    // none or its user is not found.
    m_client.reset();
    if (m_current->client && !m_current->client->isEmpty())
        if (const std::optional<StoreKey> userKey = users.firstByUid(*m_current->client))
            m_client = CrmIndexes::UsersIndex::record(*userKey);
    m_members = ConventionMembers::resolve(ConventionMembers::memberIds(m_current->membres));
    Log::write(QStringLiteral("🔄 [Convention] %1 utilisateur(s), %2 membre(s) résolu(s), %3 vente(s)")
                   .arg(users.entries().size()).arg(m_members.size()).arg(m_sales.size()));
    // Comes last because the tab builders read m_index, m_sales, m_client and m_members.
    rebuildTabs();
}

qint64 ConventionDetail::calculateTotal() const
{
    return m_index.figuresOf(*m_current).reste();
}

SuiviData ConventionDetail::prepareSuiviData() const
{
    // Worked out from the sales and index of the last load, so a new sale appears only after
    // loadConventionData() has run again.
    return ConventionSuivi::prepare(*m_current, m_sales, m_index, ConventionSuivi::userNames(ConventionIndex::clientIds(*m_current)),
                                    Clock::today());
}

void ConventionDetail::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Only a crossing between the desktop and the narrow layout matters; other resizes leave the
    // tabs alone. The rebuild waits for the event loop because it removes widgets, which should
    // not happen while the resize is still being handled. m_lastDesktop is updated in
    // rebuildTabs(), not here.
    if (PlatformAdaptive::isDesktop(this) != m_lastDesktop) {
        QPointer<ConventionDetail> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->rebuildTabs();
        });
    }
}

void ConventionDetail::rebuildTabs()
{
    m_lastDesktop = PlatformAdaptive::isDesktop(this);
    // The four holders are made once and stay; later calls only empty and refill them, so the
    // selected tab is kept. The signal is connected after the holders are in place, so that adding
    // the first tab does not trigger a build.
    if (m_tabs->count() == 0) {
        conventionTabHolders(m_tabs, {QStringLiteral("ℹ Informations"), QStringLiteral("☺ Membres"), QStringLiteral("▤ Ventes"),
                                      QStringLiteral("↗ Suivi")});
        connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) { ensureTab(index); });
    }
    // Each tab is made again when it is next shown.
    m_tabBuilt.fill(false, m_tabs->count());
    for (int i = 0; i < m_tabs->count(); ++i) {
        QLayout *layout = m_tabs->widget(i)->layout();
        // takeAt hands over the layout item but does not delete its widget, so the two are
        // disposed of separately. deleteLater lets a rebuild that began in an event of one of
        // these widgets finish before the widget goes, and hide keeps the old page from showing
        // until then.
        while (QLayoutItem *item = layout->takeAt(0)) {
            if (QWidget *w = item->widget()) {
                w->hide();
                w->deleteLater();
            }
            delete item;
        }
    }
    // The current index has not changed, so no signal would build the visible tab.
    ensureTab(m_tabs->currentIndex());
}

void ConventionDetail::ensureTab(int index)
{
    // The index is -1 when there is no tab, and a tab already built is left as it is when the user
    // returns to it.
    if (index < 0 || index >= m_tabBuilt.size() || m_tabBuilt[index])
        return;
    m_tabBuilt[index] = true;
    QWidget *page = nullptr;
    // The cases follow the order of the titles given in rebuildTabs(); moving one there means
    // moving it here.
    switch (index) {
    case 0: page = detailTabPage(buildInformationsTab(), m_lastDesktop); break;
    case 1: page = detailListPage(buildMembersTab(), m_lastDesktop); break;
    case 2: page = detailListPage(buildVentesTab(), m_lastDesktop); break;
    default: page = buildSuiviTab(m_lastDesktop); break;
    }
    m_tabs->widget(index)->layout()->addWidget(page);
}

QWidget *ConventionDetail::buildInformationsTab()
{
    const AllConvention &c = *m_current;
    const QString dateText = ConventionText::conventionDateText(c.dateconvention, true);
    DazozFormat format;
    QFrame *card = detailCard(nullptr);
    card->setObjectName(QStringLiteral("informationsTab"));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(18, 16, 18, 16);
    auto *head = new QHBoxLayout;
    QLabel *icon = Style::label(QStringLiteral("◈"), Style::Tone::Accent, 22, Style::Weight::Normal, card);
    Style::setSurface(icon, Style::Surface::Tinted);
    icon->setFixedSize(48, 48);
    icon->setAlignment(Qt::AlignCenter);
    head->addWidget(icon);
    auto *titles = new QVBoxLayout;
    QLabel *structure = Style::label(detailText(c.structure), Style::Tone::Text, 17, Style::Weight::Bold, card);
    structure->setWordWrap(true);
    titles->addWidget(structure);
    titles->addWidget(Style::label(QStringLiteral("Convention du ") + dateText, Style::Tone::Secondary, 0, Style::Weight::Normal, card));
    QLabel *total = Style::label(QStringLiteral("Total: ") + format(calculateTotal()) + QStringLiteral(" XOF"), Style::Tone::Warning,
                                 0, Style::Weight::Bold, card);
    Style::setSurface(total, Style::Surface::Warning);
    total->setContentsMargins(8, 3, 8, 3);
    total->setObjectName(QStringLiteral("totalBadge"));
    // Maximum keeps the coloured ground to the width of the text instead of stretching it across
    // the column.
    total->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    titles->addWidget(total, 0, Qt::AlignLeft);
    head->addLayout(titles, 1);
    layout->addLayout(head);
    layout->addWidget(detailDivider(card));
    detailInfoRow(layout, QStringLiteral("☎"), QStringLiteral("Téléphone"), detailText(c.telephone), QStringLiteral("infoTelephone"), card);
    detailInfoRow(layout, QStringLiteral("⌂"), QStringLiteral("Adresse"), detailText(c.adresse), QStringLiteral("infoAdresse"), card);
    detailInfoRow(layout, QStringLiteral("▦"), QStringLiteral("Date de convention"), dateText, QStringLiteral("infoDate"), card);
    // The referent's telephone and email are shown only under a name: without nomreferent the
    // whole section is skipped. A non-empty detailText also proves that the optional holds a
    // value, so the dereferences that follow such a test are valid.
    if (!detailText(c.nomreferent).isEmpty()) {
        layout->addWidget(detailDivider(card));
        layout->addWidget(Style::label(QStringLiteral("Référent"), Style::Tone::Text, 0, Style::Weight::Bold, card));
        detailInfoRow(layout, QStringLiteral("☺"), QStringLiteral("Nom"), *c.nomreferent, QStringLiteral("referentNom"), card);
        if (!detailText(c.telephonereferent).isEmpty())
            detailInfoRow(layout, QStringLiteral("☎"), QStringLiteral("Téléphone"), *c.telephonereferent, QStringLiteral("referentTelephone"), card);
        if (!detailText(c.emailreferent).isEmpty())
            detailInfoRow(layout, QStringLiteral("✉"), QStringLiteral("Email"), *c.emailreferent, QStringLiteral("referentEmail"), card);
    }
    if (m_client) {
        layout->addWidget(detailDivider(card));
        layout->addWidget(Style::label(QStringLiteral("Client associé"), Style::Tone::Text, 0, Style::Weight::Bold, card));
        detailInfoRow(layout, QStringLiteral("☺"), QStringLiteral("Nom"), detailText(m_client->nom), QStringLiteral("clientNom"), card);
        if (!detailText(m_client->telephone).isEmpty())
            detailInfoRow(layout, QStringLiteral("☎"), QStringLiteral("Téléphone"), *m_client->telephone, QStringLiteral("clientTelephone"), card);
    }
    if (!detailText(c.notes).isEmpty()) {
        layout->addWidget(detailDivider(card));
        layout->addWidget(Style::label(QStringLiteral("Notes"), Style::Tone::Text, 0, Style::Weight::Bold, card));
        QLabel *notes = Style::label(*c.notes, Style::Tone::Text, 0, Style::Weight::Normal, card);
        Style::setSurface(notes, Style::Surface::Subtle);
        notes->setContentsMargins(8, 8, 8, 8);
        notes->setWordWrap(true);
        layout->addWidget(notes);
    }
    return card;
}

QWidget *ConventionDetail::buildMembersTab()
{
    QFrame *card = detailCard(nullptr);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(18, 16, 18, 16);
    auto *head = new QHBoxLayout;
    QLabel *title = Style::label(QStringLiteral("Membres (%1)").arg(m_members.size()), Style::Tone::Text, 16, Style::Weight::Bold, card);
    title->setObjectName(QStringLiteral("membersTitle"));
    head->addWidget(title, 1);
    QPushButton *add = Style::button(QStringLiteral("+ Ajouter"), Style::Button::Primary, card);
    add->setObjectName(QStringLiteral("addMemberButton"));
    connect(add, &QPushButton::clicked, this, [this] { showAddMemberDialog(); });
    head->addWidget(add);
    layout->addLayout(head);
    if (m_members.isEmpty()) {
        // Nothing stored in membres means no member was added. When ids are stored but no user was
        // resolved from them, their number is shown: three unknown ids give "3 UID(s) dans la
        // liste".
        const QString raw = detailText(m_current->membres);
        QLabel *info = Style::label(raw.isEmpty() ? QStringLiteral("Aucun membre ajouté pour le moment")
                                                  : QStringLiteral("Aucun membre trouvé (%1 UID(s) dans la liste)").arg(m_current->membresList().size()),
                                    Style::Tone::Info, 0, Style::Weight::Normal, card);
        Style::setSurface(info, Style::Surface::Info);
        info->setContentsMargins(10, 10, 10, 10);
        info->setObjectName(QStringLiteral("membersEmpty"));
        layout->addWidget(info);
        layout->addStretch(1);
        return card;
    }
    QPointer<ConventionDetail> self(this);
    // The builder keeps its own copy of the list, so its indexes go on matching the count given
    // here even if m_members is loaded again while the old list still exists. QList shares its
    // data, so the copy is cheap.
    const QList<std::shared_ptr<AllUser>> members = m_members;
    auto *list = makeCardList(QStringLiteral("membersList"), 58, 0, int(members.size()), [self, members](int i, QWidget *parent) -> QWidget * {
        const std::shared_ptr<AllUser> member = members.value(i);
        if (!member)
            return new QWidget(parent);
        auto *row = new TapFrame([self, member] {
            if (!self)
                return;
            // m_current is read at the tap, so the member page gets the convention as it stands
            // then, not as it was when the row was built.
            if (Navigator *nav = Navigator::of(self))
                nav->push(new MemberDetail(*member, *self->m_current));
        }, parent);
        row->setObjectName(QStringLiteral("member_") + detailText(member->uid));
        row->setCursor(Qt::PointingHandCursor);
        auto *column = new QVBoxLayout(row);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto *rowLayout = new QHBoxLayout;
        rowLayout->setContentsMargins(9, 9, 9, 9);
        rowLayout->addWidget(Style::label(QStringLiteral("☺"), Style::Tone::Secondary, 18, Style::Weight::Normal, row));
        const QString phone = detailText(member->telephone);
        rowLayout->addWidget(conventionColumn({{detailText(member->nom), Style::Tone::Text, 0, Style::Weight::Bold},
                                               {phone.isEmpty() ? QString() : QStringLiteral("☎ ") + phone, Style::Tone::Secondary}},
                                              row), 1);
        rowLayout->addWidget(Style::label(QStringLiteral("›"), Style::Tone::Hint, 20, Style::Weight::Normal, row));
        column->addLayout(rowLayout, 1);
        column->addWidget(Style::divider(row));
        return row;
    }, card);
    layout->addWidget(list, 1);
    return card;
}

QWidget *ConventionDetail::buildVentesTab()
{
    QFrame *card = detailCard(nullptr);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(18, 16, 18, 16);
    if (m_sales.isEmpty()) {
        QLabel *none = Style::label(QStringLiteral("▤\nAucune vente liée à cette convention"), Style::Tone::Hint, 0,
                                    Style::Weight::Normal, card);
        none->setObjectName(QStringLiteral("ventesEmpty"));
        none->setAlignment(Qt::AlignCenter);
        layout->addWidget(none);
        layout->addStretch(1);
        return card;
    }
    QLabel *title = Style::label(QStringLiteral("Ventes liées (%1)").arg(m_sales.size()), Style::Tone::Text, 16, Style::Weight::Bold, card);
    title->setObjectName(QStringLiteral("ventesTitle"));
    layout->addWidget(title);
    QPointer<ConventionDetail> self(this);
    // Copied for the same reason as the members: the rows index a fixed list.
    const QList<std::shared_ptr<AllVente>> sales = m_sales;
    auto *list = makeCardList(QStringLiteral("ventesList"), 58, 0, int(sales.size()), [self, sales](int i, QWidget *parent) -> QWidget * {
        const std::shared_ptr<AllVente> vente = sales.value(i);
        if (!vente)
            return new QWidget(parent);
        DazozFormat format;
        auto *row = new TapFrame([self, vente] {
            if (!self)
                return;
            if (Navigator *nav = Navigator::of(self))
                nav->push(new Achat(AchatSale::fromVente(vente)));
        }, parent);
        row->setObjectName(QStringLiteral("vente_") + detailText(vente->vid));
        row->setCursor(Qt::PointingHandCursor);
        auto *rowLayout = new QHBoxLayout(row);
        QString time;
        const QString date = detailSaleDateText(*vente, &time);
        rowLayout->addWidget(conventionColumn({{QStringLiteral("Vente #") + detailText(vente->vid), Style::Tone::Text, 0, Style::Weight::Bold},
                                               {QStringLiteral("▦ ") + date + (time.isEmpty() ? QString() : QStringLiteral(" ◷ ") + time),
                                                Style::Tone::Secondary}},
                                              row), 1);
        // A sale without a mode is shown as CASH; in the other branch mode has a value, since
        // detailText was not empty.
        const QString mode = detailText(vente->mode).isEmpty() ? QStringLiteral("CASH") : vente->mode->toUpper();
        rowLayout->addWidget(conventionColumn({{format(detailText(vente->montant)) + QStringLiteral(" XOF"), Style::Tone::Text, 0,
                                                Style::Weight::Bold},
                                               {mode, Style::Tone::Accent, 10}},
                                              row));
        rowLayout->addWidget(Style::label(QStringLiteral("›"), Style::Tone::Hint, 20, Style::Weight::Normal, row));
        return row;
    }, card);
    layout->addWidget(list, 1);
    return card;
}

QWidget *ConventionDetail::buildSuiviTab(bool desktop)
{
    const SuiviData data = prepareSuiviData();
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("suiviTab"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *page = new QWidget(scroll);
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(16, 16, 16, 16);
    QFrame *card = detailCard(page);
    auto *layout = new QVBoxLayout(card);
    layout->addWidget(Style::label(QStringLiteral("↗  Suivi des crédits et versements"), Style::Tone::Text, 16, Style::Weight::Bold, card));
    auto *centred = new QHBoxLayout;
    centred->addStretch(desktop ? 1 : 0);
    centred->addWidget(card, 1);
    centred->addStretch(desktop ? 1 : 0);
    outer->addLayout(centred);
    outer->addStretch(1);
    // The page is put into the scroll area before the branch below, so the return for an empty
    // table and the normal return both hand back a complete tab.
    scroll->setWidget(page);

    if (data.months.isEmpty() || data.clients.isEmpty()) {
        QLabel *none = Style::label(QStringLiteral("Aucune donnée de suivi disponible"), Style::Tone::Hint, 0, Style::Weight::Normal, card);
        none->setContentsMargins(20, 20, 20, 20);
        none->setObjectName(QStringLiteral("suiviEmpty"));
        layout->addWidget(none);
        return scroll;
    }
    QTableView *table = ConventionSuiviTable::make(data, desktop, card);
    const int rows = table->model()->rowCount();
    // Row heights plus 2 and the scroll bar's height, up to 520: with a scroll bar of 14, ten rows
    // of 30 give 316, while twenty would need 616 and are held at 520.
    int height = 2;
    for (int r = 0; r < rows; ++r)
        height += table->rowHeight(r);
    table->setMinimumHeight(qMin(height + table->horizontalScrollBar()->sizeHint().height(), 520));
    layout->addWidget(table);
    if (desktop)
        card->setMaximumWidth(800);
    return scroll;
}

void ConventionDetail::showAddMemberDialog()
{
    // The picker answers through a callback, by which time the page may be closed, hence the
    // QPointer and the test at the head of the callback.
    QPointer<ConventionDetail> self(this);
    VenteHooks::PickerFlags flags;
    flags.pickImmediately = true;
    AddeurC::open(this, flags, [self](const ContactInfo &info) {
        if (!self)
            return;
        if (!info || info->isEmpty()) {
            Log::write(QStringLiteral("ℹ️ [Convention] Aucun client choisi"));
            return;
        }
        const QVariantList &picked = *info;
        // The id is looked for in three places: the uid of the user found by
        // CustomerSlots::userOf, else a string in the first slot, and if that gave nothing, the
        // first element of a list in the second slot. The last step also covers a user whose uid
        // is missing or blank. typeId is checked on both slots so that a value of another type is
        // not taken for an id or a list.
        QString uid;
        if (const auto user = CustomerSlots::userOf(picked))
            uid = user->uid.value_or(QString()).trimmed();
        else if (!picked.isEmpty() && picked[0].typeId() == QMetaType::QString)
            uid = picked[0].toString().trimmed();
        if (uid.isEmpty() && picked.size() > 1 && picked[1].typeId() == QMetaType::QVariantList) {
            const QVariantList row = picked[1].toList();
            if (!row.isEmpty() && !row[0].isNull())
                uid = row[0].toString().trimmed();
        }
        if (uid.isEmpty()) {
            showSnackBar(self, QStringLiteral("Erreur: Impossible d'identifier le client sélectionné"), SnackBar::Kind::Error, 4000);
            return;
        }
        self->addMember(uid);
    });
}

void ConventionDetail::addMember(const QString &uid)
{
    // Starts from the record in the store, not from m_current, so that changes saved since the
    // page was loaded are kept. The page's own copy serves only when no stored record is found.
    auto [key, stored] = storedConvention();
    std::shared_ptr<AllConvention> record = stored ? stored : m_current;
    if (record->membresList().contains(uid)) {
        showSnackBar(this, QStringLiteral("Ce client est déjà membre de la convention"), SnackBar::Kind::Warning, 4000);
        return;
    }
    // The member is added to a copy. The old record has to stay as it was, because it may be the
    // very object the page returns to if the change is not kept.
    auto changed = std::make_shared<AllConvention>(*record);
    changed->addMembre(uid);
    auto box = Boxes::getConventions();
    StoreStatus status = box.status();
    // A known key overwrites the record in place; without one the convention is added as a new
    // entry. If the box itself did not open, status still holds its error and takes the same way
    // out below.
    if (box.ok())
        status = key ? box.value().put(*key, changed) : StoreStatus(box.value().add(changed).status());
    if (!status.ok()) {
        Log::error(QStringLiteral("[Convention] Membre non enregistré: ") + status.errorString());
        showSnackBar(this, QStringLiteral("Erreur lors de l'ajout du membre: ") + FailureText::forUser(status.errorString()), SnackBar::Kind::Error);
        return;
    }
    // before is taken ahead of the reload, which replaces m_current. The store is already written
    // at this point, so the server step sends the record that storedConvention() finds.
    const std::shared_ptr<AllConvention> before = m_current;
    m_current = changed;
    loadConventionData();
    updateConventionOnServer(before);
}

void ConventionDetail::updateConventionOnServer(const std::shared_ptr<AllConvention> &before)
{
    Preferences &prefs = Preferences::instance();
    const QString token = CurrentSession::token(prefs).value_or(QString());
    const QString shopId = CurrentSession::shopId(prefs).value_or(QString());
    const QString device = getDeviceInfoForRequest();
    auto [key, stored] = storedConvention();
    const std::shared_ptr<AllConvention> record = stored ? stored : m_current;
    // The row is made from the whole convention, so the update carries the full record and not the
    // new member alone.
    const Json row = ConventionForm::rowOf(*record);
    RecordChange change;
    change.upid = BusinessId::nextText();
    change.auteur = token;
    change.table = QStringLiteral("convention");
    change.action = QStringLiteral("update");
    // An empty keyp means that no stored record was found for the convention.
    change.keyp = key ? key->toString() : QString();
    change.data = Json::array({row});

    QPointer<ConventionDetail> self(this);
    // The path without a session and the one with a request both end here, once the outcome is
    // known. It may run after the page has closed or while it is out of view: messages are shown
    // only on a visible page, but memberUpdateFinished is emitted as long as the object exists.
    auto finish = [self, before](OfflineWrite::Outcome outcome) {
        const bool sent = outcome == OfflineWrite::Outcome::Sent;
        if (self && outcome == OfflineWrite::Outcome::NotKept) {
            // Taken back with its turn: the convention is shown as it was.
            self->m_current = before;
            // A page out of view only gets m_current back; its tabs are not rebuilt here.
            if (StillShown::isShown(self)) {
                self->loadConventionData();
                WhenKept::tellNotKept(self);
            }
            emit self->memberUpdateFinished(false);
            return;
        }
        if (!self || !StillShown::isShown(self)) {
            if (self)
                emit self->memberUpdateFinished(sent);
            return;
        }
        if (sent)
            showSnackBar(self, QStringLiteral("✓ Membre ajouté avec succès"), SnackBar::Kind::Success, 2000);
        else if (outcome == OfflineWrite::Outcome::Lost)
            showSnackBar(self, OfflineWrite::lostMessage(), SnackBar::Kind::Error, 5000);
        else
            showSnackBar(self, QStringLiteral("Membre ajouté. La mise à jour sera envoyée au serveur plus tard."),
                         SnackBar::Kind::Warning, 3000);
        emit self->memberUpdateFinished(sent);
    };
    // The request carries both values as fields, so if either is missing it is not sent and the
    // change goes to the queue.
    if (token.isEmpty() || shopId.isEmpty()) {
        Log::warn(QStringLiteral("Token ou shopid manquant pour la mise à jour de la convention"));
        // Kept for the synchronisation rather than left on this device only,
        // and said once the convention and its change are on the disk.
        const OfflineWrite::Outcome outcome =
            OfflineWrite::queue(change) ? OfflineWrite::Outcome::Queued : OfflineWrite::Outcome::Lost;
        // Queuing alone does not settle the matter. A failed commit turns either outcome into
        // NotKept, and finish then undoes the change on the page.
        RecordBatch::whenCommitted(
            this, [finish, outcome](bool committed) { finish(committed ? outcome : OfflineWrite::Outcome::NotKept); });
        return;
    }
    ApiRequest request = ApiRequest::multipart(QStringLiteral("convention"));
    request.timeout(requestTimeoutMs());
    request.field(QStringLiteral("token"), token).field(QStringLiteral("shopid"), shopId);
    // Each name listed here has to be present as a string in the row from ConventionForm::rowOf,
    // since it is read as std::string. The data field below carries the envelope of the change,
    // whose own data is that same row.
    for (const char *name : {"convid", "structure", "telephone", "adresse", "dateconvention", "nomreferent", "emailreferent",
                             "telephonereferent", "membres"})
        request.field(QString::fromLatin1(name), JsonText::toQString(row[name].get<std::string>()));
    if (!device.isEmpty())
        request.field(QStringLiteral("device"), device);
    request.field(QStringLiteral("data"), JsonText::toQString(change.envelope().dump()));
    OfflineWrite::Options options = OfflineWrite::Options::withOnline(true);
    options.logName = QStringLiteral("convention");
    options.storeAcknowledgement = false;
    // The callback does not touch the page itself: it logs and leaves the rest to finish, which
    // checks self. The log tells apart a server that answered with an error and no answer at all,
    // while the message to the user depends on the outcome alone.
    OfflineWrite::submit(change, request, nullptr, [finish](const OfflineWrite::Result &result) {
        if (result.sent())
            Log::ok(QStringLiteral("Convention mise à jour avec succès sur le serveur"));
        else if (result.reply.answered())
            Log::warn(QStringLiteral("Erreur serveur lors de la mise à jour: %1").arg(result.reply.status));
        else
            Log::error(QStringLiteral("Erreur lors de la mise à jour de la convention sur le serveur: ") + result.reply.error);
        finish(result.outcome);
    }, options);
}
