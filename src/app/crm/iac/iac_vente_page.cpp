#include "crm/iac/iac_vente_page.h"

#include "common/app_theme.h"
#include "common/dazoz_format.h"
#include "common/internet_helper.h"
#include "common/request_helpers.h"
#include "common/session/session.h"
#include "core/money/money.h"
#include "crm/achat/achat.h"
#include "crm/achat/achat_sale.h"
#include "crm/convention/convention_widgets.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/offline_write.h"
#include "ui/clear_layout.h"
#include "ui/navigator.h"
#include "ui/page_route.h"
#include "ui/snack_bar.h"
#include "vente/checkout/checkout_customer.h"
#include "vente/checkout/sale_request.h"
#include "vente/checkout/sale_writer.h"
#include "vente/vente_hooks.h"

#include <QDateTime>
#include <QAction>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>

namespace {

IacVentePage::OpenReceipt &iacReceiptOpener()
{
    static IacVentePage::OpenReceipt open;
    return open;
}

QString iacMoney(qint64 amount)
{
    DazozFormat format;
    return format(amount) + QStringLiteral(" F");
}

// A cart value as text (the counter keeps numbers or texts).
QString iacLineText(const Json &line, const char *key, const QString &fallback)
{
    if (!line.is_object() || !line.contains(key) || line[key].is_null())
        return fallback;
    const Json &v = line[key];
    if (v.is_string())
        return JsonText::toQString(v.get<std::string>());
    if (v.is_number_integer())
        return QString::number(v.get<long long>());
    if (v.is_number())
        return QString::number(v.get<double>(), 'g', 15);
    return JsonText::toQString(v.dump());
}

struct IacKind {
    QString badge;
    QColor from;
    QColor to;
    QString glyph;
};

IacKind iacKindOf(const QString &type)
{
    if (type == QLatin1String("ipm"))
        return {QStringLiteral("IPM"), QColor(0x1E88E5), QColor(0x1565C0), QStringLiteral("✚")};
    if (type == QLatin1String("assurance"))
        return {QStringLiteral("ASSURANCE"), QColor(0x43A047), QColor(0x2E7D32), QStringLiteral("☂")};
    return {QStringLiteral("CONVENTION"), QColor(0x8E24AA), QColor(0x6A1B9A), QStringLiteral("☍")};
}

QLabel *iacLabel(const QString &text, int px, bool bold, const QString &color, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setStyleSheet(QStringLiteral("color: %1; font-size: %2px; %3 background: transparent;")
                         .arg(color)
                         .arg(px)
                         .arg(bold ? QStringLiteral("font-weight: bold;") : QString()));
    l->setWordWrap(true);
    return l;
}

QPushButton *iacButton(const QString &text, const QString &name, bool primary, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumHeight(44);
    const QString main = AppTheme::primaryColor().name();
    b->setStyleSheet(primary ? QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 10px;"
                                              " font-size: 15px; font-weight: bold; padding: 8px 18px; }"
                                              " QPushButton:disabled { background: #BDBDBD; }")
                                   .arg(main)
                             : QStringLiteral("QPushButton { background: white; color: %1; border: 1px solid %1; border-radius: 10px;"
                                              " font-size: 15px; padding: 8px 18px; }")
                                   .arg(main));
    return b;
}

QWidget *iacHeader(const QString &glyph, const QString &title, const QString &subtitle, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *h = new QHBoxLayout(box);
    h->setContentsMargins(0, 0, 0, 0);
    auto *icon = iacLabel(glyph, 26, true, AppTheme::primaryColor().name(), box);
    icon->setFixedWidth(40);
    icon->setWordWrap(false);
    h->addWidget(icon);
    auto *v = new QVBoxLayout;
    v->addWidget(iacLabel(title, 20, true, QStringLiteral("#212121"), box));
    v->addWidget(iacLabel(subtitle, 13, false, QStringLiteral("#757575"), box));
    h->addLayout(v, 1);
    return box;
}

QFrame *iacCard(QWidget *parent, const QString &name = QString())
{
    auto *card = new QFrame(parent);
    if (!name.isEmpty())
        card->setObjectName(name);
    card->setAttribute(Qt::WA_StyledBackground, true);
    card->setStyleSheet(QStringLiteral("QFrame { background: white; border: 1px solid #E0E0E0; border-radius: 12px; }"
                                       " QLabel { border: none; }"));
    return card;
}

QHBoxLayout *iacRow(QWidget *parent, const QString &label, const QString &value, const QString &valueName, const QString &color)
{
    auto *row = new QHBoxLayout;
    row->addWidget(iacLabel(label, 14, false, QStringLiteral("#424242"), parent), 1);
    auto *v = iacLabel(value, 15, true, color, parent);
    v->setObjectName(valueName);
    v->setWordWrap(false);
    row->addWidget(v);
    return row;
}

// A card that acts on a click.
class IacTapCard : public QFrame
{
public:
    IacTapCard(std::function<void()> onTap, QWidget *parent) : QFrame(parent), m_onTap(std::move(onTap))
    {
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_StyledBackground, true);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
            m_onTap();
        QFrame::mouseReleaseEvent(event);
    }

private:
    std::function<void()> m_onTap;
};

const QString iacFrame = QStringLiteral("═══════════════════════════════════════════════════════");

} // namespace

IacShares IacShares::of(qint64 total, std::optional<double> prisencharge)
{
    IacShares s;
    const double p = Money::percentWithin(prisencharge.value_or(0));
    s.covered = Money::shareOf(total, p);
    s.customer = total - s.covered;
    s.percent = int(Money::round(p));
    return s;
}

void IacVentePage::setOpenReceipt(OpenReceipt open)
{
    iacReceiptOpener() = std::move(open);
}

int &IacVentePage::requestTimeoutMs()
{
    static int ms = 10000;
    return ms;
}

QList<std::shared_ptr<AllConvention>> IacVentePage::offeredSchemes(const QList<std::shared_ptr<AllConvention>> &all,
                                                                   const QString &query)
{
    QList<std::shared_ptr<AllConvention>> out;
    for (const auto &c : all) {
        if (!c)
            continue;
        const QString type = c->type.value_or(QString());
        if (type != QLatin1String("ipm") && type != QLatin1String("assurance") && type != QLatin1String("Convention"))
            continue;
        if (!query.isEmpty()) {
            const QString kind = type == QLatin1String("ipm") ? QStringLiteral("ipm")
                                 : type == QLatin1String("assurance") ? QStringLiteral("assurance")
                                                                      : QStringLiteral("convention");
            if (!c->structure.value_or(QString()).toLower().contains(query) && !c->telephone.value_or(QString()).toLower().contains(query)
                && !type.toLower().contains(query) && !kind.contains(query))
                continue;
        }
        out.append(c);
    }
    return out;
}

IacVentePage::IacVentePage(Json cartLines, qint64 cartTotal, QWidget *parent)
    : QWidget(parent), m_cartLines(std::move(cartLines)), m_cartTotal(cartTotal)
{
    setObjectName(QStringLiteral("iacVentePage"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("QWidget#iacVentePage { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #F2F2F2, stop:1 white); }"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(conventionPageBar(this, QStringLiteral("iacVenteBar"), QStringLiteral("Vente avec IAC"), nullptr));

    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("iacVenteContent"));
    m_content->setStyleSheet(QStringLiteral("QWidget#iacVenteContent { background: transparent; }"));
    m_contentLayout = new QVBoxLayout(m_content);
    m_contentLayout->setContentsMargins(24, 20, 24, 20);
    m_contentLayout->setSpacing(14);
    m_scroll->setWidget(m_content);
    outer->addWidget(m_scroll, 1);

    // The busy overlay covers the steps and blocks them.
    m_overlay = new QWidget(this);
    m_overlay->setObjectName(QStringLiteral("iacLoadingOverlay"));
    m_overlay->setAttribute(Qt::WA_StyledBackground, true);
    m_overlay->setStyleSheet(QStringLiteral("QWidget#iacLoadingOverlay { background: rgba(0, 0, 0, 153); }"));
    auto *ov = new QVBoxLayout(m_overlay);
    ov->setAlignment(Qt::AlignCenter);
    auto *card = new QFrame(m_overlay);
    card->setObjectName(QStringLiteral("iacLoadingCard"));
    card->setStyleSheet(QStringLiteral("QFrame#iacLoadingCard { background: white; border-radius: 18px; }"));
    card->setFixedWidth(300);
    auto *cv = new QVBoxLayout(card);
    cv->setContentsMargins(24, 24, 24, 24);
    cv->setSpacing(12);
    auto *badge = new QLabel(QStringLiteral("⊕"), card);
    badge->setAlignment(Qt::AlignCenter);
    badge->setFixedSize(64, 64);
    badge->setStyleSheet(QStringLiteral("background: %1; color: white; border-radius: 32px; font-size: 28px;").arg(AppTheme::primaryColor().name()));
    cv->addWidget(badge, 0, Qt::AlignHCenter);
    auto *bar = new QProgressBar(card);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedHeight(6);
    cv->addWidget(bar);
    m_overlayTitle = iacLabel(QStringLiteral("Création de la vente"), 18, true, QStringLiteral("#212121"), card);
    m_overlayTitle->setAlignment(Qt::AlignCenter);
    cv->addWidget(m_overlayTitle);
    auto *wait = iacLabel(QStringLiteral("Veuillez patienter..."), 13, false, QStringLiteral("#757575"), card);
    wait->setAlignment(Qt::AlignCenter);
    cv->addWidget(wait);
    ov->addWidget(card);
    m_overlay->hide();

    m_pulse = new QVariantAnimation(this);
    m_pulse->setStartValue(0.95);
    m_pulse->setKeyValueAt(0.5, 1.05);
    m_pulse->setEndValue(0.95);
    m_pulse->setDuration(2400);
    m_pulse->setEasingCurve(QEasingCurve::InOutQuad);
    m_pulse->setLoopCount(-1);
    connect(m_pulse, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        if (m_overlay->isVisible())
            m_overlayTitle->setStyleSheet(QStringLiteral("color: #212121; font-weight: bold; font-size: %1px; background: transparent;")
                                              .arg(qRound(18 * v.toDouble())));
    });

    if (const auto box = Boxes::getConventions(); box.ok() && box.value().box())
        m_watch = connect(box.value().box(), &Box::changed, this, [this] {
            if (m_step == 0)
                rebuildSchemeList();
        });
    rebuild();
}

IacVentePage::~IacVentePage() = default;

void IacVentePage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_overlay->setGeometry(rect());
}

void IacVentePage::open(QWidget *context, const Json &cartLines, qint64 cartTotal, std::function<void(bool)> done)
{
    Navigator *nav = Navigator::of(context);
    if (!nav)
        return;
    auto *page = new IacVentePage(cartLines, cartTotal);
    page->setDone(std::move(done));
    nav->push(new CustomPageRoute(page, AxisDirection::Left));
}

void IacVentePage::selectIac(const std::shared_ptr<AllConvention> &scheme)
{
    m_selectedIac = scheme;
    if (m_step == 0)
        rebuildSchemeList();
    else
        rebuild();
}

void IacVentePage::setClientInfo(const ContactInfo &info)
{
    if (!info)
        return; // closed without a choice: the earlier one stays
    m_clientInfo = info;
    rebuild();
}

void IacVentePage::goToStep(int step)
{
    m_step = step;
    rebuild();
}

QString IacVentePage::clientName() const
{
    if (!m_clientInfo)
        return {};
    if (const auto user = CheckoutCustomer::recordOf(CheckoutCustomer::slot(*m_clientInfo, 0)))
        return user->nom.value_or(QString());
    return CheckoutCustomer::textOf(CheckoutCustomer::slot(*m_clientInfo, 2));
}

QString IacVentePage::clientPhone() const
{
    if (!m_clientInfo)
        return {};
    if (const auto user = CheckoutCustomer::recordOf(CheckoutCustomer::slot(*m_clientInfo, 0)))
        return user->telephone.value_or(QString());
    return CheckoutCustomer::textOf(CheckoutCustomer::slot(*m_clientInfo, 3));
}

void IacVentePage::rebuild()
{
    m_search = nullptr;
    m_listLayout = nullptr;
    clearLayout(m_contentLayout);
    if (m_step == 0)
        buildSchemeStep(m_contentLayout);
    else if (m_step == 1)
        buildClientStep(m_contentLayout);
    else
        buildPaymentStep(m_contentLayout);
    m_contentLayout->addStretch(1);
}

void IacVentePage::buildSchemeStep(QVBoxLayout *layout)
{
    layout->addWidget(iacHeader(QStringLiteral("✚"), QStringLiteral("Sélectionner une IAC"),
                                QStringLiteral("Choisissez l'IAC à utiliser pour cette vente"), m_content));
    auto *searchRow = new QHBoxLayout;
    m_search = new QLineEdit(m_content);
    m_search->setObjectName(QStringLiteral("iacSearchField"));
    m_search->setPlaceholderText(QStringLiteral("Rechercher une IAC..."));
    m_search->setClearButtonEnabled(true);
    m_search->setMinimumHeight(40);
    m_search->setText(m_searchQuery);
    m_search->setStyleSheet(QStringLiteral("QLineEdit { background: white; border: 1px solid #E0E0E0; border-radius: 10px; padding: 4px 10px; font-size: 14px; }"));
    m_search->addAction(new QAction(QStringLiteral("⌕"), m_search), QLineEdit::LeadingPosition);
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_searchQuery = text.toLower();
        rebuildSchemeList();
    });
    searchRow->addWidget(m_search);
    layout->addLayout(searchRow);
    auto *list = new QWidget(m_content);
    list->setObjectName(QStringLiteral("iacList"));
    m_listLayout = new QVBoxLayout(list);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(10);
    layout->addWidget(list);
    rebuildSchemeList();
}

void IacVentePage::rebuildSchemeList()
{
    if (!m_listLayout)
        return;
    clearLayout(m_listLayout);
    QWidget *parent = m_listLayout->parentWidget();
    QList<std::shared_ptr<AllConvention>> all;
    if (auto box = Boxes::getConventions(); box.ok())
        all = box.value().values();
    const auto offered = offeredSchemes(all, m_searchQuery);
    if (offered.isEmpty()) {
        auto *empty = iacCard(parent, QStringLiteral("iacEmpty"));
        auto *v = new QVBoxLayout(empty);
        const bool searching = !m_searchQuery.isEmpty();
        auto *icon = iacLabel(searching ? QStringLiteral("⊘") : QStringLiteral("ℹ"), 32, false, QStringLiteral("#9E9E9E"), empty);
        icon->setAlignment(Qt::AlignCenter);
        v->addWidget(icon);
        auto *t = iacLabel(searching ? QStringLiteral("Aucune IAC trouvée") : QStringLiteral("Aucune IAC disponible"), 16, true,
                           QStringLiteral("#424242"), empty);
        t->setObjectName(QStringLiteral("iacEmptyTitle"));
        t->setAlignment(Qt::AlignCenter);
        v->addWidget(t);
        auto *s = iacLabel(searching ? QStringLiteral("Essayez avec un autre terme de recherche")
                                     : QStringLiteral("Veuillez créer une IAC dans la section Gestion IAC"),
                           13, false, QStringLiteral("#757575"), empty);
        s->setAlignment(Qt::AlignCenter);
        v->addWidget(s);
        m_listLayout->addWidget(empty);
    }
    for (const auto &scheme : offered) {
        const bool chosen = m_selectedIac && m_selectedIac->convid == scheme->convid;
        const IacKind kind = iacKindOf(scheme->type.value_or(QString()));
        auto *card = new IacTapCard([this, scheme] { selectIac(scheme); }, parent);
        card->setObjectName(QStringLiteral("iacCard_") + scheme->convid.value_or(QString()));
        card->setStyleSheet(chosen ? QStringLiteral("QFrame#%1 { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 %2, stop:1 %3);"
                                                    " border-radius: 12px; } QLabel { background: transparent; }")
                                         .arg(card->objectName(), kind.from.name(), kind.to.name())
                                   : QStringLiteral("QFrame#%1 { background: white; border: 1px solid #E0E0E0; border-radius: 12px; }"
                                                    " QLabel { background: transparent; }")
                                         .arg(card->objectName()));
        const QString text = chosen ? QStringLiteral("white") : QStringLiteral("#212121");
        const QString soft = chosen ? QStringLiteral("white") : QStringLiteral("#616161");
        auto *h = new QHBoxLayout(card);
        h->setContentsMargins(14, 12, 14, 12);
        auto *glyph = iacLabel(kind.glyph, 24, true, chosen ? QStringLiteral("white") : kind.from.name(), card);
        glyph->setFixedWidth(36);
        glyph->setWordWrap(false);
        h->addWidget(glyph);
        auto *v = new QVBoxLayout;
        auto *top = new QHBoxLayout;
        auto *b = new QLabel(kind.badge, card);
        b->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 6px; padding: 2px 8px; font-size: 11px; font-weight: bold;")
                             .arg(chosen ? QStringLiteral("rgba(255,255,255,60)") : kind.from.name(), QStringLiteral("white")));
        top->addWidget(b);
        if (chosen)
            top->addWidget(iacLabel(QStringLiteral("✓"), 16, true, QStringLiteral("white"), card));
        top->addStretch(1);
        v->addLayout(top);
        auto *name = new QLabel(card);
        name->setStyleSheet(QStringLiteral("color: %1; font-size: 16px; font-weight: bold;").arg(text));
        name->setText(name->fontMetrics().elidedText(scheme->structure.value_or(QString()), Qt::ElideRight, 420));
        name->setObjectName(QStringLiteral("iacCardName"));
        v->addWidget(name);
        const QString phone = scheme->telephone.value_or(QString());
        if (!phone.isEmpty())
            v->addWidget(iacLabel(QStringLiteral("☎ ") + phone, 13, false, soft, card));
        if (scheme->prisencharge) {
            auto *p = iacLabel(QStringLiteral("Prise en charge: %1%").arg(IacShares::of(0, scheme->prisencharge).percent), 12, true,
                               chosen ? QStringLiteral("white") : kind.from.name(), card);
            v->addWidget(p);
        }
        h->addLayout(v, 1);
        h->addWidget(iacLabel(QStringLiteral("›"), 22, true, soft, card));
        m_listLayout->addWidget(card);
    }

    // The sale summary under the list.
    auto *summary = iacCard(parent, QStringLiteral("iacSummary"));
    auto *sv = new QVBoxLayout(summary);
    sv->setContentsMargins(16, 14, 16, 14);
    sv->addWidget(iacLabel(QStringLiteral("Résumé de la vente"), 16, true, QStringLiteral("#212121"), summary));
    sv->addLayout(iacRow(summary, QStringLiteral("Total:"), iacMoney(m_cartTotal), QStringLiteral("iacTotal"), QStringLiteral("#212121")));
    if (m_selectedIac && m_selectedIac->prisencharge && *m_selectedIac->prisencharge > 0) {
        const IacShares s = IacShares::of(m_cartTotal, m_selectedIac->prisencharge);
        sv->addLayout(iacRow(summary, QStringLiteral("Prise en charge (%1%):").arg(s.percent), QStringLiteral("-") + iacMoney(s.covered),
                             QStringLiteral("iacCovered"), QStringLiteral("#E65100")));
        // One remaining amount everywhere: what the customer is charged.
        sv->addLayout(iacRow(summary, QStringLiteral("Montant restant:"), iacMoney(s.customer), QStringLiteral("iacRemaining"),
                             AppTheme::primaryColor().name()));
    }
    auto *next = iacButton(QStringLiteral("Suivant"), QStringLiteral("iacNext0"), true, summary);
    next->setEnabled(m_selectedIac != nullptr);
    connect(next, &QPushButton::clicked, this, [this] {
        if (m_selectedIac)
            goToStep(1);
    });
    sv->addWidget(next);
    m_listLayout->addWidget(summary);
}

QWidget *IacVentePage::summaryWithClient()
{
    const IacShares s = IacShares::of(m_cartTotal, m_selectedIac ? m_selectedIac->prisencharge : std::nullopt);
    auto *summary = iacCard(m_content, QStringLiteral("iacSummaryClient"));
    auto *sv = new QVBoxLayout(summary);
    sv->setContentsMargins(16, 14, 16, 14);
    sv->addLayout(iacRow(summary, QStringLiteral("Total:"), iacMoney(m_cartTotal), QStringLiteral("iacTotal"), QStringLiteral("#212121")));
    sv->addLayout(iacRow(summary, QStringLiteral("Prise en charge (%1%):").arg(s.percent), QStringLiteral("-") + iacMoney(s.covered),
                         QStringLiteral("iacCovered"), QStringLiteral("#E65100")));
    auto *line = new QFrame(summary);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: #E0E0E0;"));
    sv->addWidget(line);
    sv->addLayout(iacRow(summary, QStringLiteral("Montant à payer:"), iacMoney(s.customer), QStringLiteral("iacToPay"),
                         AppTheme::primaryColor().name()));
    return summary;
}

void IacVentePage::buildClientStep(QVBoxLayout *layout)
{
    layout->addWidget(iacHeader(QStringLiteral("☺"), QStringLiteral("Sélectionner un client"),
                                QStringLiteral("Choisissez ou créez un client pour cette vente"), m_content));
    auto pick = [this] {
        VenteHooks::PickerFlags flags;
        flags.withMatricule = true;
        QPointer<IacVentePage> self = this;
        VenteHooks::pickCustomer(this, flags, [self](const ContactInfo &info) {
            if (self)
                self->setClientInfo(info);
        });
    };
    if (!m_clientInfo) {
        auto *b = iacButton(QStringLiteral("+  Sélectionner ou créer un client"), QStringLiteral("iacPickClient"), false, m_content);
        connect(b, &QPushButton::clicked, this, pick);
        layout->addWidget(b);
    } else {
        auto *card = iacCard(m_content, QStringLiteral("iacClientCard"));
        auto *h = new QHBoxLayout(card);
        h->setContentsMargins(14, 12, 14, 12);
        h->addWidget(iacLabel(QStringLiteral("✓"), 20, true, AppTheme::primaryColor().name(), card));
        auto *v = new QVBoxLayout;
        auto *name = iacLabel(clientName(), 16, true, QStringLiteral("#212121"), card);
        name->setObjectName(QStringLiteral("iacClientName"));
        v->addWidget(name);
        if (!clientPhone().isEmpty())
            v->addWidget(iacLabel(clientPhone(), 13, false, QStringLiteral("#616161"), card));
        h->addLayout(v, 1);
        auto *edit = new QPushButton(QStringLiteral("✎"), card);
        edit->setObjectName(QStringLiteral("iacEditClient"));
        edit->setStyleSheet(QStringLiteral("QPushButton { border: none; font-size: 18px; color: %1; }").arg(AppTheme::primaryColor().name()));
        connect(edit, &QPushButton::clicked, this, pick);
        h->addWidget(edit);
        layout->addWidget(card);
    }
    layout->addWidget(summaryWithClient());
    auto *row = new QHBoxLayout;
    auto *back = iacButton(QStringLiteral("Retour"), QStringLiteral("iacBack1"), false, m_content);
    connect(back, &QPushButton::clicked, this, [this] { goToStep(0); });
    auto *next = iacButton(QStringLiteral("Suivant"), QStringLiteral("iacNext1"), true, m_content);
    next->setEnabled(m_clientInfo.has_value());
    connect(next, &QPushButton::clicked, this, [this] {
        if (m_clientInfo)
            goToStep(2);
    });
    row->addWidget(back);
    row->addWidget(next);
    layout->addLayout(row);
}

void IacVentePage::buildPaymentStep(QVBoxLayout *layout)
{
    layout->addWidget(iacHeader(QStringLiteral("▭"), QStringLiteral("Moyen de paiement"),
                                QStringLiteral("Choisissez le moyen de paiement pour le montant restant"), m_content));
    layout->addWidget(summaryWithClient());
    layout->addWidget(iacLabel(QStringLiteral("Moyens de paiement disponibles"), 16, true, QStringLiteral("#212121"), m_content));
    const IacShares s = IacShares::of(m_cartTotal, m_selectedIac ? m_selectedIac->prisencharge : std::nullopt);
    struct Mode {
        const char *key;
        const char *label;
        const char *glyph;
        QColor from, to;
    };
    const Mode modes[] = {{"Cash", "Cash", "¤", QColor(0x66BB6A), QColor(0x2E7D32)},
                          {"Wave", "Wave", "◈", QColor(0x26C6DA), QColor(0x1E88E5)},
                          {"OrangeMoney", "Orange Money", "☎", QColor(0xFFA726), QColor(0xEF6C00)},
                          {"Carte", "Carte", "▭", QColor(0x1A237E), QColor(0x42A5F5)}};
    const bool desktop = width() > 900;
    auto *grid = new QWidget(m_content);
    auto *g = new QGridLayout(grid);
    g->setContentsMargins(0, 0, 0, 0);
    g->setSpacing(12);
    int i = 0;
    for (const Mode &m : modes) {
        const QString key = QString::fromLatin1(m.key);
        auto *card = new IacTapCard([this, key] {
            if (!m_processing)
                processPayment(key);
        }, grid);
        card->setObjectName(QStringLiteral("iacPay_") + key);
        card->setMinimumHeight(96);
        card->setStyleSheet(QStringLiteral("QFrame#%1 { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 %2, stop:1 %3);"
                                           " border-radius: 14px; } QLabel { background: transparent; color: white; }")
                                .arg(card->objectName(), m.from.name(), m.to.name()));
        auto *v = new QVBoxLayout(card);
        auto *glyph = new QLabel(QString::fromUtf8(m.glyph), card);
        glyph->setStyleSheet(QStringLiteral("font-size: 24px;"));
        v->addWidget(glyph, 0, Qt::AlignHCenter);
        auto *label = new QLabel(QString::fromUtf8(m.label), card);
        label->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: bold;"));
        v->addWidget(label, 0, Qt::AlignHCenter);
        auto *amount = new QLabel(iacMoney(s.customer), card);
        amount->setObjectName(QStringLiteral("iacPayAmount"));
        amount->setStyleSheet(QStringLiteral("font-size: 13px;"));
        v->addWidget(amount, 0, Qt::AlignHCenter);
        const int columns = desktop ? 4 : 2;
        g->addWidget(card, i / columns, i % columns);
        ++i;
    }
    layout->addWidget(grid);
    auto *back = iacButton(QStringLiteral("Retour"), QStringLiteral("iacBack2"), false, m_content);
    connect(back, &QPushButton::clicked, this, [this] { goToStep(1); });
    layout->addWidget(back);
}

void IacVentePage::setProcessing(bool on)
{
    m_processing = on;
    if (on) {
        m_overlay->setGeometry(rect());
        m_overlay->raise();
        m_overlay->show();
        m_pulse->start();
    } else {
        m_overlay->hide();
        m_pulse->stop();
    }
}

void IacVentePage::fail(const QString &message, bool red)
{
    setProcessing(false);
    showSnackBar(this, message, red ? SnackBar::Kind::Error : SnackBar::Kind::Info, 4000);
}

void IacVentePage::processPayment(const QString &mode)
{
    if (m_processing)
        return;
    setProcessing(true);
    const Preferences &prefs = Preferences::instance();
    const std::optional<QString> token = CurrentSession::token(prefs);
    const std::optional<QString> shopId = CurrentSession::shopId(prefs);
    const QString device = CurrentSession::device(prefs).value_or(QString());
    if (!token || !shopId) {
        fail(QStringLiteral("Erreur: Token ou shopid manquant"));
        return;
    }
    const QVariantList info = m_clientInfo.value_or(QVariantList());
    const auto picked = CheckoutCustomer::recordOf(CheckoutCustomer::slot(info, 0));
    const QString clientId = picked ? picked->uid.value_or(QString()) : QString();
    if (clientId.isEmpty()) {
        const QString name = CheckoutCustomer::textOf(CheckoutCustomer::slot(info, 2));
        const QString phone = CheckoutCustomer::textOf(CheckoutCustomer::slot(info, 3));
        if (name.isEmpty() || phone.isEmpty()) {
            fail(QStringLiteral("Erreur: Informations client manquantes"));
            return;
        }
    }
    QPointer<IacVentePage> self = this;
    InternetHelper::instance().hasConnection(this, [self, token = *token, shopId = *shopId, device, mode](bool online) {
        if (self)
            self->recordSale(online, token, shopId, device, mode);
    });
}

void IacVentePage::recordSale(bool online, const QString &token, const QString &shopId, const QString &device, const QString &mode)
{
    Q_UNUSED(shopId);
    Q_UNUSED(device);
    const QVariantList info = m_clientInfo.value_or(QVariantList());
    const QString enteredName = CheckoutCustomer::textOf(CheckoutCustomer::slot(info, 2));
    const QString matricule = CheckoutCustomer::textOf(CheckoutCustomer::slot(info, 7));
    const IacShares shares = IacShares::of(m_cartTotal, m_selectedIac ? m_selectedIac->prisencharge : std::nullopt);
    const qint64 cartTotal = m_cartTotal;
    const QString structure = m_selectedIac ? m_selectedIac->structure.value_or(QString()) : QString();
    const QString convid = m_selectedIac ? m_selectedIac->convid.value_or(QString()) : QString();
    const bool withScheme = m_selectedIac != nullptr;

    // The counter's write (whole or not at all, register rule, refusals,
    // its own id); the payer sale's own fields are set here.
    SaleInput input;
    input.online = online;
    input.lines = m_cartLines.is_array() ? m_cartLines : Json::array();
    input.contacInfo = m_clientInfo;
    input.remiseOverride = 0;
    input.convention = withScheme;
    input.type = QStringLiteral("2");
    input.mode = mode;
    input.movesStock = false;
    input.stampsCaisse = false;
    input.waitsForPaymentLink = false;
    input.shapeSale = [shares, cartTotal, structure, mode](AllVente &vente) {
        vente.montant = QString::number(cartTotal);
        vente.subtotal = QString::number(cartTotal);
        vente.recu = QString::number(shares.customer);
        vente.motif = QStringLiteral("Vente avec IAC: ") + structure;
        vente.mode = mode;
        vente.cpar = QString::number(shares.covered);
        vente.mtc = QString::number(shares.customer);
        vente.debut_echeance = QString();
        vente.fin_echeance = QString();
    };
    const Json lines = input.lines;
    input.saleRow = [lines, token, mode, convid, withScheme](const AllVente &vente) {
        Json rowItems = Json::array();
        for (const Json &line : lines) {
            Json entry = Json::object();
            entry["pid"] = JsonText::toStd(iacLineText(line, "pid", QString()));
            entry["prix"] = JsonText::toStd(iacLineText(line, "prix", QStringLiteral("0")));
            entry["nom"] = JsonText::toStd(iacLineText(line, "nom", QString()));
            entry["qt"] = JsonText::toStd(iacLineText(line, "qt", QStringLiteral("0")));
            rowItems.push_back(entry);
        }
        Json row = Json::object();
        row["vid"] = JsonText::toStd(vente.vid.value_or(QString()));
        row["date"] = JsonText::toStd(vente.date.value_or(QString()));
        row["montant"] = JsonText::toStd(vente.montant.value_or(QString()));
        row["type"] = "2";
        row["client"] = JsonText::toStd(vente.client.value_or(QString()));
        row["recu"] = JsonText::toStd(vente.recu.value_or(QString()));
        row["motif"] = JsonText::toStd(vente.motif.value_or(QString()));
        row["mode"] = JsonText::toStd(mode);
        row["auteur"] = JsonText::toStd(token);
        row["cpar"] = JsonText::toStd(vente.cpar.value_or(QString()));
        row["mtc"] = JsonText::toStd(vente.mtc.value_or(QString()));
        row["items"] = rowItems;
        if (withScheme)
            row["convention"] = JsonText::toStd(convid);
        return row;
    };
    const QString motif = QStringLiteral("Vente avec IAC: ") + structure;
    input.shapeRequest = [motif, convid, withScheme](ApiRequest &request) {
        for (auto &field : request.fields) {
            if (field.first == QLatin1String("motif"))
                field.second = motif;
        }
        if (withScheme)
            request.field(QStringLiteral("convention"), convid);
        request.timeout(requestTimeoutMs());
        SaleRequest::logRequest(QStringLiteral("createVente IAC"), request);
    };
    input.shapeWalkInRequest = [matricule](ApiRequest &request) {
        request.field(QStringLiteral("actif"), QStringLiteral("1"));
        if (!matricule.isEmpty())
            request.field(QStringLiteral("matricule"), matricule);
    };
    // Confirmed only by an answer that names the sale by a text "upid".
    input.acceptAnswer = [](const ApiReply &reply, const Json &answer) {
        return OfflineWrite::acceptsUpid(reply, answer) && answer["upid"].is_string();
    };

    QPointer<IacVentePage> self = this;
    auto *writer = new SaleWriter(this);
    writer->start(input, [self, writer, enteredName, mode, cartTotal, online](const SaleResult &result) {
        writer->deleteLater();
        if (!self)
            return;
        if (!result.recorded()) {
            self->fail(result.message, true);
            return;
        }
        const AllVente &vente = *result.sale->vente;
        const QString clientId = vente.client.value_or(QString());
        // The receipt is the same whatever the server answers.
        QString receiptName = enteredName;
        if (receiptName.isEmpty()) {
            if (const auto users = Boxes::getUsers(); users.ok()) {
                for (const auto &u : users.value().values()) {
                    if (u && u->uid.value_or(QString()) == clientId) {
                        receiptName = u->nom.value_or(QString());
                        break;
                    }
                }
            }
        }
        if (receiptName.isEmpty())
            receiptName = QStringLiteral("Client");
        Json receipt = Json::object();
        receipt["key"] = JsonText::toStd(QString::number(result.sale->key));
        receipt["vid"] = JsonText::toStd(vente.vid.value_or(QString()));
        receipt["montant"] = JsonText::toStd(vente.montant.value_or(QString()));
        receipt["recu"] = JsonText::toStd(vente.recu.value_or(QString()));
        receipt["nom"] = JsonText::toStd(receiptName);
        receipt["mode"] = JsonText::toStd(mode);
        receipt["cpar"] = JsonText::toStd(vente.cpar.value_or(QString()));
        receipt["mtc"] = JsonText::toStd(vente.mtc.value_or(QString()));
        receipt["type"] = "2";
        receipt["tva_enabled"] = "0";
        receipt["tva_amount"] = "0";
        receipt["tva_rate"] = "0";
        receipt["subtotal"] = JsonText::toStd(QString::number(cartTotal));
        receipt["date"] = JsonText::toStd(vente.date.value_or(QString()));
        receipt["client"] = JsonText::toStd(clientId);
        receipt["url_paiement"] = "";
        if (result.sent)
            Log::write(QStringLiteral("✅ Vente IAC envoyée au serveur avec succès"));
        else if (result.queued && online)
            Log::write(QStringLiteral("⚠️ Réponse sans upid: la vente IAC sera envoyée plus tard"));
        self->finish(receipt, result.sent     ? OfflineWrite::Outcome::Sent
                              : result.lost ? OfflineWrite::Outcome::Lost
                                            : OfflineWrite::Outcome::Queued);
    });
}

void IacVentePage::finish(const Json &receipt, OfflineWrite::Outcome outcome)
{
    setProcessing(false);
    emit saleRecorded(JsonText::textOf(receipt, "vid"));
    const QString logo = CurrentSession::shopLogo().value_or(QString());
    // The counter empties the tab it handed over before the pages close.
    if (auto done = std::exchange(m_done, nullptr))
        done(true);
    QPointer<Navigator> nav = Navigator::of(this);
    Log::write(iacFrame);
    Log::write(QStringLiteral("📤 NAVIGATION VERS ACHAT APRÈS VENTE IAC: ") + JsonText::textOf(receipt, "vid"));
    Log::write(iacFrame);
    if (nav)
        nav->popToFirst();
    QWidget *context = nav ? static_cast<QWidget *>(nav.data()) : nullptr;
    if (iacReceiptOpener())
        iacReceiptOpener()(context, receipt);
    else if (nav)
        nav->push(new CustomPageRoute(new Achat(AchatSale::fromMap(receipt), logo), AxisDirection::Up));
    // Said over the receipt: the sale is on this device, not yet on the server.
    if (nav && outcome == OfflineWrite::Outcome::Queued)
        showSnackBar(nav, QStringLiteral("Vente IAC enregistrée sur cet appareil. Elle sera envoyée au serveur plus tard."),
                     SnackBar::Kind::Warning, 3000);
    else if (nav && outcome == OfflineWrite::Outcome::Lost)
        showSnackBar(nav, OfflineWrite::lostMessage(), SnackBar::Kind::Error, 5000);
}
