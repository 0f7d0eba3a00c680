#pragma once

#include "platform/json.h"
#include "shop/pages/admin/console/console_widgets.h"

#include <QString>
#include <functional>
#include <optional>
#include <vector>
#include <QDateTime>
#include <QVariant>

class QLabel;
class QPushButton;
class QWidget;

// Pieces the console's event and note forms share: the shop rules, the
// titled card, the gradient title bar, the shop sheet and the edited record's
// own fields.
namespace AdminFormParts {

// A shop's id: `id`, else `shopid`, as text.
QString shopIdOf(const Json &shop);
// Its name: `nom`, else `name`, else "Boutique".
QString shopNameOf(const Json &shop);
// "Toutes les boutiques" for none; "Boutique" for an id not in the list.
QString selectedShopName(const Json &shops, const std::optional<QString> &selected);
// The shops whose lower-case name holds the lower-case query, in order.
std::vector<int> matchingShops(const Json &shops, const QString &query);
// Whether "Toutes les boutiques" is offered for the query.
bool offersAllShops(const QString &query);

// A card: a header with `icon` on a square washed with `tint` and the label
// in bold, a divider, then `control`.
QWidget *card(const QString &icon, const Tint &tint, const QString &label, QWidget *control,
              const QString &objectName);

// A value of a form: the placeholder in the hint colour, a chosen value in
// the text's, heavier.
void showValue(QLabel *label, bool chosen);

struct TitleBar {
    QWidget *bar = nullptr;
    QLabel *title = nullptr;
    QPushButton *back = nullptr;
};
TitleBar titleBar(const QString &title, const QString &objectName);

// The shop sheet: "Toutes les boutiques" then the shops, with a search
// field when `withSearch`. `chosen` gets the option's id (nothing for
// every shop); closing otherwise calls nothing.
void openShopSheet(QWidget *context, const Json &shops, const std::optional<QString> &selected, bool withSearch,
                   std::function<void(const std::optional<QString> &)> chosen);

// The shops of a list that are objects, in order.
Json objectShops(const Json &shops);
// The shop of an edited record, under `shopId` or `shopid`, else the opener's.
std::optional<QString> editedShop(const Json &existing, const std::optional<QString> &preselected);

// A form's record starts with the id of the record it edits, if any.
Json startRecord(const std::optional<Json> &existing);
// ...and ends with its shop, author, creation stamp (kept from the edited
// record) and change stamp.
void finishRecord(Json &record, const std::optional<Json> &existing, const std::optional<QString> &shopId,
                  const QString &author);
// The object under `key` of the result a form handed back, if any.
std::optional<Json> resultMember(const QVariant &result, const char *key);

} // namespace AdminFormParts
