#pragma once

#include "core/dates/clock.h"
#include "models/record_base.h"

#include <QDate>
#include <QString>
#include <optional>

// The catalogue article.

// One article of the catalogue: a good, a service or a consumable.
class AllProduct : public Record
{
public:
    static constexpr int typeId = 0;
    static constexpr const char *boxName = "prodcts";

    std::optional<QString> pid;                          // 0, required
    std::optional<QString> nom;                          // 1, required
    std::optional<QString> upcean;                       // 2, required
    std::optional<QString> prix;                         // 3, required
    std::optional<QString> image;                        // 4, required
    std::optional<QString> shopid;                       // 5, required
    std::optional<QString> quant;                        // 6, required
    std::optional<QString> tpd;                          // 7, required
    std::optional<QString> typec;                        // 8, required
    std::optional<QString> auteur;                       // 9, required
    std::optional<QString> reference;                    // 11, may be absent
    std::optional<QString> description;                  // 12, may be absent
    std::optional<QString> categorie;                    // 13, may be absent
    std::optional<QString> fournisseur;                  // 14, may be absent
    std::optional<QString> prixAchat;                    // 15, may be absent
    std::optional<QString> unite;                        // 16, may be absent
    std::optional<QString> seuilMin;                     // 17, may be absent
    std::optional<QString> seuilMax;                     // 18, may be absent
    std::optional<QString> marque;                       // 19, may be absent
    std::optional<QString> modele;                       // 20, may be absent
    std::optional<QString> notes;                        // 21, may be absent
    std::optional<QString> tva;                          // 22, may be absent
    std::optional<QString> codeFournisseur;              // 23, may be absent
    std::optional<QString> emplacement;                  // 24, may be absent
    std::optional<QString> dateCreation;                 // 25, may be absent
    bool isActive = true;                                // 26, required on read
    std::optional<QString> expiration;                   // 27, may be absent
    std::optional<QString> dateModification;             // 28, may be absent
    bool vendParDemiUnite = false;                       // 29, required on read
    bool tevostore = false;                              // 30, required on read
    bool platDuJour = false;                             // 31, required on read
    std::optional<QString> pointDeVenteId;               // 32, may be absent
    std::optional<QString> platDuJourDate;               // 33, may be absent
    std::optional<QString> sousCategorie;                // 34, may be absent

    // The stored texts read as every reader reads them; a text that does not
    // read counts 0 and is logged under "[Produit]".
    // The selling price (`prix`), kept real.
    double price() const;
    // What one unit cost the shop (`prixAchat`); 0 when absent.
    double purchasePrice() const;
    // The stock held (`quant`), real: a product sold by the half unit holds 1.5.
    double quantity() const;

    // Written with every product and never read back.
    QString codeFixe() const { return QStringLiteral("01"); }
    // The dish-of-the-day mark counts only on the day it was set.
    bool isPlatDuJourOn(const QDate &today = Clock::today()) const;
    // Absent or empty point of sale: the product belongs to every one.
    bool belongsToPointDeVente(const QString &pointDeVenteId) const;
};

class AllProductAdapter : public TableAdapter<AllProduct>
{
public:
    AllProductAdapter();
};
