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

#include <QHash>
#include <algorithm>
#include <cmath>

namespace {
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

double stepOf(const AllProduct &product)
{
    return product.vendParDemiUnite ? 0.5 : 1.0;
}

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

QString quantityLabel(double value)
{
    if (value == std::round(value))
        return QString::number(qint64(std::round(value)));
    return QString::number(value, 'f', 1);
}

double quantityOf(const Json &line)
{
    if (!line.is_object() || !line.contains("qt"))
        return 1.0;
    return CartLine::readReal(line["qt"]).value_or(1.0);
}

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

QString linePrice(const AllProduct &product)
{
    return CartLine::realText(Money::read(product.prix.value_or(QString())).value_or(0.0));
}

void toggle(Json &lines, const ServiceCatalogueItem &item)
{
    if (!lines.is_array())
        lines = Json::array();
    const double step = stepOf(*item.product);
    const int index = lineIndexOf(lines, item.key);
    if (index < 0) {
        lines.push_back(CartLine::make(*item.product, item.key, linePrice(*item.product)));
        return;
    }
    Json &line = lines[size_t(index)];
    line["qt"] = JsonText::toStd(CartLine::realText(quantityOf(line) + step));
}

} // namespace ServiceCatalogue

QString montantRecuError(const QString &text)
{
    if (text.isEmpty())
        return QStringLiteral("Veuillez saisir le montant reçu");
    QString error;
    (void)Money::readTyped(text, Money::Typed::ZeroAllowed, &error);
    return error;
}

QString serviceTeamLabel(const QList<QVariantMap> &authors)
{
    QStringList names;
    for (const auto &a : authors)
        names << a.value(QStringLiteral("name")).toString();
    if (names.isEmpty())
        return QStringLiteral("Équipe : à définir");
    if (names.size() <= 3)
        return names.join(QStringLiteral(", "));
    return QStringLiteral("%1 membres: %2, %3...").arg(names.size()).arg(names[0], names[1]);
}

QList<QVariantMap> mergeTeam(const QList<QVariantMap> &current, const QList<QVariantMap> &picked)
{
    QList<QVariantMap> out;
    QHash<QString, int> indexOf;
    auto put = [&](const QVariantMap &member) {
        const QString token = member.value(QStringLiteral("token")).toString();
        if (token.isEmpty())
            return;
        if (const auto it = indexOf.constFind(token); it != indexOf.constEnd()) {
            out[*it] = member;
            return;
        }
        indexOf.insert(token, int(out.size()));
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
    : QObject(parent), authors(initialMembers)
{
    m_debounce.setSingleShot(true);
    connect(&m_debounce, &QTimer::timeout, this, &ServiceVenteState::applySearch);
    connect(&searchController, &TextController::textChanged, this, [this] { m_debounce.start(stateSearchDelayMs); });
    connect(&montantRecuController, &TextController::textChanged, this, &ServiceVenteState::onMontantRecuChanged);
}

void ServiceVenteState::loadSettings()
{
    const Preferences &prefs = Preferences::instance();
    const QString shopId = CurrentSession::shopId(prefs).value_or(QString());
    if (shopId.isEmpty())
        return;
    tvaSwitch = FeatureSwitches::isOn(FeatureSwitches::Key::Tva, prefs, shopId);
}

void ServiceVenteState::loadServices()
{
    catalogue = ServiceCatalogue::load();
    filterServices();
}

void ServiceVenteState::filterServices()
{
    filtered = ServiceCatalogue::filter(catalogue, searchText);
    ++filterGeneration;
}

void ServiceVenteState::applySearch()
{
    searchText = searchController.text();
    filterServices();
    emit changed();
}

qint64 ServiceVenteState::getTotal() const
{
    return CartLine::total(cartLines);
}

ServiceCartTotals ServiceVenteState::computeCartTotals() const
{
    ServiceCartTotals t;
    t.gross = getTotal();
    const auto [discount, net] = ClientRemise::computeRemiseOnSubtotal(t.gross, contacInfo);
    t.discount = discount;
    t.net = net;
    t.vat = tvaSwitch ? Money::vatOf(t.net) : 0;
    t.netPlusVat = t.net + t.vat;
    const qint64 cap = t.netPlusVat < 1 ? 0 : t.netPlusVat;
    t.reduction = std::clamp<qint64>(reductionAmount.value_or(0), 0, cap);
    t.total = std::clamp<qint64>(t.netPlusVat - t.reduction, 0, cap);
    return t;
}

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
    ServiceCatalogue::toggle(cartLines, item);
    calculateResteOuARendre();
    emit changed();
}

void ServiceVenteState::increment(int index)
{
    if (index < 0 || index >= int(cartLines.size()))
        return;
    const auto product = productForCartLine(cartLines[size_t(index)]);
    const double step = product ? ServiceCatalogue::stepOf(*product) : 1.0;
    Json &line = cartLines[size_t(index)];
    line["qt"] = JsonText::toStd(CartLine::realText(ServiceCatalogue::quantityOf(line) + step));
    calculateResteOuARendre();
    emit changed();
}

void ServiceVenteState::decrement(int index)
{
    if (index < 0 || index >= int(cartLines.size()))
        return;
    const auto product = productForCartLine(cartLines[size_t(index)]);
    const double step = product ? ServiceCatalogue::stepOf(*product) : 1.0;
    Json &line = cartLines[size_t(index)];
    const double qt = ServiceCatalogue::quantityOf(line);
    if (qt > step)
        line["qt"] = JsonText::toStd(CartLine::realText(qt - step));
    else
        cartLines.erase(cartLines.begin() + index);
    calculateResteOuARendre();
    emit changed();
}

void ServiceVenteState::removeLine(int index)
{
    if (index < 0 || index >= int(cartLines.size()))
        return;
    cartLines.erase(cartLines.begin() + index);
    calculateResteOuARendre();
    emit changed();
}

void ServiceVenteState::setCart(const Json &lines)
{
    cartLines = lines.is_array() ? lines : Json::array();
    calculateResteOuARendre();
    emit changed();
}

void ServiceVenteState::setCustomer(const ContactInfo &info)
{
    contacInfo = info;
    calculateResteOuARendre();
    emit changed();
}

void ServiceVenteState::setReduction(std::optional<qint64> amount)
{
    reductionAmount = (amount && *amount >= 1) ? amount : std::nullopt;
    calculateResteOuARendre();
    emit changed();
}

void ServiceVenteState::mergeAuthors(const QList<QVariantMap> &picked)
{
    if (picked.isEmpty())
        return;
    authors = mergeTeam(authors, picked);
    emit changed();
}

void ServiceVenteState::onMontantRecuChanged()
{
    const QString text = montantRecuController.text();
    if (text.isEmpty()) {
        montantRecu.reset();
        difference.reset();
        emit changed();
        return;
    }
    // Read as the payment cards read it: what is not a whole number counts 0.
    montantRecu = Money::readTyped(text, Money::Typed::ZeroAllowed).value_or(0);
    calculateResteOuARendre();
    emit changed();
}

void ServiceVenteState::calculateResteOuARendre()
{
    if (!montantRecu)
        difference.reset();
    else
        difference = *montantRecu - computeCartTotals().total;
}

void ServiceVenteState::autoFillMontantRecu()
{
    montantRecuController.setText(QString::number(computeCartTotals().total));
}

ServicePaymentFields ServiceVenteState::paymentFields(const ServiceCartTotals &totals) const
{
    ServicePaymentFields f;
    const qint64 r = totals.reduction;
    const qint64 t = totals.total;
    const QString typed = montantRecuController.text().trimmed();
    const QString fOrT = typed.isEmpty() ? QString::number(t) : typed;
    const bool complement = complementMode.has_value() && complementAmount.value_or(0) > 0;
    f.mode = paymentMode.value_or(QStringLiteral("cash"));
    const bool writtenOff = complement && *complementMode == QStringLiteral("Réduction");
    const qint64 rest = writtenOff ? std::clamp<qint64>(*complementAmount, 0, t) : 0;
    f.montant = t - rest;
    if (r >= 1) {
        f.recu = fOrT;
        f.cpar = QStringLiteral("Réduction");
        // A rest written off on top of the reduction is taken off with it.
        f.mtc = QString::number(r + rest);
        // cpar and mtc hold the reduction, so a second mode has no field of
        // its own: both payments go in the payment list, as the counter keeps them.
        if (complement && *complementMode != QStringLiteral("Réduction")) {
            const qint64 second = std::min(*complementAmount, t);
            Json parts = Json::array();
            parts.push_back({{"mode", JsonText::toStd(f.mode)}, {"montant", JsonText::toStd(QString::number(t - second))}});
            parts.push_back({{"mode", JsonText::toStd(*complementMode)}, {"montant", JsonText::toStd(QString::number(second))}});
            f.modesPaiement = JsonText::toQString(parts.dump());
        }
    } else if (complement) {
        f.recu = *complementMode == QStringLiteral("Réduction")
                     ? fOrT
                     : QString::number(std::clamp<qint64>(t - *complementAmount, 0, t));
        f.cpar = *complementMode;
        f.mtc = QString::number(*complementAmount);
    } else {
        f.recu = fOrT;
        f.cpar = QString();
        // Against the total as it stands now, not as it stood when the
        // amount was typed: lines may have changed since.
        f.mtc = QString::number(montantRecu ? *montantRecu - t : 0);
    }
    return f;
}

void ServiceVenteState::renewSaleId()
{
    venteIdBase = 0;
    venteDate = QDateTime();
}

void ServiceVenteState::resetForNextSale()
{
    cartLines = Json::array();
    montantRecuController.clear();
    montantRecu.reset();
    difference.reset();
    contacInfo.reset();
    linkedRdvId.reset();
    reductionAmount.reset();
    complementMode.reset();
    complementAmount.reset();
    paymentError.reset();
    renewSaleId();
    isCreatingVente = false;
    isPaymentInProgress = false;
    emit changed();
}

QString ServiceVenteState::clientName() const
{
    return ServiceCustomer::displayName(contacInfo);
}
