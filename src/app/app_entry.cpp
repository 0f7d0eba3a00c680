#include "app_entry.h"

#include "main_init.h"
#include "platform/instance/single_instance.h"
#include "platform/log.h"
#include "platform/private_folder.h"
#include "platform/qt_translations.h"
#include "platform/settings.h"
#include "start_probe.h"
#include "tevo_app_loader.h"
#include "tevo_splash_screen.h"
#include "ui/plain_text_labels.h"

#include <QGuiApplication>
#include <QLayout>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The running copy's window, brought forward when another copy is started
// (as far as the window manager lets a program raise itself).
void bringForward(QWidget *window)
{
    Log::info(QStringLiteral("[main] Tevo a été relancé alors qu'il est déjà ouvert: fenêtre ramenée au premier plan"));
    window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

QString tevoAlreadyRunningText(bool otherAnswered)
{
    return otherAnswered ? QStringLiteral("Tevo est déjà ouvert sur cet ordinateur. Sa fenêtre a été ramenée au premier "
                                          "plan : continuez votre travail dans celle-ci.")
                         : QStringLiteral("Tevo est déjà ouvert sur cet ordinateur. Continuez votre travail dans la "
                                          "fenêtre déjà ouverte, ou fermez-la avant de relancer Tevo.");
}

void tevoShowAlreadyRunning(bool otherAnswered, int closeAfterMs)
{
    QMessageBox box(QMessageBox::Information, QStringLiteral("Tevo est déjà ouvert"), tevoAlreadyRunningText(otherAnswered),
                    QMessageBox::Ok);
    box.setObjectName(QStringLiteral("alreadyRunningMessage"));
    box.button(QMessageBox::Ok)->setText(QStringLiteral("Fermer"));
    // Unattended (a virtual screen no one looks at) it does not wait forever.
    QTimer::singleShot(closeAfterMs, &box, &QMessageBox::accept);
    box.exec();
}

extern "C" Q_DECL_EXPORT int tevo_app_start(QWidget *window)
{
    if (!window) {
        Log::error(QStringLiteral("[main] Aucune fenêtre reçue de l'hôte."));
        return 1;
    }
    // What the program writes from here on is its user's only.
    PrivateFolder::secure(Settings::instance().dataDir());
    // Qt's own dialogs (files, standard buttons) speak French as ours do.
    QtTranslations::installFrench(QCoreApplication::instance());
    if (!Settings::instance().hasService())
        Log::warn(QStringLiteral("[main] ") + Settings::instance().missingServiceText());
    // Before anything reads or writes the data directory: a second copy
    // would find every box locked and run on none of them.
    auto *instance = new SingleInstance(Settings::instance().dataDir(), window);
    if (const SingleInstance::Claim claim = instance->claim(); claim != SingleInstance::Claim::Held) {
        delete instance;
        const bool answered = claim == SingleInstance::Claim::OtherAnswered;
        Log::info(QStringLiteral("[main] ") + tevoAlreadyRunningText(answered));
        // Without a display nothing can be seen: the line above is all.
        const QString platform = QGuiApplication::platformName();
        if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal"))
            tevoShowAlreadyRunning(answered, 30000);
        return TEVO_APP_ALREADY_RUNNING;
    }
    QObject::connect(instance, &SingleInstance::activationRequested, window, [window] { bringForward(window); });
    PlainTextLabels::install(QCoreApplication::instance());
    auto *loader = new TevoAppLoader([](TevoAppLoader::Done done) {
        if (!StartProbe::enabled()) {
            initializeApp(std::move(done));
            return;
        }
        initializeApp([done = std::move(done)](QWidget *root, const QString &error) {
            StartProbe::noteBuilt(root);
            done(root, error);
        });
    });
    if (StartProbe::enabled())
        StartProbe::watch(loader);
    if (auto *mainWindow = qobject_cast<QMainWindow *>(window)) {
        mainWindow->setCentralWidget(loader);
    } else {
        auto *layout = window->layout() ? window->layout() : new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(loader);
    }
    return 0;
}
