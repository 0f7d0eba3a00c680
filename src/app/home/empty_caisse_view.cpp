/*
 * Builds the page shown in place of the home, in one of two forms fixed at construction: a form
 * for opening a register, or a list of the user's laboratories. Both fill the same centred,
 * scrolling column with a header, cards and a row of footer buttons. The view opens nothing
 * itself: taps go out through the callbacks in Actions, and a callback left empty makes its tap do
 * nothing. Margins and title size follow the desktop test, repeated whenever the view is resized
 * or shown.
 */
#include "home/empty_caisse_view.h"

#include "home/home_widgets.h"
#include "models/organisation_records.h"
#include "models/product_record.h"
#include "models/table_records.h"
#include "platform/json.h"
#include "shop/core/home_authorization.h"
#include "ui/app_theme.h"
#include "ui/pictures/home_icons.h"
#include "ui/platform_adaptive.h"

#include <QList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include "shop/pages/boutique/boutique.h"
#include "platform/log.h"
#include "shop/pages/caisse/caisse_historique_page.h"
#include "shop/pages/caisse/versement_page.h"

#include "ui/card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// A text of a tappable card: the tap goes to the card.
QLabel *emptyViewLabel(const QString &text, Style::Tone tone, int pixelSize, Style::Weight weight, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    Style::setTone(label, tone);
    Style::setFont(label, pixelSize, weight);
    // Mouse events pass through the label to the widget beneath it, so a press and its release
    // both land on the card.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

} // namespace

EmptyCaisseView::EmptyCaisseView(bool laboLanding, Actions actions, QWidget *parent)
    : QWidget(parent)
    , m_labo(laboLanding)
    , m_actions(std::move(actions))
{
    // The two forms carry different object names, so a lookup by name also tells which one is on
    // screen.
    setObjectName(laboLanding ? QStringLiteral("laboLandingView") : QStringLiteral("emptyCaisseView"));
    Style::setSurface(this, Style::Surface::Page);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *page = new QWidget(scroll);
    page->setObjectName(QStringLiteral("emptyCaissePage"));
    Style::setSurface(page, Style::Surface::Page);
    auto *center = new QHBoxLayout(page);
    center->addStretch(1);
    // The body grows with the page up to 500 pixels. On a page 1000 pixels wide, the two side
    // stretches share what is left, roughly 250 each, which keeps the body centred.
    auto *body = new QWidget(page);
    body->setMaximumWidth(500);
    body->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_column = new QVBoxLayout(body);
    m_column->setSpacing(16);
    center->addWidget(body, 100); // up to its maximum width, the rest to the sides
    center->addStretch(1);
    scroll->setWidget(page);
    outer->addWidget(scroll);

    // This stretch and its twin after the content centre the column vertically when the page is
    // taller than the content. When it is shorter, both shrink to nothing and the scroll area
    // takes over.
    m_column->addStretch(1);
    // The builders find their parent widget through m_column, so the column must already be
    // installed on the body. They also create the title, which is why applyWidth() comes after
    // them: run earlier, it would set the margins but find no title to size.
    if (m_labo)
        buildLaboLanding();
    else
        buildRegisterForm();
    m_column->addStretch(1);
    applyWidth();
}

void EmptyCaisseView::addHeader(const QString &iconName, const QString &title, const QString &explanation)
{
    QWidget *body = m_column->parentWidget();
    m_column->addWidget(new GradientCircle(iconName, 100, body), 0, Qt::AlignHCenter);
    // Kept as a member because its font is left to applyWidth(); the explanation below has a fixed
    // size and needs no later access.
    m_title = new QLabel(title, body);
    m_title->setObjectName(QStringLiteral("emptyCaisseTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    m_column->addWidget(m_title);
    auto *text = new QLabel(explanation, body);
    text->setObjectName(QStringLiteral("emptyCaisseExplanation"));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    Style::setTone(text, Style::Tone::Secondary);
    Style::setFont(text, 15);
    m_column->addWidget(text);
}

// Has two outcomes. With authorised points of sale, each gets a tile that opens the dialog for its
// own id, and there is no general button. With none, a single button opens the dialog with no
// point of sale selected, so the user is not blocked.
void EmptyCaisseView::buildRegisterForm()
{
    QWidget *body = m_column->parentWidget();
    const auto points = HomeAuthorization::getAuthorizedPointDeVentes();
    Log::write(QStringLiteral("🔍 [_buildEmptyCaisseView] Nombre de PDVs autorisés à afficher: %1").arg(points.size()));
    addHeader(QStringLiteral("point_of_sale"), QStringLiteral("Ouvrez une caisse"),
              QStringLiteral("Pour accéder à l'application, vous devez d'abord ouvrir une session de caisse."));

    if (!points.isEmpty()) {
        auto *card = new Card(body, Style::Surface::PlainCard);
        card->setObjectName(QStringLiteral("authorizedPdvCard"));
        auto *lines = new QVBoxLayout(card);
        lines->setContentsMargins(16, 16, 16, 16);
        lines->setSpacing(8);
        auto *head = new QHBoxLayout;
        head->addWidget(HomeIcons::label(QStringLiteral("store"), Style::Tone::Accent, 20, card));
        head->addWidget(emptyViewLabel(QStringLiteral("Points de vente autorisés"), Style::Tone::Text, 16, Style::Weight::Bold, card), 1);
        lines->addLayout(head);
        for (const auto &pdv : points) {
            const QString id = pdv->pointDeVenteId.value_or(QString());
            // The id is captured by value because the tap comes long after this loop has ended.
            // The callback is tested at tap time, so a missing one leaves the tile without effect.
            auto *tile = new Card(card, Style::Surface::Subtle, [this, id] {
                if (m_actions.openCaisseDialog)
                    m_actions.openCaisseDialog(id);
            });
            tile->setObjectName(QStringLiteral("pdvTile_%1").arg(id));
            auto *row = new QHBoxLayout(tile);
            row->setContentsMargins(12, 10, 12, 10);
            QLabel *icon = HomeIcons::label(QStringLiteral("store"), Style::Tone::Accent, 20, tile);
            // Icons come from HomeIcons rather than emptyViewLabel(), so they need the attribute
            // set by hand to let taps through to the tile.
            icon->setAttribute(Qt::WA_TransparentForMouseEvents);
            row->addWidget(icon);
            auto *texts = new QVBoxLayout;
            texts->setSpacing(2);
            texts->addWidget(emptyViewLabel(pdv->name.value_or(QString()), Style::Tone::Text, 0, Style::Weight::Medium, tile));
            const QString address = pdv->address.value_or(QString());
            // Without an address the line is left out altogether, so the tile shows the name alone
            // instead of keeping an empty row.
            if (!address.isEmpty())
                texts->addWidget(emptyViewLabel(address, Style::Tone::Secondary, 12, Style::Weight::Normal, tile));
            row->addLayout(texts, 1);
            QLabel *arrow = HomeIcons::label(QStringLiteral("arrow_forward"), Style::Tone::Secondary, 18, tile);
            arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
            row->addWidget(arrow);
            lines->addWidget(tile);
        }
        m_column->addWidget(card);
    } else {
        auto *none = new QLabel(QStringLiteral("Aucun point de vente configuré — vous pouvez ouvrir la caisse et vendre normalement."), body);
        none->setObjectName(QStringLiteral("noPdvText"));
        none->setAlignment(Qt::AlignCenter);
        none->setWordWrap(true);
        m_column->addWidget(none);
        auto *open = HomeWidgets::primaryButton(QStringLiteral("point_of_sale"), QStringLiteral("Ouvrir la caisse"), body);
        open->setObjectName(QStringLiteral("openCaisseButton"));
        // Passing nullopt tells the dialog that no point of sale was chosen, unlike the tiles,
        // which pass an id.
        connect(open, &QPushButton::clicked, this, [this] {
            if (m_actions.openCaisseDialog)
                m_actions.openCaisseDialog(std::nullopt);
        });
        m_column->addWidget(open);
    }
    m_column->addWidget(footer(true));
}

// Each entry pairs a laboratory with its points of sale and becomes one card. The cards are built
// once from the list read here; the view has no refresh, so later changes to the authorisations
// need a new view.
void EmptyCaisseView::buildLaboLanding()
{
    QWidget *body = m_column->parentWidget();
    const auto labos = HomeAuthorization::getAuthorizedLaboratoires();
    Log::write(QStringLiteral("🔍 [_buildEmptyCaisseView] Nombre de laboratoires autorisés: %1").arg(labos.size()));
    addHeader(QStringLiteral("science"), QStringLiteral("Laboratoires autorisés"),
              QStringLiteral("Vous avez accès aux laboratoires suivants et leurs points de vente associés."));

    // There is no early return: with an empty list the loop below adds nothing, and the footer
    // still follows the warning, so the user can reach the history and business pages.
    if (labos.isEmpty()) {
        auto *warning = new Card(body, Style::Surface::Warning);
        warning->setObjectName(QStringLiteral("noLaboWarning"));
        auto *row = new QHBoxLayout(warning);
        row->addWidget(HomeIcons::label(QStringLiteral("warning"), Style::Tone::Warning, 22, warning));
        QLabel *text = emptyViewLabel(QStringLiteral("Aucun laboratoire autorisé. Veuillez contacter l'administrateur."),
                                 Style::Tone::Warning, 0, Style::Weight::Normal, warning);
        text->setWordWrap(true);
        row->addWidget(text, 1);
        m_column->addWidget(warning);
    }
    for (const auto &entry : labos) {
        const QString lid = entry.labo->lid.value_or(QString());
        // The callback takes no argument, so tapping any card has the same effect. The
        // laboratory's id serves only to name the card.
        auto *card = new Card(body, Style::Surface::Card, [this] {
            if (m_actions.openLabo)
                m_actions.openLabo();
        });
        card->setObjectName(QStringLiteral("laboCard_%1").arg(lid));
        auto *lines = new QVBoxLayout(card);
        lines->setContentsMargins(14, 12, 14, 12);
        auto *head = new QHBoxLayout;
        QLabel *icon = HomeIcons::label(QStringLiteral("science"), Style::Tone::Accent, 20, card);
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        head->addWidget(icon);
        head->addWidget(emptyViewLabel(entry.labo->name.value_or(QString()), Style::Tone::Text, 0, Style::Weight::Medium, card), 1);
        QLabel *arrow = HomeIcons::label(QStringLiteral("arrow_forward"), Style::Tone::Accent, 18, card);
        arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
        head->addWidget(arrow);
        lines->addLayout(head);
        const QString description = entry.labo->description.value_or(QString());
        if (!description.isEmpty()) {
            QLabel *desc = emptyViewLabel(description, Style::Tone::Secondary, 0, Style::Weight::Normal, card);
            desc->setWordWrap(true);
            lines->addWidget(desc);
        }
        if (!entry.pdvs.isEmpty()) {
            auto *box = new QFrame(card);
            box->setObjectName(QStringLiteral("laboPdvBox"));
            Style::setSurface(box, Style::Surface::Subtle);
            // The attribute covers the box and its children, so the store icon inside needs no
            // setting of its own and a tap anywhere in the box still reaches the card.
            box->setAttribute(Qt::WA_TransparentForMouseEvents);
            auto *pdvLines = new QVBoxLayout(box);
            auto *pdvHead = new QHBoxLayout;
            pdvHead->addWidget(HomeIcons::label(QStringLiteral("store"), Style::Tone::Secondary, 16, box));
            pdvHead->addWidget(emptyViewLabel(QStringLiteral("Points de vente associés:"), Style::Tone::Secondary, 12, Style::Weight::Normal, box), 1);
            pdvLines->addLayout(pdvHead);
            for (const auto &pdv : entry.pdvs)
                pdvLines->addWidget(emptyViewLabel(QStringLiteral("•  ") + pdv->name.value_or(QString()), Style::Tone::Text, 12,
                                              Style::Weight::Normal, box));
            lines->addWidget(box);
        } else {
            QLabel *none = emptyViewLabel(QStringLiteral("Aucun point de vente associé"), Style::Tone::Hint, 12, Style::Weight::Normal, card);
            // font() gives read access only, so the font is copied, changed and set back. This
            // keeps the size and weight that emptyViewLabel() has just applied.
            QFont italic = none->font();
            italic.setItalic(true);
            none->setFont(italic);
            lines->addWidget(none);
        }
        m_column->addWidget(card);
    }
    m_column->addWidget(footer(false));
}

// Builds the row of links below either form; the payments link appears only when asked for, which
// the register form does and the laboratory list does not.
QWidget *EmptyCaisseView::footer(bool withVersements)
{
    auto *row = new WrapRow(m_column->parentWidget());
    row->setObjectName(QStringLiteral("emptyCaisseFooter"));
    QWidget *holder = row;
    // Pages arrive here without a parent. They are handed to the push callback when there is one;
    // otherwise nobody would own the page, so it is deleted on the spot.
    auto push = [this](QWidget *page) {
        if (m_actions.push)
            m_actions.push(page);
        else
            delete page;
    };
    auto *history = HomeWidgets::textButton(QStringLiteral("history"), QStringLiteral("Historique"), holder);
    history->setObjectName(QStringLiteral("historiqueButton"));
    // The page is created inside the handler, so each click gets a fresh one and building the
    // footer costs no page. Using the view as context ends the connection with it, which matters
    // because push holds the view's pointer.
    connect(history, &QPushButton::clicked, this, [push] { push(new CaisseHistoriquePage); });
    row->addWidget(history);
    if (withVersements) {
        auto *versements = HomeWidgets::textButton(QStringLiteral("wallet"), QStringLiteral("Versements recette"), holder);
        versements->setObjectName(QStringLiteral("versementsButton"));
        connect(versements, &QPushButton::clicked, this, [push] { push(new VersementPage(true)); });
        row->addWidget(versements);
    }
    auto *business = HomeWidgets::textButton(QStringLiteral("business"), QStringLiteral("Business"), holder);
    business->setObjectName(QStringLiteral("businessButton"));
    connect(business, &QPushButton::clicked, this, [push] { push(new BoutiqueRole3(true)); });
    row->addWidget(business);
    return holder;
}

// Sets the margins and title size for the current width class: 48 pixels around and a title of 24
// on desktop, 24 and 20 otherwise.
void EmptyCaisseView::applyWidth()
{
    const bool wide = PlatformAdaptive::isDesktop(this);
    // m_wide is empty until the first call, so that call goes through whatever the answer. Later
    // ones act only when the class changes, which spares the layout work on each step of a resize.
    if (m_wide && *m_wide == wide)
        return;
    m_wide = wide;
    const int spacing = wide ? 48 : 24;
    m_column->setContentsMargins(spacing, spacing, spacing, spacing);
    if (m_title)
        Style::setFont(m_title, wide ? 24 : 20, Style::Weight::Bold);
}

void EmptyCaisseView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applyWidth();
}

void EmptyCaisseView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The constructor made its choice before the view was on screen, so the question is asked
    // again here.
    applyWidth();
    // Settle the new sizes now, not on a later pass, so the first frame is right.
    if (layout())
        layout()->activate();
}
