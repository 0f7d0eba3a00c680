/*
 * Builds and runs the form for one note, new or existing. The constructor copies its arguments
 * into a NoteFormPageState and works out the starting date and shop; build() then creates the
 * widgets and refresh() fills the labels that depend on those two values. The date and shop
 * pickers write their answer back to the state and call refresh() again, while title and content
 * live in their edit widgets until noteMap() reads them. saveNote() checks both texts, wraps the
 * map in a JSON object and pops the page with its text, which readResult() takes apart for the
 * caller.
 */
#include "shop/pages/admin/console/note_form_page.h"

#include "core/dates/clock.h"
#include "core/dates/dates.h"
#include "services/notifications/admin_notification_json.h"
#include "shop/pages/admin/console/admin_form_parts.h"
#include "ui/app_theme.h"
#include "ui/date_picker.h"
#include "ui/navigator.h"
#include "ui/still_shown.h"
#include "ui/tap_frame.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// The output form depends on how the moment was read: a UTC moment at 14:30 ends in
// T14:30:00.000Z, while a local one goes through Dates::isoText().
QString noteFormIso(const QDateTime &moment)
{
    // A local moment without zone; one read with a zone keeps it.
    if (moment.timeSpec() == Qt::LocalTime)
        return Dates::isoText(moment);
    return moment.toString(Qt::ISODateWithMs);
}

} // namespace

// Plain values come first, then pointers to widgets that belong to the page's Qt tree. The
// pointers are null until build() has run, so nothing may call refresh() or noteMap() before that.
class NoteFormPageState
{
public:
    Json shops = Json::array();
    QString author;
    std::optional<Json> existing;
    std::optional<QString> preselectedShopId;
    // Empty means no day is chosen: refresh() then shows a prompt, and noteMap() writes the
    // current moment instead.
    std::optional<QDateTime> selectedDate;
    std::optional<QString> selectedShopId;

    QLineEdit *title = nullptr;
    QLabel *titleError = nullptr;
    QPlainTextEdit *content = nullptr;
    QLabel *contentError = nullptr;
    QLabel *dateValue = nullptr;
    // This label and shopBadge are created together, and both stay null when build() leaves out
    // the shop row.
    QLabel *shopValue = nullptr;
    QLabel *shopBadge = nullptr;
};

NoteFormPage::NoteFormPage(const Json &shops, const QString &author, const std::optional<Json> &existingNote,
                           const std::optional<QString> &preselectedShopId, QWidget *parent)
    : QWidget(parent), m_state(std::make_unique<NoteFormPageState>())
{
    NoteFormPageState &s = *m_state;
    s.shops = AdminFormParts::objectShops(shops);
    s.author = author;
    s.existing = existingNote;
    s.preselectedShopId = preselectedShopId;
    const Json existing = existingNote.value_or(Json::object());
    // The current moment is used just for a note without a date. A date that is present is read
    // from its text, with no fallback to now at this point.
    if (!adminNoteHas(existing, "date"))
        s.selectedDate = Clock::now();
    else
        s.selectedDate = Dates::readIsoAsWritten(JsonText::textOf(existing, "date"));
    s.selectedShopId = AdminFormParts::editedShop(existing, preselectedShopId);
    // build() has to come first, because refresh() writes to dateValue without testing it for
    // null.
    build();
    refresh();
}

// Defined here because the unique_ptr needs the complete NoteFormPageState to delete it, and the
// header merely declares that class.
NoteFormPage::~NoteFormPage() = default;

std::optional<QDateTime> NoteFormPage::selectedDate() const { return m_state->selectedDate; }
std::optional<QString> NoteFormPage::selectedShopId() const { return m_state->selectedShopId; }

void NoteFormPage::build()
{
    NoteFormPageState &s = *m_state;
    setObjectName(QStringLiteral("NoteFormPage"));
    Style::setSurface(this, Style::Surface::Page);
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    // Having a note to start from is not enough to count as an edit: one without an id fills the
    // fields but keeps the title for a new note. saveNote() uses the same test for "serverId".
    const bool editing = s.existing && adminNoteHas(*s.existing, "id");
    AdminFormParts::TitleBar bar = AdminFormParts::titleBar(
        editing ? QStringLiteral("Modifier la note") : QStringLiteral("Nouvelle note"), QStringLiteral("noteFormBar"));
    // Popping without a value is what tells the caller that nothing was saved.
    connect(bar.back, &QPushButton::clicked, this, [this] {
        if (Navigator *nav = Navigator::enclosing(this))
            nav->pop();
    });
    auto *save = Style::button(QStringLiteral("✔ Enregistrer"), Style::Button::OnBrand);
    save->setObjectName(QStringLiteral("saveButton"));
    Style::setFont(save, 0, Style::Weight::Bold);
    connect(save, &QPushButton::clicked, this, &NoteFormPage::saveNote);
    // The cast is unchecked, so it relies on AdminFormParts::titleBar() giving the bar a
    // QHBoxLayout.
    static_cast<QHBoxLayout *>(bar.bar->layout())->addWidget(save);
    page->addWidget(bar.bar);

    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("noteFormContent"));
    Style::setSurface(content, Style::Surface::Page);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 20, 24, 24);
    column->setSpacing(14);
    const ColorRole main = ColorRole::Accent;

    auto *titleBox = new QWidget;
    auto *titleColumn = new QVBoxLayout(titleBox);
    titleColumn->setContentsMargins(0, 0, 0, 0);
    s.title = new QLineEdit(s.existing ? JsonText::textOf(*s.existing, "title") : QString());
    s.title->setObjectName(QStringLiteral("titleField"));
    s.title->setPlaceholderText(QStringLiteral("Entrez le titre de la note"));
    Style::setFont(s.title, 14);
    s.titleError = Style::label(QString(), Style::Tone::Error, 12);
    s.titleError->setObjectName(QStringLiteral("titleError"));
    s.titleError->hide();
    titleColumn->addWidget(s.title);
    titleColumn->addWidget(s.titleError);
    column->addWidget(AdminFormParts::card(QStringLiteral("T"), main, QStringLiteral("Titre"), titleBox, QStringLiteral("titleCard")));

    auto *contentBox = new QWidget;
    auto *contentColumn = new QVBoxLayout(contentBox);
    contentColumn->setContentsMargins(0, 0, 0, 0);
    // "content" wins over "note" when both are there. noteMap() writes the same text under both
    // keys, so a note saved here reads back through either.
    QString text;
    if (s.existing)
        text = adminNoteHas(*s.existing, "content") ? JsonText::textOf(*s.existing, "content") : JsonText::textOf(*s.existing, "note");
    s.content = new QPlainTextEdit(text);
    s.content->setObjectName(QStringLiteral("contentField"));
    s.content->setPlaceholderText(QStringLiteral("Rédigez votre note..."));
    s.content->setMinimumHeight(170);
    s.content->setMaximumHeight(250);
    Style::setFont(s.content, 14);
    s.contentError = Style::label(QString(), Style::Tone::Error, 12);
    s.contentError->setObjectName(QStringLiteral("contentError"));
    s.contentError->hide();
    contentColumn->addWidget(s.content);
    contentColumn->addWidget(s.contentError);
    column->addWidget(AdminFormParts::card(QStringLiteral("✎"), main, QStringLiteral("Contenu"), contentBox, QStringLiteral("contentCard")));

    auto *dateRow = new TapFrame([this] { selectDate(); });
    dateRow->setObjectName(QStringLiteral("dateRow"));
    dateRow->setCursor(Qt::PointingHandCursor);
    auto *dateLine = new QHBoxLayout(dateRow);
    dateLine->setContentsMargins(2, 4, 2, 4);
    s.dateValue = Style::label(QString(), Style::Tone::Hint, 14);
    s.dateValue->setObjectName(QStringLiteral("dateRowValue"));
    auto *arrow = Style::label(QStringLiteral("›"), Style::Tone::Hint, 18);
    dateLine->addWidget(s.dateValue, 1);
    dateLine->addWidget(arrow);
    column->addWidget(AdminFormParts::card(QStringLiteral("▦"), main, QStringLiteral("Date"), dateRow, QStringLiteral("dateCard")));

    // With no shops there is nothing to choose, and with a preselected shop the choice is already
    // made. In both cases selectedShopId keeps the value set by the constructor and is still
    // saved.
    if (!s.shops.empty() && !s.preselectedShopId) {
        auto *shopRow = new TapFrame([this] { showShopSelector(); });
        shopRow->setObjectName(QStringLiteral("shopRow"));
        shopRow->setCursor(Qt::PointingHandCursor);
        auto *line = new QHBoxLayout(shopRow);
        line->setContentsMargins(2, 4, 2, 4);
        s.shopBadge = Style::label(QStringLiteral("⌂"), Style::Tone::Accent, 15);
        s.shopValue = Style::label(QString(), Style::Tone::Hint, 14);
        s.shopValue->setObjectName(QStringLiteral("shopValue"));
        auto *chevron = Style::label(QStringLiteral("›"), Style::Tone::Hint, 18);
        line->addWidget(s.shopBadge);
        line->addWidget(s.shopValue, 1);
        line->addWidget(chevron);
        column->addWidget(AdminFormParts::card(QStringLiteral("⌂"), main, QStringLiteral("Boutique"), shopRow, QStringLiteral("shopCard")));
    }

    auto *big = Style::button(QStringLiteral("✔  Enregistrer la note"), Style::Button::Brand);
    big->setObjectName(QStringLiteral("saveNoteButton"));
    big->setMinimumHeight(48);
    Style::setFont(big, 15, Style::Weight::Bold);
    connect(big, &QPushButton::clicked, this, &NoteFormPage::saveNote);
    column->addWidget(big);
    column->addStretch();
    scroll->setWidget(content);
    page->addWidget(scroll, 1);
}

// Redraws the date and shop labels from the state. It leaves the title and content fields alone,
// so typed text survives a pick.
void NoteFormPage::refresh()
{
    NoteFormPageState &s = *m_state;
    const QLocale french(QLocale::French, QLocale::France);
    s.dateValue->setText(s.selectedDate ? french.toString(s.selectedDate->date(), QStringLiteral("dd MMMM yyyy"))
                                        : QStringLiteral("Sélectionner une date"));
    AdminFormParts::showValue(s.dateValue, bool(s.selectedDate));
    // One test covers both labels, since build() creates them together or not at all.
    if (s.shopValue) {
        s.shopValue->setText(AdminFormParts::selectedShopName(s.shops, s.selectedShopId));
        AdminFormParts::showValue(s.shopValue, bool(s.selectedShopId));
        s.shopBadge->setVisible(bool(s.selectedShopId));
    }
}

void NoteFormPage::selectDate()
{
    const QDate first(2000, 1, 1);
    const QDate last(2100, 1, 1);
    // Clamping keeps the starting day inside the picker's range: a note from 1999 opens on 1
    // January 2000. The note's own date stays as it was unless a day is picked.
    const QDate initial = std::clamp(m_state->selectedDate ? m_state->selectedDate->date() : Clock::today(), first, last);
    DatePicker::pick(this, initial, first, last, StillShown::guard(this, [this](const std::optional<QDate> &day) {
        NoteFormPageState &s = *m_state;
        // Cancelling, or picking the day already set, leaves the stored moment untouched.
        if (!day || (s.selectedDate && s.selectedDate->date() == *day))
            return;
        // A new day keeps the note's time of day.
        if (s.selectedDate) {
            // Changing the date of a copy also keeps the zone of a moment that was read with one,
            // which noteFormIso() needs to write it back in the same form.
            QDateTime moved = *s.selectedDate;
            moved.setDate(*day);
            s.selectedDate = moved;
        } else {
            // With no earlier moment there is no time of day to keep, so the note starts at local
            // midnight.
            s.selectedDate = QDateTime(*day, QTime(0, 0));
        }
        refresh();
    }));
}

void NoteFormPage::showShopSelector()
{
    AdminFormParts::openShopSheet(this, m_state->shops, m_state->selectedShopId, false,
                                  StillShown::guard(this, [this](const std::optional<QString> &id) {
        // The answer replaces the selection as it stands, so an empty one clears the shop.
        m_state->selectedShopId = id;
        refresh();
    }));
}

// Starts from the record that startRecord() makes of the existing note, then writes the form's
// fields over it; finishRecord() adds its part last, from the shop and author. It does not
// validate, so blank texts are possible when it is called outside saveNote().
Json NoteFormPage::noteMap() const
{
    const NoteFormPageState &s = *m_state;
    Json note = AdminFormParts::startRecord(s.existing);
    const std::string text = JsonText::toStd(s.content->toPlainText().trimmed());
    note["title"] = JsonText::toStd(s.title->text().trimmed());
    note["content"] = text;
    note["note"] = text;
    note["date"] = JsonText::toStd(noteFormIso(s.selectedDate.value_or(Clock::now())));
    AdminFormParts::finishRecord(note, s.existing, s.selectedShopId, s.author);
    return note;
}

void NoteFormPage::saveNote()
{
    // Both fields are tested before returning, so two blank fields show two messages at once.
    // Setting visibility from the test also hides a message left by an earlier attempt.
    NoteFormPageState &s = *m_state;
    const bool titleBlank = s.title->text().trimmed().isEmpty();
    const bool contentBlank = s.content->toPlainText().trimmed().isEmpty();
    s.titleError->setText(QStringLiteral("Veuillez entrer un titre"));
    s.titleError->setVisible(titleBlank);
    s.contentError->setText(QStringLiteral("Veuillez entrer le contenu de la note"));
    s.contentError->setVisible(contentBlank);
    if (titleBlank || contentBlank)
        return;
    Json result = Json::object();
    result["note"] = noteMap();
    // The id travels beside the note for an edit; a new note goes back without "serverId".
    if (s.existing && adminNoteHas(*s.existing, "id"))
        result["serverId"] = (*s.existing)["id"];
    if (Navigator *nav = Navigator::enclosing(this))
        nav->pop(QVariant(JsonText::dumpText(result)));
}

std::optional<Json> NoteFormPage::readResult(const QVariant &result)
{
    return AdminFormParts::resultMember(result, "note");
}
