#include "ui/card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

Card::Card(QWidget *parent, Style::Surface surface, std::function<void()> onTap)
    : TapFrame(std::move(onTap), parent)
{
    Style::setSurface(this, surface);
}

SectionTitle::SectionTitle(const QString &title, const QString &glyph, QWidget *parent, int pixelSize)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    if (!glyph.isEmpty()) {
        auto *icon = Style::label(glyph, Style::Tone::Accent, pixelSize + 1, Style::Weight::Normal, this);
        icon->setObjectName(QStringLiteral("sectionTitleGlyph"));
        icon->setAlignment(Qt::AlignCenter);
        icon->setFixedSize(pixelSize * 2 + 2, pixelSize * 2 + 2);
        Style::setSurface(icon, Style::Surface::Tinted);
        row->addWidget(icon);
    }
    m_title = Style::label(title, Style::Tone::Text, pixelSize, Style::Weight::Bold, this);
    m_title->setObjectName(QStringLiteral("sectionTitleText"));
    row->addWidget(m_title, 1);
}

QString SectionTitle::title() const
{
    return m_title->text();
}

EmptyState::EmptyState(const QString &message, const QString &glyph, QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 32, 24, 32);
    column->setSpacing(10);
    column->addStretch(1);
    if (!glyph.isEmpty()) {
        auto *icon = Style::label(glyph, Style::Tone::Hint, 44, Style::Weight::Normal, this);
        icon->setObjectName(QStringLiteral("emptyStateGlyph"));
        icon->setAlignment(Qt::AlignCenter);
        column->addWidget(icon);
    }
    m_message = Style::label(message, Style::Tone::Secondary, 15, Style::Weight::Normal, this);
    m_message->setObjectName(QStringLiteral("emptyStateMessage"));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    column->addWidget(m_message);
    column->addStretch(1);
}

void EmptyState::setMessage(const QString &message)
{
    m_message->setText(message);
}

QString EmptyState::message() const
{
    return m_message->text();
}
