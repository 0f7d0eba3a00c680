#pragma once

#include <QColor>
// (QColor first: ui/style.h names it in its own namespace otherwise.)
#include "ui/style.h"

#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QToolButton>
#include <QWidget>
#include <functional>

class QHBoxLayout;

// The title bar of the invoice screens: the theme's gradient, a back
// arrow, the title (and an optional line under it), then action buttons.
class FactureTitleBar : public QWidget
{
    Q_OBJECT
public:
    FactureTitleBar(const QString &title, std::function<void()> onBack, QWidget *parent = nullptr);
    void setSubtitle(const QString &text);
    // A white glyph button with a tooltip, added at the right end.
    QToolButton *addAction(const QString &objectName, const QString &glyph, const QString &tooltip,
                           std::function<void()> onClick);
    QLabel *titleLabel() const { return m_title; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QHBoxLayout *m_row = nullptr;
};

class QLayout;
// Empties a layout; its widgets are deleted once control returns to the
// event loop (a click handler may still be running in one of them).
void clearFactureLayout(QLayout *layout);

// A label of one line of text, optionally bold, in a tone of the look.
QLabel *factureLabel(const QString &text, int pointSize = 10, bool bold = false, Style::Tone tone = Style::Tone::Text,
                     QWidget *parent = nullptr);

// A button that reads as a row of a list: its text on the left (in a label
// inside), outlined in the accent colour when chosen.
QPushButton *factureRowButton(const QString &text, bool chosen, QWidget *parent = nullptr);
