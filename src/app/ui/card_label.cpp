#include "ui/card_label.h"

#include <QLabel>

QLabel *cardLabel(const QString &text, const QString &css, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("QLabel { border: none; background: transparent; %1 }").arg(css));
    return label;
}

QLabel *richCardLabel(const QString &html, const QString &css, QWidget *parent)
{
    QLabel *label = cardLabel(html, css, parent);
    label->setTextFormat(Qt::RichText);
    return label;
}

QLabel *richLabel(const QString &html, QWidget *parent)
{
    auto *label = new QLabel(html, parent);
    label->setTextFormat(Qt::RichText);
    return label;
}
