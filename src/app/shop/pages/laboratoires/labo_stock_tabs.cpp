/*
 * Shows the kitchens' production or requisition records as cards, newest first, and adds new ones
 * through a form. One tab class and one form class serve both kinds: the side given at
 * construction picks the box, the wording and whether a status is handled. A change in the box
 * marks the tab stale, and a visible tab rebuilds its entries from the box; cards are then made
 * from those entries by index. The form writes straight to the box and never calls the tab, so a
 * new record reaches the list through the box's change signal.
 */
#include "shop/pages/laboratoires/labo_stock_tabs.h"

#include "common/session/session.h"
#include "core/dates/clock.h"
#include "core/dates/dates.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "shop/pages/laboratoires/labo_page.h"
#include "ui/app_theme.h"
#include "ui/card.h"
#include "ui/card_label.h"
#include "ui/date_picker.h"
#include "ui/failure_text.h"
#include "ui/modal_layer.h"
#include "ui/snack_bar.h"
#include "ui/still_shown.h"
#include "ui/tap_frame.h"
#include "ui/virtual_card_grid.h"

#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QTextEdit>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Stored value first, label second, in the order the form offers them. The form's combo box starts
// on the first pair without its handler running, so the initial m_statut has to agree with that
// pair.
const QList<std::pair<QString, QString>> kLaboRequisitionStatuts = {
    {QStringLiteral("en_attente"), QStringLiteral("En attente")},
    {QStringLiteral("validee"), QStringLiteral("Validée")},
    {QStringLiteral("livree"), QStringLiteral("Livrée")},
    {QStringLiteral("annulee"), QStringLiteral("Annulée")},
};

// Sort key of a record: its date text read as milliseconds. " 1700000000000 " gives 1700000000000,
// while a missing or non-numeric date gives 0 and so sorts after the dated records.
qint64 laboStockDateValue(const std::optional<QString> &date)
{
    bool ok = false;
    const qint64 v = date.value_or(QString()).trimmed().toLongLong(&ok);
    return ok ? v : 0;
}

// Reads a field whatever its JSON type: "3" and 3 both come out as 3, because values other than
// strings are dumped as JSON text. A missing key and a null both give an empty string.
QString laboStockText(const Json &object, const char *key)
{
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return QString();
    return it->is_string() ? JsonText::toQString(it->get<std::string>()) : JsonText::toQString(it->dump());
}

// Pairs of id and name for the kitchens whose actif is exactly "1". A box that can't be opened
// gives an empty list, which openAdd handles like having no active kitchen.
QList<std::pair<QString, QString>> laboActiveKitchens()
{
    QList<std::pair<QString, QString>> out;
    if (auto box = Boxes::getLaboratoires(); box.ok())
        for (const auto &l : box.value().values())
            if (l && l->actif == QLatin1String("1"))
                out.append({l->lid.value_or(QString()), l->name.value_or(QString())});
    return out;
}

} // namespace

// Empty text becomes a dash, and milliseconds become day/month/year. Text that isn't a whole
// number, such as "2024-05-01", is shown as stored.
QString LaboStockTab::formatDate(const QString &text)
{
    if (text.isEmpty())
        return QStringLiteral("—");
    bool ok = false;
    const qint64 ms = text.trimmed().toLongLong(&ok);
    if (!ok)
        return text;
    return Dates::fromMillis(ms).toString(QStringLiteral("dd/MM/yyyy"));
}

// Empty text, unreadable JSON and JSON that isn't an array all give an empty list, so callers need
// no error path.
QList<Json> LaboStockTab::parseItems(const QString &itemsJson)
{
    QList<Json> out;
    if (itemsJson.isEmpty())
        return out;
    const std::optional<Json> parsed = JsonText::parse(itemsJson);
    if (!parsed || !parsed->is_array())
        return out;
    // An element that isn't an object is kept as an empty one, so the article count still matches
    // the stored array. [{"nom":"Sel","qt":"2"}, 5] counts as 2 articles, and the second reads "—
    // x —" in the detail.
    for (const Json &e : *parsed)
        out.append(e.is_object() ? e : Json::object());
    return out;
}

// A status outside the table is shown as its stored value rather than hidden.
QString LaboStockTab::statutLabel(const QString &statut)
{
    for (const auto &[value, label] : kLaboRequisitionStatuts)
        if (value == statut)
            return label;
    return statut;
}

// Only builds the widgets: the entries are loaded later, from showEvent or after a box change. The
// grid and the empty label get the same stretch because rebuild shows one and hides the other in
// the same space.
LaboStockTab::LaboStockTab(Side side, QWidget *parent)
    : QWidget(parent)
    , m_side(side)
{
    setObjectName(side == Side::Consommables ? QStringLiteral("laboConsommablesTab") : QStringLiteral("laboBesoinsTab"));
    auto *v = new QVBoxLayout(this);
    m_grid = new VirtualCardGrid([this](int index, QWidget *parent) { return makeCard(index, parent); }, this);
    m_grid->setObjectName(QStringLiteral("laboStockList"));
    m_grid->setShape(1, 6, 1.0, 62, 0);
    v->addWidget(m_grid, 1);
    const bool needs = side == Side::Besoins;
    m_empty = new QLabel(needs ? QStringLiteral("▤\nAucun besoin (réquisition)") : QStringLiteral("▣\nAucun consommable enregistré"), this);
    m_empty->setObjectName(QStringLiteral("laboStockEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    Style::setTone(m_empty, Style::Tone::Hint);
    Style::setFont(m_empty, 16);
    m_empty->hide();
    v->addWidget(m_empty, 1);
    auto *add = Style::button(QStringLiteral("+"), Style::Button::Primary, this);
    add->setObjectName(QStringLiteral("laboStockAdd"));
    add->setFixedSize(56, 56);
    Style::setFont(add, 24);
    connect(add, &QPushButton::clicked, this, &LaboStockTab::openAdd);
    v->addWidget(add, 0, Qt::AlignRight);
    // The pointer stays null when the box can't be opened, and the tab then has no change signal
    // to listen to.
    Box *box = side == Side::Consommables ? (Boxes::getProductionCuisine().ok() ? Boxes::getProductionCuisine().value().box() : nullptr)
                                          : (Boxes::getRequisitions().ok() ? Boxes::getRequisitions().value().box() : nullptr);
    if (box)
        connect(box, &Box::changed, this, &LaboStockTab::scheduleRebuild);
}

// Catches up on changes that came while the tab was hidden, when scheduleRebuild only leaves the
// stale mark.
void LaboStockTab::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_stale)
        rebuild();
}

// Turns a burst of changes into one rebuild: of ten changes in a row, the first queues the timer
// and the other nine stop at m_rebuildQueued.
void LaboStockTab::scheduleRebuild()
{
    // Set before the early return, so that a hidden tab still remembers it has to rebuild when
    // shown.
    m_stale = true;
    if (m_rebuildQueued || !isVisible())
        return;
    m_rebuildQueued = true;
    // The zero delay runs the rebuild once control is back in the event loop. Passing the tab as
    // context drops the call if the tab is destroyed first.
    QTimer::singleShot(0, this, [this] {
        m_rebuildQueued = false;
        // Checked again because things may have moved since queueing: showEvent may already have
        // rebuilt, or the tab may be hidden, in which case the stale mark waits for showEvent.
        if (m_stale && isVisible())
            rebuild();
    });
}

// Rereads the whole box rather than patching entries. If the box can't be opened, the entries stay
// empty and the empty label shows.
void LaboStockTab::rebuild()
{
    m_stale = false;
    m_entries.clear();
    if (m_side == Side::Consommables) {
        // Entry is filled by position: sort key, kitchen, date, items, trailing amount, status,
        // free text. Both branches must keep this order; requisitions have no amount and pass an
        // empty string for it.
        if (auto box = Boxes::getProductionCuisine(); box.ok())
            for (const auto &r : box.value().values())
                m_entries.append({laboStockDateValue(r->date), r->laboratoireId.value_or(QString()), r->date.value_or(QString()),
                                  r->itemsJson.value_or(QString()), r->montant.value_or(QString()), r->statut, r->notes.value_or(QString())});
    } else if (auto box = Boxes::getRequisitions(); box.ok()) {
        for (const auto &r : box.value().values())
            m_entries.append({laboStockDateValue(r->date), r->laboratoireId.value_or(QString()), r->date.value_or(QString()),
                              r->itemsJson.value_or(QString()), QString(), r->statut.value_or(QString()), r->motif.value_or(QString())});
    }
    // Newest first. The stable sort keeps the box's order for equal keys, which do occur: two
    // records given the same day in the date picker both carry that day's midnight.
    std::stable_sort(m_entries.begin(), m_entries.end(), [](const Entry &a, const Entry &b) { return a.order > b.order; });
    m_empty->setVisible(m_entries.isEmpty());
    m_grid->setVisible(!m_entries.isEmpty());
    // Comes after the sort, since makeCard finds its record by position in m_entries.
    m_grid->setCount(int(m_entries.size()));
}

QWidget *LaboStockTab::makeCard(int index, QWidget *parent)
{
    const bool needs = m_side == Side::Besoins;
    // value() gives a blank entry for an index out of range instead of failing.
    const Entry e = m_entries.value(index);
    const QList<Json> items = parseItems(e.itemsJson);
    const QString kitchen = LaboPage::laboName(e.kitchen);
    // A requisition reads like "05/03/2024 • En attente • 2 article(s)". A production record
    // leaves out the status, and the count is dropped when there are no items.
    QString subtitle = formatDate(e.date);
    if (needs)
        subtitle += QStringLiteral(" • ") + statutLabel(e.statut);
    if (!items.isEmpty())
        subtitle += QStringLiteral(" • %1 article(s)").arg(items.size());
    QList<std::pair<QString, QString>> extras;
    if (needs) {
        extras.append({QStringLiteral("Statut: "), statutLabel(e.statut)});
        if (!e.text.isEmpty())
            extras.append({QStringLiteral("Motif: "), e.text});
    } else if (!e.text.isEmpty()) {
        extras.append({QStringLiteral("Notes: "), e.text});
    }
    // The tap handler holds copies, not the index, so the detail shows the record on this card
    // even if m_entries has been rebuilt since.
    auto *card = new Card(parent, Style::Surface::Card,
                          [this, kitchen, date = e.date, extras, items] { showDetail(kitchen, date, extras, items); });
    card->setObjectName(QStringLiteral("laboStockCard"));
    auto *row = new QHBoxLayout(card);
    row->addWidget(Style::label(needs ? QStringLiteral("▣") : QStringLiteral("♨"), Style::Tone::Text, 0,
                                Style::Weight::Normal, card));
    auto *text = new QVBoxLayout;
    auto *title = new QLabel(kitchen, card);
    title->setObjectName(QStringLiteral("laboStockTitle"));
    Style::setTone(title, Style::Tone::Text);
    Style::setFont(title, 0, Style::Weight::Bold);
    auto *sub = new QLabel(subtitle, card);
    sub->setObjectName(QStringLiteral("laboStockSubtitle"));
    Style::setTone(sub, Style::Tone::Secondary);
    text->addWidget(title);
    text->addWidget(sub);
    row->addLayout(text, 1);
    // The amount is the stored text with the unit added, so "1500" shows as "1500 F".
    if (!needs && !e.trailing.isEmpty())
        row->addWidget(new QLabel(e.trailing + QStringLiteral(" F"), card));
    return card;
}

// The extras come with their labels already punctuated and are printed in the order given;
// makeCard decides which ones exist for each side.
void LaboStockTab::showDetail(const QString &kitchen, const QString &date, const QList<std::pair<QString, QString>> &extras,
                              const QList<Json> &items)
{
    const bool needs = m_side == Side::Besoins;
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("laboStockDetail"));
    auto *v = new QVBoxLayout(content);
    auto *title = new QLabel((needs ? QStringLiteral("Réquisition • ") : QStringLiteral("Consommable • ")) + kitchen, content);
    Style::setTone(title, Style::Tone::Text);
    Style::setFont(title, 16, Style::Weight::Bold);
    v->addWidget(title);
    v->addWidget(new QLabel(QStringLiteral("Date: ") + formatDate(date), content));
    for (const auto &[label, value] : extras)
        v->addWidget(new QLabel(label + value, content));
    if (!items.isEmpty()) {
        v->addWidget(richLabel(needs ? QStringLiteral("<b>Articles demandés</b>") : QStringLiteral("<b>Articles</b>"), content));
        for (const Json &item : items) {
            // A nom that isn't null wins, even an empty one; otherwise pid is used, so
            // {"pid":"12"} shows as 12. The dash needs both a missing nom key and an empty pid.
            QString name = item.contains("nom") && !item["nom"].is_null() ? laboStockText(item, "nom") : laboStockText(item, "pid");
            if (!item.contains("nom") && name.isEmpty())
                name = QStringLiteral("—");
            const QString qt = item.contains("qt") && !item["qt"].is_null() ? laboStockText(item, "qt") : QStringLiteral("—");
            auto *line = new QLabel(name + QStringLiteral(" x ") + qt, content);
            line->setObjectName(QStringLiteral("laboStockDetailLine"));
            v->addWidget(line);
        }
    }
    v->addStretch();
    BottomSheet::open(this, content);
}

// The form preselects the first kitchen, so it is opened only when there is at least one.
void LaboStockTab::openAdd()
{
    const QList<std::pair<QString, QString>> kitchens = laboActiveKitchens();
    if (kitchens.isEmpty()) {
        showSnackBar(this, QStringLiteral("Aucun laboratoire actif. Créez-en un dans Config > Laboratoires."), SnackBar::Kind::Info, 4000);
        return;
    }
    BottomSheet::open(this, new LaboStockForm(m_side, kitchens), true, true);
}

// Starts on the first kitchen and the current time, so a form saved untouched already has both.
// These fields are set here because the combo box handlers only report later changes.
LaboStockForm::LaboStockForm(LaboStockTab::Side side, const QList<std::pair<QString, QString>> &kitchens, QWidget *parent)
    : QWidget(parent)
    , m_side(side)
    , m_laboratoireId(kitchens.value(0).first)
    , m_dateMs(QString::number(Clock::millis()))
{
    const bool needs = side == LaboStockTab::Side::Besoins;
    setObjectName(QStringLiteral("laboStockForm"));
    auto *v = new QVBoxLayout(this);
    auto *header = new QFrame(this);
    header->setObjectName(QStringLiteral("laboStockFormHeader"));
    Style::setSurface(header, Style::Surface::Brand);
    auto *h = new QHBoxLayout(header);
    h->addWidget(Style::label(needs ? QStringLiteral("Nouveau besoin (réquisition)") : QStringLiteral("Saisir consommables utilisés"),
                              Style::Tone::OnPrimary, 0, Style::Weight::Bold, header),
                 1);
    auto *close = Style::button(QStringLiteral("✕"), Style::Button::OnBrand, header);
    close->setObjectName(QStringLiteral("laboStockFormClose"));
    close->setFlat(true);
    // Closes the layer without a result, whereas a successful save closes it with true.
    connect(close, &QPushButton::clicked, this, [this] {
        if (ModalLayer *layer = ModalLayer::of(this))
            layer->done();
    });
    h->addWidget(close);
    v->addWidget(header);

    v->addWidget(new QLabel(QStringLiteral("Laboratoire"), this));
    auto *kitchen = new QComboBox(this);
    kitchen->setObjectName(QStringLiteral("laboStockKitchen"));
    for (const auto &[lid, name] : kitchens)
        kitchen->addItem(name, lid);
    // Connected after the items are added, so selecting the first one while filling doesn't run
    // it. The id travels as item data, which keeps two kitchens of the same name apart.
    connect(kitchen, &QComboBox::currentIndexChanged, this, [this, kitchen](int) { m_laboratoireId = kitchen->currentData().toString(); });
    v->addWidget(kitchen);
    v->addWidget(new QLabel(QStringLiteral("Date"), this));
    auto *date = new QPushButton(this);
    date->setObjectName(QStringLiteral("laboStockDate"));
    m_dateField = date;
    connect(date, &QPushButton::clicked, this, [this] {
        bool ok = false;
        const qint64 ms = m_dateMs.toLongLong(&ok);
        const QDate today = Clock::today();
        // The picker answers later, and the form may be gone by then; the guard turns null in that
        // case and the answer is dropped.
        QPointer<LaboStockForm> guard(this);
        // Days run from 1 January 2020 to 365 days after today. An unreadable date opens the
        // picker on today.
        DatePicker::pick(this, ok ? Dates::fromMillis(ms).date() : today, QDate(2020, 1, 1), today.addDays(365),
                         [guard](const std::optional<QDate> &day) {
            // No day means nothing was chosen, and the current date stays. A chosen day is kept as
            // its local midnight, replacing the time of day the form started with.
            if (guard && day)
                guard->setDateMs(QDateTime(*day, QTime(0, 0)).toMSecsSinceEpoch());
        });
    });
    v->addWidget(date);
    // Must follow the assignment of m_dateField, because setDateMs writes the date on that button.
    setDateMs(m_dateMs.toLongLong());
    if (needs) {
        v->addWidget(new QLabel(QStringLiteral("Statut"), this));
        auto *statut = new QComboBox(this);
        statut->setObjectName(QStringLiteral("laboStockStatut"));
        for (const auto &[value, label] : kLaboRequisitionStatuts)
            statut->addItem(label, value);
        connect(statut, &QComboBox::currentIndexChanged, this, [this, statut](int) { m_statut = statut->currentData().toString(); });
        v->addWidget(statut);
    }
    v->addWidget(new QLabel(needs ? QStringLiteral("Motif (optionnel)") : QStringLiteral("Notes (optionnel)"), this));
    auto *text = new QTextEdit(this);
    text->setObjectName(QStringLiteral("laboStockText"));
    text->setAcceptRichText(false);
    text->setFixedHeight(text->fontMetrics().lineSpacing() * 2 + 14);
    m_text = text;
    v->addWidget(text);
    auto *linesHeader = new QHBoxLayout;
    linesHeader->addWidget(richLabel(needs ? QStringLiteral("<b>Articles demandés</b>") : QStringLiteral("<b>Articles utilisés</b>"), this), 1);
    auto *add = new QPushButton(QStringLiteral("+ Ajouter"), this);
    add->setObjectName(QStringLiteral("laboStockAddLine"));
    add->setFlat(true);
    connect(add, &QPushButton::clicked, this, &LaboStockForm::addLine);
    linesHeader->addWidget(add);
    v->addLayout(linesHeader);
    m_linesLayout = new QVBoxLayout;
    v->addLayout(m_linesLayout);
    auto *save = new QPushButton(QStringLiteral("Enregistrer"), this);
    save->setObjectName(QStringLiteral("laboStockSave"));
    save->setMinimumHeight(44);
    connect(save, &QPushButton::clicked, this, &LaboStockForm::save);
    v->addWidget(save);
    v->addStretch();
}

// Changes the stored value and the button's text together, so the date shown is the date saved.
// The cast relies on m_dateField being the push button made in the constructor.
void LaboStockForm::setDateMs(qint64 ms)
{
    m_dateMs = QString::number(ms);
    static_cast<QPushButton *>(m_dateField)->setText(Dates::fromMillis(ms).toString(QStringLiteral("dd/MM/yyyy")));
}

// The form has fields for the name and quantity only, so pid stays empty and a line added here is
// known by its name.
void LaboStockForm::addLine()
{
    m_lines.append({{QStringLiteral("pid"), QString()}, {QStringLiteral("nom"), QString()}, {QStringLiteral("qt"), QStringLiteral("1")}});
    rebuildLines();
}

// An index outside the list removes nothing and just redraws the rows.
void LaboStockForm::removeLine(int index)
{
    if (index >= 0 && index < m_lines.size())
        m_lines.removeAt(index);
    rebuildLines();
}

// Recreates every row from m_lines, because the handlers hold their row's position. After the
// first of three lines is removed, the old third row has to write to index 1, not 2.
void LaboStockForm::rebuildLines()
{
    while (QLayoutItem *item = m_linesLayout->takeAt(0)) {
        // Deletion is deferred because this can run from the click of a remove button inside the
        // row being dropped. The layout item is freed by hand, as takeAt hands over its ownership.
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    for (int i = 0; i < m_lines.size(); ++i) {
        auto *row = new QWidget(this);
        row->setObjectName(QStringLiteral("laboStockLine"));
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        auto *name = new QLineEdit(m_lines[i].value(QStringLiteral("nom")).toString(), row);
        name->setObjectName(QStringLiteral("laboStockLineName"));
        name->setPlaceholderText(QStringLiteral("Nom"));
        auto *qt = new QLineEdit(m_lines[i].value(QStringLiteral("qt")).toString(), row);
        qt->setObjectName(QStringLiteral("laboStockLineQt"));
        qt->setPlaceholderText(QStringLiteral("Qté"));
        auto *remove = new QPushButton(QStringLiteral("✕"), row);
        remove->setObjectName(QStringLiteral("laboStockLineRemove"));
        // Each edit goes straight into m_lines, so typed text survives a redraw and save needs
        // only the list, not the widgets.
        connect(name, &QLineEdit::textChanged, this, [this, i](const QString &t) { m_lines[i][QStringLiteral("nom")] = t; });
        connect(qt, &QLineEdit::textChanged, this, [this, i](const QString &t) { m_lines[i][QStringLiteral("qt")] = t; });
        connect(remove, &QPushButton::clicked, this, [this, i] { removeLine(i); });
        h->addWidget(name, 2);
        h->addWidget(qt, 1);
        h->addWidget(remove);
        m_linesLayout->addWidget(row);
    }
}

void LaboStockForm::save()
{
    const QString auteur = CurrentSession::token()
                               .value_or(CurrentSession::uid().value_or(QString()));
    Json list = Json::array();
    for (const QVariantMap &line : std::as_const(m_lines)) {
        const QString nom = line.value(QStringLiteral("nom")).toString();
        const QString pid = line.value(QStringLiteral("pid")).toString();
        // A line with neither name nor pid is left out, so one added and never filled in isn't
        // saved despite its quantity of "1". If no line remains, the items are stored as an empty
        // array.
        if (nom.isEmpty() && pid.isEmpty())
            continue;
        Json e = Json::object();
        e["pid"] = JsonText::toStd(pid);
        e["nom"] = JsonText::toStd(nom);
        // The quantity is kept as typed, with no numeric check: "1,5" stays "1,5" and a cleared
        // field stays empty. Only a missing key falls back to "1".
        e["qt"] = JsonText::toStd(line.contains(QStringLiteral("qt")) ? line.value(QStringLiteral("qt")).toString() : QStringLiteral("1"));
        list.push_back(e);
    }
    const QString itemsJson = JsonText::dumpText(list);
    const QString text = static_cast<QTextEdit *>(m_text)->toPlainText().trimmed();
    const QString id = BusinessId::nextText();
    // Starts as a failure, so a box that can't be opened ends in the same error message as a
    // failed add.
    StoreResult<quint32> added = StoreStatus::failure(StoreError::NotOpen, QStringLiteral("box"));
    if (m_side == LaboStockTab::Side::Consommables) {
        auto record = std::make_shared<ProductionCuisine>();
        record->pcid = id;
        record->laboratoireId = m_laboratoireId;
        record->date = m_dateMs;
        record->auteur = auteur;
        record->itemsJson = itemsJson;
        // Blank text leaves the optional field unset instead of storing an empty string.
        if (!text.isEmpty())
            record->notes = text;
        if (auto box = Boxes::getProductionCuisine(); box.ok())
            added = box.value().add(record);
    } else {
        auto record = std::make_shared<Requisition>();
        record->rid = id;
        record->laboratoireId = m_laboratoireId;
        record->date = m_dateMs;
        record->auteur = auteur;
        record->statut = m_statut;
        record->itemsJson = itemsJson;
        if (!text.isEmpty())
            record->motif = text;
        if (auto box = Boxes::getRequisitions(); box.ok())
            added = box.value().add(record);
    }
    // On failure the form stays open with its input, so the user can try again.
    if (!added.ok()) {
        showSnackBar(this, QStringLiteral("Erreur: ") + FailureText::forUser(added.errorString()), SnackBar::Kind::Error);
        return;
    }
    // The record is already stored here; if the form is no longer shown, only the closing and the
    // message are skipped.
    if (!StillShown::isShown(this))
        return;
    // Taken before the layer closes: the message belongs on the window, since the form leaves the
    // screen with its layer.
    QWidget *host = window();
    if (ModalLayer *layer = ModalLayer::of(this))
        layer->done(true);
    showSnackBar(host, m_side == LaboStockTab::Side::Consommables ? QStringLiteral("Consommable enregistré.") : QStringLiteral("Réquisition enregistrée."),
                 SnackBar::Kind::Info, 4000);
}
