#pragma once

#include "models/record_base.h"
#include "models/store/box.h"

#include <QList>
#include <QString>
#include <memory>
#include <optional>

// Invoices, returns and barters.

// Whether returned goods are damaged; stored by its value text.
enum class RetourType { ENDOMMAGE, NON_ENDOMMAGE };

namespace RetourTypeExtension {
QString value(RetourType type);
// Exact comparison; NON_ENDOMMAGE when nothing matches.
RetourType fromString(const QString &text);
} // namespace RetourTypeExtension

// One invoice.
class AllFacture : public Record
{
public:
    static constexpr int typeId = 22;
    static constexpr const char *boxName = "factures";

    std::optional<QString> fid;                          // 0, required
    std::optional<QString> vid;                          // 1, required
    std::optional<QString> date;                         // 2, required
    std::optional<QString> numero;                       // 3, required
    std::optional<QString> montant;                      // 4, required
    std::optional<QString> client;                       // 5, required
    std::optional<QString> auteur;                       // 6, required
    std::optional<QString> etat;                         // 7, required
    std::optional<QString> tva_enabled;                  // 8, required
    std::optional<QString> tva_rate;                     // 9, required
    std::optional<QString> tva_amount;                   // 10, required
    std::optional<QString> subtotal;                     // 11, required
    std::optional<QString> mode;                         // 12, required
    std::optional<QString> commentaire;                  // 13, required
    std::optional<QString> date_echeance;                // 14, required
    QString convention;                                  // 15, required on read
};

class AllFactureAdapter : public TableAdapter<AllFacture>
{
public:
    AllFactureAdapter();
};

// One line of an invoice.
class AllItemFacture : public Record
{
public:
    static constexpr int typeId = 23;
    static constexpr const char *boxName = "item_factures";

    std::optional<QString> id;                           // 0, required
    std::optional<QString> fid;                          // 1, required
    std::optional<QString> nom;                          // 2, required
    std::optional<QString> pid;                          // 3, required
    std::optional<QString> quant;                        // 4, required
    std::optional<QString> prix;                         // 5, required

    // Id of a line taken from a sale: sale id, "__", product id ("p" when
    // empty), "_" and the position.
    static QString lineId(const QString &vid, const QString &pid, int position);
    // Id of a line without a sale.
    static QString legacyLineId(const QString &fid, int position);
    // Replaces every stored line of the invoice `fid` by `lines`, in order.
    static StoreStatus replaceLines(TypedBox<AllItemFacture> box, const QString &fid,
                                    const QList<std::shared_ptr<AllItemFacture>> &lines);
};

class AllItemFactureAdapter : public TableAdapter<AllItemFacture>
{
public:
    AllItemFactureAdapter();
};

// One return of goods from a sale.
class AllRetour : public Record
{
public:
    static constexpr int typeId = 24;
    static constexpr const char *boxName = "retours";

    std::optional<QString> retourId;                     // 0, required
    std::optional<QString> vid;                          // 1, required
    std::optional<QString> date;                         // 2, required
    std::optional<QString> auteur;                       // 3, required
    std::optional<QString> motif;                        // 4, required
    std::optional<QString> montant;                      // 5, required
    std::optional<QString> typeString;                   // 6, required
    QString statut = QStringLiteral("0");                // 7, required on read
    std::optional<QString> notes;                        // 8, may be absent

    RetourType type() const { return RetourTypeExtension::fromString(typeString.value_or(QString())); }
};

class AllRetourAdapter : public TableAdapter<AllRetour>
{
public:
    AllRetourAdapter();
};

// One returned line of a return.
class AllRetourItem : public Record
{
public:
    static constexpr int typeId = 25;
    static constexpr const char *boxName = "retour_items";

    std::optional<QString> id;                           // 0, required
    std::optional<QString> retourId;                     // 1, required
    std::optional<QString> vid;                          // 2, required
    std::optional<QString> pid;                          // 3, required
    std::optional<QString> nom;                          // 4, required
    std::optional<QString> quant;                        // 5, required
    std::optional<QString> prix;                         // 6, required
    std::optional<QString> typeString;                   // 7, required
    std::optional<QString> raison;                       // 8, may be absent
    std::optional<QString> stockRestore;                 // 9, required
};

class AllRetourItemAdapter : public TableAdapter<AllRetourItem>
{
public:
    AllRetourItemAdapter();
};

// One barter: a customer's product against one of the shop, with a price
// difference. Its sale is an AllVente of mode "Troc".
class AllTroc : public Record
{
public:
    static constexpr int typeId = 21;
    static constexpr const char *boxName = "trocs";

    std::optional<QString> trocid;                       // 0, required
    std::optional<QString> date;                         // 1, required
    std::optional<QString> montant;                      // 2, required
    std::optional<QString> clientProductId;              // 3, required
    std::optional<QString> clientProductName;            // 4, required
    std::optional<QString> clientProductUpc;             // 5, required
    std::optional<QString> clientProductPrice;           // 6, required
    std::optional<qint64> clientProductQuantity;         // 7, required
    std::optional<QString> shopProductId;                // 8, required
    std::optional<QString> shopProductName;              // 9, required
    std::optional<QString> shopProductUpc;               // 10, required
    std::optional<QString> shopProductPrice;             // 11, required
    std::optional<qint64> shopProductQuantity;           // 12, required
    std::optional<QString> difference;                   // 13, required
    std::optional<QString> client;                       // 14, required
    std::optional<QString> auteur;                       // 15, required
    std::optional<QString> motif;                        // 16, required
    std::optional<QString> venteId;                      // 17, required
    std::optional<QString> notes;                        // 18, may be absent

    // The notes of a barter with this price difference; nothing when it is 0.
    static std::optional<QString> notesForDifference(qint64 difference);
};

class AllTrocAdapter : public TableAdapter<AllTroc>
{
public:
    AllTrocAdapter();
};
