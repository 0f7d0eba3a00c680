/*
 * Works out which rows must go and come to turn one key list into another, and keeps a card grid
 * in step with a model. plan() matches equal keys, finds the longest run of matches already in
 * order, and reports everything outside it as removed or inserted. Removed indexes count in
 * before, inserted ones in after, so removals must be applied first. follow() turns the model's
 * row signals into index mappings for the grid.
 */
#include "ui/lists/keyed_list_model.h"

#include "ui/virtual_card_grid.h"

#include <QHash>
#include <algorithm>
#include <vector>

namespace KeyedRows {

Plan plan(const QStringList &before, const QStringList &after)
{
    QHash<QString, QList<int>> places;
    for (int at = 0; at < after.size(); ++at)
        places[after.at(at)].append(at);
    // Where each row of `before` is in `after`, -1 when it went.
    std::vector<int> target(std::size_t(before.size()), -1);
    QHash<QString, int> rank;
    for (int at = 0; at < before.size(); ++at) {
        const auto it = places.constFind(before.at(at));
        if (it == places.constEnd())
            continue;
        // Counts the earlier rows with this key: with A three times before and twice after, the
        // third A finds n = 2, gets no place and is removed.
        int &n = rank[before.at(at)];
        if (n < it->size())
            target[std::size_t(at)] = it->at(n);
        ++n;
    }
    // The rows that stay put: the longest run of them whose places grow
    // (each other matched row moved, and goes out and in again).
    std::vector<int> tails;
    // tails[k] is the row ending the best run of k + 1 rows, the one with the smallest place;
    // previous links each row to the one before it in its run. For A B C D becoming A C B D the
    // places are 0 2 1 3: C replaces B in tails, A C D is kept, and B is removed at 1 and inserted
    // at 2.
    std::vector<int> previous(std::size_t(before.size()), -1);
    for (int at = 0; at < before.size(); ++at) {
        const int place = target[std::size_t(at)];
        if (place < 0)
            continue;
        auto it = std::lower_bound(tails.begin(), tails.end(), place,
                                   [&target](int row, int value) { return target[std::size_t(row)] < value; });
        if (it != tails.begin())
            previous[std::size_t(at)] = *(it - 1);
        if (it == tails.end())
            tails.push_back(at);
        else
            *it = at;
    }
    std::vector<char> kept(std::size_t(before.size()), 0);
    for (int at = tails.empty() ? -1 : tails.back(); at >= 0; at = previous[std::size_t(at)])
        kept[std::size_t(at)] = 1;

    Plan result;
    std::vector<char> present(std::size_t(after.size()), 0);
    for (int at = 0; at < before.size(); ++at) {
        if (kept[std::size_t(at)])
            present[std::size_t(target[std::size_t(at)])] = 1;
        else
            result.removed.append(at);
    }
    for (int at = 0; at < after.size(); ++at) {
        if (!present[std::size_t(at)])
            result.inserted.append(at);
    }
    return result;
}

void follow(VirtualCardGrid *grid, QAbstractItemModel *model)
{
    QObject::connect(model, &QAbstractItemModel::rowsInserted, grid, [grid, model](const QModelIndex &, int first, int last) {
        const int added = last - first + 1;
        // Maps a card's old index to its new one: with two rows inserted at 3, card 2 stays and
        // card 3 becomes 5.
        grid->moveCards(model->rowCount(), [first, added](int old) { return old < first ? old : old + added; });
    });
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, grid, [grid, model](const QModelIndex &, int first, int last) {
        const int gone = last - first + 1;
        // Here -1 marks a card whose row is gone: with rows 2 to 3 removed, card 4 becomes 2.
        grid->moveCards(model->rowCount(),
                        [first, last, gone](int old) { return old < first ? old : old > last ? old - gone : -1; });
    });
    QObject::connect(model, &QAbstractItemModel::dataChanged, grid,
                     [grid](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
        const int first = topLeft.row();
        const int last = bottomRight.row();
        grid->refresh([first, last](int at) { return at >= first && at <= last; });
    });
    QObject::connect(model, &QAbstractItemModel::modelReset, grid, [grid, model] { grid->setCount(model->rowCount()); });
    grid->setCount(model->rowCount());
}

} // namespace KeyedRows
