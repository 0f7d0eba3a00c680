// Records customer settlements through the credit account screen, one after
// the other, as a cashier does; used by the crash-safety tests. The shop is
// offline. A customer with many credit sales takes small settlements (the
// screen draws all of them again after each); every fourth settlement is the
// full settlement of a new customer who owes two credit sales less an open
// settlement, which closes both sales and the earlier settlement. Prints
// "ready" once its customers are written, and "done <rid>" as soon as the
// screen has told the user that the settlement is stored. The data and
// config directories come from TEVO_DATA_DIR and TEVO_CONFIG_DIR.
#include "child_store.h"
#include "crm/credit/credit_client.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "platform/log.h"
#include "platform/preferences.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <memory>

namespace {

const QString bigCustomer = QStringLiteral("c-big");
int g_round = 0;

bool addSale(const QString &vid, const QString &client, const QString &montant)
{
    auto v = std::make_shared<AllVente>();
    v->vid = vid;
    v->date = QStringLiteral("2025-03-10 10:15:00.000");
    v->montant = montant;
    v->client = client;
    v->type = QStringLiteral("2");
    v->recu = QStringLiteral("0");
    v->auteur = QStringLiteral("tok-child");
    v->mode = QStringLiteral("Crédit");
    v->cpar = QString();
    v->mtc = QString();
    v->motif = QString();
    return Boxes::getVentes().value().add(v).ok();
}

bool addCustomer(const QString &uid)
{
    auto user = std::make_shared<AllUser>();
    user->uid = uid;
    user->nom = QStringLiteral("Client ") + uid;
    user->avatar = QString();
    user->telephone = QStringLiteral("770000000");
    user->email = QString();
    user->role = QStringLiteral("4");
    user->auteur = QStringLiteral("tok-child");
    user->actif = QStringLiteral("1");
    return Boxes::getUsers().value().add(user).ok();
}

QVariantMap customerMap(const QString &uid)
{
    return {{QStringLiteral("uid"), uid},
            {QStringLiteral("nom"), QStringLiteral("Client ") + uid},
            {QStringLiteral("telephone"), QStringLiteral("770000000")}};
}

void recordNext(CreditClient *big);

void settle(CreditClient *client, const QString &montant, CreditClient *big, bool owned)
{
    QObject::connect(
        client, &CreditClient::settlementFinished, client,
        [client, big, owned](const QString &rid, bool) {
        std::printf("done %s\n", rid.toLatin1().constData());
        std::fflush(stdout);
        if (owned)
            client->deleteLater();
        QTimer::singleShot(0, big, [big] { recordNext(big); });
        },
        Qt::SingleShotConnection);
    const CreditClient::Figures figures = client->figures();
    client->createReg(figures.verses, figures.reste, montant);
}

void recordNext(CreditClient *big)
{
    const int round = g_round++;
    if (round % 4 != 3) {
        settle(big, QStringLiteral("10"), big, false);
        return;
    }
    // A customer owing 2 000 + 1 400 less 1 000 paid earlier settles 2 400.
    const QString uid = QStringLiteral("c-%1").arg(BusinessId::nextText());
    auto earlier = std::make_shared<AllReglement>();
    earlier->rid = BusinessId::nextText();
    earlier->date = QStringLiteral("2025-03-12 09:00:00.000");
    earlier->montant = QStringLiteral("1000");
    earlier->client = uid;
    earlier->auteur = QStringLiteral("tok-child");
    earlier->regled = QStringLiteral("0");
    if (!addCustomer(uid) || !addSale(uid + QStringLiteral("-v1"), uid, QStringLiteral("2000"))
        || !addSale(uid + QStringLiteral("-v2"), uid, QStringLiteral("1400"))
        || !Boxes::getReglements().value().add(earlier).ok()) {
        QCoreApplication::exit(6);
        return;
    }
    // The customer's records are on disk before the settlement starts.
    QTimer::singleShot(0, big,
                       [big, uid] { settle(new CreditClient(customerMap(uid)), QStringLiteral("2400"), big, true); });
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Log::setSink([](const QString &) {});
    if (const int failed = openEveryBoxOfChild())
        return failed;
    Preferences::instance().setString(QStringLiteral("token"), QStringLiteral("tok-child"));
    Preferences::instance().setString(QStringLiteral("shopid"), QStringLiteral("12"));

    bool known = false;
    for (const auto &user : Boxes::getUsers().value().values())
        known = known || user->uid == bigCustomer;
    if (!known) {
        // Many credit sales: the account takes a while to draw them again.
        if (!addCustomer(bigCustomer))
            return 4;
        for (int i = 0; i < 300; ++i) {
            if (!addSale(QStringLiteral("big-%1").arg(i), bigCustomer, QStringLiteral("100000")))
                return 4;
        }
    }

    auto *big = new CreditClient(customerMap(bigCustomer));
    // The customers' turn ends first: what the settlements meet is on disk.
    QTimer::singleShot(0, big, [big] {
        std::printf("ready\n");
        std::fflush(stdout);
        recordNext(big);
    });
    const int code = app.exec();
    delete big;
    return code;
}
