/*
 * Helpers for forms that pick a shop and edit a JSON record. Shop entries are read under either of
 * two key names, and the lookups turn an entry into an id and a display name. The shop sheet
 * builds its options from those lookups, filters them again as the search text changes, and passes
 * the choice to a callback once it has closed itself. On the record side, startRecord gives the
 * object a form fills in and finishRecord stamps it afterwards, so the two bracket the form's own
 * writes. resultMember then takes an object back out of the JSON text a form returned.
 */
#include "shop/pages/admin/console/admin_form_parts.h"

#include "core/dates/clock.h"
#include "core/dates/dates.h"
#include "services/notifications/admin_notification_json.h"
#include "ui/app_theme.h"
#include "ui/card.h"
#include "ui/modal_layer.h"
#include "ui/search_field.h"
#include "ui/tap_frame.h"
#include "ui/tint.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace AdminFormParts {

QString shopIdOf(const Json &shop)
{
    // A null `id` counts as absent, so {"id": null, "shopid": 7} is read through `shopid`.
    const auto it = shop.find("id");
    if (it != shop.end() && !it->is_null())
        return JsonText::textOf(shop, "id");
    return JsonText::textOf(shop, "shopid");
}

QString shopNameOf(const Json &shop)
{
    // The first key that is present and not null wins, even if its text is empty; the "Boutique"
    // fallback needs both keys to be missing or null.
    for (const char *key : {"nom", "name"}) {
        const auto it = shop.find(key);
        if (it != shop.end() && !it->is_null())
            return JsonText::textOf(shop, key);
    }
    return QStringLiteral("Boutique");
}

QString selectedShopName(const Json &shops, const std::optional<QString> &selected)
{
    if (!selected)
        return QStringLiteral("Toutes les boutiques");
    // An id carried by two entries gives the first one's name. Entries that are not objects are
    // skipped, since the lookups need keys to read.
    if (shops.is_array()) {
        for (const Json &shop : shops) {
            if (shop.is_object() && shopIdOf(shop) == *selected)
                return shopNameOf(shop);
        }
    }
    return QStringLiteral("Boutique");
}

// Returns positions in the array as given, not copies, so skipped entries leave gaps: for
// [{"nom":"Café"}, null, {"name":"Cave"}] and the query "CA" the result is {0, 2}. The query is
// not trimmed, so a trailing space has to match too.
std::vector<int> matchingShops(const Json &shops, const QString &query)
{
    std::vector<int> found;
    if (!shops.is_array())
        return found;
    const QString q = query.toLower();
    for (int i = 0; i < int(shops.size()); ++i) {
        const Json &shop = shops[std::size_t(i)];
        if (shop.is_object() && (q.isEmpty() || shopNameOf(shop).toLower().contains(q)))
            found.push_back(i);
    }
    return found;
}

bool offersAllShops(const QString &query)
{
    // The query is looked for inside the label, so "bou" keeps the option and "paris" drops it. An
    // empty query keeps it as well.
    const QString q = query.toLower();
    return q.isEmpty() || QStringLiteral("toutes les boutiques").contains(q);
}

void showValue(QLabel *label, bool chosen)
{
    Style::setTone(label, chosen ? Style::Tone::Text : Style::Tone::Hint);
    Style::setFont(label, 14, chosen ? Style::Weight::Medium : Style::Weight::Normal);
}

// The card is created without a parent, so the caller must place it in a layout or delete it.
// Adding `control` to the column makes the card its parent, and they are destroyed together.
QWidget *card(const QString &icon, const Tint &tint, const QString &label, QWidget *control,
              const QString &objectName)
{
    auto *frame = new Card;
    frame->setObjectName(objectName);
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(10);
    auto *head = new QHBoxLayout;
    auto *badge = new TintBadge(icon, tint);
    badge->setFixedSize(32, 32);
    badge->setRadius(8);
    badge->setPaleAlpha(0.15);
    Style::setFont(badge, 16);
    auto *title = Style::label(label, Style::Tone::Text, 15, Style::Weight::Bold);
    head->addWidget(badge);
    head->addWidget(title, 1);
    column->addLayout(head);
    column->addWidget(Style::divider());
    column->addWidget(control);
    return frame;
}

// The bar owns the button and the title through its layout, and is itself left for the caller to
// place. The back button is connected to nothing here; the form has to do that through `back`.
TitleBar titleBar(const QString &title, const QString &objectName)
{
    TitleBar parts;
    parts.bar = new QFrame;
    parts.bar->setObjectName(objectName);
    Style::setSurface(parts.bar, Style::Surface::Brand);
    parts.bar->setFixedHeight(58);
    auto *row = new QHBoxLayout(parts.bar);
    row->setContentsMargins(8, 6, 12, 6);
    parts.back = Style::button(QStringLiteral("←"), Style::Button::OnBrand);
    parts.back->setObjectName(QStringLiteral("backButton"));
    parts.back->setFlat(true);
    Style::setFont(parts.back, 20);
    parts.title = Style::label(title, Style::Tone::OnPrimary, 18, Style::Weight::Bold);
    parts.title->setObjectName(QStringLiteral("formTitle"));
    row->addWidget(parts.back);
    row->addWidget(parts.title, 1);
    return parts;
}

namespace {

QWidget *formShopOption(bool chosen, const QString &label, bool all, std::function<void()> onTap,
                        const QString &objectName)
{
    auto *option = new TintFrame(nullptr, std::move(onTap));
    option->setObjectName(objectName);
    option->setRadius(10);
    option->setBorder(chosen ? Tint(ColorRole::Accent) : Tint(), 1.0, 1.5);
    option->setFill(ColorRole::Accent, chosen ? 0.08 : 0.0);
    option->setBase(ColorRole::Surface);
    auto *row = new QHBoxLayout(option);
    row->setContentsMargins(10, 8, 10, 8);
    auto *icon = new TintBadge(all ? QStringLiteral("◎") : QStringLiteral("⌂"), all ? Tint(Hue::Orange) : Tint(ColorRole::Accent));
    icon->setFixedSize(34, 34);
    icon->setRadius(8);
    icon->setPaleAlpha(0.15);
    Style::setFont(icon, 17);
    auto *text = Style::label(label, chosen ? Style::Tone::Accent : Style::Tone::Text, 14, chosen ? Style::Weight::Bold : Style::Weight::Normal);
    row->addWidget(icon);
    row->addWidget(text, 1);
    if (chosen)
        row->addWidget(Style::label(QStringLiteral("✔"), Style::Tone::Accent, 16));
    return option;
}

// The content of the shop sheet. The options are rebuilt from m_shops whenever the search text
// changes, while m_selected stays as it was at opening, because a tap closes the sheet instead of
// moving the mark.
class FormShopSheet : public QWidget
{
public:
    FormShopSheet(const Json &shops, const std::optional<QString> &selected, bool withSearch,
                  std::function<void(const std::optional<QString> &)> chosen)
        : m_shops(shops), m_selected(selected), m_chosen(std::move(chosen))
    {
        setObjectName(QStringLiteral("shopSheet"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(18, 10, 18, 14);
        auto *handle = new TintFrame;
        handle->setFixedSize(40, 4);
        handle->setFill(ColorRole::Divider);
        handle->setRadius(2);
        column->addWidget(handle, 0, Qt::AlignHCenter);
        column->addWidget(Style::label(QStringLiteral("⌂  Sélectionner une boutique"), Style::Tone::Text, 17, Style::Weight::Bold));
        auto *hint = Style::label(QStringLiteral("Choisissez une boutique ou laissez \"Toutes les boutiques\""), Style::Tone::Secondary, 13);
        hint->setWordWrap(true);
        column->addWidget(hint);
        if (withSearch) {
            m_search = new SearchField(QStringLiteral("Rechercher une boutique..."));
            m_search->setObjectName(QStringLiteral("shopSearchField"));
            QObject::connect(m_search, &QLineEdit::textChanged, this, [this] { fill(); });
            column->addWidget(m_search);
        }
        column->addWidget(Style::divider());
        auto *scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        auto *list = new QWidget;
        m_list = new QVBoxLayout(list);
        m_list->setContentsMargins(0, 0, 0, 0);
        m_list->setSpacing(4);
        scroll->setWidget(list);
        column->addWidget(scroll, 1);
        fill();
    }

private:
    void choose(const std::optional<QString> &id)
    {
        // The callback is copied to a local first because closing the layer may destroy this sheet
        // and m_chosen with it. It runs after the close, so it can open something else without
        // this sheet in the way. `id` stays valid too: it refers to a temporary made by the
        // calling lambda.
        auto chosen = m_chosen;
        if (ModalLayer *layer = ModalLayer::of(this))
            layer->done();
        if (chosen)
            chosen(id);
    }

    void fill()
    {
        // Taking an item out of a layout does not delete its widget, so both are released here.
        // The trailing stretch is an item without a widget, hence the test.
        while (QLayoutItem *item = m_list->takeAt(0)) {
            if (QWidget *w = item->widget())
                w->deleteLater();
            delete item;
        }
        // Without a search field the query is empty, which keeps the whole list and the "Toutes
        // les boutiques" option.
        const QString query = m_search ? m_search->text() : QString();
        if (offersAllShops(query))
            m_list->addWidget(formShopOption(!m_selected, QStringLiteral("Toutes les boutiques"), true,
                                             [this] { choose(std::nullopt); }, QStringLiteral("shopOptionAll")));
        const std::vector<int> found = matchingShops(m_shops, query);
        // The empty notice can appear together with "Toutes les boutiques": typing "toutes" keeps
        // that option even if no shop name matches.
        if (found.empty() && m_search) {
            auto *none = Style::label(QStringLiteral("⊘  Aucune boutique trouvée"), Style::Tone::Hint);
            none->setObjectName(QStringLiteral("shopSheetEmpty"));
            none->setAlignment(Qt::AlignCenter);
            none->setContentsMargins(18, 18, 18, 18);
            m_list->addWidget(none);
        }
        for (int index : found) {
            // `index` comes from matchingShops on this same array, so it is in range and points to
            // an object.
            const Json &shop = m_shops[std::size_t(index)];
            const QString id = shopIdOf(shop);
            m_list->addWidget(formShopOption(m_selected && *m_selected == id, shopNameOf(shop), false,
                                             [this, id] { choose(id); }, QStringLiteral("shopOption_") + id));
        }
        m_list->addStretch();
    }

    // A copy, because the sheet outlives the call that opened it.
    Json m_shops;
    std::optional<QString> m_selected;
    std::function<void(const std::optional<QString> &)> m_chosen;
    // Null when the sheet was opened without search; fill() relies on that to tell the two cases
    // apart.
    QLineEdit *m_search = nullptr;
    QVBoxLayout *m_list = nullptr;
};

} // namespace

void openShopSheet(QWidget *context, const Json &shops, const std::optional<QString> &selected, bool withSearch,
                   std::function<void(const std::optional<QString> &)> chosen)
{
    auto *sheet = new FormShopSheet(shops, selected, withSearch, std::move(chosen));
    // The sheet takes at most 80 % of the window's height, 720 for a window of 900; the list
    // scrolls inside the rest. `context` must not be null.
    if (QWidget *w = context->window())
        sheet->setMaximumHeight(int(w->height() * 0.8));
    BottomSheet::open(context, sheet, true, true);
}

Json objectShops(const Json &shops)
{
    Json kept = Json::array();
    if (shops.is_array()) {
        for (const Json &shop : shops) {
            if (shop.is_object())
                kept.push_back(shop);
        }
    }
    return kept;
}

// `shopId` is tried before `shopid`, so a record carrying both follows the spelling that
// finishRecord writes.
std::optional<QString> editedShop(const Json &existing, const std::optional<QString> &preselected)
{
    if (adminNoteHas(existing, "shopId"))
        return JsonText::textOf(existing, "shopId");
    if (adminNoteHas(existing, "shopid"))
        return JsonText::textOf(existing, "shopid");
    return preselected;
}

Json startRecord(const std::optional<Json> &existing)
{
    Json record = Json::object();
    // The id is copied as JSON rather than as text, so a numeric id stays a number.
    if (existing && adminNoteHas(*existing, "id"))
        record["id"] = (*existing)["id"];
    return record;
}

void finishRecord(Json &record, const std::optional<Json> &existing, const std::optional<QString> &shopId,
                  const QString &author)
{
    // With no shop chosen the key is left out altogether instead of being written as null or
    // empty.
    if (shopId)
        record["shopId"] = JsonText::toStd(*shopId);
    record["author"] = JsonText::toStd(author);
    // One reading of the clock serves both stamps, so a new record has equal `createdAt` and
    // `updatedAt`. An edited one keeps its old creation value unchanged.
    const QString now = Clock::now().toString(Qt::ISODateWithMs);
    if (existing && adminNoteHas(*existing, "createdAt"))
        record["createdAt"] = (*existing)["createdAt"];
    else
        record["createdAt"] = JsonText::toStd(now);
    record["updatedAt"] = JsonText::toStd(now);
}

// An invalid result, text that does not parse, and a member that is not an object all give
// nothing. With the key "note", {"note":{"id":4}} gives {"id":4}, while {"note":3} gives nothing.
std::optional<Json> resultMember(const QVariant &result, const char *key)
{
    if (!result.isValid())
        return std::nullopt;
    const std::optional<Json> parsed = JsonText::parse(result.toString());
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    const auto member = parsed->find(key);
    if (member == parsed->end() || !member->is_object())
        return std::nullopt;
    return *member;
}

} // namespace AdminFormParts
