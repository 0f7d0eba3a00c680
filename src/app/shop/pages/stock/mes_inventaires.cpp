/*
 * Shows the shop's inventory groups as a searchable list of cards and creates new ones. A search,
 * or the return from an opened group, ends in rebuild(), which puts the filtered groups in m_shown
 * and gives the grid their number; makeCard() then reads m_shown by index. The sorted list behind
 * the filter is cached and marked stale by the box's change signal, while the lines per group are
 * tallied in two hashes that follow each change. Creation goes from createNewGroup() through its
 * dialog to saveNewGroup(), which stores the group, hands the same data to the offline write and
 * opens the group from the callback.
 */
#include "shop/pages/stock/mes_inventaires.h"

#include "common/request_helpers.h"
#include "common/session/session.h"
#include "core/dates/clock.h"
#include "core/dates/dates.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/offline_write.h"
#include "shop/pages/locations/location_widgets.h"
#include "shop/pages/stock/inventory.h"
#include "ui/app_theme.h"
#include "ui/failure_text.h"
#include "ui/forms/when_kept.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/page_route.h"
#include "ui/platform_adaptive.h"
#include "ui/search_debounce.h"
#include "ui/snack_bar.h"
#include "ui/still_shown.h"
#include "ui/tap_frame.h"
#include "ui/virtual_card_grid.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace {

using LocationWidgets::TextLook;

// One value for all pages of the process, read when a request is built: a change bears on later
// sends, not on one already submitted.
int gGroupTimeoutMs = 10000;

QLabel *groupsLabel(const QString &text, const LocationWidgets::TextLook &look, QWidget *parent)
{
    return LocationWidgets::text(text, look, parent);
}

// "2024-03-05T14:03:07.123": local ISO-8601, milliseconds (the clock gives no microseconds).
QString groupIsoDate(const QDateTime &moment)
{
    return Dates::isoText(moment);
}

// A string is taken as it is, without the quotes and escapes a JSON dump would add; other values
// are dumped. Past 100 characters the text is cut, so one of 130 logs as its first 100 followed by
// "...".
QString groupValueForLog(const Json &value)
{
    QString text = value.is_string() ? JsonText::toQString(value.get<std::string>()) : JsonText::dumpText(value);
    if (text.size() > 100)
        text = text.left(100) + QStringLiteral("...");
    return text;
}

// Reads the finished request rather than its inputs, so it has to run after the last field and
// file are set. Files are logged by name and size, not content: the empty part of a group logs as
// "file: empty.txt (0 octets)".
void logGroupRequest(const ApiRequest &request)
{
    Log::write(QStringLiteral("📤 REQUÊTE - groupInventaire"));
    Log::write(QStringLiteral("🌐 URL: ") + ApiClient::urlFor(request).toString());
    Log::write(QStringLiteral("📋 Méthode: POST"));
    Log::write(QStringLiteral("📦 Fields:"));
    for (const auto &[name, value] : request.fields) {
        // The sign-in token and the envelope (which repeats it) are named only.
        if (name == QStringLiteral("token") || name == QStringLiteral("data"))
            Log::write(QStringLiteral("   %1").arg(name));
        else
            Log::write(QStringLiteral("   %1: %2").arg(name, LogMask::masked(value)));
    }
    Log::write(QStringLiteral("📎 Files:"));
    for (const auto &file : request.files)
        Log::write(QStringLiteral("   %1: %2 (%3 octets)").arg(file.name, file.fileName).arg(file.bytes.size()));
}

// Logs the answer and stores its acknowledgement; the send counts as done
// whatever a 200 carries.
void handleGroupAnswer(const ApiReply &reply)
{
    // The answer is logged both before and after the cleaning, so that a parsing error can be
    // traced to what the server sent or to the cleaning itself.
    Log::write(QStringLiteral("📥 RÉPONSE SERVEUR - groupInventaire (AVANT NETTOYAGE)"));
    Log::write(QStringLiteral("   Statut: %1").arg(reply.status));
    const QString raw = reply.text();
    Log::write(raw.isEmpty() ? QStringLiteral("   [VIDE]") : QStringLiteral("   ") + LogMask::masked(raw));
    const QString cleaned = cleanJsonResponse(raw);
    Log::write(QStringLiteral("📥 RÉPONSE SERVEUR - groupInventaire (APRÈS NETTOYAGE)"));
    Log::write(QStringLiteral("   ") + LogMask::masked(cleaned));
    // An empty text would only give a parsing error, so it gets its own message. Returning here
    // leaves the send done and merely stores no acknowledgement.
    if (cleaned.isEmpty()) {
        Log::write(QStringLiteral("⚠️ Réponse JSON vide après nettoyage"));
        return;
    }
    QString error;
    const auto parsed = JsonText::parse(cleaned, &error);
    if (!parsed) {
        Log::write(QStringLiteral("❌ Erreur lors du parsing JSON: %1 | brut: %2 | nettoyé: %3")
                       .arg(error, LogMask::masked(raw), LogMask::masked(cleaned)));
        return;
    }
    // An array or a bare value parses without error but has no keys; the lookup of upid below
    // needs an object.
    if (!parsed->is_object())
        return;
    // The masked copy serves the log alone. The upid further down is read from the unmasked
    // answer, since a masked one would be stored altered.
    const Json shown = LogMask::masked(*parsed);
    Log::write(QStringLiteral("📋 Clés disponibles dans la réponse:"));
    for (auto it = shown.begin(); it != shown.end(); ++it)
        Log::write(QStringLiteral("   %1: %2").arg(JsonText::toQString(it.key()), groupValueForLog(it.value())));
    if (!parsed->contains("upid")) {
        Log::write(QStringLiteral("⚠️ Réponse ne contient pas de upid"));
        return;
    }
    const Json &upid = (*parsed)["upid"];
    // Tested before get<std::string>(), which throws on another type: {"upid": 12} is logged and
    // dropped instead of raising an exception inside the callback.
    if (!upid.is_string()) {
        Log::write(QStringLiteral("❌ Erreur lors du parsing JSON: upid n'est pas un texte | brut: %1 | nettoyé: %2")
                       .arg(LogMask::masked(raw), LogMask::masked(cleaned)));
        return;
    }
    // The record gets a local id of its own in inid, apart from the upid that the server returned.
    auto indate = std::make_shared<AllIndate>();
    indate->upid = JsonText::toQString(upid.get<std::string>());
    indate->inid = BusinessId::nextText();
    auto box = Boxes::getIndates();
    // Opening the box and adding to it can each fail. Either failure is only logged: the group is
    // already stored and sent, and nothing is undone.
    if (box.ok() && box.value().add(indate).ok())
        Log::ok(QStringLiteral("UPID sauvegardé: ") + *indate->upid);
    else
        Log::write(QStringLiteral("⚠️ Accusé de réception du groupe non enregistré"));
}

} // namespace

// Builds the widgets first, then the tally of lines, then the signals, and fills the list last:
// rebuild() uses the search field, the grid and the empty panel, and the cards read the tally.
MesInventairesPage::MesInventairesPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("MesInventairesPage"));
    Style::setSurface(this, Style::Surface::Page);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto bar = LocationWidgets::appBar(this, QStringLiteral("▦"), QStringLiteral("Mes inventaires"), 16);
    auto *add = LocationWidgets::appBarAction(QStringLiteral("✚"), QStringLiteral("Nouveau groupe d'inventaire"),
                                              QStringLiteral("addGroupButton"), bar.bar);
    bar.layout->addWidget(add);
    v->addWidget(bar.bar);

    auto *top = new QWidget(this);
    auto *tv = new QVBoxLayout(top);
    tv->setContentsMargins(20, 12, 20, 4);
    m_search = new QLineEdit(top);
    m_search->setObjectName(QStringLiteral("searchField"));
    m_search->setPlaceholderText(QStringLiteral("Rechercher un groupe d'inventaire..."));
    m_search->setMinimumHeight(42);
    tv->addWidget(m_search);
    v->addWidget(top);

    // The grid asks for cards by position, so an index has a meaning only against the current
    // m_shown.
    m_grid = new VirtualCardGrid([this](int index, QWidget *parent) { return makeCard(index, parent); }, this);
    m_grid->setObjectName(QStringLiteral("groupList"));
    // The cards' sheet, parsed once for the list rather than for each card.
    m_grid->setShape(1, 8, 1.0, 96, 20);
    v->addWidget(m_grid, 1);
    const InventoryEmptyPanel empty =
        inventoryEmptyPanel(this, QMargins(20, 56, 20, 20), 19);
    m_empty = empty.panel;
    m_emptyTitle = empty.title;
    m_emptyText = empty.text;
    // Has the same stretch as the grid because the two take turns in one place: rebuild() shows
    // one and hides the other.
    v->addWidget(m_empty, 1);

    // If the box can't be opened, m_lines stays null and makeCard() counts through
    // countInventoriesInGroup() instead. The subset takes only lines that have a group, so
    // ungrouped lines stay out of the tally.
    if (auto lines = Boxes::getInventors(); lines.ok()) {
        m_lines = std::make_unique<BoxSubset<AllInventory>>(lines.value(), [](const AllInventory &line) { return line.groupe.has_value(); });
        // The lines already stored go through the same function as later changes, as additions
        // with nothing removed. They are counted before the change handler is set, so that it
        // starts from a full tally.
        for (const auto &[key, line] : m_lines->records())
            countLine(key, nullptr, line);
        m_lines->setOnChange([this](const StoreKey &key, const auto &removed, const auto &added) { countLine(key, removed, added); });
    }

    // Only a flag is raised, so a burst of changes costs one new reading, at the next
    // listedGroups(). The cards on screen don't move until something calls rebuild().
    if (auto groups = Boxes::getGroupInventaires(); groups.ok() && groups.value().box())
        connect(groups.value().box(), &Box::changed, this, [this] { m_groupsStale = true; });
    connect(add, &QPushButton::clicked, this, &MesInventairesPage::createNewGroup);
    // The list goes back to the top after a search, as the old scroll position belonged to the
    // previous result.
    SearchDebounce::attach(m_search, this, [this] {
        rebuild();
        m_grid->verticalScrollBar()->setValue(0);
    });
    rebuild();
}

// Moves one line within the tally: removed takes it out, added puts it in, and both together make
// an edit. If a line leaves group A, which has 3 lines, for an empty group B, A falls to 2, B
// rises to 1, and m_groupOfLine then names B for that key.
void MesInventairesPage::countLine(const StoreKey &key, const std::shared_ptr<AllInventory> &removed,
                                   const std::shared_ptr<AllInventory> &added)
{
    if (removed) {
        // The old group comes from m_groupOfLine, not from the removed record: records are shared
        // pointers, and one edited in place would already carry its new group.
        const QString was = m_groupOfLine.take(key);
        // A group that falls to zero leaves the hash, so emptied groups don't pile up; reading it
        // with value() still gives 0.
        if (--m_countByGroup[was] <= 0)
            m_countByGroup.remove(was);
    }
    if (added) {
        const QString group = added->groupe.value_or(QString());
        m_groupOfLine.insert(key, group);
        ++m_countByGroup[group];
    }
}

// Zero or a negative number restores the 10000 ms default, so there is no way to ask for no limit.
// Being static, it acts on every page.
void MesInventairesPage::setRequestTimeoutMs(int ms)
{
    gGroupTimeoutMs = ms > 0 ? ms : 10000;
}

// A date that can't be read is shown as stored rather than hidden.
QString MesInventairesPage::formatDate(const QString &date) const
{
    const auto read = Dates::read(date);
    return read ? read->toString(m_dateur.dayFirstFormat) : date;
}

// Unlike formatDate(), gives an empty text for an unreadable date: the card already shows the raw
// text on its date line and would repeat it here.
QString MesInventairesPage::formatTime(const QString &date) const
{
    const auto read = Dates::read(date);
    return read ? read->toString(m_dateur.timeFormat) : QString();
}

// Walks the whole box on each call, so a call per card costs cards times lines; the page prefers
// its tally and comes here only without one. The group id must match exactly, case included, and a
// box that can't be opened counts as 0.
int MesInventairesPage::countInventoriesInGroup(const QString &groupId)
{
    auto box = Boxes::getInventors();
    if (!box.ok())
        return 0;
    int n = 0;
    for (const auto &line : box.value().values())
        if (line && line->groupe && *line->groupe == groupId)
            ++n;
    return n;
}

// Const for its callers, yet it refills the mutable cache when the flag is up. The reference it
// returns is to that cache, so its contents change at the next refill and shouldn't be held across
// a change of the box.
const QList<MesInventairesPage::Listed> &MesInventairesPage::listedGroups() const
{
    if (!m_groupsStale)
        return m_groups;
    m_groupsStale = false;
    m_groups.clear();
    auto box = Boxes::getGroupInventaires();
    if (!box.ok())
        return m_groups;
    // An unreadable date counts as the epoch: such groups come last.
    QList<std::pair<qint64, Listed>> keyed;
    for (const auto &g : box.value().values()) {
        if (!g)
            continue;
        const QString date = g->date.value_or(QString());
        // Read once per group and used twice, for the sort key and for the day that the search
        // compares.
        const auto read = Dates::read(date);
        // Everything is lower-cased here so that a keystroke costs plain comparisons, with no date
        // to parse. An unreadable date keeps its raw text, as in formatDate(), so the search finds
        // what the card shows.
        keyed.append({read ? read->toMSecsSinceEpoch() : 0,
                      Listed{g, g->groupId.value_or(QString()).toLower(), g->description ? g->description->toLower() : QString(),
                             (read ? read->toString(m_dateur.dayFirstFormat) : date).toLower()}});
    }
    // Stable, so groups with the same key keep the order of the box: keys 0, 500, 0 become 500, 0,
    // 0, with the two undated groups in their first order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    for (auto &[at, listed] : keyed)
        m_groups << std::move(listed);
    return m_groups;
}

// The query is sought as one piece in the id, the description or the day, not word by word: "stock
// mars" doesn't find "mars stock". An empty or blank query lets every group through, and the order
// of listedGroups() is kept.
QList<std::shared_ptr<GroupInventaire>> MesInventairesPage::filteredGroups() const
{
    const QString query = m_search->text().toLower().trimmed();
    QList<std::shared_ptr<GroupInventaire>> groups;
    for (const Listed &l : listedGroups())
        if (query.isEmpty() || l.id.contains(query) || l.description.contains(query) || l.day.contains(query))
            groups << l.group;
    return groups;
}

// To be called after whatever changes the groups, the search or the counts, as the page doesn't
// redraw itself when a box changes.
void MesInventairesPage::rebuild()
{
    // Replaced before setCount(), since the grid makes its cards from this list.
    m_shown = filteredGroups();
    if (m_shown.isEmpty()) {
        // Tells a search without result from a shop without groups; the texts are left alone while
        // the panel is hidden.
        const bool searching = !m_search->text().isEmpty();
        m_emptyTitle->setText(searching ? QStringLiteral("AUCUN RÉSULTAT") : QStringLiteral("AUCUN GROUPE"));
        m_emptyText->setText(searching ? QStringLiteral("AUCUN GROUPE NE CORRESPOND À VOTRE RECHERCHE")
                                       : QStringLiteral("AUCUN GROUPE D'INVENTAIRE ENREGISTRÉ"));
    }
    m_empty->setVisible(m_shown.isEmpty());
    m_grid->setVisible(!m_shown.isEmpty());
    m_grid->setCount(int(m_shown.size()));
}

QWidget *MesInventairesPage::makeCard(int index, QWidget *parent)
{
    // The frame starts without an action and gets it at the end, so a card returned early for want
    // of a group does nothing when tapped.
    auto *card = new TapFrame({}, parent);
    card->setObjectName(QStringLiteral("groupCard"));
    Style::setSurface(card, Style::Surface::Card);
    // value() gives null for an index outside the list, where operator[] would assert. The grid
    // then gets a blank card instead of a null pointer.
    const std::shared_ptr<GroupInventaire> g = m_shown.value(index);
    if (!g)
        return card;
    card->setProperty("groupId", g->groupId.value_or(QString()));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(14, 10, 14, 10);
    auto *text = new QVBoxLayout;
    const QString description = g->description.value_or(QString());
    auto *title = groupsLabel(description.isEmpty() ? QStringLiteral("GROUPE D'INVENTAIRE") : description.toUpper(),
                              TextLook{Style::Tone::Text, 15, Style::Weight::Bold}, card);
    title->setObjectName(QStringLiteral("groupTitle"));
    title->setWordWrap(true);
    // Holds the wrapped title to two lines: with a line spacing of 20 the limit is 42 pixels, and
    // a longer description is cut there.
    title->setMaximumHeight(title->fontMetrics().lineSpacing() * 2 + 2);
    text->addWidget(title);
    const QString date = g->date.value_or(QString());
    auto *d = groupsLabel(QStringLiteral("📅 ") + formatDate(date), TextLook{Style::Tone::Secondary}, card);
    d->setObjectName(QStringLiteral("groupDate"));
    text->addWidget(d);
    auto *h = groupsLabel(QStringLiteral("🕐 ") + formatTime(date), TextLook{Style::Tone::Secondary}, card);
    h->setObjectName(QStringLiteral("groupTime"));
    text->addWidget(h);
    row->addLayout(text, 1);
    // A group absent from the tally reads as 0. The full count is only for a page whose box of
    // lines couldn't be opened.
    const int n = m_lines ? m_countByGroup.value(g->groupId.value_or(QString())) : countInventoriesInGroup(g->groupId.value_or(QString()));
    auto *countColumn = new QVBoxLayout;
    auto *badge = LocationWidgets::badge(QString::number(n), AppTheme::primaryColor(), card, true);
    badge->setObjectName(QStringLiteral("groupCount"));
    badge->setAlignment(Qt::AlignCenter);
    countColumn->addWidget(badge, 0, Qt::AlignHCenter);
    // French takes the plural from 2 upwards, so both 0 and 1 keep the singular.
    auto *word = groupsLabel(n >= 2 ? QStringLiteral("inventaires") : QStringLiteral("inventaire"),
                             TextLook{Style::Tone::Secondary, 11}, card);
    word->setObjectName(QStringLiteral("groupCountWord"));
    countColumn->addWidget(word, 0, Qt::AlignHCenter);
    row->addLayout(countColumn);
    // Holds the group rather than the index, so a tap opens the group the card shows even if
    // m_shown has been replaced since.
    card->setOnTap([this, g] { openGroup(g); });
    return card;
}

// Does nothing when the page isn't inside a navigator.
void MesInventairesPage::openGroup(const std::shared_ptr<GroupInventaire> &group)
{
    Navigator *nav = Navigator::enclosing(this);
    if (!nav)
        return;
    PageRoute *route = nav->push(new Inventory(group));
    QPointer<MesInventairesPage> self(this);
    // Counting changes the number of lines, so the cards are made up to date on return. A group
    // just created also reaches the list this way, because storing it only marks the cache stale.
    connect(route, &PageRoute::popped, this, [self](const QVariant &) {
        if (self)
            self->rebuild();
    });
}

void MesInventairesPage::createNewGroup()
{
    // Both are checked before the dialog opens, so nobody types a description that can't be saved,
    // and the values found here are the ones used at the click.
    const auto token = CurrentSession::token();
    const auto shopId = CurrentSession::shopId();
    if (!token || !shopId) {
        SnackBars::error(this, QStringLiteral("Erreur: Token ou shopid manquant"));
        return;
    }
    // Taken when the dialog opens, not at the click on "Créer": a group confirmed five minutes
    // later still carries the opening time.
    const QString date = groupIsoDate(Clock::now());

    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("newGroupDialog"));
    auto *v = new QVBoxLayout(content);
    v->setContentsMargins(20, 18, 20, 14);
    v->setSpacing(10);
    v->addWidget(groupsLabel(QStringLiteral("▦  Nouveau groupe d'inventaire"), TextLook{Style::Tone::Text, 17, Style::Weight::Bold}, content));
    v->addWidget(groupsLabel(QStringLiteral("Description"), TextLook{Style::Tone::Secondary}, content));
    auto *field = new QPlainTextEdit(content);
    field->setObjectName(QStringLiteral("descriptionField"));
    field->setPlaceholderText(QStringLiteral("Entrez une description pour ce groupe"));
    field->setPlainText(QStringLiteral("Inventaire du ") + Clock::today().toString(m_dateur.dayFirstFormat));
    field->setFixedHeight(field->fontMetrics().lineSpacing() * 3 + 16);
    v->addWidget(field);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = LocationWidgets::outlinedButton(QStringLiteral("Annuler"), QStringLiteral("cancelButton"), content);
    auto *create = LocationWidgets::primaryButton(QStringLiteral("Créer"), QStringLiteral("createButton"), content);
    buttons->addWidget(cancel);
    buttons->addWidget(create);
    v->addLayout(buttons);

    ModalDialog *dialog = ModalDialog::open(this, content, false);
    // Leaves before any button is wired when no dialog could be opened.
    if (!dialog)
        return;
    // Waits for the next turn of the event loop, when the dialog is up and can take the focus.
    // With the field as context, the call is dropped if the field is destroyed first.
    QTimer::singleShot(0, field, [field] { field->setFocus(); });
    // Becomes null when the dialog is destroyed, so a late click or a late callback finds nothing
    // to close rather than a dead pointer.
    QPointer<ModalDialog> guard(dialog);
    connect(cancel, &QPushButton::clicked, content, [guard] {
        if (guard)
            guard->done();
    });
    QPointer<MesInventairesPage> self(this);
    const QString tokenText = *token;
    const QString shopText = *shopId;
    // The texts are captured by value because this function has returned by the time of the click.
    // The bare field pointer holds because content is both its ancestor and the context of the
    // connection.
    connect(create, &QPushButton::clicked, content, [self, guard, field, date, tokenText, shopText] {
        const QString description = field->toPlainText().trimmed();
        // Trimmed before the test, so spaces or blank lines alone count as empty. The dialog stays
        // open for another try.
        if (description.isEmpty()) {
            showSnackBar(field, QStringLiteral("Veuillez entrer une description"), SnackBar::Kind::Warning, 4000);
            return;
        }
        if (self)
            self->saveNewGroup(date, description, shopText, tokenText, guard);
    });
}

// Stores the group, builds its change and request, then submits them, all in one turn of the event
// loop. Nothing here may wait between put() and submit(), or the group could reach the disk
// without the change that sends it.
void MesInventairesPage::saveNewGroup(const QString &date, const QString &description, const QString &shopId,
                                      const QString &token, QPointer<ModalDialog> dialog)
{
    // One id serves as the store key, the groupId, and the upid and keyp of the change, which ties
    // the queued change to its record.
    const QString id = BusinessId::nextText();
    const QString device = getDeviceInfoForRequest();
    auto group = std::make_shared<GroupInventaire>();
    group->groupId = id;
    group->date = date;
    group->auteur = token;
    group->shopId = shopId;
    group->description = description;
    group->dateCreation = date;
    auto box = Boxes::getGroupInventaires();
    // A box that failed to open passes on its own status, so the single test below covers both
    // failures.
    const StoreStatus written = box.ok() ? box.value().put(StoreKey(id), group) : box.status();
    if (!written.ok()) {
        // A refusal at once closes the dialog and returns before anything is queued or sent, so no
        // change goes out for a group that isn't stored.
        if (dialog)
            dialog->done();
        Log::write(QStringLiteral("❌ Erreur lors de la création du groupe: ") + written.errorString());
        SnackBars::error(this, QStringLiteral("Erreur lors de la création du groupe: ") + FailureText::forUser(written.errorString()));
        return;
    }
    Log::ok(QStringLiteral("Groupe d'inventaire ajouté à la box GroupInventaires: groupId=") + id);

    // Repeats the six values of the stored record under the same names; a field added to the group
    // has to be added here too, or the change leaves without it.
    Json row = Json::object();
    row["groupId"] = JsonText::toStd(id);
    row["date"] = JsonText::toStd(date);
    row["auteur"] = JsonText::toStd(token);
    row["shopId"] = JsonText::toStd(shopId);
    row["description"] = JsonText::toStd(description);
    row["dateCreation"] = JsonText::toStd(date);

    RecordChange change;
    change.upid = id;
    change.table = QStringLiteral("groupInventaire");
    change.action = QStringLiteral("create");
    change.keyp = id;
    // Json::array() states that this is a list of one row; bare braces around a single JSON value
    // can be taken for a copy of it.
    change.data = Json::array({row});
    change.auteur = token;

    ApiRequest request = ApiRequest::multipart(QStringLiteral("groupInventaire"));
    request.version = QStringLiteral("v2");
    request.field(QStringLiteral("token"), token).field(QStringLiteral("shopid"), shopId).field(QStringLiteral("create"), QStringLiteral("yes"));
    // The device is optional: when it is empty the field is left out rather than sent blank, and
    // the log says so.
    if (!device.isEmpty())
        request.field(QStringLiteral("device"), device);
    else
        Log::write(QStringLiteral("📱 ⚠️ Device info vide, non ajouté à la requête"));
    // The envelope is written out at this point, so the change has to be complete by now; later
    // edits to it wouldn't reach the data field.
    request.field(QStringLiteral("groupId"), id)
        .field(QStringLiteral("date"), date)
        .field(QStringLiteral("description"), description)
        .field(QStringLiteral("dateCreation"), date)
        .field(QStringLiteral("data"), JsonText::dumpText(change.envelope()));
    request.file(QStringLiteral("file"), QStringLiteral("empty.txt"), QByteArray(), QStringLiteral("text/plain; charset=utf-8"));
    request.timeout(gGroupTimeoutMs);

    QPointer<MesInventairesPage> self(this);
    // The dialog closes once the group is on the disk; refused there, it
    // stays with the description as typed.
    WhenKept::then(this, [dialog] {
        if (dialog)
            dialog->done();
    });
    logGroupRequest(request);
    OfflineWriteOptions options;
    // handleGroupAnswer() stores the acknowledgement itself, so the write is told not to.
    options.storeAcknowledgement = false;
    options.logName = QStringLiteral("groupInventaire");
    // Queued in the group's own turn, so that both reach the disk or neither;
    // sent once they are there (the connection test comes then). No context:
    // the answer is handled (or the change queued) even when the list has
    // closed.
    OfflineWrite::submit(
        change, request, nullptr,
        [self, group](const OfflineWrite::Result &result) {
        // Nothing went out and nothing failed: the shop is offline.
        const bool online = result.reply.answered() || !result.reply.error.isEmpty() || result.reply.timedOut;
        // Comes before the outcomes because a group that didn't reach the disk must not be opened
        // below.
        if (!result.kept())
            return; // told, and the dialog kept, at the commit point
        // The group is on the disk but its change isn't queued. The user is told, and the group
        // still opens below, since there is no return here.
        if (result.outcome == OfflineWrite::Outcome::Lost) {
            Log::write(QStringLiteral("❌ Groupe d'inventaire non mis en file d'attente"));
            if (self && StillShown::isShown(self))
                SnackBars::error(self, OfflineWrite::lostMessage());
        } else if (!online) {
            Log::write(QStringLiteral("📦 Mode offline - Groupe d'inventaire enregistré localement et mis en file "
                                      "d'attente pour synchronisation"));
        } else if (result.sent()) {
            handleGroupAnswer(result.reply);
            Log::ok(QStringLiteral("_sendGroupToServer terminé avec succès"));
        } else {
            // The timeout is tested first, then an answer with a refusing status, then the
            // transport error. A 500 gives "Erreur serveur: 500". The three go to the log only, as
            // the change stays queued and the user has nothing to do.
            QString error;
            if (result.reply.timedOut)
                error = QStringLiteral("Timeout lors de l'envoi du groupe d'inventaire");
            else if (result.reply.answered()) {
                Log::write(QStringLiteral("❌ Erreur HTTP %1: %2")
                               .arg(result.reply.status)
                               .arg(LogMask::masked(result.reply.text())));
                error = QStringLiteral("Erreur serveur: %1").arg(result.reply.status);
            } else
                error = result.reply.error;
            Log::write(QStringLiteral("Erreur _sendGroupToServer: ") + error);
            Log::write(QStringLiteral("❌ Erreur envoi groupe: ") + error);
            Log::write(QStringLiteral("📦 Erreur réseau - Groupe d'inventaire enregistré localement et mis en file "
                                      "d'attente pour synchronisation"));
        }
        // Reached in each case where the group was kept, sent or not. The answer may come long
        // after the click, so the group opens only if this page is still on screen.
        if (self && StillShown::isShown(self))
            self->openGroup(group);
        },
        options);
}
