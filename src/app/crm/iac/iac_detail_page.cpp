#include "crm/iac/iac_detail_page.h"

#include "common/app_theme.h"
#include "common/dazoz_format.h"
#include "crm/convention/convention_widgets.h"
#include "crm/contact/contact_book.h"
#include "crm/crm_indexes.h"
#include "crm/iac/iac_kind.h"
#include "crm/facture/facture_common.h"
#include "crm/facture/facture_complete.h"
#include "services/facture_items_storage.h"
#include "crm/iac/iac_invoicing.h"
#include "crm/iac/iac_stats.h"
#include "crm/iac/create_iac.h"
#include "models/boxes.h"
#include "platform/log.h"
#include "ui/card_label.h"
#include "ui/navigator.h"
#include "ui/page_route.h"
#include "ui/snack_bar.h"
#include "ui/still_shown.h"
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

const QColor idpGreen(0x388E3C);
const QColor idpOrange(0xF57C00);
const QColor idpGrey(0xBDBDBD);

QString idpText(const std::optional<QString> &value) { return value.value_or(QString()); }

QString idpAmount(double value)
{
    DazozFormat format;
    return format(qint64(std::isfinite(value) ? std::llround(value) : 0)) + QStringLiteral(" F");
}

QString idpTint(const QColor &color, double alpha)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(alpha);
}

QFrame *idpCard(QWidget *parent, const QString &name)
{
    auto *card = new QFrame(parent);
    card->setObjectName(name);
    card->setAttribute(Qt::WA_StyledBackground, true);
    card->setStyleSheet(QStringLiteral("#%1 { background: white; border-radius: 12px; border: 1px solid #EEEEEE; }").arg(name));
    return card;
}

QLabel *idpChip(const QString &text, const QColor &color, QWidget *parent, const QString &name = QString())
{
    auto *chip = new QLabel(text, parent);
    if (!name.isEmpty())
        chip->setObjectName(name);
    chip->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 8px; padding: 2px 8px;"
                                       " font-size: 11px; font-weight: bold; }")
                            .arg(color.name(), idpTint(color, 0.12)));
    return chip;
}

QLabel *idpIconSquare(const QString &glyph, const QColor &color, int size, QWidget *parent)
{
    auto *icon = new QLabel(glyph, parent);
    icon->setAlignment(Qt::AlignCenter);
    icon->setFixedSize(size, size);
    icon->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 10px; font-size: %3px; }")
                            .arg(color.name(), idpTint(color, 0.12))
                            .arg(size / 2));
    return icon;
}

// A tab's scrolling column, margins and width by the window's width.
QWidget *idpScrollPage(QWidget *content, bool wide, bool limitWidth)
{
    return conventionTabPage(content, wide ? 24 : 16, wide && limitWidth ? 800 : 0);
}

// A tab whose head stays while its list scrolls below it.
QWidget *idpListPage(QWidget *content, bool wide)
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tabPage"));
    page->setStyleSheet(QStringLiteral("#tabPage { background: #FAFAFA; }"));
    auto *layout = new QVBoxLayout(page);
    const int margin = wide ? 24 : 16;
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
    if (!box.ok())
        return out;
    const CrmIndexes::SalesIndex &sales = CrmIndexes::SalesIndex::instance();
    for (const auto &f : factures)
        for (const QString &vid : FactureItemsStorage::splitVids(idpText(f->vid))) {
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
    auto *icon = new QLabel(glyph, box);
    icon->setAlignment(Qt::AlignCenter);
    icon->setStyleSheet(QStringLiteral("color: #BDBDBD; font-size: 56px;"));
    layout->addWidget(icon);
    auto *heading = new QLabel(title, box);
    heading->setAlignment(Qt::AlignCenter);
    heading->setStyleSheet(QStringLiteral("color: #616161; font-size: 17px; font-weight: bold;"));
    layout->addWidget(heading);
    auto *line = new QLabel(text, box);
    line->setObjectName(name + QStringLiteral("Text"));
    line->setAlignment(Qt::AlignCenter);
    line->setStyleSheet(QStringLiteral("color: #9E9E9E;"));
    layout->addWidget(line);
    return box;
}

QWidget *idpProgress(const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(QStringLiteral("◌  Chargement..."), parent);
    label->setObjectName(QStringLiteral("loadingIndicator"));
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: 16px; padding: 40px;").arg(color.name()));
    return label;
}

// An ISO date or date-time ("T" or a blank before the time).
std::optional<QDateTime> idpIso(const QString &text)
{
    QString t = text.trimmed();
    if (t.size() > 10 && t.at(10) == QLatin1Char(' '))
        t[10] = QLatin1Char('T');
    // Microseconds are beyond what Qt reads: keep milliseconds.
    static const QRegularExpression fraction(QStringLiteral("(\\.\\d{3})\\d+"));
    t.replace(fraction, QStringLiteral("\\1"));
    QDateTime when = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!when.isValid())
        when = QDateTime::fromString(t, Qt::ISODate);
    if (!when.isValid()) {
        const QDate day = QDate::fromString(t, Qt::ISODate);
        if (day.isValid())
            when = QDateTime(day, QTime(0, 0));
    }
    if (!when.isValid())
        return std::nullopt;
    return when;
}

} // namespace

int &IacDetailPage::reloadDelayMs()
{
    static int ms = 300;
    return ms;
}

IacDetailPage::IacDetailPage(const AllConvention &scheme, QWidget *parent) : QWidget(parent), m_scheme(scheme)
{
    setObjectName(QStringLiteral("IacDetailPage"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#IacDetailPage { background: #FAFAFA; }"));
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    QHBoxLayout *actions = nullptr;
    QLabel *title = nullptr;
    QWidget *bar = conventionPageBar(this, QStringLiteral("iacDetailBar"), idpText(m_scheme.structure), &actions, &title);
    const QList<QColor> brand = AppTheme::primaryColors();
    bar->setStyleSheet(bar->styleSheet()
                       + QStringLiteral(" #iacDetailBar { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 %1, stop:1 %2); }")
                             .arg(brand.value(0).name(), brand.value(1, brand.value(0)).name()));
    title->setMinimumWidth(0);
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto *edit = new QPushButton(QStringLiteral("✎"), bar);
    edit->setObjectName(QStringLiteral("editButton"));
    edit->setToolTip(QStringLiteral("Modifier"));
    connect(edit, &QPushButton::clicked, this, &IacDetailPage::openEdit);
    actions->addWidget(edit);
    root->addWidget(bar);

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("iacDetailTabs"));
    m_tabs->setDocumentMode(true);
    m_tabs->tabBar()->setExpanding(true);
    m_tabs->setStyleSheet(QStringLiteral("QTabBar::tab { padding: 10px 18px; color: rgba(0,0,0,0.7); }"
                                         " QTabBar::tab:selected { font-weight: bold; color: %1; border-bottom: 3px solid %1; }")
                              .arg(accentColor().name()));
    root->addWidget(m_tabs, 1);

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

    m_lastWide = wide();
    loadTransactions();
    loadReglements();
    loadFactures();
    watchBoxes();
}

IacDetailPage::~IacDetailPage()
{
    for (const QMetaObject::Connection &c : m_subscriptions)
        disconnect(c);
}

QString IacDetailPage::kind() const
{
    const QString type = idpText(m_scheme.type);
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
    return (w ? w->width() : width()) > 900;
}

void IacDetailPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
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
        if (!self || !result.toBool())
            return;
        // Leave once the form's own route has gone.
        QTimer::singleShot(0, self, [self] {
            if (self && StillShown::isShown(self))
                if (Navigator *nav = Navigator::of(self))
                    nav->pop(true);
        });
    });
}

void IacDetailPage::watchBoxes()
{
    const auto subscribe = [this](Box *box, QTimer *timer, const QString &line) {
        if (!box)
            throw std::runtime_error("box fermée");
        m_subscriptions << connect(box, &Box::changed, this, [this, timer, line](const StoreKey &, const StoreValue &, bool deleted) {
            if (deleted || !StillShown::isShown(this))
                return;
            Log::write(line);
            timer->start(reloadDelayMs());
        });
    };
    const auto boxOf = [](const auto &opened) -> Box * { return opened.ok() ? opened.value().box() : nullptr; };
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
        clientList.sort();
        Log::write(QStringLiteral("👥 [IAC Detail] Clients de la convention: ") + clientList.join(QStringLiteral(", ")));
        QList<Vente> kept;
        qsizetype read = 0;
        if (auto box = Boxes::getVentes(); box.ok()) {
            read = box.value().length();
            kept = CrmIndexes::recordsAt(box.value(), IacStats::liveVenteKeysForConvention(m_scheme));
        }
        const QString structure = idpText(m_scheme.structure).toLower();
        for (const Vente &v : kept) {
            const QString motif = idpText(v->motif);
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
    } catch (const std::exception &e) {
        Log::write(QStringLiteral("Error loading transactions: ") + QString::fromUtf8(e.what()));
        m_transactions.clear();
    }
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
            for (const QString &client : clients)
                if (!client.isEmpty())
                    keys.insert(keys.end(), settlements.keysOf(client).begin(), settlements.keysOf(client).end());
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
    m_loadingReglements = false;
    markStale({2});
    emit reglementsReloaded();
}

void IacDetailPage::loadFactures()
{
    try {
        const QString convid = idpText(m_scheme.convid);
        Log::write(QStringLiteral("🔍 [IAC Detail] Chargement des factures de la convention ") + convid);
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
    m_generating = on;
    markStale({2});
}

void IacDetailPage::rebuildTabs()
{
    markStale({0, 1, 2});
}

void IacDetailPage::markStale(std::initializer_list<int> tabs)
{
    if (!m_tabs)
        return;
    if (m_tabs->count() == 0) {
        conventionTabHolders(m_tabs, {QStringLiteral("ℹ  Informations"), QStringLiteral("▤  Transactions"), QStringLiteral("¤  Facturations")});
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
    if (index < 0 || index >= m_tabBuilt.size() || m_tabBuilt[index])
        return;
    m_tabBuilt[index] = true;
    QWidget *holder = m_tabs->widget(index);
    holder->setUpdatesEnabled(false);
    QLayout *layout = holder->layout();
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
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
    head->addWidget(cardLabel(glyph, QStringLiteral("color: %1; font-size: 18px;").arg(accent.name()), card));
    head->addWidget(cardLabel(title, QStringLiteral("font-size: 15px; font-weight: bold; color: #212121;"), card), 1);
    layout->addLayout(head);
    into->addWidget(card);
    return layout;
}

void idpDetailRow(QVBoxLayout *into, const QString &glyph, const QString &label, const QString &value,
                  const QString &name, const QColor &accent, QWidget *parent,
                  const QString &valueColor = QStringLiteral("rgba(0,0,0,0.87)"), int valueWeight = 600)
{
    auto *row = new QHBoxLayout;
    auto *icon = idpIconSquare(glyph, accent, 32, parent);
    row->addWidget(icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(cardLabel(label, QStringLiteral("color: #9E9E9E; font-size: 11px;"), parent));
    auto *shown = cardLabel(value, QStringLiteral("color: %1; font-size: 14px; font-weight: %2;").arg(valueColor).arg(valueWeight), parent);
    shown->setObjectName(name);
    shown->setWordWrap(true);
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
    auto *name = cardLabel(idpText(m_scheme.structure), QStringLiteral("font-size: 20px; font-weight: bold; color: #212121;"), header);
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
    if (!idpText(m_scheme.telephone).isEmpty())
        idpDetailRow(main, QStringLiteral("☎"), QStringLiteral("Téléphone"), *m_scheme.telephone,
                     QStringLiteral("rowTelephone"), accent, content);
    if (!idpText(m_scheme.adresse).isEmpty())
        idpDetailRow(main, QStringLiteral("⚲"), QStringLiteral("Adresse"), *m_scheme.adresse, QStringLiteral("rowAdresse"),
                     accent, content);
    idpDetailRow(main, QStringLiteral("▦"), QStringLiteral("Date de convention"), formatDate(idpText(m_scheme.dateconvention)),
                 QStringLiteral("rowDate"), accent, content);
    if (m_scheme.prisencharge)
        idpDetailRow(main, QStringLiteral("%"), QStringLiteral("Prise en charge"),
                     QString::number(std::llround(*m_scheme.prisencharge)) + QLatin1Char('%'), QStringLiteral("rowPrise"),
                     accent, content, accent.name(), 700);

    const QString nom = idpText(m_scheme.nomreferent);
    const QString tel = idpText(m_scheme.telephonereferent);
    const QString email = idpText(m_scheme.emailreferent);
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
        auto *text = new QLabel(notes, content);
        text->setObjectName(QStringLiteral("notesText"));
        text->setWordWrap(true);
        text->setStyleSheet(QStringLiteral("QLabel { background: #F5F5F5; border-radius: 8px; padding: 10px; color: #424242; }"));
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
        const IacInvoicing::SaleShare share = IacInvoicing::shareOf(*v, m_scheme.prisencharge);
        total += share.total;
        covered += share.covered;
    }
    QFrame *summary = idpCard(content, QStringLiteral("transactionsSummary"));
    auto *summaryRow = new QHBoxLayout(summary);
    summaryRow->setContentsMargins(16, 14, 16, 14);
    auto *figures = new QVBoxLayout;
    figures->addWidget(cardLabel(QStringLiteral("Total des transactions"), QStringLiteral("color: #757575; font-size: 12px;"), summary));
    auto *totalLabel = cardLabel(idpAmount(total), QStringLiteral("color: %1; font-size: 22px; font-weight: bold;").arg(accent.name()), summary);
    totalLabel->setObjectName(QStringLiteral("summaryTotal"));
    figures->addWidget(totalLabel);
    auto *split = new QHBoxLayout;
    split->setSpacing(28);
    const auto figure = [summary, split](const QString &label, double value, const QColor &color, const QString &name) {
        auto *box = new QVBoxLayout;
        box->addWidget(cardLabel(label, QStringLiteral("color: #757575; font-size: 11px;"), summary));
        auto *amount = cardLabel(idpAmount(value), QStringLiteral("color: %1; font-size: 14px; font-weight: bold;").arg(color.name()), summary);
        amount->setObjectName(name);
        box->addWidget(amount);
        split->addLayout(box);
    };
    figure(QStringLiteral("Prise en charge"), covered, idpGreen, QStringLiteral("summaryCovered"));
    figure(QStringLiteral("Non pris en charge"), total - covered, idpOrange, QStringLiteral("summaryCustomer"));
    split->addStretch(1);
    figures->addLayout(split);
    summaryRow->addLayout(figures, 1);
    auto *badge = new QLabel(QString::number(m_transactions.size()), summary);
    badge->setObjectName(QStringLiteral("summaryCount"));
    badge->setAlignment(Qt::AlignCenter);
    badge->setMinimumSize(40, 40);
    badge->setStyleSheet(QStringLiteral("QLabel { color: white; background: %1; border-radius: 20px; font-weight: bold; font-size: 15px; }")
                             .arg(accent.name()));
    summaryRow->addWidget(badge, 0, Qt::AlignTop);
    column->addWidget(summary);
    QPointer<IacDetailPage> self(this);
    const QList<Vente> transactions = m_transactions;
    column->addWidget(makeCardList(QStringLiteral("transactionsList"), 96, 10, int(transactions.size()),
                              [self, transactions](int i, QWidget *parent) -> QWidget * {
                                  if (!self || i >= transactions.size())
                                      return new QWidget(parent);
                                  return self->buildTransactionCard(*transactions[i], parent);
                              }),
                      1);
    return idpListPage(content, wide());
}

QWidget *IacDetailPage::buildTransactionCard(const AllVente &vente, QWidget *parent)
{
    const bool credit = idpText(vente.type) == QLatin1String("2");
    const QColor color = credit ? idpOrange : AppTheme::primaryColors().value(0);
    const QString chipText = credit ? (AppTheme::isPharmacy() ? QStringLiteral("IAC") : QStringLiteral("Crédit")) : QStringLiteral("Cash");
    QFrame *card = idpCard(parent, QStringLiteral("transactionCard"));
    card->setProperty("vid", idpText(vente.vid));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(12, 12, 12, 12);
    row->addWidget(idpIconSquare(credit ? QStringLiteral("▭") : QStringLiteral("¤"), color, 44, card), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *head = new QHBoxLayout;
    auto *title = cardLabel(QStringLiteral("Transaction #") + idpText(vente.vid), QStringLiteral("font-weight: bold; color: #212121;"), card);
    title->setObjectName(QStringLiteral("transactionTitle"));
    head->addWidget(title);
    head->addWidget(idpChip(chipText, color, card, QStringLiteral("kindChip")));
    head->addStretch(1);
    texts->addLayout(head);
    texts->addWidget(cardLabel(QStringLiteral("▦ ") + formatDateTime(idpText(vente.date)), QStringLiteral("color: #757575; font-size: 12px;"), card));
    const IacInvoicing::SaleShare share = IacInvoicing::shareOf(vente, m_scheme.prisencharge);
    const double customer = share.total - share.covered;
    if (share.covered > 0 || customer > 0) {
        auto *chips = new QHBoxLayout;
        chips->addWidget(idpChip(QStringLiteral("Prise: ") + idpAmount(share.covered), idpGreen, card, QStringLiteral("coveredChip")));
        chips->addWidget(idpChip(QStringLiteral("Client:\n") + idpAmount(customer), idpOrange, card, QStringLiteral("customerChip")));
        chips->addStretch(1);
        texts->addLayout(chips);
    }
    row->addLayout(texts, 1);
    auto *amount = cardLabel(idpAmount(share.total), QStringLiteral("color: %1; font-weight: bold; font-size: 15px;").arg(accentColor().name()), card);
    amount->setObjectName(QStringLiteral("transactionAmount"));
    row->addWidget(amount, 0, Qt::AlignVCenter);
    row->addWidget(cardLabel(QStringLiteral("›"), QStringLiteral("color: #BDBDBD; font-size: 20px;"), card), 0, Qt::AlignVCenter);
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
    const bool any = !m_transactions.isEmpty();
    const QColor brand = AppTheme::primaryColors().value(0);
    auto *select = new QPushButton(content);
    select->setObjectName(QStringLiteral("selectionFactureButton"));
    select->setText(m_generating ? QStringLiteral("◌  Génération...")
                    : any        ? QStringLiteral("▤  Facture (sélection)")
                                 : QStringLiteral("▤  Aucune transaction à facturer"));
    select->setEnabled(!m_generating && any);
    select->setMinimumHeight(44);
    select->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 10px;"
                                         " font-weight: bold; padding: 10px; } QPushButton:disabled { color: #F5F5F5; }")
                              .arg((any ? brand : idpGrey).name()));
    connect(select, &QPushButton::clicked, this, &IacDetailPage::showSelectTransactionsDialog);
    column->addWidget(select);
    auto *monthly = new QPushButton(QStringLiteral("▦  Facture mensuelle"), content);
    monthly->setObjectName(QStringLiteral("monthlyFactureButton"));
    monthly->setEnabled(!m_generating && any);
    monthly->setMinimumHeight(44);
    monthly->setStyleSheet(QStringLiteral("QPushButton { background: white; color: %1; border: 1.5px solid %1; border-radius: 10px;"
                                          " font-weight: bold; padding: 10px; } QPushButton:disabled { color: #9E9E9E; }")
                               .arg((any ? brand : idpGrey).name()));
    connect(monthly, &QPushButton::clicked, this, &IacDetailPage::showMonthlyFactureDialog);
    column->addWidget(monthly);
    column->addSpacing(6);

    if (m_reglements.isEmpty() && m_factures.isEmpty()) {
        column->addWidget(idpEmptyState(QStringLiteral("¤"), QStringLiteral("Aucune facturation"),
                                        QStringLiteral("Aucune facturation liée à cette ") + typeLabel().toLower(),
                                        QStringLiteral("facturationsEmpty"), content));
        return idpScrollPage(content, wide(), false);
    }
    const auto ventes = std::make_shared<QHash<QString, Vente>>(idpSalesOfInvoices(m_factures));
    QPointer<IacDetailPage> self(this);
    const QList<Facture> factures = m_factures;
    const QList<Reglement> reglements = m_reglements;
    column->addWidget(makeCardList(QStringLiteral("facturationsList"), 84, 10, int(factures.size() + reglements.size()),
                              [self, factures, reglements, ventes](int i, QWidget *parent) -> QWidget * {
                                  if (!self)
                                      return new QWidget(parent);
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
    const bool closed = regled == QLatin1String("1") || regled == QLatin1String("true");
    const QColor color = closed ? idpGreen : idpOrange;
    const QString status = closed ? QStringLiteral("Soldé") : QStringLiteral("En attente");
    QFrame *card = idpCard(parent, QStringLiteral("reglementCard"));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(12, 12, 12, 12);
    row->addWidget(idpIconSquare(closed ? QStringLiteral("✓") : QStringLiteral("◷"), color, 44, card), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    auto *head = new QHBoxLayout;
    head->addWidget(cardLabel(QStringLiteral("Facturation #") + idpText(reglement.rid), QStringLiteral("font-weight: bold; color: #212121;"), card));
    head->addWidget(idpChip(status, color, card, QStringLiteral("statusChip")));
    head->addStretch(1);
    texts->addLayout(head);
    QString name = QStringLiteral("Client");
    const CrmIndexes::UsersIndex &users = CrmIndexes::UsersIndex::instance();
    if (const std::optional<StoreKey> key = users.firstByUid(idpText(reglement.client)))
        name = users.entry(*key)->nom;
    auto *who = cardLabel(name, QStringLiteral("color: #424242;"), card);
    who->setObjectName(QStringLiteral("reglementClient"));
    texts->addWidget(who);
    texts->addWidget(cardLabel(QStringLiteral("▦ ") + formatDate(idpText(reglement.date)), QStringLiteral("color: #757575; font-size: 12px;"), card));
    row->addLayout(texts, 1);
    row->addWidget(cardLabel(idpAmount(IacStats::amountOf(reglement.montant)),
                             QStringLiteral("color: %1; font-weight: bold; font-size: 15px;").arg(color.name()), card),
                   0, Qt::AlignVCenter);
    row->addWidget(cardLabel(QStringLiteral("›"), QStringLiteral("color: #BDBDBD; font-size: 20px;"), card), 0, Qt::AlignVCenter);
    return card;
}

// ---- Dates ----------------------------------------------------------------

QString IacDetailPage::formatDate(const QString &text)
{
    if (text.isEmpty())
        return text;
    // The date part first: day-first or year-first, "-" or "/".
    static const QRegularExpression dayFirst(QStringLiteral("^\\s*(\\d{1,2})([-/])(\\d{1,2})\\2(\\d{4})"));
    static const QRegularExpression yearFirst(QStringLiteral("^\\s*(\\d{4})([-/])(\\d{1,2})\\2(\\d{1,2})"));
    QDate day;
    if (const auto m = dayFirst.match(text); m.hasMatch())
        day = QDate(m.captured(4).toInt(), m.captured(3).toInt(), m.captured(1).toInt());
    if (!day.isValid())
        if (const auto m = yearFirst.match(text); m.hasMatch())
            day = QDate(m.captured(1).toInt(), m.captured(3).toInt(), m.captured(4).toInt());
    if (!day.isValid())
        if (const std::optional<QDateTime> when = idpIso(text))
            day = when->date();
    return day.isValid() ? day.toString(QStringLiteral("dd/MM/yyyy")) : text;
}

QString IacDetailPage::formatDateTime(const QString &text)
{
    if (text.isEmpty())
        return text;
    if (const std::optional<QDateTime> when = idpIso(text))
        return when->toString(QStringLiteral("dd/MM/yyyy HH:mm"));
    return text;
}
