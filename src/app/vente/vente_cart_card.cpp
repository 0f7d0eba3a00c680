// The card of one cart line with its quantity and price dialogs.
#include "vente/vente.h"

#include "core/money/money.h"
#include "services/sale/cart_line.h"
#include "services/stock/stock_service.h"
#include "ui/app_theme.h"
#include "ui/card.h"
#include "ui/counter/vente_icons.h"
#include "ui/counter/vente_widgets.h"
#include "ui/forms/one_field_dialog.h"
#include "ui/modal_layer.h"
#include "ui/platform_adaptive.h"
#include "ui/style.h"
#include "vente/vente_state.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

using VenteIcons::Icon;

// Builds the card's widgets once, then leaves the changing parts (quantity, price, look of the
// minus button) to the `show` lambda, which runs once at the end of the build and again on the
// state's `changed` signal. The buttons never edit the card's texts themselves: they call the
// state or open a dialog, and the new values come back through that signal.
QWidget *Vente::buildSelectedProductCard(const CartLine &line, int index, QWidget *parent)
{
    const QString keyText = line.keyText();
    const std::shared_ptr<AllProduct> product = VenteState::productForKey(keyText);
    // The step is read once per card and decides when the minus button turns into a delete button.
    const double step = CartLine::stepOf(product.get());
    const bool wide = isWideLayout();

    auto *card = new Card(parent);
    card->setObjectName(QStringLiteral("cart_line_") + keyText);
    card->setProperty("lineIndex", index);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(6);
    if (product) {
        const QString modele = product->modele.value_or(QString());
        const QString marque = product->marque.value_or(QString());
        if (!modele.isEmpty() || !marque.isEmpty()) {
            // The separator appears only when both texts exist. With one of them empty, `modele +
            // marque` is simply the other one, so no stray bullet is shown.
            auto *mm = Style::label(!modele.isEmpty() && !marque.isEmpty() ? modele + QStringLiteral(" • ") + marque : modele + marque,
                                    Style::Tone::Accent, 12, Style::Weight::Normal, card);
            mm->setWordWrap(true);
            layout->addWidget(mm);
        }
    }
    const QString nom = line.hasName() ? line.nom() : QStringLiteral("Sans nom");
    auto *name = Style::label(nom, Style::Tone::Text, wide ? 15 : 14, Style::Weight::Bold, card);
    name->setObjectName(QStringLiteral("lineName"));
    name->setWordWrap(true);
    // Caps a wrapped name at two text lines plus 4 pixels: with a line spacing of 18, the label is
    // at most 40 pixels high, so a long name can't stretch the card.
    name->setMaximumHeight(name->fontMetrics().lineSpacing() * 2 + 4);
    layout->addWidget(name);

    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    auto *qtBadge = Style::label(QString(), Style::Tone::Text, 13, Style::Weight::Normal, card);
    qtBadge->setObjectName(QStringLiteral("qtBadge"));
    qtBadge->setContentsMargins(8, 2, 8, 2);
    Style::setSurface(qtBadge, Style::Surface::Subtle);
    row->addWidget(qtBadge);
    auto *priceBadge = Style::button(QString(), Style::Button::Brand, card);
    priceBadge->setObjectName(QStringLiteral("priceBadge"));
    Style::setShape(priceBadge, 8, 4, 10);
    row->addWidget(priceBadge);
    row->addStretch(1);
    auto *minus = Style::button(QString(), Style::Button::Subtle, card);
    minus->setObjectName(QStringLiteral("minusButton"));
    minus->setFixedSize(32, 32);
    Style::setShape(minus, 16, 0, 0);
    row->addWidget(minus);
    auto *qtLabel = new QuantityLabel(card);
    Style::setTone(qtLabel, Style::Tone::Text);
    Style::setFont(qtLabel, 15, Style::Weight::Bold);
    qtLabel->setObjectName(QStringLiteral("qtLabel"));
    qtLabel->setAlignment(Qt::AlignCenter);
    qtLabel->setMinimumWidth(wide ? 32 : 28);
    row->addWidget(qtLabel);
    auto *plus = new LongPressButton(card);
    plus->setObjectName(QStringLiteral("plusButton"));
    plus->setFixedSize(32, 32);
    plus->setCursor(Qt::PointingHandCursor);
    plus->setIcon(VenteIcons::icon(Icon::Add, 16, AppTheme::color(ColorRole::OnPrimary)));
    Style::setButton(plus, Style::Button::Primary);
    Style::setShape(plus, 16, 0, 0);
    row->addWidget(plus);
    layout->addLayout(row);

    // The card follows its line in place (the panel holding it may live
    // longer than one change of quantity or price).
    QPointer<QFrame> cardGuard(card);
    // The labels and buttons are captured as raw pointers. They live inside the card, so the check
    // on `cardGuard` must stay ahead of any use of them.
    auto show = [cardGuard, qtBadge, priceBadge, minus, qtLabel, step, this](const CartLine &current) {
        if (!cardGuard)
            return;
        const QString qt = current.qt();
        qtBadge->setText(QStringLiteral("Qt: ") + CartLine::formatQuantity(qt));
        qtLabel->setText(CartLine::formatQuantity(qt));
        priceBadge->setText(m_state->format(current.prix()) + QStringLiteral(" XOF"));
        // A quantity that can't be read counts as 0 and so falls on the delete side of the test
        // below.
        const double q = current.quantity().value_or(0.0);
        // True when one more step down would leave nothing. With a step of 1, a quantity of 2
        // keeps the minus icon and 1 shows the delete icon; with a step of 0.5, a quantity of 1
        // still shows minus and 0.5 shows delete.
        const bool removes = !(q > step);
        minus->setProperty("removes", removes);
        const Style::Button kind = removes ? Style::Button::Danger : Style::Button::Subtle;
        // `removesShown` remembers the look last applied, so the icon and style are redone only
        // when the quantity crosses the step. With a step of 1, going from 3 to 2 changes the
        // texts alone, while going from 2 to 1 also restyles the button.
        if (minus->property("button").toString().isEmpty() || minus->property("removesShown") != removes) {
            minus->setProperty("removesShown", removes);
            minus->setIcon(VenteIcons::icon(removes ? Icon::Delete : Icon::Remove, 16, VenteWidgets::iconInk(kind)));
            Style::setButton(minus, kind);
        }
    };
    show(line);
    // The card is the context object, so the connection ends with it. The current tab is read at
    // each signal, and both position and key must match: if an earlier line is removed and another
    // product moves to this index, the card keeps its old texts rather than showing that product's
    // values.
    connect(m_state.get(), &VenteState::changed, card, [this, show, index, keyText] {
        const CartLines &lines = m_state->currentTab().selected;
        if (index < int(lines.size()) && lines[size_t(index)].keyText() == keyText)
            show(lines[size_t(index)]);
    });

    QPointer<Vente> self(this);
    // `line` is a reference that may be gone by the time of a click, so the price handler keeps
    // its own copy.
    const CartLine lineCopy = line;
    connect(minus, &QPushButton::clicked, this, [self, index] {
        if (self)
            self->m_state->decreaseLine(index);
    });
    connect(plus, &LongPressButton::tapped, this, [self, index] {
        if (self)
            self->m_state->increaseLine(index);
    });
    // A long press on plus opens the quantity entry, where a tap asks the state for an increase.
    connect(plus, &LongPressButton::longPressed, this, [self, index] {
        if (self)
            self->showQuantityDialog(index);
    });
    connect(qtLabel, &QuantityLabel::entryAsked, this, [self, index](const QString &typed) {
        if (self)
            self->showQuantityDialog(index, typed);
    });
    // Reads the line again at the time of the click, so the dialog starts from the current price
    // and not from the one the card was built with. The copy serves only when the index is now
    // past the end of the cart.
    connect(priceBadge, &QPushButton::clicked, this, [self, index, lineCopy] {
        if (!self)
            return;
        const CartLines &lines = self->m_state->currentTab().selected;
        self->showPriceDialog(index < int(lines.size()) ? lines[size_t(index)] : lineCopy);
    });
    return card;
}

namespace {

// `into` must really be a QVBoxLayout: the static cast below doesn't check it, and another kind of
// layout would be undefined behaviour.
QLabel *dialogTitle(Icon icon, const QString &text, QWidget *parent, QLayout *into)
{
    auto *row = new QHBoxLayout;
    auto *mark = new QLabel(parent);
    mark->setPixmap(VenteIcons::pixmap(icon, 24, AppTheme::color(ColorRole::Accent)));
    row->addWidget(mark);
    auto *title = Style::label(text, Style::Tone::Text, 18, Style::Weight::Bold, parent);
    row->addWidget(title, 1);
    static_cast<QVBoxLayout *>(into)->addLayout(row);
    return title;
}

// "Annuler" and the primary action at the right of a dialog; their object
// names are `prefix` + "Cancel" / "Validate".
std::pair<QPushButton *, QPushButton *> dialogButtons(const QString &prefix, const QString &okText, QWidget *parent,
                                                      QBoxLayout *into)
{
    auto *buttons = new QHBoxLayout;
    auto *cancel = Style::button(QStringLiteral("Annuler"), Style::Button::Text, parent);
    cancel->setObjectName(prefix + QStringLiteral("Cancel"));
    auto *ok = Style::button(okText, Style::Button::Primary, parent);
    ok->setObjectName(prefix + QStringLiteral("Validate"));
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    into->addLayout(buttons);
    // Cancel comes first; the caller unpacks the pair by position.
    return {cancel, ok};
}

// The label starts hidden, so it takes no room in the layout until a validation message is shown.
QLabel *errorLabel(const QString &name, QWidget *parent)
{
    auto *label = Style::label(QString(), Style::Tone::Error, 12, Style::Weight::Normal, parent);
    label->setObjectName(name);
    label->setVisible(false);
    return label;
}

} // namespace

// Prepares the dialog from a copy of the line, opens it, then wires its buttons. The chosen
// quantity reaches the cart later, through the dialog's `finished` signal, not when this method
// returns.
void Vente::showQuantityDialog(int index, const QString &typed)
{
    const CartLines &lines = m_state->currentTab().selected;
    // The index comes from a card built earlier, and the cart may have become shorter since.
    if (index < 0 || index >= int(lines.size()))
        return;
    const CartLine line = lines[size_t(index)];
    const std::shared_ptr<AllProduct> product = VenteState::productForKey(line.keyText());
    // The step, the half-unit rule and the stock all come from the product, so without it there is
    // no dialog.
    if (!product)
        return;
    const double step = CartLine::stepOf(product.get());
    const bool halfUnit = product->vendParDemiUnite;
    // A line with no quantity, or one that can't be read, starts the entry at one step.
    const double current = line.hasQuantity() ? line.quantity().value_or(step) : step;
    // Stays empty for a service, which then gets no stock line in the dialog.
    std::optional<double> available;
    if (!CartLine::isService(product.get()))
        available = StockService::instance().getCurrentStock(product->pid.value_or(QString()));

    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("quantityDialog"));
    auto *layout = new QVBoxLayout(content);
    layout->setSpacing(10);
    dialogTitle(Icon::Numbers, QStringLiteral("Quantité"), content, layout);
    if (available) {
        // Whole stock is written without decimals and the rest with one: 12.0 gives "12", 2.5
        // gives "2.5".
        const QString stock = std::floor(*available) == *available ? QString::number(qint64(*available))
                                                                    : QString::number(*available, 'f', 1);
        auto *info = Style::label(QStringLiteral("Stock disponible: ") + stock, Style::Tone::Info, 14, Style::Weight::Normal, content);
        info->setObjectName(QStringLiteral("availableStock"));
        info->setContentsMargins(8, 8, 8, 8);
        Style::setSurface(info, Style::Surface::Info);
        layout->addWidget(info);
    }
    auto *label = new QLabel(QStringLiteral("Quantité"), content);
    layout->addWidget(label);
    auto *field = new QLineEdit(typed.isEmpty() ? CartLine::realText(current) : typed, content);
    field->setObjectName(QStringLiteral("quantityField"));
    field->setPlaceholderText(halfUnit ? QStringLiteral("0.5 ou 1.5") : QStringLiteral("1 ou 2"));
    field->setMinimumHeight(40);
    layout->addWidget(field);
    auto *help = Style::label(halfUnit ? QStringLiteral("Vous pouvez saisir des demi-unités (0.5, 1.5, etc.)")
                                       : QStringLiteral("Quantité en unités entières uniquement"),
                              Style::Tone::Secondary, 12, Style::Weight::Normal, content);
    layout->addWidget(help);
    QLabel *error = errorLabel(QStringLiteral("quantityError"), content);
    layout->addWidget(error);
    auto *quick = new QHBoxLayout;
    // Halves are offered only for products sold by half unit, in line with the rule `validate`
    // applies to typed text.
    const QList<double> values = halfUnit ? QList<double>{0.5, 1, 1.5, 2} : QList<double>{1, 2};
    QList<QPushButton *> quickButtons;
    for (double value : values) {
        auto *button = new QPushButton(CartLine::realText(value), content);
        button->setObjectName(QStringLiteral("quick_") + CartLine::realText(value));
        quick->addWidget(button);
        quickButtons << button;
    }
    layout->addLayout(quick);
    auto [cancel, ok] = dialogButtons(QStringLiteral("quantity"), QStringLiteral("Valider"), content, layout);

    ModalDialog *dialog = ModalDialog::open(this, content);
    if (!dialog)
        return;
    QPointer<ModalDialog> guard(dialog);
    // The single way to accept, shared by OK, Enter and the quick buttons. An error message keeps
    // the dialog open; an empty one hides the error label and closes the dialog with the parsed
    // value.
    auto validate = [guard, field, error, halfUnit] {
        double value = 0;
        const QString message = CartLine::validateQuantity(field->text(), halfUnit, &value);
        error->setText(message);
        error->setVisible(!message.isEmpty());
        if (message.isEmpty() && guard)
            guard->done(value);
    };
    for (QPushButton *button : quickButtons) {
        const QString text = button->text();
        // The value goes through the field, so a quick button meets the same check as typed text.
        connect(button, &QPushButton::clicked, dialog, [field, text, validate] {
            field->setText(text);
            validate();
        });
    }
    connect(ok, &QPushButton::clicked, dialog, validate);
    connect(field, &QLineEdit::returnPressed, dialog, validate);
    // Closes without a value, which the `finished` handler ignores because it applies only a valid
    // result.
    connect(cancel, &QPushButton::clicked, dialog, [guard] {
        if (guard)
            guard->done();
    });
    QPointer<Vente> self(this);
    connect(dialog, &ModalLayer::finished, this, [self, index](const QVariant &result) {
        if (self && result.isValid())
            self->m_state->setLineQuantity(index, result.toDouble());
    });
    field->setFocus();
    // A typed digit goes on with the next one; the line's own quantity is
    // there to be replaced.
    if (typed.isEmpty())
        field->selectAll();
    else
        field->end(false);
}

// Follows the line by its key instead of its index, so the new price is still addressed to the
// same product if lines move while the dialog is open.
void Vente::showPriceDialog(const CartLine &line)
{
    const QString keyText = line.keyText();
    const std::shared_ptr<AllProduct> product = VenteState::productForKey(keyText);
    // The lower bound given to the validation is the product's own price, or the line's present
    // price when the product isn't found.
    const QString minimum = product ? product->prix.value_or(QString()) : line.prix();
    OneFieldDialog::Setup setup;
    setup.objectName = QStringLiteral("priceDialog");
    setup.title = QStringLiteral("Modifier le prix");
    setup.label = QStringLiteral("Prix (XOF)");
    setup.text = line.prix();
    setup.fieldName = QStringLiteral("priceField");
    setup.placeholder = QStringLiteral("Montant en XOF");
    setup.errorName = QStringLiteral("priceError");
    setup.cancel = {QStringLiteral("Annuler"), QStringLiteral("priceCancel"), Style::Button::Text};
    setup.accept = {QStringLiteral("Modifier"), QStringLiteral("priceValidate"), Style::Button::Primary};
    setup.enter = OneFieldDialog::Enter::Accepts;
    QPointer<Vente> self(this);
    // Runs when the entry is accepted. The state is written only if the validation message is
    // empty, and the message is returned to the dialog in both cases.
    setup.onAccept = [self, minimum, keyText](const QString &text) {
        const QString message = CartLine::validatePrice(text, minimum);
        // Stores the number read from the text, not the text as typed. Zero is allowed at this
        // parsing step; the minimum was already checked by `validatePrice`.
        if (message.isEmpty() && self)
            self->m_state->setLinePrice(keyText, QString::number(Money::readTyped(text, Money::Typed::ZeroAllowed).value_or(0)));
        return message;
    };
    OneFieldDialog::open(this, std::move(setup));
}
