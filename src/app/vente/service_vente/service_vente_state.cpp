/*
 * Keeps the state of a service sale while it is being built, and derives the amounts to pay from
 * it. Products are loaded from their box into a sorted catalogue, narrowed by the search text, and
 * turned into JSON cart lines when chosen. Totals are not stored: computeCartTotals works them out
 * from the cart, customer, reduction and VAT switch each time. Only the difference with the
 * received amount is kept, so a method that alters one of the first three recalculates it before
 * it notifies. Changes are announced through one signal, which passes a gate first.
 */
#include "vente/service_vente/service_vente_state.h"

#include "common/session/feature_switches.h"
#include "common/session/session.h"
#include "core/money/money.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "platform/preferences.h"
#include "services/sale/cart_line.h"
#include "services/sale/client_remise.h"
#include "vente/service_vente/service_vente_customer.h"
#include "vente/service_vente/team_picker.h"

#include <QHash>
#include <algorithm>
#include <cmath>

namespace {
// Shared by all state objects and read at each text change, so a new value applies from the next
// keystroke.
int stateSearchDelayMs = 300;

QString lower(const std::optional<QString> &text)
{
    return text.value_or(QString()).toLower();
}
} // namespace

namespace ServiceCatalogue {

bool isService(const AllProduct &product)
{
    return product.tpd && *product.tpd == QLatin1String("Service");
}

// The amount one tap adds or removes: half a unit for products sold by halves, otherwise a whole
// one.
double stepOf(const AllProduct &product)
{
    return product.vendParDemiUnite ? 0.5 : 1.0;
}

// Services come first, then the other products, each group by lower-cased name; the stable sort
// keeps box order between equal names. A box that can't be read gives an empty list.
QList<ServiceCatalogueItem> load()
{
    QList<ServiceCatalogueItem> out;
    const auto box = Boxes::getProducts();
    if (!box.ok())
        return out;
    // The kind and the lower-cased name are read once per record, not once
    // per comparison.
    struct Keyed {
        bool service;
        QString name;
        ServiceCatalogueItem item;
    };
    std::vector<Keyed> keyed;
    const auto all = box.value().toMap();
    keyed.reserve(size_t(all.size()));
    // Null products are dropped here, which is what lets filter and toggle dereference
    // item.product without a check.
    for (const auto &[key, product] : all) {
        if (!product || !key.isInteger() || (product->tpd && *product->tpd == QLatin1String("Consommable")))
            continue;
        keyed.push_back({isService(*product), product->nom ? product->nom->toLower() : QString(), {key.integer(), product}});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
        if (a.service != b.service)
            return a.service;
        return a.name < b.name;
    });
    out.reserve(qsizetype(keyed.size()));
    for (auto &entry : keyed)
        out.append(std::move(entry.item));
    return out;
}

// Matches the text anywhere in the name, description, category, barcode or reference, ignoring
// case. A search made only of spaces trims to an empty string, which every item contains, so it
// also returns the full list.
QList<ServiceCatalogueItem> filter(const QList<ServiceCatalogueItem> &all, const QString &searchText)
{
    if (searchText.isEmpty())
        return all;
    const QString q = searchText.toLower().trimmed();
    QList<ServiceCatalogueItem> out;
    for (const auto &item : all) {
        const AllProduct &p = *item.product;
        if (lower(p.nom).contains(q) || lower(p.description).contains(q) || lower(p.categorie).contains(q)
            || lower(p.upcean).contains(q) || lower(p.reference).contains(q))
            out.append(item);
    }
    return out;
}

// Whole quantities lose their decimals: 2.0 gives "2", while 1.5 gives "1.5".
QString quantityLabel(double value)
{
    if (value == std::round(value))
        return QString::number(qint64(std::round(value)));
    return QString::number(value, 'f', 1);
}

// A line whose quantity is missing or unreadable counts as one unit.
double quantityOf(const Json &line)
{
    if (!line.is_object() || !line.contains("qt"))
        return 1.0;
    return CartLine::readReal(line["qt"]).value_or(1.0);
}

// Returns the first line with this product key, or -1. Lines without a readable key are passed
// over.
int lineIndexOf(const Json &lines, quint32 key)
{
    if (!lines.is_array())
        return -1;
    for (int i = 0; i < int(lines.size()); ++i) {
        const auto k = CartLine::key(lines[size_t(i)]);
        if (k && *k == key)
            return i;
    }
    return -1;
}

// A missing or unreadable price becomes 0, so the product can still enter the cart.
QString linePrice(const AllProduct &product)
{
    return CartLine::realText(Money::read(product.prix.value_or(QString())).value_or(0.0));
}

// Despite its name this never removes a line: choosing a product already in the cart adds one
// step. A half-unit product at 1 goes to 1.5.
void toggle(Json &lines, const ServiceCatalogueItem &item)
{
    if (!lines.is_array())
        lines = Json::array();
    const double step = stepOf(*item.product);
    const int index = lineIndexOf(lines, item.key);
    if (index < 0) {
        lines.push_back(CartLine::make(*item.product, item.key, linePrice(*item.product)).toJson());
        return;
    }
    Json &line = lines[size_t(index)];
    line["qt"] = JsonText::toStd(CartLine::realText(quantityOf(line) + step));
}

} // namespace ServiceCatalogue

// An empty result means the amount is accepted. Zero is allowed, but an empty field is not.
QString montantRecuError(const QString &text)
{
    if (text.isEmpty())
        return QStringLiteral("Veuillez saisir le montant reçu");
    QString error;
    (void)Money::readTyped(text, Money::Typed::ZeroAllowed, &error);
    return error;
}

// Up to three names are listed in full. Beyond that only the first two show after the count: A, B,
// C and D give "4 membres: A, B...".
QString serviceTeamLabel(const QList<QVariantMap> &authors)
{
    QStringList names;
    for (const auto &a : authors)
        names << a.value(QStringLiteral("name")).toString();
    if (names.isEmpty())
        return QStringLiteral("Équipe : à définir");
    if (names.size() <= 3)
        return names.join(QStringLiteral(", "));
    // Both names go in through a single arg call, so a name holding something like "%3" is not
    // taken for a placeholder.
    return QStringLiteral("%1 membres: %2, %3...").arg(names.size()).arg(names[0], names[1]);
}

// Members keep the place where they first appeared, and a later entry with the same key replaces
// the earlier one there. Current A, B merged with picked B', C gives A, B', C. Members with an
// empty token are left out.
QList<QVariantMap> mergeTeam(const QList<QVariantMap> &current, const QList<QVariantMap> &picked)
{
    QList<QVariantMap> out;
    QHash<QString, int> indexOf;
    auto put = [&](const QVariantMap &member) {
        const QString token = member.value(QStringLiteral("token")).toString();
        if (token.isEmpty())
            return;
        // Members without a token of their own share their creator's: their uid tells them apart.
        const QString key = TeamMembers::keyOf(token, member.value(QStringLiteral("uid")).toString());
        if (const auto it = indexOf.constFind(key); it != indexOf.constEnd()) {
            out[*it] = member;
            return;
        }
        indexOf.insert(key, int(out.size()));
        out.append(member);
    };
    for (const auto &m : current)
        put(m);
    for (const auto &m : picked)
        put(m);
    return out;
}

void ServiceVenteState::setSearchDelayForTesting(int ms)
{
    stateSearchDelayMs = ms;
}

ServiceVenteState::ServiceVenteState(const QList<QVariantMap> &initialMembers, QObject *parent)
    : QObject(parent), m_authors(initialMembers)
{
    m_debounce.setSingleShot(true);
    connect(&m_debounce, &QTimer::timeout, this, &ServiceVenteState::applySearch);
    // Starting a running timer restarts it, so the search runs once typing has paused for the
    // whole delay.
    connect(&searchController, &TextController::textChanged, this, [this] { m_debounce.start(stateSearchDelayMs); });
    connect(&montantRecuController, &TextController::textChanged, this, &ServiceVenteState::onMontantRecuChanged);
}

// Writing the value already held announces nothing, so repeated setter calls cause no needless
// refresh.
template <typename T>
void ServiceVenteState::assign(T &field, const T &value)
{
    if (field == value)
        return;
    field = value;
    notifyChanged();
}

void ServiceVenteState::setSaleId(qint64 venteIdBase, const QDateTime &venteDate)
{
    // Must be declared before the assignments: each of them notifies by itself, and the first
    // would do so with the new id beside the old date.
    const ChangeBatch batch(*this);
    assign(m_venteIdBase, venteIdBase);
    assign(m_venteDate, venteDate);
}

void ServiceVenteState::setCreatingVente(bool creating)
{
    assign(m_isCreatingVente, creating);
}

void ServiceVenteState::setPaymentInProgress(bool inProgress)
{
    assign(m_isPaymentInProgress, inProgress);
}

void ServiceVenteState::setPaymentError(const std::optional<QString> &error)
{
    assign(m_paymentError, error);
}

void ServiceVenteState::setTvaSwitch(bool on)
{
    assign(m_tvaSwitch, on);
}

void ServiceVenteState::setPaymentMode(const std::optional<QString> &mode)
{
    assign(m_paymentMode, mode);
}

void ServiceVenteState::setComplementMode(const std::optional<QString> &mode)
{
    assign(m_complementMode, mode);
}

void ServiceVenteState::setComplementAmount(std::optional<qint64> amount)
{
    assign(m_complementAmount, amount);
}

void ServiceVenteState::setLinkedRdvId(const std::optional<QString> &id)
{
    assign(m_linkedRdvId, id);
}

void ServiceVenteState::notifyChanged()
{
    if (m_changeGate.mayTell())
        emit changed();
}

// Without a current shop the switch keeps its value. The field is set directly, so no change is
// announced.
void ServiceVenteState::loadSettings()
{
    const Preferences &prefs = Preferences::instance();
    const QString shopId = CurrentSession::shopId(prefs).value_or(QString());
    if (shopId.isEmpty())
        return;
    m_tvaSwitch = FeatureSwitches::isOn(FeatureSwitches::Key::Tva, prefs, shopId);
}

// Applies the current search again to the fresh catalogue. It does not notify; a caller that needs
// a refresh has to trigger it.
void ServiceVenteState::loadServices()
{
    m_catalogue = ServiceCatalogue::load();
    filterServices();
}

void ServiceVenteState::filterServices()
{
    m_filtered = ServiceCatalogue::filter(m_catalogue, m_searchText);
    // Goes up at each rebuild, even when the filtered list comes out the same.
    ++m_filterGeneration;
}

void ServiceVenteState::applySearch()
{
    m_searchText = searchController.text();
    filterServices();
    notifyChanged();
}

qint64 ServiceVenteState::getTotal() const
{
    return CartLine::total(m_cartLines);
}

// The order matters: customer discount first, VAT on what is left, then the reduction on the
// amount with VAT. With VAT off, a gross of 10000 and a discount of 1000 leave 9000; a reduction
// of 10000 is then cut to 9000 and the total is 0.
ServiceCartTotals ServiceVenteState::computeCartTotals() const
{
    ServiceCartTotals t;
    t.gross = getTotal();
    const auto [discount, net] = ClientRemise::computeRemiseOnSubtotal(t.gross, m_contacInfo);
    t.discount = discount;
    t.net = net;
    t.vat = m_tvaSwitch ? Money::vatOf(t.net) : 0;
    t.netPlusVat = t.net + t.vat;
    // Never negative, because std::clamp needs its upper bound to be at least the lower one.
    const qint64 cap = t.netPlusVat < 1 ? 0 : t.netPlusVat;
    t.reduction = std::clamp<qint64>(m_reductionAmount.value_or(0), 0, cap);
    t.total = std::clamp<qint64>(t.netPlusVat - t.reduction, 0, cap);
    return t;
}

// Looks the product up in the box at each call. Null means the line has no readable key, the box
// failed or the product is gone; callers then fall back to a step of 1.
std::shared_ptr<AllProduct> ServiceVenteState::productForCartLine(const Json &line) const
{
    const auto key = CartLine::key(line);
    if (!key)
        return nullptr;
    const auto box = Boxes::getProducts();
    return box.ok() ? box.value().get(StoreKey(*key)) : nullptr;
}

void ServiceVenteState::toggleService(const ServiceCatalogueItem &item)
{
    ServiceCatalogue::toggle(m_cartLines, item);
    calculateResteOuARendre();
    notifyChanged();
}

void ServiceVenteState::increment(int index)
{
    if (index < 0 || index >= int(m_cartLines.size()))
        return;
    const auto product = productForCartLine(m_cartLines[size_t(index)]);
    const double step = product ? ServiceCatalogue::stepOf(*product) : 1.0;
    Json &line = m_cartLines[size_t(index)];
    line["qt"] = JsonText::toStd(CartLine::realText(ServiceCatalogue::quantityOf(line) + step));
    calculateResteOuARendre();
    notifyChanged();
}

// Lowers the quantity by one step, and removes the line when a step or less is left. By halves, 1
// becomes 0.5 and the next call removes the line.
void ServiceVenteState::decrement(int index)
{
    if (index < 0 || index >= int(m_cartLines.size()))
        return;
    const auto product = productForCartLine(m_cartLines[size_t(index)]);
    const double step = product ? ServiceCatalogue::stepOf(*product) : 1.0;
    Json &line = m_cartLines[size_t(index)];
    const double qt = ServiceCatalogue::quantityOf(line);
    if (qt > step)
        line["qt"] = JsonText::toStd(CartLine::realText(qt - step));
    else
        m_cartLines.erase(m_cartLines.begin() + index);
    calculateResteOuARendre();
    notifyChanged();
}

void ServiceVenteState::removeLine(int index)
{
    if (index < 0 || index >= int(m_cartLines.size()))
        return;
    m_cartLines.erase(m_cartLines.begin() + index);
    calculateResteOuARendre();
    notifyChanged();
}

void ServiceVenteState::setCart(const Json &lines)
{
    // Anything but an array is replaced by an empty one, since the other methods index and erase
    // lines by position.
    m_cartLines = lines.is_array() ? lines : Json::array();
    calculateResteOuARendre();
    notifyChanged();
}

void ServiceVenteState::setCustomer(const ContactInfo &info)
{
    m_contacInfo = info;
    // The discount depends on the customer, so the total, and with it the difference, may have
    // moved.
    calculateResteOuARendre();
    notifyChanged();
}

// Amounts below 1 are stored as no reduction. The upper limit is applied only in
// computeCartTotals, so with no discount or VAT 5000 on a cart of 3000 counts as 3000, and as 5000
// again once the cart reaches 8000.
void ServiceVenteState::setReduction(std::optional<qint64> amount)
{
    m_reductionAmount = (amount && *amount >= 1) ? amount : std::nullopt;
    calculateResteOuARendre();
    notifyChanged();
}

// Only adds or updates members; an empty pick leaves the team as it is.
void ServiceVenteState::mergeAuthors(const QList<QVariantMap> &picked)
{
    if (picked.isEmpty())
        return;
    m_authors = mergeTeam(m_authors, picked);
    notifyChanged();
}

// An empty field means no amount and no difference, unlike a typed 0, which gives a difference of
// minus the total.
void ServiceVenteState::onMontantRecuChanged()
{
    const QString text = montantRecuController.text();
    if (text.isEmpty()) {
        m_montantRecu.reset();
        m_difference.reset();
        notifyChanged();
        return;
    }
    // Read as the payment cards read it: what is not a whole number counts 0.
    m_montantRecu = Money::readTyped(text, Money::Typed::ZeroAllowed).value_or(0);
    calculateResteOuARendre();
    notifyChanged();
}

// Positive is change to give back, negative is what remains due: for a total of 4200, 5000
// received gives 800 and 4000 gives -200. Callers notify afterwards.
void ServiceVenteState::calculateResteOuARendre()
{
    if (!m_montantRecu)
        m_difference.reset();
    else
        m_difference = *m_montantRecu - computeCartTotals().total;
}

void ServiceVenteState::autoFillMontantRecu()
{
    // Set through the controller, so the received amount and the difference follow from its text
    // change handler.
    montantRecuController.setText(QString::number(computeCartTotals().total));
}

// cpar says how mtc is to be read: a reduction, the amount of a second mode, or, when cpar is
// empty, the change. The totals are passed in and should match the present cart.
ServicePaymentFields ServiceVenteState::paymentFields(const ServiceCartTotals &totals) const
{
    ServicePaymentFields f;
    const qint64 r = totals.reduction;
    const qint64 t = totals.total;
    const QString typed = montantRecuController.text().trimmed();
    const QString fOrT = typed.isEmpty() ? QString::number(t) : typed;
    const bool complement = m_complementMode.has_value() && m_complementAmount.value_or(0) > 0;
    f.mode = m_paymentMode.value_or(QStringLiteral("cash"));
    const bool writtenOff = complement && *m_complementMode == QStringLiteral("Réduction");
    // A complement in "Réduction" mode is not paid but written off, so it lowers montant: 500 on a
    // total of 8000 leaves 7500.
    const qint64 rest = writtenOff ? std::clamp<qint64>(*m_complementAmount, 0, t) : 0;
    f.montant = t - rest;
    if (r >= 1) {
        f.recu = fOrT;
        f.cpar = QStringLiteral("Réduction");
        // A rest written off on top of the reduction is taken off with it.
        f.mtc = QString::number(r + rest);
        // cpar and mtc hold the reduction, so a second mode has no field of
        // its own: both payments go in the payment list, as the counter keeps them.
        if (complement && *m_complementMode != QStringLiteral("Réduction")) {
            // Capped at the total so that the two parts add up to it: for 8000 with a second mode
            // of 3000, the list holds 5000 and 3000.
            const qint64 second = std::min(*m_complementAmount, t);
            Json parts = Json::array();
            parts.push_back({{"mode", JsonText::toStd(f.mode)}, {"montant", JsonText::toStd(QString::number(t - second))}});
            parts.push_back(
                {{"mode", JsonText::toStd(*m_complementMode)}, {"montant", JsonText::toStd(QString::number(second))}});
            f.modesPaiement = JsonText::toQString(parts.dump());
        }
    } else if (complement) {
        // With a real second mode, recu is the share of the first one and the typed text is not
        // used: 8000 less 3000 gives "5000", and a complement above the total gives "0".
        f.recu = *m_complementMode == QStringLiteral("Réduction")
            ? fOrT
            : QString::number(std::clamp<qint64>(t - *m_complementAmount, 0, t));
        f.cpar = *m_complementMode;
        f.mtc = QString::number(*m_complementAmount);
    } else {
        f.recu = fOrT;
        f.cpar = QString();
        // Against the total as it stands now, not as it stood when the
        // amount was typed: lines may have changed since.
        f.mtc = QString::number(m_montantRecu ? *m_montantRecu - t : 0);
    }
    return f;
}

// Clears both fields without notifying; resetForNextSale does that once everything is cleared.
void ServiceVenteState::renewSaleId()
{
    m_venteIdBase = 0;
    m_venteDate = QDateTime();
}

// The team, payment mode, VAT switch, catalogue and search carry over to the next sale. Clearing
// the text field can run its change handler midway, so the last notification is the one that shows
// the complete reset.
void ServiceVenteState::resetForNextSale()
{
    m_cartLines = Json::array();
    montantRecuController.clear();
    m_montantRecu.reset();
    m_difference.reset();
    m_contacInfo.reset();
    m_linkedRdvId.reset();
    m_reductionAmount.reset();
    m_complementMode.reset();
    m_complementAmount.reset();
    m_paymentError.reset();
    renewSaleId();
    m_isCreatingVente = false;
    m_isPaymentInProgress = false;
    notifyChanged();
}

QString ServiceVenteState::clientName() const
{
    return ServiceCustomer::displayName(m_contacInfo);
}
