/*
 * Sets up a signed-in shop for the tests of the pages that end a sale or an exchange, and puts the
 * shared settings back afterwards. Between SetUp and TearDown, open lays a page over a home page,
 * click and type act on it as a user would, and small readers turn stored changes and sent
 * requests into lists of names. settleRequests is the point after which requests and queued
 * changes can be counted.
 */
#include "finalisation_fixture.h"

#include "platform/api_client.h"
#include "platform/share/file_opener.h"
#include "services/record_batch.h"
#include "services/stock/stock_service.h"
#include "ui/ui_fixture.h"
#include "vente/addvente/add_vente.h"
#include "vente/troc/troc_page.h"
#include "vente/vente_hooks.h"

#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>

void FinalisationFixture::SetUp()
{
    StandInFixture::SetUp();
    // A fatal failure in the base SetUp returns from that function alone, so it has to be asked
    // for here before going on.
    if (HasFatalFailure())
        return;
    prefs().setString(QStringLiteral("token"), QStringLiteral("tok-owner"));
    prefs().setString(QStringLiteral("shopid"), QStringLiteral("12"));
    // The pause and the time-out drop from 2000 and 10000, the values TearDown puts back, to 30
    // and 700. A test whose request is not answered then goes on quickly.
    AddVente::setExitDelayForTesting(30);
    AddVente::setRequestTimeoutForTesting(700);
    TrocPage::setReceiptDelayForTesting(30);
    TrocPage::setRequestTimeoutForTesting(700);
    // Hooks and stock figures are shared by the whole process, so what an earlier test left is
    // dropped before this one starts.
    VenteHooks::resetAll();
    StockService::instance().invalidateAll();
    // The function holds this fixture, so TearDown has to take it out again. Answering true tells
    // the caller that the file was opened.
    FileOpener::setOpener([this](const QString &path) {
        openedFiles << path;
        return true;
    });
}

void FinalisationFixture::TearDown()
{
    // The window goes first so that its pages start nothing new; then the requests under way are
    // awaited while the short time-outs still hold. The 3000 given here is well above their 700.
    m_window.reset();
    settleRequests(3000);
    FileOpener::setOpener({});
    VenteHooks::resetAll();
    AddVente::setExitDelayForTesting(2000);
    AddVente::setRequestTimeoutForTesting(10000);
    TrocPage::setReceiptDelayForTesting(2000);
    TrocPage::setRequestTimeoutForTesting(10000);
    StockService::instance().invalidateAll();
    StandInFixture::TearDown();
}

std::shared_ptr<AllUser> FinalisationFixture::addUser(const QString &uid, const QString &nom, const QString &role,
                                                      const QString &telephone, const QString &actif)
{
    auto u = std::make_shared<AllUser>();
    u->uid = uid;
    u->nom = nom;
    u->avatar = QStringLiteral("default.png");
    u->telephone = telephone;
    u->email = QStringLiteral("contact@exemple.invalid");
    u->role = role;
    u->auteur = QStringLiteral("tok-owner");
    u->actif = actif;
    // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(Boxes::getUsers().value().add(u).ok());
    return u;
}

std::shared_ptr<AllProduct> FinalisationFixture::addProduct(const QString &pid, const QString &nom, const QString &prix,
                                                            const QString &quant, const QString &upc)
{
    auto p = std::make_shared<AllProduct>();
    p->pid = pid;
    p->nom = nom;
    p->upcean = upc;
    p->prix = prix;
    p->image = QStringLiteral("default.png");
    p->shopid = QStringLiteral("12");
    // The quantity stored with the product, as text; the stock service starts from it and adds
    // what sales and exchanges moved.
    p->quant = quant;
    p->tpd = QStringLiteral("Produit");
    p->typec = QStringLiteral("1");
    p->auteur = QStringLiteral("tok-owner");
    EXPECT_TRUE(Boxes::getProducts().value().add(p).ok());
    return p;
}

void FinalisationFixture::open(QWidget *page, int width, int height)
{
    // A second call replaces the window and what it showed. The home page is depth 1 and the page
    // under test depth 2, so depth 1 later means that the page has closed.
    m_window = std::make_unique<NavigatorWindow>(QSize(width, height));
    auto *home = new QLabel(QStringLiteral("Accueil"));
    home->setObjectName(QStringLiteral("homePage"));
    m_window->navigator->push(home);
    m_window->navigator->push(page);
    TestWait::settleAnimations(m_window->window.get());
}

// Null until open has made a window, as for currentPage; windowWidget may be called only after
// open.
Navigator *FinalisationFixture::navigator() const { return m_window ? m_window->navigator : nullptr; }
QWidget *FinalisationFixture::currentPage() const { return m_window ? m_window->navigator->currentPage() : nullptr; }
QWidget *FinalisationFixture::windowWidget() const { return m_window->window.get(); }

void FinalisationFixture::click(QWidget *w)
{
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    TestWait::settleAnimations(m_window->window.get());
}

void FinalisationFixture::type(const QString &name, const QString &text)
{
    // find returns visible widgets only, so a field that exists but is hidden fails here.
    auto *field = find<QLineEdit>(name);
    ASSERT_NE(field, nullptr) << name.toStdString();
    field->setFocus();
    field->selectAll();
    // Typing an empty text would send no key and leave the old text selected, so the field is
    // cleared directly.
    if (text.isEmpty())
        field->clear();
    else
        QTest::keyClicks(field, text);
}

QStringList FinalisationFixture::updateTables()
{
    // One entry for each queued change, so a table queued twice appears twice and can be counted.
    QStringList tables;
    for (const auto &u : all(Boxes::getUpdates()))
        tables << u->table.value_or(QString());
    return tables;
}

QStringList FinalisationFixture::fieldNames(const Json &request)
{
    return keysOf(request["fields"]);
}

QStringList FinalisationFixture::keysOf(const Json &object)
{
    // The names keep the order of the object, so a test can compare the order too.
    QStringList keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys << QString::fromStdString(it.key());
    return keys;
}

void FinalisationFixture::settleRequests(int timeoutMs)
{
    // A change's request leaves once its turn is on the disk: one answered
    // may start the next only after that point.
    QDeadlineTimer deadline(timeoutMs);
    // An answer may lead to a write whose commit sends the next request. Each round therefore
    // waits for no pending request, then for the commit, and looks again; all rounds share one
    // deadline.
    do {
        (void)QTest::qWaitFor([] { return ApiClient::instance().pendingCount() == 0; }, int(deadline.remainingTime()));
        bool committed = false;
        RecordBatch::whenCommitted(nullptr, [&committed](bool) { committed = true; });
        (void)QTest::qWaitFor([&committed] { return committed; }, int(deadline.remainingTime()));
    } while (ApiClient::instance().pendingCount() > 0 && !deadline.hasExpired());
    TestWait::settleAnimations(qApp);
}
