// One fill and one comparison per record class, written from the field
// tables independently of the adapters under test.
#include "record_round_trip_fixture.h"

namespace recordtest {

// The texts end in é followed by the field's index, as in "prix é3", which is the mark
// expectPairsCarryTheirIndex looks for. Indexes 0 to 9 are set under both fillings. The later ones
// are set only under Everything and otherwise keep what the constructor gave them, so the other
// filling tests how untouched fields survive storage.
void fill(AllProduct &r, [[maybe_unused]] Filling filling)
{
    // The é is one QChar but two bytes in UTF-8. A length counted in characters where bytes are
    // meant, or a decode as Latin-1, would change the text and fail the comparison.
    r.pid = QStringLiteral("pid é0");
    r.nom = QStringLiteral("nom é1");
    r.upcean = QStringLiteral("upcean é2");
    // Prices and quantities in this class are strings, and this one does not parse as a number, so
    // it survives only if the text is stored as it stands.
    r.prix = QStringLiteral("prix é3");
    r.image = QStringLiteral("image é4");
    r.shopid = QStringLiteral("shopid é5");
    r.quant = QStringLiteral("quant é6");
    r.tpd = QStringLiteral("tpd é7");
    r.typec = QStringLiteral("typec é8");
    r.auteur = QStringLiteral("auteur é9");
    // The numbering jumps from 9 to 11 because index 10 belongs to codeFixe(), a fixed value that
    // has no member to assign. The 34 fields set here and that one make up the 35 pairs the case
    // table expects.
    if (filling == Filling::Everything)
        r.reference = QStringLiteral("reference é11");
    if (filling == Filling::Everything)
        r.description = QStringLiteral("description é12");
    if (filling == Filling::Everything)
        r.categorie = QStringLiteral("categorie é13");
    if (filling == Filling::Everything)
        r.fournisseur = QStringLiteral("fournisseur é14");
    if (filling == Filling::Everything)
        r.prixAchat = QStringLiteral("prixAchat é15");
    if (filling == Filling::Everything)
        r.unite = QStringLiteral("unite é16");
    if (filling == Filling::Everything)
        r.seuilMin = QStringLiteral("seuilMin é17");
    if (filling == Filling::Everything)
        r.seuilMax = QStringLiteral("seuilMax é18");
    if (filling == Filling::Everything)
        r.marque = QStringLiteral("marque é19");
    if (filling == Filling::Everything)
        r.modele = QStringLiteral("modele é20");
    if (filling == Filling::Everything)
        r.notes = QStringLiteral("notes é21");
    if (filling == Filling::Everything)
        r.tva = QStringLiteral("tva é22");
    if (filling == Filling::Everything)
        r.codeFournisseur = QStringLiteral("codeFournisseur é23");
    if (filling == Filling::Everything)
        r.emplacement = QStringLiteral("emplacement é24");
    if (filling == Filling::Everything)
        r.dateCreation = QStringLiteral("dateCreation é25");
    // A boolean has no room for an index, so the flags are checked by value in expectSame and pass
    // through the default branch of expectPairsCarryTheirIndex.
    if (filling == Filling::Everything)
        r.isActive = false;
    if (filling == Filling::Everything)
        r.expiration = QStringLiteral("expiration é27");
    if (filling == Filling::Everything)
        r.dateModification = QStringLiteral("dateModification é28");
    // Three flags follow one another at indexes 29 to 31, all set to true, while isActive at 26 is
    // set to false, so both boolean values pass through storage in this record.
    if (filling == Filling::Everything)
        r.vendParDemiUnite = true;
    if (filling == Filling::Everything)
        r.tevostore = true;
    if (filling == Filling::Everything)
        r.platDuJour = true;
    if (filling == Filling::Everything)
        r.pointDeVenteId = QStringLiteral("pointDeVenteId é32");
    if (filling == Filling::Everything)
        r.platDuJourDate = QStringLiteral("platDuJourDate é33");
    // This is the highest index of the class. A new field needs its own line here, one in
    // expectSame with the same index, and a higher pair count in roundTripCases.
    if (filling == Filling::Everything)
        r.sousCategorie = QStringLiteral("sousCategorie é34");
}

// The caller passes the filled original first and the record read from disk second. EXPECT_EQ does
// not stop at a mismatch, so one run lists every field that differs.
void expectSame(const AllProduct &a, const AllProduct &b)
{
    // The message adds the class and the index to the failure, which leads straight to the adapter
    // entry involved. The index is plain text that nothing checks, so it has to be kept in step
    // with fill by hand.
    EXPECT_EQ(a.pid, b.pid) << "AllProduct.pid (index 0)";
    EXPECT_EQ(a.nom, b.nom) << "AllProduct.nom (index 1)";
    EXPECT_EQ(a.upcean, b.upcean) << "AllProduct.upcean (index 2)";
    EXPECT_EQ(a.prix, b.prix) << "AllProduct.prix (index 3)";
    EXPECT_EQ(a.image, b.image) << "AllProduct.image (index 4)";
    EXPECT_EQ(a.shopid, b.shopid) << "AllProduct.shopid (index 5)";
    EXPECT_EQ(a.quant, b.quant) << "AllProduct.quant (index 6)";
    EXPECT_EQ(a.tpd, b.tpd) << "AllProduct.tpd (index 7)";
    EXPECT_EQ(a.typec, b.typec) << "AllProduct.typec (index 8)";
    EXPECT_EQ(a.auteur, b.auteur) << "AllProduct.auteur (index 9)";
    // Only the record read back is asked, against a literal, since there is no filled value to
    // compare with. The same "01" is let through by expectPairsCarryTheirIndex, so a change to
    // this constant has to be made in both places.
    EXPECT_EQ(b.codeFixe(), QStringLiteral("01"));
    // From here on the comparison also runs on fields that fill left alone when the filling is not
    // Everything. Both sides must then agree on the constructed value, so a default that changes
    // on the way through storage is reported.
    EXPECT_EQ(a.reference, b.reference) << "AllProduct.reference (index 11)";
    EXPECT_EQ(a.description, b.description) << "AllProduct.description (index 12)";
    EXPECT_EQ(a.categorie, b.categorie) << "AllProduct.categorie (index 13)";
    EXPECT_EQ(a.fournisseur, b.fournisseur) << "AllProduct.fournisseur (index 14)";
    EXPECT_EQ(a.prixAchat, b.prixAchat) << "AllProduct.prixAchat (index 15)";
    EXPECT_EQ(a.unite, b.unite) << "AllProduct.unite (index 16)";
    EXPECT_EQ(a.seuilMin, b.seuilMin) << "AllProduct.seuilMin (index 17)";
    EXPECT_EQ(a.seuilMax, b.seuilMax) << "AllProduct.seuilMax (index 18)";
    EXPECT_EQ(a.marque, b.marque) << "AllProduct.marque (index 19)";
    EXPECT_EQ(a.modele, b.modele) << "AllProduct.modele (index 20)";
    EXPECT_EQ(a.notes, b.notes) << "AllProduct.notes (index 21)";
    EXPECT_EQ(a.tva, b.tva) << "AllProduct.tva (index 22)";
    EXPECT_EQ(a.codeFournisseur, b.codeFournisseur) << "AllProduct.codeFournisseur (index 23)";
    EXPECT_EQ(a.emplacement, b.emplacement) << "AllProduct.emplacement (index 24)";
    EXPECT_EQ(a.dateCreation, b.dateCreation) << "AllProduct.dateCreation (index 25)";
    EXPECT_EQ(a.isActive, b.isActive) << "AllProduct.isActive (index 26)";
    EXPECT_EQ(a.expiration, b.expiration) << "AllProduct.expiration (index 27)";
    EXPECT_EQ(a.dateModification, b.dateModification) << "AllProduct.dateModification (index 28)";
    EXPECT_EQ(a.vendParDemiUnite, b.vendParDemiUnite) << "AllProduct.vendParDemiUnite (index 29)";
    EXPECT_EQ(a.tevostore, b.tevostore) << "AllProduct.tevostore (index 30)";
    EXPECT_EQ(a.platDuJour, b.platDuJour) << "AllProduct.platDuJour (index 31)";
    EXPECT_EQ(a.pointDeVenteId, b.pointDeVenteId) << "AllProduct.pointDeVenteId (index 32)";
    EXPECT_EQ(a.platDuJourDate, b.platDuJourDate) << "AllProduct.platDuJourDate (index 33)";
    EXPECT_EQ(a.sousCategorie, b.sousCategorie) << "AllProduct.sousCategorie (index 34)";
}

// Eight of the nine fields are set under both fillings; only expiration, at index 8, depends on
// the argument. The record still has to be written with nine pairs when expiration is left alone.
void fill(AllStock &r, [[maybe_unused]] Filling filling)
{
    r.sid = QStringLiteral("sid é0");
    r.productkey = QStringLiteral("productkey é1");
    r.achat = QStringLiteral("achat é2");
    r.quant = QStringLiteral("quant é3");
    r.provider = QStringLiteral("provider é4");
    // The date is a string here, and "date é5" is no valid date, so any conversion to a date type
    // on the way to disk or back would lose it.
    r.date = QStringLiteral("date é5");
    r.auteur = QStringLiteral("auteur é6");
    r.vente = QStringLiteral("vente é7");
    if (filling == Filling::Everything)
        r.expiration = QStringLiteral("expiration é8");
}

// With a partial filling, the last line compares an expiration nobody assigned, which checks that
// the untouched value comes back unchanged.
void expectSame(const AllStock &a, const AllStock &b)
{
    EXPECT_EQ(a.sid, b.sid) << "AllStock.sid (index 0)";
    EXPECT_EQ(a.productkey, b.productkey) << "AllStock.productkey (index 1)";
    EXPECT_EQ(a.achat, b.achat) << "AllStock.achat (index 2)";
    EXPECT_EQ(a.quant, b.quant) << "AllStock.quant (index 3)";
    EXPECT_EQ(a.provider, b.provider) << "AllStock.provider (index 4)";
    EXPECT_EQ(a.date, b.date) << "AllStock.date (index 5)";
    EXPECT_EQ(a.auteur, b.auteur) << "AllStock.auteur (index 6)";
    EXPECT_EQ(a.vente, b.vente) << "AllStock.vente (index 7)";
    EXPECT_EQ(a.expiration, b.expiration) << "AllStock.expiration (index 8)";
}

// Indexes 0 to 7 are set under both fillings and 8 to 15 only under Everything, an even split of
// the 16 pairs.
void fill(AllUser &r, [[maybe_unused]] Filling filling)
{
    r.uid = QStringLiteral("uid é0");
    r.nom = QStringLiteral("nom é1");
    r.avatar = QStringLiteral("avatar é2");
    r.telephone = QStringLiteral("telephone é3");
    r.email = QStringLiteral("email é4");
    r.role = QStringLiteral("role é5");
    r.auteur = QStringLiteral("auteur é6");
    // The active state is a text in this class, unlike the boolean isActive of AllProduct, so it
    // can carry its index like the other strings.
    r.actif = QStringLiteral("actif é7");
    if (filling == Filling::Everything)
        r.token = QStringLiteral("token é8");
    if (filling == Filling::Everything)
        r.convention = QStringLiteral("convention é9");
    if (filling == Filling::Everything)
        r.matricule = QStringLiteral("matricule é10");
    if (filling == Filling::Everything)
        r.genre = QStringLiteral("genre é11");
    if (filling == Filling::Everything)
        r.dateNaissance = QStringLiteral("dateNaissance é12");
    if (filling == Filling::Everything)
        r.droits = QStringLiteral("droits é13");
    if (filling == Filling::Everything)
        r.remise = QStringLiteral("remise é14");
    // The plural name still takes a single text, not a list. It therefore carries the suffix "é15"
    // and is checked by index like the other texts.
    if (filling == Filling::Everything)
        r.pointDeVenteIds = QStringLiteral("pointDeVenteIds é15");
}

// The field order differs from AllConfig, which shares several names with this class: nom is index
// 1 here and 5 there, telephone 3 here and 4 there. Lines should not be copied between the two
// without renumbering.
void expectSame(const AllUser &a, const AllUser &b)
{
    EXPECT_EQ(a.uid, b.uid) << "AllUser.uid (index 0)";
    EXPECT_EQ(a.nom, b.nom) << "AllUser.nom (index 1)";
    EXPECT_EQ(a.avatar, b.avatar) << "AllUser.avatar (index 2)";
    EXPECT_EQ(a.telephone, b.telephone) << "AllUser.telephone (index 3)";
    EXPECT_EQ(a.email, b.email) << "AllUser.email (index 4)";
    EXPECT_EQ(a.role, b.role) << "AllUser.role (index 5)";
    EXPECT_EQ(a.auteur, b.auteur) << "AllUser.auteur (index 6)";
    EXPECT_EQ(a.actif, b.actif) << "AllUser.actif (index 7)";
    EXPECT_EQ(a.token, b.token) << "AllUser.token (index 8)";
    EXPECT_EQ(a.convention, b.convention) << "AllUser.convention (index 9)";
    EXPECT_EQ(a.matricule, b.matricule) << "AllUser.matricule (index 10)";
    EXPECT_EQ(a.genre, b.genre) << "AllUser.genre (index 11)";
    EXPECT_EQ(a.dateNaissance, b.dateNaissance) << "AllUser.dateNaissance (index 12)";
    EXPECT_EQ(a.droits, b.droits) << "AllUser.droits (index 13)";
    EXPECT_EQ(a.remise, b.remise) << "AllUser.remise (index 14)";
    EXPECT_EQ(a.pointDeVenteIds, b.pointDeVenteIds) << "AllUser.pointDeVenteIds (index 15)";
}

// The fields set under both fillings are not one unbroken run here: 0 to 9 and then motif at index
// 11. With the partial filling the gap at 10 must still be written as a pair, or the count would
// fall below the expected 31.
void fill(AllVente &r, [[maybe_unused]] Filling filling)
{
    r.vid = QStringLiteral("vid é0");
    r.date = QStringLiteral("date é1");
    r.montant = QStringLiteral("montant é2");
    r.client = QStringLiteral("client é3");
    r.type = QStringLiteral("type é4");
    r.recu = QStringLiteral("recu é5");
    r.auteur = QStringLiteral("auteur é6");
    r.mode = QStringLiteral("mode é7");
    r.cpar = QStringLiteral("cpar é8");
    r.mtc = QStringLiteral("mtc é9");
    // This switch is a text, not a boolean, so it takes the indexed form. Its partner fields
    // tva_rate and tva_amount follow at 12 and 13, with motif in between.
    if (filling == Filling::Everything)
        r.tva_enabled = QStringLiteral("tva_enabled é10");
    // Set without a condition although its neighbours at 10 and 12 have one. Adding the condition
    // here would leave motif untested in the partial filling.
    r.motif = QStringLiteral("motif é11");
    if (filling == Filling::Everything)
        r.tva_rate = QStringLiteral("tva_rate é12");
    if (filling == Filling::Everything)
        r.tva_amount = QStringLiteral("tva_amount é13");
    if (filling == Filling::Everything)
        r.subtotal = QStringLiteral("subtotal é14");
    // The one boolean among this record's fields. In AllFacture the member of the same name is a
    // text, so the two lines are not interchangeable.
    if (filling == Filling::Everything)
        r.convention = true;
    if (filling == Filling::Everything)
        r.retour = QStringLiteral("retour é16");
    if (filling == Filling::Everything)
        r.retour_id = QStringLiteral("retour_id é17");
    // retour_id and retour_ids differ by one letter and sit at 17 and 18. Their texts differ both
    // in name and in suffix, so a swap between them shows in either check.
    if (filling == Filling::Everything)
        r.retour_ids = QStringLiteral("retour_ids é18");
    if (filling == Filling::Everything)
        r.annulation = QStringLiteral("annulation é19");
    if (filling == Filling::Everything)
        r.debut_echeance = QStringLiteral("debut_echeance é20");
    if (filling == Filling::Everything)
        r.fin_echeance = QStringLiteral("fin_echeance é21");
    if (filling == Filling::Everything)
        r.url_paiement = QStringLiteral("url_paiement é22");
    if (filling == Filling::Everything)
        r.justificatif = QStringLiteral("justificatif é23");
    if (filling == Filling::Everything)
        r.auteurs = QStringLiteral("auteurs é24");
    // Like auteurs just before it, this takes one text rather than a collection, so the value
    // travels as a plain string.
    if (filling == Filling::Everything)
        r.modes_paiement = QStringLiteral("modes_paiement é25");
    if (filling == Filling::Everything)
        r.categoryId = QStringLiteral("categoryId é26");
    if (filling == Filling::Everything)
        r.pointDeVenteId = QStringLiteral("pointDeVenteId é27");
    if (filling == Filling::Everything)
        r.caisseId = QStringLiteral("caisseId é28");
    if (filling == Filling::Everything)
        r.tableId = QStringLiteral("tableId é29");
    if (filling == Filling::Everything)
        r.labo = QStringLiteral("labo é30");
}

// The indexes in the messages follow storage order, which is why motif at 11 stands between
// tva_enabled at 10 and tva_rate at 12 instead of beside the other unconditional fields.
void expectSame(const AllVente &a, const AllVente &b)
{
    EXPECT_EQ(a.vid, b.vid) << "AllVente.vid (index 0)";
    EXPECT_EQ(a.date, b.date) << "AllVente.date (index 1)";
    EXPECT_EQ(a.montant, b.montant) << "AllVente.montant (index 2)";
    EXPECT_EQ(a.client, b.client) << "AllVente.client (index 3)";
    EXPECT_EQ(a.type, b.type) << "AllVente.type (index 4)";
    EXPECT_EQ(a.recu, b.recu) << "AllVente.recu (index 5)";
    EXPECT_EQ(a.auteur, b.auteur) << "AllVente.auteur (index 6)";
    EXPECT_EQ(a.mode, b.mode) << "AllVente.mode (index 7)";
    EXPECT_EQ(a.cpar, b.cpar) << "AllVente.cpar (index 8)";
    EXPECT_EQ(a.mtc, b.mtc) << "AllVente.mtc (index 9)";
    EXPECT_EQ(a.tva_enabled, b.tva_enabled) << "AllVente.tva_enabled (index 10)";
    EXPECT_EQ(a.motif, b.motif) << "AllVente.motif (index 11)";
    EXPECT_EQ(a.tva_rate, b.tva_rate) << "AllVente.tva_rate (index 12)";
    EXPECT_EQ(a.tva_amount, b.tva_amount) << "AllVente.tva_amount (index 13)";
    EXPECT_EQ(a.subtotal, b.subtotal) << "AllVente.subtotal (index 14)";
    EXPECT_EQ(a.convention, b.convention) << "AllVente.convention (index 15)";
    EXPECT_EQ(a.retour, b.retour) << "AllVente.retour (index 16)";
    EXPECT_EQ(a.retour_id, b.retour_id) << "AllVente.retour_id (index 17)";
    EXPECT_EQ(a.retour_ids, b.retour_ids) << "AllVente.retour_ids (index 18)";
    EXPECT_EQ(a.annulation, b.annulation) << "AllVente.annulation (index 19)";
    EXPECT_EQ(a.debut_echeance, b.debut_echeance) << "AllVente.debut_echeance (index 20)";
    EXPECT_EQ(a.fin_echeance, b.fin_echeance) << "AllVente.fin_echeance (index 21)";
    EXPECT_EQ(a.url_paiement, b.url_paiement) << "AllVente.url_paiement (index 22)";
    EXPECT_EQ(a.justificatif, b.justificatif) << "AllVente.justificatif (index 23)";
    EXPECT_EQ(a.auteurs, b.auteurs) << "AllVente.auteurs (index 24)";
    EXPECT_EQ(a.modes_paiement, b.modes_paiement) << "AllVente.modes_paiement (index 25)";
    EXPECT_EQ(a.categoryId, b.categoryId) << "AllVente.categoryId (index 26)";
    EXPECT_EQ(a.pointDeVenteId, b.pointDeVenteId) << "AllVente.pointDeVenteId (index 27)";
    EXPECT_EQ(a.caisseId, b.caisseId) << "AllVente.caisseId (index 28)";
    EXPECT_EQ(a.tableId, b.tableId) << "AllVente.tableId (index 29)";
    EXPECT_EQ(a.labo, b.labo) << "AllVente.labo (index 30)";
}

// No field of this class depends on the filling, so both fillings produce the same record. The
// parameter stays so that storeAndReadBack can call fill the same way for each type, and
// maybe_unused keeps the compiler from warning about it.
void fill(AllItem &r, [[maybe_unused]] Filling filling)
{
    r.id = QStringLiteral("id é0");
    r.vid = QStringLiteral("vid é1");
    // Here nom comes before pid, at 2 and 3. AllRetourItem has pid at 3 and nom at 4, so the order
    // cannot be carried over from one line-item class to the other.
    r.nom = QStringLiteral("nom é2");
    r.pid = QStringLiteral("pid é3");
    r.quant = QStringLiteral("quant é4");
    r.prix = QStringLiteral("prix é5");
}

// All six comparisons have an assigned value on the left, whichever filling is in use, so default
// values play no part for this class.
void expectSame(const AllItem &a, const AllItem &b)
{
    EXPECT_EQ(a.id, b.id) << "AllItem.id (index 0)";
    EXPECT_EQ(a.vid, b.vid) << "AllItem.vid (index 1)";
    EXPECT_EQ(a.nom, b.nom) << "AllItem.nom (index 2)";
    EXPECT_EQ(a.pid, b.pid) << "AllItem.pid (index 3)";
    EXPECT_EQ(a.quant, b.quant) << "AllItem.quant (index 4)";
    EXPECT_EQ(a.prix, b.prix) << "AllItem.prix (index 5)";
}

// Six fields are set under both fillings and reserve, the last of the seven pairs, only under
// Everything.
void fill(AllReglement &r, [[maybe_unused]] Filling filling)
{
    r.rid = QStringLiteral("rid é0");
    r.date = QStringLiteral("date é1");
    // The amount is text in this class too. A reader that turned it into a number would have
    // nothing to parse in "montant é2".
    r.montant = QStringLiteral("montant é2");
    r.client = QStringLiteral("client é3");
    r.auteur = QStringLiteral("auteur é4");
    r.regled = QStringLiteral("regled é5");
    if (filling == Filling::Everything)
        r.reserve = QStringLiteral("reserve é6");
}

// The reserve line is the one whose meaning changes with the filling: it compares "reserve é6"
// under Everything and the constructed value otherwise.
void expectSame(const AllReglement &a, const AllReglement &b)
{
    EXPECT_EQ(a.rid, b.rid) << "AllReglement.rid (index 0)";
    EXPECT_EQ(a.date, b.date) << "AllReglement.date (index 1)";
    EXPECT_EQ(a.montant, b.montant) << "AllReglement.montant (index 2)";
    EXPECT_EQ(a.client, b.client) << "AllReglement.client (index 3)";
    EXPECT_EQ(a.auteur, b.auteur) << "AllReglement.auteur (index 4)";
    EXPECT_EQ(a.regled, b.regled) << "AllReglement.regled (index 5)";
    EXPECT_EQ(a.reserve, b.reserve) << "AllReglement.reserve (index 6)";
}

// The filling changes nothing here. What sets this class apart is data, which holds a nested
// structure instead of a text, so it exercises the writer and reader on lists and maps inside a
// record.
void fill(AllUpdate &r, [[maybe_unused]] Filling filling)
{
    r.upid = QStringLiteral("upid é0");
    r.table = QStringLiteral("table é1");
    r.keyp = QStringLiteral("keyp é2");
    // One list holds one map whose values are a text, a 64-bit integer, a null, a real and a
    // boolean. The text "17" must not come back as the number 17, and the note entry must stay in
    // the map with its null instead of being dropped.
    r.data = StoreList{StoreValue(StoreMap{{StoreValue("vid"), StoreValue("17")}, {StoreValue("montant"), StoreValue(qint64(1500))}, {StoreValue("note"), StoreValue()}, {StoreValue("taux"), StoreValue(0.18)}, {StoreValue("ok"), StoreValue(true)}})};
    r.auteur = QStringLiteral("auteur é4");
    r.action = QStringLiteral("action é5");
}

// The nested data is compared in one step through the equality of its container type, so a failure
// names the field but not the inner entry that differs.
void expectSame(const AllUpdate &a, const AllUpdate &b)
{
    EXPECT_EQ(a.upid, b.upid) << "AllUpdate.upid (index 0)";
    EXPECT_EQ(a.table, b.table) << "AllUpdate.table (index 1)";
    EXPECT_EQ(a.keyp, b.keyp) << "AllUpdate.keyp (index 2)";
    // This is the real check on data. It has no "é3" suffix, and expectPairsCarryTheirIndex
    // receives it as a single list value, which its default branch accepts without looking inside;
    // the null within it is therefore not counted as an empty field.
    EXPECT_EQ(a.data, b.data) << "AllUpdate.data (index 3)";
    EXPECT_EQ(a.auteur, b.auteur) << "AllUpdate.auteur (index 4)";
    EXPECT_EQ(a.action, b.action) << "AllUpdate.action (index 5)";
}

// Two texts, both set under either filling, make this one of the smallest records: its written
// form holds the pair count 2 and then indexes 0 and 1.
void fill(AllIndate &r, [[maybe_unused]] Filling filling)
{
    r.upid = QStringLiteral("upid é0");
    r.inid = QStringLiteral("inid é1");
}

// upid is also the first field of AllUpdate. The class name in the message is what tells the two
// apart in a test log.
void expectSame(const AllIndate &a, const AllIndate &b)
{
    EXPECT_EQ(a.upid, b.upid) << "AllIndate.upid (index 0)";
    EXPECT_EQ(a.inid, b.inid) << "AllIndate.inid (index 1)";
}

// All seven fields are set regardless of the filling, so the second run repeats the first with the
// same values.
void fill(AllConfig &r, [[maybe_unused]] Filling filling)
{
    r.cid = QStringLiteral("cid é0");
    r.uid = QStringLiteral("uid é1");
    r.role = QStringLiteral("role é2");
    // The value is a made-up text like the others. It must come back exactly, which holds only
    // while the field is stored without being transformed.
    r.pass = QStringLiteral("pass é3");
    r.telephone = QStringLiteral("telephone é4");
    r.nom = QStringLiteral("nom é5");
    r.avatar = QStringLiteral("avatar é6");
}

// The numbering follows this class's own layout: uid is index 1 after cid, whereas in AllUser it
// is index 0.
void expectSame(const AllConfig &a, const AllConfig &b)
{
    EXPECT_EQ(a.cid, b.cid) << "AllConfig.cid (index 0)";
    EXPECT_EQ(a.uid, b.uid) << "AllConfig.uid (index 1)";
    EXPECT_EQ(a.role, b.role) << "AllConfig.role (index 2)";
    EXPECT_EQ(a.pass, b.pass) << "AllConfig.pass (index 3)";
    EXPECT_EQ(a.telephone, b.telephone) << "AllConfig.telephone (index 4)";
    EXPECT_EQ(a.nom, b.nom) << "AllConfig.nom (index 5)";
    EXPECT_EQ(a.avatar, b.avatar) << "AllConfig.avatar (index 6)";
}

// Indexes 0 to 7 are set under both fillings, and groupe at 8 completes the nine pairs under
// Everything.
void fill(AllInventory &r, [[maybe_unused]] Filling filling)
{
    r.invid = QStringLiteral("invid é0");
    r.productId = QStringLiteral("productId é1");
    // The three names that follow differ only in their last letter and sit at 2, 3 and 4. Because
    // each text repeats its own member name, exchanging two of them in the adapter cannot go
    // unnoticed.
    r.qtt = QStringLiteral("qtt é2");
    r.qtr = QStringLiteral("qtr é3");
    r.qte = QStringLiteral("qte é4");
    r.ecr = QStringLiteral("ecr é5");
    r.date = QStringLiteral("date é6");
    r.auteur = QStringLiteral("auteur é7");
    if (filling == Filling::Everything)
        r.groupe = QStringLiteral("groupe é8");
}

// A swap of qtt and qtr in the reader alone would show here as two failures, with "qtr é3" where
// "qtt é2" was expected and the reverse.
void expectSame(const AllInventory &a, const AllInventory &b)
{
    EXPECT_EQ(a.invid, b.invid) << "AllInventory.invid (index 0)";
    EXPECT_EQ(a.productId, b.productId) << "AllInventory.productId (index 1)";
    EXPECT_EQ(a.qtt, b.qtt) << "AllInventory.qtt (index 2)";
    EXPECT_EQ(a.qtr, b.qtr) << "AllInventory.qtr (index 3)";
    EXPECT_EQ(a.qte, b.qte) << "AllInventory.qte (index 4)";
    EXPECT_EQ(a.ecr, b.ecr) << "AllInventory.ecr (index 5)";
    EXPECT_EQ(a.date, b.date) << "AllInventory.date (index 6)";
    EXPECT_EQ(a.auteur, b.auteur) << "AllInventory.auteur (index 7)";
    EXPECT_EQ(a.groupe, b.groupe) << "AllInventory.groupe (index 8)";
}

// None of the six fields is conditional, so the argument has no effect on the result.
void fill(AllAbime &r, [[maybe_unused]] Filling filling)
{
    r.aid = QStringLiteral("aid é0");
    r.productId = QStringLiteral("productId é1");
    // qtt has index 2 here as it does in AllInventory, but the fields after it differ: index 3 is
    // details in this class and qtr in the other.
    r.qtt = QStringLiteral("qtt é2");
    r.details = QStringLiteral("details é3");
    r.date = QStringLiteral("date é4");
    r.auteur = QStringLiteral("auteur é5");
}

// Because each left-hand value is assigned by fill, a field that the adapter forgets to read is
// reported here under both fillings.
void expectSame(const AllAbime &a, const AllAbime &b)
{
    EXPECT_EQ(a.aid, b.aid) << "AllAbime.aid (index 0)";
    EXPECT_EQ(a.productId, b.productId) << "AllAbime.productId (index 1)";
    EXPECT_EQ(a.qtt, b.qtt) << "AllAbime.qtt (index 2)";
    EXPECT_EQ(a.details, b.details) << "AllAbime.details (index 3)";
    EXPECT_EQ(a.date, b.date) << "AllAbime.date (index 4)";
    EXPECT_EQ(a.auteur, b.auteur) << "AllAbime.auteur (index 5)";
}

// The first four fields are set under both fillings. The last two, at 4 and 5, are set under
// Everything and otherwise must still be written to reach six pairs.
void fill(AllTabale &r, [[maybe_unused]] Filling filling)
{
    r.tabid = QStringLiteral("tabid é0");
    r.nbc = QStringLiteral("nbc é1");
    r.date = QStringLiteral("date é2");
    r.auteur = QStringLiteral("auteur é3");
    if (filling == Filling::Everything)
        r.pointDeVenteId = QStringLiteral("pointDeVenteId é4");
    // numero is a text, so a value with letters in it is valid and no numeric range applies.
    if (filling == Filling::Everything)
        r.numero = QStringLiteral("numero é5");
}

// tabid is the first field here and the third in AllVentab, so the same member name stands beside
// different index numbers in the two functions.
void expectSame(const AllTabale &a, const AllTabale &b)
{
    EXPECT_EQ(a.tabid, b.tabid) << "AllTabale.tabid (index 0)";
    EXPECT_EQ(a.nbc, b.nbc) << "AllTabale.nbc (index 1)";
    EXPECT_EQ(a.date, b.date) << "AllTabale.date (index 2)";
    EXPECT_EQ(a.auteur, b.auteur) << "AllTabale.auteur (index 3)";
    EXPECT_EQ(a.pointDeVenteId, b.pointDeVenteId) << "AllTabale.pointDeVenteId (index 4)";
    EXPECT_EQ(a.numero, b.numero) << "AllTabale.numero (index 5)";
}

// Six of the seven fields are set in either case; pointDeVenteId at 6 is the one that depends on
// the filling.
void fill(AllVentab &r, [[maybe_unused]] Filling filling)
{
    r.vtid = QStringLiteral("vtid é0");
    // The name is plural, but the member takes one text, so it is stored and compared as a plain
    // string.
    r.selecteds = QStringLiteral("selecteds é1");
    r.tabid = QStringLiteral("tabid é2");
    r.vid = QStringLiteral("vid é3");
    r.date = QStringLiteral("date é4");
    r.auteur = QStringLiteral("auteur é5");
    if (filling == Filling::Everything)
        r.pointDeVenteId = QStringLiteral("pointDeVenteId é6");
}

// Four of these fields hold identifiers with similar names. The texts start with the member name,
// so "tabid é2" in place of "vid é3" shows at once which pair was mixed up.
void expectSame(const AllVentab &a, const AllVentab &b)
{
    EXPECT_EQ(a.vtid, b.vtid) << "AllVentab.vtid (index 0)";
    EXPECT_EQ(a.selecteds, b.selecteds) << "AllVentab.selecteds (index 1)";
    EXPECT_EQ(a.tabid, b.tabid) << "AllVentab.tabid (index 2)";
    EXPECT_EQ(a.vid, b.vid) << "AllVentab.vid (index 3)";
    EXPECT_EQ(a.date, b.date) << "AllVentab.date (index 4)";
    EXPECT_EQ(a.auteur, b.auteur) << "AllVentab.auteur (index 5)";
    EXPECT_EQ(a.pointDeVenteId, b.pointDeVenteId) << "AllVentab.pointDeVenteId (index 6)";
}

// A two-field record in which auteur directly follows the identifier, at index 1. The filling is
// ignored.
void fill(AllLast &r, [[maybe_unused]] Filling filling)
{
    r.lastid = QStringLiteral("lastid é0");
    r.auteur = QStringLiteral("auteur é1");
}

// Even with two fields both lines matter: reading them in the wrong order leaves the pair count
// and type byte intact, and only the values reveal it.
void expectSame(const AllLast &a, const AllLast &b)
{
    EXPECT_EQ(a.lastid, b.lastid) << "AllLast.lastid (index 0)";
    EXPECT_EQ(a.auteur, b.auteur) << "AllLast.auteur (index 1)";
}

// Five texts are set under both fillings. The payload text and the read flag, at 5 and 6, are
// added under Everything.
void fill(AllNotification &r, [[maybe_unused]] Filling filling)
{
    r.id = QStringLiteral("id é0");
    r.title = QStringLiteral("title é1");
    r.message = QStringLiteral("message é2");
    r.date = QStringLiteral("date é3");
    r.event = QStringLiteral("event é4");
    if (filling == Filling::Everything)
        r.payload = QStringLiteral("payload é5");
    // The flag carries no index, so for index 6 the written bytes are checked only through the
    // pair count, and the value itself through expectSame.
    if (filling == Filling::Everything)
        r.isRead = true;
}

// In the partial filling the last two lines compare an unassigned payload and flag, so they test
// that storing a fresh notification does not alter either.
void expectSame(const AllNotification &a, const AllNotification &b)
{
    EXPECT_EQ(a.id, b.id) << "AllNotification.id (index 0)";
    EXPECT_EQ(a.title, b.title) << "AllNotification.title (index 1)";
    EXPECT_EQ(a.message, b.message) << "AllNotification.message (index 2)";
    EXPECT_EQ(a.date, b.date) << "AllNotification.date (index 3)";
    EXPECT_EQ(a.event, b.event) << "AllNotification.event (index 4)";
    EXPECT_EQ(a.payload, b.payload) << "AllNotification.payload (index 5)";
    EXPECT_EQ(a.isRead, b.isRead) << "AllNotification.isRead (index 6)";
}

// This record mixes texts with real numbers. Indexes 0 to 7 are set under both fillings and 8 to
// 14 only under Everything, which gives 15 pairs in all.
void fill(StockMovement &r, [[maybe_unused]] Filling filling)
{
    r.movementId = QStringLiteral("movementId é0");
    r.productId = QStringLiteral("productId é1");
    r.typeString = QStringLiteral("typeString é2");
    // Reals encode their position as index + 0.25 - 100, so index 3 gives -96.75. The result is
    // negative and has a fraction, so both must survive, and quarters are exact in binary, which
    // is why the later comparison can use plain equality.
    r.quantity = 3.25 - 100.0;
    r.stockBefore = 4.25 - 100.0;
    r.stockAfter = 5.25 - 100.0;
    r.date = QStringLiteral("date é6");
    r.auteur = QStringLiteral("auteur é7");
    if (filling == Filling::Everything)
        r.reason = QStringLiteral("reason é8");
    if (filling == Filling::Everything)
        r.referenceId = QStringLiteral("referenceId é9");
    // Index 10 gives 10.25 - 100 = -89.75, and totalValue below gives -88.75. The two are one
    // apart, so an exchange of neighbouring numbers is visible.
    if (filling == Filling::Everything)
        r.unitPrice = 10.25 - 100.0;
    if (filling == Filling::Everything)
        r.totalValue = 11.25 - 100.0;
    if (filling == Filling::Everything)
        r.notes = QStringLiteral("notes é12");
    // The two location fields end the record at 13 and 14. Their texts differ, so source and
    // destination cannot be exchanged unnoticed.
    if (filling == Filling::Everything)
        r.fromLocationId = QStringLiteral("fromLocationId é13");
    if (filling == Filling::Everything)
        r.toLocationId = QStringLiteral("toLocationId é14");
}

// Texts and reals are compared the same way, with exact equality. No tolerance is needed because a
// double that is written and read back whole keeps its bits.
void expectSame(const StockMovement &a, const StockMovement &b)
{
    EXPECT_EQ(a.movementId, b.movementId) << "StockMovement.movementId (index 0)";
    EXPECT_EQ(a.productId, b.productId) << "StockMovement.productId (index 1)";
    EXPECT_EQ(a.typeString, b.typeString) << "StockMovement.typeString (index 2)";
    // For the values set by fill this compares -96.75 with -96.75. A detour through a narrower
    // integer type would drop the .75 and fail here.
    EXPECT_EQ(a.quantity, b.quantity) << "StockMovement.quantity (index 3)";
    EXPECT_EQ(a.stockBefore, b.stockBefore) << "StockMovement.stockBefore (index 4)";
    EXPECT_EQ(a.stockAfter, b.stockAfter) << "StockMovement.stockAfter (index 5)";
    EXPECT_EQ(a.date, b.date) << "StockMovement.date (index 6)";
    EXPECT_EQ(a.auteur, b.auteur) << "StockMovement.auteur (index 7)";
    EXPECT_EQ(a.reason, b.reason) << "StockMovement.reason (index 8)";
    EXPECT_EQ(a.referenceId, b.referenceId) << "StockMovement.referenceId (index 9)";
    EXPECT_EQ(a.unitPrice, b.unitPrice) << "StockMovement.unitPrice (index 10)";
    EXPECT_EQ(a.totalValue, b.totalValue) << "StockMovement.totalValue (index 11)";
    EXPECT_EQ(a.notes, b.notes) << "StockMovement.notes (index 12)";
    EXPECT_EQ(a.fromLocationId, b.fromLocationId) << "StockMovement.fromLocationId (index 13)";
    EXPECT_EQ(a.toLocationId, b.toLocationId) << "StockMovement.toLocationId (index 14)";
}

// Three fields are set under both fillings and four more under Everything. Integers, booleans and
// texts all occur in this one small record.
void fill(StockAlert &r, [[maybe_unused]] Filling filling)
{
    r.productId = QStringLiteral("productId é0");
    // Integers encode their position as 1000 plus the index, so index 1 becomes 1001 and maxStock
    // at 2 becomes 1002. These values do not fit in one byte, so a field cut down to a byte would
    // also fail.
    r.minStock = qint64(1001);
    r.maxStock = qint64(1002);
    // The two flags get opposite values, false at 3 and true at 4, so they cannot be exchanged
    // without expectSame noticing, even though neither carries an index.
    if (filling == Filling::Everything)
        r.alertEnabled = false;
    if (filling == Filling::Everything)
        r.blockSalesWhenLow = true;
    if (filling == Filling::Everything)
        r.lastAlertDate = QStringLiteral("lastAlertDate é5");
    // The number is 1006 because the field has index 6; the flags and the date between the limits
    // and this counter use up 3, 4 and 5.
    if (filling == Filling::Everything)
        r.alertCount = qint64(1006);
}

// Since the two flags have no index of their own in the written bytes, the lines for indexes 3 and
// 4 are what ties each to the right member.
void expectSame(const StockAlert &a, const StockAlert &b)
{
    EXPECT_EQ(a.productId, b.productId) << "StockAlert.productId (index 0)";
    EXPECT_EQ(a.minStock, b.minStock) << "StockAlert.minStock (index 1)";
    EXPECT_EQ(a.maxStock, b.maxStock) << "StockAlert.maxStock (index 2)";
    EXPECT_EQ(a.alertEnabled, b.alertEnabled) << "StockAlert.alertEnabled (index 3)";
    EXPECT_EQ(a.blockSalesWhenLow, b.blockSalesWhenLow) << "StockAlert.blockSalesWhenLow (index 4)";
    EXPECT_EQ(a.lastAlertDate, b.lastAlertDate) << "StockAlert.lastAlertDate (index 5)";
    EXPECT_EQ(a.alertCount, b.alertCount) << "StockAlert.alertCount (index 6)";
}

// The unconditional fields are spread out: 0 to 2, then 5 to 7. The conditional ones fill 3 and 4
// and the tail from 8 to 10, so a partial record has untouched pairs in the middle as well as at
// the end.
void fill(Location &r, [[maybe_unused]] Filling filling)
{
    r.locationId = QStringLiteral("locationId é0");
    r.name = QStringLiteral("name é1");
    r.type = QStringLiteral("type é2");
    if (filling == Filling::Everything)
        r.address = QStringLiteral("address é3");
    if (filling == Filling::Everything)
        r.description = QStringLiteral("description é4");
    // This flag is set under both fillings, unlike the one in AllProduct, which is assigned only
    // under Everything.
    r.isActive = true;
    r.createdAt = QStringLiteral("createdAt é6");
    r.updatedAt = QStringLiteral("updatedAt é7");
    if (filling == Filling::Everything)
        r.managerName = QStringLiteral("managerName é8");
    if (filling == Filling::Everything)
        r.phone = QStringLiteral("phone é9");
    if (filling == Filling::Everything)
        r.email = QStringLiteral("email é10");
}

// With a partial filling, address and description sit between assigned fields. If the adapter left
// them out and shifted the rest, the lines after them would fail too.
void expectSame(const Location &a, const Location &b)
{
    EXPECT_EQ(a.locationId, b.locationId) << "Location.locationId (index 0)";
    EXPECT_EQ(a.name, b.name) << "Location.name (index 1)";
    EXPECT_EQ(a.type, b.type) << "Location.type (index 2)";
    EXPECT_EQ(a.address, b.address) << "Location.address (index 3)";
    EXPECT_EQ(a.description, b.description) << "Location.description (index 4)";
    EXPECT_EQ(a.isActive, b.isActive) << "Location.isActive (index 5)";
    EXPECT_EQ(a.createdAt, b.createdAt) << "Location.createdAt (index 6)";
    EXPECT_EQ(a.updatedAt, b.updatedAt) << "Location.updatedAt (index 7)";
    EXPECT_EQ(a.managerName, b.managerName) << "Location.managerName (index 8)";
    EXPECT_EQ(a.phone, b.phone) << "Location.phone (index 9)";
    EXPECT_EQ(a.email, b.email) << "Location.email (index 10)";
}

// Five fields are set in either case and notes, at index 5, only under Everything.
void fill(ProductLocationStock &r, [[maybe_unused]] Filling filling)
{
    r.stockId = QStringLiteral("stockId é0");
    r.productId = QStringLiteral("productId é1");
    r.locationId = QStringLiteral("locationId é2");
    // The same value as StockMovement.quantity, -96.75, since both fields have index 3. The number
    // depends on the position alone, not on the class.
    r.quantity = 3.25 - 100.0;
    r.lastUpdated = QStringLiteral("lastUpdated é4");
    if (filling == Filling::Everything)
        r.notes = QStringLiteral("notes é5");
}

// The three leading identifiers are all texts, so their types would not reveal a mix-up; the
// member name inside each value does.
void expectSame(const ProductLocationStock &a, const ProductLocationStock &b)
{
    EXPECT_EQ(a.stockId, b.stockId) << "ProductLocationStock.stockId (index 0)";
    EXPECT_EQ(a.productId, b.productId) << "ProductLocationStock.productId (index 1)";
    EXPECT_EQ(a.locationId, b.locationId) << "ProductLocationStock.locationId (index 2)";
    EXPECT_EQ(a.quantity, b.quantity) << "ProductLocationStock.quantity (index 3)";
    EXPECT_EQ(a.lastUpdated, b.lastUpdated) << "ProductLocationStock.lastUpdated (index 4)";
    EXPECT_EQ(a.notes, b.notes) << "ProductLocationStock.notes (index 5)";
}

// Fourteen fields, 0 to 13, are set under both fillings. The last three are conditional and bring
// the count to 17.
void fill(AllCaisse &r, [[maybe_unused]] Filling filling)
{
    r.cid = QStringLiteral("cid é0");
    r.auteur = QStringLiteral("auteur é1");
    r.datec = QStringLiteral("datec é2");
    // The fields from here to fond are texts although they sit beside one another like a column of
    // figures. Each has its own name and index in its value, so a shift by one position affects
    // every line after it.
    r.cash = QStringLiteral("cash é3");
    r.om = QStringLiteral("om é4");
    r.wave = QStringLiteral("wave é5");
    r.paypal = QStringLiteral("paypal é6");
    r.carte = QStringLiteral("carte é7");
    r.credit = QStringLiteral("credit é8");
    r.depense = QStringLiteral("depense é9");
    r.fond = QStringLiteral("fond é10");
    r.commentaire = QStringLiteral("commentaire é11");
    r.etat = QStringLiteral("etat é12");
    r.vcid = QStringLiteral("vcid é13");
    if (filling == Filling::Everything)
        r.pointDeVenteId = QStringLiteral("pointDeVenteId é14");
    // The digit in the member name is not the field's index: reserve1 is stored at 15 and reserve2
    // at 16, and the suffix has to follow the index.
    if (filling == Filling::Everything)
        r.reserve1 = QStringLiteral("reserve1 é15");
    if (filling == Filling::Everything)
        r.reserve2 = QStringLiteral("reserve2 é16");
}

// The run of similar fields from 3 to 10 is compared line by line, so the first failing message
// shows where a shift in the adapter starts.
void expectSame(const AllCaisse &a, const AllCaisse &b)
{
    EXPECT_EQ(a.cid, b.cid) << "AllCaisse.cid (index 0)";
    EXPECT_EQ(a.auteur, b.auteur) << "AllCaisse.auteur (index 1)";
    EXPECT_EQ(a.datec, b.datec) << "AllCaisse.datec (index 2)";
    EXPECT_EQ(a.cash, b.cash) << "AllCaisse.cash (index 3)";
    EXPECT_EQ(a.om, b.om) << "AllCaisse.om (index 4)";
    EXPECT_EQ(a.wave, b.wave) << "AllCaisse.wave (index 5)";
    EXPECT_EQ(a.paypal, b.paypal) << "AllCaisse.paypal (index 6)";
    EXPECT_EQ(a.carte, b.carte) << "AllCaisse.carte (index 7)";
    EXPECT_EQ(a.credit, b.credit) << "AllCaisse.credit (index 8)";
    EXPECT_EQ(a.depense, b.depense) << "AllCaisse.depense (index 9)";
    EXPECT_EQ(a.fond, b.fond) << "AllCaisse.fond (index 10)";
    EXPECT_EQ(a.commentaire, b.commentaire) << "AllCaisse.commentaire (index 11)";
    EXPECT_EQ(a.etat, b.etat) << "AllCaisse.etat (index 12)";
    EXPECT_EQ(a.vcid, b.vcid) << "AllCaisse.vcid (index 13)";
    EXPECT_EQ(a.pointDeVenteId, b.pointDeVenteId) << "AllCaisse.pointDeVenteId (index 14)";
    EXPECT_EQ(a.reserve1, b.reserve1) << "AllCaisse.reserve1 (index 15)";
    EXPECT_EQ(a.reserve2, b.reserve2) << "AllCaisse.reserve2 (index 16)";
}

// The record holds two groups of five fields in the same order, the client's product at 3 to 7 and
// the shop's at 8 to 12. Only notes, at 18, depends on the filling.
void fill(AllTroc &r, [[maybe_unused]] Filling filling)
{
    r.trocid = QStringLiteral("trocid é0");
    r.date = QStringLiteral("date é1");
    r.montant = QStringLiteral("montant é2");
    r.clientProductId = QStringLiteral("clientProductId é3");
    r.clientProductName = QStringLiteral("clientProductName é4");
    r.clientProductUpc = QStringLiteral("clientProductUpc é5");
    r.clientProductPrice = QStringLiteral("clientProductPrice é6");
    // The quantity is an integer in a group of texts, so it uses 1000 plus the index: 1007 here
    // and 1012 for the shop's side, five positions later. The two differ, which makes an exchange
    // of the groups visible in the numbers as well.
    r.clientProductQuantity = qint64(1007);
    r.shopProductId = QStringLiteral("shopProductId é8");
    r.shopProductName = QStringLiteral("shopProductName é9");
    r.shopProductUpc = QStringLiteral("shopProductUpc é10");
    r.shopProductPrice = QStringLiteral("shopProductPrice é11");
    r.shopProductQuantity = qint64(1012);
    r.difference = QStringLiteral("difference é13");
    r.client = QStringLiteral("client é14");
    r.auteur = QStringLiteral("auteur é15");
    r.motif = QStringLiteral("motif é16");
    r.venteId = QStringLiteral("venteId é17");
    if (filling == Filling::Everything)
        r.notes = QStringLiteral("notes é18");
}

// The two product groups have parallel members five indexes apart. When a line is edited in one
// group, its counterpart and the side named in the message need a second look.
void expectSame(const AllTroc &a, const AllTroc &b)
{
    EXPECT_EQ(a.trocid, b.trocid) << "AllTroc.trocid (index 0)";
    EXPECT_EQ(a.date, b.date) << "AllTroc.date (index 1)";
    EXPECT_EQ(a.montant, b.montant) << "AllTroc.montant (index 2)";
    EXPECT_EQ(a.clientProductId, b.clientProductId) << "AllTroc.clientProductId (index 3)";
    EXPECT_EQ(a.clientProductName, b.clientProductName) << "AllTroc.clientProductName (index 4)";
    EXPECT_EQ(a.clientProductUpc, b.clientProductUpc) << "AllTroc.clientProductUpc (index 5)";
    EXPECT_EQ(a.clientProductPrice, b.clientProductPrice) << "AllTroc.clientProductPrice (index 6)";
    // Integers are compared here with the exact value from fill, so a quantity that came back as
    // 1012 instead of 1007 would point to the other product group.
    EXPECT_EQ(a.clientProductQuantity, b.clientProductQuantity) << "AllTroc.clientProductQuantity (index 7)";
    EXPECT_EQ(a.shopProductId, b.shopProductId) << "AllTroc.shopProductId (index 8)";
    EXPECT_EQ(a.shopProductName, b.shopProductName) << "AllTroc.shopProductName (index 9)";
    EXPECT_EQ(a.shopProductUpc, b.shopProductUpc) << "AllTroc.shopProductUpc (index 10)";
    EXPECT_EQ(a.shopProductPrice, b.shopProductPrice) << "AllTroc.shopProductPrice (index 11)";
    EXPECT_EQ(a.shopProductQuantity, b.shopProductQuantity) << "AllTroc.shopProductQuantity (index 12)";
    EXPECT_EQ(a.difference, b.difference) << "AllTroc.difference (index 13)";
    EXPECT_EQ(a.client, b.client) << "AllTroc.client (index 14)";
    EXPECT_EQ(a.auteur, b.auteur) << "AllTroc.auteur (index 15)";
    EXPECT_EQ(a.motif, b.motif) << "AllTroc.motif (index 16)";
    EXPECT_EQ(a.venteId, b.venteId) << "AllTroc.venteId (index 17)";
    EXPECT_EQ(a.notes, b.notes) << "AllTroc.notes (index 18)";
}

// Fifteen fields are set under both fillings, including the tax fields at 8 to 11, which in
// AllVente are conditional. Only convention at 15 depends on the argument.
void fill(AllFacture &r, [[maybe_unused]] Filling filling)
{
    r.fid = QStringLiteral("fid é0");
    r.vid = QStringLiteral("vid é1");
    r.date = QStringLiteral("date é2");
    r.numero = QStringLiteral("numero é3");
    r.montant = QStringLiteral("montant é4");
    r.client = QStringLiteral("client é5");
    r.auteur = QStringLiteral("auteur é6");
    r.etat = QStringLiteral("etat é7");
    // The four tax fields are contiguous here, whereas AllVente places motif between the first and
    // the second, so the index numbers of one class do not map to the other by a constant offset.
    r.tva_enabled = QStringLiteral("tva_enabled é8");
    r.tva_rate = QStringLiteral("tva_rate é9");
    r.tva_amount = QStringLiteral("tva_amount é10");
    r.subtotal = QStringLiteral("subtotal é11");
    r.mode = QStringLiteral("mode é12");
    r.commentaire = QStringLiteral("commentaire é13");
    r.date_echeance = QStringLiteral("date_echeance é14");
    // A text in this class, where AllVente has a boolean of the same name, so it does carry an
    // index and is checked as "convention é15".
    if (filling == Filling::Everything)
        r.convention = QStringLiteral("convention é15");
}

// The convention line is the only one that can compare a constructed value; the other fifteen have
// an assigned left side under either filling.
void expectSame(const AllFacture &a, const AllFacture &b)
{
    EXPECT_EQ(a.fid, b.fid) << "AllFacture.fid (index 0)";
    EXPECT_EQ(a.vid, b.vid) << "AllFacture.vid (index 1)";
    EXPECT_EQ(a.date, b.date) << "AllFacture.date (index 2)";
    EXPECT_EQ(a.numero, b.numero) << "AllFacture.numero (index 3)";
    EXPECT_EQ(a.montant, b.montant) << "AllFacture.montant (index 4)";
    EXPECT_EQ(a.client, b.client) << "AllFacture.client (index 5)";
    EXPECT_EQ(a.auteur, b.auteur) << "AllFacture.auteur (index 6)";
    EXPECT_EQ(a.etat, b.etat) << "AllFacture.etat (index 7)";
    EXPECT_EQ(a.tva_enabled, b.tva_enabled) << "AllFacture.tva_enabled (index 8)";
    EXPECT_EQ(a.tva_rate, b.tva_rate) << "AllFacture.tva_rate (index 9)";
    EXPECT_EQ(a.tva_amount, b.tva_amount) << "AllFacture.tva_amount (index 10)";
    EXPECT_EQ(a.subtotal, b.subtotal) << "AllFacture.subtotal (index 11)";
    EXPECT_EQ(a.mode, b.mode) << "AllFacture.mode (index 12)";
    EXPECT_EQ(a.commentaire, b.commentaire) << "AllFacture.commentaire (index 13)";
    EXPECT_EQ(a.date_echeance, b.date_echeance) << "AllFacture.date_echeance (index 14)";
    EXPECT_EQ(a.convention, b.convention) << "AllFacture.convention (index 15)";
}

// The layout matches AllItem except that index 1 holds fid instead of vid. Both fillings give the
// same six texts.
void fill(AllItemFacture &r, [[maybe_unused]] Filling filling)
{
    r.id = QStringLiteral("id é0");
    r.fid = QStringLiteral("fid é1");
    r.nom = QStringLiteral("nom é2");
    r.pid = QStringLiteral("pid é3");
    r.quant = QStringLiteral("quant é4");
    r.prix = QStringLiteral("prix é5");
}

// The values for five of the six fields are the same as in an AllItem. Index 1 is the one whose
// text differs between the two classes.
void expectSame(const AllItemFacture &a, const AllItemFacture &b)
{
    EXPECT_EQ(a.id, b.id) << "AllItemFacture.id (index 0)";
    EXPECT_EQ(a.fid, b.fid) << "AllItemFacture.fid (index 1)";
    EXPECT_EQ(a.nom, b.nom) << "AllItemFacture.nom (index 2)";
    EXPECT_EQ(a.pid, b.pid) << "AllItemFacture.pid (index 3)";
    EXPECT_EQ(a.quant, b.quant) << "AllItemFacture.quant (index 4)";
    EXPECT_EQ(a.prix, b.prix) << "AllItemFacture.prix (index 5)";
}

// Seven fields are set in either case; statut and notes, at 7 and 8, are added under Everything.
void fill(AllRetour &r, [[maybe_unused]] Filling filling)
{
    r.retourId = QStringLiteral("retourId é0");
    r.vid = QStringLiteral("vid é1");
    r.date = QStringLiteral("date é2");
    r.auteur = QStringLiteral("auteur é3");
    r.motif = QStringLiteral("motif é4");
    r.montant = QStringLiteral("montant é5");
    // The type is kept as a string and the text is no real type name, so this member must accept
    // and return arbitrary text unchanged.
    r.typeString = QStringLiteral("typeString é6");
    if (filling == Filling::Everything)
        r.statut = QStringLiteral("statut é7");
    if (filling == Filling::Everything)
        r.notes = QStringLiteral("notes é8");
}

// A partial record is compared with statut and notes still as constructed, so a default for either
// has to be the same before and after storage.
void expectSame(const AllRetour &a, const AllRetour &b)
{
    EXPECT_EQ(a.retourId, b.retourId) << "AllRetour.retourId (index 0)";
    EXPECT_EQ(a.vid, b.vid) << "AllRetour.vid (index 1)";
    EXPECT_EQ(a.date, b.date) << "AllRetour.date (index 2)";
    EXPECT_EQ(a.auteur, b.auteur) << "AllRetour.auteur (index 3)";
    EXPECT_EQ(a.motif, b.motif) << "AllRetour.motif (index 4)";
    EXPECT_EQ(a.montant, b.montant) << "AllRetour.montant (index 5)";
    EXPECT_EQ(a.typeString, b.typeString) << "AllRetour.typeString (index 6)";
    EXPECT_EQ(a.statut, b.statut) << "AllRetour.statut (index 7)";
    EXPECT_EQ(a.notes, b.notes) << "AllRetour.notes (index 8)";
}

// One conditional field, raison at 8, stands before the last unconditional one. The record keeps
// ten pairs in both fillings.
void fill(AllRetourItem &r, [[maybe_unused]] Filling filling)
{
    r.id = QStringLiteral("id é0");
    r.retourId = QStringLiteral("retourId é1");
    r.vid = QStringLiteral("vid é2");
    r.pid = QStringLiteral("pid é3");
    r.nom = QStringLiteral("nom é4");
    r.quant = QStringLiteral("quant é5");
    r.prix = QStringLiteral("prix é6");
    r.typeString = QStringLiteral("typeString é7");
    if (filling == Filling::Everything)
        r.raison = QStringLiteral("raison é8");
    // This is a text, not a flag, despite being about whether something happens. It is set after
    // the conditional field because it has the higher index, 9.
    r.stockRestore = QStringLiteral("stockRestore é9");
}

// retourId is index 1 here and 0 in AllRetour, and vid moves from 1 to 2 in the same way, so the
// messages of the two classes must not be copied across.
void expectSame(const AllRetourItem &a, const AllRetourItem &b)
{
    EXPECT_EQ(a.id, b.id) << "AllRetourItem.id (index 0)";
    EXPECT_EQ(a.retourId, b.retourId) << "AllRetourItem.retourId (index 1)";
    EXPECT_EQ(a.vid, b.vid) << "AllRetourItem.vid (index 2)";
    EXPECT_EQ(a.pid, b.pid) << "AllRetourItem.pid (index 3)";
    EXPECT_EQ(a.nom, b.nom) << "AllRetourItem.nom (index 4)";
    EXPECT_EQ(a.quant, b.quant) << "AllRetourItem.quant (index 5)";
    EXPECT_EQ(a.prix, b.prix) << "AllRetourItem.prix (index 6)";
    EXPECT_EQ(a.typeString, b.typeString) << "AllRetourItem.typeString (index 7)";
    EXPECT_EQ(a.raison, b.raison) << "AllRetourItem.raison (index 8)";
    EXPECT_EQ(a.stockRestore, b.stockRestore) << "AllRetourItem.stockRestore (index 9)";
}

// The unconditional fields are 0 to 4 and auteur at 6. The others, among them client at 5, are set
// only under Everything.
void fill(AllConvention &r, [[maybe_unused]] Filling filling)
{
    r.convid = QStringLiteral("convid é0");
    r.structure = QStringLiteral("structure é1");
    r.telephone = QStringLiteral("telephone é2");
    r.adresse = QStringLiteral("adresse é3");
    r.dateconvention = QStringLiteral("dateconvention é4");
    if (filling == Filling::Everything)
        r.client = QStringLiteral("client é5");
    // auteur stays outside the conditions although client before it and notes after it are
    // conditional, so the order follows the index rather than grouping optional fields together.
    r.auteur = QStringLiteral("auteur é6");
    if (filling == Filling::Everything)
        r.notes = QStringLiteral("notes é7");
    if (filling == Filling::Everything)
        r.nomreferent = QStringLiteral("nomreferent é8");
    if (filling == Filling::Everything)
        r.emailreferent = QStringLiteral("emailreferent é9");
    if (filling == Filling::Everything)
        r.telephonereferent = QStringLiteral("telephonereferent é10");
    if (filling == Filling::Everything)
        r.membres = QStringLiteral("membres é11");
    if (filling == Filling::Everything)
        r.type = QStringLiteral("type é12");
    // Index 13 gives 13.25 - 100 = -86.75. The value makes no sense as a share or an amount; it
    // only has to come back exactly and show its position.
    if (filling == Filling::Everything)
        r.prisencharge = 13.25 - 100.0;
}

// Thirteen lines compare texts and the last one a real. In a partial filling prisencharge is
// compared as constructed, so its initial value must be a definite number for equality to hold.
void expectSame(const AllConvention &a, const AllConvention &b)
{
    EXPECT_EQ(a.convid, b.convid) << "AllConvention.convid (index 0)";
    EXPECT_EQ(a.structure, b.structure) << "AllConvention.structure (index 1)";
    EXPECT_EQ(a.telephone, b.telephone) << "AllConvention.telephone (index 2)";
    EXPECT_EQ(a.adresse, b.adresse) << "AllConvention.adresse (index 3)";
    EXPECT_EQ(a.dateconvention, b.dateconvention) << "AllConvention.dateconvention (index 4)";
    EXPECT_EQ(a.client, b.client) << "AllConvention.client (index 5)";
    EXPECT_EQ(a.auteur, b.auteur) << "AllConvention.auteur (index 6)";
    EXPECT_EQ(a.notes, b.notes) << "AllConvention.notes (index 7)";
    EXPECT_EQ(a.nomreferent, b.nomreferent) << "AllConvention.nomreferent (index 8)";
    EXPECT_EQ(a.emailreferent, b.emailreferent) << "AllConvention.emailreferent (index 9)";
    EXPECT_EQ(a.telephonereferent, b.telephonereferent) << "AllConvention.telephonereferent (index 10)";
    EXPECT_EQ(a.membres, b.membres) << "AllConvention.membres (index 11)";
    EXPECT_EQ(a.type, b.type) << "AllConvention.type (index 12)";
    EXPECT_EQ(a.prisencharge, b.prisencharge) << "AllConvention.prisencharge (index 13)";
}

// Only the identifier and the name are set under both fillings, so the partial run is mostly a
// test of untouched fields: seven of the nine pairs.
void fill(AllDevice &r, [[maybe_unused]] Filling filling)
{
    r.deviceId = QStringLiteral("deviceId é0");
    r.name = QStringLiteral("name é1");
    if (filling == Filling::Everything)
        r.shopId = QStringLiteral("shopId é2");
    if (filling == Filling::Everything)
        r.added = QStringLiteral("added é3");
    if (filling == Filling::Everything)
        r.deviceInfo = QStringLiteral("deviceInfo é4");
    if (filling == Filling::Everything)
        r.isCurrent = true;
    // For the three reserved members the digit in the name matches the index, which gives values
    // such as "reserved6 é6". They are stored and compared like ordinary fields and count towards
    // the nine pairs.
    if (filling == Filling::Everything)
        r.reserved6 = QStringLiteral("reserved6 é6");
    if (filling == Filling::Everything)
        r.reserved7 = QStringLiteral("reserved7 é7");
    if (filling == Filling::Everything)
        r.reserved8 = QStringLiteral("reserved8 é8");
}

// The reserved fields are compared too, so an adapter that writes them but drops them on reading
// is reported under Everything.
void expectSame(const AllDevice &a, const AllDevice &b)
{
    EXPECT_EQ(a.deviceId, b.deviceId) << "AllDevice.deviceId (index 0)";
    EXPECT_EQ(a.name, b.name) << "AllDevice.name (index 1)";
    EXPECT_EQ(a.shopId, b.shopId) << "AllDevice.shopId (index 2)";
    EXPECT_EQ(a.added, b.added) << "AllDevice.added (index 3)";
    EXPECT_EQ(a.deviceInfo, b.deviceInfo) << "AllDevice.deviceInfo (index 4)";
    EXPECT_EQ(a.isCurrent, b.isCurrent) << "AllDevice.isCurrent (index 5)";
    EXPECT_EQ(a.reserved6, b.reserved6) << "AllDevice.reserved6 (index 6)";
    EXPECT_EQ(a.reserved7, b.reserved7) << "AllDevice.reserved7 (index 7)";
    EXPECT_EQ(a.reserved8, b.reserved8) << "AllDevice.reserved8 (index 8)";
}

// Two fields are set in either case. auteur is conditional in this class, while many others assign
// it without a condition.
void fill(GroupInventaire &r, [[maybe_unused]] Filling filling)
{
    r.groupId = QStringLiteral("groupId é0");
    r.date = QStringLiteral("date é1");
    if (filling == Filling::Everything)
        r.auteur = QStringLiteral("auteur é2");
    if (filling == Filling::Everything)
        r.shopId = QStringLiteral("shopId é3");
    if (filling == Filling::Everything)
        r.description = QStringLiteral("description é4");
    if (filling == Filling::Everything)
        r.dateCreation = QStringLiteral("dateCreation é5");
}

// Four of the six lines depend on the filling, so failures limited to indexes 2 to 5 in a partial
// run point to how unset fields are restored.
void expectSame(const GroupInventaire &a, const GroupInventaire &b)
{
    EXPECT_EQ(a.groupId, b.groupId) << "GroupInventaire.groupId (index 0)";
    EXPECT_EQ(a.date, b.date) << "GroupInventaire.date (index 1)";
    EXPECT_EQ(a.auteur, b.auteur) << "GroupInventaire.auteur (index 2)";
    EXPECT_EQ(a.shopId, b.shopId) << "GroupInventaire.shopId (index 3)";
    EXPECT_EQ(a.description, b.description) << "GroupInventaire.description (index 4)";
    EXPECT_EQ(a.dateCreation, b.dateCreation) << "GroupInventaire.dateCreation (index 5)";
}

// The stored indexes are 0 to 7 and 9 to 12. Unconditional fields are 0 to 2, 5 and 7; the rest
// need Everything.
void fill(AllRendezVous &r, [[maybe_unused]] Filling filling)
{
    r.rdvId = QStringLiteral("rdvId é0");
    r.date = QStringLiteral("date é1");
    r.titre = QStringLiteral("titre é2");
    if (filling == Filling::Everything)
        r.description = QStringLiteral("description é3");
    if (filling == Filling::Everything)
        r.clientId = QStringLiteral("clientId é4");
    r.auteur = QStringLiteral("auteur é5");
    if (filling == Filling::Everything)
        r.token = QStringLiteral("token é6");
    r.shopId = QStringLiteral("shopId é7");
    // Index 8 is passed over, so the suffix goes from "é7" to "é9". Renumbering to close the gap
    // would break the match with the index byte that is written to disk.
    if (filling == Filling::Everything)
        r.statut = QStringLiteral("statut é9");
    if (filling == Filling::Everything)
        r.couleur = QStringLiteral("couleur é10");
    if (filling == Filling::Everything)
        r.dateCreation = QStringLiteral("dateCreation é11");
    if (filling == Filling::Everything)
        r.dateModification = QStringLiteral("dateModification é12");
}

// Twelve lines match the twelve pairs in the case table, although the highest index is 12. The
// count is the number of stored fields, not the highest index plus one.
void expectSame(const AllRendezVous &a, const AllRendezVous &b)
{
    EXPECT_EQ(a.rdvId, b.rdvId) << "AllRendezVous.rdvId (index 0)";
    EXPECT_EQ(a.date, b.date) << "AllRendezVous.date (index 1)";
    EXPECT_EQ(a.titre, b.titre) << "AllRendezVous.titre (index 2)";
    EXPECT_EQ(a.description, b.description) << "AllRendezVous.description (index 3)";
    EXPECT_EQ(a.clientId, b.clientId) << "AllRendezVous.clientId (index 4)";
    EXPECT_EQ(a.auteur, b.auteur) << "AllRendezVous.auteur (index 5)";
    EXPECT_EQ(a.token, b.token) << "AllRendezVous.token (index 6)";
    EXPECT_EQ(a.shopId, b.shopId) << "AllRendezVous.shopId (index 7)";
    // The gap after index 7 is repeated in the messages, so a failure here has to be looked up at
    // index 9 in the adapter, not at 8.
    EXPECT_EQ(a.statut, b.statut) << "AllRendezVous.statut (index 9)";
    EXPECT_EQ(a.couleur, b.couleur) << "AllRendezVous.couleur (index 10)";
    EXPECT_EQ(a.dateCreation, b.dateCreation) << "AllRendezVous.dateCreation (index 11)";
    EXPECT_EQ(a.dateModification, b.dateModification) << "AllRendezVous.dateModification (index 12)";
}

// Half of the four fields, color and shopId, are set only under Everything.
void fill(DepenseCategory &r, [[maybe_unused]] Filling filling)
{
    r.id = QStringLiteral("id é0");
    r.name = QStringLiteral("name é1");
    // The value is no valid colour, so it survives only as long as the member is treated as plain
    // text.
    if (filling == Filling::Everything)
        r.color = QStringLiteral("color é2");
    if (filling == Filling::Everything)
        r.shopId = QStringLiteral("shopId é3");
}

// Indexes 2 and 3 hold constructed values on both sides in a partial run and assigned texts in a
// full one.
void expectSame(const DepenseCategory &a, const DepenseCategory &b)
{
    EXPECT_EQ(a.id, b.id) << "DepenseCategory.id (index 0)";
    EXPECT_EQ(a.name, b.name) << "DepenseCategory.name (index 1)";
    EXPECT_EQ(a.color, b.color) << "DepenseCategory.color (index 2)";
    EXPECT_EQ(a.shopId, b.shopId) << "DepenseCategory.shopId (index 3)";
}

// Both texts are set under either filling, giving the two pairs the case table expects.
void fill(UserDroits &r, [[maybe_unused]] Filling filling)
{
    r.uid = QStringLiteral("uid é0");
    // The value is not valid JSON. The round trip therefore depends on the text being stored
    // without being parsed or rewritten.
    r.droitsJson = QStringLiteral("droitsJson é1");
}

// The JSON member is compared as a string, so even a harmless change of spacing or key order would
// count as a difference.
void expectSame(const UserDroits &a, const UserDroits &b)
{
    EXPECT_EQ(a.uid, b.uid) << "UserDroits.uid (index 0)";
    EXPECT_EQ(a.droitsJson, b.droitsJson) << "UserDroits.droitsJson (index 1)";
}

// Five fields are set in either case, and mode, notes and justificatif are added under Everything
// to fill all eight.
void fill(AllPaiementDetteFournisseur &r, [[maybe_unused]] Filling filling)
{
    // pid is the first field here, with "é0", and the fourth in AllItem, with "é3". The same
    // member name leads to different texts in the two classes.
    r.pid = QStringLiteral("pid é0");
    r.date = QStringLiteral("date é1");
    r.montant = QStringLiteral("montant é2");
    r.fournisseur = QStringLiteral("fournisseur é3");
    r.auteur = QStringLiteral("auteur é4");
    if (filling == Filling::Everything)
        r.mode = QStringLiteral("mode é5");
    if (filling == Filling::Everything)
        r.notes = QStringLiteral("notes é6");
    if (filling == Filling::Everything)
        r.justificatif = QStringLiteral("justificatif é7");
}

// The positions of date, montant, auteur and mode match those in VersementRecette; index 3 is
// fournisseur here and motif there.
void expectSame(const AllPaiementDetteFournisseur &a, const AllPaiementDetteFournisseur &b)
{
    EXPECT_EQ(a.pid, b.pid) << "AllPaiementDetteFournisseur.pid (index 0)";
    EXPECT_EQ(a.date, b.date) << "AllPaiementDetteFournisseur.date (index 1)";
    EXPECT_EQ(a.montant, b.montant) << "AllPaiementDetteFournisseur.montant (index 2)";
    EXPECT_EQ(a.fournisseur, b.fournisseur) << "AllPaiementDetteFournisseur.fournisseur (index 3)";
    EXPECT_EQ(a.auteur, b.auteur) << "AllPaiementDetteFournisseur.auteur (index 4)";
    EXPECT_EQ(a.mode, b.mode) << "AllPaiementDetteFournisseur.mode (index 5)";
    EXPECT_EQ(a.notes, b.notes) << "AllPaiementDetteFournisseur.notes (index 6)";
    EXPECT_EQ(a.justificatif, b.justificatif) << "AllPaiementDetteFournisseur.justificatif (index 7)";
}

// Six texts, none of them conditional. VersementBanque starts with the same arrangement after its
// own identifier and adds two fields.
void fill(VersementRecette &r, [[maybe_unused]] Filling filling)
{
    r.vrid = QStringLiteral("vrid é0");
    r.date = QStringLiteral("date é1");
    r.montant = QStringLiteral("montant é2");
    r.motif = QStringLiteral("motif é3");
    r.auteur = QStringLiteral("auteur é4");
    r.mode = QStringLiteral("mode é5");
}

// Each line has an assigned value to compare under both fillings, so an unread field fails twice,
// once per filling.
void expectSame(const VersementRecette &a, const VersementRecette &b)
{
    EXPECT_EQ(a.vrid, b.vrid) << "VersementRecette.vrid (index 0)";
    EXPECT_EQ(a.date, b.date) << "VersementRecette.date (index 1)";
    EXPECT_EQ(a.montant, b.montant) << "VersementRecette.montant (index 2)";
    EXPECT_EQ(a.motif, b.motif) << "VersementRecette.motif (index 3)";
    EXPECT_EQ(a.auteur, b.auteur) << "VersementRecette.auteur (index 4)";
    EXPECT_EQ(a.mode, b.mode) << "VersementRecette.mode (index 5)";
}

// Unconditional fields stand at 0, 1 and 4 to 6. The pairs at 2 and 3 and from 7 to 10 are filled
// only under Everything.
void fill(PointDeVente &r, [[maybe_unused]] Filling filling)
{
    r.pointDeVenteId = QStringLiteral("pointDeVenteId é0");
    r.name = QStringLiteral("name é1");
    if (filling == Filling::Everything)
        r.address = QStringLiteral("address é2");
    if (filling == Filling::Everything)
        r.description = QStringLiteral("description é3");
    // The flag has index 4 here and 5 in Location, because that class has an additional type field
    // before it.
    r.isActive = true;
    r.createdAt = QStringLiteral("createdAt é5");
    r.updatedAt = QStringLiteral("updatedAt é6");
    if (filling == Filling::Everything)
        r.manager = QStringLiteral("manager é7");
    if (filling == Filling::Everything)
        r.phone = QStringLiteral("phone é8");
    if (filling == Filling::Everything)
        r.email = QStringLiteral("email é9");
    if (filling == Filling::Everything)
        r.locationId = QStringLiteral("locationId é10");
}

// The member names largely repeat those of Location, but from index 2 onwards the numbers differ,
// as address is 2 here and 3 there.
void expectSame(const PointDeVente &a, const PointDeVente &b)
{
    EXPECT_EQ(a.pointDeVenteId, b.pointDeVenteId) << "PointDeVente.pointDeVenteId (index 0)";
    EXPECT_EQ(a.name, b.name) << "PointDeVente.name (index 1)";
    EXPECT_EQ(a.address, b.address) << "PointDeVente.address (index 2)";
    EXPECT_EQ(a.description, b.description) << "PointDeVente.description (index 3)";
    EXPECT_EQ(a.isActive, b.isActive) << "PointDeVente.isActive (index 4)";
    EXPECT_EQ(a.createdAt, b.createdAt) << "PointDeVente.createdAt (index 5)";
    EXPECT_EQ(a.updatedAt, b.updatedAt) << "PointDeVente.updatedAt (index 6)";
    EXPECT_EQ(a.manager, b.manager) << "PointDeVente.manager (index 7)";
    EXPECT_EQ(a.phone, b.phone) << "PointDeVente.phone (index 8)";
    EXPECT_EQ(a.email, b.email) << "PointDeVente.email (index 9)";
    EXPECT_EQ(a.locationId, b.locationId) << "PointDeVente.locationId (index 10)";
}

// Conditional fields occupy 2 to 5, between the two leading texts and the date at 6, which are set
// in both fillings.
void fill(Laboratoire &r, [[maybe_unused]] Filling filling)
{
    r.lid = QStringLiteral("lid é0");
    r.name = QStringLiteral("name é1");
    if (filling == Filling::Everything)
        r.description = QStringLiteral("description é2");
    if (filling == Filling::Everything)
        r.shopId = QStringLiteral("shopId é3");
    if (filling == Filling::Everything)
        r.pointDeVenteId = QStringLiteral("pointDeVenteId é4");
    // A text, unlike the boolean isActive in PointDeVente, so it carries "é5" and its index can be
    // checked in the bytes.
    if (filling == Filling::Everything)
        r.actif = QStringLiteral("actif é5");
    r.date = QStringLiteral("date é6");
}

// The date line closes the list with an assigned value even in a partial run, which shows whether
// the four untouched pairs before it were read with the right indexes.
void expectSame(const Laboratoire &a, const Laboratoire &b)
{
    EXPECT_EQ(a.lid, b.lid) << "Laboratoire.lid (index 0)";
    EXPECT_EQ(a.name, b.name) << "Laboratoire.name (index 1)";
    EXPECT_EQ(a.description, b.description) << "Laboratoire.description (index 2)";
    EXPECT_EQ(a.shopId, b.shopId) << "Laboratoire.shopId (index 3)";
    EXPECT_EQ(a.pointDeVenteId, b.pointDeVenteId) << "Laboratoire.pointDeVenteId (index 4)";
    EXPECT_EQ(a.actif, b.actif) << "Laboratoire.actif (index 5)";
    EXPECT_EQ(a.date, b.date) << "Laboratoire.date (index 6)";
}

// Six fields are set in either case and four are added under Everything, ten in all.
void fill(Requisition &r, [[maybe_unused]] Filling filling)
{
    r.rid = QStringLiteral("rid é0");
    r.laboratoireId = QStringLiteral("laboratoireId é1");
    r.date = QStringLiteral("date é2");
    r.auteur = QStringLiteral("auteur é3");
    r.statut = QStringLiteral("statut é4");
    // As a text that is not JSON, this checks that the list of items is carried as an opaque
    // string and not rebuilt on the way.
    r.itemsJson = QStringLiteral("itemsJson é5");
    if (filling == Filling::Everything)
        r.motif = QStringLiteral("motif é6");
    if (filling == Filling::Everything)
        r.shopId = QStringLiteral("shopId é7");
    if (filling == Filling::Everything)
        r.validePar = QStringLiteral("validePar é8");
    if (filling == Filling::Everything)
        r.dateValidation = QStringLiteral("dateValidation é9");
}

// The last four lines compare constructed values in the partial run; validePar and dateValidation
// are among them, so a record without a validation must come back unaltered.
void expectSame(const Requisition &a, const Requisition &b)
{
    EXPECT_EQ(a.rid, b.rid) << "Requisition.rid (index 0)";
    EXPECT_EQ(a.laboratoireId, b.laboratoireId) << "Requisition.laboratoireId (index 1)";
    EXPECT_EQ(a.date, b.date) << "Requisition.date (index 2)";
    EXPECT_EQ(a.auteur, b.auteur) << "Requisition.auteur (index 3)";
    EXPECT_EQ(a.statut, b.statut) << "Requisition.statut (index 4)";
    EXPECT_EQ(a.itemsJson, b.itemsJson) << "Requisition.itemsJson (index 5)";
    EXPECT_EQ(a.motif, b.motif) << "Requisition.motif (index 6)";
    EXPECT_EQ(a.shopId, b.shopId) << "Requisition.shopId (index 7)";
    EXPECT_EQ(a.validePar, b.validePar) << "Requisition.validePar (index 8)";
    EXPECT_EQ(a.dateValidation, b.dateValidation) << "Requisition.dateValidation (index 9)";
}

// The first five fields do not depend on the filling, while montant, unconditional in most of the
// classes that have it, is set here only under Everything.
void fill(ProductionCuisine &r, [[maybe_unused]] Filling filling)
{
    r.pcid = QStringLiteral("pcid é0");
    r.laboratoireId = QStringLiteral("laboratoireId é1");
    r.date = QStringLiteral("date é2");
    r.auteur = QStringLiteral("auteur é3");
    r.itemsJson = QStringLiteral("itemsJson é4");
    if (filling == Filling::Everything)
        r.montant = QStringLiteral("montant é5");
    if (filling == Filling::Everything)
        r.statut = QStringLiteral("statut é6");
    if (filling == Filling::Everything)
        r.shopId = QStringLiteral("shopId é7");
    if (filling == Filling::Everything)
        r.notes = QStringLiteral("notes é8");
}

// itemsJson is index 4 in this class, 5 in Requisition and 7 in CommandeCuisine, so the number in
// its message must be checked for each class separately.
void expectSame(const ProductionCuisine &a, const ProductionCuisine &b)
{
    EXPECT_EQ(a.pcid, b.pcid) << "ProductionCuisine.pcid (index 0)";
    EXPECT_EQ(a.laboratoireId, b.laboratoireId) << "ProductionCuisine.laboratoireId (index 1)";
    EXPECT_EQ(a.date, b.date) << "ProductionCuisine.date (index 2)";
    EXPECT_EQ(a.auteur, b.auteur) << "ProductionCuisine.auteur (index 3)";
    EXPECT_EQ(a.itemsJson, b.itemsJson) << "ProductionCuisine.itemsJson (index 4)";
    EXPECT_EQ(a.montant, b.montant) << "ProductionCuisine.montant (index 5)";
    EXPECT_EQ(a.statut, b.statut) << "ProductionCuisine.statut (index 6)";
    EXPECT_EQ(a.shopId, b.shopId) << "ProductionCuisine.shopId (index 7)";
    EXPECT_EQ(a.notes, b.notes) << "ProductionCuisine.notes (index 8)";
}

// The conditional fields are scattered over 2, 6, 8 and 9, so in a partial record assigned and
// untouched pairs alternate.
void fill(CommandeCuisine &r, [[maybe_unused]] Filling filling)
{
    r.ccid = QStringLiteral("ccid é0");
    r.pointDeVenteId = QStringLiteral("pointDeVenteId é1");
    if (filling == Filling::Everything)
        r.tableId = QStringLiteral("tableId é2");
    r.date = QStringLiteral("date é3");
    r.montant = QStringLiteral("montant é4");
    r.auteur = QStringLiteral("auteur é5");
    if (filling == Filling::Everything)
        r.statut = QStringLiteral("statut é6");
    r.itemsJson = QStringLiteral("itemsJson é7");
    if (filling == Filling::Everything)
        r.shopid = QStringLiteral("shopid é8");
    // The name and the index agree on 9 here. The reserved field is needed to reach the ten pairs
    // the case table expects.
    if (filling == Filling::Everything)
        r.reserved9 = QStringLiteral("reserved9 é9");
}

// Because untouched fields stand between assigned ones, a partial run also shows whether the
// adapter keeps its numbering when a value is unset.
void expectSame(const CommandeCuisine &a, const CommandeCuisine &b)
{
    EXPECT_EQ(a.ccid, b.ccid) << "CommandeCuisine.ccid (index 0)";
    EXPECT_EQ(a.pointDeVenteId, b.pointDeVenteId) << "CommandeCuisine.pointDeVenteId (index 1)";
    EXPECT_EQ(a.tableId, b.tableId) << "CommandeCuisine.tableId (index 2)";
    EXPECT_EQ(a.date, b.date) << "CommandeCuisine.date (index 3)";
    EXPECT_EQ(a.montant, b.montant) << "CommandeCuisine.montant (index 4)";
    EXPECT_EQ(a.auteur, b.auteur) << "CommandeCuisine.auteur (index 5)";
    EXPECT_EQ(a.statut, b.statut) << "CommandeCuisine.statut (index 6)";
    EXPECT_EQ(a.itemsJson, b.itemsJson) << "CommandeCuisine.itemsJson (index 7)";
    EXPECT_EQ(a.shopid, b.shopid) << "CommandeCuisine.shopid (index 8)";
    EXPECT_EQ(a.reserved9, b.reserved9) << "CommandeCuisine.reserved9 (index 9)";
}

// Six texts are set in either case; numeroCompte and reference follow under Everything.
void fill(VersementBanque &r, [[maybe_unused]] Filling filling)
{
    r.vbid = QStringLiteral("vbid é0");
    r.date = QStringLiteral("date é1");
    r.montant = QStringLiteral("montant é2");
    r.motif = QStringLiteral("motif é3");
    r.auteur = QStringLiteral("auteur é4");
    r.mode = QStringLiteral("mode é5");
    if (filling == Filling::Everything)
        r.numeroCompte = QStringLiteral("numeroCompte é6");
    if (filling == Filling::Everything)
        r.reference = QStringLiteral("reference é7");
}

void expectSame(const VersementBanque &a, const VersementBanque &b)
{
    EXPECT_EQ(a.vbid, b.vbid) << "VersementBanque.vbid (index 0)";
    EXPECT_EQ(a.date, b.date) << "VersementBanque.date (index 1)";
    EXPECT_EQ(a.montant, b.montant) << "VersementBanque.montant (index 2)";
    EXPECT_EQ(a.motif, b.motif) << "VersementBanque.motif (index 3)";
    EXPECT_EQ(a.auteur, b.auteur) << "VersementBanque.auteur (index 4)";
    EXPECT_EQ(a.mode, b.mode) << "VersementBanque.mode (index 5)";
    EXPECT_EQ(a.numeroCompte, b.numeroCompte) << "VersementBanque.numeroCompte (index 6)";
    EXPECT_EQ(a.reference, b.reference) << "VersementBanque.reference (index 7)";
}

// Every filled value names its field's index: a pair written under the wrong
// index shows here even when it reads back into the right member.
void expectPairsCarryTheirIndex(const QByteArray &bytes, const TypeRegistry &registry)
{
    // The length is passed along with the pointer, so zero bytes inside the data do not end the
    // input. The registry is handed over for values that need an adapter, and the byte array must
    // outlive the reader's use of its pointer.
    BoxReader reader(bytes.constData(), bytes.size(), &registry);
    // The first byte is the type byte, which storeAndReadBack has already compared, so it is
    // skipped. It must be consumed all the same, or it would be taken for the pair count.
    reader.readByte();
    const int count = reader.readByte();
    // Each pair is one index byte followed by its value. The loop stops at the first read failure,
    // because after that the position in the bytes means nothing; the failure itself is reported
    // once after the loop.
    for (int i = 0; i < count && !reader.failed(); ++i) {
        const int index = reader.readByte();
        const StoreValue value = reader.readValue();
        switch (value.type()) {
        case StoreValue::Type::Text:
            // "01" is what codeFixe() returns in AllProduct, the one stored text that fill does
            // not assign. It is recognised by its value, so it is excused from the suffix rule.
            if (value.toText() != QLatin1String("01")) {
                // The é in front of the number makes the match exact. At index 1 the expected
                // ending is "é1", which "reference é11" does not have, whereas a test for a bare
                // "1" would accept it.
                EXPECT_TRUE(value.toText().endsWith(QStringLiteral("é%1").arg(index)))
                    << "index " << index << " holds " << value.toText().toStdString();
            }
            break;
        case StoreValue::Type::Integer:
            // An integer stored at index 7 must be 1007, as fill sets for
            // AllTroc.clientProductQuantity.
            EXPECT_EQ(value.toInteger(), 1000 + index) << "index " << index;
            break;
        case StoreValue::Type::Real:
            // For index 3 this computes 3.25 - 100 = -96.75, the value fill gives
            // StockMovement.quantity. All terms are exact in binary, so equality needs no
            // tolerance.
            EXPECT_EQ(value.toReal(), index + 0.25 - 100.0) << "index " << index;
            break;
        case StoreValue::Type::Null:
            // Under Everything no top-level field should be null, so a null means that fill or the
            // adapter missed one. The function must therefore not be used on a partial filling,
            // where unset fields may be null.
            ADD_FAILURE() << "index " << index << " left empty";
            break;
        // Booleans and the list in AllUpdate.data end up here. They carry no index, so they are
        // left to expectSame.
        default:
            break;
        }
    }
    // Without this check, data that broke off early would end the loop quietly and leave the
    // remaining pairs unexamined.
    EXPECT_FALSE(reader.failed()) << reader.errorString().toStdString();
}

// Writes one record with one store, reads it with a second, then encodes the result again to
// inspect its bytes. The directory must not already hold records in this box, as the length check
// expects exactly one. The ASSERT macros return from this function on failure, so later steps
// never work on a missing box or record. The overloads of fill and expectSame are chosen by R at
// compile time.
template <class R>
void storeAndReadBack(const QString &directory, Filling filling, int typeId, int pairs)
{
    // The original is held by a shared pointer outside the inner block, so it outlives the first
    // store and can still be compared at the end.
    auto original = std::make_shared<R>();
    fill(*original, filling);
    quint32 key = 0;
    {
        // This store lives only to the closing brace. Its destruction before the second one opens
        // the same directory means the record has to come from disk and not from objects still in
        // memory.
        RecordStore store;
        ASSERT_TRUE(store.init(directory).ok());
        // The adapters must be registered before the box is opened, since the store needs them to
        // turn records of type R into bytes and back.
        ASSERT_TRUE(RecordTypes::registerAdapters(store).ok());
        auto box = store.openBox<R>(QString::fromUtf8(R::boxName));
        ASSERT_TRUE(box.ok()) << box.errorString().toStdString();
        auto added = box.value().add(original);
        ASSERT_TRUE(added.ok()) << added.errorString().toStdString();
        // The key assigned by add is copied out as a number, because the box and the result
        // holding it are gone after the block.
        key = added.value();
        // Adding must also link the object to its box. This is asserted because the next line
        // follows the pointer from box().
        ASSERT_TRUE(original->isInBox());
        EXPECT_EQ(original->box()->name(), QString::fromUtf8(R::boxName));
    }
    // A fresh store starts without the first one's adapters, so initialisation and registration
    // are repeated in the same order.
    RecordStore store;
    ASSERT_TRUE(store.init(directory).ok());
    ASSERT_TRUE(RecordTypes::registerAdapters(store).ok());
    auto box = store.openBox<R>(QString::fromUtf8(R::boxName));
    ASSERT_TRUE(box.ok()) << box.errorString().toStdString();
    // One record was added, so another length means that the write was lost or duplicated, or that
    // the directory was not empty at the start.
    ASSERT_EQ(box.value().length(), 1);
    const std::shared_ptr<R> back = box.value().get(StoreKey(key));
    ASSERT_TRUE(back);
    // The record read from disk must know its own key, which is not one of the filled fields and
    // so is not covered by expectSame.
    EXPECT_EQ(back->key(), std::optional<StoreKey>(StoreKey(key)));
    expectSame(*original, *back);

    QByteArray bytes;
    BoxWriter writer(bytes, &store.registry());
    // The record that was read back is encoded, not the original, so the bytes show that decoding
    // lost nothing needed for writing. The cast to the Record base gives StoreValue a record
    // pointer, and the writer finds the adapter through the registry.
    ASSERT_TRUE(writer.writeValue(StoreValue(std::static_pointer_cast<Record>(back))))
        << writer.errorString().toStdString();
    // The next two lines read bytes 0 and 1, and QByteArray::at requires a valid position.
    ASSERT_GE(bytes.size(), 2);
    // A record's type byte is its type id plus 32, so AllProduct with id 0 starts with 32 and
    // VersementBanque with id 39 starts with 71. The cast to quint8 keeps values above 127 from
    // turning negative where char is signed.
    EXPECT_EQ(int(quint8(bytes.at(0))), typeId + 32);
    // The count must be the same under both fillings, so unset fields are still written as pairs
    // and not left out.
    EXPECT_EQ(int(quint8(bytes.at(1))), pairs);
    // Only the full filling gives each text and number its index; with the other one, untouched
    // fields would be reported as wrong.
    if (filling == Filling::Everything)
        expectPairsCarryTheirIndex(bytes, store.registry());
}

// Builds one table row for R and compares the expected id and box name with the constants in the
// class. The expected values are written out in the table instead of being taken from R, so a
// changed constant is noticed. EXPECT is used because ASSERT cannot return from a function that
// has a result.
template <class R>
RoundTripCase caseFor(const char *className, int typeId, const char *boxName, int pairs)
{
    EXPECT_EQ(R::typeId, typeId);
    EXPECT_STREQ(R::boxName, boxName);
    // The lambda hides the type R behind a common signature, so classes of different types fit in
    // one vector. It captures the two numbers by value because it is called long after this
    // function has returned.
    return RoundTripCase{className, typeId, QString::fromUtf8(boxName), pairs,
                         [typeId, pairs](const QString &directory, Filling filling) {
                             storeAndReadBack<R>(directory, filling, typeId, pairs);
                         }};
}


// Returns a reference to a table that is built on the first call and then kept until the program
// ends, so the checks in caseFor run once, during that call. A new record class needs a row here
// as well as its own fill and expectSame.
const std::vector<RoundTripCase> &roundTripCases()
{
    // Each row gives the class name, type id, box name and pair count. Ids run from 0 to 39
    // without 6. Box names are compared character by character with the class, so spellings such
    // as "prodcts" and "ussers" must stay as they are. The count is the number of stored fields:
    // AllProduct has 35 for indexes 0 to 34, while AllRendezVous has 12 although its indexes reach
    // 12, since 8 is not used.
    static const std::vector<RoundTripCase> cases = {
        caseFor<AllProduct>("AllProduct", 0, "prodcts", 35),
        caseFor<AllStock>("AllStock", 1, "stocks", 9),
        caseFor<AllUser>("AllUser", 2, "ussers", 16),
        caseFor<AllVente>("AllVente", 3, "allsventes", 31),
        caseFor<AllItem>("AllItem", 4, "items", 6),
        caseFor<AllReglement>("AllReglement", 5, "reglments", 7),
        caseFor<AllUpdate>("AllUpdate", 7, "updates", 6),
        caseFor<AllIndate>("AllIndate", 8, "indates", 2),
        caseFor<AllConfig>("AllConfig", 9, "configs", 7),
        caseFor<AllInventory>("AllInventory", 10, "inventors", 9),
        caseFor<AllAbime>("AllAbime", 11, "abimes", 6),
        caseFor<AllTabale>("AllTabale", 12, "tabales", 6),
        caseFor<AllVentab>("AllVentab", 13, "ventabs", 7),
        caseFor<AllLast>("AllLast", 14, "lasts", 2),
        caseFor<AllNotification>("AllNotification", 15, "notifications", 7),
        caseFor<StockMovement>("StockMovement", 16, "stock_movements", 15),
        caseFor<StockAlert>("StockAlert", 17, "stock_alerts", 7),
        caseFor<Location>("Location", 18, "locations", 11),
        caseFor<ProductLocationStock>("ProductLocationStock", 19, "product_location_stocks", 6),
        caseFor<AllCaisse>("AllCaisse", 20, "caisses", 17),
        caseFor<AllTroc>("AllTroc", 21, "trocs", 19),
        caseFor<AllFacture>("AllFacture", 22, "factures", 16),
        caseFor<AllItemFacture>("AllItemFacture", 23, "item_factures", 6),
        caseFor<AllRetour>("AllRetour", 24, "retours", 9),
        caseFor<AllRetourItem>("AllRetourItem", 25, "retour_items", 10),
        caseFor<AllConvention>("AllConvention", 26, "conventions", 14),
        caseFor<AllDevice>("AllDevice", 27, "devices", 9),
        caseFor<GroupInventaire>("GroupInventaire", 28, "group_inventaires", 6),
        caseFor<AllRendezVous>("AllRendezVous", 29, "rendez_vous", 12),
        caseFor<DepenseCategory>("DepenseCategory", 30, "depense_categories", 4),
        caseFor<UserDroits>("UserDroits", 31, "user_droits", 2),
        caseFor<AllPaiementDetteFournisseur>("AllPaiementDetteFournisseur", 32, "paiement_dette_fournisseurs", 8),
        caseFor<VersementRecette>("VersementRecette", 33, "versement_recettes", 6),
        caseFor<PointDeVente>("PointDeVente", 34, "points_de_vente", 11),
        caseFor<Laboratoire>("Laboratoire", 35, "laboratoires", 7),
        caseFor<Requisition>("Requisition", 36, "requisitions", 10),
        caseFor<ProductionCuisine>("ProductionCuisine", 37, "production_cuisine", 9),
        caseFor<CommandeCuisine>("CommandeCuisine", 38, "commandes_cuisine", 10),
        caseFor<VersementBanque>("VersementBanque", 39, "versement_banques", 8)
    };
    return cases;
}

} // namespace recordtest
