/*
 * Takes a stock purchase for one product through a form sheet and hands it over to be recorded.
 * Addeur holds the form; its supplier section shows one of three states: a list of known
 * suppliers, a contact picked from the directory, or fields for a new supplier. AddContact is a
 * second sheet opened from that section, and it answers through its modal layer with either the
 * text "create" or a name and phone pair, which applyChooserResult turns into the next state. On
 * submit, create() validates, packs the form with purchase() and passes it to
 * AddeurRecording::addStock, whose callback decides whether the form stays open for another try or
 * closes.
 */
#include "product/addeur/addeur.h"

#include "core/dates/clock.h"
#include "core/dates/dates.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "platform/log.h"
#include "product/addeur/addeur_recording.h"
#include "ui/app_theme.h"
#include "ui/contacts/contacts.h"
#include "ui/counter/vente_widgets.h"
#include "ui/date_picker.h"
#include "ui/forms/when_kept.h"
#include "ui/masked_line_edit.h"
#include "ui/modal_layer.h"
#include "ui/painted.h"
#include "ui/snack_bar.h"
#include "ui/style.h"
#include "ui/tint.h"
#include "ui/wheel_date_picker.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <tuple>

namespace {

// The small grey bar at the top of a sheet.
QWidget *addeurHandle(QWidget *parent)
{
    auto *handle = new TintFrame(parent);
    handle->setFixedSize(40, 4);
    handle->setFill(ColorRole::HintText);
    handle->setRadius(2);
    return handle;
}

// A labelled, outlined field with its error text under it.
QWidget *addeurField(QWidget *parent, const QString &name, const QString &icon, const QString &label,
                     const QString &hint, QLineEdit *edit, QLabel **error)
{
    // The caller creates the edit and keeps the pointer; this box only adopts it as a child. That
    // lets the supplier fields be put into a fresh box each time their section is rebuilt.
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    auto *title = new QLabel(icon + QStringLiteral("  ") + label, box);
    Style::setTone(title, Style::Tone::Secondary);
    Style::setFont(title, 12);
    column->addWidget(title);
    edit->setParent(box);
    edit->setObjectName(name);
    edit->setPlaceholderText(hint);
    edit->setMinimumHeight(46);
    Style::setFont(edit, 14);
    column->addWidget(edit);
    auto *err = new QLabel(box);
    // The error label's name is derived from the field's: "addeurQuantField" gives
    // "addeurQuantFieldError".
    err->setObjectName(name + QStringLiteral("Error"));
    Style::setTone(err, Style::Tone::Error);
    Style::setFont(err, 12);
    err->hide();
    column->addWidget(err);
    // Fields that validate() does not check, such as the two prices, pass nullptr here and their
    // error label simply stays hidden.
    if (error)
        *error = err;
    return box;
}

void addeurShowError(QLineEdit *edit, QLabel *label, const QString &text)
{
    // An empty text clears a previous error, hiding the label and resetting the field's look, so
    // validate() can call this on every pass without first checking whether an error was showing.
    label->setText(text);
    label->setVisible(!text.isEmpty());
    Style::setFieldError(edit, !text.isEmpty());
}

// A tile that runs `onTap` when clicked.
class AddeurTapTile : public QFrame
{
public:
    AddeurTapTile(std::function<void()> onTap, QWidget *parent) : QFrame(parent), m_onTap(std::move(onTap))
    {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Only a left release inside the tile counts, so a press can be abandoned by dragging off
        // the tile before letting go.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
            m_onTap();
    }

private:
    std::function<void()> m_onTap;
};

} // namespace

// ---- AddContact ---------------------------------------------------------------

AddContact::AddContact(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("AddContact"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 10, 20, 24);
    column->setSpacing(14);
    column->addWidget(addeurHandle(this), 0, Qt::AlignHCenter);
    auto *title = Style::label(QStringLiteral("⊕  Ajouter un fournisseur"), Style::Tone::Accent, 18, Style::Weight::Bold, this);
    column->addWidget(title);
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    // Both tiles come from the same recipe and differ in colours, texts and action. Each is added
    // to the row with stretch 1, so they share the width equally.
    auto makeTile = [this](const QString &name, const QString &icon, const QString &label, const QString &line,
                           bool gradient, std::function<void()> onTap) {
        auto *tile = new AddeurTapTile(std::move(onTap), this);
        tile->setObjectName(name);
        tile->setMinimumHeight(120);
        Style::setSurface(tile, gradient ? Style::Surface::Brand : Style::Surface::Tinted);
        Style::setCorners(tile, 16);
        const Style::Tone tone = gradient ? Style::Tone::OnPrimary : Style::Tone::Accent;
        auto *c = new QVBoxLayout(tile);
        c->setAlignment(Qt::AlignCenter);
        for (const auto &[text, size, weight] : {std::tuple{icon, 30, Style::Weight::Normal},
                                                 std::tuple{label, 15, Style::Weight::Bold},
                                                 std::tuple{line, 12, Style::Weight::Normal}}) {
            auto *l = Style::label(text, tone, size, weight, tile);
            l->setAlignment(Qt::AlignCenter);
            c->addWidget(l);
        }
        return tile;
    };
    row->addWidget(makeTile(QStringLiteral("addContactRepertoire"), QStringLiteral("☎"), QStringLiteral("Répertoire"),
                            QStringLiteral("Choisir depuis la liste"), false, [this] { openRepertoire(); }), 1);
    row->addWidget(makeTile(QStringLiteral("addContactNouveau"), QStringLiteral("⊕"), QStringLiteral("Nouveau"),
                            QStringLiteral("Créer un nouveau"), true, [this] {
                                // The plain text "create" is the agreed answer for a new supplier;
                                // applyChooserResult compares against this exact word, so both
                                // places must change together.
                                if (ModalLayer *layer = ModalLayer::of(this))
                                    layer->done(QStringLiteral("create"));
                            }), 1);
    column->addLayout(row);
}

void AddContact::openRepertoire()
{
    // The directory answers later, through a callback, and this chooser may have been closed by
    // then; the QPointer turns null in that case and the answer is dropped.
    QPointer<AddContact> self = this;
    Contacts::open(this, [self](const std::optional<ContactPick> &pick) {
        if (!self || !pick)
            return; // closed without a contact: the chooser stays
        // The list order is name first, phone second. The supplier card reads entries 0 and 1 in
        // that order.
        if (ModalLayer *layer = ModalLayer::of(self))
            layer->done(QStringList{pick->name, pick->phone});
    });
}

// ---- Addeur --------------------------------------------------------------------

Addeur::Addeur(const AllProduct &product, QWidget *parent)
    : QWidget(parent), m_product(product), m_purchaseDate(Clock::now())
{
    setObjectName(QStringLiteral("Addeur"));
    // Milliseconds of this moment, from the one generator: two sheets opened
    // within the same millisecond still get two ids.
    m_entryId = BusinessId::next();
    // The product's expiry, year first or day first.
    const QString expiry = product.expiration.value_or(QString()).trimmed();
    if (!expiry.isEmpty()) {
        // The date is kept twice: m_expiryDate is what the tile shows and what the picker starts
        // from, m_expiration is the ISO text that goes into the purchase. An expiry read as 5
        // March 2026 is shown as "05/03/2026" and sent as "2026-03-05". Whatever sets one must set
        // the other.
        if (const auto when = Dates::read(expiry)) {
            m_expiryDate = when->date();
            m_expiration = when->date().toString(Qt::ISODate);
        } else {
            // A date that cannot be read does not stop the form from opening; it is logged and the
            // tile offers to select a date, as for a product without expiry.
            Log::write(QStringLiteral("Erreur parsing date expiration: date illisible \"%1\"").arg(expiry));
        }
    }
    // Comes last because build() fills the tiles from the purchase date and expiry set above.
    build();
}

QWidget *Addeur::tile(const QString &name, const QString &icon, const QString &label, QLabel **value)
{
    // The tile does nothing on a click by itself. The caller must install the event filter on it,
    // and eventFilter() recognises it by the name given here, so a renamed tile stops responding
    // until that comparison is changed too. It starts as a child of the form and moves to the body
    // when added to the body's column.
    auto *t = new QFrame(this);
    t->setObjectName(name);
    t->setCursor(Qt::PointingHandCursor);
    Style::setSurface(t, Style::Surface::Subtle);
    t->setMinimumHeight(54);
    auto *row = new QHBoxLayout(t);
    row->setContentsMargins(14, 6, 14, 6);
    auto *i = Style::label(icon, Style::Tone::Accent, 18, Style::Weight::Normal, t);
    row->addWidget(i);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto *l = Style::label(label, Style::Tone::Secondary, 12, Style::Weight::Normal, t);
    texts->addWidget(l);
    *value = new QLabel(t);
    (*value)->setObjectName(name + QStringLiteral("Value"));
    Style::setFont(*value, 15);
    texts->addWidget(*value);
    row->addLayout(texts, 1);
    auto *chevron = Style::label(QStringLiteral("›"), Style::Tone::Secondary, 20, Style::Weight::Normal, t);
    row->addWidget(chevron);
    return t;
}

void Addeur::build()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    Style::setSurface(scroll, Style::Surface::Transparent);
    auto *body = new QWidget(scroll);
    body->setObjectName(QStringLiteral("addeurBody"));
    // Kept so that sizeHint() can ask the content for its height rather than the scroll area
    // around it.
    m_body = body;
    Style::setSurface(body, Style::Surface::Transparent);
    scroll->setWidget(body);
    outer->addWidget(scroll);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(20, 10, 20, 20);
    column->setSpacing(12);

    column->addWidget(addeurHandle(body), 0, Qt::AlignHCenter);
    auto *title = Style::label(QStringLiteral("⊕  Ajouter du stock"), Style::Tone::Accent, 19, Style::Weight::Bold, body);
    title->setObjectName(QStringLiteral("addeurTitle"));
    column->addWidget(title);
    auto *banner = new QLabel(QStringLiteral("₣  Prix actuel: ") + m_money(m_product.prix.value_or(QString()))
                                  + QStringLiteral(" XOF"),
                              body);
    banner->setObjectName(QStringLiteral("addeurPriceBanner"));
    Style::setSurface(banner, Style::Surface::Tinted);
    Style::setTone(banner, Style::Tone::Accent);
    Style::setFont(banner, 14, Style::Weight::Bold);
    banner->setContentsMargins(14, 10, 14, 10);
    column->addWidget(banner);

    QWidget *date = tile(QStringLiteral("addeurDateTile"), QStringLiteral("▦"), QStringLiteral("Date"), &m_dateValue);
    date->installEventFilter(this);
    column->addWidget(date);

    auto *pair = new QHBoxLayout;
    pair->setSpacing(12);
    // Created without a parent on purpose: addeurField puts it in its box, which then owns it.
    m_quant = new QLineEdit;
    m_quant->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    pair->addWidget(addeurField(body, QStringLiteral("addeurQuantField"), QStringLiteral("▣"), QStringLiteral("Quantité"),
                                QStringLiteral("Quantité"), m_quant, &m_quantError), 1);
    m_prix = new QLineEdit;
    m_prix->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    pair->addWidget(addeurField(body, QStringLiteral("addeurPrixField"), QStringLiteral("⊞"),
                                QStringLiteral("Prix d'achat (XOF) - optionnel"), QStringLiteral("Prix d'achat (optionnel)"),
                                m_prix, nullptr), 1);
    column->addLayout(pair);
    m_prixVente = new QLineEdit;
    m_prixVente->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    column->addWidget(addeurField(body, QStringLiteral("addeurPrixVenteField"), QStringLiteral("₣"),
                                  QStringLiteral("Prix de vente (XOF)"), QStringLiteral("Prix de vente (optionnel)"),
                                  m_prixVente, nullptr));

    m_supplierSection = new QWidget(body);
    m_supplierSection->setObjectName(QStringLiteral("addeurSupplierSection"));
    m_supplierLayout = new QVBoxLayout(m_supplierSection);
    m_supplierLayout->setContentsMargins(0, 0, 0, 0);
    m_supplierLayout->setSpacing(8);
    column->addWidget(m_supplierSection);
    // The new supplier's fields keep what was typed while the section changes state.
    m_provi = new QLineEdit;
    // The limit of 12 characters matches the length phoneError() demands, separators included.
    // Changing the mask's layout means changing both.
    m_phone = new MaskedLineEdit(QString::fromLatin1(phoneMask));
    m_phone->setMaxLength(12);
    m_phone->setInputMethodHints(Qt::ImhDigitsOnly);

    QWidget *expiry = tile(QStringLiteral("addeurExpiryTile"), QStringLiteral("▦"),
                           QStringLiteral("Date d'expiration (optionnel)"), &m_expiryValue);
    expiry->installEventFilter(this);
    column->addWidget(expiry);

    m_error = new QLabel(body);
    m_error->setObjectName(QStringLiteral("addeurError"));
    m_error->setWordWrap(true);
    Style::setSurface(m_error, Style::Surface::Expense);
    Style::setTone(m_error, Style::Tone::Error);
    m_error->setContentsMargins(12, 8, 12, 8);
    m_error->hide();
    column->addWidget(m_error);

    m_createButton = new QPushButton(QStringLiteral("+  Créer"), body);
    m_createButton->setObjectName(QStringLiteral("addeurCreateButton"));
    m_createButton->setFixedHeight(50);
    m_createButton->setCursor(Qt::PointingHandCursor);
    Style::setButton(m_createButton, Style::Button::Brand);
    Style::setFont(m_createButton, 16, Style::Weight::Bold);
    // The ring sits in a layout inside the button, centred where the caption is; refreshTexts()
    // shows one and blanks the other.
    auto *ringRow = new QHBoxLayout(m_createButton);
    m_createRing = new Spinner(22, 2.5, AppTheme::color(ColorRole::OnPrimary), m_createButton);
    m_createRing->setObjectName(QStringLiteral("addeurSavingRing"));
    m_createRing->hide();
    ringRow->addWidget(m_createRing, 0, Qt::AlignCenter);
    connect(m_createButton, &QPushButton::clicked, this, &Addeur::create);
    column->addWidget(m_createButton);
    column->addStretch(1);

    // These two calls need the widgets made above: the first places m_provi and m_phone in the
    // section or detaches them, the second writes to both date tiles, the ring and the button
    // without null checks.
    rebuildSupplierSection();
    refreshTexts();
}

QSize Addeur::sizeHint() const
{
    // A scroll area's own hint does not follow its full content, so the sheet's size is taken from
    // the body, at least 480 wide and with 24 added to the height. A body asking for 430 by 610
    // gives 480 by 634; before the body exists the result is 480 by 624.
    const QSize body = m_body ? m_body->sizeHint() : QSize(480, 600);
    return QSize(std::max(480, body.width()), body.height() + 24);
}

bool Addeur::eventFilter(QObject *watched, QEvent *event)
{
    // The labels inside a tile let mouse events through to their parent, so a filter on the tile
    // itself is enough to catch a click on its text.
    if (event->type() == QEvent::MouseButtonRelease) {
        const QString name = watched->objectName();
        if (name == QLatin1String("addeurDateTile"))
            showPurchaseDateSheet();
        else if (name == QLatin1String("addeurExpiryTile"))
            selectExpirationDate();
    }
    // The release is not consumed, so the tile still handles it normally after the sheet or picker
    // has been requested.
    return QWidget::eventFilter(watched, event);
}

void Addeur::refreshTexts()
{
    // Brings the tiles and the button in line with the fields, so it must run after a change to
    // the purchase date, the expiry or m_saving.
    m_dateValue->setText(m_purchaseDate.toString(QStringLiteral("dd-MM-yyyy ")));
    Style::setTone(m_dateValue, Style::Tone::Text);
    if (m_expiryDate) {
        m_expiryValue->setText(m_expiryDate->toString(QStringLiteral("dd/MM/yyyy")));
        Style::setTone(m_expiryValue, Style::Tone::Text);
    } else {
        m_expiryValue->setText(QStringLiteral("Sélectionner une date"));
        Style::setTone(m_expiryValue, Style::Tone::Secondary);
    }
    // The button stays enabled while saving; it is the m_saving test at the top of create() that
    // ignores further clicks.
    m_createRing->setVisible(m_saving);
    m_createButton->setText(m_saving ? QString() : QStringLiteral("+  Créer"));
}

void Addeur::setPurchaseDate(const QDateTime &date)
{
    m_purchaseDate = date;
    refreshTexts();
}

void Addeur::rebuildSupplierSection()
{
    // Filling returns early in two of its three states, so the size update lives out here where it
    // runs whichever state was built.
    fillSupplierSection();
    // The sheet holding the form grows or shrinks with the section.
    updateGeometry();
}

void Addeur::fillSupplierSection()
{
    // Everything but the kept new supplier fields is made again.
    m_provi->setParent(nullptr);
    // The two kept fields must leave their old boxes before the loop below schedules those boxes
    // for deletion, since a deleted box takes its children with it, along with the text typed so
    // far.
    m_phone->setParent(nullptr);
    // The rebuild is often started by a button inside the section, such as the cross or
    // "Répertoire", which is still delivering its click. deleteLater() lets that click finish
    // before the button goes; deleting at once would destroy it under its own signal. The layout
    // item is a separate object and is deleted right here.
    while (QLayoutItem *item = m_supplierLayout->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    // The error labels go away with their boxes. validate() uses them only while m_newSupplier is
    // set, and that state makes new ones just below.
    m_proviError = nullptr;
    m_phoneError = nullptr;

    // The order of the tests ranks the states: new supplier first, then picked contact, then the
    // list of known suppliers.
    if (m_newSupplier) {
        m_supplierLayout->addWidget(addeurField(m_supplierSection, QStringLiteral("addeurProviField"), QStringLiteral("⌂"),
                                                QStringLiteral("Fournisseur"), QString(), m_provi, &m_proviError));
        auto *row = new QHBoxLayout;
        row->addWidget(addeurField(m_supplierSection, QStringLiteral("addeurPhoneField"), QStringLiteral("☎"),
                                   QStringLiteral("Téléphone Fournisseur"), QStringLiteral("(+221) 7X XXX XX XX"), m_phone,
                                   &m_phoneError), 1);
        auto *repertoire = new QPushButton(QStringLiteral("☎ Répertoire"), m_supplierSection);
        repertoire->setObjectName(QStringLiteral("addeurRepertoireButton"));
        Style::setButton(repertoire, Style::Button::Outlined);
        connect(repertoire, &QPushButton::clicked, this, [this] {
            // No picked contact is left at this point, because choosing "create" cleared it, so
            // the rebuild lands on the supplier list. The typed name and phone stay in their
            // fields in case the user comes back.
            m_newSupplier = false;
            rebuildSupplierSection();
        });
        row->addWidget(repertoire, 0, Qt::AlignBottom);
        auto *holder = new QWidget(m_supplierSection);
        holder->setLayout(row);
        row->setContentsMargins(0, 0, 0, 0);
        m_supplierLayout->addWidget(holder);
        return;
    }

    if (m_pickedContact) {
        auto *card = new QFrame(m_supplierSection);
        card->setObjectName(QStringLiteral("addeurPickedContact"));
        Style::setSurface(card, Style::Surface::Income);
        auto *row = new QHBoxLayout(card);
        row->setContentsMargins(14, 10, 10, 10);
        auto *icon = Style::label(QStringLiteral("☺"), Style::Tone::Income, 22, Style::Weight::Normal, card);
        row->addWidget(icon);
        auto *texts = new QVBoxLayout;
        auto *name = new QLabel(m_pickedContact->value(0), card);
        name->setObjectName(QStringLiteral("addeurPickedName"));
        Style::setTone(name, Style::Tone::Text);
        Style::setFont(name, 14, Style::Weight::Bold);
        texts->addWidget(name);
        // The list needs only a name to be shown; value(0) gives an empty text rather than failing
        // if even that is absent.
        if (m_pickedContact->size() > 1) {
            auto *phone = new QLabel(m_pickedContact->value(1), card);
            phone->setObjectName(QStringLiteral("addeurPickedPhone"));
            Style::setTone(phone, Style::Tone::Secondary);
            texts->addWidget(phone);
        }
        row->addLayout(texts, 1);
        auto *close = new QPushButton(QStringLiteral("✕"), card);
        close->setObjectName(QStringLiteral("addeurPickedContactClose"));
        close->setFixedSize(32, 32);
        Style::setButton(close, Style::Button::Danger);
        // A filled button's padding would leave no room for the cross.
        Style::setShape(close, 8, 0, 0);
        connect(close, &QPushButton::clicked, this, [this] {
            m_pickedContact.reset();
            rebuildSupplierSection();
        });
        row->addWidget(close);
        m_supplierLayout->addWidget(card);
        return;
    }

    auto *holder = new QWidget(m_supplierSection);
    auto *row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto *combo = new QComboBox(holder);
    combo->setObjectName(QStringLiteral("addeurProviderCombo"));
    combo->setMinimumHeight(50);
    Style::setFont(combo, 14);
    // The first row carries an empty id, which the handler below reads as no supplier chosen.
    combo->addItem(QStringLiteral("Aucun / Non spécifié (optionnel)"), QString());
    // The suppliers are read again on each rebuild. Only users with role "2" are offered, and if
    // the box cannot be read the list holds just the "none" row.
    if (auto users = Boxes::getUsers(); users.ok())
        for (const auto &u : users.value().values())
            if (u && u->role == QStringLiteral("2"))
                combo->addItem(QStringLiteral("⌂  ") + u->nom.value_or(QString()).toUpper(), u->uid.value_or(QString()));
    // The earlier choice is restored before the signal is connected, so setting the index here
    // does not run the handler and rewrite m_selectedSupplierId. An id that is not in the list
    // shows the first row.
    const int current = combo->findData(m_selectedSupplierId.value_or(QString()));
    combo->setCurrentIndex(current < 0 ? 0 : current);
    connect(combo, &QComboBox::currentIndexChanged, this, [this, combo](int index) {
        const QString value = combo->itemData(index).toString();
        if (value.isEmpty())
            m_selectedSupplierId.reset();
        else
            m_selectedSupplierId = value;
    });
    row->addWidget(combo, 1);
    auto *add = new QPushButton(QStringLiteral("⊕"), holder);
    add->setObjectName(QStringLiteral("addeurAddProviderButton"));
    add->setFixedSize(50, 50);
    add->setToolTip(QStringLiteral("Ajouter un fournisseur"));
    Style::setButton(add, Style::Button::Outlined);
    Style::setFont(add, 22);
    connect(add, &QPushButton::clicked, this, [this] {
        auto *chooser = new AddContact;
        BottomSheet *layer = BottomSheet::open(this, chooser, true, false);
        if (!layer)
            return;
        QPointer<Addeur> self = this;
        // The result arrives when the chooser's layer finishes. An invalid value means it closed
        // without an answer, and the section is left as it was.
        connect(layer, &ModalLayer::finished, this, [self](const QVariant &result) {
            if (self && result.isValid())
                self->applyChooserResult(result);
        });
    });
    row->addWidget(add);
    m_supplierLayout->addWidget(holder);
}

void Addeur::applyChooserResult(const QVariant &result)
{
    if (!result.isValid())
        return;
    // The type is tested along with the text because a QVariant holding a one-entry string list
    // also converts to a plain string; only a real string counts as the "create" answer.
    if (result.toString() == QLatin1String("create") && result.typeId() == QMetaType::QString) {
        m_pickedContact.reset();
        m_newSupplier = true;
    } else {
        // The other kind of answer is the name and phone list. An id chosen earlier in the
        // supplier list is not cleared by either branch.
        m_pickedContact = result.toStringList();
        m_newSupplier = false;
    }
    rebuildSupplierSection();
}

void Addeur::showPurchaseDateSheet()
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("addeurDateSheet"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 16, 20, 16);
    auto *picker = new WheelDatePicker(m_purchaseDate.date(), Clock::today().year(), content);
    column->addWidget(picker);
    auto *ok = new QPushButton(QStringLiteral("Valider"), content);
    ok->setObjectName(QStringLiteral("addeurDateValidate"));
    ok->setMinimumHeight(46);
    Style::setButton(ok, Style::Button::Outlined);
    Style::setFont(ok, 16, Style::Weight::Bold);
    column->addWidget(ok);
    BottomSheet *layer = BottomSheet::open(this, content, true, false);
    if (!layer)
        return;
    QPointer<Addeur> self = this;
    connect(picker, &WheelDatePicker::dateChanged, this, [self](const QDate &date) {
        // The date is applied as the wheels turn, not on "Valider", so closing the sheet another
        // way keeps the last date shown. Only the day changes: a purchase at 14:05 on 3 March
        // moved to 1 March becomes 1 March at 14:05.
        if (self)
            self->setPurchaseDate(QDateTime(date, self->m_purchaseDate.time()));
    });
    QPointer<BottomSheet> guard = layer;
    // The button only closes the sheet, since the date has already been applied.
    connect(ok, &QPushButton::clicked, layer, [guard] {
        if (guard)
            guard->done();
    });
}

void Addeur::selectExpirationDate()
{
    const QDate today = Clock::today();
    // The span is 3650 days of 86400 seconds, a little under ten calendar years because leap days
    // are not added: noon on 1 January 2025 gives 30 December 2034.
    const QDate last = Clock::now().addSecs(315360000).date();
    // The picker's range starts today, so an expiry already past cannot be its starting date; for
    // a product that expired yesterday it opens on today.
    const QDate initial = m_expiryDate && *m_expiryDate >= today ? *m_expiryDate : today;
    QPointer<Addeur> self = this;
    DatePicker::pick(this, initial, today, last, [self](const std::optional<QDate> &picked) {
        // Closing without a date keeps the present expiry, and picking the same day again changes
        // nothing.
        if (!self || !picked || picked == self->m_expiryDate)
            return;
        // Both forms of the date are updated together, so the tile and the recorded purchase
        // agree.
        self->m_expiryDate = *picked;
        self->m_expiration = picked->toString(Qt::ISODate);
        self->refreshTexts();
    });
}

// Returns the message to show, or an empty text when the number is accepted. Characters are
// checked before length, so a letter gives the "enter a number" message even when the length is
// wrong too.
QString Addeur::phoneError(const QString &text)
{
    if (text.isEmpty())
        return QStringLiteral("Veillez saisir un numéro");
    for (const QChar c : text)
        if (!c.isDigit() && !c.isSpace() && c != u'-' && c != u'.' && c != u'/')
            return QStringLiteral("Veillez saisir un numéro");
    // The 12 characters include the separators: "70 000 00 00" is 2+1+3+1+2+1+2 and passes, while
    // "700000000" has only 9 and is refused.
    if (text.size() != 12 || text.at(0) != u'7')
        return QStringLiteral("Le numéro saisi est invalide");
    return QString();
}

// Does not stop at the first problem: each check shows or clears its own message, so one click on
// "Créer" marks the quantity, name and phone together. Neither price is checked here.
bool Addeur::validate()
{
    bool ok = true;
    QString quantError = m_quant->text().isEmpty() ? QStringLiteral("Veillez saisir la quantité") : QString();
    // checkQuantity is asked only about a quantity that was typed; like phoneError(), it answers
    // with an error text, empty when there is nothing to report.
    if (quantError.isEmpty())
        quantError = AddeurRecording::checkQuantity(m_product.pid.value_or(QString()), m_quant->text());
    addeurShowError(m_quant, m_quantError, quantError);
    ok = ok && quantError.isEmpty();
    if (m_newSupplier) {
        const QString nameError = m_provi->text().isEmpty() ? QStringLiteral("Veillez saisir le nom du fournisseur") : QString();
        addeurShowError(m_provi, m_proviError, nameError);
        const QString phone = phoneError(m_phone->text());
        addeurShowError(m_phone, m_phoneError, phone);
        ok = ok && nameError.isEmpty() && phone.isEmpty();
    }
    return ok;
}

AddeurPurchase Addeur::purchase() const
{
    // The amounts are passed as typed, without conversion.
    AddeurPurchase p;
    p.pid = m_product.pid.value_or(QString());
    p.quant = m_quant->text();
    p.prix = m_prix->text();
    p.vente = m_prixVente->text();
    // The list choice, the picked contact and the new supplier flag are all handed over as they
    // stand; this form does not settle which one applies.
    p.selectedSupplierId = m_selectedSupplierId.value_or(QString());
    p.pickedContact = m_pickedContact;
    p.newSupplier = m_newSupplier;
    // The fields keep their text after the user leaves the new supplier state, so they are copied
    // only while that state is active; otherwise an abandoned name would travel with the purchase.
    if (m_newSupplier) {
        p.newSupplierName = m_provi->text();
        p.newSupplierPhone = m_phone->text();
    }
    p.expiration = m_expiration;
    p.purchaseDate = m_purchaseDate;
    p.entryId = QString::number(m_entryId);
    return p;
}

void Addeur::create()
{
    // A click that arrives while a purchase is being recorded is ignored, which prevents it from
    // being recorded twice.
    if (m_saving)
        return;
    m_error->hide();
    // Validation comes before m_saving is set, so a refused form remains usable with its errors
    // showing.
    if (!validate())
        return;
    m_saving = true;
    refreshTexts();
    // The outcome may come back after the sheet was closed, so the callback checks that the form
    // still exists before touching it.
    QPointer<Addeur> self = this;
    AddeurRecording::addStock(purchase(), this, [self](const QString &error, bool nothingWritten,
                                                       OfflineWrite::Outcome sending) {
        if (!self)
            return;
        // The form reopens for correction only when the error comes with nothing written. An error
        // after a partial write must not take this path, because sending again would duplicate the
        // stored part.
        if (!error.isEmpty() && nothingWritten) {
            // Refused: said in French, and the form can be corrected and sent again.
            self->m_saving = false;
            self->m_error->setText(error);
            self->m_error->show();
            self->refreshTexts();
            return;
        }
        if (sending == OfflineWrite::Outcome::NotKept) {
            // The disk refused it: the form stays, to record it again.
            self->m_saving = false;
            self->refreshTexts();
            WhenKept::tellNotKept(self);
            return;
        }
        // Part of it is stored: a second try would record the purchase twice.
        if (!error.isEmpty())
            showSnackBar(self, QStringLiteral("Achat enregistré en partie: ") + error, SnackBar::Kind::Error);
        else if (sending == OfflineWrite::Outcome::Lost)
            showSnackBar(self, QStringLiteral("Achat enregistré sur cet appareil, mais une partie n'a pas pu être gardée "
                                              "pour être envoyée au serveur."),
                         SnackBar::Kind::Error, 6000);
        else if (sending == OfflineWrite::Outcome::Queued)
            showSnackBar(self, QStringLiteral("Achat enregistré sur cet appareil: il sera envoyé au serveur plus tard."),
                         SnackBar::Kind::Warning, 4000);
        // Reached after full success and after the partial, lost or queued cases above. m_saving
        // stays set on this path, so "Créer" cannot start a second recording while the sheet
        // closes; the value true tells the opener that a purchase was recorded.
        if (ModalLayer *layer = ModalLayer::of(self))
            layer->done(true);
    });
}
