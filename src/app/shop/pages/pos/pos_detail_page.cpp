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
#include "ui/clear_layout.h"
#include "ui/navigator.h"
#include "ui/search_debounce.h"
#include "ui/virtual_card_grid.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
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

class PosDetailClickable : public QFrame
{
public:
    PosDetailClickable(std::function<void()> onTap, QWidget *parent) : QFrame(parent), m_onTap(std::move(onTap))
    {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && m_onTap && rect().contains(event->position().toPoint()))
            m_onTap();
        QFrame::mouseReleaseEvent(event);
    }

private:
    std::function<void()> m_onTap;
};

QString posDetailValue(const std::optional<QString> &text) { return text.value_or(QString()); }

template <class T>
QList<std::shared_ptr<T>> posDetailAll(StoreResult<TypedBox<T>> box)
{
    return box.ok() ? box.value().values() : QList<std::shared_ptr<T>>();
}

// The filter card's two columns, one third and two thirds, split by a thin rule.
QHBoxLayout *posDetailSplit(QLayout *left, QLayout *right, QWidget *parent)
{
    auto *columns = new QHBoxLayout;
    columns->addLayout(left, 1);
    auto *rule = new QFrame(parent);
    rule->setFrameShape(QFrame::VLine);
    rule->setStyleSheet(QStringLiteral("color: #E0E0E0;"));
    columns->addWidget(rule);
    columns->addLayout(right, 2);
    return columns;
}

QLabel *posDetailLabel(const QString &text, const QString &css, QWidget *parent, const QString &name = {})
{
    auto *label = new QLabel(text, parent);
    label->setStyleSheet(css);
    if (!name.isEmpty())
        label->setObjectName(name);
    return label;
}

QWidget *posDetailEmpty(const QString &icon, const QString &text, QWidget *parent,
                        const QString &name = QStringLiteral("tabEmpty"))
{
    auto *box = new QWidget(parent);
    auto *layout = new QVBoxLayout(box);
    layout->addStretch(1);
    layout->addWidget(posDetailLabel(icon, QStringLiteral("color: #BDBDBD; font-size: 56px;"), box), 0, Qt::AlignCenter);
    layout->addWidget(posDetailLabel(text, QStringLiteral("color: #757575;"), box, name), 0, Qt::AlignCenter);
    layout->addStretch(1);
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

// A list of `records` made as it scrolls, with cards of `shapes` heights (shapeOf of a record).
template <class T>
VirtualCardGrid *posDetailRecordList(const QString &name, const QList<std::shared_ptr<T>> &records, int shapes,
                                     std::function<int(const T &)> shapeOf, std::function<QWidget *(const T &, QWidget *)> makeCard,
                                     QWidget *parent)
{
    auto shown = std::make_shared<QList<std::shared_ptr<T>>>(records);
    auto make = [shown, makeCard](int index, QWidget *p) { return makeCard(*shown->at(index), p); };
    auto *list = makeCardList(name, 0, 10, 0, make, parent);
    posDetailHeightsByShape(list, shapes, [shown, shapeOf](int index) { return shapeOf(*shown->at(index)); }, make);
    list->setCount(int(shown->size()));
    return list;
}

} // namespace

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
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#posDetailPage { background: #FAFAFA; }"
                                 "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    const QList<QColor> colours = AppTheme::primaryColors();
    auto *bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("posDetailBar"));
    bar->setStyleSheet(QStringLiteral("#posDetailBar { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 %1, stop:1 %2); }"
                                      "QPushButton { color: white; background: transparent; border: none; font-size: 20px; }"
                                      "QTabBar::tab { color: rgba(255,255,255,0.7); background: transparent; padding: 10px 14px; "
                                      "border: none; } QTabBar::tab:selected { color: white; font-weight: bold; "
                                      "border-bottom: 3px solid white; }")
                           .arg(colours.value(0).name(), colours.value(1, colours.value(0)).name()));
    auto *barLayout = new QVBoxLayout(bar);
    barLayout->setContentsMargins(8, 6, 8, 0);
    auto *top = new QHBoxLayout;
    auto *back = new QPushButton(QStringLiteral("←"), bar);
    back->setObjectName(QStringLiteral("backButton"));
    connect(back, &QPushButton::clicked, this, [this] {
        if (Navigator *nav = Navigator::of(this))
            nav->pop();
    });
    auto *title = posDetailLabel(posDetailValue(m_point->name), QStringLiteral("color: white; font-weight: bold; font-size: 18px;"),
                                 bar, QStringLiteral("posDetailTitle"));
    top->addWidget(back);
    top->addWidget(title, 1);
    barLayout->addLayout(top);
    m_tabs = new QTabBar(bar);
    m_tabs->setObjectName(QStringLiteral("posDetailTabs"));
    m_tabs->setExpanding(false);
    m_tabs->setDrawBase(false);
    m_tabs->setUsesScrollButtons(true);
    for (const char *label : {"ℹ Détails", "⊞ Caisses", "≣ Ventes", "▭ Crédits", "◷ Ardoise", "↘ Dépense", "▣ Produit",
                              "✎ Service", "◍ Consommable", "⚗ Laboratoires", "☺ Équipe"})
        m_tabs->addTab(QString::fromUtf8(label));
    barLayout->addWidget(m_tabs);
    layout->addWidget(bar);

    auto *holder = new QWidget(this);
    auto *centre = new QHBoxLayout(holder);
    centre->setContentsMargins(0, 0, 0, 0);
    auto *column = new QWidget(holder);
    column->setObjectName(QStringLiteral("posDetailBody"));
    column->setMaximumWidth(1000);
    m_body = new QVBoxLayout(column);
    m_body->setContentsMargins(0, 0, 0, 0);
    centre->addWidget(column, 1);
    layout->addWidget(holder, 1);

    m_addMember = new QPushButton(QStringLiteral("+ Ajouter un membre"), this);
    m_addMember->setObjectName(QStringLiteral("addMemberButton"));
    m_addMember->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 22px; padding: 12px 20px; "
                                              "font-weight: bold; border: none; }")
                                   .arg(colours.value(0).name()));
    m_addMember->hide();
    connect(m_addMember, &QPushButton::clicked, this, &PosDetailPage::showAddMemberSheet);

    m_pending.setSingleShot(true);
    m_pending.setInterval(0);
    connect(&m_pending, &QTimer::timeout, this, &PosDetailPage::rebuild);
    connect(m_tabs, &QTabBar::currentChanged, this, [this] { rebuild(); });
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
    rebuild();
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

void PosDetailPage::rebuild()
{
    const bool searchHadFocus = m_searchField && m_searchField->hasFocus();
    m_searchField = nullptr;
    m_refreshList = nullptr;
    clearLayout(m_body);
    QWidget *view = nullptr;
    switch (m_tabs->currentIndex()) {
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
        view = buildProduitsListByType(m_tabs->currentIndex());
        break;
    case Laboratoires:
        view = buildLaboratoiresTab();
        break;
    case Equipe:
        view = buildEquipeTab();
        break;
    default: {
        view = new QWidget;
        auto *l = new QVBoxLayout(view);
        l->addWidget(posDetailLabel(QStringLiteral("Cet onglet n'est pas encore disponible."),
                                    QStringLiteral("color: #9E9E9E; padding: 40px;"), view,
                                    QStringLiteral("posTabUnavailable")),
                     0, Qt::AlignCenter);
        break;
    }
    }
    m_body->addWidget(view, 1);
    if (searchHadFocus && m_searchField) {
        m_searchField->setFocus();
        m_searchField->setCursorPosition(int(m_searchField->text().size()));
    }
    const bool team = m_tabs->currentIndex() == Equipe;
    m_addMember->setVisible(team);
    if (team) {
        m_addMember->adjustSize();
        m_addMember->move(width() - m_addMember->width() - 24, height() - m_addMember->height() - 24);
        m_addMember->raise();
    }
}

QWidget *PosDetailPage::buildStatCard(const QString &label, const QString &value, const QString &icon, QWidget *parent)
{
    auto *card = new QFrame(parent);
    card->setObjectName(QStringLiteral("posStatCard"));
    card->setStyleSheet(QStringLiteral("#posStatCard { background: rgba(255,255,255,0.2); border-radius: 10px; }"
                                       "QLabel { background: transparent; }"));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(4);
    auto *row = new QHBoxLayout;
    row->addWidget(posDetailLabel(icon, QStringLiteral("color: white;"), card));
    row->addWidget(posDetailLabel(label, QStringLiteral("color: rgba(255,255,255,0.9); font-size: 11px;"), card), 1);
    layout->addLayout(row);
    layout->addWidget(posDetailLabel(value, QStringLiteral("color: white; font-weight: bold; font-size: 15px;"), card,
                                     QStringLiteral("posStatValue")));
    card->setProperty("statLabel", label);
    return card;
}

QWidget *PosDetailPage::buildDetailsTab()
{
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

    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("posDetailsTab"));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(0);

    const QList<QColor> colours = AppTheme::primaryColors();
    auto *header = new QFrame(content);
    header->setObjectName(QStringLiteral("posStatsHeader"));
    header->setStyleSheet(QStringLiteral("#posStatsHeader { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 %1, stop:1 %2); "
                                         "border-radius: 16px; } QLabel { background: transparent; }")
                              .arg(colours.value(0).name(), colours.value(1, colours.value(0)).name()));
    auto *h = new QVBoxLayout(header);
    h->setContentsMargins(16, 16, 16, 16);
    h->setSpacing(12);
    auto *nameRow = new QHBoxLayout;
    nameRow->addWidget(posDetailLabel(QStringLiteral("⌂"), QStringLiteral("color: white; font-size: 26px; background: "
                                                                          "rgba(255,255,255,0.2); border-radius: 8px; padding: 4px 10px;"),
                                      header));
    auto *names = new QVBoxLayout;
    names->addWidget(posDetailLabel(posDetailValue(m_point->name), QStringLiteral("color: white; font-weight: bold; font-size: 20px;"),
                                    header));
    if (m_point->address && !m_point->address->isEmpty())
        names->addWidget(posDetailLabel(*m_point->address, QStringLiteral("color: rgba(255,255,255,0.9);"), header));
    nameRow->addLayout(names, 1);
    h->addLayout(nameRow);
    auto *row1 = new QHBoxLayout;
    row1->addWidget(buildStatCard(QStringLiteral("Caisses ouvertes"), QString::number(ouvertes), QStringLiteral("⊞"), header), 1);
    row1->addWidget(buildStatCard(QStringLiteral("Ventes"), QString::number(ventes), QStringLiteral("≣"), header), 1);
    row1->addWidget(buildStatCard(QStringLiteral("Montant ventes"), format(montant), QStringLiteral("¤"), header), 1);
    row1->addWidget(buildStatCard(QStringLiteral("Produits"), QStringLiteral("%1 / %2").arg(actifs).arg(produits),
                                  QStringLiteral("▣"), header), 1);
    h->addLayout(row1);
    auto *row2 = new QHBoxLayout;
    row2->addWidget(buildStatCard(QStringLiteral("Crédit"), QStringLiteral("%1 (%2)").arg(credits).arg(format(credit)),
                                  QStringLiteral("▭"), header), 1);
    row2->addWidget(buildStatCard(QStringLiteral("Ardoise"), QStringLiteral("%1 (%2)").arg(ardoises).arg(format(ardoise)),
                                  QStringLiteral("◷"), header), 1);
    row2->addWidget(buildStatCard(QStringLiteral("Dépense"), QStringLiteral("%1 (%2)").arg(depenses).arg(format(depense)),
                                  QStringLiteral("↘"), header), 1);
    h->addLayout(row2);
    layout->addWidget(header);
    layout->addSpacing(24);

    bool any = false;
    for (int i = 0; i < 14; ++i)
        any = any || ventesDay[i] > 0 || creditDay[i] > 0 || depenseDay[i] > 0;
    if (any) {
        layout->addWidget(posDetailLabel(QStringLiteral("Ventes, Crédits/Ardoise et Dépenses (14 derniers jours)"),
                                         QStringLiteral("font-weight: bold; font-size: 15px;"), content));
        layout->addSpacing(8);
        auto *chart = new GroupedColumnChart(days,
                                             {{QStringLiteral("Ventes"), ventesDay, colours.value(0)},
                                              {QStringLiteral("Crédits + Ardoise"), creditDay, QColor(0x21, 0x96, 0xF3)},
                                              {QStringLiteral("Dépenses"), depenseDay, QColor(0xFF, 0x98, 0x00)}},
                                             300, colours.value(0), QStringLiteral(" F"), content);
        chart->setObjectName(QStringLiteral("posDaysChart"));
        layout->addWidget(chart);
    } else {
        layout->addSpacing(32);
        layout->addWidget(posDetailLabel(QStringLiteral("▥"), QStringLiteral("color: #BDBDBD; font-size: 48px;"), content), 0,
                          Qt::AlignCenter);
        layout->addWidget(posDetailLabel(QStringLiteral("Aucune donnée sur les 14 derniers jours"), QStringLiteral("color: #757575;"),
                                         content, QStringLiteral("posDaysEmpty")),
                          0, Qt::AlignCenter);
        layout->addSpacing(32);
    }
    layout->addStretch(1);
    scroll->setWidget(content);
    return scroll;
}

QWidget *PosDetailPage::buildFilterChip(const QString &label, std::function<void()> onTap, bool selected, QWidget *parent,
                                        const QString &icon)
{
    auto *chip = new PosDetailClickable(std::move(onTap), parent);
    chip->setObjectName(QStringLiteral("filterChip"));
    chip->setProperty("chipLabel", label);
    chip->setProperty("selected", selected);
    const QColor primary = AppTheme::primaryColor();
    chip->setStyleSheet(selected ? QStringLiteral("#filterChip { background: %1; border: 1.5px solid %2; border-radius: 8px; }"
                                                  "QLabel { font-weight: 600; color: %2; background: transparent; }")
                                       .arg(AppTheme::primaryColorWithOpacity(0.15).name(QColor::HexArgb), primary.name())
                                 : QStringLiteral("#filterChip { background: rgba(230,224,233,0.7); border: 1px solid "
                                                  "rgba(202,196,208,0.5); border-radius: 8px; }"
                                                  "QLabel { font-weight: 500; color: #1C1B1F; background: transparent; }"));
    auto *layout = new QHBoxLayout(chip);
    layout->setContentsMargins(10, 5, 10, 5);
    if (!icon.isEmpty())
        layout->addWidget(new QLabel(icon, chip));
    layout->addWidget(new QLabel(label, chip));
    return chip;
}

QList<PosDetailPage::FilterChip> PosDetailPage::userChips(const QStringList &authors, const std::optional<QString> &chosen,
                                                         const QList<std::shared_ptr<AllUser>> &users,
                                                         std::function<void(std::optional<QString>)> choose)
{
    QList<FilterChip> chips{{QStringLiteral("Tous"), [choose] { choose(std::nullopt); }, !chosen}};
    for (const QString &author : authors) {
        const bool selected = chosen == author;
        // The chip carries the display name; the reference stays inside.
        chips.append({getUserName(author, users), [choose, author, selected] {
            choose(selected ? std::nullopt : std::optional<QString>(author));
        }, selected});
    }
    return chips;
}

PosDetailPage::FilterPanel PosDetailPage::buildFilterPanel(const QString &name, int tab, const QString &hint, const QString &title,
                                                           bool resettable, std::function<void()> reset, const QString &totalCss,
                                                           const QString &leftTitle, const QList<FilterChip> &left,
                                                           const QList<FilterChip> &users, QWidget *parent)
{
    FilterPanel panel;
    auto *filters = new QFrame(parent);
    panel.frame = filters;
    filters->setObjectName(name + QStringLiteral("Filters"));
    filters->setStyleSheet(QStringLiteral("#%1 { background: white; border: 1px solid #E0E0E0; border-radius: 12px; }"
                                          "QLabel { background: transparent; }")
                               .arg(filters->objectName()));
    auto *f = new QVBoxLayout(filters);
    f->setContentsMargins(12, 12, 12, 12);
    f->setSpacing(10);
    f->addWidget(buildSearchField(tab, hint, filters));
    auto *head = new QHBoxLayout;
    head->addWidget(posDetailLabel(title, QStringLiteral("font-weight: bold;"), filters));
    panel.count = posDetailLabel(QString(), QStringLiteral("background: %1; color: white; border-radius: 9px; padding: 2px 8px;")
                                                .arg(AppTheme::primaryColor().name()),
                                 filters, name + QStringLiteral("Count"));
    head->addWidget(panel.count);
    head->addStretch(1);
    if (resettable) {
        auto *button = new QPushButton(QStringLiteral("✕ Réinitialiser"), filters);
        button->setObjectName(name + QStringLiteral("Reset"));
        connect(button, &QPushButton::clicked, this, std::move(reset));
        head->addWidget(button);
    }
    f->addLayout(head);
    panel.total = posDetailLabel(QString(), QStringLiteral("background: #F5F5F5; border-radius: 8px; padding: 8px; ") + totalCss, filters,
                                 name + QStringLiteral("Total"));
    f->addWidget(panel.total);
    auto column = [this, filters](const QString &label, const QList<FilterChip> &chips) {
        auto *c = new QVBoxLayout;
        c->addWidget(posDetailLabel(label, QStringLiteral("font-weight: 600;"), filters));
        auto *row = new QHBoxLayout;
        for (const FilterChip &chip : chips)
            row->addWidget(buildFilterChip(chip.label, chip.onTap, chip.selected, filters));
        row->addStretch(1);
        c->addLayout(row);
        return c;
    };
    QVBoxLayout *leftColumn = column(leftTitle, left);
    leftColumn->addStretch(1);
    f->addLayout(posDetailSplit(leftColumn, column(QStringLiteral("☺ Utilisateur"), users), filters));
    return panel;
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
    auto *card = new PosDetailClickable([self, record, window, open, ouverture, cloture, users] {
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
    }, parent);
    card->setObjectName(QStringLiteral("caisseCard"));
    card->setProperty("cid", posDetailValue(session->cid));
    card->setStyleSheet(QStringLiteral("#caisseCard { background: white; border: 1.5px solid %1; border-radius: 12px; }"
                                       "QLabel { background: transparent; }")
                            .arg(open ? QStringLiteral("#43A047") : QStringLiteral("#E0E0E0")));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(10);
    auto *head = new QHBoxLayout;
    head->addWidget(posDetailLabel(QStringLiteral("⊞"),
                                   open ? QStringLiteral("color: #2E7D32; background: #E8F5E9; border-radius: 8px; padding: 6px; "
                                                         "font-size: 18px;")
                                        : QStringLiteral("color: #757575; background: #EEEEEE; border-radius: 8px; padding: 6px; "
                                                         "font-size: 18px;"),
                                   card));
    auto *titles = new QVBoxLayout;
    titles->addWidget(posDetailLabel(QStringLiteral("Caisse ") + posDetailValue(session->cid),
                                     QStringLiteral("font-weight: bold; font-size: 14px;"), card));
    titles->addWidget(posDetailLabel(records().userName(session->auteur), QStringLiteral("color: #616161;"), card,
                                     QStringLiteral("caisseUser")));
    head->addLayout(titles, 1);
    head->addWidget(posDetailLabel(open ? QStringLiteral("Ouverte") : QStringLiteral("Fermée"),
                                   open ? QStringLiteral("color: #2E7D32; background: #E8F5E9; border-radius: 10px; padding: 3px 10px; "
                                                         "font-weight: 600;")
                                        : QStringLiteral("color: #424242; background: #EEEEEE; border-radius: 10px; padding: 3px 10px; "
                                                         "font-weight: 600;"),
                                   card, QStringLiteral("caisseStatus")));
    layout->addLayout(head);
    auto item = [card](const QString &label, const QString &value, const QString &icon, const QString &name) {
        auto *box = new QFrame(card);
        box->setStyleSheet(QStringLiteral("background: #F5F5F5; border-radius: 8px;"));
        auto *l = new QVBoxLayout(box);
        l->setContentsMargins(10, 6, 10, 6);
        l->setSpacing(2);
        l->addWidget(posDetailLabel(icon + QStringLiteral(" ") + label, QStringLiteral("color: #757575; font-size: 11px;"), box));
        l->addWidget(posDetailLabel(value, QStringLiteral("font-weight: bold;"), box, name));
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

QWidget *PosDetailPage::buildCaissesTab()
{
    Records &data = records();
    const PosDetail::Caisses &pointRecords = data.pointCaisses();
    const QList<std::shared_ptr<AllUser>> users = data.allUsers();
    const PosDetail::Caisses sessions = oneCardPerCaisseSession(pointRecords);
    PosDetail::Caisses filtered = sessions;
    if (m_caissesStatusFilter) {
        PosDetail::Caisses kept;
        for (const auto &s : std::as_const(filtered))
            if (AllCaisse::isReellementOuverte(*s, data.recordsByCid().value(posDetailValue(s->cid).trimmed()))
                == *m_caissesStatusFilter)
                kept << s;
        filtered = kept;
    }
    if (m_caissesUserFilter && !m_caissesUserFilter->isEmpty()) {
        PosDetail::Caisses kept;
        for (const auto &s : std::as_const(filtered))
            if (s->auteur == *m_caissesUserFilter)
                kept << s;
        filtered = kept;
    }
    std::stable_sort(filtered.begin(), filtered.end(), [](const auto &a, const auto &b) {
        return posDetailValue(a->datec) > posDetailValue(b->datec);
    });
    // The search looks at the session number and the shown name, never at
    // the raw author reference (a login token).
    auto searched = [this, filtered] {
        const QString needle = m_searchTexts.value(Caisses).trimmed().toLower();
        if (needle.isEmpty())
            return filtered;
        PosDetail::Caisses kept;
        for (const auto &s : std::as_const(filtered))
            if (posDetailValue(s->cid).toLower().contains(needle) || records().userName(s->auteur).toLower().contains(needle))
                kept << s;
        return kept;
    };
    auto shown = std::make_shared<PosDetail::Caisses>(searched());
    QStringList authors;
    for (const auto &s : sessions)
        if (const QString a = posDetailValue(s->auteur); !a.isEmpty() && !authors.contains(a))
            authors << a;
    std::sort(authors.begin(), authors.end());

    auto [tab, layout] = posDetailTabView(QStringLiteral("posCaissesTab"));
    if (shown->isEmpty() && authors.isEmpty()) {
        layout->addWidget(posDetailEmpty(QStringLiteral("⊞"), QStringLiteral("Aucune caisse pour ce point de vente"), tab,
                                         QStringLiteral("posCaissesEmpty")),
                          1);
        return tab;
    }
    const QList<FilterChip> states{
        {QStringLiteral("Toutes"), [this] { setCaissesStatusFilter(std::nullopt); }, !m_caissesStatusFilter},
        {QStringLiteral("Ouvertes"), [this] { setCaissesStatusFilter(true); }, m_caissesStatusFilter == true},
        {QStringLiteral("Fermées"), [this] { setCaissesStatusFilter(false); }, m_caissesStatusFilter == false},
    };
    const FilterPanel panel = buildFilterPanel(
        QStringLiteral("caisses"), Caisses, QStringLiteral("Rechercher (n° caisse, utilisateur)"), QStringLiteral("⚲ Filtres"),
        m_caissesStatusFilter || (m_caissesUserFilter && !m_caissesUserFilter->isEmpty()),
        [this] {
            m_caissesStatusFilter.reset();
            m_caissesUserFilter.reset();
            m_pending.start();
        },
        {}, QStringLiteral("◐ État"), states,
        userChips(authors, m_caissesUserFilter, users, [this](std::optional<QString> author) { setCaissesUserFilter(std::move(author)); }),
        tab);
    QLabel *countLabel = panel.count, *totalLabel = panel.total;
    totalLabel->setTextFormat(Qt::RichText);
    layout->addWidget(panel.frame);

    // No match: the text under the filters; else the cards, made as they scroll in.
    auto *noMatch = new QWidget(tab);
    auto *noMatchLayout = new QVBoxLayout(noMatch);
    noMatchLayout->setContentsMargins(0, 0, 0, 0);
    noMatchLayout->addWidget(posDetailLabel(QStringLiteral("Aucune caisse ne correspond aux filtres"), QStringLiteral("color: #757575;"),
                                            noMatch, QStringLiteral("caissesNoMatch")),
                             0, Qt::AlignHCenter | Qt::AlignTop);
    noMatchLayout->addStretch(1);
    layout->addWidget(noMatch, 1);
    auto *list = makeCardList(QStringLiteral("caissesList"), 0, 10, 0, [this, shown](int index, QWidget *parent) {
        return buildCaisseCard(shown->at(index), parent);
    }, tab);
    layout->addWidget(list, 1);
    QPointer<QLabel> countGuard(countLabel), totalGuard(totalLabel);
    QPointer<QWidget> noMatchGuard(noMatch);
    QPointer<VirtualCardGrid> listGuard(list);
    int rowHeight = 0;
    auto show = [this, shown, searched, countGuard, totalGuard, noMatchGuard, listGuard, rowHeight]() mutable {
        if (!countGuard || !totalGuard || !noMatchGuard || !listGuard)
            return;
        *shown = searched();
        Records &data = records();
        const double total = montantVentesPourCaisses(*shown, data.pointCaisses(), data.paidSalesByAuthor());
        countGuard->setText(QStringLiteral("%1 caisse%2").arg(shown->size()).arg(shown->size() >= 2 ? "s" : ""));
        totalGuard->setText(QStringLiteral("¤ Montant total des ventes : <b style='color:%1'>%2</b>")
                                .arg(AppTheme::primaryColor().name(), DazozFormat()(total)));
        // Every session card has the same rows: one sample gives the height of them all.
        if (rowHeight == 0 && !shown->isEmpty()) {
            rowHeight = VirtualCardGrid::measuredHeight(buildCaisseCard(shown->first(), listGuard->viewport()));
            listGuard->setShape(1, 10, 1.0, rowHeight, 0);
        }
        posDetailShowCount(listGuard, noMatchGuard, int(shown->size()));
    };
    show();
    m_refreshList = show;
    return tab;
}

QLineEdit *PosDetailPage::buildSearchField(int tab, const QString &hint, QWidget *parent)
{
    m_searchField = new QLineEdit(parent);
    m_searchField->setObjectName(tab == Caisses ? QStringLiteral("caissesSearch") : QStringLiteral("tabSearch"));
    m_searchField->setPlaceholderText(QStringLiteral("⚲ ") + hint);
    m_searchField->setText(m_searchTexts.value(tab));
    m_searchField->setStyleSheet(QStringLiteral("QLineEdit { background: #F5F5F5; border: none; border-radius: 10px; padding: 8px; }"));
    // The text is kept at once so that a redraw before the pause keeps it;
    // the list is filtered again once typing pauses.
    connect(m_searchField, &QLineEdit::textChanged, this, [this, tab](const QString &text) { m_searchTexts[tab] = text; });
    SearchDebounce::attach(m_searchField, m_searchField, [this] {
        if (const std::function<void()> refresh = m_refreshList)
            refresh();
    });
    return m_searchField;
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
    QColor colour, tint;
    if (expense) {
        title = QStringLiteral("Dépense ") + vid, icon = QStringLiteral("↘"), colour = QColor(0xFB, 0x8C, 0x00), tint = QColor(0xFF, 0xF3, 0xE0);
    } else if (slate) {
        title = QStringLiteral("Ardoise ") + vid, icon = QStringLiteral("◷"), colour = QColor(0x8E, 0x24, 0xAA), tint = QColor(0xF3, 0xE5, 0xF5);
    } else if (credit) {
        title = QStringLiteral("Crédit ") + vid, icon = QStringLiteral("▭"), colour = QColor(0x1E, 0x88, 0xE5), tint = QColor(0xE3, 0xF2, 0xFD);
    } else {
        title = QStringLiteral("Vente ") + vid, icon = QStringLiteral("≣"), colour = QColor(0x43, 0xA0, 0x47), tint = QColor(0xE8, 0xF5, 0xE9);
    }
    auto *card = new QFrame(parent);
    card->setObjectName(QStringLiteral("venteCard"));
    card->setProperty("vid", vid);
    card->setStyleSheet(QStringLiteral("#venteCard { background: white; border: 1px solid #EEEEEE; border-radius: 12px; }"
                                       "QLabel { background: transparent; }"));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(12, 10, 12, 10);
    row->addWidget(posDetailLabel(icon, QStringLiteral("color: %1; background: %2; border-radius: 8px; padding: 6px 9px; font-size: 16px;")
                                            .arg(colour.name(), tint.name()),
                                  card));
    auto *texts = new QVBoxLayout;
    texts->addWidget(posDetailLabel(title, QStringLiteral("font-weight: bold;"), card, QStringLiteral("venteTitle")));
    const QString date = posDetailValue(vente.date);
    const std::optional<QDateTime> at = readIso(date);
    texts->addWidget(posDetailLabel(at ? at->toString(QStringLiteral("dd/MM/yyyy HH:mm")) : date, QStringLiteral("color: #757575;"), card));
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
        auto *label = posDetailLabel(third, QStringLiteral("color: #616161;"), card, QStringLiteral("venteThird"));
        label->setWordWrap(true);
        label->setMaximumHeight(40);
        texts->addWidget(label);
    }
    row->addLayout(texts, 1);
    auto *right = new QVBoxLayout;
    DazozFormat format;
    const QColor amountColour = expense ? QColor(0xFB, 0x8C, 0x00) : (credit || slate) ? AppTheme::primaryColors().value(0)
                                                                                      : QColor(0x43, 0xA0, 0x47);
    right->addWidget(posDetailLabel(format(parseAmount(posDetailValue(vente.montant))),
                                    QStringLiteral("font-weight: bold; color: %1;").arg(amountColour.name()), card,
                                    QStringLiteral("venteAmount")),
                     0, Qt::AlignRight);
    const QString mode = posDetailValue(vente.mode).toLower();
    const QColor modeColour = mode == QStringLiteral("cash")    ? QColor(0x43, 0xA0, 0x47)
                              : mode == QStringLiteral("om")    ? QColor(0xFB, 0x8C, 0x00)
                              : mode == QStringLiteral("wave")  ? QColor(0x1E, 0x88, 0xE5)
                              : mode == QStringLiteral("carte") ? QColor(0x8E, 0x24, 0xAA)
                                                                : QColor(0x75, 0x75, 0x75);
    right->addWidget(posDetailLabel(modeLabel(posDetailValue(vente.mode)),
                                    QStringLiteral("color: %1; background: rgba(%2,%3,%4,0.1); border-radius: 6px; padding: 1px 6px; "
                                                   "font-size: 11px;")
                                        .arg(modeColour.name())
                                        .arg(modeColour.red())
                                        .arg(modeColour.green())
                                        .arg(modeColour.blue()),
                                    card, QStringLiteral("venteMode")),
                     0, Qt::AlignRight);
    row->addLayout(right);
    return card;
}


void PosDetailPage::showVenteList(int tab, std::vector<StoreKey> kept, QWidget *empty, QWidget *parent,
                                  std::function<void(qsizetype, double)> counted)
{
    // What the list reads of each kept sale, side by side with it: its amount
    // and card shape from the index, and its search text once asked for.
    struct Kept {
        std::vector<StoreKey> keys;
        std::vector<double> amounts;
        std::vector<char> thirdLines;
        std::vector<std::optional<QString>> haystacks;
        std::vector<size_t> shown; // positions of the shown ones
    };
    auto all = std::make_shared<Kept>();
    all->keys = std::move(kept);
    auto &index = PosIndexes::SalesByPoint::instance();
    all->amounts.reserve(all->keys.size());
    all->thirdLines.reserve(all->keys.size());
    for (const StoreKey &key : all->keys) {
        const PosIndexes::SaleEntry *e = index.entry(key);
        all->amounts.push_back(e ? e->amount : 0);
        all->thirdLines.push_back(e && e->thirdLine ? 1 : 0);
    }
    all->haystacks.resize(all->keys.size());
    // A sale gone since the list was made shows as an empty card until the list follows.
    auto makeCard = [this, all](int index, QWidget *p) -> QWidget * {
        const std::shared_ptr<AllVente> vente = Records::sale(all->keys[all->shown[size_t(index)]]);
        return vente ? buildVenteCard(*vente, records().allUsers(), p) : new QFrame(p);
    };
    auto *list = makeCardList(QStringLiteral("ventesList"), 0, 8, 0, makeCard, parent);
    // Two heights: with and without the third line.
    posDetailHeightsByShape(list, 2, [all](int index) { return int(all->thirdLines[all->shown[size_t(index)]]); }, makeCard);
    static_cast<QVBoxLayout *>(parent->layout())->addWidget(list, 1);
    QPointer<VirtualCardGrid> listGuard(list);
    QPointer<QWidget> emptyGuard(empty);
    auto show = [this, tab, all, listGuard, emptyGuard, counted] {
        if (!listGuard || !emptyGuard)
            return;
        const QString needle = m_searchTexts.value(tab).trimmed().toLower();
        all->shown.clear();
        double total = 0;
        for (size_t i = 0; i < all->keys.size(); ++i) {
            if (!needle.isEmpty()) {
                std::optional<QString> &text = all->haystacks[i];
                if (!text)
                    text = records().haystack(all->keys[i]);
                if (!text->contains(needle))
                    continue;
            }
            all->shown.push_back(i);
            total += all->amounts[i];
        }
        if (counted)
            counted(qsizetype(all->shown.size()), total);
        posDetailShowCount(listGuard, emptyGuard, int(all->shown.size()));
    };
    show();
    m_refreshList = show;
}

QWidget *PosDetailPage::buildVentesTab(bool depense)
{
    using PosIndexes::SaleList;
    const SaleList saleList = depense ? SaleList::Depense : SaleList::Ventes;
    const QList<std::shared_ptr<AllUser>> users = records().allUsers();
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
    const int tab = depense ? Depense : Ventes;
    const QStringList userIds = index.authors(records().point, saleList);

    auto [view, layout] = posDetailTabView(depense ? QStringLiteral("posDepenseTab") : QStringLiteral("posVentesTab"));
    QList<FilterChip> periods{{QStringLiteral("Toutes"), [this, depense] { setPeriodFilter(depense, std::nullopt); }, !period}};
    for (const auto &[label, value] : {std::pair{QStringLiteral("Aujourd'hui"), QStringLiteral("today")},
                                       std::pair{QStringLiteral("Semaine"), QStringLiteral("week")},
                                       std::pair{QStringLiteral("Mois"), QStringLiteral("month")}}) {
        const bool selected = period == value;
        periods.append({label, [this, depense, value, selected] {
            setPeriodFilter(depense, selected ? std::nullopt : std::optional<QString>(value));
        }, selected});
    }
    const FilterPanel panel = buildFilterPanel(
        QStringLiteral("ventes"), tab,
        depense ? QStringLiteral("Rechercher (motif, montant, date…)") : QStringLiteral("Rechercher (client, montant, date, motif…)"),
        QStringLiteral("⚲ Filtres ") + (depense ? QStringLiteral("Dépenses") : QStringLiteral("Ventes")),
        period || (user && !user->isEmpty()),
        [this, depense] {
            setPeriodFilter(depense, std::nullopt);
            setUserFilter(depense, std::nullopt);
        },
        QStringLiteral("font-weight: 600;"), QStringLiteral("▦ Période"), periods,
        userChips(userIds, user, users, [this, depense](std::optional<QString> author) { setUserFilter(depense, std::move(author)); }),
        view);
    layout->addWidget(panel.frame);
    QWidget *empty = posDetailEmpty(depense ? QStringLiteral("↘") : QStringLiteral("≣"),
                                    !userIds.isEmpty() ? QStringLiteral("Aucun résultat pour les filtres")
                                    : depense          ? QStringLiteral("Aucune dépense pour ce point de vente")
                                                       : QStringLiteral("Aucune vente pour ce point de vente"),
                                    view);
    layout->addWidget(empty, 1);
    QPointer<QLabel> countGuard(panel.count), totalGuard(panel.total);
    showVenteList(tab, std::move(kept), empty, view, [countGuard, totalGuard](qsizetype count, double total) {
        DazozFormat format;
        if (countGuard)
            countGuard->setText(QStringLiteral("%1 (%2)").arg(count).arg(format(total)));
        if (totalGuard)
            totalGuard->setText(QStringLiteral("Montant total : ") + format(total));
    });
    return view;
}

QWidget *PosDetailPage::buildVentesListByType(bool ardoise)
{
    const int tab = ardoise ? Ardoise : Credits;
    std::vector<StoreKey> listed;
    for (const PosIndexes::Dated &dated : records().listed(ardoise ? PosIndexes::SaleList::Ardoise : PosIndexes::SaleList::Credits))
        listed.push_back(dated.key);
    auto [view, layout] = posDetailTabView(ardoise ? QStringLiteral("posArdoiseTab") : QStringLiteral("posCreditsTab"));
    layout->addWidget(buildSearchField(tab, QStringLiteral("Rechercher (client, montant, date…)"), view));
    QWidget *empty = posDetailEmpty(ardoise ? QStringLiteral("◷") : QStringLiteral("▭"),
                                    ardoise ? QStringLiteral("Aucune ardoise pour ce point de vente")
                                            : QStringLiteral("Aucun crédit pour ce point de vente"),
                                    view);
    layout->addWidget(empty, 1);
    showVenteList(tab, std::move(listed), empty, view, {});
    return view;
}

QWidget *PosDetailPage::buildProduitsListByType(int tab)
{
    auto kindOf = [](const AllProduct &p) {
        const QString tpd = posDetailValue(p.tpd);
        return tpd == QStringLiteral("Service") ? Service : tpd == QStringLiteral("Consommable") ? Consommable : Produit;
    };
    QList<std::shared_ptr<AllProduct>> ofKind;
    for (const auto &p : records().pointProducts())
        if (kindOf(*p) == tab)
            ofKind << p;
    std::stable_sort(ofKind.begin(), ofKind.end(),
                     [](const auto &a, const auto &b) { return posDetailValue(a->nom) < posDetailValue(b->nom); });
    auto [view, layout] = posDetailTabView(QStringLiteral("posProduitsTab"));
    layout->addWidget(buildSearchField(Produit, QStringLiteral("Rechercher un produit par nom"), view));
    QWidget *empty = posDetailEmpty(QStringLiteral("▣"),
                                    tab == Service       ? QStringLiteral("Aucun service pour ce point de vente")
                                    : tab == Consommable ? QStringLiteral("Aucun consommable pour ce point de vente")
                                                         : QStringLiteral("Aucun produit pour ce point de vente"),
                                    view);
    layout->addWidget(empty, 1);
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
        card->setStyleSheet(QStringLiteral("#produitCard { background: white; border-radius: 12px; border: %1; } QLabel { background: transparent; }")
                                .arg(p->isActive ? QStringLiteral("none") : QStringLiteral("1px solid #BDBDBD")));
        card->setMinimumHeight(150);
        auto *c = new QVBoxLayout(card);
        c->setContentsMargins(12, 12, 12, 12);
        auto *top = new QHBoxLayout;
        top->addWidget(posDetailLabel(QStringLiteral("▣"), QStringLiteral("color: #1E88E5; background: %1; border-radius: 8px; padding: 6px 9px;")
                                                             .arg(AppTheme::primaryColorWithOpacity(0.08).name(QColor::HexArgb)),
                                      card));
        if (!p->isActive)
            top->addWidget(posDetailLabel(QStringLiteral("Inactif"), QStringLiteral("color: #616161; background: #EEEEEE; border-radius: 6px; "
                                                                                   "padding: 1px 6px; font-size: 11px;"),
                                          card, QStringLiteral("produitInactif")));
        top->addStretch(1);
        c->addLayout(top);
        auto *name = posDetailLabel(posDetailValue(p->nom), QStringLiteral("font-weight: bold;"), card, QStringLiteral("produitNom"));
        name->setWordWrap(true);
        name->setMaximumHeight(40);
        c->addWidget(name);
        c->addStretch(1);
        const double stock = data.stocks->value(posDetailValue(p->pid), 0);
        auto *bottom = new QHBoxLayout;
        auto *prix = new QVBoxLayout;
        prix->addWidget(posDetailLabel(QStringLiteral("Prix"), QStringLiteral("color: #757575; font-size: 11px;"), card));
        prix->addWidget(posDetailLabel(format(parseAmount(posDetailValue(p->prix))), QStringLiteral("font-weight: bold;"), card,
                                       QStringLiteral("produitPrix")));
        auto *stk = new QVBoxLayout;
        stk->addWidget(posDetailLabel(QStringLiteral("Stock"), QStringLiteral("color: #757575; font-size: 11px;"), card));
        stk->addWidget(posDetailLabel(QString::number(stock, 'g', 12),
                                      QStringLiteral("font-weight: bold; color: %1;").arg(stock < 1 ? "#E53935" : "#43A047"), card,
                                      QStringLiteral("produitStock")));
        bottom->addLayout(prix, 1);
        bottom->addLayout(stk, 1);
        c->addLayout(bottom);
        return card;
    };
    auto *grid = new VirtualCardGrid([listed, makeCard](int index, QWidget *parent) { return makeCard(listed->at(index), parent); },
                                     view);
    grid->setObjectName(QStringLiteral("produitsGrid"));
    grid->setFrameShape(QFrame::NoFrame);
    grid->setStyleSheet(QStringLiteral("background: transparent;"));
    layout->addWidget(grid, 1);
    QPointer<VirtualCardGrid> gridGuard(grid);
    QPointer<QWidget> emptyGuard(empty);
    const int columns = PlatformAdaptive::isDesktop(this) ? 3 : 2;
    int rowHeight = 0;
    auto show = [this, ofKind, listed, makeCard, gridGuard, emptyGuard, columns, rowHeight]() mutable {
        if (!gridGuard || !emptyGuard)
            return;
        // The three catalogue tabs share one search text.
        const QString needle = m_searchTexts.value(Produit).trimmed().toLower();
        listed->clear();
        for (const auto &p : ofKind)
            if (needle.isEmpty() || posDetailValue(p->nom).toLower().contains(needle))
                *listed << p;
        // Cards are at least 150 high; one sample gives the height of a row.
        if (rowHeight == 0 && !listed->isEmpty()) {
            rowHeight = std::max(150, VirtualCardGrid::measuredHeight(makeCard(listed->first(), gridGuard->viewport())));
            gridGuard->setShape(columns, 16, 1.0, rowHeight, 0);
        }
        posDetailShowCount(gridGuard, emptyGuard, int(listed->size()));
    };
    show();
    m_refreshList = show;
    return view;
}

QWidget *PosDetailPage::buildLaboratoiresTab()
{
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
    auto [view, layout] = posDetailTabView(QStringLiteral("posLaboratoiresTab"));
    layout->addWidget(buildSearchField(Laboratoires, QStringLiteral("Rechercher un laboratoire par nom ou description"), view));
    m_refreshList = [this] { m_pending.start(); };
    if (listed.isEmpty()) {
        layout->addWidget(posDetailEmpty(QStringLiteral("⚗"), QStringLiteral("Aucun laboratoire pour ce point de vente"), view), 1);
        return view;
    }
    const QColor brand = AppTheme::primaryColors().value(0);
    auto makeCard = [brand](const Laboratoire &lab, QWidget *parent) -> QWidget * {
        const bool active = lab.actif == QStringLiteral("1");
        auto *card = new QFrame(parent);
        card->setObjectName(QStringLiteral("laboratoireCard"));
        card->setStyleSheet(QStringLiteral("#laboratoireCard { background: white; border-radius: 12px; border: %1; } QLabel { background: transparent; }")
                                .arg(active ? QStringLiteral("none") : QStringLiteral("1px solid #BDBDBD")));
        auto *row = new QHBoxLayout(card);
        row->setContentsMargins(12, 10, 12, 10);
        row->addWidget(posDetailLabel(QStringLiteral("⚗"), QStringLiteral("color: %1; background: rgba(%2,%3,%4,0.1); border-radius: 8px; "
                                                                          "padding: 6px 9px; font-size: 16px;")
                                                             .arg(brand.name())
                                                             .arg(brand.red())
                                                             .arg(brand.green())
                                                             .arg(brand.blue()),
                                      card));
        auto *texts = new QVBoxLayout;
        texts->addWidget(posDetailLabel(posDetailValue(lab.name), QStringLiteral("font-weight: bold;"), card, QStringLiteral("laboratoireNom")));
        if (lab.description && !lab.description->isEmpty()) {
            auto *d = posDetailLabel(*lab.description, QStringLiteral("color: #616161;"), card);
            d->setWordWrap(true);
            d->setMaximumHeight(40);
            texts->addWidget(d);
        }
        QLabel *state = posDetailLabel(active ? QStringLiteral("<span style='color:#43A047'>●</span> Actif")
                                              : QStringLiteral("<span style='color:#9E9E9E'>●</span> Inactif"),
                                       QStringLiteral("font-size: 11px;"), card);
        state->setTextFormat(Qt::RichText);
        texts->addWidget(state);
        row->addLayout(texts, 1);
        return card;
    };
    // Two heights: with and without a description.
    layout->addWidget(posDetailRecordList<Laboratoire>(QStringLiteral("laboratoiresList"), listed, 2, [](const Laboratoire &lab) {
        return lab.description && !lab.description->isEmpty() ? 1 : 0;
    }, makeCard, view), 1);
    return view;
}

QWidget *PosDetailPage::buildEquipeTab()
{
    const QString id = posDetailValue(m_point->pointDeVenteId);
    QList<std::shared_ptr<AllUser>> members = authorizedUsers(posDetailAll(Boxes::getUsers()), id);
    std::stable_sort(members.begin(), members.end(),
                     [](const auto &a, const auto &b) { return posDetailValue(a->nom) < posDetailValue(b->nom); });
    const QString needle = m_searchTexts.value(Equipe).trimmed().toLower();
    if (!needle.isEmpty()) {
        QList<std::shared_ptr<AllUser>> kept;
        for (const auto &u : std::as_const(members))
            if (posDetailValue(u->nom).toLower().contains(needle) || posDetailValue(u->email).toLower().contains(needle)
                || posDetailValue(u->telephone).contains(needle))
                kept << u;
        members = kept;
    }
    auto [view, layout] = posDetailTabView(QStringLiteral("posEquipeTab"));
    layout->addWidget(buildSearchField(Equipe, QStringLiteral("Rechercher par nom, email ou téléphone"), view));
    m_refreshList = [this] { m_pending.start(); };
    if (members.isEmpty()) {
        auto *box = posDetailEmpty(QStringLiteral("☺"), QStringLiteral("Aucun membre d'équipe autorisé"), view);
        auto *hint = posDetailLabel(QStringLiteral("Les membres de l'équipe doivent avoir ce point de vente dans leurs droits"),
                                    QStringLiteral("color: #9E9E9E;"), box);
        hint->setAlignment(Qt::AlignCenter);
        static_cast<QVBoxLayout *>(box->layout())->insertWidget(3, hint, 0, Qt::AlignCenter);
        layout->addWidget(box, 1);
        return view;
    }
    const bool salon = AppTheme::isSalon();
    auto makeCard = [salon](const AllUser &member, QWidget *parent) -> QWidget * {
        const AllUser *user = &member;
        const QString role = posDetailValue(user->role);
        QString label = QStringLiteral("Membre"), icon = QStringLiteral("☺");
        QColor colour(0x61, 0x61, 0x61);
        if (role == QStringLiteral("3")) {
            label = salon ? QStringLiteral("Coiffeur(se)") : QStringLiteral("Vendeur");
            colour = AppTheme::primaryColors().value(0);
        } else if (role == QStringLiteral("4")) {
            label = QStringLiteral("Gérant"), icon = QStringLiteral("★"), colour = QColor(0x7B, 0x1F, 0xA2);
        }
        auto *card = new QFrame(parent);
        card->setObjectName(QStringLiteral("memberCard"));
        card->setProperty("uid", posDetailValue(user->uid));
        card->setStyleSheet(QStringLiteral("#memberCard { background: white; border: 1px solid #EEEEEE; border-radius: 12px; } "
                                           "QLabel { background: transparent; }"));
        auto *row = new QHBoxLayout(card);
        row->setContentsMargins(12, 10, 12, 10);
        // The initial stands for the picture: nothing is fetched from an address found in the data.
        const QString nom = posDetailValue(user->nom);
        auto *initial = posDetailLabel(nom.isEmpty() ? QStringLiteral("?") : nom.left(1).toUpper(),
                                       QStringLiteral("color: %1; background: rgba(%2,%3,%4,0.15); border-radius: 22px; "
                                                      "font-weight: bold; font-size: 18px;")
                                           .arg(colour.name())
                                           .arg(colour.red())
                                           .arg(colour.green())
                                           .arg(colour.blue()),
                                       card, QStringLiteral("memberInitial"));
        initial->setFixedSize(44, 44);
        initial->setAlignment(Qt::AlignCenter);
        row->addWidget(initial);
        auto *texts = new QVBoxLayout;
        texts->addWidget(posDetailLabel(nom, QStringLiteral("font-weight: bold;"), card, QStringLiteral("memberName")));
        texts->addWidget(posDetailLabel(icon + QStringLiteral(" ") + label, QStringLiteral("color: %1;").arg(colour.name()), card,
                                        QStringLiteral("memberRole")));
        for (const auto &[text, glyph] : {std::pair{posDetailValue(user->telephone), QStringLiteral("✆ ")},
                                          std::pair{posDetailValue(user->email), QStringLiteral("✉ ")}})
            if (!text.isEmpty() && text != QStringLiteral("null"))
                texts->addWidget(posDetailLabel(glyph + text, QStringLiteral("color: #616161;"), card));
        row->addLayout(texts, 1);
        row->addWidget(posDetailLabel(QStringLiteral("● Actif"), QStringLiteral("color: #2E7D32; background: #E8F5E9; border-radius: 10px; "
                                                                                "padding: 3px 10px;"),
                                      card));
        return card;
    };
    // The height of a card follows its contact lines: none, one or two.
    layout->addWidget(posDetailRecordList<AllUser>(QStringLiteral("membersList"), members, 3, [](const AllUser &user) {
        int lines = 0;
        for (const QString &text : {posDetailValue(user.telephone), posDetailValue(user.email)})
            lines += !text.isEmpty() && text != QStringLiteral("null") ? 1 : 0;
        return lines;
    }, makeCard, view), 1);
    // Room under the last card for the floating "add" button.
    layout->addSpacing(64);
    return view;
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
