/*
 * Shows one invoice for editing and keeps its record, its stored lines and the server in step. An
 * invoice without linked sales is edited as a list of product lines, one with linked sales as a
 * list of sales, and isProformaMode decides between the two on each call. After construction
 * initializeData fills the lists once; from then on each edit changes the shared record or the
 * lists, saves locally, sets m_changed and calls refresh, which rebuilds the cards from that
 * state. The server hears of edits when the page is left with a change, or at once when the state
 * changes. The PDF, the preview and the WhatsApp message are built from the same lists and the
 * same calculateSubtotal.
 */
#include "crm/facture/edit_facture.h"

#include "common/dazoz_format.h"
#include "common/session/session.h"
#include "core/dates/clock.h"
#include "core/dates/dates.h"
#include "core/money/money.h"
#include "crm/facture/facture_common.h"
#include "crm/facture/facture_complete.h"
#include "crm/facture/facture_document.h"
#include "crm/facture/facture_figures.h"
#include "crm/facture/facture_pdf_preview_page.h"
#include "crm/facture/facture_widgets.h"
#include "models/boxes.h"
#include "models/organisation_records.h"
#include "money/payment_modes.h"
#include "platform/log.h"
#include "platform/own_files/own_files.h"
#include "platform/preferences.h"
#include "platform/settings.h"
#include "platform/share/file_opener.h"
#include "platform/share/safe_file_name.h"
#include "platform/share/share_sheet.h"
#include "services/facture_items_storage.h"
#include "services/sale/customer_slots.h"
#include "ui/app_theme.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/platform_adaptive.h"
#include "ui/search_debounce.h"
#include "ui/snack_bar.h"
#include "ui/still_shown.h"
#include "ui/tap_frame.h"
#include "ui/virtual_card_grid.h"
#include "vente/vente_hooks.h"

#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Pads with zeros to two digits and never cuts: 3 gives "03", 12 stays "12" and 120 stays "120".
// Cart quantities are stored as text in this form, so whoever counts with them has to parse them
// first.
QString efPadded(qint64 quantity)
{
    return QStringLiteral("%1").arg(quantity, 2, 10, QLatin1Char('0'));
}

// Folds an empty text into "absent", so that callers test one condition only. refresh depends on
// it: a client name that is present but empty would leave a blank label instead of the invitation
// to choose a client.
std::optional<QString> efNonEmpty(const std::optional<QString> &text)
{
    return text && !text->isEmpty() ? text : std::nullopt;
}

// A sale whose customer has no user record reads as "Particulier". A customer who is found but has
// no name gives an empty text, not "Particulier".
QString efSaleCustomer(const AllVente &v)
{
    const auto user = FactureCommon::userOf(v.client.value_or(QString()));
    return user ? user->nom.value_or(QString()) : QStringLiteral("Particulier");
}

QPushButton *efButton(const QString &objectName, const QString &text, bool filled, QWidget *parent)
{
    QPushButton *b = Style::button(text, filled ? Style::Button::Primary : Style::Button::Outlined, parent);
    b->setObjectName(objectName);
    return b;
}

// The tone a state of the invoice reads in.
Style::Tone efEtatTone(const QString &etat)
{
    // The comparison is exact, accents included, so the caller passes a state that normalizeEtat
    // has already brought to its standard spelling, as refresh does.
    if (etat == QStringLiteral("payée"))
        return Style::Tone::Income;
    if (etat == QStringLiteral("impayée"))
        return Style::Tone::Expense;
    if (etat == QStringLiteral("annulée"))
        return Style::Tone::Secondary;
    // "proforma" ends here, together with any state not named above.
    return Style::Tone::Info;
}

// The pill colour of a sale's payment mode.
QColor efModeColor(const QString &mode)
{
    const QString lower = mode.toLower();
    // A sale without a mode counts as cash, which matches the badge of buildVenteCard: it writes
    // the cash text when the mode is empty. This test comes first, so the word searches below only
    // see modes that are neither blank nor classified as cash.
    if (lower.trimmed().isEmpty() || PaymentModes::classify(mode) == PaymentModes::Id::Cash)
        return QColor::fromRgba(PaymentModes::of(PaymentModes::Id::Cash).brandColour);
    if (lower.contains(QLatin1String("ardoise")))
        return AppTheme::brandColor(BrandMark::Ardoise);
    // Lower-casing keeps accents, so "Crédit" becomes "crédit" and does not contain "credit"; both
    // spellings have to be looked for.
    if (lower.contains(QLatin1String("credit")) || lower.contains(QStringLiteral("crédit")))
        return AppTheme::printColor(PrintRole::Warning);
    return AppTheme::color(ColorRole::Primary);
}

} // namespace

// Builds the fixed frame of the page; the cards inside m_list come later from refresh. The facture
// must not be null, since the title reads its number right away. The record is shared, not copied:
// edits made here are seen by whoever else holds the same pointer.
EditFacture::EditFacture(std::shared_ptr<AllFacture> facture, QWidget *parent)
    : QWidget(parent)
    , m_facture(std::move(facture))
{
    setObjectName(QStringLiteral("EditFacture"));
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The action of the title bar runs the same saveAndPop as the save button, so leaving through
    // the bar keeps the changes too.
    m_bar = new FactureTitleBar(QStringLiteral("#") + m_facture->numero.value_or(QString()), [this] { saveAndPop(); }, this);
    layout->addWidget(m_bar);

    // Header: customer and state.
    auto *header = new QWidget(this);
    auto *hl = new QHBoxLayout(header);
    auto *customer = new TapFrame([this] { openClientSelector(); }, header);
    customer->setObjectName(QStringLiteral("clientArea"));
    auto *cl = new QHBoxLayout(customer);
    cl->addWidget(factureLabel(QStringLiteral("☺"), 12, false, Style::Tone::Secondary));
    m_clientLabel = factureLabel(QString(), 11, true);
    m_clientLabel->setObjectName(QStringLiteral("clientLabel"));
    cl->addWidget(m_clientLabel, 1);
    cl->addWidget(factureLabel(QStringLiteral("›"), 14, false, Style::Tone::Hint));
    hl->addWidget(customer, 1);
    m_etatMenu = new QComboBox(header);
    m_etatMenu->setObjectName(QStringLiteral("etatMenu"));
    // The text of an item is the label, its data the state itself. changeFactureEtat and the
    // findData of refresh work on the data, so labels can be reworded without touching the logic,
    // while the states must stay in their normalised spelling.
    for (const QString &e : {QStringLiteral("proforma"), QStringLiteral("payée"), QStringLiteral("impayée"), QStringLiteral("annulée")})
        m_etatMenu->addItem(FactureCommon::etatLabel(e), e);
    // The activated signal comes only from a choice by the user, not from setCurrentIndex. refresh
    // can therefore set the menu without starting another change of state.
    connect(m_etatMenu, &QComboBox::activated, this, [this](int index) {
        changeFactureEtat(m_etatMenu->itemData(index).toString());
    });
    hl->addWidget(m_etatMenu);
    layout->addWidget(header);

    // Pro forma toolbar.
    m_toolbar = new QWidget(this);
    auto *tl = new QHBoxLayout(m_toolbar);
    QPushButton *stock = efButton(QStringLiteral("stockButton"), QStringLiteral("▤ Stock"), false, m_toolbar);
    connect(stock, &QPushButton::clicked, this, [this] { showAddProductsDialog(); });
    QPushButton *nouveau = efButton(QStringLiteral("newProductButton"), QStringLiteral("+ Nouveau"), true, m_toolbar);
    connect(nouveau, &QPushButton::clicked, this, [this] { openAddNewProduct(); });
    QPushButton *scan = efButton(QStringLiteral("scanButton"), QStringLiteral("▥"), false, m_toolbar);
    connect(scan, &QPushButton::clicked, this, [this] { scanCodeBarre(); });
    tl->addWidget(stock);
    tl->addWidget(nouveau);
    tl->addWidget(scan);
    tl->addStretch(1);
    layout->addWidget(m_toolbar);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *host = new QWidget(scroll);
    m_list = new QVBoxLayout(host);
    m_list->setContentsMargins(16, 8, 16, 8);
    scroll->setWidget(host);
    layout->addWidget(scroll, 1);

    // Belongs to the page, outside the scrolled list, and stays hidden until refresh finds linked
    // sales with a covered part and a payer name.
    m_iacSummary = factureLabel(QString(), 10, true, Style::Tone::Income, this);
    m_iacSummary->setObjectName(QStringLiteral("iacSummary"));
    m_iacSummary->hide();
    layout->addWidget(m_iacSummary);

    // Bottom bar.
    auto *bottom = new QWidget(this);
    auto *bl = new QVBoxLayout(bottom);
    auto *row = new QHBoxLayout();
    auto *totals = new QVBoxLayout();
    totals->addWidget(factureLabel(QStringLiteral("Total"), 9, false, Style::Tone::Secondary));
    m_total = factureLabel(QString(), 14, true, Style::Tone::Accent);
    m_total->setObjectName(QStringLiteral("totalLabel"));
    totals->addWidget(m_total);
    row->addLayout(totals, 1);
    // Makes one icon button of the bottom row. It captures row by value because the pointer is a
    // local of the constructor; the action is moved into the connection, which ends with the page.
    const auto icon = [this, row](const QString &name, const QString &glyph, const QString &tip, std::function<void()> fn) {
        auto *b = new QToolButton(this);
        b->setObjectName(name);
        b->setText(glyph);
        b->setToolTip(tip);
        Style::setTone(b, Style::Tone::Accent);
        Style::setFont(b, 18);
        connect(b, &QToolButton::clicked, this, std::move(fn));
        row->addWidget(b);
    };
    icon(QStringLiteral("previewButton"), QStringLiteral("◉"), QStringLiteral("Aperçu PDF"), [this] { openPdfPreview(); });
    icon(QStringLiteral("printButton"), QStringLiteral("▣"), QStringLiteral("Imprimer"), [this] { handlePrint(); });
    icon(QStringLiteral("whatsappButton"), QStringLiteral("✆"), QStringLiteral("WhatsApp"), [this] { shareWhatsApp(); });
    bl->addLayout(row);
    QPushButton *save = efButton(QStringLiteral("saveButton"), QStringLiteral("Enregistrer"), true, bottom);
    connect(save, &QPushButton::clicked, this, [this] { saveAndPop(); });
    bl->addWidget(save);
    layout->addWidget(bottom);

    // The first refresh runs on empty lists so that the page has its title, state and total at
    // once. Loading waits for the next turn of the event loop, which lets the creator connect to
    // loaded() before it is emitted. Until then m_loaded is false and saveItems does nothing.
    refresh();
    QTimer::singleShot(0, this, [this] { initializeData(); });
}

// The mode follows the linked sale ids, not the state: an invoice without sales that is marked
// "payée" is still edited line by line. It is read afresh from the record on each call, so code
// that changes vid also changes what the other methods do. The wording of the PDF and of the
// message looks at etat instead.
bool EditFacture::isProformaMode() const
{
    return m_facture->vid.value_or(QString()).trimmed().isEmpty();
}

// The order matters. loadProducts comes first because loadProductsFromFacture looks up each line's
// product key in m_products. m_loaded is set only once the lists are filled, since it opens
// saveItems, and the signal comes last so that listeners find a complete page.
void EditFacture::initializeData()
{
    loadProducts();
    loadClientInfo();
    if (isProformaMode())
        loadProductsFromFacture();
    else
        loadItemsFromFacture();
    m_loaded = true;
    refresh();
    emit loaded();
}

// Takes a fresh copy of the stock list. Null records are dropped here, which is why the loops over
// m_products elsewhere use their pointers without a check. When the box is not available the list
// is left empty.
void EditFacture::loadProducts()
{
    m_products.clear();
    if (const auto box = Boxes::getProducts())
        for (const auto &p : box.value().values())
            if (p)
                m_products.append(p);
    Log::write(QStringLiteral("✅ [EditFacture] %1 produits chargés").arg(m_products.size()));
}

// Fills the name, phone and email shown for the invoice. In a pharmacy, an invoice with a
// convention shows the paying organisation instead of the customer.
void EditFacture::loadClientInfo()
{
    if (AppTheme::isPharmacy() && !m_facture->convention.isEmpty()) {
        if (const auto box = Boxes::getConventions())
            for (const auto &c : box.value().values())
                if (c && c->convid == m_facture->convention) {
                    // A convention without a structure still gets the name "IAC", so the label is
                    // never blank. The return matters: without it the customer's own data below
                    // would replace the payer's.
                    const QString s = c->structure.value_or(QString());
                    m_clientName = s.isEmpty() ? QStringLiteral("IAC") : s;
                    m_clientPhone = efNonEmpty(c->telephone);
                    m_clientEmail = efNonEmpty(c->emailreferent);
                    Log::write(QStringLiteral("🏥 [EditFacture] Convention IAC trouvée: ") + s);
                    return;
                }
        Log::write(QStringLiteral("⚠️ [EditFacture] Convention IAC non trouvée: ") + m_facture->convention);
    }
    // Reached without a convention, outside a pharmacy, or when the convention was not found; the
    // customer then stands in for the payer. If no user matches, the three fields keep the values
    // they had.
    if (const auto user = FactureCommon::userOf(m_facture->client.value_or(QString()))) {
        m_clientName = efNonEmpty(user->nom);
        m_clientPhone = efNonEmpty(user->telephone);
        m_clientEmail = efNonEmpty(user->email);
    }
}

// Turns the comma-separated ids of the record into sale records, in the order of the ids. The
// first sale with a matching id is taken. Only records that were found enter m_ventes, so its
// entries can be used without a null check.
void EditFacture::loadItemsFromFacture()
{
    Log::write(QStringLiteral("📋 [EditFacture] Chargement ventes pour facture fid: ") + m_facture->fid.value_or(QString()));
    m_ventes.clear();
    m_missingVids.clear();
    const QStringList ids = FactureItemsStorage::splitVids(m_facture->vid.value_or(QString()));
    QList<std::shared_ptr<AllVente>> all;
    if (const auto box = Boxes::getVentes())
        all = box.value().values();
    for (const QString &id : ids) {
        std::shared_ptr<AllVente> found;
        // Stored ids may carry surrounding spaces, so they are trimmed before the comparison with
        // the ids from splitVids.
        for (const auto &v : all)
            if (v && v->vid.value_or(QString()).trimmed() == id) {
                found = v;
                break;
            }
        if (found) {
            m_ventes.append(found);
            Log::write(QStringLiteral("✅ [EditFacture] Vente trouvée: ") + id + QStringLiteral(", montant: ")
                       + found->montant.value_or(QString()));
        } else {
            // An id without a sale on this device is remembered, not dropped. updateFactureAmount
            // writes these ids back, otherwise the first save would cut the invoice's link to
            // sales that are merely not present here.
            m_missingVids.append(id);
            Log::write(QStringLiteral("⚠️ [EditFacture] Vente non trouvée pour vid: ") + id);
        }
    }
    Log::write(QStringLiteral("✅ [EditFacture] %1 vente(s) chargée(s)").arg(m_ventes.size()));
}

// Rebuilds the editable lines from the stored ones. Each line is a map of texts under "key",
// "pid", "nom", "prix" and "qt". Name and price come from the stored line, not from the product,
// so a later price change in the stock does not alter the invoice.
void EditFacture::loadProductsFromFacture()
{
    m_selectedProducts.clear();
    for (const auto &line : FactureItemsStorage::loadAllForFacture(m_facture->fid.value_or(QString()))) {
        Line l;
        QString key;
        // The stored line knows only the pid, while the cart and the stock dialog recognise a
        // product by its box key. Finding the key here lets a second addition raise the quantity
        // of this line and keeps the product out of the dialog.
        for (const auto &p : m_products)
            if (p->pid == line->pid && p->key()) {
                key = p->key()->toString();
                break;
            }
        // A line whose product is no longer in the stock list still needs a key. The prefix marks
        // it as made from the pid; for pid 42 it is "pid:42".
        if (key.isEmpty())
            key = QStringLiteral("pid:") + line->pid.value_or(QString());
        l.insert(QStringLiteral("key"), key);
        l.insert(QStringLiteral("pid"), line->pid.value_or(QString()));
        l.insert(QStringLiteral("nom"), line->nom.value_or(QString()));
        l.insert(QStringLiteral("prix"), line->prix.value_or(QString()));
        l.insert(QStringLiteral("qt"), line->quant.value_or(QString()));
        m_selectedProducts.append(l);
    }
}

// The one source of the total for the record, the bottom bar, the message and the PDF. It reads
// the lists in memory, so it is 0 until they are loaded.
qint64 EditFacture::calculateSubtotal() const
{
    qint64 sum = 0;
    if (isProformaMode()) {
        for (const Line &l : m_selectedProducts)
            sum += FactureFigureRules::lineTotal(l.value(QStringLiteral("prix")), l.value(QStringLiteral("qt")));
        return sum;
    }
    // A payer-scheme invoice counts what the payer covers; any other the
    // sales' amounts, as at its creation.
    const bool payer = !m_facture->convention.isEmpty();
    for (const auto &v : m_ventes) {
        const qint64 mtc = FactureCommon::parseIntSafe(v->mtc);
        // With a convention, the covered part of a sale counts when it is above zero, else the
        // full amount. Two sales of 1000 with 800 covered and 500 with nothing covered give 800 +
        // 500 = 1300; without a convention the same sales give 1500.
        sum += payer && mtc > 0 ? mtc : FactureCommon::parseIntSafe(v->montant);
    }
    return sum;
}

// Writes the figures, and for linked sales also the list of ids, into the record and saves it
// locally. It needs loaded lists: the ids are rebuilt from m_ventes and m_missingVids, so running
// it too early would empty vid. saveItems guards against that through m_loaded.
void EditFacture::updateFactureAmount()
{
    const qint64 s = calculateSubtotal();
    if (isProformaMode()) {
        m_facture->subtotal = QString::number(s);
        m_facture->montant = QString::number(s);
    } else {
        QStringList ids;
        qint64 subtotal = 0;
        for (const auto &v : m_ventes) {
            ids << v->vid.value_or(QString());
            subtotal += FactureCommon::parseIntSafe(v->subtotal);
        }
        // The missing ids go after the found ones, so the order can change: with "1,2,3" and sale
        // 2 missing, the record is saved as "1,3,2".
        ids << m_missingVids;
        m_facture->vid = ids.join(QLatin1Char(','));
        m_facture->montant = QString::number(s);
        // Without a convention the subtotal is the sum of the sales' own subtotals and may differ
        // from montant. With one, both fields hold the amount from calculateSubtotal.
        if (m_facture->convention.isEmpty())
            m_facture->subtotal = QString::number(subtotal);
        else
            m_facture->subtotal = QString::number(s);
    }
    if (const StoreStatus saved = m_facture->save(); !saved.ok())
        Log::write(QStringLiteral("Erreur lors de la sauvegarde de la facture: ") + saved.errorString());
}

// Gives the lines in the form that both the local store and the server call take. Note the change
// of name: a line's "qt" becomes "quant". For linked sales the lines are not edited here, so the
// stored ones are passed on as they are.
Json EditFacture::buildItemsPayload() const
{
    Json items = Json::array();
    if (isProformaMode()) {
        for (const Line &l : m_selectedProducts) {
            Json line = Json::object();
            line["nom"] = JsonText::toStd(l.value(QStringLiteral("nom")));
            line["pid"] = JsonText::toStd(l.value(QStringLiteral("pid")));
            // The "0" stands in only when the field is absent from the map; a field that is
            // present but empty is sent as an empty text.
            line["quant"] = JsonText::toStd(l.value(QStringLiteral("qt"), QStringLiteral("0")));
            line["prix"] = JsonText::toStd(l.value(QStringLiteral("prix"), QStringLiteral("0")));
            items.push_back(line);
        }
        return items;
    }
    return FactureCommon::storedItemsPayload(m_facture->fid.value_or(QString()));
}

// Only product lines are written. With linked sales the payload is itself read from the store, so
// there is nothing new to save.
void EditFacture::persistProductItems()
{
    if (!isProformaMode())
        return;
    QList<Json> lines;
    for (const Json &line : buildItemsPayload())
        lines.append(line);
    FactureItemsStorage::saveItems(m_facture->fid.value_or(QString()), lines);
}

// Adds one unit of a product. A line with the same key goes up by one, "01" to "02", and keeps its
// own price; otherwise a new line starts at "01" with the product's current price. Both the
// scanner and the stock dialog end here, so one product does not get two lines under the same key.
void EditFacture::addProductToCart(const AllProduct &product)
{
    const QString key = product.key() ? product.key()->toString() : QString();
    bool found = false;
    for (Line &l : m_selectedProducts)
        if (l.value(QStringLiteral("key")) == key) {
            l[QStringLiteral("qt")] = efPadded(FactureCommon::parseIntSafe(l.value(QStringLiteral("qt"))) + 1);
            found = true;
            break;
        }
    if (!found) {
        Line l;
        l.insert(QStringLiteral("key"), key);
        l.insert(QStringLiteral("pid"), product.pid.value_or(QString()));
        l.insert(QStringLiteral("nom"), product.nom.value_or(QString()));
        l.insert(QStringLiteral("prix"), product.prix.value_or(QString()));
        l.insert(QStringLiteral("qt"), QStringLiteral("01"));
        m_selectedProducts.append(l);
    }
    // The closing steps shared by the cart edits: mark the change for saveAndPop, save the
    // amounts, save the lines, then redraw. Both saves are local; the server is not called here.
    m_changed = true;
    updateFactureAmount();
    persistProductItems();
    refresh();
}

// Sets the quantity of a line from typed text. An index out of range or an empty text is ignored
// without a message.
void EditFacture::updateProductQuantity(int index, const QString &quantity)
{
    if (index < 0 || index >= m_selectedProducts.size() || quantity.isEmpty())
        return;
    // Text that cannot be read becomes 0 and is refused together with zero and negative numbers. A
    // line therefore never reaches zero this way; taking it out is the work of
    // removeProductFromCart.
    const qint64 q = Money::readTypedQuantity(quantity).value_or(0);
    if (q <= 0)
        return;
    m_selectedProducts[index][QStringLiteral("qt")] = efPadded(q);
    m_changed = true;
    updateFactureAmount();
    persistProductItems();
    refresh();
}

void EditFacture::removeProductFromCart(int index)
{
    if (index < 0 || index >= m_selectedProducts.size())
        return;
    m_selectedProducts.removeAt(index);
    m_changed = true;
    updateFactureAmount();
    persistProductItems();
    refresh();
}

// Unlinks a sale from the invoice; the sale itself stays in its box. updateFactureAmount then
// rewrites vid from the sales that are left, so the list has to be shortened first.
void EditFacture::removeVenteFromFacture(int index)
{
    if (index < 0 || index >= m_ventes.size())
        return;
    m_ventes.removeAt(index);
    m_changed = true;
    updateFactureAmount();
    refresh();
}

// Moves the invoice to another state. Both sides are normalised before they are compared, so two
// spellings of one state are not taken for a change. Cancelling asks first; the other states apply
// at once.
void EditFacture::changeFactureEtat(const QString &etat)
{
    const QString n = FactureCommon::normalizeEtat(etat);
    if (n == FactureCommon::normalizeEtat(m_facture->etat.value_or(QString()))) {
        // Even without a change the page is redrawn, which puts the menu back in line with the
        // record.
        refresh();
        return;
    }
    const auto apply = [this, n] {
        // Numbering runs while the record still holds its old state and receives the new one as an
        // argument. When it reports a new number, the title is rewritten, because refresh updates
        // only the subtitle of the bar.
        if (FactureCommon::numberAsInvoice(*m_facture, n))
            m_bar->titleLabel()->setText(QStringLiteral("#") + m_facture->numero.value_or(QString()));
        m_facture->etat = n;
        m_changed = true;
        // Saved on its own, since saveItems below returns early while the lists are not loaded
        // yet; the new state would then not be kept.
        if (const StoreStatus saved = m_facture->save(); !saved.ok())
            Log::write(QStringLiteral("Erreur lors de la sauvegarde de la facture: ") + saved.errorString());
        saveItems(true);
        refresh();
        showSnackBar(this, QStringLiteral("État mis à jour : ") + FactureCommon::etatLabel(n), SnackBar::Kind::Info);
    };
    if (n != QStringLiteral("annulée")) {
        apply();
        return;
    }
    ModalDialog *dialog = ModalDialog::alert(this, QStringLiteral("Annuler la facture"),
                                             QStringLiteral("Voulez-vous marquer cette facture comme annulée ?"),
                                             {DialogAction{QStringLiteral("Non"), false, false, QStringLiteral("cancelNo")},
                                              DialogAction{QStringLiteral("Confirmer"), true, true, QStringLiteral("cancelYes")}});
    if (!dialog)
        return;
    QPointer<EditFacture> self(this);
    connect(dialog, &ModalLayer::finished, this, [self, apply](const QVariant &answer) {
        if (!self)
            return;
        // Anything but a yes, including an answer without a value, converts to false. The menu
        // already shows "annulée" because the user picked it, so refresh sets it back to the state
        // of the record.
        if (answer.toBool())
            apply();
        else
            self->refresh();
    });
}

// Amounts go first, then the lines, then the server, so that what is sent matches what has just
// been stored. With syncToServer false the work stays on the device, as before printing or a
// preview.
void EditFacture::saveItems(bool syncToServer)
{
    // Until the sales or lines are loaded the lists are incomplete: saving
    // them would overwrite the invoice with less than it holds.
    if (!m_loaded)
        return;
    updateFactureAmount();
    persistProductItems();
    if (syncToServer)
        syncFactureToServer();
}

// Sends the record and its lines as an update. Without a session token or a shop id it returns
// quietly; the local save has already been made by then.
void EditFacture::syncFactureToServer()
{
    Preferences &prefs = Preferences::instance();
    if (CurrentSession::token(prefs).value_or(QString()).isEmpty()
        || CurrentSession::shopId(prefs).value_or(QString()).isEmpty())
        return;
    FactureCommon::Submit what;
    what.action = QStringLiteral("update");
    what.facture = m_facture;
    what.items = buildItemsPayload();
    // The editor has usually closed by the time the answer comes: the
    // navigator then says what became of the change.
    QPointer<EditFacture> self(this);
    // The navigator is looked up now, while the page is still inside it. Both pointers are
    // guarded, because either object may be gone when the answer arrives; the message then goes
    // through whichever is left.
    QPointer<Navigator> nav(Navigator::of(this));
    FactureCommon::submit(what, [self, nav](OfflineWrite::Outcome outcome) {
        FactureCommon::tellUnsent(self, nav, outcome);
    });
}

void EditFacture::saveAndPop()
{
    // Leaving without a change sends nothing and the view reloads nothing.
    if (m_changed)
        saveItems(true);
    // The result tells the page below whether to reload: true after a change, an empty value
    // otherwise.
    if (Navigator *n = Navigator::of(this))
        n->pop(m_changed ? QVariant(true) : QVariant());
}

// Follows the normalised state, so an invoice without sales that is no longer a pro forma gets the
// ordinary title with its state in capitals. The PDF and the message share this title.
QString EditFacture::pdfTitle() const
{
    const QString n = FactureCommon::normalizeEtat(m_facture->etat.value_or(QString()));
    if (n == QLatin1String("proforma"))
        return QStringLiteral("FACTURE PROFORMA");
    return QStringLiteral("FACTURE ") + FactureCommon::etatLabel(n).toUpper();
}

// Composes the plain text for sharing, from the lists in memory. The date, name, phone and email
// lines are left out when there is nothing to show, so the text never carries an empty label for
// them.
QString EditFacture::buildFactureMessage() const
{
    DazozFormat format;
    QStringList lines;
    lines << QStringLiteral("📄 ") + pdfTitle();
    lines << QStringLiteral("État: ") + FactureCommon::etatLabel(m_facture->etat.value_or(QString()));
    lines << QString();
    lines << QStringLiteral("Numéro: ") + m_facture->numero.value_or(QString());
    if (const auto when = Dates::read(m_facture->date.value_or(QString())))
        lines << QStringLiteral("Date: ") + when->toString(QStringLiteral("dd/MM/")) + QString::number(when->date().year());
    lines << QString();
    lines << QStringLiteral("👤 Client:");
    if (m_clientName && !m_clientName->isEmpty())
        lines << QStringLiteral("  Nom: ") + *m_clientName;
    if (m_clientPhone && !m_clientPhone->isEmpty())
        lines << QStringLiteral("  Téléphone: ") + *m_clientPhone;
    if (const QString email = FactureCommon::shownEmail(m_clientEmail.value_or(QString())); !email.isEmpty())
        lines << QStringLiteral("  Email: ") + email;
    lines << QString();
    // The body follows the editing mode, product lines or linked sales, while the closing note
    // further down follows the state. The two can differ, for instance for an invoice without
    // sales that is marked as paid.
    if (isProformaMode()) {
        lines << QStringLiteral("📦 Articles:");
        if (m_selectedProducts.isEmpty())
            lines << QStringLiteral("  Aucun article");
        for (const Line &l : m_selectedProducts) {
            const QString qt = l.value(QStringLiteral("qt"));
            lines << QStringLiteral("  • ") + l.value(QStringLiteral("nom")) + QStringLiteral(" x")
                         + FactureFigureRules::quantityText(qt) + QStringLiteral(" = ")
                         + format(FactureFigureRules::lineTotal(l.value(QStringLiteral("prix")), qt)) + QStringLiteral(" XOF");
        }
    } else {
        lines << QStringLiteral("📦 Ventes associées:");
        for (const auto &v : m_ventes) {
            lines << QStringLiteral("  • Vente #") + v->vid.value_or(QString());
            lines << QStringLiteral("    Client: ") + efSaleCustomer(*v) + QStringLiteral(" | Montant: ")
                         + format(v->montant.value_or(QString())) + QStringLiteral(" XOF | Mode: ") + v->mode.value_or(QString());
        }
    }
    lines << QString();
    lines << QStringLiteral("💰 Total: ") + format(calculateSubtotal()) + QStringLiteral(" XOF");
    lines << QString();
    if (FactureCommon::normalizeEtat(m_facture->etat.value_or(QString())) == QLatin1String("proforma"))
        lines << QStringLiteral("ℹ️ Cette facture est une facture proforma. Elle n'a pas de valeur comptable.");
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// Collects what the document needs and renders it in memory, without writing a file. It returns an
// empty array on failure, after logging the reason, so callers test for emptiness.
QByteArray EditFacture::buildPdfBytes() const
{
    FactureDocument::EditorInput in;
    in.shopName = CurrentSession::shopName().value_or(QString());
    if (in.shopName.isEmpty())
        in.shopName = QStringLiteral("Boutique");
    in.shopPhone = CurrentSession::shopPhone().value_or(QString());
    in.shopAddress = CurrentSession::shopAddress().value_or(QString());
    in.title = pdfTitle();
    in.numero = m_facture->numero.value_or(QString());
    in.date = Dates::read(m_facture->date.value_or(QString()));
    in.clientName = m_clientName && !m_clientName->isEmpty() ? *m_clientName : QStringLiteral("Non spécifié");
    in.clientPhone = m_clientPhone.value_or(QString());
    in.clientEmail = m_clientEmail.value_or(QString());
    // The placeholder also serves as the sign that no name is known, and the customer's user
    // record is then tried. If it is found, its phone and email replace those taken from the page,
    // so the three belong to the same person.
    if (in.clientName == QStringLiteral("Non spécifié")) {
        if (const auto user = FactureCommon::userOf(m_facture->client.value_or(QString()))) {
            in.clientName = user->nom.value_or(QString()).isEmpty() ? QStringLiteral("Non spécifié") : *user->nom;
            in.clientPhone = user->telephone.value_or(QString());
            in.clientEmail = user->email.value_or(QString());
        }
    }
    in.subtotal = calculateSubtotal();
    // Lines in memory are used when there are some. Linked sales, and a pro forma whose list is
    // empty, take the invoice's stored lines instead. The total comes from calculateSubtotal in
    // both cases.
    if (isProformaMode() && !m_selectedProducts.isEmpty()) {
        for (const Line &l : m_selectedProducts)
            in.lines.append({l.value(QStringLiteral("nom")), l.value(QStringLiteral("qt")), l.value(QStringLiteral("prix"))});
    } else {
        for (const auto &line : FactureItemsStorage::loadAllForFacture(m_facture->fid.value_or(QString())))
            in.lines.append({line->nom.value_or(QString()), line->quant.value_or(QString()), line->prix.value_or(QString())});
    }
    in.proforma = FactureCommon::normalizeEtat(m_facture->etat.value_or(QString())) == QLatin1String("proforma");
    QString error;
    const QByteArray bytes = FactureDocument::editorDocument(in).toPdf(&error);
    if (bytes.isEmpty())
        Log::write(QStringLiteral("Erreur lors de la génération du PDF: ") + error);
    return bytes;
}

// Writes the PDF into the exports folder and returns its path, or an empty text when rendering,
// naming or writing failed.
QString EditFacture::generatePdf() const
{
    const QByteArray bytes = buildPdfBytes();
    if (bytes.isEmpty())
        return {};
    // The time in milliseconds keeps successive exports of one invoice apart, so a new one does
    // not replace a file that may still be open in a viewer.
    const QString name = QStringLiteral("facture_") + m_facture->numero.value_or(QString()) + QLatin1Char('_')
                         + QString::number(Clock::millis()) + QStringLiteral(".pdf");
    const QString path = SafeFileName::inside(ShareSheet::exportsDir(), name);
    // Preset for the case where SafeFileName gives no path: the write is then not tried and
    // nothing else would fill in the reason for the log.
    QString error = QStringLiteral("nom refusé");
    if (path.isEmpty() || !OwnFiles::replace(path, bytes, QStringLiteral("[Facture]"), &error)) {
        Log::write(QStringLiteral("Erreur lors de la génération du PDF: ") + error);
        return {};
    }
    return path;
}

// Saves locally first, then opens the generated file with the system's viewer, where the printing
// itself takes place.
void EditFacture::handlePrint()
{
    saveItems(false);
    const QString path = generatePdf();
    if (path.isEmpty()) {
        showSnackBar(this, QStringLiteral("Impossible de générer le PDF"), SnackBar::Kind::Error, 4000);
        return;
    }
    FileOpener::open(path);
    showSnackBar(this, QStringLiteral("PDF généré avec succès"), SnackBar::Kind::Success, 4000);
}

void EditFacture::openPdfPreview()
{
    saveItems(false);
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        return;
    const QString numero = m_facture->numero.value_or(QString());
    QPointer<EditFacture> self(this);
    // The preview gets a function, not finished bytes, so each call renders the invoice as it is
    // at that moment. The guarded pointer makes it return an empty array once the editor is gone.
    navigator->push(new FacturePdfPreviewPage(QStringLiteral("Facture #") + numero,
                                              QStringLiteral("facture_") + numero + QStringLiteral(".pdf"),
                                              [self]() { return self ? self->buildPdfBytes() : QByteArray(); }));
}

void EditFacture::shareWhatsApp()
{
    const QString host = Settings::instance().value(QStringLiteral("TEVO_WHATSAPP_URL")).trimmed();
    // Percent-encoding the whole message keeps its line breaks, accents and any "&" inside the one
    // text parameter; left raw, an "&" would end it early.
    const QUrl url(host + QStringLiteral("?text=") + QString::fromLatin1(QUrl::toPercentEncoding(buildFactureMessage())));
    // The conditions are tested from left to right, so nothing is opened when the address is not
    // set or the URL is invalid. All three failures give the same message.
    if (host.isEmpty() || !url.isValid() || !FileOpener::openUrl(url))
        showSnackBar(this, QStringLiteral("Impossible d'ouvrir WhatsApp"), SnackBar::Kind::Error, 4000);
}

// Adds a product by its barcode. The answer comes later, so the page is checked again before
// anything is changed or shown.
void EditFacture::scanCodeBarre()
{
    QPointer<EditFacture> self(this);
    VenteHooks::scanBarcode(this, [self](const QString &code) {
        if (!self)
            return;
        if (code.isEmpty() || code == VenteHooks::scanErrorText()) {
            if (StillShown::isShown(self))
                showSnackBar(self, QStringLiteral("Erreur lors du scan du code-barres"), SnackBar::Kind::Error);
            return;
        }
        // "-1" and codes shorter than four characters end without a message, and so does a page
        // that is no longer in view: "123" is ignored, "1234" is looked up.
        if (!StillShown::isShown(self) || code == QLatin1String("-1") || code.size() < 4)
            return;
        // Searches the box itself, not m_products, so a product stored after the page was loaded
        // is found as well. The first product with the code is added.
        if (const auto box = Boxes::getProducts())
            for (const auto &p : box.value().values())
                if (p && p->upcean == code) {
                    self->addProductToCart(*p);
                    return;
                }
        showSnackBar(self, QStringLiteral("Produit non trouvé pour le code: ") + code, SnackBar::Kind::Warning);
    });
}

// The number of products is taken before the form opens. Afterwards the list is reloaded, and the
// success message appears only if it has grown, so leaving the form without creating anything
// stays silent. The new product is not put on the invoice by itself.
void EditFacture::openAddNewProduct()
{
    const qsizetype before = m_products.size();
    QPointer<EditFacture> self(this);
    VenteHooks::openAddProduct(this, QString(), [self, before] {
        if (!self)
            return;
        self->loadProducts();
        self->refresh();
        if (StillShown::isShown(self) && self->m_products.size() > before)
            showSnackBar(self, QStringLiteral("Produit créé. Ajoutez-le depuis le stock."), SnackBar::Kind::Success);
    });
}

// Brings the different shapes of a picker answer to one map with "id", "name", "phone" and
// "email", where an absent value means unknown. A user object is preferred, then a nested list,
// then a bare id; what is still missing is looked up by id.
QMap<QString, std::optional<QString>> EditFacture::parseAddeurClientResult(const QVariantList &answer)
{
    QMap<QString, std::optional<QString>> r{{QStringLiteral("id"), {}}, {QStringLiteral("name"), {}},
                                           {QStringLiteral("phone"), {}}, {QStringLiteral("email"), {}}};
    const auto present = [](const QVariant &v) { return v.isValid() && !v.isNull(); };
    if (const auto user = CustomerSlots::userOf(answer)) {
        r[QStringLiteral("id")] = efNonEmpty(user->uid);
        r[QStringLiteral("name")] = efNonEmpty(user->nom);
        r[QStringLiteral("phone")] = efNonEmpty(user->telephone);
        // In the nested list, position 0 holds the id, 2 the phone and 4 the name. An answer of
        // ["x", ["u1", "", "0700", "", "Nom"]] gives id "u1", phone "0700" and name "Nom". The
        // size is tested before each position, so shorter lists give what they have.
        r[QStringLiteral("email")] = efNonEmpty(user->email);
    } else if (answer.size() >= 2 && answer[1].typeId() == QMetaType::QVariantList) {
        const QVariantList inner = answer[1].toList();
        if (!inner.isEmpty() && present(inner[0]))
            r[QStringLiteral("id")] = inner[0].toString();
        if (inner.size() >= 3 && present(inner[2]))
            r[QStringLiteral("phone")] = inner[2].toString();
        if (inner.size() >= 5 && present(inner[4]))
            r[QStringLiteral("name")] = inner[4].toString();
    } else if (!answer.isEmpty() && answer[0].typeId() == QMetaType::QString) {
        r[QStringLiteral("id")] = answer[0].toString();
    }
    const QString id = r.value(QStringLiteral("id")).value_or(QString());
    if (!id.isEmpty()) {
        if (const auto user = FactureCommon::userOf(id)) {
            const auto fill = [&r](const char *key, const std::optional<QString> &v) {
                // Only absent values are filled, so what the picker returned wins over the stored
                // user record.
                if (!r.value(QString::fromLatin1(key)) && v && !v->isEmpty())
                    r[QString::fromLatin1(key)] = v;
            };
            fill("name", user->nom);
            fill("phone", user->telephone);
            fill("email", user->email);
        }
    }
    // The last resort for the name: position 4 of the outer answer, trimmed. It is reached only
    // when neither the shapes above nor the user record gave a name.
    if (r.value(QStringLiteral("name")).value_or(QString()).isEmpty() && answer.size() > 4 && present(answer[4])) {
        const QString name = answer[4].toString().trimmed();
        if (!name.isEmpty())
            r[QStringLiteral("name")] = name;
    }
    return r;
}

void EditFacture::openClientSelector()
{
    VenteHooks::PickerFlags flags;
    flags.pickImmediately = true;
    QPointer<EditFacture> self(this);
    VenteHooks::pickCustomer(this, flags, [self](const ContactInfo &answer) {
        // Either the page has closed in the meantime or the picker came back without a choice; the
        // client stays as it was.
        if (!self || !answer)
            return;
        const auto r = parseAddeurClientResult(*answer);
        const QString id = r.value(QStringLiteral("id")).value_or(QString());
        // Without a usable id the record is left alone, even if a name or phone came back, because
        // the invoice refers to its client by id.
        if (id.isEmpty() || id == QLatin1String("s"))
            return;
        // The client id is saved locally at once, and m_changed makes saveAndPop send it later.
        // The three shown fields are replaced together, absent values included, so nothing of the
        // previous client remains on the page.
        self->m_facture->client = id;
        if (const StoreStatus saved = self->m_facture->save(); !saved.ok())
            Log::write(QStringLiteral("Erreur lors de la sauvegarde de la facture: ") + saved.errorString());
        self->m_clientName = r.value(QStringLiteral("name"));
        self->m_clientPhone = r.value(QStringLiteral("phone"));
        self->m_clientEmail = r.value(QStringLiteral("email"));
        self->m_changed = true;
        self->refresh();
    });
}

// Offers the stock products not yet on the invoice, with search and multiple choice. Nothing
// touches the invoice until the add button is pressed.
void EditFacture::showAddProductsDialog()
{
    QSet<QString> taken;
    for (const Line &l : m_selectedProducts)
        taken.insert(l.value(QStringLiteral("key")));
    QList<std::shared_ptr<AllProduct>> available;
    // A product without a box key cannot be offered, since the key identifies it in the selection
    // and in the cart. Later uses of the key in this dialog rely on this filter.
    for (const auto &p : m_products)
        if (p->key() && !taken.contains(p->key()->toString()))
            available.append(p);
    if (available.isEmpty()) {
        showSnackBar(this, QStringLiteral("Tous les produits disponibles sont déjà dans la facture"), SnackBar::Kind::Warning);
        return;
    }
    auto *content = new QWidget();
    content->setObjectName(QStringLiteral("addProductsDialog"));
    auto *col = new QVBoxLayout(content);
    col->addWidget(factureLabel(QStringLiteral("Ajouter depuis le stock"), 13, true));
    auto *search = new QLineEdit(content);
    search->setObjectName(QStringLiteral("productSearch"));
    search->setPlaceholderText(QStringLiteral("Rechercher un produit..."));
    col->addWidget(search);
    auto *empty = factureLabel(QStringLiteral("Aucun produit trouvé"), 10, false, Style::Tone::Secondary, content);
    empty->setObjectName(QStringLiteral("noProductFound"));
    empty->hide();
    col->addWidget(empty);
    auto *footer = new QHBoxLayout();
    QPushButton *cancel = efButton(QStringLiteral("cancelAdd"), QStringLiteral("Annuler"), false, content);
    QPushButton *add = efButton(QStringLiteral("confirmAdd"), QStringLiteral("Ajouter"), true, content);
    add->setEnabled(false);
    footer->addStretch(1);
    footer->addWidget(cancel);
    footer->addWidget(add);

    // Held through shared pointers because the lambdas below outlive this function. The selection
    // stores product keys, not row numbers, so a choice survives a new search: a product the
    // search hides stays chosen and counted.
    auto selection = std::make_shared<QStringList>();
    // Indexes into `available` of the products the search leaves.
    auto shown = std::make_shared<QList<int>>();
    const auto rowText = [](const AllProduct &p, bool selected) {
        DazozFormat format;
        return QStringLiteral("%1  %2\n%3 XOF")
            .arg(selected ? QStringLiteral("●") : QStringLiteral("○"),
                 p.nom.value_or(QString()).isEmpty() ? QStringLiteral("Sans nom") : *p.nom, format(p.prix.value_or(QString())));
    };
    const auto refreshAdd = [add, selection] {
        add->setEnabled(!selection->isEmpty());
        add->setText(selection->isEmpty() ? QStringLiteral("Ajouter") : QStringLiteral("Ajouter (%1)").arg(selection->size()));
    };
    // Rows made as they scroll into view; a tap changes only its own row.
    auto *rows = new VirtualCardGrid(
        [available, shown, selection, rowText, refreshAdd](int index, QWidget *parent) -> QWidget * {
            // The row number goes through `shown` to reach the product. With three products and a
            // search that leaves only the third, `shown` is [2] and row 0 shows product 2. The
            // look of the row is read from the selection, because a row may be made again after
            // scrolling.
            const std::shared_ptr<AllProduct> &p = available.at(shown->at(index));
            const QString key = p->key()->toString();
            const bool chosen = selection->contains(key);
            QPushButton *button = Style::button(rowText(*p, chosen), chosen ? Style::Button::Outlined : Style::Button::Subtle, parent);
            button->setObjectName(QStringLiteral("product_") + key);
            button->setProperty("selected", selection->contains(key));
            QObject::connect(button, &QPushButton::clicked, button, [button, p, key, selection, rowText, refreshAdd] {
                if (selection->contains(key))
                    selection->removeAll(key);
                else
                    selection->append(key);
                button->setText(rowText(*p, selection->contains(key)));
                button->setProperty("selected", selection->contains(key));
                Style::setButton(button, selection->contains(key) ? Style::Button::Outlined : Style::Button::Subtle);
                refreshAdd();
            });
            return button;
        },
        content);
    rows->setObjectName(QStringLiteral("productRows"));
    rows->setShape(1, 6, 1.0, 52, 6);
    rows->setMinimumHeight(240);
    // Puts the rows just above the "no product" label, which was added before them; applySearch
    // shows one or the other.
    col->insertWidget(col->indexOf(empty), rows, 1);
    col->addLayout(footer);

    // Name and barcode lower-cased once, not at every search.
    auto searched = std::make_shared<QList<std::pair<QString, QString>>>();
    searched->reserve(available.size());
    for (const auto &p : available)
        searched->append({p->nom.value_or(QString()).toLower(), p->upcean.value_or(QString()).toLower()});
    // The entries of `searched` stand in the same order as `available`, so one index serves both.
    // An empty search keeps all products. setCount comes after `shown` is filled, because the rows
    // read their product from it.
    const auto applySearch = [searched, shown, search, rows, empty] {
        const QString query = search->text().toLower();
        shown->clear();
        for (int i = 0; i < int(searched->size()); ++i) {
            const auto &[nom, upcean] = searched->at(i);
            if (query.isEmpty() || nom.contains(query) || upcean.contains(query))
                shown->append(i);
        }
        rows->setCount(int(shown->size()));
        rows->setVisible(!shown->isEmpty());
        empty->setVisible(shown->isEmpty());
    };
    // Called once by hand so that the list and the button are right before the dialog appears;
    // later calls come from the debounced search and from taps on rows.
    applySearch();
    refreshAdd();
    SearchDebounce::attach(search, content, applySearch);
    ModalDialog *dialog = ModalDialog::open(this, content, false);
    if (!dialog)
        return;
    connect(cancel, &QPushButton::clicked, dialog, [dialog] { dialog->done(); });
    QPointer<EditFacture> self(this);
    connect(add, &QPushButton::clicked, dialog, [self, dialog, selection, available] {
        // Products are added in the order they were tapped, each through addProductToCart, which
        // saves and redraws every time. If the editor is gone nothing is added, but the dialog
        // still closes.
        if (self)
            for (const QString &key : *selection)
                for (const auto &p : available)
                    if (p->key()->toString() == key) {
                        self->addProductToCart(*p);
                        break;
                    }
        dialog->done();
    });
}

// Builds the card of one linked sale. The index must be valid for m_ventes; it stays right because
// every change to the list is followed by a refresh that builds new cards.
QWidget *EditFacture::buildVenteCard(int index)
{
    const AllVente &v = *m_ventes[index];
    DazozFormat format;
    auto *card = new TapFrame([this, index] {
        // The tap reads the sale from the list at that moment and not when the card was built, so
        // the index is checked again first.
        if (index >= m_ventes.size())
            return;
        const AllVente &s = *m_ventes[index];
        QMap<QString, QString> data;
        const auto put = [&data](const char *key, const QString &value) { data.insert(QString::fromLatin1(key), value); };
        put("vid", s.vid.value_or(QString()));
        put("date", s.date.value_or(QString()));
        // The amount, tax and subtotal handed to the detail page are worked out from the sale
        // together with its stored items; the other values are passed on as the sale holds them.
        const FactureCommon::KeptSale kept =
            FactureCommon::keptOfSale(s, FactureItemsStorage::findSaleItems(s.vid.value_or(QString())));
        put("montant", QString::number(kept.montant));
        put("client", s.client.value_or(QString()));
        put("type", s.type.value_or(QString()));
        put("recu", s.recu.value_or(QString()));
        put("auteur", s.auteur.value_or(QString()));
        put("mode", s.mode.value_or(QString()));
        put("cpar", s.cpar.value_or(QString()));
        put("mtc", s.mtc.value_or(QString()));
        put("tva_enabled", s.tva_enabled);
        put("tva_rate", s.tva_rate);
        put("tva_amount", QString::number(kept.tvaAmount));
        put("subtotal", QString::number(kept.subtotal));
        put("numero", m_facture->numero.value_or(QString()));
        put("nom", efSaleCustomer(s));
        if (Navigator *n = Navigator::of(this))
            n->push(new FactureComplete(data));
    });
    card->setObjectName(QStringLiteral("venteCard%1").arg(index));
    Style::setSurface(card, Style::Surface::Card);
    auto *row = new QHBoxLayout(card);
    auto *left = new QVBoxLayout();
    const QString raw = v.date.value_or(QString());
    const auto when = Dates::read(raw);
    // A date that cannot be read is shown as it is stored instead of being hidden.
    left->addWidget(factureLabel(when ? when->toString(QStringLiteral("dd-MM-yyyy ")) + QStringLiteral(" ◷ ")
                                            + when->toString(QStringLiteral("HH:mm"))
                                      : raw,
                                 9, false, Style::Tone::Secondary));
    left->addWidget(factureLabel(efSaleCustomer(v), 11, true));
    const QString mode = v.mode.value_or(QString());
    QLabel *badge = factureLabel(mode.isEmpty() ? PaymentModes::of(PaymentModes::Id::Cash).keyText() : mode, 9, true,
                                 Style::Tone::OnPrimary);
    badge->setObjectName(QStringLiteral("modeBadge"));
    badge->setContentsMargins(6, 1, 6, 1);
    Style::setColors(badge, AppTheme::printColor(PrintRole::Paper), efModeColor(mode), 6);
    auto *badgeRow = new QHBoxLayout();
    badgeRow->addWidget(badge);
    badgeRow->addStretch(1);
    left->addLayout(badgeRow);
    row->addLayout(left, 1);
    auto *right = new QVBoxLayout();
    QLabel *amount = factureLabel(format(v.montant.value_or(QString())) + QStringLiteral(" XOF"), 11, true, Style::Tone::Accent);
    amount->setAlignment(Qt::AlignRight);
    right->addWidget(amount);
    QLabel *id = factureLabel(QStringLiteral("Vente #") + v.vid.value_or(QString()), 9, false, Style::Tone::Secondary);
    id->setAlignment(Qt::AlignRight);
    right->addWidget(id);
    row->addLayout(right);
    auto *remove = new QToolButton(card);
    remove->setObjectName(QStringLiteral("removeVente%1").arg(index));
    remove->setText(QStringLiteral("✕"));
    Style::setTone(remove, Style::Tone::Expense);
    Style::setFont(remove, 14);
    connect(remove, &QToolButton::clicked, this, [this, index] {
        // Removal ends in refresh, which clears the list this button sits in. Waiting for the next
        // turn of the event loop lets the click finish before its button goes away.
        QTimer::singleShot(0, this, [this, index] { removeVenteFromFacture(index); });
    });
    row->addWidget(remove);
    return card;
}

// Builds the card of one product line. Lines hold texts, so the quantity is shown as stored, "03",
// and parsed only for the two step buttons.
QWidget *EditFacture::buildLineCard(int index)
{
    const Line &l = m_selectedProducts[index];
    DazozFormat format;
    auto *card = new QFrame();
    card->setObjectName(QStringLiteral("lineCard%1").arg(index));
    Style::setSurface(card, Style::Surface::Card);
    auto *row = new QHBoxLayout(card);
    auto *left = new QVBoxLayout();
    const QString nom = l.value(QStringLiteral("nom"));
    left->addWidget(factureLabel(nom.isEmpty() ? QStringLiteral("Sans nom") : nom, 11, true));
    auto *qty = new QHBoxLayout();
    const QString qt = l.value(QStringLiteral("qt"));
    const qint64 q = FactureCommon::parseIntSafe(qt);
    auto *minus = new QToolButton(card);
    minus->setObjectName(QStringLiteral("minus%1").arg(index));
    minus->setText(QStringLiteral("−"));
    // The buttons work from the quantity known when the card was built, which stays true because
    // each change rebuilds the cards. From "03", minus asks for 2 and the line becomes "02"; at 1
    // it does nothing, so removing a line takes its own button. The change is deferred as for the
    // sale cards.
    connect(minus, &QToolButton::clicked, this, [this, index, q] {
        if (q > 1)
            QTimer::singleShot(0, this, [this, index, q] { updateProductQuantity(index, QString::number(q - 1)); });
    });
    auto *plus = new QToolButton(card);
    plus->setObjectName(QStringLiteral("plus%1").arg(index));
    plus->setText(QStringLiteral("+"));
    connect(plus, &QToolButton::clicked, this, [this, index, q] {
        QTimer::singleShot(0, this, [this, index, q] { updateProductQuantity(index, QString::number(q + 1)); });
    });
    qty->addWidget(factureLabel(QStringLiteral("Qt: ") + qt, 9, true));
    qty->addWidget(minus);
    qty->addWidget(plus);
    qty->addStretch(1);
    left->addLayout(qty);
    row->addLayout(left, 1);
    auto *right = new QVBoxLayout();
    QLabel *price = factureLabel(format(l.value(QStringLiteral("prix"))) + QStringLiteral(" XOF"), 11, true, Style::Tone::Accent);
    price->setAlignment(Qt::AlignRight);
    right->addWidget(price);
    QLabel *total = factureLabel(QStringLiteral("Total: ") + format(FactureFigureRules::lineTotal(l.value(QStringLiteral("prix")), qt))
                                     + QStringLiteral(" XOF"),
                                 9, false, Style::Tone::Secondary);
    total->setAlignment(Qt::AlignRight);
    right->addWidget(total);
    row->addLayout(right);
    auto *remove = new QToolButton(card);
    remove->setObjectName(QStringLiteral("removeLine%1").arg(index));
    remove->setText(QStringLiteral("✕"));
    Style::setTone(remove, Style::Tone::Expense);
    Style::setFont(remove, 14);
    connect(remove, &QToolButton::clicked, this, [this, index] {
        QTimer::singleShot(0, this, [this, index] { removeProductFromCart(index); });
    });
    row->addWidget(remove);
    return card;
}

// Redraws everything that depends on the invoice's state, from the record and the lists. It saves
// nothing and sends nothing, so it may be called at any time after the constructor has made its
// widgets.
void EditFacture::refresh()
{
    DazozFormat format;
    const QString etat = FactureCommon::normalizeEtat(m_facture->etat.value_or(QString()));
    m_bar->setSubtitle(FactureCommon::etatLabel(etat));
    // The item is found by its data, the normalised state. A state the menu does not hold gives
    // -1, which leaves no item selected.
    m_etatMenu->setCurrentIndex(m_etatMenu->findData(etat));
    Style::setTone(m_etatMenu, efEtatTone(etat));
    if (m_clientName) {
        m_clientLabel->setText(*m_clientName + (m_clientPhone && !m_clientPhone->isEmpty() ? QStringLiteral("\n") + *m_clientPhone : QString()));
        Style::setTone(m_clientLabel, Style::Tone::Text);
    } else {
        m_clientLabel->setText(QStringLiteral("Choisir un client"));
        Style::setTone(m_clientLabel, Style::Tone::Hint);
    }
    m_toolbar->setVisible(isProformaMode());
    clearFactureLayout(m_list);
    if (isProformaMode()) {
        // Goes from the end to the start, so the line added last appears on top. The cards keep
        // their true index, which the buttons need.
        for (int i = int(m_selectedProducts.size()) - 1; i >= 0; --i)
            m_list->addWidget(buildLineCard(i));
        if (m_selectedProducts.isEmpty()) {
            QLabel *none = factureLabel(QStringLiteral("Aucun article"), 11, false, Style::Tone::Hint);
            none->setObjectName(QStringLiteral("emptyLines"));
            none->setAlignment(Qt::AlignCenter);
            m_list->addWidget(none);
        }
    } else {
        for (int i = int(m_ventes.size()) - 1; i >= 0; --i)
            m_list->addWidget(buildVenteCard(i));
        if (m_ventes.isEmpty()) {
            QLabel *none = factureLabel(QStringLiteral("Aucune vente"), 11, false, Style::Tone::Hint);
            none->setObjectName(QStringLiteral("emptyVentes"));
            none->setAlignment(Qt::AlignCenter);
            m_list->addWidget(none);
        }
    }
    m_list->addStretch(1);
    // The payer's share of the linked sales.
    qint64 covered = 0;
    qint64 total = 0;
    QString payer;
    // Sums the covered part and the full amount of all linked sales; the first payer name that is
    // not empty speaks for them all. Sales of 1000 with 800 covered and 500 with nothing covered
    // show 800 as covered and 1500 - 800 = 700 for the client.
    for (const auto &v : m_ventes) {
        covered += FactureCommon::parseIntSafe(v->mtc);
        total += FactureCommon::parseIntSafe(v->montant);
        if (payer.isEmpty())
            payer = v->cpar.value_or(QString());
    }
    // All conditions are needed: a covered amount without a payer name, or a payer with nothing
    // covered, shows no summary. The convention of the invoice plays no part here, unlike in
    // calculateSubtotal.
    const bool iac = !isProformaMode() && !m_ventes.isEmpty() && covered > 0 && !payer.isEmpty();
    m_iacSummary->setVisible(iac);
    if (iac)
        m_iacSummary->setText(QStringLiteral("Prise en charge (") + payer + QStringLiteral(") ") + format(covered)
                              + QStringLiteral(" XOF\nPaiement client ") + format(total - covered) + QStringLiteral(" XOF"));
    m_total->setText(format(calculateSubtotal()) + QStringLiteral(" XOF"));
}
