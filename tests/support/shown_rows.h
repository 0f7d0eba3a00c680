#pragma once

#include <QList>
#include <QPoint>
#include <QStringList>
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <functional>

// Which rows a list shows after a change, and which of them the change
// made anew: mark() the rows shown before it, then madeSinceMark() names
// the rows shown that carry no mark.
namespace ShownRows {

// The widgets of `root` named one of `names` that it shows, top first.
inline QList<QWidget *> topFirst(QWidget *root, const QStringList &names)
{
    QList<QWidget *> rows;
    for (QWidget *w : root->findChildren<QWidget *>())
        if (names.contains(w->objectName()) && w->isVisibleTo(root))
            rows << w;
    std::stable_sort(rows.begin(), rows.end(), [root](QWidget *a, QWidget *b) {
        return a->mapTo(root, QPoint()).y() < b->mapTo(root, QPoint()).y();
    });
    return rows;
}

inline void mark(QWidget *root, const QStringList &names)
{
    for (QWidget *row : topFirst(root, names))
        row->setProperty("markedBefore", true);
}

// Each unmarked row shown, by `nameOf`, top first.
inline QStringList madeSinceMark(QWidget *root, const QStringList &names, const std::function<QString(QWidget *)> &nameOf)
{
    QStringList made;
    for (QWidget *row : topFirst(root, names))
        if (!row->property("markedBefore").toBool())
            made << nameOf(row);
    return made;
}

// One change of a list: what it is, the rows then shown, those made anew.
struct Step {
    const char *what;
    std::function<void()> change;
    QStringList shown;
    QStringList made;
};

} // namespace ShownRows
