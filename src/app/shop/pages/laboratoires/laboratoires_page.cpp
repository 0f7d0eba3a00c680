/*
 * Shows the stored kitchens as cards that can be searched and filtered by point of sale, and opens
 * the form sheet to add or edit one. Typing, choosing a chip, a change of the box and a form that
 * closes with a value all lead to rebuild, which discards the chips and cards and makes them anew.
 * The search text and m_pdvFilter are the state that shownLaboratoires applies to the box's
 * records. The role is read one turn after construction and decides whether the logout button
 * appears.
 */
#include "shop/pages/laboratoires/laboratoires_page.h"

#include "common/session/session.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "platform/preferences.h"
#include "registration/begin.h"
#include "shop/pages/laboratoires/laboratoire_form_page.h"
#include "ui/app_theme.h"
#include "ui/card.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/still_shown.h"
#include "ui/tap_frame.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The back arrow shows only over a page to return to. The screen is built
// before it is pushed, so that is known once it is shown.
class LaboratoiresBackArrow : public QObject
{
public:
    // The page is the parent, so the filter is destroyed with it and the creator need not keep a
    // pointer.
    LaboratoiresBackArrow(QWidget *page, QPushButton *arrow) : QObject(page), m_page(page), m_arrow(arrow)
    {
        page->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_page && event->type() == QEvent::Show) {
            const Navigator *nav = Navigator::enclosing(m_page);
            // Position 0 is the bottom page and -1 means the page is not in the navigator; both
            // hide the arrow, as does having no navigator.
            m_arrow->setVisible(nav && nav->pages().indexOf(m_page) > 0);
        }
        // The event is only observed: returning true would keep the show event from the page.
        return false;
    }

private:
    QWidget *m_page;
    QPushButton *m_arrow;
};

} // namespace

// The first rebuild comes last because it uses the search field, the chip row and the list, which
// all have to exist by then.
LaboratoiresPage::LaboratoiresPage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("LaboratoiresPage"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    auto *bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("laboratoiresBar"));
    Style::setSurface(bar, Style::Surface::Brand);
    auto *barRow = new QHBoxLayout(bar);
    const auto barButton = [bar](const QString &glyph) {
        QPushButton *button = Style::button(glyph, Style::Button::OnBrand, bar);
        Style::setFont(button, 18, Style::Weight::Bold);
        return button;
    };
    m_back = barButton(QStringLiteral("←"));
    m_back->setObjectName(QStringLiteral("laboratoiresBack"));
    m_back->setFlat(true);
    connect(m_back, &QPushButton::clicked, this, [this] {
        if (Navigator *nav = Navigator::enclosing(this))
            nav->pop();
    });
    barRow->addWidget(m_back);
    // Stays hidden until the page's show event lets the filter decide.
    m_back->setVisible(false);
    new LaboratoiresBackArrow(this, m_back);
    barRow->addWidget(Style::label(QStringLiteral("Laboratoires"), Style::Tone::OnPrimary, 18, Style::Weight::Bold, bar), 1);
    auto *add = barButton(QStringLiteral("+"));
    add->setObjectName(QStringLiteral("laboratoiresAdd"));
    add->setToolTip(QStringLiteral("Ajouter un laboratoire"));
    add->setFlat(true);
    connect(add, &QPushButton::clicked, this, [this] { openForm(nullptr); });
    barRow->addWidget(add);
    m_logout = barButton(QStringLiteral("⎋"));
    m_logout->setObjectName(QStringLiteral("laboratoiresLogout"));
    m_logout->setToolTip(QStringLiteral("Déconnexion"));
    m_logout->setFlat(true);
    m_logout->setVisible(false);
    connect(m_logout, &QPushButton::clicked, this, &LaboratoiresPage::logout);
    barRow->addWidget(m_logout);
    v->addWidget(bar);

    auto *panel = new QVBoxLayout;
    panel->setContentsMargins(16, 12, 16, 8);
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("laboratoiresSearch"));
    m_search->setPlaceholderText(QStringLiteral("Rechercher par nom, description ou point de vente"));
    connect(m_search, &QLineEdit::textChanged, this, &LaboratoiresPage::rebuild);
    panel->addWidget(m_search);
    panel->addWidget(new QLabel(QStringLiteral("Point de vente"), this));
    m_chips = new QWidget(this);
    // Constructing the layout on the widget installs it there. rebuild casts it back to
    // QHBoxLayout, so the type here and that cast must change together.
    new QHBoxLayout(m_chips);
    m_chips->layout()->setContentsMargins(0, 0, 0, 0);
    panel->addWidget(m_chips);
    v->addLayout(panel);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *content = new QWidget;
    m_list = new QVBoxLayout(content);
    m_list->setContentsMargins(16, 0, 16, 80);
    scroll->setWidget(content);
    v->addWidget(scroll, 1);

    auto *fab = Style::button(QStringLiteral("+ Ajouter"), Style::Button::Primary, this);
    fab->setObjectName(QStringLiteral("laboratoiresFab"));
    connect(fab, &QPushButton::clicked, this, [this] { openForm(nullptr); });
    v->addWidget(fab, 0, Qt::AlignRight);

    // A box that does not open leaves the page without live updates; typing, the chips and the
    // form still trigger a rebuild.
    if (auto box = Boxes::getLaboratoires(); box.ok() && box.value().box())
        connect(box.value().box(), &Box::changed, this, &LaboratoiresPage::rebuild);
    // Waits for the event loop, since loadRole touches the button only on a page that is shown.
    // With the page as context, the call is dropped if the page is destroyed first.
    QTimer::singleShot(0, this, [this] { loadRole(); });
    rebuild();
}

// The flag is stored in any case, but the button changes only while the page is shown. A missing
// role is compared as an empty text and so keeps the button hidden.
void LaboratoiresPage::loadRole()
{
    m_kitchenAgent = CurrentSession::role().value_or(QString()) == QLatin1String("3.1");
    if (StillShown::isShown(this))
        m_logout->setVisible(m_kitchenAgent);
}

// The preferences are cleared before the page is examined, so that happens even when the page is
// no longer shown and the navigation is skipped.
void LaboratoiresPage::logout()
{
    // The id generator's preferences belong to the device, not the session.
    Preferences::instance().clearExcept(BusinessId::preferenceKeys());
    if (!StillShown::isShown(this))
        return;
    // Replaces the whole stack, leaving no earlier page to go back to.
    if (Navigator *nav = Navigator::of(this))
        nav->replaceAll(new Begin);
}

// No value and an empty id both mean no filter.
void LaboratoiresPage::setPdvFilter(const std::optional<QString> &pdvId)
{
    m_pdvFilter = pdvId;
    rebuild();
}

// Reads the box afresh on each call. A kitchen must pass the point of sale filter and the search
// text together; an unset one lets everything through.
QList<LaboratoireHelpers::LaboratoirePtr> LaboratoiresPage::shownLaboratoires() const
{
    QList<LaboratoireHelpers::LaboratoirePtr> out;
    auto box = Boxes::getLaboratoires();
    if (!box.ok())
        return out;
    // Trimmed and lowered like the texts it is compared with, so " PÂTI " finds "Pâtisserie".
    const QString query = m_search->text().trimmed().toLower();
    for (const LaboratoireHelpers::LaboratoirePtr &l : box.value().values()) {
        if (!l)
            continue;
        if (m_pdvFilter && !m_pdvFilter->isEmpty() && !l->hasPointDeVente(*m_pdvFilter))
            continue;
        // One match among name, description and point of sale names is enough. The names come last
        // because they have to be looked up in a box. A kitchen with no point of sale has "—" as
        // its names, so searching for that dash finds it.
        if (!query.isEmpty() && !l->name.value_or(QString()).toLower().contains(query)
            && !l->description.value_or(QString()).toLower().contains(query)
            && !LaboratoireHelpers::pdvNames(*l).toLower().contains(query))
            continue;
        out.append(l);
    }
    // Same order as the filter chips: case-sensitive, missing names first, equal names as the box
    // gives them.
    std::stable_sort(out.begin(), out.end(), [](const auto &a, const auto &b) {
        return QString::compare(a->name.value_or(QString()), b->name.value_or(QString()), Qt::CaseSensitive) < 0;
    });
    return out;
}

// Makes both the chips and the cards anew, so a renamed or newly active point of sale appears at
// the next call, whatever caused it.
void LaboratoiresPage::rebuild()
{
    QLayout *chips = m_chips->layout();
    // deleteLater is needed because a click on one of these chips leads here, and that button is
    // still delivering its signal. takeAt hands over the layout item, which is deleted at once;
    // the stretch has no widget.
    while (QLayoutItem *item = chips->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    auto chip = [this, chips](const QString &label, const std::optional<QString> &id) {
        // "Tous" has no id, so it is marked when the filter is unset and also when it holds an
        // empty id.
        const bool selected = m_pdvFilter == id || (!id && m_pdvFilter && m_pdvFilter->isEmpty());
        auto *button = Style::button(label, selected ? Style::Button::Outlined : Style::Button::Subtle, m_chips);
        button->setObjectName(QStringLiteral("laboratoiresPdvChip"));
        button->setProperty("pdvId", id.value_or(QString()));
        // The id is captured by value, as the click comes long after this call has returned.
        connect(button, &QPushButton::clicked, this, [this, id] { setPdvFilter(id); });
        chips->addWidget(button);
    };
    chip(QStringLiteral("Tous"), std::nullopt);
    for (const LaboratoireHelpers::PointDeVentePtr &p : LaboratoireHelpers::activePdvs())
        chip(p->name.value_or(QString()), p->pointDeVenteId.value_or(QString()));
    static_cast<QHBoxLayout *>(chips)->addStretch();

    while (QLayoutItem *item = m_list->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    const QList<LaboratoireHelpers::LaboratoirePtr> labos = shownLaboratoires();
    QWidget *content = m_list->parentWidget();
    if (labos.isEmpty()) {
        // Separates a search that found nothing from a box without kitchens; the button for adding
        // a first one appears only in the second case.
        const bool filtering = !m_search->text().trimmed().isEmpty() || (m_pdvFilter && !m_pdvFilter->isEmpty());
        auto *empty = new QLabel(QStringLiteral("⚗\n") + (filtering ? QStringLiteral("Aucun résultat") : QStringLiteral("Aucun laboratoire")), content);
        empty->setObjectName(QStringLiteral("laboratoiresEmpty"));
        empty->setAlignment(Qt::AlignCenter);
        Style::setTone(empty, Style::Tone::Secondary);
        Style::setFont(empty, 18);
        m_list->addWidget(empty);
        if (!filtering) {
            auto *add = new QPushButton(QStringLiteral("Ajouter un laboratoire"), content);
            add->setObjectName(QStringLiteral("laboratoiresEmptyAdd"));
            connect(add, &QPushButton::clicked, this, [this] { openForm(nullptr); });
            m_list->addWidget(add, 0, Qt::AlignHCenter);
        }
    }
    for (const LaboratoireHelpers::LaboratoirePtr &l : labos) {
        // The card holds the shared record itself, so it stays valid while the card exists and the
        // form edits that object without another lookup.
        auto *card = new Card(content, Style::Surface::Card, [this, l] { openForm(l); });
        card->setObjectName(QStringLiteral("laboratoireCard"));
        card->setProperty("lid", l->lid.value_or(QString()));
        auto *row = new QHBoxLayout(card);
        QLabel *icon = Style::label(QStringLiteral("⚗"), Style::Tone::Accent, 18, Style::Weight::Normal, card);
        Style::setSurface(icon, Style::Surface::Tinted);
        icon->setContentsMargins(8, 8, 8, 8);
        row->addWidget(icon);
        auto *text = new QVBoxLayout;
        auto *name = new QLabel(l->name.value_or(QString()), card);
        name->setObjectName(QStringLiteral("laboratoireName"));
        Style::setTone(name, Style::Tone::Text);
        Style::setFont(name, 0, Style::Weight::Bold);
        text->addWidget(name);
        // An absent and an empty description are both skipped, so the dereference below has a
        // value.
        if (!l->description.value_or(QString()).isEmpty()) {
            auto *description = new QLabel(*l->description, card);
            description->setWordWrap(true);
            text->addWidget(description);
        }
        // Any value other than "1" is shown as inactive.
        const bool active = l->actif == QLatin1String("1");
        auto *statusRow = new QHBoxLayout;
        statusRow->setSpacing(4);
        statusRow->addWidget(Style::label(QStringLiteral("●"), active ? Style::Tone::Income : Style::Tone::Hint, 0,
                                          Style::Weight::Normal, card),
                             0, Qt::AlignTop);
        // Joins the state and the points of sale in one label that can wrap: "Actif" is followed
        // by "⌂ Centre, Gare", or by "⌂ —" when the kitchen has none.
        QLabel *status = Style::label((active ? QStringLiteral("Actif") : QStringLiteral("Inactif")) + QStringLiteral(" \u00A0 ⌂ ")
                                          + LaboratoireHelpers::pdvNames(*l),
                                      Style::Tone::Text, 0, Style::Weight::Normal, card);
        status->setObjectName(QStringLiteral("laboratoireStatus"));
        status->setWordWrap(true);
        statusRow->addWidget(status, 1);
        text->addLayout(statusRow);
        row->addLayout(text, 1);
        row->addWidget(new QLabel(QStringLiteral("›"), card));
        m_list->addWidget(card);
    }
    // Takes up the spare height, so a few cards stay together at the top.
    m_list->addStretch();
}

// A null record opens the form in create mode, any other in edit mode.
void LaboratoiresPage::openForm(const LaboratoireHelpers::LaboratoirePtr &labo)
{
    auto *form = new LaboratoireFormPage(labo);
    BottomSheet *sheet = BottomSheet::open(this, form, true, true);
    if (!sheet)
        return;
    // The form passes its lid after a save or a delete, and even an empty text makes a valid
    // QVariant; a result without a value changes nothing here. This also refreshes the list when
    // the constructor could not connect to the box.
    connect(sheet, &ModalLayer::finished, this, [guard = QPointer<LaboratoiresPage>(this)](const QVariant &result) {
        if (guard && result.isValid() && StillShown::isShown(guard))
            guard->rebuild();
    });
}
