#include "shop/pages/pos/pos_detail_page.h"

#include "common/app_theme.h"
#include "common/dazoz_format.h"
#include "common/line_chart.h"
#include "core/money/money.h"
#include "common/platform_adaptive.h"
#include "common/session/session.h"
#include "models/boxes.h"
#include "shop/pages/caisse/caisse_detail_page.h"
#include "shop/pages/caisse/caisse_resume_detail_page.h"
#include "services/stock/stock_service.h"
#include "services/user_update.h"
#include "shop/pages/pos/add_member_sheet.h"
#include "shop/pages/pos/pos_indexes.h"
#include "common/internet_helper.h"
#include "common/request_helpers.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "ui/modal_layer.h"
#include "ui/snack_bar.h"
#include "ui/still_shown.h"
#include "ui/navigator.h"
#include "ui/search_debounce.h"
#include "ui/virtual_card_grid.h"
#include "ui/card.h"
#include "ui/style.h"
#include "ui/tint.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>
#include <QPointer>
#include <algorithm>
#include <array>
#include <cmath>

namespace PosDetail {

double parseAmount(const QString &text)
{
    return Money::readOr0(text, QStringLiteral("[PointDeVente]"));
}

QString getUserName(const std::optional<QString> &reference, const QList<std::shared_ptr<AllUser>> &users)
{
    if (!reference || reference->isEmpty())
        return QStringLiteral("Inconnu");
    for (const auto &user : users) {
        if (!user)
            continue;
        // A user is named by his own id or token; `auteur` is whoever created him.
        if (user->uid == *reference || (user->token && *user->token == *reference)) {
            const QString nom = user->nom.value_or(QString()).trimmed();
            return nom.isEmpty() ? QStringLiteral("Utilisateur") : nom;
        }
    }
    return QStringLiteral("Utilisateur");
}

std::optional<QDateTime> readIso(const QString &text)
{
    QString t = text.trimmed();
    if (t.size() < 10 || t[4] != QLatin1Char('-') || t[7] != QLatin1Char('-'))
        return std::nullopt;
    if (t.size() > 10 && t[10] == QLatin1Char(' '))
        t[10] = QLatin1Char('T');
    QDateTime read = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!read.isValid())
        read = QDateTime::fromString(t, Qt::ISODate);
    if (!read.isValid())
        return std::nullopt;
    return read;
}

namespace {
QString posDetailText(const std::optional<QString> &text) { return text.value_or(QString()); }
} // namespace

Caisses oneCardPerCaisseSession(const Caisses &records)
{
    QStringList order;
    QHash<QString, std::shared_ptr<AllCaisse>> byCid;
    for (const auto &record : records) {
        if (!record)
            continue;
        const QString k = posDetailText(record->cid).trimmed();
        if (k.isEmpty())
            continue;
        auto it = byCid.find(k);
        if (it == byCid.end()) {
            byCid.insert(k, record);
            order << k;
        } else if (posDetailText(record->etat).trimmed() == QStringLiteral("0")) {
            *it = record;
        } else if (posDetailText((*it)->etat).trimmed() == QStringLiteral("0")) {
            continue;
        } else if (posDetailText(record->datec) > posDetailText((*it)->datec)) {
            *it = record;
        }
    }
    Caisses result;
    for (const QString &k : std::as_const(order))
        result << byCid.value(k);
    return result;
}

SessionWindow openingAndClosingTimes(const QString &cid, const Caisses &records)
{
    SessionWindow window;
    for (const auto &record : records) {
        if (!record || posDetailText(record->cid).trimmed() != cid)
            continue;
        const std::optional<QDateTime> at = readIso(posDetailText(record->datec));
        if (!at)
            continue;
        const QString etat = posDetailText(record->etat).trimmed();
        if (etat == QStringLiteral("1") && (!window.opening || *at < *window.opening))
            window.opening = at;
        else if (etat == QStringLiteral("0") && (!window.closing || *at > *window.closing))
            window.closing = at;
    }
    auto wall = [](const std::optional<QDateTime> &at) -> std::optional<PosIndexes::WallClock> {
        if (!at)
            return std::nullopt;
        const QDateTime local = at->toLocalTime();
        return PosIndexes::wallClock(local.date(), local.time());
    };
    window.openingAt = wall(window.opening);
    window.closingAt = wall(window.closing);
    return window;
}

std::pair<std::shared_ptr<AllCaisse>, std::shared_ptr<AllCaisse>> openingAndClosingRecords(const QString &cid,
                                                                                            const Caisses &records)
{
    std::shared_ptr<AllCaisse> opening, closing;
    for (const auto &record : records) {
        if (!record || posDetailText(record->cid).trimmed() != cid)
            continue;
        const QString etat = posDetailText(record->etat).trimmed();
        const QString datec = posDetailText(record->datec);
        if (etat == QStringLiteral("1") && (!opening || datec < posDetailText(opening->datec)))
            opening = record;
        else if (etat == QStringLiteral("0") && (!closing || datec > posDetailText(closing->datec)))
            closing = record;
    }
    return {opening, closing};
}

double soldeClotureFromRecord(const AllCaisse &closing)
{
    return parseAmount(posDetailText(closing.cash)) + parseAmount(posDetailText(closing.om))
           + parseAmount(posDetailText(closing.wave)) + parseAmount(posDetailText(closing.paypal))
           + parseAmount(posDetailText(closing.carte)) + parseAmount(posDetailText(closing.credit));
}

TimedSale timedSale(const AllVente &vente)
{
    return {PosIndexes::isoWallClock(posDetailText(vente.date)), parseAmount(posDetailText(vente.montant))};
}

SessionFigures sessionFigures(const AllCaisse &session, const Caisses &pointRecords, const TimedSales &pointExpenses,
                              const QHash<QString, TimedSales> &paidByAuthor)
{
    SessionFigures figures;
    figures.open = AllCaisse::isReellementOuverte(session, pointRecords);
    const QString cid = posDetailText(session.cid).trimmed();
    figures.window = openingAndClosingTimes(cid, pointRecords);
    const auto [opening, closing] = openingAndClosingRecords(cid, pointRecords);
    figures.soldeOuverture = opening ? parseAmount(posDetailText(opening->fond)) : 0;
    auto inWindow = [&figures](const TimedSale &sale) {
        if (!figures.window.opening && !figures.window.closing)
            return true;
        return sale.at && figures.window.holds(*sale.at);
    };
    for (const TimedSale &sale : paidByAuthor.value(posDetailText(session.auteur)))
        if (inWindow(sale))
            figures.ventes += sale.amount;
    for (const TimedSale &sale : pointExpenses)
        if (inWindow(sale))
            figures.depenses += sale.amount;
    if (closing)
        figures.soldeCloture = soldeClotureFromRecord(*closing);
    else if (opening)
        figures.soldeCloture = figures.soldeOuverture + figures.ventes - figures.depenses;
    return figures;
}

std::pair<std::optional<QDateTime>, std::optional<QDateTime>> dateRangeForPeriod(const std::optional<QString> &period,
                                                                                const QDateTime &now)
{
    const QDateTime midnight(now.date(), QTime(0, 0));
    if (period == QStringLiteral("today"))
        return {midnight, midnight.addDays(1)};
    if (period == QStringLiteral("week")) {
        const QDateTime start = midnight.addDays(-(now.date().dayOfWeek() - 1));
        return {start, start.addDays(7)};
    }
    if (period == QStringLiteral("month")) {
        const QDateTime start(QDate(now.date().year(), now.date().month(), 1), QTime(0, 0));
        return {start, start.addMonths(1)};
    }
    return {std::nullopt, std::nullopt};
}

bool venteMatchesSearch(const AllVente &vente, const QString &text)
{
    const QString t = text.trimmed().toLower();
    if (t.isEmpty())
        return true;
    QString montant = posDetailText(vente.montant);
    montant.remove(QLatin1Char(' '));
    return posDetailText(vente.client).toLower().contains(t) || montant.toLower().contains(t)
           || posDetailText(vente.date).toLower().contains(t) || posDetailText(vente.motif).toLower().contains(t)
           || posDetailText(vente.vid).toLower().contains(t);
}

QString userNameByClient(const std::optional<QString> &client, const QList<std::shared_ptr<AllUser>> &users)
{
    const QString value = client.value_or(QString());
    if (value.isEmpty() || value == QStringLiteral("s"))
        return QStringLiteral("—");
    for (const auto &user : users) {
        if (user && (user->uid == value || (user->token && *user->token == value))) {
            const QString nom = user->nom.value_or(QString()).trimmed();
            return nom.isEmpty() ? value : nom;
        }
    }
    return value;
}

QString modeLabel(const QString &mode)
{
    const QString m = mode.toLower();
    if (m == QStringLiteral("cash"))
        return QStringLiteral("Espèces");
    if (m == QStringLiteral("om"))
        return QStringLiteral("Orange Money");
    if (m == QStringLiteral("wave"))
        return QStringLiteral("Wave");
    if (m == QStringLiteral("carte"))
        return QStringLiteral("Carte");
    return mode;
}

namespace {

// The colour of a payment mode's chip, by its stored name; grey for another.
QColor posModeColour(const QString &mode)
{
    const QString m = mode.trimmed().toLower();
    if (m == QStringLiteral("cash"))
        return AppTheme::hue(Hue::Green, 600);
    if (m == QStringLiteral("om"))
        return AppTheme::hue(Hue::Orange, 600);
    if (m == QStringLiteral("wave"))
        return AppTheme::hue(Hue::Blue, 600);
    if (m == QStringLiteral("carte"))
        return AppTheme::hue(Hue::Purple, 600);
    return AppTheme::hue(Hue::Grey, 600);
}

bool posDetailListHolds(const Json &list, const QString &pointId)
{
    if (!list.is_array())
        return false;
    for (const Json &element : list) {
        const QString text = element.is_string() ? JsonText::toQString(element.get<std::string>())
                                                 : JsonText::toQString(element.dump());
        if (text == pointId)
            return true;
    }
    return false;
}

QStringList posDetailIdList(const std::optional<QString> &text)
{
    QStringList ids;
    if (!text || text->isEmpty())
        return ids;
    const std::optional<Json> decoded = JsonText::parse(*text);
    if (!decoded || !decoded->is_array())
        return ids;
    for (const Json &element : *decoded)
        ids << (element.is_string() ? JsonText::toQString(element.get<std::string>()) : JsonText::toQString(element.dump()));
    return ids;
}

} // namespace

bool isAuthorizedFor(const AllUser &user, const QString &pointId)
{
    if (user.pointDeVenteIds && !user.pointDeVenteIds->isEmpty()) {
        if (const std::optional<Json> ids = JsonText::parse(*user.pointDeVenteIds); ids && posDetailListHolds(*ids, pointId))
            return true;
    }
    if (user.droits && !user.droits->isEmpty()) {
        const std::optional<Json> rights = JsonText::parse(*user.droits);
        if (rights && rights->is_object() && rights->contains("pointDeVenteIds")
            && posDetailListHolds((*rights)["pointDeVenteIds"], pointId))
            return true;
    }
    return false;
}

QList<std::shared_ptr<AllUser>> authorizedUsers(const QList<std::shared_ptr<AllUser>> &users, const QString &pointId)
{
    QList<std::shared_ptr<AllUser>> result;
    if (pointId.isEmpty())
        return result;
    for (const auto &user : users)
        if (user && user->actif == QStringLiteral("1") && user->role != QStringLiteral("1") && user->role != QStringLiteral("2")
            && isAuthorizedFor(*user, pointId))
            result << user;
    return result;
}

QList<std::shared_ptr<AllUser>> sellersNotIn(const QList<std::shared_ptr<AllUser>> &users, const QString &pointId)
{
    QSet<QString> members;
    for (const auto &user : authorizedUsers(users, pointId))
        members.insert(user->uid.value_or(QString()));
    QList<std::shared_ptr<AllUser>> result;
    for (const auto &user : users)
        if (user && user->actif == QStringLiteral("1") && user->role == QStringLiteral("3")
            && !members.contains(user->uid.value_or(QString())))
            result << user;
    std::stable_sort(result.begin(), result.end(),
                     [](const auto &a, const auto &b) { return a->nom.value_or(QString()) < b->nom.value_or(QString()); });
    return result;
}

void addPointTo(AllUser &user, const QString &pointId)
{
    QStringList ids = posDetailIdList(user.pointDeVenteIds);
    if (!ids.contains(pointId))
        ids << pointId;
    Json list = Json::array();
    for (const QString &id : std::as_const(ids))
        list.push_back(JsonText::toStd(id));
    user.pointDeVenteIds = JsonText::toQString(list.dump());
    Json rights = Json::object();
    if (user.droits && !user.droits->isEmpty())
        if (const std::optional<Json> decoded = JsonText::parse(*user.droits); decoded && decoded->is_object())
            rights = *decoded;
    rights["pointDeVenteIds"] = list;
    user.droits = JsonText::toQString(rights.dump());
}

double montantVentesPourCaisses(const Caisses &shown, const Caisses &pointRecords,
                                const QHash<QString, TimedSales> &paidByAuthor)
{
    if (shown.isEmpty())
        return 0;
    QHash<QString, Caisses> recordsByCid;
    for (const auto &record : pointRecords)
        if (record)
            recordsByCid[posDetailText(record->cid).trimmed()] << record;
    // The windows of the listed sessions, grouped by their user.
    QHash<QString, QList<SessionWindow>> windows;
    for (const auto &session : shown) {
        const QString cid = posDetailText(session->cid).trimmed();
        windows[posDetailText(session->auteur)] << openingAndClosingTimes(cid, recordsByCid.value(cid));
    }
    double total = 0;
    for (auto it = windows.cbegin(); it != windows.cend(); ++it) {
        for (const TimedSale &sale : paidByAuthor.value(it.key())) {
            if (!sale.at)
                continue;
            for (const SessionWindow &window : it.value()) {
                if (window.holds(*sale.at)) {
                    total += sale.amount;
                    break;
                }
            }
        }
    }
    return total;
}

} // namespace PosDetail

namespace {

using namespace PosDetail;

QString posDetailValue(const std::optional<QString> &text) { return text.value_or(QString()); }

template <class T>
QList<std::shared_ptr<T>> posDetailAll(StoreResult<TypedBox<T>> box)
{
    return box.ok() ? box.value().values() : QList<std::shared_ptr<T>>();
}

// A filter chip: chosen, it takes the brand colour.
class PosDetailChip : public TintFrame
{
public:
    PosDetailChip(const QString &label, std::function<void()> onTap, QWidget *parent)
        : TintFrame(parent, std::move(onTap)), m_label(Style::label(label, Style::Tone::Text, 13, Style::Weight::Medium, this))
    {
        setObjectName(QStringLiteral("filterChip"));
        setProperty("chipLabel", label);
        setRadius(8);
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(10, 5, 10, 5);
        layout->addWidget(m_label);
        setSelected(false);
    }
    void setSelected(bool selected)
    {
        setProperty("selected", selected);
        setFill(selected ? Tint(ColorRole::Accent) : Tint(ColorRole::SurfaceVariant), selected ? 0.15 : 1.0);
        setBorder(selected ? Tint(ColorRole::Accent) : Tint(ColorRole::Border), 1.0, selected ? 1.5 : 1.0);
        Style::setTone(m_label, selected ? Style::Tone::Accent : Style::Tone::Text);
    }

private:
    QLabel *m_label;
};

// The filter card's two columns, one third and two thirds, split by a thin rule.
QHBoxLayout *posDetailSplit(QLayout *left, QLayout *right, QWidget *parent)
{
    auto *columns = new QHBoxLayout;
    columns->addLayout(left, 1);
    auto *rule = new TintFrame(parent);
    rule->setFixedWidth(1);
    rule->setFill(ColorRole::Divider);
    rule->setRadius(0);
    columns->addWidget(rule);
    columns->addLayout(right, 2);
    return columns;
}

QLabel *posDetailLabel(const QString &text, Style::Tone tone, int px, Style::Weight weight, QWidget *parent,
                       const QString &name = {})
{
    auto *label = Style::label(text, tone, px, weight, parent);
    if (!name.isEmpty())
        label->setObjectName(name);
    return label;
}

// A glyph and a sentence, centred; the sentence is named `name`.
EmptyState *posDetailEmpty(const QString &icon, const QString &text, QWidget *parent,
                           const QString &name = QStringLiteral("tabEmpty"))
{
    auto *box = new EmptyState(text, icon, parent);
    if (auto *message = box->findChild<QLabel *>(QStringLiteral("emptyStateMessage")))
        message->setObjectName(name);
    return box;
}

// A list tab: its widget and column, with the margins every tab has.
std::pair<QWidget *, QVBoxLayout *> posDetailTabView(const QString &name)
{
    auto *view = new QWidget;
    view->setObjectName(name);
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    return {view, layout};
}

// `count` cards in `list`, or `empty` in its place when there is none.
void posDetailShowCount(VirtualCardGrid *list, QWidget *empty, int count)
{
    empty->setVisible(count == 0);
    list->setVisible(count > 0);
    list->setCount(count);
}

// Item heights of a list whose cards come in `shapes` shapes (shapeOf(index)):
// each shape is measured once, on its first card.
void posDetailHeightsByShape(VirtualCardGrid *list, int shapes, std::function<int(int)> shapeOf,
                             VirtualCardGrid::CardFactory make)
{
    auto heights = std::make_shared<QList<int>>(shapes, 0);
    list->setItemHeights([heights, shapeOf = std::move(shapeOf), make = std::move(make), list](int index) {
        int &height = (*heights)[shapeOf(index)];
        if (height == 0)
            height = VirtualCardGrid::measuredHeight(make(index, list->viewport()));
        return height;
    });
}

// A list of records made as it scrolls, with cards of `shapes` heights
// (shapeOf of a record); show() lists other records in the same list.
template <class T>
struct PosDetailRecordList {
    VirtualCardGrid *list = nullptr;
    std::shared_ptr<QList<std::shared_ptr<T>>> shown = std::make_shared<QList<std::shared_ptr<T>>>();

    PosDetailRecordList(const QString &name, int shapes, std::function<int(const T &)> shapeOf,
                        std::function<QWidget *(const T &, QWidget *)> makeCard, QWidget *parent)
    {
        auto make = [shown = shown, makeCard](int index, QWidget *p) { return makeCard(*shown->at(index), p); };
        list = makeCardList(name, 0, 10, 0, make, parent);
        posDetailHeightsByShape(list, shapes, [shown = shown, shapeOf](int index) { return shapeOf(*shown->at(index)); }, make);
    }
    void show(const QList<std::shared_ptr<T>> &records, QWidget *empty)
    {
        *shown = records;
        posDetailShowCount(list, empty, int(shown->size()));
    }
};

// Puts `widget` in place of `*slot` in `layout` (none: at `index`).
void posDetailReplace(QBoxLayout *layout, QWidget **slot, QWidget *widget, int index)
{
    if (*slot) {
        index = layout->indexOf(*slot);
        delete *slot;
    }
    *slot = widget;
    layout->insertWidget(index, widget);
}

} // namespace

struct PosDetailPage::FilterPanel
{
    QFrame *frame = nullptr;
    QLabel *count = nullptr;
    QLabel *total = nullptr;
    QPushButton *reset = nullptr;
    QList<PosDetailChip *> left;
    QHBoxLayout *usersRow = nullptr;
    // The authors the user chips stand for, "Tous" first (none).
    QStringList authors;
    QList<PosDetailChip *> users;
    std::optional<QString> chosen;
};

struct PosDetailPage::Records
{
    QString point;
    std::optional<PosDetail::Caisses> caisses; // the point's register records
    std::optional<QList<std::shared_ptr<AllProduct>>> products;
    std::optional<QList<std::shared_ptr<AllUser>>> users;
    std::optional<QHash<QString, PosDetail::Caisses>> byCid;
    std::optional<QHash<QString, PosDetail::TimedSales>> paidByAuthor;
    std::optional<PosDetail::TimedSales> expenses;
    QHash<QString, SessionFigures> figures;
    QHash<StoreKey, QString> haystacks;
    QHash<QString, QString> userNames;
    std::optional<QHash<QString, double>> stocks;

    // One record of `box` changed (every box when none).
    void forget(Box *box, const StoreKey &key)
    {
        auto caissesBox = Boxes::getCaisses();
        auto ventesBox = Boxes::getVentes();
        auto productsBox = Boxes::getProducts();
        auto usersBox = Boxes::getUsers();
        const bool all = !box;
        if (all || (caissesBox.ok() && box == caissesBox.value().box())) {
            caisses.reset();
            byCid.reset();
            figures.clear();
        }
        if (all || (ventesBox.ok() && box == ventesBox.value().box())) {
            // The lists themselves follow the index; what is read of one sale goes with it.
            haystacks.remove(key);
            paidByAuthor.reset();
            expenses.reset();
            figures.clear();
            stocks.reset();
        }
        if (all || (productsBox.ok() && box == productsBox.value().box())) {
            products.reset();
            stocks.reset();
        }
        if (all || (usersBox.ok() && box == usersBox.value().box())) {
            users.reset();
            userNames.clear();
        }
    }
    const PosDetail::Caisses &pointCaisses()
    {
        if (!caisses)
            caisses = PosIndexes::caisses().recordsOf(point);
        return *caisses;
    }
    // The point's sales of one tab, newest first.
    const PosIndexes::DatedKeys &listed(PosIndexes::SaleList list)
    {
        return PosIndexes::SalesByPoint::instance().listed(point, list);
    }
    static std::shared_ptr<AllVente> sale(const StoreKey &key)
    {
        auto box = Boxes::getVentes();
        return box.ok() ? box.value().get(key) : nullptr;
    }
    const QList<std::shared_ptr<AllProduct>> &pointProducts()
    {
        if (!products)
            products = PosIndexes::products().recordsOf(point);
        return *products;
    }
    const QList<std::shared_ptr<AllUser>> &allUsers()
    {
        if (!users)
            users = posDetailAll(Boxes::getUsers());
        return *users;
    }
    const QString &userName(const std::optional<QString> &reference)
    {
        const QString key = posDetailValue(reference);
        auto it = userNames.find(key);
        if (it == userNames.end())
            it = userNames.insert(key, getUserName(reference, allUsers()));
        return *it;
    }
    const QHash<QString, PosDetail::Caisses> &recordsByCid()
    {
        if (!byCid) {
            byCid.emplace();
            for (const auto &c : pointCaisses())
                (*byCid)[posDetailValue(c->cid).trimmed()] << c;
        }
        return *byCid;
    }
    // The sales of a tab as the session figures read them (from the index, no record read).
    PosDetail::TimedSales timed(PosIndexes::SaleList list, QHash<QString, PosDetail::TimedSales> *byAuthor)
    {
        PosDetail::TimedSales sales;
        auto &index = PosIndexes::SalesByPoint::instance();
        for (const PosIndexes::Dated &dated : listed(list)) {
            const PosIndexes::SaleEntry *e = index.entry(dated.key);
            if (!e)
                continue;
            const PosDetail::TimedSale sale{e->isoAt(), e->amount};
            if (byAuthor)
                (*byAuthor)[e->auteur] << sale;
            else
                sales << sale;
        }
        return sales;
    }
    const QHash<QString, PosDetail::TimedSales> &paidSalesByAuthor()
    {
        if (!paidByAuthor) {
            paidByAuthor.emplace();
            timed(PosIndexes::SaleList::Ventes, &*paidByAuthor);
        }
        return *paidByAuthor;
    }
    const PosDetail::TimedSales &pointExpenses()
    {
        if (!expenses)
            expenses = timed(PosIndexes::SaleList::Depense, nullptr);
        return *expenses;
    }
    const SessionFigures &figuresOf(const AllCaisse &session)
    {
        const QString cid = posDetailValue(session.cid).trimmed();
        auto it = figures.find(cid);
        if (it == figures.end())
            it = figures.insert(cid, sessionFigures(session, recordsByCid().value(cid), pointExpenses(), paidSalesByAuthor()));
        return *it;
    }
    // What venteMatchesSearch() looks at, lower case, read once per sale.
    const QString &haystack(const StoreKey &key)
    {
        auto it = haystacks.find(key);
        if (it == haystacks.end()) {
            QString text;
            if (const auto v = sale(key)) {
                QString montant = posDetailValue(v->montant);
                montant.remove(QLatin1Char(' '));
                const QChar gap(0x1F);
                text = (posDetailValue(v->client) + gap + montant + gap + posDetailValue(v->date) + gap
                        + posDetailValue(v->motif) + gap + posDetailValue(v->vid))
                           .toLower();
            }
            it = haystacks.insert(key, text);
        }
        return *it;
    }
};

PosDetailPage::Records &PosDetailPage::records()
{
    if (!m_records) {
        m_records = std::make_unique<Records>();
        m_records->point = posDetailValue(m_point->pointDeVenteId);
    }
    return *m_records;
}

PosDetailPage::PosDetailPage(std::shared_ptr<PointDeVente> point, QWidget *parent)
    : QWidget(parent), m_point(std::move(point))
{
    setObjectName(QStringLiteral("posDetailPage"));
    Style::setSurface(this, Style::Surface::Page);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("posDetailBar"));
    Style::setSurface(bar, Style::Surface::Brand);
    auto *barLayout = new QVBoxLayout(bar);
    barLayout->setContentsMargins(8, 6, 8, 0);
    auto *top = new QHBoxLayout;
    auto *back = Style::button(QStringLiteral("←"), Style::Button::OnBrand, bar);
    back->setObjectName(QStringLiteral("backButton"));
    Style::setFont(back, 20);
    connect(back, &QPushButton::clicked, this, [this] {
        if (Navigator *nav = Navigator::of(this))
            nav->pop();
    });
    auto *title = posDetailLabel(posDetailValue(m_point->name), Style::Tone::OnPrimary, 18, Style::Weight::Bold, bar,
                                 QStringLiteral("posDetailTitle"));
    top->addWidget(back);
    top->addWidget(title, 1);
    barLayout->addLayout(top);
    m_tabs = new QTabBar(bar);
    m_tabs->setObjectName(QStringLiteral("posDetailTabs"));
    m_tabs->setExpanding(false);
    m_tabs->setDrawBase(false);
    m_tabs->setUsesScrollButtons(true);
    Style::setTabsOnBrand(m_tabs);
    for (const char *label : {"ℹ Détails", "⊞ Caisses", "≣ Ventes", "▭ Crédits", "◷ Ardoise", "↘ Dépense", "▣ Produit",
                              "✎ Service", "◍ Consommable", "⚗ Laboratoires", "☺ Équipe"})
        m_tabs->addTab(QString::fromUtf8(label));
    barLayout->addWidget(m_tabs);
    layout->addWidget(bar);

    auto *holder = new QWidget(this);
    auto *centre = new QHBoxLayout(holder);
    centre->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(holder);
    m_stack->setObjectName(QStringLiteral("posDetailBody"));
    m_stack->setMaximumWidth(1000);
    centre->addWidget(m_stack, 1);
    layout->addWidget(holder, 1);

    m_addMember = Style::button(QStringLiteral("+ Ajouter un membre"), Style::Button::Primary, this);
    m_addMember->setObjectName(QStringLiteral("addMemberButton"));
    m_addMember->hide();
    connect(m_addMember, &QPushButton::clicked, this, &PosDetailPage::showAddMemberSheet);

    // A change of the records, of a filter or of the mode: the tabs made read
    // again what they show, the current one at once, the others when shown.
    m_pending.setSingleShot(true);
    m_pending.setInterval(0);
    connect(&m_pending, &QTimer::timeout, this, [this] {
        for (View &view : m_views)
            view.stale = true;
        refresh();
    });
    connect(m_tabs, &QTabBar::currentChanged, this, [this] { refresh(); });
    connect(AppTheme::themeModeNotifier(), &ThemeModeNotifier::changed, this, [this] { m_pending.start(); });
    // The indexes follow the boxes before this screen does: a change reaches them first.
    PosIndexes::SalesByPoint::instance();
    PosIndexes::caisses();
    PosIndexes::products();
    auto listen = [this](Box *box) {
        if (box)
            m_listeners.append(connect(box, &Box::changed, this, [this, box](const StoreKey &key, const StoreValue &, bool) {
                if (m_records)
                    m_records->forget(box, key);
                m_pending.start();
            }));
    };
    if (auto b = Boxes::getCaisses(); b.ok())
        listen(b.value().box());
    if (auto b = Boxes::getVentes(); b.ok())
        listen(b.value().box());
    if (auto b = Boxes::getProducts(); b.ok())
        listen(b.value().box());
    if (auto b = Boxes::getUsers(); b.ok())
        listen(b.value().box());
    if (auto b = Boxes::getLaboratoires(); b.ok())
        listen(b.value().box());
    refresh();
}

PosDetailPage::~PosDetailPage()
{
    for (const auto &connection : std::as_const(m_listeners))
        disconnect(connection);
}

void PosDetailPage::selectTab(int index) { m_tabs->setCurrentIndex(index); }
int PosDetailPage::currentTab() const { return m_tabs->currentIndex(); }

void PosDetailPage::setCaissesStatusFilter(std::optional<bool> status)
{
    m_caissesStatusFilter = status;
    m_pending.start();
}

void PosDetailPage::setCaissesUserFilter(std::optional<QString> author)
{
    m_caissesUserFilter = std::move(author);
    m_pending.start();
}

namespace {
// The three catalogue tabs share one search text.
int posDetailSearchKey(int tab)
{
    return tab == PosDetailPage::Service || tab == PosDetailPage::Consommable ? int(PosDetailPage::Produit) : tab;
}
} // namespace

void PosDetailPage::refresh()
{
    const int tab = m_tabs->currentIndex();
    auto it = m_views.find(tab);
    if (it == m_views.end()) {
        View view;
        switch (tab) {
        case Details:
            view = buildDetailsTab();
            break;
        case Caisses:
            view = buildCaissesTab();
            break;
        case Ventes:
            view = buildVentesTab(false);
            break;
        case Credits:
            view = buildVentesListByType(false);
            break;
        case Ardoise:
            view = buildVentesListByType(true);
            break;
        case Depense:
            view = buildVentesTab(true);
            break;
        case Produit:
        case Service:
        case Consommable:
            view = buildProduitsListByType(tab);
            break;
        case Laboratoires:
            view = buildLaboratoiresTab();
            break;
        case Equipe:
            view = buildEquipeTab();
            break;
        default:
            view = buildUnavailableTab();
            break;
        }
        view.stale = true;
        m_stack->addWidget(view.widget);
        it = m_views.insert(tab, view);
    }
    if (it->search) {
        const QString text = m_searchTexts.value(posDetailSearchKey(tab));
        if (it->search->text() != text) {
            const QSignalBlocker quiet(it->search);
            it->search->setText(text);
            it->stale = true;
        }
    }
    if (it->stale && it->update) {
        it->stale = false;
        it->update();
    }
    m_stack->setCurrentWidget(it->widget);
    const bool team = tab == Equipe;
    m_addMember->setVisible(team);
    if (team) {
        m_addMember->adjustSize();
        m_addMember->move(width() - m_addMember->width() - 24, height() - m_addMember->height() - 24);
        m_addMember->raise();
    }
}

PosDetailPage::View PosDetailPage::buildUnavailableTab()
{
    auto *view = new QWidget;
    auto *l = new QVBoxLayout(view);
    auto *text = posDetailLabel(QStringLiteral("Cet onglet n'est pas encore disponible."), Style::Tone::Hint, 14,
                                Style::Weight::Normal, view, QStringLiteral("posTabUnavailable"));
    text->setContentsMargins(40, 40, 40, 40);
    l->addWidget(text, 0, Qt::AlignCenter);
    return {view, nullptr, {}, {}, false};
}

PosDetailPage::View PosDetailPage::buildDetailsTab()
{
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto *content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("posDetailsTab"));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(0);

    auto *header = new QFrame(content);
    header->setObjectName(QStringLiteral("posStatsHeader"));
    Style::setSurface(header, Style::Surface::Brand);
    Style::setCorners(header, 16);
    auto *h = new QVBoxLayout(header);
    h->setContentsMargins(16, 16, 16, 16);
    h->setSpacing(12);
    // A pale veil of white on the brand colour.
    auto veil = [](int radius, QWidget *parent) {
        auto *frame = new TintFrame(parent);
        frame->setFill(ColorRole::OnPrimary, 0.2);
        frame->setRadius(radius);
        return frame;
    };
    auto *nameRow = new QHBoxLayout;
    auto *glyph = veil(8, header);
    auto *glyphLayout = new QHBoxLayout(glyph);
    glyphLayout->setContentsMargins(10, 4, 10, 4);
    glyphLayout->addWidget(posDetailLabel(QStringLiteral("⌂"), Style::Tone::OnPrimary, 26, Style::Weight::Normal, glyph));
    nameRow->addWidget(glyph);
    auto *names = new QVBoxLayout;
    names->addWidget(posDetailLabel(posDetailValue(m_point->name), Style::Tone::OnPrimary, 20, Style::Weight::Bold, header));
    if (m_point->address && !m_point->address->isEmpty())
        names->addWidget(posDetailLabel(*m_point->address, Style::Tone::OnPrimary, 14, Style::Weight::Normal, header));
    nameRow->addLayout(names, 1);
    h->addLayout(nameRow);
    // The seven figures, each a label kept for its updates.
    auto statCard = [veil, header](const QString &label, const QString &icon) {
        auto *card = veil(10, header);
        card->setObjectName(QStringLiteral("posStatCard"));
        card->setProperty("statLabel", label);
        auto *l = new QVBoxLayout(card);
        l->setContentsMargins(10, 8, 10, 8);
        l->setSpacing(4);
        auto *row = new QHBoxLayout;
        row->addWidget(posDetailLabel(icon, Style::Tone::OnPrimary, 14, Style::Weight::Normal, card));
        row->addWidget(posDetailLabel(label, Style::Tone::OnPrimary, 11, Style::Weight::Normal, card), 1);
        l->addLayout(row);
        QLabel *value = posDetailLabel(QString(), Style::Tone::OnPrimary, 15, Style::Weight::Bold, card,
                                       QStringLiteral("posStatValue"));
        l->addWidget(value);
        return std::pair<QWidget *, QLabel *>{card, value};
    };
    struct Stat {
        const char *label, *icon;
    };
    const Stat stats[] = {{"Caisses ouvertes", "⊞"}, {"Ventes", "≣"}, {"Montant ventes", "¤"}, {"Produits", "▣"},
                          {"Crédit", "▭"},           {"Ardoise", "◷"}, {"Dépense", "↘"}};
    auto values = std::make_shared<std::array<QLabel *, 7>>();
    auto *row1 = new QHBoxLayout;
    auto *row2 = new QHBoxLayout;
    for (size_t i = 0; i < std::size(stats); ++i) {
        auto [card, value] = statCard(QString::fromUtf8(stats[i].label), QString::fromUtf8(stats[i].icon));
        (*values)[i] = value;
        (i < 4 ? row1 : row2)->addWidget(card, 1);
    }
    h->addLayout(row1);
    h->addLayout(row2);
    layout->addWidget(header);
    layout->addSpacing(24);

    auto *chartTitle = posDetailLabel(QStringLiteral("Ventes, Crédits/Ardoise et Dépenses (14 derniers jours)"), Style::Tone::Text,
                                      15, Style::Weight::Bold, content);
    layout->addWidget(chartTitle);
    layout->addSpacing(8);
    auto *chartHolder = new QWidget(content);
    auto *chartLayout = new QVBoxLayout(chartHolder);
    chartLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(chartHolder);
    auto *noDays = new QWidget(content);
    auto *noDaysLayout = new QVBoxLayout(noDays);
    noDaysLayout->setContentsMargins(0, 32, 0, 32);
    noDaysLayout->addWidget(posDetailLabel(QStringLiteral("▥"), Style::Tone::Hint, 48, Style::Weight::Normal, noDays), 0,
                            Qt::AlignCenter);
    noDaysLayout->addWidget(posDetailLabel(QStringLiteral("Aucune donnée sur les 14 derniers jours"), Style::Tone::Secondary, 14,
                                           Style::Weight::Normal, noDays, QStringLiteral("posDaysEmpty")),
                            0, Qt::AlignCenter);
    layout->addWidget(noDays);
    layout->addStretch(1);
    scroll->setWidget(content);

    // What the chart shows, to make it again only when that changed.
    struct Shown {
        QStringList days;
        QList<double> ventes, credits, depenses;
        QWidget *chart = nullptr;
    };
    auto shown = std::make_shared<Shown>();
    QPointer<QWidget> chartGuard(chartHolder), titleGuard(chartTitle), noDaysGuard(noDays);
    auto update = [this, values, shown, chartGuard, titleGuard, noDaysGuard, chartLayout] {
        if (!chartGuard || !titleGuard || !noDaysGuard)
            return;
        const PosDetail::Caisses &registers = records().pointCaisses();
        int produits = 0, actifs = 0;
        for (const auto &p : records().pointProducts()) {
            ++produits;
            actifs += p->isActive ? 1 : 0;
        }
        const QSet<QString> closed = AllCaisse::closedSessionIds(registers);
        int ouvertes = 0;
        for (const auto &c : registers)
            ouvertes += AllCaisse::isOpenGiven(*c, closed) ? 1 : 0;
        // The number and amount of each tab's sales, and the last fourteen days, oldest first,
        // from the index: no sale is read.
        using PosIndexes::SaleList;
        std::array<qsizetype, PosIndexes::saleListCount> counts{};
        std::array<double, PosIndexes::saleListCount> amounts{};
        const QDate today = QDate::currentDate();
        QStringList days;
        QList<double> ventesDay(14, 0), creditDay(14, 0), depenseDay(14, 0);
        for (int n = 13; n >= 0; --n)
            days << today.addDays(-n).toString(QStringLiteral("dd/MM"));
        auto &index = PosIndexes::SalesByPoint::instance();
        for (const SaleList list : {SaleList::Ventes, SaleList::Credits, SaleList::Ardoise, SaleList::Depense}) {
            const PosIndexes::DatedKeys &keys = records().listed(list);
            counts[size_t(list)] = qsizetype(keys.size());
            QList<double> &perDay = list == SaleList::Ventes ? ventesDay : list == SaleList::Depense ? depenseDay : creditDay;
            for (const PosIndexes::Dated &dated : keys) {
                const PosIndexes::SaleEntry *e = index.entry(dated.key);
                if (!e)
                    continue;
                amounts[size_t(list)] += e->amount;
                if (e->cancelled || e->date.isEmpty())
                    continue;
                const std::optional<PosIndexes::WallClock> &at = e->safeAt();
                if (!at)
                    continue;
                const qint64 back = PosIndexes::dayOf(*at).daysTo(today);
                if (back >= 0 && back <= 13)
                    perDay[int(13 - back)] += e->amount;
            }
        }
        const qsizetype ventes = counts[size_t(SaleList::Ventes)], credits = counts[size_t(SaleList::Credits)],
                        ardoises = counts[size_t(SaleList::Ardoise)], depenses = counts[size_t(SaleList::Depense)];
        const double montant = amounts[size_t(SaleList::Ventes)], credit = amounts[size_t(SaleList::Credits)],
                     ardoise = amounts[size_t(SaleList::Ardoise)], depense = amounts[size_t(SaleList::Depense)];
        DazozFormat format;
        const QString texts[] = {QString::number(ouvertes),
                                 QString::number(ventes),
                                 format(montant),
                                 QStringLiteral("%1 / %2").arg(actifs).arg(produits),
                                 QStringLiteral("%1 (%2)").arg(credits).arg(format(credit)),
                                 QStringLiteral("%1 (%2)").arg(ardoises).arg(format(ardoise)),
                                 QStringLiteral("%1 (%2)").arg(depenses).arg(format(depense))};
        for (size_t i = 0; i < values->size(); ++i)
            if ((*values)[i]->text() != texts[i])
                (*values)[i]->setText(texts[i]);

        bool any = false;
        for (int i = 0; i < 14; ++i)
            any = any || ventesDay[i] > 0 || creditDay[i] > 0 || depenseDay[i] > 0;
        titleGuard->setVisible(any);
        chartGuard->setVisible(any);
        noDaysGuard->setVisible(!any);
        if (!any || (shown->chart && shown->days == days && shown->ventes == ventesDay && shown->credits == creditDay
                     && shown->depenses == depenseDay))
            return;
        // The chart holds its figures: other figures, another chart in its place.
        shown->days = days;
        shown->ventes = ventesDay;
        shown->credits = creditDay;
        shown->depenses = depenseDay;
        const QColor brand = AppTheme::primaryColor();
        auto *chart = new GroupedColumnChart(days,
                                             {{QStringLiteral("Ventes"), ventesDay, brand},
                                              {QStringLiteral("Crédits + Ardoise"), creditDay, AppTheme::hue(Hue::Blue)},
                                              {QStringLiteral("Dépenses"), depenseDay, AppTheme::hue(Hue::Orange)}},
                                             300, brand, QStringLiteral(" F"), chartGuard);
        chart->setObjectName(QStringLiteral("posDaysChart"));
        posDetailReplace(chartLayout, &shown->chart, chart, 0);
    };
    return {scroll, nullptr, update, {}, true};
}

std::shared_ptr<PosDetailPage::FilterPanel> PosDetailPage::buildFilterPanel(
    const QString &name, int tab, const QString &hint, const QString &title, std::function<void()> reset,
    const QString &leftTitle, const QList<std::pair<QString, std::function<void()>>> &left, QWidget *parent,
    std::function<void()> filter, QLineEdit **search)
{
    auto panel = std::make_shared<FilterPanel>();
    auto *filters = new QFrame(parent);
    panel->frame = filters;
    filters->setObjectName(name + QStringLiteral("Filters"));
    Style::setSurface(filters, Style::Surface::Card);
    auto *f = new QVBoxLayout(filters);
    f->setContentsMargins(12, 12, 12, 12);
    f->setSpacing(10);
    *search = buildSearchField(tab, hint, filters, std::move(filter));
    f->addWidget(*search);
    auto *head = new QHBoxLayout;
    head->addWidget(posDetailLabel(title, Style::Tone::Text, 14, Style::Weight::Bold, filters));
    auto *count = TintBadge::chip(QString(), ColorRole::Primary, TintBadge::Ground::Full, filters);
    count->setObjectName(name + QStringLiteral("Count"));
    count->setRadius(9);
    panel->count = count;
    head->addWidget(panel->count);
    head->addStretch(1);
    panel->reset = Style::button(QStringLiteral("✕ Réinitialiser"), Style::Button::Text, filters);
    panel->reset->setObjectName(name + QStringLiteral("Reset"));
    panel->reset->hide();
    connect(panel->reset, &QPushButton::clicked, this, std::move(reset));
    head->addWidget(panel->reset);
    f->addLayout(head);
    panel->total = posDetailLabel(QString(), Style::Tone::Text, 14, Style::Weight::Medium, filters, name + QStringLiteral("Total"));
    Style::setSurface(panel->total, Style::Surface::Subtle);
    panel->total->setContentsMargins(8, 8, 8, 8);
    f->addWidget(panel->total);
    auto *leftColumn = new QVBoxLayout;
    leftColumn->addWidget(posDetailLabel(leftTitle, Style::Tone::Text, 14, Style::Weight::Medium, filters));
    auto *leftRow = new QHBoxLayout;
    for (const auto &[label, onTap] : left) {
        auto *chip = new PosDetailChip(label, onTap, filters);
        panel->left << chip;
        leftRow->addWidget(chip);
    }
    leftRow->addStretch(1);
    leftColumn->addLayout(leftRow);
    leftColumn->addStretch(1);
    auto *usersColumn = new QVBoxLayout;
    usersColumn->addWidget(posDetailLabel(QStringLiteral("☺ Utilisateur"), Style::Tone::Text, 14, Style::Weight::Medium, filters));
    panel->usersRow = new QHBoxLayout;
    panel->usersRow->addStretch(1);
    usersColumn->addLayout(panel->usersRow);
    f->addLayout(posDetailSplit(leftColumn, usersColumn, filters));
    return panel;
}

void PosDetailPage::showFilters(FilterPanel &panel, bool resettable, int leftChosen, const QStringList &authors,
                                const std::optional<QString> &chosen, std::function<void(std::optional<QString>)> choose)
{
    panel.reset->setVisible(resettable);
    for (int i = 0; i < panel.left.size(); ++i)
        panel.left[i]->setSelected(i == leftChosen);
    if (panel.users.isEmpty() || panel.authors != authors) {
        for (PosDetailChip *chip : std::as_const(panel.users))
            delete chip;
        panel.users.clear();
        panel.authors = authors;
        const QList<std::shared_ptr<AllUser>> &users = records().allUsers();
        QFrame *parent = panel.frame;
        auto add = [&panel, parent](const QString &label, std::function<void()> onTap) {
            auto *chip = new PosDetailChip(label, std::move(onTap), parent);
            panel.usersRow->insertWidget(panel.usersRow->count() - 1, chip);
            panel.users << chip;
        };
        add(QStringLiteral("Tous"), [choose] { choose(std::nullopt); });
        // The chip carries the display name; the reference stays inside.
        for (const QString &author : authors)
            add(getUserName(author, users), [&panel, choose, author] {
                choose(panel.chosen == author ? std::nullopt : std::optional<QString>(author));
            });
    }
    panel.chosen = chosen;
    for (int i = 0; i < panel.users.size(); ++i)
        panel.users[i]->setSelected(i == 0 ? !chosen : chosen == panel.authors.value(i - 1));
}

QWidget *PosDetailPage::buildCaisseCard(const std::shared_ptr<AllCaisse> &session, QWidget *parent)
{
    const SessionFigures figures = records().figuresOf(*session);
    const QList<std::shared_ptr<AllUser>> users = records().allUsers();
    DazozFormat format;
    auto when = [](const std::optional<QDateTime> &at) {
        return at ? at->toString(QStringLiteral("dd/MM/yyyy HH:mm")) : QStringLiteral("—");
    };
    const QString ouverture = when(figures.window.opening), cloture = when(figures.window.closing);
    QPointer<PosDetailPage> self(this);
    const AllCaisse record = *session;
    const SessionWindow window = figures.window;
    const bool open = figures.open;
    auto *card = new TintFrame(parent, [self, record, window, open, ouverture, cloture, users] {
        if (!self)
            return;
        Navigator *nav = Navigator::of(self);
        if (!nav)
            return;
        if (open)
            nav->push(new CaisseResumeDetailPage(
                window.opening, window.closing, record.auteur.value_or(QString()), ouverture, cloture,
                [users](const QString &author) { return getUserName(author, users); },
                record.cid.value_or(QString()).trimmed()));
        else
            nav->push(new CaisseDetailPage(record));
    });
    card->setObjectName(QStringLiteral("caisseCard"));
    card->setProperty("cid", posDetailValue(session->cid));
    card->setFill(ColorRole::Surface);
    card->setBorder(open ? Tint(ColorRole::Income) : Tint(ColorRole::Border), 1.0, 1.5);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(10);
    auto *head = new QHBoxLayout;
    const Tint state = open ? Tint(ColorRole::Income) : Tint(ColorRole::SecondaryText);
    auto *icon = TintBadge::chip(QStringLiteral("⊞"), state, TintBadge::Ground::Pale, card);
    icon->setContentsMargins(6, 6, 6, 6);
    Style::setFont(icon, 18);
    head->addWidget(icon);
    auto *titles = new QVBoxLayout;
    titles->addWidget(posDetailLabel(QStringLiteral("Caisse ") + posDetailValue(session->cid), Style::Tone::Text, 14,
                                     Style::Weight::Bold, card));
    titles->addWidget(posDetailLabel(records().userName(session->auteur), Style::Tone::Secondary, 14, Style::Weight::Normal, card,
                                     QStringLiteral("caisseUser")));
    head->addLayout(titles, 1);
    auto *status = TintBadge::chip(open ? QStringLiteral("Ouverte") : QStringLiteral("Fermée"),
                                 open ? Tint(ColorRole::Income) : Tint(ColorRole::Text), TintBadge::Ground::Pale, card);
    status->setObjectName(QStringLiteral("caisseStatus"));
    status->setRadius(10);
    status->setContentsMargins(10, 3, 10, 3);
    Style::setFont(status, 13, Style::Weight::Medium);
    head->addWidget(status);
    layout->addLayout(head);
    auto item = [card](const QString &label, const QString &value, const QString &icon, const QString &name) {
        auto *box = new QFrame(card);
        Style::setSurface(box, Style::Surface::Subtle);
        auto *l = new QVBoxLayout(box);
        l->setContentsMargins(10, 6, 10, 6);
        l->setSpacing(2);
        l->addWidget(posDetailLabel(icon + QStringLiteral(" ") + label, Style::Tone::Secondary, 11, Style::Weight::Normal, box));
        l->addWidget(posDetailLabel(value, Style::Tone::Text, 14, Style::Weight::Bold, box, name));
        return box;
    };
    const QList<std::array<QString, 8>> rows = {
        {QStringLiteral("Ouverture"), ouverture, QStringLiteral("◷"), QStringLiteral("caisseOuverture"),
         QStringLiteral("Clôture"), cloture, QStringLiteral("◴"), QStringLiteral("caisseCloture")},
        {QStringLiteral("Solde ouverture"), format(figures.soldeOuverture), QStringLiteral("▭"),
         QStringLiteral("caisseSoldeOuverture"), QStringLiteral("Solde clôture"),
         figures.soldeCloture ? format(*figures.soldeCloture) : QStringLiteral("—"), QStringLiteral("⌂"),
         QStringLiteral("caisseSoldeCloture")},
        {QStringLiteral("Ventes"), format(figures.ventes), QStringLiteral("≣"), QStringLiteral("caisseVentes"),
         QStringLiteral("Dépenses"), format(figures.depenses), QStringLiteral("↘"), QStringLiteral("caisseDepenses")},
    };
    for (const auto &r : rows) {
        auto *line = new QHBoxLayout;
        line->addWidget(item(r[0], r[1], r[2], r[3]), 1);
        line->addWidget(item(r[4], r[5], r[6], r[7]), 1);
        layout->addLayout(line);
    }
    return card;
}

PosDetailPage::View PosDetailPage::buildCaissesTab()
{
    auto [tab, layout] = posDetailTabView(QStringLiteral("posCaissesTab"));
    EmptyState *empty = posDetailEmpty(QStringLiteral("⊞"), QStringLiteral("Aucune caisse pour ce point de vente"), tab,
                                       QStringLiteral("posCaissesEmpty"));
    layout->addWidget(empty, 1);
    auto *content = new QWidget(tab);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    layout->addWidget(content, 1);

    // The sessions the filters keep, newest first, and those the search finds among them.
    auto filtered = std::make_shared<PosDetail::Caisses>();
    auto shown = std::make_shared<PosDetail::Caisses>();
    auto searched = [this, filtered] {
        // The search looks at the session number and the shown name, never at
        // the raw author reference (a login token).
        const QString needle = m_searchTexts.value(Caisses).trimmed().toLower();
        if (needle.isEmpty())
            return *filtered;
        PosDetail::Caisses kept;
        for (const auto &s : std::as_const(*filtered))
            if (posDetailValue(s->cid).toLower().contains(needle) || records().userName(s->auteur).toLower().contains(needle))
                kept << s;
        return kept;
    };
    auto filter = std::make_shared<std::function<void()>>();
    QLineEdit *search = nullptr;
    const std::shared_ptr<FilterPanel> panel = buildFilterPanel(
        QStringLiteral("caisses"), Caisses, QStringLiteral("Rechercher (n° caisse, utilisateur)"), QStringLiteral("⚲ Filtres"),
        [this] {
            m_caissesStatusFilter.reset();
            m_caissesUserFilter.reset();
            m_pending.start();
        },
        QStringLiteral("◐ État"),
        {{QStringLiteral("Toutes"), [this] { setCaissesStatusFilter(std::nullopt); }},
         {QStringLiteral("Ouvertes"), [this] { setCaissesStatusFilter(true); }},
         {QStringLiteral("Fermées"), [this] { setCaissesStatusFilter(false); }}},
        content, [filter] { (*filter)(); }, &search);
    panel->total->setTextFormat(Qt::RichText);
    column->addWidget(panel->frame);

    // No match: the text under the filters; else the cards, made as they scroll in.
    auto *noMatch = new QWidget(content);
    auto *noMatchLayout = new QVBoxLayout(noMatch);
    noMatchLayout->setContentsMargins(0, 0, 0, 0);
    noMatchLayout->addWidget(posDetailLabel(QStringLiteral("Aucune caisse ne correspond aux filtres"), Style::Tone::Secondary, 14,
                                            Style::Weight::Normal, noMatch, QStringLiteral("caissesNoMatch")),
                             0, Qt::AlignHCenter | Qt::AlignTop);
    noMatchLayout->addStretch(1);
    column->addWidget(noMatch, 1);
    auto *list = makeCardList(QStringLiteral("caissesList"), 0, 10, 0, [this, shown](int index, QWidget *parent) {
        return buildCaisseCard(shown->at(index), parent);
    }, content);
    column->addWidget(list, 1);

    QPointer<VirtualCardGrid> listGuard(list);
    QPointer<QWidget> noMatchGuard(noMatch);
    auto rowHeight = std::make_shared<int>(0);
    *filter = [this, shown, searched, panel, listGuard, noMatchGuard, rowHeight] {
        if (!listGuard || !noMatchGuard)
            return;
        *shown = searched();
        Records &data = records();
        const double total = montantVentesPourCaisses(*shown, data.pointCaisses(), data.paidSalesByAuthor());
        panel->count->setText(QStringLiteral("%1 caisse%2").arg(shown->size()).arg(shown->size() >= 2 ? "s" : ""));
        panel->total->setText(QStringLiteral("¤ Montant total des ventes : <b style='color:%1'>%2</b>")
                                  .arg(AppTheme::css(ColorRole::Accent), DazozFormat()(total)));
        // Every session card has the same rows: one sample gives the height of them all.
        if (*rowHeight == 0 && !shown->isEmpty()) {
            *rowHeight = VirtualCardGrid::measuredHeight(buildCaisseCard(shown->first(), listGuard->viewport()));
            listGuard->setShape(1, 10, 1.0, *rowHeight, 0);
        }
        posDetailShowCount(listGuard, noMatchGuard, int(shown->size()));
    };
    QPointer<QWidget> emptyGuard(empty), contentGuard(content);
    auto update = [this, filtered, searched, filter, panel, emptyGuard, contentGuard] {
        if (!emptyGuard || !contentGuard)
            return;
        Records &data = records();
        const PosDetail::Caisses sessions = oneCardPerCaisseSession(data.pointCaisses());
        PosDetail::Caisses kept = sessions;
        if (m_caissesStatusFilter) {
            PosDetail::Caisses open;
            for (const auto &s : std::as_const(kept))
                if (AllCaisse::isReellementOuverte(*s, data.recordsByCid().value(posDetailValue(s->cid).trimmed()))
                    == *m_caissesStatusFilter)
                    open << s;
            kept = open;
        }
        if (m_caissesUserFilter && !m_caissesUserFilter->isEmpty()) {
            PosDetail::Caisses mine;
            for (const auto &s : std::as_const(kept))
                if (s->auteur == *m_caissesUserFilter)
                    mine << s;
            kept = mine;
        }
        std::stable_sort(kept.begin(), kept.end(), [](const auto &a, const auto &b) {
            return posDetailValue(a->datec) > posDetailValue(b->datec);
        });
        *filtered = kept;
        QStringList authors;
        for (const auto &s : sessions)
            if (const QString a = posDetailValue(s->auteur); !a.isEmpty() && !authors.contains(a))
                authors << a;
        std::sort(authors.begin(), authors.end());
        const bool nothing = searched().isEmpty() && authors.isEmpty();
        emptyGuard->setVisible(nothing);
        contentGuard->setVisible(!nothing);
        if (nothing)
            return;
        showFilters(*panel, m_caissesStatusFilter || (m_caissesUserFilter && !m_caissesUserFilter->isEmpty()),
                    !m_caissesStatusFilter ? 0 : *m_caissesStatusFilter ? 1 : 2, authors, m_caissesUserFilter,
                    [this](std::optional<QString> author) { setCaissesUserFilter(std::move(author)); });
        (*filter)();
    };
    return {tab, search, update, [filter] { (*filter)(); }, true};
}

QLineEdit *PosDetailPage::buildSearchField(int tab, const QString &hint, QWidget *parent, std::function<void()> filter)
{
    auto *field = new QLineEdit(parent);
    field->setObjectName(tab == Caisses ? QStringLiteral("caissesSearch") : QStringLiteral("tabSearch"));
    field->setPlaceholderText(QStringLiteral("⚲ ") + hint);
    const int key = posDetailSearchKey(tab);
    field->setText(m_searchTexts.value(key));
    // The text is kept at once; the list is filtered again once typing pauses.
    connect(field, &QLineEdit::textChanged, this, [this, key](const QString &text) { m_searchTexts[key] = text; });
    SearchDebounce::attach(field, field, std::move(filter));
    return field;
}

void PosDetailPage::setPeriodFilter(bool depense, std::optional<QString> period)
{
    (depense ? m_depensePeriodFilter : m_ventesPeriodFilter) = std::move(period);
    m_pending.start();
}

void PosDetailPage::setUserFilter(bool depense, std::optional<QString> author)
{
    (depense ? m_depenseUserFilter : m_ventesUserFilter) = std::move(author);
    m_pending.start();
}

QWidget *PosDetailPage::buildVenteCard(const AllVente &vente, const QList<std::shared_ptr<AllUser>> &users, QWidget *parent)
{
    const bool expense = vente.type == QStringLiteral("3");
    const bool slate = vente.type == QStringLiteral("2") && posDetailValue(vente.mode).toLower().contains(QStringLiteral("ardoise"));
    const bool credit = vente.type == QStringLiteral("2") && !slate;
    const QString vid = posDetailValue(vente.vid);
    QString title, icon;
    Tint kind;
    if (expense)
        title = QStringLiteral("Dépense ") + vid, icon = QStringLiteral("↘"), kind = ColorRole::Warning;
    else if (slate)
        title = QStringLiteral("Ardoise ") + vid, icon = QStringLiteral("◷"), kind = AppTheme::hue(Hue::Purple);
    else if (credit)
        title = QStringLiteral("Crédit ") + vid, icon = QStringLiteral("▭"), kind = ColorRole::Info;
    else
        title = QStringLiteral("Vente ") + vid, icon = QStringLiteral("≣"), kind = ColorRole::Income;
    auto *card = new QFrame(parent);
    card->setObjectName(QStringLiteral("venteCard"));
    card->setProperty("vid", vid);
    Style::setSurface(card, Style::Surface::Card);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(12, 10, 12, 10);
    auto *badge = TintBadge::chip(icon, kind, TintBadge::Ground::Pale, card);
    badge->setContentsMargins(9, 6, 9, 6);
    Style::setFont(badge, 16);
    row->addWidget(badge);
    auto *texts = new QVBoxLayout;
    texts->addWidget(posDetailLabel(title, Style::Tone::Text, 14, Style::Weight::Bold, card, QStringLiteral("venteTitle")));
    const QString date = posDetailValue(vente.date);
    const std::optional<QDateTime> at = readIso(date);
    texts->addWidget(posDetailLabel(at ? at->toString(QStringLiteral("dd/MM/yyyy HH:mm")) : date, Style::Tone::Secondary, 14,
                                    Style::Weight::Normal, card));
    const QString client = posDetailValue(vente.client);
    QString third;
    if (credit || slate) {
        if (!client.isEmpty() && client != QStringLiteral("null") && client != QStringLiteral("s"))
            third = QStringLiteral("Client: ") + userNameByClient(client, users);
    } else if (expense) {
        third = posDetailValue(vente.motif);
    } else if (!client.isEmpty() && client != QStringLiteral("null") && client != QStringLiteral("s")) {
        third = QStringLiteral("Client: ") + client;
    }
    if (!third.isEmpty()) {
        auto *label = posDetailLabel(third, Style::Tone::Secondary, 14, Style::Weight::Normal, card, QStringLiteral("venteThird"));
        label->setWordWrap(true);
        label->setMaximumHeight(40);
        texts->addWidget(label);
    }
    row->addLayout(texts, 1);
    auto *right = new QVBoxLayout;
    DazozFormat format;
    const Style::Tone amountTone = expense ? Style::Tone::Warning : (credit || slate) ? Style::Tone::Accent : Style::Tone::Income;
    right->addWidget(posDetailLabel(format(parseAmount(posDetailValue(vente.montant))), amountTone, 14, Style::Weight::Bold, card,
                                    QStringLiteral("venteAmount")),
                     0, Qt::AlignRight);
    auto *mode = TintBadge::chip(modeLabel(posDetailValue(vente.mode)), posModeColour(posDetailValue(vente.mode)),
                               TintBadge::Ground::Pale, card);
    mode->setObjectName(QStringLiteral("venteMode"));
    mode->setRadius(6);
    mode->setContentsMargins(6, 1, 6, 1);
    Style::setFont(mode, 11);
    right->addWidget(mode, 0, Qt::AlignRight);
    row->addLayout(right);
    return card;
}

struct PosDetailPage::VenteList
{
    // What the list reads of each kept sale, side by side with it: its amount
    // and card shape from the index, and its search text once asked for.
    std::vector<StoreKey> keys;
    std::vector<double> amounts;
    std::vector<char> thirdLines;
    std::vector<std::optional<QString>> haystacks;
    std::vector<size_t> shown; // positions of the shown ones
    QPointer<VirtualCardGrid> list;
    QPointer<QWidget> empty;
    std::function<void()> filter;

    void show(std::vector<StoreKey> kept)
    {
        keys = std::move(kept);
        amounts.clear();
        thirdLines.clear();
        auto &index = PosIndexes::SalesByPoint::instance();
        amounts.reserve(keys.size());
        thirdLines.reserve(keys.size());
        for (const StoreKey &key : keys) {
            const PosIndexes::SaleEntry *e = index.entry(key);
            amounts.push_back(e ? e->amount : 0);
            thirdLines.push_back(e && e->thirdLine ? 1 : 0);
        }
        haystacks.assign(keys.size(), std::nullopt);
        filter();
    }
};

std::shared_ptr<PosDetailPage::VenteList> PosDetailPage::buildVenteList(int tab, QWidget *empty, QWidget *parent,
                                                                         std::function<void(qsizetype, double)> counted)
{
    auto all = std::make_shared<VenteList>();
    // A sale gone since the list was made shows as an empty card until the list follows.
    std::weak_ptr<VenteList> weak = all;
    auto makeCard = [this, weak](int index, QWidget *p) -> QWidget * {
        const auto data = weak.lock();
        const std::shared_ptr<AllVente> vente = data ? Records::sale(data->keys[data->shown[size_t(index)]]) : nullptr;
        return vente ? buildVenteCard(*vente, records().allUsers(), p) : new QFrame(p);
    };
    auto *list = makeCardList(QStringLiteral("ventesList"), 0, 8, 0, makeCard, parent);
    // Two heights: with and without the third line.
    posDetailHeightsByShape(list, 2, [weak](int index) {
        const auto data = weak.lock();
        return data ? int(data->thirdLines[data->shown[size_t(index)]]) : 0;
    }, makeCard);
    static_cast<QVBoxLayout *>(parent->layout())->addWidget(list, 1);
    all->list = list;
    all->empty = empty;
    all->filter = [this, tab, weak, counted] {
        const auto data = weak.lock();
        if (!data || !data->list || !data->empty)
            return;
        const QString needle = m_searchTexts.value(tab).trimmed().toLower();
        data->shown.clear();
        double total = 0;
        for (size_t i = 0; i < data->keys.size(); ++i) {
            if (!needle.isEmpty()) {
                std::optional<QString> &text = data->haystacks[i];
                if (!text)
                    text = records().haystack(data->keys[i]);
                if (!text->contains(needle))
                    continue;
            }
            data->shown.push_back(i);
            total += data->amounts[i];
        }
        if (counted)
            counted(qsizetype(data->shown.size()), total);
        posDetailShowCount(data->list, data->empty, int(data->shown.size()));
    };
    return all;
}

PosDetailPage::View PosDetailPage::buildVentesTab(bool depense)
{
    using PosIndexes::SaleList;
    const int tab = depense ? Depense : Ventes;
    auto [view, layout] = posDetailTabView(depense ? QStringLiteral("posDepenseTab") : QStringLiteral("posVentesTab"));
    const std::pair<QString, QString> periods[] = {{QStringLiteral("Aujourd'hui"), QStringLiteral("today")},
                                                  {QStringLiteral("Semaine"), QStringLiteral("week")},
                                                  {QStringLiteral("Mois"), QStringLiteral("month")}};
    QList<std::pair<QString, std::function<void()>>> chips{
        {QStringLiteral("Toutes"), [this, depense] { setPeriodFilter(depense, std::nullopt); }}};
    for (const auto &[label, value] : periods)
        chips.append({label, [this, depense, value] {
            const std::optional<QString> &period = depense ? m_depensePeriodFilter : m_ventesPeriodFilter;
            setPeriodFilter(depense, period == value ? std::nullopt : std::optional<QString>(value));
        }});
    auto sales = std::make_shared<std::shared_ptr<VenteList>>();
    QLineEdit *search = nullptr;
    const std::shared_ptr<FilterPanel> panel = buildFilterPanel(
        QStringLiteral("ventes"), tab,
        depense ? QStringLiteral("Rechercher (motif, montant, date…)") : QStringLiteral("Rechercher (client, montant, date, motif…)"),
        QStringLiteral("⚲ Filtres ") + (depense ? QStringLiteral("Dépenses") : QStringLiteral("Ventes")),
        [this, depense] {
            setPeriodFilter(depense, std::nullopt);
            setUserFilter(depense, std::nullopt);
        },
        QStringLiteral("▦ Période"), chips, view,
        [sales] {
            if (*sales)
                (*sales)->filter();
        },
        &search);
    layout->addWidget(panel->frame);
    EmptyState *empty = posDetailEmpty(depense ? QStringLiteral("↘") : QStringLiteral("≣"), QString(), view);
    layout->addWidget(empty, 1);
    QPointer<QLabel> countGuard(panel->count), totalGuard(panel->total);
    *sales = buildVenteList(tab, empty, view, [countGuard, totalGuard](qsizetype count, double total) {
        DazozFormat format;
        if (countGuard)
            countGuard->setText(QStringLiteral("%1 (%2)").arg(count).arg(format(total)));
        if (totalGuard)
            totalGuard->setText(QStringLiteral("Montant total : ") + format(total));
    });
    QPointer<EmptyState> emptyGuard(empty);
    auto update = [this, depense, sales, panel, emptyGuard] {
        if (!emptyGuard)
            return;
        const SaleList saleList = depense ? SaleList::Depense : SaleList::Ventes;
        const std::optional<QString> &period = depense ? m_depensePeriodFilter : m_ventesPeriodFilter;
        const std::optional<QString> &user = depense ? m_depenseUserFilter : m_ventesUserFilter;
        const auto [start, end] = dateRangeForPeriod(period, Boxes::currentMoment());
        auto wall = [](const std::optional<QDateTime> &at) -> std::optional<PosIndexes::WallClock> {
            return at ? std::optional(PosIndexes::wallClock(at->date(), at->time())) : std::nullopt;
        };
        const std::optional<PosIndexes::WallClock> from = wall(start), to = wall(end);
        // The index lists them newest first; only the author and the date are read here.
        auto &index = PosIndexes::SalesByPoint::instance();
        std::vector<StoreKey> kept;
        for (const PosIndexes::Dated &dated : records().listed(saleList)) {
            const PosIndexes::SaleEntry *e = index.entry(dated.key);
            if (!e || (user && e->auteur != *user))
                continue;
            if (from || to) {
                const std::optional<PosIndexes::WallClock> &at = e->safeAt();
                if (!at || (from && *at < *from) || (to && !(*at < *to)))
                    continue;
            }
            kept.push_back(dated.key);
        }
        const QStringList userIds = index.authors(records().point, saleList);
        const int chosenPeriod = !period                      ? 0
                                 : *period == QLatin1String("today") ? 1
                                 : *period == QLatin1String("week")  ? 2
                                 : *period == QLatin1String("month") ? 3
                                                                     : -1;
        showFilters(*panel, period || (user && !user->isEmpty()), chosenPeriod, userIds, user,
                    [this, depense](std::optional<QString> author) { setUserFilter(depense, std::move(author)); });
        emptyGuard->setMessage(!userIds.isEmpty() ? QStringLiteral("Aucun résultat pour les filtres")
                               : depense          ? QStringLiteral("Aucune dépense pour ce point de vente")
                                                  : QStringLiteral("Aucune vente pour ce point de vente"));
        (*sales)->show(std::move(kept));
    };
    return {view, search, update, [sales] { (*sales)->filter(); }, true};
}

PosDetailPage::View PosDetailPage::buildVentesListByType(bool ardoise)
{
    const int tab = ardoise ? Ardoise : Credits;
    auto [view, layout] = posDetailTabView(ardoise ? QStringLiteral("posArdoiseTab") : QStringLiteral("posCreditsTab"));
    auto sales = std::make_shared<std::shared_ptr<VenteList>>();
    QLineEdit *search = buildSearchField(tab, QStringLiteral("Rechercher (client, montant, date…)"), view, [sales] {
        if (*sales)
            (*sales)->filter();
    });
    layout->addWidget(search);
    EmptyState *empty = posDetailEmpty(ardoise ? QStringLiteral("◷") : QStringLiteral("▭"),
                                       ardoise ? QStringLiteral("Aucune ardoise pour ce point de vente")
                                               : QStringLiteral("Aucun crédit pour ce point de vente"),
                                       view);
    layout->addWidget(empty, 1);
    *sales = buildVenteList(tab, empty, view, {});
    auto update = [this, ardoise, sales] {
        std::vector<StoreKey> listed;
        for (const PosIndexes::Dated &dated :
             records().listed(ardoise ? PosIndexes::SaleList::Ardoise : PosIndexes::SaleList::Credits))
            listed.push_back(dated.key);
        (*sales)->show(std::move(listed));
    };
    return {view, search, update, [sales] { (*sales)->filter(); }, true};
}

PosDetailPage::View PosDetailPage::buildProduitsListByType(int tab)
{
    auto [view, layout] = posDetailTabView(QStringLiteral("posProduitsTab"));
    auto filter = std::make_shared<std::function<void()>>();
    QLineEdit *search = buildSearchField(tab, QStringLiteral("Rechercher un produit par nom"), view, [filter] { (*filter)(); });
    layout->addWidget(search);
    EmptyState *empty = posDetailEmpty(QStringLiteral("▣"),
                                       tab == Service       ? QStringLiteral("Aucun service pour ce point de vente")
                                       : tab == Consommable ? QStringLiteral("Aucun consommable pour ce point de vente")
                                                            : QStringLiteral("Aucun produit pour ce point de vente"),
                                       view);
    layout->addWidget(empty, 1);
    auto ofKind = std::make_shared<QList<std::shared_ptr<AllProduct>>>();
    auto listed = std::make_shared<QList<std::shared_ptr<AllProduct>>>();
    auto makeCard = [this](const std::shared_ptr<AllProduct> &p, QWidget *parent) -> QWidget * {
        Records &data = records();
        // The stock a card shows is the one the movements give, not the stored starting quantity.
        if (!data.stocks)
            data.stocks = StockService::instance().computeCurrentStocksForProducts(data.pointProducts());
        DazozFormat format;
        auto *card = new QFrame(parent);
        card->setObjectName(QStringLiteral("produitCard"));
        card->setProperty("pid", posDetailValue(p->pid));
        // An inactive one is edged.
        Style::setSurface(card, p->isActive ? Style::Surface::PlainCard : Style::Surface::Card);
        card->setMinimumHeight(150);
        auto *c = new QVBoxLayout(card);
        c->setContentsMargins(12, 12, 12, 12);
        auto *top = new QHBoxLayout;
        auto *badge = TintBadge::chip(QStringLiteral("▣"), ColorRole::Info, TintBadge::Ground::Pale, card);
        badge->setContentsMargins(9, 6, 9, 6);
        top->addWidget(badge);
        if (!p->isActive) {
            auto *inactive = TintBadge::chip(QStringLiteral("Inactif"), ColorRole::SecondaryText, TintBadge::Ground::Pale, card);
            inactive->setObjectName(QStringLiteral("produitInactif"));
            inactive->setRadius(6);
            inactive->setContentsMargins(6, 1, 6, 1);
            Style::setFont(inactive, 11);
            top->addWidget(inactive);
        }
        top->addStretch(1);
        c->addLayout(top);
        auto *name = posDetailLabel(posDetailValue(p->nom), Style::Tone::Text, 14, Style::Weight::Bold, card, QStringLiteral("produitNom"));
        name->setWordWrap(true);
        name->setMaximumHeight(40);
        c->addWidget(name);
        c->addStretch(1);
        const double stock = data.stocks->value(posDetailValue(p->pid), 0);
        auto *bottom = new QHBoxLayout;
        auto *prix = new QVBoxLayout;
        prix->addWidget(posDetailLabel(QStringLiteral("Prix"), Style::Tone::Secondary, 11, Style::Weight::Normal, card));
        prix->addWidget(posDetailLabel(format(parseAmount(posDetailValue(p->prix))), Style::Tone::Text, 14, Style::Weight::Bold, card,
                                       QStringLiteral("produitPrix")));
        auto *stk = new QVBoxLayout;
        stk->addWidget(posDetailLabel(QStringLiteral("Stock"), Style::Tone::Secondary, 11, Style::Weight::Normal, card));
        stk->addWidget(posDetailLabel(QString::number(stock, 'g', 12), stock < 1 ? Style::Tone::Expense : Style::Tone::Income, 14,
                                      Style::Weight::Bold, card, QStringLiteral("produitStock")));
        bottom->addLayout(prix, 1);
        bottom->addLayout(stk, 1);
        c->addLayout(bottom);
        return card;
    };
    auto *grid = new VirtualCardGrid([listed, makeCard](int index, QWidget *parent) { return makeCard(listed->at(index), parent); },
                                     view);
    grid->setObjectName(QStringLiteral("produitsGrid"));
    grid->setFrameShape(QFrame::NoFrame);
    grid->viewport()->setAutoFillBackground(false);
    layout->addWidget(grid, 1);
    QPointer<VirtualCardGrid> gridGuard(grid);
    QPointer<QWidget> emptyGuard(empty);
    const int columns = PlatformAdaptive::isDesktop(this) ? 3 : 2;
    auto rowHeight = std::make_shared<int>(0);
    *filter = [this, ofKind, listed, makeCard, gridGuard, emptyGuard, columns, rowHeight] {
        if (!gridGuard || !emptyGuard)
            return;
        const QString needle = m_searchTexts.value(Produit).trimmed().toLower();
        listed->clear();
        for (const auto &p : std::as_const(*ofKind))
            if (needle.isEmpty() || posDetailValue(p->nom).toLower().contains(needle))
                *listed << p;
        // Cards are at least 150 high; one sample gives the height of a row.
        if (*rowHeight == 0 && !listed->isEmpty()) {
            *rowHeight = std::max(150, VirtualCardGrid::measuredHeight(makeCard(listed->first(), gridGuard->viewport())));
            gridGuard->setShape(columns, 16, 1.0, *rowHeight, 0);
        }
        posDetailShowCount(gridGuard, emptyGuard, int(listed->size()));
    };
    auto update = [this, tab, ofKind, filter] {
        auto kindOf = [](const AllProduct &p) {
            const QString tpd = posDetailValue(p.tpd);
            return tpd == QStringLiteral("Service") ? Service : tpd == QStringLiteral("Consommable") ? Consommable : Produit;
        };
        ofKind->clear();
        for (const auto &p : records().pointProducts())
            if (kindOf(*p) == tab)
                *ofKind << p;
        std::stable_sort(ofKind->begin(), ofKind->end(),
                         [](const auto &a, const auto &b) { return posDetailValue(a->nom) < posDetailValue(b->nom); });
        (*filter)();
    };
    return {view, search, update, [filter] { (*filter)(); }, true};
}

PosDetailPage::View PosDetailPage::buildLaboratoiresTab()
{
    auto [view, layout] = posDetailTabView(QStringLiteral("posLaboratoiresTab"));
    auto update = std::make_shared<std::function<void()>>();
    QLineEdit *search = buildSearchField(Laboratoires, QStringLiteral("Rechercher un laboratoire par nom ou description"), view,
                                         [update] { (*update)(); });
    layout->addWidget(search);
    EmptyState *empty = posDetailEmpty(QStringLiteral("⚗"), QStringLiteral("Aucun laboratoire pour ce point de vente"), view);
    layout->addWidget(empty, 1);
    auto makeCard = [](const Laboratoire &lab, QWidget *parent) -> QWidget * {
        const bool active = lab.actif == QStringLiteral("1");
        auto *card = new QFrame(parent);
        card->setObjectName(QStringLiteral("laboratoireCard"));
        // An inactive one is edged.
        Style::setSurface(card, active ? Style::Surface::PlainCard : Style::Surface::Card);
        auto *row = new QHBoxLayout(card);
        row->setContentsMargins(12, 10, 12, 10);
        auto *badge = TintBadge::chip(QStringLiteral("⚗"), ColorRole::Accent, TintBadge::Ground::Pale, card);
        badge->setContentsMargins(9, 6, 9, 6);
        Style::setFont(badge, 16);
        row->addWidget(badge);
        auto *texts = new QVBoxLayout;
        texts->addWidget(posDetailLabel(posDetailValue(lab.name), Style::Tone::Text, 14, Style::Weight::Bold, card,
                                        QStringLiteral("laboratoireNom")));
        if (lab.description && !lab.description->isEmpty()) {
            auto *d = posDetailLabel(*lab.description, Style::Tone::Secondary, 14, Style::Weight::Normal, card);
            d->setWordWrap(true);
            d->setMaximumHeight(40);
            texts->addWidget(d);
        }
        auto *state = new QHBoxLayout;
        state->setSpacing(4);
        auto *dot = new TintBadge(QStringLiteral("●"), active ? Tint(ColorRole::Income) : Tint(ColorRole::HintText),
                                  TintBadge::Ground::None, card);
        Style::setFont(dot, 11);
        state->addWidget(dot);
        state->addWidget(posDetailLabel(active ? QStringLiteral("Actif") : QStringLiteral("Inactif"), Style::Tone::Text, 11,
                                        Style::Weight::Normal, card));
        state->addStretch(1);
        texts->addLayout(state);
        row->addLayout(texts, 1);
        return card;
    };
    // Two heights: with and without a description.
    auto labs = std::make_shared<PosDetailRecordList<Laboratoire>>(
        QStringLiteral("laboratoiresList"), 2,
        [](const Laboratoire &lab) { return lab.description && !lab.description->isEmpty() ? 1 : 0; }, makeCard, view);
    layout->addWidget(labs->list, 1);
    QPointer<QWidget> emptyGuard(empty);
    *update = [this, labs, emptyGuard] {
        if (!emptyGuard)
            return;
        const QString id = posDetailValue(m_point->pointDeVenteId);
        const QString needle = m_searchTexts.value(Laboratoires).trimmed().toLower();
        QList<std::shared_ptr<Laboratoire>> listed;
        for (const auto &l : posDetailAll(Boxes::getLaboratoires()))
            if (l && l->hasPointDeVente(id)
                && (needle.isEmpty() || posDetailValue(l->name).toLower().contains(needle)
                    || posDetailValue(l->description).toLower().contains(needle)))
                listed << l;
        std::stable_sort(listed.begin(), listed.end(),
                         [](const auto &a, const auto &b) { return posDetailValue(a->name) < posDetailValue(b->name); });
        labs->show(listed, emptyGuard);
    };
    return {view, search, [update] { (*update)(); }, [update] { (*update)(); }, true};
}

PosDetailPage::View PosDetailPage::buildEquipeTab()
{
    auto [view, layout] = posDetailTabView(QStringLiteral("posEquipeTab"));
    auto update = std::make_shared<std::function<void()>>();
    QLineEdit *search = buildSearchField(Equipe, QStringLiteral("Rechercher par nom, email ou téléphone"), view,
                                         [update] { (*update)(); });
    layout->addWidget(search);
    EmptyState *empty = posDetailEmpty(QStringLiteral("☺"), QStringLiteral("Aucun membre d'équipe autorisé"), view);
    auto *hint = posDetailLabel(QStringLiteral("Les membres de l'équipe doivent avoir ce point de vente dans leurs droits"),
                                Style::Tone::Hint, 14, Style::Weight::Normal, empty);
    hint->setAlignment(Qt::AlignCenter);
    static_cast<QVBoxLayout *>(empty->layout())->insertWidget(3, hint, 0, Qt::AlignCenter);
    layout->addWidget(empty, 1);
    const bool salon = AppTheme::isSalon();
    auto makeCard = [salon](const AllUser &member, QWidget *parent) -> QWidget * {
        const AllUser *user = &member;
        const QString role = posDetailValue(user->role);
        QString label = QStringLiteral("Membre"), icon = QStringLiteral("☺");
        Tint colour = ColorRole::SecondaryText;
        if (role == QStringLiteral("3")) {
            label = salon ? QStringLiteral("Coiffeur(se)") : QStringLiteral("Vendeur");
            colour = ColorRole::Accent;
        } else if (role == QStringLiteral("4")) {
            label = QStringLiteral("Gérant"), icon = QStringLiteral("★"), colour = AppTheme::hue(Hue::Purple, 700);
        }
        auto *card = new QFrame(parent);
        card->setObjectName(QStringLiteral("memberCard"));
        card->setProperty("uid", posDetailValue(user->uid));
        Style::setSurface(card, Style::Surface::Card);
        auto *row = new QHBoxLayout(card);
        row->setContentsMargins(12, 10, 12, 10);
        // The initial stands for the picture: nothing is fetched from an address found in the data.
        const QString nom = posDetailValue(user->nom);
        auto *initial = TintBadge::chip(nom.isEmpty() ? QStringLiteral("?") : nom.left(1).toUpper(), colour, TintBadge::Ground::Pale, card);
        initial->setObjectName(QStringLiteral("memberInitial"));
        initial->setRadius(22);
        initial->setContentsMargins(0, 0, 0, 0);
        Style::setFont(initial, 18, Style::Weight::Bold);
        initial->setFixedSize(44, 44);
        initial->setAlignment(Qt::AlignCenter);
        row->addWidget(initial);
        auto *texts = new QVBoxLayout;
        texts->addWidget(posDetailLabel(nom, Style::Tone::Text, 14, Style::Weight::Bold, card, QStringLiteral("memberName")));
        auto *roleLabel = new TintBadge(icon + QStringLiteral(" ") + label, colour, TintBadge::Ground::None, card);
        roleLabel->setObjectName(QStringLiteral("memberRole"));
        roleLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        Style::setFont(roleLabel, 14);
        texts->addWidget(roleLabel);
        for (const auto &[text, glyph] : {std::pair{posDetailValue(user->telephone), QStringLiteral("✆ ")},
                                          std::pair{posDetailValue(user->email), QStringLiteral("✉ ")}})
            if (!text.isEmpty() && text != QStringLiteral("null"))
                texts->addWidget(posDetailLabel(glyph + text, Style::Tone::Secondary, 14, Style::Weight::Normal, card));
        row->addLayout(texts, 1);
        auto *active = TintBadge::chip(QStringLiteral("● Actif"), ColorRole::Income, TintBadge::Ground::Pale, card);
        active->setRadius(10);
        active->setContentsMargins(10, 3, 10, 3);
        row->addWidget(active);
        return card;
    };
    // The height of a card follows its contact lines: none, one or two.
    auto members = std::make_shared<PosDetailRecordList<AllUser>>(QStringLiteral("membersList"), 3, [](const AllUser &user) {
        int lines = 0;
        for (const QString &text : {posDetailValue(user.telephone), posDetailValue(user.email)})
            lines += !text.isEmpty() && text != QStringLiteral("null") ? 1 : 0;
        return lines;
    }, makeCard, view);
    layout->addWidget(members->list, 1);
    // Room under the last card for the floating "add" button.
    layout->addSpacing(64);
    QPointer<QWidget> emptyGuard(empty);
    *update = [this, members, emptyGuard] {
        if (!emptyGuard)
            return;
        const QString id = posDetailValue(m_point->pointDeVenteId);
        QList<std::shared_ptr<AllUser>> shown = authorizedUsers(posDetailAll(Boxes::getUsers()), id);
        std::stable_sort(shown.begin(), shown.end(),
                         [](const auto &a, const auto &b) { return posDetailValue(a->nom) < posDetailValue(b->nom); });
        const QString needle = m_searchTexts.value(Equipe).trimmed().toLower();
        if (!needle.isEmpty()) {
            QList<std::shared_ptr<AllUser>> kept;
            for (const auto &u : std::as_const(shown))
                if (posDetailValue(u->nom).toLower().contains(needle) || posDetailValue(u->email).toLower().contains(needle)
                    || posDetailValue(u->telephone).contains(needle))
                    kept << u;
            shown = kept;
        }
        members->show(shown, emptyGuard);
    };
    return {view, search, [update] { (*update)(); }, [update] { (*update)(); }, true};
}

void PosDetailPage::showAddMemberSheet()
{
    const QString id = posDetailValue(m_point->pointDeVenteId);
    const QList<std::shared_ptr<AllUser>> candidates = sellersNotIn(posDetailAll(Boxes::getUsers()), id);
    if (candidates.isEmpty()) {
        showSnackBar(this, QStringLiteral("Aucun vendeur disponible à ajouter. Tous les vendeurs sont déjà assignés à ce point de vente."),
                     SnackBar::Kind::Warning);
        return;
    }
    QPointer<PosDetailPage> self(this);
    auto *sheet = new AddMemberSheet(candidates, posDetailValue(m_point->name), [self](const AddMemberSheet::Users &chosen) {
        if (!self)
            return;
        if (ModalLayer *layer = self->m_addMember ? Navigator::of(self)->topLayer() : nullptr)
            layer->done();
        self->addPdvToUsers(chosen);
    });
    BottomSheet::open(this, sheet, true, true);
}

void PosDetailPage::addPdvToUsers(const QList<std::shared_ptr<AllUser>> &users)
{
    const QString id = posDetailValue(m_point->pointDeVenteId);
    Preferences &prefs = Preferences::instance();
    const QString token = CurrentSession::token(prefs).value_or(QString());
    const QString shopId = CurrentSession::shopId(prefs).value_or(QString());
    const QString device = getDeviceInfoForRequest();
    auto box = Boxes::getUsers();
    struct Pending {
        int remaining = 0;
        int sent = 0;
        int lost = 0;
        int count = 0;
    };
    auto pending = std::make_shared<Pending>();
    QList<std::pair<RecordChange, ApiRequest>> changes;
    int stored = 0;
    for (const auto &user : users) {
        addPointTo(*user, id);
        const StoreStatus saved = box.ok() && user->key() ? box.value().put(*user->key(), user) : StoreStatus(box.status());
        if (!saved.ok()) {
            Log::error(QStringLiteral("[PointsDeVente] Membre non enregistré: ") + saved.errorString());
            continue;
        }
        ++stored;
        // The server learns of the new right as of any other correction of the user.
        const std::optional<QString> droits = user->droits;
        Json row = Json::object();
        row["uid"] = JsonText::toStd(posDetailValue(user->uid));
        row["cin"] = JsonText::toStd(posDetailValue(user->nom));
        row["cit"] = JsonText::toStd(posDetailValue(user->telephone));
        row["email"] = JsonText::toStd(posDetailValue(user->email));
        row["role"] = JsonText::toStd(posDetailValue(user->role));
        row["avatar"] = JsonText::toStd(posDetailValue(user->avatar));
        row["droits"] = JsonText::toStd(posDetailValue(droits));
        RecordChange change;
        change.auteur = token;
        change.keyp = user->key()->toString();
        change.table = QStringLiteral("user");
        change.action = QStringLiteral("update");
        change.data = Json::array({row});
        change.ensureUpid();
        UserUpdate::Fields fields;
        fields.avatar = posDetailValue(user->avatar);
        fields.email = posDetailValue(user->email);
        fields.role = posDetailValue(user->role);
        fields.uid = posDetailValue(user->uid);
        fields.cin = posDetailValue(user->nom);
        fields.cit = posDetailValue(user->telephone);
        fields.droits = droits;
        changes << std::pair{change, UserUpdate::request(fields, token, shopId, device, change.envelope())};
    }
    if (stored > 0)
        showSnackBar(this, stored == 1 ? QStringLiteral("1 membre ajouté à l'équipe")
                                       : QStringLiteral("%1 membres ajoutés à l'équipe").arg(stored),
                     SnackBar::Kind::Success);
    m_pending.start();
    if (changes.isEmpty())
        return;
    pending->remaining = pending->count = int(changes.size());
    QPointer<PosDetailPage> self(this);
    InternetHelper::instance().hasConnection(&InternetHelper::instance(), [self, changes, pending](bool online) {
        for (const auto &[change, request] : changes)
            UserUpdate::submit(change, request, online, [self, pending](const OfflineWrite::Result &result) {
                pending->sent += result.sent() ? 1 : 0;
                pending->lost += result.outcome == OfflineWrite::Outcome::Lost ? 1 : 0;
                if (--pending->remaining > 0 || !self)
                    return;
                if (pending->lost > 0 && StillShown::isShown(self))
                    showSnackBar(self, OfflineWrite::lostMessage(), SnackBar::Kind::Error);
                else if (pending->sent < pending->count && StillShown::isShown(self))
                    showSnackBar(self, QStringLiteral("Les droits seront envoyés au serveur à la prochaine connexion."),
                                 SnackBar::Kind::Warning);
                emit self->membersAdded(pending->sent);
            });
    });
}
