// Records one payment to a supplier through its sheet, as the supplier debt
// page does, the process killing itself just before the N-th box write
// (--kill-at N); used by the crash-safety tests. The shop is offline, signed
// in, so the payment takes the road of a request queued until the next
// synchronisation. Prints "ready" once its boxes are open, and
// "done <outcome>" once the sheet has said the payment is stored. The data
// and config directories come from TEVO_DATA_DIR and TEVO_CONFIG_DIR.
#include "child_store.h"
#include "crm/convention/paiement_form_sheet.h"
#include "platform/log.h"
#include "platform/preferences.h"

#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <cstdio>
#include <memory>

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Log::setSink([](const QString &) {});
    int killAt = 0;
    const QStringList args = app.arguments();
    if (const qsizetype at = args.indexOf(QStringLiteral("--kill-at")); at >= 0 && at + 1 < args.size())
        killAt = args[at + 1].toInt();
    if (const int failed = openEveryBoxOfChild())
        return failed;
    Preferences::instance().setString(QStringLiteral("token"), QStringLiteral("tok-child"));
    Preferences::instance().setString(QStringLiteral("shopid"), QStringLiteral("12"));

    auto supplier = std::make_shared<AllUser>();
    supplier->uid = QStringLiteral("f-child");
    supplier->nom = QStringLiteral("Grossiste");
    supplier->role = QStringLiteral("2");
    supplier->auteur = QStringLiteral("tok-child");

    PaiementFormSheet sheet(supplier, {});
    sheet.show();
    QObject::connect(&sheet, &PaiementFormSheet::saveFinished, &sheet, [](const QString &outcome) {
        std::printf("done %s\n", outcome.toLatin1().constData());
        std::fflush(stdout);
        QCoreApplication::exit(0);
    });
    // The payment comes in a turn of its own, as a tap does.
    QTimer::singleShot(0, &sheet, [&sheet, killAt] {
        std::printf("ready\n");
        std::fflush(stdout);
        if (killAt > 0)
            killBeforeBoxWrite(killAt);
        sheet.findChild<QLineEdit *>(QStringLiteral("montantField"))->setText(QStringLiteral("1500"));
        sheet.submit();
    });
    return app.exec();
}
