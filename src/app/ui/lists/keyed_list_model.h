#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <utility>

class VirtualCardGrid;

// A list whose rows change often (a new sale on top, a customer's amount)
// is told what changed, not handed a new list: replaceRows() matches the
// rows given with the rows held by their keys and signals only the
// difference, the way a view's model does. A row that came is inserted, a
// row that went is removed, a row whose values differ is changed; the rows
// that stayed in the same relative order are never touched, so a view keeps
// their widgets.
namespace KeyedRows {

// What turns `before` into `after` (keys may repeat: the n-th of a key
// matches the n-th): the rows of `before` to remove (ascending; those whose
// key went, and the fewest of those whose place among the others changed)
// and, once they are gone, the rows of `after` to insert (ascending). Every
// other row of `after` is a row of `before`, in the same order.
struct Plan {
    QList<int> removed;
    QList<int> inserted;
};
Plan plan(const QStringList &before, const QStringList &after);

// Keeps `grid`'s cards in step with `model`: inserted and removed rows move
// the cards that stay, changed rows make their own cards again, a reset
// makes every card again. The grid's factory reads the model.
void follow(VirtualCardGrid *grid, QAbstractItemModel *model);

} // namespace KeyedRows

// Rows of type Row (with operator==), each with a key of its own given by
// `keyOf`. Qt::DisplayRole gives a row's key; the screen reads the rows.
template <class Row>
class KeyedListModel : public QAbstractListModel
{
public:
    using KeyOf = std::function<QString(const Row &)>;

    explicit KeyedListModel(KeyOf keyOf, QObject *parent = nullptr)
        : QAbstractListModel(parent)
        , m_keyOf(std::move(keyOf))
    {
    }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_rows.size() || role != Qt::DisplayRole)
            return {};
        return m_keyOf(m_rows.at(index.row()));
    }

    const QList<Row> &rows() const { return m_rows; }
    const Row &row(int at) const { return m_rows.at(at); }

    // Becomes `next`, signalling row by row what differs (see KeyedRows).
    void replaceRows(const QList<Row> &next)
    {
        QStringList before, after;
        before.reserve(m_rows.size());
        after.reserve(next.size());
        for (const Row &row : std::as_const(m_rows))
            before << m_keyOf(row);
        for (const Row &row : next)
            after << m_keyOf(row);
        const KeyedRows::Plan plan = KeyedRows::plan(before, after);
        // Runs of neighbouring rows go in one signal; the last removed first,
        // so that the indexes of the ones before stay.
        for (int i = int(plan.removed.size()) - 1; i >= 0; --i) {
            const int last = plan.removed.at(i);
            int first = last;
            while (i > 0 && plan.removed.at(i - 1) == first - 1) {
                --i;
                --first;
            }
            beginRemoveRows(QModelIndex(), first, last);
            m_rows.remove(first, last - first + 1);
            endRemoveRows();
        }
        for (int i = 0; i < plan.inserted.size(); ++i) {
            const int first = plan.inserted.at(i);
            int last = first;
            while (i + 1 < plan.inserted.size() && plan.inserted.at(i + 1) == last + 1) {
                ++i;
                ++last;
            }
            beginInsertRows(QModelIndex(), first, last);
            for (int at = first; at <= last; ++at)
                m_rows.insert(at, next.at(at));
            endInsertRows();
        }
        for (int at = 0; at < m_rows.size();) {
            if (m_rows.at(at) == next.at(at)) {
                ++at;
                continue;
            }
            const int first = at;
            for (; at < m_rows.size() && !(m_rows.at(at) == next.at(at)); ++at)
                m_rows[at] = next.at(at);
            emit dataChanged(index(first), index(at - 1));
        }
    }

    // Every row made again (a new shape of the whole list).
    void resetRows(const QList<Row> &next)
    {
        beginResetModel();
        m_rows = next;
        endResetModel();
    }

private:
    KeyOf m_keyOf;
    QList<Row> m_rows;
};
