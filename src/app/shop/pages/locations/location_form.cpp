/*
 * Shows a stock location in a modal form, blank for a new one or prefilled for an existing one,
 * and writes the typed values back. openCreate() and openEdit() both go through open(), and
 * whether m_location is null decides the mode from then on: title, starting values and the path
 * save() takes. save() checks the name, puts or saves the record in the local store, then queues
 * the matching change. Closing the dialog, calling the caller's callback and showing the message
 * wait for WhenKept, which also gets the step that undoes an edit. refreshLook() keeps the icon
 * and status card in line with the type and the active box.
 */
#include "shop/pages/locations/location_form.h"

#include "models/boxes.h"
#include "models/business_id.h"
#include "platform/log.h"
#include "services/offline_write.h"
#include "services/sale/location_stock.h"
#include "shop/pages/locations/location_changes.h"
#include "shop/pages/locations/location_kinds.h"
#include "shop/pages/locations/location_widgets.h"
#include "ui/failure_text.h"
#include "ui/forms/when_kept.h"
#include "ui/modal_layer.h"
#include "ui/snack_bar.h"
#include "ui/style.h"
#include "ui/tint.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <optional>

namespace {

// The two-argument arg() fills both places in one pass, so a percent sign followed by a digit in
// the glyph would not be replaced by the title.
QLabel *sectionHeader(const QString &title, const QString &glyph, QWidget *parent)
{
    auto *label = new QLabel(QStringLiteral("%1  %2").arg(glyph, title), parent);
    Style::setTone(label, Style::Tone::Text);
    Style::setFont(label, 16, Style::Weight::Bold);
    return label;
}

QLineEdit *field(const QString &objectName, const QString &placeholder, const QString &value, QWidget *parent)
{
    auto *edit = new QLineEdit(value, parent);
    edit->setObjectName(objectName);
    edit->setPlaceholderText(placeholder);
    edit->setMinimumHeight(38);
    return edit;
}

QLabel *caption(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    Style::setTone(label, Style::Tone::Secondary);
    Style::setFont(label, 12);
    return label;
}

// Turns an empty field into an absent value, so "no address" is stored one way only: "" gives
// nullopt, "Dakar" gives "Dakar". The constructor does the reverse with value_or(QString()), so an
// absent value comes back unchanged from an untouched field and save() sees no difference there.
std::optional<QString> optionalText(const QString &text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

} // namespace

ModalDialog *LocationForm::openCreate(QWidget *context, std::function<void()> saved)
{
    return open(context, nullptr, std::move(saved));
}

ModalDialog *LocationForm::openEdit(QWidget *context, std::shared_ptr<Location> location, std::function<void()> saved)
{
    return open(context, std::move(location), std::move(saved));
}

// A null location means create mode. The callback is set before the dialog opens, so it is in
// place for the first click on save.
ModalDialog *LocationForm::open(QWidget *context, std::shared_ptr<Location> location, std::function<void()> saved)
{
    auto *form = new LocationForm(std::move(location));
    form->m_saved = std::move(saved);
    return ModalDialog::open(context, form);
}

// Builds the whole form from m_location, which may be null. Absent values of an existing location
// show as empty fields. The coloured header and the button row sit outside the scroll area, so
// they stay in view while the fields scroll.
LocationForm::LocationForm(std::shared_ptr<Location> location, QWidget *parent)
    : QWidget(parent), m_location(std::move(location))
{
    const bool edit = m_location != nullptr;
    setObjectName(QStringLiteral("locationForm"));
    setMinimumWidth(500);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *header = new TintFrame(this);
    header->setRadius(0);
    header->setBrandFill();
    header->setFixedHeight(56);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(18, 6, 10, 6);
    auto *title = new QLabel(edit ? QStringLiteral("Modifier l'emplacement") : QStringLiteral("Nouvel emplacement"), header);
    title->setObjectName(QStringLiteral("locationFormTitle"));
    Style::setTone(title, Style::Tone::OnPrimary);
    Style::setFont(title, 19, Style::Weight::Bold);
    headerRow->addWidget(title, 1);
    auto *close = LocationWidgets::appBarAction(LocationKinds::Glyph::close(), QStringLiteral("Fermer"),
                                                QStringLiteral("closeButton"), header);
    // ModalLayer::of() is tested because a form placed outside a modal layer has nothing to close.
    // done() is called without true here, unlike after a save, and the typed values are dropped.
    connect(close, &QPushButton::clicked, this, [this] {
        if (ModalLayer *layer = ModalLayer::of(this))
            layer->done();
    });
    headerRow->addWidget(close);
    outer->addWidget(header);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *body = new QWidget(scroll);
    auto *v = new QVBoxLayout(body);
    v->setContentsMargins(20, 16, 20, 16);
    v->setSpacing(8);

    // Gives the reference below something to bind to in create mode, so every field can read from
    // l without asking for the mode again. It has to stay in scope as long as l is used.
    const Location empty;
    const Location &l = edit ? *m_location : empty;
    v->addWidget(sectionHeader(QStringLiteral("Informations principales"), LocationKinds::Glyph::inventory(), body));
    v->addWidget(caption(QStringLiteral("Nom *"), body));
    m_name = field(QStringLiteral("nameField"), QStringLiteral("Ex: Entrepôt Principal"), l.name.value_or(QString()), body);
    v->addWidget(m_name);
    v->addWidget(caption(QStringLiteral("Type *"), body));
    auto *typeRow = new QHBoxLayout;
    m_typeIcon = new QLabel(body);
    typeRow->addWidget(m_typeIcon);
    m_type = new QComboBox(body);
    m_type->setObjectName(QStringLiteral("typeCombo"));
    m_type->setMinimumHeight(38);
    // The visible text joins icon and label, while the item's data holds the type's stored value.
    // refreshLook() and save() read only the data, so labels can change without touching what is
    // stored.
    for (const LocationKinds::Kind &kind : LocationKinds::all())
        m_type->addItem(QStringLiteral("%1  %2").arg(kind.icon, kind.label), LocationTypeExtension::value(kind.type));
    // The stored text goes through the enum and back, so that findData() searches for the same
    // spelling the loop above put into the items. An absent type is parsed as an empty string; a
    // new location starts as ENTREPOT.
    const LocationType type = edit ? LocationTypeExtension::fromString(l.type.value_or(QString())) : LocationType::ENTREPOT;
    m_type->setCurrentIndex(m_type->findData(LocationTypeExtension::value(type)));
    typeRow->addWidget(m_type, 1);
    v->addLayout(typeRow);

    v->addSpacing(8);
    v->addWidget(sectionHeader(QStringLiteral("Localisation"), LocationKinds::Glyph::pin(), body));
    v->addWidget(caption(QStringLiteral("Adresse"), body));
    m_address = field(QStringLiteral("addressField"), QStringLiteral("Ex: 123 Rue de la Paix, Dakar"), l.address.value_or(QString()), body);
    v->addWidget(m_address);
    v->addWidget(caption(QStringLiteral("Description"), body));
    m_description = new QPlainTextEdit(l.description.value_or(QString()), body);
    m_description->setObjectName(QStringLiteral("descriptionField"));
    m_description->setPlaceholderText(QStringLiteral("Informations supplémentaires..."));
    m_description->setFixedHeight(70);
    v->addWidget(m_description);

    v->addSpacing(8);
    v->addWidget(sectionHeader(QStringLiteral("Contact"), QStringLiteral("☎"), body));
    v->addWidget(caption(QStringLiteral("Responsable"), body));
    m_manager = field(QStringLiteral("managerField"), QStringLiteral("Nom du responsable"), l.managerName.value_or(QString()), body);
    v->addWidget(m_manager);
    v->addWidget(caption(QStringLiteral("Téléphone"), body));
    m_phone = field(QStringLiteral("phoneField"), QStringLiteral("+221 XX XXX XX XX"), l.phone.value_or(QString()), body);
    // Only a hint to input methods such as an on-screen keyboard; save() takes the text as it
    // stands and does not check its format. The same holds for the email field.
    m_phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    v->addWidget(m_phone);
    v->addWidget(caption(QStringLiteral("Email"), body));
    m_email = field(QStringLiteral("emailField"), QStringLiteral("emplacement@exemple.sn"), l.email.value_or(QString()), body);
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    v->addWidget(m_email);

    v->addSpacing(8);
    v->addWidget(sectionHeader(QStringLiteral("Statut"), LocationKinds::Glyph::check(), body));
    auto *status = new QFrame(body);
    status->setObjectName(QStringLiteral("statusCard"));
    m_statusCard = status;
    auto *statusRow = new QVBoxLayout(status);
    m_active = new QCheckBox(QStringLiteral("Emplacement actif"), status);
    m_active->setObjectName(QStringLiteral("activeSwitch"));
    // A new location starts active. An existing one with no stored flag shows as inactive, and
    // saving it then writes an explicit false, which counts as a change against the absent value.
    m_active->setChecked(edit ? l.isActive.value_or(false) : true);
    statusRow->addWidget(m_active);
    m_activeSubtitle = caption(QString(), status);
    m_activeSubtitle->setObjectName(QStringLiteral("activeSubtitle"));
    statusRow->addWidget(m_activeSubtitle);
    v->addWidget(status);
    // Takes up the spare height, so the fields stay together at the top when the scroll area is
    // taller than they are.
    v->addStretch(1);
    scroll->setWidget(body);
    scroll->setMinimumHeight(360);
    outer->addWidget(scroll, 1);

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(20, 10, 20, 16);
    auto *cancel = LocationWidgets::outlinedButton(QStringLiteral("Annuler"), QStringLiteral("cancelButton"), this);
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (ModalLayer *layer = ModalLayer::of(this))
            layer->done();
    });
    auto *saveButton = LocationWidgets::primaryButton(QStringLiteral("✓  Enregistrer"), QStringLiteral("saveButton"), this);
    connect(saveButton, &QPushButton::clicked, this, [this] { save(); });
    footer->addWidget(cancel, 1);
    footer->addWidget(saveButton, 2);
    outer->addLayout(footer);

    // Connected after the starting values are set, so filling the form does not call refreshLook()
    // before the icon, subtitle and status card it touches exist. The direct call below then draws
    // the first state.
    connect(m_type, &QComboBox::currentIndexChanged, this, [this] { refreshLook(); });
    connect(m_active, &QCheckBox::toggled, this, [this] { refreshLook(); });
    refreshLook();
}

// Redraws what depends on the type and the active box, reading both from the widgets and not from
// the record, so the form shows unsaved choices. It needs the type combo, icon, checkbox, subtitle
// and status card to be built already.
void LocationForm::refreshLook()
{
    const LocationKinds::Kind &kind = LocationKinds::ofText(m_type->currentData().toString());
    m_typeIcon->setText(kind.icon);
    m_typeIcon->setFixedSize(38, 38);
    m_typeIcon->setAlignment(Qt::AlignCenter);
    Style::setTint(m_typeIcon, kind.colour, 0.15, 10);
    Style::setFont(m_typeIcon, 18);
    const bool on = m_active->isChecked();
    m_activeSubtitle->setText(on ? QStringLiteral("Cet emplacement est disponible") : QStringLiteral("Cet emplacement est désactivé"));
    // Green while the location is on, the quiet panel while it is off.
    m_statusCard->setProperty("active", on);
    Style::setSurface(m_statusCard, on ? Style::Surface::Income : Style::Surface::Subtle);
}

// Returns false, with the form still open, when the name is empty or the store refuses the write.
// True means the store took the record; whether the change was queued, and how WhenKept ends, is
// not part of the result.
bool LocationForm::save()
{
    const QString name = m_name->text();
    if (name.isEmpty()) {
        SnackBars::error(this, QStringLiteral("Le nom est obligatoire"));
        return false;
    }
    // Read once, so a new location gets the same createdAt and updatedAt.
    const QString now = LocationStock::nowIso();
    const bool edit = m_location != nullptr;
    const QString typeValue = m_type->currentData().toString();
    // Shared by both paths, so creating and editing fill the same fields. A field added here also
    // belongs in the comparison below, or an edit of that field alone would be stored but not
    // queued.
    auto apply = [&](Location &l) {
        l.name = name;
        l.type = typeValue;
        l.address = optionalText(m_address->text());
        l.description = optionalText(m_description->toPlainText());
        l.managerName = optionalText(m_manager->text());
        l.phone = optionalText(m_phone->text());
        l.email = optionalText(m_email->text());
        l.isActive = m_active->isChecked();
        l.updatedAt = now;
    };

    bool queueChange = true;
    std::shared_ptr<Location> record = m_location;
    std::optional<Location> before; // what an edited location held
    if (!edit) {
        // The new record stays in a local pointer and m_location stays null, so after a refused
        // put the next click tries again as a creation, with a new id.
        record = std::make_shared<Location>();
        record->locationId = BusinessId::nextText();
        record->createdAt = now;
        apply(*record);
        auto box = Boxes::getLocations();
        // The id set above is also the store key. A box that could not be opened passes on its own
        // status, so both failures are reported in the same place.
        const StoreStatus put = box.ok() ? box.value().put(StoreKey(*record->locationId), record) : box.status();
        if (!put.ok()) {
            Log::write(QStringLiteral("❌ Erreur lors de la création de l'emplacement: ") + put.errorString());
            SnackBars::error(this, QStringLiteral("Erreur: ") + FailureText::forUser(put.errorString()));
            return false;
        }
    } else {
        // Copied by value before apply() overwrites the shared object. The copy serves twice: to
        // find out whether something changed, and to put the old values back if the write is not
        // kept.
        before = *record;
        apply(*record);
        // updatedAt is left out on purpose of the comparison, since apply() always renews it.
        // Saving an untouched form therefore stores the record again but queues nothing, while
        // changing only the phone queues an update.
        queueChange = before->name != record->name || before->type != record->type || before->address != record->address
            || before->description != record->description || before->managerName != record->managerName
            || before->phone != record->phone || before->email != record->email || before->isActive != record->isActive;
        // save() is called only for a record that belongs to a box; otherwise a default status
        // takes its place and the edit lives in the object and the queued change.
        const StoreStatus saved = record->isInBox() ? record->save() : StoreStatus();
        if (!saved.ok()) {
            Log::write(QStringLiteral("❌ Erreur lors de la modification de l'emplacement: ") + saved.errorString());
            SnackBars::error(this, QStringLiteral("Erreur: ") + FailureText::forUser(saved.errorString()));
            return false;
        }
    }
    // With nothing to queue, kept is true, so an unchanged edit still ends with the success
    // message. The row is built after apply(), so it carries the new values.
    const bool kept = !queueChange
                      || LocationChanges::queue(QStringLiteral("location"), edit ? QStringLiteral("update") : QStringLiteral("create"),
                                                record->locationId.value_or(QString()), LocationChanges::locationRow(*record));

    // The form closes once the location and its change are on the disk;
    // refused there, it stays as typed, and an edited location shows what it
    // held.
    QPointer<LocationForm> self(this);
    // The first function runs when the writes are kept, the second when they are not.
    WhenKept::then(
        this,
        [self, kept, edit] {
        // The layer's parent and the callback are copied out first, because closing the layer may
        // take the form with it. The parent is held in a QPointer since the callback could destroy
        // it, and the message is then skipped.
        QPointer<QWidget> host = ModalLayer::of(self) ? ModalLayer::of(self)->parentWidget() : nullptr;
        std::function<void()> saved = self->m_saved;
        if (ModalLayer *layer = ModalLayer::of(self))
            layer->done(true);
        // Runs after the layer is told to close and before the message, so the caller can refresh
        // its page first.
        if (saved)
            saved();
        if (host && !kept)
            SnackBars::error(host, OfflineWrite::lostMessage());
        else if (host)
            SnackBars::success(host,
                               edit ? QStringLiteral("Emplacement modifié avec succès")
                                    : QStringLiteral("Emplacement créé avec succès"));
        },
        [record, before] {
        // Empty for a creation, which has no earlier values. For an edit the old values are
        // written into the same object, so everyone sharing the pointer sees them again.
        if (before)
            *record = *before;
    });
    return true;
}
