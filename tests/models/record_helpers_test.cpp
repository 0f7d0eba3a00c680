/*
 * Checks the small rules that records carry as methods: whether a register session is open, which
 * kitchen status follows, how member and point of sale lists are split, which texts an enumeration
 * accepts and what a new record starts with. Rules that depend on the record's own fields run on
 * plain objects, two of them as parameterized tables. Those that depend on a record's place in a
 * box, such as saving in place, naming a table by its key or replacing invoice lines, run on
 * BoxesFixture, and there the record has to be stored before the method can work.
 */
#include "boxes_fixture.h"

namespace {

// Fills the three fields that the session cases vary and leaves the others as constructed.
std::shared_ptr<AllCaisse> caisse(const QString &cid, const QString &etat, const QString &commentaire)
{
    auto c = std::make_shared<AllCaisse>();
    c->cid = cid;
    c->etat = etat;
    c->commentaire = commentaire;
    return c;
}

// The text in what is printed on failure, as the records themselves would say little there.
struct CaisseCase {
    const char *what;
    std::shared_ptr<AllCaisse> tested;
    QList<std::shared_ptr<AllCaisse>> others;
    bool open;
};

class IsReellementOuverte : public ::testing::TestWithParam<CaisseCase> {};

// The tested record is put into the list along with the others, so its own presence must not be
// mistaken for a closing of the session.
TEST_P(IsReellementOuverte, JudgesTheSession)
{
    const auto &c = GetParam();
    QList<std::shared_ptr<AllCaisse>> all = c.others;
    all.append(c.tested);
    EXPECT_EQ(AllCaisse::isReellementOuverte(*c.tested, all), c.open) << c.what;
}

// A comment without the closing word, so that in the cases using it the outcome comes from etat
// and cid alone.
const QString opening = QStringLiteral("Ouverture de caisse");

// A session is open when etat trims to "1" and nothing closes it. It is closed by a closing record
// whose cid is equal once both are trimmed, or by its own comment containing the closing word,
// with or without the accent and in any case. An empty cid switches both checks off: that case has
// a closing comment and a closing record, and still counts as open. "1 ouvert" is not "1", so it
// is not open.
INSTANTIATE_TEST_SUITE_P(Table, IsReellementOuverte, ::testing::Values(
    CaisseCase{"opening, blanks around etat", caisse("17", " 1 ", opening), {}, true},
    CaisseCase{"closing record with the same cid", caisse("17", "1", opening), {caisse("17", "0", "Clôture")}, false},
    CaisseCase{"closing cid with blanks", caisse("17", "1", opening), {caisse(" 17 ", " 0", "Clôture")}, false},
    CaisseCase{"opening cid with blanks", caisse(" 17", "1", opening), {caisse("17", "0", "Clôture")}, false},
    CaisseCase{"closing of another session", caisse("17", "1", opening), {caisse("18", "0", "Clôture")}, true},
    CaisseCase{"closing comment, capitals", caisse("17", "1", "CLÔTURE [Espèces: 100]"), {}, false},
    CaisseCase{"cloture inside a longer text", caisse("17", "1", "session avec cloture manuelle"), {}, false},
    CaisseCase{"empty cid stays open", caisse("", "1", "Clôture"), {caisse("", "0", "Clôture")}, true},
    CaisseCase{"a closing record itself", caisse("17", "0", "Clôture"), {}, false},
    CaisseCase{"etat of another case", caisse("17", "1 ouvert", opening), {}, false}));

// One step of the cycle: the status held and the one that must follow it.
struct StatutCase {
    const char *now;
    const char *next;
};

class KitchenCycle : public ::testing::TestWithParam<StatutCase> {};

TEST_P(KitchenCycle, NextStatus)
{
    EXPECT_EQ(CommandeCuisine::nextStatut(QString::fromUtf8(GetParam().now)), QString::fromUtf8(GetParam().next))
        << GetParam().now;
}

// The three known statuses form a ring, so a finished order goes back to en_attente. An empty or
// unknown status such as "livree" is treated like en_attente and moves to en_preparation. Blanks
// and case are ignored when the status is looked up.
INSTANTIATE_TEST_SUITE_P(Table, KitchenCycle, ::testing::Values(
    StatutCase{"", "en_preparation"},
    StatutCase{"en_attente", "en_preparation"},
    StatutCase{"en_preparation", "preparation_terminee"},
    StatutCase{"preparation_terminee", "en_attente"},
    StatutCase{"  PREPARATION_Terminee ", "en_attente"},
    StatutCase{"livree", "en_preparation"}));

// Advancing needs a stored record, as the new status is written back to the order's own entry.
TEST_F(BoxesFixture, KitchenOrderAdvancesAndSavesInPlace)
{
    auto order = std::make_shared<CommandeCuisine>();
    order->ccid = QStringLiteral("1");
    order->pointDeVenteId = QStringLiteral("pdv");
    order->date = QStringLiteral("0");
    order->montant = QStringLiteral("0");
    order->auteur = QStringLiteral("tok");
    order->itemsJson = QStringLiteral("[]");
    EXPECT_EQ(order->statut, QStringLiteral("en_attente"));
    EXPECT_FALSE(order->advanceStatut().ok()); // not stored yet
    auto box = Boxes::getCommandesCuisine().value();
    ASSERT_TRUE(box.add(order).ok());
    // Sets the starting point explicitly, so the next step leads to preparation_terminee whatever
    // the refused call above did to the order.
    order->statut = QStringLiteral("en_preparation");
    // A fixed moment is passed in because advancing also restamps the date, as milliseconds since
    // the epoch in text form; with the current time the result could not be compared.
    const QDateTime now(QDate(2025, 3, 14), QTime(9, 30));
    ASSERT_TRUE(order->advanceStatut(now).ok());
    EXPECT_TRUE(order->isDone());
    EXPECT_EQ(order->date, QString::number(now.toMSecsSinceEpoch()));
    // Still one entry: the order was saved over itself and not added a second time.
    EXPECT_EQ(box.length(), 1);
    EXPECT_EQ(box.values().first()->statut, QStringLiteral("preparation_terminee"));
}

// A value in seconds is multiplied by 1000, while one already in milliseconds is kept as it is. An
// empty or unreadable text gives "0", so the result is always a number in these cases.
TEST(CommandeCuisineRecord, ServerDatesInSecondsBecomeMilliseconds)
{
    EXPECT_EQ(CommandeCuisine::dateFromServer(QStringLiteral("1700000000")), QStringLiteral("1700000000000"));
    EXPECT_EQ(CommandeCuisine::dateFromServer(QStringLiteral("1700000000123")), QStringLiteral("1700000000123"));
    EXPECT_EQ(CommandeCuisine::dateFromServer(QString()), QStringLiteral("0"));
    EXPECT_EQ(CommandeCuisine::dateFromServer(QStringLiteral("demain")), QStringLiteral("0"));
}

// The stored text is split at commas, the pieces are trimmed and empty ones dropped: " a , ,  b "
// gives a and b. The identifier asked for is not trimmed, so " b" is not found; callers must pass
// it clean of blanks.
TEST(LaboratoireRecord, PointsOfSaleAreTrimmedPieces)
{
    Laboratoire labo;
    EXPECT_TRUE(labo.pointDeVenteIds().isEmpty());
    EXPECT_FALSE(labo.hasPointDeVente(QStringLiteral("a")));
    labo.pointDeVenteId = QStringLiteral(" a , ,  b ");
    EXPECT_EQ(labo.pointDeVenteIds(), (QStringList{"a", "b"}));
    EXPECT_TRUE(labo.hasPointDeVente(QStringLiteral("b")));
    EXPECT_FALSE(labo.hasPointDeVente(QStringLiteral(" b")));
}

// Unlike the point of sale list, the pieces keep their blanks, which is why " u2" comes back with
// its space. A "null" piece is dropped whatever its case and the blanks around it.
TEST(AllConventionRecord, MembersListAndAdd)
{
    AllConvention convention;
    EXPECT_TRUE(convention.membresList().isEmpty());
    for (const char *text : {"", "null", "NuLL"}) {
        convention.membres = QString::fromUtf8(text);
        EXPECT_TRUE(convention.membresList().isEmpty()) << text;
    }
    convention.membres = QStringLiteral("u1, null , u2");
    EXPECT_EQ(convention.membresList(), (QStringList{"u1", " u2"}));
    convention.addMembre(QStringLiteral("u1"));
    // Adding a member already listed leaves the text untouched; the null piece is not tidied away
    // either.
    EXPECT_EQ(convention.membres, QStringLiteral("u1, null , u2"));

    AllConvention fresh;
    // The first member is written without a leading comma, even though the field was never
    // assigned.
    fresh.addMembre(QStringLiteral("u9"));
    EXPECT_EQ(fresh.membres, QStringLiteral("u9"));
    fresh.addMembre(QStringLiteral("u10"));
    EXPECT_EQ(fresh.membres, QStringLiteral("u9,u10"));
    fresh.setMembresList({});
    EXPECT_EQ(fresh.membres, QString());
}

// Case, accents and blanks all count when a text is matched. Anything unknown falls back to one
// fixed value per enumeration: NON_ENDOMMAGE, AJUSTEMENT or AUTRE.
TEST(EnumerationTexts, FromStringComparesExactly)
{
    EXPECT_EQ(RetourTypeExtension::fromString(QStringLiteral("ENDOMMAGE")), RetourType::ENDOMMAGE);
    for (const char *text : {"endommage", " ENDOMMAGE", "", "NON_ENDOMMAGE"})
        EXPECT_EQ(RetourTypeExtension::fromString(QString::fromUtf8(text)), RetourType::NON_ENDOMMAGE) << text;
    AllRetour retour;
    retour.typeString = QStringLiteral("ENDOMMAGE");
    EXPECT_EQ(retour.type(), RetourType::ENDOMMAGE);
    retour.typeString = QStringLiteral("cassé");
    EXPECT_EQ(retour.type(), RetourType::NON_ENDOMMAGE);

    StockMovement movement;
    movement.typeString = QStringLiteral("INVENTAIRE");
    EXPECT_EQ(movement.type(), StockMovementType::INVENTAIRE);
    // Reading the type falls back to AJUSTEMENT but must not rewrite the stored text, or the
    // original wording of an unknown movement would be lost.
    for (const char *text : {"inventaire", "", " VENTE", "PERTE"}) {
        movement.typeString = QString::fromUtf8(text);
        EXPECT_EQ(movement.type(), StockMovementType::AJUSTEMENT) << text;
        EXPECT_EQ(movement.typeString, QString::fromUtf8(text));
    }
    movement.setType(StockMovementType::TRANSFERT_INTERNE);
    EXPECT_EQ(movement.typeString, QStringLiteral("TRANSFERT_INTERNE"));
    EXPECT_EQ(StockMovementTypeExtension::label(StockMovementType::ANNULATION_VENTE), QStringLiteral("Annulation vente"));

    EXPECT_EQ(LocationTypeExtension::fromString(QStringLiteral("ENTREPOT")), LocationType::ENTREPOT);
    for (const char *text : {"entrepot", "Entrepôt", "", "GARAGE"})
        EXPECT_EQ(LocationTypeExtension::fromString(QString::fromUtf8(text)), LocationType::AUTRE) << text;
    // value() gives the plain code and label() the accented wording for display. The two are not
    // interchangeable: fromString above refuses "Entrepôt".
    EXPECT_EQ(LocationTypeExtension::value(LocationType::DEPOT), QStringLiteral("DEPOT"));
    EXPECT_EQ(LocationTypeExtension::label(LocationType::DEPOT), QStringLiteral("Dépôt"));
}

// The sign chooses who pays and the note shows the amount without it: -500 means the shop pays
// 500. A difference of zero gives no note at all, not an empty one.
TEST(AllTrocRecord, NotesNameWhoPays)
{
    EXPECT_FALSE(AllTroc::notesForDifference(0).has_value());
    EXPECT_EQ(AllTroc::notesForDifference(-500), QStringLiteral("Différence de prix: Magasin doit payer 500 XOF"));
    EXPECT_EQ(AllTroc::notesForDifference(1500), QStringLiteral("Différence de prix: Client doit payer 1500 XOF"));
}

TEST_F(BoxesFixture, TableNamesAndTabState)
{
    auto box = Boxes::getTabales().value();
    auto table = std::make_shared<AllTabale>();
    table->tabid = QStringLiteral("t");
    table->nbc = QStringLiteral("4");
    table->date = QStringLiteral("2025-03-14 09:30:00.000");
    table->auteur = QStringLiteral("tok");
    table->numero = QStringLiteral(" 7 ");
    EXPECT_EQ(table->displayName(), QStringLiteral("Table 7"));
    table->numero.reset();
    // Stored under a chosen key so that the fallback name is known: without a numero the table is
    // called by its key plus one, here 4 + 1 = 5. An empty numero is treated like a missing one.
    ASSERT_TRUE(box.put(StoreKey(4u), table).ok());
    EXPECT_EQ(table->displayName(), QStringLiteral("Table 5"));
    table->numero = QString();
    EXPECT_EQ(table->displayName(), QStringLiteral("Table 5"));

    AllVentab tab;
    // A vid made of blanks counts as none, so the tab stays open until a real sale identifier is
    // set.
    tab.vid = QStringLiteral("   ");
    EXPECT_FALSE(tab.isClosed());
    tab.vid = QStringLiteral("1700000000000");
    EXPECT_TRUE(tab.isClosed());
}

// An empty box gives "0". Otherwise the record added last decides, not the greatest number: after
// "900" and then "15" the cursor is "15".
TEST_F(BoxesFixture, CursorIsTheLastRecordsLastid)
{
    auto lasts = Boxes::getLasts().value();
    EXPECT_EQ(AllLast::currentCursor(lasts), QStringLiteral("0"));
    for (const char *id : {"900", "15"}) {
        auto last = std::make_shared<AllLast>();
        last->lastid = QString::fromUtf8(id);
        last->auteur = QString();
        ASSERT_TRUE(lasts.add(last).ok());
    }
    EXPECT_EQ(AllLast::currentCursor(lasts), QStringLiteral("15"));
}

// The first part of the line identifier is passed with blanks around it, so the expected
// identifiers also prove that it is trimmed.
std::shared_ptr<AllItemFacture> invoiceLine(const QString &fid, int position, const QString &pid)
{
    auto line = std::make_shared<AllItemFacture>();
    line->id = AllItemFacture::lineId(QStringLiteral(" 17 "), pid, position);
    line->fid = fid;
    line->nom = QStringLiteral("Riz");
    line->pid = pid;
    line->quant = QStringLiteral("1");
    line->prix = QStringLiteral("500");
    return line;
}

TEST_F(BoxesFixture, InvoiceLinesAreReplacedAsAWhole)
{
    auto box = Boxes::getItemFactures().value();
    ASSERT_TRUE(box.add(invoiceLine(QStringLiteral("other"), 0, QStringLiteral("p9"))).ok());
    // The second round gives the same lines again. Were the old ones not removed first, the box
    // would hold 1 + 2 + 2 = 5 lines and not 3.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(AllItemFacture::replaceLines(box, QStringLiteral(" F1 "),
                                                 {invoiceLine(QStringLiteral("F1"), 0, QString()),
                                                  invoiceLine(QStringLiteral("F1 "), 1, QStringLiteral("p2"))})
                        .ok());
    }
    const auto lines = box.values();
    ASSERT_EQ(lines.size(), 3);
    // The line of the other invoice is left alone and stays first. The F1 lines are matched
    // although the identifiers differ by blanks, " F1 " against "F1 ".
    EXPECT_EQ(lines[0]->fid, QStringLiteral("other"));
    // An empty pid is replaced by "p" in the identifier, and the position keeps lines of the same
    // invoice apart.
    EXPECT_EQ(lines[1]->id, QStringLiteral("17__p_0"));
    EXPECT_EQ(lines[2]->id, QStringLiteral("17__p2_1"));
    EXPECT_EQ(AllItemFacture::legacyLineId(QStringLiteral("F1"), 2), QStringLiteral("F1__legacy_2"));
}

// The flag and the date must both hold: the flag without a date, or with yesterday's, is not
// enough, nor is today's date without the flag.
TEST(AllProductRecord, DishOfTheDayAndPointOfSale)
{
    AllProduct product;
    const QDate today(2025, 3, 14);
    product.platDuJour = true;
    EXPECT_FALSE(product.isPlatDuJourOn(today));
    product.platDuJourDate = QStringLiteral("2025-03-13");
    EXPECT_FALSE(product.isPlatDuJourOn(today));
    product.platDuJourDate = QStringLiteral("2025-03-14");
    EXPECT_TRUE(product.isPlatDuJourOn(today));
    product.platDuJour = false;
    EXPECT_FALSE(product.isPlatDuJourOn(today));

    // A product with an absent or empty point of sale is accepted for the one asked about; once
    // one is set, it must be equal.
    EXPECT_TRUE(product.belongsToPointDeVente(QStringLiteral("pdv1")));
    product.pointDeVenteId = QString();
    EXPECT_TRUE(product.belongsToPointDeVente(QStringLiteral("pdv1")));
    product.pointDeVenteId = QStringLiteral("pdv2");
    EXPECT_FALSE(product.belongsToPointDeVente(QStringLiteral("pdv1")));
    EXPECT_TRUE(product.belongsToPointDeVente(QStringLiteral("pdv2")));
}

TEST(NewRecords, ConstructorDefaults)
{
    const AllVente vente;
    // Asks whether a value was assigned at all, so a montant or motif that started as an empty
    // text would fail here.
    EXPECT_FALSE(vente.vid || vente.montant || vente.motif || vente.categoryId || vente.tableId);
    EXPECT_EQ(vente.labo, QStringLiteral("non_commande"));
    EXPECT_EQ(vente.tva_rate, QStringLiteral("0.18"));
    const StockAlert alert;
    EXPECT_TRUE(alert.alertEnabled);
    EXPECT_FALSE(alert.blockSalesWhenLow);
    EXPECT_EQ(alert.alertCount, 0);
    EXPECT_FALSE(alert.lastAlertDate);
    EXPECT_EQ(AllPaiementDetteFournisseur().mode, QStringLiteral("espèce"));
    EXPECT_EQ(Laboratoire().actif, QStringLiteral("1"));
    EXPECT_EQ(ProductionCuisine().statut, QStringLiteral("termine"));
    EXPECT_FALSE(AllDevice().isCurrent);
    // Absent is kept apart from false: a new location does not say whether it is active.
    EXPECT_FALSE(Location().isActive.has_value());
    const AllNotification notification(QStringLiteral("n"), QStringLiteral("t"), QStringLiteral("m"),
                                       QStringLiteral("2025-03-14T09:30:00.000"), QStringLiteral("caisse_sync"),
                                       std::nullopt, true);
    EXPECT_TRUE(notification.isRead);
    EXPECT_EQ(notification.event, QStringLiteral("caisse_sync"));
}

} // namespace

namespace {

// The result stays within 0 to 100: "150" gives 100 and "-5" gives 0. A missing, empty or
// unreadable text gives 0, so it never grants a discount.
TEST(AllUserRecord, RemiseIsAClampedPercentage)
{
    AllUser user;
    EXPECT_EQ(user.remisePercent(), 0.0);
    const std::pair<const char *, double> cases[] = {
        {"12.5", 12.5}, {" 10 ", 10.0}, {"150", 100.0}, {"-5", 0.0}, {"", 0.0}, {"dix", 0.0}};
    for (const auto &[text, expected] : cases) {
        user.remise = QString::fromUtf8(text);
        EXPECT_EQ(user.remisePercent(), expected) << text;
    }
}

} // namespace
