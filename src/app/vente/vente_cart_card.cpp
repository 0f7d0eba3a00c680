// The card of one cart line with its quantity and price dialogs.
#include "vente/vente.h"

#include "common/app_theme.h"
#include "common/platform_adaptive.h"
#include "core/money/money.h"
#include "services/stock/stock_service.h"
#include "ui/modal_layer.h"
#include "vente/cart_line.h"
#include "vente/vente_icons.h"
#include "vente/vente_state.h"
#include "vente/vente_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

using VenteIcons::Icon;

QWidget *Vente::buildSelectedProductCard(const Json &line, int index, QWidget *parent)
{
    const QString keyText = CartLine::keyText(line);
    const std::shared_ptr<AllProduct> product = VenteState::productForKey(keyText);
    const double step = CartLine::stepOf(product.get());
    const bool wide = isWideLayout();
    const QColor brand = AppTheme::primaryColor();

    auto *card = new QFrame(parent);
    card->setObjectName(QStringLiteral("cart_line_") + keyText);
    card->setProperty("lineIndex", index);
    card->setStyleSheet(QStringLiteral("#%1 { background: white; border: 1px solid #E0E0E0; border-radius: 14px; }")
                            .arg(card->objectName()));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(6);
    if (product) {
        const QString modele = product->modele.value_or(QString());
        const QString marque = product->marque.value_or(QString());
        if (!modele.isEmpty() || !marque.isEmpty()) {
            auto *mm = new QLabel(!modele.isEmpty() && !marque.isEmpty() ? modele + QStringLiteral(" • ") + marque : modele + marque, card);
            mm->setWordWrap(true);
            mm->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(brand.name()));
            layout->addWidget(mm);
        }
    }
    const QString nom = line.contains("nom") && !line["nom"].is_null() ? CartLine::text(line, "nom") : QStringLiteral("Sans nom");
    auto *name = new QLabel(nom, card);
    name->setObjectName(QStringLiteral("lineName"));
    name->setWordWrap(true);
    name->setMaximumHeight(name->fontMetrics().lineSpacing() * 2 + 4);
    name->setStyleSheet(QStringLiteral("font-size: %1px; font-weight: 700; color: #212121;").arg(wide ? 15 : 14));
    layout->addWidget(name);

    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    auto *qtBadge = new QLabel(card);
    qtBadge->setObjectName(QStringLiteral("qtBadge"));
    qtBadge->setStyleSheet(QStringLiteral("background: #F5F5F5; border-radius: 8px; padding: 2px 8px; color: #424242;"));
    row->addWidget(qtBadge);
    auto *priceBadge = new QPushButton(card);
    priceBadge->setObjectName(QStringLiteral("priceBadge"));
    priceBadge->setCursor(Qt::PointingHandCursor);
    priceBadge->setStyleSheet(QStringLiteral("QPushButton { color: white; background: %1; border: none; border-radius: 8px;"
                                             " padding: 4px 10px; font-weight: 700; }")
                                  .arg(VenteWidgets::gradientCss()));
    row->addWidget(priceBadge);
    row->addStretch(1);
    auto *minus = new QPushButton(card);
    minus->setObjectName(QStringLiteral("minusButton"));
    minus->setFixedSize(32, 32);
    minus->setCursor(Qt::PointingHandCursor);
    row->addWidget(minus);
    auto *qtLabel = new QLabel(card);
    qtLabel->setObjectName(QStringLiteral("qtLabel"));
    qtLabel->setAlignment(Qt::AlignCenter);
    qtLabel->setMinimumWidth(wide ? 32 : 28);
    qtLabel->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 15px;"));
    row->addWidget(qtLabel);
    auto *plus = new LongPressButton(card);
    plus->setObjectName(QStringLiteral("plusButton"));
    plus->setFixedSize(32, 32);
    plus->setCursor(Qt::PointingHandCursor);
    plus->setIcon(VenteIcons::icon(Icon::Add, 16, Qt::white));
    plus->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: none; border-radius: 16px; }").arg(brand.name()));
    row->addWidget(plus);
    layout->addLayout(row);

    // The card follows its line in place (the panel holding it may live
    // longer than one change of quantity or price).
    QPointer<QFrame> cardGuard(card);
    auto show = [cardGuard, qtBadge, priceBadge, minus, qtLabel, step, this](const Json &current) {
        if (!cardGuard)
            return;
        const QString qt = CartLine::text(current, "qt");
        qtBadge->setText(QStringLiteral("Qt: ") + CartLine::formatQuantity(qt));
        qtLabel->setText(CartLine::formatQuantity(qt));
        priceBadge->setText(m_state->format(CartLine::text(current, "prix")) + QStringLiteral(" XOF"));
        const double q = current.contains("qt") ? CartLine::readReal(current["qt"]).value_or(0.0) : 0.0;
        const bool removes = !(q > step);
        minus->setProperty("removes", removes);
        minus->setIcon(VenteIcons::icon(removes ? Icon::Delete : Icon::Remove, 16,
                                        removes ? QColor(Qt::white) : QColor(0x42, 0x42, 0x42)));
        minus->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: none; border-radius: 16px; }")
                                 .arg(removes ? QStringLiteral("#E53935") : QStringLiteral("#EEEEEE")));
    };
    show(line);
    connect(m_state.get(), &VenteState::changed, card, [this, show, index, keyText] {
        const Json &lines = m_state->currentTab().selected;
        if (index < int(lines.size()) && CartLine::keyText(lines[size_t(index)]) == keyText)
            show(lines[size_t(index)]);
    });

    QPointer<Vente> self(this);
    const Json lineCopy = line;
    connect(minus, &QPushButton::clicked, this, [self, index] {
        if (self)
            self->m_state->decreaseLine(index);
    });
    connect(plus, &LongPressButton::tapped, this, [self, index] {
        if (self)
            self->m_state->increaseLine(index);
    });
    connect(plus, &LongPressButton::longPressed, this, [self, index] {
        if (self)
            self->showQuantityDialog(index);
    });
    connect(priceBadge, &QPushButton::clicked, this, [self, index, lineCopy] {
        if (!self)
            return;
        const Json &lines = self->m_state->currentTab().selected;
        self->showPriceDialog(index < int(lines.size()) ? lines[size_t(index)] : lineCopy);
    });
    return card;
}

namespace {

QLabel *dialogTitle(Icon icon, const QString &text, QWidget *parent, QLayout *into)
{
    auto *row = new QHBoxLayout;
    auto *mark = new QLabel(parent);
    mark->setPixmap(VenteIcons::pixmap(icon, 24, AppTheme::primaryColor()));
    row->addWidget(mark);
    auto *title = new QLabel(text, parent);
    title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700;"));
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
    auto *cancel = new QPushButton(QStringLiteral("Annuler"), parent);
    cancel->setObjectName(prefix + QStringLiteral("Cancel"));
    auto *ok = new QPushButton(okText, parent);
    ok->setObjectName(prefix + QStringLiteral("Validate"));
    ok->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 8px; padding: 8px 16px; }")
                          .arg(AppTheme::primaryColor().name()));
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    into->addLayout(buttons);
    return {cancel, ok};
}

QLabel *errorLabel(const QString &name, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setStyleSheet(QStringLiteral("color: #D32F2F; font-size: 12px;"));
    label->setVisible(false);
    return label;
}

} // namespace

void Vente::showQuantityDialog(int index)
{
    const Json &lines = m_state->currentTab().selected;
    if (index < 0 || index >= int(lines.size()))
        return;
    const Json line = lines[size_t(index)];
    const std::shared_ptr<AllProduct> product = VenteState::productForKey(CartLine::keyText(line));
    if (!product)
        return;
    const double step = CartLine::stepOf(product.get());
    const bool halfUnit = product->vendParDemiUnite;
    const double current = line.contains("qt") ? CartLine::readReal(line["qt"]).value_or(step) : step;
    std::optional<double> available;
    if (!CartLine::isService(product.get()))
        available = StockService::instance().getCurrentStock(product->pid.value_or(QString()));

    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("quantityDialog"));
    auto *layout = new QVBoxLayout(content);
    layout->setSpacing(10);
    dialogTitle(Icon::Numbers, QStringLiteral("Quantité"), content, layout);
    if (available) {
        const QString stock = std::floor(*available) == *available ? QString::number(qint64(*available))
                                                                    : QString::number(*available, 'f', 1);
        auto *info = new QLabel(QStringLiteral("Stock disponible: ") + stock, content);
        info->setObjectName(QStringLiteral("availableStock"));
        info->setStyleSheet(QStringLiteral("background: #E3F2FD; color: #1565C0; border-radius: 8px; padding: 8px;"));
        layout->addWidget(info);
    }
    auto *label = new QLabel(QStringLiteral("Quantité"), content);
    layout->addWidget(label);
    auto *field = new QLineEdit(CartLine::realText(current), content);
    field->setObjectName(QStringLiteral("quantityField"));
    field->setPlaceholderText(halfUnit ? QStringLiteral("0.5 ou 1.5") : QStringLiteral("1 ou 2"));
    field->setMinimumHeight(40);
    layout->addWidget(field);
    auto *help = new QLabel(halfUnit ? QStringLiteral("Vous pouvez saisir des demi-unités (0.5, 1.5, etc.)")
                                     : QStringLiteral("Quantité en unités entières uniquement"),
                            content);
    help->setStyleSheet(QStringLiteral("color: #757575; font-size: 12px;"));
    layout->addWidget(help);
    QLabel *error = errorLabel(QStringLiteral("quantityError"), content);
    layout->addWidget(error);
    auto *quick = new QHBoxLayout;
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
        connect(button, &QPushButton::clicked, dialog, [field, text, validate] {
            field->setText(text);
            validate();
        });
    }
    connect(ok, &QPushButton::clicked, dialog, validate);
    connect(field, &QLineEdit::returnPressed, dialog, validate);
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
    field->selectAll();
}

void Vente::showPriceDialog(const Json &line)
{
    const QString keyText = CartLine::keyText(line);
    const std::shared_ptr<AllProduct> product = VenteState::productForKey(keyText);
    const QString minimum = product ? product->prix.value_or(QString()) : CartLine::text(line, "prix");

    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("priceDialog"));
    auto *layout = new QVBoxLayout(content);
    layout->setSpacing(10);
    dialogTitle(Icon::Edit, QStringLiteral("Modifier le prix"), content, layout);
    layout->addWidget(new QLabel(QStringLiteral("Prix (XOF)"), content));
    auto *field = new QLineEdit(CartLine::text(line, "prix"), content);
    field->setObjectName(QStringLiteral("priceField"));
    field->setPlaceholderText(QStringLiteral("Montant en XOF"));
    field->setMinimumHeight(40);
    layout->addWidget(field);
    QLabel *error = errorLabel(QStringLiteral("priceError"), content);
    layout->addWidget(error);
    auto [cancel, ok] = dialogButtons(QStringLiteral("price"), QStringLiteral("Modifier"), content, layout);

    ModalDialog *dialog = ModalDialog::open(this, content);
    if (!dialog)
        return;
    QPointer<ModalDialog> guard(dialog);
    QPointer<Vente> self(this);
    auto validate = [guard, self, field, error, minimum, keyText] {
        const QString message = CartLine::validatePrice(field->text(), minimum);
        error->setText(message);
        error->setVisible(!message.isEmpty());
        if (!message.isEmpty() || !guard)
            return;
        if (self)
            self->m_state->setLinePrice(keyText, QString::number(Money::readTyped(field->text(), Money::Typed::ZeroAllowed).value_or(0)));
        guard->done();
    };
    connect(ok, &QPushButton::clicked, dialog, validate);
    connect(field, &QLineEdit::returnPressed, dialog, validate);
    connect(cancel, &QPushButton::clicked, dialog, [guard] {
        if (guard)
            guard->done();
    });
    field->setFocus();
}
