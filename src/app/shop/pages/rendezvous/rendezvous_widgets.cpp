#include "shop/pages/rendezvous/rendezvous_widgets.h"

#include "common/app_theme.h"
#include "ui/navigator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace RendezVousWidgets {

QLabel *label(const QString &text, const QString &style, QWidget *parent, const QString &name, bool wrap)
{
    auto *l = new QLabel(text, parent);
    l->setStyleSheet(style);
    l->setWordWrap(wrap);
    if (!name.isEmpty())
        l->setObjectName(name);
    return l;
}

QHBoxLayout *topBar(QWidget *page, QVBoxLayout *pageLayout, const QString &barName, const QString &title, const QString &backName,
                    const QString &titleName)
{
    auto *bar = new QFrame(page);
    bar->setObjectName(barName);
    bar->setStyleSheet(QStringLiteral("#%1 { background: %2; } #%1 QLabel { color: white; font-size: 18px; font-weight: bold; }"
                                      "#%1 QPushButton { color: white; background: rgba(255,255,255,40); border: none;"
                                      " border-radius: 18px; font-size: 18px; }")
                           .arg(barName, AppTheme::primaryColor().name()));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 10, 12, 10);
    auto *back = new QPushButton(QStringLiteral("←"), bar);
    back->setObjectName(backName);
    back->setFixedSize(36, 36);
    QObject::connect(back, &QPushButton::clicked, page, [page] {
        if (Navigator *nav = Navigator::enclosing(page))
            nav->pop();
    });
    row->addWidget(back);
    row->addWidget(label(title, QString(), bar, titleName), 1);
    pageLayout->addWidget(bar);
    return row;
}

} // namespace RendezVousWidgets
