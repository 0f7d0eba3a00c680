#pragma once

#include "dashboard/dashboard_figures.h"
#include "models/boxes.h"

#include <QString>
#include <memory>

// A sale as the dashboard's tests write it: paid at once unless its type
// says otherwise, with no payer share, customer "c1".
inline std::shared_ptr<AllVente> dashboardSale(const QString &vid, const QString &date, const QString &type,
                                               const QString &montant, const QString &mode = QStringLiteral("cash"),
                                               const QString &auteur = QStringLiteral("tok"))
{
    auto v = std::make_shared<AllVente>();
    v->vid = vid;
    v->date = date;
    v->type = type;
    v->montant = montant;
    v->mode = mode;
    v->auteur = auteur;
    v->recu = QStringLiteral("0");
    v->cpar = QString();
    v->mtc = QString();
    v->motif = QString();
    v->client = QStringLiteral("c1");
    return v;
}

// The shop's manager and one of its sellers, as the dashboard's tests sign in.
inline DashboardIdentity dashboardManager()
{
    DashboardIdentity who;
    who.role = QStringLiteral("4");
    who.token = QStringLiteral("tok");
    who.userId = QStringLiteral("u1");
    who.businessType = QStringLiteral("1");
    return who;
}

inline DashboardIdentity dashboardSeller()
{
    DashboardIdentity who = dashboardManager();
    who.role = QStringLiteral("3");
    return who;
}
