/*
 * Builds registers, sales, users and sale lines with the fields the tests care about and adds them
 * straight to their boxes. The long addVente overload fills a Sale and hands it to the other one,
 * so a sale is stored in one place. A refused write is reported without stopping the test, and
 * optional fields stay unset when the argument is empty.
 */
#include "caisse_session_fixture.h"

// An etat of "0" makes a closing record and other values an opening. Both kinds of one session are
// added by separate calls with the same cid.
std::shared_ptr<AllCaisse> CaisseSessionFixture::addCaisse(const QString &cid, const QString &etat, const QString &datec,
                                                           const QString &auteur, const QString &fond, const QString &cash,
                                                           const QString &pointDeVente)
{
    auto c = std::make_shared<AllCaisse>();
    c->cid = cid;
    c->etat = etat;
    c->datec = datec;
    c->auteur = auteur;
    c->fond = fond;
    c->cash = cash;
    // Only cash can be chosen by the caller; the remaining totals are zero, so figures shown for
    // other modes must come from the sales.
    c->om = c->wave = c->paypal = c->carte = c->credit = c->depense = QStringLiteral("0");
    c->commentaire = etat == QLatin1String("0") ? QStringLiteral("Clôture []") : QStringLiteral("Ouverture");
    c->vcid = QString();
    if (!pointDeVente.isEmpty())
        c->pointDeVenteId = pointDeVente;
    // The check is non-fatal because this function returns a value, which ASSERT_TRUE does not
    // allow.
    EXPECT_TRUE(Boxes::getCaisses().value().add(c).ok());
    return c;
}

std::shared_ptr<AllVente> CaisseSessionFixture::addVente(const Sale &s)
{
    auto v = std::make_shared<AllVente>();
    v->vid = s.vid;
    v->date = s.date;
    v->montant = s.montant;
    v->type = s.type;
    v->mode = s.mode;
    v->auteur = s.auteur;
    v->recu = s.recu;
    v->cpar = s.cpar;
    v->mtc = s.mtc;
    v->motif = s.motif;
    v->client = s.client;
    v->modes_paiement = s.modesPaiement;
    // An empty id leaves the field unset instead of storing an empty string. Tests rely on this
    // for sales that belong to a session by author and date alone.
    if (!s.caisseId.isEmpty())
        v->caisseId = s.caisseId;
    EXPECT_TRUE(Boxes::getVentes().value().add(v).ok());
    return v;
}

// Shorthand for the common fields. client and modesPaiement cannot be given here and keep the
// defaults of Sale; fill a Sale directly to set them.
std::shared_ptr<AllVente> CaisseSessionFixture::addVente(const QString &vid, const QString &date, const QString &montant,
                                                         const QString &type, const QString &mode, const QString &auteur,
                                                         const QString &caisseId, const QString &recu, const QString &cpar,
                                                         const QString &mtc, const QString &motif)
{
    Sale s;
    s.vid = vid;
    s.date = date;
    s.montant = montant;
    s.type = type;
    s.mode = mode;
    s.auteur = auteur;
    s.caisseId = caisseId;
    s.recu = recu;
    s.cpar = cpar;
    s.mtc = mtc;
    s.motif = motif;
    return addVente(s);
}

void CaisseSessionFixture::addUser(const QString &uid, const QString &nom, const QString &token)
{
    auto u = std::make_shared<AllUser>();
    u->uid = uid;
    u->nom = nom;
    u->telephone = u->avatar = u->email = u->auteur = QString();
    u->role = QStringLiteral("1");
    u->actif = QStringLiteral("1");
    // Without a token the user can be matched by uid only, so the field is left unset.
    if (!token.isEmpty())
        u->token = token;
    EXPECT_TRUE(Boxes::getUsers().value().add(u).ok());
}

void CaisseSessionFixture::addItem(const QString &vid, const QString &pid, const QString &quant, const QString &prix)
{
    auto i = std::make_shared<AllItem>();
    // The line takes the sale's vid as its id too, so lines of one sale share it and the id does
    // not tell them apart.
    i->id = vid;
    i->vid = vid;
    i->nom = QString();
    i->pid = pid;
    i->quant = quant;
    i->prix = prix;
    EXPECT_TRUE(Boxes::getItems().value().add(i).ok());
}
