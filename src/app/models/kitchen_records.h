#pragma once

#include "core/dates/clock.h"
#include "models/record_base.h"

#include <QDateTime>
#include <QString>
#include <optional>

// Kitchen orders, consumables records and requisitions.

// A laboratory's request for supplies.
class Requisition : public Record
{
public:
    static constexpr int typeId = 36;
    static constexpr const char *boxName = "requisitions";

    std::optional<QString> rid;                          // 0, required
    std::optional<QString> laboratoireId;                // 1, required
    std::optional<QString> date;                         // 2, required
    std::optional<QString> auteur;                       // 3, required
    std::optional<QString> statut;                       // 4, required
    std::optional<QString> itemsJson;                    // 5, required
    std::optional<QString> motif;                        // 6, may be absent
    std::optional<QString> shopId;                       // 7, may be absent
    std::optional<QString> validePar;                    // 8, may be absent
    std::optional<QString> dateValidation;               // 9, may be absent
};

class RequisitionAdapter : public TableAdapter<Requisition>
{
public:
    RequisitionAdapter();
};

// A consumables record of a laboratory.
class ProductionCuisine : public Record
{
public:
    static constexpr int typeId = 37;
    static constexpr const char *boxName = "production_cuisine";

    std::optional<QString> pcid;                         // 0, required
    std::optional<QString> laboratoireId;                // 1, required
    std::optional<QString> date;                         // 2, required
    std::optional<QString> auteur;                       // 3, required
    std::optional<QString> itemsJson;                    // 4, required
    std::optional<QString> montant;                      // 5, may be absent
    QString statut = QStringLiteral("termine");          // 6, required on read
    std::optional<QString> shopId;                       // 7, may be absent
    std::optional<QString> notes;                        // 8, may be absent
};

class ProductionCuisineAdapter : public TableAdapter<ProductionCuisine>
{
public:
    ProductionCuisineAdapter();
};

// A kitchen order: the dishes of one sale or tab sent to the kitchen.
class CommandeCuisine : public Record
{
public:
    static constexpr int typeId = 38;
    static constexpr const char *boxName = "commandes_cuisine";

    std::optional<QString> ccid;                         // 0, required
    std::optional<QString> pointDeVenteId;               // 1, required
    std::optional<QString> tableId;                      // 2, may be absent
    std::optional<QString> date;                         // 3, required
    std::optional<QString> montant;                      // 4, required
    std::optional<QString> auteur;                       // 5, required
    QString statut = QStringLiteral("en_attente");       // 6, required on read
    std::optional<QString> itemsJson;                    // 7, required
    std::optional<QString> shopid;                       // 8, may be absent
    std::optional<QString> reserved9;                    // 9, may be absent

    // The status after one tap of the kitchen screen.
    static QString nextStatut(const QString &statut);
    bool isDone() const { return statut.trimmed().toLower() == QLatin1String("preparation_terminee"); }
    // Moves to the next status, sets date to `now` in milliseconds and saves in place.
    StoreStatus advanceStatut(const QDateTime &now = Clock::now());
    // A server date: seconds (1 to 999999999999) become milliseconds; a text
    // that is no whole number gives "0".
    static QString dateFromServer(const QString &text);
};

class CommandeCuisineAdapter : public TableAdapter<CommandeCuisine>
{
public:
    CommandeCuisineAdapter();
};
