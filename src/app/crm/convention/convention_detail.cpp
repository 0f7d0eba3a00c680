#include "crm/convention/convention_detail.h"

#include "common/app_theme.h"
#include "common/dateur.h"
#include "common/dazoz_format.h"
#include "common/platform_adaptive.h"
#include "common/request_helpers.h"
#include "common/session/session.h"
#include "crm/achat/achat.h"
#include "crm/achat/achat_sale.h"
#include "crm/convention/convention_suivi_table.h"
#include "crm/convention/convention_widgets.h"
#include "crm/convention/create_convention.h"
#include "crm/crm_indexes.h"
#include "crm/convention/member_detail.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/offline_write.h"
#include "ui/card_label.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "ui/failure_text.h"
#include "ui/still_shown.h"
#include "ui/tap_frame.h"
#include "ui/virtual_card_grid.h"
#include "vente/addeur_client.h"
#include "vente/customer_slots.h"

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
    auto *card = new QFrame(parent);
    card->setObjectName(QStringLiteral("detailCard"));
    card->setStyleSheet(QStringLiteral("#detailCard { background: white; border-radius: 14px; border: 1px solid #EEEEEE; }"));
    return card;
}

void detailInfoRow(QVBoxLayout *layout, const QString &icon, const QString &label, const QString &value,
                   const QString &name, QWidget *parent)
{
    auto *row = new QHBoxLayout;
    auto *glyph = cardLabel(icon, QStringLiteral("color: %1; font-size: 16px;").arg(AppTheme::primaryColor().name()), parent);
    glyph->setFixedWidth(24);
    row->addWidget(glyph, 0, Qt::AlignTop);
    auto *texts = richCardLabel(QStringLiteral("<span style='color:#9E9E9E; font-size:11px'>%1</span><br>%2")
                                .arg(label.toHtmlEscaped(), value.toHtmlEscaped()),
                            QStringLiteral("color: #212121;"), parent);
    texts->setObjectName(name);
    texts->setWordWrap(true);
    row->addWidget(texts, 1);
    layout->addLayout(row);
}

QFrame *detailDivider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: #EEEEEE;"));
    return line;
}

// A tab's content at most 800 wide on a desktop width.
QWidget *detailTabPage(QWidget *content, bool desktop)
{
    return conventionTabPage(content, 16, desktop ? 800 : 0);
}

QString detailSaleDateText(const AllVente &vente, QString *time)
{
    const QString stored = detailText(vente.date);
    if (const auto when = Boxes::parseDateSafely(stored)) {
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
    page->setStyleSheet(QStringLiteral("#tabPage { background: #FAFAFA; }"));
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
    static int timeout = ApiRequest::defaultTimeoutMs;
    return timeout;
}

ConventionDetail::ConventionDetail(const AllConvention &convention, QWidget *parent)
    : QWidget(parent), m_opened(std::make_shared<AllConvention>(convention)), m_current(m_opened)
{
    setObjectName(QStringLiteral("ConventionDetail"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#ConventionDetail { background: #FAFAFA; }"));
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    QHBoxLayout *barLayout = nullptr;
    QWidget *bar = conventionPageBar(this, QStringLiteral("detailBar"), detailText(convention.structure), &barLayout);
    auto *edit = new QPushButton(QStringLiteral("✎"), bar);
    edit->setObjectName(QStringLiteral("editButton"));
    connect(edit, &QPushButton::clicked, this, [this] {
        auto *content = new QWidget;
        content->setObjectName(QStringLiteral("editSheet"));
        // The sheet's own white surface shows through, rounded top corners and all.
        auto *layout = new QVBoxLayout(content);
        layout->setContentsMargins(20, 16, 20, 20);
        auto *icon = new QLabel(QStringLiteral("ℹ"), content);
        icon->setObjectName(QStringLiteral("editSheetIcon"));
        icon->setAlignment(Qt::AlignCenter);
        icon->setStyleSheet(QStringLiteral("font-size: 28px;"));
        layout->addWidget(icon);
        auto *heading = new QLabel(QStringLiteral("Édition de convention"), content);
        heading->setObjectName(QStringLiteral("editSheetTitle"));
        heading->setAlignment(Qt::AlignCenter);
        heading->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 16px;"));
        layout->addWidget(heading);
        auto *text = new QLabel(QStringLiteral("Fonctionnalité en cours de développement"), content);
        text->setObjectName(QStringLiteral("editSheetText"));
        text->setAlignment(Qt::AlignCenter);
        layout->addWidget(text);
        auto *close = new QPushButton(QStringLiteral("Fermer"), content);
        close->setObjectName(QStringLiteral("editSheetClose"));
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

    if (m_current->membres && m_current->membres->trimmed().compare(QLatin1String("null"), Qt::CaseInsensitive) == 0 && key) {
        auto cleared = std::make_shared<AllConvention>(*m_current);
        cleared->membres.reset();
        if (auto box = Boxes::getConventions(); box.ok() && box.value().put(*key, cleared).ok())
            m_current = cleared;
    }
    Log::write(QStringLiteral("🔄 [Convention] Membres bruts: %1").arg(detailText(m_current->membres)));

    m_index = ConventionIndex::load();
    m_sales = m_index.conventionSales(*m_current);

    if (auto box = Boxes::getUsers(); !box.ok())
        Log::write(QStringLiteral("Error loading associated client: ") + box.errorString());
    const CrmIndexes::UsersIndex &users = CrmIndexes::UsersIndex::instance();
    m_client.reset();
    if (m_current->client && !m_current->client->isEmpty())
        if (const std::optional<StoreKey> userKey = users.firstByUid(*m_current->client))
            m_client = CrmIndexes::UsersIndex::record(*userKey);
    m_members = ConventionMembers::resolve(ConventionMembers::memberIds(m_current->membres));
    Log::write(QStringLiteral("🔄 [Convention] %1 utilisateur(s), %2 membre(s) résolu(s), %3 vente(s)")
                   .arg(users.entries().size()).arg(m_members.size()).arg(m_sales.size()));
    rebuildTabs();
}

qint64 ConventionDetail::calculateTotal() const
{
    return m_index.figuresOf(*m_current).reste();
}

SuiviData ConventionDetail::prepareSuiviData() const
{
    return ConventionSuivi::prepare(*m_current, m_sales, m_index, ConventionSuivi::userNames(ConventionIndex::clientIds(*m_current)),
                                    QDate::currentDate());
}

void ConventionDetail::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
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
    if (m_tabs->count() == 0) {
        conventionTabHolders(m_tabs, {QStringLiteral("ℹ Informations"), QStringLiteral("☺ Membres"), QStringLiteral("▤ Ventes"),
                                      QStringLiteral("↗ Suivi")});
        connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) { ensureTab(index); });
    }
    // Each tab is made again when it is next shown.
    m_tabBuilt.fill(false, m_tabs->count());
    for (int i = 0; i < m_tabs->count(); ++i) {
        QLayout *layout = m_tabs->widget(i)->layout();
        while (QLayoutItem *item = layout->takeAt(0)) {
            if (QWidget *w = item->widget()) {
                w->hide();
                w->deleteLater();
            }
            delete item;
        }
    }
    ensureTab(m_tabs->currentIndex());
}

void ConventionDetail::ensureTab(int index)
{
    if (index < 0 || index >= m_tabBuilt.size() || m_tabBuilt[index])
        return;
    m_tabBuilt[index] = true;
    QWidget *page = nullptr;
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
    card->setStyleSheet(QStringLiteral("#informationsTab { background: white; border-radius: 14px; border: 1px solid #EEEEEE; }"));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(18, 16, 18, 16);
    auto *head = new QHBoxLayout;
    auto *icon = cardLabel(QStringLiteral("◈"), QStringLiteral("background: %1; color: %2; border-radius: 10px; font-size: 22px;")
                                                    .arg(AppTheme::primaryColorWithOpacity(0.12).name(QColor::HexArgb),
                                                         AppTheme::primaryColor().name()), card);
    icon->setFixedSize(48, 48);
    icon->setAlignment(Qt::AlignCenter);
    head->addWidget(icon);
    auto *titles = new QVBoxLayout;
    auto *structure = cardLabel(detailText(c.structure), QStringLiteral("font-size: 17px; font-weight: bold;"), card);
    structure->setWordWrap(true);
    titles->addWidget(structure);
    titles->addWidget(cardLabel(QStringLiteral("Convention du ") + dateText, QStringLiteral("color: #757575;"), card));
    auto *total = cardLabel(QStringLiteral("Total: ") + format(calculateTotal()) + QStringLiteral(" XOF"),
                            QStringLiteral("background: #FFF3E0; color: #E65100; border-radius: 8px; padding: 3px 8px; font-weight: bold;"), card);
    total->setObjectName(QStringLiteral("totalBadge"));
    total->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    titles->addWidget(total, 0, Qt::AlignLeft);
    head->addLayout(titles, 1);
    layout->addLayout(head);
    layout->addWidget(detailDivider(card));
    detailInfoRow(layout, QStringLiteral("☎"), QStringLiteral("Téléphone"), detailText(c.telephone), QStringLiteral("infoTelephone"), card);
    detailInfoRow(layout, QStringLiteral("⌂"), QStringLiteral("Adresse"), detailText(c.adresse), QStringLiteral("infoAdresse"), card);
    detailInfoRow(layout, QStringLiteral("▦"), QStringLiteral("Date de convention"), dateText, QStringLiteral("infoDate"), card);
    if (!detailText(c.nomreferent).isEmpty()) {
        layout->addWidget(detailDivider(card));
        layout->addWidget(cardLabel(QStringLiteral("Référent"), QStringLiteral("font-weight: bold;"), card));
        detailInfoRow(layout, QStringLiteral("☺"), QStringLiteral("Nom"), *c.nomreferent, QStringLiteral("referentNom"), card);
        if (!detailText(c.telephonereferent).isEmpty())
            detailInfoRow(layout, QStringLiteral("☎"), QStringLiteral("Téléphone"), *c.telephonereferent, QStringLiteral("referentTelephone"), card);
        if (!detailText(c.emailreferent).isEmpty())
            detailInfoRow(layout, QStringLiteral("✉"), QStringLiteral("Email"), *c.emailreferent, QStringLiteral("referentEmail"), card);
    }
    if (m_client) {
        layout->addWidget(detailDivider(card));
        layout->addWidget(cardLabel(QStringLiteral("Client associé"), QStringLiteral("font-weight: bold;"), card));
        detailInfoRow(layout, QStringLiteral("☺"), QStringLiteral("Nom"), detailText(m_client->nom), QStringLiteral("clientNom"), card);
        if (!detailText(m_client->telephone).isEmpty())
            detailInfoRow(layout, QStringLiteral("☎"), QStringLiteral("Téléphone"), *m_client->telephone, QStringLiteral("clientTelephone"), card);
    }
    if (!detailText(c.notes).isEmpty()) {
        layout->addWidget(detailDivider(card));
        layout->addWidget(cardLabel(QStringLiteral("Notes"), QStringLiteral("font-weight: bold;"), card));
        auto *notes = cardLabel(*c.notes, QStringLiteral("background: #F5F5F5; border-radius: 8px; padding: 8px;"), card);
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
    auto *title = cardLabel(QStringLiteral("Membres (%1)").arg(m_members.size()), QStringLiteral("font-size: 16px; font-weight: bold;"), card);
    title->setObjectName(QStringLiteral("membersTitle"));
    head->addWidget(title, 1);
    auto *add = new QPushButton(QStringLiteral("+ Ajouter"), card);
    add->setObjectName(QStringLiteral("addMemberButton"));
    add->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 8px; padding: 6px 12px; }")
                           .arg(AppTheme::primaryColor().name()));
    connect(add, &QPushButton::clicked, this, [this] { showAddMemberDialog(); });
    head->addWidget(add);
    layout->addLayout(head);
    if (m_members.isEmpty()) {
        const QString raw = detailText(m_current->membres);
        auto *info = cardLabel(raw.isEmpty() ? QStringLiteral("Aucun membre ajouté pour le moment")
                                             : QStringLiteral("Aucun membre trouvé (%1 UID(s) dans la liste)").arg(m_current->membresList().size()),
                               QStringLiteral("background: #E3F2FD; color: #1565C0; border-radius: 8px; padding: 10px;"), card);
        info->setObjectName(QStringLiteral("membersEmpty"));
        layout->addWidget(info);
        layout->addStretch(1);
        return card;
    }
    QPointer<ConventionDetail> self(this);
    const QList<std::shared_ptr<AllUser>> members = m_members;
    auto *list = makeCardList(QStringLiteral("membersList"), 58, 0, int(members.size()), [self, members](int i, QWidget *parent) -> QWidget * {
        const std::shared_ptr<AllUser> member = members.value(i);
        if (!member)
            return new QWidget(parent);
        auto *row = new TapFrame([self, member] {
            if (!self)
                return;
            if (Navigator *nav = Navigator::of(self))
                nav->push(new MemberDetail(*member, *self->m_current));
        }, parent);
        row->setObjectName(QStringLiteral("member_") + detailText(member->uid));
        row->setCursor(Qt::PointingHandCursor);
        row->setStyleSheet(QStringLiteral("TapFrame { border-bottom: 1px solid #F0F0F0; }"));
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->addWidget(cardLabel(QStringLiteral("☺"), QStringLiteral("font-size: 18px; color: #757575;"), row));
        const QString phone = detailText(member->telephone);
        rowLayout->addWidget(richCardLabel(QStringLiteral("<b>%1</b>%2").arg(detailText(member->nom).toHtmlEscaped(),
                                                                      phone.isEmpty() ? QString() : QStringLiteral("<br><span style='color:#757575'>☎ %1</span>").arg(phone.toHtmlEscaped())),
                                       QString(), row), 1);
        rowLayout->addWidget(cardLabel(QStringLiteral("›"), QStringLiteral("font-size: 20px; color: #BDBDBD;"), row));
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
        auto *none = cardLabel(QStringLiteral("▤\nAucune vente liée à cette convention"), QStringLiteral("color: #9E9E9E;"), card);
        none->setObjectName(QStringLiteral("ventesEmpty"));
        none->setAlignment(Qt::AlignCenter);
        layout->addWidget(none);
        layout->addStretch(1);
        return card;
    }
    auto *title = cardLabel(QStringLiteral("Ventes liées (%1)").arg(m_sales.size()), QStringLiteral("font-size: 16px; font-weight: bold;"), card);
    title->setObjectName(QStringLiteral("ventesTitle"));
    layout->addWidget(title);
    QPointer<ConventionDetail> self(this);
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
        rowLayout->addWidget(richCardLabel(QStringLiteral("<b>Vente #%1</b><br><span style='color:#757575'>▦ %2%3</span>")
                                           .arg(detailText(vente->vid).toHtmlEscaped(), date.toHtmlEscaped(),
                                                time.isEmpty() ? QString() : QStringLiteral(" ◷ ") + time),
                                       QString(), row), 1);
        const QString mode = detailText(vente->mode).isEmpty() ? QStringLiteral("CASH") : vente->mode->toUpper();
        rowLayout->addWidget(richCardLabel(QStringLiteral("<b>%1 XOF</b><br><span style='font-size:10px; color:%3'>%2</span>")
                                           .arg(format(detailText(vente->montant)).toHtmlEscaped(), mode.toHtmlEscaped(), AppTheme::primaryColor().name()),
                                       QString(), row));
        rowLayout->addWidget(cardLabel(QStringLiteral("›"), QStringLiteral("font-size: 20px; color: #BDBDBD;"), row));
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
    layout->addWidget(cardLabel(QStringLiteral("↗  Suivi des crédits et versements"), QStringLiteral("font-size: 16px; font-weight: bold;"), card));
    auto *centred = new QHBoxLayout;
    centred->addStretch(desktop ? 1 : 0);
    centred->addWidget(card, 1);
    centred->addStretch(desktop ? 1 : 0);
    outer->addLayout(centred);
    outer->addStretch(1);
    scroll->setWidget(page);

    if (data.months.isEmpty() || data.clients.isEmpty()) {
        auto *none = cardLabel(QStringLiteral("Aucune donnée de suivi disponible"), QStringLiteral("color: #9E9E9E; padding: 20px;"), card);
        none->setObjectName(QStringLiteral("suiviEmpty"));
        layout->addWidget(none);
        return scroll;
    }
    QTableView *table = ConventionSuiviTable::make(data, desktop, card);
    const int rows = table->model()->rowCount();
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
    auto [key, stored] = storedConvention();
    std::shared_ptr<AllConvention> record = stored ? stored : m_current;
    if (record->membresList().contains(uid)) {
        showSnackBar(this, QStringLiteral("Ce client est déjà membre de la convention"), SnackBar::Kind::Warning, 4000);
        return;
    }
    auto changed = std::make_shared<AllConvention>(*record);
    changed->addMembre(uid);
    auto box = Boxes::getConventions();
    StoreStatus status = box.status();
    if (box.ok())
        status = key ? box.value().put(*key, changed) : StoreStatus(box.value().add(changed).status());
    if (!status.ok()) {
        Log::error(QStringLiteral("[Convention] Membre non enregistré: ") + status.errorString());
        showSnackBar(this, QStringLiteral("Erreur lors de l'ajout du membre: ") + FailureText::forUser(status.errorString()), SnackBar::Kind::Error);
        return;
    }
    m_current = changed;
    loadConventionData();
    updateConventionOnServer();
}

void ConventionDetail::updateConventionOnServer()
{
    Preferences &prefs = Preferences::instance();
    const QString token = CurrentSession::token(prefs).value_or(QString());
    const QString shopId = CurrentSession::shopId(prefs).value_or(QString());
    const QString device = getDeviceInfoForRequest();
    auto [key, stored] = storedConvention();
    const std::shared_ptr<AllConvention> record = stored ? stored : m_current;
    const Json row = ConventionForm::rowOf(*record);
    RecordChange change;
    change.upid = BusinessId::nextText();
    change.auteur = token;
    change.table = QStringLiteral("convention");
    change.action = QStringLiteral("update");
    change.keyp = key ? key->toString() : QString();
    change.data = Json::array({row});

    QPointer<ConventionDetail> self(this);
    auto finish = [self](OfflineWrite::Outcome outcome) {
        const bool sent = outcome == OfflineWrite::Outcome::Sent;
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
    if (token.isEmpty() || shopId.isEmpty()) {
        Log::warn(QStringLiteral("Token ou shopid manquant pour la mise à jour de la convention"));
        // Kept for the synchronisation rather than left on this device only.
        finish(OfflineWrite::queue(change) ? OfflineWrite::Outcome::Queued : OfflineWrite::Outcome::Lost);
        return;
    }
    ApiRequest request = ApiRequest::multipart(QStringLiteral("convention"));
    request.timeout(requestTimeoutMs());
    request.field(QStringLiteral("token"), token).field(QStringLiteral("shopid"), shopId);
    for (const char *name : {"convid", "structure", "telephone", "adresse", "dateconvention", "nomreferent", "emailreferent",
                             "telephonereferent", "membres"})
        request.field(QString::fromLatin1(name), JsonText::toQString(row[name].get<std::string>()));
    if (!device.isEmpty())
        request.field(QStringLiteral("device"), device);
    request.field(QStringLiteral("data"), JsonText::toQString(change.envelope().dump()));
    OfflineWrite::Options options = OfflineWrite::Options::withOnline(true);
    options.logName = QStringLiteral("convention");
    options.storeAcknowledgement = false;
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
