/*
 * Builds a bare page with a heading and a note, plus an optional button that pops the page off the
 * navigator around it.
 */
#include "home/placeholder_screens.h"

#include "ui/navigator.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

PlaceholderScreen::PlaceholderScreen(const QString &objectName, const QString &title, QWidget *parent)
    : QWidget(parent)
    , m_title(title)
{
    setObjectName(objectName);
    // A plain QWidget paints no background of its own, so what lies below the page would show
    // through.
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 32, 32, 32);
    auto *heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("screenTitle"));
    QFont font = heading->font();
    font.setPixelSize(26);
    font.setBold(true);
    heading->setFont(font);
    layout->addWidget(heading);
    auto *note = new QLabel(QStringLiteral("Cet écran arrive bientôt."), this);
    note->setObjectName(QStringLiteral("screenNote"));
    note->setStyleSheet(QStringLiteral("color: #757575;"));
    layout->addWidget(note);
    layout->addStretch(1);
}

void PlaceholderScreen::addCloseButton()
{
    auto *close = new QPushButton(QStringLiteral("Fermer"), this);
    close->setObjectName(QStringLiteral("closeButton"));
    connect(close, &QPushButton::clicked, this, [this] {
        if (Navigator *nav = Navigator::enclosing(this))
            nav->pop();
    });
    // The cast holds because the constructor installs a QVBoxLayout. Index 0 puts the button above
    // the heading, at its natural width on the left.
    static_cast<QVBoxLayout *>(layout())->insertWidget(0, close, 0, Qt::AlignLeft);
}

