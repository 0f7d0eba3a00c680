#include "app_entry.h"

#include "platform/log.h"
#include "root_view.h"

#include <QLayout>
#include <QMainWindow>
#include <QVBoxLayout>

extern "C" Q_DECL_EXPORT int tevo_app_start(QWidget *window)
{
    if (!window) {
        Log::error(QStringLiteral("[main] Aucune fenêtre reçue de l'hôte."));
        return 1;
    }
    QWidget *root = createRootView();
    if (auto *mainWindow = qobject_cast<QMainWindow *>(window)) {
        mainWindow->setCentralWidget(root);
    } else {
        auto *layout = window->layout() ? window->layout() : new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(root);
    }
    return 0;
}
