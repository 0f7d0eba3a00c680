/*
 * Checks that screens which record something announce success only after their writes have reached
 * the disk. A table of roads tells, for each screen, how to open and fill it, which text means
 * "done" and what must remain after a failure; one test runs each road twice, with the write
 * refused and then accepted. ShownBars watches the whole application meanwhile and notes each
 * message bar at the moment it appears. The order within a run matters: the setup's writes are
 * committed first, the failure is armed just before the press, and the window is destroyed before
 * the next run.
 */
#include "core/dates/clock.h"
#include "crm/contact/addeur_contact.h"
#include "crm/contact/edit_user.h"
#include "crm/convention/create_convention.h"
#include "crm/convention/paiement_form_sheet.h"
#include "crm/depense/depense.h"
#include "home/open_caisse_dialog.h"
#include "home_fixture.h"
#include "models/business_id.h"
#include "models/store/box_testing.h"
#include "models/store/record_store.h"
#include "platform/xlsx/xlsx_writer.h"
#include "product/addcarte/my_bottom_sheet_card.h"
#include "product/addeur/addeur.h"
#include "product/forms/edit_produit.h"
#include "product/import/product_excel_import.h"
#include "services/record_batch.h"
#include "shop/pages/boutique/editshop.h"
#include "shop/pages/equipe/addeur_user.h"
#include "shop/pages/locations/location_form.h"
#include "shop/pages/pos/add_point_de_vente_sheet.h"
#include "shop/pages/rendezvous/rendezvous_page.h"
#include "shop/pages/stock/inventor_page.h"
#include "shop/pages/stock/inventory.h"
#include "shop/pages/stock/mes_inventaires.h"
#include "shop/pages/stock/stock_out_page.h"
#include "shop/pages/tables/table_edit_dialog.h"
#include "support/qtry.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Every message bar shown, with whether the turn that showed it still held
// box writes that had not reached the disk; a screen shown as the sign of
// "done" is there too, as "@" and its class name.
class ShownBars : public QObject
{
public:
    // beforeTheDisk is a snapshot taken when the bar appears. Asked later, the store would have
    // finished its turn and the answer would be lost.
    struct Bar {
        QString text;
        bool beforeTheDisk = false;
    };
    // Filters the events of the whole application, since a bar may appear under any window. A new
    // instance is made for each run, so a message from an earlier run cannot pass for one of this
    // run.
    ShownBars() { qApp->installEventFilter(this); }
    ~ShownBars() override { qApp->removeEventFilter(this); }

    bool saw(const QString &part) const { return find(part) != nullptr; }
    // Gives the first bar whose text contains the part, or null. The pointer leads into the
    // vector, so it holds only until another bar is added.
    const Bar *find(const QString &part) const
    {
        for (const Bar &bar : bars)
            if (bar.text.contains(part))
                return &bar;
        return nullptr;
    }
    // Used for failure messages, to show what was said instead of the expected text.
    QStringList texts() const
    {
        QStringList all;
        for (const Bar &bar : bars)
            all << bar.text;
        return all;
    }

    std::vector<Bar> bars;

protected:
    // Returns false on both paths, so the events go on to their widgets and the screens behave as
    // they would without the filter.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Show)
            return false;
        // inAction() is read while the Show event is being delivered, which is the moment the user
        // is told. The text must already be set by then, as it is copied here and not read again.
        if (auto *bar = qobject_cast<SnackBar *>(watched))
            bars.push_back({bar->text(), RecordStore::instance().inAction()});
        else if (qobject_cast<Inventory *>(watched))
            bars.push_back({QStringLiteral("@Inventory"), RecordStore::instance().inAction()});
        return false;
    }
};

// The store's words when a turn could not reach the disk.
const QString notOnDisk = QStringLiteral("n'a pas pu être écrite sur le disque");

// Gives the roads their tools: they fill and press forms by object name, as the widgets themselves
// are built inside the screens.
class SaidOnceOnDiskTest : public HomeFixture
{
protected:
    void SetUp() override
    {
        HomeFixture::SetUp();
        // An ASSERT that fails in the base SetUp() only returns from that function; without this
        // check the rest would run on a half-built fixture.
        if (HasFatalFailure())
            return;
        prefs().setString("role", "3");
        prefs().setBool("caisse_enabled_12", true);
        offline();
    }

    void TearDown() override
    {
        // An assertion can leave the test while this failure is still armed, so it is dropped
        // before the base class does its own clearing up.
        BoxTesting::setTurnWriteFailure({});
        HomeFixture::TearDown();
    }

    QTemporaryDir files;
    // A road's open() and formKept() are separate functions; these two members carry the record
    // from one to the other.
    std::shared_ptr<AllTabale> changedTable;
    std::shared_ptr<AllRendezVous> removedRdv;

    // Waits for the transition to end, so the fields of the screen can be filled and clicked at
    // once.
    template <class W>
    W *push(W *screen)
    {
        window->push(screen);
        TestWait::settleAnimations(window.get());
        return screen;
    }

    // Takes the last match, because names such as "saveButton" and "quantField" are shared by
    // several screens and the latest one added is wanted. A null name matches any object name, so
    // find<EditUser>(QString()) searches by type alone.
    template <class W = QWidget>
    W *find(const QString &name) const
    {
        const QList<W *> all = window->findChildren<W *>(name);
        return all.isEmpty() ? nullptr : all.last();
    }

    // Sets the text in one go, without key events. A missing field fails the test but only leaves
    // this helper.
    void type(const QString &field, const QString &text) const
    {
        QLineEdit *edit = find<QLineEdit>(field);
        ASSERT_NE(edit, nullptr) << field.toStdString();
        edit->setText(text);
    }

    void click(const QString &name) const
    {
        QPushButton *button = nullptr;
        // The lookup is repeated on each try, so a button that appears late, or is replaced during
        // an animation, is still the one clicked.
        QTRY_VERIFY((button = find<QPushButton>(name)) != nullptr && button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Waits until the store reports the pending writes as committed. The bool given to the
    // callback is not looked at, so the wait also ends when the report is of a failure.
    static void writesOnDisk()
    {
        bool done = false;
        RecordBatch::whenCommitted(nullptr, [&](bool) { done = true; });
        ASSERT_TRUE(TestWait::until([&] { return done; }, 5000));
    }

    // For a widget the caller has already found; it neither searches nor waits.
    void click(QWidget *button) const
    {
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Stores a complete product and returns the same object, for the screens that are opened on a
    // product. EXPECT is used because ASSERT needs a function that returns void; the same holds
    // for the road lambdas below, which return a value.
    static std::shared_ptr<AllProduct> product(const QString &pid, const QString &name)
    {
        auto p = std::make_shared<AllProduct>();
        p->pid = pid;
        p->nom = name;
        p->upcean = QStringLiteral("600123");
        p->prix = QStringLiteral("1500");
        p->prixAchat = QStringLiteral("1000");
        p->tpd = QStringLiteral("Produit");
        p->typec = QStringLiteral("0");
        p->quant = QStringLiteral("12");
        p->shopid = QStringLiteral("12");
        p->image = QStringLiteral("0");
        p->auteur = QStringLiteral("tok-seller");
        EXPECT_TRUE(Boxes::getProducts().value().add(p).ok());
        return p;
    }
};

} // namespace

// Every screen that records something says it is done only once what it
// wrote is on the disk: when the disk refuses the turn, nothing of "done"
// is shown, the store's message is, and the form keeps what was typed; when
// the disk takes it, "done" comes after.
TEST_F(SaidOnceOnDiskTest, everyScreenSaysDoneOnlyOnceItsWritesAreOnTheDisk)
{
    // Opening and pressing are kept apart: open() fills the form and returns the press, so the
    // test can commit the setup and arm the failure in between. Without that gap the failure could
    // hit the records the setup writes.
    struct Road {
        const char *name;
        // Opens the screen and fills it; gives what presses its button.
        std::function<std::function<void()>()> open;
        QString done;                   // a part of what says it is done
        std::function<bool()> formKept; // the form is still there, as typed
        // Writes its records as one action of its own (RecordStore::Action)
        // rather than with the turn: the disk refuses that action.
        bool ownAction = false;
    };
    // open() is called once for each run, so it must build its screen and its records anew every
    // time. Texts are checked as parts, which lets a message carry more than the road names.
    const std::vector<Road> roads =
        {
            {"produit modifié",
             [this]() -> std::function<void()> {
                 auto *screen = push(new EditProduit(product(QStringLiteral("p-riz"), QStringLiteral("Riz"))));
                 type(QStringLiteral("nomField"), QStringLiteral("Riz brisé"));
                 (void)screen;
                 return [this] { click(QStringLiteral("updateButton")); };
             },
             QStringLiteral("Produit mis à jour"),
             [this] {
        // While it saves, the button shows "…". A form kept after a refusal must have its label
        // back, or the user could not try again.
        auto *name = find<QLineEdit>(QStringLiteral("nomField"));
        return find<EditProduit>(QString()) && name && name->text() == QStringLiteral("Riz brisé")
            && find<QPushButton>(QStringLiteral("updateButton"))->text() != QStringLiteral("…");
             }},
            {"ouverture de caisse",
             [this]() -> std::function<void()> {
                 // This road needs the Home itself to open the dialog from, so it builds one and
                 // keeps the pointer. The dialog is then waited for, as it need not be there when
                 // the call returns.
                 Home *home = showHome();
                 home->showOpenCaisseDialog(std::nullopt);
                 EXPECT_TRUE(TestWait::until([&] { return find<OpenCaisseDialog>(QString()) != nullptr; }, 5000));
                 type(QStringLiteral("fondField"), QStringLiteral("5000"));
                 return [this] { click(QStringLiteral("submitOpenCaisse")); };
             },
             QStringLiteral("Caisse ouverte"),
             [this] {
        auto *fond = find<QLineEdit>(QStringLiteral("fondField"));
        return find<OpenCaisseDialog>(QString()) && fond && fond->text() == QStringLiteral("5000");
             }},
                            {"dépense",
                             [this]() -> std::function<void()> {
                                 auto *screen = push(new Depense);
                                 screen->openEntrySheet();
                                 EXPECT_TRUE(TestWait::until(
                                     [&] { return find<QLineEdit>(QStringLiteral("motifField")) != nullptr; }, 5000));
                                 // The field exists before the sheet has come to rest, so finding
                                 // it is not yet enough to go on.
                                 TestWait::settleAnimations(window.get());
                                 type(QStringLiteral("motifField"), QStringLiteral("Ramettes de papier"));
                                 type(QStringLiteral("montantField"), QStringLiteral("2500"));
                                 return [this] { click(QStringLiteral("createButton")); };
                             },
                             QStringLiteral("Dépense enregistrée"),
                             [this] {
        // Visibility is checked besides the text: a sheet that was closed but not yet deleted
        // would still hold the words typed. The button must be enabled for a second try.
        auto *motif = find<QLineEdit>(QStringLiteral("motifField"));
        auto *create = find<QPushButton>(QStringLiteral("createButton"));
        return motif && motif->isVisible() && motif->text() == QStringLiteral("Ramettes de papier") && create
            && create->isEnabled();
                             }},
        {"inventaire",
         [this]() -> std::function<void()> {
             // The page is opened on a product and a group id; only the counted quantity is left
             // to type.
             push(new InventorPage(product(QStringLiteral("p-savon"), QStringLiteral("Savon")), QStringLiteral("G1")));
             type(QStringLiteral("quantField"), QStringLiteral("7"));
             return [this] { click(QStringLiteral("saveButton")); };
         },
         QStringLiteral("Inventaire enregistré"),
         [this] {
        auto *quant = find<QLineEdit>(QStringLiteral("quantField"));
        auto *save = find<QPushButton>(QStringLiteral("saveButton"));
        return find<InventorPage>(QString()) && quant && quant->text() == QStringLiteral("7") && save
            && save->isEnabled();
         }},
        {"entrée de stock",
         [this]() -> std::function<void()> {
             auto *sheet = new Addeur(*product(QStringLiteral("p-huile"), QStringLiteral("Huile")));
             BottomSheet::open(window->currentPage(), sheet, true, true);
             TestWait::settleAnimations(window.get());
             type(QStringLiteral("addeurQuantField"), QStringLiteral("3"));
             return [this] { click(QStringLiteral("addeurCreateButton")); };
         },
         QStringLiteral("Achat enregistré"),
         [this] {
        // isSaving() must be false again, so the sheet can be used after the refusal. The "true"
        // that closes this road sets ownAction: its records are written as an action of their own,
        // so the test arms another failure for it than for the turn.
        auto *sheet = find<Addeur>(QString());
        auto *quant = find<QLineEdit>(QStringLiteral("addeurQuantField"));
        return sheet && !sheet->isSaving() && quant && quant->text() == QStringLiteral("3");
         },
         true},
        {"sortie de stock",
         [this]() -> std::function<void()> {
             auto lessive = product(QStringLiteral("p-lessive"), QStringLiteral("Lessive"));
             // The entry is stored before the page is built: with 5 in stock, taking out 1 is
             // covered and the refusal can only come from the disk.
             auto entry = std::make_shared<AllStock>();
             entry->sid = QStringLiteral("s-lessive");
             entry->productkey = lessive->pid;
             entry->achat = QStringLiteral("100");
             entry->quant = QStringLiteral("5");
             entry->provider = entry->vente = entry->auteur = QString();
             entry->date = QStringLiteral("2020-06-15 12:00:00");
             EXPECT_TRUE(Boxes::getStocks().value().add(entry).ok());
             auto *page = push(new StockOutPage);
             // Opens the dialog through the page's own method, so no product has to be picked by
             // click first.
             page->showSortieDialog(lessive);
             EXPECT_TRUE(TestWait::until([&] { return find(QStringLiteral("sortieDialog")) != nullptr; }, 5000));
             TestWait::settleAnimations(window.get());
             type(QStringLiteral("quantityField"), QStringLiteral("1"));
             return [this] { click(QStringLiteral("confirmButton")); };
         },
         QStringLiteral("Sortie enregistrée"),
         [this] {
        auto *quantity = find<QLineEdit>(QStringLiteral("quantityField"));
        auto *confirm = find<QPushButton>(QStringLiteral("confirmButton"));
        return find(QStringLiteral("sortieDialog")) && quantity && quantity->text() == QStringLiteral("1") && confirm
            && confirm->isEnabled();
         }},
        {"paiement d'un fournisseur",
         [this]() -> std::function<void()> {
             // The supplier is only handed to the sheet and not stored in a box.
             auto supplier = std::make_shared<AllUser>();
             supplier->uid = QStringLiteral("f-1");
             supplier->nom = QStringLiteral("Grossiste Ndiaye");
             supplier->role = QStringLiteral("2");
             BottomSheet::open(window->currentPage(), new PaiementFormSheet(supplier, [] {}), true, true);
             TestWait::settleAnimations(window.get());
             type(QStringLiteral("montantField"), QStringLiteral("1500"));
             return [this] { click(QStringLiteral("saveButton")); };
         },
         QStringLiteral("Paiement enregistré"),
         [this] {
        auto *montant = find<QLineEdit>(QStringLiteral("montantField"));
        auto *save = find<QPushButton>(QStringLiteral("saveButton"));
        return find<PaiementFormSheet>(QString()) && montant && montant->text() == QStringLiteral("1500") && save
            && save->isEnabled();
         }},
        {"nouveau contact",
         [this]() -> std::function<void()> {
             showHome();
             auto *form = new AddeurContact(QStringLiteral("fournisseur"));
             AddeurContact::showSheet(window->currentPage(), form, [] {});
             TestWait::settleAnimations(window.get());
             type(QStringLiteral("prenomField"), QStringLiteral("Awa"));
             return [form] {
                 // The button is looked up under this form and not in the window. The captured
                 // pointer is good because the press comes before anything could close the sheet.
                 QTest::mouseClick(form->findChild<QPushButton *>(QStringLiteral("submitButton")), Qt::LeftButton);
             };
         },
         QStringLiteral("Contact enregistré"),
         [this] {
        // The form as a whole must be enabled again, and the button must no longer show the "…" of
        // a save under way.
        auto *form = find<AddeurContact>(QString());
        auto *name = find<QLineEdit>(QStringLiteral("prenomField"));
        return form && name && name->text() == QStringLiteral("Awa") && form->isEnabled()
            && find<QPushButton>(QStringLiteral("submitButton"))->text() != QStringLiteral("…");
         }},
        {"catégorie de dépense",
         [this]() -> std::function<void()> {
             auto *screen = push(new Depense);
             screen->showCreateCategoryDialog();
             TestWait::settleAnimations(window.get());
             // The message this road waits for quotes the name, so the two texts must stay the
             // same.
             type(QStringLiteral("categoryNameField"), QStringLiteral("Transport"));
             return [this] { click(QStringLiteral("categoryCreate")); };
         },
         QStringLiteral("Catégorie \"Transport\" créée"),
         [this] {
        auto *name = find<QLineEdit>(QStringLiteral("categoryNameField"));
        return name && name->isVisible() && name->text() == QStringLiteral("Transport");
         }},
        {"membre de l'équipe",
         [this]() -> std::function<void()> {
             // SetUp() ran once for the whole table and no road sets the role back, so the roads
             // after this one run with "4" as well.
             prefs().setString("role", "4");
             push(new AddeurUser);
             type(QStringLiteral("addeurUserPhone"), QStringLiteral("77 555 44 33"));
             type(QStringLiteral("addeurUserPrenom"), QStringLiteral("Moussa"));
             type(QStringLiteral("addeurUserNom"), QStringLiteral("Diop"));
             return [this] { click(QStringLiteral("addeurUserSubmit")); };
         },
         QStringLiteral("Utilisateur enregistré"),
         [this] {
        auto *name = find<QLineEdit>(QStringLiteral("addeurUserPrenom"));
        auto *submit = find<QPushButton>(QStringLiteral("addeurUserSubmit"));
        return find<AddeurUser>(QString()) && name && name->text() == QStringLiteral("Moussa") && submit
            && submit->isEnabled();
         }},
        {"point de vente",
         [this]() -> std::function<void()> {
             BottomSheet::open(window->currentPage(), new AddPointDeVenteSheet({}), true, true);
             TestWait::settleAnimations(window.get());
             type(QStringLiteral("pdvNameField"), QStringLiteral("Dépôt Thiès"));
             return [this] { click(QStringLiteral("pdvSaveButton")); };
         },
         QStringLiteral("Point de vente créé"),
         [this] {
        // Three things tell that the sheet was kept: it still exists, it is not saving, and the
        // name typed is still in its field.
        auto *sheet = find<AddPointDeVenteSheet>(QString());
        auto *name = find<QLineEdit>(QStringLiteral("pdvNameField"));
        return sheet && !sheet->isSaving() && name && name->text() == QStringLiteral("Dépôt Thiès");
         }},
        {"convention",
         [this]() -> std::function<void()> {
             auto *form = new CreateConvention;
             push(form);
             type(QStringLiteral("structureField"), QStringLiteral("IPRES"));
             // Typed key by key, so the handling of a user's edits runs too: setText() does not
             // emit textEdited. The date is given as bare digits, 05032025.
             QTest::keyClicks(find<QLineEdit>(QStringLiteral("telephoneField")), QStringLiteral("771234567"));
             type(QStringLiteral("dateField"), QStringLiteral("05032025"));
             type(QStringLiteral("adresseField"), QStringLiteral("Plateau"));
             return [this] { click(QStringLiteral("saveButton")); };
         },
         QStringLiteral("Session enregistrée"),
         [this] {
        auto *form = find<CreateConvention>(QString());
        auto *structure = find<QLineEdit>(QStringLiteral("structureField"));
        return form && !form->isSaving() && structure && structure->text() == QStringLiteral("IPRES");
         }},
        {"changement de table",
         [this]() -> std::function<void()> {
             auto table = std::make_shared<AllTabale>();
             // A new id for each run, so the table of the accepted run is not the one the refused
             // run left.
             table->tabid = BusinessId::nextText();
             table->nbc = QStringLiteral("4");
             table->numero = QStringLiteral("7");
             table->date = QStringLiteral("2025-01-01 12:00:00.000");
             table->auteur = QStringLiteral("tok-seller");
             EXPECT_TRUE(Boxes::getTabales().value().add(table).ok());
             // Kept for formKept(), which reads nbc from this same object: after a refusal it must
             // still be 4, though the field shows 6.
             changedTable = table;
             TableEditDialog::open(window->currentPage(), table, QStringLiteral("12"), {});
             TestWait::settleAnimations(window.get());
             type(QStringLiteral("editNbcField"), QStringLiteral("6"));
             return [this] { click(QStringLiteral("saveTableButton")); };
         },
         QStringLiteral("Table sauvegardée"),
         [this] {
        auto *covers = find<QLineEdit>(QStringLiteral("editNbcField"));
        auto *save = find<QPushButton>(QStringLiteral("saveTableButton"));
        // The table keeps its covers where the tables' screen reads them.
        return find<TableEditDialog>(QString()) && covers && covers->text() == QStringLiteral("6") && save
            && save->isEnabled() && changedTable->nbc == QStringLiteral("4");
         }},
        {"carte du restaurant",
         [this]() -> std::function<void()> {
             BottomSheet::open(window->currentPage(), new MyBottomSheetCard, true, true);
             TestWait::settleAnimations(window.get());
             type(QStringLiteral("cardNom"), QStringLiteral("Thiéboudienne"));
             type(QStringLiteral("cardPrix"), QStringLiteral("2500"));
             return [this] { click(QStringLiteral("cardSubmit")); };
         },
         QStringLiteral("Article enregistré"),
         [this] {
        // The sheet, the dish as typed and an enabled button are all required, so that one more
        // click is enough to try again.
        auto *name = find<QLineEdit>(QStringLiteral("cardNom"));
        auto *submit = find<QPushButton>(QStringLiteral("cardSubmit"));
        return find<MyBottomSheetCard>(QString()) && name && name->text() == QStringLiteral("Thiéboudienne") && submit
            && submit->isEnabled();
         }},
        {"boutique",
         [this]() -> std::function<void()> {
             // Nothing is typed on this road. The shop's details are put in the preferences before
             // EditShop is built, and the press submits the form as it opens.
             prefs().setString("boutique", "Boutique Awa");
             prefs().setString("ntel", "77 123 45 67");
             prefs().setString("adresseb", "Dakar");
             prefs().setString("typebise", "1");
             push(new EditShop(std::nullopt));
             return [this] { click(QStringLiteral("submitButton")); };
         },
         QStringLiteral("Mise à jour enregistrée"),
         [this] {
        auto *form = find<EditShop>(QString());
        // With nothing typed there is no text to compare: the form must be there and no longer
        // saving.
        return form && !form->isSaving();
         }},
        {"groupe d'inventaires",
         [this]() -> std::function<void()> {
             auto *page = push(new MesInventairesPage);
             page->createNewGroup();
             TestWait::settleAnimations(window.get());
             // A multi-line field, which type() cannot fill as it looks for a QLineEdit.
             auto *field = find<QPlainTextEdit>(QStringLiteral("descriptionField"));
             EXPECT_NE(field, nullptr);
             if (field)
                 field->setPlainText(QStringLiteral("Fin de mois"));
             return [this] { click(QStringLiteral("createButton")); };
         },
         QStringLiteral("@Inventory"),
         [this] {
        // Success on this road is no message but the Inventory screen, which ShownBars notes as
        // "@Inventory". After a refusal the dialog must be open with its text, and no such screen
        // may exist.
        auto *field = find<QPlainTextEdit>(QStringLiteral("descriptionField"));
        return find(QStringLiteral("newGroupDialog")) && field && field->toPlainText() == QStringLiteral("Fin de mois")
            && !find<Inventory>(QString());
         }},
        {"suppression d'un rendez-vous",
         [this]() -> std::function<void()> {
             auto rdv = std::make_shared<AllRendezVous>();
             rdv->rdvId = BusinessId::nextText();
             // Now: today whatever the hour.
             rdv->date = Clock::now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
             rdv->titre = QStringLiteral("Coupe");
             rdv->auteur = QStringLiteral("tok-seller");
             rdv->shopId = QStringLiteral("12");
             EXPECT_TRUE(Boxes::getRendezVous().value().add(rdv).ok());
             // formKept() asks this record whether it is still in its box: a refused removal must
             // leave it there.
             removedRdv = rdv;
             push(new RendezVousPage);
             QWidget *card = nullptr;
             // The card is waited for, then the details and their delete button are gone through
             // here. Only the final confirmation is returned as the press, because it is the step
             // that writes.
             EXPECT_TRUE(TestWait::until([&] { return (card = find(QStringLiteral("rdvCard"))) != nullptr; }, 5000));
             click(card);
             TestWait::settleAnimations(window.get());
             click(QStringLiteral("rdvDetailsDelete"));
             TestWait::settleAnimations(window.get());
             return [this] { click(QStringLiteral("rdvDeleteConfirm")); };
         },
         QStringLiteral("Rendez-vous supprimé"),
         [this] { return find(QStringLiteral("rdvDetails")) && removedRdv->isInBox(); }},
        {"contact modifié",
         [this]() -> std::function<void()> {
             auto user = std::make_shared<AllUser>();
             user->uid = BusinessId::nextText();
             user->nom = QStringLiteral("Fatou Sarr");
             user->telephone = QStringLiteral("+221771112233");
             user->avatar = QString();
             user->email = QString();
             user->role = QStringLiteral("1");
             user->auteur = QStringLiteral("tok-seller");
             user->actif = QStringLiteral("1");
             // The contact is in its box before the form opens, so the press is a change to a
             // stored record and not a creation.
             EXPECT_TRUE(Boxes::getUsers().value().add(user).ok());
             push(new EditUser(user));
             type(QStringLiteral("nomField"), QStringLiteral("Fatou Sarr Ba"));
             return [this] { click(QStringLiteral("updateButton")); };
         },
         QStringLiteral("Contact modifié"),
         [this] {
        auto *name = find<QLineEdit>(QStringLiteral("nomField"));
        auto *update = find<QPushButton>(QStringLiteral("updateButton"));
        return find<EditUser>(QString()) && name && name->text() == QStringLiteral("Fatou Sarr Ba") && update
            && update->isEnabled();
         }},
        {"emplacement",
         [this]() -> std::function<void()> {
             // openCreate() puts up the form itself, so there is no push() here; settling lets it
             // come to rest before the name is typed.
             LocationForm::openCreate(window->currentPage(), {});
             TestWait::settleAnimations(window.get());
             type(QStringLiteral("nameField"), QStringLiteral("Entrepôt Nord"));
             return [this] { click(QStringLiteral("saveButton")); };
         },
         QStringLiteral("Emplacement créé"),
         [this] {
        auto *name = find<QLineEdit>(QStringLiteral("nameField"));
        return find<LocationForm>(QString()) && name && name->isVisible()
            && name->text() == QStringLiteral("Entrepôt Nord");
         }},
        {"import d'un tableur",
         [this]() -> std::function<void()> {
             // Builds a real workbook in memory: the header row comes from the importer's own
             // template, so the columns stay in step with it, and one product follows. That single
             // row is why the message says "1 succès".
             XlsxWriter writer;
             writer.appendRow(ProductExcelImport::templateRows()[0]);
             writer.appendRow({QStringLiteral("Bissap en poudre"), QStringLiteral("600777"), QStringLiteral("900"),
                               QStringLiteral("5"), QStringLiteral("Produit"), QStringLiteral("Boissons")});
             const QByteArray bytes = writer.toBytes(files.path());
             EXPECT_FALSE(bytes.isEmpty());
             // The bytes are captured by value, as the local variable is gone by the time the
             // press runs.
             return [this, bytes] { ProductExcelImport::importBytes(window.get(), bytes); };
         },
         QStringLiteral("Importation terminée: 1 succès"),
         [] {
        // No form: the row is not there, to import again.
        for (const auto &p : Boxes::getProducts().value().values())
            if (p->nom == QStringLiteral("Bissap en poudre"))
                return false;
        return true;
         }},
        };
    for (const Road &road : roads) {
        // Refused first, then accepted: the second run also shows that the store takes writes
        // again after a failure.
        for (const bool refused : {true, false}) {
            SCOPED_TRACE(std::string(road.name) + (refused ? " (disque refusé)" : " (disque accepté)"));
            showHome();
            // Commits what building the home wrote before the watcher starts, so that it belongs
            // to no run.
            writesOnDisk();
            ShownBars shown;
            const std::function<void()> press = road.open();
            // An ASSERT inside a helper does not stop the road that called it; the test stops here
            // instead of pressing a button on a form that was not filled.
            ASSERT_FALSE(HasFatalFailure());
            // The records added by open() must be on the disk before the failure is armed, or the
            // failure would be spent on them and the press would succeed.
            writesOnDisk();
            // Counted after the setup, whose own records may have queued updates.
            const qsizetype queuedBefore = Boxes::getUpdates().value().length();
            // Only the turn of the press is refused: what a screen would
            // write in the turns after it reaches the disk.
            if (refused) {
                // Refuses one write and then lets the rest through: exchange() gives false the
                // first time, so the function returns true, and true from then on, so it returns
                // false. The flag is shared because the function may be copied; a copy with its
                // own flag would refuse once more.
                auto once = [fired = std::make_shared<bool>(false)](const QString &) { return !std::exchange(*fired, true); };
                if (road.ownAction)
                    BoxTesting::setWriteFailure(once);
                else
                    BoxTesting::setTurnWriteFailure(once);
            }
            press();
            if (refused) {
                // The wait is for the store's own message, and on a timeout the messages that did
                // appear are printed.
                EXPECT_TRUE(TestWait::until([&] { return shown.saw(notOnDisk); }, 8000))
                    << shown.texts().join('|').toStdString();
                BoxTesting::setTurnWriteFailure({});
                BoxTesting::setWriteFailure({});
                // What the refusal's turn left for the next ones has run.
                writesOnDisk();
                // A second wait, for writes that were started by what the first one let run.
                writesOnDisk();
                // Checked only after both waits, since a late "done" would be missed if it were
                // looked for as soon as the refusal appears.
                EXPECT_FALSE(shown.saw(road.done)) << shown.texts().join('|').toStdString();
                // Nothing of the action is kept for the service.
                EXPECT_EQ(Boxes::getUpdates().value().length(), queuedBefore);
                // Still there once any closing would have ended.
                TestWait::settleAnimations(window.get());
                EXPECT_TRUE(road.formKept());
                // Seen, not behind the form kept open.
                SnackBar *bar = SnackBar::current(window.get());
                // The checks below read the bar, so the test stops if there is none.
                ASSERT_NE(bar, nullptr);
                EXPECT_TRUE(bar->text().contains(notOnDisk)) << bar->text().toStdString();
                EXPECT_EQ(bar->kind(), SnackBar::Kind::Error);
                TestWait::settleAnimations(window.get());
                // childAt() gives the topmost visible widget at the centre of the bar. A form
                // lying over it would be returned in its place, even though the bar itself counts
                // as shown.
                QWidget *seen = window->childAt(bar->mapTo(window.get(), bar->rect().center()));
                // The point may fall on a label within the bar, so a child of it is accepted too.
                EXPECT_TRUE(seen == bar || bar->isAncestorOf(seen))
                    << (seen ? seen->metaObject()->className() : "rien");
            } else {
                const bool said = TestWait::until([&] { return shown.saw(road.done); }, 8000);
                EXPECT_TRUE(said) << shown.texts().join('|').toStdString();
                // find() gives null when the message never came, so the flag is read only if it
                // did. It tells whether the store was still within an action when "done" appeared.
                if (said) {
                    EXPECT_FALSE(shown.find(road.done)->beforeTheDisk) << "said while its writes were not on the disk";
                }
                EXPECT_FALSE(shown.saw(notOnDisk));
            }
            // Destroys the screens of this run while the watcher still exists, so the next run
            // starts without a window that find() could search.
            window.reset();
            // Widgets given to deleteLater() wait for a DeferredDelete event; it is sent here by
            // hand so that none of them lives on into the next run.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
}
