#include "ui/forms/form_keys.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTextEdit>
#include <QTimer>

namespace {

bool canTakeFocus(const QWidget *w)
{
    return w && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus);
}

bool plainKey(const QKeyEvent *key)
{
    return (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

} // namespace

FormKeys *FormKeys::install(QWidget *form, Setup setup)
{
    if (!form)
        return nullptr;
    return new FormKeys(form, std::move(setup));
}

FormKeys::FormKeys(QWidget *form, Setup setup)
    : QObject(form), m_form(form), m_action(setup.action), m_first(setup.first), m_close(std::move(setup.close)),
      m_focusFirst(setup.focusFirst)
{
    for (QWidget *field : std::as_const(setup.fields)) {
        if (!field)
            continue;
        m_fields.append(field);
        // The frame that scrolls the fields is no stop of its own.
        for (QWidget *up = field->parentWidget(); up && up != form->parentWidget(); up = up->parentWidget()) {
            if (auto *scroll = qobject_cast<QScrollArea *>(up))
                scroll->setFocusPolicy(Qt::NoFocus);
        }
        // Tab leaves a multi-line text as it leaves a line.
        if (auto *plain = qobject_cast<QPlainTextEdit *>(field))
            plain->setTabChangesFocus(true);
        else if (auto *rich = qobject_cast<QTextEdit *>(field))
            rich->setTabChangesFocus(true);
    }
    for (QWidget *button : std::as_const(setup.after)) {
        if (button)
            m_after.append(button);
    }
    form->installEventFilter(this);
    applyOrder();
}

QList<QWidget *> FormKeys::chain() const
{
    QList<QWidget *> out;
    for (const QPointer<QWidget> &field : m_fields) {
        if (field)
            out.append(field);
    }
    if (m_action)
        out.append(m_action);
    for (const QPointer<QWidget> &button : m_after) {
        if (button)
            out.append(button);
    }
    return out;
}

void FormKeys::applyOrder()
{
    const QList<QWidget *> stops = chain();
    for (qsizetype i = 1; i < stops.size(); ++i) {
        if (stops.at(i - 1)->window() == stops.at(i)->window())
            QWidget::setTabOrder(stops.at(i - 1), stops.at(i));
    }
}

QWidget *FormKeys::firstField() const
{
    if (canTakeFocus(m_first))
        return m_first;
    for (QWidget *w : chain()) {
        if (canTakeFocus(w))
            return w;
    }
    return nullptr;
}

bool FormKeys::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_form)
        return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::Show) {
        // The form may have been moved into its dialog since: the order is
        // kept per window.
        applyOrder();
        if (m_focusFirst && !m_focusedOnce) {
            m_focusedOnce = true;
            // After the dialog or page that shows it has taken the focus.
            QTimer::singleShot(0, this, [this] {
                QWidget *focus = m_form ? m_form->window()->focusWidget() : nullptr;
                if (!m_form || (focus && focus != m_form && m_form->isAncestorOf(focus)))
                    return;
                if (QWidget *first = firstField())
                    first->setFocus(Qt::TabFocusReason);
            });
        }
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (!plainKey(key))
        return false;
    // The window the key came to: its focus, active window or not.
    QWidget *focus = m_form->window()->focusWidget();
    const bool inForm = focus && (focus == m_form || m_form->isAncestorOf(focus));
    if (key->key() == Qt::Key_Escape && m_close) {
        m_close();
        return true;
    }
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || !inForm)
        return false;
    // A focused push button is pressed; from a field or a switch, the form's
    // action runs.
    if (auto *button = qobject_cast<QAbstractButton *>(focus); button && button != m_action && !button->isCheckable()) {
        if (button->isEnabled())
            button->click();
        return true;
    }
    if (m_action && m_action->isVisible() && m_action->isEnabled())
        m_action->click();
    return true;
}
