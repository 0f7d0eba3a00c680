/*
 * Builds the sheet where a customer is chosen: a stored user from a searchable list, a phone
 * contact, or a new name and number typed in. Choices, mode flags and widgets sit in one
 * AddeurCState; handlers change it and call refresh(), which decides from it which of three
 * sections shows. contacInfo() turns the choice into a list of fixed slots, and finish() hands
 * that to the modal layer, whose finished signal open() passes to the caller's callback. The flags
 * must be set and build() must have run before refresh().
 */
#include "vente/addeur_client.h"

#include "core/dates/clock.h"
#include "ui/app_theme.h"
#include "ui/style.h"

#include "models/boxes.h"
#include "platform/log.h"
#include "ui/contacts/contacts.h"
#include "ui/counter/vente_icons.h"
#include "ui/date_picker.h"
#include "ui/forms/form_keys.h"
#include "ui/masked_line_edit.h"
#include "ui/modal_layer.h"
#include "ui/snack_bar.h"

#include <QAbstractListModel>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

namespace AddeurCFilter {

// Role 4 after trimming, and not switched off: only "0" and "false", in any case, count as off. A
// user without an actif value is therefore active, while " False " is not.
bool isActiveManager(const AllUser &user)
{
    if (user.role.value_or(QString()).trimmed() != QLatin1String("4"))
        return false;
    const QString actif = user.actif.value_or(QString()).trimmed().toLower();
    return actif != QLatin1String("0") && actif != QLatin1String("false");
}

// A missing or blank role counts as a customer just like role 1, so a record saved without a role
// still appears in the list.
bool isCustomer(const AllUser &user)
{
    // Suppliers and team members share the users box: a sale is never theirs by a slip of the list.
    const QString role = user.role.value_or(QString()).trimmed();
    return role.isEmpty() || role == QLatin1String("1");
}

// Keeps the users allowed in this mode whose name or phone contains the query; null entries are
// skipped. The query must come in lower case, as refreshList() gives it, since only the records
// are lowered here: "mar" finds "Marie", "Mar" finds nothing.
QList<std::shared_ptr<AllUser>> filter(const QList<std::shared_ptr<AllUser>> &users, const QString &query,
                                       bool slateMode)
{
    QList<std::shared_ptr<AllUser>> out;
    // An empty query may keep every user, so room for them all is reserved at once. A typed one
    // starts with room for 64, and the list grows by itself beyond that.
    out.reserve(query.isEmpty() ? users.size() : 64);
    for (const auto &user : users) {
        if (!user || (slateMode ? !isActiveManager(*user) : !isCustomer(*user)))
            continue;
        if (!query.isEmpty()) {
            if (!user->nom.value_or(QString()).toLower().contains(query)
                && !user->telephone.value_or(QString()).toLower().contains(query))
                continue;
        }
        out.append(user);
    }
    // Team members are sorted by name, by character code, so capitals come before small letters;
    // equal names keep the order they came in. Customers stay in the order of the input.
    if (slateMode)
        std::stable_sort(out.begin(), out.end(), [](const auto &a, const auto &b) {
            return a->nom.value_or(QString()) < b->nom.value_or(QString());
        });
    return out;
}

// An invalid date gives an empty text, which validateForm() reads as a date not chosen.
QString dueDateText(const QDateTime &date)
{
    return date.isValid() ? date.toString(QStringLiteral("dd-MM-yyyy")) : QString();
}

} // namespace AddeurCFilter

namespace {

// 30 days of 86400 seconds: a credit that starts on 1 June ends by default on 1 July.
constexpr qint64 kAddeurDueSeconds = 2592000;

// One opener shared by every picker of the process, made at first use. It is returned by reference
// so that setOpenContacts() can put another in its place.
AddeurC::OpenContacts &addeurContactsOpener()
{
    static AddeurC::OpenContacts opener = [](QWidget *context, std::function<void(const std::optional<ContactPick> &)> done) {
        Contacts::open(context, std::move(done));
    };
    return opener;
}

// The rows of the list, built only as they scroll into view.
class AddeurCUserModel : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;
    // The reset makes the view drop what it knew of the old rows. Rows and selected uid change
    // together between its two calls, so the view does not read a new list with an old selection.
    void setUsers(QList<std::shared_ptr<AllUser>> users, const QString &selectedUid)
    {
        beginResetModel();
        m_users = std::move(users);
        m_selectedUid = selectedUid;
        endResetModel();
    }
    // Null for a row out of range, which data() answers with an empty value and the click handler
    // ignores.
    std::shared_ptr<AllUser> userAt(int row) const { return row >= 0 && row < m_users.size() ? m_users.at(row) : nullptr; }
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_users.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        const auto user = userAt(index.row());
        if (!user)
            return {};
        // An empty m_selectedUid selects nothing; without that test every user lacking a uid would
        // be ticked.
        const bool selected = !m_selectedUid.isEmpty() && user->uid.value_or(QString()) == m_selectedUid;
        switch (role) {
        case Qt::DisplayRole: {
            QString text = user->nom.value_or(QString());
            if (!user->telephone.value_or(QString()).isEmpty())
                text += QStringLiteral("\n☎ ") + *user->telephone;
            if (selected)
                text = QStringLiteral("✔ ") + text;
            return text;
        }
        case Qt::BackgroundRole:
            return selected ? QVariant(AppTheme::withAlpha(AppTheme::color(ColorRole::Primary), 0.16)) : QVariant();
        case Qt::UserRole:
            return user->uid.value_or(QString());
        default:
            return {};
        }
    }

private:
    QList<std::shared_ptr<AllUser>> m_users;
    QString m_selectedUid;
};

// An error line keeps its place while empty: the form does not move under
// the pointer when a message comes or goes.
QLabel *addeurErrorLabel(const QString &name, QWidget *parent)
{
    auto *label = Style::label(QString(), Style::Tone::Error, 12, Style::Weight::Normal, parent);
    label->setObjectName(name);
    label->setMinimumHeight(label->fontMetrics().height());
    return label;
}

void addeurShowError(QLabel *label, const QString &text)
{
    label->setText(text);
}

} // namespace

// What the picker knows, shared by its methods and the callbacks they connect. The widget pointers
// own nothing: the Qt parents delete the widgets, and the pointers are null until build() has run.
class AddeurCState
{
public:
    bool pickImmediately = false;
    bool creditMode = false;
    bool withMatricule = false;
    bool slateMode = false;

    // The chosen customer as a row: uid at 0, phone at 2, name at 4, and in credit mode the due
    // dates at 5 and 6. Unless the form is open, having a value is what makes refresh() show the
    // selected section.
    std::optional<QVariantList> selectedContact;
    // The record behind a choice made in the list; null for a phone contact or a new customer.
    std::shared_ptr<AllUser> selectedClient;
    bool isNewClient = false;
    // Null and empty differ in these texts: contacInfo() turns null into an invalid value but
    // passes an empty string on.
    std::optional<QString> clientNom;
    std::optional<QString> clientTelephone;
    std::optional<QString> clientNomAffiche;
    std::optional<QString> clientMatricule;
    // The manager who stands for the customer in slate mode; contacInfo() passes on just the uid.
    std::shared_ptr<AllUser> parrain;
    bool isSaving = false;
    QString searchQuery;
    QDateTime debutEcheance;
    QDateTime finEcheance;
    // Labels of the two date buttons. validateForm() tests these texts for emptiness, so they must
    // change together with the dates.
    QString debutText;
    QString finText;

    // Widgets.
    QPushButton *nouveau = nullptr;
    QPushButton *repertoire = nullptr;
    QWidget *listSection = nullptr;
    QLabel *listHeading = nullptr;
    QLineEdit *search = nullptr;
    QPushButton *searchClear = nullptr;
    QListView *list = nullptr;
    AddeurCUserModel *model = nullptr;
    QWidget *emptyBox = nullptr;
    QLabel *emptyTitle = nullptr;
    QLabel *emptyHint = nullptr;
    QWidget *selectedSection = nullptr;
    QLabel *selectedName = nullptr;
    QWidget *createSection = nullptr;
    QVBoxLayout *createDatesSlot = nullptr;
    QVBoxLayout *selectedDatesSlot = nullptr;
    QLineEdit *nom = nullptr;
    QLabel *nomError = nullptr;
    MaskedLineEdit *telephone = nullptr;
    QLabel *telephoneError = nullptr;
    QWidget *matriculeBox = nullptr;
    QLineEdit *matricule = nullptr;
    QWidget *dates = nullptr;
    QLabel *datesTitle = nullptr;
    QPushButton *debut = nullptr;
    QLabel *debutError = nullptr;
    QPushButton *fin = nullptr;
    QLabel *finError = nullptr;
    QWidget *sponsor = nullptr;
    QVBoxLayout *sponsorRows = nullptr;
    QLabel *sponsorNote = nullptr;
    QLabel *sponsorExplain = nullptr;
    QLabel *sponsorWarning = nullptr;
    QWidget *sponsorListBox = nullptr;

    // Starts the credit now and ends it 30 days later. In credit mode it runs again each time a
    // stored user or a phone contact is chosen, so dates picked for one do not carry over to the
    // next.
    void resetDueDates()
    {
        debutEcheance = Clock::now();
        finEcheance = debutEcheance.addSecs(kAddeurDueSeconds);
        debutText = AddeurCFilter::dueDateText(debutEcheance);
        finText = AddeurCFilter::dueDateText(finEcheance);
    }

    // The selected customer (record, else the user the row names) is a manager.
    bool chosenIsManager() const
    {
        if (selectedClient)
            return selectedClient->role.value_or(QString()).trimmed() == QLatin1String("4");
        // Without a record, the uid at slot 0 is what names the user. A phone contact has none,
        // and neither an unknown uid nor a box that cannot be read tells a role: all of these give
        // false, and slate mode then asks for a sponsor.
        if (selectedContact && !selectedContact->isEmpty() && selectedContact->at(0).isValid()
            && !selectedContact->at(0).isNull()) {
            const QString uid = selectedContact->at(0).toString();
            auto users = Boxes::getUsers();
            if (users.ok())
                for (const auto &u : users.value().values())
                    if (u && u->uid.value_or(QString()) == uid)
                        return u->role.value_or(QString()).trimmed() == QLatin1String("4");
        }
        return false;
    }
};

AddeurC::AddeurC(bool pickImmediately, bool creditMode, bool withMatricule, bool slateMode, QWidget *parent)
    : QWidget(parent)
    , m_state(std::make_unique<AddeurCState>())
{
    setObjectName(QStringLiteral("addeurC"));
    AddeurCState &s = *m_state;
    s.pickImmediately = pickImmediately;
    s.creditMode = creditMode;
    s.withMatricule = withMatricule;
    s.slateMode = slateMode;
    // The default dates must exist before refresh(), which writes their texts on the buttons.
    if (creditMode)
        s.resetDueDates();
    build();
    refresh();
}

// Defined here because the unique pointer needs the full AddeurCState to delete it, and that class
// is defined in this source file.
AddeurC::~AddeurC() = default;

// Replaces the opener for all pickers, those already open included, since openPhoneContacts()
// looks it up at each click. An empty function brings Contacts::open back.
void AddeurC::setOpenContacts(OpenContacts open)
{
    addeurContactsOpener() = open ? std::move(open)
                                  : OpenContacts([](QWidget *context, std::function<void(const std::optional<ContactPick> &)> done) {
                                        Contacts::open(context, std::move(done));
                                    });
}

// The callback gets the slots of contacInfo(), or nullopt when the sheet cannot open or ends
// without a choice. It may be empty, so each path tests it before the call.
void AddeurC::open(QWidget *context, const VenteHooks::PickerFlags &flags, std::function<void(const ContactInfo &)> done)
{
    auto *picker = new AddeurC(flags.pickImmediately, flags.creditMode, flags.withMatricule, flags.slateMode);
    BottomSheet *sheet = BottomSheet::open(context, picker, true, true);
    if (!sheet) {
        if (done)
            done(std::nullopt);
        return;
    }
    // The connection belongs to the sheet and holds its own copy of the callback, so it does not
    // depend on this method's variables once it has returned.
    QObject::connect(sheet, &ModalLayer::finished, [done](const QVariant &result) {
        if (!done)
            return;
        // A cancel arrives as an invalid value; the type test turns any other kind of result into
        // nullopt as well.
        if (result.isValid() && result.typeId() == QMetaType::QVariantList)
            done(result.toList());
        else
            done(std::nullopt);
    });
}

// The header with its two actions, then one of the list, the selected
// customer or the new-customer form, the due dates, and "Ajouter".
void AddeurC::build()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(20, 10, 20, 16);
    buildHeader(root);
    // The three sections have the same stretch and refresh() shows one at a time, so the one in
    // view takes all the spare height.
    root->addWidget(buildList(), 1);
    root->addWidget(buildSelected(), 1);
    QPushButton *openContacts = nullptr;
    root->addWidget(buildCreateForm(&openContacts), 1);
    // The dates widget is made without a place in a layout: both slots exist by now, and refresh()
    // puts it into the one in use.
    buildDates();
    // Comes last because it hands the form's fields and the contacts button to FormKeys, so these
    // must have been made.
    buildActions(root, openContacts);
    setMinimumHeight(520);
}

void AddeurC::buildHeader(QVBoxLayout *root)
{
    AddeurCState &s = *m_state;
    auto *handle = new QFrame(this);
    handle->setFixedSize(40, 4);
    Style::setColors(handle, {}, AppTheme::color(ColorRole::Border), 2);
    root->addWidget(handle, 0, Qt::AlignHCenter);

    auto *titleRow = new QHBoxLayout;
    auto *title = new QLabel(QStringLiteral("Sélectionner un client"), this);
    title->setObjectName(QStringLiteral("addeurTitle"));
    Style::setFont(title, 20, Style::Weight::Bold);
    titleRow->addWidget(title, 1);
    auto *close = new QPushButton(QStringLiteral("✕"), this);
    close->setObjectName(QStringLiteral("addeurClose"));
    close->setFixedSize(36, 36);
    connect(close, &QPushButton::clicked, this, [this] { finish(std::nullopt); });
    titleRow->addWidget(close);
    root->addLayout(titleRow);

    auto *buttons = new QHBoxLayout;
    // Two actions, each with its icon, side by side at their own width:
    // two equal halves, one filled, would read as a pair of tabs.
    buttons->setSpacing(10);
    s.nouveau = Style::button(QStringLiteral("Nouveau"), Style::Button::Brand, this);
    s.nouveau->setObjectName(QStringLiteral("addeurNouveau"));
    s.nouveau->setIcon(VenteIcons::icon(VenteIcons::Icon::PersonAdd, 18, AppTheme::color(ColorRole::OnPrimary)));
    s.repertoire = Style::button(QStringLiteral("Répertoire"), Style::Button::Outlined, this);
    s.repertoire->setObjectName(QStringLiteral("addeurRepertoire"));
    s.repertoire->setIcon(VenteIcons::icon(VenteIcons::Icon::Person, 18, AppTheme::color(ColorRole::Accent)));
    for (QPushButton *b : {s.nouveau, s.repertoire}) {
        b->setMinimumHeight(40);
        b->setCursor(Qt::PointingHandCursor);
    }
    buttons->addWidget(s.nouveau);
    buttons->addWidget(s.repertoire);
    buttons->addStretch(1);
    root->addLayout(buttons);
    // Setting isNewClient is what brings up the form. Clearing the search also empties searchQuery
    // through textChanged, so no old filter remains. The search field is read at click time, as it
    // does not exist yet when this connection is made.
    connect(s.nouveau, &QPushButton::clicked, this, [this] {
        m_state->isNewClient = true;
        m_state->selectedClient = nullptr;
        m_state->search->clear();
        refresh();
    });
    connect(s.repertoire, &QPushButton::clicked, this, &AddeurC::openPhoneContacts);
}

// The search over the shop's customers and what it shows when none matches.
QWidget *AddeurC::buildList()
{
    AddeurCState &s = *m_state;
    s.listSection = new QWidget(this);
    auto *listLayout = new QVBoxLayout(s.listSection);
    listLayout->setContentsMargins(0, 0, 0, 0);
    s.listHeading = new QLabel(s.listSection);
    Style::setFont(s.listHeading, 0, Style::Weight::Bold);
    listLayout->addWidget(s.listHeading);
    auto *searchRow = new QHBoxLayout;
    s.search = new QLineEdit(s.listSection);
    s.search->setObjectName(QStringLiteral("addeurSearch"));
    s.searchClear = new QPushButton(QStringLiteral("✕"), s.listSection);
    s.searchClear->setObjectName(QStringLiteral("addeurSearchClear"));
    s.searchClear->setFixedWidth(32);
    searchRow->addWidget(s.search, 1);
    searchRow->addWidget(s.searchClear);
    listLayout->addLayout(searchRow);
    // Typing and the clear button both end here, since clear() emits textChanged. The query is
    // lowered once, as filter() expects, and just the list is redone because the section in view
    // does not change.
    connect(s.search, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_state->searchQuery = text.toLower();
        refreshList();
    });
    connect(s.searchClear, &QPushButton::clicked, s.search, &QLineEdit::clear);
    s.model = new AddeurCUserModel(this);
    s.list = new QListView(s.listSection);
    s.list->setObjectName(QStringLiteral("addeurList"));
    s.list->setModel(s.model);
    s.list->setUniformItemSizes(true);
    s.list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    s.list->setSpacing(2);
    listLayout->addWidget(s.list, 1);
    // userAt() gives null for a bad row and the test stops it here, because selectUser() reads the
    // record without a check of its own.
    connect(s.list, &QListView::clicked, this, [this](const QModelIndex &index) {
        if (auto user = m_state->model->userAt(index.row()))
            selectUser(user);
    });
    // Takes the place of the list when there is no row to show: refreshList() makes one of the two
    // visible and hides the other.
    s.emptyBox = new QWidget(s.listSection);
    auto *emptyLayout = new QVBoxLayout(s.emptyBox);
    auto *emptyIcon = new QLabel(QStringLiteral("∅"), s.emptyBox);
    emptyIcon->setAlignment(Qt::AlignCenter);
    s.emptyTitle = new QLabel(s.emptyBox);
    s.emptyTitle->setObjectName(QStringLiteral("addeurEmpty"));
    s.emptyTitle->setAlignment(Qt::AlignCenter);
    s.emptyHint = new QLabel(QStringLiteral("Essayez avec un autre terme de recherche"), s.emptyBox);
    s.emptyHint->setAlignment(Qt::AlignCenter);
    Style::setTone(s.emptyHint, Style::Tone::Secondary);
    emptyLayout->addWidget(emptyIcon);
    emptyLayout->addWidget(s.emptyTitle);
    emptyLayout->addWidget(s.emptyHint);
    listLayout->addWidget(s.emptyBox);
    return s.listSection;
}

// The selected customer's card, the slot of its due dates and its sponsor.
QWidget *AddeurC::buildSelected()
{
    AddeurCState &s = *m_state;
    s.selectedSection = new QWidget(this);
    auto *selectedLayout = new QVBoxLayout(s.selectedSection);
    selectedLayout->setContentsMargins(0, 0, 0, 0);
    auto *card = new QFrame(s.selectedSection);
    card->setObjectName(QStringLiteral("addeurSelectedCard"));
    Style::setSurface(card, Style::Surface::Warning);
    auto *cardRow = new QHBoxLayout(card);
    cardRow->addWidget(new QLabel(QStringLiteral("●"), card));
    auto *cardText = new QVBoxLayout;
    cardText->addWidget(new QLabel(QStringLiteral("Client sélectionné"), card));
    s.selectedName = new QLabel(card);
    s.selectedName->setObjectName(QStringLiteral("addeurSelectedName"));
    Style::setFont(s.selectedName, 0, Style::Weight::Bold);
    cardText->addWidget(s.selectedName);
    cardRow->addLayout(cardText, 1);
    auto *remove = new QPushButton(QStringLiteral("✕"), card);
    remove->setObjectName(QStringLiteral("addeurSelectedRemove"));
    Style::setButton(remove, Style::Button::Danger);
    Style::setShape(remove, 14, 0, 0);
    remove->setFixedSize(28, 28);
    cardRow->addWidget(remove);
    // Dropping selectedContact also brings the list back, as refresh() chooses the section from
    // it.
    connect(remove, &QPushButton::clicked, this, [this] {
        // The record picked before must not come back through "Ajouter".
        m_state->selectedContact.reset();
        m_state->selectedClient = nullptr;
        refresh();
    });
    selectedLayout->addWidget(card);
    // Stays empty until refresh() moves the dates widget here in credit mode; createDatesSlot is
    // its counterpart in the form.
    s.selectedDatesSlot = new QVBoxLayout;
    selectedLayout->addLayout(s.selectedDatesSlot);
    // buildSponsor() takes selectedSection as parent, so it can be called only after that widget
    // is made.
    selectedLayout->addWidget(buildSponsor());
    selectedLayout->addStretch(1);
    return s.selectedSection;
}

// Who stands for a customer who is not a manager.
QWidget *AddeurC::buildSponsor()
{
    AddeurCState &s = *m_state;
    s.sponsor = new QWidget(s.selectedSection);
    auto *sponsorLayout = new QVBoxLayout(s.sponsor);
    s.sponsorNote = new QLabel(QStringLiteral("✔ Ce client est gérant (rôle 4). L'ardoise peut être créée directement."), s.sponsor);
    s.sponsorNote->setWordWrap(true);
    sponsorLayout->addWidget(s.sponsorNote);
    s.sponsorExplain = new QLabel(QStringLiteral("Sélectionner un parrain (gérant, rôle 4)\nCe client n'est pas gérant. Veuillez sélectionner un gérant (rôle 4) comme parrain pour l'ardoise."), s.sponsor);
    s.sponsorExplain->setWordWrap(true);
    sponsorLayout->addWidget(s.sponsorExplain);
    auto *sponsorScroll = new QScrollArea(s.sponsor);
    // A long list of managers scrolls within 200 pixels instead of pushing the warning and the
    // "Ajouter" button down.
    sponsorScroll->setMaximumHeight(200);
    sponsorScroll->setWidgetResizable(true);
    s.sponsorListBox = sponsorScroll;
    // The host gets its layout before setWidget(), as QScrollArea asks, and the scroll area owns
    // it from then on. Its rows are made in refresh().
    auto *rowsHost = new QWidget;
    s.sponsorRows = new QVBoxLayout(rowsHost);
    sponsorScroll->setWidget(rowsHost);
    sponsorLayout->addWidget(sponsorScroll);
    s.sponsorWarning = new QLabel(QStringLiteral("⚠️ Un parrain est requis pour créer une ardoise"), s.sponsor);
    s.sponsorWarning->setObjectName(QStringLiteral("addeurSponsorWarning"));
    sponsorLayout->addWidget(s.sponsorWarning);
    return s.sponsor;
}

// Makes the form and also hands out its contacts button through openContactsOut, which must not be
// null; build() passes that button on to buildActions().
QWidget *AddeurC::buildCreateForm(QPushButton **openContactsOut)
{
    AddeurCState &s = *m_state;
    s.createSection = new QWidget(this);
    auto *form = new QVBoxLayout(s.createSection);
    form->setContentsMargins(0, 0, 0, 0);
    auto *formTitle = new QLabel(QStringLiteral("+ Nouveau client"), s.createSection);
    Style::setFont(formTitle, 16, Style::Weight::Bold);
    form->addWidget(formTitle);
    form->addWidget(new QLabel(QStringLiteral("Prénom & nom du client"), s.createSection));
    s.nom = new QLineEdit(s.createSection);
    s.nom->setObjectName(QStringLiteral("addeurNom"));
    form->addWidget(s.nom);
    s.nomError = addeurErrorLabel(QStringLiteral("addeurNomError"), s.createSection);
    form->addWidget(s.nomError);
    form->addWidget(new QLabel(QStringLiteral("Téléphone du client"), s.createSection));
    auto *phoneRow = new QHBoxLayout;
    // The prefix is a label and no part of the field: the number stored and passed on is the text
    // of the field alone.
    phoneRow->addWidget(new QLabel(QStringLiteral("+221"), s.createSection));
    // The mask is 12 characters long with its spaces, the length validateForm() asks for.
    s.telephone = new MaskedLineEdit(QStringLiteral("00 000 00 00"), s.createSection);
    s.telephone->setObjectName(QStringLiteral("addeurTelephone"));
    s.telephone->setInputMethodHints(Qt::ImhDigitsOnly);
    phoneRow->addWidget(s.telephone, 1);
    form->addLayout(phoneRow);
    s.telephoneError = addeurErrorLabel(QStringLiteral("addeurTelephoneError"), s.createSection);
    form->addWidget(s.telephoneError);
    s.matriculeBox = new QWidget(s.createSection);
    auto *matriculeLayout = new QVBoxLayout(s.matriculeBox);
    matriculeLayout->setContentsMargins(0, 0, 0, 0);
    matriculeLayout->addWidget(new QLabel(QStringLiteral("Matricule (optionnel)"), s.matriculeBox));
    s.matricule = new QLineEdit(s.matriculeBox);
    s.matricule->setObjectName(QStringLiteral("addeurMatricule"));
    matriculeLayout->addWidget(s.matricule);
    form->addWidget(s.matriculeBox);
    s.createDatesSlot = new QVBoxLayout;
    form->addLayout(s.createDatesSlot);
    auto *openContacts = new QPushButton(QStringLiteral("Ouvrir le répertoire"), s.createSection);
    openContacts->setObjectName(QStringLiteral("addeurOpenContacts"));
    connect(openContacts, &QPushButton::clicked, this, &AddeurC::openPhoneContacts);
    form->addWidget(openContacts);
    form->addStretch(1);
    *openContactsOut = openContacts;
    return s.createSection;
}

// The due dates, shown in the form or under the selected customer.
void AddeurC::buildDates()
{
    AddeurCState &s = *m_state;
    s.dates = new QWidget(this);
    auto *datesLayout = new QVBoxLayout(s.dates);
    datesLayout->setContentsMargins(0, 0, 0, 0);
    s.datesTitle = new QLabel(QStringLiteral("Échéances du crédit"), s.dates);
    Style::setFont(s.datesTitle, 0, Style::Weight::Bold);
    datesLayout->addWidget(s.datesTitle);
    datesLayout->addWidget(new QLabel(QStringLiteral("Date de début d'échéance"), s.dates));
    // The dates are buttons rather than text fields: their text comes from the state through
    // refresh(), and a click opens the calendar, so a date cannot be mistyped.
    s.debut = new QPushButton(s.dates);
    s.debut->setObjectName(QStringLiteral("addeurDebut"));
    datesLayout->addWidget(s.debut);
    s.debutError = addeurErrorLabel(QStringLiteral("addeurDebutError"), s.dates);
    datesLayout->addWidget(s.debutError);
    datesLayout->addWidget(new QLabel(QStringLiteral("Date de fin d'échéance"), s.dates));
    s.fin = new QPushButton(s.dates);
    s.fin->setObjectName(QStringLiteral("addeurFin"));
    datesLayout->addWidget(s.fin);
    s.finError = addeurErrorLabel(QStringLiteral("addeurFinError"), s.dates);
    datesLayout->addWidget(s.finError);
    connect(s.debut, &QPushButton::clicked, this, [this] { pickDate(true); });
    connect(s.fin, &QPushButton::clicked, this, [this] { pickDate(false); });
}

void AddeurC::buildActions(QVBoxLayout *root, QPushButton *openContacts)
{
    AddeurCState &s = *m_state;
    auto *ajouter = new QPushButton(QStringLiteral("Ajouter"), this);
    ajouter->setObjectName(QStringLiteral("addeurAjouter"));
    Style::setButton(ajouter, Style::Button::Brand);
    connect(ajouter, &QPushButton::clicked, this, &AddeurC::ajouter);
    root->addWidget(ajouter);
    FormKeys::Setup keys;
    keys.fields = {s.nom, s.telephone, s.matricule};
    keys.action = ajouter;
    keys.after = {openContacts};
    FormKeys::install(s.createSection, keys);
    // A message goes as soon as its field is filled in.
    connect(s.nom, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (!text.isEmpty())
            addeurShowError(m_state->nomError, QString());
    });
    connect(s.telephone, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (!text.isEmpty())
            addeurShowError(m_state->telephoneError, QString());
    });
}

// Brings the widgets in line with the state without changing any choice, so a handler can call it
// after whatever it changed. It rebuilds the sponsor rows and, in list view, reads the users
// again.
void AddeurC::refresh()
{
    AddeurCState &s = *m_state;
    // The sections exclude one another: isNewClient wins, then a selected contact, and the list is
    // what remains. isNewClient goes back to false when a phone contact is picked.
    const bool listView = !s.isNewClient && !s.selectedContact;
    const bool selectedView = !s.isNewClient && s.selectedContact.has_value();
    // Slate mode offers neither a new customer nor a phone contact, so the choice is made from the
    // list of team members.
    s.nouveau->setVisible(listView && !s.slateMode);
    s.repertoire->setVisible(listView && !s.slateMode);
    s.listSection->setVisible(listView);
    s.selectedSection->setVisible(selectedView);
    s.createSection->setVisible(s.isNewClient);
    s.matriculeBox->setVisible(s.withMatricule);

    s.debut->setText(s.debutText);
    s.fin->setText(s.finText);
    if (s.creditMode) {
        // One dates widget serves both sections, so its buttons and messages exist once. It moves
        // only when it is not in the wanted slot already; addWidget() takes it out of the old
        // layout and makes the new section its parent.
        QVBoxLayout *slot = s.isNewClient ? s.createDatesSlot : s.selectedDatesSlot;
        if (s.dates->parentWidget() != slot->parentWidget() || slot->indexOf(s.dates) < 0)
            slot->addWidget(s.dates);
        s.datesTitle->setVisible(!s.isNewClient);
        // Set after the move, since a change of parent hides a widget. While the list shows, the
        // dates wait hidden in the slot of the selected customer.
        s.dates->setVisible(s.isNewClient || selectedView);
        if (selectedView)
            Log::write(QStringLiteral("🔍 [AddeurC] _buildEcheanceFields appelé - isCredit: true"));
    } else {
        s.dates->setVisible(false);
    }

    if (selectedView) {
        const QVariantList &row = *s.selectedContact;
        // The name is at slot 4; a row without one shows its uid from slot 0, and a row with
        // neither keeps "Client".
        QString name = QStringLiteral("Client");
        if (row.size() > 4 && row.at(4).isValid() && !row.at(4).isNull())
            name = row.at(4).toString();
        else if (!row.isEmpty() && row.at(0).isValid() && !row.at(0).isNull())
            name = row.at(0).toString();
        s.selectedName->setText(name);
    }

    s.sponsor->setVisible(selectedView && s.slateMode);
    if (selectedView && s.slateMode) {
        const bool manager = s.chosenIsManager();
        s.sponsorNote->setVisible(manager);
        s.sponsorExplain->setVisible(!manager);
        s.sponsorListBox->setVisible(!manager);
        // The warning goes once a sponsor is chosen, while the list stays so that the choice can
        // still be changed.
        s.sponsorWarning->setVisible(!manager && !s.parrain);
        // The rows are made anew so that the tick follows the chosen sponsor. deleteLater() is
        // needed because a click on one of these buttons leads here while it is still emitting its
        // signal. takeAt() gives up the layout item but does not delete the widget, so each is
        // freed separately.
        while (QLayoutItem *item = s.sponsorRows->takeAt(0)) {
            if (item->widget())
                item->widget()->deleteLater();
            delete item;
        }
        if (!manager) {
            auto users = Boxes::getUsers();
            const auto all = users.ok() ? users.value().values() : QList<std::shared_ptr<AllUser>>();
            for (const auto &u : all) {
                if (!u || u->role.value_or(QString()).trimmed() != QLatin1String("4"))
                    continue;
                // Compared by uid rather than by pointer, so the same manager read again as
                // another object keeps the tick.
                const bool chosen = s.parrain && s.parrain->uid == u->uid;
                auto *row = new QPushButton(
                    (u->role.value_or(QString()) == QLatin1String("4") ? QStringLiteral("★ ") : QStringLiteral("• "))
                        + u->nom.value_or(QString()) + QStringLiteral("\nGérant") + (chosen ? QStringLiteral("  ✔") : QString()));
                row->setObjectName(QStringLiteral("addeurParrain_") + u->uid.value_or(QString()));
                if (chosen) {
                    Style::setSurface(row, Style::Surface::Tinted);
                    Style::setTone(row, Style::Tone::Accent);
                }
                // The record is captured by value, so it lives as long as the button's connection
                // even if the box drops it.
                connect(row, &QPushButton::clicked, this, [this, u] {
                    m_state->parrain = u;
                    refresh();
                });
                s.sponsorRows->addWidget(row);
            }
        }
    }
    // A hidden list is not refilled; it is read again from the box when it comes back into view.
    if (listView)
        refreshList();
}

// Reads the users box at each call, so a change in it shows at the next keystroke or refresh. A
// box that cannot be read gives no users and looks the same as an empty one.
void AddeurC::refreshList()
{
    AddeurCState &s = *m_state;
    s.listHeading->setText(s.slateMode ? QStringLiteral("Sélectionner un membre de l'équipe")
                                       : QStringLiteral("Sélectionner un client existant"));
    s.search->setPlaceholderText(s.slateMode ? QStringLiteral("Rechercher un membre de l'équipe...")
                                             : QStringLiteral("Rechercher un client..."));
    s.searchClear->setVisible(!s.search->text().isEmpty());
    auto users = Boxes::getUsers();
    const auto all = users.ok() ? users.value().values() : QList<std::shared_ptr<AllUser>>();
    auto shown = AddeurCFilter::filter(all, s.searchQuery, s.slateMode);
    // Must be read before the list is moved into the model below; after that it no longer tells
    // how many rows there were.
    const bool empty = shown.isEmpty();
    s.model->setUsers(std::move(shown), s.selectedClient ? s.selectedClient->uid.value_or(QString()) : QString());
    s.list->setVisible(!empty);
    s.emptyBox->setVisible(empty);
    // Two kinds of empty: a search without a match, where the hint to try another word helps, and
    // nobody to choose from, where it would not.
    if (!s.searchQuery.isEmpty())
        s.emptyTitle->setText(s.slateMode ? QStringLiteral("Aucun membre de l'équipe trouvé") : QStringLiteral("Aucun client trouvé"));
    else
        s.emptyTitle->setText(s.slateMode ? QStringLiteral("Aucun membre de l'équipe disponible")
                                          : QStringLiteral("Aucun client disponible"));
    s.emptyHint->setVisible(!s.searchQuery.isEmpty());
}

// Takes a user from the list, who must not be null. The state is filled first because contacInfo()
// reads it; then the sheet either closes at once or shows the selected section, where "Ajouter"
// ends the choice.
void AddeurC::selectUser(const std::shared_ptr<AllUser> &user)
{
    AddeurCState &s = *m_state;
    s.selectedClient = user;
    s.clientNomAffiche = QStringLiteral(" ") + user->nom.value_or(QString());
    // Slots 1 and 3 stay empty so that phone and name keep the places used by openPhoneContacts()
    // too. A user "u1" named "Marie" with phone "77 123 45 67" gives u1, nothing, 77 123 45 67,
    // nothing, Marie, followed by the two dates in credit mode.
    QVariantList row{user->uid.value_or(QString()), QVariant(), user->telephone.value_or(QString()), QVariant(),
                     user->nom.value_or(QString())};
    if (s.creditMode) {
        s.resetDueDates();
        row << s.debutEcheance << s.finEcheance;
    }
    s.selectedContact = row;
    if (s.pickImmediately) {
        QVariantList result = contacInfo();
        // No due date has been shown yet at this point, so slots 5 and 6 go out empty. In credit
        // mode the row nested in slot 1 still carries the default dates.
        result[5] = QVariant();
        result[6] = QVariant();
        finish(result);
        return;
    }
    // The slate list holds managers only, who need no sponsor, so a click on one ends the choice.
    // Slot 8 is emptied with the dates, so no sponsor goes out beside a manager.
    if (s.slateMode && user->role.value_or(QString()).trimmed() == QLatin1String("4")) {
        QVariantList result = contacInfo();
        result[5] = QVariant();
        result[6] = QVariant();
        result[8] = QVariant();
        finish(result);
        return;
    }
    refresh();
}

// The answer may come after the sheet has been deleted, so the callback holds a QPointer and gives
// up when it is null. Without a pick the state stays as it was.
void AddeurC::openPhoneContacts()
{
    Log::write(QStringLiteral("🔍 [AddeurC] Ouverture du répertoire téléphone"));
    QPointer<AddeurC> self(this);
    addeurContactsOpener()(this, [self](const std::optional<ContactPick> &pick) {
        if (!self || !pick)
            return;
        AddeurCState &s = *self->m_state;
        const QString name = pick->name;
        const QString phone = pick->phone;
        // A contact can also be picked from the form: with isNewClient false and a row set,
        // refresh() leaves the form for the selected section. The record must go too, or slot 0
        // would still come from a user chosen before.
        s.selectedClient = nullptr;
        s.isNewClient = false;
        s.clientNomAffiche = QStringLiteral(" ") + name;
        s.clientTelephone = phone;
        s.clientNom = name;
        // The same places as in selectUser(), but without a uid, so chosenIsManager() answers
        // false for a contact.
        QVariantList row{QVariant(), QVariant(), phone, QVariant(), name};
        if (s.creditMode) {
            s.resetDueDates();
            row << s.debutEcheance << s.finEcheance;
        }
        s.selectedContact = row;
        self->refresh();
        Log::write(QStringLiteral("🔍 [AddeurC] Contact téléphone sélectionné: ") + name + QStringLiteral(" - ") + phone);
    });
}

// Asks for one due date. A start runs from today and an end from the start date, both up to 3650
// days from today. Moving the start past the end leaves the end alone; validateForm() refuses the
// pair later.
void AddeurC::pickDate(bool start)
{
    AddeurCState &s = *m_state;
    const QDate today = Clock::today();
    const QDate last = today.addDays(3650);
    QDate first = today;
    QDate initial = today;
    if (!start) {
        first = s.debutEcheance.isValid() ? s.debutEcheance.date() : today;
        // The calendar for the end opens on the start date itself; without a valid start it opens
        // 30 days from today, with today as the earliest choice.
        initial = s.debutEcheance.isValid() ? s.debutEcheance.date() : today.addDays(30);
    }
    QPointer<AddeurC> self(this);
    DatePicker::pick(this, initial, first, last, [self, start](const std::optional<QDate> &date) {
        // A calendar closed without a date keeps the old one, and a picker deleted in the meantime
        // is left alone.
        if (!self || !date)
            return;
        AddeurCState &st = *self->m_state;
        // A picked day becomes midnight local time, so a start and an end picked on the same day
        // are equal, and validateForm() accepts them.
        const QDateTime picked(*date, QTime(0, 0));
        if (start) {
            st.debutEcheance = picked;
            st.debutText = AddeurCFilter::dueDateText(picked);
        } else {
            st.finEcheance = picked;
            st.finText = AddeurCFilter::dueDateText(picked);
        }
        self->refresh();
    });
}

// Checks the parts in use and writes a message under each field, or clears it when the field is
// right. Nothing returns early, so several errors show at once. A customer taken from the list or
// the contacts skips the name and phone checks.
bool AddeurC::validateForm()
{
    AddeurCState &s = *m_state;
    bool ok = true;
    if (s.isNewClient) {
        QString nomError;
        if (s.nom->text().isEmpty())
            nomError = QStringLiteral("Veuillez saisir le nom du client");
        addeurShowError(s.nomError, nomError);
        ok = ok && nomError.isEmpty();

        const QString phone = s.telephone->text();
        static const QRegularExpression phoneChars(QStringLiteral("^[-\\s\\./0-9]+$"));
        QString phoneError;
        // Empty text or other characters ask for a number; a wrong length or first digit calls it
        // invalid. "77 123 45 67" has 12 characters and starts with 7, so it passes; "77 123 45"
        // has 9 and "33 123 45 67" starts with 3, so both are refused.
        if (phone.isEmpty() || !phoneChars.match(phone).hasMatch())
            phoneError = QStringLiteral("Veuillez saisir un numéro");
        else if (phone.size() != 12 || phone.at(0) != QLatin1Char('7'))
            phoneError = QStringLiteral("Le numéro saisi est invalide");
        addeurShowError(s.telephoneError, phoneError);
        ok = ok && phoneError.isEmpty();
    }
    // isVisible() also asks that the parents are shown, so the dates are checked only where they
    // can be seen. An error under a hidden field would block "Ajouter" without showing why.
    if (s.creditMode && s.dates->isVisible()) {
        QString debutError;
        QString finError;
        if (s.debutText.isEmpty())
            debutError = QStringLiteral("Veuillez sélectionner la date de début d'échéance");
        if (s.finText.isEmpty())
            finError = QStringLiteral("Veuillez sélectionner la date de fin d'échéance");
        else if (s.debutEcheance.isValid() && s.finEcheance.isValid() && s.finEcheance < s.debutEcheance)
            finError = QStringLiteral("La date de fin doit être après la date de début");
        addeurShowError(s.debutError, debutError);
        addeurShowError(s.finError, finError);
        ok = ok && debutError.isEmpty() && finError.isEmpty();
    }
    return ok;
}

// The tests stop at the first that fails: someone chosen, then a sponsor where slate mode needs
// one, then the fields. Until all pass the sheet stays open and the choices are untouched.
void AddeurC::ajouter()
{
    AddeurCState &s = *m_state;
    if (!s.selectedContact && !s.selectedClient && !s.isNewClient) {
        showSnackBar(this, QStringLiteral("Veuillez sélectionner ou créer un client"), SnackBar::Kind::Warning, 2000);
        return;
    }
    if (s.slateMode && !s.chosenIsManager() && !s.parrain) {
        showSnackBar(this, QStringLiteral("Veuillez sélectionner un parrain (gérant, rôle 4) pour l'ardoise"),
                     SnackBar::Kind::Warning, 3000);
        return;
    }
    if (!validateForm())
        return;
    // contacInfo() reads the state and not the fields, so the typed values are copied over first.
    // For a customer picked elsewhere the hidden form is not read, and the values set by the pick
    // remain.
    if (s.isNewClient) {
        s.clientNom = s.nom->text();
        s.clientTelephone = s.telephone->text();
        if (s.withMatricule)
            s.clientMatricule = s.matricule->text();
    }
    s.isSaving = true;
    finish(contacInfo());
}

// Lays the choice out in fixed places from 0 to 8: user, row, name, phone, displayed name, start,
// end, matricule, sponsor uid. selectUser() empties 5, 6 and 8 by index, so a value inserted
// earlier would break it. Whatever is missing or off in this mode becomes an invalid value, and
// the later ones keep their places.
QVariantList AddeurC::contacInfo() const
{
    const AddeurCState &s = *m_state;
    auto text = [](const std::optional<QString> &v) { return v ? QVariant(*v) : QVariant(); };
    QVariantList list;
    list << CustomerSlots::userSlot(s.selectedClient);
    // Wrapped in a QVariant, the row stays one nested element; appended as a bare list, its values
    // would spread over the slots that follow.
    list << (s.selectedContact ? QVariant(*s.selectedContact) : QVariant());
    list << text(s.clientNom) << text(s.clientTelephone) << text(s.clientNomAffiche);
    list << (s.creditMode && s.debutEcheance.isValid() ? QVariant(s.debutEcheance) : QVariant());
    list << (s.creditMode && s.finEcheance.isValid() ? QVariant(s.finEcheance) : QVariant());
    list << (s.withMatricule ? text(s.clientMatricule) : QVariant());
    list << (s.slateMode && s.parrain ? QVariant(s.parrain->uid.value_or(QString())) : QVariant());
    return list;
}

// Ends the sheet for a choice as well as for a cancel, which travels as an invalid value that
// open() turns back into nullopt. When the picker sits in no modal layer, nothing happens.
void AddeurC::finish(const std::optional<QVariantList> &result)
{
    if (ModalLayer *layer = ModalLayer::of(this))
        layer->done(result ? QVariant(*result) : QVariant());
}
