#pragma once

#include "ui/style.h"
#include "ui/tap_frame.h"

// A card of the look: the surface colour, its border and its corners from
// the application's style sheet. Given an action, a tap on it runs it.
class Card : public TapFrame
{
    Q_OBJECT
public:
    explicit Card(QWidget *parent = nullptr, Style::Surface surface = Style::Surface::Card,
                  std::function<void()> onTap = {});
};

// A section's heading: a glyph in a small tinted square, then the title.
class SectionTitle : public QWidget
{
    Q_OBJECT
public:
    explicit SectionTitle(const QString &title, const QString &glyph = {}, QWidget *parent = nullptr,
                          int pixelSize = 17);

    QString title() const;

private:
    class QLabel *m_title;
};

// What a list shows when it holds nothing: a glyph and a sentence, centred.
class EmptyState : public QWidget
{
    Q_OBJECT
public:
    explicit EmptyState(const QString &message, const QString &glyph = {}, QWidget *parent = nullptr);

    void setMessage(const QString &message);
    QString message() const;

private:
    class QLabel *m_message;
};
