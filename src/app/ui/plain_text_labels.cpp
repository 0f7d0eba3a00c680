#include "ui/plain_text_labels.h"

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
            if (auto *label = qobject_cast<QLabel *>(watched); label && label->textFormat() == Qt::AutoText)
                label->setTextFormat(Qt::PlainText);
        }
        // Direction controls in a name ("abc\u202edcba") would reorder what
        // the label shows: they go before it is painted, whenever its text
        // was set.
        if (event->type() == QEvent::Polish || event->type() == QEvent::Paint) {
            if (auto *label = qobject_cast<QLabel *>(watched)) {
                const QString text = label->text();
                if (PlainTextLabels::hasDirectionControls(text))
                    label->setText(PlainTextLabels::withoutDirectionControls(text));
            }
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

bool PlainTextLabels::isDirectionControl(char16_t c)
{
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool PlainTextLabels::hasDirectionControls(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return isDirectionControl(c.unicode()); });
}

QString PlainTextLabels::withoutDirectionControls(const QString &text)
{
    if (!hasDirectionControls(text))
        return text;
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (!isDirectionControl(c.unicode()))
            out.append(c);
    }
    return out;
}
