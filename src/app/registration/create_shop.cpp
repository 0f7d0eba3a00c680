#include "registration/create_shop.h"

#include <QLabel>
#include <QVBoxLayout>

CreateShop::CreateShop(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("createShop"));
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(QStringLiteral("Création de boutique (écran provisoire) — le formulaire arrive bientôt"), this);
    label->setObjectName(QStringLiteral("createShopPlaceholder"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    layout->addWidget(label);
}
