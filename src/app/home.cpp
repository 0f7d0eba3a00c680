#include "home.h"

#include <QLabel>
#include <QVBoxLayout>

Home::Home(const std::optional<QString> &typebise, QWidget *parent)
    : QWidget(parent)
    , m_typebise(typebise)
{
    setObjectName(QStringLiteral("home"));
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(QStringLiteral("Accueil (écran provisoire) — type d'activité : %1")
                                 .arg(typebise && !typebise->isEmpty() ? *typebise : QStringLiteral("non renseigné")),
                             this);
    label->setObjectName(QStringLiteral("homePlaceholder"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    layout->addWidget(label);
}
