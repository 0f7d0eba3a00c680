#include "vente/vente_checkout.h"

#include "common/app_theme.h"
#include "ui/navigator.h"
#include "vente/cart_line.h"
#include "vente/vente.h"
#include "vente/vente_state.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

VenteCheckout::Factory &factory()
{
    static VenteCheckout::Factory f;
    return f;
}

QPushButton *reglerButton(Vente &vente, QWidget *parent)
{
    auto *button = new QPushButton(QStringLiteral("Régler"), parent);
    button->setObjectName(QStringLiteral("reglerButton"));
    button->setMinimumHeight(44);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 10px;"
                                         " font-size: 16px; font-weight: 600; }")
                              .arg(AppTheme::primaryColor().name()));
    QPointer<Vente> screen(&vente);
    QObject::connect(button, &QPushButton::clicked, button, [screen] {
        if (!screen)
            return;
        auto *page = new QWidget;
        page->setObjectName(QStringLiteral("paymentPlaceholder"));
        auto *layout = new QVBoxLayout(page);
        auto *label = new QLabel(QStringLiteral("Paiement (écran provisoire)"), page);
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
        auto *back = new QPushButton(QStringLiteral("Retour"), page);
        back->setObjectName(QStringLiteral("paymentPlaceholderBack"));
        layout->addWidget(back);
        QObject::connect(back, &QPushButton::clicked, page, [page] {
            if (Navigator *nav = Navigator::of(page))
                nav->pop();
        });
        if (Navigator *nav = Navigator::of(screen))
            nav->push(new CustomPageRoute(page, AxisDirection::Up));
        else
            delete page;
    });
    return button;
}

QLabel *totalLabel(Vente &vente, QWidget *parent)
{
    VenteState &state = vente.state();
    auto *label = new QLabel(QStringLiteral("Total : ") + state.format(state.sum()) + QStringLiteral(" XOF"), parent);
    label->setObjectName(QStringLiteral("cartTotal"));
    label->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700;"));
    return label;
}

// The panel the counter uses until the checkout is installed: the lines,
// the total and "Régler".
class PlaceholderPanel : public QWidget
{
public:
    explicit PlaceholderPanel(Vente &vente) : m_vente(&vente)
    {
        setObjectName(QStringLiteral("cartPanelPlaceholder"));
        m_layout = new QVBoxLayout(this);
        m_layout->setContentsMargins(16, 16, 16, 16);
        fill();
        connect(&vente.state(), &VenteState::changed, this, [this] { fill(); });
    }

private:
    void fill()
    {
        if (!m_vente)
            return;
        while (QLayoutItem *item = m_layout->takeAt(0)) {
            if (QWidget *w = item->widget())
                w->deleteLater();
            delete item;
        }
        VenteState &state = m_vente->state();
        auto *title = new QLabel(QStringLiteral("Panier"), this);
        title->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 700;"));
        m_layout->addWidget(title);
        auto *scroll = new QScrollArea(this);
        scroll->setObjectName(QStringLiteral("cartLinesScroll"));
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        auto *list = new QWidget(scroll);
        auto *listLayout = new QVBoxLayout(list);
        listLayout->setContentsMargins(0, 0, 0, 0);
        listLayout->setSpacing(10);
        const Json &lines = state.currentTab().selected;
        if (lines.empty()) {
            auto *empty = new QLabel(QStringLiteral("Votre panier est vide"), list);
            empty->setAlignment(Qt::AlignCenter);
            empty->setStyleSheet(QStringLiteral("color: #757575; font-size: 15px;"));
            listLayout->addWidget(empty);
        }
        for (int i = int(lines.size()) - 1; i >= 0; --i)
            listLayout->addWidget(m_vente->buildSelectedProductCard(lines[size_t(i)], i, list));
        listLayout->addStretch(1);
        scroll->setWidget(list);
        m_layout->addWidget(scroll, 1);
        m_layout->addWidget(totalLabel(*m_vente, this));
        QPushButton *regler = reglerButton(*m_vente, this);
        regler->setEnabled(!lines.empty());
        m_layout->addWidget(regler);
    }

    QPointer<Vente> m_vente;
    QVBoxLayout *m_layout = nullptr;
};

class PlaceholderCheckout : public VenteCheckout
{
public:
    QWidget *buildPaymentSection(Vente &vente) override { return new PlaceholderPanel(vente); }
    QWidget *buildBottomBlock(Vente &vente) override
    {
        auto *block = new QWidget;
        block->setObjectName(QStringLiteral("totalsBlockPlaceholder"));
        auto *layout = new QVBoxLayout(block);
        layout->setContentsMargins(16, 8, 16, 12);
        QLabel *total = totalLabel(vente, block);
        layout->addWidget(total);
        layout->addWidget(reglerButton(vente, block));
        QPointer<Vente> screen(&vente);
        QObject::connect(&vente.state(), &VenteState::changed, total, [screen, total] {
            if (screen)
                total->setText(QStringLiteral("Total : ") + screen->state().format(screen->state().sum()) + QStringLiteral(" XOF"));
        });
        return block;
    }
};

} // namespace

void VenteCheckout::setFactory(Factory f)
{
    factory() = std::move(f);
}

std::unique_ptr<VenteCheckout> VenteCheckout::create()
{
    if (factory()) {
        if (auto checkout = factory()())
            return checkout;
    }
    return std::make_unique<PlaceholderCheckout>();
}
