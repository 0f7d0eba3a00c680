/*
 * Tests the shop's appointments from the plain rules up to the screens: the month grid, colours
 * and categories, the pull that merges a server answer, the book, the form and the booking
 * settings. Appointments live in a local box; a change the server has not confirmed waits as a row
 * in the updates box, which the pull respects and a flush later sends in order. Tests are offline
 * until they call online(), so the place of that call decides which path runs. Categories, hours
 * and switches are kept in preferences under keys that end in the shop id, here 12.
 */
#include "core/dates/clock.h"
#include "shop_fixture.h"
#include "shop_look_fixture.h"

#include "common/request_helpers.h"
#include "platform/preferences.h"
#include "services/offline_write.h"
#include "services/sale/customer_slots.h"
#include "services/updates_sync_service.h"
#include "shop/pages/rendezvous/booking_settings.h"
#include "shop/pages/rendezvous/create_rendezvous_page.h"
#include "shop/pages/rendezvous/horaires_ouverture_page.h"
#include "shop/pages/rendezvous/rendezvous_page.h"
#include "shop/pages/rendezvous/rendezvous_rules.h"
#include "shop/pages/rendezvous/rendezvous_sync.h"
#include "store_failure_fixture.h"
#include "support/grab.h"
#include "ui/app_theme.h"
#include "ui/modal_layer.h"
#include "vente/vente_hooks.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTabWidget>
#include <QTimeEdit>

namespace {

using namespace RendezVousRules;

// The builders write records straight to the boxes and bypass the form, so they queue nothing for
// the server; a test that counts queued rows counts what the screens did. The other helpers drive
// the dialogs and wait until these are gone.
class RendezVous : public ShopFixture
{
protected:
    void SetUp() override
    {
        ShopFixture::SetUp();
        prefs().setString("role", "4");
    }
    // Without a statut the field stays unset instead of empty, and the book counts such an
    // appointment as pending. The record is handed back so that a test can set further fields;
    // follow that with save() when they have to be stored.
    static std::shared_ptr<AllRendezVous> addRdv(const QString &id, const QString &date, const QString &titre,
                                                 const std::optional<QString> &statut = std::nullopt,
                                                 const std::optional<QString> &clientId = std::nullopt)
    {
        auto r = std::make_shared<AllRendezVous>();
        r->rdvId = id;
        r->date = date;
        r->titre = titre;
        r->auteur = QStringLiteral("tok-shop");
        r->shopId = QStringLiteral("12");
        r->statut = statut;
        r->clientId = clientId;
        // EXPECT is used because an ASSERT cannot stand in a function that returns a value.
        EXPECT_TRUE(Boxes::getRendezVous().value().add(r).ok());
        return r;
    }
    static std::shared_ptr<AllUser> addUser(const QString &uid, const QString &nom, const QString &role,
                                            const QString &token = {}, const QString &tel = QStringLiteral("770000000"))
    {
        auto u = std::make_shared<AllUser>();
        u->uid = uid;
        u->nom = nom;
        u->avatar = QStringLiteral("default.png");
        u->telephone = tel;
        u->email = QString();
        u->role = role;
        u->auteur = QStringLiteral("tok-owner");
        u->actif = QStringLiteral("1");
        // An empty token leaves the field unset, as for a member made on this device. The form
        // then credits that member by uid.
        if (!token.isEmpty())
            u->token = token;
        EXPECT_TRUE(Boxes::getUsers().value().add(u).ok());
        return u;
    }
    static std::shared_ptr<AllRendezVous> rdvById(const QString &id)
    {
        // The first match wins and nullptr means that the appointment is gone. A duplicate would
        // not show here, so a test about duplicates has to count for itself.
        for (const auto &r : all(Boxes::getRendezVous()))
            if (r->rdvId.value_or(QString()) == id)
                return r;
        return nullptr;
    }
    static QByteArray body(const Json &j) { return JsonText::dump(j); }
    RendezVousPage *openBook(const QSize &size = QSize(1300, 900))
    {
        return push(new RendezVousPage, size);
    }
    // Picks `time` in the open time picker.
    void pickTime(const QTime &time)
    {
        // The picker is polled for, since it need not be there right after the click. Returning
        // only once the editor has vanished keeps a second call, as for opening and then closing
        // hours, from finding the first picker again.
        QTimeEdit *edit = nullptr;
        WAIT_FOR((edit = find<QTimeEdit>("timePickerEdit")) != nullptr, 2000);
        edit->setTime(time);
        click(find<QPushButton>("timePickerOk"));
        QTRY_VERIFY(find<QTimeEdit>("timePickerEdit") == nullptr);
        TestWait::settleAnimations(host.get());
    }
    // Opens the category field's list and takes its first entry.
    void chooseFirstCategory()
    {
        // Needs at least one category stored in preferences before the call, otherwise there is no
        // entry to click. A new appointment cannot be saved until a category is chosen.
        click(find<QWidget>("rdvCategoryField"));
        QTest::mouseClick(shown("rdvCategoryEntry"), Qt::LeftButton);
        QTRY_VERIFY(find<QWidget>("rdvCategoryEntry") == nullptr);
        TestWait::settleAnimations(host.get());
    }
    // A request without fields gives an empty object, so that a lookup with a default yields the
    // default.
    static Json fieldsOf(const Json &request) { return request.value("fields", Json::object()); }
};

// ---------------------------------------------------------------- rules

TEST_F(RendezVous, MonthGridRowsAndCells)
{
    // Weeks start on Monday and a cell outside the month gives 0. With n blanks before day 1, a
    // cell holds row * 7 + column - n + 1: February 2024 starts on a Thursday, so n is 3 and row
    // 4, column 0 gives 28 - 3 + 1 = 26.
    struct Case { int year, month, rows, firstCellDay, lastRowFirstDay; };
    const Case cases[] = {
        {2026, 3, 6, 0, 30},  // 1 March 2026 is a Sunday: 31 days over six rows
        {2027, 2, 5, 1, 0},   // 28 days from a Monday: the fifth row stays empty
        {2025, 9, 5, 1, 29},  // starts on a Monday, 30 days
        {2024, 2, 5, 0, 26},  // leap February from a Thursday
    };
    for (const Case &c : cases) {
        // The trace reads as year and month together, 202603 for March 2026, and so names the
        // failing case.
        SCOPED_TRACE(c.year * 100 + c.month);
        EXPECT_EQ(gridRows(c.year, c.month), c.rows);
        EXPECT_EQ(gridDay(c.year, c.month, 0, 0), c.firstCellDay);
        EXPECT_EQ(gridDay(c.year, c.month, c.rows - 1, 0), c.lastRowFirstDay);
    }
    // March 2026 has six blanks, so day 1 is in the Sunday column. Row 5, column 1 gives 35 + 1 -
    // 6 + 1 = 31, and the cell after it is past the month.
    EXPECT_EQ(gridDay(2026, 3, 0, 6), 1);
    EXPECT_EQ(gridDay(2026, 3, 5, 1), 31);
    EXPECT_EQ(gridDay(2026, 3, 5, 2), 0);
}

TEST_F(RendezVous, ColoursFromTextElseStatus)
{
    struct Case { const char *couleur; const char *statut; QRgb expected; };
    // Taken from the theme, so that a change of palette does not break the test.
    const QRgb brand = AppTheme::primaryColors().first().rgba();
    // A readable colour wins over the status, which is why the cancelled first case stays blue.
    // Unreadable, empty or absent text falls back to the status colour, and with neither the first
    // primary colour is used.
    const Case cases[] = {
        {"#2196f3", "annule", 0xFF2196F3},
        {"#zzzzzz", "confirme", 0xFF4CAF50},
        {"", "annule", 0xFFF44336},
        {nullptr, "termine", 0xFF9E9E9E},
        {nullptr, nullptr, brand},
        {"#00000", "x", 0x0FF00000}, // five digits: the alpha byte is what is left
    };
    for (const Case &c : cases) {
        AllRendezVous r;
        if (c.couleur)
            r.couleur = QString::fromLatin1(c.couleur);
        if (c.statut)
            r.statut = QString::fromLatin1(c.statut);
        EXPECT_EQ(colorOf(r).rgba(), c.expected) << (c.couleur ? c.couleur : "(absent)");
    }
    // Writing a colour gives lower case and drops the alpha byte; black keeps its six zeros.
    EXPECT_EQ(colorText(QColor::fromRgba(0xFF2196F3)), QStringLiteral("#2196f3"));
    EXPECT_EQ(colorText(QColor::fromRgba(0xFF000000)), QStringLiteral("#000000"));
}

TEST_F(RendezVous, DurationTextAndCategoryChecks)
{
    // Whole hours leave the minutes out, and the minutes are not padded: 125 is 2 * 60 + 5 and
    // gives "2 h 5 min".
    const std::pair<int, const char *> durations[] = {{45, "45 min"}, {60, "1 h"}, {90, "1 h 30 min"}, {125, "2 h 5 min"}, {600, "10 h"}};
    for (const auto &[m, text] : durations)
        EXPECT_EQ(ServiceCategories::formatDuree(m), QString::fromUtf8(text));

    struct Case { const char *name, *capacity, *fee, *duration; const char *error; const char *cap, *frais, *duree; };
    // Empty or unreadable numbers fall back to a default: capacity "abc" gives 1 and duration "x"
    // gives 60. A readable number out of range is refused instead, so capacity "0" is an error and
    // not 1. The fee takes a comma and is stored with two decimals, "2,5" as "2.50".
    const Case cases[] = {
        {"  Coiffure ", "", "", "", "", "1", "0.00", "60"},
        {"Coiffure", "abc", "2,5", "90", "", "1", "2.50", "90"},
        {"Coiffure", "3", "1500", "x", "", "3", "1500.00", "60"},
        {"   ", "1", "0", "60", "Le nom de la catégorie est requis", "", "", ""},
        {"Coiffure", "0", "0", "60", "La capacité simultanée doit être au minimum 1", "", "", ""},
        {"Coiffure", "-2", "0", "60", "La capacité simultanée doit être au minimum 1", "", "", ""},
        {"Coiffure", "1", "-5", "60", "Les frais de réservation ne peuvent pas être négatifs", "", "", ""},
        {"Coiffure", "1", "0", "0", "La durée doit être d'au moins 1 minute", "", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error);
        const auto built = ServiceCategories::build(QString::fromUtf8(c.name), QStringLiteral(" Soin "), QString::fromUtf8(c.capacity),
                                                    QString::fromUtf8(c.fee), QString::fromUtf8(c.duration));
        // An empty expected error stands for a valid case. A refused one must give no record at
        // all, so that a caller can test the record alone.
        if (*c.error) {
            EXPECT_FALSE(built.record);
            EXPECT_EQ(built.error, QString::fromUtf8(c.error));
            continue;
        }
        ASSERT_TRUE(built.record);
        const Json &r = *built.record;
        EXPECT_EQ(r["nom"], "Coiffure");
        EXPECT_EQ(r["description"], "Soin");
        EXPECT_EQ(r["capacite_simultane"], c.cap);
        EXPECT_EQ(r["frais_reservation"], c.frais);
        EXPECT_EQ(r["duree"], c.duree);
    }
    // The form's record has no duration; every reader then takes 60.
    const auto formRecord = ServiceCategories::build("Massage", "", "2", "", std::nullopt);
    // nullopt is not the same as an empty duration: the first case above passed "" and got "60"
    // written, whereas nullopt leaves the key out of the record.
    ASSERT_TRUE(formRecord.record);
    EXPECT_FALSE(formRecord.record->contains("duree"));
    EXPECT_EQ(ServiceCategories::read(*formRecord.record)["duree"], "60");
}

TEST_F(RendezVous, CategoryReadingRuleAndSearch)
{
    const Json list = ServiceCategories::readList(Json::parse(
        R"([{"nom":"Coiffure","description":"Tresses","capacite_simultane":2,"extra":"x","duree":null},
            "pas un objet",
            {"nom":"Manucure","frais_reservation":1500.5,"duree":"45"}])"));
    // The text between the two objects is not dropped but read as a category of defaults, so the
    // list keeps its length and an index still names the same element.
    ASSERT_EQ(list.size(), 3u);
    // Comparing the dumps pins the key order as well as the values. Numbers become text, the
    // unknown key is dropped and a null duree counts as missing, hence "60".
    EXPECT_EQ(list[0].dump(), R"({"nom":"Coiffure","description":"Tresses","capacite_simultane":"2","frais_reservation":"0","duree":"60"})");
    EXPECT_EQ(list[1].dump(), R"({"nom":"","description":"","capacite_simultane":"1","frais_reservation":"0","duree":"60"})");
    EXPECT_EQ(list[2]["frais_reservation"], "1500.5");
    // A lone object is taken as a list of one, while a plain text gives an empty list.
    EXPECT_EQ(ServiceCategories::readList(Json::parse(R"({"nom":"Seul"})")).size(), 1u);
    EXPECT_TRUE(ServiceCategories::readList(Json("texte")).empty());

    // The search ignores case and looks in the description too, so "tress" finds Coiffure through
    // "Tresses". The query is not trimmed: "coif " with its space finds nothing. An empty query
    // keeps the whole list.
    auto names = [&](const QString &q) {
        QStringList out;
        for (const Json &r : ServiceCategories::filter(list, q))
            out << JsonText::textOf(r, "nom");
        return out;
    };
    EXPECT_EQ(names("COIF"), QStringList{"Coiffure"});
    EXPECT_EQ(names("tress"), QStringList{"Coiffure"});
    EXPECT_TRUE(names("coif ").isEmpty());
    EXPECT_EQ(names("").size(), 3);
}

TEST_F(RendezVous, BookingAnswerOnlyABooleanSuccessConfirms)
{
    using Kind = BookingSettings::SaveOutcome::Kind;
    struct Case { QByteArray body; bool hours; Kind kind; const char *message; };
    // Warnings ending in "<br />" are cut off before the JSON is read. After that success has to
    // be the boolean true: the text "true" and the array [true] are both refusals. The success
    // message follows the hours flag and not the server's "ok", while a refusal shows the server's
    // message unless it is empty.
    const Case cases[] = {
        {"Notice: x<br />\n{\"success\":true}", true, Kind::Success, "Horaires et paramètres sauvegardés avec succès"},
        {"{\"success\":true,\"message\":\"ok\"}", false, Kind::Success, "Paramètres sauvegardés avec succès"},
        {"{\"success\":false,\"message\":\"\"}", false, Kind::Refused, "Erreur serveur: Échec de la sauvegarde"},
        {"{\"success\":false,\"message\":\"Boutique inconnue\"}", false, Kind::Refused, "Erreur serveur: Boutique inconnue"},
        {"{\"success\":\"true\"}", false, Kind::Refused, "Erreur serveur: Échec de la sauvegarde"},
        {"[true]", false, Kind::Refused, "Erreur serveur: Échec de la sauvegarde"},
        {"<html>erreur</html>", false, Kind::Refused, "Erreur serveur: Échec de la sauvegarde"},
        {"", false, Kind::Refused, "Erreur serveur: Échec de la sauvegarde"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        const auto outcome = BookingSettings::readAnswer(c.body, c.hours);
        EXPECT_EQ(outcome.kind, c.kind);
        EXPECT_EQ(outcome.message, QString::fromUtf8(c.message));
    }
}

// ---------------------------------------------------------------- pull

TEST_F(RendezVous, PullAcceptsEveryAnswerShape)
{
    struct Case { const char *name; QByteArray body; QStringList ids; };
    // The appointments may be the body itself, sit under rendezvous as one object, or sit under
    // data. The id may be called rdvId, rdv_id or id, and the number 42 is stored as "42". In the
    // searched case x is passed over, its element having no id, and items is taken. A text in
    // place of the list still counts as applied, with nothing stored.
    const Case cases[] = {
        {"list", R"([{"rdvId":"a","date":"2026-03-02 09:00:00.000","titre":"T"}])", {"a"}},
        {"one object", R"({"rendezvous":{"rdv_id":"b","date":"2026-03-02 09:00"}})", {"b"}},
        {"data", R"({"data":[{"id":42,"date":"2026-03-02 09:00"}]})", {"42"}},
        {"searched", R"({"x":[{"foo":1}],"items":[{"rdv_id":"c"}],"settings":{}})", {"c"}},
        {"text", R"({"rendezvous":"rien","settings":{"parametres":{"calendrier_enabled":1}}})", {}},
        {"warnings", "Warning: x<br />\n{\"rendezvous\":[{\"rdvId\":\"d\"}]}", {"d"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each shape, so that the ids found come from that body and not from the one
        // before.
        ASSERT_TRUE(Boxes::getRendezVous().value().clear().ok());
        const auto summary = RendezVousSync::apply(c.body, "tok-shop", "12");
        EXPECT_TRUE(summary.applied);
        QStringList ids;
        for (const auto &r : all(Boxes::getRendezVous()))
            ids << r->rdvId.value_or(QString());
        EXPECT_EQ(ids, c.ids);
    }
    // Text before the JSON without "<br />" is not cut: nothing changes.
    ASSERT_TRUE(Boxes::getRendezVous().value().clear().ok());
    EXPECT_FALSE(RendezVousSync::apply("Warning {\"rendezvous\":[{\"rdvId\":\"e\"}]}", "tok-shop", "12").applied);
    EXPECT_TRUE(all(Boxes::getRendezVous()).isEmpty());
}

TEST_F(RendezVous, PullMergeKeepsLocalWork)
{
    // The stored records each stand for one outcome: 1 has fields the answer leaves out, 2 has a
    // queued edit, 3 already equals the answer and 5 belongs to another shop. The description is
    // set after the add, so it needs a save of its own.
    auto done = addRdv("1", "2026-03-02 09:00:00.000", "Coupe", QStringLiteral("termine"));
    done->description = QStringLiteral("garder");
    ASSERT_TRUE(done->save().ok());
    addRdv("2", "2026-03-03 09:00:00.000", "Barbe");
    addRdv("3", "2026-03-04 09:00:00.000", "Soin");
    addRdv("5", "2026-03-04 10:00:00.000", "Autre boutique")->shopId = QStringLiteral("99");
    // Local work still waiting for the server: an edit of 2, a delete of 4.
    auto queue = [](const QString &id, const QString &action) {
        // The row is written straight to the updates box, with the appointment's id both as upid
        // and inside the data array.
        auto u = std::make_shared<AllUpdate>();
        u->upid = id;
        u->table = QStringLiteral("rendezvous");
        u->keyp = QStringLiteral("0");
        u->setDataJson(Json::array({Json{{"rdvId", JsonText::toStd(id)}}}));
        u->auteur = QStringLiteral("tok-shop");
        u->action = action;
        ASSERT_TRUE(Boxes::getUpdates().value().add(u).ok());
    };
    queue("2", "update");
    // There is no record 4 any more. This queued delete is the one trace of it, and it is what
    // keeps the pull from adding the appointment again.
    queue("4", "delete");
    const Json answer = Json::parse(R"({"rendezvous":[
        {"rdvId":"1","date":"2026-03-02 10:00:00.000","titre":"Coupe"},
        {"rdvId":"2","date":"2026-03-09 10:00:00.000","titre":"Serveur","statut":"annule"},
        {"rdvId":"3","date":"2026-03-04 09:00:00.000","titre":"Soin"},
        {"rdvId":"4","date":"2026-03-05 09:00:00.000","titre":"Supprimé ici"},
        {"rdvId":"5","titre":"Autre boutique","shopId":"12"},
        {"rdvId":"","titre":"vide"}, 7]})");
    const auto summary = RendezVousSync::apply(body(answer), "tok-new", "12");
    // Updated are 1, whose time moved from 09:00 to 10:00, and 5, whose shop changed from 99 to
    // 12. Nothing is added, since 4 is held back by its queued delete.
    EXPECT_EQ(summary.added, 0);
    EXPECT_EQ(summary.updated, 2);
    EXPECT_EQ(summary.ignored, 4);
    // No statut, auteur or description in the answer: the stored ones stay.
    auto one = rdvById("1");
    EXPECT_EQ(one->date.value_or(QString()), QStringLiteral("2026-03-02 10:00:00.000"));
    EXPECT_EQ(one->statut.value_or(QString()), QStringLiteral("termine"));
    EXPECT_EQ(one->auteur.value_or(QString()), QStringLiteral("tok-shop"));
    EXPECT_EQ(one->description.value_or(QString()), QStringLiteral("garder"));
    // The queued edit protects the whole record: the server's title, date and status for 2 are
    // left out together.
    EXPECT_EQ(rdvById("2")->titre.value_or(QString()), QStringLiteral("Barbe"));
    EXPECT_EQ(rdvById("4"), nullptr);
    EXPECT_EQ(rdvById("5")->shopId.value_or(QString()), QStringLiteral("12"));
    EXPECT_TRUE(logged("Rendez-vous ignoré (rdvId vide)"));
    EXPECT_TRUE(logged("Élément ignoré (pas un Map): 7"));
    // A new one gets the defaults.
    RendezVousSync::apply(R"([{"rdvId":"9","date":"2026-03-10 09:00"}])", "tok-new", "12");
    auto nine = rdvById("9");
    ASSERT_NE(nine, nullptr);
    // The status starts as planifie, and the author and shop come from the arguments of apply().
    // The stored record 1 kept tok-shop although the pull ran under tok-new, so these values fill
    // gaps and do not overwrite.
    EXPECT_EQ(nine->statut.value_or(QString()), QStringLiteral("planifie"));
    EXPECT_EQ(nine->auteur.value_or(QString()), QStringLiteral("tok-new"));
    EXPECT_EQ(nine->shopId.value_or(QString()), QStringLiteral("12"));
    // Both tokens passed through the merge as authors; neither may turn up in a log line.
    for (const QString &line : logLines)
        EXPECT_FALSE(line.contains("tok-new") || line.contains("tok-shop")) << line.toStdString();
}

// An id given twice in one answer is one appointment, the later element's
// values over the earlier's; the shop's appointments the answer lacks stay
// and are named in the log.
TEST_F(RendezVous, PullMergesAnIdGivenTwiceAndNamesTheLocalOnesTheServerLacks)
{
    addRdv("1", "2026-03-02 09:00:00.000", "Coupe");
    addRdv("2", "2026-03-03 09:00:00.000", "Barbe");
    const Json answer = Json::parse(R"([
        {"rdvId":"1","titre":"Coupe"},
        {"rdvId":"n","date":"2026-03-06 09:00:00.000","titre":"Neuf"},
        {"rdvId":"n","titre":"Neuf bis","statut":"confirme"}])");
    const auto summary = RendezVousSync::apply(body(answer), "tok-shop", "12");
    // The first "n" counts as added and the second as an update of it. Appointment 1 brings
    // nothing new, its title being the same, so it counts as ignored.
    EXPECT_EQ(summary.added, 1);
    EXPECT_EQ(summary.updated, 1);
    EXPECT_EQ(summary.ignored, 1);
    // Counted by hand because rdvById stops at the first match and would hide a second record.
    int named = 0;
    for (const auto &r : all(Boxes::getRendezVous()))
        named += r->rdvId == QStringLiteral("n");
    EXPECT_EQ(named, 1);
    const auto neuf = rdvById("n");
    ASSERT_NE(neuf, nullptr);
    EXPECT_EQ(neuf->titre.value_or(QString()), QStringLiteral("Neuf bis"));
    EXPECT_EQ(neuf->statut.value_or(QString()), QStringLiteral("confirme"));
    // The later element has no date, so the earlier one's date stays while title and status are
    // replaced.
    EXPECT_EQ(neuf->date.value_or(QString()), QStringLiteral("2026-03-06 09:00:00.000"));
    ASSERT_NE(rdvById("2"), nullptr);
    // The warning carries id and title, and it must not name 1, which the answer does contain. An
    // appointment the server lacks is reported and kept, not deleted.
    EXPECT_TRUE(logged("⚠️ Rendez-vous local non trouvé sur le serveur: 2 - Barbe"));
    EXPECT_FALSE(logged("⚠️ Rendez-vous local non trouvé sur le serveur: 1 - Coupe"));
    EXPECT_TRUE(logged("⏭️ Rendez-vous déjà à jour: 1"));
}

TEST_F(RendezVous, PullSettingsBlock)
{
    // Older values are stored first, so that the checks below can tell a replaced setting from one
    // left alone.
    prefs().setString("categories_service_12", R"([{"nom":"Ancienne"}])");
    prefs().setString("horaires_ouverture_12", R"({"lundi":{"ouverture":"09:00","fermeture":"17:00"}})");
    // parametres: only the number 1 switches on.
    RendezVousSync::apply(R"({"settings":"{\"parametres\":{\"calendrier_enabled\":1,\"selection_equipe_enabled\":\"1\"},\"categories_service\":{\"nom\":\"Seule\"}}"})",
                          "tok-shop", "12");
    // The settings block arrived as JSON inside a text and was decoded first. The number 1 gives
    // true, the text "1" gives false, and the missing service_enabled is written as false, not
    // left unset.
    EXPECT_EQ(prefs().getBool("calendrier_enabled_12"), std::optional<bool>(true));
    EXPECT_EQ(prefs().getBool("selection_equipe_enabled_12"), std::optional<bool>(false));
    EXPECT_EQ(prefs().getBool("service_enabled_12"), std::optional<bool>(false));
    // The lone object replaced the old list and became a list of one.
    EXPECT_EQ(ServiceCategories::cached("12").size(), 1u);
    EXPECT_EQ(ServiceCategories::cached("12")[0]["nom"], "Seule");
    // horaires as text fails the block before the categories and switches.
    RendezVousSync::apply(R"({"settings":{"horaires":"lundi","categories_service":[],"parametres":{}},"rendezvous":[{"rdvId":"x"}]})",
                          "tok-shop", "12");
    // The empty list and the empty parametres of that answer were not reached: the category is
    // still there and the calendar still on. The appointment beside the bad settings was stored
    // all the same, so the two parts of an answer fail separately.
    EXPECT_EQ(ServiceCategories::cached("12").size(), 1u);
    EXPECT_EQ(prefs().getBool("calendrier_enabled_12"), std::optional<bool>(true));
    EXPECT_NE(rdvById("x"), nullptr);
    EXPECT_TRUE(logged("Erreur lors de l'application des settings"));
    // A category created in the form outlives a server list that lacks it.
    ServiceCategories::rememberCreated("12", Json{{"nom", "Nouvelle"}, {"description", ""}, {"capacite_simultane", "1"}, {"frais_reservation", "0.00"}});
    // The server's list replaces the cached one and the remembered category is put after it,
    // giving Serveur, Nouvelle. "Seule" came from the server and was not remembered, so it goes.
    RendezVousSync::apply(R"({"settings":{"categories_service":[{"nom":"Serveur"}]}})", "tok-shop", "12");
    const Json cached = ServiceCategories::cached("12");
    ASSERT_EQ(cached.size(), 2u);
    EXPECT_EQ(cached[1]["nom"], "Nouvelle");
    // An unreadable body changes neither box nor preferences.
    const QString hoursBefore = prefs().getString("horaires_ouverture_12").value_or(QString());
    const auto countBefore = all(Boxes::getRendezVous()).size();
    // The appointment count and the stored hours are compared with what they were before this
    // call.
    EXPECT_FALSE(RendezVousSync::apply("<html>500</html>", "tok-shop", "12").applied);
    EXPECT_EQ(prefs().getString("horaires_ouverture_12").value_or(QString()), hoursBefore);
    EXPECT_EQ(all(Boxes::getRendezVous()).size(), countBefore);
}

TEST_F(RendezVous, PullAgainstServiceJoinsARunningOne)
{
    online();
    // The delay of 300 ms keeps the first pull running while the second start() is called, so the
    // second has one to join.
    ASSERT_TRUE(service->seed(Json{{"rendezvousSync", {{"delayMs", 300}, {"body", Json::parse(R"({"rendezvous":[{"rdvId":"s1","date":"2026-03-02 09:00"}]})")}}}}));
    int ended = 0;
    RendezVousSync::start(nullptr, [&] { ++ended; });
    RendezVousSync::start(nullptr, [&] { ++ended; });
    WAIT_EQ(ended, 2, 5000);
    // One request served both callers, and both callbacks ran. Callers can therefore start a pull
    // without asking whether one is under way.
    EXPECT_EQ(requestsFor("rendezvous").size(), 1u);
    const Json fields = fieldsOf(requestsFor("rendezvous")[0]);
    EXPECT_EQ(fields.value("action", ""), "syncRendezVous");
    // Counting the fields catches one added by mistake, which the check of action would not.
    EXPECT_EQ(fields.size(), 3u);
    EXPECT_NE(rdvById("s1"), nullptr);
    // A 500 changes nothing.
    ASSERT_TRUE(service->seed(Json{{"rendezvousSync", {{"status", 500}, {"body", Json::parse(R"([{"rdvId":"s2"}])")}}}}));
    // The callback runs after a failure too; without that the wait for a third end would time out.
    // The refused body holds a well-formed s2, so its absence shows that the status decides and
    // not the content.
    RendezVousSync::start(nullptr, [&] { ++ended; });
    WAIT_EQ(ended, 3, 5000);
    EXPECT_EQ(rdvById("s2"), nullptr);
}

// ---------------------------------------------------------------- screen

TEST_F(RendezVous, BookShowsMarkersDayListAndFilter)
{
    // The book opens on the current month with today selected, so the records are dated from
    // today.
    const QDate today = Clock::today();
    const QString day = today.toString("yyyy-MM-dd");
    addUser("c1", "Awa Ndiaye", "1");
    addUser("m1", "Fatou Coiffeuse", "3", "tok-fatou");
    auto a = addRdv("r1", day + " 15:00:00.000", "Tresses", QStringLiteral("confirme"), QStringLiteral("c1"));
    a->token = QStringLiteral("tok-fatou");
    a->description = QStringLiteral("Longues tresses");
    ASSERT_TRUE(a->save().ok());
    addRdv("r2", day + " 09:00:00.000", "Coupe", std::nullopt, QStringLiteral("123456789012"));
    addRdv("r3", "pas une date", "Invisible");
    // Three days forward in the first half of the month and back in the second keep this date in
    // the same month: the 14th gives the 17th and the 15th gives the 12th. Otherwise the month
    // count would depend on the day the test runs.
    addRdv("r4", today.addDays(today.day() < 15 ? 3 : -3).toString("yyyy-MM-dd") + " 10:00", "Autre jour", QStringLiteral("annule"));
    RendezVousPage *page = openBook();
    // The count covers the month and takes in the cancelled r4; r3 has no readable date and
    // belongs to no month.
    QTRY_COMPARE(labelText("rdvMonthCount"), QStringLiteral("3 rendez-vous"));
    // The pending one is r2, which has no status.
    EXPECT_EQ(find<QPushButton>("rdvPendingChip")->text(), QStringLiteral("RDV en attente (1)"));
    // Store order, not time order; the unreadable date shows nowhere.
    QList<QWidget *> cards = findAll<QWidget>("rdvCard");
    ASSERT_EQ(cards.size(), 2);
    EXPECT_EQ(cards[0]->property("rdvId").toString(), QStringLiteral("r1"));
    EXPECT_EQ(cards[1]->property("rdvId").toString(), QStringLiteral("r2"));
    QStringList clients;
    for (QLabel *l : findAll<QLabel>("rdvCardClient"))
        clients << l->text();
    // A clientId that matches a user shows that user's name. An unknown one is cut to its first
    // ten characters, so "123456789012" shows as 1234567890 and dots.
    EXPECT_EQ(clients, (QStringList{"☺ Awa Ndiaye", "☺ Client (UID: 1234567890...)"}));
    grabToPng(page, "rendezvous_book");

    // The chip is a toggle: this click narrows the day to r2, and the second click further down
    // brings r1 back as the first card.
    click(find<QPushButton>("rdvPendingChip"));
    cards = findAll<QWidget>("rdvCard");
    ASSERT_EQ(cards.size(), 1);
    EXPECT_EQ(cards[0]->property("rdvId").toString(), QStringLiteral("r2"));

    // Details of the first one.
    click(find<QPushButton>("rdvPendingChip"));
    QTest::mouseClick(findAll<QWidget>("rdvCard")[0], Qt::LeftButton);
    ASSERT_NE(shown("rdvDetails"), nullptr);
    // The client is found by uid through clientId, the member by token. Both users must be in the
    // box before the book is opened for their names to appear.
    EXPECT_TRUE(find<QLabel>("rdvDetailClient")->text().contains("Awa Ndiaye"));
    EXPECT_TRUE(find<QLabel>("rdvDetailTelephone")->text().contains("770000000"));
    EXPECT_TRUE(find<QLabel>("rdvDetailUtilisateur")->text().contains("Fatou Coiffeuse"));
    EXPECT_TRUE(find<QLabel>("rdvDetailStatut")->text().contains("Confirmé"));
    grabToPng(host.get(), "rendezvous_details_dialog");
}

TEST_F(RendezVous, ALoadShowsWhatTheBoxGainedAndLost)
{
    const QDate today = Clock::today();
    // Two days away but in the same month, so that moving a record changes the day list and leaves
    // it in the month count.
    const QDate other = today.addDays(today.day() < 15 ? 2 : -2);
    const QString day = today.toString("yyyy-MM-dd");
    addRdv("k1", day + " 09:00:00.000", "Coupe", QStringLiteral("confirme"));
    RendezVousPage *page = openBook();
    QTRY_COMPARE(findAll<QWidget>("rdvCard").size(), 1);
    EXPECT_EQ(find<QLabel>("rdvMonthCount")->text(), QStringLiteral("1 rendez-vous"));

    // Written elsewhere (the pull, the form): shown at the next load.
    auto added = addRdv("k2", day + " 10:00:00.000", "Barbe");
    auto moved = rdvById("k1");
    moved->date = other.toString("yyyy-MM-dd") + QStringLiteral(" 09:00:00.000");
    ASSERT_TRUE(moved->save().ok());
    // The results are read straight after the call, without a wait, so the load must have rebuilt
    // the list by the time it returns.
    page->loadRendezVous();
    QList<QWidget *> cards = findAll<QWidget>("rdvCard");
    // k1 left this day and k2 joined it, so one card remains, while the month now counts both.
    ASSERT_EQ(cards.size(), 1);
    EXPECT_EQ(cards[0]->property("rdvId").toString(), QStringLiteral("k2"));
    EXPECT_EQ(find<QLabel>("rdvMonthCount")->text(), QStringLiteral("2 rendez-vous"));
    EXPECT_EQ(find<QPushButton>("rdvPendingChip")->text(), QStringLiteral("RDV en attente (1)"));
    // Day cells are named after the day of the month, which is enough because the grid shows one
    // month at a time.
    click(find<QWidget>(QStringLiteral("rdvDay_%1").arg(other.day())));
    ASSERT_EQ(findAll<QWidget>("rdvCard").size(), 1);
    EXPECT_EQ(findAll<QWidget>("rdvCard")[0]->property("rdvId").toString(), QStringLiteral("k1"));

    // k2 was the one pending appointment. With it removed today is empty and the chip shows 0,
    // even though the confirmed k1 is still in the month.
    ASSERT_TRUE(added->remove().ok());
    click(find<QWidget>(QStringLiteral("rdvDay_%1").arg(today.day())));
    page->loadRendezVous();
    EXPECT_TRUE(findAll<QWidget>("rdvCard").isEmpty());
    EXPECT_EQ(find<QLabel>("rdvEmptyTitle")->text(), QStringLiteral("Aucun rendez-vous"));
    EXPECT_EQ(find<QPushButton>("rdvPendingChip")->text(), QStringLiteral("RDV en attente (0)"));
}

TEST_F(RendezVous, ABusyDayMakesOnlyTheCardsInView)
{
    const QString day = Clock::today().toString("yyyy-MM-dd");
    QList<std::shared_ptr<AllRendezVous>> records;
    // All 300 share one day, and every third has a three-line description, so that card heights
    // differ and a list assuming one fixed height would fail.
    for (int i = 0; i < 300; ++i) {
        auto r = std::make_shared<AllRendezVous>();
        r->rdvId = QStringLiteral("b%1").arg(i);
        r->date = day + QStringLiteral(" 09:00:00.000");
        r->titre = QStringLiteral("Soin %1").arg(i);
        r->statut = QStringLiteral("confirme");
        r->auteur = QStringLiteral("tok-shop");
        r->shopId = QStringLiteral("12");
        if (i % 3 == 0)
            r->description = QStringLiteral("Première ligne\nDeuxième ligne\nTroisième ligne");
        records << r;
    }
    // Stored in one call, in the order b0 to b299, which the first and last ids checked below rely
    // on.
    ASSERT_TRUE(Boxes::getRendezVous().value().addAll(records).ok());
    openBook(QSize(900, 900));
    QTRY_VERIFY(!findAll<QWidget>("rdvCard").isEmpty());
    QList<QWidget *> cards = findAll<QWidget>("rdvCard");
    // Far fewer cards than records: widgets are made for the visible part, so 300 appointments do
    // not mean 300 widgets.
    EXPECT_LT(cards.size(), 30);
    EXPECT_EQ(cards[0]->property("rdvId").toString(), QStringLiteral("b0"));
    // Each card as high as it asks: the description's three lines are whole.
    for (QWidget *card : cards) {
        // A card with wrapped text has a height that depends on its width, so it is asked for the
        // height at its real width; otherwise its size hint applies.
        const int asked = card->hasHeightForWidth() ? card->heightForWidth(card->width()) : card->sizeHint().height();
        EXPECT_GE(card->height(), asked) << card->property("rdvId").toString().toStdString();
    }
    auto *list = find<QAbstractScrollArea>("rdvDayScroll");
    ASSERT_NE(list, nullptr);
    // Scrolled to its end, again as the end moves.
    QScrollBar *bar = list->verticalScrollBar();
    const auto shownIds = [this] {
        QStringList ids;
        for (QWidget *card : findAll<QWidget>("rdvCard"))
            ids << card->property("rdvId").toString();
        return ids;
    };
    // The comma expression moves the bar again at each poll. One jump would stop short if the
    // maximum grew once the real card heights were known.
    QTRY_VERIFY((bar->setValue(bar->maximum()), shownIds().contains(QStringLiteral("b299"))));
    const QStringList shown = shownIds();
    // The first card is gone after scrolling and the number stays under 30, so cards out of view
    // are given up and do not pile up.
    EXPECT_FALSE(shown.contains(QStringLiteral("b0")));
    EXPECT_LT(shown.size(), 30);
}

TEST_F(RendezVous, MarchOfSixRowsAndAnEmptyDay)
{
    RendezVousPage *page = openBook(QSize(900, 900));
    const QDate first(page->displayedMonth());
    // The distance in months from the displayed month to March 2026 gives the number of clicks,
    // its sign the direction. From January 2027 it is 12 + 1 - 3 = 10, ten clicks back; a negative
    // value means forward.
    const int back = (first.year() - 2026) * 12 + first.month() - 3;
    for (int i = 0; i < std::abs(back); ++i)
        click(find<QPushButton>(back > 0 ? "rdvPrevMonth" : "rdvNextMonth"));
    EXPECT_EQ(page->displayedMonth(), QDate(2026, 3, 1));
    EXPECT_EQ(page->gridRowCount(), 6);
    EXPECT_TRUE(find<QLabel>("rdvMonthLabel")->text().startsWith("mars 2026"));
    // The 31st sits in the sixth row, so this also shows that the extra row takes clicks.
    click(find<QWidget>("rdvDay_31"));
    EXPECT_EQ(page->selectedDay(), QDate(2026, 3, 31));
    EXPECT_EQ(find<QLabel>("rdvEmptyTitle")->text(), QStringLiteral("Aucun rendez-vous"));
    EXPECT_EQ(find<QLabel>("rdvEmptyDay")->text(), QStringLiteral("Le 31 mars 2026"));
    grabToPng(page, "rendezvous_march_2026");
}

TEST_F(RendezVous, DeleteOfflineAndRefusedOnlineAreQueued)
{
    // Three appointments for three endings of a delete: offline, refused with a 500, and answered
    // by a web page. In each the record leaves the box and a delete stays queued.
    const QString day = Clock::today().toString("yyyy-MM-dd");
    addRdv("d1", day + " 09:00:00.000", "Coupe");
    addRdv("d2", day + " 10:00:00.000", "Barbe");
    addRdv("d3", day + " 11:00:00.000", "Soin");
    openBook(QSize(800, 900));
    // The index refers to the cards present at the moment of the call. A removal shifts them, so
    // index 0 names d1, then d2, then d3.
    auto remove = [&](int card) {
        QTest::mouseClick(findAll<QWidget>("rdvCard")[card], Qt::LeftButton);
        click(shown<QPushButton>("rdvDetailsDelete"));
        click(shown<QPushButton>("rdvDeleteConfirm"));
    };
    const auto firstCard = [this] {
        const QList<QWidget *> cards = findAll<QWidget>("rdvCard");
        return cards.isEmpty() ? QString() : cards[0]->property("rdvId").toString();
    };
    remove(0);
    WAIT_EQ(snack(), QStringLiteral("Rendez-vous supprimé (synchronisation en attente)"), 3000);
    EXPECT_EQ(rdvById("d1"), nullptr);
    ASSERT_EQ(updates("rendezvous").size(), 1);
    EXPECT_EQ(updates("rendezvous")[0]->action.value_or(QString()), QStringLiteral("delete"));
    // A delete row carries the id and nothing else, since the record it speaks of is no longer in
    // the box.
    EXPECT_EQ(row(updates("rendezvous")[0]).dump(), R"({"rdvId":"d1"})");

    online();
    ASSERT_TRUE(service->seed(Json{{"deleteRendezVous", {{"status", 500}}}}));
    // The list has to show d2 first before the next removal; clicking earlier could hit the card
    // of the appointment just deleted. Settling the animations lets the closed dialogs go as well.
    QTRY_COMPARE(firstCard(), QStringLiteral("d2"));
    TestWait::settleAnimations(host.get());
    remove(0);
    // The first delete's snack bar may still show the same text: wait for
    // the second delete's own effects.
    WAIT_FOR(updates("rendezvous").size() == 2, 5000);
    // Queued before its request leaves: the answer's effects follow.
    WAIT_FOR(rdvById("d2") == nullptr, 5000);
    WAIT_FOR(snack() == QStringLiteral("Rendez-vous supprimé (synchronisation en attente)"), 5000);
    // The first delete was made offline and sent no request, so this one is d2's.
    ASSERT_EQ(requestsFor("deleteRendezVous").size(), 1u);
    EXPECT_EQ(fieldsOf(requestsFor("deleteRendezVous")[0]).value("rdvId", ""), "d2");

    // A web page in place of the answer is no confirmation either.
    ASSERT_TRUE(service->seed(Json{{"deleteRendezVous", {{"raw", "<html><body>Maintenance</body></html>"}}}}));
    QTRY_COMPARE(firstCard(), QStringLiteral("d3"));
    TestWait::settleAnimations(host.get());
    remove(0);
    WAIT_FOR(updates("rendezvous").size() == 3, 5000);
    // As above: the answer's effects follow the queued change.
    WAIT_FOR(rdvById("d3") == nullptr, 5000);
    WAIT_FOR(snack() == QStringLiteral("Rendez-vous supprimé (synchronisation en attente)"), 5000);
    // d2 and d3 were sent once each. A refused delete is left to the queue and not tried again by
    // the page.
    EXPECT_EQ(requestsFor("deleteRendezVous").size(), 2u);
}

// ---------------------------------------------------------------- form

// A member made on this device has no token of its own yet: the list names
// them, never as "Moi", and the signed-in user is "Moi" alone; the
// appointment goes to the member chosen.
TEST_F(RendezVous, MoiIsTheSignedInUserAloneAndTheChosenMemberIsCredited)
{
    prefs().setString("categories_service_12", R"([{"nom":"Coiffure","capacite_simultane":"2","frais_reservation":"0"}])");
    // Made here by the signed-in owner: auteur is the owner's token.
    auto mariama = addUser("u-mariama", "Mariama Sy", "3");
    const QString me = prefs().getString("token").value_or(QString());
    ASSERT_FALSE(me.isEmpty());
    // The signed-in token as auteur is the trap: matching members by auteur would take Mariama for
    // the signed-in user and label her "Moi".
    mariama->auteur = me;
    ASSERT_TRUE(mariama->save().ok());
    addUser("u-fatou", "Fatou", "3", "tok-fatou");
    push(new CreateRendezVousPage(nullptr, QDateTime(QDate(2026, 12, 20), QTime(8, 0))), QSize(900, 900));
    settle();
    QComboBox *members = find<QComboBox>("rdvMembers");
    ASSERT_NE(members, nullptr);
    QStringList labels;
    for (int i = 0; i < members->count(); ++i)
        labels << members->itemText(i);
    // Members keep their stored order and "Moi" comes last, yet it is the one selected at first.
    EXPECT_EQ(labels, (QStringList{"Mariama Sy", "Fatou", "Moi"}));
    EXPECT_EQ(members->currentText(), QStringLiteral("Moi"));

    click(find<QWidget>("rdvCategoryField"));
    settle();
    QList<QWidget *> entries = findAll<QWidget>("rdvCategoryEntry");
    ASSERT_EQ(entries.size(), 1);
    QTest::mouseClick(entries[0], Qt::LeftButton);
    settle();
    // Index 0 is Mariama, as the label list above shows.
    members->setCurrentIndex(0);
    click(find<QPushButton>("rdvSave"));
    WAIT_FOR(all(Boxes::getRendezVous()).size() == 1, 3000);
    const auto r = all(Boxes::getRendezVous())[0];
    // With no token of her own she is recorded under her uid. The signed-in user's token here
    // would credit the appointment to the wrong person.
    EXPECT_EQ(r->token.value_or(QString()), QStringLiteral("u-mariama"));
    EXPECT_NE(r->token.value_or(QString()), me);
}

TEST_F(RendezVous, FormOfflineQueuesACreateUnderItsId)
{
    prefs().setString("categories_service_12", R"([{"nom":"Coiffure","capacite_simultane":"2","frais_reservation":"1500.00"}])");
    // Three roles to test the member list: 3 and 3.1 are offered, while the user with role 1 is
    // left out although a token is set.
    addUser("u1", "Fatou", "3", "tok-fatou");
    addUser("u2", "Client Simple", "1", "tok-client");
    addUser("u3", "Agent Labo", "3.1", "tok-labo");
    auto *form = push(new CreateRendezVousPage(nullptr, QDateTime(QDate(2026, 12, 20), QTime(8, 0))), QSize(900, 900));
    QComboBox *members = shown<QComboBox>("rdvMembers");
    ASSERT_NE(members, nullptr);
    QStringList labels;
    for (int i = 0; i < members->count(); ++i)
        labels << members->itemText(i);
    EXPECT_EQ(labels, (QStringList{"Fatou", "Agent Labo", "Moi"}));
    EXPECT_EQ(members->currentText(), QStringLiteral("Moi"));

    // No category has been chosen yet, so the save stops at the message.
    click(find<QPushButton>("rdvSave"));
    EXPECT_EQ(snack(), QStringLiteral("Veuillez sélectionner une catégorie de service"));
    click(find<QWidget>("rdvCategoryField"));
    ASSERT_NE(shown("rdvCategoryEntry"), nullptr);
    QList<QWidget *> entries = findAll<QWidget>("rdvCategoryEntry");
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(find<QLabel>("rdvCategoryCapacity")->text(), QStringLiteral("Cap: 2"));
    QTest::mouseClick(entries[0], Qt::LeftButton);
    QTRY_COMPARE(labelText("rdvCategoryValue"), QStringLiteral("Coiffure"));
    TestWait::settleAnimations(host.get());
    click(find<QPushButton>("rdvColor_1"));
    // Index 0 is Fatou, whose token then appears in both the record and the queued row.
    find<QComboBox>("rdvMembers")->setCurrentIndex(0);
    click(find<QPushButton>("rdvTimeField"));
    // Replaces the 08:00 given to the constructor. The stored text becomes "09:05:00.000", with
    // the hour and minute padded.
    pickTime(QTime(9, 5));
    grabToPng(form, "rendezvous_form");
    // Taken before the save, since the id made during it has to be greater than this value.
    const qint64 ahead = runIdsAhead();
    click(find<QPushButton>("rdvSave"));
    WAIT_EQ(snack(), QStringLiteral("Rendez-vous enregistré (synchronisation en attente)"), 3000);
    const auto records = all(Boxes::getRendezVous());
    ASSERT_EQ(records.size(), 1);
    const auto &r = records[0];
    // The new id comes from the one generator, not from the clock.
    EXPECT_GT(r->rdvId.value_or(QString()).toLongLong(), ahead);
    EXPECT_EQ(r->date.value_or(QString()), QStringLiteral("2026-12-20 09:05:00.000"));
    EXPECT_EQ(r->titre.value_or(QString()), QStringLiteral("Coiffure"));
    EXPECT_EQ(r->couleur.value_or(QString()), QStringLiteral("#2196f3"));
    EXPECT_EQ(r->token.value_or(QString()), QStringLiteral("tok-fatou"));
    // An empty description is left unset in the record, while the queued row below spells it out
    // as an empty text. The absent clientId is treated the same way there.
    EXPECT_FALSE(r->description.has_value());
    const auto queued = updates("rendezvous");
    ASSERT_EQ(queued.size(), 1);
    EXPECT_EQ(queued[0]->action.value_or(QString()), QStringLiteral("create"));
    // For a creation the change id is the appointment's own id, and keyp holds the key of the
    // record in its box. An edit gets a change id of its own, as a later test checks.
    EXPECT_EQ(queued[0]->upid, r->rdvId);
    EXPECT_EQ(queued[0]->keyp.value_or(QString()), r->key()->toString());
    // Comparing the dumps fixes the order of the keys too. The status was not touched in the form
    // and goes out as planifie.
    EXPECT_EQ(row(queued[0]).dump(),
              Json({{"rdvId", r->rdvId->toStdString()}, {"date", "2026-12-20 09:05:00.000"}, {"titre", "Coiffure"}, {"description", ""},
                    {"clientId", ""}, {"token", "tok-fatou"}, {"auteur", "tok-shop"}, {"shopId", "12"}, {"statut", "planifie"},
                    {"couleur", "#2196f3"}})
                  .dump());
}

TEST_F(RendezVous, FormOnlineSendsAndStoresTheAcknowledgement)
{
    online();
    prefs().setString("device", R"({"name":"poste"})");
    prefs().setString("categories_service_12", R"([{"nom":"Coiffure"}])");
    addUser("c9", "Mariama", "1");
    // Replaces the customer picker by one that calls done before it returns, so the client card
    // can be read right after the click.
    VenteHooks::setPickCustomer([](QWidget *, const VenteHooks::PickerFlags &, std::function<void(const ContactInfo &)> done) {
        auto user = Boxes::getUsers().value().values().first();
        QVariantList slotList(CustomerSlots::slotCount);
        slotList[0] = CustomerSlots::userSlot(user);
        slotList[4] = QStringLiteral(" Mariama");
        done(slotList);
    });
    push(new CreateRendezVousPage(nullptr, QDateTime(QDate(2026, 12, 21), QTime(8, 0))), QSize(900, 900));
    chooseFirstCategory();
    click(find<QWidget>("rdvClientTile"));
    EXPECT_EQ(find<QLabel>("rdvClientCardName")->text(), QStringLiteral("Mariama"));
    find<QPlainTextEdit>("rdvDescription")->setPlainText("  Avec shampoing  ");
    click(find<QPushButton>("rdvSave"));
    WAIT_EQ(snack(), QStringLiteral("Rendez-vous créé avec succès"), 5000);
    ASSERT_EQ(requestsFor("createRendezVous").size(), 1u);
    const Json request = requestsFor("createRendezVous")[0];
    EXPECT_EQ(request.value("version", ""), "v2");
    const Json fields = fieldsOf(request);
    // The names are gathered in the order they are sent, so the comparison catches a moved field
    // as well as a missing one.
    QStringList names;
    for (auto it = fields.begin(); it != fields.end(); ++it)
        names << QString::fromStdString(it.key());
    EXPECT_EQ(names, (QStringList{"token", "shopid", "rdvId", "date", "titre", "action", "description", "clientId", "userToken", "statut",
                                  "couleur", "data", "device"}));
    // The stored device text has no id and is sent whole, encoded once more as a JSON string,
    // hence the escaped quotes. The settings page sends just the id when there is one.
    EXPECT_EQ(fields["device"], R"("{\"name\":\"poste\"}")");
    EXPECT_EQ(fields["description"], "Avec shampoing");
    EXPECT_EQ(fields["clientId"], "c9");
    // The row inside data uses the appointment's id as its change id, so the request and the row
    // name the same creation.
    EXPECT_EQ(fields["data"][0]["upid"], fields["rdvId"]);
    EXPECT_EQ(fields["data"][0]["key"], 1);
    const auto indates = all(Boxes::getIndates());
    // A confirmed creation leaves one acknowledgement, tied to the appointment through inid, and
    // nothing in the queue. A failed one leaves the reverse, as the tests below show.
    ASSERT_EQ(indates.size(), 1);
    EXPECT_EQ(indates[0]->upid.value_or(QString()), QStringLiteral("9"));
    EXPECT_EQ(indates[0]->inid.value_or(QString()), JsonText::toQString(fields["rdvId"].get<std::string>()));
    EXPECT_TRUE(updates("rendezvous").isEmpty());
    for (const QString &line : logLines)
        EXPECT_FALSE(line.contains("tok-shop")) << line.toStdString();
}

TEST_F(RendezVous, FormEditRefusedOnlineQueuesAnUpdateOfItsOwn)
{
    online();
    ASSERT_TRUE(service->seed(Json{{"createRendezVous", {{"status", 500}}}}));
    // The member token belongs to no user in the box and the creation date has no field in the
    // form: two values whose fate on saving is checked below.
    auto rdv = addRdv("777", "2026-12-22 14:30:00.000", "Coupe", QStringLiteral("confirme"));
    rdv->couleur = QStringLiteral("#4caf50");
    rdv->token = QStringLiteral("tok-parti");
    rdv->dateCreation = QStringLiteral("2026-12-01 10:00:00.000");
    ASSERT_TRUE(rdv->save().ok());
    push(new CreateRendezVousPage(rdv), QSize(900, 900));
    EXPECT_EQ(find<QLabel>("rdvFormTitle")->text(), QStringLiteral("Modifier le rendez-vous"));
    // The button is found by comparing its colour with the stored #4caf50, so an edit opens with
    // the record's own colour marked.
    EXPECT_TRUE(find<QPushButton>("rdvColor_2")->property("chosen").toBool());
    EXPECT_EQ(find<QComboBox>("rdvStatus")->currentText(), QStringLiteral("Confirmé"));
    click(find<QPushButton>("rdvSave"));
    WAIT_EQ(snack(), QStringLiteral("Rendez-vous enregistré localement (synchronisation en attente)"), 5000);
    auto edited = rdvById("777");
    // The creation date survives although the form does not show it, so saving changes the
    // existing record and does not build a new one from the fields.
    EXPECT_EQ(edited->dateCreation.value_or(QString()), QStringLiteral("2026-12-01 10:00:00.000"));
    EXPECT_EQ(edited->couleur.value_or(QString()), QStringLiteral("#4caf50"));
    // The member no entry offers was dropped before saving.
    EXPECT_FALSE(edited->token.has_value());
    // The request leaves the key out and does not send an empty token.
    EXPECT_FALSE(fieldsOf(requestsFor("createRendezVous")[0]).contains("userToken"));
    ASSERT_EQ(updates("rendezvous").size(), 1);
    EXPECT_EQ(updates("rendezvous")[0]->action.value_or(QString()), QStringLiteral("update"));
    // A change id of its own, so that the service never takes the edit for
    // the creation it already has; the row names the appointment.
    EXPECT_NE(updates("rendezvous")[0]->upid.value_or(QString()), QStringLiteral("777"));
    EXPECT_EQ(row(updates("rendezvous")[0])["rdvId"], "777");
    // An acknowledgement here would mean that the refused edit had been taken as confirmed.
    EXPECT_TRUE(all(Boxes::getIndates()).isEmpty());
}

TEST_F(RendezVous, FormAnswerThatIsNoConfirmationIsQueued)
{
    online();
    prefs().setString("categories_service_12", R"([{"nom":"Coiffure"}])");
    // None of these answers has a success of true: one says false, one is a web page and one holds
    // just an error. The form treats the three alike and keeps the change for later.
    const Json shapes[] = {
        Json{{"body", {{"success", false}, {"message", "Créneau indisponible"}}}},
        Json{{"raw", "<!DOCTYPE html><html><body>Erreur interne</body></html>"}},
        Json{{"body", {{"error", "token invalide"}}}},
    };
    // The message is the same in each round, so the growing queue is what shows that this round's
    // save went through.
    int n = 0;
    for (const Json &shape : shapes) {
        SCOPED_TRACE(shape.dump());
        ASSERT_TRUE(service->seed(Json{{"createRendezVous", shape}}));
        push(new CreateRendezVousPage(nullptr, QDateTime(QDate(2026, 12, 21), QTime(8, 0))), QSize(900, 900));
        chooseFirstCategory();
        click(find<QPushButton>("rdvSave"));
        ++n;
        WAIT_FOR(updates("rendezvous").size() == n, 5000);
        // Queued before its request leaves: the answer's message follows.
        WAIT_FOR(snack() == QStringLiteral("Rendez-vous enregistré localement (synchronisation en attente)"), 5000);
        EXPECT_TRUE(all(Boxes::getIndates()).isEmpty());
        TestWait::settleAnimations(host.get());
    }
}

TEST_F(RendezVous, FormWhoseChangeCannotBeKeptSaysSo)
{
    prefs().setString("categories_service_12", R"([{"nom":"Coiffure"}])");
    push(new CreateRendezVousPage(nullptr, QDateTime(QDate(2026, 12, 21), QTime(8, 0))), QSize(900, 900));
    chooseFirstCategory();
    // Made after the category is chosen, so that the failure hits the save alone. Offline the
    // queue is the change's one way to the server; when it cannot be written, the screen must say
    // that the change is lost and not that it is waiting.
    FailingBox failing(QString::fromLatin1(AllUpdate::boxName));
    click(find<QPushButton>("rdvSave"));
    WAIT_EQ(snack(), OfflineWrite::lostMessage(), 3000);
}

TEST_F(RendezVous, OfflineCreateThenEditReachTheServiceInOrderAndThePullKeepsTheEdit)
{
    prefs().setString("categories_service_12", R"([{"nom":"Coiffure"}])");
    push(new CreateRendezVousPage(nullptr, QDateTime(QDate(2026, 12, 20), QTime(8, 0))), QSize(900, 900));
    chooseFirstCategory();
    click(find<QPushButton>("rdvTimeField"));
    // The 10:00 chosen here marks the creation; the edit below uses 15:30, so each queued row can
    // be told by its time.
    pickTime(QTime(10, 0));
    click(find<QPushButton>("rdvSave"));
    WAIT_EQ(snack(), QStringLiteral("Rendez-vous enregistré (synchronisation en attente)"), 3000);
    ASSERT_EQ(all(Boxes::getRendezVous()).size(), 1);
    const auto created = all(Boxes::getRendezVous()).first();
    const QString id = created->rdvId.value_or(QString());

    // Still offline: moved to 15:30 and confirmed.
    push(new CreateRendezVousPage(created), QSize(900, 900));
    click(find<QPushButton>("rdvTimeField"));
    pickTime(QTime(15, 30));
    auto *status = find<QComboBox>("rdvStatus");
    const int confirmed = status->findText(QStringLiteral("Confirmé"));
    status->setCurrentIndex(confirmed);
    // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user, so
    // the signal is sent by hand to reach the form's handler.
    emit status->activated(confirmed);
    click(find<QPushButton>("rdvSave"));
    // Both saves show the same message, so the wait is on the number of rows.
    WAIT_FOR(updates("rendezvous").size() == 2, 3000);
    const auto queued = updates("rendezvous");
    // The edit is queued as a second row and the creation keeps its first values. Their change ids
    // differ, so the service can tell the two apart.
    EXPECT_EQ(queued[0]->action, "create");
    EXPECT_EQ(row(queued[0])["date"], "2026-12-20 10:00:00.000");
    EXPECT_EQ(queued[1]->action, "update");
    EXPECT_EQ(row(queued[1])["date"], "2026-12-20 15:30:00.000");
    EXPECT_EQ(row(queued[1])["statut"], "confirme");
    EXPECT_NE(queued[0]->upid, queued[1]->upid);

    // A pull that still knows the 10:00 of another device does not undo the edit waiting to go.
    const Json stale = Json::array({Json{{"rdvId", JsonText::toStd(id)}, {"date", "2026-12-20 10:00:00.000"},
                                         {"titre", "Coiffure"}, {"statut", "planifie"}}});
    RendezVousSync::apply(body(stale), "tok-shop", "12");
    // The stored record matches the edit because its queued row made the pull skip it, not because
    // the dates were compared.
    EXPECT_EQ(rdvById(id)->date.value_or(QString()), QStringLiteral("2026-12-20 15:30:00.000"));
    EXPECT_EQ(rdvById(id)->statut.value_or(QString()), QStringLiteral("confirme"));

    // Online: the push carries the creation, then the edit.
    online();
    // Empty until the callback runs, which keeps "not finished" apart from each possible outcome.
    std::optional<UpdatesSyncService::Outcome> outcome;
    UpdatesSyncService::instance().flush(nullptr, [&](UpdatesSyncService::Outcome o) { outcome = o; });
    WAIT_FOR(outcome.has_value(), 5000);
    EXPECT_EQ(*outcome, UpdatesSyncService::Outcome::Sent);
    const Json pushed = requestsFor("updates");
    // Both changes travel in one request, in the order they were queued. Reversed, the update
    // would reach the service before the appointment existed there.
    ASSERT_EQ(pushed.size(), 1u);
    const Json &changes = pushed[0]["fields"]["data"];
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0]["action"], "create");
    EXPECT_EQ(changes[0]["data"][0]["date"], "2026-12-20 10:00:00.000");
    EXPECT_EQ(changes[1]["action"], "update");
    EXPECT_EQ(changes[1]["data"][0]["rdvId"], JsonText::toStd(id));
    EXPECT_EQ(changes[1]["data"][0]["date"], "2026-12-20 15:30:00.000");
    EXPECT_EQ(changes[1]["data"][0]["statut"], "confirme");
    // Once the rows are sent nothing shields the record from a pull any longer, so the next one
    // has to bring the edited values itself.
    EXPECT_TRUE(updates("rendezvous").isEmpty());

    // The next appointment pull brings what the service now holds.
    ASSERT_TRUE(service->seed(Json{{"rendezvousList", Json::array({changes[1]["data"][0]})}}));
    bool pulled = false;
    // The seeded list holds the very row that was pushed, so this closes the loop from edit to
    // push to pull.
    RendezVousSync::start(nullptr, [&] { pulled = true; });
    WAIT_FOR(pulled, 5000);
    EXPECT_EQ(rdvById(id)->date.value_or(QString()), QStringLiteral("2026-12-20 15:30:00.000"));
    EXPECT_EQ(rdvById(id)->statut.value_or(QString()), QStringLiteral("confirme"));
}

TEST_F(RendezVous, FormCreatesACategory)
{
    push(new CreateRendezVousPage, QSize(900, 900));
    click(find<QWidget>("rdvCategoryField"));
    // With no category stored the dialog shows a note in place of entries, and a category can be
    // added from there.
    EXPECT_NE(shown<QLabel>("rdvCategoryNone"), nullptr);
    click(find<QPushButton>("rdvCategoryDialogAdd"));
    ASSERT_NE(shown("rdvNewCategoryName"), nullptr);
    type("rdvNewCategoryName", "Massage");
    type("rdvNewCategoryCapacity", "0");
    click(find<QPushButton>("rdvNewCategoryCreate"));
    EXPECT_EQ(snack(), QStringLiteral("La capacité simultanée doit être au minimum 1"));
    // The refusal left the dialog open with the name still in it, so the capacity alone is typed
    // again.
    type("rdvNewCategoryCapacity", "2");
    type("rdvNewCategoryFee", "2,5");
    click(find<QPushButton>("rdvNewCategoryCreate"));
    WAIT_EQ(snack(), QStringLiteral("Catégorie créée avec succès"), 5000);
    // The new category is also selected in the form at once.
    EXPECT_EQ(find<QLabel>("rdvCategoryValue")->text(), QStringLiteral("Massage"));
    // The fee "2,5" is stored as "2.50", and there is no duree key because this dialog does not
    // ask for a duration; readers then take 60.
    EXPECT_EQ(prefs().getString("categories_service_12").value_or(QString()),
              QStringLiteral(R"([{"nom":"Massage","description":"","capacite_simultane":"2","frais_reservation":"2.50"}])"));
}

// ---------------------------------------------------------------- booking settings

TEST_F(RendezVous, MondayHoursSavedSendTheWholeDocument)
{
    online();
    prefs().setString("device", R"({"id":"dev-1"})");
    auto *page = push(new HorairesOuverturePage, QSize(1000, 900));
    bool closedWithTrue = false;
    // The page closes itself after a successful save and hands back true; connected before the
    // save so that the pop is not missed.
    QObject::connect(navigator->currentRoute(), &PageRoute::popped, [&](const QVariant &r) { closedWithTrue = r.toBool(); });
    EXPECT_EQ(page->currentTab(), 0);
    EXPECT_FALSE(find<QPushButton>("horairesShare"));
    // The hour buttons are on the second tab, which must be laid out before it can be clicked.
    find<QTabWidget>("horairesTabs")->setCurrentIndex(1);
    settle();
    click(find<QPushButton>("horaireOuverture_lundi"));
    pickTime(QTime(8, 0));
    click(find<QPushButton>("horaireFermeture_lundi"));
    pickTime(QTime(18, 0));
    EXPECT_TRUE(find<QPushButton>("horaireOuverture_lundi")->text().endsWith("08:00"));
    grabToPng(page, "horaires_hours_tab");
    click(find<QPushButton>("horairesSave"));
    WAIT_FOR(closedWithTrue, 5000);
    WAIT_EQ(snack(), QStringLiteral("Horaires et paramètres sauvegardés avec succès"), 3000);
    const Json stored = Json::parse(prefs().getString("horaires_ouverture_12").value_or("{}").toStdString());
    EXPECT_EQ(stored["lundi"].dump(), R"({"ouverture":"08:00","fermeture":"18:00"})");
    // An unset day is stored locally with null times but sent as empty texts, as the loop below
    // checks. The two forms must not be mixed up when either side is changed.
    EXPECT_EQ(stored["mardi"].dump(), R"({"ouverture":null,"fermeture":null})");
    ASSERT_EQ(requestsFor("rendezvous").size(), 1u);
    const Json fields = fieldsOf(requestsFor("rendezvous")[0]);
    EXPECT_EQ(fields.value("action", ""), "create");
    // The stored device text has an id, and that id alone is sent.
    EXPECT_EQ(fields.value("device", ""), "dev-1");
    const Json &rdv = fields["rdv"];
    EXPECT_EQ(rdv["horaires"]["lundi"].dump(), R"({"ouverture":"08:00","fermeture":"18:00"})");
    for (const char *day : {"mardi", "mercredi", "jeudi", "vendredi", "samedi", "dimanche"})
        EXPECT_EQ(rdv["horaires"][day].dump(), R"({"ouverture":"","fermeture":""})") << day;
    // The switches go out as the numbers 0 and 1, not as booleans, which fits the pull's rule that
    // the number 1 switches on.
    EXPECT_EQ(rdv["parametres"].dump(), R"({"calendrier_enabled":0,"selection_equipe_enabled":0,"service_enabled":0})");
    EXPECT_TRUE(rdv["categories_service"].is_array());
}

TEST_F(RendezVous, SwitchesNeedHoursAndCategories)
{
    online();
    ASSERT_TRUE(service->seed(Json{{"rendezvousSave", {{"raw", "Notice<br />pas du json"}}}}));
    auto *page = push(new HorairesOuverturePage, QSize(1000, 900));
    // No hours are stored yet, so the click opens the explanation and the switch goes back to off.
    find<QCheckBox>("switchCalendrier")->click();
    ASSERT_NE(shown<QLabel>("horairesRequiredTitle"), nullptr);
    EXPECT_EQ(find<QLabel>("horairesRequiredTitle")->text(), QStringLiteral("Horaires d'ouverture requis"));
    EXPECT_FALSE(find<QCheckBox>("switchCalendrier")->isChecked());
    grabToPng(host.get(), "horaires_required_dialog");
    click(find<QPushButton>("horairesRequiredButton"));
    // The dialog's button leads to the tab where the missing hours can be entered.
    QTRY_COMPARE(page->currentTab(), 1);
    EXPECT_TRUE(requestsFor("rendezvous").empty());

    // With a stored day the calendar turns on; an unreadable 200 is a failure.
    prefs().setString("horaires_ouverture_12", R"({"lundi":{"ouverture":"08:00","fermeture":"18:00"}})");
    // The page is closed and opened again so that it reads the hours just stored.
    navigator->pop();
    TestWait::settleAnimations(host.get());
    page = push(new HorairesOuverturePage, QSize(1000, 900));
    find<QCheckBox>("switchCalendrier")->click();
    // The "<br />" is cut off and what remains is not JSON, so the save is reported as failed. The
    // switch is stored as on all the same: the local setting does not wait for the server.
    WAIT_EQ(snack(), QStringLiteral("Erreur serveur: Échec de la sauvegarde"), 5000);
    EXPECT_EQ(prefs().getBool("calendrier_enabled_12"), std::optional<bool>(true));
    EXPECT_TRUE(find<QCheckBox>("switchEquipe")->isEnabled());
    // The calendar is on now, but no category is stored, so the service switch asks for one and
    // its button leads to the third tab.
    find<QCheckBox>("switchService")->click();
    ASSERT_NE(shown<QLabel>("horairesRequiredTitle"), nullptr);
    EXPECT_EQ(find<QLabel>("horairesRequiredTitle")->text(), QStringLiteral("Catégories de service requises"));
    click(find<QPushButton>("horairesRequiredButton"));
    QTRY_COMPARE(page->currentTab(), 2);

    // Sharing copies the public booking link.
    click(find<QPushButton>("horairesShare"));
    EXPECT_EQ(snack(), QStringLiteral("Lien partagé avec succès"));
    // The link is built from the service address and the shop id, with no token in it.
    EXPECT_EQ(QApplication::clipboard()->text(), serviceBaseAddress() + QStringLiteral("/?k=rdv&shop=12"));
}

TEST_F(RendezVous, CategoryTabAddEditDelete)
{
    // The second duration is unreadable and must be shown as the default of 60 minutes, "1 h"; its
    // missing fee is shown as 0.
    prefs().setString("categories_service_12", R"([{"nom":"Coiffure","duree":"90"},{"nom":"Barbe","duree":"x"}])");
    auto *page = push(new HorairesOuverturePage, QSize(1000, 900));
    find<QTabWidget>("horairesTabs")->setCurrentIndex(2);
    settle();
    EXPECT_EQ(find<QLabel>("categorieHeading")->text(), QStringLiteral("Catégories existantes (2)"));
    QStringList facts;
    for (QLabel *l : findAll<QLabel>("categorieFacts"))
        facts << l->text();
    ASSERT_EQ(facts.size(), 2);
    EXPECT_TRUE(facts[0].contains("Durée: 1 h 30 min"));
    EXPECT_TRUE(facts[1].contains("Durée: 1 h"));
    EXPECT_TRUE(facts[1].contains("Frais: 0"));

    click(find<QPushButton>("categorieEdit_0"));
    ASSERT_NE(shown<QLabel>("categorieSheetTitle"), nullptr);
    EXPECT_EQ(find<QLabel>("categorieSheetTitle")->text(), QStringLiteral("Modifier la catégorie"));
    type("categorieName", "Coiffure femme");
    click(find<QPushButton>("categorieSheetConfirm"));
    // The edited entry keeps its place in the list, so index 0 still names it.
    QTRY_COMPARE(JsonText::textOf(ServiceCategories::cached("12")[0], "nom"), QStringLiteral("Coiffure femme"));
    TestWait::settleAnimations(host.get());
    // Renaming leaves the duration as it was, which shows that the sheet was filled from the
    // stored category.
    EXPECT_EQ(JsonText::textOf(ServiceCategories::cached("12")[0], "duree"), QStringLiteral("90"));
    grabToPng(page, "horaires_categories_tab");

    // Index 0 is deleted twice because the remaining category moves up. The size expected after
    // round i is 1 - i, so 1 and then 0.
    for (int i = 0; i < 2; ++i) {
        click(find<QPushButton>("categorieDelete_0"));
        click(shown<QPushButton>("categorieDeleteConfirm"));
        QTRY_COMPARE(int(ServiceCategories::cached("12").size()), 1 - i);
        TestWait::settleAnimations(host.get());
    }
    EXPECT_NE(find<QWidget>("categorieEmpty"), nullptr);
    // An emptied list is stored as "[]" and the key is not removed.
    EXPECT_EQ(prefs().getString("categories_service_12").value_or(QString()), QStringLiteral("[]"));
    // Offline: the list stays stored and the failure is told.
    EXPECT_TRUE(snack().startsWith("Erreur lors de la sauvegarde: "));
}

// ---------------------------------------------------------------- look

TEST_F(RendezVous, EveryScreenReadsInBothModes)
{
    const QDate today = Clock::today();
    const QString day = today.toString("yyyy-MM-dd");
    addUser("c1", "Awa Ndiaye", "1");
    addUser("m1", "Fatou Coiffeuse", "3", "tok-fatou");
    // The three records cover a confirmed appointment with a colour of its own, one without a
    // status and a cancelled one, so that the book shows different card colours to judge.
    auto a = addRdv("r1", day + " 15:00:00.000", "Tresses", QStringLiteral("confirme"), QStringLiteral("c1"));
    a->token = QStringLiteral("tok-fatou");
    a->description = QStringLiteral("Longues tresses");
    a->couleur = QStringLiteral("#9c27b0");
    ASSERT_TRUE(a->save().ok());
    addRdv("r2", day + " 09:00:00.000", "Coupe", std::nullopt, QStringLiteral("c1"));
    addRdv("r3", day + " 11:00:00.000", "Barbe", QStringLiteral("annule"), QStringLiteral("c1"));
    prefs().setString("categories_service_12", R"([{"nom":"Coiffure","duree":"90","frais":"2000"},{"nom":"Barbe","duree":"30"}])");
    // Each screen in a window of its own.
    auto fresh = [this] {
        // Destroying the window takes its navigator along, so the pointer is cleared to keep the
        // next push from using it.
        host.reset();
        navigator = nullptr;
    };

    // The builder makes the screen anew on each call, after fresh(), and returns the window to be
    // judged.
    expectReadableInBothModes(QStringLiteral("rendezvous_book"), [&](ThemeMode) -> QWidget * {
        fresh();
        openBook();
        return host.get();
    });
    // The pending view shows r2 alone, the record without a status.
    expectReadableInBothModes(QStringLiteral("rendezvous_pending"), [&](ThemeMode) -> QWidget * {
        fresh();
        openBook();
        click(find<QPushButton>("rdvPendingChip"));
        return host.get();
    });
    expectReadableInBothModes(QStringLiteral("rendezvous_details"), [&](ThemeMode) -> QWidget * {
        fresh();
        openBook();
        // Without a card there is nothing to click; nullptr tells the caller that the screen was
        // not reached.
        const QList<QWidget *> cards = findAll<QWidget>("rdvCard");
        if (cards.isEmpty())
            return nullptr;
        QTest::mouseClick(cards[0], Qt::LeftButton);
        // The QTRY macros return without a value, which a lambda returning a widget does not
        // allow, so the wait gives a bool and the lambda returns nullptr itself.
        if (!QTest::qWaitFor([this] { return find<QWidget>("rdvDetails") != nullptr; }, 3000))
            return nullptr;
        return host.get();
    });
    expectReadableInBothModes(QStringLiteral("rendezvous_delete_confirm"), [&](ThemeMode) -> QWidget * {
        fresh();
        openBook();
        const QList<QWidget *> cards = findAll<QWidget>("rdvCard");
        if (cards.isEmpty())
            return nullptr;
        QTest::mouseClick(cards[0], Qt::LeftButton);
        if (!QTest::qWaitFor([this] { return find<QPushButton>("rdvDetailsDelete") != nullptr; }, 3000))
            return nullptr;
        // The confirmation is the third layer, after the card and its details, and each step waits
        // for the one before. The delete is not confirmed, so the records stay for the screens
        // that follow.
        click(find<QPushButton>("rdvDetailsDelete"));
        if (!QTest::qWaitFor([this] { return find<QPushButton>("rdvDeleteConfirm") != nullptr; }, 3000))
            return nullptr;
        return host.get();
    });
    expectReadableInBothModes(QStringLiteral("rendezvous_form"), [&](ThemeMode) -> QWidget * {
        fresh();
        // The record is looked up again by id, and the form opens as an edit with its colour,
        // member and client filled in.
        push(new CreateRendezVousPage(rdvById("r1")), QSize(900, 900));
        return host.get();
    });
    expectReadableInBothModes(QStringLiteral("rendezvous_form_new"), [&](ThemeMode) -> QWidget * {
        fresh();
        // No record is passed here, so the same page is judged as an empty form.
        push(new CreateRendezVousPage(nullptr, QDateTime(today, QTime(8, 0))), QSize(900, 900));
        return host.get();
    });
    expectReadableInBothModes(QStringLiteral("rendezvous_category_dialog"), [&](ThemeMode) -> QWidget * {
        fresh();
        push(new CreateRendezVousPage(nullptr, QDateTime(today, QTime(8, 0))), QSize(900, 900));
        // Opens the list over the form, with the two categories stored above as its entries.
        click(find<QWidget>("rdvCategoryField"));
        if (!QTest::qWaitFor([this] { return find<QWidget>("rdvCategoryDialog") != nullptr; }, 3000))
            return nullptr;
        return host.get();
    });
    for (int tab = 0; tab < 3; ++tab)
        expectReadableInBothModes(QStringLiteral("horaires_tab%1").arg(tab), [&, tab](ThemeMode) -> QWidget * {
            fresh();
            push(new HorairesOuverturePage, QSize(1000, 900));
            auto *tabs = find<QTabWidget>("horairesTabs");
            if (!tabs)
                return nullptr;
            // The tab is settled before it is returned, so that its widgets are laid out when they
            // are judged.
            tabs->setCurrentIndex(tab);
            settle();
            return host.get();
        });
    expectReadableInBothModes(QStringLiteral("horaires_category_sheet"), [&](ThemeMode) -> QWidget * {
        fresh();
        push(new HorairesOuverturePage, QSize(1000, 900));
        auto *tabs = find<QTabWidget>("horairesTabs");
        if (!tabs)
            return nullptr;
        tabs->setCurrentIndex(2);
        settle();
        // The edit button of index 0 exists because categories were stored at the start of the
        // test; with an empty list there would be no sheet to open.
        click(find<QPushButton>("categorieEdit_0"));
        if (!QTest::qWaitFor([this] { return find<QLabel>("categorieSheetTitle") != nullptr; }, 3000))
            return nullptr;
        return host.get();
    });
}

} // namespace
