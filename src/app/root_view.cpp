#include "root_view.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

// Until start-up is in place the root view is a plain placeholder on the
// window's dark background.
QWidget *createRootView(QWidget *parent)
{
    auto *root = new QWidget(parent);
    root->setObjectName(QStringLiteral("rootView"));
    root->setAttribute(Qt::WA_StyledBackground, true);
    root->setStyleSheet(QStringLiteral("#rootView { background: #0A0C12; }"));
    auto *layout = new QVBoxLayout(root);
    auto *label = new QLabel(QStringLiteral("Tevo"), root);
    label->setObjectName(QStringLiteral("rootPlaceholder"));
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("color: #8A93A6; font-size: 28px;"));
    layout->addWidget(label);
    return root;
}
