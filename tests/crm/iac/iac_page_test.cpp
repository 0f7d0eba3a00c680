/*
 * Tests the form that creates or edits a payer scheme and the page that lists schemes in three
 * tabs. The form tests fill the inputs, press save and follow the result through the local record,
 * the request the fake service received, the queue of unsent changes and the log. The page tests
 * put schemes, a sale and a settlement in the boxes and read the cards back from the widget tree.
 * A save always reaches the local box once the inputs are valid, while the service's answer
 * decides whether the change is also queued. Tokens with recognisable texts are used so that a
 * leak into the log can be found.
 */
#include "crm/credit/credit_fixture.h"

#include "crm/iac/create_iac.h"
#include "crm/iac/iac_detail_page.h"
#include "crm/iac/iac_kind.h"
#include "crm/iac/iac_page.h"
#include "models/change_queue_records.h"
#include "support/grab.h"
#include "support/snack_text.h"
#include "ui/app_theme.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTextEdit>
#include <cmath>

namespace {

class IacPageTest : public CreditFixture
{
protected:
    // The business type and the form's request timeout are static and shared with other tests, so
    // both are read before being changed and put back in TearDown.
    void SetUp() override
    {
        CreditFixture::SetUp();
        m_businessType = AppTheme::businessTypeCode();
        AppTheme::setBusinessTypeCode(QStringLiteral("4"));
        m_timeout = ConventionForm::requestTimeoutMs();
        // Short enough that the request left hanging in a later test ends within the 8 seconds
        // saveAndWait allows.
        ConventionForm::requestTimeoutMs() = 1500;
    }
    void TearDown() override
    {
        ConventionForm::requestTimeoutMs() = m_timeout;
        AppTheme::setBusinessTypeCode(m_businessType);
        CreditFixture::TearDown();
    }

    // Takes the last match in the tree, so that with several pages in the window the one added
    // later wins. It gives null when nothing has that name.
    template <class W = QWidget>
    W *find(const QString &name)
    {
        const QList<W *> all = window->window->findChildren<W *>(name);
        return all.isEmpty() ? nullptr : all.last();
    }
    // Same rule as find, limited to the children of one widget: every tab has cards and buttons of
    // the same names.
    template <class W = QWidget>
    W *findIn(QWidget *root, const QString &name)
    {
        const QList<W *> all = root->findChildren<W *>(name);
        return all.isEmpty() ? nullptr : all.last();
    }

    // Stores a scheme and returns the very object that was added. Leaving out type gives a record
    // of no kind, which differs from an empty text, and leaving out rate differs from a rate of 0.
    static std::shared_ptr<AllConvention> addScheme(const QString &convid, const QString &structure,
                                                    const std::optional<QString> &type, const QString &date,
                                                    std::optional<double> rate = std::nullopt,
                                                    const std::optional<QString> &membres = std::nullopt)
    {
        auto c = std::make_shared<AllConvention>();
        c->convid = convid;
        c->structure = structure;
        c->telephone = QStringLiteral("33 821 00 00");
        c->adresse = QStringLiteral("Dakar");
        c->dateconvention = date;
        // Unlike the session's token, so the tests can tell the scheme's creator from the user who
        // edits it.
        c->auteur = QStringLiteral("tok-creator-secret");
        c->type = type;
        c->prisencharge = rate;
        c->membres = membres;
        EXPECT_TRUE(Boxes::getConventions().value().add(c).ok());
        return c;
    }

    // Finds a scheme by its convid and returns it with its store key, which the change queue
    // refers to. When it is absent the record is null, so check that before using it.
    static std::pair<StoreKey, std::shared_ptr<AllConvention>> storedScheme(const QString &convid)
    {
        for (const auto &[key, c] : Boxes::getConventions().value().toMap())
            if (c && c->convid == convid)
                return {key, c};
        return {StoreKey(), nullptr};
    }

    // Fills the required inputs of a new form.
    void fillRequired(QWidget *form, const QString &structure)
    {
        findIn<QLineEdit>(form, QStringLiteral("structureField"))->setText(structure);
        // The number goes in as key presses, through the field's own input handling. The date on
        // the next line is eight digits, day first: 05032025 is later stored as 2025-03-05.
        QTest::keyClicks(findIn<QLineEdit>(form, QStringLiteral("telephoneField")), QStringLiteral("771234567"));
        findIn<QLineEdit>(form, QStringLiteral("dateField"))->setText(QStringLiteral("05032025"));
        findIn<QLineEdit>(form, QStringLiteral("adresseField"))->setText(QStringLiteral("Plateau"));
    }

    // Presses save and waits for the form to close; its result.
    QVariant saveAndWait(CreateIac *form)
    {
        QVariant result;
        // Connected before the press, so the result cannot be missed however fast the form closes.
        QObject::connect(window->navigator->currentRoute(), &PageRoute::popped, [&result](const QVariant &r) { result = r; });
        QTest::mouseClick(findIn<QPushButton>(form, QStringLiteral("saveButton")), Qt::LeftButton);
        // Saving goes on after the click returns, so the form must still report it here; otherwise
        // the second call below would prove nothing.
        EXPECT_TRUE(form->isSaving());
        form->saveConvention(); // a second press while saving does nothing
        // The macro leaves its function with a bare return on failure, which a function returning
        // a QVariant cannot have, so it sits in a lambda of its own. After a timeout the result
        // stays invalid, reads as false and fails the caller's check.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(result.isValid(), 8000); }();
        TestWait::settleAnimations(window->window.get());
        return result;
    }

    // Only a label placed directly in formBar counts; the result is empty when there is none.
    static QString barTitle(QWidget *form)
    {
        for (QLabel *label : form->findChildren<QLabel *>())
            if (label->parentWidget() && label->parentWidget()->objectName() == QLatin1String("formBar"))
                return label->text();
        return {};
    }

    // Looks for the session's token and the creator's token in every captured log line.
    bool loggedSecret() const
    {
        for (const QString &line : logLines)
            if (line.contains(QLatin1String("tok-admin-secret")) || line.contains(QLatin1String("tok-creator-secret")))
                return true;
        return false;
    }

private:
    int m_timeout = 0;
    // Optional because the theme may have had no business type before the test.
    std::optional<QString> m_businessType;
};

TEST_F(IacPageTest, percentageAndTexts)
{
    // Blank input is accepted because the percentage is optional, and spaces inside a number are
    // dropped, so "1 00" is 100. A comma is not read as a decimal point. Both 0 and 100 are
    // allowed. "NaN" does parse as a number, so it is the range check that has to refuse it.
    const struct {
        const char *typed;
        const char *message;
    } checks[] = {
        {"", ""},
        {"   ", ""},
        {"12.5", ""},
        {"0", ""},
        {"100", ""},
        {"1 00", ""},
        {"12,5", "Pourcentage invalide"},
        {"dix", "Pourcentage invalide"},
        {"100.5", "Le pourcentage doit être entre 0 et 100"},
        {"-1", "Le pourcentage doit être entre 0 et 100"},
        {"NaN", "Le pourcentage doit être entre 0 et 100"},
    };
    for (const auto &c : checks)
        EXPECT_EQ(CreateIac::checkPercentage(QString::fromUtf8(c.typed)), QString::fromUtf8(c.message)) << c.typed;
    EXPECT_EQ(CreateIac::readPercentage(QStringLiteral(" 1 00 ")), 100.0);
    EXPECT_FALSE(CreateIac::readPercentage(QStringLiteral("  ")).has_value());

    // This is the text sent to the service, which keeps one decimal even for whole numbers;
    // shownPercentage below drops it for the user.
    EXPECT_EQ(ConventionForm::percentText(80), QStringLiteral("80.0"));
    EXPECT_EQ(ConventionForm::percentText(12.5), QStringLiteral("12.5"));
    EXPECT_EQ(ConventionForm::percentText(33.3), QStringLiteral("33.3"));
    // The form shows what is stored, so an untouched save keeps it.
    EXPECT_EQ(CreateIac::shownPercentage(12.5), QStringLiteral("12.5"));
    EXPECT_EQ(CreateIac::shownPercentage(80.0), QStringLiteral("80"));
    EXPECT_EQ(CreateIac::shownPercentage(std::nullopt), QString());
    // What the field shows must read back as exactly the same double. 0.1 + 0.2 is stored as
    // 0.30000000000000004, so showing a rounded 0.3 would change the record on a save that touched
    // nothing.
    for (double stored : {12.5, 33.3, 0.1 + 0.2, 99.99})
        EXPECT_EQ(*CreateIac::readPercentage(CreateIac::shownPercentage(stored)), stored) << stored;

    // The ending of the verb depends on the exact spelling of the type: "assurance" gets "créée",
    // while "ASSURANCE" gets "créé" although both are labelled Assurance.
    const struct {
        const char *type;
        bool editing;
        const char *text;
    } successes[] = {
        {"ipm", false, "IPM créé avec succès"},
        {"assurance", false, "Assurance créée avec succès"},
        {"assurance", true, "Assurance modifiée avec succès"},
        {"Convention", false, "Convention créé avec succès"},
        {"ASSURANCE", false, "Assurance créé avec succès"},
    };
    for (const auto &s : successes)
        EXPECT_EQ(CreateIac::successText(QString::fromUtf8(s.type), s.editing), QString::fromUtf8(s.text)) << s.type;
}

TEST_F(IacPageTest, aNewSchemeIsStoredWithItsTypeSentAndLogged)
{
    // Each row follows one percentage from the typed text to the stored number to the sent text:
    // "1 2.5" loses its space, is stored as 12.5 and sent as "12.5". An empty input is stored as
    // no value and its field is not sent at all.
    const struct {
        const char *type;
        const char *percent;
        const char *title;
        std::optional<double> stored;
        const char *sent; // nullptr: no prisencharge field
    } cases[] = {
        {"ipm", "80", "Nouvelle IPM", 80.0, "80.0"},
        {"assurance", "1 2.5", "Nouvelle Assurance", 12.5, "12.5"},
        {"Convention", "", "Nouvelle Convention", std::nullopt, nullptr},
    };
    // Number of schemes saved so far, and so the index of the current one among the requests.
    int at = 0;
    for (const auto &c : cases) {
        const QString type = QString::fromUtf8(c.type);
        auto *form = show(new CreateIac(std::nullopt, type), {800, 1100});
        EXPECT_EQ(barTitle(form), QString::fromUtf8(c.title));
        EXPECT_TRUE(find<QPushButton>(QStringLiteral("saveButton"))->text().endsWith(QStringLiteral("Créer ") + IacSchemeKind::label(type)));
        fillRequired(form, QStringLiteral("Caisse ") + type);
        find<QLineEdit>(QStringLiteral("percentField"))->setText(QString::fromUtf8(c.percent));
        if (at == 0)
            grabToPng(window->window.get(), QStringLiteral("iac_form_new_ipm"));
        EXPECT_TRUE(saveAndWait(form).toBool());

        // The scheme just saved is the last in the box.
        const auto record = Boxes::getConventions().value().values().last();
        EXPECT_EQ(record->type, type) << "stored exactly as passed";
        EXPECT_EQ(record->prisencharge, c.stored);
        EXPECT_EQ(record->dateconvention, QStringLiteral("2025-03-05"));
        EXPECT_EQ(record->auteur, QStringLiteral("tok-admin-secret"));

        const Json sent = requestsFor("convention");
        // The service keeps the requests of the earlier rounds too, so the count grows by one each
        // time. It is asserted before the index is used.
        ASSERT_EQ(sent.size(), size_t(at + 1));
        const Json &fields = sent[size_t(at)]["fields"];
        EXPECT_EQ(fields["type"], c.type);
        EXPECT_EQ(fields["convid"], JsonText::toStd(*record->convid));
        EXPECT_FALSE(fields.contains("auteur"));
        // The order of the fields is compared as well as their names. The percentage comes between
        // type and nomreferent when there is one; the list closes up when there is none.
        std::vector<std::string> expected = {"token", "shopid", "convid", "structure", "telephone", "adresse", "dateconvention", "type"};
        if (c.sent) {
            EXPECT_EQ(fields["prisencharge"], c.sent);
            expected.push_back("prisencharge");
        } else {
            EXPECT_FALSE(fields.contains("prisencharge"));
        }
        // These are sent even when the form left them blank, as it does here with the referent,
        // the members and the notes.
        for (const char *name : {"nomreferent", "emailreferent", "telephonereferent", "client", "membres", "notes", "device", "data"})
            expected.push_back(name);
        EXPECT_EQ(sent[size_t(at)]["fieldOrder"].get<std::vector<std::string>>(), expected);
        const Json &change = fields["data"][0];
        EXPECT_EQ(change["action"], "create");
        EXPECT_EQ(change["upid"], JsonText::toStd(*record->convid));
        // The change envelope differs from the form field: without a percentage it still has the
        // key, with an empty text.
        EXPECT_EQ(change["data"][0]["prisencharge"], c.sent ? c.sent : "");
        EXPECT_EQ(change["data"][0]["type"], c.type);
        ++at;
    }
    EXPECT_EQ(Boxes::getConventions().value().length(), 3);
    // All three were confirmed, so nothing waits in the updates box and each left one entry in the
    // indates box.
    EXPECT_EQ(Boxes::getUpdates().value().length(), 0);
    EXPECT_EQ(Boxes::getIndates().value().length(), 3);
    EXPECT_TRUE(logged(QStringLiteral("📤 REQUÊTE SERVEUR - Création/Modification IAC")));
    EXPECT_TRUE(logged(QStringLiteral("📥 RÉPONSE SERVEUR - Création/Modification IAC")));
    EXPECT_TRUE(logged(QStringLiteral("📊 Status Code: 200")));
    // Shows that a long text is cut in the log, with a note of how many characters were left out.
    EXPECT_TRUE(logged(QStringLiteral("caractères supplémentaires)")));
    EXPECT_FALSE(loggedSecret()) << "neither the token field nor the envelope's auteur";
}

TEST_F(IacPageTest, whatTheServiceAnswersDecidesSentOrQueuedAndTheFormClosesOnce)
{
    // Only the JSON answer with status 1 counts as confirmation. A page of HTML, an empty body, a
    // refusal with a message, a 500 and a request that never ends all leave the scheme on the
    // device and in the queue. The confirmed case runs first, while the queue is still empty.
    const struct {
        const char *name;
        Json shape;
        bool sent;
    } cases[] = {
        {"json", Json{{"body", Json{{"status", 1}}}}, true},
        {"html", Json{{"raw", "<html><body>ok</body></html>"}}, false},
        {"vide", Json{{"raw", ""}}, false},
        {"refus", Json{{"body", Json{{"status", "error"}, {"message", "Structure existante"}}}}, false},
        {"500", Json{{"status", 500}}, false},
        {"hang", Json{{"hang", true}}, false},
    };
    int queued = 0;
    for (const auto &c : cases) {
        // The answer is prepared before the form opens and replaces that of the round before.
        ASSERT_TRUE(service->seed(Json{{"convention", c.shape}}));
        auto *form = show(new CreateIac(std::nullopt, QStringLiteral("ipm")), {800, 1100});
        fillRequired(form, QStringLiteral("IPM ") + QString::fromUtf8(c.name));
        find<QLineEdit>(QStringLiteral("percentField"))->setText(QStringLiteral("70"));
        // The form closes with a true result in every case, since the scheme is stored locally
        // even when the service refuses it.
        EXPECT_TRUE(saveAndWait(form).toBool()) << c.name;
        // Never told that the server took what it did not confirm.
        EXPECT_EQ(shownSnackText(window->window.get()),
                  c.sent ? QStringLiteral("✓ IPM créé avec succès")
                         : QStringLiteral("IPM enregistrée sur cet appareil. Elle sera envoyée au serveur plus tard."))
            << c.name;
        const auto record = Boxes::getConventions().value().values().last();
        EXPECT_EQ(record->structure, QStringLiteral("IPM ") + QString::fromUtf8(c.name));
        if (!c.sent) {
            ++queued;
            const auto update = Boxes::getUpdates().value().values().last();
            EXPECT_EQ(update->action, QStringLiteral("create"));
            // The queued change points to the record by its store key, not by its convid.
            EXPECT_EQ(update->keyp, storedScheme(*record->convid).first.toString());
            EXPECT_EQ(update->dataJson()[0]["prisencharge"], "70.0");
            EXPECT_EQ(update->dataJson()[0]["type"], "ipm");
        }
        // Checked after the confirmed case too, where it must still be 0; each later case adds
        // exactly one.
        EXPECT_EQ(Boxes::getUpdates().value().length(), queued) << c.name;
    }
    EXPECT_EQ(Boxes::getConventions().value().length(), 6) << "one scheme per save, never two";
    EXPECT_FALSE(loggedSecret());
}

TEST_F(IacPageTest, editingChangesTheSchemeInPlaceAndKeepsWhatTheFormDoesNotShow)
{
    // The date has a time part, which the form neither shows nor keeps: 05-03-2025 in the field,
    // 2025-03-05 after the save.
    auto scheme = addScheme(QStringLiteral("1700000000001"), QStringLiteral("AXA Santé"), QStringLiteral("assurance"),
                            QStringLiteral("2025-03-05 10:30:00"), 12.5, QStringLiteral("m1,m2"));
    {
        // addScheme has no parameter for the client or the notes, so a copy with both replaces the
        // record under the same key. The client has to survive an edit, and the notes are later
        // emptied.
        auto copy = std::make_shared<AllConvention>(*scheme);
        copy->client = QStringLiteral("c9");
        copy->notes = QStringLiteral("Tiers payant");
        ASSERT_TRUE(Boxes::getConventions().value().put(*scheme->key(), copy).ok());
        scheme = copy;
    }
    const StoreKey key = *scheme->key();
    // A second scheme, so the count of 2 further down shows that the edit neither added a record
    // nor removed one.
    addScheme(QStringLiteral("1700000000002"), QStringLiteral("Autre"), QStringLiteral("ipm"), QStringLiteral("2025-01-01"));

    // A failed request: kept here, queued as an update of the same record.
    ASSERT_TRUE(service->seed(Json{{"convention", {{"status", 500}}}}));
    auto *form = show(new CreateIac(*scheme, QStringLiteral("assurance")), {800, 1100});
    EXPECT_EQ(barTitle(form), QStringLiteral("Modifier Assurance"));
    EXPECT_TRUE(find<QPushButton>(QStringLiteral("saveButton"))->text().endsWith(QStringLiteral("Modifier Assurance")));
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("percentField"))->text(), QStringLiteral("12.5"));
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("dateField"))->text(), QStringLiteral("05-03-2025"));
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("telephoneField"))->text(), QStringLiteral("33 821 00 00"));
    EXPECT_EQ(find<QTextEdit>(QStringLiteral("notesField"))->toPlainText(), QStringLiteral("Tiers payant"));
    grabToPng(window->window.get(), QStringLiteral("iac_form_edit_assurance"));
    EXPECT_TRUE(saveAndWait(form).toBool());

    EXPECT_EQ(Boxes::getConventions().value().length(), 2) << "changed in place, not added";
    auto [storedKey, stored] = storedScheme(QStringLiteral("1700000000001"));
    ASSERT_TRUE(stored);
    // The key must not change, because queued changes refer to the record by it.
    EXPECT_EQ(storedKey, key);
    EXPECT_EQ(stored->prisencharge, 12.5) << "an untouched percentage is kept as stored";
    EXPECT_EQ(stored->dateconvention, QStringLiteral("2025-03-05"));
    // Editing leaves the creator in place, although the session belongs to someone else.
    EXPECT_EQ(stored->auteur, QStringLiteral("tok-creator-secret"));
    EXPECT_EQ(stored->client, QStringLiteral("c9"));
    EXPECT_EQ(stored->membres, QStringLiteral("m1,m2"));
    EXPECT_EQ(stored->type, QStringLiteral("assurance"));
    ASSERT_EQ(Boxes::getUpdates().value().length(), 1);
    const auto update = Boxes::getUpdates().value().values().first();
    EXPECT_EQ(update->action, QStringLiteral("update"));
    EXPECT_EQ(update->keyp, key.toString());
    // The queued row holds the whole scheme, including the members, the client and the creator.
    const Json row = update->dataJson()[0];
    EXPECT_EQ(row["convid"], "1700000000001");
    EXPECT_EQ(row["membres"], "m1,m2");
    EXPECT_EQ(row["client"], "c9");
    EXPECT_EQ(row["auteur"], "tok-creator-secret");
    EXPECT_EQ(row["prisencharge"], "12.5");
    EXPECT_NE(update->upid, QStringLiteral("1700000000001")) << "a change id of its own";

    // Confirmed this time: the emptied percentage and notes leave the record.
    // The refused update gone first: one queued behind it would wait for the
    // push, not go out on its own.
    ASSERT_TRUE(Boxes::getUpdates().value().clear().ok());
    // With an empty shape the service gives an answer that the form takes as a confirmation.
    ASSERT_TRUE(service->seed(Json{{"convention", Json::object()}}));
    // Opened on the record read back from the box, so this edit starts from what the first save
    // left.
    form = show(new CreateIac(*stored, *stored->type), {800, 1100});
    find<QLineEdit>(QStringLiteral("percentField"))->clear();
    find<QTextEdit>(QStringLiteral("notesField"))->clear();
    find<QLineEdit>(QStringLiteral("structureField"))->setText(QStringLiteral(" AXA Assurances "));
    EXPECT_TRUE(saveAndWait(form).toBool());
    stored = storedScheme(QStringLiteral("1700000000001")).second;
    // The spaces typed around the name are trimmed.
    EXPECT_EQ(stored->structure, QStringLiteral("AXA Assurances"));
    // An emptied percentage becomes no value rather than 0, which the list would show as "0%".
    // Emptied notes likewise become no value.
    EXPECT_FALSE(stored->prisencharge.has_value());
    EXPECT_FALSE(stored->notes.has_value());
    EXPECT_EQ(stored->membres, QStringLiteral("m1,m2"));
    const Json sent = requestsFor("convention");
    // The first edit reached the service as well, although it was answered with a 500, so the
    // confirmed edit is the second request.
    ASSERT_EQ(sent.size(), 2u);
    const Json &fields = sent[1]["fields"];
    EXPECT_FALSE(fields.contains("prisencharge"));
    EXPECT_EQ(fields["membres"], "m1,m2");
    EXPECT_EQ(fields["data"][0]["action"], "update");
    // Two authors are at play: the envelope carries the user who made the change, while the stored
    // scheme keeps its creator.
    EXPECT_EQ(fields["data"][0]["auteur"], "tok-admin-secret") << "the envelope names the session";
    ASSERT_EQ(Boxes::getIndates().value().length(), 1);
    const auto indate = Boxes::getIndates().value().values().first();
    // The entry left by a confirmed change carries the envelope's own id, which is not the
    // scheme's convid.
    EXPECT_EQ(indate->inid, JsonText::toQString(fields["data"][0]["upid"].get<std::string>()));
    EXPECT_NE(indate->inid, QStringLiteral("1700000000001"));
    EXPECT_TRUE(Boxes::getUpdates().value().isEmpty()) << "confirmed, so no longer queued";
    EXPECT_FALSE(loggedSecret());
}

// The check of the inputs comes before anything is stored, queued or sent, so a refused percentage
// leaves all three untouched.
TEST_F(IacPageTest, aRefusedPercentageStoresNothing)
{
    const struct {
        const char *typed;
        const char *message;
    } cases[] = {{"12,5", "Pourcentage invalide"}, {"100.5", "Le pourcentage doit être entre 0 et 100"}};
    for (const auto &c : cases) {
        auto *form = show(new CreateIac(std::nullopt, QStringLiteral("ipm")), {800, 1100});
        fillRequired(form, QStringLiteral("IPM Port"));
        find<QLineEdit>(QStringLiteral("percentField"))->setText(QString::fromUtf8(c.typed));
        // Called directly and read at once: the refusal happens within the call, so there is no
        // closing to wait for.
        form->saveConvention();
        EXPECT_EQ(find<QLabel>(QStringLiteral("percentFieldError"))->text(), QString::fromUtf8(c.message));
        // Asks whether the label is shown within the form, which does not depend on the window
        // itself being on screen.
        EXPECT_TRUE(find<QLabel>(QStringLiteral("percentFieldError"))->isVisibleTo(form));
        EXPECT_EQ(shownSnackText(form), QStringLiteral("Veuillez corriger les erreurs dans le formulaire"));
        EXPECT_FALSE(form->isSaving());
    }
    TestWait::settleAnimations(window->window.get());
    grabToPng(window->window.get(), QStringLiteral("iac_form_refused_percentage"));
    EXPECT_EQ(Boxes::getConventions().value().length(), 0);
    EXPECT_EQ(Boxes::getUpdates().value().length(), 0);
    EXPECT_TRUE(requestsFor("convention").empty());
}

TEST_F(IacPageTest, tabsListTheirKindNewestFirstWithTheirFigures)
{
    // Dates do not follow the order of insertion, so a list left unsorted would be noticed: c1 is
    // added before c2 but is the older one. The types mix upper and lower case, and c4 has none.
    addScheme(QStringLiteral("c1"), QStringLiteral("IPM Sonatel"), QStringLiteral("ipm"), QStringLiteral("2025-01-10"), 80.0);
    addScheme(QStringLiteral("c2"), QStringLiteral("IPM du Port autonome de Dakar, caisse des agents et de leurs familles"),
              QStringLiteral("IPM"), QStringLiteral("2025-06-01"), 0.0);
    addScheme(QStringLiteral("c3"), QStringLiteral("AXA Santé"), QStringLiteral("assurance"), QStringLiteral("2025-02-01"), 12.5,
              QStringLiteral("m1"));
    addScheme(QStringLiteral("c4"), QStringLiteral("Session du mardi"), std::nullopt, QStringLiteral("2025-09-01"));
    addScheme(QStringLiteral("c5"), QStringLiteral("Mairie de Thiès"), QStringLiteral("CONVENTION"), QStringLiteral("2024-12-01"));
    addScheme(QStringLiteral("c6"), QStringLiteral("Allianz"), QStringLiteral("assurance"), QStringLiteral("2025-03-01"));
    // AXA covered 10 500 of a 15 000 sale and was paid 4 000 of it.
    addSale(QStringLiteral("v1"), QStringLiteral("m1"), QStringLiteral("15000"), QStringLiteral("2"), QStringLiteral("4500"),
            QStringLiteral("2025-03-10 10:15:00.000"), QStringLiteral("IAC"), QStringLiteral("Vente avec IAC: AXA Santé"));
    // The covered part is 15000 - 4500 = 10500. It counts for AXA through the sale's text and its
    // buyer m1, a member of c3.
    changeSale(QStringLiteral("v1"), [](AllVente &v) {
        v.convention = true;
        v.cpar = QStringLiteral("10500");
    });
    // Paid for m1 and so counted for c3, which leaves 10500 - 4000 = 6500 to settle.
    addReglement(QStringLiteral("r1"), QStringLiteral("m1"), QStringLiteral("4000"));

    auto *page = show(new IacPage, {900, 900});
    // Cards are sorted by their height on the page because findChildren returns them in tree
    // order, which need not be the order the user sees.
    auto cardsOf = [&](int tab) {
        QWidget *scroll = findIn(page, QStringLiteral("iacTab%1").arg(tab));
        QList<QWidget *> cards;
        for (QWidget *w : scroll->findChildren<QWidget *>(QStringLiteral("iacCard")))
            cards << w;
        std::sort(cards.begin(), cards.end(), [](QWidget *a, QWidget *b) { return a->y() < b->y(); });
        return cards;
    };
    auto convids = [&](int tab) {
        QStringList out;
        for (QWidget *card : cardsOf(tab))
            out << card->property("convid").toString();
        return out;
    };
    auto text = [&](QWidget *card, const char *name) {
        QLabel *label = findIn<QLabel>(card, QString::fromLatin1(name));
        return label ? label->text() : QStringLiteral("<none>");
    };

    EXPECT_EQ(convids(0), (QStringList{QStringLiteral("c2"), QStringLiteral("c1")})) << "\"IPM\" in the IPM tab, newest first";
    EXPECT_EQ(findIn<QLabel>(findIn(page, QStringLiteral("iacTab0")), QStringLiteral("iacListTitle"))->text(), QStringLiteral("IPM (2)"));
    const QList<QWidget *> ipm = cardsOf(0);
    // A rate of 0 is a value and gets its chip; c6 further down has no rate and gets none.
    EXPECT_EQ(text(ipm[0], "iacPercentChip"), QStringLiteral("0%"));
    EXPECT_EQ(text(ipm[1], "iacPercentChip"), QStringLiteral("80%"));
    EXPECT_EQ(text(ipm[1], "iacTotalChip"), QStringLiteral("<none>")) << "no receipt chip without transactions";
    EXPECT_EQ(text(ipm[1], "iacBalance"), QStringLiteral("0 F"));
    // The balance is marked income when nothing is owed, and warning for AXA, which still owes
    // 6500.
    EXPECT_EQ(findIn<QLabel>(ipm[1], QStringLiteral("iacBalance"))->property("tone").toString(), QStringLiteral("income"));
    grabToPng(window->window.get(), QStringLiteral("iac_page_ipm"));

    // A real click on the middle of the second tab, so the way from the bar to the page is tested
    // too, not just the index.
    QTest::mouseClick(find<QTabBar>(QStringLiteral("iacTabs")), Qt::LeftButton, {},
                      find<QTabBar>(QStringLiteral("iacTabs"))->tabRect(1).center());
    QTRY_COMPARE(page->currentTab(), 1);
    EXPECT_EQ(convids(1), (QStringList{QStringLiteral("c6"), QStringLiteral("c3")}));
    // Second in the list, since c6 of 1 March is newer than c3 of 1 February.
    QWidget *axa = cardsOf(1)[1];
    EXPECT_EQ(text(axa, "iacPercentChip"), QStringLiteral("13%")) << "halves away from zero";
    EXPECT_EQ(text(axa, "iacTotalChip"), QStringLiteral("▤ 15.000 F"));
    EXPECT_EQ(text(axa, "iacCovered"), QStringLiteral("10.500 F"));
    EXPECT_EQ(text(axa, "iacSettled"), QStringLiteral("4.000 F"));
    EXPECT_EQ(text(axa, "iacBalance"), QStringLiteral("6.500 F"));
    EXPECT_EQ(findIn<QLabel>(axa, QStringLiteral("iacBalance"))->property("tone").toString(), QStringLiteral("warning"));
    EXPECT_EQ(text(cardsOf(1)[0], "iacPercentChip"), QStringLiteral("<none>"));
    TestWait::settleAnimations(window->window.get());
    grabToPng(window->window.get(), QStringLiteral("iac_page_assurances"));

    // A tab is made when it is first shown.
    find<QTabBar>(QStringLiteral("iacTabs"))->setCurrentIndex(2);
    EXPECT_EQ(convids(2), QStringList{QStringLiteral("c5")}) << "any case of convention; an untyped record nowhere";

    // A scheme that arrives (here or by synchronisation) shows at once.
    find<QTabBar>(QStringLiteral("iacTabs"))->setCurrentIndex(0);
    // Added straight to the box without telling the page, which has to notice by itself. The wait
    // gives it time, and value(0) gives an empty text rather than failing while the list is being
    // rebuilt.
    addScheme(QStringLiteral("c7"), QStringLiteral("IPM Senelec"), QStringLiteral("ipm"), QStringLiteral("2025-12-01"));
    QTRY_COMPARE(convids(0).value(0), QStringLiteral("c7"));

    // A card opens the scheme's detail.
    find<QTabBar>(QStringLiteral("iacTabs"))->setCurrentIndex(1);
    // The cards are collected again, as those found earlier may have been replaced since.
    QTest::mouseClick(cardsOf(1)[1], Qt::LeftButton);
    QTRY_VERIFY(qobject_cast<IacDetailPage *>(window->navigator->currentPage()));
    EXPECT_EQ(qobject_cast<IacDetailPage *>(window->navigator->currentPage())->scheme().structure.value_or(QString()), QStringLiteral("AXA Santé"));
}

TEST_F(IacPageTest, emptyTabsOfferToAddASchemeOfTheirKind)
{
    // One row per tab, in tab order: title, message, and the title of the form its button must
    // open.
    const struct {
        const char *title;
        const char *message;
        const char *form;
    } tabs[] = {
        {"IPM", "Aucune IPM enregistrée pour le moment.\nAjoutez vos IPM pour suivre les prises en charge.", "Nouvelle IPM"},
        {"Assurances", "Aucune assurance enregistrée pour le moment.\nAjoutez vos assurances partenaires.", "Nouvelle Assurance"},
        {"Conventions", "Aucune convention enregistrée pour le moment.\nAjoutez vos conventions avec les institutions.",
         "Nouvelle Convention"},
    };
    auto *page = show(new IacPage, {900, 800});
    for (int i = 0; i < 3; ++i) {
        find<QTabBar>(QStringLiteral("iacTabs"))->setCurrentIndex(i);
        QWidget *tab = findIn(page, QStringLiteral("iacTab%1").arg(i));
        EXPECT_EQ(findIn<QLabel>(tab, QStringLiteral("iacEmptyTitle"))->text(), QString::fromUtf8(tabs[i].title));
        EXPECT_EQ(findIn<QLabel>(tab, QStringLiteral("iacEmptyMessage"))->text(), QString::fromUtf8(tabs[i].message));
        if (i == 0)
            grabToPng(window->window.get(), QStringLiteral("iac_page_empty"));
        QTest::mouseClick(findIn<QPushButton>(tab, QStringLiteral("iacEmptyAddButton")), Qt::LeftButton);
        // The new page is waited for, then its title shows that the button passed the kind of its
        // own tab.
        QTRY_VERIFY(qobject_cast<CreateIac *>(window->navigator->currentPage()));
        EXPECT_EQ(barTitle(window->navigator->currentPage()), QString::fromUtf8(tabs[i].form));
        // The first two forms are closed again, and the wait makes sure the list page is back
        // before the next tab is used. The third stays open for the save below.
        if (i < 2) {
            window->navigator->pop();
            QTRY_COMPARE(window->navigator->currentPage(), page);
        }
    }

    // Created from the conventions tab: typed "Convention", listed there at once.
    auto *form = qobject_cast<CreateIac *>(window->navigator->currentPage());
    fillRequired(form, QStringLiteral("Mairie de Dakar"));
    EXPECT_TRUE(saveAndWait(form).toBool());
    QTRY_COMPARE(window->navigator->currentPage(), page);
    EXPECT_EQ(Boxes::getConventions().value().values().last()->type, QStringLiteral("Convention"));
    // The tab showed its empty message until now. The list title is waited for before it is read,
    // since findIn gives null as long as the list has not been built.
    QWidget *tab = findIn(page, QStringLiteral("iacTab2"));
    QTRY_VERIFY(findIn<QLabel>(tab, QStringLiteral("iacListTitle")));
    EXPECT_EQ(findIn<QLabel>(tab, QStringLiteral("iacListTitle"))->text(), QStringLiteral("Conventions (1)"));

    // The title row's button adds to the tab selected at that moment.
    QTest::mouseClick(findIn<QPushButton>(tab, QStringLiteral("iacAddButton")), Qt::LeftButton);
    // The third tab is still selected from the loop, so the button must open the form for a
    // convention.
    QTRY_VERIFY(qobject_cast<CreateIac *>(window->navigator->currentPage()));
    EXPECT_EQ(barTitle(window->navigator->currentPage()), QStringLiteral("Nouvelle Convention"));
    TestWait::settleAnimations(window->window.get());
    grabToPng(window->window.get(), QStringLiteral("iac_form_new_convention"));
}

} // namespace
