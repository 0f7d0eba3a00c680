#pragma once

#include "ui/style.h"

#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

class QLabel;
class QTimer;
class QVBoxLayout;

// The small pieces the sign-in screens share: the round gradient badge with
// a white pictogram, the error box, the busy veil, the gradient button and
// the six-cell code field.
namespace SignIn {

enum class Pictogram { Shop, Lock, AddPerson, Sms, Star };

// A circle filled with the theme's primary gradient, holding a white pictogram.
// Its spring (0 to 1, 1 at rest) draws it scaled by the spring and turned
// by half a radian times what is left of it, for an entrance.
class Badge : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(qreal spring READ spring WRITE setSpring)
public:
    Badge(Pictogram pictogram, int diameter, QWidget *parent = nullptr);
    void setDiameter(int diameter);
    qreal spring() const { return m_spring; }
    void setSpring(qreal spring);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Pictogram m_pictogram;
    qreal m_spring = 1.0;
};

// Paints `pictogram` in white inside `box`.
void paintPictogram(QPainter &painter, Pictogram pictogram, const QRectF &box);

// A red-tinted box with an error sign and the message; hidden when empty.
class ErrorBox : public QFrame
{
    Q_OBJECT
public:
    explicit ErrorBox(const QString &objectName, QWidget *parent = nullptr);
    void setMessage(const QString &message);
    QString message() const;

private:
    QLabel *m_text = nullptr;
};

// Covers its parent with 90 % white, a turning badge and "Chargement...",
// "Veuillez patienter"; takes every click while shown.
class BusyVeil : public QWidget
{
    Q_OBJECT
public:
    explicit BusyVeil(QWidget *parent);
    void setBusy(bool busy);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QTimer *m_spin = nullptr;
    int m_angle = 0;
};

// A button filled with the primary gradient (grey while disabled); while
// busy it shows a white turning arc instead of its label and does nothing.
// Its press (0 to 1) draws it smaller around its centre, down to 95 %.
class GradientButton : public QPushButton
{
    Q_OBJECT
    Q_PROPERTY(qreal press READ press WRITE setPress)
public:
    GradientButton(const QString &text, const QString &objectName, int height, QWidget *parent = nullptr);
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    qreal press() const { return m_press; }
    void setPress(qreal press);
    // The scale it is drawn at: 1 minus 0.05 times the press.
    qreal drawnScale() const { return 1.0 - 0.05 * m_press; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QTimer *m_spin = nullptr;
    int m_angle = 0;
    bool m_busy = false;
    qreal m_press = 0.0;
};

// The frame of a sign-in page: a back arrow that closes the page (and the
// page's title beside it when given), then a body (returned in `body`, for
// the busy veil) scrolling a centred column at most `maxWidth` wide, whose
// layout is returned.
QVBoxLayout *pageFrame(QWidget *page, int maxWidth, QWidget **body = nullptr, const QString &title = {});
// The pages' background: the accent fading into light grey.
void paintPageBackground(QWidget *page);

// A plain outlined button ("Annuler", "Renvoyez le code").
QPushButton *outlinedButton(const QString &text, const QString &objectName, QWidget *parent);
// A link-looking button ("Mot de passe oublié ?").
QPushButton *linkButton(const QString &text, const QString &objectName, QWidget *parent);
// A white card with rounded corners.
QFrame *card(QWidget *parent);

// How a text of these screens reads: its tone, size and weight.
struct Look
{
    Style::Tone tone = Style::Tone::Text;
    int pixelSize = 14;
    Style::Weight weight = Style::Weight::Normal;
};
void applyLook(QWidget *widget, const Look &look);
// The field of a six-digit security code: digits only, at most six, centred
// large digits with wide spacing.
QLineEdit *securityCodeField(const QString &objectName, QWidget *parent);

// Six character cells with an underline each, over a line edit of at most
// six characters that takes the keyboard.
class CodeCells : public QLineEdit
{
    Q_OBJECT
public:
    explicit CodeCells(QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace SignIn
