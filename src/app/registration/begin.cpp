#include "registration/begin.h"

#include <QLabel>
#include <QVBoxLayout>

Begin::Begin(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("begin"));
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(QStringLiteral("Bienvenue (écran provisoire) — connexion et inscription à venir"), this);
    label->setObjectName(QStringLiteral("beginPlaceholder"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    layout->addWidget(label);
}
