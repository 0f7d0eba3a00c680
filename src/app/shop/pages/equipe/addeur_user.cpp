/*
 * Shows the form that creates a shop member or edits an existing one, with the points of sale or
 * laboratories tied to the role. The constructor builds the widgets, fills them from the member if
 * there is one, then draws the selector. m_role and the two id sets hold the choices, and
 * rebuildSelector() redraws from them after a change. submit() checks the fields and calls
 * createUser(), which writes the local records, then sends or queues the change. finish() receives
 * the outcome, frees the form and closes the page unless the change was not kept.
 */
#include "shop/pages/equipe/addeur_user.h"

#include "common/request_helpers.h"
#include "common/session/session.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "models/organisation_records.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/record_batch.h"
#include "shop/pages/equipe/member_rights.h"
#include "shop/pages/equipe/member_writes.h"
#include "ui/app_theme.h"
#include "ui/failure_text.h"
#include "ui/forms/when_kept.h"
#include "ui/masked_line_edit.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "ui/still_shown.h"
#include "ui/style.h"
#include "ui/tint.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

struct AddeurRoleLook {
    QString glyph;
    Tint color;
};

// Glyph and colour of the badge for a role. Roles outside the three offered in the list share the
// glyph of "3" but take their own colour, except in a salon, where both use the primary one.
AddeurRoleLook addeurRoleLook(const QString &role)
{
    const bool salon = AppTheme::isSalon();
    if (role == QLatin1String("3"))
        return {QStringLiteral("☺"), ColorRole::Primary};
    if (role == QLatin1String("3.1"))
        return {QStringLiteral("⚗"), AppTheme::hue(Hue::Teal, 600)};
    if (role == QLatin1String("4"))
        return {QStringLiteral("★"), salon ? Tint(ColorRole::Primary) : Tint(AppTheme::hue(Hue::Purple, 700))};
    return {QStringLiteral("☺"), salon ? Tint(ColorRole::Primary) : Tint(AppTheme::hue(Hue::Orange, 700))};
}

QLabel *addeurLabel(const QString &text, Style::Tone tone, int px, Style::Weight weight, QWidget *parent,
                    const QString &name = QString())
{
    auto *label = Style::label(text, tone, px, weight, parent);
    if (!name.isEmpty())
        label->setObjectName(name);
    return label;
}

QLabel *addeurError(QWidget *parent, const QString &name)
{
    QLabel *label = addeurLabel(QString(), Style::Tone::Error, 12, Style::Weight::Normal, parent, name);
    label->hide();
    return label;
}

// An empty message hides the label, so a corrected field loses its old error at the next
// validation.
void showFieldError(QLabel *label, const QString &message)
{
    label->setText(message);
    label->setVisible(!message.isEmpty());
}

// The record's key in its box as text, empty while it has none. It fills `keyp` in the changes, so
// a new member must be added to the box before this is called.
QString memberKeyText(const AllUser &member)
{
    return member.key() ? member.key()->toString() : QString();
}

} // namespace

AddeurUser::AddeurUser(QWidget *parent) : AddeurUser(nullptr, parent) {}

// m_member has to be set before build(), which reads it for the title and the button text.
// m_formId is drawn once per form: it is the change id of an edit, and for a creation the new
// member's uid as well, so saving again after a refusal by the disk reuses the same id.
AddeurUser::AddeurUser(std::shared_ptr<AllUser> member, QWidget *parent)
    : QWidget(parent), m_member(std::move(member)), m_formId(BusinessId::nextText())
{
    setObjectName(QStringLiteral("AddeurUser"));
    build();
    if (m_member)
        prefill();
    // Needed even after prefill(): its setRole() draws the selector before the member's ids are
    // read, so only this second pass ticks them. For a new member, this pass and the badge refresh
    // below are the first drawing.
    rebuildSelector();
    refreshRoleBadge();
}

// Returns the message to show, or an empty string for a valid number. The text is checked as
// typed, spaces included: "77 123 45 67" has 12 characters and starts with 7, so it passes, while
// "771234567" has 9 and is refused.
QString AddeurUser::phoneError(const QString &text)
{
    if (text.isEmpty())
        return QStringLiteral("Veillez saisir un numéro");
    for (const QChar c : text) {
        if (!c.isDigit() && !c.isSpace() && c != QLatin1Char('-') && c != QLatin1Char('.') && c != QLatin1Char('/'))
            return QStringLiteral("Veillez saisir un numéro");
    }
    if (text.size() != 12 || !text.startsWith(QLatin1Char('7')))
        return QStringLiteral("Le numéro saisi est invalide");
    return QString();
}

// Creates the widgets once. prefill(), setRole() and rebuildSelector() use the pointers set here
// without testing them, so this must run first.
void AddeurUser::build()
{
    Style::setSurface(this, Style::Surface::Page);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("addeurUserBar"));
    Style::setSurface(bar, Style::Surface::Brand);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(12, 10, 12, 10);
    auto *back = Style::button(QStringLiteral("←"), Style::Button::OnBrand, bar);
    Style::setFont(back, 18, Style::Weight::Bold);
    back->setObjectName(QStringLiteral("addeurUserBack"));
    // The navigator is looked up at the click, once the page has its place in the widget tree.
    // Outside a navigator the button does nothing.
    connect(back, &QPushButton::clicked, this, [this] {
        if (Navigator *nav = Navigator::enclosing(this))
            nav->pop();
    });
    barRow->addWidget(back);
    barRow->addWidget(Style::label(m_member ? QStringLiteral("Modifier utilisateur") : QStringLiteral("Nouvel utilisateur"),
                                   Style::Tone::OnPrimary, 18, Style::Weight::Bold, bar),
                      1);
    layout->addWidget(bar);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    // Created without a parent because the scroll area takes ownership of it in setWidget() below.
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("addeurUserPage"));
    auto *outer = new QHBoxLayout(page);
    auto *column = new QVBoxLayout;
    column->setSpacing(14);
    auto *holder = new QWidget(page);
    holder->setLayout(column);
    holder->setMaximumWidth(800);
    outer->addWidget(holder);

    m_badge = TintBadge::chip(QString(), ColorRole::Primary, TintBadge::Ground::Pale, page);
    m_badge->setObjectName(QStringLiteral("addeurUserBadge"));
    // Half of the 120-pixel side set below, which makes the badge a circle. Change the two
    // together.
    m_badge->setRadius(60);
    m_badge->setOutline(3);
    m_badge->setContentsMargins(0, 0, 0, 0);
    Style::setFont(m_badge, 56);
    m_badge->setFixedSize(120, 120);
    m_badge->setAlignment(Qt::AlignCenter);
    column->addWidget(m_badge, 0, Qt::AlignHCenter);

    auto *card = new QFrame(page);
    card->setObjectName(QStringLiteral("addeurUserCard"));
    Style::setSurface(card, Style::Surface::PlainCard);
    auto *form = new QVBoxLayout(card);
    form->setContentsMargins(20, 18, 20, 18);
    form->setSpacing(6);
    auto caption = [card](const QString &text) { return addeurLabel(text, Style::Tone::Text, 13, Style::Weight::Medium, card); };

    form->addWidget(caption(QStringLiteral("Rôle")));
    m_roleBox = new QComboBox(card);
    m_roleBox->setObjectName(QStringLiteral("addeurUserRole"));
    m_roleBox->addItem(QStringLiteral("☺  ") + (AppTheme::isSalon() ? QStringLiteral("Coiffeur(se)") : QStringLiteral("Vendeur")),
                       QStringLiteral("3"));
    m_roleBox->addItem(QStringLiteral("⚗  Agent de labo"), QStringLiteral("3.1"));
    m_roleBox->addItem(QStringLiteral("★  Gérant"), QStringLiteral("4"));
    // Connected after the items are added: the first addItem() moves the current index, and the
    // signal would call setRole() while the selector's layout does not exist yet.
    connect(m_roleBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        setRole(m_roleBox->itemData(index).toString());
    });
    form->addWidget(m_roleBox);

    form->addSpacing(6);
    form->addWidget(caption(QStringLiteral("Téléphone")));
    auto *phoneRow = new QHBoxLayout;
    phoneRow->addWidget(addeurLabel(QStringLiteral("✆  (+221) "), Style::Tone::Secondary, 14, Style::Weight::Normal, card));
    // The mask's nine digits and three spaces make the 12 characters that phoneError() expects.
    // Changing the mask means changing the length below and that check too.
    m_phone = new MaskedLineEdit(QStringLiteral("00 000 00 00"), card);
    m_phone->setObjectName(QStringLiteral("addeurUserPhone"));
    m_phone->setMaxLength(12);
    m_phone->setInputMethodHints(Qt::ImhDigitsOnly);
    phoneRow->addWidget(m_phone, 1);
    form->addLayout(phoneRow);
    m_phoneError = addeurError(card, QStringLiteral("addeurUserPhoneError"));
    form->addWidget(m_phoneError);

    form->addWidget(caption(QStringLiteral("Prénom")));
    m_prenom = new QLineEdit(card);
    m_prenom->setObjectName(QStringLiteral("addeurUserPrenom"));
    form->addWidget(m_prenom);
    m_prenomError = addeurError(card, QStringLiteral("addeurUserPrenomError"));
    form->addWidget(m_prenomError);

    form->addWidget(caption(QStringLiteral("Nom")));
    m_nom = new QLineEdit(card);
    m_nom->setObjectName(QStringLiteral("addeurUserNom"));
    form->addWidget(m_nom);
    m_nomError = addeurError(card, QStringLiteral("addeurUserNomError"));
    form->addWidget(m_nomError);

    form->addWidget(caption(QStringLiteral("Email (optionnel)")));
    m_email = new QLineEdit(card);
    m_email->setObjectName(QStringLiteral("addeurUserEmail"));
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    form->addWidget(m_email);

    form->addSpacing(8);
    // Left empty here. This container and its layout last as long as the form, and
    // rebuildSelector() replaces what they hold.
    m_selector = new QWidget(card);
    m_selector->setObjectName(QStringLiteral("addeurUserSelector"));
    m_selectorLayout = new QVBoxLayout(m_selector);
    m_selectorLayout->setContentsMargins(0, 0, 0, 0);
    form->addWidget(m_selector);
    column->addWidget(card);

    // submitText() depends on m_member, and finish() calls it again to put back the label after a
    // save that was not kept.
    m_submit = Style::button(submitText(), Style::Button::Primary, page);
    m_submit->setObjectName(QStringLiteral("addeurUserSubmit"));
    m_submit->setMinimumHeight(50);
    Style::setFont(m_submit, 16, Style::Weight::Bold);
    connect(m_submit, &QPushButton::clicked, this, &AddeurUser::submit);
    column->addWidget(m_submit);
    column->addStretch(1);
    scroll->setWidget(page);
    layout->addWidget(scroll, 1);
}

// Copies the member's values into the fields and the id sets. Only the set matching the role is
// loaded, from a different source for each: the rights for laboratories, the member's own field
// for points of sale.
void AddeurUser::prefill()
{
    m_phone->setText(m_member->telephone.value_or(QString()));
    m_email->setText(m_member->email.value_or(QString()));
    // The last word is taken as the family name: "Awa Marie Diop" gives "Awa Marie" and "Diop". A
    // single word goes to the first name and leaves the family name empty, so validate() asks for
    // it before the member can be saved.
    const QStringList pieces = m_member->nom.value_or(QString()).split(QLatin1Char(' '));
    if (pieces.size() <= 1) {
        m_prenom->setText(pieces.value(0));
    } else {
        m_nom->setText(pieces.last());
        m_prenom->setText(pieces.mid(0, pieces.size() - 1).join(QLatin1Char(' ')));
    }
    // An absent role is taken as "3". This comes before the ids because the role decides which set
    // is read below.
    setRole(m_member->role.value_or(QStringLiteral("3")));
    if (m_role == QLatin1String("3.1")) {
        if (const QString droits = m_member->droits.value_or(QString()); !droits.isEmpty()) {
            const std::optional<Json> decoded = JsonText::parse(droits);
            // The ids come from rights such as {"laboratoireIds": ["a", "b"]}. An object without
            // that list leaves the selection empty and logs nothing; text that is not a JSON
            // object is logged, and the form still opens.
            if (decoded && decoded->is_object()) {
                if (const auto it = decoded->find("laboratoireIds"); it != decoded->end() && it->is_array())
                    for (const QString &id : MemberRights::idsOf(*it))
                        m_laboratoireIds.insert(id);
            } else {
                Log::write(QStringLiteral("Error loading laboratoire IDs: les droits ne sont pas un objet JSON"));
            }
        }
    } else if (const QString field = m_member->pointDeVenteIds.value_or(QString()); !field.isEmpty()) {
        // No value means the text could not be read as a list: it is logged and the selection
        // stays empty, unlike an empty list, which is accepted.
        if (std::optional<QStringList> ids = MemberRights::parseIdList(field))
            for (const QString &id : *ids)
                m_pointDeVenteIds.insert(id);
        else
            Log::write(QStringLiteral("Error loading point de vente IDs: le champ n'est pas une liste JSON"));
    }
}

// Single entry point for a role change, whether it comes from the list or from prefill(): it
// brings the list, the badge and the selector in line with m_role. The two id sets are left alone,
// so going back to a former role shows its ticks again.
void AddeurUser::setRole(const QString &role)
{
    // Both must agree before leaving early. When the user picks an item, the list already shows
    // the new role while m_role still holds the old one, and the redraw has to happen.
    if (role == m_role && m_roleBox->currentData().toString() == role)
        return;
    m_role = role;
    // A role that is not in the list gives -1: m_role keeps it and it is saved as it is, while the
    // list stays on its current item.
    const int index = m_roleBox->findData(role);
    if (index >= 0 && m_roleBox->currentIndex() != index) {
        // Keeps the list from calling setRole() again for a change that setRole() itself makes.
        const QSignalBlocker block(m_roleBox);
        m_roleBox->setCurrentIndex(index);
    }
    refreshRoleBadge();
    rebuildSelector();
}

void AddeurUser::refreshRoleBadge()
{
    const AddeurRoleLook look = addeurRoleLook(m_role);
    m_badge->setText(look.glyph);
    m_badge->setTint(look.color);
}

// A QSet has no fixed order. Sorting gives the chips a steady order and makes the same selection
// produce the same JSON.
QStringList AddeurUser::selectedPointDeVenteIds() const
{
    QStringList ids(m_pointDeVenteIds.begin(), m_pointDeVenteIds.end());
    ids.sort();
    return ids;
}

QStringList AddeurUser::selectedLaboratoireIds() const
{
    QStringList ids(m_laboratoireIds.begin(), m_laboratoireIds.end());
    ids.sort();
    return ids;
}

// Redraws the choices for the current role: a title, the check boxes and, if something is
// selected, a row of chips to remove it. It reads m_role and the matching id set and changes
// neither, so it can be run again at any time.
void AddeurUser::rebuildSelector()
{
    // deleteLater() frees a widget only once control is back in the event loop, so it is hidden at
    // once to keep it from showing beside its replacement. Deleting the layout item does not
    // delete the widget it held.
    while (QLayoutItem *item = m_selectorLayout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    const bool labo = m_role == QLatin1String("3.1");
    struct Choice {
        QString id, name, detail;
    };
    QList<Choice> choices;
    if (labo) {
        if (auto box = Boxes::getLaboratoires(); box.ok())
            for (const auto &l : box.value().values())
                if (l)
                    choices.append({l->lid.value_or(QString()), l->name.value_or(QString()), l->description.value_or(QString())});
    } else if (auto box = Boxes::getPointDeVentes(); box.ok()) {
        for (const auto &p : box.value().values())
            if (p)
                choices.append({p->pointDeVenteId.value_or(QString()), p->name.value_or(QString()), p->address.value_or(QString())});
    }
    // A box that cannot be read ends here too, with the same notice as an empty one. Ids already
    // selected stay in their set, without chips, and are still saved.
    if (choices.isEmpty()) {
        m_selectorLayout->addWidget(addeurLabel(labo ? QStringLiteral("ℹ  Aucun laboratoire disponible")
                                                     : QStringLiteral("ℹ  Aucun point de vente disponible"),
                                                Style::Tone::Secondary, 13, Style::Weight::Normal, m_selector,
                                                QStringLiteral("addeurUserNoChoice")));
        showSelector();
        return;
    }
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(4);
    titleRow->addWidget(addeurLabel(labo ? QStringLiteral("Laboratoires") : QStringLiteral("Points de vente"), Style::Tone::Text, 13,
                                    Style::Weight::Medium, m_selector));
    titleRow->addWidget(addeurLabel(QStringLiteral("(optionnel)"), Style::Tone::Hint, 13, Style::Weight::Medium, m_selector));
    titleRow->addStretch(1);
    m_selectorLayout->addLayout(titleRow);
    auto *scroll = new QScrollArea(m_selector);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setMaximumHeight(200);
    scroll->viewport()->setAutoFillBackground(false);
    auto *rows = new QWidget;
    auto *rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    // A reference, not a copy: it must point to the same set as the lambdas below, which choose
    // theirs from the captured `labo`.
    QSet<QString> &selection = labo ? m_laboratoireIds : m_pointDeVenteIds;
    // Lets the chips below find a name by id.
    QHash<QString, QString> names;
    for (const Choice &c : choices) {
        names.insert(c.id, c.name);
        auto *box = new QCheckBox(c.detail.isEmpty() ? c.name : c.name + QStringLiteral("\n") + c.detail, rows);
        box->setObjectName(QStringLiteral("addeurUserChoice_") + c.id);
        box->setChecked(selection.contains(c.id));
        const QString id = c.id;
        // `labo` is captured as it was when the box was drawn, so a box writes to the set it was
        // ticked from even if m_role has changed since.
        connect(box, &QCheckBox::toggled, this, [this, labo, id](bool on) {
            QSet<QString> &chosen = labo ? m_laboratoireIds : m_pointDeVenteIds;
            if (on)
                chosen.insert(id);
            else
                chosen.remove(id);
            // Queued because the redraw discards the very check box that is emitting this signal;
            // it has to finish handling the click first.
            QMetaObject::invokeMethod(this, &AddeurUser::rebuildSelector, Qt::QueuedConnection);
        });
        rowsLayout->addWidget(box);
    }
    scroll->setWidget(rows);
    m_selectorLayout->addWidget(scroll);
    if (selection.isEmpty()) {
        showSelector();
        return;
    }
    auto *chips = new QWidget(m_selector);
    auto *chipRow = new QHBoxLayout(chips);
    chipRow->setContentsMargins(0, 4, 0, 0);
    // Runs over the selection, not over the choices, so that an id without a record can still be
    // seen and removed.
    for (const QString &id : labo ? selectedLaboratoireIds() : selectedPointDeVenteIds()) {
        // An id whose record is gone keeps its place, shown by its id.
        auto *chip = Style::button(names.value(id, id) + QStringLiteral("  ✕"), Style::Button::Outlined, chips);
        chip->setObjectName(QStringLiteral("addeurUserChip_") + id);
        connect(chip, &QPushButton::clicked, this, [this, labo, id] {
            (labo ? m_laboratoireIds : m_pointDeVenteIds).remove(id);
            QMetaObject::invokeMethod(this, &AddeurUser::rebuildSelector, Qt::QueuedConnection);
        });
        chipRow->addWidget(chip);
    }
    chipRow->addStretch(1);
    m_selectorLayout->addWidget(chips);
    showSelector();
}

// Widgets created under a parent that is already visible stay hidden until they are shown, so each
// redraw ends here, including its early exits. Nested layouts give no widget and are passed over.
void AddeurUser::showSelector()
{
    for (int i = 0; i < m_selectorLayout->count(); ++i)
        if (QWidget *w = m_selectorLayout->itemAt(i)->widget())
            w->show();
}

// Works out the three messages before returning, so that the user sees all the faulty fields at
// once instead of one per attempt. The email is optional and is not checked.
bool AddeurUser::validate()
{
    const QString phone = phoneError(m_phone->text());
    const QString prenom = m_prenom->text().isEmpty() ? QStringLiteral("Veillez saisir le prénom") : QString();
    const QString nom = m_nom->text().isEmpty() ? QStringLiteral("Veillez saisir le nom") : QString();
    showFieldError(m_phoneError, phone);
    showFieldError(m_prenomError, prenom);
    showFieldError(m_nomError, nom);
    return phone.isEmpty() && prenom.isEmpty() && nom.isEmpty();
}

// Entry point of a save. The checks come before m_busy is set, because a refusal there returns
// without going through finish(), which would otherwise have to free the form.
void AddeurUser::submit()
{
    if (m_busy)
        return;
    if (!validate())
        return;
    if (!MemberWrites::requireOwner(this))
        return;
    // From here on, a second click is ignored until the outcome is known. A path that ends the
    // save must clear m_busy, or the form accepts no further save.
    m_busy = true;
    m_submit->setEnabled(false);
    m_submit->setText(QStringLiteral("◌"));
    createUser();
}

// Saves the form in two separate branches: a creation adds a member and a configuration, an edit
// updates the existing ones. Both write the local boxes first, then submit the change, and end in
// finish(). The field values are read once at the top, so the records, the change and the request
// carry the same ones.
void AddeurUser::createUser()
{
    Preferences &prefs = Preferences::instance();
    // Stored and sent without the spaces of the mask: "77 123 45 67" becomes "771234567".
    const QString phone = QString(m_phone->text()).remove(QLatin1Char(' '));
    const QString token = CurrentSession::token(prefs).value_or(QString());
    const QString shopId = CurrentSession::shopId(prefs).value_or(QString());
    const QString device = getDeviceInfoForRequest();
    const QString fullName = m_prenom->text() + QLatin1Char(' ') + m_nom->text();
    const QString email = m_email->text();
    const bool labo = m_role == QLatin1String("3.1");
    const QStringList pdv = selectedPointDeVenteIds();
    const QStringList labos = selectedLaboratoireIds();

    auto users = Boxes::getUsers();
    if (!users.ok()) {
        SnackBars::error(this, QStringLiteral("Erreur: ") + FailureText::forUser(users.errorString()));
        m_busy = false;
        m_submit->setEnabled(true);
        return;
    }
    // The answer may come after the page is closed. The pointer is then null and the callbacks
    // skip the form, while the write itself goes on.
    QPointer<AddeurUser> self(this);
    if (!m_member) {
        auto member = std::make_shared<AllUser>();
        member->uid = m_formId;
        member->nom = fullName;
        member->telephone = phone;
        member->avatar = QStringLiteral("default.png");
        member->email = email;
        member->role = m_role;
        member->auteur = token;
        member->actif = QStringLiteral("1");
        // Comes before the change is built, because `keyp` below needs the key the member has in
        // the box. If the box refuses the member, the creation stops and nothing is sent.
        const auto added = users.value().add(member);
        if (!added.ok()) {
            SnackBars::error(this, QStringLiteral("Erreur: ") + FailureText::forUser(added.errorString()));
            m_busy = false;
            m_submit->setEnabled(true);
            return;
        }
        const QString droits = JsonText::dumpText(MemberRights::newMemberRights(m_role, pdv, labos));
        member->droits = droits;
        if (!labo && !pdv.isEmpty())
            member->pointDeVenteIds = JsonText::dumpText(MemberRights::idArray(pdv));
        // The rights and points of sale were set after add(), so the record is saved again. A
        // failure is only logged: the rights are still in the row that is sent.
        if (const StoreStatus saved = member->save(); !saved.ok())
            Log::warn(QStringLiteral("[Equipe] Membre non réenregistré: ") + saved.errorString());

        // The row names the full name "cin" and the phone "cit", as the request fields below do,
        // whereas the configuration row uses "nom" and "telephone".
        QList<std::pair<const char *, QString>> rowValues = {
            {"uid", m_formId}, {"avatar", QStringLiteral("default.png")}, {"role", m_role}, {"email", email},
            {"cin", fullName}, {"cit", phone}, {"auteur", token}, {"actif", QStringLiteral("1")}, {"droits", droits}};
        // An empty selection leaves the field out of a new member's row. At most one of the two
        // lists is added, depending on the role.
        if (!labo && !pdv.isEmpty())
            rowValues.append({"pointDeVenteIds", JsonText::dumpText(MemberRights::idArray(pdv))});
        else if (labo && !labos.isEmpty())
            rowValues.append({"laboratoireIds", JsonText::dumpText(MemberRights::idArray(labos))});

        // The configuration shares the member's uid and uses it as its own id too. If it cannot be
        // stored locally, that is only logged, and its row is still sent with the member.
        auto config = std::make_shared<AllConfig>();
        config->cid = m_formId;
        config->uid = m_formId;
        config->nom = fullName;
        config->telephone = phone;
        config->avatar = QStringLiteral("default.png");
        config->role = m_role;
        config->pass = QString();
        if (auto configs = Boxes::getConfigs(); configs.ok()) {
            if (const auto stored = configs.value().add(config); !stored.ok())
                Log::warn(QStringLiteral("[Equipe] Configuration non enregistrée: ") + stored.errorString());
        }
        const Json configRow = MemberWrites::row({{"cid", m_formId}, {"uid", m_formId}, {"avatar", QStringLiteral("default.png")},
                                                  {"role", m_role}, {"pass", QString()}, {"nom", fullName}, {"telephone", phone}});

        RecordChange userChange;
        userChange.upid = m_formId;
        userChange.auteur = token;
        userChange.keyp = memberKeyText(*member);
        userChange.table = QStringLiteral("user");
        userChange.action = QStringLiteral("create");
        userChange.data = Json::array({MemberWrites::row(rowValues)});
        // Copied to keep the member's author, key and "create" action; the id, table and data are
        // replaced below.
        RecordChange configChange = userChange;
        // Another change, so another change id: only the rows tie it to the member.
        configChange.upid = BusinessId::nextText();
        configChange.table = QStringLiteral("config");
        configChange.data = Json::array({configRow});

        // One request carries both changes, the member in "data" and the configuration in
        // "config", so a successful send leaves nothing to queue.
        const ApiRequest request = MemberWrites::request(
            QStringLiteral("users&create=yes&config=yes"),
            {{QStringLiteral("token"), token}, {QStringLiteral("shopid"), shopId},
             {QStringLiteral("avatar"), QStringLiteral("default.png")}, {QStringLiteral("email"), email},
             {QStringLiteral("role"), m_role}, {QStringLiteral("uid"), m_formId}, {QStringLiteral("cin"), fullName},
             {QStringLiteral("cit"), phone}, {QStringLiteral("droits"), droits}, {QStringLiteral("device"), device, true},
             {QStringLiteral("data"), JsonText::dumpText(userChange.envelope())},
             {QStringLiteral("config"), JsonText::dumpText(configChange.envelope())}});
        // Only userChange is handed over for queueing. The callback therefore holds its own copy
        // of configChange, to queue it when the member was kept but not sent.
        MemberWrites::submit(userChange, request, QStringLiteral("[Equipe] création"),
                             [self, configChange](const OfflineWrite::Result &result) {
            // The configuration travels with the member: queued with it
            // unless the disk refused them both, and said done once it is
            // on the disk too.
            if (!result.kept() || result.sent()) {
                if (self)
                    self->finish(result.outcome);
                return;
            }
            // Does not go through the form, so the configuration is queued even if the page was
            // closed in the meantime.
            const bool queued = OfflineWrite::queue(configChange);
            if (!queued)
                Log::error(QStringLiteral("[Equipe] Configuration non mise en attente: ") + configChange.upid);
            // The outcome is told only after the commit. If the configuration was not queued or
            // not committed, the whole save is reported as lost, even though the member itself was
            // kept.
            RecordBatch::whenCommitted(self, [self, queued, outcome = result.outcome](bool committed) {
                self->finish(queued && committed ? outcome : OfflineWrite::Outcome::Lost);
            });
        });
        return;
    }

    // The edit changes the caller's own record in place, not a copy, so other holders of the
    // pointer see the new values at once, before the answer arrives.
    AllUser &member = *m_member;
    member.nom = fullName;
    member.telephone = phone;
    member.email = email;
    member.role = m_role;
    if (const StoreStatus saved = member.save(); !saved.ok())
        Log::warn(QStringLiteral("[Equipe] Membre non enregistré: ") + saved.errorString());
    const QString avatar = member.avatar.value_or(QString());
    // Brings the stored configuration in line with the member. This is local only: the change and
    // the request built below concern the member alone. An error here is logged and does not stop
    // the edit.
    if (auto configs = Boxes::getConfigs(); configs.ok()) {
        std::shared_ptr<AllConfig> config;
        for (const auto &c : configs.value().values())
            if (c && c->uid == member.uid) {
                config = c;
                break;
            }
        if (config) {
            config->nom = fullName;
            config->telephone = phone;
            config->avatar = avatar;
            config->role = m_role;
            if (const StoreStatus saved = config->save(); !saved.ok())
                Log::write(QStringLiteral("Error updating config: ") + saved.errorString());
        } else {
            // No configuration has this uid, so one is made with a fresh id and an empty pass. An
            // existing one is updated above without touching its pass.
            config = std::make_shared<AllConfig>();
            config->cid = BusinessId::nextText();
            config->uid = member.uid.value_or(QString());
            config->role = m_role;
            config->pass = QString();
            config->telephone = phone;
            config->nom = fullName;
            config->avatar = avatar;
            if (const auto stored = configs.value().add(config); !stored.ok())
                Log::write(QStringLiteral("Error updating config: ") + stored.errorString());
        }
    } else {
        Log::write(QStringLiteral("Error updating config: ") + configs.errorString());
    }
    // Starts from the member's current rights, so it has to run before the next line overwrites
    // them.
    const QString droits = JsonText::dumpText(MemberRights::editedRights(member.droits, m_role, pdv, labos));
    member.droits = droits;
    // An emptied selection is written too, so that no former point of sale stays.
    if (!labo)
        member.pointDeVenteIds = JsonText::dumpText(MemberRights::idArray(pdv));
    // Second save, for the rights and points of sale set since the first. A failure is logged and
    // the change still goes out.
    if (const StoreStatus saved = member.save(); !saved.ok())
        Log::warn(QStringLiteral("[Equipe] Membre non enregistré: ") + saved.errorString());

    const QString uid = member.uid.value_or(QString());
    // Here m_formId identifies only the change; the member keeps its own uid, which goes into the
    // row and the request.
    RecordChange change;
    change.upid = m_formId;
    change.auteur = token;
    change.keyp = memberKeyText(member);
    change.table = QStringLiteral("user");
    change.action = QStringLiteral("update");
    change.data = Json::array({MemberWrites::row({{"uid", uid}, {"avatar", avatar}, {"role", m_role}, {"email", email},
                                                  {"cin", fullName}, {"cit", phone}, {"droits", droits}})});
    const ApiRequest request = MemberWrites::request(
        QStringLiteral("users&update=yes"),
        {{QStringLiteral("token"), token}, {QStringLiteral("shopid"), shopId, true}, {QStringLiteral("device"), device, true},
         {QStringLiteral("avatar"), avatar}, {QStringLiteral("email"), email}, {QStringLiteral("role"), m_role},
         {QStringLiteral("uid"), uid}, {QStringLiteral("cin"), fullName}, {QStringLiteral("cit"), phone},
         {QStringLiteral("droits"), droits}, {QStringLiteral("data"), JsonText::dumpText(change.envelope())}});
    MemberWrites::submit(change, request, QStringLiteral("[Equipe] modification"), [self](const OfflineWrite::Result &result) {
        if (self)
            self->finish(result.outcome);
    });
}

QString AddeurUser::submitText() const
{
    return m_member ? QStringLiteral("✓  Enregistrer") : QStringLiteral("+  Ajouter");
}

// Last step of a save that was submitted, for a creation and an edit alike. It must run once per
// save, since it frees the form, tells the user and may close the page.
void AddeurUser::finish(OfflineWrite::Outcome outcome)
{
    // Freed before the test below, so that a form that is not shown at the moment can be used
    // again when it comes back.
    m_busy = false;
    m_submit->setEnabled(true);
    if (!StillShown::isShown(this))
        return;
    if (outcome == OfflineWrite::Outcome::NotKept) {
        // Taken back: the form stays as typed, to save it again.
        m_submit->setText(submitText());
        WhenKept::tellNotKept(this);
        return;
    }
    // The message is shown on the navigator because this page is about to be popped and would take
    // it along. Without a navigator the page hosts it and stays open.
    Navigator *nav = Navigator::enclosing(this);
    QWidget *host = nav ? static_cast<QWidget *>(nav) : this;
    if (outcome == OfflineWrite::Outcome::Lost)
        SnackBars::error(host, OfflineWrite::lostMessage());
    else if (outcome == OfflineWrite::Outcome::Queued)
        SnackBars::warning(host, QStringLiteral("Utilisateur enregistré sur cet appareil : le changement sera envoyé plus tard"));
    else
        SnackBars::success(host, m_member ? QStringLiteral("Utilisateur modifié") : QStringLiteral("Utilisateur ajouté"));
    // Pops only while this form is the current page; otherwise a page opened over it would be
    // closed in its place. A queued or lost change closes the form too, since only NotKept
    // returned earlier.
    if (nav && nav->currentPage() == this)
        nav->pop(true);
}
