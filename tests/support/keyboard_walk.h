#pragma once

#include <QCoreApplication>
#include <QPointer>
#include <QStringList>
#include <QTest>
#include <QWidget>

// A desktop user at a form who uses the keyboard alone: the keys go to the
// widget that has the focus in `window`, nothing is clicked.
class KeyboardWalk
{
public:
    explicit KeyboardWalk(QWidget *window) : m_window(window) {}

    QWidget *focus() const { return m_window ? m_window->window()->focusWidget() : nullptr; }
    QString focusName() const
    {
        QWidget *w = focus();
        if (!w)
            return QStringLiteral("(aucun)");
        return w->objectName().isEmpty() ? QStringLiteral("<%1>").arg(QString::fromLatin1(w->metaObject()->className()))
                                         : w->objectName();
    }

    void press(Qt::Key key)
    {
        QWidget *target = focus() ? focus() : m_window.data();
        QTest::keyClick(target, key);
        QCoreApplication::processEvents();
    }
    void type(const QString &text)
    {
        if (QWidget *w = focus())
            QTest::keyClicks(w, text);
    }

    // At each stop: notes which widget has the focus, types its text (an
    // empty text types nothing), then presses Tab. Gives the names noted.
    QStringList tabThrough(const QList<QString> &texts)
    {
        QStringList names;
        for (const QString &text : texts) {
            names << focusName();
            type(text);
            press(Qt::Key_Tab);
        }
        return names;
    }

    // The stops of Tab from the focus, until it comes back there (at most
    // `limit`): the names in order, the starting one first.
    QStringList cycle(int limit = 60)
    {
        QWidget *start = focus();
        QStringList names{focusName()};
        for (int i = 0; i < limit; ++i) {
            press(Qt::Key_Tab);
            if (focus() == start)
                break;
            names << focusName();
        }
        return names;
    }

private:
    QPointer<QWidget> m_window;
};
