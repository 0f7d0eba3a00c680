/*
 * Builds a scrolling list of option cards from a fixed table and turns each checkbox into a
 * request on the page's SettingState. The constructor copies the table and the state's current
 * switch values into m_rows, lays out the bar and the scroll area once, then calls rebuild(),
 * which fills the list from m_rows. A click goes through flip(): the row changes, the list is
 * redrawn, and the state gets the new value to store and send. The rows are not read from the
 * state again after construction. A static initialiser also registers a door that opens the page
 * over a state made just for it.
 */
#include "settings/setting_options_page.h"

#include "common/session/session.h"
#include "platform/preferences.h"
#include "settings/setting_state.h"
#include "ui/app_theme.h"
#include "ui/clear_layout.h"
#include "ui/navigation/screen_doors.h"
#include "ui/navigator.h"
#include "ui/platform_adaptive.h"
#include "ui/style.h"
#include "ui/tint.h"

#include <QCheckBox>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// The texts and the icon are decoded as UTF-8 and the key as Latin-1, so the key has to stay plain
// ASCII. It must also be a server key that SettingState knows: for an unknown one valueOf() gives
// false and updateSwitch() returns without doing anything.
struct OptionsRowDef {
    const char *title, *subtitle, *icon, *key;
};

// The order here is the order on screen, and a row's index is what flip() receives. rebuild() puts
// the divider before index 8, now "Modifier une vente", so a row added or removed above it moves
// the divider to another place unless that index is changed too.
const OptionsRowDef optionsRowDefs[] = {
    {"Activer la caisse", "Gérer l'ouverture et la fermeture de caisse", "▤", "caisse"},
    {"QR code marchand (Paiement reçu)", "Afficher le bouton Paiement reçu sur le tableau de bord", "▩", "qrcode_marchand"},
    {"Activer la TVA", "Taxe sur la valeur ajoutée", "▥", "tva"},
    {"Activer le crédit", "Autoriser les ventes à crédit", "▭", "credit"},
    {"Activer les dépenses", "Gérer les dépenses de la boutique", "↘", "depenses"},
    {"Ajout de produits", "Autoriser l'ajout de nouveaux produits", "+", "stock_add"},
    {"Import de produits", "Autoriser l'import depuis Excel", "⇪", "stock_import"},
    {"Scan code-barres", "Autoriser le scan de code-barres", "▮", "stock_scan"},
    {"Modifier une vente", "Autoriser la modification des ventes", "✎", "vente_modifier"},
    {"Retour de vente", "Autoriser les retours de produits", "↶", "vente_retour"},
    {"Annuler une vente", "Autoriser l'annulation des ventes", "⊘", "vente_annuler"},
    {"Activer les conventions", "Gérer les conventions et leurs membres", "⚭", "conventions"},
    {"Afficher le menu Labo", "Onglet Laboratoires dans la barre de navigation", "⚗", "labo_menu"},
    {"Activer Barlo", "Autoriser les échanges de produits (troc)", "⇄", "barlo"},
    {"Activer le calendrier", "Afficher le bouton calendrier dans le tableau de bord", "▦", "calendar"},
};

// A screen that needs a switch turned on leads here: the page over a state of
// its own, read from the shop's stored switches.
const bool optionsDoorInstalled = [] {
    // The session and the preferences are read inside the lambda, not while static objects are
    // being initialised, so the page shows the shop's values as they are when the door is opened.
    ScreenDoors::install(ScreenDoors::Door::FeatureOptions, [](const QString &) -> QWidget * {
        auto *holder = new QWidget;
        holder->setObjectName(QStringLiteral("featureOptionsHolder"));
        auto *layout = new QVBoxLayout(holder);
        layout->setContentsMargins(0, 0, 0, 0);
        // The holder is given both as the screen, where the state shows its messages, and as the
        // QObject parent, so the state is destroyed along with the page it serves.
        auto *state = new SettingState(holder, holder);
        // Must be set before the next call, which passes the business type on when it reads each
        // switch. start() is not called here, so this state loads nothing from the server and
        // works from the preferences alone.
        state->businessType = CurrentSession::businessType();
        state->applySettingsFromShopData(Preferences::instance(), CurrentSession::shopId());
        layout->addWidget(new SettingOptionsPage(state, holder));
        return holder;
    });
    return true;
}();

} // namespace

SettingOptionsPage::SettingOptionsPage(SettingState *state, QWidget *parent)
    : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("SettingOptionsPage"));
    for (const OptionsRowDef &def : optionsRowDefs) {
        Row row;
        row.title = QString::fromUtf8(def.title);
        row.subtitle = QString::fromUtf8(def.subtitle);
        row.icon = QString::fromUtf8(def.icon);
        row.serverKey = QString::fromLatin1(def.key);
        // Without a state, every row starts off and flip() changes nothing but the page's own
        // copy.
        row.value = state ? state->sw.valueOf(row.serverKey) : false;
        m_rows << row;
    }
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("optionsAppBar"));
    Style::setSurface(bar, Style::Surface::Brand);
    bar->setFixedHeight(56);
    auto *barLayout = new QHBoxLayout(bar);
    auto *back = new QPushButton(QStringLiteral("←"), bar);
    back->setObjectName(QStringLiteral("optionsBack"));
    back->setFlat(true);
    Style::setButton(back, Style::Button::OnBrand);
    Style::setFont(back, 22);
    // The navigator is looked up at the click, not at construction, when the page may not yet sit
    // inside one. With none found, the button does nothing.
    connect(back, &QPushButton::clicked, this, [this] {
        if (Navigator *nav = Navigator::of(this))
            nav->pop();
    });
    auto *title = new QLabel(QStringLiteral("Options"), bar);
    Style::setTone(title, Style::Tone::OnPrimary);
    Style::setFont(title, 20, Style::Weight::Bold);
    barLayout->addWidget(back);
    barLayout->addWidget(title, 1);
    layout->addWidget(bar);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget(scroll);
    m_list = new QVBoxLayout(content);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);
    // Needs m_rows filled and m_list created, so it comes last in the constructor.
    rebuild();
}

void SettingOptionsPage::flip(int index, bool value)
{
    // An index outside the list is ignored, which keeps the accesses to m_rows below within range.
    if (index < 0 || index >= m_rows.size())
        return;
    // The copy is changed before rebuild(), which takes the check mark, the "Oui" or "Non" text
    // and its tone from m_rows.
    m_rows[index].value = value;
    rebuild();
    if (m_state)
        m_state->updateSwitch(m_rows[index].serverKey, value);
}

void SettingOptionsPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // m_builtDesktop is -1 before the first build, then 0 or 1. Comparing it with the layout for
    // the new width means the cards are made again when the desktop limit is crossed and left
    // alone on other resizes.
    if (int(PlatformAdaptive::isDesktop(double(width()))) != m_builtDesktop)
        rebuild();
}

void SettingOptionsPage::rebuild()
{
    clearLayout(m_list);
    const bool desktop = PlatformAdaptive::isDesktop(double(width()));
    m_builtDesktop = int(desktop);
    const int margin = desktop ? 20 : 16;
    m_list->setContentsMargins(margin, margin, margin, margin);
    m_list->setSpacing(desktop ? 12 : 10);
    for (int i = 0; i < m_rows.size(); ++i) {
        const Row &row = m_rows[i];
        if (i == 8) {
            QWidget *divider = Style::divider();
            divider->setObjectName(QStringLiteral("optionsDivider"));
            m_list->addWidget(divider);
        }
        auto *card = new QFrame;
        card->setObjectName(QStringLiteral("optionRow%1").arg(i));
        Style::setSurface(card, Style::Surface::Card);
        auto *h = new QHBoxLayout(card);
        h->setContentsMargins(desktop ? 18 : 14, desktop ? 14 : 12, desktop ? 18 : 14, desktop ? 14 : 12);
        auto *icon = new TintBadge(row.icon, ColorRole::Accent);
        const int iconBox = desktop ? 44 : 38;
        icon->setFixedSize(iconBox, iconBox);
        icon->setPaleAlpha(0.12);
        icon->setRadius(10);
        Style::setFont(icon, desktop ? 22 : 18);
        h->addWidget(icon);
        auto *texts = new QVBoxLayout;
        auto *t = new QLabel(row.title);
        Style::setTone(t, Style::Tone::Text);
        Style::setFont(t, desktop ? 16 : 14, Style::Weight::Bold);
        auto *s = new QLabel(row.subtitle);
        s->setWordWrap(true);
        Style::setTone(s, Style::Tone::Secondary);
        Style::setFont(s, desktop ? 13 : 12);
        texts->addWidget(t);
        texts->addWidget(s);
        h->addLayout(texts, 1);
        auto *toggle = new QCheckBox;
        toggle->setObjectName(QStringLiteral("optionSwitch_") + row.serverKey);
        // Set before the signal is connected below, so showing a stored "on" does not count as a
        // flip and cause a save.
        toggle->setChecked(row.value);
        toggle->setText(row.value ? QStringLiteral("Oui") : QStringLiteral("Non"));
        Style::setTone(toggle, row.value ? Style::Tone::Accent : Style::Tone::Hint);
        Style::setFont(toggle, 0, Style::Weight::Bold);
        // Capturing the index is enough because m_rows keeps its size and order once the
        // constructor has filled it.
        connect(toggle, &QCheckBox::toggled, this, [this, i](bool on) { flip(i, on); });
        h->addWidget(toggle);
        m_list->addWidget(card);
    }
    // Takes up the height left over, so a short list stays packed at the top instead of spreading
    // its cards.
    m_list->addStretch(1);
}
