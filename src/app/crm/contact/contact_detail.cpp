#include "common/session/session.h"
#include "ui/card_label.h"
#include "crm/contact/contact_detail.h"

#include "common/app_theme.h"
#include "common/dateur.h"
#include "common/dazoz_format.h"
#include "common/platform_adaptive.h"
#include "core/money/sale_money.h"
#include "crm/contact/addeur_contact.h"
#include "crm/contact/contact_book.h"
#include "crm/contact/contact_widgets.h"
#include "crm/crm_indexes.h"
#include "crm/credit/credit_client.h"
#include "crm/credit/credit_widgets.h"
#include "crm/contact/dette_fournisseurs_page.h"
#include "shop/pages/rendezvous/create_rendezvous_page.h"
#include "models/boxes.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "ui/navigator.h"
#include "ui/still_shown.h"
#include "ui/tap_frame.h"
#include "ui/virtual_card_grid.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QColor detailPurple(0x8E, 0x24, 0xAA);
const QColor detailOrange(0xF5, 0x7C, 0x00);
const QColor detailRed(0xD3, 0x2F, 0x2F);
const QColor detailGreen(0x38, 0x8E, 0x3C);
const QColor detailBlue(0x19, 0x76, 0xD2);

bool detailHasName(const AllUser &user)
{
    const QString nom = user.nom.value_or(QString());
    return !nom.isEmpty() && nom != QLatin1String("aucun");
}

// A date read leniently as "dd-MM-yyyy " and "HH:mm"; the stored text and
// no time when it does not read.
std::pair<QString, QString> detailDateTime(const std::optional<QString> &stored)
{
    const QString text = stored.value_or(QString());
    static const Dateur formats;
    if (const auto when = Boxes::parseDateSafely(text))
        return {when->toString(formats.displayDateFormat), when->toString(formats.timeFormat)};
    return {text, QString()};
}

QString detailNumber(double value)
{
    return QString::number(value, 'g', 12);
}

} // namespace

ContactDetail::ContactDetail(std::shared_ptr<AllUser> contact, QWidget *parent)
    : QWidget(parent)
    , m_contact(contact ? std::move(contact) : std::make_shared<AllUser>())
{
    setObjectName(QStringLiteral("ContactDetail"));
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (m_contact->uid.value_or(QString()).isEmpty()) {
        layout->addWidget(CreditWidgets::titleBar(this, QStringLiteral("Erreur"), nullptr, 20));
        auto *invalid = new QLabel(QStringLiteral("Contact invalide"), this);
        invalid->setObjectName(QStringLiteral("invalidContact"));
        invalid->setAlignment(Qt::AlignCenter);
        layout->addWidget(invalid, 1);
        return;
    }
    QFrame *bar = CreditWidgets::titleBar(this, QString(), &m_title, 20);
    m_detteAction = CreditWidgets::barButton(QStringLiteral("☷"), QStringLiteral("Dette"), QStringLiteral("detteAction"));
    m_rdvAction = CreditWidgets::barButton(QStringLiteral("▣"), QStringLiteral("RDV"), QStringLiteral("rdvAction"));
    m_editAction = CreditWidgets::barButton(QStringLiteral("✎"), QStringLiteral("Modifier"), QStringLiteral("editAction"));
    for (QToolButton *action : {m_detteAction, m_rdvAction, m_editAction}) {
        action->setToolButtonStyle(Qt::ToolButtonTextOnly);
        action->setStyleSheet(action->styleSheet() + QStringLiteral("QToolButton { font-size: 14px; }"));
        bar->layout()->addWidget(action);
    }
    connect(m_detteAction, &QToolButton::clicked, this, &ContactDetail::openDette);
    connect(m_rdvAction, &QToolButton::clicked, this, &ContactDetail::openRendezVous);
    connect(m_editAction, &QToolButton::clicked, this, &ContactDetail::openEdit);
    layout->addWidget(bar);
    m_body = new QWidget(this);
    new QVBoxLayout(m_body);
    m_body->layout()->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_body, 1);

    // The appointments box is the one this screen watches; a burst of
    // changes (a synchronisation) is redrawn once.
    const auto rdvs = Boxes::getRendezVous();
    if (rdvs.ok() && rdvs.value().box()) {
        QPointer<ContactDetail> self(this);
        m_rendezVousSubscription = connect(rdvs.value().box(), &Box::changed, this, [self](const StoreKey &, const StoreValue &, bool deleted) {
            if (!self || deleted || self->m_refreshPending)
                return;
            self->m_refreshPending = true;
            QTimer::singleShot(0, self, [self] {
                if (!self)
                    return;
                self->m_refreshPending = false;
                if (!StillShown::isShown(self))
                    return;
                Log::write(QStringLiteral("🔄 [ContactDetail] Changement détecté dans RendezVous box, rafraîchissement..."));
                self->checkContactType();
            });
        });
        Log::write(QStringLiteral("✅ [ContactDetail] Listener RendezVous configuré"));
    } else {
        Log::write(QStringLiteral("⚠️ [ContactDetail] Erreur configuration listener RendezVous: ") + rdvs.errorString());
    }

    m_isSalon = CurrentSession::businessType().value_or(QString()) == QLatin1String("3");
    checkContactType();
    if (m_isSalon && !m_contactRendezVous.isEmpty())
        m_selectedView = QStringLiteral("rdv");
    else if (m_isClient)
        m_selectedView = QStringLiteral("client");
    else if (m_isFournisseur)
        m_selectedView = QStringLiteral("fournisseur");
    build();
}

void ContactDetail::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_body && PlatformAdaptive::isMobile(this) != m_lastNarrow)
        build();
}

ContactDetail::~ContactDetail()
{
    disconnect(m_rendezVousSubscription);
}

void ContactDetail::checkContactType()
{
    const QString uid = m_contact->uid.value_or(QString());
    if (uid.isEmpty())
        return;
    const auto ventes = Boxes::getVentes();
    if (ventes.ok()) {
        m_clientVentes = CrmIndexes::recordsAt(ventes.value(), CrmIndexes::SalesIndex::instance().keysOf(uid));
        m_isClient = !m_clientVentes.isEmpty();
    } else {
        Log::write(QStringLiteral("Error checking client ventes: ") + ventes.errorString());
        m_isClient = false;
    }
    const auto stocks = Boxes::getStocks();
    if (stocks.ok()) {
        m_fournisseurStocks = CrmIndexes::recordsAt(stocks.value(), CrmIndexes::StockProvidersIndex::instance().keysOf(uid));
        ContactBook::sortNewestFirst(m_fournisseurStocks);
        m_isFournisseur = !m_fournisseurStocks.isEmpty();
    } else {
        Log::write(QStringLiteral("Error checking fournisseur stocks: ") + stocks.errorString());
        m_isFournisseur = false;
    }
    if (!m_isClient && !m_isFournisseur) {
        m_isClient = m_contact->role == QLatin1String("1");
        m_isFournisseur = m_contact->role == QLatin1String("2");
    }
    if (m_isSalon) {
        const auto rdvs = Boxes::getRendezVous();
        m_contactRendezVous.clear();
        if (rdvs.ok()) {
            const QString wanted = uid.trimmed();
            const QList<StoreKey> keys = rdvs.value().keys();
            Log::write(QStringLiteral("🔍 [ContactDetail] Total rendez-vous dans la box: %1").arg(keys.size()));
            Log::write(QStringLiteral("🔍 [ContactDetail] UID du contact: \"%1\" (longueur: %2)").arg(uid).arg(uid.size()));
            for (int i = 0; i < keys.size() && i < 5; ++i) {
                const auto rdv = rdvs.value().get(keys[i]);
                if (!rdv)
                    continue;
                Log::write(QStringLiteral("🔍 [ContactDetail] RDV sample: rdvId=%1, clientId=%2, null=%3, nullOuVide=%4")
                               .arg(rdv->rdvId.value_or(QString()), rdv->clientId.value_or(QString()))
                               .arg(rdv->clientId ? QStringLiteral("false") : QStringLiteral("true"))
                               .arg(rdv->clientId.value_or(QString()).isEmpty() ? QStringLiteral("true") : QStringLiteral("false")));
            }
            if (!wanted.isEmpty())
                m_contactRendezVous = CrmIndexes::recordsAt(rdvs.value(), CrmIndexes::AppointmentsIndex::instance().keysOf(wanted));
            for (const auto &rdv : std::as_const(m_contactRendezVous))
                Log::write(QStringLiteral("✅ [ContactDetail] RDV trouvé: rdvId=%1, clientId=%2, titre=%3")
                               .arg(rdv->rdvId.value_or(QString()), rdv->clientId.value_or(QString()), rdv->titre.value_or(QString())));
            ContactBook::sortNewestFirst(m_contactRendezVous);
            Log::write(QStringLiteral("🔍 [ContactDetail] Rendez-vous trouvés pour ce contact: %1").arg(m_contactRendezVous.size()));
        } else {
            Log::write(QStringLiteral("❌ Error checking client rendez-vous: ") + rdvs.errorString());
            Log::write(QStringLiteral("❌ Stack trace: ContactDetail::checkContactType"));
        }
    } else {
        Log::write(QStringLiteral("ℹ️ [ContactDetail] Pas un salon (isSalon=false), rendez-vous non chargés"));
    }
    if (m_body)
        build();
}

qint64 ContactDetail::totalVentes() const
{
    qint64 total = 0;
    for (const auto &vente : m_clientVentes)
        if (vente && !SaleMoney::isCancelled(*vente))
            total += ContactBook::readWhole(vente->montant);
    return total;
}

qint64 ContactDetail::totalStocks() const
{
    qint64 total = 0;
    for (const auto &stock : m_fournisseurStocks)
        if (stock)
            total += ContactBook::stockWorth(*stock);
    return total;
}

void ContactDetail::selectView(const QString &view)
{
    m_selectedView = view;
    build();
}

void ContactDetail::build()
{
    const bool narrow = PlatformAdaptive::isMobile(this);
    m_lastNarrow = narrow;
    m_title->setText(detailHasName(*m_contact) ? m_contact->nom.value_or(QString()) : m_contact->telephone.value_or(QString()));
    m_detteAction->setVisible(m_isFournisseur);
    m_rdvAction->setVisible(m_isSalon);
    m_detteAction->setText(narrow ? QStringLiteral("☷") : QStringLiteral("☷ Dette"));
    m_rdvAction->setText(narrow ? QStringLiteral("▣") : QStringLiteral("▣ RDV"));
    m_editAction->setText(narrow ? QStringLiteral("✎") : QStringLiteral("✎ Modifier"));

    QLayout *layout = m_body->layout();
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    const bool desktop = PlatformAdaptive::isDesktop(this);
    auto *info = new QWidget;
    auto *infoLayout = new QVBoxLayout(info);
    infoLayout->setContentsMargins(16, 12, 16, 8);
    infoLayout->addWidget(buildInfoCard(narrow));
    layout->addWidget(CreditWidgets::column(info, desktop));

    m_shownVentes.clear();
    m_shownStocks.clear();
    m_shownRendezVous.clear();
    for (const auto &v : std::as_const(m_clientVentes))
        if (v && !v->date.value_or(QString()).isEmpty())
            m_shownVentes.append(v);
    for (const auto &s : std::as_const(m_fournisseurStocks))
        if (s && !s->date.value_or(QString()).isEmpty())
            m_shownStocks.append(s);
    for (const auto &r : std::as_const(m_contactRendezVous))
        if (r && !r->date.value_or(QString()).isEmpty())
            m_shownRendezVous.append(r);

    QWidget *list = nullptr;
    int count = 0;
    QString emptyGlyph, emptyText;
    VirtualCardGrid::CardFactory factory;
    int rowHeight = 72;
    if (m_selectedView == QLatin1String("rdv")) {
        count = int(m_shownRendezVous.size());
        emptyGlyph = QStringLiteral("▣");
        emptyText = QStringLiteral("Aucun rendez-vous enregistré");
        factory = [this](int i, QWidget *p) { return buildRendezVousCard(i, p); };
        rowHeight = 104;
    } else if (m_selectedView == QLatin1String("client")) {
        count = int(m_shownVentes.size());
        emptyGlyph = QStringLiteral("▤");
        emptyText = QStringLiteral("Pas de transaction");
        factory = [this](int i, QWidget *p) { return buildVenteCard(i, p); };
    } else {
        count = int(m_shownStocks.size());
        emptyGlyph = QStringLiteral("▣");
        emptyText = QStringLiteral("Aucun achat enregistré");
        factory = [this](int i, QWidget *p) { return buildStockCard(i, p); };
        rowHeight = 112;
    }
    if (count == 0) {
        list = ContactWidgets::emptyState(emptyGlyph, emptyText);
    } else {
        auto *grid = new VirtualCardGrid(factory);
        grid->setObjectName(QStringLiteral("detailList"));
        grid->setFrameShape(QFrame::NoFrame);
        grid->setShape(1, 8, 1.0, rowHeight, 16);
        grid->setCount(count);
        list = grid;
    }
    layout->addWidget(CreditWidgets::column(list, desktop));
    static_cast<QVBoxLayout *>(layout)->setStretch(1, 1);
}

QWidget *ContactDetail::buildInfoCard(bool narrow)
{
    const bool both = m_isClient && m_isFournisseur;
    const QColor accent = both ? detailPurple : AppTheme::primaryColors().value(0, AppTheme::primaryColor());
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("infoCard"));
    card->setStyleSheet(QStringLiteral("#infoCard { background: white; border: 1px solid #EEEEEE; border-radius: 18px; }"));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(12);
    auto *identity = new QWidget(card);
    auto *idCol = new QVBoxLayout(identity);
    idCol->setContentsMargins(0, 0, 0, 0);
    const QString glyph = both ? QStringLiteral("⇄") : m_isClient ? QStringLiteral("☺") : m_isFournisseur ? QStringLiteral("⌂") : QStringLiteral("○");
    const int diameter = narrow ? 48 : 60;
    auto *avatar = new QLabel(glyph, identity);
    avatar->setObjectName(QStringLiteral("kindAvatar"));
    avatar->setAlignment(Qt::AlignCenter);
    avatar->setFixedSize(diameter, diameter);
    avatar->setStyleSheet(QStringLiteral("background: %1; color: white; border-radius: %2px; font-size: %3px;")
                              .arg(CreditWidgets::gradientBrush())
                              .arg(diameter / 2)
                              .arg(diameter / 2));
    idCol->addWidget(avatar, 0, Qt::AlignHCenter);
    if (detailHasName(*m_contact)) {
        auto *name = new QLabel(m_contact->nom.value_or(QString()), identity);
        name->setObjectName(QStringLiteral("infoName"));
        name->setAlignment(Qt::AlignCenter);
        name->setStyleSheet(QStringLiteral("font-weight: bold; font-size: %1px; border: none;").arg(narrow ? 14 : 16));
        idCol->addWidget(name);
    }
    auto *phone = richLabel(QStringLiteral("<span style='color:%1'>☏</span> %2").arg(accent.name(), m_contact->telephone.value_or(QString()).toHtmlEscaped()), identity);
    phone->setObjectName(QStringLiteral("infoPhone"));
    phone->setAlignment(Qt::AlignCenter);
    phone->setStyleSheet(QStringLiteral("font-size: 13px; color: #616161; border: none;"));
    idCol->addWidget(phone);
    row->addWidget(identity, narrow ? 2 : 1);
    if (!m_isClient && !m_isFournisseur)
        return card;

    DazozFormat format;
    const bool withRdv = m_isSalon && !m_contactRendezVous.isEmpty();
    const QColor primary = AppTheme::primaryColors().value(0, AppTheme::primaryColor());
    struct Entry {
        QString label;
        int count;
        QString value;
        QString view;
        QColor colour;
    };
    QList<Entry> entries;
    if (withRdv)
        entries.append({QStringLiteral("RDV"), int(m_contactRendezVous.size()), format(qint64(m_contactRendezVous.size())),
                        QStringLiteral("rdv"), detailPurple});
    if (m_isClient) {
        entries.append({QStringLiteral("Transactions"), int(m_clientVentes.size()), format(totalVentes()), QStringLiteral("client"), primary});
        if (m_isFournisseur)
            entries.append({QStringLiteral("Produits"), int(m_fournisseurStocks.size()), format(totalStocks()),
                            QStringLiteral("fournisseur"), primary});
    } else if (!withRdv) {
        entries.append({QStringLiteral("Produits"), int(m_fournisseurStocks.size()), format(totalStocks()),
                        QStringLiteral("fournisseur"), primary});
    }
    auto *stats = new QWidget(card);
    auto *statsRow = new QHBoxLayout(stats);
    statsRow->setContentsMargins(0, 0, 0, 0);
    statsRow->setSpacing(8);
    for (const Entry &e : std::as_const(entries))
        statsRow->addWidget(buildStatsCard(e.label, e.count, e.value, e.view, e.colour, entries.size() == 1 || e.view == m_selectedView), 1);
    row->addWidget(stats, narrow ? 3 : 2);
    return card;
}

QWidget *ContactDetail::buildStatsCard(const QString &label, int count, const QString &value, const QString &view,
                                       const QColor &colour, bool highlighted)
{
    QPointer<ContactDetail> self(this);
    auto *card = new TapFrame([self, view] {
        if (self)
            self->selectView(view);
    });
    card->setObjectName(QStringLiteral("stats_") + view);
    card->setProperty("highlighted", highlighted);
    card->setCursor(Qt::PointingHandCursor);
    QColor tint = colour;
    tint.setAlphaF(highlighted ? 0.12 : 0.0);
    QColor border = colour;
    border.setAlphaF(highlighted ? 1.0 : 0.25);
    card->setStyleSheet(QStringLiteral("#%1 { background: %2; border: %3px solid %4; border-radius: 14px; }")
                            .arg(card->objectName(), tint.name(QColor::HexArgb))
                            .arg(highlighted ? 2 : 1)
                            .arg(border.name(QColor::HexArgb)));
    auto *col = new QVBoxLayout(card);
    col->setContentsMargins(8, 8, 8, 8);
    col->setSpacing(2);
    auto *number = new QLabel(QString::number(count), card);
    number->setObjectName(QStringLiteral("statsCount"));
    number->setAlignment(Qt::AlignCenter);
    number->setStyleSheet(QStringLiteral("font-size: 24px; font-weight: bold; color: %1; border: none; background: transparent;").arg(colour.name()));
    col->addWidget(number);
    auto *name = new QLabel(label, card);
    name->setAlignment(Qt::AlignCenter);
    name->setStyleSheet(QStringLiteral("font-size: 12px; color: #616161; border: none; background: transparent;"));
    col->addWidget(name);
    auto *amount = new QLabel(value, card);
    amount->setObjectName(QStringLiteral("statsValue"));
    amount->setAlignment(Qt::AlignCenter);
    amount->setStyleSheet(QStringLiteral("font-size: 13px; font-weight: bold; color: #212121; border: none; background: transparent;"));
    col->addWidget(amount);
    return card;
}

QWidget *ContactDetail::buildVenteCard(int index, QWidget *parent)
{
    const std::shared_ptr<AllVente> vente = m_shownVentes.value(index);
    const QString type = vente ? vente->type.value_or(QString()) : QString();
    const bool ardoise = vente && vente->mode.value_or(QString()).toLower().contains(QStringLiteral("ardoise"));
    const bool credit = type == QLatin1String("2") && !ardoise;
    QPointer<ContactDetail> self(this);
    auto *card = new TapFrame([self, credit] {
        if (self && credit)
            self->openCredit();
    }, parent);
    card->setObjectName(QStringLiteral("venteCard"));
    card->setStyleSheet(QStringLiteral("#venteCard { background: white; border: 1px solid #EEEEEE; border-radius: 14px; }"));
    if (!vente)
        return card;
    if (credit)
        card->setCursor(Qt::PointingHandCursor);
    QString letter, label;
    QColor colour;
    const QColor primary = AppTheme::primaryColors().value(0, AppTheme::primaryColor());
    if (type == QLatin1String("1")) {
        letter = QStringLiteral("V"), colour = primary, label = QStringLiteral("Cash");
    } else if (type == QLatin1String("2")) {
        letter = QStringLiteral("C"), colour = detailOrange;
        label = ardoise ? QStringLiteral("Ardoise") : AppTheme::isPharmacy() ? QStringLiteral("IAC") : QStringLiteral("Crédit");
    } else {
        letter = QStringLiteral("D"), colour = detailRed, label = QStringLiteral("Dép.");
    }
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(10);
    QColor tint = colour;
    tint.setAlphaF(0.15);
    row->addWidget(CreditWidgets::badge(letter, tint, colour, 40));
    auto *text = new QVBoxLayout;
    text->setSpacing(2);
    QString date = vente->date.value_or(QString()), time;
    CreditWidgets::showDate(vente->date.value_or(QString()), &date, &time);
    auto *dateLabel = new QLabel(date, card);
    dateLabel->setObjectName(QStringLiteral("venteDate"));
    dateLabel->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 14px; border: none;"));
    text->addWidget(dateLabel);
    auto *second = new QHBoxLayout;
    second->setSpacing(6);
    auto *clock = new QLabel(QStringLiteral("◷"), card);
    clock->setStyleSheet(QStringLiteral("color: #9E9E9E; border: none;"));
    second->addWidget(clock);
    QLabel *chip = CreditWidgets::chip(label, tint, colour, 11);
    chip->setObjectName(QStringLiteral("venteKind"));
    second->addWidget(chip);
    auto *timeLabel = new QLabel(time, card);
    timeLabel->setObjectName(QStringLiteral("venteTime"));
    timeLabel->setStyleSheet(QStringLiteral("color: #757575; font-size: 12px; border: none;"));
    second->addWidget(timeLabel);
    second->addStretch(1);
    text->addLayout(second);
    row->addLayout(text, 1);
    DazozFormat format;
    row->addWidget(CreditWidgets::amountXof(format(vente->montant.value_or(QString())),
                                            QStringLiteral("color: white; font-weight: bold; font-size: 14px;"),
                                            QStringLiteral("venteAmount"), Qt::AlignRight, Qt::white, primary));
    return card;
}

QString ContactDetail::productName(const QString &key) const
{
    const CrmIndexes::ProductNamesIndex &products = CrmIndexes::ProductNamesIndex::instance();
    if (const std::optional<QString> name = products.nameOf(key))
        return name->isEmpty() ? QStringLiteral("Produit sans nom") : *name;
    Log::write(QStringLiteral("❌ Erreur récupération produit pour stock: aucun produit de ce pid"));
    Log::write(QStringLiteral("   - productkey: ") + key);
    if (const std::optional<QString> name = products.nameOfTrimmed(key.trimmed()))
        return name->isEmpty() ? QStringLiteral("Produit sans nom") : *name;
    Log::write(QStringLiteral("❌ Erreur recherche alternative: aucun produit de ce pid"));
    return QStringLiteral("Produit (ID: ") + key + QStringLiteral(")");
}

QWidget *ContactDetail::buildStockCard(int index, QWidget *parent)
{
    auto *card = new QFrame(parent);
    card->setObjectName(QStringLiteral("stockCard"));
    card->setStyleSheet(QStringLiteral("#stockCard { background: white; border: 1px solid #EEEEEE; border-radius: 14px; }"));
    const std::shared_ptr<AllStock> stock = m_shownStocks.value(index);
    if (!stock)
        return card;
    auto *col = new QVBoxLayout(card);
    col->setContentsMargins(12, 8, 12, 8);
    col->setSpacing(4);
    auto *top = new QHBoxLayout;
    auto *text = new QVBoxLayout;
    auto *name = new QLabel(productName(stock->productkey.value_or(QString())), card);
    name->setObjectName(QStringLiteral("stockProduct"));
    name->setWordWrap(true);
    name->setMaximumHeight(name->fontMetrics().lineSpacing() * 2 + 4);
    name->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 14px; border: none;"));
    text->addWidget(name);
    const auto [date, time] = detailDateTime(stock->date);
    auto *dateLabel = new QLabel(time.isEmpty() ? date : date + time, card);
    dateLabel->setObjectName(QStringLiteral("stockDate"));
    dateLabel->setStyleSheet(QStringLiteral("color: #757575; font-size: 12px; border: none;"));
    text->addWidget(dateLabel);
    top->addLayout(text, 1);
    DazozFormat format;
    top->addWidget(CreditWidgets::amountXof(format(ContactBook::stockWorth(*stock)),
                                            QStringLiteral("color: white; font-weight: bold; font-size: 14px;"),
                                            QStringLiteral("stockTotal"), Qt::AlignRight, Qt::white,
                                            AppTheme::primaryColors().value(0, AppTheme::primaryColor())));
    col->addLayout(top);
    auto *box = new QFrame(card);
    box->setObjectName(QStringLiteral("stockFigures"));
    box->setStyleSheet(QStringLiteral("#stockFigures { background: #F5F5F5; border-radius: 8px; }"));
    auto *figures = new QHBoxLayout(box);
    figures->setContentsMargins(8, 4, 8, 4);
    auto *qty = new QLabel(QStringLiteral("Quantité: ") + detailNumber(ContactBook::readQuantity(stock->quant)), box);
    qty->setObjectName(QStringLiteral("stockQuantity"));
    figures->addWidget(qty);
    figures->addStretch(1);
    auto *unit = new QLabel(QStringLiteral("Prix unitaire: ") + format(ContactBook::readNumber(stock->achat)), box);
    unit->setObjectName(QStringLiteral("stockUnit"));
    figures->addWidget(unit);
    col->addWidget(box);
    return card;
}

QWidget *ContactDetail::buildRendezVousCard(int index, QWidget *parent)
{
    auto *card = new QFrame(parent);
    card->setObjectName(QStringLiteral("rdvCard"));
    card->setStyleSheet(QStringLiteral("#rdvCard { background: white; border: 1px solid #EEEEEE; border-radius: 14px; }"));
    const std::shared_ptr<AllRendezVous> rdv = m_shownRendezVous.value(index);
    if (!rdv)
        return card;
    const QString statut = rdv->statut.value_or(QStringLiteral("planifie")).toLower();
    QString chipText;
    QColor colour;
    if (statut == QLatin1String("confirme"))
        chipText = QStringLiteral("Confirmé"), colour = detailGreen;
    else if (statut == QLatin1String("annule"))
        chipText = QStringLiteral("Annulé"), colour = detailRed;
    else if (statut == QLatin1String("termine"))
        chipText = QStringLiteral("Terminé"), colour = detailBlue;
    else
        chipText = QStringLiteral("Planifié"), colour = detailOrange;
    auto *col = new QVBoxLayout(card);
    col->setContentsMargins(12, 8, 12, 8);
    col->setSpacing(4);
    auto *top = new QHBoxLayout;
    auto *icon = new QLabel(QStringLiteral("▣"), card);
    icon->setStyleSheet(QStringLiteral("color: %1; font-size: 20px; border: none;").arg(colour.name()));
    top->addWidget(icon);
    auto *text = new QVBoxLayout;
    const QString titre = rdv->titre.value_or(QString());
    auto *title = new QLabel(titre.isEmpty() ? QStringLiteral("Rendez-vous") : titre, card);
    title->setObjectName(QStringLiteral("rdvTitle"));
    title->setWordWrap(true);
    title->setMaximumHeight(title->fontMetrics().lineSpacing() * 2 + 4);
    title->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 14px; border: none;"));
    text->addWidget(title);
    const auto [date, time] = detailDateTime(rdv->date);
    auto *when = new QLabel(time.isEmpty() ? date : date + time, card);
    when->setObjectName(QStringLiteral("rdvDate"));
    when->setStyleSheet(QStringLiteral("color: #757575; font-size: 12px; border: none;"));
    text->addWidget(when);
    top->addLayout(text, 1);
    QColor tint = colour;
    tint.setAlphaF(0.15);
    QLabel *chip = CreditWidgets::chip(chipText, tint, colour, 11);
    chip->setObjectName(QStringLiteral("rdvStatus"));
    top->addWidget(chip, 0, Qt::AlignTop);
    col->addLayout(top);
    if (rdv->description && !rdv->description->isEmpty()) {
        auto *description = new QLabel(QStringLiteral("✎ ") + *rdv->description, card);
        description->setObjectName(QStringLiteral("rdvDescription"));
        description->setWordWrap(true);
        description->setMaximumHeight(description->fontMetrics().lineSpacing() * 3 + 8);
        description->setStyleSheet(QStringLiteral("background: #F5F5F5; border-radius: 8px; padding: 4px 8px; color: #616161; font-size: 12px;"));
        col->addWidget(description);
    }
    return card;
}

void ContactDetail::openEdit()
{
    const QString type = m_contact->role == QLatin1String("1") ? QStringLiteral("client") : QStringLiteral("fournisseur");
    QPointer<ContactDetail> self(this);
    AddeurContact::showSheet(this, new AddeurContact(type, m_contact), [self] {
        if (self)
            self->checkContactType();
    });
}

void ContactDetail::openDette()
{
    ContactWidgets::pushPage(this, new DetteFournisseursPage(m_contact));
}

void ContactDetail::openRendezVous()
{
    Navigator *nav = Navigator::of(this);
    if (!nav)
        return;
    PageRoute *route = nav->push(new CustomPageRoute(
        new CreateRendezVousPage(nullptr, std::nullopt, m_contact->uid.value_or(QString()))));
    QPointer<ContactDetail> self(this);
    connect(route, &PageRoute::popped, this, [self](const QVariant &result) {
        if (self && result.isValid() && !result.isNull() && StillShown::isShown(self))
            self->checkContactType();
    });
}

void ContactDetail::openCredit()
{
    ContactWidgets::pushPage(this, new CreditClient({{QStringLiteral("uid"), m_contact->uid.value_or(QString())},
                                                     {QStringLiteral("nom"), m_contact->nom.value_or(QString())}}));
}
