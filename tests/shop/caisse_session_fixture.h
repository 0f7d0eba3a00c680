/*
 * Declares the seeding helpers that session tests inherit: they fill the boxes with register
 * records, sales, users and sale items before a rule or a screen reads them. A test states only
 * the values it is about, and the defaults make the rest a plain cash sale of type 1 by tok-shop
 * that names no register.
 */
#pragma once

#include "shop_fixture.h"

#include "models/boxes.h"

#include <QString>
#include <memory>

// Seeding of register records and sales for the session screens.
class CaisseSessionFixture : public ShopFixture
{
protected:
    // Dates and amounts are text, so a test can also give values that do not parse, such as "plus
    // tard". This form reaches modesPaiement and client, which the positional addVente has no
    // parameter for.
    struct Sale {
        QString vid;
        QString date;
        QString montant;
        QString type = QStringLiteral("1");
        QString mode = QStringLiteral("cash");
        QString auteur = QStringLiteral("tok-shop");
        QString caisseId;
        QString recu;
        QString cpar;
        QString mtc;
        QString modesPaiement;
        QString motif;
        QString client = QStringLiteral("s");
    };

    // The tests pass etat "1" for an opening and "0" for a closing. They also compare the returned
    // pointer with the records read back from the box, so it has to be the stored record itself.
    static std::shared_ptr<AllCaisse> addCaisse(const QString &cid, const QString &etat, const QString &datec,
                                                const QString &auteur = QStringLiteral("tok-shop"),
                                                const QString &fond = QStringLiteral("0"),
                                                const QString &cash = QStringLiteral("0"),
                                                const QString &pointDeVente = QString());
    static std::shared_ptr<AllVente> addVente(const Sale &sale);
    static std::shared_ptr<AllVente> addVente(const QString &vid, const QString &date, const QString &montant,
                                              const QString &type = QStringLiteral("1"),
                                              const QString &mode = QStringLiteral("cash"),
                                              const QString &auteur = QStringLiteral("tok-shop"),
                                              const QString &caisseId = {}, const QString &recu = {},
                                              const QString &cpar = {}, const QString &mtc = {},
                                              const QString &motif = {});
    static void addUser(const QString &uid, const QString &nom, const QString &token = QString());
    static void addItem(const QString &vid, const QString &pid, const QString &quant, const QString &prix);
};
