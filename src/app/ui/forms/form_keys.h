#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

class QAbstractButton;

// The keyboard of a form on a desktop, the same in every form: Tab walks
// the fields in the order they read and then the form's action; a button
// beside a field (scan, fill, pick a picture) is never the next stop after a
// text field: it comes after the action. Enter runs the action from any
// one-line field, or presses the button that has the focus; Escape closes
// the form. A multi-line text keeps Enter for its new lines and gives Tab up.
class FormKeys : public QObject
{
    Q_OBJECT
public:
    struct Setup {
        // The stops of Tab in reading order; hidden or disabled ones are
        // skipped as they are. The action is put after them.
        QList<QWidget *> fields;
        // What Enter runs (while it is shown and enabled).
        QAbstractButton *action = nullptr;
        // Buttons reached after the action only.
        QList<QWidget *> after;
        // What Escape does; none leaves Escape to the page or the dialog.
        std::function<void()> close;
        // The first field takes the focus when the form is shown...
        bool focusFirst = true;
        // ...or this one, when set (a number after its dial code).
        QWidget *first = nullptr;
    };

    // Sets the order and watches `form`'s keys; the helper belongs to `form`.
    static FormKeys *install(QWidget *form, Setup setup);

    // Puts the order in place again (after a field was added or rebuilt).
    void applyOrder();
    // The first field that can take the focus now, or nothing.
    QWidget *firstField() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    FormKeys(QWidget *form, Setup setup);
    QList<QWidget *> chain() const;

    QPointer<QWidget> m_form;
    QList<QPointer<QWidget>> m_fields;
    QPointer<QAbstractButton> m_action;
    QList<QPointer<QWidget>> m_after;
    QPointer<QWidget> m_first;
    std::function<void()> m_close;
    bool m_focusFirst = true;
    bool m_focusedOnce = false;
};
