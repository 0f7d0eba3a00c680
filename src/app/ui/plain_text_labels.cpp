/*
 * Installs one event filter on the application that adjusts labels as they are polished or
 * painted.
 */
#include "ui/plain_text_labels.h"

#include "platform/direction_controls.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>

#include <algorithm>

namespace {

class PlainTextGuard : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Polish) {
            // Only AutoText is replaced, so a label that chose its format before being polished
            // keeps it.
            if (auto *label = qobject_cast<QLabel *>(watched); label && label->textFormat() == Qt::AutoText)
                label->setTextFormat(Qt::PlainText);
        }
        // Direction controls in a name ("abc\u202edcba") would reorder what
        // the label shows: they go before it is painted, whenever its text
        // was set.
        if (event->type() == QEvent::Polish || event->type() == QEvent::Paint) {
            if (auto *label = qobject_cast<QLabel *>(watched)) {
                const QString text = label->text();
                // The cleaned text is written back, so text() returns it without the controls too.
                if (DirectionControls::any(text))
                    label->setText(DirectionControls::removed(text));
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void PlainTextLabels::install(QCoreApplication *application)
{
    const QString name = QStringLiteral("tevoPlainTextLabels");
    // The object name marks an earlier install, so a second call adds no second filter.
    if (!application || application->findChild<QObject *>(name, Qt::FindDirectChildrenOnly))
        return;
    // Owned by the application, the guard lasts as long as it does.
    auto *guard = new PlainTextGuard(application);
    guard->setObjectName(name);
    application->installEventFilter(guard);
}
