/*
 * Shows one invoice as a card and turns the same content into a PDF to open or share. The
 * constructor finds the stored record, then its lines, logo and customer, and rebuild draws a card
 * from them; a payer-scheme invoice's sales or a network logo may arrive later and call rebuild
 * again. The text map given at construction stays the source of ids, dates and amounts, while
 * m_facture is the record that is changed and pushed. figures and shownCustomer feed both card and
 * document, so screen and paper agree. Marking as paid saves locally, then sends an update.
 */
#include "crm/facture/facture_complete.h"

#include "common/dazoz_format.h"
#include "common/internet_helper.h"
#include "common/request_helpers.h"
#include "common/session/session.h"
#include "common/shop_logo_source.h"
#include "core/dates/clock.h"
#include "core/dates/dates.h"
#include "core/money/money.h"
#include "crm/facture/edit_facture.h"
#include "crm/facture/facture_common.h"
#include "crm/facture/facture_widgets.h"
#include "models/boxes.h"
#include "models/organisation_records.h"
#include "platform/barcode/barcode_image.h"
#include "platform/image_cache/network_image_cache.h"
#include "platform/log.h"
#include "platform/own_files/own_files.h"
#include "platform/preferences.h"
#include "platform/settings.h"
#include "platform/share/file_opener.h"
#include "platform/share/safe_file_name.h"
#include "platform/share/share_sheet.h"
#include "services/facture_items_storage.h"
#include "services/stock/retour_service.h"
#include "ui/app_theme.h"
#include "ui/failure_text.h"
#include "ui/forms/accent_room.h"
#include "ui/forms/when_kept.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/page_route.h"
#include "ui/platform_adaptive.h"
#include "ui/snack_bar.h"
#include "ui/still_shown.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace {

// An empty id is refused first, so that it cannot match a scheme record whose own id is blank.
std::shared_ptr<AllConvention> fcConvention(const QString &id)
{
    if (id.isEmpty())
        return nullptr;
    if (const auto box = Boxes::getConventions())
        for (const auto &c : box.value().values())
            if (c && c->convid == id)
                return c;
    return nullptr;
}

// Both sides are trimmed, because ids split out of a joined vid may carry spaces. The first match
// in box order is taken.
std::shared_ptr<AllVente> fcVente(const QString &id)
{
    const QString wanted = id.trimmed();
    if (const auto box = Boxes::getVentes())
        for (const auto &v : box.value().values())
            if (v && v->vid.value_or(QString()).trimmed() == wanted)
                return v;
    return nullptr;
}

// A single id comes back exactly as given, untrimmed, so callers trim before they compare.
QStringList fcIdsOf(const QString &vid)
{
    if (vid.contains(QLatin1Char(',')))
        return FactureItemsStorage::splitVids(vid);
    return {vid};
}

// "Particulier" stands for a reference that names no user; a user found without a name gives an
// empty text.
QString fcSaleCustomer(const AllVente &v)
{
    const auto user = FactureCommon::userOf(v.client.value_or(QString()));
    return user ? user->nom.value_or(QString()) : QStringLiteral("Particulier");
}

// "31-01-2025  14:05" is the form shown, with two spaces between day and time. A date that cannot
// be read is shown as it was stored.
QString fcSaleDate(const QString &raw)
{
    const auto when = Dates::read(raw);
    return when ? when->toString(QStringLiteral("dd-MM-yyyy ")) + QStringLiteral(" ") + when->toString(QStringLiteral("HH:mm"))
                : raw;
}

QLabel *fcCell(const QString &text, bool bold, Qt::Alignment align, Style::Tone tone = Style::Tone::Text)
{
    QLabel *l = factureLabel(text, 10, bold, tone);
    l->setAlignment(align | Qt::AlignVCenter);
    return l;
}

} // namespace

// Bar and body are built before the loads, because loading can call rebuild, which needs m_body
// and both buttons. loadFacture comes before loadItems, which takes the invoice id from m_facture.
// The final rebuild draws what is known by then.
FactureComplete::FactureComplete(const QMap<QString, QString> &factureData, QWidget *parent)
    : QWidget(parent)
    , m_factureData(factureData)
{
    setObjectName(QStringLiteral("FactureComplete"));
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bar = new FactureTitleBar(QStringLiteral("Facture complète"), [this] {
        if (Navigator *n = Navigator::of(this))
            n->pop();
    }, this);
    bar->addAction(QStringLiteral("shareButton"), QStringLiteral("⇪"), QStringLiteral("Partager / Télécharger"),
                   [this] { sharePdf(); });
    bar->addAction(QStringLiteral("printButton"), QStringLiteral("▣"), QStringLiteral("Imprimer"), [this] { print(); });
    // Kept as a member, like the validate button below, because rebuild shows or hides both
    // according to the invoice's state.
    m_editButton = bar->addAction(QStringLiteral("editButton"), QStringLiteral("✎"), QStringLiteral("Modifier"),
                                  [this] { openEditFacture(); });
    m_validateButton = bar->addAction(QStringLiteral("validateButton"), QStringLiteral("✔"), QStringLiteral("Valider"),
                                      [this] { markFactureAsPaid(); });
    layout->addWidget(bar);
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("factureScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *host = new QWidget(scroll);
    m_body = new QVBoxLayout(host);
    m_body->setContentsMargins(24, 24, 24, 24);
    // The stretch stays under the card and pushes it to the top; rebuild relies on this by
    // inserting the card at index 0.
    m_body->addStretch(1);
    scroll->setWidget(host);
    layout->addWidget(scroll, 1);

    loadFacture();
    loadItems();
    loadLogo();
    loadCustomerInfo();
    m_defaultLogoBytes = defaultTevoLogoBytes();
    rebuild();
}

FactureComplete::~FactureComplete() = default;

QString FactureComplete::value(const char *key) const
{
    return m_factureData.value(QString::fromLatin1(key));
}

// Tells an absent key from an empty value, which value() cannot: callers use it where a key that
// is present but empty must stop the search for another source.
std::optional<QString> FactureComplete::valueOpt(const char *key) const
{
    const QString k = QString::fromLatin1(key);
    if (!m_factureData.contains(k))
        return std::nullopt;
    return m_factureData.value(k);
}

// Looks by sale id first, then by exact number. When neither finds a record, m_facture keeps what
// it held before.
void FactureComplete::loadFacture()
{
    const QString vid = value("vid");
    const QString numero = value("numero");
    if (!vid.isEmpty()) {
        // The vid may be several joined ids. factureOfSale compares the whole text as well as the
        // parts, so an invoice of several sales is found by its complete list.
        if (auto found = FactureCommon::factureOfSale(vid)) {
            m_facture = found;
            Log::write(QStringLiteral("✅ [FactureComplete] Facture trouvée par vid: ") + found->numero.value_or(QString()));
            return;
        }
    }
    if (!numero.isEmpty()) {
        if (const auto box = Boxes::getFactures())
            for (const auto &f : box.value().values())
                if (f && f->numero == numero) {
                    m_facture = f;
                    Log::write(QStringLiteral("✅ [FactureComplete] Facture trouvée par numéro: ") + numero);
                    return;
                }
    }
    Log::write(QStringLiteral("⚠️ [FactureComplete] Aucune facture trouvée (vid: ") + vid + QStringLiteral(", numero: ")
               + numero + QLatin1Char(')'));
}

// Fills one of two sets: m_items for an ordinary invoice, or m_ventes with m_itemsByVente for a
// payer-scheme one. The first is ready on return. The second comes through callbacks that finish
// with rebuild and the loaded signal, possibly after this method has returned.
void FactureComplete::loadItems()
{
    // Each call takes a new run number. Steps of an earlier load compare theirs with m_loadRun and
    // stop, so an old answer cannot overwrite newer lines.
    const int run = ++m_loadRun;
    // Both conditions are needed: a convention in the data of a shop that is not a pharmacy is
    // treated as an ordinary invoice.
    m_isIacFacture = AppTheme::isPharmacy() && !value("convention").isEmpty();
    const QString vid = value("vid");
    Log::write(QStringLiteral("Chargement pour vid: ") + vid + (m_isIacFacture ? QStringLiteral(" (IAC)") : QString()));
    // Without a sale id there is nothing to look up, so the lists are emptied and the card shows
    // its "no lines" text instead of a loading one.
    if (vid.isEmpty()) {
        m_items.clear();
        m_ventes.clear();
        m_itemsByVente.clear();
        m_isLoading = false;
        return;
    }
    if (!m_isIacFacture) {
        QList<std::shared_ptr<AllItem>> lines;
        if (const auto box = Boxes::getItems()) {
            const QList<std::shared_ptr<AllItem>> all = box.value().values();
            // What the customer kept of each sale: units taken back are not billed.
            for (const QString &id : fcIdsOf(vid)) {
                // Lines are grouped sale by sale because keptLines takes one sale id and works out
                // the returns of that sale alone.
                QList<std::shared_ptr<AllItem>> ofSale;
                for (const auto &item : all)
                    if (item && item->vid.value_or(QString()).trimmed() == id.trimmed())
                        ofSale.append(item);
                lines << RetourService::keptLines(ofSale, id.trimmed());
            }
        }
        // The invoice's own stored lines are read only when the sales gave none at all; a partial
        // list is not completed from them.
        if (lines.isEmpty()) {
            Log::write(QStringLiteral("⚠️ [Facture] Aucun item dans items, recherche dans item_factures..."));
            if (const auto facture = FactureCommon::factureOfSale(vid)) {
                const QString fid = facture->fid.value_or(QString()).trimmed();
                if (!fid.isEmpty())
                    for (const auto &line : FactureItemsStorage::linesByInvoice().value(fid))
                        lines.append(FactureItemsStorage::toAllItem(*line, fid));
            }
        }
        // The payer-scheme lists are cleared as well, so that the card, the figures and the update
        // payload see one kind of content.
        m_items = lines;
        m_ventes.clear();
        m_itemsByVente.clear();
        m_isLoading = false;
        return;
    }

    // Payer-scheme invoice: its sales one after the other, then back-fill.
    auto found = std::make_shared<QList<std::shared_ptr<AllVente>>>();
    // A sale that is no longer in the box is logged and left out; the others are still shown.
    for (const QString &id : fcIdsOf(vid)) {
        if (auto v = fcVente(id))
            found->append(v);
        else
            Log::write(QStringLiteral("⚠️ Vente non trouvée pour vid: ") + id);
    }
    // The stored record's id is preferred, and the id in the given data serves when the record is
    // missing or has none.
    QString fid = m_facture && !m_facture->fid.value_or(QString()).isEmpty() ? *m_facture->fid : value("fid");
    // Lines waiting in queued updates are read once, before the chain starts, and the same list is
    // handed to each step.
    const QList<Json> queued = fid.isEmpty() ? QList<Json>() : FactureItemsStorage::itemsFromUpdates(fid);
    const std::optional<QList<Json>> carried = queued.isEmpty() ? std::nullopt : std::optional<QList<Json>>(queued);
    auto byVente = std::make_shared<FactureItemsStorage::ItemsByVente>();
    // The function holds a shared pointer to itself so that it survives between two answers. The
    // last step clears it, which breaks that cycle; since this destroys the captures, nothing may
    // use them afterwards.
    auto step = std::make_shared<std::function<void(int)>>();
    QPointer<FactureComplete> self(this);
    *step = [self, run, found, fid, carried, byVente, step](int index) {
        // Stops when the screen has been destroyed or when a newer loadItems has started.
        if (!self || run != self->m_loadRun)
            return;
        // One step past the last sale ends the chain. The lists are published here together, so
        // the card does not show a half-loaded invoice and keeps the previous lists until now.
        // With no sale found, the first step lands here directly.
        if (index >= found->size()) {
            if (!fid.isEmpty())
                FactureItemsStorage::backfillIfNeeded(fid, *byVente);
            self->m_ventes = *found;
            self->m_itemsByVente = *byVente;
            self->m_items.clear();
            self->m_isLoading = false;
            self->rebuild();
            emit self->loaded();
            *step = nullptr;
            return;
        }
        const QString key = found->at(index)->vid.value_or(QString()).trimmed();
        // The next sale is started only from this answer, so the sales are resolved one at a time
        // and byVente fills in their order.
        FactureItemsStorage::resolveItemsForVente(fid, carried, key, self,
                                                  [self, step, byVente, key, index](const FactureItemsStorage::Items &items) {
            if (!self)
                return;
            Log::write(QStringLiteral("📋 %1 article(s) pour la vente ").arg(items.size()) + key);
            // A sale listed twice, as in "5,5", replaces its entry instead of adding a second one.
            // The return after the next step is needed, or the entry would be appended as well.
            for (auto &entry : *byVente)
                if (entry.first == key) {
                    entry.second = items;
                    (*step)(index + 1);
                    return;
                }
            byVente->append({key, items});
            (*step)(index + 1);
        });
    };
    (*step)(0);
}

// Settles who the invoice is addressed to: the convention for a pharmacy, else the user record,
// else the given data. shownCustomer fills the gaps that remain each time the card or the PDF is
// made.
void FactureComplete::loadCustomerInfo()
{
    if (AppTheme::isPharmacy()) {
        // The payer is the customer of such an invoice, so the method ends here and the insured
        // person's details are not looked at.
        if (const auto c = fcConvention(value("convention"))) {
            const QString structure = c->structure.value_or(QString());
            m_clientName = structure.isEmpty() ? QStringLiteral("IAC") : structure;
            m_clientPhone = c->telephone.value_or(QString());
            m_clientEmail = c->emailreferent.value_or(QString());
            Log::write(QStringLiteral("🏥 [FactureComplete] Client depuis la convention"));
            return;
        }
    }
    const std::optional<QString> n = valueOpt("nom");
    // Three keys are tried for the telephone, and the first one present wins. The test is for
    // absence, so an empty "telephone" stops the search before "phone" and "tel".
    std::optional<QString> p = valueOpt("telephone");
    if (!p)
        p = valueOpt("phone");
    if (!p)
        p = valueOpt("tel");
    const std::optional<QString> e = valueOpt("email");
    // "Client" and "Particulier" are generic words, not a name, so they do not count as a customer
    // found in the data.
    if (n && !n->isEmpty() && *n != QLatin1String("Client") && *n != QLatin1String("Particulier")) {
        m_clientName = n;
        m_clientPhone = p.value_or(QString());
        m_clientEmail = e.value_or(QString());
    }
    // The user record wins over the data, but field by field: a user with a name and no telephone
    // takes the name from the record and keeps the telephone that was given.
    if (const auto user = FactureCommon::userOf(value("client"))) {
        const auto pick = [](const std::optional<QString> &own, const std::optional<QString> &given, const QString &fallback) {
            if (own && !own->isEmpty())
                return *own;
            if (given && !given->isEmpty())
                return *given;
            return fallback;
        };
        m_clientName = pick(user->nom, n, QStringLiteral("Particulier"));
        m_clientPhone = pick(user->telephone, p, QString());
        m_clientEmail = pick(user->email, e, QString());
        Log::write(QStringLiteral("👤 [FactureComplete] Client depuis les utilisateurs"));
        return;
    }
    // Reached with no name when the data had none or only a generic one and no user matched. The
    // given text is then used as it is, even "Client".
    if (!m_clientName) {
        m_clientName = n ? *n : QStringLiteral("Particulier");
        m_clientPhone = p.value_or(QString());
        m_clientEmail = e.value_or(QString());
    }
}

bool FactureComplete::isValidImageBytes(const QByteArray &bytes)
{
    return ShopLogoSource::isValidImageBytes(bytes);
}

// Drawn on the first call and kept for the life of the process, so later screens reuse the same
// PNG bytes. Drawing text needs the GUI application to exist already.
QByteArray FactureComplete::defaultTevoLogoBytes()
{
    static const QByteArray bytes = [] {
        // The application's own mark, drawn here: a rounded tile with a T.
        QImage image(160, 160, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(AppTheme::brandColor(BrandMark::Tevo));
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(0, 0, 160, 160), 32, 32);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(110);
        font.setBold(true);
        p.setFont(font);
        p.setPen(AppTheme::printColor(PrintRole::Paper));
        p.drawText(QRectF(0, 0, 160, 160), int(Qt::AlignCenter), QStringLiteral("T"));
        // The painter has to let go of the image before it is saved; otherwise drawing would still
        // be active on it.
        p.end();
        QByteArray out;
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return out;
    }();
    return bytes;
}

// Handles three kinds of stored logo: bytes held in the text, a file fetched by URL, and neither.
// When no usable picture results, validLogoBytes falls back to the drawn mark.
void FactureComplete::loadLogo()
{
    const QString stored = CurrentSession::shopLogo().value_or(QString());
    const ShopLogoSource::Reading reading = ShopLogoSource::read(stored);
    if (reading.kind == ShopLogoSource::Reading::Kind::Inline) {
        // Bytes that are not an image are dropped here, so an unreadable stored logo behaves like
        // no logo.
        m_logoBytes = isValidImageBytes(reading.bytes) ? reading.bytes : QByteArray();
        return;
    }
    if (reading.kind != ShopLogoSource::Reading::Kind::File)
        return;
    const std::optional<QString> url = resolveShopLogoUrl(reading.file);
    if (!url)
        return;
    QPointer<FactureComplete> self(this);
    NetworkImageCache::instance().load(QUrl(*url), *url, {{QByteArrayLiteral("Accept"), QByteArrayLiteral("image/*")}}, this,
                                       [self](const NetworkImageCache::Result &result) {
        // The answer may come after the page was destroyed or covered, so it is ignored unless the
        // page still exists and is shown.
        if (!self || !StillShown::isShown(self))
            return;
        if (!result.ok())
            Log::write(QStringLiteral("❌ Erreur chargement logo: ") + result.error);
        // A failed download also ends in rebuild and logoLoaded, with empty bytes, so that whoever
        // waits for the signal is released in both cases.
        self->m_logoBytes = result.ok() && isValidImageBytes(result.bytes) ? result.bytes : QByteArray();
        self->rebuild();
        emit self->logoLoaded();
    });
}

// The shop's logo comes first, then the drawn mark. An empty result means both were refused, and
// the card header then shows a symbol instead.
QByteArray FactureComplete::validLogoBytes() const
{
    if (isValidImageBytes(m_logoBytes))
        return m_logoBytes;
    if (isValidImageBytes(m_defaultLogoBytes))
        return m_defaultLogoBytes;
    return {};
}

// A number that is present wins even when empty; the sale id only replaces a missing key. Joined
// ids give "Facture multiple" because the list itself is no readable number.
QString FactureComplete::numberText() const
{
    if (const auto numero = valueOpt("numero"))
        return *numero;
    const QString vid = value("vid");
    return vid.contains(QLatin1Char(',')) ? QStringLiteral("Facture multiple") : vid;
}

// The order name, telephone, e-mail is a contract: callers unpack the array by position, so a swap
// would compile and print the wrong field.
std::array<QString, 3> FactureComplete::shownCustomer() const
{
    // Skips empty texts as well as missing ones, unlike the telephone choice in loadCustomerInfo,
    // so an empty "telephone" still lets "phone" be used here.
    const auto first = [](std::initializer_list<std::optional<QString>> values, const QString &fallback) {
        for (const auto &v : values)
            if (v && !v->isEmpty())
                return *v;
        return fallback;
    };
    QString name = first({m_clientName, valueOpt("nom")}, QStringLiteral("Particulier"));
    QString phone = first({m_clientPhone, valueOpt("telephone"), valueOpt("phone"), valueOpt("tel")}, QString());
    QString email = FactureCommon::shownEmail(first({m_clientEmail, valueOpt("email")}, QString()));
    // The convention only fills what is still generic or empty; details already found stay as they
    // are.
    if (AppTheme::isPharmacy()) {
        if (const auto c = fcConvention(value("convention"))) {
            if (name.isEmpty() || name == QLatin1String("Particulier"))
                name = c->structure.value_or(QString()).isEmpty() ? QStringLiteral("IAC") : *c->structure;
            if (phone.isEmpty())
                phone = c->telephone.value_or(QString());
            if (email.isEmpty())
                email = c->emailreferent.value_or(QString());
        }
    }
    // The user is looked up again only when the name is still generic, so a named customer without
    // a telephone does not get one from this step.
    if (name.isEmpty() || name == QLatin1String("Particulier")) {
        if (const auto user = FactureCommon::userOf(value("client"))) {
            name = user->nom.value_or(QString()).isEmpty() ? QStringLiteral("Particulier") : *user->nom;
            if (phone.isEmpty())
                phone = user->telephone.value_or(QString());
            if (email.isEmpty())
                email = user->email.value_or(QString());
        }
    }
    // A raw reference (a uid or a token) is never shown or printed.
    if (!name.isEmpty() && name == value("client"))
        name = QStringLiteral("Particulier");
    return {name, phone, email};
}

// Gathers the raw texts and a total of what is billed, and leaves the arithmetic to
// FactureFigureRules. Card and PDF both call it, so a change here shows in both.
FactureFigures FactureComplete::figures() const
{
    FactureFigureInput in;
    in.pharmacy = AppTheme::isPharmacy();
    in.payerWithSales = m_isIacFacture && !m_ventes.isEmpty();
    in.montant = valueOpt("montant").value_or(QStringLiteral("0"));
    in.cpar = value("cpar");
    in.mtc = value("mtc");
    in.subtotal = value("subtotal");
    in.tvaAmount = value("tva_amount");
    in.tvaRate = value("tva_rate");
    in.tvaEnabled = value("tva_enabled");
    // For a payer invoice the lines total is the sum of the sales' amounts: sales of 4000 and 6000
    // give 10000. An ordinary invoice adds up its lines instead.
    if (in.payerWithSales) {
        qint64 sum = 0;
        for (const auto &v : m_ventes)
            sum += FactureCommon::parseIntSafe(v->montant);
        in.linesTotal = sum;
        // A convention that cannot be found is logged and sets no coverage, so the computation
        // goes on with the input's own default.
        if (const auto c = fcConvention(value("convention")))
            in.coverage = c->prisencharge.value_or(0);
        else
            Log::write(QStringLiteral("⚠️ [Facture] Convention non trouvée pour calcul mtc: ") + value("convention"));
        // Has to follow the coverage lookup, since each covered amount is computed from
        // in.coverage.
        for (const auto &v : m_ventes)
            in.payerShare += FactureFigureRules::coveredAmount(*v, in.coverage);
    } else if (!m_items.isEmpty()) {
        qint64 sum = 0;
        for (const auto &item : m_items)
            sum += FactureFigureRules::lineTotal(item->prix.value_or(QString()), item->quant.value_or(QString()));
        in.linesTotal = sum;
    }
    return FactureFigureRules::compute(in);
}

// Replaces the whole card instead of updating its labels, so it can be called after any change of
// record, lines, logo or customer. Both buttons need a stored record that is not paid yet.
void FactureComplete::rebuild()
{
    const bool paid = m_facture && m_facture->etat.value_or(QString()).toLower() == QStringLiteral("payée");
    m_editButton->setVisible(m_facture && !paid);
    m_validateButton->setVisible(m_facture && !paid);
    if (m_card) {
        // The old card leaves the layout at once but is deleted later by the event loop, so events
        // still pending for it stay valid.
        m_body->removeWidget(m_card);
        m_card->deleteLater();
    }
    m_card = buildCard();
    // Index 0 keeps the card above the stretch added by the constructor.
    m_body->insertWidget(0, m_card);
}

namespace {

// A table of lines under its four titles.
void addLinesTable(QVBoxLayout *into, const QList<std::shared_ptr<AllItem>> &lines, const QStringList &titles)
{
    // Expects four titles and lines that are not null; both are used without a test.
    DazozFormat format;
    auto *grid = new QGridLayout();
    grid->setHorizontalSpacing(8);
    for (int c = 0; c < 4; ++c) {
        grid->addWidget(fcCell(titles[c], true, c == 0 ? Qt::AlignLeft : c == 1 ? Qt::AlignHCenter : Qt::AlignRight,
                               Style::Tone::Secondary),
                        0, c);
        // The columns share the width 3:1:2:2, which leaves the article name the most room.
        grid->setColumnStretch(c, c == 0 ? 3 : c == 1 ? 1 : 2);
    }
    // Row 0 holds the titles, so line r goes to grid row r + 1.
    for (int r = 0; r < lines.size(); ++r) {
        const AllItem &item = *lines[r];
        const QString prix = item.prix.value_or(QString());
        const QString quant = item.quant.value_or(QString());
        grid->addWidget(fcCell(item.nom.value_or(QString()), false, Qt::AlignLeft), r + 1, 0);
        grid->addWidget(fcCell(FactureFigureRules::quantityText(quant), false, Qt::AlignHCenter), r + 1, 1);
        // The unit price is shown as a whole number, so "12.5" appears as 13. The line total below
        // starts from the raw texts and not from this rounded price, so it can differ from shown
        // price times quantity.
        grid->addWidget(fcCell(format(FactureCommon::parseIntSafe(prix)) + QStringLiteral(" XOF"), false, Qt::AlignRight), r + 1, 2);
        grid->addWidget(fcCell(format(FactureFigureRules::lineTotal(prix, quant)) + QStringLiteral(" XOF"), true,
                               Qt::AlignRight, Style::Tone::Accent),
                        r + 1, 3);
    }
    into->addLayout(grid);
}

} // namespace

// Puts the parts together from top to bottom. The number is worked out once and given to header
// and footer, so the title and the barcode carry the same text. The card has no parent until
// rebuild inserts it.
QWidget *FactureComplete::buildCard()
{
    auto *card = new QFrame();
    card->setObjectName(QStringLiteral("factureCard"));
    card->setMaximumWidth(900);
    Style::setSurface(card, Style::Surface::Card);
    auto *col = new QVBoxLayout(card);
    col->setContentsMargins(20, 20, 20, 20);
    col->setSpacing(16);
    const QString number = numberText();
    col->addLayout(buildCardHeader(card, number));
    col->addLayout(buildCardCustomer());
    col->addLayout(buildCardLines());
    col->addWidget(buildCardSummary(card));
    // The footer is null when there is neither shop information nor a number, and the card then
    // ends at the summary.
    if (QWidget *footer = buildCardFooter(card, number))
        col->addWidget(footer);
    return card;
}

QLayout *FactureComplete::buildCardHeader(QWidget *card, const QString &number)
{
    auto *header = new QHBoxLayout();
    auto *logo = new QLabel(card);
    logo->setObjectName(QStringLiteral("logoView"));
    const int side = PlatformAdaptive::isDesktop(this) ? 100 : 80;
    logo->setFixedSize(side, side);
    logo->setAlignment(Qt::AlignCenter);
    QPixmap picture;
    // Bytes can pass the format test and still fail to decode, so both are checked before the
    // picture replaces the symbol.
    if (const QByteArray bytes = validLogoBytes(); !bytes.isEmpty() && picture.loadFromData(bytes)) {
        // Scaled to cover the square, with the overflow cut by the label's fixed size: at side 80
        // a 200 by 100 logo becomes 160 by 80 and its middle is seen.
        logo->setPixmap(picture.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
        logo->setProperty("logoShown", QStringLiteral("image"));
    } else {
        logo->setText(QStringLiteral("⌂"));
        Style::setTone(logo, Style::Tone::Accent);
        Style::setFont(logo, 40);
        logo->setProperty("logoShown", QStringLiteral("icon"));
    }
    header->addWidget(logo);
    auto *titles = new QVBoxLayout();
    titles->addWidget(factureLabel(QStringLiteral("FACTURE"), 20, true, Style::Tone::Accent));
    QLabel *chip = factureLabel(QStringLiteral("Facture n°: ") + (number.isEmpty() ? QStringLiteral("---") : number), 10, true);
    chip->setObjectName(QStringLiteral("numberChip"));
    titles->addWidget(chip);
    // A date that cannot be read gives "---" for both the day and the time, and the card is still
    // drawn.
    const std::optional<QDateTime> when = Dates::read(value("date"));
    QLabel *date = factureLabel(QStringLiteral("Émise le : ")
                                    + (when ? when->toString(QStringLiteral("dd-MM-yyyy ")) : QStringLiteral("---"))
                                    + QStringLiteral(" à ") + (when ? when->toString(QStringLiteral("HH:mm")) : QStringLiteral("---")),
                                9, false, Style::Tone::Secondary);
    date->setObjectName(QStringLiteral("issuedLabel"));
    AccentRoom::make(date);
    titles->addWidget(date);
    header->addLayout(titles, 1);
    return header;

}

QLayout *FactureComplete::buildCardCustomer()
{
    const auto [name, phone, email] = shownCustomer();
    auto *customer = new QVBoxLayout();
    customer->addWidget(factureLabel(QStringLiteral("INFORMATIONS CLIENT"), 9, true, Style::Tone::Secondary));
    QLabel *nameLabel = factureLabel(name, 12, true);
    nameLabel->setObjectName(QStringLiteral("customerName"));
    customer->addWidget(nameLabel);
    if (!phone.isEmpty())
        customer->addWidget(factureLabel(QStringLiteral("Téléphone : ") + phone, 10));
    if (!email.isEmpty())
        customer->addWidget(factureLabel(QStringLiteral("Email : ") + email, 10));
    return customer;

}

// The lines, or the sales of a payer-scheme invoice.
QLayout *FactureComplete::buildCardLines()
{
    DazozFormat format;
    auto *lines = new QVBoxLayout();
    // Tested before the kind of invoice, because m_isIacFacture is set as soon as loading starts;
    // otherwise a payer invoice would say that no sale was found while its sales are still being
    // read.
    if (m_isLoading) {
        lines->addWidget(factureLabel(QStringLiteral("Chargement…"), 10, false, Style::Tone::Secondary));
    } else if (m_isIacFacture) {
        lines->addWidget(factureLabel(QStringLiteral("DÉTAILS DES VENTES"), 9, true, Style::Tone::Secondary));
        if (m_ventes.isEmpty()) {
            lines->addWidget(factureLabel(QStringLiteral("Aucune vente trouvée pour cette facture."), 10));
            lines->addWidget(factureLabel(QStringLiteral("Vid: ") + valueOpt("vid").value_or(QStringLiteral("N/A")), 9));
        }
        for (const auto &v : m_ventes) {
            // Two amounts follow each sale: what remains after cpar, then the full amount. For a
            // sale of 10000 with cpar 3000 the line shows 7000, then 10000.
            const qint64 montant = FactureCommon::parseIntSafe(v->montant);
            lines->addWidget(factureLabel(fcSaleCustomer(*v) + QStringLiteral(" — ") + fcSaleDate(v->date.value_or(QString())), 10, true));
            lines->addWidget(factureLabel(format(montant - FactureCommon::parseIntSafe(v->cpar)) + QStringLiteral(" XOF")
                                              + QStringLiteral("   ") + format(montant) + QStringLiteral(" XOF   Vente #")
                                              + v->vid.value_or(QString()),
                                          9, false, Style::Tone::Warning));
            // Entries are keyed by the trimmed sale id given in loadItems, so the sale's id is
            // trimmed here too before comparing.
            QList<std::shared_ptr<AllItem>> own;
            for (const auto &entry : m_itemsByVente)
                if (entry.first == v->vid.value_or(QString()).trimmed())
                    own = entry.second;
            if (own.isEmpty())
                lines->addWidget(factureLabel(QStringLiteral("Aucun article enregistré pour cette vente."), 9));
            else
                addLinesTable(lines, own, {QStringLiteral("ARTICLE"), QStringLiteral("QTÉ"), QStringLiteral("PRIX UNIT."), QStringLiteral("MONTANT")});
        }
    } else {
        lines->addWidget(factureLabel(QStringLiteral("ARTICLES"), 9, true, Style::Tone::Secondary));
        if (m_items.isEmpty()) {
            QLabel *none = factureLabel(QStringLiteral("Aucun article trouvé pour cette vente."), 10);
            none->setObjectName(QStringLiteral("noItems"));
            lines->addWidget(none);
            // The raw sale id is shown under the message so that an invoice without lines can be
            // traced back to its sale.
            lines->addWidget(factureLabel(QStringLiteral("Vid: ") + valueOpt("vid").value_or(QStringLiteral("N/A")), 9));
        } else {
            addLinesTable(lines, m_items, {QStringLiteral("ARTICLE"), QStringLiteral("QUANTITÉ"), QStringLiteral("PRIX UNITAIRE"), QStringLiteral("MONTANT")});
        }
    }
    return lines;

}

// Subtotal and total are shown in each case; the rows between them appear only when their figure
// is above zero, so a plain sale gets two rows.
QWidget *FactureComplete::buildCardSummary(QWidget *card)
{
    const FactureFigures f = figures();
    auto *summary = new QFrame(card);
    summary->setObjectName(QStringLiteral("summary"));
    Style::setSurface(summary, Style::Surface::Subtle);
    auto *rows = new QGridLayout(summary);
    int r = 0;
    // Takes the row counter by reference and advances it, so object names follow the rows shown:
    // without a discount, "summaryValue1" is the next figure present, not a fixed one.
    const auto row = [&rows, &r](const QString &label, const QString &amount, bool emphasis = false,
                                 Style::Tone tone = Style::Tone::Accent) {
        QLabel *l = factureLabel(label, emphasis ? 13 : 10, emphasis);
        QLabel *v = factureLabel(amount, emphasis ? 14 : 10, true, tone);
        v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        v->setObjectName(QStringLiteral("summaryValue%1").arg(r));
        l->setObjectName(QStringLiteral("summaryLabel%1").arg(r));
        rows->addWidget(l, r, 0);
        rows->addWidget(v, r, 1);
        ++r;
    };
    row(QStringLiteral("Sous-total"), FactureDocument::money(f.subtotal));
    // The discount is stored as a positive figure and shown with a minus sign, as is the reduction
    // further down.
    if (f.remise > 0)
        row(FactureFigureRules::remiseLabel(f), FactureDocument::money(-f.remise), false, Style::Tone::Expense);
    if (AppTheme::isPharmacy() && f.nonCovered > 0)
        row(f.nonCoveredLabel, FactureDocument::money(f.nonCovered), false, Style::Tone::Warning);
    // Needs both the flag and an amount: VAT that is switched on but comes to 0 gets no row.
    if (f.vatShown && f.vat > 0)
        row(Money::vatLabel(QStringLiteral("TVA"), QStringLiteral("%"), f.rate), FactureDocument::money(f.vat));
    if (f.reduction > 0)
        row(QStringLiteral("Réduction"), FactureDocument::money(-f.reduction), false, Style::Tone::Expense);
    row(QStringLiteral("TOTAL À PAYER"), FactureDocument::money(f.total), true);
    return summary;

}

// The shop and the invoice's code; nothing when there is neither.
QWidget *FactureComplete::buildCardFooter(QWidget *card, const QString &number)
{
    const QString shopName = CurrentSession::shopName().value_or(QString());
    const QString shopPhone = CurrentSession::shopPhone().value_or(QString());
    const QString shopAddress = CurrentSession::shopAddress().value_or(QString());
    if (shopName.isEmpty() && shopPhone.isEmpty() && shopAddress.isEmpty() && number.isEmpty())
        return nullptr;
    auto *footer = new QFrame(card);
    footer->setObjectName(QStringLiteral("footer"));
    Style::setSurface(footer, Style::Surface::Card);
    auto *fl = new QVBoxLayout(footer);
    QLabel *thanks = factureLabel(QStringLiteral("Merci pour votre confiance"), 10, true, Style::Tone::OnPrimary);
    thanks->setObjectName(QStringLiteral("thanksBand"));
    thanks->setAlignment(Qt::AlignCenter);
    thanks->setContentsMargins(6, 6, 6, 6);
    Style::setSurface(thanks, Style::Surface::Brand);
    fl->addWidget(thanks);
    auto *details = new QHBoxLayout();
    auto *info = new QVBoxLayout();
    if (!shopName.isEmpty())
        info->addWidget(factureLabel(shopName, 11, true, Style::Tone::Accent));
    if (!shopPhone.isEmpty())
        info->addWidget(factureLabel(QStringLiteral("☎ ") + shopPhone, 10));
    if (!shopAddress.isEmpty()) {
        QLabel *a = factureLabel(QStringLiteral("⌂ ") + shopAddress, 10);
        a->setWordWrap(true);
        info->addWidget(a);
    }
    details->addLayout(info, 1);
    // The code column exists only with a number; without one the shop's details take the full
    // width.
    if (!number.isEmpty()) {
        auto *code = new QVBoxLayout();
        QLabel *bars = new QLabel(footer);
        bars->setObjectName(QStringLiteral("barcode"));
        // Bars read by a scanner: always on paper.
        bars->setContentsMargins(6, 6, 6, 6);
        Style::setColors(bars, {}, AppTheme::printColor(PrintRole::Paper), 4);
        const QImage symbol = BarcodeImage::encode(BarcodeImage::Kind::Code128, number, 1, 70);
        // A null symbol, from a text that could not be encoded, leaves the bars blank while the
        // number is still printed under them. Otherwise the width is held between 200 and 280: 150
        // becomes 200, 240 stays, 400 becomes 280, and the height stays 70.
        if (!symbol.isNull())
            bars->setPixmap(QPixmap::fromImage(symbol.scaled(std::min(280, std::max(symbol.width(), 200)), 70)));
        code->addWidget(bars, 0, Qt::AlignCenter);
        QLabel *text = factureLabel(number, 9, false, Style::Tone::Secondary);
        text->setAlignment(Qt::AlignCenter);
        code->addWidget(text);
        details->addLayout(code);
    }
    fl->addLayout(details);
    return footer;
}

// Builds the lines an update sends from the first source that has some: the loaded lines, then the
// lines of each payer sale, then the stored lines of the invoice. The last one also serves an
// update made before the sales have arrived.
Json FactureComplete::factureItemsPayload() const
{
    Json items = Json::array();
    const auto add = [&items](const AllItem &item, const QString &vid) {
        items.push_back(FactureCommon::lineMap(vid, item.nom.value_or(QString()), item.pid.value_or(QString()),
                                               item.quant.value_or(QString()), item.prix.value_or(QString())));
    };
    if (!m_items.isEmpty()) {
        const QString fid = m_facture ? m_facture->fid.value_or(QString()).trimmed() : QString();
        for (const auto &item : m_items) {
            // Lines read back from the invoice carry the invoice id in vid.
            QString vid = item->vid.value_or(QString()).trimmed();
            // A vid equal to the invoice id marks such a line. Its id and invoice id are put into
            // an invoice line so that saleIdOfLine can give back the sale it belongs to; otherwise
            // the update would send the invoice id as the sale id.
            if (!fid.isEmpty() && vid == fid) {
                AllItemFacture line;
                line.id = item->id;
                line.fid = fid;
                vid = FactureItemsStorage::saleIdOfLine(line);
            }
            add(*item, vid);
        }
        return items;
    }
    if (m_isIacFacture && !m_ventes.isEmpty()) {
        for (const auto &v : m_ventes) {
            const QString key = v->vid.value_or(QString()).trimmed();
            // A sale without an id is skipped, as its lines could not be tied to it.
            if (key.isEmpty())
                continue;
            QList<std::shared_ptr<AllItem>> own;
            for (const auto &entry : m_itemsByVente)
                if (entry.first == key)
                    own = entry.second;
            // Looks in the sale's own lines when loading found none for it, so the update does not
            // drop them.
            if (own.isEmpty())
                own = FactureItemsStorage::findSaleItems(key);
            for (const auto &item : own)
                add(*item, key);
        }
        return items;
    }
    return m_facture ? FactureCommon::storedItemsPayload(m_facture->fid.value_or(QString())) : items;
}

// Collects the lines at the time of the call, so m_items or the sales must already be those that
// the update should carry.
void FactureComplete::pushUpdate(const std::shared_ptr<AllFacture> &facture)
{
    FactureCommon::Submit what;
    what.action = QStringLiteral("update");
    what.facture = facture;
    what.items = factureItemsPayload();
    QPointer<FactureComplete> self(this);
    // The page can be closed before the server answers. The navigator is held as well, so the
    // message about an unsent change still has a place to appear.
    QPointer<Navigator> nav(Navigator::of(this));
    FactureCommon::submit(what, [self, nav](OfflineWrite::Outcome outcome) {
        FactureCommon::tellUnsent(self, nav, outcome);
    });
}

// Asks for confirmation, then changes, saves and sends the record, in that order. The success
// message waits until the write is known to be kept; if it is not, the earlier state is put back.
void FactureComplete::markFactureAsPaid()
{
    if (!m_facture)
        return;
    QPointer<FactureComplete> self(this);
    ModalDialog *dialog = ModalDialog::alert(this, QStringLiteral("Valider la facture"),
                                             QStringLiteral("Voulez-vous marquer cette facture comme payée ?"),
                                             {DialogAction{QStringLiteral("Annuler"), false, false, QStringLiteral("cancelPaid")},
                                              DialogAction{QStringLiteral("Valider"), true, true, QStringLiteral("confirmPaid")}});
    if (!dialog)
        return;
    connect(dialog, &ModalLayer::finished, this, [self](const QVariant &answer) {
        // Cancelling answers false and a dialog closed without an answer gives an empty variant,
        // which also reads as false.
        if (!self || !answer.toBool())
            return;
        // A copy of the shared pointer keeps this record alive for the later callbacks, even if
        // loadFacture points m_facture elsewhere.
        const std::shared_ptr<AllFacture> facture = self->m_facture;
        // Kept for the second callback below, which needs the former state, possibly an absent
        // one, to undo the change.
        const auto etatBefore = facture->etat;
        facture->etat = QStringLiteral("payée");
        if (const StoreStatus saved = facture->save(); !saved.ok()) {
            showSnackBar(self, QStringLiteral("Erreur: ") + FailureText::forUser(saved.errorString()), SnackBar::Kind::Error, 3000);
            return;
        }
        Log::write(QStringLiteral("✅ [FactureComplete] Facture marquée comme payée: ") + facture->numero.value_or(QString()));
        self->pushUpdate(facture);
        self->loadFacture();
        self->rebuild();
        // The first callback runs once the save is kept, the second when it is not. The card is
        // already redrawn as paid by then, which is why the second one has to reload and rebuild.
        WhenKept::then(
            self,
            [self] {
            showSnackBar(self, QStringLiteral("Facture marquée comme payée"), SnackBar::Kind::Success, 2000);
            },
            [self, facture, etatBefore] {
            // Changed in place: the record shown takes its state back too.
            facture->etat = etatBefore;
            self->loadFacture();
            self->rebuild();
        });
    });
}

// Opens the editor on the same shared record, so changes made there are visible through m_facture.
// A page that closes with anything but a true answer changes nothing here.
void FactureComplete::openEditFacture()
{
    if (!m_facture)
        return;
    Navigator *navigator = Navigator::of(this);
    if (!navigator) {
        Log::write(QStringLiteral("Erreur lors de l'ouverture de EditFacture: aucun navigateur"));
        showSnackBar(this, QStringLiteral("Erreur lors de l'ouverture de la facture: aucun navigateur"), SnackBar::Kind::Error);
        return;
    }
    PageRoute *route = navigator->push(new EditFacture(m_facture));
    QPointer<FactureComplete> self(this);
    connect(route, &PageRoute::popped, this, [self](const QVariant &result) {
        if (!self || !result.toBool())
            return;
        // The order matters: the record first, since loadItems reads its id, then the lines, since
        // pushUpdate builds its payload from them, and the redraw last.
        self->loadFacture();
        self->m_isLoading = false;
        self->loadItems();
        if (self->m_facture)
            self->pushUpdate(self->m_facture);
        self->rebuild();
    });
}

// Collects what the PDF needs from the same members and helpers as the card, so the document can
// be made without reading any widget.
FactureDocument::ViewInput FactureComplete::documentInput()
{
    FactureDocument::ViewInput in;
    in.shopName = CurrentSession::shopName().value_or(QString());
    if (in.shopName.isEmpty())
        in.shopName = QStringLiteral("Boutique");
    in.shopPhone = CurrentSession::shopPhone().value_or(QString());
    in.shopAddress = CurrentSession::shopAddress().value_or(QString());
    const QString vid = value("vid");
    const QString label = vid.contains(QLatin1Char(',')) ? QStringLiteral("Facture multiple") : vid;
    const std::optional<QString> numero = valueOpt("numero");
    // An absent number is replaced by the sale id or "Facture multiple"; one that is present but
    // empty is printed as "---" by the test below.
    in.numberText = numero ? *numero : (label.isEmpty() ? QStringLiteral("---") : label);
    if (in.numberText.isEmpty())
        in.numberText = QStringLiteral("---");
    // Chosen apart from the printed number: an empty number prints "---", while the bars then take
    // the sale label.
    in.barcodeText = numero && !numero->isEmpty() ? *numero : label;
    in.issued = Dates::read(value("date"));
    const auto [name, phone, email] = shownCustomer();
    in.clientName = name;
    in.clientPhone = phone;
    in.clientEmail = email;
    in.pharmacy = AppTheme::isPharmacy();
    // The same condition as in figures(); the two must change together, or the layout would list
    // sales while the totals were computed from lines.
    in.payerWithSales = m_isIacFacture && !m_ventes.isEmpty();
    in.cpar = value("cpar");
    for (const auto &item : m_items)
        in.lines.append({item->nom.value_or(QString()), item->quant.value_or(QString()), item->prix.value_or(QString())});
    // Stays empty for an ordinary invoice, just as the loop above adds nothing for a payer one,
    // because loadItems fills only one of the two sets.
    for (const auto &v : m_ventes) {
        FactureDocument::Sale sale{v->vid.value_or(QString()), fcSaleCustomer(*v), fcSaleDate(v->date.value_or(QString())),
                                   v->montant.value_or(QString()), {}};
        for (const auto &entry : m_itemsByVente)
            if (entry.first == v->vid.value_or(QString()).trimmed())
                for (const auto &item : entry.second)
                    sale.lines.append({item->nom.value_or(QString()), item->quant.value_or(QString()), item->prix.value_or(QString())});
        in.sales.append(sale);
    }
    in.figures = figures();
    in.logo = validLogoBytes();
    in.primary = AppTheme::printColor(PrintRole::Accent);
    return in;
}

// An empty result is the only sign of failure given to the caller; the reason goes to the log.
QByteArray FactureComplete::buildPdfBytes()
{
    QString error;
    const QByteArray bytes = FactureDocument::viewDocument(documentInput()).toPdf(&error);
    if (bytes.isEmpty())
        Log::write(QStringLiteral("Erreur lors de la génération du PDF: ") + error);
    return bytes;
}

// Returns the path written, or an empty text when the name was refused or the write failed.
QString FactureComplete::savePdfToFile(const QByteArray &bytes)
{
    // A number that is present but empty does not fall back to the sale id: the clock's
    // milliseconds then name the file, as they do when the sale id is empty.
    QString part = valueOpt("numero") ? value("numero") : value("vid");
    if (part.isEmpty())
        part = QString::number(Clock::millis());
    const QString path = SafeFileName::inside(ShareSheet::exportsDir(), QStringLiteral("facture_") + part + QStringLiteral(".pdf"));
    // Preset for the case where the path is empty: replace is then not called and could not fill
    // in a reason.
    QString error = QStringLiteral("nom refusé");
    if (path.isEmpty() || !OwnFiles::replace(path, bytes, QStringLiteral("[Facture]"), &error)) {
        Log::write(QStringLiteral("Erreur lors de la sauvegarde du PDF: ") + error);
        return {};
    }
    return path;
}

// Shared by print and sharePdf. It shows the message for each failure itself, so both callers
// simply stop on an empty path.
QString FactureComplete::writeDocument()
{
    const QByteArray bytes = buildPdfBytes();
    if (bytes.isEmpty()) {
        showSnackBar(this, QStringLiteral("Impossible de générer le PDF"), SnackBar::Kind::Error, 4000);
        return {};
    }
    const QString path = savePdfToFile(bytes);
    if (path.isEmpty())
        showSnackBar(this, QStringLiteral("Impossible de sauvegarder le PDF"), SnackBar::Kind::Error, 4000);
    return path;
}

// Writes the PDF and hands it to FileOpener; no print job is started here.
void FactureComplete::print()
{
    const QString path = writeDocument();
    if (path.isEmpty())
        return;
    FileOpener::open(path);
    showSnackBar(this, QStringLiteral("PDF généré avec succès"), SnackBar::Kind::Success, 4000);
}

void FactureComplete::sharePdf()
{
    const QString path = writeDocument();
    if (path.isEmpty())
        return;
    // The number in the given data comes first and the stored record's is the fallback; with
    // neither, the label is just "Facture".
    QString number = value("numero");
    if (number.isEmpty() && m_facture)
        number = m_facture->numero.value_or(QString());
    const QString label = number.isEmpty() ? QStringLiteral("Facture") : QStringLiteral("Facture ") + number;
    const ShareSheet::Result shared = ShareSheet::instance().shareFile(path, QString(), label);
    // The PDF is already written at this point, so a failed share is reported but leaves the file
    // in place.
    if (!shared.ok) {
        Log::write(QStringLiteral("Erreur lors du partage PDF: ") + shared.error);
        showSnackBar(this, QStringLiteral("Erreur lors du partage: ") + shared.error, SnackBar::Kind::Error);
    }
}
