#include "ui/forms/when_kept.h"

#include "models/store/record_store.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"

#include <QPointer>
#include <QWidget>

void WhenKept::then(QWidget *screen, std::function<void()> kept, std::function<void()> refused)
{
    QPointer<QWidget> guard(screen);
    RecordStore::instance().journal().whenCommitted(
        screen, [guard, kept = std::move(kept), refused = std::move(refused)](bool committed) {
            if (!guard)
                return;
            if (committed) {
                if (kept)
                    kept();
                return;
            }
            tellNotKept(guard);
            if (refused)
                refused();
        });
}

void WhenKept::tellNotKept(QWidget *screen)
{
    // Over the form kept open, if any: it is the one to make again.
    QWidget *context = screen;
    Navigator *navigator = qobject_cast<Navigator *>(screen);
    if (!navigator && screen)
        navigator = Navigator::enclosing(screen);
    if (navigator)
        if (ModalLayer *layer = navigator->topLayer())
            context = layer;
    // Until the user has read it: the action is to be made again.
    if (SnackBar *bar = showSnackBar(context, RecordStore::writeLostMessage(), SnackBar::Kind::Error, 0))
        bar->setAction(QStringLiteral("OK"), {});
}
