/*
 * Shows the shop's options as a scrolling list of cards, each with a switch that writes its
 * setting through SettingState. The constructor copies the current values into m_rows, and rebuild
 * draws all the cards from that copy. A toggle goes through flip, which updates the copy, redraws
 * the list and then passes the change to the state. Resizing across the desktop limit redraws the
 * list too, from the same rows, so no choice is lost.
 */
#include "shop/core/setting_options_page.h"

#include "common/app_theme.h"
#include "common/platform_adaptive.h"
#include "shop/core/setting_state.h"
#include "ui/clear_layout.h"
#include "ui/navigator.h"

#include <QCheckBox>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

struct OptionsRowDef {
    // The texts hold accents and symbols and are read as UTF-8; key is plain ASCII and names the
    // setting in SettingState.
    const char *title, *subtitle, *icon, *key;
};

// The order here is the order on screen, and the position is the row index used by flip, by the
// card object names and by the divider test in rebuild. Inserting a row before "vente_modifier"
// moves the divider relative to the groups.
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

// Keeps the alpha channel as #AARRGGBB; the default name() would drop it and paint the translucent
// icon background solid.
QString optionsHex(const QColor &c) { return c.name(QColor::HexArgb); }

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
        // Read once, at construction: a later change made to the state elsewhere does not reach
        // these rows. Without a state the switches all start at off.
        row.value = state ? state->sw.valueOf(row.serverKey) : false;
        m_rows << row;
    }
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("optionsAppBar"));
    bar->setStyleSheet(QStringLiteral("#optionsAppBar { background: %1; }").arg(AppTheme::primaryColor().name()));
    bar->setFixedHeight(56);
    auto *barLayout = new QHBoxLayout(bar);
    auto *back = new QPushButton(QStringLiteral("←"), bar);
    back->setObjectName(QStringLiteral("optionsBack"));
    back->setFlat(true);
    back->setStyleSheet(QStringLiteral("color: white; font-size: 22px; border: none; background: transparent;"));
    connect(back, &QPushButton::clicked, this, [this] {
        if (Navigator *nav = Navigator::of(this))
            nav->pop();
    });
    auto *title = new QLabel(QStringLiteral("Options"), bar);
    title->setStyleSheet(QStringLiteral("color: white; font-size: 20px; font-weight: bold;"));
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
    // Comes last because it fills m_list, which exists only from the lines above.
    rebuild();
}

// The row is updated before rebuild, which reads the new value for the check mark, the "Oui" or
// "Non" text and the colour. Without a state the switch still moves on screen, but nothing is
// passed on.
void SettingOptionsPage::flip(int index, bool value)
{
    if (index < 0 || index >= m_rows.size())
        return;
    m_rows[index].value = value;
    rebuild();
    if (m_state)
        m_state->updateSwitch(m_rows[index].serverKey, value);
}

void SettingOptionsPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Compares the layout the present width calls for with the one last built, so dragging the
    // window within one size class leaves the cards alone.
    if (int(PlatformAdaptive::isDesktop(double(width()))) != m_builtDesktop)
        rebuild();
}

void SettingOptionsPage::rebuild()
{
    // Emptied first, since everything is added again below, the divider and the final stretch
    // included.
    clearLayout(m_list);
    const bool desktop = PlatformAdaptive::isDesktop(double(width()));
    m_builtDesktop = int(desktop);
    const int margin = desktop ? 20 : 16;
    m_list->setContentsMargins(margin, margin, margin, margin);
    m_list->setSpacing(desktop ? 12 : 10);
    const QColor accent = AppTheme::primaryColor();
    const QColor border = AppTheme::getBorderColor(this);
    for (int i = 0; i < m_rows.size(); ++i) {
        const Row &row = m_rows[i];
        // Row 8 is "vente_modifier", so the line falls between the product options and the sale
        // options.
        if (i == 8) {
            auto *divider = new QFrame;
            divider->setFrameShape(QFrame::HLine);
            divider->setObjectName(QStringLiteral("optionsDivider"));
            divider->setStyleSheet(QStringLiteral("color: %1;").arg(border.name()));
            m_list->addWidget(divider);
        }
        // Created without a parent: adding the card to m_list gives it to the scrolled content
        // widget, which then owns it.
        auto *card = new QFrame;
        card->setObjectName(QStringLiteral("optionRow%1").arg(i));
        // The selector names this one card; a bare border rule would also pass down to the labels
        // inside it.
        card->setStyleSheet(QStringLiteral("#optionRow%1 { background: %2; border: %3px solid %4; border-radius: %5px; }")
                                .arg(i)
                                .arg(AppTheme::isDark(this) ? QStringLiteral("#1E1E1E") : QStringLiteral("white"))
                                .arg(desktop ? 1.5 : 1)
                                .arg(border.name())
                                .arg(desktop ? 16 : 12));
        auto *h = new QHBoxLayout(card);
        h->setContentsMargins(desktop ? 18 : 14, desktop ? 14 : 12, desktop ? 18 : 14, desktop ? 14 : 12);
        auto *icon = new QLabel(row.icon);
        const int iconBox = desktop ? 44 : 38;
        icon->setFixedSize(iconBox, iconBox);
        icon->setAlignment(Qt::AlignCenter);
        icon->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 10px; font-size: %3px;")
                                .arg(optionsHex(AppTheme::primaryColorWithOpacity(0.12)), accent.name())
                                .arg(desktop ? 22 : 18));
        h->addWidget(icon);
        auto *texts = new QVBoxLayout;
        auto *t = new QLabel(row.title);
        t->setStyleSheet(QStringLiteral("font-weight: bold; font-size: %1px; border: none;").arg(desktop ? 16 : 14));
        auto *s = new QLabel(row.subtitle);
        s->setWordWrap(true);
        s->setStyleSheet(QStringLiteral("color: %1; font-size: %2px; border: none;")
                             .arg(AppTheme::getSecondaryTextColor(this).name())
                             .arg(desktop ? 13 : 12));
        texts->addWidget(t);
        texts->addWidget(s);
        h->addLayout(texts, 1);
        auto *toggle = new QCheckBox;
        toggle->setObjectName(QStringLiteral("optionSwitch_") + row.serverKey);
        // Set before the signal is connected. With the connection first, a row that is on would
        // emit toggled here, and flip would call rebuild again from within rebuild without end.
        toggle->setChecked(row.value);
        toggle->setText(row.value ? QStringLiteral("Oui") : QStringLiteral("Non"));
        toggle->setStyleSheet(QStringLiteral("QCheckBox { color: %1; font-weight: bold; }")
                                  .arg(row.value ? accent.name() : QStringLiteral("#9E9E9E")));
        // i is captured by value, so each switch keeps its own row index after the loop has moved
        // on.
        connect(toggle, &QCheckBox::toggled, this, [this, i](bool on) { flip(i, on); });
        h->addWidget(toggle);
        m_list->addWidget(card);
    }
    // Takes up the spare height, so a short list stays at the top instead of spreading its cards.
    m_list->addStretch(1);
}
