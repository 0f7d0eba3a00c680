/*
 * Shows the cart, the catalogue and the totals of a sale and keeps them in step with one
 * ServiceVenteState. Taps and keystrokes go into the state, its changed signal runs refresh(), and
 * refresh() writes the result back into the widgets made by the build methods. Those widgets must
 * therefore all exist before the signal is connected. The cart lines and the grid items are
 * replaced only when they differ from what is shown. The service selection and the team picker run
 * as routes of their own and hand their result back when they are popped.
 */
#include "vente/service_vente/service_vente_page.h"

#include "core/money/money.h"
#include "services/sale/cart_line.h"
#include "services/sale/client_remise.h"
#include "ui/app_theme.h"
#include "ui/card.h"
#include "ui/counter/vente_icons.h"
#include "ui/counter/vente_widgets.h"
#include "ui/navigator.h"
#include "ui/page_route.h"
#include "ui/platform_adaptive.h"
#include "ui/search_field.h"
#include "ui/still_shown.h"
#include "ui/style.h"
#include "vente/checkout/checkout_ui.h"
#include "vente/service_vente/service_grid.h"
#include "vente/service_vente/service_selection_page.h"
#include "vente/service_vente/service_vente_recording.h"
#include "vente/service_vente/team_picker.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVariantAnimation>
#include <QVBoxLayout>
#include <cmath>

namespace {

// A label at the left, the amount at the right.
QWidget *amountRow(const QString &text, QLabel **amount, const QString &amountName, Style::Tone tone,
                   QWidget *parent, QLabel **labelOut = nullptr)
{
    // The empty amount label is handed back through `amount`, so refresh() can write the figure
    // without searching for it. `labelOut` serves a row whose caption changes too, such as the one
    // with the discount percentage.
    auto *row = new QWidget(parent);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 2, 0, 2);
    auto *l = Style::label(text, tone, 14, Style::Weight::Normal, row);
    h->addWidget(l, 1);
    *amount = Style::label(QString(), tone, 14, Style::Weight::Normal, row);
    (*amount)->setObjectName(amountName);
    (*amount)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    h->addWidget(*amount);
    if (labelOut)
        *labelOut = l;
    return row;
}

QPushButton *brandButton(const QString &text, const QString &name, QWidget *parent)
{
    auto *b = CheckoutUi::button(text, name, parent);
    Style::setButton(b, Style::Button::Primary);
    return b;
}

} // namespace

// The order counts: first the state, then the recorder that refers to it, then the animation used
// by the overlay, then the widgets, and only at the end the signal and the first refresh().
ServiceVentePage::ServiceVentePage(const QList<QVariantMap> &initialMembers, QWidget *parent)
    : QWidget(parent), m_state(new ServiceVenteState(initialMembers, this))
{
    setObjectName(QStringLiteral("ServiceVentePage"));
    Style::setSurface(this, Style::Surface::Page);
    m_recorder = new ServiceSaleRecorder(*m_state, this);
    // Lets the recorder run the form check without knowing the page or its fields.
    m_recorder->validateForm = [this] { return validateCartForm(); };

    // Runs for the whole life of the screen, driving the overlay's title.
    m_pulse = new QVariantAnimation(this);
    // One run takes a second from 95 % to 105 %. At its end the direction is reversed and it
    // starts again, so the title swells and shrinks. refresh() starts it with the overlay and
    // stops it when the overlay goes; a stop midway does not emit finished, so the loop ends
    // there.
    m_pulse->setDuration(1000);
    m_pulse->setStartValue(0.95);
    m_pulse->setEndValue(1.05);
    m_pulse->setEasingCurve(QEasingCurve::InOutCubic);
    connect(m_pulse, &QVariantAnimation::finished, this, [this] {
        m_pulse->setDirection(m_pulse->direction() == QAbstractAnimation::Forward ? QAbstractAnimation::Backward
                                                                                  : QAbstractAnimation::Forward);
        m_pulse->start();
    });

    m_state->loadServices();
    m_state->loadSettings();

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(buildTopBar());
    auto *body = new QWidget(this);
    auto *row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The cart stands first and the catalogue takes the remaining width. relayout() decides
    // whether the catalogue is visible at all.
    row->addWidget(buildCartView());
    row->addWidget(buildServicesView(), 1);
    root->addWidget(body, 1);
    // Kept out of the layout so that it can cover the whole page. Its geometry is therefore set by
    // hand in resizeEvent() and in refresh().
    m_overlay = buildLoadingOverlay();

    // Connected only now, because refresh() uses the widgets without testing them. Whatever the
    // two loads changed before this point is picked up by the direct call to refresh() below.
    connect(m_state, &ServiceVenteState::changed, this, &ServiceVentePage::refresh);
    relayout();
    refresh();

    // Without the desktop layout the catalogue pane is hidden and an empty cart offers little to
    // do, so the selection page opens by itself. It waits for the first frame because it needs the
    // navigator around this page.
    afterFirstFrame(this, [this] {
        if (m_state->cartLines().empty() && !PlatformAdaptive::isDesktop(this))
            openServiceSelection();
    });
}

ServiceVentePage::~ServiceVentePage()
{
    // Stopped while the title label still exists; the child widgets are deleted only afterwards,
    // by the base class.
    m_pulse->stop();
}

// Holds the way back, the team label and the team button. The label starts empty and is filled by
// refresh().
QWidget *ServiceVentePage::buildTopBar()
{
    auto *bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("serviceTopBar"));
    Style::setSurface(bar, Style::Surface::Brand);
    auto *h = new QHBoxLayout(bar);
    h->setContentsMargins(8, 8, 12, 8);
    auto *back = new QPushButton(QStringLiteral("←"), bar);
    back->setObjectName(QStringLiteral("serviceBack"));
    Style::setButton(back, Style::Button::OnBrand);
    Style::setFont(back, 20);
    connect(back, &QPushButton::clicked, this, [this] {
        // There is none when the page is shown outside a navigator; the button then does nothing.
        if (Navigator *nav = Navigator::of(this))
            nav->pop();
    });
    h->addWidget(back);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(0);
    titles->addWidget(Style::label(QStringLiteral("Services & produits"), Style::Tone::OnPrimary, 17, Style::Weight::Bold, bar));
    m_teamLabel = Style::label(QString(), Style::Tone::OnPrimary, 12, Style::Weight::Normal, bar);
    m_teamLabel->setObjectName(QStringLiteral("teamLabel"));
    m_teamLabel->setWordWrap(true);
    // Room for two lines and 2 px more: a line spacing of 15 gives 32. A longer team is cut off
    // here, but refresh() puts the full text in the tooltip.
    m_teamLabel->setMaximumHeight(m_teamLabel->fontMetrics().lineSpacing() * 2 + 2);
    titles->addWidget(m_teamLabel);
    h->addLayout(titles, 1);
    // Its icon alone read as a dot in the bar: the word says what it opens.
    auto *team = new QPushButton(QStringLiteral("Équipe"), bar);
    team->setObjectName(QStringLiteral("teamButton"));
    team->setToolTip(QStringLiteral("Équipe"));
    team->setIcon(VenteIcons::icon(VenteIcons::Icon::Person, 22, AppTheme::color(ColorRole::OnPrimary)));
    team->setIconSize(QSize(22, 22));
    Style::setButton(team, Style::Button::OnBrand);
    connect(team, &QPushButton::clicked, this, &ServiceVentePage::openAuthorsPicker);
    h->addWidget(team);
    return bar;
}

// Stacks three parts: the header with the count, the scrolling lines and the summary with the
// payment fields. Only the frame is made here. rebuildCartLines() supplies the lines and refresh()
// the figures, which is why so many labels are kept as members.
QWidget *ServiceVentePage::buildCartView()
{
    m_cartPane = new QFrame(this);
    m_cartPane->setObjectName(QStringLiteral("cartPane"));
    auto *v = new QVBoxLayout(m_cartPane);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    auto *header = new QFrame(m_cartPane);
    header->setObjectName(QStringLiteral("cartHeader"));
    Style::setSurface(header, Style::Surface::Brand);
    auto *hh = new QHBoxLayout(header);
    hh->setContentsMargins(16, 10, 10, 10);
    auto *cartIcon = new QLabel(header);
    cartIcon->setPixmap(VenteIcons::pixmap(VenteIcons::Icon::Cart, 22, AppTheme::color(ColorRole::OnPrimary)));
    hh->addWidget(cartIcon);
    hh->addWidget(Style::label(QStringLiteral("Panier"), Style::Tone::OnPrimary, 16, Style::Weight::Bold, header));
    m_cartCount = Style::label(QString(), Style::Tone::Accent, 13, Style::Weight::Bold, header);
    m_cartCount->setContentsMargins(8, 1, 8, 1);
    Style::setSurface(m_cartCount, Style::Surface::PlainCard);
    m_cartCount->setObjectName(QStringLiteral("cartCount"));
    hh->addWidget(m_cartCount);
    hh->addStretch(1);
    auto *add = new QPushButton(QStringLiteral("+"), header);
    add->setObjectName(QStringLiteral("addServicesButton"));
    Style::setButton(add, Style::Button::OnBrand);
    Style::setFont(add, 22, Style::Weight::Bold);
    add->setMinimumSize(32, 32);
    connect(add, &QPushButton::clicked, this, &ServiceVentePage::openServiceSelection);
    hh->addWidget(add);
    v->addWidget(header);

    m_cartScroll = new QScrollArea(m_cartPane);
    m_cartScroll->setObjectName(QStringLiteral("cartLines"));
    m_cartScroll->setWidgetResizable(true);
    m_cartScroll->setFrameShape(QFrame::NoFrame);
    m_cartScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Style::setSurface(m_cartScroll, Style::Surface::Transparent);
    Style::setSurface(m_cartScroll->viewport(), Style::Surface::Transparent);
    v->addWidget(m_cartScroll, 1);

    m_summary = new QWidget(m_cartPane);
    m_summary->setObjectName(QStringLiteral("cartSummary"));
    m_summary->setBackgroundRole(QPalette::Base);
    m_summary->setAutoFillBackground(true);
    auto *s = new QVBoxLayout(m_summary);
    s->setContentsMargins(14, 8, 14, 10);
    s->setSpacing(4);
    // The only row that also keeps its caption label, since the customer's percentage is part of
    // that text.
    m_remiseRow = amountRow(QString(), &m_remiseAmount, QStringLiteral("remiseAmount"), Style::Tone::Income,
                            m_summary, &m_remiseLabel);
    m_remiseLabel->setObjectName(QStringLiteral("remiseLabel"));
    s->addWidget(m_remiseRow);
    s->addWidget(amountRow(QStringLiteral("Sous-total"), &m_sousTotal, QStringLiteral("sousTotalAmount"), Style::Tone::Text, m_summary));
    m_tvaRow = amountRow(Money::vatLabel(), &m_tvaAmount, QStringLiteral("tvaAmount"), Style::Tone::Text, m_summary);
    s->addWidget(m_tvaRow);
    m_reductionRow = amountRow(QStringLiteral("Réduction"), &m_reductionAmount, QStringLiteral("reductionAmount"),
                               Style::Tone::Warning, m_summary);
    s->addWidget(m_reductionRow);
    s->addWidget(Style::divider(m_summary));
    auto *totalRow = new QHBoxLayout;
    auto *totalLeft = new QVBoxLayout;
    totalLeft->setSpacing(0);
    totalLeft->addWidget(Style::label(QStringLiteral("Total"), Style::Tone::Text, 16, Style::Weight::Bold, m_summary));
    auto *reduce = new QPushButton(QStringLiteral("Réduction"), m_summary);
    // refresh() finds the button by this name, so the two must change together.
    reduce->setObjectName(QStringLiteral("reductionButton"));
    reduce->setIcon(VenteIcons::icon(VenteIcons::Icon::Edit, 14, AppTheme::color(ColorRole::Warning)));
    reduce->setFlat(true);
    Style::setTone(reduce, Style::Tone::Warning);
    Style::setFont(reduce, 12);
    connect(reduce, &QPushButton::clicked, this, &ServiceVentePage::showReductionDialog);
    totalLeft->addWidget(reduce);
    totalRow->addLayout(totalLeft, 1);
    m_totalAmount = Style::label(QString(), Style::Tone::Accent, 18, Style::Weight::Bold, m_summary);
    m_totalAmount->setObjectName(QStringLiteral("totalAmount"));
    totalRow->addWidget(m_totalAmount);
    s->addLayout(totalRow);

    auto *recuRow = new QHBoxLayout;
    auto *recuBox = new QVBoxLayout;
    recuBox->setSpacing(1);
    recuBox->addWidget(Style::label(QStringLiteral("Montant reçu"), Style::Tone::Secondary, 12, Style::Weight::Normal, m_summary));
    m_montantRecu = new QLineEdit(m_summary);
    m_montantRecu->setObjectName(QStringLiteral("montantRecuField"));
    m_montantRecu->setPlaceholderText(QStringLiteral("0"));
    // Guides on-screen keyboards only; the typed text is still checked by validateCartForm().
    m_montantRecu->setInputMethodHints(Qt::ImhDigitsOnly);
    m_montantRecu->setMinimumHeight(38);
    m_montantRecu->addAction(VenteIcons::icon(VenteIcons::Icon::Numbers, 16, AppTheme::color(ColorRole::SecondaryText)),
                             QLineEdit::LeadingPosition);
    auto *fieldRow = new QHBoxLayout;
    fieldRow->addWidget(m_montantRecu, 1);
    fieldRow->addWidget(Style::label(QStringLiteral("F"), Style::Tone::Secondary, 14, Style::Weight::Bold, m_summary));
    recuBox->addLayout(fieldRow);
    m_montantRecuError = Style::label(QStringLiteral("Veuillez saisir le montant reçu"), Style::Tone::Error, 11, Style::Weight::Normal, m_summary);
    m_montantRecuError->setObjectName(QStringLiteral("montantRecuError"));
    m_montantRecuError->hide();
    recuBox->addWidget(m_montantRecuError);
    recuRow->addLayout(recuBox, 1);
    auto *fill = new QPushButton(m_summary);
    fill->setObjectName(QStringLiteral("fillTotalButton"));
    fill->setToolTip(QStringLiteral("Remplir avec le total"));
    fill->setIcon(VenteIcons::icon(VenteIcons::Icon::Edit, 18, AppTheme::color(ColorRole::Accent)));
    fill->setFixedSize(40, 40);
    Style::setSurface(fill, Style::Surface::Tinted);
    // Writes to the state's controller, not to the field; the connection below brings the text
    // back into the line edit.
    connect(fill, &QPushButton::clicked, this, [this] { m_state->autoFillMontantRecu(); });
    recuRow->addWidget(fill, 0, Qt::AlignBottom);
    s->addLayout(recuRow);
    // First half of a two-way link: what is typed goes to the controller, which the dialogs read
    // as the received amount.
    connect(m_montantRecu, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_state->montantRecuController.setText(text);
    });
    // Second half: text set by the state, such as the filled-in total, reaches the field. The
    // comparison ends the round trip, so a typed "500" comes back equal and is left alone. Setting
    // it again would throw the cursor to the end in the middle of an edit.
    connect(&m_state->montantRecuController, &TextController::textChanged, this, [this](const QString &text) {
        if (m_montantRecu->text() != text)
            m_montantRecu->setText(text);
    });

    m_differenceBox = new QFrame(m_summary);
    m_differenceBox->setObjectName(QStringLiteral("differenceBox"));
    auto *dh = new QHBoxLayout(m_differenceBox);
    dh->setContentsMargins(10, 6, 10, 6);
    m_differenceLabel = Style::label(QString(), Style::Tone::Income, 14, Style::Weight::Bold, m_differenceBox);
    m_differenceLabel->setObjectName(QStringLiteral("differenceLabel"));
    dh->addWidget(m_differenceLabel, 1);
    m_differenceAmount = Style::label(QString(), Style::Tone::Income, 14, Style::Weight::Bold, m_differenceBox);
    m_differenceAmount->setObjectName(QStringLiteral("differenceAmount"));
    dh->addWidget(m_differenceAmount);
    s->addWidget(m_differenceBox);

    // The same picker is built again in the catalogue pane, under another object name; refresh()
    // updates both.
    s->addWidget(buildCompactClientPicker(QStringLiteral("clientPickerCart")));
    m_valider = brandButton(QStringLiteral("Valider la vente"), QStringLiteral("validerButton"), m_summary);
    m_valider->setMinimumHeight(46);
    // Lies on top of the button without a layout; refresh() centres it and shows it while a sale
    // is under way.
    auto *spinner = new Spinner(20, 2.5, AppTheme::color(ColorRole::OnPrimary), m_valider);
    spinner->setObjectName(QStringLiteral("validerSpinner"));
    spinner->hide();
    connect(m_valider, &QPushButton::clicked, this, &ServiceVentePage::showPaymentMethodsDialog);
    s->addWidget(m_valider);
    v->addWidget(m_summary);
    return m_cartPane;
}

// The catalogue pane: search field, customer picker, and a stack holding the grid and the text
// shown in its place. Typing only changes the state's search text; the filtered items come back
// through refresh().
QWidget *ServiceVentePage::buildServicesView()
{
    m_servicesPane = new QWidget(this);
    m_servicesPane->setObjectName(QStringLiteral("servicesPane"));
    auto *v = new QVBoxLayout(m_servicesPane);
    v->setContentsMargins(16, 12, 16, 0);
    v->setSpacing(8);
    m_search = new SearchField(QStringLiteral("Rechercher un service ou un produit..."), m_servicesPane);
    m_search->setObjectName(QStringLiteral("searchField"));
    m_search->setClearButtonEnabled(false);
    m_search->setMinimumHeight(40);
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &t) { m_state->searchController.setText(t); });
    v->addWidget(m_search);
    v->addWidget(buildCompactClientPicker(QStringLiteral("clientPickerServices")));
    auto *area = new QWidget(m_servicesPane);
    m_gridStack = new QStackedLayout(area);
    m_grid = new ServiceGrid(&ServiceGrid::paneColumns, false, area);
    m_grid->setObjectName(QStringLiteral("servicesGrid"));
    m_gridEmpty = Style::label(QString(), Style::Tone::Hint, 14, Style::Weight::Normal, area);
    m_gridEmpty->setObjectName(QStringLiteral("servicesEmpty"));
    m_gridEmpty->setAlignment(Qt::AlignCenter);
    // The order fixes the indices that refresh() uses: 0 is the grid, 1 the text for an empty
    // result.
    m_gridStack->addWidget(m_grid);
    m_gridStack->addWidget(m_gridEmpty);
    // A tap toggles the item in the state's cart, and the page redraws from there; the grid itself
    // decides nothing.
    connect(m_grid, &ServiceGrid::itemTapped, this, [this](const ServiceCatalogueItem &item) { m_state->toggleService(item); });
    v->addWidget(area, 1);
    return m_servicesPane;
}

// Builds one customer row and registers it in m_clientRows, through which refresh() writes the
// name. The caller puts the row in its own layout, which also gives it its final parent.
QWidget *ServiceVentePage::buildCompactClientPicker(const QString &objectName)
{
    auto *row = new QPushButton(this);
    row->setObjectName(objectName);
    row->setCursor(Qt::PointingHandCursor);
    row->setMinimumHeight(48);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(10, 4, 10, 4);
    auto *icon = new QLabel(row);
    icon->setPixmap(VenteIcons::pixmap(VenteIcons::Icon::Person, 18, AppTheme::color(ColorRole::Accent)));
    h->addWidget(icon);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(Style::label(QStringLiteral("Client"), Style::Tone::Secondary, 11, Style::Weight::Normal, row));
    auto *name = Style::label(QString(), Style::Tone::Secondary, 14, Style::Weight::Normal, row);
    // The same name in both rows is no conflict: refresh() searches inside one row at a time.
    name->setObjectName(QStringLiteral("clientName"));
    texts->addWidget(name);
    h->addLayout(texts, 1);
    h->addWidget(Style::label(QStringLiteral("›"), Style::Tone::Hint, 18, Style::Weight::Normal, row));
    // The labels let the mouse through, so a press anywhere on the row belongs to the button.
    for (auto *l : row->findChildren<QLabel *>())
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(row, &QPushButton::clicked, this, &ServiceVentePage::selectClient);
    m_clientRows << row;
    return row;
}

// Makes the card of one cart line. `index` is the line's position and is captured by the delete,
// minus and plus buttons. It stays right because refresh() rebuilds all the cards whenever the
// lines change, so a card does not outlive its position.
QWidget *ServiceVentePage::buildCartItem(const Json &line, int index)
{
    // A missing or unreadable price counts as 0, so the line is still shown and can be removed.
    const double price = line.contains("prix") ? CartLine::readReal(line["prix"]).value_or(0.0) : 0.0;
    const double qt = ServiceCatalogue::quantityOf(line);
    // Rounded once, after the multiplication: 1 500 × 2.5 gives 3 750, and 333.4 × 3 = 1 000.2
    // gives 1 000. A product that is not finite becomes 0, as converting it to an integer would be
    // undefined.
    const qint64 lineTotal = std::isfinite(price * qt) ? qint64(std::round(price * qt)) : 0;
    const auto product = m_state->productForCartLine(line);
    // A line whose product is not found counts as goods, not as a service, and gets the bag icon.
    const bool service = product && ServiceCatalogue::isService(*product);
    const auto f = [this](auto amount) { return m_state->format(amount); };

    auto *card = new Card;
    card->setObjectName(QStringLiteral("cartItem"));
    auto *v = new QVBoxLayout(card);
    v->setContentsMargins(10, 8, 8, 8);
    v->setSpacing(4);
    auto *top = new QHBoxLayout;
    auto *icon = new QLabel(card);
    icon->setObjectName(QStringLiteral("cartItemIcon"));
    // Makes the kind of line readable from outside, where the picture alone could not be queried.
    icon->setProperty("service", service);
    icon->setPixmap(VenteIcons::pixmap(service ? VenteIcons::Icon::Service : VenteIcons::Icon::Bag, 18, AppTheme::color(ColorRole::Accent)));
    top->addWidget(icon, 0, Qt::AlignTop);
    auto *name = Style::label(CartLine::text(line, "nom"), Style::Tone::Text, 14, Style::Weight::Bold, card);
    name->setObjectName(QStringLiteral("cartItemName"));
    name->setWordWrap(true);
    // At most three lines of the wrapped name, plus 2 px, so one long name cannot push the rest of
    // the cart away.
    name->setMaximumHeight(name->fontMetrics().lineSpacing() * 3 + 2);
    top->addWidget(name, 1);
    auto *bin = new QPushButton(card);
    bin->setObjectName(QStringLiteral("cartItemDelete"));
    bin->setIcon(VenteIcons::icon(VenteIcons::Icon::Delete, 18, AppTheme::color(ColorRole::Expense)));
    Style::setButton(bin, Style::Button::Text);
    connect(bin, &QPushButton::clicked, this, [this, index] { m_state->removeLine(index); });
    top->addWidget(bin, 0, Qt::AlignTop);
    v->addLayout(top);
    auto *bottom = new QHBoxLayout;
    // The unit price is rounded for display only. At 1 499.6 the card shows 1 500, while two of
    // them total 2 999, because the line total starts from the exact price.
    auto *unit = Style::label(f(double(std::llround(price))) + QStringLiteral(" F"), Style::Tone::Secondary, 14, Style::Weight::Normal, card);
    unit->setObjectName(QStringLiteral("cartItemPrice"));
    bottom->addWidget(unit, 1);
    auto *minus = Style::button(QStringLiteral("−"), Style::Button::Subtle, card);
    minus->setObjectName(QStringLiteral("cartItemMinus"));
    Style::setShape(minus, 12, 0, 0);
    minus->setFixedSize(28, 28);
    connect(minus, &QPushButton::clicked, this, [this, index] { m_state->decrement(index); });
    bottom->addWidget(minus);
    auto *qty = Style::label(ServiceCatalogue::quantityLabel(qt), Style::Tone::Accent, 14, Style::Weight::Bold, card);
    qty->setObjectName(QStringLiteral("cartItemQuantity"));
    qty->setContentsMargins(8, 2, 8, 2);
    Style::setSurface(qty, Style::Surface::Tinted);
    bottom->addWidget(qty);
    auto *plus = Style::button(QStringLiteral("+"), Style::Button::Subtle, card);
    plus->setObjectName(QStringLiteral("cartItemPlus"));
    Style::setShape(plus, 12, 0, 0);
    plus->setFixedSize(28, 28);
    connect(plus, &QPushButton::clicked, this, [this, index] { m_state->increment(index); });
    bottom->addWidget(plus);
    auto *total = Style::label(f(lineTotal) + QStringLiteral(" F"), Style::Tone::Text, 14, Style::Weight::Bold, card);
    total->setObjectName(QStringLiteral("cartItemTotal"));
    // A minimum width keeps the totals of short amounts in one column and the buttons beside them
    // in line.
    total->setMinimumWidth(70);
    total->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    bottom->addWidget(total);
    v->addLayout(bottom);
    return card;
}

// Builds the veil and the card shown while the sale is being created, and leaves it hidden.
// refresh() shows, fades in and hides it.
QWidget *ServiceVentePage::buildLoadingOverlay()
{
    auto *overlay = new QWidget(this);
    overlay->setObjectName(QStringLiteral("loadingOverlay"));
    // The veil in the overlay colour of the mode.
    QPalette veil = overlay->palette();
    veil.setColor(QPalette::Window, AppTheme::color(ColorRole::Overlay));
    overlay->setPalette(veil);
    overlay->setAutoFillBackground(true);
    auto *v = new QVBoxLayout(overlay);
    auto *card = new Card(overlay, Style::Surface::PlainCard);
    card->setObjectName(QStringLiteral("overlayCard"));
    card->setFixedWidth(280);
    auto *cv = new QVBoxLayout(card);
    cv->setContentsMargins(24, 24, 24, 24);
    cv->setSpacing(12);
    auto *badge = new QLabel(card);
    badge->setFixedSize(64, 64);
    badge->setAlignment(Qt::AlignCenter);
    badge->setPixmap(VenteIcons::pixmap(VenteIcons::Icon::Service, 32, AppTheme::color(ColorRole::OnPrimary)));
    Style::setSurface(badge, Style::Surface::Brand);
    Style::setCorners(badge, 32);
    cv->addWidget(badge, 0, Qt::AlignHCenter);
    cv->addWidget(new Spinner(36, 3.5, card), 0, Qt::AlignHCenter);
    m_overlayTitle = Style::label(QStringLiteral("Création de la vente"), Style::Tone::Text, 16, Style::Weight::Bold, card);
    m_overlayTitle->setObjectName(QStringLiteral("overlayTitle"));
    m_overlayTitle->setAlignment(Qt::AlignCenter);
    cv->addWidget(m_overlayTitle);
    auto *wait = Style::label(QStringLiteral("Veuillez patienter..."), Style::Tone::Secondary, 14, Style::Weight::Normal, card);
    wait->setAlignment(Qt::AlignCenter);
    cv->addWidget(wait);
    v->addWidget(card, 0, Qt::AlignCenter);
    const double baseSize = 16.0;
    // The size follows the animation in whole pixels: 16 × 0.95 = 15.2 gives 15 and 16 × 1.05 =
    // 16.8 gives 17, so the title moves between 15 and 17.
    connect(m_pulse, &QVariantAnimation::valueChanged, this, [this, baseSize](const QVariant &value) {
        Style::setFont(m_overlayTitle, int(std::lround(baseSize * value.toDouble())), Style::Weight::Bold);
    });
    // Stays on the card for good, because refresh() fetches it from there for the fade. The
    // opacity is set explicitly, as Qt's effect starts at 0.7.
    auto *fade = new QGraphicsOpacityEffect(card);
    fade->setOpacity(1.0);
    card->setGraphicsEffect(fade);
    overlay->hide();
    return overlay;
}

// Checks the received amount and shows or hides the message beneath it. The payment sheet calls it
// before opening, and the recorder reaches it through validateForm. True means that the sale may
// go on.
bool ServiceVentePage::validateCartForm()
{
    // From now on refresh() removes the message as soon as the field becomes valid. Before the
    // first check there is no message to remove.
    m_formChecked = true;
    const QString error = montantRecuError(m_montantRecu->text());
    // The text is replaced only when there is an error, so the label never becomes empty while
    // visible.
    if (!error.isEmpty())
        m_montantRecuError->setText(error);
    m_montantRecuError->setVisible(!error.isEmpty());
    return error.isEmpty();
}

void ServiceVentePage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // No layout manages the overlay, so it has to follow the page by hand, or a resize during a
    // sale would uncover part of the screen.
    if (m_overlay)
        m_overlay->setGeometry(rect());
    // A new width can cross the limit between the two layouts.
    relayout();
}

// Switches between two panes side by side and the cart alone. It can be called at any time, since
// each branch sets all the properties that the other one changes.
void ServiceVentePage::relayout()
{
    const bool desktop = PlatformAdaptive::isDesktop(this);
    m_desktop = desktop;
    m_servicesPane->setVisible(desktop);
    if (desktop) {
        m_cartPane->setFixedWidth(400);
        Style::setSurface(m_cartPane, Style::Surface::Subtle);
    } else {
        // setFixedWidth() sets both the minimum and the maximum. Both must be released, or the
        // cart would stay 400 wide after the window leaves the desktop layout.
        m_cartPane->setMinimumWidth(0);
        m_cartPane->setMaximumWidth(QWIDGETSIZE_MAX);
        Style::setSurface(m_cartPane, Style::Surface::Subtle);
    }
}

// Brings the whole page in line with the state and runs on every changed signal, keystrokes
// included. Cheap texts are simply written again; the cart lines, the grid items and the overlay
// are compared first and touched only when they really change.
void ServiceVentePage::refresh()
{
    ServiceVenteState &st = *m_state;
    const auto f = [&st](auto amount) { return st.format(amount); };
    m_teamLabel->setText(serviceTeamLabel(st.authors()));
    // The label is limited to two lines, so the tooltip carries the full text.
    m_teamLabel->setToolTip(m_teamLabel->text());

    const int lines = int(st.cartLines().size());
    m_cartCount->setVisible(lines > 0);
    m_cartCount->setText(QString::number(lines));
    // A keystroke in the received amount redraws the figures, not the lines.
    if (!m_shownLines || *m_shownLines != st.cartLines()) {
        // Remembers what is being drawn, for the comparison at the next signal. Nothing is
        // remembered at the first call, so the pane is built then even for an empty cart.
        m_shownLines = st.cartLines();
        rebuildCartLines();
    }

    // Computed once, so all the rows below show figures from the same calculation.
    const ServiceCartTotals t = st.computeCartTotals();
    m_summary->setVisible(lines > 0);
    // Hidden without a discount, so that the customer's percentage appears only when it takes
    // something off.
    m_remiseRow->setVisible(t.gross > 0 && t.discount > 0);
    m_remiseLabel->setText(
        QStringLiteral("Remise client (%1%)").arg(ClientRemise::remisePercentDisplayFromContactInfo(st.contacInfo())));
    m_remiseAmount->setText(QStringLiteral("-") + f(t.discount) + QStringLiteral(" F"));
    m_sousTotal->setText(f(t.net) + QStringLiteral(" F"));
    // Follows the setting, not the amount: with the tax switched on, the row stays even when it
    // comes to 0.
    m_tvaRow->setVisible(st.tvaSwitch());
    m_tvaAmount->setText(f(t.vat) + QStringLiteral(" F"));
    m_reductionRow->setVisible(t.reduction > 0);
    m_reductionAmount->setText(QStringLiteral("-") + f(t.reduction) + QStringLiteral(" F"));
    m_totalAmount->setText(f(t.total) + QStringLiteral(" F"));
    if (auto *reduce = m_summary->findChild<QPushButton *>(QStringLiteral("reductionButton")))
        reduce->setEnabled(lines > 0);
    // This only takes the message away. It appears through validateCartForm() alone, so nobody is
    // warned while still typing the first digits.
    if (m_formChecked && montantRecuError(m_montantRecu->text()).isEmpty())
        m_montantRecuError->hide();

    // No value means there is nothing to compare yet, and the box is hidden.
    m_differenceBox->setVisible(st.difference().has_value());
    if (st.difference()) {
        // The sign picks the wording and the colours: -2 000 reads "Manquant" 2 000, +500 reads "À
        // rendre" 500. An exact payment is not missing anything and shows "À rendre" 0.
        const bool missing = *st.difference() < 0;
        Style::setSurface(m_differenceBox, missing ? Style::Surface::Expense : Style::Surface::Income);
        Style::setTone(m_differenceLabel, missing ? Style::Tone::Expense : Style::Tone::Income);
        Style::setTone(m_differenceAmount, missing ? Style::Tone::Expense : Style::Tone::Income);
        m_differenceLabel->setText(missing ? QStringLiteral("Manquant") : QStringLiteral("À rendre"));
        // The sign is dropped, since the caption already says which way the money goes.
        m_differenceAmount->setText(f(qint64(std::llabs(*st.difference()))) + QStringLiteral(" F"));
    }

    const QString client = st.clientName();
    // Both pickers are updated, including the one in a hidden pane, so a change of layout shows
    // the right name at once.
    for (QWidget *row : m_clientRows) {
        auto *name = row->findChild<QLabel *>(QStringLiteral("clientName"));
        const bool has = !client.isEmpty();
        name->setText(has ? client : QStringLiteral("Ajouter un client"));
        Style::setTone(name, has ? Style::Tone::Text : Style::Tone::Secondary);
        Style::setFont(name, 14, has ? Style::Weight::Medium : Style::Weight::Normal);
        Style::setSurface(row, has ? Style::Surface::Tinted : Style::Surface::Subtle);
    }

    // Covers the whole stretch from the tap on a payment card, through a possible complement
    // dialog, to the creation of the sale.
    const bool busy = st.isCreatingVente() || st.isPaymentInProgress();
    m_valider->setEnabled(!busy);
    // The text makes way for the spinner, which is drawn in the middle of the same button.
    m_valider->setText(busy ? QString() : QStringLiteral("Valider la vente"));
    if (auto *spin = m_valider->findChild<Spinner *>(QStringLiteral("validerSpinner"))) {
        spin->setVisible(busy);
        // Centred again at each refresh, as the button's width follows the layout: 20 px on a
        // button of 360 by 46 lands at 170, 13.
        spin->move((m_valider->width() - spin->width()) / 2, (m_valider->height() - spin->height()) / 2);
    }

    // A new list lays the grid out again: only when the list is another one.
    if (m_shownGeneration != st.filterGeneration()) {
        // The state's generation number stands for the list, so two long lists need not be
        // compared item by item.
        m_shownGeneration = st.filterGeneration();
        m_grid->gridModel().setItems(st.filtered());
    }
    // Handed over at every refresh, even when the items stay the same, because the cart can change
    // without a new filter. The model receives a pointer to the state's own lines.
    m_grid->gridModel().setCart(&st.cartLines());
    m_gridStack->setCurrentIndex(st.filtered().isEmpty() ? 1 : 0);
    // Tells an empty catalogue from a search without a match.
    m_gridEmpty->setText(st.searchText().isEmpty() ? QStringLiteral("Aucun service ou produit disponible")
                                                   : QStringLiteral("Aucun article trouvé"));

    // Acts only on the change from hidden to shown. Otherwise each signal during the creation
    // would start the fade again.
    if (st.isCreatingVente() && !m_overlay->isVisible()) {
        m_overlay->setGeometry(rect());
        m_overlay->show();
        m_overlay->raise();
        m_pulse->start();
        if (auto *card = m_overlay->findChild<QFrame *>(QStringLiteral("overlayCard"))) {
            // The unchecked cast relies on buildLoadingOverlay(), which gives this card an opacity
            // effect.
            auto *fade = static_cast<QGraphicsOpacityEffect *>(card->graphicsEffect());
            auto *in = new QVariantAnimation(card);
            in->setDuration(300);
            in->setStartValue(0.0);
            in->setEndValue(1.0);
            in->setEasingCurve(QEasingCurve::OutCubic);
            // With the effect as the context, the connection ends if the effect is deleted before
            // the fade is over.
            connect(in, &QVariantAnimation::valueChanged, fade, [fade](const QVariant &value) {
                fade->setOpacity(std::clamp(value.toDouble(), 0.0, 1.0));
            });
            // Each showing makes a new animation, which deletes itself at the end instead of
            // piling up under the card.
            in->start(QAbstractAnimation::DeleteWhenStopped);
        }
    } else if (!st.isCreatingVente() && m_overlay->isVisible()) {
        // The pulse stops with the overlay, so it does not keep resizing a hidden title.
        m_overlay->hide();
        m_pulse->stop();
    }
}

// Builds the content of the cart pane from nothing: a notice for an empty cart, or one card per
// line. New cards are also what keeps the indices held by their buttons correct after a removal.
void ServiceVentePage::rebuildCartLines()
{
    ServiceVenteState &st = *m_state;
    const int lines = int(st.cartLines().size());
    auto *host = new QWidget;
    host->setObjectName(QStringLiteral("cartLinesHost"));
    auto *v = new QVBoxLayout(host);
    v->setContentsMargins(12, 10, 12, 10);
    v->setSpacing(8);
    if (lines == 0) {
        // One part of free space above and two below place the notice a little higher than the
        // middle.
        v->addStretch(1);
        auto *icon = new QLabel(host);
        icon->setPixmap(VenteIcons::pixmap(VenteIcons::Icon::CartEmpty, 56, AppTheme::color(ColorRole::HintText)));
        icon->setAlignment(Qt::AlignCenter);
        v->addWidget(icon);
        auto *empty = Style::label(QStringLiteral("Panier vide"), Style::Tone::Secondary, 14, Style::Weight::Bold, host);
        empty->setObjectName(QStringLiteral("cartEmpty"));
        empty->setAlignment(Qt::AlignCenter);
        v->addWidget(empty);
        auto *hint = Style::label(QStringLiteral("Sélectionnez des services ou des produits"), Style::Tone::Hint, 14, Style::Weight::Normal, host);
        hint->setAlignment(Qt::AlignCenter);
        v->addWidget(hint);
        v->addStretch(2);
    } else {
        for (int i = 0; i < lines; ++i)
            v->addWidget(buildCartItem(st.cartLines()[size_t(i)], i));
        // Takes up the free height, so a few cards stay together at the top instead of spreading
        // out.
        v->addStretch(1);
    }
    // The scroll area becomes the owner of the new host and deletes the previous one along with
    // its cards.
    m_cartScroll->setWidget(host);
}

// Opens the catalogue as a page of its own, starting from the current cart. The page returns the
// new cart as JSON text, which replaces the lines here; leaving it without such a result keeps the
// cart.
void ServiceVentePage::openServiceSelection()
{
    Navigator *nav = Navigator::of(this);
    if (!nav)
        return;
    auto *route = new PageRoute(new ServiceSelectionPage(m_state->cartLines()));
    QPointer<ServiceVentePage> self = this;
    // Connected before the push, so the result cannot arrive unheard.
    connect(route, &PageRoute::popped, this, [self](const QVariant &result) {
        if (!self || !StillShown::isShown(self) || result.typeId() != QMetaType::QString)
            return;
        // Text that does not parse, or that is not an array, is ignored. An empty array is valid
        // and is handed to setCart() like any other.
        const auto lines = JsonText::parse(result.toString());
        if (lines && lines->is_array())
            self->m_state->setCart(*lines);
    });
    nav->push(route);
}

// Opens the team picker and passes the chosen members to the state. As with the service selection,
// the page must still exist and be shown when the result comes back.
void ServiceVentePage::openAuthorsPicker()
{
    Navigator *nav = Navigator::of(this);
    if (!nav)
        return;
    auto *route = new PageRoute(new ServiceVente);
    QPointer<ServiceVentePage> self = this;
    connect(route, &PageRoute::popped, this, [self](const QVariant &result) {
        if (!self || !StillShown::isShown(self) || result.typeId() != QMetaType::QVariantList)
            return;
        // The route can only return variants, so each entry is turned back into a map. An empty
        // selection is passed on as well; only a result of another type is ignored.
        QList<QVariantMap> picked;
        for (const QVariant &m : result.toList())
            picked << m.toMap();
        self->m_state->mergeAuthors(picked);
    });
    nav->push(route);
}
