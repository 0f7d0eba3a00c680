#include "ui/card_label.h"

#include <QLabel>

QLabel *cardLabel(const QString &text, const QString &css, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("QLabel { border: none; background: transparent; %1 }").arg(css));
    return label;
}
