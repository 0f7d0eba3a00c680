/*
 * Finds out whether leaving a form would lose typed text, and asks first when it would.
 * confirmDrop() relies on typedIn(), which searches all descendants of root, not just its direct
 * children. When there is something to lose, drop is handed to the alert's finished signal, so it
 * can run after confirmDrop() has returned.
 */
#include "ui/forms/typed_input.h"

#include "ui/modal_layer.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextEdit>

namespace TypedInput {

namespace {

bool isSearch(const QWidget *field)
{
    // Only the object name marks a search field, so renaming a field can change whether its text
    // counts.
    return field->objectName().contains(QLatin1String("search"), Qt::CaseInsensitive);
}

} // namespace

bool typedIn(const QWidget *root)
{
    if (!root)
        return false;
    // setText() clears the modified flag, so a prefilled line counts only once edited, and not
    // when emptied again.
    for (const QLineEdit *line : root->findChildren<QLineEdit *>())
        if (line->isModified() && !line->isReadOnly() && !line->text().isEmpty() && !isSearch(line))
            return true;
    for (const QPlainTextEdit *text : root->findChildren<QPlainTextEdit *>())
        if (!text->isReadOnly() && text->document()->isModified() && !text->document()->isEmpty())
            return true;
    for (const QTextEdit *text : root->findChildren<QTextEdit *>())
        if (!text->isReadOnly() && text->document()->isModified() && !text->document()->isEmpty())
            return true;
    return false;
}

void confirmDrop(QWidget *context, const QWidget *root, std::function<void()> drop)
{
    if (!typedIn(root)) {
        drop();
        return;
    }
    ModalDialog *ask = ModalDialog::alert(context, QStringLiteral("Abandonner la saisie ?"),
                                          QStringLiteral("Ce que vous avez saisi dans ce formulaire sera perdu."),
                                          {DialogAction{QStringLiteral("Continuer la saisie"), false, true, QStringLiteral("keepTypingButton")},
                                           DialogAction{QStringLiteral("Abandonner"), true, false, QStringLiteral("dropTypingButton")}});
    if (!ask) {
        drop();
        return;
    }
    // Enter, like Escape, keeps what was typed: dropping it takes a choice of its own.
    if (auto *keep = ask->findChild<QPushButton *>(QStringLiteral("keepTypingButton")))
        keep->setFocus(Qt::OtherFocusReason);
    // An invalid QVariant converts to false, so an alert finished without a result keeps the
    // input.
    QObject::connect(ask, &ModalLayer::finished, ask, [drop = std::move(drop)](const QVariant &result) {
        if (result.toBool())
            drop();
    });
}

} // namespace TypedInput
