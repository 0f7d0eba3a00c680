#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>
#include <functional>
#include <optional>
#include <set>

class Box;
class Record;

// Look-ups the table orders make for every item and card: tabs by table and
// by tab id, tables by display number and table id, products by id and by
// lower-cased name, and the authors of user records. Each index follows its
// box through the box's change events, so a look-up never walks a box; an
// index is rebuilt whole only when its box was reopened or its size no
// longer matches (a change it could not see).
class TableOrderIndexes
{
public:
    static TableOrderIndexes &instance();

    // Store keys in box order (ascending), empty when none.
    std::set<quint32> tabsOfTable(const QString &trimmedTabid);
    std::set<quint32> tabsWithVtid(const QString &trimmedVtid);
    std::optional<quint32> firstTabWithVtid(const QString &trimmedVtid);
    std::optional<quint32> firstTableByDisplayNumber(const QString &trimmedNumber);
    std::optional<quint32> firstTableByTabid(const QString &trimmedTabid);
    // The first product, in box order, whose trimmed pid is `pid` (when not
    // empty) or whose trimmed lower-cased name is `lowerName`.
    std::optional<quint32> firstProductMatch(const QString &pid, const QString &lowerName);
    // Whether some user record names `trimmedAuteur` as its author.
    bool isUserAuthor(const QString &trimmedAuteur);

    // The display number of a table: its trimmed numero when not empty,
    // else its store key plus one.
    static QString displayNumber(const std::optional<QString> &numero, quint32 key);

private:
    TableOrderIndexes() = default;

    // One box, several value maps (one text per record and map; empty texts are
    // not indexed).
    struct Index {
        using Extract = std::function<QVector<QString>(const Record &record, quint32 key)>;
        QPointer<Box> box;
        QObject *listener = nullptr;
        Extract extract;
        QHash<quint32, QVector<QString>> byKey;
        QVector<QHash<QString, std::set<quint32>>> valueMaps;
        bool dirty = true;

        void follow(Box *current);
        void rebuild();
        void insert(quint32 key, const Record &record);
        void erase(quint32 key);
        const std::set<quint32> *find(int slot, const QString &value) const;
    };

    Index &tabs();
    Index &tables();
    Index &products();
    Index &users();

    Index m_tabs;
    Index m_tables;
    Index m_products;
    Index m_users;
};
