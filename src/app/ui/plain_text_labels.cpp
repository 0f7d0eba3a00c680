#include "ui/plain_text_labels.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>

namespace {

class PlainTextGuard : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Polish) {
            if (auto *label = qobject_cast<QLabel *>(watched); label && label->textFormat() == Qt::AutoText)
                label->setTextFormat(Qt::PlainText);
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void PlainTextLabels::install(QCoreApplication *application)
{
    const QString name = QStringLiteral("tevoPlainTextLabels");
    if (!application || application->findChild<QObject *>(name, Qt::FindDirectChildrenOnly))
        return;
    auto *guard = new PlainTextGuard(application);
    guard->setObjectName(name);
    application->installEventFilter(guard);
}
