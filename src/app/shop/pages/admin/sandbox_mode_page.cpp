/*
 * Runs the test-mode page: it shows the shop, the reminder switch, the connection and the record
 * counts, and lets the manager erase the test data and go live. What is drawn comes from one state
 * object; handlers change it and then call rebuild(), which discards the widgets and makes new
 * ones. reload() fills that state once the connection check answers. The erase goes from
 * showResetDialog() through confirmAndReset() to SandboxService, then to a success sheet whose
 * closing reloads the page. Callbacks first check that the page still exists, and `busy` keeps the
 * switch and the erase from overlapping.
 */
#include "shop/pages/admin/sandbox_mode_page.h"

#include "common/internet_helper.h"
#include "common/session/session.h"
#include "core/dates/clock.h"
#include "platform/preferences.h"
#include "platform/settings.h"
#include "shop/pages/admin/sandbox_banner.h"
#include "ui/app_theme.h"
#include "ui/card.h"
#include "ui/clear_layout.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "ui/still_shown.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The shop area opens this page from the test-mode banner.
const bool sandboxPageFactoryInstalled = [] {
    // Runs during static initialisation; the bool exists only to give the lambda something to
    // initialise. Only the factory is registered here, since no widget may be created before the
    // QApplication. The page itself is built when the banner is tapped.
    SandboxBanner::setPageFactory([] { return new SandboxModePage; });
    return true;
}();

// Labels wrap by default, which suits the sentences of the page. Callers with a number, a glyph or
// a short badge switch wrapping off afterwards, so that a narrow column cannot break it over two
// lines.
QLabel *sandboxLabel(const QString &text, Style::Tone tone, int pixelSize, Style::Weight weight, QWidget *parent,
                     const QString &name = {})
{
    QLabel *label = Style::label(text, tone, pixelSize, weight, parent);
    label->setWordWrap(true);
    label->setObjectName(name);
    return label;
}

// A glyph on a pale panel of its tone (a step's number, a count).
QLabel *sandboxBadge(const QString &text, Style::Tone tone, Style::Surface surface, int pixelSize, QWidget *parent,
                     const QString &name = {})
{
    QLabel *badge = sandboxLabel(text, tone, pixelSize, Style::Weight::Bold, parent, name);
    badge->setWordWrap(false);
    badge->setAlignment(Qt::AlignCenter);
    Style::setSurface(badge, surface);
    return badge;
}

QFrame *sandboxCard(QWidget *parent, const QString &name)
{
    auto *card = new Card(parent);
    card->setObjectName(name);
    return card;
}

// A line as thin as the bar of a count: filled up to `fraction` in the
// brand colour, the rest in the divider's.
class SandboxBar : public QWidget
{
public:
    // Clamped once here, so paintEvent() can multiply by the width without drawing past the
    // widget: a fraction of 0.25 fills 50 pixels of a 200-pixel bar, and 1.4 counts as 1.
    SandboxBar(double fraction, QWidget *parent) : QWidget(parent), m_fraction(std::clamp(fraction, 0.0, 1.0)) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(AppTheme::color(ColorRole::Divider));
        p.drawRoundedRect(QRectF(rect()), 2, 2);
        p.setBrush(AppTheme::color(ColorRole::Accent));
        p.drawRoundedRect(QRectF(0, 0, width() * m_fraction, height()), 2, 2);
    }

private:
    double m_fraction;
};

QString sandboxIconForKey(const QString &key)
{
    static const QList<QPair<QString, QString>> icons = {
        {QStringLiteral("products"), QStringLiteral("▤")},      {QStringLiteral("sales"), QStringLiteral("⊞")},
        {QStringLiteral("saleItems"), QStringLiteral("≡")},     {QStringLiteral("stockEntries"), QStringLiteral("⌂")},
        {QStringLiteral("stockMovements"), QStringLiteral("⇄")}, {QStringLiteral("inventories"), QStringLiteral("☑")},
        {QStringLiteral("inventoryGroups"), QStringLiteral("▣")}, {QStringLiteral("cashSessions"), QStringLiteral("▥")},
        {QStringLiteral("invoices"), QStringLiteral("☰")},      {QStringLiteral("contacts"), QStringLiteral("⚇")},
        {QStringLiteral("tables"), QStringLiteral("☷")},        {QStringLiteral("returns"), QStringLiteral("↶")},
        {QStringLiteral("notifications"), QStringLiteral("★")}, {QStringLiteral("pendingSync"), QStringLiteral("⟲")},
    };
    // A key that is not in the list gets the braces below, so a new category still has a glyph in
    // its row without a change here.
    for (const auto &[name, icon] : icons) {
        if (name == key)
            return icon;
    }
    return QStringLiteral("{ }");
}

// French rule: 0 and 1 stay singular and the "s" starts at 2, so 1 gives "jour" and 3 gives
// "jours". Only the end of the string changes and a leading space is kept, so a phrase of two
// words needs one call for each word.
QString sandboxPlural(qint64 n, const QString &word) { return n >= 2 ? word + u's' : word; }

// A plain on/off switch.
class SandboxSwitch : public QAbstractButton
{
public:
    explicit SandboxSwitch(QWidget *parent) : QAbstractButton(parent)
    {
        // Being checkable, the button flips its own state on a click before clicked(bool) is
        // emitted, so the handler receives the new value and not the old one.
        setCheckable(true);
        setFixedSize(46, 26);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor track = AppTheme::color(isChecked() ? ColorRole::Warning : ColorRole::HintText);
        if (!isEnabled())
            track.setAlpha(110);
        p.setPen(Qt::NoPen);
        p.setBrush(track);
        // The track is 26 - 6 = 20 pixels high, so a radius of 10 gives it fully round ends.
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 3, -1, -3), 10, 10);
        p.setBrush(AppTheme::color(ColorRole::OnPrimary));
        // The knob is 22 pixels wide in a switch of 46: it starts at 2 when off and at 46 - 24 =
        // 22 when on, which leaves 2 pixels free at either end.
        const double x = isChecked() ? width() - 24 : 2;
        p.drawEllipse(QRectF(x, 2, 22, 22));
    }
};

// A row of the data overview: icon, label, count and a thin bar.
QWidget *sandboxDataCountRow(const QString &key, const QString &label, qint64 count, qint64 maximum, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("sandboxCount_") + key);
    auto *v = new QVBoxLayout(row);
    v->setContentsMargins(0, 4, 0, 4);
    v->setSpacing(4);
    auto *h = new QHBoxLayout;
    auto *icon = sandboxLabel(sandboxIconForKey(key), Style::Tone::Accent, 15, Style::Weight::Normal, row);
    icon->setFixedWidth(26);
    icon->setWordWrap(false);
    h->addWidget(icon);
    h->addWidget(sandboxLabel(label, Style::Tone::Text, 13, Style::Weight::Normal, row), 1);
    auto *number = sandboxLabel(QString::number(count), Style::Tone::Text, 13, Style::Weight::Bold, row,
                                QStringLiteral("sandboxCountValue"));
    number->setWordWrap(false);
    h->addWidget(number);
    v->addLayout(h);
    // A maximum below 1 draws an empty bar instead of dividing by zero. The casts matter as well:
    // an integer division would give 0 for every count below the maximum.
    auto *bar = new SandboxBar(maximum < 1 ? 0.0 : double(count) / double(maximum), row);
    bar->setFixedHeight(4);
    v->addWidget(bar);
    return row;
}

QWidget *sandboxStepTile(int number, const QString &icon, const QString &title, const QString &subtitle, QWidget *parent)
{
    auto *tile = new QWidget(parent);
    auto *h = new QHBoxLayout(tile);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(12);
    auto *circle = sandboxBadge(QString::number(number), Style::Tone::Accent, Style::Surface::Tinted, 0, tile);
    circle->setFixedSize(28, 28);
    h->addWidget(circle, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(sandboxLabel(icon + QStringLiteral("  ") + title,
                                  Style::Tone::Text, 14, Style::Weight::Medium, tile));
    texts->addWidget(sandboxLabel(subtitle, Style::Tone::Secondary, 12, Style::Weight::Normal, tile));
    h->addLayout(texts, 1);
    return tile;
}

QWidget *sandboxStepConnector(QWidget *parent)
{
    auto *holder = new QWidget(parent);
    auto *h = new QHBoxLayout(holder);
    // The margin centres the line under the number circle of a step: the circle is 28 wide with
    // its middle at 14, and a 2-pixel line that starts at 13 has its middle there too.
    h->setContentsMargins(13, 0, 0, 0);
    auto *line = new QFrame(holder);
    line->setFixedSize(2, 14);
    Style::setSurface(line, Style::Surface::Tinted);
    h->addWidget(line);
    h->addStretch(1);
    return holder;
}

// `kept`: what stays (income), else what goes (expense).
QWidget *sandboxInfoMiniCard(const QString &icon, bool kept, const QString &title, const QStringList &items,
                             const QString &name, QWidget *parent)
{
    auto *card = new QFrame(parent);
    card->setObjectName(name);
    Style::setSurface(card, kept ? Style::Surface::Income : Style::Surface::Expense);
    auto *v = new QVBoxLayout(card);
    v->setContentsMargins(12, 10, 12, 10);
    v->setSpacing(4);
    v->addWidget(sandboxLabel(icon + QStringLiteral("  ") + title, kept ? Style::Tone::Income : Style::Tone::Expense, 14,
                              Style::Weight::Bold, card));
    for (const QString &item : items)
        v->addWidget(sandboxLabel(QStringLiteral("• ") + item,
                                  Style::Tone::Secondary, 12, Style::Weight::Normal,
                                  card));
    return card;
}

QWidget *sandboxStatusBadge(bool active, QWidget *parent)
{
    // On the pale amber of the page's head: a panel of the card surface.
    auto *badge = sandboxBadge(active ? QStringLiteral("Actif") : QStringLiteral("Inactif"),
                               active ? Style::Tone::Warning : Style::Tone::Secondary,
                               active ? Style::Surface::PlainCard : Style::Surface::Subtle, 12, parent,
                               QStringLiteral("sandboxStatusBadge"));
    badge->setContentsMargins(10, 3, 10, 3);
    return badge;
}

// `warning` recolours the glyph alone. The second label is named after the row with "Text" added,
// so it can be looked up separately from the row.
QWidget *sandboxSuccessRow(const QString &icon, const QString &title, const QString &text, bool warning,
                           const QString &name, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(name);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 4, 0, 4);
    h->setSpacing(12);
    auto *glyph = sandboxLabel(icon, warning ? Style::Tone::Warning : Style::Tone::Income, 20, Style::Weight::Normal, row);
    glyph->setFixedWidth(28);
    glyph->setWordWrap(false);
    h->addWidget(glyph);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addWidget(sandboxLabel(title, Style::Tone::Text, 13, Style::Weight::Bold, row));
    texts->addWidget(sandboxLabel(text, Style::Tone::Secondary, 12, Style::Weight::Normal, row, name + QStringLiteral("Text")));
    h->addLayout(texts, 1);
    return row;
}

// 4. How the mode works, in three steps.
QWidget *sandboxHowCard(QWidget *parent)
{
    auto *how = sandboxCard(parent, QStringLiteral("sandboxHowCard"));
    auto *howColumn = new QVBoxLayout(how);
    howColumn->setContentsMargins(14, 12, 14, 12);
    howColumn->setSpacing(2);
    howColumn->addWidget(
        sandboxLabel(QStringLiteral("Comment ça marche"), Style::Tone::Text, 16, Style::Weight::Bold, how));
    howColumn->addSpacing(8);
    howColumn->addWidget(sandboxStepTile(1, QStringLiteral("▶"), QStringLiteral("Explorez librement"),
                                         QStringLiteral("Ventes, produits, stock, caisse, clients…"), how));
    howColumn->addWidget(sandboxStepConnector(how));
    howColumn->addWidget(sandboxStepTile(2, QStringLiteral("↗"), QStringLiteral("Vérifiez vos exports"),
                                         QStringLiteral("Téléchargez l'état financier si besoin avant le reset"), how));
    howColumn->addWidget(sandboxStepConnector(how));
    howColumn->addWidget(sandboxStepTile(3, QStringLiteral("⬆"), QStringLiteral("Passez en réel"),
                                         QStringLiteral("Un geste efface toutes les données de test"), how));
    return how;
}

// 5. What the go-live keeps and what it erases.
QHBoxLayout *sandboxKeptAndErased(QWidget *parent)
{
    // The lists are fixed wording and are not derived from SandboxService. If what the erase
    // covers changes, these lines and the matching ones in showResetDialog() have to be edited by
    // hand. The returned layout has no owner until the caller adds it to its own.
    auto *mini = new QHBoxLayout;
    mini->setSpacing(12);
    mini->addWidget(sandboxInfoMiniCard(QStringLiteral("✓"), true, QStringLiteral("Conservé"),
                                        {QStringLiteral("Boutique & équipe"), QStringLiteral("Réglages")},
                                        QStringLiteral("sandboxKept"), parent),
                    1);
    mini->addWidget(sandboxInfoMiniCard(QStringLiteral("✖"), false, QStringLiteral("Supprimé"),
                                        {QStringLiteral("Ventes & stock"), QStringLiteral("Produits & clients"),
                                         QStringLiteral("Sync en attente")},
                                        QStringLiteral("sandboxErased"), parent),
                    1);
    return mini;
}

} // namespace

class SandboxModePageState
{
public:
    bool loading = true;
    // True while a switch of mode or an erase is under way. Both refuse to start while it is set,
    // and the switch, the refresh button and the erase button are drawn disabled.
    bool busy = false;
    bool active = false;
    // Assumed true until the first answer arrives; the cards that use it are not drawn before
    // then.
    bool online = true;
    // Empty when no start is known; the head of the page then leaves out the line with the date
    // and the duration.
    std::optional<QDateTime> startedAt;
    // Pairs of a category key and its record count. Entries of zero may be present; they are left
    // out when the rows and chips are drawn.
    SandboxCounts counts;
    QString shopName;
    // Worked out from the role in reload(). It decides whether the erase button is drawn, and it
    // is tested again when the dialog opens and when the erase starts.
    bool canGoLive = false;
    // The confirmation field's text; emptied each time the dialog opens.
    QString typed;
    // Number of the latest reload; an answer that carries an older number is dropped.
    int reloadGeneration = 0;
    // The page's own layout, made once in the constructor. rebuild() empties and refills it but
    // never replaces it.
    QVBoxLayout *root = nullptr;
};

SandboxModePage::SandboxModePage(QWidget *parent) : QWidget(parent), m_state(std::make_unique<SandboxModePageState>())
{
    setObjectName(QStringLiteral("sandboxModePage"));
    Style::setSurface(this, Style::Surface::Page);
    m_state->root = new QVBoxLayout(this);
    m_state->root->setContentsMargins(0, 0, 0, 0);
    m_state->root->setSpacing(0);
    // Must come last: it draws the page at once and so needs the root layout.
    reload();
}

// Defined here and not in the header, because unique_ptr can delete the state only where its class
// is complete.
SandboxModePage::~SandboxModePage() = default;

bool SandboxModePage::isLoading() const { return m_state->loading; }
bool SandboxModePage::isBusy() const { return m_state->busy; }
bool SandboxModePage::isActive() const { return m_state->active; }
bool SandboxModePage::isOnline() const { return m_state->online; }

// The text that must be typed before the erase. The shop name was trimmed when it was read, so it
// can match the trimmed input. Without a name a fixed word takes its place, so the token is never
// empty and an empty field can never confirm.
QString SandboxModePage::confirmToken() const
{
    return m_state->shopName.isEmpty() ? QStringLiteral("EFFACER") : m_state->shopName;
}

qint64 SandboxModePage::totalRecords() const
{
    qint64 total = 0;
    for (const auto &entry : m_state->counts)
        total += entry.second;
    return total;
}

// Leaves out categories with no records, so the number agrees with the rows that buildDataCard()
// draws: counts of 120, 30 and 0 give 2.
int SandboxModePage::nonEmptyCategories() const
{
    return int(std::count_if(m_state->counts.begin(), m_state->counts.end(),
                             [](const auto &entry) { return entry.second > 0; }));
}

// Sorts a copy and leaves the state in the service's order. The sort is stable, so categories with
// equal counts keep that order and do not change places between redraws.
SandboxCounts SandboxModePage::sortedCounts() const
{
    SandboxCounts sorted = m_state->counts;
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    return sorted;
}

std::optional<QString> SandboxModePage::startedLabel() const
{
    if (!m_state->startedAt)
        return std::nullopt;
    return QStringLiteral("Depuis le ") + m_state->startedAt->toString(QStringLiteral("dd/MM/yyyy 'à' HH:mm"));
}

std::optional<QString> SandboxModePage::durationLabel() const
{
    if (!m_state->startedAt)
        return std::nullopt;
    return durationLabelFor(*m_state->startedAt, Clock::now());
}

QString SandboxModePage::durationLabelFor(const QDateTime &start, const QDateTime &now)
{
    // A start later than now, possible after the clock was set back, counts as zero seconds. The
    // largest whole unit is then kept and the rest dropped: 90000 seconds give "1 jour", 7300 give
    // "2 h", 150 give "2 min" and 59 give "À l'instant".
    const qint64 seconds = std::max<qint64>(0, start.secsTo(now));
    const qint64 days = seconds / 86400;
    if (days >= 1)
        return QString::number(days) + sandboxPlural(days, QStringLiteral(" jour"));
    if (seconds >= 3600)
        return QString::number(seconds / 3600) + QStringLiteral(" h");
    if (seconds >= 60)
        return QString::number(seconds / 60) + QStringLiteral(" min");
    return QStringLiteral("À l'instant");
}

QString SandboxModePage::erasedText(qint64 count)
{
    // The noun and the participle each take their own plural: 1 gives "1 enregistrement effacé"
    // and 5 gives "5 enregistrements effacés".
    return QString::number(count) + sandboxPlural(count, QStringLiteral(" enregistrement")) +
           sandboxPlural(count, QStringLiteral(" effacé"));
}

void SandboxModePage::reload()
{
    m_state->loading = true;
    // Each call takes a new number, which its callback carries along. If two reloads overlap, the
    // first answer finds that 1 is no longer the current number and leaves the page to the second.
    const int generation = ++m_state->reloadGeneration;
    rebuild();
    QPointer<SandboxModePage> self(this);
    InternetHelper::instance().hasConnection(this, [self, generation](bool connected) {
        // The order of the tests matters: `self` turns null when the page is deleted, so it must
        // be checked before the page is asked for anything else.
        if (!self || !StillShown::isShown(self) || generation != self->m_state->reloadGeneration)
            return;
        SandboxModePageState &s = *self->m_state;
        s.active = SandboxService::isActive();
        s.startedAt = SandboxService::startedAt();
        s.counts = SandboxService::previewCounts();
        s.online = connected;
        const Preferences &prefs = Preferences::instance();
        s.shopName = CurrentSession::shopName(prefs).value_or(QString()).trimmed();
        // Going live erases the shop's data for the whole team: the manager's call.
        s.canGoLive = CurrentSession::role(prefs).value_or(QString()) == u"4";
        // Must be cleared before rebuild(), which would otherwise draw the loading sign again and
        // stop there.
        s.loading = false;
        self->rebuild();
        // Emitted after the redraw. toggleSandbox() waits for this signal to release `busy`.
        emit self->reloaded();
    });
}

void SandboxModePage::toggleSandbox(bool value)
{
    if (m_state->busy)
        return;
    m_state->busy = true;
    value ? SandboxService::enable() : SandboxService::deactivate();
    QPointer<SandboxModePage> self(this);
    // The handler has to cut its own connection, which does not exist yet when the lambda is
    // written. The shared pointer is a place both can reach: connect() fills it and the handler
    // reads it. Without the disconnect, the handler would run at every later reload and clear
    // `busy` even in the middle of an erase.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(this, &SandboxModePage::reloaded, this, [self, connection] {
        QObject::disconnect(*connection);
        if (self)
            self->m_state->busy = false;
        // reload() drew the page while `busy` was still true, so one more redraw is needed to
        // enable the switch and the buttons.
        if (self)
            self->rebuild();
    });
    // Started after connect(), so that an answer which comes back at once still finds the handler
    // in place.
    reload();
}

// The bar above the page: back, title, refresh.
QWidget *SandboxModePage::buildAppBar()
{
    const SandboxModePageState &s = *m_state;
    auto *bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("sandboxAppBar"));
    Style::setSurface(bar, Style::Surface::PlainCard);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(8, 8, 8, 8);
    auto *back = Style::button(QStringLiteral("←"), Style::Button::Text, bar);
    back->setObjectName(QStringLiteral("sandboxBack"));
    back->setFixedSize(40, 40);
    Style::setTone(back, Style::Tone::Text);
    Style::setFont(back, 20);
    connect(back, &QPushButton::clicked, this, [this] {
        // Without a navigator around the page there is nothing to go back to, and the button does
        // nothing.
        if (Navigator *navigator = Navigator::of(this))
            navigator->pop();
    });
    barRow->addWidget(back);
    auto *title = sandboxLabel(QStringLiteral("Mode essai"), Style::Tone::Text, 19, Style::Weight::Bold, bar,
                               QStringLiteral("sandboxTitle"));
    title->setWordWrap(false);
    barRow->addWidget(title, 1);
    auto *refresh = new QPushButton(QStringLiteral("⟲"), bar);
    refresh->setObjectName(QStringLiteral("sandboxRefresh"));
    refresh->setToolTip(QStringLiteral("Actualiser"));
    refresh->setFixedSize(40, 40);
    // The bar is made anew at each rebuild(), so the button needs no update of its own when the
    // state changes.
    refresh->setEnabled(!s.loading && !s.busy);
    Style::setButton(refresh, Style::Button::Text);
    Style::setFont(refresh, 20);
    connect(refresh, &QPushButton::clicked, this, [this] { reload(); });
    barRow->addWidget(refresh);
    return bar;
}

// 1. The shop, whether the mode is on, and since when.
QWidget *SandboxModePage::buildHero(QWidget *parent)
{
    const SandboxModePageState &s = *m_state;
    auto *hero = new QFrame(parent);
    hero->setObjectName(QStringLiteral("sandboxHero"));
    Style::setSurface(hero, Style::Surface::Warning);
    auto *heroColumn = new QVBoxLayout(hero);
    heroColumn->setContentsMargins(16, 14, 16, 14);
    auto *heroRow = new QHBoxLayout;
    heroRow->setSpacing(12);
    auto *flask = sandboxBadge(QStringLiteral("⚗"), Style::Tone::Warning, Style::Surface::PlainCard, 26, hero);
    Style::setFont(flask, 26);
    flask->setFixedSize(48, 48);
    heroRow->addWidget(flask, 0, Qt::AlignTop);
    auto *heroTexts = new QVBoxLayout;
    heroTexts->setSpacing(2);
    auto *shop = sandboxLabel(s.shopName.isEmpty() ? QStringLiteral("Votre boutique") : s.shopName,
                              Style::Tone::Text, 18, Style::Weight::Bold,
                              hero, QStringLiteral("sandboxShopName"));
    // Caps the name at about two lines: with a line spacing of 24 pixels the limit is 2 * 24 + 14
    // = 62. A longer name is cut off instead of stretching the head of the page.
    shop->setMaximumHeight(shop->fontMetrics().lineSpacing() * 2 + 14);
    heroTexts->addWidget(shop);
    heroTexts->addWidget(sandboxLabel(QStringLiteral("Testez Tevo sans risque avant la mise en service"),
                                      Style::Tone::Secondary, 12, Style::Weight::Normal,
                                      hero));
    heroRow->addLayout(heroTexts, 1);
    heroRow->addWidget(sandboxStatusBadge(s.active, hero), 0, Qt::AlignTop);
    heroColumn->addLayout(heroRow);
    // The duration is worked out while drawing, so it stands still until the next rebuild().
    if (const std::optional<QString> started = startedLabel()) {
        auto *startRow = new QHBoxLayout;
        startRow->addWidget(sandboxLabel(QStringLiteral("◷  ") + *started,
                                         Style::Tone::Secondary, 12, Style::Weight::Normal,
                                         hero, QStringLiteral("sandboxStarted")));
        // The label went straight into the row, so it is fetched back from there to keep the date
        // on one line. The cast relies on that label being the first item of the row.
        static_cast<QLabel *>(startRow->itemAt(0)->widget())->setWordWrap(false);
        startRow->addStretch(1);
        auto *pill = sandboxLabel(durationLabel().value_or(QString()),
                                  Style::Tone::Warning, 11, Style::Weight::Bold, hero, QStringLiteral("sandboxDuration"));
        Style::setSurface(pill, Style::Surface::PlainCard);
        pill->setContentsMargins(8, 2, 8, 2);
        pill->setWordWrap(false);
        startRow->addWidget(pill);
        heroColumn->addLayout(startRow);
    }
    return hero;
}

// 2. The reminder switch and whether the server is reachable.
QWidget *SandboxModePage::buildStatusCard(QWidget *parent)
{
    const SandboxModePageState &s = *m_state;
    auto *status = sandboxCard(parent, QStringLiteral("sandboxStatusCard"));
    auto *statusColumn = new QVBoxLayout(status);
    statusColumn->setContentsMargins(14, 10, 14, 10);
    auto *switchRow = new QHBoxLayout;
    auto *bell = sandboxLabel(s.active ? QStringLiteral("⚑") : QStringLiteral("⚐"),
                              s.active ? Style::Tone::Warning : Style::Tone::Hint, 18, Style::Weight::Normal, status);
    bell->setFixedWidth(28);
    switchRow->addWidget(bell);
    auto *switchTexts = new QVBoxLayout;
    switchTexts->setSpacing(1);
    switchTexts->addWidget(sandboxLabel(QStringLiteral("Rappel mode essai"),
                                        Style::Tone::Text, 14, Style::Weight::Medium, status));
    switchTexts->addWidget(sandboxLabel(QStringLiteral("Bandeau visible sur l'accueil tant que vous testez"),
                                        Style::Tone::Secondary, 12, Style::Weight::Normal, status));
    switchRow->addLayout(switchTexts, 1);
    auto *toggle = new SandboxSwitch(status);
    toggle->setObjectName(QStringLiteral("sandboxSwitch"));
    toggle->setChecked(s.active);
    toggle->setEnabled(!s.busy);
    // clicked() is emitted for a click but not for setChecked(), so drawing the switch in its
    // current position cannot change the mode.
    connect(toggle, &QAbstractButton::clicked, this, [this](bool checked) { toggleSandbox(checked); });
    switchRow->addWidget(toggle);
    statusColumn->addLayout(switchRow);
    statusColumn->addWidget(Style::divider(status));
    auto *netRow = new QHBoxLayout;
    auto *netIcon = sandboxLabel(s.online ? QStringLiteral("☁") : QStringLiteral("✕"),
                                 s.online ? Style::Tone::Income : Style::Tone::Warning, 18, Style::Weight::Normal, status);
    netIcon->setFixedWidth(28);
    netRow->addWidget(netIcon);
    auto *netTexts = new QVBoxLayout;
    netTexts->setSpacing(1);
    // Only the host name is shown to the user, without the scheme or the path of the address.
    const QString host = Settings::instance().apiUrl().host();
    // `online` holds the answer of the last reload, so these texts do not follow the connection
    // until the page is refreshed.
    netTexts->addWidget(sandboxLabel(s.online ? QStringLiteral("Serveur synchronisable") : QStringLiteral("Hors ligne"),
                                     Style::Tone::Text, 14, Style::Weight::Medium, status,
                                     QStringLiteral("sandboxNetTitle")));
    // Offline the go-live waits for the connection (the server's test data
    // would come back with the next synchronisation).
    netTexts->addWidget(sandboxLabel(s.online ? QStringLiteral("Le reset effacera aussi les données sur ") + host
                                              : QStringLiteral("Reconnectez-vous pour passer en réel : le serveur doit être "
                                                               "effacé avec l'appareil"),
                                     Style::Tone::Secondary, 12, Style::Weight::Normal, status,
                                     QStringLiteral("sandboxNetText")));
    netRow->addLayout(netTexts, 1);
    statusColumn->addLayout(netRow);
    return status;
}

// 3. What the device holds, largest count first.
QWidget *SandboxModePage::buildDataCard(QWidget *parent)
{
    auto *data = sandboxCard(parent, QStringLiteral("sandboxDataCard"));
    auto *dataColumn = new QVBoxLayout(data);
    dataColumn->setContentsMargins(14, 12, 14, 12);
    dataColumn->setSpacing(8);
    auto *dataTitleRow = new QHBoxLayout;
    dataTitleRow->addWidget(sandboxLabel(QStringLiteral("Données de test"),
                                         Style::Tone::Text, 16, Style::Weight::Bold, data),
                            1);
    const int categories = nonEmptyCategories();
    if (categories > 0) {
        auto *cat = sandboxLabel(QString::number(categories) + sandboxPlural(categories, QStringLiteral(" catégorie")),
                                 Style::Tone::Secondary, 12, Style::Weight::Normal, data,
                                 QStringLiteral("sandboxCategories"));
        cat->setWordWrap(false);
        dataTitleRow->addWidget(cat);
    }
    dataColumn->addLayout(dataTitleRow);
    const qint64 total = totalRecords();
    auto *totalBox = new QFrame(data);
    totalBox->setObjectName(QStringLiteral("sandboxTotalBox"));
    Style::setSurface(totalBox, Style::Surface::Tinted);
    auto *totalRow = new QHBoxLayout(totalBox);
    totalRow->setContentsMargins(14, 10, 14, 10);
    auto *totalNumber = sandboxLabel(QString::number(total),
                                     Style::Tone::Accent, 30, Style::Weight::Bold, totalBox, QStringLiteral("sandboxTotal"));
    totalNumber->setWordWrap(false);
    totalRow->addWidget(totalNumber);
    totalRow->addWidget(sandboxLabel(sandboxPlural(total, QStringLiteral("enregistrement")) + QStringLiteral(" sur cet appareil"),
                                     Style::Tone::Secondary, 13, Style::Weight::Normal, totalBox,
                                     QStringLiteral("sandboxTotalText")),
                        1);
    dataColumn->addWidget(totalBox);
    // An empty device gets a message in place of the rows. The erase button does not depend on
    // this total and stays available.
    if (total == 0) {
        auto *empty = new QWidget(data);
        empty->setObjectName(QStringLiteral("sandboxEmpty"));
        auto *ev = new QVBoxLayout(empty);
        auto *tray = sandboxLabel(QStringLiteral("☐"), Style::Tone::Hint, 30, Style::Weight::Normal, empty);
        tray->setAlignment(Qt::AlignCenter);
        ev->addWidget(tray);
        auto *none = sandboxLabel(QStringLiteral("Aucune donnée transactionnelle"),
                                  Style::Tone::Text, 14, Style::Weight::Medium, empty);
        none->setAlignment(Qt::AlignCenter);
        ev->addWidget(none);
        auto *hint = sandboxLabel(QStringLiteral("Vous pouvez quand même lancer le reset pour repartir à zéro."),
                                  Style::Tone::Secondary, 12, Style::Weight::Normal, empty);
        hint->setAlignment(Qt::AlignCenter);
        ev->addWidget(hint);
        dataColumn->addWidget(empty);
    } else {
        const SandboxCounts sorted = sortedCounts();
        // After the sort the first entry is the largest, and it sets the scale of the bars. Counts
        // of 120, 30 and 0 draw a full bar, a quarter bar and no row at all.
        const qint64 maximum = sorted.isEmpty() ? 0 : sorted.first().second;
        for (const auto &[key, count] : sorted) {
            if (count > 0)
                dataColumn->addWidget(
                    sandboxDataCountRow(key, SandboxService::labelForCountKey(key), count, maximum, data));
        }
    }
    return data;
}

// 6. The go-live for the manager, a word for the others.
void SandboxModePage::addGoLive(QVBoxLayout *column, QWidget *parent)
{
    const SandboxModePageState &s = *m_state;
    if (s.canGoLive) {
        auto *goLive = Style::button(s.busy ? QStringLiteral("◌  Effacement en cours…")
                                            : QStringLiteral("♻  Effacer les données et passer en réel"),
                                     Style::Button::Danger, parent);
        goLive->setObjectName(QStringLiteral("sandboxGoLive"));
        goLive->setMinimumHeight(52);
        goLive->setCursor(Qt::PointingHandCursor);
        // During an erase the button stays in place, disabled and with its progress text, so a
        // second click cannot open another dialog.
        goLive->setEnabled(!s.busy);
        Style::setFont(goLive, 15, Style::Weight::Bold);
        connect(goLive, &QPushButton::clicked, this, &SandboxModePage::showResetDialog);
        column->addWidget(goLive);
        auto *warning =
            sandboxLabel(QStringLiteral("Action irréversible. Exportez vos statistiques avant si nécessaire."),
                         Style::Tone::Hint, 11, Style::Weight::Normal, parent);
        warning->setAlignment(Qt::AlignCenter);
        column->addWidget(warning);
    } else {
        auto *managerOnly = sandboxLabel(
            QStringLiteral("Seul le gérant de la boutique peut effacer les données et passer en réel."),
            Style::Tone::Secondary, 12, Style::Weight::Normal, parent, QStringLiteral("sandboxManagerOnly"));
        managerOnly->setAlignment(Qt::AlignCenter);
        column->addWidget(managerOnly);
    }
}

// Each call clears the layout and builds new widgets, so a pointer to a widget of the page must
// not be kept across it; the state keeps only the root layout. The scroll area is new as well, so
// the page starts again at its top.
void SandboxModePage::rebuild()
{
    clearLayout(m_state->root);
    m_state->root->addWidget(buildAppBar());

    // While loading, only the bar and a sign are drawn, because the counts, the role and the shop
    // name in the state have not been read again yet.
    if (m_state->loading) {
        auto *spinner = sandboxLabel(QStringLiteral("…"), Style::Tone::Accent, 32, Style::Weight::Normal, this,
                                     QStringLiteral("sandboxLoading"));
        spinner->setAlignment(Qt::AlignCenter);
        m_state->root->addWidget(spinner, 1);
        return;
    }

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    Style::setSurface(scroll, Style::Surface::Page);
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("sandboxBody"));
    Style::setSurface(body, Style::Surface::Page);
    auto *outer = new QHBoxLayout(body);
    outer->setContentsMargins(16, 16, 16, 24);
    auto *columnHolder = new QWidget(body);
    // The column grows with the window up to this width. Beyond it, the stretches on both sides
    // share the remaining room and keep the column centred.
    columnHolder->setMaximumWidth(720);
    auto *column = new QVBoxLayout(columnHolder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    outer->addStretch(0);
    outer->addWidget(columnHolder, 1);
    outer->addStretch(0);

    column->addWidget(buildHero(columnHolder));
    column->addWidget(buildStatusCard(columnHolder));
    column->addWidget(buildDataCard(columnHolder));
    column->addWidget(sandboxHowCard(columnHolder));
    column->addLayout(sandboxKeptAndErased(columnHolder));
    addGoLive(column, columnHolder);
    column->addStretch(1);
    // `body` was made without a parent; this call hands it to the scroll area, which deletes it in
    // turn.
    scroll->setWidget(body);
    m_state->root->addWidget(scroll, 1);
}

void SandboxModePage::showResetDialog()
{
    // The button is drawn only for the manager, but the test is repeated here and in
    // confirmAndReset(), so the erase does not rest on what happened to be on screen.
    if (!m_state->canGoLive || m_state->busy)
        return;
    // The text lives in the state and outlasts the dialog. Without this, a name typed earlier
    // would still be there, and a new dialog could be confirmed with its field left empty.
    m_state->typed.clear();
    // The dialog shows this copy, while confirmAndReset() works the token out again. If a reload
    // changes the shop name in between, the text copied from the dialog is refused.
    const QString token = confirmToken();
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("sandboxResetDialog"));
    auto *outer = new QVBoxLayout(content);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(content);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *inner = new QWidget;
    auto *v = new QVBoxLayout(inner);
    v->setContentsMargins(22, 20, 22, 8);
    v->setSpacing(12);
    auto *titleRow = new QHBoxLayout;
    auto *triangle = sandboxLabel(QStringLiteral("⚠"), Style::Tone::Expense, 22, Style::Weight::Normal, inner);
    triangle->setWordWrap(false);
    titleRow->addWidget(triangle);
    titleRow->addWidget(sandboxLabel(QStringLiteral("Passer en mode réel ?"), Style::Tone::Text, 18, Style::Weight::Bold,
                                     inner, QStringLiteral("dialogTitle")),
                        1);
    v->addLayout(titleRow);
    v->addWidget(sandboxLabel(QStringLiteral("Cette action est définitive. Les éléments suivants seront supprimés sur cet appareil") +
                                  (m_state->online ? QStringLiteral(" et sur le serveur Tevo") : QString()) +
                                  QStringLiteral(" :"),
                              Style::Tone::Text, 13, Style::Weight::Normal, inner,
                              QStringLiteral("sandboxDialogSentence")));
    auto *chips = new QGridLayout;
    chips->setHorizontalSpacing(6);
    chips->setVerticalSpacing(6);
    int index = 0;
    // Captures local variables by reference, the running index included, so it may only be called
    // inside this function and must not be handed to a connection.
    auto addChip = [&](const QString &text, const QString &count) {
        auto *chip = new QFrame(inner);
        chip->setObjectName(QStringLiteral("sandboxChip"));
        Style::setSurface(chip, Style::Surface::Subtle);
        auto *h = new QHBoxLayout(chip);
        h->setContentsMargins(6, 3, 10, 3);
        h->setSpacing(6);
        // An empty count leaves the circle out; this serves the single chip which says that
        // nothing was found.
        if (!count.isEmpty()) {
            auto *circle = sandboxBadge(count, Style::Tone::Accent, Style::Surface::Tinted, 11, chip);
            circle->setContentsMargins(6, 1, 6, 1);
            circle->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
            h->addWidget(circle);
        }
        auto *label = sandboxLabel(text, Style::Tone::Text, 12, Style::Weight::Normal, chip, QStringLiteral("sandboxChipLabel"));
        label->setWordWrap(false);
        h->addWidget(label);
        chip->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        // Two chips to a row: indexes 0 and 1 fill row 0, index 2 starts row 1, and index 3 lands
        // in row 1, column 1.
        chips->addWidget(chip, index / 2, index % 2, Qt::AlignLeft);
        ++index;
    };
    if (totalRecords() == 0) {
        addChip(QStringLiteral("Aucune donnée détectée"), QString());
    } else {
        for (const auto &[key, count] : sortedCounts()) {
            if (count > 0)
                addChip(SandboxService::labelForCountKey(key), QString::number(count));
        }
    }
    // No chip is ever put in column 2. It takes up the spare width, so the chips stay packed to
    // the left.
    chips->setColumnStretch(2, 1);
    v->addLayout(chips);
    auto *kept = new QFrame(inner);
    kept->setObjectName(QStringLiteral("sandboxDialogKept"));
    Style::setSurface(kept, Style::Surface::Income);
    auto *kv = new QVBoxLayout(kept);
    kv->setContentsMargins(12, 8, 12, 8);
    kv->addWidget(sandboxLabel(QStringLiteral("Conservé"), Style::Tone::Income, 0, Style::Weight::Bold, kept));
    kv->addWidget(sandboxLabel(QStringLiteral("La boutique, son équipe, les réglages et les appareils connectés."),
                               Style::Tone::Text, 12, Style::Weight::Normal, kept));
    v->addWidget(kept);
    v->addWidget(sandboxLabel(QStringLiteral("Tapez le nom exact de la boutique pour confirmer :"),
                              Style::Tone::Text, 12, Style::Weight::Medium, inner));
    auto *tokenBox = new QFrame(inner);
    tokenBox->setObjectName(QStringLiteral("sandboxTokenBox"));
    Style::setSurface(tokenBox, Style::Surface::Warning);
    auto *th = new QHBoxLayout(tokenBox);
    th->setContentsMargins(12, 6, 6, 6);
    th->addWidget(sandboxLabel(token, Style::Tone::Text, 14, Style::Weight::Bold, tokenBox,
                               QStringLiteral("sandboxToken")),
                  1);
    auto *copy = new QPushButton(QStringLiteral("❐"), tokenBox);
    copy->setObjectName(QStringLiteral("sandboxCopyToken"));
    copy->setToolTip(QStringLiteral("Copier"));
    copy->setFixedSize(32, 32);
    Style::setButton(copy, Style::Button::Text);
    Style::setFont(copy, 16);
    QPointer<SandboxModePage> self(this);
    // The button is the context, so the connection ends with the dialog. Copying does not need the
    // page; only the notice is drawn on it, hence the check on `self`.
    connect(copy, &QPushButton::clicked, copy, [self, token] {
        if (QClipboard *clipboard = QGuiApplication::clipboard())
            clipboard->setText(token);
        if (self)
            showSnackBar(self, QStringLiteral("Nom copié"), SnackBar::Kind::Info, 1000);
    });
    th->addWidget(copy);
    v->addWidget(tokenBox);
    auto *field = new QLineEdit(inner);
    field->setObjectName(QStringLiteral("sandboxConfirmField"));
    field->setPlaceholderText(token);
    field->setMinimumHeight(38);
    // Mirrored into the state at each change, because the text is compared only after the dialog
    // has closed, when the field may no longer exist.
    connect(field, &QLineEdit::textChanged, this, [self](const QString &text) {
        if (self)
            self->m_state->typed = text;
    });
    v->addWidget(field);
    // As wide as the window allows, up to 460 pixels.
    scroll->setMinimumWidth(std::clamp(width() - 120, 240, 460));
    scroll->setWidget(inner);
    // Tall enough to show the field without scrolling on a usual window.
    scroll->setMinimumHeight(std::min(inner->heightForWidth(scroll->minimumWidth()) + 30, 480));
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll, 1);

    auto *actions = new QHBoxLayout;
    actions->setContentsMargins(22, 4, 22, 16);
    actions->addStretch(1);
    auto *cancel = Style::button(QStringLiteral("Annuler"), Style::Button::Text, content);
    cancel->setObjectName(QStringLiteral("sandboxDialogCancel"));
    Style::setTone(cancel, Style::Tone::Secondary);
    auto *confirm = Style::button(QStringLiteral("Effacer et démarrer"), Style::Button::Danger, content);
    confirm->setObjectName(QStringLiteral("sandboxDialogConfirm"));
    actions->addWidget(cancel);
    actions->addWidget(confirm);
    outer->addLayout(actions);

    ModalDialog *dialog = ModalDialog::open(this, content);
    // With no dialog there is nothing to confirm, and none of the connections that lead to the
    // erase are made.
    if (!dialog)
        return;
    // Confirming only closes the dialog with a result; the typed text is judged afterwards in
    // confirmAndReset(). A wrong name therefore closes the dialog too, and the error message
    // appears on the page. The cancel button serves here merely as a widget inside the dialog from
    // which its layer can be found.
    auto closeAndConfirm = [self, cancel] {
        if (!self || self->m_state->busy)
            return;
        if (auto *layer = ModalLayer::of(cancel))
            layer->done(QStringLiteral("confirm"));
    };
    connect(cancel, &QPushButton::clicked, cancel, [cancel] {
        if (auto *layer = ModalLayer::of(cancel))
            layer->done();
    });
    connect(confirm, &QPushButton::clicked, confirm, closeAndConfirm);
    // Enter in the field takes the same path as the button, with the same checks.
    connect(field, &QLineEdit::returnPressed, field, closeAndConfirm);
    connect(dialog, &ModalLayer::finished, this, [self](const QVariant &result) {
        // Only the result "confirm" goes further, so cancelling, which ends the layer without a
        // value, erases nothing. The zero timer lets the closing of the dialog finish first, since
        // confirmAndReset() redraws the whole page. With `self` as its context, the timer is
        // dropped if the page is deleted meanwhile.
        if (self && result.toString() == u"confirm")
            QTimer::singleShot(0, self, [self] {
                if (self)
                    self->confirmAndReset();
            });
    });
    // Done once the dialog is open, so the user can start typing without clicking the field.
    field->setFocus();
}

void SandboxModePage::confirmAndReset()
{
    // Tested again because the event loop ran since the dialog opened: a reload may have changed
    // the role, or a switch of mode may have started.
    if (m_state->busy || !m_state->canGoLive)
        return;
    const QString token = confirmToken();
    // Spaces around the text are forgiven but nothing else is, letter case included: for a shop
    // named "Marché", " Marché " passes and "marché" is refused.
    if (m_state->typed.trimmed() != token) {
        if (StillShown::isShown(this))
            showSnackBar(this, QStringLiteral("Tapez exactement « ") + token + QStringLiteral(" » pour confirmer"),
                         SnackBar::Kind::Error);
        return;
    }
    // Set before the redraw, so that the erase button shows its progress text and the switch is
    // disabled while the service works.
    m_state->busy = true;
    rebuild();
    QPointer<SandboxModePage> self(this);
    // The result comes through the callback, possibly long after this function has returned, so
    // `busy` is cleared in there and not below.
    SandboxService::clearTestDataAndGoLive(token, this, [self](const SandboxResetResult &result) {
        if (!self || !StillShown::isShown(self))
            return;
        self->m_state->busy = false;
        if (result.success) {
            // Ends the progress look behind the sheet. The counts drawn now are still those read
            // before the erase; closing the sheet reads them again.
            self->rebuild();
            // The sheet may stay open for a long time, so the page is checked once more when it
            // closes.
            self->showSuccessSheet(result, [self] {
                if (!self || !StillShown::isShown(self))
                    return;
                // reload() may get its answer later, so a listener of resetFinished() can find the
                // page still loading.
                self->reload();
                emit self->resetFinished(true);
            });
            return;
        }
        // After a failure the page is redrawn from the values it already had, with the erase
        // button enabled again so that the manager can retry.
        self->rebuild();
        showSnackBar(self, result.error.value_or(QStringLiteral("Échec de la réinitialisation")), SnackBar::Kind::Error, 5000);
        emit self->resetFinished(false);
    });
}

// `closed` holds what the caller does next. It runs when the sheet ends, or at once when no sheet
// could be opened, so the reload after an erase does not depend on the sheet being shown.
void SandboxModePage::showSuccessSheet(const SandboxResetResult &result, std::function<void()> closed)
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("sandboxSuccessSheet"));
    auto *v = new QVBoxLayout(content);
    v->setContentsMargins(24, 10, 24, 20);
    v->setSpacing(12);
    auto *handle = new QFrame(content);
    handle->setFixedSize(40, 4);
    Style::setSurface(handle, Style::Surface::Subtle);
    v->addWidget(handle, 0, Qt::AlignHCenter);
    auto *check = sandboxBadge(QStringLiteral("✓"), Style::Tone::Income, Style::Surface::Income, 30, content);
    // A radius of 32 is half the side of 64, which turns the square badge into a circle.
    Style::setCorners(check, 32);
    check->setFixedSize(64, 64);
    v->addWidget(check, 0, Qt::AlignHCenter);
    auto *title = sandboxLabel(QStringLiteral("Prêt pour l'activité réelle"), Style::Tone::Text, 18, Style::Weight::Bold,
                               content, QStringLiteral("sandboxSuccessTitle"));
    title->setAlignment(Qt::AlignCenter);
    v->addWidget(title);
    v->addWidget(sandboxSuccessRow(QStringLiteral("☎"), QStringLiteral("Appareil"), erasedText(result.totalRecords()), false,
                                   QStringLiteral("sandboxDeviceRow"), content));
    const SandboxServerResetResult &server = result.server;
    // The device row above is always present, while this one depends on the server: a success
    // shows how many records it deleted, and being offline shows a warning to run the erase again.
    // Any other outcome adds no row.
    if (server.success) {
        qint64 deleted = 0;
        // A missing list counts as an empty one, so the row then reads "0 enregistrement effacé".
        // value_or() returns a value of its own, which the loop keeps alive until it ends.
        for (const auto &entry : server.deleted.value_or(SandboxCounts{}))
            deleted += entry.second;
        v->addWidget(sandboxSuccessRow(QStringLiteral("☁"), QStringLiteral("Serveur Tevo"), erasedText(deleted), false,
                                       QStringLiteral("sandboxServerRow"), content));
    } else if (server.offline) {
        v->addWidget(sandboxSuccessRow(QStringLiteral("☁"), QStringLiteral("Serveur"),
                                       QStringLiteral("Hors ligne — relancez le reset une fois connecté"), true,
                                       QStringLiteral("sandboxServerRow"), content));
    }
    auto *proceed = Style::button(QStringLiteral("Continuer"), Style::Button::Primary, content);
    proceed->setObjectName(QStringLiteral("sandboxContinue"));
    proceed->setMinimumHeight(46);
    Style::setFont(proceed, 15, Style::Weight::Bold);
    connect(proceed, &QPushButton::clicked, proceed, [proceed] {
        if (auto *layer = ModalLayer::of(proceed))
            layer->done();
    });
    v->addWidget(proceed);
    BottomSheet *sheet = BottomSheet::open(this, content);
    if (!sheet) {
        if (closed)
            closed();
        return;
    }
    // `closed` can be moved into the handler because the branch above, its only other user, has
    // already returned.
    connect(sheet, &ModalLayer::finished, this, [closed = std::move(closed)](const QVariant &) {
        if (closed)
            closed();
    });
    // Sent once the sheet is open and its end is connected; it is not sent when the sheet could
    // not be opened.
    emit successSheetShown();
}
