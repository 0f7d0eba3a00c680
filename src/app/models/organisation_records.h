#pragma once

#include "models/record_base.h"

#include <QString>
#include <QStringList>
#include <optional>

// Points of sale, laboratories, agreements, appointments, expense
// categories, supplier payments, notifications.

// An outlet of the shop; stored under its pointDeVenteId.
class PointDeVente : public Record
{
public:
    static constexpr int typeId = 34;
    static constexpr const char *boxName = "points_de_vente";

    std::optional<QString> pointDeVenteId;               // 0, required
    std::optional<QString> name;                         // 1, required
    std::optional<QString> address;                      // 2, may be absent
    std::optional<QString> description;                  // 3, may be absent
    std::optional<bool> isActive;                        // 4, required
    std::optional<QString> createdAt;                    // 5, required
    std::optional<QString> updatedAt;                    // 6, required
    std::optional<QString> manager;                      // 7, may be absent
    std::optional<QString> phone;                        // 8, may be absent
    std::optional<QString> email;                        // 9, may be absent
    std::optional<QString> locationId;                   // 10, may be absent
};

class PointDeVenteAdapter : public TableAdapter<PointDeVente>
{
public:
    PointDeVenteAdapter();
};

// A production kitchen or workshop; stored under its lid.
class Laboratoire : public Record
{
public:
    static constexpr int typeId = 35;
    static constexpr const char *boxName = "laboratoires";

    std::optional<QString> lid;                          // 0, required
    std::optional<QString> name;                         // 1, required
    std::optional<QString> description;                  // 2, may be absent
    std::optional<QString> shopId;                       // 3, may be absent
    std::optional<QString> pointDeVenteId;               // 4, may be absent
    QString actif = QStringLiteral("1");                 // 5, required on read
    std::optional<QString> date;                         // 6, required

    // The ids of pointDeVenteId, trimmed, empty pieces dropped.
    QStringList pointDeVenteIds() const;
    bool hasPointDeVente(const QString &pointDeVenteId) const { return pointDeVenteIds().contains(pointDeVenteId); }
};

class LaboratoireAdapter : public TableAdapter<Laboratoire>
{
public:
    LaboratoireAdapter();
};

// An agreement with an organisation, or a payer scheme.
class AllConvention : public Record
{
public:
    static constexpr int typeId = 26;
    static constexpr const char *boxName = "conventions";

    std::optional<QString> convid;                       // 0, required
    std::optional<QString> structure;                    // 1, required
    std::optional<QString> telephone;                    // 2, required
    std::optional<QString> adresse;                      // 3, required
    std::optional<QString> dateconvention;               // 4, required
    std::optional<QString> client;                       // 5, may be absent
    std::optional<QString> auteur;                       // 6, required
    std::optional<QString> notes;                        // 7, may be absent
    std::optional<QString> nomreferent;                  // 8, may be absent
    std::optional<QString> emailreferent;                // 9, may be absent
    std::optional<QString> telephonereferent;            // 10, may be absent
    std::optional<QString> membres;                      // 11, may be absent
    std::optional<QString> type;                         // 12, may be absent
    std::optional<double> prisencharge;                  // 13, may be absent

    // The members of membres; a new list (changing it does not change the record).
    QStringList membresList() const;
    void setMembresList(const QStringList &members) { membres = members.join(QLatin1Char(',')); }
    // Adds the uid unless it is listed; the caller saves the record.
    void addMembre(const QString &uid);
};

class AllConventionAdapter : public TableAdapter<AllConvention>
{
public:
    AllConventionAdapter();
};

// An appointment. Index 8 is not used.
class AllRendezVous : public Record
{
public:
    static constexpr int typeId = 29;
    static constexpr const char *boxName = "rendez_vous";

    std::optional<QString> rdvId;                        // 0, required
    std::optional<QString> date;                         // 1, required
    std::optional<QString> titre;                        // 2, required
    std::optional<QString> description;                  // 3, may be absent
    std::optional<QString> clientId;                     // 4, may be absent
    std::optional<QString> auteur;                       // 5, required
    std::optional<QString> token;                        // 6, may be absent
    std::optional<QString> shopId;                       // 7, required
    std::optional<QString> statut;                       // 9, may be absent
    std::optional<QString> couleur;                      // 10, may be absent
    std::optional<QString> dateCreation;                 // 11, may be absent
    std::optional<QString> dateModification;             // 12, may be absent
};

class AllRendezVousAdapter : public TableAdapter<AllRendezVous>
{
public:
    AllRendezVousAdapter();
};

// A category of expenses.
class DepenseCategory : public Record
{
public:
    static constexpr int typeId = 30;
    static constexpr const char *boxName = "depense_categories";

    std::optional<QString> id;                           // 0, required
    std::optional<QString> name;                         // 1, required
    std::optional<QString> color;                        // 2, may be absent
    std::optional<QString> shopId;                       // 3, may be absent
};

class DepenseCategoryAdapter : public TableAdapter<DepenseCategory>
{
public:
    DepenseCategoryAdapter();
};

// One payment made to a supplier against its debt.
class AllPaiementDetteFournisseur : public Record
{
public:
    static constexpr int typeId = 32;
    static constexpr const char *boxName = "paiement_dette_fournisseurs";

    std::optional<QString> pid;                          // 0, required
    std::optional<QString> date;                         // 1, required
    std::optional<QString> montant;                      // 2, required
    std::optional<QString> fournisseur;                  // 3, required
    std::optional<QString> auteur;                       // 4, required
    QString mode = QStringLiteral("espèce");             // 5, required on read
    std::optional<QString> notes;                        // 6, may be absent
    std::optional<QString> justificatif;                 // 7, may be absent
};

class AllPaiementDetteFournisseurAdapter : public TableAdapter<AllPaiementDetteFournisseur>
{
public:
    AllPaiementDetteFournisseurAdapter();
};

// A notification received by this device.
class AllNotification : public Record
{
public:
    static constexpr int typeId = 15;
    static constexpr const char *boxName = "notifications";

    AllNotification() = default;
    AllNotification(QString id, QString title, QString message, QString date, QString event,
                    std::optional<QString> payload, bool isRead)
        : id(std::move(id)), title(std::move(title)), message(std::move(message)), date(std::move(date)),
          event(std::move(event)), payload(std::move(payload)), isRead(isRead)
    {
    }

    std::optional<QString> id;                           // 0, required
    std::optional<QString> title;                        // 1, required
    std::optional<QString> message;                      // 2, required
    std::optional<QString> date;                         // 3, required
    std::optional<QString> event;                        // 4, required
    std::optional<QString> payload;                      // 5, may be absent
    bool isRead = false;                                 // 6, false when absent on read
};

class AllNotificationAdapter : public TableAdapter<AllNotification>
{
public:
    AllNotificationAdapter();
};
