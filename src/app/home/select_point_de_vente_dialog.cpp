/*
 * Shows the points of sale as clickable rows, narrows them as the user types, and reports the
 * choice through callbacks. Typing runs filter(), which derives m_filteredList from the full
 * m_pointsDeVente, and rebuildList() then replaces the rows from that result. A click on a row
 * passes its id to m_onSelected, and "Annuler" calls m_onCancel. The dialog doesn't close itself
 * in either case: that is left to the callbacks.
 */
#include "home/select_point_de_vente_dialog.h"

#include "ui/app_theme.h"
#include "ui/pictures/home_icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// One tappable row of the list.
class PointDeVenteRow : public QPushButton
{
public:
    PointDeVenteRow(const PointDeVente &pdv, QWidget *parent)
        : QPushButton(parent)
    {
        // A record without an id gives the name "pdvRow_" with nothing after it, so rows are told
        // apart by name only when their ids are set and differ.
        setObjectName(QStringLiteral("pdvRow_%1").arg(pdv.pointDeVenteId.value_or(QString())));
        setCursor(Qt::PointingHandCursor);
        Style::setButton(this, Style::Button::Subtle);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 10, 12, 10);
        auto *lines = new QVBoxLayout;
        lines->setSpacing(2);
        const QString name = pdv.name.value_or(QString());
        // A missing or empty name falls back on the id: id "12" without a name reads "Point de
        // vente 12".
        auto *title = new QLabel(name.isEmpty() ? QStringLiteral("Point de vente ") + pdv.pointDeVenteId.value_or(QString())
                                                : name,
                                 this);
        title->setObjectName(QStringLiteral("pdvName"));
        Style::setTone(title, Style::Tone::Text);
        Style::setFont(title, 0, Style::Weight::Medium);
        // The labels cover the button, so they let mouse events through. Without this, a press on
        // the text might not count as a click on the row.
        title->setAttribute(Qt::WA_TransparentForMouseEvents);
        lines->addWidget(title);
        const QString address = pdv.address.value_or(QString()).trimmed();
        if (!address.isEmpty()) {
            auto *addr = new QLabel(this);
            addr->setObjectName(QStringLiteral("pdvAddress"));
            addr->setWordWrap(true);
            Style::setTone(addr, Style::Tone::Secondary);
            // Set before the metrics below are taken, since they measure with the label's own
            // font.
            Style::setFont(addr, 12);
            addr->setAttribute(Qt::WA_TransparentForMouseEvents);
            // At most two lines, cut with an ellipsis.
            const QFontMetrics fm(addr->font());
            // The budget is 600 pixels of text, two lines of 300. Wrapping breaks at words, so the
            // maximum height also holds the label to two lines: with a line spacing of 15 it is
            // 32.
            addr->setText(fm.elidedText(address, Qt::ElideRight, 2 * 300));
            addr->setMaximumHeight(2 * fm.lineSpacing() + 2);
            lines->addWidget(addr);
        }
        row->addLayout(lines, 1);
        QLabel *arrow = HomeIcons::label(QStringLiteral("chevron_right"), Style::Tone::Secondary, 20, this);
        arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(arrow);
        setMinimumHeight(row->sizeHint().height());
    }

    // QPushButton computes its hint from its own text and icon, both unset here. The hint of the
    // inner layout makes the row as large as its labels.
    QSize sizeHint() const override { return layout()->sizeHint(); }
};

} // namespace

// Zero takes the singular, as French does: "0 point disponible". The second arg() fills both %2
// marks, so the noun and the adjective agree.
QString SelectPointDeVenteDialog::countLine(int count)
{
    const QString plural = count >= 2 ? QStringLiteral("s") : QString();
    return QStringLiteral("%1 point%2 disponible%2").arg(count).arg(plural);
}

// Both lists start equal, so all the points show before anything is typed. Either callback may be
// empty, in which case its click does nothing.
SelectPointDeVenteDialog::SelectPointDeVenteDialog(const QList<std::shared_ptr<PointDeVente>> &pointsDeVente,
                                                   std::function<void(const QString &)> onSelected,
                                                   std::function<void()> onCancel, QWidget *parent)
    : QWidget(parent)
    , m_pointsDeVente(pointsDeVente)
    , m_filteredList(pointsDeVente)
    , m_onSelected(std::move(onSelected))
    , m_onCancel(std::move(onCancel))
{
    setObjectName(QStringLiteral("selectPointDeVenteDialog"));
    setMaximumWidth(400);
    setMinimumWidth(340);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 16);
    column->setSpacing(12);

    auto *head = new QHBoxLayout;
    head->addWidget(HomeIcons::label(QStringLiteral("store"), Style::Tone::Accent, 28, this));
    auto *titles = new QVBoxLayout;
    auto *title = new QLabel(QStringLiteral("Choisir un point de vente"), this);
    Style::setFont(title, 18, Style::Weight::Bold);
    titles->addWidget(title);
    // Counts the points given to the dialog. Searching doesn't change this line.
    auto *count = new QLabel(countLine(int(pointsDeVente.size())), this);
    count->setObjectName(QStringLiteral("pdvCountLine"));
    Style::setTone(count, Style::Tone::Secondary);
    titles->addWidget(count);
    head->addLayout(titles, 1);
    column->addLayout(head);

    auto *searchRow = new QHBoxLayout;
    searchRow->addWidget(HomeIcons::label(QStringLiteral("search"), Style::Tone::Secondary, 18, this));
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("pdvSearchField"));
    m_search->setPlaceholderText(QStringLiteral("Rechercher par nom ou adresse..."));
    searchRow->addWidget(m_search, 1);
    m_clear = new QToolButton(this);
    m_clear->setObjectName(QStringLiteral("pdvSearchClear"));
    m_clear->setText(HomeIcons::glyph(QStringLiteral("close")));
    m_clear->setAutoRaise(true);
    m_clear->hide();
    searchRow->addWidget(m_clear);
    column->addLayout(searchRow);
    // Also fires when the text is set from code, so the clear button and the rows follow the field
    // however it changes.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_clear->setVisible(!text.isEmpty());
        filter(text);
    });
    connect(m_clear, &QToolButton::clicked, this, [this] {
        m_search->clear();
        filter(QString());
    });

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("pdvList"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The rows take the width of the list: it only ever scrolls down.
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Style::setSurface(m_scroll, Style::Surface::Transparent);
    m_listHolder = new QWidget(m_scroll);
    m_rows = new QVBoxLayout(m_listHolder);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(8);
    m_scroll->setWidget(m_listHolder);
    // Has to come after setWidget(), which turns the background fill on for the widget it
    // receives. Done earlier, it would be undone and the list would no longer be transparent.
    m_listHolder->setAutoFillBackground(false);
    column->addWidget(m_scroll, 1);

    m_noResult = new QWidget(this);
    m_noResult->setObjectName(QStringLiteral("pdvNoResult"));
    auto *none = new QVBoxLayout(m_noResult);
    none->addWidget(HomeIcons::label(QStringLiteral("search_off"), Style::Tone::Hint, 36, m_noResult));
    auto *noneTitle = new QLabel(QStringLiteral("Aucun résultat"), m_noResult);
    noneTitle->setAlignment(Qt::AlignCenter);
    Style::setFont(noneTitle, 0, Style::Weight::Medium);
    none->addWidget(noneTitle);
    auto *noneHint = new QLabel(QStringLiteral("Modifiez votre recherche"), m_noResult);
    noneHint->setAlignment(Qt::AlignCenter);
    Style::setTone(noneHint, Style::Tone::Secondary);
    none->addWidget(noneHint);
    column->addWidget(m_noResult);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Annuler"), this);
    cancel->setObjectName(QStringLiteral("pdvCancel"));
    cancel->setFlat(true);
    Style::setButton(cancel, Style::Button::Text);
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (m_onCancel)
            m_onCancel();
    });
    buttons->addWidget(cancel);
    column->addLayout(buttons);
    // Comes last because it uses the row layout, the scroll area and the "Aucun résultat" block
    // built above.
    rebuildList();
}

// Matches a part of the name or of the address, without regard to case or to spaces around the
// query: " Gare " finds both "Pharmacie de la Gare" and an address holding "gare". Accents do
// count, so "marche" doesn't find "Marché". A blank query brings back the full list, and the order
// given is kept.
void SelectPointDeVenteDialog::filter(const QString &query)
{
    const QString q = query.trimmed().toLower();
    if (q.isEmpty()) {
        m_filteredList = m_pointsDeVente;
    } else {
        m_filteredList.clear();
        for (const auto &pdv : m_pointsDeVente) {
            if (pdv->name.value_or(QString()).toLower().contains(q) || pdv->address.value_or(QString()).toLower().contains(q))
                m_filteredList.append(pdv);
        }
    }
    rebuildList();
}

void SelectPointDeVenteDialog::rebuildList()
{
    // takeAt() hands over only the layout item, so the row and its item are deleted separately.
    // The closing stretch is an item without a widget. Deleting the row later lets an event it is
    // still handling finish first.
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    for (const auto &pdv : m_filteredList) {
        auto *row = new PointDeVenteRow(*pdv, m_listHolder);
        // Copied into the lambda, so the click doesn't depend on the loop variable. A record
        // without an id reports an empty string.
        const QString id = pdv->pointDeVenteId.value_or(QString());
        connect(row, &QPushButton::clicked, this, [this, id] {
            if (m_onSelected)
                m_onSelected(id);
        });
        m_rows->addWidget(row);
    }
    // Takes up the spare height, so that a few rows stay packed at the top instead of spreading
    // out.
    m_rows->addStretch(1);
    const bool empty = m_filteredList.isEmpty();
    m_scroll->setVisible(!empty);
    m_noResult->setVisible(empty);
    const int rowsHeight = m_listHolder->sizeHint().height();
    // A short list asks for just its own height and a long one stops at 360 and scrolls: rows of
    // 150 in all give 150, rows of 900 give 360.
    m_scroll->setMinimumHeight(std::min(rowsHeight, 360));
}
