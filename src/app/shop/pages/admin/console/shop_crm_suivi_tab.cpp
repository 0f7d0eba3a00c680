/*
 * Shows the notes and appointments of one shop and lets the user add, edit and delete them through
 * the remote notes service. The free functions build the form requests, judge the answers, and
 * pick and order the shop's entries; the tab's methods chain them. A load replaces m_notes or
 * m_events as a whole and calls redraw(), which rebuilds the widgets from those two lists and the
 * two loading flags. A save or a delete goes to the service first, and the lists change only
 * through the reload that follows. Appointments also drive the reminder service, and a saved one
 * is passed to the agenda store when the tab sits inside an AdminPage. Answers arrive later, so
 * callbacks that touch the tab hold a QPointer and test it first.
 */
#include "shop/pages/admin/console/shop_crm_suivi_tab.h"

#include "common/agenda_helpers.h"
#include "common/session/session.h"
#include "core/dates/clock.h"
#include "core/dates/dates.h"
#include "platform/api_client.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/notifications/crm_rdv_reminder_service.h"
#include "shop/pages/admin/console/admin_agenda_store.h"
#include "shop/pages/admin/console/admin_form_parts.h"
#include "shop/pages/admin/console/admin_page.h"
#include "shop/pages/admin/console/console_widgets.h"
#include "shop/pages/admin/console/event_form_page.h"
#include "shop/pages/admin/console/note_form_page.h"
#include "ui/clear_layout.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/page_route.h"
#include "ui/snack_bar.h"
#include "ui/still_shown.h"
#include "ui/tint.h"

#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

namespace {

constexpr int suiviRequestTimeoutMs = 10000;

// Read from the session again for each request, so a token renewed while the tab is open is picked
// up. A missing or blank token gives an empty string, on which the senders stop without calling
// the service.
QString suiviToken()
{
    return CurrentSession::token().value_or(QString()).trimmed();
}

// An appointment is placed by its eventDate, and by its date only when eventDate can't be read; a
// note uses date alone. nullopt means undated, which shopEntries() puts last.
std::optional<QDateTime> suiviMomentOf(const Json &entry, bool isEvent)
{
    if (isEvent) {
        if (const auto at = Dates::readIsoAsWritten(JsonText::textOf(entry, "eventDate")))
            return at;
    }
    return Dates::readIsoAsWritten(JsonText::textOf(entry, "date"));
}

// Either sign is enough: a boolean true in success, or the status text "success". The text "true"
// or the number 1 in success does not count, but such an answer still passes if its status says
// "success".
bool suiviSucceeded(const Json &answer)
{
    const auto success = answer.find("success");
    if (success != answer.end() && success->is_boolean() && success->get<bool>())
        return true;
    return JsonText::textOf(answer, "status") == QLatin1String("success");
}

// Shared by the list, save and delete calls, so they use the same endpoint and the same time
// limit. The fields go out in the order given.
ApiRequest suiviRequest(const QList<std::pair<QString, QString>> &fields)
{
    ApiRequest request = ApiRequest::form(QStringLiteral("notes"));
    for (const auto &[name, value] : fields)
        request.field(name, value);
    request.timeout(suiviRequestTimeoutMs);
    return request;
}

// Wraps because titles and contents are free text of unknown length; sectionHeader() turns
// wrapping off again for its short titles.
QLabel *suiviLabel(const QString &text, int pointSize, bool bold, Style::Tone tone = Style::Tone::Text)
{
    QLabel *label = ConsoleWidgets::label(text, pointSize, bold, tone);
    label->setWordWrap(true);
    return label;
}

// The name also serves the text label, with "Text" added: "suiviEmpty" gives "suiviEmptyText". The
// stretches above and below keep the message in the middle of whatever height the tab has.
QWidget *suiviEmpty(const QString &icon, const QString &text, const QString &name)
{
    auto *box = new QWidget;
    box->setObjectName(name);
    auto *layout = new QVBoxLayout(box);
    layout->addStretch();
    auto *glyph = suiviLabel(icon, 40, false, Style::Tone::Hint);
    glyph->setAlignment(Qt::AlignCenter);
    layout->addWidget(glyph);
    auto *label = suiviLabel(text, 12, false, Style::Tone::Secondary);
    label->setObjectName(name + QStringLiteral("Text"));
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    layout->addStretch();
    return box;
}

// Climbs the parent chain, starting above the widget itself. Returns null for a null widget or
// when no ancestor is an AdminPage, so callers must be ready to work without a console.
AdminPage *suiviConsoleOf(QWidget *widget)
{
    for (QWidget *w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto *console = qobject_cast<AdminPage *>(w))
            return console;
    }
    return nullptr;
}

// Ends once both halves have called their part.
std::function<void()> suiviBoth(std::function<void()> done)
{
    // The counter lives on the heap because std::function copies its target, and both copies must
    // count down the same number. From 2, the first call leaves 1 and does nothing; the second
    // reaches 0 and runs done. Each half must therefore call exactly once: a half that stays
    // silent blocks done, and one that calls twice runs it early.
    auto left = std::make_shared<int>(2);
    return [left, done = std::move(done)] {
        if (--*left == 0 && done)
            done();
    };
}

} // namespace

namespace ShopCrmSuivi {

// Accepts a bare array or an object wrapping one. The keys are tried in this order and one that
// doesn't hold an array is passed over, so {"data": {}, "notes": [..]} gives the notes. Any other
// shape gives an empty array, which the tab shows as having no entries rather than as an error.
Json parseCrmApiList(const Json &answer)
{
    if (answer.is_array())
        return answer;
    if (answer.is_object()) {
        for (const char *key : {"data", "notes", "events", "results", "items"}) {
            const auto it = answer.find(key);
            if (it != answer.end() && it->is_array())
                return *it;
        }
    }
    return Json::array();
}

// Two spellings of the key are read, shopId first. The test is isNull, not isEmpty, so a shopId
// that is present but empty is returned as it stands and shopid is not tried.
QString entryShopId(const Json &entry)
{
    const QString shop = JsonText::textOf(entry, "shopId");
    if (!shop.isNull())
        return shop;
    return JsonText::textOf(entry, "shopid", QString(QLatin1String("")));
}

// Keeps the entries of one type and one shop and returns them in display order. The type decides
// both the filter and the direction of the sort.
std::vector<Json> shopEntries(const Json &list, const QString &type, const QString &shopId)
{
    // Holds the parsed moment beside its entry, so that dates are read once per entry and not at
    // each comparison of the sort.
    struct Taken {
        Json entry;
        std::optional<QDateTime> at;
    };
    std::vector<Taken> taken;
    // The empty id must stop here: entryShopId() gives an empty text for an entry without a shop,
    // so comparing would match all such entries.
    if (!list.is_array() || shopId.isEmpty())
        return {};
    const bool isEvent = type == QLatin1String("event");
    for (const Json &entry : list) {
        if (!entry.is_object())
            continue;
        // The wanted type is also the default, so an entry that carries no type is taken as being
        // of the type requested.
        if (JsonText::textOf(entry, "type", type) != type || entryShopId(entry) != shopId)
            continue;
        taken.push_back({entry, suiviMomentOf(entry, isEvent)});
    }
    // Dated entries first (notes newest first, appointments earliest first),
    // then the undated ones in the order listed.
    std::stable_sort(taken.begin(), taken.end(), [isEvent](const Taken &a, const Taken &b) {
        // True only when a is dated and b is not. Two undated entries compare as equal, which
        // keeps the ordering consistent for the sort and lets stable_sort leave them in their
        // listed order.
        if (!a.at || !b.at)
            return a.at.has_value() && !b.at.has_value();
        const qint64 x = a.at->toMSecsSinceEpoch();
        const qint64 y = b.at->toMSecsSinceEpoch();
        // With x = 1000 and y = 2000, a goes first among appointments (earliest first) and b goes
        // first among notes (newest first).
        return isEvent ? x < y : x > y;
    });
    std::vector<Json> out;
    out.reserve(taken.size());
    for (Taken &t : taken)
        out.push_back(std::move(t.entry));
    return out;
}

// The result has three meanings for the caller: nullopt is a failed save, an empty string is a
// save whose id is unknown, and any other text is the id of the saved note.
std::optional<QString> noteSaveResult(int status, const QString &body)
{
    if (status != 200)
        return std::nullopt;
    // An HTML page is the service's error page, not a saved note.
    if (body.trimmed().startsWith(QLatin1Char('<')))
        return std::nullopt;
    const std::optional<Json> answer = JsonText::parse(body);
    // A 200 answer that is neither HTML nor JSON, such as a plain OK, counts as saved without an
    // id.
    if (!answer)
        return QString(QLatin1String(""));
    if (!answer->is_object() || !suiviSucceeded(*answer))
        return std::nullopt;
    // The id is looked for at the top level, then inside the note object: {"success": true,
    // "note": {"id": "42"}} gives "42". A JSON answer with no id in either place ends in nullopt,
    // even if it reports success.
    const QString id = JsonText::textOf(*answer, "id");
    if (!id.isEmpty())
        return id;
    const auto note = answer->find("note");
    if (note != answer->end() && note->is_object()) {
        const QString nested = JsonText::textOf(*note, "id");
        if (!nested.isEmpty())
            return nested;
    }
    return std::nullopt;
}

// Follows the same steps as noteSaveResult() but needs no id: a 200 answer that isn't JSON counts
// as done, while a JSON answer must be an object that reports success.
bool deleteDone(int status, const QString &body)
{
    if (status != 200)
        return false;
    if (body.trimmed().startsWith(QLatin1Char('<')))
        return false;
    const std::optional<Json> answer = JsonText::parse(body);
    if (!answer)
        return true;
    return answer->is_object() && suiviSucceeded(*answer);
}

// The match is exact and case-sensitive. Any other key, "blue" and an empty text included, gives
// Indigo, so an unknown colour from the service still draws a card.
Hue hueOf(const QString &key)
{
    if (key == QLatin1String("red"))
        return Hue::Red;
    if (key == QLatin1String("green"))
        return Hue::Green;
    if (key == QLatin1String("orange"))
        return Hue::Orange;
    if (key == QLatin1String("purple"))
        return Hue::Purple;
    return Hue::Indigo;
}

QColor colorOf(const QString &key)
{
    return AppTheme::hue(hueOf(key));
}

} // namespace ShopCrmSuivi

// A shop that isn't an object is stored as a null Json, which shopId() and shopName() answer with
// their fallbacks. The layout must exist before redraw(), which clears and fills it, and
// loadToken() then starts both loads without waiting for the owner.
ShopCrmSuiviTab::ShopCrmSuiviTab(const Json &shop, bool isPrimaryAdmin, QWidget *parent)
    : QWidget(parent)
    , m_shop(shop.is_object() ? shop : Json())
    , m_isPrimaryAdmin(isPrimaryAdmin)
{
    setObjectName(QStringLiteral("suiviTab"));
    m_layout = new QVBoxLayout(this);
    redraw();
    loadToken();
}

// Reads id, then shopid, with the same null test as entryShopId(). An empty result makes
// shopEntries() return nothing, so the tab then stays without entries.
QString ShopCrmSuiviTab::shopId() const
{
    if (!m_shop.is_object())
        return QString(QLatin1String(""));
    const QString id = JsonText::textOf(m_shop, "id");
    if (!id.isNull())
        return id;
    return JsonText::textOf(m_shop, "shopid", QString(QLatin1String("")));
}

QString ShopCrmSuiviTab::shopName() const
{
    const QString name = m_shop.is_object() ? JsonText::textOf(m_shop, "nom") : QString();
    return name.isEmpty() ? QStringLiteral("Boutique") : name;
}

// The forms expect a list of shops to choose from; here it holds this shop alone, or nothing when
// the shop wasn't an object.
Json ShopCrmSuiviTab::shopListForForms() const
{
    Json list = Json::array();
    if (m_shop.is_object())
        list.push_back(m_shop);
    return list;
}

// Takes the user's name from userName, then userNom, then the word "Utilisateur"; the forms
// receive it. The requests don't use m_token but read the session again when they are sent. done
// runs once, after both loads have ended, whether they succeeded or not.
void ShopCrmSuiviTab::loadToken(std::function<void()> done)
{
    const QString token = suiviToken();
    m_token = token;
    Preferences &prefs = Preferences::instance();
    QString name = CurrentSession::userName(prefs).value_or(QString());
    if (name.isEmpty())
        name = CurrentSession::userNom(prefs).value_or(QString());
    m_userName = name.isEmpty() ? QStringLiteral("Utilisateur") : name;
    redraw();
    auto both = suiviBoth(std::move(done));
    loadShopNotes(both);
    loadShopEvents(both);
}

// Both requests run at the same time and may end in either order. Entries already loaded stay on
// screen meanwhile, because redraw() shows the progress bar alone only when both lists are empty.
void ShopCrmSuiviTab::refreshSuivi(std::function<void()> done)
{
    auto both = suiviBoth(std::move(done));
    loadShopNotes(both);
    loadShopEvents(both);
}

void ShopCrmSuiviTab::loadShopNotes(std::function<void()> done)
{
    loadList(QStringLiteral("note"), std::move(done));
}

void ShopCrmSuiviTab::loadShopEvents(std::function<void()> done)
{
    loadList(QStringLiteral("event"), std::move(done));
}

// Loads one of the two lists. The early exits all call done, directly or through finish, because
// suiviBoth() and the success messages wait for it. A failed load is only logged and leaves the
// previous list in place.
void ShopCrmSuiviTab::loadList(const QString &type, std::function<void()> done)
{
    const bool isEvent = type == QLatin1String("event");
    if (!StillShown::isShown(this)) {
        if (done)
            done();
        return;
    }
    (isEvent ? m_loadingEvents : m_loadingNotes) = true;
    redraw();
    QPointer<ShopCrmSuiviTab> self(this);
    // Lowers the flag before calling done, so whoever waits sees a tab that is no longer loading.
    // done runs even when the tab is no longer shown; only the flag and the redraw are skipped.
    const auto finish = [self, isEvent, done] {
        if (StillShown::isShown(self.data())) {
            (isEvent ? self->m_loadingEvents : self->m_loadingNotes) = false;
            self->redraw();
        }
        if (done)
            done();
    };
    const QString token = suiviToken();
    // The flag is already up at this point, so leaving without finish() would keep the tab marked
    // as loading.
    if (token.isEmpty()) {
        finish();
        return;
    }
    const QString failure = isEvent ? QStringLiteral("❌ Erreur chargement rendez-vous CRM: ")
                                    : QStringLiteral("❌ Erreur chargement notes CRM: ");
    const ApiRequest request = suiviRequest(
        {{QStringLiteral("token"), token}, {QStringLiteral("action"), QStringLiteral("get")}, {QStringLiteral("type"), type}});
    ApiClient::instance().send(request, this, [self, isEvent, type, failure, finish](const ApiReply &reply) {
        if (!reply.answered()) {
            Log::write(failure + reply.error);
            finish();
            return;
        }
        const QString body = reply.text().trimmed();
        // An empty body or an HTML page is refused even with status 200, since parsing it would
        // yield no list. The log receives the status and the size, not the content.
        if (reply.status != 200 || body.isEmpty() || body.startsWith(QLatin1Char('<'))) {
            Log::write(failure + QStringLiteral("statut %1, %2 octets").arg(reply.status).arg(reply.body.size()));
            finish();
            return;
        }
        QString error;
        const std::optional<Json> answer = JsonText::parse(body, &error);
        if (!answer) {
            Log::write(failure + error);
            finish();
            return;
        }
        // The tab may have gone while the request was under way, and the lines below write into
        // it.
        if (!StillShown::isShown(self.data())) {
            finish();
            return;
        }
        // The request names a type but no shop, so the answer can hold entries of several shops;
        // the filter keeps those of this one.
        std::vector<Json> entries = ShopCrmSuivi::shopEntries(ShopCrmSuivi::parseCrmApiList(*answer), type,
                                                              self->shopId());
        // Notes have no reminders, so their load ends here. finish() redraws once more because the
        // flag it lowers decides whether an empty section may appear.
        if (!isEvent) {
            self->m_notes = std::move(entries);
            self->redraw();
            finish();
            return;
        }
        self->m_events = std::move(entries);
        self->redraw();
        const QList<Json> events(self->m_events.begin(), self->m_events.end());
        // Runs on each successful load, so reminders follow the list just received, an empty one
        // included. finish is handed over: the loading flag stays up and done waits until the
        // reminder service calls back, although the cards are already drawn.
        CrmRdvReminderService::instance().syncShopReminders(events, self->shopId(), self->shopName(), finish);
    });
}

// done must not be empty, as it is called without a test. It receives nullopt when there is no
// token or no answer, otherwise the verdict of noteSaveResult().
void ShopCrmSuiviTab::sendCrmNoteToServer(const Json &note, bool isUpdate,
                                          std::function<void(std::optional<QString>)> done)
{
    const QString token = suiviToken();
    if (token.isEmpty()) {
        done(std::nullopt);
        return;
    }
    Json sent = note.is_object() ? note : Json::object();
    // Only a missing shop id is filled in; a note that already names a shop keeps it.
    if (JsonText::textOf(sent, "shopId").isNull())
        sent["shopId"] = JsonText::toStd(shopId());
    const ApiRequest request = suiviRequest(AdminAgenda::noteRequestFields(sent, isUpdate, token));
    // The callback captures done and not the tab, so checking that the tab still exists is left to
    // the caller, as saveNoteResult() does.
    ApiClient::instance().send(request, this, [done](const ApiReply &reply) {
        if (!reply.answered()) {
            Log::write(QStringLiteral("❌ Erreur envoi note CRM: ") + reply.error);
            done(std::nullopt);
            return;
        }
        done(ShopCrmSuivi::noteSaveResult(reply.status, reply.text()));
    });
}

void ShopCrmSuiviTab::sendCrmEventToServer(const Json &event, const QDateTime &day, bool isUpdate,
                                           std::function<void(std::optional<QString>)> done)
{
    const QString token = suiviToken();
    if (token.isEmpty()) {
        done(std::nullopt);
        return;
    }
    // Only the calendar date of day is passed on: a day of 5 March at 14:35 gives 5 March, and the
    // 14:35 is dropped. An invalid day is passed as no date at all.
    const QDateTime moment =
        agendaEventDateTime(event, day.isValid() ? std::optional<QDate>(day.date()) : std::nullopt);
    QList<std::pair<QString, QString>> fields;
    for (const auto &field : buildAgendaEventRequestBody(event, moment, isUpdate, token))
        fields.append({field.first, field.second});
    ApiClient::instance().send(suiviRequest(fields), this, [done](const ApiReply &reply) {
        if (!reply.answered()) {
            Log::write(QStringLiteral("❌ Erreur envoi rendez-vous CRM: ") + reply.error);
            done(std::nullopt);
            return;
        }
        done(parseAgendaEventSaveResponse(reply.text(), reply.status));
    });
}

// Without a note the form creates one, with a note it edits it. Nothing opens if the tab isn't
// inside a Navigator.
void ShopCrmSuiviTab::openNoteForm(const std::optional<Json> &existingNote)
{
    Navigator *nav = Navigator::of(this);
    if (!nav)
        return;
    auto *form = new NoteFormPage(shopListForForms(), m_userName.isEmpty() ? QStringLiteral("Utilisateur") : m_userName,
                                  existingNote, shopId());
    PageRoute *route = nav->push(new CustomPageRoute(form, AxisDirection::Up));
    // The note is captured by value: the form can stay open for a long time, and a load may
    // replace m_notes in between. The guard covers the tab going away before the form closes.
    connect(route, &PageRoute::popped, this,
            StillShown::guard(this, [this, existingNote](const QVariant &result) { saveNoteResult(result, existingNote); }));
}

// A form closed without a readable result changes nothing. Otherwise the note is sent, and the
// list is reloaded from the service rather than patched here.
void ShopCrmSuiviTab::saveNoteResult(const QVariant &result, const std::optional<Json> &original)
{
    const std::optional<Json> read = NoteFormPage::readResult(result);
    if (!read || !read->is_object())
        return;
    // The note keeps its colour and whatever else the form does not edit.
    Json note = original ? AdminAgenda::mergeEdited(*original, *read) : *read;
    const QString own = JsonText::textOf(note, "shopId");
    note["shopId"] = JsonText::toStd(own.isNull() ? shopId() : own);
    // The merged note's own id decides between update and create, not the fact that an existing
    // note was opened.
    const bool isUpdate = !JsonText::textOf(note, "id").isEmpty();
    QPointer<ShopCrmSuiviTab> self(this);
    sendCrmNoteToServer(note, isUpdate, [self, isUpdate](std::optional<QString> id) {
        if (!self)
            return;
        if (!id) {
            self->showCrmSnackBar(QStringLiteral("Erreur lors de l'enregistrement"), true);
            return;
        }
        // The message waits for the reload to end, so it normally appears over the updated list. A
        // reload that fails still calls back, which is right here because the save itself
        // succeeded.
        self->loadShopNotes([self, isUpdate] {
            if (self)
                self->showCrmSnackBar(QStringLiteral("Note ") +
                                      (isUpdate ? QStringLiteral("modifiée") : QStringLiteral("ajoutée")) +
                                      QStringLiteral(" avec succès"));
        });
    });
}

void ShopCrmSuiviTab::openEventForm(const std::optional<Json> &existingEvent)
{
    Navigator *nav = Navigator::of(this);
    if (!nav)
        return;
    // The form starts on the appointment's own day. It gets no day for a new appointment or when
    // eventDate can't be read.
    std::optional<QDate> day;
    if (existingEvent) {
        if (const auto at = Dates::readIsoAsWritten(JsonText::textOf(*existingEvent, "eventDate")))
            day = at->date();
    }
    auto *form = new EventFormPage(shopListForForms(), m_userName.isEmpty() ? QStringLiteral("Utilisateur") : m_userName,
                                   existingEvent, day, shopId());
    PageRoute *route = nav->push(new CustomPageRoute(form, AxisDirection::Up));
    connect(route, &PageRoute::popped, this,
            StillShown::guard(this, [this, existingEvent](const QVariant &result) { saveEventResult(result, existingEvent); }));
}

// Works like saveNoteResult(), with two additions: the day chosen in the form travels beside the
// event, and the console's agenda is brought up to date along with this tab.
void ShopCrmSuiviTab::saveEventResult(const QVariant &result, const std::optional<Json> &original)
{
    const auto read = EventFormPage::readResult(result);
    if (!read || !read->event.is_object())
        return;
    Json event = original ? AdminAgenda::mergeEdited(*original, read->event) : read->event;
    const QString own = JsonText::textOf(event, "shopId");
    event["shopId"] = JsonText::toStd(own.isNull() ? shopId() : own);
    // A form that returns no valid date falls back to the current day.
    const QDateTime day = read->date.isValid() ? read->date : Clock::now();
    const QString ownId = JsonText::textOf(event, "id");
    const bool isUpdate = !ownId.isEmpty();
    QPointer<ShopCrmSuiviTab> self(this);
    sendCrmEventToServer(event, day, isUpdate, [self, event, day, isUpdate, ownId](std::optional<QString> saved) {
        if (!self)
            return;
        if (!saved) {
            self->showCrmSnackBar(QStringLiteral("Erreur lors de l'enregistrement"), true);
            return;
        }
        // No id made on the device: an update keeps the appointment's own id;
        // a create saved without an id is found again by the reloads.
        const QString id = !saved->isEmpty() ? *saved : ownId;
        // Looked up when the answer arrives, not when the form opens. The store is null when the
        // tab has no AdminPage above it.
        AdminPage *console = suiviConsoleOf(self);
        QPointer<AdminAgendaStore> store(console ? console->agendaStore() : nullptr);
        // Hands the saved appointment to the agenda ahead of its own reload. An id is required, so
        // an appointment created without one reaches the agenda only through loadEvents() below.
        if (store && !id.isEmpty())
            store->upsertAgendaEventLocally(event, day, id);
        const auto message = [self, isUpdate] {
            if (self)
                self->showCrmSnackBar(QStringLiteral("Rendez-vous ") +
                                      (isUpdate ? QStringLiteral("modifié") : QStringLiteral("ajouté")) +
                                      QStringLiteral(" avec succès"));
        };
        // suiviBoth() needs two calls, so with a single load the message must be passed directly
        // or it would never appear.
        if (!store) {
            self->loadShopEvents(message);
            return;
        }
        auto both = suiviBoth(message);
        self->loadShopEvents(both);
        store->loadEvents(both);
    });
}

void ShopCrmSuiviTab::confirmDeleteCrmNote(const Json &note)
{
    confirmDelete(note, QStringLiteral("note"));
}

void ShopCrmSuiviTab::confirmDeleteCrmEvent(const Json &event)
{
    confirmDelete(event, QStringLiteral("event"));
}

// Shared by both kinds of entry. It does nothing for an entry without an id, which the service
// could not identify, or for a user who isn't the primary administrator; the role is tested here
// as well as when the buttons are drawn.
void ShopCrmSuiviTab::confirmDelete(const Json &entry, const QString &type)
{
    const QString id = JsonText::textOf(entry, "id").trimmed();
    if (id.isEmpty() || !m_isPrimaryAdmin)
        return;
    const bool isEvent = type == QLatin1String("event");
    ModalDialog *dialog = ModalDialog::alert(
        this, isEvent ? QStringLiteral("Supprimer le rendez-vous") : QStringLiteral("Supprimer la note"),
        isEvent ? QStringLiteral("Voulez-vous vraiment supprimer ce rendez-vous ?")
                : QStringLiteral("Voulez-vous vraiment supprimer cette note ?"),
        {{QStringLiteral("Annuler"), false, false, QStringLiteral("deleteCancel")},
         {QStringLiteral("Supprimer"), true, true, QStringLiteral("deleteConfirm")}});
    if (!dialog)
        return;
    QPointer<ShopCrmSuiviTab> self(this);
    // Deletes only on a true result; a dialog dismissed without a value converts to false.
    connect(dialog, &ModalLayer::finished, this, [self, id, isEvent, type](const QVariant &result) {
        if (!self || !result.toBool())
            return;
        // Kept as a separate step because an appointment must wait for its reminder to be
        // cancelled, while a note runs it at once. The tab is tested again, since it may have
        // closed during that wait.
        const auto go = [self, id, isEvent, type] {
            if (!StillShown::isShown(self.data()))
                return;
            self->sendDelete(id, type, [self, isEvent](bool ok) {
                if (!self)
                    return;
                // After a failure the list is left as it was. For an appointment the reminder is
                // already cancelled by then; the next successful load passes the remaining
                // appointments to syncShopReminders() again.
                if (!ok) {
                    self->showCrmSnackBar(QStringLiteral("Erreur lors de la suppression"), true);
                    return;
                }
                const QString message = isEvent ? QStringLiteral("Rendez-vous supprimé") : QStringLiteral("Note supprimée");
                const auto shown = [self, message] {
                    if (self)
                        self->showCrmSnackBar(message);
                };
                if (isEvent)
                    self->loadShopEvents(shown);
                else
                    self->loadShopNotes(shown);
            });
        };
        // The reminder goes first, whatever the service then answers.
        if (isEvent)
            CrmRdvReminderService::instance().cancelReminder(id, go);
        else
            go();
    });
}

// Answers true only when deleteDone() accepts the reply; a missing token or an unanswered request
// gives false. As with the save methods, done must not be empty.
void ShopCrmSuiviTab::sendDelete(const QString &id, const QString &type, std::function<void(bool)> done)
{
    const QString token = suiviToken();
    if (token.isEmpty()) {
        done(false);
        return;
    }
    const QString failure = type == QLatin1String("event") ? QStringLiteral("❌ Erreur suppression rendez-vous CRM: ")
                                                           : QStringLiteral("❌ Erreur suppression note CRM: ");
    const ApiRequest request = suiviRequest({{QStringLiteral("token"), token},
                                             {QStringLiteral("action"), QStringLiteral("delete")},
                                             {QStringLiteral("type"), type},
                                             {QStringLiteral("id"), id}});
    ApiClient::instance().send(request, this, [done, failure](const ApiReply &reply) {
        if (!reply.answered()) {
            Log::write(failure + reply.error);
            done(false);
            return;
        }
        done(ShopCrmSuivi::deleteDone(reply.status, reply.text()));
    });
}

// Does nothing once the tab is no longer shown, so late callbacks may call it without testing that
// themselves.
void ShopCrmSuiviTab::showCrmSnackBar(const QString &message, bool isError)
{
    if (!StillShown::isShown(this))
        return;
    showSnackBar(this, (isError ? QStringLiteral("⚠ ") : QStringLiteral("✓ ")) + message,
                 isError ? SnackBar::Kind::Warning : SnackBar::Kind::Success);
}

// Throws away the whole content and builds it again from the lists and flags. Pointers to cards,
// buttons or labels must not be kept across a call, and any change to that state needs a redraw()
// to become visible.
void ShopCrmSuiviTab::redraw()
{
    clearLayout(m_layout);
    // The progress bar stands alone only while nothing has been loaded. If three notes arrive
    // while the appointments are still loading, the header and the notes are drawn and the
    // appointments section is left out until its own load ends.
    if ((m_loadingNotes || m_loadingEvents) && m_notes.empty() && m_events.empty()) {
        auto *ring = new QProgressBar;
        ring->setObjectName(QStringLiteral("suiviLoading"));
        // An equal minimum and maximum of 0 puts QProgressBar in its busy mode, without a
        // percentage.
        ring->setRange(0, 0);
        ring->setTextVisible(false);
        ring->setMaximumWidth(160);
        m_layout->addStretch();
        m_layout->addWidget(ring, 0, Qt::AlignCenter);
        m_layout->addStretch();
        return;
    }
    auto *head = new QHBoxLayout;
    auto *title = suiviLabel(QStringLiteral("Suivi — ") + shopName(), 14, true);
    title->setObjectName(QStringLiteral("suiviTitle"));
    head->addWidget(title, 1);
    auto *refresh = new QToolButton;
    refresh->setObjectName(QStringLiteral("suiviRefresh"));
    refresh->setText(QStringLiteral("↻"));
    refresh->setToolTip(QStringLiteral("Actualiser"));
    connect(refresh, &QToolButton::clicked, this, [this] { refreshSuivi(); });
    head->addWidget(refresh);
    auto *newNote = Style::button(QStringLiteral("✎ Nouvelle note"), Style::Button::Success);
    newNote->setObjectName(QStringLiteral("newNoteButton"));
    connect(newNote, &QPushButton::clicked, this, [this] { openNoteForm(); });
    head->addWidget(newNote);
    auto *newEvent = Style::button(QStringLiteral("▤ Nouveau RDV"), Style::Button::Primary);
    newEvent->setObjectName(QStringLiteral("newEventButton"));
    connect(newEvent, &QPushButton::clicked, this, [this] { openEventForm(); });
    head->addWidget(newEvent);
    m_layout->addLayout(head);

    // Reached with both lists empty only when no load is running, so this message means the shop
    // has no entries to show, not that they are still awaited.
    if (m_notes.empty() && m_events.empty()) {
        m_layout->addWidget(suiviEmpty(QStringLiteral("✎"), QStringLiteral("Aucune note ni rendez-vous"),
                                       QStringLiteral("suiviEmpty")),
                            1);
        return;
    }
    auto *content = new QWidget;
    auto *list = new QVBoxLayout(content);
    list->setSpacing(8);
    // The section is hidden only while it is both empty and loading, so "Aucun rendez-vous
    // planifié" isn't announced before the answer is known. The notes section below follows the
    // same rule.
    if (!m_events.empty() || !m_loadingEvents) {
        list->addWidget(sectionHeader(QStringLiteral("▤"), QStringLiteral("Rendez-vous"), m_events.size()));
        if (m_events.empty()) {
            auto *none = suiviLabel(QStringLiteral("Aucun rendez-vous planifié"), 11, false, Style::Tone::Secondary);
            none->setObjectName(QStringLiteral("noEvents"));
            list->addWidget(none);
        }
        for (const Json &event : m_events)
            list->addWidget(eventCard(event));
    }
    if (!m_notes.empty() || !m_loadingNotes) {
        list->addWidget(sectionHeader(QStringLiteral("✎"), QStringLiteral("Notes"), m_notes.size()));
        if (m_notes.empty()) {
            auto *none = suiviLabel(QStringLiteral("Aucune note enregistrée"), 11, false, Style::Tone::Secondary);
            none->setObjectName(QStringLiteral("noNotes"));
            list->addWidget(none);
        }
        for (const Json &note : m_notes)
            list->addWidget(noteCard(note));
    }
    // Takes up the spare height, so a few cards stay at the top at their natural size instead of
    // being spread out.
    list->addStretch();
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("suiviList"));
    // Makes the content follow the width of the view, which the wrapped labels need in order to
    // break their lines there.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    m_layout->addWidget(scroll, 1);
}

// A count of zero draws no badge; the caller adds a line of text instead.
QWidget *ShopCrmSuiviTab::sectionHeader(const QString &icon, const QString &title, size_t count)
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("suiviSection"));
    box->setProperty("sectionTitle", title);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 8, 0, 2);
    auto *label = suiviLabel(icon + QStringLiteral("  ") + title, 12, true, Style::Tone::Accent);
    label->setWordWrap(false);
    row->addWidget(label);
    if (count > 0) {
        auto *badge = new TintBadge(QString::number(count), ColorRole::Primary, TintBadge::Ground::Full);
        badge->setObjectName(QStringLiteral("sectionBadge"));
        Style::setFont(badge, ConsoleWidgets::points(9), Style::Weight::Bold);
        badge->setContentsMargins(7, 1, 7, 1);
        row->addWidget(badge);
    }
    row->addStretch();
    return box;
}

// Returns the empty card and, through column, the layout the caller must fill; column must not be
// null. The layout belongs to the card as soon as it is added to the row, so the caller doesn't
// delete it.
QWidget *ShopCrmSuiviTab::cardFrame(const QString &name, Hue hue, QVBoxLayout **column)
{
    auto *card = new TintFrame;
    card->setObjectName(name);
    card->setProperty("barColor", AppTheme::hue(hue).name());
    card->setFill(ColorRole::Surface);
    card->setBorder(ColorRole::Border);
    card->setLeftEdge(hue, 5);
    card->setRadius(10);
    auto *row = new QHBoxLayout(card);
    // The left margin of 5 equals the width of the coloured edge, so the content starts beside the
    // edge and not on top of it.
    row->setContentsMargins(5, 0, 8, 0);
    *column = new QVBoxLayout;
    (*column)->setContentsMargins(6, 8, 0, 8);
    row->addLayout(*column, 1);
    return card;
}

void ShopCrmSuiviTab::addCardButtons(QWidget *card, QLayout *row, const Json &entry, bool isEvent)
{
    auto *edit = new QToolButton(card);
    edit->setObjectName(QStringLiteral("editEntry"));
    edit->setText(QStringLiteral("✎"));
    edit->setToolTip(QStringLiteral("Modifier"));
    edit->setAutoRaise(true);
    // The entry is copied into the handler because loads replace the lists the cards were drawn
    // from; a reference could point to an entry that no longer exists. The remove button below
    // does the same.
    connect(edit, &QToolButton::clicked, this, [this, entry, isEvent] {
        if (isEvent)
            openEventForm(entry);
        else
            openNoteForm(entry);
    });
    row->addWidget(edit);
    // Deletes are for the primary administrator only.
    if (!m_isPrimaryAdmin)
        return;
    auto *remove = new QToolButton(card);
    remove->setObjectName(QStringLiteral("deleteEntry"));
    remove->setText(QStringLiteral("✖"));
    remove->setToolTip(QStringLiteral("Supprimer"));
    remove->setAutoRaise(true);
    Style::setTone(remove, Style::Tone::Error);
    connect(remove, &QToolButton::clicked, this, [this, entry, isEvent] {
        if (isEvent)
            confirmDeleteCrmEvent(entry);
        else
            confirmDeleteCrmNote(entry);
    });
    row->addWidget(remove);
}

QWidget *ShopCrmSuiviTab::noteCard(const Json &note)
{
    const QString key = JsonText::textOf(note, "color");
    QVBoxLayout *column = nullptr;
    // A note without a colour is green. One with an unknown colour goes through hueOf() and
    // becomes Indigo.
    QWidget *card = cardFrame(QStringLiteral("noteCard"), ShopCrmSuivi::hueOf(key.isNull() ? QStringLiteral("green") : key),
                              &column);
    card->setProperty("entryId", JsonText::textOf(note, "id"));
    auto *head = new QHBoxLayout;
    auto *text = new QVBoxLayout;
    const QString title = JsonText::textOf(note, "title");
    auto *titleLabel = suiviLabel(title.isEmpty() ? QStringLiteral("Sans titre") : title, 11, true);
    titleLabel->setObjectName(QStringLiteral("entryTitle"));
    text->addWidget(titleLabel);
    // The line is left out when the date can't be read. The moment is shown in the device's local
    // time, for example "05 mars 2024 à 14:30"; the quotes in the pattern keep "à" as plain text.
    if (const auto at = Dates::readIsoAsWritten(JsonText::textOf(note, "date"))) {
        const QString when = QLocale(QLocale::French, QLocale::France)
                                 .toString(at->toLocalTime(), QStringLiteral("dd MMMM yyyy 'à' HH:mm"));
        auto *date = suiviLabel(QStringLiteral("▤ ") + when, 9, false, Style::Tone::Secondary);
        date->setObjectName(QStringLiteral("entryDate"));
        text->addWidget(date);
    }
    head->addLayout(text, 1);
    addCardButtons(card, head, note, false);
    column->addLayout(head);
    const QString content = JsonText::textOf(note, "content");
    if (!content.isEmpty()) {
        auto *body = suiviLabel(content, 10, false, Style::Tone::Text);
        body->setObjectName(QStringLiteral("entryContent"));
        column->addWidget(body);
    }
    return card;
}

QWidget *ShopCrmSuiviTab::eventCard(const Json &event)
{
    const QString key = JsonText::textOf(event, "color");
    QVBoxLayout *column = nullptr;
    // The default key "blue" has no branch of its own in hueOf(), so an appointment without a
    // colour is drawn in Indigo.
    QWidget *card = cardFrame(QStringLiteral("eventCard"), ShopCrmSuivi::hueOf(key.isNull() ? QStringLiteral("blue") : key),
                              &column);
    card->setProperty("entryId", JsonText::textOf(event, "id"));
    auto *head = new QHBoxLayout;
    auto *text = new QVBoxLayout;
    const QString title = JsonText::textOf(event, "title");
    auto *titleLabel = suiviLabel(title.isEmpty() ? QStringLiteral("Sans titre") : title, 11, true);
    titleLabel->setObjectName(QStringLiteral("entryTitle"));
    text->addWidget(titleLabel);
    QStringList facts;
    // The day is taken as written, without the local time conversion used for notes, so an
    // appointment can't slide to the day before or after. The hour comes from the separate time
    // field and is shown as received.
    if (const auto at = Dates::readIsoAsWritten(JsonText::textOf(event, "eventDate")))
        facts << QStringLiteral("▤ ") +
                     QLocale(QLocale::French, QLocale::France).toString(at->date(), QStringLiteral("dddd dd MMMM yyyy"));
    const QString time = JsonText::textOf(event, "time");
    if (!time.isEmpty())
        facts << QStringLiteral("◷ ") + time;
    // Joins whichever parts exist: both give "▤ mardi 05 mars 2024   ◷ 14:30", one stands alone,
    // and with neither the line is omitted.
    if (!facts.isEmpty()) {
        auto *line = suiviLabel(facts.join(QStringLiteral("   ")), 9, false, Style::Tone::Secondary);
        line->setObjectName(QStringLiteral("entryDate"));
        text->addWidget(line);
    }
    head->addLayout(text, 1);
    addCardButtons(card, head, event, true);
    column->addLayout(head);
    const QString description = JsonText::textOf(event, "description");
    if (!description.isEmpty()) {
        auto *body = suiviLabel(description, 10, false, Style::Tone::Text);
        body->setObjectName(QStringLiteral("entryContent"));
        column->addWidget(body);
    }
    return card;
}
