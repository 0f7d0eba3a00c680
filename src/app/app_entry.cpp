#include "app_entry.h"

#include "main_init.h"
#include "platform/log.h"
#include "tevo_app_loader.h"
#include "tevo_splash_screen.h"
#include "ui/plain_text_labels.h"

#include <QLayout>
#include <QMainWindow>
#include <QVBoxLayout>

extern "C" Q_DECL_EXPORT int tevo_app_start(QWidget *window)
{
    if (!window) {
        Log::error(QStringLiteral("[main] Aucune fenêtre reçue de l'hôte."));
        return 1;
    }
    PlainTextLabels::install(QCoreApplication::instance());
    auto *loader = new TevoAppLoader([](TevoAppLoader::Done done) { initializeApp(std::move(done)); });
    if (auto *mainWindow = qobject_cast<QMainWindow *>(window)) {
        mainWindow->setCentralWidget(loader);
    } else {
        auto *layout = window->layout() ? window->layout() : new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(loader);
    }
    return 0;
}
