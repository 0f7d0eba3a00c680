/*
 * Lists broadcast notifications to shops, with search, status filters and counts, and lets an
 * administrator create, edit, send and delete them. The rules at the top are pure functions over
 * the JSON records; the tab keeps the records and its widgets in one state object and redraws from
 * it. Changes go to the service and are followed by load(), which fetches the list again instead
 * of patching it locally. A timer, a return to the foreground and each answered load also start a
 * pass over due notifications, with a flag that keeps two passes from overlapping. Service answers
 * come back later, so they check that the tab still exists and is shown before touching it.
 */
#include "shop/pages/admin/console/admin_notifications_tab.h"

#include "common/session/session.h"
#include "core/dates/clock.h"
#include "core/dates/dates.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/notifications/admin_notification_scheduler.h"
#include "services/notifications/admin_notification_service.h"
#include "services/notifications/admin_notification_target.h"
#include "shop/pages/admin/console/console_widgets.h"
#include "shop/pages/admin/console/notification_form_page.h"
#include "ui/app_theme.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/page_route.h"
#include "ui/platform_adaptive.h"
#include "ui/search_field.h"
#include "ui/snack_bar.h"
#include "ui/still_shown.h"
#include "ui/tap_frame.h"
#include "ui/tint.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace AdminNotificationsRules {

// Maps a record onto the four statuses the rest of this code knows. The comparison is
// case-sensitive, and a missing or unknown status becomes "draft", so "Sent" would be listed,
// counted and coloured as a draft.
QString normalizeStatus(const Json &record)
{
    const QString status = JsonText::textOf(record, "status");
    if (status == QLatin1String("sent") || status == QLatin1String("scheduled") || status == QLatin1String("failed"))
        return status;
    return QStringLiteral("draft");
}

QString statusLabel(const QString &status)
{
    if (status == QLatin1String("sent"))
        return QStringLiteral("Envoyée");
    if (status == QLatin1String("scheduled"))
        return QStringLiteral("Planifiée");
    if (status == QLatin1String("failed"))
        return QStringLiteral("Échec");
    return QStringLiteral("Brouillon");
}

// The role chosen here decides the card's edge and status badge, and goes through broadcastTone
// and broadcastSurface for the tiles and the detail sheet. A new status has to be added here, in
// the label and the icon, and in normalizeStatus, or it shows as a draft.
ColorRole statusRole(const QString &status)
{
    if (status == QLatin1String("sent"))
        return ColorRole::Income;
    if (status == QLatin1String("scheduled"))
        return ColorRole::Warning;
    if (status == QLatin1String("failed"))
        return ColorRole::Error;
    return ColorRole::SecondaryText;
}

QString statusIcon(const QString &status)
{
    if (status == QLatin1String("sent"))
        return QStringLiteral("✔");
    if (status == QLatin1String("scheduled"))
        return QStringLiteral("◷");
    if (status == QLatin1String("failed"))
        return QStringLiteral("⚠");
    return QStringLiteral("✎");
}

std::optional<QDateTime> dateOf(const Json &record)
{
    // `scheduledAt` wins whenever it has text, even text that is not a readable date; `date` is
    // used only when it is empty. Callers leave the date out when nothing comes back.
    QString text = JsonText::textOf(record, "scheduledAt");
    if (text.isEmpty())
        text = JsonText::textOf(record, "date");
    return Dates::readIso(text);
}

// Writes a near date relative to `now` and the others in full. Scheduled records count forward
// from one minute up to seven days, sent ones backward up to thirty days. Drafts, failed records
// and scheduled ones whose time has passed get the full French date.
QString formatWhen(const QDateTime &when, const QString &status, const QDateTime &now)
{
    // Positive when `when` is still ahead, negative once it has passed.
    const qint64 d = now.secsTo(when);
    if (status == QLatin1String("scheduled") && d >= 60 && d < 7 * 24 * 3600) {
        if (d < 3600)
            return QStringLiteral("Dans %1 min").arg(d / 60);
        // Hours are kept up to 48, then days, and the divisions round down: 5400 s gives "Dans 1
        // h", 169200 s "Dans 47 h" and 172800 s "Dans 2 j".
        if (d >= 48 * 3600)
            return QStringLiteral("Dans %1 j").arg(d / (24 * 3600));
        return QStringLiteral("Dans %1 h").arg(d / 3600);
    }
    if (status == QLatin1String("sent") && d < 0) {
        const qint64 e = -d;
        // There is no lower limit on this side, so something sent 30 s ago reads "Il y a 0 min".
        if (e < 3600)
            return QStringLiteral("Il y a %1 min").arg(e / 60);
        if (e < 48 * 3600)
            return QStringLiteral("Il y a %1 h").arg(e / 3600);
        if (e < 30 * 24 * 3600)
            return QStringLiteral("Il y a %1 j").arg(e / (24 * 3600));
    }
    return QLocale(QLocale::French, QLocale::France).toString(when, QStringLiteral("dd MMM yyyy · HH:mm"));
}

// Reads the body under `message`, then under `content` when the first is empty, so that cards,
// details and search show and match the same text.
QString messageOf(const Json &record)
{
    const QString message = JsonText::textOf(record, "message");
    return message.isEmpty() ? JsonText::textOf(record, "content") : message;
}

QString targetLabel(const Json &record, const Json &shops)
{
    return AdminNotificationTarget::fromNotification(record).displayLabel(shops);
}

// Entry i belongs to record i. The labels are put in lower case once here, so the search can
// compare them with its lower-case query without resolving the targets again at each keystroke.
QStringList targetLabels(const QList<Json> &records, const Json &shops)
{
    QStringList labels;
    labels.reserve(records.size());
    for (const Json &record : records)
        labels << targetLabel(record, shops).toLower();
    return labels;
}

// Gives the positions of the matching records in their original order. A record must pass both the
// status filter and the search, and the search is satisfied by the title, the message or the
// target label. The query is trimmed first, so one made of spaces filters nothing.
QList<int> filtered(const QList<Json> &records, Filter filter, const QString &search, const QStringList &labels)
{
    QList<int> out;
    const QString query = search.trimmed().toLower();
    for (int i = 0; i < records.size(); ++i) {
        const Json &record = records[i];
        if (filter != Filter::all) {
            const QString status = normalizeStatus(record);
            // There is no filter for failed records, so they appear under Filter::all alone.
            // Filter::draft also catches records with an unknown status, since both sides use the
            // normalized value.
            const char *wanted = filter == Filter::sent ? "sent" : filter == Filter::scheduled ? "scheduled" : "draft";
            if (status != QLatin1String(wanted))
                continue;
        }
        if (!query.isEmpty()) {
            // value(i) gives an empty string when `labels` is shorter than the list, so a missing
            // label simply does not match.
            const bool hit = JsonText::textOf(record, "title").toLower().contains(query)
                             || messageOf(record).toLower().contains(query) || labels.value(i).contains(query);
            if (!hit)
                continue;
        }
        out << i;
    }
    return out;
}

// Resolves the target labels anew at each call; the tab uses the other overload with its stored
// labels.
QList<int> filtered(const QList<Json> &records, Filter filter, const QString &search, const Json &shops)
{
    return filtered(records, filter, search, targetLabels(records, shops));
}

int countForStatus(const QList<Json> &records, const QString &status)
{
    int n = 0;
    for (const Json &record : records)
        if (normalizeStatus(record) == status)
            ++n;
    return n;
}

} // namespace AdminNotificationsRules

using namespace AdminNotificationsRules;

namespace {

QLabel *broadcastLabel(const QString &text, Style::Tone tone, int pixels, Style::Weight weight, QWidget *parent,
                       const QString &name = QString())
{
    QLabel *label = Style::label(text, tone, pixels, weight, parent);
    if (!name.isEmpty())
        label->setObjectName(name);
    return label;
}

// The tones and the pale panel of a status's colour.
Style::Tone broadcastTone(ColorRole role)
{
    switch (role) {
    case ColorRole::Income:
        return Style::Tone::Income;
    case ColorRole::Warning:
        return Style::Tone::Warning;
    case ColorRole::Error:
        return Style::Tone::Error;
    default:
        return Style::Tone::Secondary;
    }
}

Style::Surface broadcastSurface(ColorRole role)
{
    // The default serves drafts, whose role is SecondaryText. It has to stay in step with
    // broadcastTone, as tiles and the detail icon combine the two.
    switch (role) {
    case ColorRole::Income:
        return Style::Surface::Income;
    case ColorRole::Warning:
        return Style::Surface::Warning;
    case ColorRole::Error:
        return Style::Surface::Expense;
    default:
        return Style::Surface::Subtle;
    }
}

QString broadcastTargetIcon(const Json &record)
{
    // Without a default case, a mode added later would also fall through to the shop glyph below
    // the switch.
    switch (AdminNotificationTarget::fromNotification(record).mode()) {
    case AdminNotificationTargetMode::all: return QStringLiteral("⊕");
    case AdminNotificationTargetMode::businessTypes: return QStringLiteral("▦");
    case AdminNotificationTargetMode::shops: break;
    }
    return QStringLiteral("⌂");
}

TintBadge *broadcastBadge(const QString &text, const Tint &ink, QWidget *parent, const QString &name)
{
    auto *badge = TintBadge::chip(text, ink, TintBadge::Ground::Pale, parent);
    badge->setObjectName(name);
    badge->setPaleAlpha(0.12);
    Style::setFont(badge, 11);
    return badge;
}

} // namespace

// What the tab knows and the widgets that refresh() updates. The widgets belong to their Qt
// parents; the pointers here are plain references, null until build() has run.
class AdminNotificationsTabState
{
public:
    Json shops = Json::array();
    QString author;
    // True from the start, so the first drawing shows the loading message and not "Session
    // expirée", although no token has been read yet.
    bool loading = true;
    // Read from the session by load() and reused by the actions until the next load. Nothing and
    // an empty string both count as no session for drawing, loading and due passes.
    std::optional<QString> token;
    QList<Json> broadcasts;
    // Must be cleared whenever the broadcasts or the shops change; refreshCards() rebuilds it when
    // its size differs from the list's.
    QStringList labels; // target labels of the broadcasts, lower-cased
    Filter filter = Filter::all;
    QString search;
    // True from the start of a due pass until the reload that follows it has answered.
    bool processing = false;
    QTimer dueTimer;

    QPushButton *refresh = nullptr;
    QPushButton *create = nullptr;
    QWidget *statsRow = nullptr;
    QLabel *sentCount = nullptr;
    QLabel *scheduledCount = nullptr;
    QLabel *draftCount = nullptr;
    QLineEdit *searchField = nullptr;
    QPushButton *clearSearch = nullptr;
    QWidget *chipsRow = nullptr;
    // In the order of the Filter values, because refresh() compares a chip's position with
    // int(filter).
    QList<QPushButton *> chips;
    QWidget *bodyHost = nullptr;
    QVBoxLayout *body = nullptr;
};

// The widgets must exist before refresh() or load(), which use them without a null test. The tab
// starts fetching at once, so the caller has nothing further to call.
AdminNotificationsTab::AdminNotificationsTab(const Json &shops, const QString &author, QWidget *parent)
    : QWidget(parent), m_state(std::make_unique<AdminNotificationsTabState>())
{
    setObjectName(QStringLiteral("AdminNotificationsTab"));
    m_state->shops = shops.is_array() ? shops : Json::array();
    m_state->author = author;
    build();
    // Timers may be held back while the application is in the background, so due notifications are
    // looked at again as soon as it becomes active.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            processDueScheduled();
    });
    m_state->dueTimer.setInterval(dueIntervalMs);
    connect(&m_state->dueTimer, &QTimer::timeout, this, &AdminNotificationsTab::processDueScheduled);
    m_state->dueTimer.start();
    refresh();
    load();
}

// Defined here because the unique_ptr needs the complete state class to destroy it.
AdminNotificationsTab::~AdminNotificationsTab() = default;

void AdminNotificationsTab::setShops(const Json &shops)
{
    m_state->shops = shops.is_array() ? shops : Json::array();
    // The labels contain shop names, and the number of broadcasts has not changed, so the size
    // test in refreshCards() would not notice that they are stale.
    m_state->labels.clear();
    refresh();
}

void AdminNotificationsTab::setAuthor(const QString &author)
{
    // Nothing is redrawn, since the name is read when a form is opened.
    m_state->author = author;
}

bool AdminNotificationsTab::isLoading() const
{
    return m_state->loading;
}

bool AdminNotificationsTab::isProcessing() const
{
    return m_state->processing;
}

// Refers to the tab's own list, whose content is replaced when a load answers; a caller that needs
// it for longer should take a copy.
const QList<Json> &AdminNotificationsTab::broadcasts() const
{
    return m_state->broadcasts;
}

// Creates the fixed parts once: header, tiles, search row, filter chips and the scrolling body.
// Texts that vary, visibility and the cards are left to refresh(). The desktop or mobile sizes are
// chosen here and do not follow a later change.
void AdminNotificationsTab::build()
{
    AdminNotificationsTabState &s = *m_state;
    const bool desktop = PlatformAdaptive::isDesktop(this);
    const int margin = desktop ? 24 : 14;
    Style::setSurface(this, Style::Surface::Page);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(margin, margin, margin, 0);
    layout->setSpacing(12);

    // The broadcasts' own orange, white text on it.
    auto *header = new TintFrame(this);
    header->setObjectName(QStringLiteral("broadcastHeader"));
    header->setFill(Tint(Hue::Orange).solid());
    header->setRadius(16);
    auto *headerCol = new QVBoxLayout(header);
    headerCol->setContentsMargins(16, 14, 16, 14);
    auto *headerRow = new QHBoxLayout;
    headerRow->addWidget(broadcastLabel(QStringLiteral("✉"), Style::Tone::OnPrimary, desktop ? 30 : 24, Style::Weight::Normal, header));
    auto *titles = new QVBoxLayout;
    titles->addWidget(broadcastLabel(QStringLiteral("Notifications push"), Style::Tone::OnPrimary, desktop ? 20 : 17, Style::Weight::Bold, header));
    QLabel *line = broadcastLabel(QStringLiteral("Informez les boutiques par message instantané ou planifié"), Style::Tone::OnPrimary, 13,
                                  Style::Weight::Normal, header);
    line->setWordWrap(true);
    titles->addWidget(line);
    headerRow->addLayout(titles, 1);
    s.refresh = new QPushButton(QStringLiteral("⟳"), header);
    s.refresh->setObjectName(QStringLiteral("broadcastRefresh"));
    s.refresh->setToolTip(QStringLiteral("Actualiser"));
    s.refresh->setFixedSize(36, 36);
    Style::setButton(s.refresh, Style::Button::OnBrand);
    Style::setFont(s.refresh, 18);
    connect(s.refresh, &QPushButton::clicked, this, &AdminNotificationsTab::load);
    headerRow->addWidget(s.refresh, 0, Qt::AlignTop);
    headerCol->addLayout(headerRow);
    s.create = Style::button(QStringLiteral("+  Nouvelle notification"), Style::Button::Subtle, header);
    s.create->setObjectName(QStringLiteral("broadcastCreate"));
    Style::setFont(s.create, 0, Style::Weight::Bold);
    connect(s.create, &QPushButton::clicked, this, [this] { openForm(std::nullopt); });
    headerCol->addWidget(s.create);
    layout->addWidget(header);

    s.statsRow = new QWidget(this);
    auto *stats = new QHBoxLayout(s.statsRow);
    stats->setContentsMargins(0, 0, 0, 0);
    // Builds one tile and returns its number label, which is kept so that refresh() can change the
    // text without rebuilding the tile. Failed broadcasts have no tile, so the three numbers can
    // add up to less than the total.
    auto tile = [&](const QString &status, const QString &label, const QString &name) {
        const ColorRole role = statusRole(status);
        const Style::Tone tone = broadcastTone(role);
        auto *t = new QFrame(s.statsRow);
        t->setObjectName(QStringLiteral("broadcastTile"));
        Style::setSurface(t, broadcastSurface(role));
        auto *c = new QVBoxLayout(t);
        c->addWidget(broadcastLabel(statusIcon(status), tone, 18, Style::Weight::Normal, t));
        QLabel *count = broadcastLabel(QStringLiteral("0"), tone, 24, Style::Weight::Bold, t, name);
        c->addWidget(count);
        c->addWidget(broadcastLabel(label, tone, 12, Style::Weight::Normal, t));
        stats->addWidget(t, 1);
        return count;
    };
    s.sentCount = tile(QStringLiteral("sent"), QStringLiteral("Envoyées"), QStringLiteral("broadcastSentCount"));
    s.scheduledCount = tile(QStringLiteral("scheduled"), QStringLiteral("Planifiées"), QStringLiteral("broadcastScheduledCount"));
    s.draftCount = tile(QStringLiteral("draft"), QStringLiteral("Brouillons"), QStringLiteral("broadcastDraftCount"));
    layout->addWidget(s.statsRow);

    auto *searchRow = new QHBoxLayout;
    s.searchField = new SearchField(QStringLiteral("Rechercher titre, message, boutique…"), this);
    s.searchField->setObjectName(QStringLiteral("broadcastSearch"));
    // The list's own clear button, shown only while there is a list to search.
    s.searchField->setClearButtonEnabled(false);
    s.clearSearch = new QPushButton(QStringLiteral("✕"), this);
    s.clearSearch->setObjectName(QStringLiteral("broadcastSearchClear"));
    s.clearSearch->setFlat(true);
    Style::setTone(s.clearSearch, Style::Tone::Secondary);
    // The search text is stored before the redraw, since refreshCards() reads it from the state.
    // The counts and chips do not depend on the search, so a full refresh() is not needed.
    connect(s.searchField, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_state->search = text;
        m_state->clearSearch->setVisible(!text.isEmpty() && !m_state->loading && !m_state->broadcasts.isEmpty());
        refreshCards();
    });
    // Clearing the field emits textChanged, so the handler above resets the stored search, hides
    // this button and redraws the cards.
    connect(s.clearSearch, &QPushButton::clicked, this, [this] { m_state->searchField->clear(); });
    searchRow->addWidget(s.searchField, 1);
    searchRow->addWidget(s.clearSearch);
    layout->addLayout(searchRow);

    s.chipsRow = new QWidget(this);
    auto *chips = new QHBoxLayout(s.chipsRow);
    chips->setContentsMargins(0, 0, 0, 0);
    // This order must match both the numeric values of Filter and the chip texts listed in
    // refresh(); otherwise the wrong chip is highlighted or named.
    const std::pair<Filter, const char *> filters[] = {
        {Filter::all, "all"}, {Filter::sent, "sent"}, {Filter::scheduled, "scheduled"}, {Filter::draft, "draft"}};
    for (const auto &[filter, name] : filters) {
        auto *chip = new QPushButton(s.chipsRow);
        chip->setObjectName(QStringLiteral("broadcastFilter_") + QString::fromLatin1(name));
        // A structured binding cannot be captured by a lambda before C++20, so the value is copied
        // to a plain variable.
        const Filter f = filter;
        connect(chip, &QPushButton::clicked, this, [this, f] {
            m_state->filter = f;
            refresh();
        });
        s.chips << chip;
        chips->addWidget(chip);
    }
    chips->addStretch(1);
    layout->addWidget(s.chipsRow);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Created without a parent because the scroll area takes ownership of it in setWidget().
    s.bodyHost = new QWidget;
    s.bodyHost->setObjectName(QStringLiteral("broadcastBody"));
    Style::setSurface(s.bodyHost, Style::Surface::Page);
    s.body = new QVBoxLayout(s.bodyHost);
    s.body->setContentsMargins(0, 0, 0, 16);
    s.body->setSpacing(10);
    scroll->setWidget(s.bodyHost);
    layout->addWidget(scroll, 1);
}

// Brings all the widgets into line with the state. It can be called at any time after build(), and
// must be called after a change of loading, broadcasts or filter; a new search text needs
// refreshCards() alone.
void AdminNotificationsTab::refresh()
{
    AdminNotificationsTabState &s = *m_state;
    s.refresh->setEnabled(!s.loading);
    s.create->setEnabled(!s.loading);
    // Tiles, search and chips are hidden while loading or when there is nothing to list, which
    // leaves the body to show a message.
    const bool lists = !s.loading && !s.broadcasts.isEmpty();
    s.statsRow->setVisible(lists);
    s.searchField->setVisible(lists);
    s.clearSearch->setVisible(lists && !s.search.isEmpty());
    s.chipsRow->setVisible(lists);
    // The counts cover the whole list, whatever the filter and the search leave visible.
    s.sentCount->setText(QString::number(countForStatus(s.broadcasts, QStringLiteral("sent"))));
    s.scheduledCount->setText(QString::number(countForStatus(s.broadcasts, QStringLiteral("scheduled"))));
    s.draftCount->setText(QString::number(countForStatus(s.broadcasts, QStringLiteral("draft"))));
    // One text for each chip, in chip order, because the loop below indexes it with the chip's
    // position. The first one carries the total, failed broadcasts included.
    const QStringList labels = {QStringLiteral("Toutes (%1)").arg(s.broadcasts.size()), QStringLiteral("Envoyées"), QStringLiteral("Planifiées"),
                                QStringLiteral("Brouillons")};
    for (int i = 0; i < s.chips.size(); ++i) {
        const bool selected = int(s.filter) == i;
        s.chips[i]->setText(labels[i]);
        Style::setButton(s.chips[i], selected ? Style::Button::Primary : Style::Button::Subtle);
    }
    refreshCards();
}

// Empties the scrolling body and fills it again, either with one centred message or with a card
// for each record that passes the filter and the search. No card is updated in place, so widgets
// inside the body must not be kept between calls.
void AdminNotificationsTab::refreshCards()
{
    AdminNotificationsTabState &s = *m_state;
    while (QLayoutItem *item = s.body->takeAt(0)) {
        // deleteLater() and not delete, because the redraw may have been started by a click on one
        // of these very widgets, whose signal is still being handled.
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    // Builds a centred message of icon, title and text, and returns its layout so that the empty
    // state can add a button below.
    auto centred = [&](const QString &icon, const QString &title, const QString &text, const QString &name) {
        auto *box = new QWidget(s.bodyHost);
        box->setObjectName(name);
        auto *c = new QVBoxLayout(box);
        c->setContentsMargins(0, 40, 0, 40);
        for (auto [t, tone, px, weight, n] :
             {std::tuple{icon, Style::Tone::Hint, 40, Style::Weight::Normal, QString()},
              std::tuple{title, Style::Tone::Text, 17, Style::Weight::Bold, QStringLiteral("broadcastStateTitle")},
              std::tuple{text, Style::Tone::Secondary, 13, Style::Weight::Normal, QStringLiteral("broadcastStateText")}}) {
            QLabel *l = broadcastLabel(t, tone, px, weight, box, n);
            l->setAlignment(Qt::AlignCenter);
            l->setWordWrap(true);
            c->addWidget(l);
        }
        s.body->addWidget(box);
        return c;
    };
    // The order matters: the token is not known before the first load, so loading is tested first,
    // and an empty list means "no notification" only once there is a session.
    if (s.loading) {
        centred(QStringLiteral("⟳"), QStringLiteral("Chargement des notifications…"), QString(), QStringLiteral("broadcastLoading"));
    } else if (!s.token || s.token->isEmpty()) {
        centred(QStringLiteral("⊘"), QStringLiteral("Session expirée"), QStringLiteral("Reconnectez-vous pour gérer les notifications"),
                QStringLiteral("broadcastNoSession"));
    } else if (s.broadcasts.isEmpty()) {
        QVBoxLayout *c = centred(QStringLiteral("✉"), QStringLiteral("Aucune notification"),
                                 QStringLiteral("Créez votre première notification pour\ninformer une ou toutes les boutiques."),
                                 QStringLiteral("broadcastEmpty"));
        auto *button = Style::button(QStringLiteral("Créer une notification"), Style::Button::Primary, s.bodyHost);
        button->setObjectName(QStringLiteral("broadcastEmptyCreate"));
        connect(button, &QPushButton::clicked, this, [this] { openForm(std::nullopt); });
        c->addWidget(button, 0, Qt::AlignHCenter);
    } else {
        // Both setShops() and a new list clear the labels, so the sizes differ and they are
        // rebuilt once. Typing in the search then reuses them.
        if (s.labels.size() != s.broadcasts.size())
            s.labels = targetLabels(s.broadcasts, s.shops);
        const QList<int> shown = filtered(s.broadcasts, s.filter, s.search, s.labels);
        if (shown.isEmpty()) {
            centred(QStringLiteral("⌀"), QStringLiteral("Aucun résultat"), QStringLiteral("Modifiez la recherche ou le filtre sélectionné"),
                    QStringLiteral("broadcastNoResult"));
        }
        // One reading for the whole list, so that relative dates on different cards are measured
        // from the same moment.
        const QDateTime now = Clock::now();
        for (int index : shown) {
            // A copy, which the handlers below capture in turn. They keep working on this record
            // even if a load replaces the list while a menu is open.
            const Json record = s.broadcasts[index];
            const QString status = normalizeStatus(record);
            const ColorRole color = statusRole(status);
            auto *card = new TintFrame(s.bodyHost, [this, record] { showDetail(record); });
            card->setObjectName(QStringLiteral("broadcastCard"));
            card->setProperty("broadcastId", JsonText::textOf(record, "id"));
            card->setFill(ColorRole::Surface);
            card->setLeftEdge(color, 5);
            auto *col = new QVBoxLayout(card);
            col->setContentsMargins(14, 10, 8, 10);
            auto *top = new QHBoxLayout;
            const QString title = JsonText::textOf(record, "title");
            auto *texts = new QVBoxLayout;
            texts->addWidget(broadcastLabel(title.isEmpty() ? QStringLiteral("Sans titre") : title, Style::Tone::Text, 15, Style::Weight::Bold, card,
                                            QStringLiteral("broadcastTitle")));
            const QString message = messageOf(record);
            if (!message.isEmpty()) {
                QLabel *m = broadcastLabel(message, Style::Tone::Secondary, 13, Style::Weight::Normal, card, QStringLiteral("broadcastMessage"));
                m->setWordWrap(true);
                // Limits the message to about two lines: with a line spacing of 16 the height is
                // at most 34. The full text is in the detail sheet.
                m->setMaximumHeight(2 * m->fontMetrics().lineSpacing() + 2);
                texts->addWidget(m);
            }
            top->addLayout(texts, 1);
            auto *menuButton = new QToolButton(card);
            menuButton->setObjectName(QStringLiteral("broadcastMenu"));
            menuButton->setText(QStringLiteral("⋮"));
            menuButton->setAutoRaise(true);
            menuButton->setPopupMode(QToolButton::InstantPopup);
            Style::setFont(menuButton, 18);
            auto *menu = new QMenu(menuButton);
            connect(menu->addAction(QStringLiteral("Voir le détail")), &QAction::triggered, this, [this, record] { showDetail(record); });
            // A sent broadcast can be viewed and deleted but not edited. A failed one can be
            // edited and sent again through the form; direct sending is offered for scheduled
            // ones.
            if (status != QLatin1String("sent"))
                connect(menu->addAction(QStringLiteral("Modifier")), &QAction::triggered, this, [this, record] { openForm(record); });
            if (status == QLatin1String("scheduled"))
                connect(menu->addAction(QStringLiteral("Envoyer maintenant")), &QAction::triggered, this, [this, record] { sendNow(record); });
            connect(menu->addAction(QStringLiteral("Supprimer")), &QAction::triggered, this, [this, record] { deleteBroadcast(record); });
            menuButton->setMenu(menu);
            top->addWidget(menuButton, 0, Qt::AlignTop);
            col->addLayout(top);
            auto *badges = new QHBoxLayout;
            badges->addWidget(broadcastBadge(statusIcon(status) + QLatin1Char(' ') + statusLabel(status), color, card,
                                             QStringLiteral("broadcastStatus")));
            const bool all = AdminNotificationTarget::fromNotification(record).mode() == AdminNotificationTargetMode::all;
            badges->addWidget(broadcastBadge(broadcastTargetIcon(record) + QLatin1Char(' ') + targetLabel(record, s.shops),
                                             all ? Tint(ColorRole::Accent) : Tint(ColorRole::SecondaryText), card,
                                             QStringLiteral("broadcastTarget")));
            // The badge is left out when the record holds no readable date.
            if (const auto when = dateOf(record))
                badges->addWidget(broadcastBadge(QStringLiteral("◷ ") + formatWhen(*when, status, now), ColorRole::SecondaryText, card,
                                                 QStringLiteral("broadcastWhen")));
            badges->addStretch(1);
            col->addLayout(badges);
            if (status == QLatin1String("scheduled")) {
                auto *send = Style::button(QStringLiteral("➤ Envoyer maintenant"), Style::Button::Outlined, card);
                send->setObjectName(QStringLiteral("broadcastCardSend"));
                connect(send, &QPushButton::clicked, this, [this, record] { sendNow(record); });
                col->addWidget(send);
            }
            s.body->addWidget(card);
        }
    }
    // Takes up the spare height so that a few cards stay at the top instead of being stretched
    // over the body.
    s.body->addStretch(1);
}

void AdminNotificationsTab::showSnack(const QString &message, SnackBar::Kind kind)
{
    showSnackBar(this, message, kind);
}

// Fetches the list for the current session and redraws. The loading state is drawn first, then the
// token is read again, so a login or logout since the last load is taken into account. Without a
// token it stops there and the body shows the expired session.
void AdminNotificationsTab::load()
{
    AdminNotificationsTabState &s = *m_state;
    s.loading = true;
    refresh();
    s.token = CurrentSession::token();
    if (!s.token || s.token->isEmpty()) {
        s.loading = false;
        refresh();
        return;
    }
    const QString token = *s.token;
    // The answer may arrive after the tab has been destroyed; a QPointer becomes null in that
    // case, where a captured `this` would dangle.
    QPointer<AdminNotificationsTab> self(this);
    AdminNotificationService::instance().load(token, [self](QList<Json> items) {
        if (StillShown::isShown(self.data())) {
            // The labels are cleared together with the list because a new list of the same length
            // would otherwise keep the old targets. `loading` must be false before refresh(), or
            // the loading message would be drawn again.
            self->m_state->broadcasts = items;
            self->m_state->labels.clear();
            self->m_state->loading = false;
            self->refresh();
            AdminNotificationScheduler::instance().sync(items);
        }
        // Outside the test above, so a tab that exists but is not shown still has its due
        // notifications processed. When it is shown, the pass works on the list just received.
        if (self)
            self->processDueScheduled();
    });
}

// Hands the current list to the service to process what is due, then loads it again so that
// changed statuses appear. It is called from the timer, on activation and after a load, and
// returns at once without a session or while a pass is under way.
void AdminNotificationsTab::processDueScheduled()
{
    AdminNotificationsTabState &s = *m_state;
    if (!s.token || s.token->isEmpty() || s.processing)
        return;
    // Set before the call, so that a timer tick or an activation arriving before the answer is
    // turned away.
    s.processing = true;
    const QString token = *s.token;
    QPointer<AdminNotificationsTab> self(this);
    AdminNotificationService::instance().processDueNotifications(token, s.broadcasts, [self, token] {
        // This also covers a tab that is alive but not shown. The flag has to be released there,
        // otherwise no later pass could start.
        if (!StillShown::isShown(self.data())) {
            if (self)
                self->m_state->processing = false;
            return;
        }
        // Loads directly from the service and not through load(), which would flash the loading
        // message and start another pass at its end, without stopping.
        AdminNotificationService::instance().load(token, [self](QList<Json> items) {
            if (!self)
                return;
            if (StillShown::isShown(self.data())) {
                self->m_state->broadcasts = items;
                self->m_state->labels.clear();
                self->refresh();
                AdminNotificationScheduler::instance().sync(items);
            }
            // Released only after the reload: a pass begun earlier would still hold the old list,
            // with the statuses from before this one.
            self->m_state->processing = false;
        });
    });
}

// Opens the form for a new broadcast, or for `existing` when one is given, and saves what it
// returns. Nothing happens if the tab has no navigator above it.
void AdminNotificationsTab::openForm(const std::optional<Json> &existing)
{
    Navigator *nav = Navigator::of(this);
    if (!nav)
        return;
    auto *form = new NotificationFormPage(m_state->shops, m_state->author, existing);
    PageRoute *route = nav->push(new CustomPageRoute(form, AxisDirection::Up));
    connect(route, &PageRoute::popped, this, StillShown::guard(this, [this](const QVariant &result) {
        const auto read = NotificationFormPage::readResult(result);
        // readResult() gives nothing when there is no usable result, and then nothing is saved.
        // The token test is needed because saveFormResult() dereferences it without looking.
        if (!read || !m_state->token)
            return;
        saveFormResult(read->first, read->second);
    }));
}

// Saves what the form returned and, if `sendNowFlag` is set, asks the service to send it too.
// Three outcomes follow: the save failed, it was saved but not delivered, or it succeeded. The
// token must be present; openForm() checks that before calling.
void AdminNotificationsTab::saveFormResult(const Json &notification, bool sendNowFlag)
{
    const QString token = *m_state->token;
    // A record is an update when it has an id that is not null. The form's record for a new
    // broadcast has none, and {"id": null} is treated as new as well.
    const bool isUpdate = notification.contains("id") && !notification["id"].is_null();
    QPointer<AdminNotificationsTab> self(this);
    AdminNotificationService::instance().save(token, notification, isUpdate, sendNowFlag,
                                              [self, notification, sendNowFlag, token](const AdminNotificationSaveResult &result) {
        if (!result.success) {
            if (StillShown::isShown(self.data()))
                self->showSnack(result.errorMessage.value_or(QStringLiteral("Erreur lors de l'enregistrement")), SnackBar::Kind::Warning);
            return;
        }
        // Only an explicit false counts as a failed delivery. When `dispatched` holds nothing, the
        // result is treated as a success.
        if (sendNowFlag && result.dispatched == std::optional<bool>(false)) {
            // The broadcast did not reach its shops: it must not read "sent".
            // It is saved as failed, so that it stays editable and can be
            // sent again.
            Json failed = notification;
            // A new broadcast gets its id from the save, so it is put into the copy here; without
            // it the second save could not find the record to update.
            if (result.id)
                failed["id"] = JsonText::toStd(*result.id);
            failed["status"] = "failed";
            if (failed.contains("id") && !failed["id"].is_null()) {
                // The arguments ask for an update without sending, so marking the failure does not
                // trigger another delivery. The list is loaded again once this has answered,
                // whether or not it succeeded.
                AdminNotificationService::instance().save(token, failed, true, false, [self](const AdminNotificationSaveResult &) {
                    if (StillShown::isShown(self.data()))
                        self->load();
                });
            }
            if (StillShown::isShown(self.data()))
                self->showSnack(QStringLiteral("Enregistrée mais envoi push échoué — vérifiez les logs"), SnackBar::Kind::Warning);
            return;
        }
        if (!StillShown::isShown(self.data()))
            return;
        // The second text is used for everything saved without immediate sending.
        self->showSnack(sendNowFlag ? QStringLiteral("Notification envoyée avec succès") : QStringLiteral("Notification planifiée"));
        self->load();
    });
}

// Sends one broadcast at once, from a card, its menu or the detail sheet. After delivery it marks
// the record as sent and loads the list again; a failed delivery shows a message and leaves the
// record as it is.
void AdminNotificationsTab::sendNow(const Json &broadcast)
{
    if (!m_state->token)
        return;
    const QString id = JsonText::textOf(broadcast, "id");
    QPointer<AdminNotificationsTab> self(this);
    // An empty id is passed as nothing, so the service does not receive an empty string as if it
    // were an id.
    AdminNotificationService::instance().dispatchNotification(broadcast, id.isEmpty() ? std::nullopt : std::optional<QString>(id), *m_state->token,
                                                              [self, broadcast](bool delivered) {
        if (!StillShown::isShown(self.data()))
            return;
        if (!delivered) {
            self->showSnack(QStringLiteral("Échec de l'envoi"), SnackBar::Kind::Error);
            return;
        }
        // Delivered by hand: marked sent like a due broadcast, once.
        const QString token = self->m_state->token.value_or(QString());
        // The reload waits for the status update, since an earlier one could still list the
        // broadcast as scheduled. It happens whatever the update answered. The message below does
        // not wait for it.
        AdminNotificationService::instance().updateNotificationStatus(broadcast, token, [self](bool) {
            if (StillShown::isShown(self.data()))
                self->load();
        });
        self->showSnack(QStringLiteral("Notification envoyée"));
    });
}

// Asks for confirmation, deletes, then loads the list again. A record without an id is ignored, as
// there is nothing to name it by to the service.
void AdminNotificationsTab::deleteBroadcast(const Json &broadcast)
{
    const QString id = JsonText::textOf(broadcast, "id");
    if (id.isEmpty() || !m_state->token)
        return;
    const QString title = JsonText::textOf(broadcast, "title");
    ModalDialog *dialog = ModalDialog::alert(this, QStringLiteral("✖ Supprimer"),
                                             QStringLiteral("Supprimer « %1 » ? Cette action est irréversible.")
                                                 .arg(title.isEmpty() ? QStringLiteral("cette notification") : title),
                                             {DialogAction{QStringLiteral("Annuler"), false, false, QStringLiteral("broadcastDeleteCancel")},
                                              DialogAction{QStringLiteral("Supprimer"), true, true, QStringLiteral("broadcastDeleteConfirm")}});
    if (!dialog)
        return;
    // Token and id are copied now because the dialog answers later, when the tab may have been
    // redrawn or loaded with another token.
    const QString token = *m_state->token;
    QPointer<AdminNotificationsTab> self(this);
    connect(dialog, &ModalLayer::finished, this, [self, id, token](const QVariant &answer) {
        // Closing the dialog without an answer gives an invalid QVariant, which reads as false, so
        // nothing is deleted.
        if (!answer.toBool())
            return;
        AdminNotificationService::instance().deleteNotification(id, token, [self](bool deleted) {
            if (!deleted || !StillShown::isShown(self.data()))
                return;
            self->showSnack(QStringLiteral("Notification supprimée"));
            self->load();
        });
    });
}

// Shows one record in a bottom sheet, built from the same status, target and date rules as the
// cards. Its buttons close the sheet before acting. The target is resolved with the shops known at
// opening, and the sheet is not updated if the list changes while it is open.
void AdminNotificationsTab::showDetail(const Json &broadcast)
{
    const QString status = normalizeStatus(broadcast);
    const ColorRole color = statusRole(status);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("broadcastDetail"));
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(20, 10, 20, 20);
    col->setSpacing(10);
    auto *handle = new TintFrame(content);
    handle->setFixedSize(40, 4);
    handle->setFill(ColorRole::Divider);
    handle->setRadius(2);
    col->addWidget(handle, 0, Qt::AlignHCenter);
    auto *head = new QHBoxLayout;
    QLabel *icon = broadcastLabel(statusIcon(status), broadcastTone(color), 20, Style::Weight::Normal, content);
    Style::setSurface(icon, broadcastSurface(color));
    icon->setFixedSize(40, 40);
    icon->setAlignment(Qt::AlignCenter);
    head->addWidget(icon);
    auto *titles = new QVBoxLayout;
    const QString title = JsonText::textOf(broadcast, "title");
    titles->addWidget(broadcastLabel(title.isEmpty() ? QStringLiteral("Sans titre") : title, Style::Tone::Text, 17, Style::Weight::Bold, content,
                                     QStringLiteral("broadcastDetailTitle")));
    titles->addWidget(broadcastLabel(statusLabel(status), broadcastTone(color), 13, Style::Weight::Normal, content, QStringLiteral("broadcastDetailStatus")));
    head->addLayout(titles, 1);
    col->addLayout(head);
    const QString message = messageOf(broadcast);
    QLabel *body = broadcastLabel(message.isEmpty() ? QStringLiteral("—") : message, Style::Tone::Text, 14, Style::Weight::Normal, content,
                                  QStringLiteral("broadcastDetailMessage"));
    body->setWordWrap(true);
    Style::setSurface(body, Style::Surface::Card);
    body->setContentsMargins(10, 10, 10, 10);
    col->addWidget(body);
    // Adds one line of glyph and text to the sheet; the date and author lines are left out when
    // the record has none.
    auto row = [&](const QString &glyph, const QString &text, const QString &name) {
        col->addWidget(broadcastLabel(glyph + QStringLiteral("  ") + text, Style::Tone::Secondary, 13, Style::Weight::Normal, content, name));
    };
    row(broadcastTargetIcon(broadcast), targetLabel(broadcast, m_state->shops), QStringLiteral("broadcastDetailTarget"));
    if (const auto when = dateOf(broadcast))
        row(QStringLiteral("◷"), formatWhen(*when, status, Clock::now()), QStringLiteral("broadcastDetailWhen"));
    const QString author = JsonText::textOf(broadcast, "author");
    if (!author.isEmpty())
        row(QStringLiteral("☺"), QStringLiteral("Par ") + author, QStringLiteral("broadcastDetailAuthor"));
    QPointer<AdminNotificationsTab> self(this);
    if (status == QLatin1String("scheduled")) {
        auto *send = Style::button(QStringLiteral("➤ Envoyer maintenant"), Style::Button::Primary, content);
        send->setObjectName(QStringLiteral("broadcastDetailSend"));
        connect(send, &QPushButton::clicked, this, [self, content, broadcast] {
            // The sheet is closed first so that the result message is not shown behind it. The
            // handler owns its copy of the record, and the tab is tested after the close.
            if (ModalLayer *layer = ModalLayer::of(content))
                layer->done();
            if (self)
                self->sendNow(broadcast);
        });
        col->addWidget(send);
    }
    // Same rule as the card's menu: whatever has not been sent can be edited, failed broadcasts
    // included.
    if (status != QLatin1String("sent")) {
        auto *edit = Style::button(QStringLiteral("✎ Modifier"), Style::Button::Outlined, content);
        edit->setObjectName(QStringLiteral("broadcastDetailEdit"));
        connect(edit, &QPushButton::clicked, this, [self, content, broadcast] {
            // The layer goes before the form is pushed, so that returning from the form leads to
            // the list and not to a sheet showing the old record.
            if (ModalLayer *layer = ModalLayer::of(content))
                layer->done();
            if (self)
                self->openForm(broadcast);
        });
        col->addWidget(edit);
    }
    BottomSheet::open(this, content);
}
