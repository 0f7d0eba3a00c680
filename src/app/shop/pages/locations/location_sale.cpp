/*
 * Sells one unit of a product from a stock location. showPaymentBottomSheet() puts the product
 * into m_items and opens the payment sheet; a mode's card goes to createVente(), directly or
 * through alertComplement() when the amount received is short, and the credit button goes there
 * through the customer picker. createVente() checks the lines and hands them to a SaleWriter,
 * whose answer leads to finish() and the receipt. The busy state lives in two flags changed
 * through setFlags(), and loadSettings() has to run before a sheet is opened.
 */
#include "shop/pages/locations/location_sale.h"

#include "common/session/feature_switches.h"
#include "common/session/session.h"
#include "core/money/money.h"
#include "money/payment_modes.h"

#include "crm/achat/achat.h"
#include "models/boxes.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/sale/sale_request.h"
#include "services/sale/sale_writer.h"
#include "services/stock/stock_service.h"
#include "shop/pages/locations/location_kinds.h"
#include "shop/pages/locations/location_widgets.h"
#include "ui/app_theme.h"
#include "ui/counter/vente_widgets.h"
#include "ui/failure_text.h"
#include "ui/forms/one_field_dialog.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/page_route.h"
#include "ui/snack_bar.h"
#include "ui/still_shown.h"
#include "vente/checkout/checkout_dialogs.h"
#include "vente/vente_hooks.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

using LocationWidgets::TextLook;

// The sale is written when the writer answers: the receipt follows at the
// next turn, not after a fixed pause the user would only wait through.
int pauseMs = 0;

// A whole number of francs read leniently ("1500", "1500.0", " 1 500 "); nothing when unreadable.
std::optional<qint64> francs(const QString &text)
{
    return Money::readWhole(text);
}

QString lineText(const Json &line, const char *key)
{
    // A line mixes strings ("prix") with numbers or null ("key"). Numbers come back as their JSON
    // text, while a missing or null field gives an empty string, so callers handle text alone.
    if (!line.is_object() || !line.contains(key))
        return QString();
    const Json &v = line[key];
    if (v.is_string())
        return JsonText::toQString(v.get<std::string>());
    return v.is_null() ? QString() : JsonText::toQString(v.dump());
}

using Mode = PaymentModes::Mode;

const std::vector<Mode> &modes()
{
    // The order matters: cards are built by position in this list and connectPaymentChoices()
    // finds a card's mode by the same position.
    return PaymentModes::counterModes();
}

// The round close button of the sheets.
void roundClose(QPushButton *close)
{
    close->setFlat(true);
    Style::setPainted(close, [] {
        Style::Painted look;
        look.fill = AppTheme::color(ColorRole::SurfaceVariant);
        // Half of the 34 pixel side the callers give the button, which makes it a circle; change
        // both together.
        look.radius = 17;
        look.ink = AppTheme::color(ColorRole::Text);
        return look;
    });
}

QPushButton *modeButton(const Mode &mode, const QString &objectName, QWidget *parent)
{
    // A mode with a backdrop of its own (Orange Money's black) keeps it,
    // with letters in its brand colour, in both modes.
    const QColor backdrop = mode.backdrop ? QColor::fromRgba(mode.backdrop) : QColor();
    const QColor brand = QColor::fromRgba(mode.cardColour());
    auto *button = new QPushButton(mode.glyphText() + QStringLiteral("\n") + mode.nameText(), parent);
    button->setObjectName(objectName);
    button->setMinimumHeight(64);
    button->setCursor(Qt::PointingHandCursor);
    button->setFlat(true);
    Style::setFont(button, 0, Style::Weight::Bold);
    // The look is worked out inside the function, from the button's enabled state and the theme at
    // that moment, so it can follow both without being set again.
    Style::setPainted(button, [button, backdrop, brand] {
        // Here "dark" means that the mode has a backdrop of its own, whatever the theme.
        const bool dark = backdrop.isValid();
        const double alpha = button->isEnabled() ? 1.0 : 0.5;
        Style::Painted look;
        look.fill = AppTheme::withAlpha(dark ? backdrop : AppTheme::color(ColorRole::SurfaceVariant), alpha);
        look.edge = dark ? backdrop : AppTheme::color(ColorRole::Border);
        look.radius = 14;
        look.ink = AppTheme::withAlpha(dark ? brand : AppTheme::color(ColorRole::Text),
                                       button->isEnabled() ? 1.0 : 0.4);
        return look;
    });
    return button;
}

// What the sale's sheet shows and what its behaviour reaches again.
struct LocationSaleSheet {
    QWidget *content = nullptr;
    QVBoxLayout *layout = nullptr;
    QPushButton *close = nullptr;
    QLabel *subtotalValue = nullptr;
    QLabel *vatValue = nullptr;
    QLabel *totalValue = nullptr;
    QPushButton *chip = nullptr;
    QLineEdit *amount = nullptr;
    // In the order of modes(), which the wiring relies on.
    QList<QPushButton *> cards;
    // Stays null when credit sales are switched off, so it must be tested before use.
    QPushButton *credit = nullptr;
};

// The handle, the cart mark with the product's name, and the close button.
void locationSaleSheetHeader(LocationSaleSheet &sheet, const AllProduct &product)
{
    auto *handle = new QFrame(sheet.content);
    handle->setFixedSize(44, 5);
    Style::setPainted(handle, [] {
        Style::Painted look;
        look.fill = AppTheme::color(ColorRole::Border);
        look.radius = 2;
        return look;
    });
    sheet.layout->addWidget(handle, 0, Qt::AlignHCenter);

    auto *head = new QHBoxLayout;
    auto *cart = new QLabel(LocationKinds::Glyph::cart(), sheet.content);
    cart->setContentsMargins(8, 8, 8, 8);
    Style::setGradient(cart, AppTheme::hue(Hue::Green, 600), AppTheme::hue(Hue::Green, 800), 12);
    Style::setFont(cart, 20);
    head->addWidget(cart);
    auto *titles = new QVBoxLayout;
    titles->addWidget(LocationWidgets::text(QStringLiteral("Vente"), TextLook{Style::Tone::Text, 20, Style::Weight::Bold}, sheet.content));
    auto *productName = LocationWidgets::text(product.nom.value_or(QString()), TextLook{Style::Tone::Secondary}, sheet.content);
    // With the width hint ignored, a long product name cannot widen the sheet; it takes the space
    // the header leaves it.
    productName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    titles->addWidget(productName);
    head->addLayout(titles, 1);
    sheet.close = new QPushButton(LocationKinds::Glyph::close(), sheet.content);
    sheet.close->setObjectName(QStringLiteral("sheetClose"));
    sheet.close->setFixedSize(34, 34);
    roundClose(sheet.close);
    head->addWidget(sheet.close);
    sheet.layout->addLayout(head);
}

void locationSaleSheetTotals(LocationSaleSheet &sheet, bool tvaEnabled)
{
    auto *totals = LocationWidgets::card(QStringLiteral("totalsCard"), sheet.content);
    auto *tv = new QGridLayout(totals);
    tv->setContentsMargins(16, 12, 16, 12);
    sheet.subtotalValue = LocationWidgets::text(QString(), TextLook{Style::Tone::Text, 0, Style::Weight::Bold}, totals);
    sheet.subtotalValue->setObjectName(QStringLiteral("subtotalValue"));
    auto *vatLabel = LocationWidgets::text(Money::vatLabel() + QLatin1Char(':'), TextLook{}, totals);
    sheet.vatValue = LocationWidgets::text(QString(), TextLook{Style::Tone::Text, 0, Style::Weight::Bold}, totals);
    sheet.vatValue->setObjectName(QStringLiteral("vatValue"));
    sheet.totalValue = LocationWidgets::text(QString(), TextLook{Style::Tone::Income, 17, Style::Weight::Bold}, totals);
    sheet.totalValue->setObjectName(QStringLiteral("totalValue"));
    tv->addWidget(LocationWidgets::text(QStringLiteral("Sous-total:"), TextLook{}, totals), 0, 0);
    tv->addWidget(sheet.subtotalValue, 0, 1, Qt::AlignRight);
    tv->addWidget(vatLabel, 1, 0);
    tv->addWidget(sheet.vatValue, 1, 1, Qt::AlignRight);
    tv->addWidget(LocationWidgets::text(QStringLiteral("Montant total:"), TextLook{Style::Tone::Text, 0, Style::Weight::Bold}, totals), 2, 0);
    tv->addWidget(sheet.totalValue, 2, 1, Qt::AlignRight);
    // The VAT widgets are hidden rather than left out, so the sheet's refresh can write vatValue
    // whether VAT is on or not.
    vatLabel->setVisible(tvaEnabled);
    sheet.vatValue->setVisible(tvaEnabled);
    sheet.layout->addWidget(totals);
}

// The product with its price chip, and the amount received.
void locationSaleSheetProduct(LocationSaleSheet &sheet, const AllProduct &product)
{
    auto *productCard = LocationWidgets::card(QStringLiteral("saleProductCard"), sheet.content);
    auto *pc = new QHBoxLayout(productCard);
    auto *pn = LocationWidgets::text(product.nom.value_or(QString()), TextLook{Style::Tone::Text, 0, Style::Weight::Bold}, productCard);
    pn->setWordWrap(true);
    pc->addWidget(pn, 1);
    sheet.chip = new QPushButton(productCard);
    sheet.chip->setObjectName(QStringLiteral("priceChip"));
    sheet.chip->setCursor(Qt::PointingHandCursor);
    sheet.chip->setFlat(true);
    Style::setFont(sheet.chip, 0, Style::Weight::Bold);
    Style::setPainted(sheet.chip, [] {
        Style::Painted look;
        look.fill = AppTheme::color(ColorRole::IncomeSurface);
        look.radius = 12;
        look.ink = AppTheme::color(ColorRole::Income);
        return look;
    });
    pc->addWidget(sheet.chip);
    sheet.layout->addWidget(productCard);
    sheet.layout->addWidget(LocationWidgets::text(QStringLiteral("Montant reçu (XOF)"), TextLook{Style::Tone::Secondary, 12}, sheet.content));
    sheet.amount = new QLineEdit(sheet.content);
    sheet.amount->setObjectName(QStringLiteral("montantRecuField"));
    sheet.amount->setPlaceholderText(QStringLiteral("Saisir le montant reçu"));
    // This is a hint to input methods such as an on-screen keyboard and does not filter the text,
    // so readers of the field still parse it through Money::readTyped().
    sheet.amount->setInputMethodHints(Qt::ImhDigitsOnly);
    sheet.amount->setMinimumHeight(42);
    sheet.layout->addWidget(sheet.amount);
}

void locationSaleSheetModes(LocationSaleSheet &sheet, bool wide, bool creditEnabled)
{
    sheet.layout->addWidget(LocationWidgets::text(QStringLiteral("Choisir le mode de paiement"), TextLook{Style::Tone::Text, 0, Style::Weight::Bold}, sheet.content));
    auto *grid = new QGridLayout;
    grid->setSpacing(wide ? 16 : 12);
    for (int i = 0; i < int(modes().size()); ++i) {
        auto *card = modeButton(modes()[std::size_t(i)], QStringLiteral("modeCard_") + modes()[std::size_t(i)].keyText(), sheet.content);
        sheet.cards << card;
        // A wide sheet puts all modes in one row. A narrow one uses two columns: the fourth card,
        // i = 3, lands in row 1, column 1.
        grid->addWidget(card, wide ? 0 : i / 2, wide ? i : i % 2);
    }
    sheet.layout->addLayout(grid);
    if (creditEnabled) {
        // Kept out of sheet.cards on purpose of behaviour: the refresh that disables the cards
        // while no amount is typed leaves this button alone, since a credit sale may start with
        // nothing received.
        sheet.credit = LocationWidgets::primaryButton(QStringLiteral("≡  ") + (AppTheme::isPharmacy() ? QStringLiteral("IAC") : QStringLiteral("Crédit")),
                                                      QStringLiteral("creditTile"), sheet.content,
                                                      AppTheme::hue(Hue::DeepPurple, 600));
        sheet.layout->addWidget(sheet.credit);
    }
}

LocationSaleSheet locationSaleSheet(const AllProduct &product, bool wide, bool tvaEnabled, bool creditEnabled)
{
    LocationSaleSheet sheet;
    sheet.content = new QWidget;
    sheet.content->setObjectName(QStringLiteral("paymentSheet"));
    if (wide)
        sheet.content->setMaximumWidth(700);
    sheet.layout = new QVBoxLayout(sheet.content);
    sheet.layout->setContentsMargins(20, 10, 20, 20);
    sheet.layout->setSpacing(wide ? 14 : 10);
    // Each of these calls appends to the same layout, so their order is the order on the sheet
    // from top to bottom.
    locationSaleSheetHeader(sheet, product);
    locationSaleSheetTotals(sheet, tvaEnabled);
    locationSaleSheetProduct(sheet, product);
    locationSaleSheetModes(sheet, wide, creditEnabled);
    return sheet;
}

} // namespace

void LocationSale::setPauseForTesting(int ms)
{
    // The pause is shared by the whole file, so it applies to every LocationSale, including one
    // already waiting for its writer's answer.
    pauseMs = ms;
}

// As a child of the screen, this object is destroyed along with it. The location must not be null:
// createVente() reads its id without a test.
LocationSale::LocationSale(QWidget *screen, std::shared_ptr<Location> location)
    : QObject(screen), m_screen(screen), m_location(std::move(location))
{
}

void LocationSale::loadSettings()
{
    // The sheet is built from these switches, so changing them while it is open would neither show
    // the VAT row nor add the credit button. Without a current shop, they are looked up with an
    // empty id.
    const QString shopId = CurrentSession::shopId().value_or(QString());
    Preferences &p = Preferences::instance();
    m_tvaEnabled = FeatureSwitches::isOn(FeatureSwitches::Key::Tva, p, shopId);
    m_creditEnabled = FeatureSwitches::isOn(FeatureSwitches::Key::Credit, p, shopId);
    m_ilogo = p.getString(QStringLiteral("ilogo")).value_or(QStringLiteral("default.png"));
}

qint64 LocationSale::vatOf(qint64 subtotal, bool enabled)
{
    return enabled ? Money::vatOf(subtotal) : 0;
}

qint64 LocationSale::sum() const
{
    qint64 total = 0;
    // Price times quantity, before VAT; an unreadable price or quantity counts as 0. A "prix" of
    // "1500" and a "qt" of "2" give 3000.
    for (const Json &line : m_items)
        total += francs(lineText(line, "prix")).value_or(0) * francs(lineText(line, "qt")).value_or(0);
    return total;
}

void LocationSale::setFlags(bool creating, bool processing)
{
    // The signal follows the two flags taken together: going from processing alone to creating and
    // processing emits nothing. Both are stored before the signal goes out, so a slot that looks
    // at them sees the new state.
    const bool wasBusy = m_isCreatingVente || m_isProcessingPayment;
    m_isCreatingVente = creating;
    m_isProcessingPayment = processing;
    const bool busy = creating || processing;
    if (busy != wasBusy)
        emit busyChanged(busy);
}

// The sheet of one product's sale: its totals, the amount received and a
// card per payment mode; a card or "Crédit" records the sale.
void LocationSale::showPaymentBottomSheet(const std::shared_ptr<AllProduct> &product)
{
    if (!product || !m_screen)
        return;
    Json line = Json::object();
    // createVente() finds the product again through this key. One that is not an integer is stored
    // as null, and the sale is then refused as "Produit introuvable".
    line["key"] = product->key() && product->key()->isInteger() ? Json(product->key()->integer()) : Json(nullptr);
    line["pid"] = JsonText::toStd(product->pid.value_or(QString()));
    line["nom"] = JsonText::toStd(product->nom.value_or(QString()));
    line["prix"] = JsonText::toStd(product->prix.value_or(QString()));
    line["image"] = JsonText::toStd(product->image.value_or(QString()));
    line["qt"] = "01";
    // Replaces the earlier content rather than adding to it, so a sale carries one line, of one
    // unit.
    m_items = Json::array({line});
    // Shared because the refresh, the price dialog and the payment cards all use it after this
    // method has returned, and each must see a price edited by another.
    auto price = std::make_shared<qint64>(francs(product->prix.value_or(QString())).value_or(0));
    const LocationSaleSheet view = locationSaleSheet(*product, m_screen->width() > 600, m_tvaEnabled, m_creditEnabled);
    QWidget *content = view.content;

    // The handlers are tied to the sheet's content, not to this object, so they check that it
    // still exists before touching its members.
    QPointer<LocationSale> self(this);
    auto refresh = [this, self, price, view] {
        if (!self)
            return;
        // The line's price is the whole subtotal because the line holds a single unit.
        const qint64 subtotal = m_items.empty() ? *price : francs(lineText(m_items[0], "prix")).value_or(0);
        const qint64 vat = vatOf(subtotal, m_tvaEnabled);
        view.subtotalValue->setText(m_format(subtotal) + QStringLiteral(" XOF"));
        view.vatValue->setText(m_format(vat) + QStringLiteral(" XOF"));
        view.totalValue->setText(m_format(subtotal + vat) + QStringLiteral(" XOF"));
        view.chip->setText(m_format(*price) + QStringLiteral(" F  ") + LocationKinds::Glyph::edit());
        // True when no amount above 0 can be read. An amount short of the total does not count as
        // "below": the card stays usable and leads to the request for the rest.
        const bool below = !Money::readTyped(view.amount->text(), Money::Typed::Positive);
        for (QPushButton *card : view.cards)
            card->setEnabled(!below && !m_isCreatingVente && !m_isProcessingPayment);
    };
    // Fills the labels before the sheet appears and starts with the cards disabled, since the
    // amount field is still empty.
    refresh();
    connect(view.amount, &QLineEdit::textChanged, content, refresh);

    BottomSheet *sheet = BottomSheet::open(m_screen, content, true, true);
    if (!sheet)
        return;
    QPointer<BottomSheet> sheetGuard(sheet);
    // Passed on to the payment handlers too; the guard makes it harmless to call once the sheet
    // has gone.
    auto closeSheet = [sheetGuard] {
        if (sheetGuard)
            sheetGuard->done();
    };
    connect(view.close, &QPushButton::clicked, content, closeSheet);
    connect(view.chip, &QPushButton::clicked, content, [this, price, refresh, content] { showPriceDialog(content, price, refresh); });
    connectPaymentChoices(content, view.cards, view.credit, view.amount, price, closeSheet);
}

// Only a typed amount above 0 replaces the price.
void LocationSale::showPriceDialog(QWidget *over, const std::shared_ptr<qint64> &price, const std::function<void()> &refresh)
{
    QPointer<LocationSale> self(this);
    OneFieldDialog::Setup setup;
    setup.objectName = QStringLiteral("priceDialog");
    setup.title = QStringLiteral("Modifier le prix");
    setup.label = QStringLiteral("Prix (XOF)");
    setup.text = QString::number(*price);
    setup.fieldName = QStringLiteral("priceField");
    setup.inputHints = Qt::ImhDigitsOnly;
    setup.cancel = {QStringLiteral("Annuler"), QStringLiteral("priceCancel"), Style::Button::Subtle};
    setup.accept = {QStringLiteral("Valider"), QStringLiteral("priceValidate"), Style::Button::Brand};
    setup.onAccept = [this, self, price, refresh](const QString &text) {
        const std::optional<qint64> typed = Money::readTyped(text, Money::Typed::Positive);
        if (self && typed) {
            *price = *typed;
            // The price lives in two places, *price for the chip and the line for the totals and
            // the sale. Both must be updated before refresh() reads them. An unreadable entry or 0
            // leaves both as they were.
            if (!m_items.empty())
                m_items[0]["prix"] = JsonText::toStd(QString::number(*typed));
            refresh();
        }
        return QString();
    };
    OneFieldDialog::open(over, std::move(setup));
}

// A mode's card records the sale when the amount received covers the total,
// else asks for the rest; "Crédit" first picks the customer.
void LocationSale::connectPaymentChoices(QWidget *content, const QList<QPushButton *> &cards, QPushButton *credit,
                                         QLineEdit *amount, const std::shared_ptr<qint64> &price,
                                         const std::function<void()> &closeSheet)
{
    QPointer<LocationSale> self(this);
    // Computed at the click, not when the sheet is wired, so a price changed in between is
    // charged. It must stay the same formula as the one behind the total shown.
    auto totalNow = [this, price] {
        const qint64 subtotal = m_items.empty() ? *price : francs(lineText(m_items[0], "prix")).value_or(0);
        return subtotal + vatOf(subtotal, m_tvaEnabled);
    };
    for (int i = 0; i < cards.size(); ++i) {
        const QString name = modes()[std::size_t(i)].keyText();
        connect(cards[i], &QPushButton::clicked, content, [this, self, name, amount, totalNow, closeSheet] {
            // One payment at a time: a click that arrives while another payment is under way is
            // dropped.
            if (!self || m_isCreatingVente || m_isProcessingPayment)
                return;
            const qint64 received = Money::readTyped(amount->text(), Money::Typed::Positive).value_or(0);
            if (received < 1)
                return;
            // Marks the screen busy before the sheet closes, so there is no idle gap before the
            // next step. From here on, the step that ends the payment has to clear the flag.
            setFlags(m_isCreatingVente, true);
            m_montantRecu = received;
            const qint64 total = totalNow();
            closeSheet();
            // For a total of 5000, receiving 3000 asks how to pay the other 2000, while 5000 or
            // more records the sale at once. The amount kept in m_montantRecu is what was
            // received, even above the total.
            if (received < total)
                alertComplement(total - received, name.toLower());
            else
                createVente(QStringLiteral("1"), name, QString(), QString());
        });
    }
    if (credit) {
        connect(credit, &QPushButton::clicked, content, [this, self, amount, closeSheet] {
            if (!self)
                return;
            // Copied now because the field belongs to the sheet, which closes before the picker
            // answers.
            const QString typed = amount->text().trimmed();
            closeSheet();
            VenteHooks::PickerFlags flags;
            VenteHooks::pickCustomer(m_screen, flags, [self, typed](const ContactInfo &reply) {
                // Leaving the picker without a customer records nothing, and there is no flag to
                // undo since none was set on this path.
                if (!self || !reply)
                    return;
                self->m_contacInfo = reply;
                const qint64 received = Money::readTyped(typed, Money::Typed::Positive).value_or(0);
                // An advance is optional on credit: without one the amount is left unset instead
                // of being recorded as 0.
                self->m_montantRecu = received >= 1 ? std::optional<qint64>(received) : std::nullopt;
                self->createVente(QStringLiteral("2"), QStringLiteral("Crédit"), QString(), QString());
            });
        });
    }
}

void LocationSale::alertComplement(qint64 remaining, const QString &firstMode)
{
    if (!m_screen)
        return;
    const bool wide = m_screen->width() > 600;
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("complementDialog"));
    auto *v = new QVBoxLayout(content);
    v->setContentsMargins(20, 16, 20, 20);
    v->setSpacing(12);
    auto *head = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    titles->addWidget(LocationWidgets::text(QStringLiteral("Compléter le paiement"), TextLook{Style::Tone::Text, 19, Style::Weight::Bold}, content));
    titles->addWidget(LocationWidgets::text(QStringLiteral("ℹ Somme restante"), TextLook{Style::Tone::Secondary}, content));
    head->addLayout(titles, 1);
    auto *close = new QPushButton(LocationKinds::Glyph::close(), content);
    close->setObjectName(QStringLiteral("complementClose"));
    close->setFixedSize(34, 34);
    roundClose(close);
    head->addWidget(close, 0, Qt::AlignTop);
    v->addLayout(head);
    auto *banner = new QFrame(content);
    banner->setObjectName(QStringLiteral("remainingBanner"));
    Style::setPainted(banner, [] {
        Style::Painted look;
        look.fill = AppTheme::primaryGradient();
        look.radius = 14;
        return look;
    });
    auto *bv = new QVBoxLayout(banner);
    bv->addWidget(LocationWidgets::text(QStringLiteral("▭  Montant restant"), TextLook{Style::Tone::OnPrimary}, banner));
    auto *amountLabel = new QLabel(m_format(remaining) + QStringLiteral(" XOF"), banner);
    amountLabel->setObjectName(QStringLiteral("remainingAmount"));
    Style::setTone(amountLabel, Style::Tone::OnPrimary);
    Style::setFont(amountLabel, 24, Style::Weight::Bold);
    bv->addWidget(amountLabel);
    v->addWidget(banner);
    v->addWidget(LocationWidgets::text(QStringLiteral("Choisir le mode de paiement"), TextLook{Style::Tone::Text, 0, Style::Weight::Bold}, content));
    auto *grid = new QGridLayout;
    grid->setSpacing(wide ? 16 : 12);
    const int columns = wide ? 3 : 2;
    int at = 0;
    QList<std::pair<QPushButton *, QString>> tiles;
    for (const Mode &mode : modes()) {
        // firstMode arrives in lower case, hence the conversion. The mode already used is not
        // offered again for the rest.
        if (mode.keyText().toLower() == firstMode)
            continue;
        auto *tile = modeButton(mode, QStringLiteral("complementTile_") + mode.keyText(), content);
        // The position counts tiles placed, not modes visited, so the skipped mode leaves no hole.
        // With three columns, the fifth tile, at = 4, goes to row 1, column 1.
        grid->addWidget(tile, at / columns, at % columns);
        tiles.append({tile, mode.keyText()});
        ++at;
    }
    auto *reduction = new QPushButton(QStringLiteral("%\nRéduction"), content);
    reduction->setObjectName(QStringLiteral("complementReduction"));
    reduction->setMinimumHeight(64);
    reduction->setFlat(true);
    Style::setFont(reduction, 0, Style::Weight::Bold);
    Style::setGradient(reduction, AppTheme::hue(Hue::Orange, 400), AppTheme::hue(Hue::Orange, 800), 14);
    grid->addWidget(reduction, at / columns, at % columns);
    // Treated like a mode from here on: the remaining amount is passed to the sale under this name
    // instead of that of a second payment.
    tiles.append({reduction, QStringLiteral("Réduction")});
    v->addLayout(grid);

    ModalDialog *dialog = ModalDialog::open(m_screen, content, !m_isCreatingVente);
    if (!dialog)
        return;
    // Shared by the tiles and the closing handler: it lets the first click win and tells the
    // handler whether a sale has been started.
    auto chosen = std::make_shared<bool>(false);
    QPointer<LocationSale> self(this);
    for (const auto &[tile, name] : tiles) {
        const QString cpar = name;
        connect(tile, &QPushButton::clicked, content, [self, content, chosen, cpar, firstMode, remaining] {
            if (!self || *chosen)
                return;
            *chosen = true;
            // This and *chosen are set before the dialog is closed. Otherwise its finished signal
            // could find no choice made and clear the busy flags while the sale is being written.
            self->setFlags(true, self->m_isProcessingPayment);
            if (ModalLayer *layer = ModalLayer::of(content))
                layer->done(cpar);
            // For 3000 received on a total of 5000, cpar names the second choice and mtc is
            // "2000"; a sale paid in one go leaves both empty.
            self->createVente(QStringLiteral("1"), firstMode, cpar, QString::number(remaining));
        });
    }
    connect(close, &QPushButton::clicked, content, [content] {
        if (ModalLayer *layer = ModalLayer::of(content))
            layer->done();
    });
    // Closed without a choice: back to the screen, nothing recorded.
    connect(dialog, &ModalLayer::finished, this, [self, chosen] {
        if (self && !*chosen)
            self->setFlags(false, false);
    });
}

void LocationSale::createVente(const QString &type, const QString &mode, const QString &cpar, const QString &mtc)
{
    // The way out for every check that fails below: it clears both flags, without which the screen
    // would stay busy, and then shows the message if the screen still exists.
    const auto refuse = [this](const QString &message, SnackBar::Kind kind, int ms) {
        setFlags(false, false);
        if (m_screen)
            showSnackBar(m_screen, message, kind, ms);
    };
    // An unreadable price counts as 0 in sum(), so it is stopped here too.
    if (m_items.empty() || sum() <= 0) {
        refuse(QStringLiteral("Veuillez sélectionner au moins un produit avec un prix supérieur à 0 F"), SnackBar::Kind::Warning, 3000);
        return;
    }
    // Every line is checked before anything is written: a product gone from
    // the catalogue or one whose alert blocks the sale stops the whole sale.
    const auto products = Boxes::getProducts();
    if (!products.ok()) {
        refuse(QStringLiteral("Erreur lors de la création de la vente: ") + FailureText::forUser(products.errorString()), SnackBar::Kind::Error, 4000);
        return;
    }
    for (const Json &line : m_items) {
        const std::optional<qint64> key = francs(lineText(line, "key"));
        // The sign is tested before the cast, because -1 as a quint32 would become 4294967295 and
        // look up another key.
        const auto product = key && *key >= 0 ? products.value().get(StoreKey(quint32(*key))) : nullptr;
        if (!product) {
            refuse(QStringLiteral("Produit introuvable: la vente n'a pas été enregistrée"), SnackBar::Kind::Error, 4000);
            return;
        }
        const qint64 qt = francs(lineText(line, "qt")).value_or(0);
        // The quantity is negated because the units leave the stock: a line of 1 is checked as -1.
        // An insufficient outcome is the one that stops the sale.
        const StockOutcome check = StockService::instance().validateStockOperation(product->pid.value_or(QString()), -double(qt));
        if (check.isInsufficient()) {
            refuse(FailureText::forUser(check.errorString()), SnackBar::Kind::Error, 4000);
            return;
        }
    }

    // Set once the checks have passed. After alertComplement() the flag is already on and this
    // changes nothing.
    setFlags(true, m_isProcessingPayment);
    // The counter's write: the sale, its walk-in customer, its lines, its
    // movements and this location's stock, all of them or none.
    SaleInput input;
    // Left unset when nothing was received, which keeps it distinct from an amount of 0.
    input.recu = m_montantRecu ? std::optional<QString>(QString::number(*m_montantRecu)) : std::nullopt;
    input.tvaSwitch = m_tvaEnabled;
    const QString locationId = m_location->locationId.value_or(QString());
    // The loop takes each line by value: the location id goes into the copy sent to the writer and
    // stays out of m_items, which is read again below.
    for (Json line : m_items) {
        line["locationId"] = JsonText::toStd(locationId);
        input.lines.push_back(CartLine::read(line));
    }
    input.contacInfo = m_contacInfo && !m_contacInfo->isEmpty() ? m_contacInfo : ContactInfo();
    // No customer discount: the sale is the sheet's price.
    input.remiseOverride = 0;
    input.type = type;
    input.mode = mode;
    input.cpar = cpar;
    input.mtc = mtc;
    input.fromStockedLocationOnly = true;
    // The sheet's own line (without the location) is what the sale carries.
    const CartLines items = CartLine::readAll(m_items);
    const QString token = CurrentSession::token().value_or(QString());
    // Captures copies, so the row is built from the lines, mode and token of this moment, whatever
    // happens to m_items afterwards.
    input.saleRow = [items, mode, token](const AllVente &vente) { return SaleRequest::saleRow(vente, mode, items, token); };
    QPointer<LocationSale> self(this);
    auto *writer = new SaleWriter(this);
    writer->start(input, [self, writer](const SaleResult &result) {
        // Deferred because this callback is called by the writer itself, which must not be
        // destroyed while still running. It comes before the test on self so that every outcome
        // releases the writer.
        writer->deleteLater();
        if (!self)
            return;
        // Nothing was recorded: the screen is freed and stays where it is, with no receipt.
        if (!result.recorded()) {
            self->setFlags(false, false);
            if (self->m_screen)
                SnackBars::error(self->m_screen, result.message);
            return;
        }
        Json receipt = result.receipt;
        receipt.erase("envoi");
        receipt.erase("payment_error");
        // A lost result does not stop the flow: the message is shown and finish() still opens the
        // receipt.
        const bool kept = !result.lost;
        // Even with a pause of 0 this runs from the event loop, after the writer's callback has
        // returned. With self as context, the call is dropped if this object is destroyed first.
        QTimer::singleShot(pauseMs, self, [self, receipt, kept] {
            if (!self)
                return;
            if (!kept && self->m_screen)
                showSnackBar(self->m_screen, SaleWriter::lostMessage(), SnackBar::Kind::Error, 8000);
            self->finish(receipt);
        });
    });
}

void LocationSale::finish(const Json &receipt)
{
    // The state is reset before the early return below, so the next sale starts from nothing even
    // if the screen is no longer on display.
    setFlags(false, false);
    m_items = Json::array();
    m_montantRecu.reset();
    m_contacInfo.reset();
    // The sale is already written at this point. If the user has moved on to another page, the
    // receipt is not pushed over it, and recorded() is not emitted either.
    if (!m_screen || !StillShown::isShown(m_screen))
        return;
    emit recorded();
    Navigator *nav = Navigator::of(m_screen);
    if (!nav)
        return;
    // The pages above the first are removed before the receipt is pushed, so going back from it
    // leads to the first page and not to the payment that has just ended.
    nav->popToFirst();
    nav->push(new CustomPageRoute(new Achat(AchatSale::fromMap(receipt), m_ilogo), AxisDirection::Up));
}
