/*
 * Shows the form that creates or edits one appointment and writes the result to the local box and
 * the server. Choices are kept in a private state object from which refresh() rewrites the
 * widgets, while the description stays in its editor until the save. Categories come from the
 * cache first, then from the server, and a new one can be made in a sheet. Saving runs through a
 * connection check, a local write and a submit whose outcome is reported even if the page has
 * closed meanwhile.
 */
#include "shop/pages/rendezvous/create_rendezvous_page.h"

#include "common/internet_helper.h"
#include "common/request_helpers.h"
#include "common/session/session.h"
#include "core/dates/clock.h"
#include "core/dates/dates.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "platform/api_client.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/offline_write.h"
#include "services/sale/customer_slots.h"
#include "shop/pages/rendezvous/booking_settings.h"
#include "shop/pages/rendezvous/rendezvous_rules.h"
#include "shop/pages/rendezvous/rendezvous_sync.h"
#include "shop/pages/rendezvous/rendezvous_widgets.h"
#include "ui/app_theme.h"
#include "ui/card.h"
#include "ui/date_picker.h"
#include "ui/forms/when_kept.h"
#include "ui/modal_layer.h"
#include "ui/navigation/screen_doors.h"
#include "ui/navigator.h"
#include "ui/platform_adaptive.h"
#include "ui/snack_bar.h"
#include "ui/still_shown.h"
#include "ui/style.h"
#include "ui/tint.h"
#include "vente/vente_hooks.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QVBoxLayout>

namespace {

// Runs while static objects are initialised, so the door is there before the first use of the
// screen; the boolean exists only to give the lambda a variable to initialise. The page it opens
// has no record and no start date, which means creation with the given customer already chosen.
const bool newAppointmentDoorInstalled = [] {
    ScreenDoors::install(ScreenDoors::Door::NewAppointment, [](const QString &customerUid) -> QWidget * {
        return new CreateRendezVousPage(nullptr, std::nullopt, customerUid);
    });
    return true;
}();

// The first text of each pair is the code kept in the record and sent to the server, the second is
// what the user reads. The combo box carries the code as item data, so labels can change without
// touching stored appointments.
const char *const formStatuts[4][2] = {
    {"planifie", "Planifié"}, {"confirme", "Confirmé"}, {"annule", "Annulé"}, {"termine", "Terminé"}};

QLabel *formLabel(const QString &text, Style::Tone tone, int px, Style::Weight weight, QWidget *parent, const QString &name = QString())
{
    return RendezVousWidgets::label(text, tone, px, weight, parent, name, true);
}

// A small rounded chip of a tint (a fee, a capacity).
QLabel *formChip(const QString &text, ColorRole tint, QWidget *parent, const QString &name)
{
    auto *chip = TintBadge::chip(text, tint, TintBadge::Ground::Pale, parent);
    chip->setObjectName(name);
    chip->setRadius(8);
    chip->setContentsMargins(8, 2, 8, 2);
    Style::setFont(chip, 11);
    return chip;
}

struct MemberEntry {
    QString value;
    QString label;
};

// The members who can take an appointment: the shop's team (roles 3, 3.1
// and 4), the signed-in user always among them as "Moi" (and only they).
// Values are the members' tokens, which the server reads as `userToken`,
// else their uid.
QList<MemberEntry> formMembers(const QString &myToken)
{
    QList<MemberEntry> out;
    QSet<QString> seen;
    // When the user box cannot be opened the list is not an error: it shrinks to the signed-in
    // user, or to nothing without a token.
    auto users = Boxes::getUsers();
    if (users.ok()) {
        for (const auto &user : users.value().values()) {
            if (!user)
                continue;
            const QString role = user->role.value_or(QString());
            if (role != QLatin1String("3") && role != QLatin1String("3.1") && role != QLatin1String("4"))
                continue;
            // A member made on this device has no token of its own yet: its
            // creator's (auteur) would make it "me" and credit the creator
            // with its appointments, so it is named by its uid until then.
            const QString own = user->token.value_or(QString());
            const QString value = own.isEmpty() ? user->uid.value_or(QString()) : own;
            // Entries are unique by value, because the combo box is matched by value later and two
            // equal ones could not be told apart.
            if (value.isEmpty() || seen.contains(value))
                continue;
            seen.insert(value);
            QString label;
            // The label falls back from a usable name to the telephone, then to a generic word, so
            // no entry is blank.
            if (RendezVousRules::usableName(user->nom))
                label = *user->nom;
            else if (user->telephone && !user->telephone->isEmpty())
                label = *user->telephone;
            else
                label = QStringLiteral("Utilisateur");
            if (value == myToken)
                label = QStringLiteral("Moi (%1)").arg(label);
            out.append({value, label});
        }
    }
    // Covers a signed-in user whose own record is missing from the box or has another role. `seen`
    // prevents a second entry when the loop has already added this token.
    if (!myToken.isEmpty() && !seen.contains(myToken))
        out.append({myToken, QStringLiteral("Moi")});
    return out;
}

// Keeps log lines short while still telling the real size: a text of 350 characters with a limit
// of 200 gives its first 200, followed by "... (350 caractères)".
QString formCut(const QString &value, int limit)
{
    if (value.size() <= limit)
        return value;
    return value.left(limit) + QStringLiteral("... (%1 caractères)").arg(value.size());
}

} // namespace

// What the form holds between events. The widget pointers are filled by build() and owned by the
// page through Qt parents, so this object never deletes them.
class CreateRendezVousPageState
{
public:
    // Null means creation; otherwise the shared record that the save will update.
    std::shared_ptr<AllRendezVous> editing;
    std::optional<QDateTime> startDate;

    // The list the category dialog filters. It starts from the cache and is replaced when the
    // server answers.
    Json categories = Json::array();
    // Only the name links an appointment to its category: it is saved as the title of the
    // appointment.
    std::optional<QString> categoryName;
    QString search;

    QDate day;
    QTime time;
    QString clientId;
    // Display text only; the id above is what gets saved.
    QString clientText;
    // Holds a value from the member list, so either a token or, for a member without one, a uid.
    std::optional<QString> memberToken;
    QString statut = QStringLiteral("planifie");
    // Need not be one of the offered colours: an edited appointment can bring its own.
    QColor color;
    // True from the tap on save until the attempt has ended; it keeps a second tap from creating a
    // second appointment.
    bool saving = false;

    // Widgets.
    QLabel *categoryValue = nullptr;
    TintFrame *categoryField = nullptr;
    QLabel *categoryHint = nullptr;
    QPushButton *dayButton = nullptr;
    QPushButton *timeButton = nullptr;
    QLabel *clientValue = nullptr;
    QFrame *clientCard = nullptr;
    QLabel *clientCardName = nullptr;
    QComboBox *members = nullptr;
    QLabel *membersNote = nullptr;
    QPlainTextEdit *description = nullptr;
    QComboBox *status = nullptr;
    // In the order of offeredColors(), each with its colour in a property.
    QList<QPushButton *> swatches;
    QPushButton *save = nullptr;
    QBoxLayout *dayTimeRow = nullptr;
    // Set while the member list is rebuilt, to tell the code's own index changes from those of the
    // user.
    bool refreshingMembers = false;
};

// Fills the state first, then builds the widgets and shows the state in them. `startDate` supplies
// the day alone: the time offered is the current one. `clientId` counts only for a creation,
// because an edited record brings its own client.
CreateRendezVousPage::CreateRendezVousPage(std::shared_ptr<AllRendezVous> rendezVous, std::optional<QDateTime> startDate,
                                           const QString &clientId, QWidget *parent)
    : QWidget(parent), m_state(std::make_unique<CreateRendezVousPageState>())
{
    setObjectName(QStringLiteral("CreateRendezVousPage"));
    CreateRendezVousPageState &s = *m_state;
    s.editing = std::move(rendezVous);
    s.startDate = startDate;
    const QDateTime now = Clock::now();
    const QColor brand = offeredColors().first();
    s.color = brand;
    auto users = Boxes::getUsers();
    // Gives an empty text when the uid is unknown or the user has no name; refresh() then shows
    // the "select a client" text although the id is kept.
    auto lookupName = [&users](const QString &uid) {
        if (users.ok())
            for (const auto &user : users.value().values())
                if (user && user->uid.value_or(QString()) == uid)
                    return user->nom.value_or(QString());
        return QString();
    };
    if (!s.editing) {
        s.day = startDate ? startDate->date() : now.date();
        // Seconds are cut off, since the form shows and saves hours and minutes.
        s.time = QTime(now.time().hour(), now.time().minute());
        if (!clientId.isEmpty()) {
            s.clientId = clientId;
            s.clientText = lookupName(clientId);
        }
        // A new appointment is assigned to the signed-in user until another member is picked.
        const QString token = CurrentSession::token().value_or(QString());
        if (!token.isEmpty())
            s.memberToken = token;
    } else {
        const AllRendezVous &rdv = *s.editing;
        s.clientId = rdv.clientId.value_or(QString());
        if (!s.clientId.isEmpty())
            s.clientText = lookupName(s.clientId);
        // The assigned member is checked later, in refreshMembers(), which drops one the list does
        // not offer.
        s.memberToken = rdv.token;
        s.statut = rdv.statut.value_or(QStringLiteral("planifie"));
        if (s.statut.isEmpty())
            s.statut = QStringLiteral("planifie");
        if (rdv.titre && !rdv.titre->isEmpty())
            s.categoryName = rdv.titre;
        // A date that cannot be read does not block the edit: the form falls back to the same day
        // and time a new appointment would get.
        if (const auto when = Dates::read(rdv.date)) {
            s.day = when->date();
            s.time = QTime(when->time().hour(), when->time().minute());
        } else {
            s.day = startDate ? startDate->date() : now.date();
            s.time = QTime(now.time().hour(), now.time().minute());
        }
        // Missing or unreadable colour text leaves the brand colour set above.
        if (rdv.couleur && !rdv.couleur->isEmpty())
            if (const auto color = RendezVousRules::parseColor(*rdv.couleur))
                s.color = *color;
    }
    // The order matters: refresh() and the description need the widgets build() creates. The
    // description is set once here because refresh() does not touch it, so later refreshes cannot
    // wipe what the user is typing.
    build();
    if (s.editing && s.editing->description)
        s.description->setPlainText(*s.editing->description);
    refresh();
    loadCategoriesService();
}

CreateRendezVousPage::~CreateRendezVousPage() = default;

QString CreateRendezVousPage::clientId() const
{
    return m_state->clientId;
}

bool CreateRendezVousPage::isEditing() const
{
    return m_state->editing != nullptr;
}

// The order is part of the contract: the first colour is the default of a new appointment, and the
// position of each one ends up in the object name of its swatch ("rdvColor_0" is the brand
// colour).
QList<QColor> CreateRendezVousPage::offeredColors()
{
    // As stored with the appointment: the brand colour first.
    const QList<QColor> brand = AppTheme::primaryColors();
    return {brand.isEmpty() ? AppTheme::primaryColor() : brand.first(), AppTheme::hue(Hue::Blue), AppTheme::hue(Hue::Green),
            AppTheme::hue(Hue::Orange), AppTheme::hue(Hue::Purple), AppTheme::hue(Hue::Pink)};
}

// Runs once, from the constructor, after the state is filled, since the title depends on whether a
// record is being edited. Labels that depend on choices are created empty here and get their text
// from refresh().
void CreateRendezVousPage::build()
{
    CreateRendezVousPageState &s = *m_state;
    const bool desktop = PlatformAdaptive::isDesktop(this);
    Style::setSurface(this, Style::Surface::Page);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    RendezVousWidgets::topBar(this, layout, QStringLiteral("rdvFormBar"),
                              s.editing ? QStringLiteral("Modifier le rendez-vous") : QStringLiteral("Nouveau rendez-vous"),
                              QStringLiteral("rdvFormBack"), QStringLiteral("rdvFormTitle"));

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto *outer = new QWidget;
    outer->setObjectName(QStringLiteral("rdvFormOuter"));
    auto *outerRow = new QHBoxLayout(outer);
    auto *content = new QWidget(outer);
    // The content has a stretch of 100 against 1 on either side, so it takes nearly the whole
    // width until the cap of 600 stops it. The remaining space then goes equally to both sides and
    // centres the form.
    if (desktop)
        content->setMaximumWidth(600);
    outerRow->addStretch(1);
    outerRow->addWidget(content, 100);
    outerRow->addStretch(1);
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(16, 16, 16, 24);
    col->setSpacing(12);
    scroll->setWidget(outer);
    layout->addWidget(scroll, 1);

    // Service category.
    s.categoryField = new TintFrame(content, [this] { showCategorieDialog(); });
    s.categoryField->setFill(ColorRole::Surface);
    s.categoryField->setRadius(10);
    s.categoryField->setObjectName(QStringLiteral("rdvCategoryField"));
    s.categoryField->setCursor(Qt::PointingHandCursor);
    auto *catRow = new QHBoxLayout(s.categoryField);
    catRow->setContentsMargins(12, 8, 12, 8);
    catRow->addWidget(formLabel(QStringLiteral("▤"), Style::Tone::Accent, 18, Style::Weight::Normal, s.categoryField));
    auto *catText = new QVBoxLayout;
    catText->addWidget(formLabel(QStringLiteral("Catégorie de service *"), Style::Tone::Secondary, 11, Style::Weight::Normal, s.categoryField));
    s.categoryValue = formLabel(QString(), Style::Tone::Text, 14, Style::Weight::Normal, s.categoryField, QStringLiteral("rdvCategoryValue"));
    catText->addWidget(s.categoryValue);
    catRow->addLayout(catText, 1);
    catRow->addWidget(formLabel(QStringLiteral("▾"), Style::Tone::Secondary, 16, Style::Weight::Normal, s.categoryField));
    col->addWidget(s.categoryField);
    s.categoryHint = formLabel(QStringLiteral("Veuillez sélectionner une catégorie"), Style::Tone::Error, 12, Style::Weight::Normal, content,
                               QStringLiteral("rdvCategoryHint"));
    col->addWidget(s.categoryHint);

    // Day and time.
    s.dayTimeRow = new QBoxLayout(PlatformAdaptive::windowWidth(this) >= 600 || std::isnan(PlatformAdaptive::windowWidth(this))
                                      ? QBoxLayout::LeftToRight
                                      : QBoxLayout::TopToBottom);
    s.dayButton = Style::button(QString(), Style::Button::Subtle, content);
    s.dayButton->setObjectName(QStringLiteral("rdvDayField"));
    connect(s.dayButton, &QPushButton::clicked, this, &CreateRendezVousPage::selectDate);
    s.timeButton = Style::button(QString(), Style::Button::Subtle, content);
    s.timeButton->setObjectName(QStringLiteral("rdvTimeField"));
    connect(s.timeButton, &QPushButton::clicked, this, &CreateRendezVousPage::selectTime);
    s.dayTimeRow->addWidget(s.dayButton, 1);
    s.dayTimeRow->addWidget(s.timeButton, 1);
    col->addLayout(s.dayTimeRow);

    // Client.
    auto *clientTile = new Card(content, Style::Surface::Card, [this] { selectClient(); });
    clientTile->setObjectName(QStringLiteral("rdvClientTile"));
    clientTile->setCursor(Qt::PointingHandCursor);
    auto *clientRow = new QHBoxLayout(clientTile);
    clientRow->setContentsMargins(12, 8, 12, 8);
    clientRow->addWidget(formLabel(QStringLiteral("☺"), Style::Tone::Accent, 18, Style::Weight::Normal, clientTile));
    auto *clientText = new QVBoxLayout;
    clientText->addWidget(formLabel(QStringLiteral("Client"), Style::Tone::Secondary, 11, Style::Weight::Normal, clientTile));
    s.clientValue = formLabel(QString(), Style::Tone::Text, 14, Style::Weight::Normal, clientTile, QStringLiteral("rdvClientValue"));
    clientText->addWidget(s.clientValue);
    clientRow->addLayout(clientText, 1);
    clientRow->addWidget(formLabel(QStringLiteral("›"), Style::Tone::Hint, 20, Style::Weight::Normal, clientTile));
    col->addWidget(clientTile);
    s.clientCard = new QFrame(content);
    s.clientCard->setObjectName(QStringLiteral("rdvClientCard"));
    Style::setSurface(s.clientCard, Style::Surface::Tinted);
    auto *cardCol = new QVBoxLayout(s.clientCard);
    cardCol->addWidget(formLabel(QStringLiteral("Client sélectionné"), Style::Tone::Secondary, 12, Style::Weight::Bold, s.clientCard));
    s.clientCardName = formLabel(QString(), Style::Tone::Text, 14, Style::Weight::Normal, s.clientCard, QStringLiteral("rdvClientCardName"));
    cardCol->addWidget(s.clientCardName);
    col->addWidget(s.clientCard);

    // Team member.
    col->addWidget(formLabel(QStringLiteral("Utilisateur avec qui le rendez-vous"), Style::Tone::Secondary, 12, Style::Weight::Normal, content,
                             QStringLiteral("rdvMembersLabel")));
    s.members = new QComboBox(content);
    s.members->setObjectName(QStringLiteral("rdvMembers"));
    // `currentIndexChanged` also fires when code changes the box: clearing it and adding the first
    // item both move the index. Without the guard, rebuilding the list would overwrite the chosen
    // member with the first entry.
    connect(s.members, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_state->refreshingMembers || index < 0)
            return;
        m_state->memberToken = m_state->members->itemData(index).toString();
    });
    col->addWidget(s.members);
    s.membersNote = formLabel(QString(), Style::Tone::Secondary, 13, Style::Weight::Normal, content, QStringLiteral("rdvMembersNote"));
    col->addWidget(s.membersNote);

    // Description.
    col->addWidget(formLabel(QStringLiteral("Description"), Style::Tone::Secondary, 12, Style::Weight::Normal, content));
    s.description = new QPlainTextEdit(content);
    s.description->setObjectName(QStringLiteral("rdvDescription"));
    // Sized in text lines plus 24 pixels for the frame and margins. With a line spacing of 17 that
    // is 10 × 17 + 24 = 194 on desktop and 8 × 17 + 24 = 160 elsewhere.
    s.description->setFixedHeight((desktop ? 10 : 8) * s.description->fontMetrics().lineSpacing() + 24);
    col->addWidget(s.description);

    // Status.
    col->addWidget(formLabel(QStringLiteral("Statut"), Style::Tone::Secondary, 12, Style::Weight::Normal, content));
    s.status = new QComboBox(content);
    s.status->setObjectName(QStringLiteral("rdvStatus"));
    for (const auto &st : formStatuts)
        s.status->addItem(QString::fromUtf8(st[1]), QString::fromLatin1(st[0]));
    // `activated` fires for a choice of the user and not for setCurrentIndex(), so refresh() can
    // select an entry without a guard like the one for the members.
    connect(s.status, &QComboBox::activated, this, [this](int index) {
        m_state->statut = m_state->status->itemData(index).toString();
    });
    col->addWidget(s.status);

    // Colour.
    col->addWidget(formLabel(QStringLiteral("Couleur"), Style::Tone::Text, 14, Style::Weight::Bold, content));
    auto *swatchRow = new QHBoxLayout;
    // The corner radius below is half of this side, which makes the swatch round: 56 gives 28 and
    // 48 gives 24.
    const int side = desktop ? 56 : 48;
    const QList<QColor> colors = offeredColors();
    for (int i = 0; i < colors.size(); ++i) {
        auto *swatch = new QPushButton(content);
        swatch->setObjectName(QStringLiteral("rdvColor_%1").arg(i));
        swatch->setFixedSize(side, side);
        // refresh() reads this property back to find the swatch of the chosen colour, so both
        // places must use the same property name.
        swatch->setProperty("colour", colors[i]);
        const QColor c = colors[i];
        connect(swatch, &QPushButton::clicked, this, [this, c] {
            m_state->color = c;
            refresh();
        });
        // The colour itself, white on it in both modes.
        Style::setColors(swatch, AppTheme::color(ColorRole::OnPrimary), c, side / 2);
        Style::setFont(swatch, 20, Style::Weight::Bold);
        s.swatches << swatch;
        swatchRow->addWidget(swatch);
    }
    swatchRow->addStretch(1);
    col->addLayout(swatchRow);

    s.save = Style::button(QStringLiteral("✔  Enregistrer"), Style::Button::Primary, content);
    s.save->setObjectName(QStringLiteral("rdvSave"));
    Style::setFont(s.save, 15, Style::Weight::Bold);
    connect(s.save, &QPushButton::clicked, this, &CreateRendezVousPage::saveRendezVous);
    col->addSpacing(8);
    col->addWidget(s.save);
    col->addStretch(1);
}

// Copies the state into the widgets and can be called at any moment after build(). One thing goes
// the other way: refreshMembers() may clear a member the list no longer offers. The description is
// left alone.
void CreateRendezVousPage::refresh()
{
    CreateRendezVousPageState &s = *m_state;
    refreshCategory();
    s.dayButton->setText(QStringLiteral("▦  ") + s.day.toString(QStringLiteral("dd-MM-yyyy")));
    s.timeButton->setText(QStringLiteral("◷  ") + s.time.toString(QStringLiteral("HH:mm")));
    s.clientValue->setText(s.clientText.isEmpty() ? QStringLiteral("Sélectionner un client (optionnel)") : s.clientText);
    // The card depends on the id and not on the text, so it appears even for a client whose name
    // is unknown.
    s.clientCard->setVisible(!s.clientId.isEmpty());
    s.clientCardName->setText(s.clientText);
    refreshMembers();
    // An added status is found here at the next refresh, so it enters the list just once.
    int statusIndex = s.status->findData(s.statut);
    if (statusIndex < 0) {
        // A status none of the four: shown as itself, kept when saved.
        s.status->addItem(s.statut, s.statut);
        statusIndex = s.status->count() - 1;
    }
    s.status->setCurrentIndex(statusIndex);
    for (QPushButton *swatch : s.swatches) {
        // Colours are compared exactly. If the appointment has a colour that is not offered, no
        // swatch is ticked, and the save still writes that colour until the user picks another.
        const bool chosen = swatch->property("colour").value<QColor>() == s.color;
        swatch->setText(chosen ? QStringLiteral("✓") : QString());
        swatch->setProperty("chosen", chosen);
    }
    s.save->setEnabled(!s.saving);
    s.save->setText(s.saving ? QStringLiteral("Enregistrement…") : QStringLiteral("✔  Enregistrer"));
}

// A missing name and an empty one are treated alike, as in the check at the start of
// saveRendezVous(), so the red border and the hint announce exactly the case the save will refuse.
void CreateRendezVousPage::refreshCategory()
{
    CreateRendezVousPageState &s = *m_state;
    const bool none = !s.categoryName || s.categoryName->isEmpty();
    s.categoryValue->setText(none ? QStringLiteral("Sélectionner une catégorie") : *s.categoryName);
    Style::setTone(s.categoryValue, none ? Style::Tone::Hint : Style::Tone::Text);
    s.categoryField->setBorder(none ? Tint(ColorRole::Error) : Tint(ColorRole::Border));
    s.categoryHint->setVisible(none);
}

// Rebuilds the list from the user box on each refresh, so a change of users or of the session
// shows up, and finds the selected member again by value rather than by position.
void CreateRendezVousPage::refreshMembers()
{
    CreateRendezVousPageState &s = *m_state;
    const QString myToken = CurrentSession::token().value_or(QString());
    const QList<MemberEntry> entries = formMembers(myToken);
    // Must be set before clear() and released only after the final setCurrentIndex(), because each
    // of these calls can emit an index change.
    s.refreshingMembers = true;
    s.members->clear();
    int current = -1;
    for (const MemberEntry &entry : entries) {
        s.members->addItem(entry.label, entry.value);
        if (s.memberToken && entry.value == *s.memberToken)
            current = s.members->count() - 1;
    }
    // Stays -1 when no entry matches, which leaves the box without a selection instead of showing
    // a member nobody chose.
    s.members->setCurrentIndex(current);
    s.refreshingMembers = false;
    s.members->setVisible(!entries.isEmpty());
    const bool assigned = s.memberToken && !s.memberToken->isEmpty();
    s.membersNote->setVisible(entries.isEmpty());
    // The note is visible only when there is nobody to list. In that case an assigned member is
    // kept and merely mentioned, whereas with a list at hand an unknown one is cleared below.
    s.membersNote->setText(assigned ? QStringLiteral("Utilisateur sélectionné") : QStringLiteral("Aucun utilisateur disponible"));
    // A member no entry offers is dropped, so that the saved appointment
    // names nobody the list does not know.
    if (assigned && current < 0 && !entries.isEmpty())
        s.memberToken.reset();
}

// The picker offers one year back and one ahead: 365 days × 86,400 seconds = 31,536,000. An empty
// answer means nothing was picked and leaves the day as it was.
void CreateRendezVousPage::selectDate()
{
    const QDateTime now = Clock::now();
    DatePicker::pick(this, m_state->day, now.addSecs(-31536000).date(), now.addSecs(31536000).date(),
                     StillShown::guard(this, [this](const std::optional<QDate> &date) {
                         if (!date)
                             return;
                         m_state->day = *date;
                         refresh();
                     }));
}

// The picked time is rebuilt from hour and minute, which keeps seconds at zero as in the
// constructor.
void CreateRendezVousPage::selectTime()
{
    TimePicker::pick(this, m_state->time, StillShown::guard(this, [this](const std::optional<QTime> &time) {
                         if (!time)
                             return;
                         m_state->time = QTime(time->hour(), time->minute());
                         refresh();
                     }));
}

// The picker's answer is a list that can be laid out in two ways. This extracts id, name and phone
// from either, then prefers the user box for the text shown. Without an id the previous client
// stays selected.
void CreateRendezVousPage::selectClient()
{
    VenteHooks::pickCustomer(this, VenteHooks::PickerFlags{}, StillShown::guard(this, [this](const ContactInfo &info) {
        if (!info)
            return;
        const QVariantList &picked = *info;
        QString id, name, phone;
        // The flat layout is recognised by a null in slot 1 and a text in slot 2: ["u7", null,
        // "555", x, "Awa"] gives id "u7", phone "555" and name "Awa". The size test comes first,
        // so shorter lists go to the other branch.
        if (picked.size() > 2 && picked.value(1).isNull() && picked.value(2).typeId() == QMetaType::QString) {
            id = picked.value(0).toString();
            phone = picked.value(2).toString();
            if (picked.size() > 4)
                name = picked.value(4).toString();
        } else {
            // In the other layout a user record is tried first; one without a uid is identified by
            // its box key.
            if (const auto user = CustomerSlots::userOf(picked)) {
                id = user->uid.value_or(user->key() ? user->key()->toString() : QString());
                name = user->nom.value_or(QString());
                phone = user->telephone.value_or(QString());
            } else if (!picked.isEmpty() && !picked.value(0).isNull()) {
                Log::warn(QStringLiteral("Erreur extraction selectedCustomer: type inattendu"));
            }
            // Fallback when the record gave no id: slot 1 may be a nested list [id, [name,
            // phone]]. toList() returns an empty list for another type, so the slot can be read
            // without checking it first.
            const QVariantList list = picked.value(1).toList();
            if (id.isEmpty() && !list.isEmpty()) {
                id = list.value(0).toString();
                const QVariantList second = list.value(1).toList();
                if (!second.isEmpty()) {
                    name = second.value(0).toString();
                    phone = second.value(1).toString();
                }
            }
            // A name in slot 4 replaces the one found so far, whether it came from the record or
            // from the nested list.
            if (picked.size() > 4 && !picked.value(4).isNull())
                name = picked.value(4).toString();
        }
        if (id.isEmpty())
            return;
        m_state->clientId = id;
        QString text;
        // The stored user wins over what the picker sent. Its text falls back from name to
        // telephone to id, so a client in the box is never shown as "none selected".
        auto users = Boxes::getUsers();
        bool found = false;
        if (users.ok()) {
            for (const auto &user : users.value().values()) {
                if (user && user->uid.value_or(QString()) == id) {
                    found = true;
                    text = user->nom.value_or(QString());
                    if (text.isEmpty())
                        text = user->telephone.value_or(QString());
                    if (text.isEmpty())
                        text = id;
                    break;
                }
            }
        }
        // For a client not in the box the picker's own data is used in the same order: trimmed
        // name, phone, then id.
        if (!found)
            text = !name.trimmed().isEmpty() ? name.trimmed() : !phone.isEmpty() ? phone : id;
        m_state->clientText = text;
        refresh();
    }));
}

// Works in two steps: the cached list is usable at once, then the server list replaces it if the
// device is online. Every failure after the first step leaves the cached categories in place and
// is at most logged, because the form works without the server.
void CreateRendezVousPage::loadCategoriesService()
{
    Preferences &prefs = Preferences::instance();
    const QString token = CurrentSession::token(prefs).value_or(QString());
    const QString shopId = CurrentSession::shopId(prefs).value_or(QString());
    // The cache is keyed by shop, so without one there is nothing to read. A missing token, tested
    // further down, rules out only the request.
    if (shopId.isEmpty())
        return;
    QString error;
    m_state->categories = ServiceCategories::cached(shopId, &error);
    if (!error.isEmpty())
        Log::error(QStringLiteral("Erreur lors du chargement des catégories de service: ") + error);
    if (token.isEmpty())
        return;
    InternetHelper::instance().hasConnection(this, [this, token, shopId](bool online) {
        if (!online) {
            Log::write(QStringLiteral("📴 Pas d'internet: utilisation des catégories en cache"));
            return;
        }
        ApiRequest request = ApiRequest::multipart(QStringLiteral("rendezvous"));
        request.version = QStringLiteral("v2");
        request.field(QStringLiteral("token"), token)
            .field(QStringLiteral("shopid"), shopId)
            .field(QStringLiteral("action"), QStringLiteral("syncRendezVous"));
        // The answer may arrive after the page has closed. The callback therefore holds a guarded
        // pointer and takes the shop id by value, and it can update the cache without the page.
        QPointer<CreateRendezVousPage> self(this);
        ApiClient::instance().send(request, &ApiClient::instance(), [self, shopId](const ApiReply &reply) {
            if (!reply.answered()) {
                Log::error(QStringLiteral("Erreur lors de la récupération des catégories depuis le serveur: ") + reply.error);
                return;
            }
            if (reply.status != 200 || reply.body.trimmed().isEmpty())
                return;
            QString why;
            const std::optional<Json> answer = JsonText::parse(RendezVousRules::cleanWarnings(reply.body), &why);
            if (!answer) {
                Log::error(QStringLiteral("Erreur parsing réponse serveur pour catégories: ") + why);
                return;
            }
            const std::optional<Json> settings = RendezVousSync::settingsOf(*answer);
            // An answer without a category list must not be taken for an empty one, which would
            // erase the cached categories.
            if (!settings || !settings->contains("categories_service") || (*settings)["categories_service"].is_null())
                return;
            // Categories created on this device and unknown to the server are merged in before
            // storing; otherwise this answer would wipe them from the cache.
            const Json list = ServiceCategories::withCreated(shopId, ServiceCategories::readList((*settings)["categories_service"]));
            ServiceCategories::store(shopId, list);
            Log::ok(QStringLiteral("Catégories de services chargées depuis le serveur: %1 catégories").arg(list.size()));
            // Only the page's own copy depends on the page still being shown. No refresh is
            // needed, since the category dialog reads the list when it opens or when its search
            // text changes.
            if (StillShown::isShown(self.data()))
                self->m_state->categories = list;
        });
    });
}

// Opens the searchable category list. The search starts empty each time, and the entries are
// rebuilt by one lambda, both at the start and at each change of the text.
void CreateRendezVousPage::showCategorieDialog()
{
    m_state->search.clear();
    const bool desktop = PlatformAdaptive::isDesktop(this);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("rdvCategoryDialog"));
    if (desktop)
        content->setMaximumWidth(600);
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(16, 12, 16, 16);
    auto *head = new QHBoxLayout;
    head->addWidget(formLabel(QStringLiteral("⌕"), Style::Tone::Text, 18, Style::Weight::Normal, content));
    head->addWidget(formLabel(QStringLiteral("Sélectionner une catégorie"), Style::Tone::Text, 17, Style::Weight::Bold, content), 1);
    auto *add = Style::button(QStringLiteral("+ Ajouter"), Style::Button::Outlined, content);
    add->setObjectName(QStringLiteral("rdvCategoryDialogAdd"));
    auto *close = Style::button(QStringLiteral("✕"), Style::Button::Text, content);
    close->setObjectName(QStringLiteral("rdvCategoryDialogClose"));
    head->addWidget(add);
    head->addWidget(close);
    col->addLayout(head);
    auto *searchRow = new QHBoxLayout;
    auto *search = new QLineEdit(content);
    search->setObjectName(QStringLiteral("rdvCategorySearch"));
    search->setPlaceholderText(QStringLiteral("Rechercher une catégorie..."));
    auto *clear = Style::button(QStringLiteral("✕"), Style::Button::Text, content);
    clear->setObjectName(QStringLiteral("rdvCategorySearchClear"));
    clear->setVisible(false);
    searchRow->addWidget(search, 1);
    searchRow->addWidget(clear);
    col->addLayout(searchRow);
    auto *scroll = new QScrollArea(content);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto *listHost = new QWidget;
    auto *list = new QVBoxLayout(listHost);
    list->setContentsMargins(0, 0, 0, 0);
    scroll->setWidget(listHost);
    // The list may take 80 % of the window less 140 pixels for the rest of the dialog: a window
    // 900 high gives 720 - 140 = 580.
    if (QWidget *w = window())
        scroll->setMaximumHeight(int(w->height() * 0.8) - 140);
    scroll->setMinimumHeight(200);
    col->addWidget(scroll, 1);

    // Captures pointers by value, because it is copied into the search connection and runs long
    // after this method has returned.
    auto fill = [this, list, listHost, content]() {
        // takeAt() only detaches the item: the layout item has to be deleted here and its widget
        // separately, or the old cards would stay visible under the new ones. The closing stretch
        // has no widget, hence the test.
        while (QLayoutItem *item = list->takeAt(0)) {
            if (QWidget *w = item->widget())
                w->deleteLater();
            delete item;
        }
        const QList<Json> shown = ServiceCategories::filter(m_state->categories, m_state->search);
        if (shown.isEmpty()) {
            list->addWidget(formLabel(QStringLiteral("Aucune catégorie trouvée"), Style::Tone::Hint, 14, Style::Weight::Normal, listHost,
                                      QStringLiteral("rdvCategoryNone")));
        }
        for (const Json &record : shown) {
            const QString nom = JsonText::textOf(record, "nom");
            // Categories are recognised by name, so two records with the same name would both be
            // marked as chosen.
            const bool chosen = m_state->categoryName && *m_state->categoryName == nom;
            auto *entry = new Card(listHost, chosen ? Style::Surface::Tinted : Style::Surface::Subtle,
                
                [this, nom, content] {
                    // The choice is shown in the form before the dialog closes. The handler owns a
                    // copy of the name, because the record it came from is a local of the loop.
                    m_state->categoryName = nom;
                    refresh();
                    if (ModalLayer *layer = ModalLayer::of(content))
                        layer->done();
                });
            entry->setObjectName(QStringLiteral("rdvCategoryEntry"));
            entry->setProperty("nom", nom);
            auto *row = new QHBoxLayout(entry);
            row->addWidget(formLabel(QStringLiteral("✂"), Style::Tone::Text, 16, Style::Weight::Normal, entry));
            auto *text = new QVBoxLayout;
            text->addWidget(formLabel(nom, Style::Tone::Text, 14, Style::Weight::Bold, entry));
            const QString description = JsonText::textOf(record, "description");
            if (!description.isEmpty()) {
                QLabel *d = formLabel(description, Style::Tone::Secondary, 12, Style::Weight::Normal, entry);
                // Caps the description at two lines: with a line spacing of 15 that is 2 × 15 + 2
                // = 32 pixels.
                d->setMaximumHeight(2 * d->fontMetrics().lineSpacing() + 2);
                text->addWidget(d);
            }
            auto *chips = new QHBoxLayout;
            const QString fee = JsonText::textOf(record, "frais_reservation");
            if (!fee.isEmpty() && fee != QLatin1String("0"))
                chips->addWidget(formChip(QStringLiteral("¤ ") + fee, ColorRole::Income, entry, QStringLiteral("rdvCategoryFee")));
            const QString capacity = JsonText::textOf(record, "capacite_simultane");
            if (capacity != QLatin1String("1"))
                chips->addWidget(formChip(QStringLiteral("Cap: ") + capacity, ColorRole::Info, entry, QStringLiteral("rdvCategoryCapacity")));
            chips->addStretch(1);
            text->addLayout(chips);
            row->addLayout(text, 1);
            if (chosen)
                row->addWidget(formLabel(QStringLiteral("✓"), Style::Tone::Accent, 18, Style::Weight::Normal, entry));
            list->addWidget(entry);
        }
        list->addStretch(1);
    };
    fill();
    // `content` is the context, so the connection disappears with the dialog, and the captured
    // layout and buttons cannot be used after that.
    connect(search, &QLineEdit::textChanged, content, [this, fill, clear](const QString &text) {
        m_state->search = text;
        clear->setVisible(!text.isEmpty());
        fill();
    });
    // Clearing the field emits textChanged, which resets the search, hides this button and refills
    // the list; nothing else has to be done here.
    connect(clear, &QPushButton::clicked, search, [search] { search->clear(); });
    connect(close, &QPushButton::clicked, content, [content] {
        if (ModalLayer *layer = ModalLayer::of(content))
            layer->done();
    });
    // The list dialog is closed before the sheet opens, so the two do not stack. The page is the
    // context here, because it is the page that opens the next layer.
    connect(add, &QPushButton::clicked, this, [this, content] {
        if (ModalLayer *layer = ModalLayer::of(content))
            layer->done();
        showCreateCategorieSheet();
    });
    ModalDialog::open(this, content);
}

// Lays out the sheet and leaves reading and checking to addNewCategorie(), which finds the inputs
// by object name. Renaming one here without changing it there would make that field read as empty.
void CreateRendezVousPage::showCreateCategorieSheet()
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("rdvCreateCategorySheet"));
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(20, 16, 20, 20);
    auto *head = new QHBoxLayout;
    head->addWidget(formLabel(QStringLiteral("+"), Style::Tone::Text, 18, Style::Weight::Normal, content));
    head->addWidget(formLabel(QStringLiteral("Nouvelle catégorie"), Style::Tone::Text, 17, Style::Weight::Bold, content), 1);
    auto *close = Style::button(QStringLiteral("✕"), Style::Button::Text, content);
    close->setObjectName(QStringLiteral("rdvCreateCategoryClose"));
    head->addWidget(close);
    col->addLayout(head);
    // Returns both the box to place and the edit, with the label already above it. Capturing by
    // reference is fine, as the lambda is used only while this method runs.
    auto field = [&](const QString &label, const QString &name, const QString &value) {
        auto *box = new QVBoxLayout;
        box->addWidget(formLabel(label, Style::Tone::Secondary, 12, Style::Weight::Normal, content));
        auto *edit = new QLineEdit(value, content);
        edit->setObjectName(name);
        box->addWidget(edit);
        return std::make_pair(box, edit);
    };
    auto [nomBox, nom] = field(QStringLiteral("Nom de la catégorie *"), QStringLiteral("rdvNewCategoryName"), QString());
    col->addLayout(nomBox);
    col->addWidget(formLabel(QStringLiteral("Description"), Style::Tone::Secondary, 12, Style::Weight::Normal, content));
    auto *description = new QPlainTextEdit(content);
    description->setObjectName(QStringLiteral("rdvNewCategoryDescription"));
    description->setFixedHeight(3 * description->fontMetrics().lineSpacing() + 16);
    col->addWidget(description);
    auto *pair = new QHBoxLayout;
    // The starting values 1 and 0 pass the checks, so a user who fills in only the name can create
    // the category.
    auto [capBox, capacity] = field(QStringLiteral("Capacité simultanée *"), QStringLiteral("rdvNewCategoryCapacity"), QStringLiteral("1"));
    auto [feeBox, fee] = field(QStringLiteral("Frais de réservation"), QStringLiteral("rdvNewCategoryFee"), QStringLiteral("0"));
    pair->addLayout(capBox, 1);
    pair->addLayout(feeBox, 1);
    col->addLayout(pair);
    auto *create = Style::button(QStringLiteral("Créer la catégorie"), Style::Button::Primary, content);
    create->setObjectName(QStringLiteral("rdvNewCategoryCreate"));
    col->addWidget(create);
    connect(close, &QPushButton::clicked, content, [content] {
        if (ModalLayer *layer = ModalLayer::of(content))
            layer->done();
    });
    connect(create, &QPushButton::clicked, this, [this, content] { addNewCategorie(content); });
    BottomSheet::open(this, content, true, true);
}

// Builds the record from the inputs of the sheet, selects it in the form and keeps it for the
// shop. It has no duration, as this sheet does not ask for one.
void CreateRendezVousPage::addNewCategorie(QWidget *sheet)
{
    auto text = [sheet](const char *name) {
        auto *edit = sheet->findChild<QLineEdit *>(QString::fromLatin1(name));
        return edit ? edit->text() : QString();
    };
    auto *description = sheet->findChild<QPlainTextEdit *>(QStringLiteral("rdvNewCategoryDescription"));
    const ServiceCategories::Built built =
        ServiceCategories::build(text("rdvNewCategoryName"), description ? description->toPlainText() : QString(),
                                 text("rdvNewCategoryCapacity"), text("rdvNewCategoryFee"), std::nullopt);
    // A refusal leaves the sheet open with its inputs intact, so the user can correct them.
    if (!built.record) {
        showSnackBar(this, built.error, SnackBar::Kind::Warning, 4000);
        return;
    }
    // The new category is added and selected before the sheet closes; after that `sheet` is no
    // longer used, and only the built record is read.
    m_state->categories.push_back(*built.record);
    m_state->categoryName = JsonText::textOf(*built.record, "nom");
    if (ModalLayer *layer = ModalLayer::of(sheet))
        layer->done();
    refresh();
    const QString shopId = CurrentSession::shopId().value_or(QString());
    // Two writes with different jobs: the cached list makes the category available to the next
    // form, and the created list protects it from being lost when a server list arrives. Without a
    // shop id the category lives in this form only.
    if (!shopId.isEmpty()) {
        if (!ServiceCategories::store(shopId, m_state->categories))
            Log::error(QStringLiteral("Erreur lors de la sauvegarde des catégories de service: ") + Preferences::instance().errorString());
        ServiceCategories::rememberCreated(shopId, *built.record);
    }
    showSnackBar(this, QStringLiteral("Catégorie créée avec succès"), SnackBar::Kind::Success, 4000);
}

// Checks the category, locks the form and asks for the connection; the rest happens in the
// callback. There the appointment is written to the box first and then handed to OfflineWrite as a
// change record together with a ready request.
void CreateRendezVousPage::saveRendezVous()
{
    CreateRendezVousPageState &s = *m_state;
    if (s.saving)
        return;
    if (!s.categoryName || s.categoryName->isEmpty()) {
        showSnackBar(this, QStringLiteral("Veuillez sélectionner une catégorie de service"), SnackBar::Kind::Error, 4000);
        return;
    }
    // Set before the asynchronous check, so a second tap during the wait returns at the top.
    s.saving = true;
    refresh();
    Preferences &prefs = Preferences::instance();
    const std::optional<QString> token = CurrentSession::token(prefs);
    const std::optional<QString> shopId = CurrentSession::shopId(prefs);
    const std::optional<QString> devicePref = CurrentSession::device(prefs);
    // A device preference that starts with "{" is kept as the whole text; any other form is
    // reduced to its id.
    const QString deviceText = devicePref && devicePref->startsWith(QLatin1Char('{')) ? *devicePref : extractDeviceId(devicePref);

    InternetHelper::instance().hasConnection(this, [this, token, shopId, deviceText](bool online) {
        CreateRendezVousPageState &s = *m_state;
        // The way out for errors found before the submit: it logs, tells the user and unlocks the
        // form, which stays open with its contents.
        auto fail = [this](const QString &error) {
            Log::error(QStringLiteral("Erreur sauvegarde rendez-vous: ") + error);
            showSnackBar(this, QStringLiteral("Erreur: ") + error, SnackBar::Kind::Error, 4000);
            m_state->saving = false;
            refresh();
        };
        // Missing values and an empty shop id are told apart only for the message; each of them
        // stops the save before anything is written.
        if (!token || !shopId)
            return fail(QStringLiteral("Exception: Token ou shopid manquant"));
        if (shopId->isEmpty())
            return fail(QStringLiteral("Exception: shopid est vide"));
        const bool creating = !s.editing;
        const QDateTime when(s.day, QTime(s.time.hour(), s.time.minute()));
        // A new appointment gets its id here, on the device, so it can be stored and queued
        // without waiting for the server. An edit keeps the id it has.
        const QString rdvId = creating ? BusinessId::nextText() : s.editing->rdvId.value_or(QString());
        const QString now = Dates::recordText(Clock::now());
        std::shared_ptr<AllRendezVous> record = creating ? std::make_shared<AllRendezVous>() : s.editing;
        const QString description = s.description->toPlainText().trimmed();
        const QString colorText = RendezVousRules::colorText(s.color);
        // Fields are set on a copy first, so that a failed write leaves the
        // edited record as it was.
        AllRendezVous fields = *record;
        fields.rdvId = rdvId;
        fields.date = Dates::recordText(when);
        fields.titre = *s.categoryName;
        fields.description = description.isEmpty() ? std::nullopt : std::optional<QString>(description);
        fields.clientId = s.clientId.isEmpty() ? std::nullopt : std::optional<QString>(s.clientId);
        // `auteur` is the signed-in user who saves, while `token` is the member the appointment is
        // with; they differ when someone books for a colleague.
        fields.auteur = *token;
        fields.token = s.memberToken && !s.memberToken->isEmpty() ? s.memberToken : std::nullopt;
        fields.shopId = *shopId;
        fields.statut = s.statut.isEmpty() ? QStringLiteral("planifie") : s.statut;
        fields.couleur = colorText;
        // An edit keeps the original creation date and takes the current time only if the record
        // has none; the modification date moves with every save.
        fields.dateCreation = creating ? now : record->dateCreation.value_or(now);
        fields.dateModification = now;
        auto box = Boxes::getRendezVous();
        if (!box.ok())
            return fail(box.errorString());
        *record = fields;
        if (creating) {
            const auto added = box.value().add(record);
            if (!added.ok())
                return fail(added.errorString());
            Log::ok(QStringLiteral("Rendez-vous ajouté localement: rdvId=") + rdvId);
        } else {
            // A record that already has a box key is overwritten under it. One without a key has
            // no place in the box yet and is added.
            const StoreStatus saved = record->key() ? box.value().put(*record->key(), record) : box.value().add(record).status();
            if (!saved.ok())
                return fail(saved.errorString());
            Log::ok(QStringLiteral("Rendez-vous modifié localement: rdvId=") + rdvId);
        }
        const QString keyp = record->key() ? record->key()->toString() : QString();
        const QString action = creating ? QStringLiteral("create") : QStringLiteral("update");
        // The row has all ten keys, with "" for what is absent, unlike the request below, which
        // leaves out an absent description, client, member or colour.
        Json row = Json::object();
        row["rdvId"] = JsonText::toStd(rdvId);
        row["date"] = JsonText::toStd(record->date.value_or(QString()));
        row["titre"] = JsonText::toStd(record->titre.value_or(QString()));
        row["description"] = JsonText::toStd(record->description.value_or(QString()));
        row["clientId"] = JsonText::toStd(record->clientId.value_or(QString()));
        row["token"] = JsonText::toStd(record->token.value_or(QString()));
        row["auteur"] = JsonText::toStd(*token);
        row["shopId"] = JsonText::toStd(*shopId);
        row["statut"] = JsonText::toStd(record->statut.value_or(QStringLiteral("planifie")));
        row["couleur"] = JsonText::toStd(record->couleur.value_or(QString()));
        RecordChange change;
        // The creation carries the appointment's id; each edit is a change of
        // its own, so that the service never takes it for the creation again.
        change.upid = creating ? rdvId : BusinessId::nextText();
        change.table = QStringLiteral("rendezvous");
        change.action = action;
        change.keyp = keyp;
        change.data = Json::array({row});
        change.auteur = *token;

        // The request is built even when offline, because OfflineWrite takes both the change and
        // the request and is told through its options whether the device is online.
        ApiRequest request = ApiRequest::multipart(QStringLiteral("createRendezVous"));
        request.version = QStringLiteral("v2");
        request.field(QStringLiteral("token"), *token)
            .field(QStringLiteral("shopid"), *shopId)
            .field(QStringLiteral("rdvId"), rdvId)
            .field(QStringLiteral("date"), record->date.value_or(QString()))
            .field(QStringLiteral("titre"), record->titre.value_or(QString()))
            .field(QStringLiteral("action"), action);
        // An absent option is left out rather than sent as an empty text.
        if (record->description)
            request.field(QStringLiteral("description"), *record->description);
        if (record->clientId)
            request.field(QStringLiteral("clientId"), *record->clientId);
        // The member goes under `userToken`, because `token` in the same request already names the
        // signed-in user.
        if (record->token)
            request.field(QStringLiteral("userToken"), *record->token);
        request.field(QStringLiteral("statut"), record->statut.value_or(QStringLiteral("planifie")));
        if (record->couleur && !record->couleur->isEmpty())
            request.field(QStringLiteral("couleur"), *record->couleur);
        // The same change that may be queued also travels inside the request, so the server
        // receives its upid with a direct send as well.
        request.field(QStringLiteral("data"), JsonText::dumpText(change.envelope()));
        if (!deviceText.isEmpty())
            request.field(QStringLiteral("device"), JsonText::dumpText(Json(JsonText::toStd(deviceText))));

        // Both branches only write to the log; what is actually done offline is decided by
        // `options.online` below.
        if (!online) {
            Log::write(QStringLiteral("📴 Mode hors ligne: ajout aux updates pour synchronisation ultérieure"));
        } else {
            Log::write(QStringLiteral("🌐 Mode en ligne: envoi au serveur"));
            const QString rule = QString(40, QChar(0x2550));
            Log::write(rule);
            Log::write(QStringLiteral("📤 REQUÊTE - createRendezVous"));
            Log::write(QStringLiteral("🌐 URL: ") + ApiClient::urlFor(request).toString());
            Log::write(QStringLiteral("📋 Méthode: POST"));
            Log::write(QStringLiteral("📦 Fields:"));
            for (const auto &[name, value] : request.fields) {
                // Neither the session's nor the member's token is logged.
                if (name == QLatin1String("token") || name == QLatin1String("userToken"))
                    continue;
                // Values are masked before they are cut, so the cut cannot split a text the mask
                // would have recognised.
                Log::write(QStringLiteral("   %1: %2").arg(name, formCut(LogMask::masked(value), 200)));
            }
            Log::write(QStringLiteral("📎 Files: Aucun fichier"));
            Log::write(rule);
        }

        OfflineWriteOptions options;
        options.online = online;
        options.logName = QStringLiteral("rendezvous");
        // An acknowledgement is asked for only when creating; it is tied to the appointment id and
        // not to the id of the change, though the two are equal for a creation.
        options.storeAcknowledgement = creating;
        options.acknowledgementInid = rdvId;
        // The navigator is looked up now, while the page is still inside it. If the page has gone
        // when the result arrives, the navigator is the place left to show the message.
        QPointer<Navigator> nav(Navigator::enclosing(this));
        QPointer<CreateRendezVousPage> self(this);
        const QString upid = change.upid;
        // The callback must not rely on the page: it holds guarded pointers and copies, and it
        // works out message and kind before asking whether the page is still shown.
        OfflineWrite::submit(change, request, nullptr, [self, nav, online, creating, upid](const OfflineWrite::Result &result) {
            if (result.reply.answered()) {
                Log::write(QStringLiteral("📥 RÉPONSE SERVEUR - createRendezVous"));
                Log::write(QStringLiteral("📊 Status Code: %1").arg(result.reply.status));
                const QString body = result.reply.text();
                Log::write(QStringLiteral("📦 Body (longueur: %1):").arg(body.size()));
                Log::write(body.isEmpty() ? QStringLiteral("   [VIDE]") : formCut(LogMask::masked(body), 500));
            }
            QString message;
            SnackBar::Kind kind = SnackBar::Kind::Warning;
            switch (result.outcome) {
            case OfflineWrite::Outcome::Sent:
                Log::ok(QStringLiteral("Requête réussie"));
                message = QStringLiteral("Rendez-vous %1 avec succès").arg(creating ? QStringLiteral("créé") : QStringLiteral("modifié"));
                kind = SnackBar::Kind::Success;
                break;
            case OfflineWrite::Outcome::Queued:
                // Queued has two causes. Offline it is the expected result; online it means the
                // send failed, so the reason is logged first: a status code if the server
                // answered, otherwise the transport error.
                if (!online) {
                    Log::ok(QStringLiteral("Update ajouté pour synchronisation: upid=") + upid);
                    message = QStringLiteral("Rendez-vous enregistré (synchronisation en attente)");
                } else {
                    if (result.reply.answered())
                        Log::error(QStringLiteral("Erreur serveur: Status Code %1").arg(result.reply.status));
                    else
                        Log::error(QStringLiteral("Erreur envoi rendez-vous: ") + result.reply.error);
                    Log::ok(QStringLiteral("Update ajouté après erreur: upid=") + upid);
                    message = QStringLiteral("Rendez-vous enregistré localement (synchronisation en attente)");
                }
                break;
            // Reported as an error, yet the form still closes through the common end below; only
            // NotKept leaves early.
            case OfflineWrite::Outcome::Lost:
                message = OfflineWrite::lostMessage();
                kind = SnackBar::Kind::Error;
                break;
            case OfflineWrite::Outcome::NotKept:
                // Taken back: the form stays, to save it again.
                if (StillShown::isShown(self.data()))
                    self->finishSave(false, OfflineWrite::notKeptMessage(), int(SnackBar::Kind::Error));
                else if (nav)
                    WhenKept::tellNotKept(nav);
                return;
            }
            // If the page is shown, it closes itself and reports. Otherwise the message goes to
            // the navigator, and if that has gone too, nothing is shown.
            if (StillShown::isShown(self.data()))
                self->finishSave(true, message, int(kind));
            else if (nav)
                showSnackBar(nav, message, kind, 4000);
        }, options);
    });
}

// Ends an attempt whose result came from OfflineWrite. `kind` is a SnackBar::Kind passed as an int
// and cast back here.
void CreateRendezVousPage::finishSave(bool close, const QString &message, int kind)
{
    // Looked up before the pop, because afterwards the page may no longer be inside a navigator.
    // The message is then shown on the navigator, which outlives the closed page.
    QPointer<Navigator> nav(Navigator::enclosing(this));
    m_state->saving = false;
    // The value true is handed over with the pop and marks the closing as a completed save.
    if (close && nav)
        nav->pop(true);
    if (nav)
        showSnackBar(nav, message, SnackBar::Kind(kind), 4000);
    else
        showSnackBar(this, message, SnackBar::Kind(kind), 4000);
}
