#pragma once

#include "ui/app_theme.h"
#include "ui/card.h"
#include "ui/counter/vente_icons.h"
#include "ui/style.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QWidget>
#include <optional>

class QTimer;

// Small widgets the counter's views share.
namespace VenteWidgets {

// A square icon button of the look: `kind` gives its fill, the icon takes
// the ink that reads on it.
QPushButton *iconButton(VenteIcons::Icon icon, Style::Button kind, int size, const QString &objectName,
                        QWidget *parent);
// The ink of an icon on a button of `kind` in the current mode.
QColor iconInk(Style::Button kind);

} // namespace VenteWidgets

// A round choice mark: a ring when off, a filled disc with a tick when on.
class CheckMark : public QWidget
{
    Q_OBJECT
public:
    explicit CheckMark(int size, bool checked, QWidget *parent = nullptr);

    void setChecked(bool checked);
    bool isChecked() const { return m_checked; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_checked;
};

// A button that also tells a long press (500 ms) apart from a tap.
class LongPressButton : public QPushButton
{
    Q_OBJECT
public:
    static constexpr int longPressMs = 500;
    explicit LongPressButton(QWidget *parent = nullptr);

signals:
    void tapped();
    void longPressed();

private:
    QTimer *m_timer = nullptr;
    bool m_long = false;
};

// A line's quantity that opens its quantity entry, as a desktop user
// expects of a figure: a click, or with the keyboard focus on it Enter,
// Space or a digit (the digit starts the entry).
class QuantityLabel : public QLabel
{
    Q_OBJECT
public:
    explicit QuantityLabel(QWidget *parent = nullptr);

signals:
    // `typed`: the digit that opened the entry, empty for a click or Enter.
    void entryAsked(const QString &typed);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};

// A circular spinner (a turning arc): in the accent of the current mode,
// or in a colour of its own.
class Spinner : public QWidget
{
    Q_OBJECT
public:
    Spinner(int size, double stroke, QWidget *parent = nullptr);
    Spinner(int size, double stroke, const QColor &color, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QTimer *m_timer = nullptr;
    int m_angle = 0;
    double m_stroke;
    QColor m_color;
};
