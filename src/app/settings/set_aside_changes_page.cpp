/*
 * Shows one card per set-aside change and carries each click through to its outcome. reload()
 * fills the list from SetAsideChanges::list(), a card's button calls resendEntry(), and the result
 * of that call decides between a message, a fresh reload() and the question of
 * askBeforeOverwriting(). The answer to that question either comes back into resendEntry() as a
 * new change or drops the entry. Handlers hold their own copy of the entry, because the list read
 * by reload() is gone once it returns.
 */
#include "settings/set_aside_changes_page.h"

#include "services/set_aside_changes.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "ui/style.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace set_aside_changes_page {

// An action code other than the three known ones is returned unchanged, so the card still shows
// what was stored; an empty code gives an empty text.
QString actionText(const QString &action)
{
    if (action == QLatin1String("create"))
        return QStringLiteral("création");
    if (action == QLatin1String("update"))
        return QStringLiteral("modification");
    if (action == QLatin1String("delete"))
        return QStringLiteral("suppression");
    return action;
}

} // namespace set_aside_changes_page

SetAsideChangesPage::SetAsideChangesPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SetAsideChangesPage"));
    Style::setSurface(this, Style::Surface::Page);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("setAsideBar"));
    Style::setSurface(bar, Style::Surface::Brand);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(12, 10, 12, 10);
    auto *back = Style::button(QStringLiteral("←"), Style::Button::OnBrand, bar);
    back->setObjectName(QStringLiteral("setAsideBack"));
    back->setFixedSize(36, 36);
    Style::setFont(back, 18);
    // When no navigator encloses the page, the click does nothing.
    connect(back, &QPushButton::clicked, this, [this] {
        if (Navigator *nav = Navigator::enclosing(this))
            nav->pop();
    });
    barRow->addWidget(back);
    barRow->addWidget(Style::label(QStringLiteral("MODIFICATIONS NON ENVOYÉES"), Style::Tone::OnPrimary, 18,
                                   Style::Weight::Bold, bar),
                      1);
    layout->addWidget(bar);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("setAsideScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *body = new QWidget(scroll);
    m_list = new QVBoxLayout(body);
    m_list->setContentsMargins(16, 16, 16, 16);
    m_list->setSpacing(10);
    // The body receives its layout before it is handed to the scroll area; QScrollArea does not
    // show a widget whose layout is added afterwards.
    scroll->setWidget(body);
    layout->addWidget(scroll, 1);
    // Has to come after m_list is created, since reload() uses it without a check.
    reload();
}

void SetAsideChangesPage::reload()
{
    using namespace set_aside_changes_page;
    // Empties the layout from the front until takeAt() returns null. Deleting an item does not
    // delete its widget, so the widget is released separately, and by deleteLater() because it may
    // still have events pending. The final stretch is an item without a widget.
    while (QLayoutItem *item = m_list->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    const QList<SetAsideChanges::Entry> entries = SetAsideChanges::list();
    if (entries.isEmpty()) {
        auto *empty = Style::label(QStringLiteral("Aucune modification mise de côté"), Style::Tone::Secondary, 14);
        empty->setObjectName(QStringLiteral("setAsideEmpty"));
        m_list->addWidget(empty);
    }
    // The index goes into the object names, so these name a position in the current list and not a
    // lasting identity: after a drop, the card below takes over the number.
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const SetAsideChanges::Entry &entry = entries[i];
        auto *card = new QFrame;
        card->setObjectName(QStringLiteral("setAsideChange_%1").arg(i));
        Style::setSurface(card, Style::Surface::PlainCard);
        auto *row = new QHBoxLayout(card);
        auto *texts = new QVBoxLayout;
        // A missing table or action counts as empty text. For example, table "clients" with action
        // "update" gives the title "clients : modification".
        texts->addWidget(Style::label(QStringLiteral("%1 : %2").arg(entry.change->table.value_or(QString()),
                                                                    actionText(entry.change->action.value_or(QString()))),
                                      Style::Tone::Text, 14, Style::Weight::Bold));
        auto *said = Style::label(entry.said.isEmpty() ? QStringLiteral("Le serveur n'a rien précisé")
                                                       : QStringLiteral("Réponse du serveur : ") + entry.said,
                                  Style::Tone::Secondary, 12);
        said->setObjectName(QStringLiteral("setAsideSaid_%1").arg(i));
        said->setWordWrap(true);
        texts->addWidget(said);
        row->addLayout(texts, 1);
        auto *resend = Style::button(QStringLiteral("Renvoyer"), Style::Button::Primary, card);
        resend->setObjectName(QStringLiteral("setAsideResend_%1").arg(i));
        connect(resend, &QPushButton::clicked, this,
                [this, entry] { resendEntry(entry, SetAsideChanges::How::InItsTurn); });
        if (entry.withFiles) {
            // Its files are kept beside it, not in the queue: sending its
            // rows alone would lose them.
            resend->setEnabled(false);
            resend->setToolTip(QStringLiteral("Modification avec fichiers : refaites-la depuis son écran."));
        }
        row->addWidget(resend);
        m_list->addWidget(card);
    }
    // Takes the spare height so that the cards stay together at the top.
    m_list->addStretch(1);
}

void SetAsideChangesPage::resendEntry(const SetAsideChanges::Entry &entry, SetAsideChanges::How how)
{
    // Only Queued leaves the switch and reaches the success message and the reload. Busy and
    // Failed report and return, leaving the list as it is, and WouldOverwrite hands the decision
    // to the user.
    const SetAsideChanges::Resent resent = SetAsideChanges::resend(entry, how);
    switch (resent) {
    case SetAsideChanges::Resent::Busy:
        showSnackBar(this, QStringLiteral("Un envoi est en cours : réessayez dans un instant."),
                     SnackBar::Kind::Warning);
        return;
    case SetAsideChanges::Resent::Failed:
        showSnackBar(this, QStringLiteral("La modification n'a pas pu être remise dans la file d'envoi."),
                     SnackBar::Kind::Error);
        return;
    case SetAsideChanges::Resent::WouldOverwrite:
        askBeforeOverwriting(entry);
        return;
    case SetAsideChanges::Resent::Queued:
        break;
    }
    showSnackBar(this, QStringLiteral("Modification remise dans la file d'envoi"), SnackBar::Kind::Success);
    // The reload waits for the next turn of the event loop, so the click handler of the card's
    // button has returned before that card is taken out of the list.
    QTimer::singleShot(0, this, &SetAsideChangesPage::reload);
}

void SetAsideChangesPage::askBeforeOverwriting(const SetAsideChanges::Entry &entry)
{
    // These values travel as int in the dialog's actions and come back in the QVariant answer, so
    // the comparisons below must use the same enum.
    enum Choice { Keep, Drop, SendAsNew };
    ModalDialog *dialog = ModalDialog::alert(
        this, QStringLiteral("Modification plus récente reçue"), SetAsideChanges::overwriteQuestion(),
        {DialogAction{QStringLiteral("Annuler"), int(Keep), false, QStringLiteral("setAsideKeep")},
         DialogAction{QStringLiteral("Abandonner"), int(Drop), false, QStringLiteral("setAsideDrop")},
         DialogAction{QStringLiteral("Envoyer comme nouvelle"), int(SendAsNew), true,
                      QStringLiteral("setAsideSendAsNew")}});
    // Without a dialog nothing is decided, and the change stays set aside.
    if (!dialog)
        return;
    QPointer<SetAsideChangesPage> self(this);
    // The entry is captured by value because the answer arrives after this method, and possibly
    // the caller's reference, has gone.
    connect(dialog, &ModalLayer::finished, this, [self, entry](const QVariant &answer) {
        // An answer without a value means that no button was chosen. It ends like Keep, which
        // matches neither branch below: the entry is untouched.
        if (!self || !answer.isValid())
            return;
        if (answer.toInt() == SendAsNew) {
            // Runs through the same switch as a first attempt, so a busy queue or a failure is
            // reported here too.
            self->resendEntry(entry, SetAsideChanges::How::AsNew);
        } else if (answer.toInt() == Drop) {
            if (!SetAsideChanges::drop(entry)) {
                showSnackBar(self, QStringLiteral("La modification n'a pas pu être abandonnée."),
                             SnackBar::Kind::Error);
                return;
            }
            showSnackBar(self, QStringLiteral("Modification abandonnée"), SnackBar::Kind::Info);
            QTimer::singleShot(0, self, &SetAsideChangesPage::reload);
        }
    });
}
