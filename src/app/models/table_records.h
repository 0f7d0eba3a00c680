#pragma once

#include "models/record_base.h"

#include <QString>
#include <optional>

// Restaurant tables and open tabs.

// A table of the restaurant.
class AllTabale : public Record
{
public:
    static constexpr int typeId = 12;
    static constexpr const char *boxName = "tabales";

    std::optional<QString> tabid;                        // 0, required
    std::optional<QString> nbc;                          // 1, required
    std::optional<QString> date;                         // 2, required
    std::optional<QString> auteur;                       // 3, required
    std::optional<QString> pointDeVenteId;               // 4, may be absent
    std::optional<QString> numero;                       // 5, may be absent

    // "Table " and the trimmed number, else "Table " and the store key plus one.
    QString displayName() const;
};

class AllTabaleAdapter : public TableAdapter<AllTabale>
{
public:
    AllTabaleAdapter();
};

// An open tab: the cart of a table, a floating table or an online order.
class AllVentab : public Record
{
public:
    static constexpr int typeId = 13;
    static constexpr const char *boxName = "ventabs";

    std::optional<QString> vtid;                         // 0, required
    std::optional<QString> selecteds;                    // 1, required
    std::optional<QString> tabid;                        // 2, required
    std::optional<QString> vid;                          // 3, required
    std::optional<QString> date;                         // 4, required
    std::optional<QString> auteur;                       // 5, required
    std::optional<QString> pointDeVenteId;               // 6, may be absent

    // A tab is closed once a sale id is in vid.
    bool isClosed() const { return !vid.value_or(QString()).trimmed().isEmpty(); }
};

class AllVentabAdapter : public TableAdapter<AllVentab>
{
public:
    AllVentabAdapter();
};
