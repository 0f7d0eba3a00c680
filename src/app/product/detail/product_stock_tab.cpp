// The Stock tab of the product detail screen: the product's stock entries,
// their detail sheet and the way to add one.
#include "product/detail/product.h"

#include "common/dateur.h"
#include "core/dates/dates.h"
#include "models/organisation_records.h"
#include "models/product_record.h"
#include "models/table_records.h"
#include "platform/json.h"
#include "ui/app_theme.h"
#include "ui/platform_adaptive.h"

#include <QList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include "product/addeur/addeur.h"
#include "models/boxes.h"
#include "platform/log.h"
#include "product/detail/product_detail_widgets.h"
#include "product/detail/product_state.h"
#include "ui/modal_layer.h"
#include "ui/tap_frame.h"
#include "ui/virtual_card_grid.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

using namespace ProductDetailUi;

namespace {

// An unset text reads as empty, so the labels below need no case of their own for missing fields.
QString stockTabText(const std::optional<QString> &text) { return text.value_or(QString()); }

// An entry's date as the screens show dates, day first with its time; a
// text that does not read is shown as stored.
QString stockEntryDateText(const std::optional<QString> &stored)
{
    const Dateur dateur;
    const QString text = stockTabText(stored);
    const auto read = Dates::read(text);
    return read ? read->toString(dateur.displayDateFormat) + u' ' + read->toString(dateur.timeFormat) : text;
}

// Returns a frame without a parent, owned by whichever layout the caller adds it to. The value
// label is named after the row: "detailDate" holds "detailDateValue", so renaming a row renames
// its value too.
QWidget *stockDetailRow(const QString &glyph, ColorRole colour, const QString &labelText, const QString &value,
                        const QString &objectName)
{
    auto *frame = new QFrame;
    frame->setObjectName(objectName);
    Style::setSurface(frame, Style::Surface::Subtle);
    auto *row = new QHBoxLayout(frame);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(12);
    row->addWidget(iconBadge(glyph, colour, 36));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(label(labelText, Style::Tone::Secondary, 12));
    auto *v = label(value, Style::Tone::Text, 15, Style::Weight::Bold);
    v->setObjectName(objectName + QStringLiteral("Value"));
    texts->addWidget(v);
    // The stretch gives the texts all the width the badge leaves.
    row->addLayout(texts, 1);
    return frame;
}

} // namespace

// Reads the role and the entries as they stand now; a later change shows when the tab is built
// again.
QWidget *Product::buildStockTab()
{
    const bool desktop = isDesktop();
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("stockTab"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    // The button is left out, not greyed, for a user who may not add stock.
    if (m_state->canAddStock()) {
        auto *add = gradientButton(QStringLiteral("addStockButton"), QStringLiteral("✚  Ajouter du stock"), desktop ? 56 : 50);
        connect(add, &QPushButton::clicked, this, [this] { openAddStock(); });
        column->addWidget(add);
    }
    auto *history = card(QStringLiteral("stockHistoryCard"));
    auto *historyLayout = new QVBoxLayout(history);
    historyLayout->setContentsMargins(16, 16, 16, 16);
    historyLayout->setSpacing(12);
    historyLayout->addWidget(label(QStringLiteral("⟲  Historique des stocks"), Style::Tone::Accent, 16, Style::Weight::Bold));
    QWidget *list = buildContent(m_state->stockEntries());
    const QScreen *screen = this->screen();
    // The 800 stands in when the widget has no screen to measure.
    const int screenHeight = screen ? screen->availableGeometry().height() : 800;
    // The list scrolls inside a page that scrolls too, so it needs a height of its own. With 1000
    // pixels available it gets 600 on a desktop and 500 elsewhere.
    list->setFixedHeight(int(screenHeight * (desktop ? 0.6 : 0.5)));
    historyLayout->addWidget(list);
    column->addWidget(history);
    // Takes up the spare height, so the button and the card stay at the top of a tall page.
    column->addStretch(1);
    const int m = desktop ? 24 : 16;
    return scrollPage(QStringLiteral("stockScroll"), content, m, m, m, m);
}

QWidget *Product::buildContent(const QList<std::shared_ptr<AllStock>> &entries)
{
    if (entries.isEmpty()) {
        const int circle = isDesktop() ? 80 : 60;
        auto *empty = new QWidget;
        empty->setObjectName(QStringLiteral("stockEmpty"));
        auto *v = new QVBoxLayout(empty);
        v->addStretch(1);
        auto *icon = new TintBadge(QStringLiteral("☐"), ColorRole::HintText);
        // The glyph is set at half the circle: 40 in a circle of 80, 30 in one of 60.
        Style::setFont(icon, circle / 2);
        icon->setFixedSize(circle, circle);
        v->addWidget(icon, 0, Qt::AlignHCenter);
        v->addWidget(label(QStringLiteral("Aucun stock"), Style::Tone::Secondary, 16, Style::Weight::Bold), 0, Qt::AlignHCenter);
        v->addWidget(label(QStringLiteral("Ajoutez votre premier stock"), Style::Tone::Hint, 13), 0, Qt::AlignHCenter);
        v->addStretch(1);
        return empty;
    }
    // The rows on screen only, made as they scroll in; the list itself stays the state's.
    auto *grid = new VirtualCardGrid([this, entries](int index, QWidget *parent) { return buildTransaction(entries.value(index), parent); });
    grid->setObjectName(QStringLiteral("stockEntriesArea"));
    Style::setSurface(grid, Style::Surface::Transparent);
    // Without this the viewport could paint its own background over the card behind the list.
    grid->viewport()->setAutoFillBackground(false);
    grid->setShape(1, isDesktop() ? 16 : 12, 1.0, 50, 0);
    // The count must match the list captured by the row builder: past its end entries.value()
    // gives a null pointer, which buildTransaction() would dereference.
    grid->setCount(int(entries.size()));
    return grid;
}

// The entry must not be null. Rows are made on demand by the grid, which passes the parent.
QWidget *Product::buildTransaction(const std::shared_ptr<AllStock> &entry, QWidget *parent)
{
    // The handler keeps its own shared pointer, so the record outlives a refill of the state's
    // list while the row is shown.
    auto *row = new TapFrame([this, entry] { showStockDetails(entry); }, parent);
    row->setObjectName(QStringLiteral("stockEntryRow"));
    row->setCursor(Qt::PointingHandCursor);
    Style::setSurface(row, Style::Surface::Card);
    auto *columns = new QHBoxLayout(row);
    columns->setContentsMargins(12, 12, 12, 12);
    auto *date = label(QStringLiteral("▦ ") + stockEntryDateText(entry->date), Style::Tone::Secondary, 13);
    date->setObjectName(QStringLiteral("stockEntryDate"));
    // A label normally claims the width of its whole text; this low minimum lets a long date give
    // way on a narrow row.
    date->setMinimumWidth(20);
    auto *quant = label(QStringLiteral("▣ ") + stockTabText(entry->quant), Style::Tone::Warning, 14, Style::Weight::Bold);
    quant->setObjectName(QStringLiteral("stockEntryQuant"));
    quant->setAlignment(Qt::AlignCenter);
    auto *price = new QLabel(m_state->money()(stockTabText(entry->achat)) + QStringLiteral("f"));
    Style::setBrandGradient(price, 10);
    price->setContentsMargins(10, 4, 10, 4);
    Style::setFont(price, 0, Style::Weight::Bold);
    price->setObjectName(QStringLiteral("stockEntryPrice"));
    // The three parts have the same stretch, so dates, quantities and prices line up from one row
    // to the next where the widths allow.
    columns->addWidget(date, 1);
    columns->addWidget(quant, 1);
    // The stretch before the price pushes it to the right edge and keeps its gradient as wide as
    // the text, instead of filling the whole third.
    auto *right = new QHBoxLayout;
    right->addStretch(1);
    right->addWidget(price);
    columns->addLayout(right, 1);
    return row;
}

// The entry stores just the provider's id, so the name and phone are looked up among the users
// before the sheet is built. With no match the name stays "Non spécifié" and the phone row is left
// out.
void Product::showStockDetails(const std::shared_ptr<AllStock> &entry)
{
    QString name = QStringLiteral("Non spécifié");
    QString phone;
    const QString provider = stockTabText(entry->provider);
    if (const auto users = Boxes::getUsers(); users.ok()) {
        for (const auto &user : users.value().values()) {
            // The first user with this uid wins. A match whose name is unset replaces the default
            // with a blank.
            if (user && user->uid && *user->uid == provider) {
                name = stockTabText(user->nom);
                phone = stockTabText(user->telephone);
                break;
            }
        }
    } else {
        // A failed read is logged and the sheet still opens, with the default name.
        Log::write(QStringLiteral("Error getting provider info: ") + users.errorString());
    }
    const QString dateText = stockEntryDateText(entry->date);

    const bool desktop = PlatformAdaptive::isDesktop(this);
    auto *sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("stockDetailsSheet"));
    auto *column = new QVBoxLayout(sheet);
    const int m = desktop ? 32 : 24;
    column->setContentsMargins(m, 12, m, m);
    column->setSpacing(10);
    auto *handle = new TintFrame;
    handle->setFixedSize(40, 4);
    handle->setFill(ColorRole::HintText);
    handle->setRadius(2);
    column->addWidget(handle, 0, Qt::AlignHCenter);
    column->addWidget(label(QStringLiteral("▣  Détails du stock"), Style::Tone::Accent, 18, Style::Weight::Bold));
    column->addWidget(stockDetailRow(QStringLiteral("▦"), ColorRole::Accent, QStringLiteral("Date"), dateText,
                                     QStringLiteral("detailDate")));
    column->addWidget(stockDetailRow(QStringLiteral("▣"), ColorRole::Warning, QStringLiteral("Quantité"),
                                     stockTabText(entry->quant), QStringLiteral("detailQuant")));
    column->addWidget(stockDetailRow(QStringLiteral("₣"), ColorRole::Income, QStringLiteral("Prix d'achat"),
                                     m_state->money()(stockTabText(entry->achat)) + QStringLiteral(" XOF"),
                                     QStringLiteral("detailPrice")));
    column->addWidget(stockDetailRow(QStringLiteral("⌂"), ColorRole::Accent, QStringLiteral("Fournisseur"), name,
                                     QStringLiteral("detailProvider")));
    // Unlike the other rows, this one appears only when there is something to show.
    if (!phone.isEmpty())
        column->addWidget(stockDetailRow(QStringLiteral("☎"), ColorRole::Info, QStringLiteral("Téléphone"), phone,
                                         QStringLiteral("detailPhone")));
    auto *close = gradientButton(QStringLiteral("closeDetailsButton"), QStringLiteral("Fermer"), desktop ? 56 : 50);
    column->addWidget(close);
    BottomSheet *layer = BottomSheet::open(this, sheet, true, true);
    if (layer) {
        // The button lives inside the sheet it closes; the guard turns a click after the layer is
        // gone into nothing.
        QPointer<BottomSheet> guard = layer;
        connect(close, &QPushButton::clicked, layer, [guard] {
            if (guard)
                guard->done();
        });
    }
}

// Opens the add form for the shown product in a sheet and rebuilds the screen when it ends.
void Product::openAddStock()
{
    auto *addeur = new Addeur(*m_state->product());
    BottomSheet *layer = BottomSheet::open(this, addeur, true, true);
    // With no layer there is no finished() to wait for, so the screen stays as it is.
    if (!layer)
        return;
    QPointer<Product> self = this;
    // The result is not looked at, so the screen is rebuilt whether or not an entry was added.
    // build() makes the tab afresh, and stockEntries() then picks up a new entry through the box's
    // revision.
    connect(layer, &ModalLayer::finished, this, [self](const QVariant &) {
        if (self)
            self->build();
    });
}
