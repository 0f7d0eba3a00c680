#pragma once

#include "models/organisation_records.h"
#include "models/people_records.h"

#include <QList>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>

// Which points of sale and laboratories the signed-in user may work at,
// read from the member's rights wherever the device holds them: the
// preference "user_droits", the user's own record and the box "user_droits".
// Every call reads the preferences and boxes again. Id, token and uid
// comparisons are exact.
namespace HomeAuthorization {

struct DroitsPdvIds {
    bool hasKey = false; // the rights carry "pointDeVenteIds"
    QSet<QString> ids;
    bool roleLabo = false;
};

// Throws-free: nullopt when the text is not JSON or not an object.
std::optional<DroitsPdvIds> pdvIdsFromDroitsJson(const QString &text);

bool userMatchesSession(const AllUser &user, const std::optional<QString> &token, const std::optional<QString> &uid,
                        const std::optional<QString> &userId);
std::shared_ptr<AllUser> findSessionUser(const std::optional<QString> &token, const std::optional<QString> &uid,
                                         const std::optional<QString> &userId);

// The active points of sale the user may open a register on, in box order.
QList<std::shared_ptr<PointDeVente>> getAuthorizedPointDeVentes();

struct AuthorizedLaboratoire {
    std::shared_ptr<Laboratoire> labo;
    QList<std::shared_ptr<PointDeVente>> pdvs; // its active points of sale
};
QList<AuthorizedLaboratoire> getAuthorizedLaboratoires();

// Active or not; nullptr when there is none.
std::shared_ptr<PointDeVente> getPointDeVenteById(const QString &pointDeVenteId);

// Every point of sale whose isActive is true, in box order.
QList<std::shared_ptr<PointDeVente>> activePointDeVentes();

// A JSON list element as text: strings as they are, numbers in decimal form.
QString elementText(const nlohmann::ordered_json &element);

} // namespace HomeAuthorization
