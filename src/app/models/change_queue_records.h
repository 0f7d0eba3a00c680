#pragma once

#include "models/record_base.h"
#include "models/store/box.h"
#include "models/store/value_json.h"
#include "platform/json.h"

#include <QString>
#include <optional>

// The offline-first bookkeeping: queued changes, acknowledgements, the pull cursor.

// One local change still to be sent to the server.
class AllUpdate : public Record
{
public:
    static constexpr int typeId = 7;
    static constexpr const char *boxName = "updates";

    std::optional<QString> upid;                         // 0, required
    std::optional<QString> table;                        // 1, required
    std::optional<QString> keyp;                         // 2, required
    std::optional<StoreList> data;                       // 3, required
    std::optional<QString> auteur;                       // 4, required
    std::optional<QString> action;                       // 5, required

    // The data list as JSON (an array); empty array when unassigned.
    Json dataJson() const;
    void setDataJson(const Json &list);
};

class AllUpdateAdapter : public TableAdapter<AllUpdate>
{
public:
    AllUpdateAdapter();
};

// One server change id this device knows about, with its local id.
class AllIndate : public Record
{
public:
    static constexpr int typeId = 8;
    static constexpr const char *boxName = "indates";

    std::optional<QString> upid;                         // 0, required
    std::optional<QString> inid;                         // 1, required
};

class AllIndateAdapter : public TableAdapter<AllIndate>
{
public:
    AllIndateAdapter();
};

// The synchronisation cursor: id of the last remote change applied.
class AllLast : public Record
{
public:
    static constexpr int typeId = 14;
    static constexpr const char *boxName = "lasts";

    std::optional<QString> lastid;                       // 0, required
    std::optional<QString> auteur;                       // 1, required

    // The lastid of the last record in key order; "0" for an empty box.
    static QString currentCursor(const TypedBox<AllLast> &box);
};

class AllLastAdapter : public TableAdapter<AllLast>
{
public:
    AllLastAdapter();
};
