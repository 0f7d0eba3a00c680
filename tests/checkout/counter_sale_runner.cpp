// A counter that pays one cart in cash and then waits for the service's
// answer until it is killed; used by the restart test of the sale write.
// Prints "recorded <vid>" once the sale is written on the device while its
// request is still waiting. The data and config directories come from
// TEVO_DATA_DIR and TEVO_CONFIG_DIR, the service from TEVO_API_URL, the
// shop and session from the preferences the test wrote.
#include "child_store.h"
#include "models/boxes.h"
#include "models/record_types.h"
#include "models/store/record_store.h"
#include "platform/log.h"
#include "platform/settings.h"
#include "vente/vente.h"
#include "vente/vente_state.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <cstdio>
#include <functional>

namespace {

bool waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

QPushButton *visibleButton(const QString &name)
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        for (QPushButton *b : top->findChildren<QPushButton *>(name)) {
            if (b->isVisible() && b->isEnabled())
                return b;
        }
    }
    return nullptr;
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
    const auto products = Boxes::getProducts().value().values();
    if (products.isEmpty())
        return 4;

    Vente screen(false);
    screen.resize(1400, 900);
    screen.show();
    if (!waitFor([&] { return !screen.state().tabs().empty(); }, 10000))
        return 5;
    screen.state().addProductFromCard(products.first());
    screen.state().currentTab().recuController()->setText(QStringLiteral("5000"));
    screen.redrawNow();

    QPushButton *regler = nullptr;
    if (!waitFor([&] { return (regler = visibleButton(QStringLiteral("reglerButton"))) != nullptr; }, 10000))
        return 6;
    regler->click();
    QPushButton *cash = nullptr;
    if (!waitFor([&] { return (cash = visibleButton(QStringLiteral("paymentCardCash"))) != nullptr; }, 10000))
        return 7;
    cash->click();

    if (!waitFor([] { return Boxes::getVentes().value().length() > 0 && Boxes::getItems().value().length() > 0; }, 20000))
        return 8;
    std::printf("recorded %s\n", qPrintable(Boxes::getVentes().value().values().first()->vid.value_or(QString())));
    std::fflush(stdout);
    return app.exec();
}
