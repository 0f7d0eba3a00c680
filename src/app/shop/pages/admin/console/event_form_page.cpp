/*
 * Shows the form that creates or edits one calendar event and hands the outcome to the navigator
 * as JSON text. The constructor fills a shared state object from the given record, build() creates
 * the widgets once, and refresh() copies the state into them. Each picker or chip changes the
 * state and then calls refresh(), while the title and description stay in their fields until
 * saving. saveEvent() checks the input, gathers the record through eventMap() and pops the page
 * after a short delay. The opener turns the popped value back into an event and a day with
 * readResult().
 */
#include "shop/pages/admin/console/event_form_page.h"

#include "core/dates/clock.h"
#include "core/dates/dates.h"
#include "platform/log.h"
#include "services/notifications/admin_notification_json.h"
#include "shop/pages/admin/console/admin_form_parts.h"
#include "shop/pages/admin/console/console_widgets.h"
#include "ui/app_theme.h"
#include "ui/card.h"
#include "ui/date_picker.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "ui/still_shown.h"
#include "ui/tap_frame.h"
#include "ui/tint.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace {

using ConsoleWidgets::ChoiceChip;

// One colour on offer: `key` is what the event stores under "color", `label` is what the user
// reads, and `ink` paints the chip.
struct EventFormColor {
    const char *key;
    Tint ink;
    QString label;
};

// "blue" is the brand's first colour.
QList<EventFormColor> eventFormColors()
{
    // The order here is the order of the chips in the grid. A stored colour whose key is not in
    // this list leaves every chip unpicked, and it is written back on saving unless a chip is
    // tapped.
    return {
        {"blue", ColorRole::Primary, AppTheme::shopTypeName()},
        {"red", Hue::Red, QStringLiteral("Rouge")},
        {"green", Hue::Green, QStringLiteral("Vert")},
        {"orange", Hue::Orange, QStringLiteral("Orange")},
        {"purple", Hue::Purple, QStringLiteral("Violet")},
    };
}

QString eventFormIsoLocal(const QDateTime &moment)
{
    return Dates::isoText(moment);
}

// Gives `fallback` for text that is not a whole number, but does not check the range: " 9 " gives
// 9, "ab" gives the fallback, and "25" comes back as 25 for the caller to judge.
int eventFormNumber(const QString &text, int fallback)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : fallback;
}

} // namespace

// What the page's methods share: the record being edited, the current choices and the widgets that
// refresh() updates. The widget pointers are null until build() runs and belong to their Qt
// parents, so nothing here deletes them.
class EventFormPageState
{
public:
    Json shops = Json::array();
    QString author;
    // A record without an "id" still fills the fields, but the title bar then announces a new
    // event and the result carries no "serverId".
    std::optional<Json> existing;
    // When set, the opener has fixed the shop and build() leaves out the shop card.
    std::optional<QString> preselectedShopId;

    // Stays empty when the record's date text cannot be read; saveEvent() then refuses to save
    // until a day is picked.
    std::optional<QDate> selectedDate;
    std::optional<QTime> selectedTime;
    // Empty means that no shop is attached to the event.
    std::optional<QString> selectedShopId;
    QString selectedColor = QStringLiteral("blue");
    bool isSaving = false;

    QLineEdit *title = nullptr;
    QLabel *titleCounter = nullptr;
    QLabel *titleError = nullptr;
    QPlainTextEdit *description = nullptr;
    QLabel *descriptionCounter = nullptr;
    QLabel *dateValue = nullptr;
    QLabel *timeValue = nullptr;
    // Null when the shop card is not built, so refresh() tests it before use.
    QLabel *shopValue = nullptr;
    QPushButton *saveButton = nullptr;
    QLabel *savingIndicator = nullptr;
    QHBoxLayout *chips = nullptr;
    QList<ChoiceChip *> chipButtons;
};

// The order matters: build() reads the record, the shops and the fixed shop from the state, and
// refresh() needs both the choices made here and the widgets made by build().
EventFormPage::EventFormPage(const Json &shops, const QString &author, const std::optional<Json> &existingEvent,
                             const std::optional<QDate> &initialDate, const std::optional<QString> &preselectedShopId,
                             QWidget *parent)
    : QWidget(parent), m_state(std::make_unique<EventFormPageState>())
{
    EventFormPageState &s = *m_state;
    s.shops = AdminFormParts::objectShops(shops);
    s.author = author;
    s.existing = existingEvent;
    s.preselectedShopId = preselectedShopId;

    const Json existing = existingEvent.value_or(Json::object());
    // Day: the event's own date, else the opener's day, else now.
    const bool hasDateText = adminNoteHas(existing, "eventDate") || adminNoteHas(existing, "date");
    // Read before the date, because a time of its own takes precedence over the one inside the
    // date text.
    const QString timeText = JsonText::textOf(existing, "time");
    if (!hasDateText) {
        s.selectedDate = initialDate ? *initialDate : Clock::today();
    } else {
        const QString text = adminNoteHas(existing, "eventDate") ? JsonText::textOf(existing, "eventDate")
                                                                 : JsonText::textOf(existing, "date");
        // With "2024-05-03T14:30:00" and no "time" text, the day becomes 3 May and the time 14:30.
        // Unreadable text sets neither, and the opener's day is not used in its place.
        if (const auto parsed = Dates::readIsoAsWritten(text)) {
            s.selectedDate = parsed->date();
            if (timeText.isEmpty())
                s.selectedTime = QTime(parsed->time().hour(), parsed->time().minute());
        }
    }
    if (adminNoteHas(existing, "time")) {
        const QStringList parts = timeText.split(u':');
        // "14:30:15" gives 14:30, the third part being ignored, and "ab:10" gives 12:10 through
        // the fallback. Text without a colon is skipped.
        if (parts.size() >= 2) {
            const int hour = eventFormNumber(parts[0], 12);
            const int minute = eventFormNumber(parts[1], 0);
            const QTime time(hour, minute);
            // Numbers such as 25:00 make an invalid QTime. It is logged and dropped, and the
            // current time is used below.
            if (time.isValid())
                s.selectedTime = time;
            else
                Log::write(QStringLiteral("Erreur parsing time: heure hors limites (") + timeText + QStringLiteral(")"));
        }
    }
    if (!s.selectedTime) {
        const QTime now = Clock::time();
        // Seconds are dropped, as everywhere in this form, so that the stored time matches the
        // "HH:mm" shown and saved.
        s.selectedTime = QTime(now.hour(), now.minute());
    }
    s.selectedColor = adminNoteHas(existing, "color") ? JsonText::textOf(existing, "color") : defaultEventColor();
    s.selectedShopId = AdminFormParts::editedShop(existing, preselectedShopId);

    build();
    refresh();
}

// Defined in this file because destroying the state needs the complete EventFormPageState type.
EventFormPage::~EventFormPage() = default;

// Chooses the first colour of a record that has none, from the business type. A missing code
// becomes an empty string, matches no case and ends in "blue", like any code not listed. Each key
// returned must exist in eventFormColors(), or no chip would appear picked.
QString EventFormPage::defaultEventColor()
{
    const QString code = AppTheme::businessTypeCode().value_or(QString());
    if (code == QLatin1String("5"))
        return QStringLiteral("orange");
    if (code == QLatin1String("4"))
        return QStringLiteral("green");
    if (code == QLatin1String("3"))
        return QStringLiteral("purple");
    return QStringLiteral("blue");
}

std::optional<QDate> EventFormPage::selectedDate() const { return m_state->selectedDate; }
std::optional<QTime> EventFormPage::selectedTime() const { return m_state->selectedTime; }
std::optional<QString> EventFormPage::selectedShopId() const { return m_state->selectedShopId; }
QString EventFormPage::selectedColor() const { return m_state->selectedColor; }
bool EventFormPage::isSaving() const { return m_state->isSaving; }

// Creates the widgets and their connections, leaving the counters, chosen values and chip texts
// empty for refresh() to fill. It must run once, after the state is filled, since it installs the
// page's layout and appends to chipButtons.
void EventFormPage::build()
{
    EventFormPageState &s = *m_state;
    setObjectName(QStringLiteral("EventFormPage"));
    Style::setSurface(this, Style::Surface::Page);
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    const bool editing = s.existing && adminNoteHas(*s.existing, "id");
    AdminFormParts::TitleBar bar = AdminFormParts::titleBar(
        editing ? QStringLiteral("Modifier l'événement") : QStringLiteral("Nouvel événement"), QStringLiteral("eventFormBar"));
    // Leaves without passing a result, so nothing typed is kept. Outside a navigator the click
    // does nothing.
    connect(bar.back, &QPushButton::clicked, this, [this] {
        if (Navigator *nav = Navigator::enclosing(this))
            nav->pop();
    });
    s.savingIndicator = Style::label(QStringLiteral("◌"), Style::Tone::OnPrimary, 18);
    s.savingIndicator->setObjectName(QStringLiteral("savingIndicator"));
    s.saveButton = Style::button(QStringLiteral("✔ ") + (s.existing ? QStringLiteral("Enregistrer") : QStringLiteral("Créer")), Style::Button::OnBrand);
    s.saveButton->setObjectName(QStringLiteral("saveButton"));
    Style::setFont(s.saveButton, 0, Style::Weight::Bold);
    connect(s.saveButton, &QPushButton::clicked, this, &EventFormPage::saveEvent);
    // The cast is unchecked: titleBar() must give its bar a QHBoxLayout, to which the indicator
    // and the save button are appended.
    auto *barRow = static_cast<QHBoxLayout *>(bar.bar->layout());
    barRow->addWidget(s.savingIndicator);
    barRow->addWidget(s.saveButton);
    page->addWidget(bar.bar);

    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("eventFormContent"));
    Style::setSurface(content, Style::Surface::Page);
    auto *outer = new QHBoxLayout(content);
    auto *holder = new QWidget;
    holder->setMaximumWidth(600);
    outer->addWidget(holder);
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(16, 18, 16, 24);
    column->setSpacing(14);

    // Title.
    auto *titleBox = new QWidget;
    auto *titleColumn = new QVBoxLayout(titleBox);
    titleColumn->setContentsMargins(0, 0, 0, 0);
    titleColumn->setSpacing(4);
    auto *titleLabel = Style::label(QStringLiteral("Titre de l'événement"), Style::Tone::Secondary, 12);
    s.title = new QLineEdit(s.existing ? JsonText::textOf(*s.existing, "title") : QString());
    s.title->setObjectName(QStringLiteral("titleField"));
    s.title->setPlaceholderText(QStringLiteral("Ex: Réunion, Rendez-vous..."));
    // Qt enforces this limit itself, also on the text already in the field, so a longer stored
    // title is cut when the form opens.
    s.title->setMaxLength(titleLimit);
    Style::setFont(s.title, 15);
    s.titleError = Style::label(QString(), Style::Tone::Error, 12);
    s.titleError->setObjectName(QStringLiteral("titleError"));
    s.titleError->hide();
    s.titleCounter = Style::label(QString(), Style::Tone::Hint, 11);
    s.titleCounter->setAlignment(Qt::AlignRight);
    // Connected after the stored text and the limit are set. An earlier signal would run refresh()
    // while the description and the other widgets it uses are still null.
    connect(s.title, &QLineEdit::textChanged, this, [this] { refresh(); });
    titleColumn->addWidget(titleLabel);
    titleColumn->addWidget(s.title);
    titleColumn->addWidget(s.titleError);
    titleColumn->addWidget(s.titleCounter);
    column->addWidget(AdminFormParts::card(QStringLiteral("✎"), ColorRole::Accent, QStringLiteral("Titre"), titleBox,
                                           QStringLiteral("titleCard")));

    // Day and time.
    auto *when = new QHBoxLayout;
    when->setSpacing(12);
    // Builds a tappable row and hands its value label back through `value`, so that refresh() can
    // reach it in the state. The label's object name is the row's plus "Value", for example
    // "dateRowValue".
    auto valueRow = [this](QLabel **value, std::function<void()> onTap, const QString &name) {
        auto *row = new TapFrame(std::move(onTap));
        row->setObjectName(name);
        row->setCursor(Qt::PointingHandCursor);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(2, 4, 2, 4);
        *value = Style::label(QString(), Style::Tone::Hint, 14);
        (*value)->setObjectName(name + QStringLiteral("Value"));
        auto *arrow = Style::label(QStringLiteral("›"), Style::Tone::Hint, 18);
        line->addWidget(*value, 1);
        line->addWidget(arrow);
        return row;
    };
    QWidget *dateRow = valueRow(&s.dateValue, [this] { selectDate(); }, QStringLiteral("dateRow"));
    QWidget *timeRow = valueRow(&s.timeValue, [this] { selectTime(); }, QStringLiteral("timeRow"));
    when->addWidget(AdminFormParts::card(QStringLiteral("▦"), Hue::Purple, QStringLiteral("Date"), dateRow,
                                         QStringLiteral("dateCard")), 3);
    when->addWidget(AdminFormParts::card(QStringLiteral("◷"), Hue::Orange, QStringLiteral("Heure"), timeRow,
                                         QStringLiteral("timeCard")), 2);
    column->addLayout(when);

    // Description.
    auto *descriptionBox = new QWidget;
    auto *descriptionColumn = new QVBoxLayout(descriptionBox);
    descriptionColumn->setContentsMargins(0, 0, 0, 0);
    s.description = new QPlainTextEdit(s.existing ? JsonText::textOf(*s.existing, "description") : QString());
    s.description->setObjectName(QStringLiteral("descriptionField"));
    s.description->setPlaceholderText(QStringLiteral("Saisissez une description..."));
    s.description->setMinimumHeight(78);
    s.description->setMaximumHeight(100);
    Style::setFont(s.description, 14);
    // QPlainTextEdit has no length limit of its own, so the text is cut after each change. Pasting
    // ten characters too many drops the last ten of the whole text, even if the paste went in the
    // middle.
    connect(s.description, &QPlainTextEdit::textChanged, this, [this] {
        QPlainTextEdit *field = m_state->description;
        const QString text = field->toPlainText();
        if (text.size() > descriptionLimit) {
            // This emits textChanged again. The nested call finds the text within the limit and
            // goes straight to refresh(), so it does not recurse further.
            field->setPlainText(text.left(descriptionLimit));
            // setPlainText() puts the cursor back at the start; without this step, further typing
            // would land before the text.
            QTextCursor cursor = field->textCursor();
            cursor.movePosition(QTextCursor::End);
            field->setTextCursor(cursor);
        }
        refresh();
    });
    s.descriptionCounter = Style::label(QString(), Style::Tone::Hint, 11);
    s.descriptionCounter->setAlignment(Qt::AlignRight);
    descriptionColumn->addWidget(s.description);
    descriptionColumn->addWidget(s.descriptionCounter);
    column->addWidget(AdminFormParts::card(QStringLiteral("≡"), Hue::Teal, QStringLiteral("Description"),
                                           descriptionBox, QStringLiteral("descriptionCard")));

    // Shop, unless the opener fixed it.
    if (!s.shops.empty() && !s.preselectedShopId) {
        auto *shopRow = new Card(nullptr, Style::Surface::Card, [this] { showShopSelector(); });
        shopRow->setObjectName(QStringLiteral("shopCard"));
        auto *line = new QHBoxLayout(shopRow);
        line->setContentsMargins(16, 14, 16, 14);
        auto *icon = Style::label(QStringLiteral("⌂"), Style::Tone::Accent, 20);
        auto *texts = new QVBoxLayout;
        auto *caption = Style::label(QStringLiteral("Boutique"), Style::Tone::Secondary, 12);
        s.shopValue = Style::label(QString(), Style::Tone::Hint, 14);
        s.shopValue->setObjectName(QStringLiteral("shopValue"));
        texts->addWidget(caption);
        texts->addWidget(s.shopValue);
        auto *chevron = Style::label(QStringLiteral("›"), Style::Tone::Hint, 18);
        line->addWidget(icon);
        line->addLayout(texts, 1);
        line->addWidget(chevron);
        column->addWidget(shopRow);
    }

    // Colour chips.
    auto *chipBox = new QWidget;
    auto *chipGrid = new QGridLayout(chipBox);
    chipGrid->setContentsMargins(0, 0, 0, 0);
    chipGrid->setHorizontalSpacing(8);
    chipGrid->setVerticalSpacing(8);
    int at = 0;
    for (const EventFormColor &entry : eventFormColors()) {
        auto *chip = new ChoiceChip(QString(), entry.ink);
        chip->setObjectName(QStringLiteral("colorChip_") + QLatin1String(entry.key));
        // refresh() compares this property with selectedColor to find the picked chip. The label
        // is kept as a property too, because the visible text is rewritten with a mark in front
        // each time.
        chip->setProperty("colorKey", QString::fromLatin1(entry.key));
        chip->setProperty("colorValue", entry.ink.color());
        chip->setProperty("colorLabel", entry.label);
        chip->setIdleInk(true);
        // Each connection captures its own copy of the key, since the list entry is gone once the
        // loop ends.
        const QString key = QString::fromLatin1(entry.key);
        connect(chip, &QPushButton::clicked, this, [this, key] {
            m_state->selectedColor = key;
            refresh();
        });
        // Three chips to a row: the fifth has index 4 and lands in row 1, column 1.
        chipGrid->addWidget(chip, at / 3, at % 3);
        s.chipButtons << chip;
        ++at;
    }
    column->addWidget(AdminFormParts::card(QStringLiteral("◐"), Hue::Pink, QStringLiteral("Couleur de l'événement"),
                                           chipBox, QStringLiteral("colorCard")));
    column->addStretch();
    scroll->setWidget(content);
    page->addWidget(scroll, 1);
}

// Brings every derived text and state up to date in one pass, so a handler need not know which
// widgets its change affects. It reads the title and description without writing to them, which
// keeps their textChanged signals from calling it in a loop.
void EventFormPage::refresh()
{
    EventFormPageState &s = *m_state;
    // Month names come out in French whatever the system's language, as in "03 mai 2024".
    const QLocale french(QLocale::French, QLocale::France);
    s.titleCounter->setText(QStringLiteral("%1/%2").arg(s.title->text().size()).arg(titleLimit));
    s.descriptionCounter->setText(QStringLiteral("%1/%2").arg(s.description->toPlainText().size()).arg(descriptionLimit));
    s.dateValue->setText(s.selectedDate ? french.toString(*s.selectedDate, QStringLiteral("dd MMMM yyyy")) : QStringLiteral("Sélectionner"));
    AdminFormParts::showValue(s.dateValue, bool(s.selectedDate));
    s.timeValue->setText(s.selectedTime ? s.selectedTime->toString(QStringLiteral("HH:mm")) : QStringLiteral("Sélectionner"));
    AdminFormParts::showValue(s.timeValue, bool(s.selectedTime));
    if (s.shopValue) {
        s.shopValue->setText(AdminFormParts::selectedShopName(s.shops, s.selectedShopId));
        AdminFormParts::showValue(s.shopValue, bool(s.selectedShopId));
    }
    // All the chips are visited, not just the new pick, because this is also what takes the mark
    // and ring off the previous one. As selectedColor holds a single key, at most one chip is
    // picked.
    for (ChoiceChip *chip : s.chipButtons) {
        const bool chosen = chip->property("colorKey").toString() == s.selectedColor;
        chip->setText((chosen ? QStringLiteral("✔ ") : QStringLiteral("● ")) + chip->property("colorLabel").toString());
        chip->setChosen(chosen);
        chip->setProperty("chosen", chosen);
    }
    s.savingIndicator->setVisible(s.isSaving);
    s.saveButton->setEnabled(!s.isSaving);
}

// Opens the calendar on the current choice, or on today if there is none. The limited day is just
// a starting point: an event of 1998 opens on 1 January 2000, yet keeps its own date if the picker
// returns no day.
void EventFormPage::selectDate()
{
    const QDate first(2000, 1, 1);
    const QDate last(2100, 1, 1);
    QDate initial = m_state->selectedDate.value_or(Clock::today());
    // A day out of the picker's range opens it on the nearest limit.
    initial = std::clamp(initial, first, last);
    DatePicker::pick(this, initial, first, last, StillShown::guard(this, [this](const std::optional<QDate> &day) {
        if (day && day != m_state->selectedDate) {
            m_state->selectedDate = *day;
            refresh();
        }
    }));
}

void EventFormPage::selectTime()
{
    const QTime initial = m_state->selectedTime.value_or(Clock::time());
    TimePicker::pick(this, initial, StillShown::guard(this, [this](const std::optional<QTime> &time) {
        // Only hours and minutes are compared, so picking 14:30 again changes nothing even if the
        // returned time carries seconds.
        if (time && (!m_state->selectedTime || time->hour() != m_state->selectedTime->hour() ||
                     time->minute() != m_state->selectedTime->minute())) {
            m_state->selectedTime = QTime(time->hour(), time->minute());
            refresh();
        }
    }));
}

void EventFormPage::showShopSelector()
{
    AdminFormParts::openShopSheet(this, m_state->shops, m_state->selectedShopId, true,
                                  StillShown::guard(this, [this](const std::optional<QString> &id) {
        // Unlike the two pickers above, an empty value is stored too: it replaces the earlier
        // choice and leaves the event without a shop.
        m_state->selectedShopId = id;
        refresh();
    }));
}

// Puts the form's fields over the record that startRecord() prepares, then passes the shop and
// author to finishRecord(). It changes nothing in the page, and it does no checks of its own: a
// missing day would give empty date texts, which saveEvent() prevents.
Json EventFormPage::eventMap() const
{
    const EventFormPageState &s = *m_state;
    Json event = AdminFormParts::startRecord(s.existing);
    event["title"] = JsonText::toStd(s.title->text().trimmed());
    event["description"] = JsonText::toStd(s.description->toPlainText().trimmed());
    const QTime time = s.selectedTime.value_or(QTime(0, 0));
    event["time"] = JsonText::toStd(time.toString(QStringLiteral("HH:mm")));
    // Day and time are joined here: 3 May 2024 at 14:30 gives one local moment, while "time"
    // repeats "14:30" by itself.
    const QString when = s.selectedDate ? eventFormIsoLocal(QDateTime(*s.selectedDate, QTime(time.hour(), time.minute())))
                                        : QString();
    // Both keys get the same text. The constructor prefers "eventDate" when reading, so updating
    // "date" alone would bring the old day back at the next edit.
    event["date"] = JsonText::toStd(when);
    event["eventDate"] = JsonText::toStd(when);
    event["color"] = JsonText::toStd(s.selectedColor);
    AdminFormParts::finishRecord(event, s.existing, s.selectedShopId, s.author);
    return event;
}

// Checks the title, then the day, and stops at the first one missing, before anything is marked as
// saving. Nothing is stored here: the record travels back to the opener, which receives it as the
// page's result.
void EventFormPage::saveEvent()
{
    EventFormPageState &s = *m_state;
    // Ignores a second call during the delay below, which would otherwise pop twice.
    if (s.isSaving)
        return;
    // A title made of spaces counts as empty, in line with the trimmed text that eventMap()
    // writes.
    if (s.title->text().trimmed().isEmpty()) {
        s.titleError->setText(QStringLiteral("Veuillez entrer un titre"));
        s.titleError->show();
        return;
    }
    s.titleError->hide();
    if (!s.selectedDate) {
        SnackBars::warning(this, QStringLiteral("Veuillez sélectionner une date"));
        return;
    }
    s.isSaving = true;
    // Shows the indicator and disables the button now, before the timer starts.
    refresh();
    Json result = Json::object();
    result["event"] = eventMap();
    // This is the day at midnight, whereas the dates inside "event" carry the chosen time.
    result["date"] = JsonText::toStd(eventFormIsoLocal(QDateTime(*s.selectedDate, QTime(0, 0))));
    if (s.existing && adminNoteHas(*s.existing, "id"))
        result["serverId"] = (*s.existing)["id"];
    // The result is captured by value, so typing during the delay does not alter what is sent.
    // With the page as its context object, the timer does not fire once the page is destroyed.
    QTimer::singleShot(saveDelayMs, this, StillShown::guard(this, [this, result] {
        if (Navigator *nav = Navigator::enclosing(this))
            nav->pop(QVariant(JsonText::dumpText(result)));
    }));
}

// Reverses what saveEvent() packs. It gives nothing for an invalid QVariant, for text that is not
// a JSON object, and for an object whose "event" is absent or not an object itself, so the caller
// can treat all of these as no event.
std::optional<EventFormPage::Result> EventFormPage::readResult(const QVariant &result)
{
    if (!result.isValid())
        return std::nullopt;
    const std::optional<Json> parsed = JsonText::parse(result.toString());
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    const auto event = parsed->find("event");
    if (event == parsed->end() || !event->is_object())
        return std::nullopt;
    Result read;
    read.event = *event;
    const auto day = Dates::readIsoAsWritten(JsonText::textOf(*parsed, "date"));
    // An unreadable day does not reject the event; the current moment stands in for it, with its
    // time of day rather than midnight.
    read.date = day ? QDateTime(day->date(), QTime(0, 0)) : Clock::now();
    return read;
}
