#include "vente/editvente/edit_vente.h"

#include "common/app_theme.h"
#include "common/dazoz_format.h"
#include "common/platform_adaptive.h"
#include "common/product_image.h"
#include "core/money/money.h"
#include "crm/achat/achat.h"
#include "crm/achat/achat_sale.h"
#include "platform/log.h"
#include "services/providers_refresh.h"
#include "services/stock/stock_reading.h"
#include "services/stock/stock_service.h"
#include "ui/navigator.h"
#include "ui/page_route.h"
#include "ui/snack_bar.h"
#include "vente/cart_line.h"
#include "vente/checkout/checkout_dialogs.h"
#include "vente/checkout/checkout_ui.h"
#include "vente/vente_catalogue.h"
#include "vente/vente_hooks.h"
#include "vente/vente_icons.h"
#include "vente/vente_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>

namespace {

EditVente::OpenReceipt &editVenteReceiptOpener()
{
    static EditVente::OpenReceipt open;
    return open;
}

QLabel *editVenteLabel(const QString &text, const QString &css, QWidget *parent, const QString &name = {})
{
    auto *l = new QLabel(text, parent);
    if (!name.isEmpty())
        l->setObjectName(name);
    l->setStyleSheet(css);
    return l;
}

} // namespace

// The layer that covers the body while a save runs: it takes every tap.
class EditVenteOverlay : public QWidget
{
public:
    explicit EditVenteOverlay(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("savingOverlay"));
        setAttribute(Qt::WA_NoMousePropagation);
        auto *outer = new QVBoxLayout(this);
        auto *card = new QFrame(this);
        card->setObjectName(QStringLiteral("savingCard"));
        card->setStyleSheet(QStringLiteral("QFrame#savingCard { background: white; border-radius: 24px; }"));
        card->setFixedWidth(320);
        auto *v = new QVBoxLayout(card);
        v->setContentsMargins(32, 32, 32, 32);
        v->setSpacing(0);
        auto *badge = new QLabel(card);
        badge->setFixedSize(80, 80);
        badge->setAlignment(Qt::AlignCenter);
        badge->setPixmap(VenteIcons::pixmap(VenteIcons::Icon::Cart, 40, Qt::white));
        badge->setStyleSheet(QStringLiteral("background: %1; border-radius: 40px;").arg(CheckoutUi::brandGradientCss()));
        v->addWidget(badge, 0, Qt::AlignHCenter);
        v->addSpacing(24);
        v->addWidget(new Spinner(60, 4, AppTheme::primaryColor(), card), 0, Qt::AlignHCenter);
        v->addSpacing(24);
        m_title = editVenteLabel(QStringLiteral("Création de la vente"),
                                 QStringLiteral("color: #1A1A1A; font-weight: bold; font-size: 20px;"), card,
                                 QStringLiteral("savingTitle"));
        m_title->setAlignment(Qt::AlignCenter);
        v->addWidget(m_title);
        v->addSpacing(8);
        auto *wait = editVenteLabel(QStringLiteral("Veuillez patienter..."), QStringLiteral("color: grey; font-size: 14px;"), card);
        wait->setAlignment(Qt::AlignCenter);
        v->addWidget(wait);
        v->addSpacing(16);
        auto *dots = new QHBoxLayout;
        dots->addStretch();
        for (int i = 0; i < 3; ++i) {
            auto *dot = new QWidget(card);
            dot->setFixedSize(16, 16);
            m_dots << dot;
            dots->addWidget(dot);
        }
        dots->addStretch();
        v->addLayout(dots);
        outer->addStretch();
        outer->addWidget(card, 0, Qt::AlignHCenter);
        outer->addStretch();

        m_dotsAnimation = new QVariantAnimation(this);
        m_dotsAnimation->setStartValue(0.0);
        m_dotsAnimation->setEndValue(1.0);
        m_dotsAnimation->setDuration(1200);
        m_dotsAnimation->setLoopCount(-1);
        connect(m_dotsAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            m_t = value.toDouble();
            for (QWidget *dot : m_dots)
                dot->update();
            update();
        });
        m_pulse = new QVariantAnimation(this);
        m_pulse->setStartValue(0.95);
        m_pulse->setKeyValueAt(0.5, 1.0);
        m_pulse->setEndValue(0.95);
        m_pulse->setDuration(2000);
        m_pulse->setEasingCurve(QEasingCurve::InOutQuad);
        m_pulse->setLoopCount(-1);
        connect(m_pulse, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            QFont f = m_title->font();
            f.setPixelSize(std::max(1, int(std::lround(20 * value.toDouble()))));
            m_title->setFont(f);
        });
        for (QWidget *dot : m_dots)
            dot->installEventFilter(this);
        hide();
    }

    void setShown(bool shown)
    {
        if (shown == isVisible())
            return;
        setVisible(shown);
        if (shown) {
            raise();
            m_dotsAnimation->start();
            m_pulse->start();
        } else {
            m_dotsAnimation->stop();
            m_pulse->stop();
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            auto *dot = static_cast<QWidget *>(watched);
            const int i = int(m_dots.indexOf(dot));
            if (i >= 0) {
                const EditVente::DotLook look = EditVente::dotLook(m_t, i);
                QPainter p(dot);
                p.setRenderHint(QPainter::Antialiasing);
                p.setPen(Qt::NoPen);
                QColor c = AppTheme::primaryColor();
                c.setAlphaF(float(look.opacity));
                p.setBrush(c);
                const double r = 4 * look.scale;
                p.drawEllipse(QPointF(dot->width() / 2.0, dot->height() / 2.0), r, r);
                return true;
            }
        }
        return QWidget::eventFilter(watched, event);
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(0, 0, 0, 153));
    }
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override { event->accept(); }

private:
    QLabel *m_title = nullptr;
    QList<QWidget *> m_dots;
    QVariantAnimation *m_dotsAnimation = nullptr;
    QVariantAnimation *m_pulse = nullptr;
    double m_t = 0;
};

EditVente::DotLook EditVente::dotLook(double t, int index)
{
    double p = std::fmod(t + 0.2 * index, 1.0);
    if (p < 0)
        p += 1.0;
    const double s = p < 0.5 ? p : 1.0 - p;
    return {std::clamp(1.4 * s + 0.3, 0.3, 1.0), std::clamp(0.4 * s + 0.8, 0.8, 1.0)};
}

void EditVente::setOpenReceipt(OpenReceipt open)
{
    editVenteReceiptOpener() = std::move(open);
}

EditVente::EditVente(const Json &selected, qint64 sum, const Json &allC, std::shared_ptr<AllVente> vente,
                     std::optional<StoreKey> venteKey, QWidget *parent)
    : QWidget(parent),
      m_state(std::make_unique<EditVenteState>(selected, sum, allC, std::move(vente), std::move(venteKey)))
{
    setObjectName(QStringLiteral("editVente"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("QWidget#editVente { background: #F5F6FA; }"));
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto *bar = new GradientBar(this);
    bar->setObjectName(QStringLiteral("editVenteAppBar"));
    bar->setFixedHeight(56);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(8, 0, 16, 0);
    m_back = new QPushButton(bar);
    m_back->setObjectName(QStringLiteral("backButton"));
    m_back->setIcon(VenteIcons::icon(VenteIcons::Icon::Close, 22, Qt::white));
    m_back->setText(QStringLiteral("←"));
    m_back->setFlat(true);
    m_back->setCursor(Qt::PointingHandCursor);
    m_back->setStyleSheet(QStringLiteral("QPushButton { color: white; font-size: 22px; border: none; padding: 6px; }"));
    m_back->setIcon(QIcon());
    connect(m_back, &QPushButton::clicked, this, [this] {
        if (m_state->isSaving)
            return;
        if (Navigator *nav = Navigator::enclosing(this))
            nav->pop();
    });
    barLayout->addWidget(m_back);
    m_title = new QLabel(QStringLiteral("Modifier la vente"), bar);
    m_title->setObjectName(QStringLiteral("editVenteTitle"));
    barLayout->addWidget(m_title);
    barLayout->addStretch();
    root->addWidget(bar);

    m_bodyHost = new QWidget(this);
    m_bodyLayout = new QVBoxLayout(m_bodyHost);
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    root->addWidget(m_bodyHost, 1);
    m_overlay = new EditVenteOverlay(m_bodyHost);

    connect(m_state.get(), &EditVenteState::changed, this, &EditVente::scheduleRedraw);
    connect(m_state.get(), &EditVenteState::amountsChanged, this, &EditVente::updateAmounts);
    connect(m_state.get(), &EditVenteState::saveFinished, this, &EditVente::onSaveFinished);
    connect(m_state.get(), &EditVenteState::saveFailed, this,
            [this](const QString &message) { showSnackBar(this, message, SnackBar::Kind::Error, 5000); });
    connect(m_state.get(), &EditVenteState::notice, this, [this](const QString &message, bool error) {
        showSnackBar(this, message, error ? SnackBar::Kind::Error : SnackBar::Kind::Warning, error ? 8000 : 4000);
    });

    // The suppliers are refreshed beside the loading; the lines are already
    // there and nothing on this screen waits for the answer.
    ProvidersRefresh::refresh(this, [] {}, 15000);

    QTimer::singleShot(0, this, [this] {
        m_built = true;
        redraw();
    });
}

EditVente::~EditVente() = default;

void EditVente::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_overlay)
        m_overlay->setGeometry(m_bodyHost->rect());
    // Only the layout follows the width; the amounts never depend on it.
    if (m_built && PlatformAdaptive::isDesktop(double(width())) != m_desktop)
        scheduleRedraw();
}

void EditVente::scheduleRedraw()
{
    if (m_redrawPending)
        return;
    m_redrawPending = true;
    QTimer::singleShot(0, this, [this] {
        m_redrawPending = false;
        redraw();
    });
}

void EditVente::redrawNow()
{
    m_redrawPending = false;
    redraw();
}

void EditVente::redraw()
{
    if (!m_built)
        return;
    const bool desktop = PlatformAdaptive::isDesktop(double(width()));
    m_back->setEnabled(!m_state->isSaving);
    m_title->setStyleSheet(QStringLiteral("color: white; font-weight: bold; font-size: %1px;").arg(desktop ? 22 : 20));

    if (!m_body || desktop != m_desktop) {
        m_desktop = desktop;
        if (m_body) {
            m_bodyLayout->removeWidget(m_body);
            m_body->deleteLater();
        }
        m_productSignature.clear();
        m_cartPanel = nullptr;
        if (desktop) {
            m_body = buildPOSLayout();
        } else {
            // A frame whose content is rebuilt at each redraw.
            m_body = new QWidget(m_bodyHost);
            m_body->setObjectName(QStringLiteral("mobileLayout"));
            auto *fv = new QVBoxLayout(m_body);
            fv->setContentsMargins(0, 0, 0, 0);
            m_cartHost = m_body;
            m_searchField = nullptr;
            m_productScroll = nullptr;
            m_productHost = nullptr;
        }
        m_bodyLayout->addWidget(m_body);
    }
    if (m_desktop) {
        rebuildProductList();
        auto *hostLayout = static_cast<QVBoxLayout *>(m_cartHost->layout());
        if (m_cartPanel) {
            hostLayout->removeWidget(m_cartPanel);
            m_cartPanel->deleteLater();
        }
        m_cartPanel = buildPaymentSection(true);
        m_cartPanel->setObjectName(QStringLiteral("cart_panel_editvente_%1").arg(m_state->selected.size()));
        hostLayout->addWidget(m_cartPanel);
    } else {
        auto *hostLayout = static_cast<QVBoxLayout *>(m_cartHost->layout());
        if (m_cartPanel) {
            hostLayout->removeWidget(m_cartPanel);
            m_cartPanel->deleteLater();
        }
        m_cartPanel = buildMobileLayout();
        hostLayout->addWidget(m_cartPanel);
    }
    m_overlay->setGeometry(m_bodyHost->rect());
    m_overlay->setShown(m_state->isSaving);
    updateAmounts();
    emit redrawn();
}

// ---- Desktop layout ---------------------------------------------------------

QWidget *EditVente::buildPOSLayout()
{
    auto *w = new QWidget(m_bodyHost);
    w->setObjectName(QStringLiteral("posLayout"));
    auto *row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto *left = new QWidget(w);
    auto *lv = new QVBoxLayout(left);
    lv->setContentsMargins(0, 0, 0, 0);
    lv->setSpacing(0);
    auto *band = new QWidget(left);
    band->setStyleSheet(QStringLiteral("background: white;"));
    auto *bl = new QHBoxLayout(band);
    const int pad = int(PlatformAdaptive::horizontalPadding(double(width())));
    bl->setContentsMargins(pad, pad / 2, pad, pad / 2);
    m_searchField = new QLineEdit(band);
    m_searchField->setObjectName(QStringLiteral("searchField"));
    m_searchField->setPlaceholderText(QStringLiteral("Rechercher un produit..."));
    m_searchField->addAction(VenteIcons::icon(VenteIcons::Icon::Search, 18, QColor("#888888")), QLineEdit::LeadingPosition);
    m_searchField->setText(m_state->searchQuery());
    m_searchField->setMinimumHeight(44);
    m_searchField->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid #DDD; border-radius: 12px; padding: 0 10px; background: #FAFAFA; }"));
    connect(m_searchField, &QLineEdit::textChanged, this, [this](const QString &text) { m_state->setSearchQuery(text); });
    bl->addWidget(m_searchField, 1);
    auto *scan = new QPushButton(band);
    scan->setObjectName(QStringLiteral("scanButton"));
    scan->setFixedSize(44, 44);
    scan->setIcon(VenteIcons::icon(VenteIcons::Icon::Scanner, 22, Qt::white));
    scan->setStyleSheet(QStringLiteral("QPushButton { background: %1; border-radius: 12px; }").arg(CheckoutUi::brandGradientCss()));
    scan->setCursor(Qt::PointingHandCursor);
    connect(scan, &QPushButton::clicked, this, &EditVente::scanCodeBarre);
    bl->addWidget(scan);
    lv->addWidget(band);

    m_productScroll = new QScrollArea(left);
    m_productScroll->setObjectName(QStringLiteral("productList"));
    m_productScroll->setWidgetResizable(true);
    m_productScroll->setFrameShape(QFrame::NoFrame);
    connect(m_productScroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (m_productScroll && value >= m_productScroll->verticalScrollBar()->maximum() - 200)
            appendProductCards();
    });
    lv->addWidget(m_productScroll, 1);
    row->addWidget(left, 1);

    auto *right = new QFrame(w);
    right->setObjectName(QStringLiteral("cartPanelFrame"));
    right->setFixedWidth(cartPanelWidth);
    right->setStyleSheet(QStringLiteral("QFrame#cartPanelFrame { background: white; border-left: 1px solid #E0E0E0; }"));
    auto *rv = new QVBoxLayout(right);
    rv->setContentsMargins(0, 0, 0, 0);
    m_cartHost = right;
    row->addWidget(right);
    return w;
}

void EditVente::rebuildProductList()
{
    const auto &products = m_state->filteredProducts();
    // Cards show the cart's quantities: the list follows the lines too.
    QString signature = m_state->searchQuery() + QChar(0x1F) + QString::number(products.size())
                        + QChar(0x1F) + JsonText::dumpText(m_state->selected);
    if (signature == m_productSignature && m_productHost)
        return;
    const int keepScroll = m_productScroll->verticalScrollBar()->value();
    const bool sameQuery = m_productSignature.startsWith(m_state->searchQuery() + QChar(0x1F));
    m_productSignature = signature;
    const int wanted = sameQuery ? std::max(m_productsShown, int(productPageSize)) : int(productPageSize);
    m_productHost = new QWidget;
    m_productHost->setObjectName(QStringLiteral("productListContent"));
    auto *v = new QVBoxLayout(m_productHost);
    v->setContentsMargins(16, 12, 16, 12);
    v->setSpacing(10);
    v->addStretch();
    m_productScroll->setWidget(m_productHost);
    m_productsShown = 0;
    if (products.isEmpty()) {
        v->insertWidget(0, buildEmptyState());
        return;
    }
    while (m_productsShown < wanted && m_productsShown < products.size())
        appendProductCards();
    if (sameQuery)
        m_productScroll->verticalScrollBar()->setValue(keepScroll);
}

void EditVente::appendProductCards()
{
    if (!m_productHost)
        return;
    const auto &products = m_state->filteredProducts();
    if (m_productsShown >= products.size())
        return;
    auto *v = static_cast<QVBoxLayout *>(m_productHost->layout());
    const int end = std::min<int>(int(products.size()), m_productsShown + productPageSize);
    for (int i = m_productsShown; i < end; ++i)
        v->insertWidget(v->count() - 1, buildProductCard(products[i].first, products[i].second));
    m_productsShown = end;
}

QWidget *EditVente::buildEmptyState()
{
    const bool searching = !m_state->searchQuery().isEmpty();
    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("emptyCatalogue"));
    auto *v = new QVBoxLayout(w);
    v->addStretch();
    auto *badge = new QLabel(w);
    badge->setFixedSize(100, 100);
    badge->setAlignment(Qt::AlignCenter);
    badge->setPixmap(VenteIcons::pixmap(searching ? VenteIcons::Icon::SearchOff : VenteIcons::Icon::Inventory, 48,
                                        QColor("#9E9E9E")));
    badge->setStyleSheet(QStringLiteral("background: #EEEEEE; border-radius: 50px;"));
    v->addWidget(badge, 0, Qt::AlignHCenter);
    auto *t = editVenteLabel(searching ? QStringLiteral("Aucun résultat") : QStringLiteral("Aucun produit"),
                             QStringLiteral("color: #424242; font-weight: bold; font-size: 18px;"), w,
                             QStringLiteral("emptyTitle"));
    t->setAlignment(Qt::AlignCenter);
    v->addWidget(t);
    auto *h = editVenteLabel(searching ? QStringLiteral("Essayez avec d'autres mots-clés")
                                       : QStringLiteral("Recherchez un produit ou ajoutez-en un nouveau"),
                             QStringLiteral("color: grey;"), w, QStringLiteral("emptyHint"));
    h->setAlignment(Qt::AlignCenter);
    v->addWidget(h);
    v->addStretch();
    return w;
}

QWidget *EditVente::buildProductCard(quint32 key, const std::shared_ptr<AllProduct> &product)
{
    const AllProduct &p = *product;
    const int lineIndex = m_state->lineIndexOf(key);
    const bool inCart = lineIndex >= 0;
    const bool service = p.tpd.value_or(QString()) == QStringLiteral("Service");

    auto *card = new ClickableFrame;
    card->setObjectName(QStringLiteral("productCard_%1").arg(key));
    card->setStyleSheet(inCart ? QStringLiteral("ClickableFrame { background: #FFF8E1; border: 2px solid #FFB300; border-radius: 14px; }")
                               : QStringLiteral("ClickableFrame { background: white; border: 1px solid #E6E6E6; border-radius: 14px; }"));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(10, 10, 10, 10);
    ProductImage::Arguments args;
    args.image = p.image.value_or(QString());
    args.pid = p.pid.value_or(QString());
    args.width = 80;
    args.height = 80;
    args.filterQuality = FilterQuality::Low;
    args.imageCacheKey = p.dateModification ? p.dateModification : p.dateCreation;
    auto *image = new ProductImage(args, card);
    image->setFixedSize(80, 80);
    row->addWidget(image);

    auto *col = new QVBoxLayout;
    auto *badges = new QHBoxLayout;
    auto *kindIcon = new QLabel(card);
    kindIcon->setStyleSheet(QStringLiteral("border: none;"));
    const QColor kindColor = service ? QColor("#1B5E20") : AppTheme::primaryColor();
    kindIcon->setPixmap(VenteIcons::pixmap(service ? VenteIcons::Icon::Service : VenteIcons::Icon::Bag, 14, kindColor));
    badges->addWidget(kindIcon);
    badges->addWidget(editVenteLabel(service ? QStringLiteral("S") : QStringLiteral("P"),
                                     QStringLiteral("color: %1; font-weight: bold; border: none;").arg(kindColor.name()), card,
                                     QStringLiteral("productKind")));
    if (inCart) {
        const QString qt = JsonText::textOf(m_state->selected[size_t(lineIndex)], "qt", QStringLiteral("0"));
        badges->addWidget(editVenteLabel(QStringLiteral("Qt: ") + (qt.isEmpty() ? QStringLiteral("0") : qt),
                                         QStringLiteral("background: #FFB300; color: white; border-radius: 8px; padding: 1px 6px; border: none;"),
                                         card, QStringLiteral("productQtChip")));
    }
    for (const auto &chip : {p.modele, p.marque}) {
        if (chip && !chip->isEmpty())
            badges->addWidget(editVenteLabel(*chip, QStringLiteral("background: #F0F0F0; border-radius: 8px; padding: 1px 6px; border: none;"), card));
    }
    badges->addStretch();
    col->addLayout(badges);
    QString name = p.nom.value_or(QString());
    if (name.isEmpty())
        name = p.upcean.value_or(QString());
    if (name.isEmpty())
        name = QStringLiteral("Sans nom");
    auto *title = editVenteLabel(name, QStringLiteral("font-weight: bold; font-size: 15px; border: none;"), card,
                                 QStringLiteral("productName"));
    title->setWordWrap(true);
    title->setMaximumHeight(title->fontMetrics().lineSpacing() * 2 + 4);
    col->addWidget(title);
    // The stock the counter shows: a product's is derived from its records
    // (its stored quant is only where it started).
    const QString stock = service ? VenteCatalogue::stockFigure(p)
                                  : StockReading::shortNumber(StockService::instance().getCurrentStock(p.pid.value_or(QString())));
    const bool low = !(Money::readQuantity(stock).value_or(0) >= 1);
    col->addWidget(editVenteLabel(QStringLiteral("Stock: ") + stock,
                                  QStringLiteral("color: %1; border: none;").arg(low ? "#D32F2F" : "#2E7D32"), card,
                                  QStringLiteral("productStock")));
    row->addLayout(col, 1);

    auto *right = new QVBoxLayout;
    DazozFormat format;
    right->addWidget(editVenteLabel(format(p.prix.value_or(QStringLiteral("0"))) + QStringLiteral(" XOF"),
                                    QStringLiteral("color: %1; font-weight: bold; font-size: 15px; border: none;").arg(AppTheme::primaryColor().name()),
                                    card, QStringLiteral("productPrice")),
                     0, Qt::AlignRight);
    auto *add = new QPushButton(QStringLiteral("Ajouter"), card);
    add->setObjectName(QStringLiteral("productAdd"));
    add->setIcon(VenteIcons::icon(VenteIcons::Icon::Add, 16, Qt::white));
    add->setCursor(Qt::PointingHandCursor);
    add->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 10px; padding: 6px 12px; font-weight: bold; }")
                           .arg(CheckoutUi::brandGradientCss()));
    right->addWidget(add, 0, Qt::AlignRight);
    row->addLayout(right);

    QPointer<EditVente> self(this);
    auto addIt = [self, key, product] {
        if (self)
            self->m_state->addProductToCart(product, key);
    };
    connect(card, &ClickableFrame::clicked, this, addIt);
    connect(add, &QPushButton::clicked, this, addIt);
    return card;
}

// ---- Narrow layout -----------------------------------------------------------

QWidget *EditVente::buildMobileLayout()
{
    const int n = int(m_state->selected.size());
    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("mobileContent"));
    auto *v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    auto *header = new GradientBar(w);
    header->setObjectName(QStringLiteral("mobileCartHeader"));
    auto *hl = new QHBoxLayout(header);
    hl->setContentsMargins(16, 10, 16, 10);
    auto *cartIcon = new QLabel(header);
    cartIcon->setPixmap(VenteIcons::pixmap(VenteIcons::Icon::Cart, 22, Qt::white));
    cartIcon->setStyleSheet(QStringLiteral("background: rgba(255,255,255,0.2); border-radius: 10px; padding: 6px;"));
    hl->addWidget(cartIcon);
    auto *titles = new QVBoxLayout;
    titles->addWidget(editVenteLabel(QStringLiteral("Panier"), QStringLiteral("color: white; font-weight: bold; font-size: 16px;"), header));
    const QString count = n == 0 ? QStringLiteral("Vide")
                                 : QStringLiteral("%1 %2").arg(n).arg(n == 1 ? QStringLiteral("produit") : QStringLiteral("produits"));
    titles->addWidget(editVenteLabel(count, QStringLiteral("color: white;"), header, QStringLiteral("cartCountLabel")));
    hl->addLayout(titles);
    hl->addStretch();
    if (n > 0) {
        DazozFormat format;
        hl->addWidget(editVenteLabel(format(m_state->calculateSubtotal()) + QStringLiteral(" XOF"),
                                     QStringLiteral("background: rgba(255,255,255,0.25); color: white; font-weight: bold; border-radius: 10px; padding: 4px 10px;"),
                                     header, QStringLiteral("cartSubtotalChip")));
    }
    auto *plus = new QPushButton(QStringLiteral("+"), header);
    plus->setObjectName(QStringLiteral("addProductsButton"));
    plus->setFixedSize(36, 36);
    plus->setCursor(Qt::PointingHandCursor);
    plus->setStyleSheet(QStringLiteral("QPushButton { background: rgba(255,255,255,0.25); color: white; border-radius: 18px; font-size: 20px; font-weight: bold; }"));
    connect(plus, &QPushButton::clicked, this, &EditVente::showAddProductsDialog);
    hl->addWidget(plus);
    v->addWidget(header);

    if (n == 0) {
        auto *empty = new QWidget(w);
        empty->setObjectName(QStringLiteral("emptyCart"));
        auto *ev = new QVBoxLayout(empty);
        ev->addStretch();
        auto *icon = new QLabel(empty);
        icon->setPixmap(VenteIcons::pixmap(VenteIcons::Icon::CartEmpty, 72, QColor("#BDBDBD")));
        ev->addWidget(icon, 0, Qt::AlignHCenter);
        auto *t = editVenteLabel(QStringLiteral("Votre panier est vide"), QStringLiteral("color: #616161; font-weight: bold; font-size: 17px;"), empty);
        t->setAlignment(Qt::AlignCenter);
        ev->addWidget(t);
        auto *add = new QPushButton(QStringLiteral("Ajouter des articles"), empty);
        add->setObjectName(QStringLiteral("addArticlesButton"));
        add->setIcon(VenteIcons::icon(VenteIcons::Icon::Add, 18, Qt::white));
        add->setCursor(Qt::PointingHandCursor);
        add->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 12px; padding: 10px 18px; font-weight: bold; }")
                               .arg(CheckoutUi::brandGradientCss()));
        connect(add, &QPushButton::clicked, this, &EditVente::showAddProductsDialog);
        ev->addWidget(add, 0, Qt::AlignHCenter);
        ev->addStretch();
        v->addWidget(empty, 1);
        return w;
    }

    v->addWidget(buildCartList(QStringLiteral("mobileCartList"), false, w), 1);
    v->addWidget(buildPaymentSection(false));
    return w;
}

// ---- Lines -----------------------------------------------------------------

QWidget *EditVente::buildCartList(const QString &objectName, bool desktop, QWidget *parent)
{
    const int n = int(m_state->selected.size());
    auto *scroll = new QScrollArea(parent);
    scroll->setObjectName(objectName);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *list = new QWidget;
    auto *lv = new QVBoxLayout(list);
    lv->setContentsMargins(12, 10, 12, 10);
    // Newest first; each card keeps its own index in the lines.
    for (int i = 0; i < n; ++i)
        lv->addWidget(buildSelectedProductCard(n - 1 - i, desktop));
    lv->addStretch();
    scroll->setWidget(list);
    return scroll;
}

QWidget *EditVente::buildSelectedProductCard(int index, bool desktop)
{
    const Json &line = m_state->selected[size_t(index)];
    const auto product = m_state->productOfLine(line);
    const double step = CartLine::stepOf(product.get());
    const double q = CartLine::member(line, "qt").value_or(0.0);
    const int fs = desktop ? 14 : 13;

    auto *card = new ClickableFrame;
    card->setObjectName(QStringLiteral("lineCard_%1").arg(index));
    card->setStyleSheet(QStringLiteral("ClickableFrame { background: white; border: 1px solid #EEEEEE; border-radius: %1px; }")
                            .arg(desktop ? 14 : 10));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(desktop ? 12 : 8, desktop ? 10 : 6, desktop ? 12 : 8, desktop ? 10 : 6);
    auto *col = new QVBoxLayout;
    col->setSpacing(2);
    if (product) {
        for (const auto &text : {product->modele, product->marque}) {
            if (text && !text->isEmpty()) {
                auto *l = editVenteLabel(*text, QStringLiteral("color: %1; font-weight: bold; letter-spacing: 0.3px; border: none;")
                                                    .arg(AppTheme::primaryColor().name()),
                                         card);
                l->setWordWrap(true);
                col->addWidget(l);
            }
        }
    }
    QString name = CartLine::text(line, "nom");
    if (name.isEmpty())
        name = QStringLiteral("Sans nom");
    auto *title = editVenteLabel(name, QStringLiteral("font-weight: bold; font-size: %1px; border: none;").arg(fs), card,
                                 QStringLiteral("lineName"));
    title->setWordWrap(true);
    col->addWidget(title);
    col->addWidget(editVenteLabel(QStringLiteral("Qt: ") + CartLine::text(line, "qt"),
                                  QStringLiteral("background: #F3F3F3; border-radius: 6px; padding: 1px 6px; border: none; font-size: 11px;"),
                                  card, QStringLiteral("lineQtBadge")),
                   0, Qt::AlignLeft);
    row->addLayout(col, 1);

    DazozFormat format;
    auto *price = new QPushButton(format(CartLine::text(line, "prix")) + QStringLiteral(" XOF"), card);
    price->setObjectName(QStringLiteral("linePriceChip"));
    price->setCursor(Qt::PointingHandCursor);
    price->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 10px; padding: 4px 10px; font-weight: bold; }")
                             .arg(CheckoutUi::brandGradientCss()));
    row->addWidget(price);

    const bool atMinimum = q <= step;
    auto *minus = new QPushButton(atMinimum ? QString() : QStringLiteral("−"), card);
    minus->setObjectName(QStringLiteral("lineMinus"));
    minus->setFixedSize(30, 30);
    if (atMinimum)
        minus->setIcon(VenteIcons::icon(VenteIcons::Icon::Delete, 16, Qt::white));
    minus->setStyleSheet(atMinimum ? QStringLiteral("QPushButton { background: #E53935; border-radius: 15px; }")
                                   : QStringLiteral("QPushButton { background: #E0E0E0; border-radius: 15px; font-weight: bold; }"));
    row->addWidget(minus);
    auto *qty = editVenteLabel(CartLine::formatQuantity(CartLine::text(line, "qt")),
                               QStringLiteral("font-weight: bold; border: none; min-width: 28px;"), card,
                               QStringLiteral("lineQty"));
    qty->setAlignment(Qt::AlignCenter);
    row->addWidget(qty);
    auto *plus = new QPushButton(QStringLiteral("+"), card);
    plus->setObjectName(QStringLiteral("linePlus"));
    plus->setFixedSize(30, 30);
    plus->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 15px; font-weight: bold; }")
                            .arg(CheckoutUi::brandGradientCss()));
    row->addWidget(plus);

    QPointer<EditVente> self(this);
    connect(plus, &QPushButton::clicked, this, [self, index] {
        if (self)
            self->m_state->increment(index);
    });
    connect(minus, &QPushButton::clicked, this, [self, index] {
        if (self)
            self->m_state->decrement(index);
    });
    auto edit = [self, index] {
        if (self)
            self->showEditProductDialog(index);
    };
    connect(price, &QPushButton::clicked, this, edit);
    connect(card, &ClickableFrame::clicked, this, edit);
    return card;
}

// ---- Scan --------------------------------------------------------------------

void EditVente::scanCodeBarre()
{
    QPointer<EditVente> self(this);
    VenteHooks::scanBarcode(this, [self](const QString &code) {
        if (code.isEmpty() || code == VenteHooks::scanErrorText()) {
            if (self)
                SnackBars::error(self, QStringLiteral("Erreur lors du scan du code-barres"));
            return;
        }
        if (!self)
            return;
        if (code == QStringLiteral("-1") || code.size() <= 3)
            return;
        if (!self->m_state->addByBarcode(code))
            SnackBars::warning(self, QStringLiteral("Produit non trouvé pour le code: ") + code);
    });
}

// ---- After the save -----------------------------------------------------------

void EditVente::onSaveFinished(const Json &receipt)
{
    QPointer<Navigator> nav = Navigator::enclosing(this);
    if (!nav)
        nav = NavigatorKey::global().navigator();
    if (!nav)
        return;
    // Out of the state's own signal: closing the pages deletes this screen.
    QTimer::singleShot(0, nav, [nav, receipt] {
        if (!nav)
            return;
        nav->popToFirst();
        if (editVenteReceiptOpener()) {
            editVenteReceiptOpener()(nav, receipt);
            return;
        }
        nav->push(new CustomPageRoute(new Achat(AchatSale::fromMap(receipt)), AxisDirection::Up));
    });
}
