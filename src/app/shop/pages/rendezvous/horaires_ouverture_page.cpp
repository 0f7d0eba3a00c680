/*
 * Lets a shop set up its appointment booking on three tabs: the booking switches, the opening
 * hours of each day and the service categories. One state object holds the working copy: the load
 * methods fill it from what is stored locally, the slots change it, and the refresh methods write
 * it to the widgets. The widgets do not follow the state by themselves, so a change to it needs
 * the matching refresh call afterwards. Switch and category changes are saved at once, while
 * picked times wait for the hours tab's button. The saves all end in saveRdv, which hands the
 * whole working copy to BookingSettings::save and shows the outcome.
 */
#include "shop/pages/rendezvous/horaires_ouverture_page.h"

#include "common/request_helpers.h"
#include "common/session/session.h"
#include "core/dates/clock.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "platform/share/share_sheet.h"
#include "shop/pages/rendezvous/booking_settings.h"
#include "shop/pages/rendezvous/rendezvous_rules.h"
#include "shop/pages/rendezvous/rendezvous_widgets.h"
#include "ui/app_theme.h"
#include "ui/date_picker.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/platform_adaptive.h"
#include "ui/snack_bar.h"
#include "ui/still_shown.h"
#include "ui/tint.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QResizeEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Fixes the last argument of RendezVousWidgets::label to true in one place, so that the cards,
// rows and sheets below cannot differ in it.
QLabel *horairesLabel(const QString &text, Style::Tone tone, int px, Style::Weight weight, QWidget *parent,
                      const QString &name = QString())
{
    return RendezVousWidgets::label(text, tone, px, weight, parent, name, true);
}

// The text column takes the row's stretch, so the icon keeps its own width and the two lines of
// text get the rest.
QWidget *horairesHeaderCard(const QString &icon, const QString &title, const QString &line, QWidget *parent)
{
    auto *card = new QFrame(parent);
    card->setObjectName(QStringLiteral("horairesHeaderCard"));
    Style::setSurface(card, Style::Surface::Tinted);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(16, 14, 16, 14);
    row->addWidget(horairesLabel(icon, Style::Tone::Accent, 26, Style::Weight::Normal, card));
    auto *col = new QVBoxLayout;
    col->addWidget(horairesLabel(title, Style::Tone::Text, 16, Style::Weight::Bold, card));
    col->addWidget(horairesLabel(line, Style::Tone::Secondary, 13, Style::Weight::Normal, card));
    row->addLayout(col, 1);
    return card;
}

// A scrolling tab whose content is centred and at most the shared width.
QVBoxLayout *horairesTabColumn(QWidget *tab, QWidget *context, const QString &name)
{
    // This layout belongs to the tab itself and holds nothing but the scroll area. build() relies
    // on that: it fetches this layout from the hours tab to put the save button below the
    // scrolling part.
    auto *outer = new QVBoxLayout(tab);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(tab);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto *host = new QWidget;
    host->setObjectName(name);
    Style::setSurface(host, Style::Surface::Page);
    auto *row = new QHBoxLayout(host);
    auto *content = new QWidget(host);
    const double maxWidth = PlatformAdaptive::maxContainerWidth(context);
    // The shared width may be infinite, meaning no limit. Converting an infinite double to int is
    // undefined, so the maximum is set just for a finite value.
    if (std::isfinite(maxWidth))
        content->setMaximumWidth(int(maxWidth));
    // With stretches of 1, 100 and 1 the content takes nearly the whole row while it may still
    // grow. Once it reaches its maximum width, the two outer stretches share the spare space
    // equally, which centres it.
    row->addStretch(1);
    row->addWidget(content, 100);
    row->addStretch(1);
    scroll->setWidget(host);
    outer->addWidget(scroll, 1);
    // The returned column lies on the inner content widget, not on the tab, so whatever a caller
    // adds to it scrolls and keeps to the maximum width.
    auto *col = new QVBoxLayout(content);
    const int margin = int(PlatformAdaptive::horizontalPadding(context));
    // Each side gets half the shared padding by integer division: a padding of 16 gives 8 pixels
    // left and right, and 15 gives 7.
    col->setContentsMargins(margin / 2, 16, margin / 2, 16);
    col->setSpacing(12);
    return col;
}

// Empties a layout, nested layouts included, but leaves the layout itself in place for new
// content. Widgets go through deleteLater because the call can come from a click on a button
// inside the very card being removed, as when editCategorie rebuilds the list; a direct delete
// would destroy the button while its signal is still being handled.
void horairesClear(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        else if (QLayout *l = item->layout())
            horairesClear(l);
        // takeAt hands the item over to the caller. For a widget this frees just the layout's
        // wrapper around it; for a nested layout the item is the layout object itself, which is
        // why it is emptied first.
        delete item;
    }
}

} // namespace

// Working copy of the settings plus pointers to the widgets that later calls need. The widgets
// belong to their Qt parents, so nothing here deletes them.
class HorairesOuverturePageState
{
public:
    // Indexed by day, from 0 to dayCount - 1, in the order of BookingSettings::dayKeys. Picking a
    // time changes this copy alone; the stored hours stay as they were until a save.
    BookingSettings::HoursTable table;
    BookingSettings::Switches switches;
    // True from the click on the hours tab's save button until its answer arrives. It blocks a
    // second save from that button; switch and category saves do not look at it.
    bool saving = false;
    // The position in this array is what identifies a category: editIndex and the card buttons
    // refer to it. After an insertion or removal the cards must be rebuilt, or their buttons would
    // act on the wrong record.
    Json categories = Json::array();
    // Position of the category being edited. While it is empty, confirming the sheet appends a new
    // record instead of replacing one.
    std::optional<int> editIndex;
    // Fields of the category sheet, kept between openings.
    QString fieldName, fieldDescription, fieldCapacity, fieldFee, fieldDuration = QStringLiteral("60");

    QTabWidget *tabs = nullptr;
    QPushButton *share = nullptr;
    QCheckBox *calendrier = nullptr;
    QCheckBox *equipe = nullptr;
    QCheckBox *service = nullptr;
    // Filled in the order calendar, team, service. refreshSwitches picks rows 1 and 2 by number,
    // so the order of the switchRow calls in build() matters.
    QList<QFrame *> switchRows;
    // One pair for each day, at the same index as in the table: first is the opening button,
    // second the closing button.
    QList<std::pair<QPushButton *, QPushButton *>> hourButtons;
    QPushButton *saveButton = nullptr;
    QVBoxLayout *categoryList = nullptr;
    QWidget *categoryHost = nullptr;
    // The parts of one day's card that layoutDays moves around. The two buttons are the same
    // objects as in hourButtons: this list serves their placement, the other one their text.
    struct DayGrid {
        QGridLayout *grid;
        QLabel *label;
        QPushButton *open;
        QPushButton *close;
    };
    QList<DayGrid> dayGrids;
    // The arrangement now in place: true for one row, false for two. It is empty until the first
    // layoutDays call, so that call cannot mistake the unfilled grids for finished ones.
    std::optional<bool> wideDays;
};

// The widgets must exist before refresh() writes to them, so build() comes first. The load methods
// touch the state alone, which lets one refresh() at the end show everything they read.
HorairesOuverturePage::HorairesOuverturePage(QWidget *parent)
    : QWidget(parent), m_state(std::make_unique<HorairesOuverturePageState>())
{
    setObjectName(QStringLiteral("HorairesOuverturePage"));
    build();
    loadHoraires();
    loadParametres();
    loadCategoriesService();
    logShopInfo();
    refresh();
}

// Defined here rather than in the header because destroying the state needs its complete type,
// which is declared just above.
HorairesOuverturePage::~HorairesOuverturePage() = default;

// Tabs count from 0 in the order build() adds them: settings, hours, categories. The numbers
// passed to showRequiredDialog follow the same order.
int HorairesOuverturePage::currentTab() const
{
    return m_state->tabs->currentIndex();
}

// Runs once and creates the fixed widgets, mostly without values; the refresh methods fill these
// in. Category cards are the exception: they are created anew at each refreshCategories call.
void HorairesOuverturePage::build()
{
    HorairesOuverturePageState &s = *m_state;
    const bool desktop = PlatformAdaptive::isDesktop(this);
    Style::setSurface(this, Style::Surface::Page);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    QHBoxLayout *barRow = RendezVousWidgets::topBar(this, layout, QStringLiteral("horairesBar"), QStringLiteral("Paramètres"),
                                                    QStringLiteral("horairesBack"));
    // The bar's widget is reached through its layout, so that the share button gets the bar as its
    // parent.
    QWidget *bar = barRow->parentWidget();
    s.share = RendezVousWidgets::barButton(QStringLiteral("⇪"), bar, QStringLiteral("horairesShare"));
    s.share->setToolTip(QStringLiteral("Partager le lien de prise de rendez-vous"));
    connect(s.share, &QPushButton::clicked, this, &HorairesOuverturePage::shareRendezVousLink);
    barRow->addWidget(s.share);

    s.tabs = new QTabWidget(this);
    s.tabs->setObjectName(QStringLiteral("horairesTabs"));
    s.tabs->setDocumentMode(true);
    Style::setFont(s.tabs->tabBar(), desktop ? 15 : 14);
    layout->addWidget(s.tabs, 1);

    // Tab "Paramètres".
    auto *paramTab = new QWidget;
    QVBoxLayout *paramCol = horairesTabColumn(paramTab, this, QStringLiteral("horairesParamHost"));
    paramCol->addWidget(horairesHeaderCard(QStringLiteral("⚙"), QStringLiteral("Paramètres de réservation"),
                                           QStringLiteral("Configurez les options de réservation pour votre boutique"), paramTab));
    // Builds one switch row, adds it to the settings column and returns its check box. It captures
    // by reference, which is fine as it is called only while build() runs.
    auto switchRow = [&](const QString &icon, const QString &title, const QString &description, const QString &name,
                         void (HorairesOuverturePage::*slot)(bool)) {
        auto *row = new QFrame(paramTab);
        row->setObjectName(QStringLiteral("horairesSwitchRow"));
        Style::setSurface(row, Style::Surface::PlainCard);
        auto *r = new QHBoxLayout(row);
        r->setContentsMargins(14, 12, 14, 12);
        r->addWidget(horairesLabel(icon, Style::Tone::Text, 22, Style::Weight::Normal, row));
        auto *texts = new QVBoxLayout;
        QLabel *t = horairesLabel(title, Style::Tone::Text, 15, Style::Weight::Bold, row);
        t->setProperty("role", QStringLiteral("title"));
        texts->addWidget(t);
        QLabel *d = horairesLabel(description, Style::Tone::Secondary, 12, Style::Weight::Normal, row);
        // Marks the smaller text, so that refreshSwitches can give it back the secondary tone, and
        // not the title's, when the row is enabled again.
        d->setProperty("description", true);
        texts->addWidget(d);
        r->addLayout(texts, 1);
        auto *box = new QCheckBox(row);
        box->setObjectName(name);
        Style::setToggle(box);
        // clicked is emitted for a user's click but not for setChecked, so showing loaded values
        // does not start a save.
        connect(box, &QCheckBox::clicked, this, slot);
        r->addWidget(box);
        s.switchRows << row;
        paramCol->addWidget(row);
        return box;
    };
    // The order of these three calls sets the row numbers that refreshSwitches uses.
    s.calendrier = switchRow(QStringLiteral("▦"), QStringLiteral("Activer le calendrier"), QStringLiteral("Permet aux clients de réserver des créneaux"),
                             QStringLiteral("switchCalendrier"), &HorairesOuverturePage::onCalendarToggled);
    s.equipe = switchRow(QStringLiteral("☰"), QStringLiteral("Sélection de l'équipe"),
                         QStringLiteral("Permettre de sélectionner un membre de l'équipe lors de la réservation"), QStringLiteral("switchEquipe"),
                         &HorairesOuverturePage::onEquipeToggled);
    s.service = switchRow(QStringLiteral("✂"), QStringLiteral("Avec service"), QStringLiteral("Permettre d'ajouter des services lors de la réservation"),
                          QStringLiteral("switchService"), &HorairesOuverturePage::onServiceToggled);
    paramCol->addStretch(1);
    s.tabs->addTab(paramTab, QStringLiteral("Paramètres"));

    // Tab "Horaires".
    auto *hoursTab = new QWidget;
    // Has no parent yet; it is attached to the tab's layout further down, once the scrolling part
    // exists.
    auto *hoursOuter = new QVBoxLayout;
    QVBoxLayout *hoursCol = horairesTabColumn(hoursTab, this, QStringLiteral("horairesHoursHost"));
    hoursCol->addWidget(horairesLabel(QStringLiteral("•  Définissez les horaires d'ouverture de votre boutique"),
                                      Style::Tone::Secondary, 13, Style::Weight::Normal, hoursTab));
    for (int i = 0; i < BookingSettings::dayCount; ++i) {
        const QString key = QString::fromLatin1(BookingSettings::dayKeys[size_t(i)]);
        auto *card = new QFrame(hoursTab);
        card->setObjectName(QStringLiteral("horairesDay_") + key);
        Style::setSurface(card, Style::Surface::PlainCard);
        // Makes one of the day's two buttons. The click handler copies the day's index and the
        // side, because the loop variable is long gone when the user clicks.
        auto timeButton = [&](bool opening) {
            auto *b = Style::button(QString(), Style::Button::Subtle, card);
            b->setObjectName(QStringLiteral("%1_%2").arg(opening ? QStringLiteral("horaireOuverture") : QStringLiteral("horaireFermeture"), key));
            connect(b, &QPushButton::clicked, this, [this, i, opening] { selectTime(i, opening); });
            return b;
        };
        QPushButton *open = timeButton(true);
        QPushButton *close = timeButton(false);
        s.hourButtons.append(std::make_pair(open, close));
        QLabel *label = horairesLabel(BookingSettings::dayLabel(key), Style::Tone::Text, 15, Style::Weight::Bold, card);
        auto *grid = new QGridLayout(card);
        grid->setContentsMargins(14, 10, 14, 10);
        // The grid is still empty here. layoutDays places the label and buttons, since their
        // arrangement depends on the window width.
        s.dayGrids.append({grid, label, open, close});
        hoursCol->addWidget(card);
    }
    hoursCol->addStretch(1);
    s.saveButton = Style::button(QStringLiteral("Enregistrer"), Style::Button::Primary, hoursTab);
    s.saveButton->setObjectName(QStringLiteral("horairesSave"));
    Style::setFont(s.saveButton, 15, Style::Weight::Bold);
    connect(s.saveButton, &QPushButton::clicked, this, &HorairesOuverturePage::saveHoraires);
    hoursOuter->setContentsMargins(16, 8, 16, 16);
    hoursOuter->addWidget(s.saveButton);
    // The cast holds because horairesTabColumn installed a QVBoxLayout on this tab. Adding the
    // button to that outer layout, rather than to the day column, keeps it in view while the days
    // scroll.
    static_cast<QVBoxLayout *>(hoursTab->layout())->addLayout(hoursOuter);
    s.tabs->addTab(hoursTab, QStringLiteral("Horaires"));

    // Tab "Catégorie service".
    auto *catTab = new QWidget;
    QVBoxLayout *catCol = horairesTabColumn(catTab, this, QStringLiteral("horairesCategoryHost"));
    catCol->addWidget(horairesHeaderCard(QStringLiteral("▤"), QStringLiteral("Catégories de services"),
                                         QStringLiteral("Définissez les catégories de services disponibles pour les rendez-vous"), catTab));
    auto *add = Style::button(QStringLiteral("+  Ajouter une catégorie"), Style::Button::Primary, catTab);
    add->setObjectName(QStringLiteral("categorieAdd"));
    // Adding starts from a clean form. Without the reset, an editIndex left from an edit whose
    // sheet was dismissed in some other way would make the new entry replace that record.
    connect(add, &QPushButton::clicked, this, [this] {
        cancelEditCategorie();
        showCategorieSheet();
    });
    catCol->addWidget(add);
    s.categoryHost = catTab;
    s.categoryList = new QVBoxLayout;
    s.categoryList->setSpacing(10);
    catCol->addLayout(s.categoryList);
    catCol->addStretch(1);
    s.tabs->addTab(catTab, QStringLiteral("Catégorie service"));
    // Fills the day grids for the first time; until then the labels and buttons have no place in
    // their cards.
    layoutDays();
}

void HorairesOuverturePage::refresh()
{
    refreshSwitches();
    refreshHours();
    refreshCategories();
}

// Makes the three boxes match the state. It also serves to undo a refused click: Qt has already
// flipped the box when the slot runs, so a slot that leaves the state alone calls this to flip it
// back.
void HorairesOuverturePage::refreshSwitches()
{
    HorairesOuverturePageState &s = *m_state;
    // Keeps the setChecked calls silent, so that no listener takes them for a change by the user.
    // The blockers end with the method.
    const QSignalBlocker b1(s.calendrier), b2(s.equipe), b3(s.service);
    s.calendrier->setChecked(s.switches.calendrier);
    s.equipe->setChecked(s.switches.equipe);
    s.service->setChecked(s.switches.service);
    // Team and service depend on the calendar, so their rows cannot be used while it is off.
    for (QFrame *row : {s.switchRows[1], s.switchRows[2]}) {
        row->setEnabled(s.switches.calendrier);
        // A row that is off reads as such.
        for (QLabel *label : row->findChildren<QLabel *>())
            Style::setTone(label, !s.switches.calendrier                  ? Style::Tone::Hint
                                  : label->property("description").toBool() ? Style::Tone::Secondary
                                                                            : Style::Tone::Text);
    }
    // The booking link is offered only while the calendar is on.
    s.share->setVisible(s.switches.calendrier);
}

// Writes the table's times and the saving state to the hours tab. It is called after a time is
// picked and when a save starts.
void HorairesOuverturePage::refreshHours()
{
    HorairesOuverturePageState &s = *m_state;
    for (int i = 0; i < BookingSettings::dayCount; ++i) {
        const BookingSettings::DayHours &day = s.table[size_t(i)];
        auto show = [&](QPushButton *b, const std::optional<QString> &time, const QString &placeholder) {
            // A missing time and an empty one look the same: the button shows its placeholder, for
            // example "Fermeture".
            const bool has = time && !time->isEmpty();
            b->setText(QStringLiteral("◷  ") + (has ? *time : placeholder));
        };
        show(s.hourButtons[i].first, day.ouverture, QStringLiteral("Ouverture"));
        show(s.hourButtons[i].second, day.fermeture, QStringLiteral("Fermeture"));
    }
    s.saveButton->setEnabled(!s.saving);
    s.saveButton->setText(s.saving ? QStringLiteral("…") : QStringLiteral("Enregistrer"));
}

// Rebuilds the whole list instead of patching it, because each card's buttons carry a fixed
// position and a removal shifts the positions behind it. Call it after any change to categories or
// editIndex.
void HorairesOuverturePage::refreshCategories()
{
    HorairesOuverturePageState &s = *m_state;
    horairesClear(s.categoryList);
    const int count = int(s.categories.size());
    if (count == 0) {
        auto *empty = new QWidget(s.categoryHost);
        empty->setObjectName(QStringLiteral("categorieEmpty"));
        auto *c = new QVBoxLayout(empty);
        c->setContentsMargins(0, 30, 0, 30);
        QLabel *a = horairesLabel(QStringLiteral("Aucune catégorie de service"), Style::Tone::Secondary, 16, Style::Weight::Bold, empty);
        QLabel *b = horairesLabel(QStringLiteral("Ajoutez votre première catégorie de service"), Style::Tone::Hint, 13, Style::Weight::Normal, empty);
        a->setAlignment(Qt::AlignCenter);
        b->setAlignment(Qt::AlignCenter);
        c->addWidget(a);
        c->addWidget(b);
        s.categoryList->addWidget(empty);
        return;
    }
    s.categoryList->addWidget(horairesLabel(QStringLiteral("Catégories existantes (%1)").arg(count),
                                            Style::Tone::Text, 15, Style::Weight::Bold, s.categoryHost,
                                            QStringLiteral("categorieHeading")));
    for (int i = 0; i < count; ++i) {
        const Json &record = s.categories[size_t(i)];
        // Testing the optional first matters: it may be read only when it holds a value.
        const bool editing = s.editIndex && *s.editIndex == i;
        auto *card = new TintFrame(s.categoryHost);
        card->setObjectName(QStringLiteral("categorieCard"));
        // The one being edited stands out in the brand colour.
        if (editing) {
            card->setFill(ColorRole::Surface);
            card->setBorder(ColorRole::Accent, 1.0, 2.0);
        } else {
            card->setFill(ColorRole::Surface);
            card->setBorder(ColorRole::Border);
        }
        auto *row = new QHBoxLayout(card);
        row->setContentsMargins(14, 10, 8, 10);
        row->addWidget(horairesLabel(QStringLiteral("▤"), Style::Tone::Accent, 20, Style::Weight::Normal, card));
        auto *col = new QVBoxLayout;
        col->addWidget(horairesLabel(JsonText::textOf(record, "nom"), Style::Tone::Text, 15, Style::Weight::Bold, card,
                                     QStringLiteral("categorieName")));
        // These defaults are for display only and are not written into the record. A record
        // without either value shows a capacity of 1 and a fee of 0.00.
        const QString capacity = JsonText::textOf(record, "capacite_simultane", QStringLiteral("1"));
        const QString fee = JsonText::textOf(record, "frais_reservation", QStringLiteral("0.00"));
        // The three values go in through a single arg call, which replaces the markers in one
        // pass, so a percent sign inside a value is not taken for a marker.
        col->addWidget(horairesLabel(QStringLiteral("☰ Capacité: %1    ◷ Durée: %2    ¤ Frais: %3")
                                         .arg(capacity, ServiceCategories::formatDuree(ServiceCategories::dureeOf(record)), fee),
                                     Style::Tone::Secondary, 12, Style::Weight::Normal, card, QStringLiteral("categorieFacts")));
        const QString description = JsonText::textOf(record, "description");
        if (!description.isEmpty()) {
            QLabel *d = horairesLabel(description, Style::Tone::Secondary, 12, Style::Weight::Normal, card);
            // Leaves room for two lines of text and 2 extra pixels: with a line spacing of 15 the
            // label is at most 32 pixels high.
            d->setMaximumHeight(2 * d->fontMetrics().lineSpacing() + 2);
            col->addWidget(d);
        }
        row->addLayout(col, 1);
        auto *edit = Style::button(QStringLiteral("✎"), Style::Button::Text, card);
        edit->setObjectName(QStringLiteral("categorieEdit_%1").arg(i));
        edit->setToolTip(QStringLiteral("Modifier"));
        // The position is copied into the handler and stays right because the list is rebuilt
        // whenever a record is added or removed.
        connect(edit, &QPushButton::clicked, this, [this, i] { editCategorie(i); });
        auto *remove = new QPushButton(QStringLiteral("✖"), card);
        remove->setObjectName(QStringLiteral("categorieDelete_%1").arg(i));
        remove->setToolTip(QStringLiteral("Supprimer"));
        remove->setFlat(true);
        Style::setTone(remove, Style::Tone::Error);
        connect(remove, &QPushButton::clicked, this, [this, i] { deleteCategorie(i); });
        row->addWidget(edit);
        row->addWidget(remove);
        s.categoryList->addWidget(card);
    }
}

// Reads the hours stored for the current shop. Without a shop or a stored text the table keeps its
// initial content, and a parse error is logged but not shown to the user.
void HorairesOuverturePage::loadHoraires()
{
    Preferences &prefs = Preferences::instance();
    const QString shopId = CurrentSession::shopId(prefs).value_or(QString());
    if (shopId.isEmpty())
        return;
    const QString text = prefs.getString(RendezVousRules::shopKey("horaires_ouverture_", shopId)).value_or(QString());
    if (text.isEmpty())
        return;
    QString error;
    if (!BookingSettings::parseHours(text, m_state->table, &error))
        Log::error(QStringLiteral("Erreur lors du chargement des horaires: ") + error);
}

// The keys end in the shop's id, so each shop has its own switches on the same device. A switch
// that was never stored counts as off.
void HorairesOuverturePage::loadParametres()
{
    Preferences &prefs = Preferences::instance();
    const QString shopId = CurrentSession::shopId(prefs).value_or(QString());
    if (shopId.isEmpty())
        return;
    using RendezVousRules::shopKey;
    m_state->switches.calendrier = prefs.getBool(shopKey("calendrier_enabled_", shopId)).value_or(false);
    m_state->switches.equipe = prefs.getBool(shopKey("selection_equipe_enabled_", shopId)).value_or(false);
    m_state->switches.service = prefs.getBool(shopKey("service_enabled_", shopId)).value_or(false);
}

void HorairesOuverturePage::loadCategoriesService()
{
    const QString shopId = CurrentSession::shopId().value_or(QString());
    if (shopId.isEmpty())
        return;
    QString error;
    // The result replaces the list even when an error is reported; the error goes to the log only.
    m_state->categories = ServiceCategories::cached(shopId, &error);
    if (!error.isEmpty())
        Log::error(QStringLiteral("Erreur lors du chargement des catégories de service: ") + error);
}

void HorairesOuverturePage::logShopInfo()
{
    Preferences &prefs = Preferences::instance();
    auto text = [&prefs](const char *key) { return prefs.getString(QString::fromLatin1(key)).value_or(QString()); };
    const QString logo = CurrentSession::shopLogo(prefs).value_or(QString());
    // The first arg call fills the first six markers together, and each later one takes the lowest
    // marker left. The logo itself stays out of the log: one of 4 characters appears as "oui (4
    // caractères)".
    Log::info(QStringLiteral("[Horaires] Boutique: %1 | Adresse: %2 | Tél: %3 | shopid: %4 | typebise: %5 | logo: %6 (%7 caractères) | tevostore: %8")
                  .arg(CurrentSession::shopName(prefs).value_or(QString()), CurrentSession::shopAddress(prefs).value_or(QString()), CurrentSession::shopPhone(prefs).value_or(QString()), CurrentSession::shopId(prefs).value_or(QString()), CurrentSession::businessType(prefs).value_or(QString()),
                       logo.isEmpty() ? QStringLiteral("non") : QStringLiteral("oui"))
                  .arg(logo.size())
                  .arg(text("tevostore")));
}

// Asks for one time of one day, with the picker starting at the current time, and puts the answer
// in the working copy. Nothing is stored until the user saves.
void HorairesOuverturePage::selectTime(int day, bool opening)
{
    TimePicker::pick(this, Clock::time(), StillShown::guard(this, [this, day, opening](const std::optional<QTime> &time) {
                         // No time means the user chose none, and the earlier value stays.
                         if (!time)
                             return;
                         // Two digits each on a 24-hour clock, so five past nine in the morning
                         // becomes "09:05".
                         const QString text = time->toString(QStringLiteral("HH:mm"));
                         BookingSettings::DayHours &d = m_state->table[size_t(day)];
                         (opening ? d.ouverture : d.fermeture) = text;
                         refreshHours();
                     }));
}

// Common end of the three kinds of save. The hours tab passes true for both flags, the switches
// set settingsFlag alone, and the categories set neither; the full table, switches and categories
// go along in each case. fromHoursTab decides whether the calendar may be dropped and whether the
// screen closes.
void HorairesOuverturePage::saveRdv(bool hoursFlag, bool settingsFlag, bool fromHoursTab)
{
    HorairesOuverturePageState &s = *m_state;
    // The calendar needs at least one defined day. This catches hours that no longer have one
    // while the calendar is on; onCalendarToggled covers the other direction.
    const bool calendarDropped = fromHoursTab && s.switches.calendrier && !BookingSettings::anyDefined(s.table);
    if (calendarDropped) {
        // Must come before the save call, so that the save carries the reset switches. All of them
        // are reset, since team and service have no use without the calendar.
        s.switches = {};
        refreshSwitches();
    }
    // The answer can arrive after the page is destroyed. A QPointer turns null in that case, where
    // a captured this would dangle.
    QPointer<HorairesOuverturePage> self(this);
    // Looked up now, while the page is surely in place, and also held weakly because the navigator
    // may go away before the answer.
    QPointer<Navigator> nav(Navigator::enclosing(this));
    BookingSettings::save(s.table, s.switches, s.categories, hoursFlag, settingsFlag, nullptr,
                          [self, nav, fromHoursTab, calendarDropped](const BookingSettings::SaveOutcome &outcome) {
        using Kind = BookingSettings::SaveOutcome::Kind;
        // A save that ends after the screen closed shows nothing.
        if (!StillShown::isShown(self.data()))
            return;
        QWidget *context = self.data();
        if (fromHoursTab) {
            // The hours tab's save closes the screen whatever the answer;
            // its messages show over the screen it returns to.
            self->m_state->saving = false;
            // Without an enclosing navigator there is nothing to pop, and the messages stay on the
            // page.
            if (nav) {
                nav->pop(true);
                // From here on the messages belong to the navigator, because the page that would
                // carry them is leaving the screen.
                context = nav.data();
            }
        }
        switch (outcome.kind) {
        case Kind::Success: showSnackBar(context, outcome.message, SnackBar::Kind::Success, 2000); break;
        case Kind::Refused: showSnackBar(context, outcome.message, SnackBar::Kind::Warning, 3000); break;
        case Kind::BadStatus: showSnackBar(context, outcome.message, SnackBar::Kind::Warning, 2000); break;
        case Kind::Failed:
        case Kind::Missing: showSnackBar(context, outcome.message, SnackBar::Kind::Error, 4000); break;
        }
        if (calendarDropped)
            showSnackBar(context, QStringLiteral("Horaires sauvegardés. Le calendrier a été désactivé car aucun horaire n'est défini."),
                         SnackBar::Kind::Warning, 3000);
    });
}

// Saves the hours together with the switches, then closes the screen when the answer comes.
void HorairesOuverturePage::saveHoraires()
{
    if (m_state->saving)
        return;
    // Set before refreshHours, which reads it to disable the button and replace its text with an
    // ellipsis.
    m_state->saving = true;
    refreshHours();
    saveRdv(true, true, true);
}

// The switches take effect without a save button: the screen stays open and the outcome appears
// over it.
void HorairesOuverturePage::saveParametres()
{
    saveRdv(false, true, false);
}

// Stores the list on the device first, then passes it on through saveRdv. A failed local store is
// logged and does not stop the second step. Without a shop there is no key to store under, so
// neither step runs.
void HorairesOuverturePage::saveCategoriesService()
{
    const QString shopId = CurrentSession::shopId().value_or(QString());
    if (shopId.isEmpty())
        return;
    if (!ServiceCategories::store(shopId, m_state->categories))
        Log::error(QStringLiteral("Erreur lors de la sauvegarde des catégories de service: ") + Preferences::instance().errorString());
    saveRdv(false, false, false);
}

// Turning the calendar on requires a defined day. The test reads the working copy, so times picked
// but not yet saved count here, unlike in shareRendezVousLink.
void HorairesOuverturePage::onCalendarToggled(bool on)
{
    HorairesOuverturePageState &s = *m_state;
    if (on && !BookingSettings::anyDefined(s.table)) {
        // The state was not touched, so this puts the clicked box back to off before the dialog
        // explains why.
        refreshSwitches();
        showRequiredDialog(QStringLiteral("Horaires d'ouverture requis"),
                           QStringLiteral("Pour activer le calendrier de réservation, vous devez définir au moins un jour avec des horaires d'ouverture et de fermeture."),
                           QStringLiteral("Compris"), 1);
        return;
    }
    s.switches.calendrier = on;
    // The rows of the two dependent switches are about to be disabled, so the user could not turn
    // them off afterwards; they go off together with the calendar.
    if (!on) {
        s.switches.equipe = false;
        s.switches.service = false;
    }
    // The screen shows the new values before the save is answered. The answer only brings a
    // message and does not turn a switch back.
    refreshSwitches();
    saveParametres();
}

// Needs no check of its own: the row is disabled while the calendar is off, so a click arrives
// only when the switch is allowed.
void HorairesOuverturePage::onEquipeToggled(bool on)
{
    m_state->switches.equipe = on;
    refreshSwitches();
    saveParametres();
}

// Turning services on needs at least one category; turning them off is accepted in any case. A
// refusal restores the box and leads the user to the category tab.
void HorairesOuverturePage::onServiceToggled(bool on)
{
    HorairesOuverturePageState &s = *m_state;
    if (on && s.categories.empty()) {
        refreshSwitches();
        showRequiredDialog(QStringLiteral("Catégories de service requises"),
                           QStringLiteral("Pour activer les services, vous devez d'abord créer au moins une catégorie de service."),
                           QStringLiteral("Créer une catégorie"), 2);
        return;
    }
    s.switches.service = on;
    refreshSwitches();
    saveParametres();
}

// Explains a missing requirement and, through its button, opens the tab where it can be met: 1 for
// the hours, 2 for the categories.
void HorairesOuverturePage::showRequiredDialog(const QString &title, const QString &text, const QString &button, int tab)
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("horairesRequiredDialog"));
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(24, 24, 24, 20);
    col->setSpacing(12);
    auto *icon = TintBadge::chip(QStringLiteral("◷"), ColorRole::Accent, TintBadge::Ground::Pale, content);
    // Half of the 60 pixel side set below, which makes the square badge a circle.
    icon->setRadius(30);
    icon->setContentsMargins(0, 0, 0, 0);
    Style::setFont(icon, 30);
    icon->setFixedSize(60, 60);
    icon->setAlignment(Qt::AlignCenter);
    col->addWidget(icon, 0, Qt::AlignHCenter);
    QLabel *t = horairesLabel(title, Style::Tone::Text, 18, Style::Weight::Bold, content, QStringLiteral("horairesRequiredTitle"));
    t->setAlignment(Qt::AlignCenter);
    col->addWidget(t);
    QLabel *m = horairesLabel(text, Style::Tone::Secondary, 14, Style::Weight::Normal, content, QStringLiteral("horairesRequiredText"));
    m->setAlignment(Qt::AlignCenter);
    col->addWidget(m);
    auto *b = Style::button(button, Style::Button::Primary, content);
    b->setObjectName(QStringLiteral("horairesRequiredButton"));
    col->addWidget(b);
    connect(b, &QPushButton::clicked, this, [this, content, tab] {
        // The layer is looked up at the click, because it does not exist yet when this handler is
        // connected: the dialog opens only at the end of the method.
        if (ModalLayer *layer = ModalLayer::of(content))
            layer->done();
        m_state->tabs->setCurrentIndex(tab);
    });
    ModalDialog::open(this, content);
}

// Passes through three gates: a known shop, stored hours with a defined day, and a share sheet
// that reports success. Each failure ends with a message or dialog of its own.
void HorairesOuverturePage::shareRendezVousLink()
{
    Preferences &prefs = Preferences::instance();
    const QString shopId = CurrentSession::shopId(prefs).value_or(QString());
    if (shopId.isEmpty()) {
        showSnackBar(this, QStringLiteral("Impossible de partager le lien : shopid manquant"), SnackBar::Kind::Error, 4000);
        return;
    }
    QString error;
    // Reads the stored hours, not the table on screen, so a time that was picked but not saved
    // does not unlock sharing.
    const bool defined = BookingSettings::storedHoursHaveDay(prefs.getString(RendezVousRules::shopKey("horaires_ouverture_", shopId)), &error);
    if (!error.isEmpty())
        Log::error(QStringLiteral("Erreur parsing horaires: ") + error);
    if (!defined) {
        showRequiredDialog(QStringLiteral("Horaires d'ouverture requis"),
                           QStringLiteral("Pour activer le partage du lien de réservation, vous devez définir au moins un jour avec des horaires d'ouverture et de fermeture."),
                           QStringLiteral("Compris"), 1);
        return;
    }
    // The shop's id ends the link, as its shop parameter, and tells which shop the booking is for.
    const QString link = serviceBaseAddress() + QStringLiteral("/?k=rdv&shop=") + shopId;
    const ShareSheet::Result result = ShareSheet::instance().shareText(link);
    if (!result.ok) {
        Log::error(QStringLiteral("Erreur lors du partage du lien: ") + result.error);
        showSnackBar(this, QStringLiteral("Erreur lors du partage: ") + result.error, SnackBar::Kind::Error, 4000);
        return;
    }
    showSnackBar(this, QStringLiteral("Lien partagé avec succès"), SnackBar::Kind::Success, 2000);
}

// Opens one sheet for both adding and editing; whether editIndex holds a value decides its title
// and buttons. The inputs start from the state's fields, but what the user types stays in the
// sheet until addOrUpdateCategorie reads it.
void HorairesOuverturePage::showCategorieSheet()
{
    HorairesOuverturePageState &s = *m_state;
    // A new category with a blank duration is offered 60 minutes. While editing, a blank value is
    // left as the record gave it.
    if (!s.editIndex && s.fieldDuration.trimmed().isEmpty())
        s.fieldDuration = QStringLiteral("60");
    const bool editing = s.editIndex.has_value();
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("categorieSheet"));
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(20, 16, 20, 20);
    col->setSpacing(8);
    auto *head = new QHBoxLayout;
    head->addWidget(horairesLabel(editing ? QStringLiteral("Modifier la catégorie") : QStringLiteral("Ajouter une catégorie"),
                                  Style::Tone::Text, 18, Style::Weight::Bold, content, QStringLiteral("categorieSheetTitle")),
                    1);
    auto *close = Style::button(QStringLiteral("✕"), Style::Button::Text, content);
    close->setObjectName(QStringLiteral("categorieSheetClose"));
    head->addWidget(close);
    col->addLayout(head);
    // Adds a caption and its input. The object name is more than a label for styling:
    // addOrUpdateCategorie finds the inputs by these names, so a renamed one must be changed in
    // both places.
    auto field = [&](const QString &label, const QString &hint, const QString &name, const QString &value) {
        col->addWidget(horairesLabel(label, Style::Tone::Secondary, 12, Style::Weight::Normal, content));
        auto *edit = new QLineEdit(value, content);
        edit->setObjectName(name);
        edit->setPlaceholderText(hint);
        col->addWidget(edit);
        return edit;
    };
    field(QStringLiteral("Nom de la catégorie *"), QStringLiteral("Ex: Coiffure, Manucure, Massage..."), QStringLiteral("categorieName"), s.fieldName);
    field(QStringLiteral("Capacité en simultané *"), QStringLiteral("Nombre minimum: 1"), QStringLiteral("categorieCapacity"), s.fieldCapacity);
    field(QStringLiteral("Frais de réservation"), QStringLiteral("0.00"), QStringLiteral("categorieFee"), s.fieldFee);
    field(QStringLiteral("Durée (minutes)"), QStringLiteral("60 (1 heure)"), QStringLiteral("categorieDuration"), s.fieldDuration);
    col->addWidget(horairesLabel(QStringLiteral("Description (optionnel)"), Style::Tone::Secondary, 12, Style::Weight::Normal, content));
    auto *description = new QPlainTextEdit(s.fieldDescription, content);
    description->setObjectName(QStringLiteral("categorieDescription"));
    description->setPlaceholderText(QStringLiteral("Description de la catégorie..."));
    // Room for three lines and 16 extra pixels: a line spacing of 15 gives a height of 61.
    description->setFixedHeight(3 * description->fontMetrics().lineSpacing() + 16);
    col->addWidget(description);
    auto *buttons = new QHBoxLayout;
    // An added category has no cancel button, as the cross in the header already leaves the sheet.
    // Both go through cancelEditCategorie, so neither keeps an edit pending.
    if (editing) {
        auto *cancel = Style::button(QStringLiteral("Annuler"), Style::Button::Outlined, content);
        cancel->setObjectName(QStringLiteral("categorieSheetCancel"));
        connect(cancel, &QPushButton::clicked, this, [this, content] {
            cancelEditCategorie();
            if (ModalLayer *layer = ModalLayer::of(content))
                layer->done();
        });
        buttons->addWidget(cancel, 1);
    }
    auto *confirm = Style::button(editing ? QStringLiteral("Modifier") : QStringLiteral("Ajouter"), Style::Button::Primary, content);
    confirm->setObjectName(QStringLiteral("categorieSheetConfirm"));
    // Hands over the sheet's content, from which the typed values are read and through which the
    // sheet is closed.
    connect(confirm, &QPushButton::clicked, this, [this, content] { addOrUpdateCategorie(content); });
    buttons->addWidget(confirm, 1);
    col->addLayout(buttons);
    connect(close, &QPushButton::clicked, this, [this, content] {
        cancelEditCategorie();
        if (ModalLayer *layer = ModalLayer::of(content))
            layer->done();
    });
    BottomSheet::open(this, content, true, true);
}

// Copies the record into the sheet's fields and opens the sheet. A position outside the list is
// ignored.
void HorairesOuverturePage::editCategorie(int position)
{
    HorairesOuverturePageState &s = *m_state;
    if (position < 0 || position >= int(s.categories.size()))
        return;
    const Json &record = s.categories[size_t(position)];
    // Must be set before the two calls at the end: refreshCategories uses it to highlight the card
    // and showCategorieSheet to choose its edit form.
    s.editIndex = position;
    s.fieldName = JsonText::textOf(record, "nom");
    s.fieldDescription = JsonText::textOf(record, "description");
    // Values missing from the record get a usable start: capacity 1, fee 0 and a duration of 60
    // minutes.
    s.fieldCapacity = JsonText::textOf(record, "capacite_simultane", QStringLiteral("1"));
    s.fieldFee = JsonText::textOf(record, "frais_reservation", QStringLiteral("0"));
    s.fieldDuration = JsonText::textOf(record, "duree", QStringLiteral("60"));
    refreshCategories();
    showCategorieSheet();
}

// Leaves edit mode and empties the form, with 60 minutes as the starting duration. The categories
// themselves are not changed; the list is rebuilt just to remove the highlight.
void HorairesOuverturePage::cancelEditCategorie()
{
    HorairesOuverturePageState &s = *m_state;
    s.editIndex.reset();
    s.fieldName.clear();
    s.fieldDescription.clear();
    s.fieldCapacity.clear();
    s.fieldFee.clear();
    s.fieldDuration = QStringLiteral("60");
    refreshCategories();
}

// Takes the sheet from typed text to a saved record: read, build, replace or append, reset the
// form, rebuild the list, close, save.
void HorairesOuverturePage::addOrUpdateCategorie(QWidget *sheet)
{
    HorairesOuverturePageState &s = *m_state;
    // A field that cannot be found reads as empty text, so ServiceCategories::build receives a
    // string in any case.
    auto text = [sheet](const char *name) {
        auto *edit = sheet->findChild<QLineEdit *>(QString::fromLatin1(name));
        return edit ? edit->text() : QString();
    };
    auto *description = sheet->findChild<QPlainTextEdit *>(QStringLiteral("categorieDescription"));
    const ServiceCategories::Built built = ServiceCategories::build(text("categorieName"), description ? description->toPlainText() : QString(),
                                                                    text("categorieCapacity"), text("categorieFee"), text("categorieDuration"));
    // No record means the input was refused. Returning here leaves the sheet open with the typed
    // text, the list unchanged and the edit still active.
    if (!built.record) {
        showSnackBar(this, built.error, SnackBar::Kind::Warning, 4000);
        return;
    }
    // The range is tested again before writing. With three records an index of 2 replaces the last
    // one; if just two are left, the same index falls outside and the record is appended.
    if (s.editIndex && *s.editIndex >= 0 && *s.editIndex < int(s.categories.size()))
        s.categories[size_t(*s.editIndex)] = *built.record;
    else
        s.categories.push_back(*built.record);
    // Editing has to end before the list is rebuilt, or the card just changed would keep its
    // highlight.
    s.editIndex.reset();
    s.fieldName.clear();
    s.fieldDescription.clear();
    s.fieldCapacity.clear();
    s.fieldFee.clear();
    s.fieldDuration = QStringLiteral("60");
    refreshCategories();
    if (ModalLayer *layer = ModalLayer::of(sheet))
        layer->done();
    // Comes last because it stores the list as it now stands.
    saveCategoriesService();
}

// Asks before removing. The position is checked now, to name the category in the question, and
// once more when the answer comes.
void HorairesOuverturePage::deleteCategorie(int position)
{
    HorairesOuverturePageState &s = *m_state;
    if (position < 0 || position >= int(s.categories.size()))
        return;
    const QString name = JsonText::textOf(s.categories[size_t(position)], "nom");
    ModalDialog *dialog = ModalDialog::alert(this, QStringLiteral("Supprimer la catégorie"),
                                             QStringLiteral("Êtes-vous sûr de vouloir supprimer la catégorie \"%1\" ?").arg(name),
                                             {DialogAction{QStringLiteral("Annuler"), false, false, QStringLiteral("categorieDeleteCancel")},
                                              DialogAction{QStringLiteral("Supprimer"), true, true, QStringLiteral("categorieDeleteConfirm")}});
    if (!dialog)
        return;
    connect(dialog, &ModalLayer::finished, this, StillShown::guard(this, [this, position](const QVariant &result) {
        HorairesOuverturePageState &s = *m_state;
        // An empty result converts to false, so closing the dialog without a choice deletes
        // nothing. The list may have become shorter since the question was asked, hence the second
        // range test.
        if (!result.toBool() || position >= int(s.categories.size()))
            return;
        s.categories.erase(s.categories.begin() + position);
        // Keeps the edit on the same record after the shift. With record 3 being edited, deleting
        // 1 moves the index to 2, deleting 3 ends the edit, and deleting 4 changes nothing.
        if (s.editIndex) {
            if (*s.editIndex == position)
                s.editIndex.reset();
            else if (*s.editIndex > position)
                s.editIndex = *s.editIndex - 1;
        }
        // Gives the remaining cards their new positions before another click can use an old one.
        refreshCategories();
        saveCategoriesService();
    }));
}

// Runs at each step of a resize, which stays cheap because layoutDays returns at once unless the
// width has crossed its limit.
void HorairesOuverturePage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutDays();
}

void HorairesOuverturePage::layoutDays()
{
    HorairesOuverturePageState &s = *m_state;
    // From 800 pixels the day's name and its two times share one row.
    const double width = PlatformAdaptive::windowWidth(this);
    // An unknown width, given as NaN, counts as narrow. At 800 the wide form applies, at 799 the
    // narrow one.
    const bool wide = !std::isnan(width) && width >= 800;
    // An empty optional equals neither true nor false, so the first call goes on and fills the
    // grids whatever the width.
    if (s.wideDays == wide)
        return;
    s.wideDays = wide;
    for (const auto &day : s.dayGrids) {
        // Takes the widgets out of the grid without deleting them; they stay children of the card
        // and are placed again below.
        for (QWidget *w : {static_cast<QWidget *>(day.label), static_cast<QWidget *>(day.open), static_cast<QWidget *>(day.close)})
            day.grid->removeWidget(w);
        // A column's stretch outlives the widgets in it. Without this reset, the third column
        // would go on taking space after a change from wide to narrow.
        for (int c = 0; c < 3; ++c)
            day.grid->setColumnStretch(c, 0);
        if (wide) {
            day.grid->addWidget(day.label, 0, 0);
            day.grid->addWidget(day.open, 0, 1);
            day.grid->addWidget(day.close, 0, 2);
            // Shares of 2, 3 and 3: leaving spacing and minimum sizes aside, 800 pixels split into
            // 200 for the name and 300 for each time.
            day.grid->setColumnStretch(0, 2);
            day.grid->setColumnStretch(1, 3);
            day.grid->setColumnStretch(2, 3);
        } else {
            // The name spans both columns of the first row, and the two times share the second row
            // equally.
            day.grid->addWidget(day.label, 0, 0, 1, 2);
            day.grid->addWidget(day.open, 1, 0);
            day.grid->addWidget(day.close, 1, 1);
            day.grid->setColumnStretch(0, 1);
            day.grid->setColumnStretch(1, 1);
        }
    }
}
