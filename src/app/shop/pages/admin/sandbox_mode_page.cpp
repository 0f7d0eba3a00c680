#include "shop/pages/admin/sandbox_mode_page.h"

#include "common/app_theme.h"
#include "common/internet_helper.h"
#include "common/session/session.h"
#include "platform/preferences.h"
#include "platform/settings.h"
#include "services/sandbox/sandbox_banner.h"
#include "ui/card_label.h"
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
    SandboxBanner::setPageFactory([] { return new SandboxModePage; });
    return true;
}();

const QColor sandboxAmberDark = QColor::fromRgba(0xFFB45309);
const QColor sandboxErrorRed = QColor(0xD3, 0x2F, 0x2F);
const QColor sandboxGreen = QColor(0x2E, 0x7D, 0x32);

QColor sandboxPrimary()
{
    const QList<QColor> colors = AppTheme::primaryColors();
    return colors.value(0, QColor(0x00, 0x3F, 0xA2));
}

QString sandboxRgba(const QColor &c, int alpha)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(alpha);
}

QLabel *sandboxLabel(const QString &text, const QString &style, QWidget *parent, const QString &name = {})
{
    QLabel *label = cardLabel(text, style, parent);
    label->setWordWrap(true);
    label->setObjectName(name);
    return label;
}

QFrame *sandboxCard(QWidget *parent, const QString &name)
{
    auto *card = new QFrame(parent);
    card->setObjectName(name);
    card->setStyleSheet(QStringLiteral("#%1 { background: white; border: 1px solid #E6E9F0; border-radius: 14px; }")
                            .arg(name));
    return card;
}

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
    for (const auto &[name, icon] : icons) {
        if (name == key)
            return icon;
    }
    return QStringLiteral("{ }");
}

QString sandboxPlural(qint64 n, const QString &word) { return n >= 2 ? word + u's' : word; }

// A plain on/off switch.
class SandboxSwitch : public QAbstractButton
{
public:
    explicit SandboxSwitch(QWidget *parent) : QAbstractButton(parent)
    {
        setCheckable(true);
        setFixedSize(46, 26);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor on = sandboxAmberDark;
        QColor track = isChecked() ? on : QColor(0xBD, 0xBD, 0xBD);
        if (!isEnabled())
            track.setAlpha(110);
        p.setPen(Qt::NoPen);
        p.setBrush(track);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 3, -1, -3), 10, 10);
        p.setBrush(Qt::white);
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
    auto *icon = sandboxLabel(sandboxIconForKey(key),
                              QStringLiteral("color: %1; font-size: 15px;").arg(sandboxPrimary().name()), row);
    icon->setFixedWidth(26);
    icon->setWordWrap(false);
    h->addWidget(icon);
    h->addWidget(sandboxLabel(label, QStringLiteral("font-size: 13px; color: #37474F;"), row), 1);
    auto *number = sandboxLabel(QString::number(count), QStringLiteral("font-size: 13px; font-weight: 700;"), row,
                                QStringLiteral("sandboxCountValue"));
    number->setWordWrap(false);
    h->addWidget(number);
    v->addLayout(h);
    auto *bar = new QFrame(row);
    bar->setFixedHeight(4);
    const double fraction = maximum < 1 ? 0.0 : double(count) / double(maximum);
    const QString fill = sandboxPrimary().name();
    bar->setStyleSheet(
        QStringLiteral("background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 %1, stop:%2 %1, stop:%3 #ECEFF1, "
                       "stop:1 #ECEFF1); border-radius: 2px;")
            .arg(fill)
            .arg(std::max(0.0, fraction - 0.0001))
            .arg(std::min(1.0, fraction + 0.0001)));
    v->addWidget(bar);
    return row;
}

QWidget *sandboxStepTile(int number, const QString &icon, const QString &title, const QString &subtitle, QWidget *parent)
{
    auto *tile = new QWidget(parent);
    auto *h = new QHBoxLayout(tile);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(12);
    const QColor primary = sandboxPrimary();
    auto *circle = sandboxLabel(QString::number(number),
                                QStringLiteral("background: %1; color: %2; border-radius: 14px; font-weight: 700;")
                                    .arg(sandboxRgba(primary, 36), primary.name()),
                                tile);
    circle->setFixedSize(28, 28);
    circle->setAlignment(Qt::AlignCenter);
    h->addWidget(circle, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(sandboxLabel(icon + QStringLiteral("  ") + title,
                                  QStringLiteral("font-size: 14px; font-weight: 600; color: #263238;"), tile));
    texts->addWidget(sandboxLabel(subtitle, QStringLiteral("font-size: 12px; color: #78909C;"), tile));
    h->addLayout(texts, 1);
    return tile;
}

QWidget *sandboxStepConnector(bool dark, QWidget *parent)
{
    auto *holder = new QWidget(parent);
    auto *h = new QHBoxLayout(holder);
    h->setContentsMargins(13, 0, 0, 0);
    auto *line = new QFrame(holder);
    line->setFixedSize(2, 14);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(sandboxRgba(sandboxPrimary(), dark ? 140 : 90)));
    h->addWidget(line);
    h->addStretch(1);
    return holder;
}

QWidget *sandboxInfoMiniCard(const QString &icon, const QColor &color, const QString &title, const QStringList &items,
                             const QString &name, QWidget *parent)
{
    auto *card = new QFrame(parent);
    card->setObjectName(name);
    card->setStyleSheet(QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: 12px; }")
                            .arg(name, sandboxRgba(color, 20), sandboxRgba(color, 90)));
    auto *v = new QVBoxLayout(card);
    v->setContentsMargins(12, 10, 12, 10);
    v->setSpacing(4);
    v->addWidget(sandboxLabel(icon + QStringLiteral("  ") + title,
                              QStringLiteral("color: %1; font-weight: 700; font-size: 14px; border: none; background: transparent;")
                                  .arg(color.name()),
                              card));
    for (const QString &item : items)
        v->addWidget(sandboxLabel(QStringLiteral("• ") + item,
                                  QStringLiteral("font-size: 12px; color: #455A64; border: none; background: transparent;"),
                                  card));
    return card;
}

QWidget *sandboxStatusBadge(bool active, QWidget *parent)
{
    auto *badge = sandboxLabel(active ? QStringLiteral("Actif") : QStringLiteral("Inactif"),
                               active ? QStringLiteral("color: %1; background: %2; border-radius: 10px; padding: 3px 10px;"
                                                       " font-weight: 700; font-size: 12px;")
                                            .arg(sandboxAmberDark.name(), sandboxRgba(QColor(0xF5, 0x9E, 0x0B), 51))
                                      : QStringLiteral("color: #616161; background: #EEEEEE; border-radius: 10px;"
                                                       " padding: 3px 10px; font-weight: 700; font-size: 12px;"),
                               parent, QStringLiteral("sandboxStatusBadge"));
    badge->setWordWrap(false);
    return badge;
}

QWidget *sandboxSuccessRow(const QString &icon, const QString &title, const QString &text, bool warning,
                           const QString &name, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(name);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 4, 0, 4);
    h->setSpacing(12);
    auto *glyph = sandboxLabel(icon, QStringLiteral("font-size: 20px; color: %1;")
                                         .arg(warning ? QStringLiteral("#EF6C00") : sandboxGreen.name()),
                               row);
    glyph->setFixedWidth(28);
    glyph->setWordWrap(false);
    h->addWidget(glyph);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addWidget(sandboxLabel(title, QStringLiteral("font-size: 13px; font-weight: 700;"), row));
    texts->addWidget(sandboxLabel(text, QStringLiteral("font-size: 12px; color: #546E7A;"), row, name + QStringLiteral("Text")));
    h->addLayout(texts, 1);
    return row;
}

} // namespace

class SandboxModePageState
{
public:
    bool loading = true;
    bool busy = false;
    bool active = false;
    bool online = true;
    std::optional<QDateTime> startedAt;
    SandboxCounts counts;
    QString shopName;
    bool canGoLive = false;
    // The confirmation field's text; emptied each time the dialog opens.
    QString typed;
    int reloadGeneration = 0;
    QVBoxLayout *root = nullptr;
};

SandboxModePage::SandboxModePage(QWidget *parent) : QWidget(parent), m_state(std::make_unique<SandboxModePageState>())
{
    setObjectName(QStringLiteral("sandboxModePage"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(0xF4, 0xF6, 0xFA));
    setPalette(palette);
    m_state->root = new QVBoxLayout(this);
    m_state->root->setContentsMargins(0, 0, 0, 0);
    m_state->root->setSpacing(0);
    reload();
}

SandboxModePage::~SandboxModePage() = default;

bool SandboxModePage::isLoading() const { return m_state->loading; }
bool SandboxModePage::isBusy() const { return m_state->busy; }
bool SandboxModePage::isActive() const { return m_state->active; }
bool SandboxModePage::isOnline() const { return m_state->online; }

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

int SandboxModePage::nonEmptyCategories() const
{
    return int(std::count_if(m_state->counts.begin(), m_state->counts.end(),
                             [](const auto &entry) { return entry.second > 0; }));
}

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
    return durationLabelFor(*m_state->startedAt, QDateTime::currentDateTime());
}

QString SandboxModePage::durationLabelFor(const QDateTime &start, const QDateTime &now)
{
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
    return QString::number(count) + sandboxPlural(count, QStringLiteral(" enregistrement")) +
           sandboxPlural(count, QStringLiteral(" effacé"));
}

void SandboxModePage::reload()
{
    m_state->loading = true;
    const int generation = ++m_state->reloadGeneration;
    rebuild();
    QPointer<SandboxModePage> self(this);
    InternetHelper::instance().hasConnection(this, [self, generation](bool connected) {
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
        s.loading = false;
        self->rebuild();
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
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(this, &SandboxModePage::reloaded, this, [self, connection] {
        QObject::disconnect(*connection);
        if (self)
            self->m_state->busy = false;
        if (self)
            self->rebuild();
    });
    reload();
}

void SandboxModePage::rebuild()
{
    clearLayout(m_state->root);
    const SandboxModePageState &s = *m_state;
    const QColor primary = sandboxPrimary();
    const bool dark = AppTheme::isDark(this);

    // Header bar.
    auto *bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("sandboxAppBar"));
    bar->setStyleSheet(QStringLiteral("#sandboxAppBar { background: white; border-bottom: 1px solid #E6E9F0; }"));
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(8, 8, 8, 8);
    auto *back = new QPushButton(QStringLiteral("←"), bar);
    back->setObjectName(QStringLiteral("sandboxBack"));
    back->setFixedSize(40, 40);
    back->setStyleSheet(QStringLiteral("QPushButton { border: none; font-size: 20px; background: transparent; }"));
    connect(back, &QPushButton::clicked, this, [this] {
        if (Navigator *navigator = Navigator::of(this))
            navigator->pop();
    });
    barRow->addWidget(back);
    auto *title = sandboxLabel(QStringLiteral("Mode essai"), QStringLiteral("font-size: 19px; font-weight: 700;"), bar,
                               QStringLiteral("sandboxTitle"));
    title->setWordWrap(false);
    barRow->addWidget(title, 1);
    auto *refresh = new QPushButton(QStringLiteral("⟲"), bar);
    refresh->setObjectName(QStringLiteral("sandboxRefresh"));
    refresh->setToolTip(QStringLiteral("Actualiser"));
    refresh->setFixedSize(40, 40);
    refresh->setEnabled(!s.loading && !s.busy);
    refresh->setStyleSheet(QStringLiteral("QPushButton { border: none; font-size: 20px; background: transparent; }"
                                          "QPushButton:disabled { color: #BDBDBD; }"));
    connect(refresh, &QPushButton::clicked, this, [this] { reload(); });
    barRow->addWidget(refresh);
    m_state->root->addWidget(bar);

    if (s.loading) {
        auto *spinner = sandboxLabel(QStringLiteral("…"), QStringLiteral("color: %1; font-size: 32px;").arg(primary.name()),
                                     this, QStringLiteral("sandboxLoading"));
        spinner->setAlignment(Qt::AlignCenter);
        m_state->root->addWidget(spinner, 1);
        return;
    }

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, #sandboxBody { background: #F4F6FA; }"));
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("sandboxBody"));
    auto *outer = new QHBoxLayout(body);
    outer->setContentsMargins(16, 16, 16, 24);
    auto *columnHolder = new QWidget(body);
    columnHolder->setMaximumWidth(720);
    auto *column = new QVBoxLayout(columnHolder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    outer->addStretch(0);
    outer->addWidget(columnHolder, 1);
    outer->addStretch(0);

    // 1. Hero header.
    auto *hero = new QFrame(columnHolder);
    hero->setObjectName(QStringLiteral("sandboxHero"));
    hero->setStyleSheet(QStringLiteral("#sandboxHero { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 %1, stop:1 %2);"
                                       " border: 1px solid %3; border-radius: 16px; }")
                            .arg(dark ? QStringLiteral("#5C3D0A") : QStringLiteral("#FFF8E1"),
                                 dark ? QStringLiteral("#4A2F05") : QStringLiteral("#FFECB3"),
                                 dark ? QStringLiteral("#8D6E2B") : QStringLiteral("#FFE082")));
    auto *heroColumn = new QVBoxLayout(hero);
    heroColumn->setContentsMargins(16, 14, 16, 14);
    auto *heroRow = new QHBoxLayout;
    heroRow->setSpacing(12);
    auto *flask = sandboxLabel(QStringLiteral("⚗"), QStringLiteral("font-size: 26px; color: %1; background: rgba(255,255,255,150);"
                                                                  " border-radius: 12px; border: none;")
                                                        .arg(sandboxAmberDark.name()),
                               hero);
    flask->setFixedSize(48, 48);
    flask->setAlignment(Qt::AlignCenter);
    heroRow->addWidget(flask, 0, Qt::AlignTop);
    auto *heroTexts = new QVBoxLayout;
    heroTexts->setSpacing(2);
    auto *shop = sandboxLabel(s.shopName.isEmpty() ? QStringLiteral("Votre boutique") : s.shopName,
                              QStringLiteral("font-size: 18px; font-weight: 700; color: #3E2723; border: none; background: transparent;"),
                              hero, QStringLiteral("sandboxShopName"));
    shop->setMaximumHeight(shop->fontMetrics().lineSpacing() * 2 + 14);
    heroTexts->addWidget(shop);
    heroTexts->addWidget(sandboxLabel(QStringLiteral("Testez Tevo sans risque avant la mise en service"),
                                      QStringLiteral("font-size: 12px; color: #6D4C41; border: none; background: transparent;"),
                                      hero));
    heroRow->addLayout(heroTexts, 1);
    heroRow->addWidget(sandboxStatusBadge(s.active, hero), 0, Qt::AlignTop);
    heroColumn->addLayout(heroRow);
    if (const std::optional<QString> started = startedLabel()) {
        auto *startRow = new QHBoxLayout;
        startRow->addWidget(sandboxLabel(QStringLiteral("◷  ") + *started,
                                         QStringLiteral("font-size: 12px; color: #6D4C41; border: none; background: transparent;"),
                                         hero, QStringLiteral("sandboxStarted")));
        static_cast<QLabel *>(startRow->itemAt(0)->widget())->setWordWrap(false);
        startRow->addStretch(1);
        auto *pill = sandboxLabel(durationLabel().value_or(QString()),
                                  QStringLiteral("font-size: 11px; font-weight: 700; color: %1; background: rgba(255,255,255,170);"
                                                 " border: none; border-radius: 9px; padding: 2px 8px;")
                                      .arg(sandboxAmberDark.name()),
                                  hero, QStringLiteral("sandboxDuration"));
        pill->setWordWrap(false);
        startRow->addWidget(pill);
        heroColumn->addLayout(startRow);
    }
    column->addWidget(hero);

    // 2. Status card.
    auto *status = sandboxCard(columnHolder, QStringLiteral("sandboxStatusCard"));
    auto *statusColumn = new QVBoxLayout(status);
    statusColumn->setContentsMargins(14, 10, 14, 10);
    auto *switchRow = new QHBoxLayout;
    auto *bell = sandboxLabel(s.active ? QStringLiteral("⚑") : QStringLiteral("⚐"),
                              QStringLiteral("font-size: 18px; border: none; color: %1;")
                                  .arg(s.active ? sandboxAmberDark.name() : QStringLiteral("#BDBDBD")),
                              status);
    bell->setFixedWidth(28);
    switchRow->addWidget(bell);
    auto *switchTexts = new QVBoxLayout;
    switchTexts->setSpacing(1);
    switchTexts->addWidget(sandboxLabel(QStringLiteral("Rappel mode essai"),
                                        QStringLiteral("font-size: 14px; font-weight: 600; border: none;"), status));
    switchTexts->addWidget(sandboxLabel(QStringLiteral("Bandeau visible sur l'accueil tant que vous testez"),
                                        QStringLiteral("font-size: 12px; color: #78909C; border: none;"), status));
    switchRow->addLayout(switchTexts, 1);
    auto *toggle = new SandboxSwitch(status);
    toggle->setObjectName(QStringLiteral("sandboxSwitch"));
    toggle->setChecked(s.active);
    toggle->setEnabled(!s.busy);
    connect(toggle, &QAbstractButton::clicked, this, [this](bool checked) { toggleSandbox(checked); });
    switchRow->addWidget(toggle);
    statusColumn->addLayout(switchRow);
    auto *divider = new QFrame(status);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: #EEF0F4; border: none;"));
    statusColumn->addWidget(divider);
    auto *netRow = new QHBoxLayout;
    auto *netIcon = sandboxLabel(s.online ? QStringLiteral("☁") : QStringLiteral("✕"),
                                 QStringLiteral("font-size: 18px; border: none; color: %1;")
                                     .arg(s.online ? sandboxGreen.name() : QStringLiteral("#EF6C00")),
                                 status);
    netIcon->setFixedWidth(28);
    netRow->addWidget(netIcon);
    auto *netTexts = new QVBoxLayout;
    netTexts->setSpacing(1);
    const QString host = Settings::instance().apiUrl().host();
    netTexts->addWidget(sandboxLabel(s.online ? QStringLiteral("Serveur synchronisable") : QStringLiteral("Hors ligne"),
                                     QStringLiteral("font-size: 14px; font-weight: 600; border: none;"), status,
                                     QStringLiteral("sandboxNetTitle")));
    // Offline the go-live waits for the connection (the server's test data
    // would come back with the next synchronisation).
    netTexts->addWidget(sandboxLabel(s.online ? QStringLiteral("Le reset effacera aussi les données sur ") + host
                                              : QStringLiteral("Reconnectez-vous pour passer en réel : le serveur doit être "
                                                               "effacé avec l'appareil"),
                                     QStringLiteral("font-size: 12px; color: #78909C; border: none;"), status,
                                     QStringLiteral("sandboxNetText")));
    netRow->addLayout(netTexts, 1);
    statusColumn->addLayout(netRow);
    column->addWidget(status);

    // 3. Data overview.
    auto *data = sandboxCard(columnHolder, QStringLiteral("sandboxDataCard"));
    auto *dataColumn = new QVBoxLayout(data);
    dataColumn->setContentsMargins(14, 12, 14, 12);
    dataColumn->setSpacing(8);
    auto *dataTitleRow = new QHBoxLayout;
    dataTitleRow->addWidget(sandboxLabel(QStringLiteral("Données de test"),
                                         QStringLiteral("font-size: 16px; font-weight: 700; border: none;"), data),
                            1);
    const int categories = nonEmptyCategories();
    if (categories > 0) {
        auto *cat = sandboxLabel(QString::number(categories) + sandboxPlural(categories, QStringLiteral(" catégorie")),
                                 QStringLiteral("font-size: 12px; color: #78909C; border: none;"), data,
                                 QStringLiteral("sandboxCategories"));
        cat->setWordWrap(false);
        dataTitleRow->addWidget(cat);
    }
    dataColumn->addLayout(dataTitleRow);
    const qint64 total = totalRecords();
    auto *totalBox = new QFrame(data);
    totalBox->setObjectName(QStringLiteral("sandboxTotalBox"));
    totalBox->setStyleSheet(QStringLiteral("#sandboxTotalBox { background: %1; border-radius: 10px; border: none; }")
                                .arg(sandboxRgba(primary, 18)));
    auto *totalRow = new QHBoxLayout(totalBox);
    totalRow->setContentsMargins(14, 10, 14, 10);
    auto *totalNumber = sandboxLabel(QString::number(total),
                                     QStringLiteral("font-size: 30px; font-weight: 800; color: %1; border: none;").arg(primary.name()),
                                     totalBox, QStringLiteral("sandboxTotal"));
    totalNumber->setWordWrap(false);
    totalRow->addWidget(totalNumber);
    totalRow->addWidget(sandboxLabel(sandboxPlural(total, QStringLiteral("enregistrement")) + QStringLiteral(" sur cet appareil"),
                                     QStringLiteral("font-size: 13px; color: #546E7A; border: none;"), totalBox,
                                     QStringLiteral("sandboxTotalText")),
                        1);
    dataColumn->addWidget(totalBox);
    if (total == 0) {
        auto *empty = new QWidget(data);
        empty->setObjectName(QStringLiteral("sandboxEmpty"));
        auto *ev = new QVBoxLayout(empty);
        auto *tray = sandboxLabel(QStringLiteral("☐"), QStringLiteral("font-size: 30px; color: #B0BEC5; border: none;"), empty);
        tray->setAlignment(Qt::AlignCenter);
        ev->addWidget(tray);
        auto *none = sandboxLabel(QStringLiteral("Aucune donnée transactionnelle"),
                                  QStringLiteral("font-size: 14px; font-weight: 600; border: none;"), empty);
        none->setAlignment(Qt::AlignCenter);
        ev->addWidget(none);
        auto *hint = sandboxLabel(QStringLiteral("Vous pouvez quand même lancer le reset pour repartir à zéro."),
                                  QStringLiteral("font-size: 12px; color: #78909C; border: none;"), empty);
        hint->setAlignment(Qt::AlignCenter);
        ev->addWidget(hint);
        dataColumn->addWidget(empty);
    } else {
        const SandboxCounts sorted = sortedCounts();
        const qint64 maximum = sorted.isEmpty() ? 0 : sorted.first().second;
        for (const auto &[key, count] : sorted) {
            if (count > 0)
                dataColumn->addWidget(
                    sandboxDataCountRow(key, SandboxService::labelForCountKey(key), count, maximum, data));
        }
    }
    column->addWidget(data);

    // 4. How it works.
    auto *how = sandboxCard(columnHolder, QStringLiteral("sandboxHowCard"));
    auto *howColumn = new QVBoxLayout(how);
    howColumn->setContentsMargins(14, 12, 14, 12);
    howColumn->setSpacing(2);
    howColumn->addWidget(sandboxLabel(QStringLiteral("Comment ça marche"),
                                      QStringLiteral("font-size: 16px; font-weight: 700; border: none;"), how));
    howColumn->addSpacing(8);
    howColumn->addWidget(sandboxStepTile(1, QStringLiteral("▶"), QStringLiteral("Explorez librement"),
                                         QStringLiteral("Ventes, produits, stock, caisse, clients…"), how));
    howColumn->addWidget(sandboxStepConnector(dark, how));
    howColumn->addWidget(sandboxStepTile(2, QStringLiteral("↗"), QStringLiteral("Vérifiez vos exports"),
                                         QStringLiteral("Téléchargez l'état financier si besoin avant le reset"), how));
    howColumn->addWidget(sandboxStepConnector(dark, how));
    howColumn->addWidget(sandboxStepTile(3, QStringLiteral("⬆"), QStringLiteral("Passez en réel"),
                                         QStringLiteral("Un geste efface toutes les données de test"), how));
    column->addWidget(how);

    // 5. Kept and erased.
    auto *mini = new QHBoxLayout;
    mini->setSpacing(12);
    mini->addWidget(sandboxInfoMiniCard(QStringLiteral("✓"), sandboxGreen, QStringLiteral("Conservé"),
                                        {QStringLiteral("Boutique & équipe"), QStringLiteral("Réglages")},
                                        QStringLiteral("sandboxKept"), columnHolder),
                    1);
    mini->addWidget(sandboxInfoMiniCard(QStringLiteral("✖"), sandboxErrorRed, QStringLiteral("Supprimé"),
                                        {QStringLiteral("Ventes & stock"), QStringLiteral("Produits & clients"),
                                         QStringLiteral("Sync en attente")},
                                        QStringLiteral("sandboxErased"), columnHolder),
                    1);
    column->addLayout(mini);

    // 6. The go-live.
    if (s.canGoLive) {
        auto *goLive = new QPushButton(s.busy ? QStringLiteral("◌  Effacement en cours…")
                                              : QStringLiteral("♻  Effacer les données et passer en réel"),
                                       columnHolder);
        goLive->setObjectName(QStringLiteral("sandboxGoLive"));
        goLive->setMinimumHeight(52);
        goLive->setCursor(Qt::PointingHandCursor);
        goLive->setEnabled(!s.busy);
        goLive->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 12px;"
                                             " font-size: 15px; font-weight: 700; }"
                                             "QPushButton:disabled { background: #E57373; }")
                                  .arg(sandboxErrorRed.name()));
        connect(goLive, &QPushButton::clicked, this, &SandboxModePage::showResetDialog);
        column->addWidget(goLive);
        auto *warning = sandboxLabel(QStringLiteral("Action irréversible. Exportez vos statistiques avant si nécessaire."),
                                     QStringLiteral("font-size: 11px; color: #90A4AE;"), columnHolder);
        warning->setAlignment(Qt::AlignCenter);
        column->addWidget(warning);
    } else {
        auto *managerOnly = sandboxLabel(QStringLiteral("Seul le gérant de la boutique peut effacer les données et passer en réel."),
                                         QStringLiteral("font-size: 12px; color: #78909C;"), columnHolder,
                                         QStringLiteral("sandboxManagerOnly"));
        managerOnly->setAlignment(Qt::AlignCenter);
        column->addWidget(managerOnly);
    }
    column->addStretch(1);
    scroll->setWidget(body);
    m_state->root->addWidget(scroll, 1);
}

void SandboxModePage::showResetDialog()
{
    if (!m_state->canGoLive || m_state->busy)
        return;
    m_state->typed.clear();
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
    auto *triangle = sandboxLabel(QStringLiteral("⚠"), QStringLiteral("font-size: 22px; color: %1;").arg(sandboxErrorRed.name()),
                                  inner);
    triangle->setWordWrap(false);
    titleRow->addWidget(triangle);
    titleRow->addWidget(sandboxLabel(QStringLiteral("Passer en mode réel ?"), QStringLiteral("font-size: 18px; font-weight: 700;"),
                                     inner, QStringLiteral("dialogTitle")),
                        1);
    v->addLayout(titleRow);
    v->addWidget(sandboxLabel(QStringLiteral("Cette action est définitive. Les éléments suivants seront supprimés sur cet appareil") +
                                  (m_state->online ? QStringLiteral(" et sur le serveur Tevo") : QString()) +
                                  QStringLiteral(" :"),
                              QStringLiteral("font-size: 13px; color: #424242;"), inner,
                              QStringLiteral("sandboxDialogSentence")));
    auto *chips = new QGridLayout;
    chips->setHorizontalSpacing(6);
    chips->setVerticalSpacing(6);
    int index = 0;
    const QColor primary = sandboxPrimary();
    auto addChip = [&](const QString &text, const QString &count) {
        auto *chip = new QFrame(inner);
        chip->setObjectName(QStringLiteral("sandboxChip"));
        chip->setStyleSheet(QStringLiteral("#sandboxChip { background: #F5F5F5; border: 1px solid #E0E0E0; border-radius: 14px; }"));
        auto *h = new QHBoxLayout(chip);
        h->setContentsMargins(6, 3, 10, 3);
        h->setSpacing(6);
        if (!count.isEmpty()) {
            auto *circle = sandboxLabel(count, QStringLiteral("background: %1; color: %2; border-radius: 10px; font-size: 11px;"
                                                               " font-weight: 700; padding: 1px 6px; border: none;")
                                                   .arg(sandboxRgba(primary, 36), primary.name()),
                                        chip);
            circle->setWordWrap(false);
            circle->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
            h->addWidget(circle);
        }
        auto *label = sandboxLabel(text, QStringLiteral("font-size: 12px; border: none;"), chip, QStringLiteral("sandboxChipLabel"));
        label->setWordWrap(false);
        h->addWidget(label);
        chip->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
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
    chips->setColumnStretch(2, 1);
    v->addLayout(chips);
    auto *kept = new QFrame(inner);
    kept->setObjectName(QStringLiteral("sandboxDialogKept"));
    kept->setStyleSheet(QStringLiteral("#sandboxDialogKept { background: %1; border-radius: 10px; }").arg(sandboxRgba(sandboxGreen, 22)));
    auto *kv = new QVBoxLayout(kept);
    kv->setContentsMargins(12, 8, 12, 8);
    kv->addWidget(sandboxLabel(QStringLiteral("Conservé"), QStringLiteral("font-weight: 700; color: %1;").arg(sandboxGreen.name()), kept));
    kv->addWidget(sandboxLabel(QStringLiteral("La boutique, son équipe, les réglages et les appareils connectés."),
                               QStringLiteral("font-size: 12px; color: #37474F;"), kept));
    v->addWidget(kept);
    v->addWidget(sandboxLabel(QStringLiteral("Tapez le nom exact de la boutique pour confirmer :"),
                              QStringLiteral("font-size: 12px; font-weight: 600;"), inner));
    auto *tokenBox = new QFrame(inner);
    tokenBox->setObjectName(QStringLiteral("sandboxTokenBox"));
    tokenBox->setStyleSheet(QStringLiteral("#sandboxTokenBox { background: %1; border: 1px solid #FFE082; border-radius: 10px; }")
                                .arg(sandboxRgba(QColor(0xF5, 0x9E, 0x0B), 30)));
    auto *th = new QHBoxLayout(tokenBox);
    th->setContentsMargins(12, 6, 6, 6);
    th->addWidget(sandboxLabel(token, QStringLiteral("font-weight: 700; font-size: 14px; border: none;"), tokenBox,
                               QStringLiteral("sandboxToken")),
                  1);
    auto *copy = new QPushButton(QStringLiteral("❐"), tokenBox);
    copy->setObjectName(QStringLiteral("sandboxCopyToken"));
    copy->setToolTip(QStringLiteral("Copier"));
    copy->setFixedSize(32, 32);
    copy->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; font-size: 16px; }"));
    QPointer<SandboxModePage> self(this);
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
    auto *cancel = new QPushButton(QStringLiteral("Annuler"), content);
    cancel->setObjectName(QStringLiteral("sandboxDialogCancel"));
    cancel->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: #616161; padding: 8px 14px;"
                                         " font-weight: 600; }"));
    auto *confirm = new QPushButton(QStringLiteral("Effacer et démarrer"), content);
    confirm->setObjectName(QStringLiteral("sandboxDialogConfirm"));
    confirm->setStyleSheet(QStringLiteral("QPushButton { border: none; background: %1; color: white; border-radius: 8px;"
                                          " padding: 8px 16px; font-weight: 700; }")
                               .arg(sandboxErrorRed.name()));
    actions->addWidget(cancel);
    actions->addWidget(confirm);
    outer->addLayout(actions);

    ModalDialog *dialog = ModalDialog::open(this, content);
    if (!dialog)
        return;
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
    connect(field, &QLineEdit::returnPressed, field, closeAndConfirm);
    connect(dialog, &ModalLayer::finished, this, [self](const QVariant &result) {
        if (self && result.toString() == u"confirm")
            QTimer::singleShot(0, self, [self] {
                if (self)
                    self->confirmAndReset();
            });
    });
    field->setFocus();
}

void SandboxModePage::confirmAndReset()
{
    if (m_state->busy || !m_state->canGoLive)
        return;
    const QString token = confirmToken();
    if (m_state->typed.trimmed() != token) {
        if (StillShown::isShown(this))
            showSnackBar(this, QStringLiteral("Tapez exactement « ") + token + QStringLiteral(" » pour confirmer"),
                         SnackBar::Kind::Error);
        return;
    }
    m_state->busy = true;
    rebuild();
    QPointer<SandboxModePage> self(this);
    SandboxService::clearTestDataAndGoLive(token, this, [self](const SandboxResetResult &result) {
        if (!self || !StillShown::isShown(self))
            return;
        self->m_state->busy = false;
        if (result.success) {
            self->rebuild();
            self->showSuccessSheet(result, [self] {
                if (!self || !StillShown::isShown(self))
                    return;
                self->reload();
                emit self->resetFinished(true);
            });
            return;
        }
        self->rebuild();
        showSnackBar(self, result.error.value_or(QStringLiteral("Échec de la réinitialisation")), SnackBar::Kind::Error, 5000);
        emit self->resetFinished(false);
    });
}

void SandboxModePage::showSuccessSheet(const SandboxResetResult &result, std::function<void()> closed)
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("sandboxSuccessSheet"));
    auto *v = new QVBoxLayout(content);
    v->setContentsMargins(24, 10, 24, 20);
    v->setSpacing(12);
    auto *handle = new QFrame(content);
    handle->setFixedSize(40, 4);
    handle->setStyleSheet(QStringLiteral("background: #BDBDBD; border-radius: 2px;"));
    v->addWidget(handle, 0, Qt::AlignHCenter);
    auto *check = sandboxLabel(QStringLiteral("✓"), QStringLiteral("font-size: 30px; font-weight: 700; color: %1; background: %2;"
                                                                  " border-radius: 32px;")
                                                        .arg(sandboxGreen.name(), sandboxRgba(sandboxGreen, 30)),
                               content);
    check->setFixedSize(64, 64);
    check->setAlignment(Qt::AlignCenter);
    v->addWidget(check, 0, Qt::AlignHCenter);
    auto *title = sandboxLabel(QStringLiteral("Prêt pour l'activité réelle"), QStringLiteral("font-size: 18px; font-weight: 700;"),
                               content, QStringLiteral("sandboxSuccessTitle"));
    title->setAlignment(Qt::AlignCenter);
    v->addWidget(title);
    v->addWidget(sandboxSuccessRow(QStringLiteral("☎"), QStringLiteral("Appareil"), erasedText(result.totalRecords()), false,
                                   QStringLiteral("sandboxDeviceRow"), content));
    const SandboxServerResetResult &server = result.server;
    if (server.success) {
        qint64 deleted = 0;
        for (const auto &entry : server.deleted.value_or(SandboxCounts{}))
            deleted += entry.second;
        v->addWidget(sandboxSuccessRow(QStringLiteral("☁"), QStringLiteral("Serveur Tevo"), erasedText(deleted), false,
                                       QStringLiteral("sandboxServerRow"), content));
    } else if (server.offline) {
        v->addWidget(sandboxSuccessRow(QStringLiteral("☁"), QStringLiteral("Serveur"),
                                       QStringLiteral("Hors ligne — relancez le reset une fois connecté"), true,
                                       QStringLiteral("sandboxServerRow"), content));
    }
    auto *proceed = new QPushButton(QStringLiteral("Continuer"), content);
    proceed->setObjectName(QStringLiteral("sandboxContinue"));
    proceed->setMinimumHeight(46);
    proceed->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 12px;"
                                          " font-weight: 700; font-size: 15px; }")
                               .arg(sandboxPrimary().name()));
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
    connect(sheet, &ModalLayer::finished, this, [closed = std::move(closed)](const QVariant &) {
        if (closed)
            closed();
    });
    emit successSheetShown();
}
