/*
 * Turns loaded JSON lists into id and name records, and shows them in two searchable bottom
 * sheets, one for cities and one for categories. Both sheets are built by pickerSheet, filled by a
 * refill step that runs filter and fillPickerList, and opened by openPickerSheet, which reports a
 * tapped row by its id. Each sheet works on a copy of the records taken when it opens, so a list
 * that changes later shows only at the next opening. The category sheet adds a panel that hands a
 * new name to its caller and stores nothing itself.
 */
#include "registration/city_pickers.h"

#include "ui/app_theme.h"
#include "ui/modal_layer.h"
#include "ui/painted.h"
#include "ui/snack_bar.h"
#include "ui/style.h"
#include "ui/tint.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

CityOne CityOne::fromJSON(const Json &object)
{
    return CityOne{JsonText::textOf(object, "id"), JsonText::textOf(object, "nom")};
}

namespace CityPickers {

QList<CityOne> recordsOf(const Json &list)
{
    QList<CityOne> out;
    if (!list.is_array())
        return out;
    // Entries that are not objects are skipped, so the result can be shorter than the list. An
    // object without an id is still kept, with an empty id.
    for (const Json &entry : list) {
        if (entry.is_object())
            out.append(CityOne::fromJSON(entry));
    }
    return out;
}

QList<CityOne> filter(const QList<CityOne> &records, const QString &search)
{
    // Only the outer spaces go, and accents still count: "da" finds "Dakar", while "thies" does
    // not find "Thiès". A search of spaces alone leaves an empty needle, which every name
    // contains, so the whole list comes back.
    const QString needle = search.trimmed().toLower();
    if (search.isEmpty())
        return records;
    QList<CityOne> out;
    for (const CityOne &record : records) {
        if (record.nom.toLower().contains(needle))
            out.append(record);
    }
    return out;
}

QString chosenName(const QList<CityOne> &records, const QString &id)
{
    // An empty id means no choice yet. Without this test it would match the first record that came
    // without an id.
    if (id.isEmpty())
        return {};
    for (const CityOne &record : records) {
        if (record.id == id)
            return record.nom.toUpper();
    }
    return {};
}

// The ids may come as numbers or as text, and both count. For 3, "12" and "x" the value goes to 3,
// then to 12, and "x" is passed over, giving 12. Starting at 0 means an empty list, or one with
// negative ids only, gives 0.
qint64 highestId(const Json &categorie)
{
    qint64 highest = 0;
    if (!categorie.is_array())
        return highest;
    for (const Json &entry : categorie) {
        if (!entry.is_object())
            continue;
        const auto id = entry.find("id");
        if (id == entry.end())
            continue;
        if (id->is_number_integer()) {
            highest = std::max(highest, id->get<qint64>());
        } else if (id->is_string()) {
            // The whole trimmed text must be a number: " 12 " counts as 12, while "12a" fails and
            // leaves `highest` as it was.
            bool ok = false;
            const qint64 value = JsonText::toQString(id->get<std::string>()).trimmed().toLongLong(&ok);
            if (ok)
                highest = std::max(highest, value);
        }
    }
    return highest;
}

namespace {

// The pieces of a sheet that the callers still need after pickerSheet returns. It holds plain
// pointers, so the lambdas can copy it freely, but the widgets belong to `content` and must not be
// used once that is gone.
struct PickerSheetParts {
    QWidget *content = nullptr;
    QVBoxLayout *column = nullptr;
    QLineEdit *search = nullptr;
    QHBoxLayout *searchRow = nullptr;
    QStackedWidget *body = nullptr;
    QListWidget *list = nullptr;
};

// The frame both sheets share: handle, header, search row, divider, and the
// list or its empty message.
PickerSheetParts pickerSheet(QWidget *context, double heightShare, const QString &name, const QString &icon,
                             const QString &title, const QString &hint, const QString &emptyTitle,
                             const QString &emptyHint)
{
    PickerSheetParts parts;
    parts.content = new QWidget;
    parts.content->setObjectName(name);
    const QWidget *window = context ? context->window() : nullptr;
    // The height is fixed once, when the sheet is built: a share of 0.8 in a window 1000 high
    // gives 800. With no context, 800 is taken as the window's height, and the same share gives
    // 640.
    parts.content->setFixedHeight(int((window ? window->height() : 800) * heightShare));
    parts.column = new QVBoxLayout(parts.content);
    parts.column->setContentsMargins(20, 10, 20, 16);
    parts.column->setSpacing(10);
    auto *handle = new TintFrame(parts.content);
    handle->setFixedSize(40, 4);
    handle->setFill(ColorRole::Border);
    handle->setRadius(2);
    parts.column->addWidget(handle, 0, Qt::AlignHCenter);
    auto *header = new QHBoxLayout;
    auto *badge = new QLabel(icon, parts.content);
    Style::setTone(badge, Style::Tone::Accent);
    Style::setFont(badge, 22);
    header->addWidget(badge);
    auto *heading = new QLabel(title, parts.content);
    heading->setObjectName(QStringLiteral("sheetTitle"));
    Style::setTone(heading, Style::Tone::Text);
    Style::setFont(heading, 18, Style::Weight::Bold);
    header->addWidget(heading, 1);
    auto *close = new QPushButton(QStringLiteral("✕"), parts.content);
    close->setObjectName(QStringLiteral("sheetCloseButton"));
    close->setFixedSize(36, 36);
    Style::setButton(close, Style::Button::Text);
    // The layer is looked up at the tap, because the content is not in one yet while it is being
    // built.
    QObject::connect(close, &QPushButton::clicked, parts.content, [content = parts.content] {
        if (ModalLayer *layer = ModalLayer::of(content))
            layer->done();
    });
    header->addWidget(close);
    parts.column->addLayout(header);
    parts.searchRow = new QHBoxLayout;
    parts.search = new QLineEdit(parts.content);
    parts.search->setPlaceholderText(hint);
    parts.search->setClearButtonEnabled(true);
    parts.search->setMinimumHeight(44);
    auto *magnifier = new QAction(QStringLiteral("🔍"), parts.search);
    Style::setGlyphIcon(magnifier);
    parts.search->addAction(magnifier, QLineEdit::LeadingPosition);
    parts.searchRow->addWidget(parts.search, 1);
    parts.column->addLayout(parts.searchRow);
    parts.column->addWidget(Style::divider(parts.content));
    parts.body = new QStackedWidget(parts.content);
    parts.list = new QListWidget(parts.body);
    // Rows of their own shape; the colours are the look's.
    parts.list->setStyleSheet(QStringLiteral("QListWidget { border: none; }"
                                             " QListWidget::item { padding: 10px; border-radius: 8px; }"));
    Style::setFont(parts.list, 15);
    // Page 0 is the list and page 1, added below, the empty message. The refill steps switch by
    // these numbers, so the order of the two addWidget calls matters.
    parts.body->addWidget(parts.list);
    auto *empty = new QWidget(parts.body);
    empty->setObjectName(QStringLiteral("emptyResult"));
    auto *emptyColumn = new QVBoxLayout(empty);
    emptyColumn->addStretch();
    auto *emptyTitleLabel = new QLabel(emptyTitle, empty);
    emptyTitleLabel->setAlignment(Qt::AlignCenter);
    Style::setTone(emptyTitleLabel, Style::Tone::Text);
    Style::setFont(emptyTitleLabel, 16, Style::Weight::Medium);
    emptyColumn->addWidget(emptyTitleLabel);
    auto *emptyHintLabel = new QLabel(emptyHint, empty);
    emptyHintLabel->setAlignment(Qt::AlignCenter);
    Style::setTone(emptyHintLabel, Style::Tone::Secondary);
    Style::setFont(emptyHintLabel, 14);
    emptyColumn->addWidget(emptyHintLabel);
    emptyColumn->addStretch();
    parts.body->addWidget(empty);
    parts.column->addWidget(parts.body, 1);
    return parts;
}

// Rebuilds the rows from scratch; clear() deletes the old items, so no item pointer may be kept
// across a refill.
void fillPickerList(QListWidget *list, const QList<CityOne> &records, const QString &chosenId, const QString &icon)
{
    list->clear();
    for (const CityOne &record : records) {
        const bool chosen = !chosenId.isEmpty() && record.id == chosenId;
        auto *item = new QListWidgetItem(icon + QStringLiteral("  ") + record.nom.toUpper() + (chosen ? QStringLiteral("  ✓") : QString()));
        // The row text carries an icon, capitals and perhaps a tick, as in "📍  DAKAR  ✓", so the
        // id is kept apart for the tap to read.
        item->setData(Qt::UserRole, record.id);
        if (chosen) {
            item->setBackground(AppTheme::withAlpha(AppTheme::color(ColorRole::Accent), 0.12));
            item->setForeground(AppTheme::color(ColorRole::Accent));
        }
        list->addItem(item);
    }
}

// A tap on a row closes the sheet and hands its id over.
void openPickerSheet(QWidget *context, const PickerSheetParts &parts, std::function<void(const QString &id)> chosen)
{
    QObject::connect(parts.list, &QListWidget::itemClicked, parts.content,
                     [content = parts.content, chosen = std::move(chosen)](QListWidgetItem *item) {
                         // The id is read first, since the item belongs to a list inside the sheet
                         // that done() closes. The sheet is dismissed before `chosen` runs, so the
                         // caller does not act beneath it.
                         const QString id = item->data(Qt::UserRole).toString();
                         if (ModalLayer *layer = ModalLayer::of(content))
                             layer->done();
                         if (chosen)
                             chosen(id);
                     });
    if (BottomSheet::open(context, parts.content, true, true))
        parts.search->setFocus();
}

} // namespace

void showVilleSearchModal(QWidget *context, const QList<CityOne> &records, const QString &chosenId,
                          std::function<void(const QString &id)> chosen)
{
    PickerSheetParts parts = pickerSheet(context, 0.8, QStringLiteral("citySheet"), QStringLiteral("🏙"),
                                         QStringLiteral("Sélectionner une ville"), QStringLiteral("Rechercher une ville..."),
                                         QStringLiteral("Aucune ville trouvée"), QStringLiteral("Essayez avec un autre terme"));
    parts.search->setObjectName(QStringLiteral("citySearchField"));
    parts.list->setObjectName(QStringLiteral("cityList"));
    // Captures copies of the records and of the chosen id, so it stays valid after this function
    // returns. It is called once by hand, as textChanged fires only on a change, and then at each
    // edit of the search.
    auto refill = [parts, records, chosenId] {
        const QList<CityOne> shown = filter(records, parts.search->text());
        fillPickerList(parts.list, shown, chosenId, QStringLiteral("📍"));
        parts.body->setCurrentIndex(shown.isEmpty() ? 1 : 0);
    };
    refill();
    QObject::connect(parts.search, &QLineEdit::textChanged, parts.content, refill);
    openPickerSheet(context, parts, std::move(chosen));
}

void showCategorySearchModal(QWidget *context, const QList<CityOne> &records, const QString &chosenId,
                             std::function<void(const QString &id)> chosen,
                             std::function<void(const QString &name)> create)
{
    PickerSheetParts parts = pickerSheet(context, 0.85, QStringLiteral("categorySheet"), QStringLiteral("◇"),
                                         QStringLiteral("Sélectionner une catégorie"),
                                         QStringLiteral("Rechercher une catégorie..."),
                                         QStringLiteral("Aucune catégorie trouvée"),
                                         QStringLiteral("Essayez avec un autre terme ou créez-en une"));
    parts.search->setObjectName(QStringLiteral("categorySearchField"));
    parts.list->setObjectName(QStringLiteral("categoryList"));
    auto *toggle = new QPushButton(QStringLiteral("+"), parts.content);
    toggle->setObjectName(QStringLiteral("newCategoryToggle"));
    toggle->setFixedSize(44, 44);
    Style::setButton(toggle, Style::Button::Primary);
    Style::setFont(toggle, 20, Style::Weight::Bold);
    parts.searchRow->addWidget(toggle);

    auto *panel = new QFrame(parts.content);
    panel->setObjectName(QStringLiteral("newCategoryPanel"));
    Style::setSurface(panel, Style::Surface::Subtle);
    auto *panelColumn = new QVBoxLayout(panel);
    auto *panelTitle = new QLabel(QStringLiteral("Nouvelle catégorie"), panel);
    Style::setTone(panelTitle, Style::Tone::Text);
    Style::setFont(panelTitle, 15, Style::Weight::Bold);
    panelColumn->addWidget(panelTitle);
    auto *nameField = new QLineEdit(panel);
    nameField->setObjectName(QStringLiteral("newCategoryNameField"));
    nameField->setPlaceholderText(QStringLiteral("Nom de la catégorie"));
    nameField->setMinimumHeight(42);
    panelColumn->addWidget(nameField);
    auto *createButton = new QPushButton(QStringLiteral("Créer"), panel);
    createButton->setObjectName(QStringLiteral("createCategoryButton"));
    createButton->setMinimumHeight(42);
    Style::setButton(createButton, Style::Button::Primary);
    panelColumn->addWidget(createButton);
    // Hidden until the toggle opens it. The column's items are handle 0, header 1, search row 2,
    // divider 3 and body 4, so the insertion below goes to 4 - 1 = 3 and pushes the divider down.
    panel->hide();
    // Between the search row and the divider.
    parts.column->insertWidget(parts.column->indexOf(parts.body) - 1, panel);

    // Shared by the lambdas below, which capture by value: each holds the same flag, so a flip in
    // the toggle is seen by refill. A plain bool would be copied and the copies would drift apart.
    auto creating = std::make_shared<bool>(false);
    auto refill = [parts, records, chosenId, creating] {
        const QList<CityOne> shown = filter(records, parts.search->text());
        fillPickerList(parts.list, shown, chosenId, QStringLiteral("🏷"));
        // While the panel is open an empty result keeps the list page, so the message that
        // suggests creating a category does not show during its creation.
        parts.body->setCurrentIndex(shown.isEmpty() && !*creating ? 1 : 0);
    };
    refill();
    QObject::connect(parts.search, &QLineEdit::textChanged, parts.content, refill);
    QObject::connect(toggle, &QPushButton::clicked, parts.content, [=] {
        *creating = !*creating;
        toggle->setText(*creating ? QStringLiteral("✕") : QStringLiteral("+"));
        panel->setVisible(*creating);
        if (*creating) {
            // The flag is already flipped, so the refill set off by clear() sees the new state.
            // Clearing an empty field sends no textChanged, and neither does closing the panel,
            // hence the direct refill below.
            parts.search->clear();
            nameField->setFocus();
        }
        refill();
    });
    QObject::connect(createButton, &QPushButton::clicked, parts.content, [=] {
        const QString name = nameField->text().trimmed();
        if (name.isEmpty()) {
            SnackBars::warning(parts.content, QStringLiteral("Veuillez saisir un nom"));
            return;
        }
        // Compares with all the records, not just the rows that match the search. "MODE" is
        // refused when "Mode" exists, and the sheet stays open for another name.
        for (const CityOne &record : records) {
            if (record.nom.toLower() == name.toLower()) {
                SnackBars::warning(parts.content, QStringLiteral("Cette catégorie existe déjà"));
                return;
            }
        }
        if (ModalLayer *layer = ModalLayer::of(parts.content))
            layer->done();
        if (create)
            create(name);
    });
    openPickerSheet(context, parts, std::move(chosen));
}

} // namespace CityPickers
