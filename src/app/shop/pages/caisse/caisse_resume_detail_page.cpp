/*
 * Shows the money of one register session and lets the user add, edit or delete its records.
 * redraw() rebuilds the whole body: it selects and sorts the session's records, sums them, indexes
 * the sold items once, and builds the cards from those same results. A change in the sales box
 * asks for a redraw through a zero-delay timer, so a burst of writes is drawn once. Adding and
 * deleting write to the local store first and then queue the change for the service; if the queue
 * refuses it, the local write is undone. The success message waits for saidOnceKept().
 */
#include "shop/pages/caisse/caisse_resume_detail_page.h"

#include "common/dazoz_format.h"
#include "common/session/feature_switches.h"
#include "common/session/session.h"
#include "core/dates/clock.h"
#include "core/dates/dates.h"
#include "core/money/money.h"
#include "models/business_id.h"
#include "money/payment_modes.h"
#include "money/sale_money.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/offline_write.h"
#include "services/sale/sale_request.h"
#include "shop/pages/caisse/caisse_session.h"
#include "shop/pages/caisse/caisse_widgets.h"
#include "ui/date_picker.h"
#include "ui/forms/when_kept.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/page_route.h"
#include "ui/snack_bar.h"
#include "ui/still_shown.h"
#include "vente/editvente/edit_vente.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using Style::Tone;
using Style::Weight;

// The colour of a kind of record: sales, expenses, credit sales.
struct ResumeLook {
    Tone tone;
    ColorRole role;
};
const ResumeLook kResumeSales{Tone::Income, ColorRole::Income};
const ResumeLook kResumeExpenses{Tone::Expense, ColorRole::Expense};
const ResumeLook kResumeCredits{Tone::Warning, ColorRole::Warning};

const QString resumeDetailTag = QStringLiteral("[Caisse]");

QString resumeMoneyText(double amount)
{
    return CaisseSession::money(amount);
}

QLabel *resumeText(const QString &text, Tone tone, QWidget *parent, int pixelSize = 0, Weight weight = Weight::Normal,
                   const QString &name = QString())
{
    return CaisseWidgets::text(text, tone, parent, pixelSize, weight, name);
}

// The fallback key is tried only when the first key is absent; a first key holding null gives an
// empty text at once. Strings come back without quotes and other values as their JSON text, so
// both "1500" and 1500 give 1500, which the money readers can take.
QString resumeEntryJsonText(const Json &entry, const char *key, const char *fallback)
{
    auto it = entry.find(key);
    if (it == entry.end())
        it = entry.find(fallback);
    if (it == entry.end() || it->is_null())
        return QString();
    if (it->is_string())
        return JsonText::toQString(it->get<std::string>());
    return JsonText::toQString(it->dump());
}

// The amount text of a new record: no decimal part when it is whole.
QString resumeAmountText(double amount)
{
    // 2500.0 becomes "2500" and 2500.5 stays "2500.5". The 1e15 limit keeps the cast well inside
    // qint64; larger values are written with 15 significant digits instead.
    if (amount == std::floor(amount) && std::abs(amount) < 1e15)
        return QString::number(qint64(amount));
    return QString::number(amount, 'g', 15);
}

// The round "+" of a section: white on the section's colour, as it shows
// in the light (white does not read on the paler colours of the dark).
class ResumeRoundButton : public QToolButton
{
public:
    ResumeRoundButton(ColorRole role, QWidget *parent) : QToolButton(parent), m_role(role) {}

protected:
    // The base class is not called, so the style draws no frame, hover or pressed look: the disc
    // and the centred text are the whole button.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(AppTheme::color(m_role, ThemeMode::Light));
        p.drawEllipse(QRectF(rect()));
        p.setPen(AppTheme::color(ColorRole::OnPrimary));
        p.setFont(font());
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    ColorRole m_role;
};

bool resumeSwitch(FeatureSwitches::Key key)
{
    return FeatureSwitches::isOn(key);
}


} // namespace

// The two texts are shown as given and are not derived from the dates, which serve only to select
// records and to stamp new ones. The session id is trimmed once here, so a blank id counts as no
// id in the later tests.
CaisseResumeDetailPage::CaisseResumeDetailPage(std::optional<QDateTime> dateDebut, std::optional<QDateTime> dateFin,
                                               QString sessionUserId, QString debutText, QString finText,
                                               UserName getUserName, QString sessionId, QWidget *parent)
    : QWidget(parent)
    , m_dateDebut(std::move(dateDebut))
    , m_dateFin(std::move(dateFin))
    , m_sessionUserId(std::move(sessionUserId))
    , m_debutText(std::move(debutText))
    , m_finText(std::move(finText))
    , m_getUserName(std::move(getUserName))
    , m_sessionId(sessionId.trimmed())
{
    setObjectName(QStringLiteral("CaisseResumeDetailPage"));
    setAutoFillBackground(true);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    CaisseWidgets::gradientAppBar(this, root, QStringLiteral("Détail résumé financier"), QStringLiteral("resumeTitle"));
    m_column = CaisseWidgets::centredScrollBody(this, root, 12);

    Preferences &prefs = Preferences::instance();
    // The token comes before the uid as the author of new records. If neither is known, addVente()
    // falls back to the user of the session.
    m_currentUser = CurrentSession::token(prefs);
    if (!m_currentUser)
        m_currentUser = CurrentSession::uid(prefs);

    // With a zero interval the timer fires once control is back in the event loop, and start() on
    // a running timer only restarts it. Five writes in one go therefore lead to a single redraw.
    m_redraw.setSingleShot(true);
    m_redraw.setInterval(0);
    connect(&m_redraw, &QTimer::timeout, this, &CaisseResumeDetailPage::redraw);
    // Only the sales box is watched. A change to items or products alone appears at the next
    // redraw, which is why openEditVente() asks for one itself.
    if (const auto box = Boxes::getVentes(); box.ok())
        connect(box.value().box(), &Box::changed, this, [this] { m_redraw.start(); });
    // This first drawing happens inside the constructor, so its redrawn() signal goes out before a
    // caller can connect to it.
    redraw();
}

// Without a start date, or when the sales cannot be read, the selection is empty and the page
// shows three empty sections with zero totals.
CaisseResumeDetailPage::Selection CaisseResumeDetailPage::getVentesForSession() const
{
    Selection s;
    if (!m_dateDebut)
        return s;
    QString error;
    const CaisseSession::SessionSales sales = CaisseSession::SessionSales::read(&error);
    if (!error.isEmpty())
        return s;
    // The date is worked out once per record and kept beside it, so the sort compares plain
    // numbers and does not read dates again at each comparison.
    struct Dated {
        qint64 when;
        std::shared_ptr<AllVente> vente;
    };
    std::vector<Dated> dated;
    for (const auto &v : sales.of(m_sessionId, m_dateDebut, m_dateFin)) {
        const auto when = SaleMoney::date(*v);
        // A record without a readable date gets the lowest possible time, which puts it after all
        // dated ones in the newest-first order.
        dated.push_back({when ? when->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min(), v});
    }
    // The stable sort leaves records of the same millisecond in the order they were read, so they
    // do not swap places between redraws. The three lists are filled from this order and need no
    // sort of their own.
    std::stable_sort(dated.begin(), dated.end(), [](const Dated &a, const Dated &b) { return a.when > b.when; });
    for (const Dated &d : dated) {
        const QString type = d.vente->type.value_or(QString());
        // "2" is a credit sale and "3" an expense; any other type, even a missing one, is counted
        // as a sale.
        if (type == QLatin1String("2"))
            s.credits << d.vente;
        else if (type == QLatin1String("3")) {
            // An expense counts only when its author is the session's user. One made by somebody
            // else is left out of all three lists and does not fall through to the sales.
            if (d.vente->auteur.value_or(QString()) == m_sessionUserId)
                s.depenses << d.vente;
        } else
            s.ventes << d.vente;
    }
    return s;
}

CaisseResumeDetailPage::Totals CaisseResumeDetailPage::calculateSalesData(const Selection &selection)
{
    Totals t;
    // An amount that cannot be read adds 0, so one bad record does not stop the sum.
    for (const auto &v : selection.ventes)
        t.total += Money::readOr0(v->montant, QStringLiteral("[CaisseSession]"));
    for (const auto &v : selection.depenses)
        t.depense += Money::readOr0(v->montant, QStringLiteral("[CaisseSession]"));
    // What a credit sale took at once is takings, as the detail and the
    // closing count it; only the rest is owed.
    for (const auto &v : selection.credits) {
        // A credit sale of 10000 with 7000 still owed adds 3000 to the takings and 7000 to the
        // credit, so the two parts always add up to the sale.
        const SaleMoney::Split s = SaleMoney::of(*v);
        t.total += s.montant - s.owed;
        t.credit += s.owed;
    }
    return t;
}

// Tries the sources in a fixed order, and the first that applies gives all the lines: the stored
// list of payments, then a reduction, then a credit paid in part, then the plain mode with an
// optional second one. Amounts below 1 give no line, so the result can be empty.
QStringList CaisseResumeDetailPage::paymentDetailsForVente(const AllVente &vente)
{
    const auto line = [](const QString &mode, qint64 amount) {
        return mode + QStringLiteral(" : ") + resumeMoneyText(double(amount));
    };
    QStringList lines;
    if (!vente.modes_paiement.isEmpty()) {
        const auto decoded = JsonText::parse(vente.modes_paiement);
        // The list is used only if it is an array holding at least one object. An empty array or
        // text that does not parse falls through to the single fields below. Once the list is used
        // it is final, even when every entry in it is skipped.
        if (decoded && decoded->is_array()
            && std::any_of(decoded->begin(), decoded->end(), [](const Json &e) { return e.is_object(); })) {
            for (const Json &e : *decoded) {
                if (!e.is_object())
                    continue;
                QString mode = resumeEntryJsonText(e, "mode", "name");
                // Only an entry with neither key is named "N/A"; a key that is present but empty
                // keeps its empty name.
                if (!e.contains("mode") && !e.contains("name"))
                    mode = QStringLiteral("N/A");
                // A reduction an earlier record kept in its list is no payment.
                if (SaleMoney::isReductionMode(mode))
                    continue;
                // An unreadable amount becomes 0 here, and the test below then drops the entry.
                const qint64 amount =
                    Money::readWhole(resumeEntryJsonText(e, "montant", "amount")).value_or(0);
                if (amount < 1)
                    continue;
                lines << line(mode, amount);
            }
            return lines;
        }
    }
    const QString cpar = vente.cpar.value_or(QString()).trimmed();
    const QString mode = vente.mode.value_or(QString()).trimmed();
    // A reduction, or a rest written off, was taken off the price, not paid:
    // the mode paid what the sale came to.
    if (SaleMoney::isReductionMode(cpar)) {
        const qint64 paid = Money::round(SaleMoney::of(vente).montant);
        if (paid >= 1)
            lines << line(mode.isEmpty() ? QStringLiteral("N/A") : mode, paid);
        return lines;
    }
    // On a "Crédit" what was handed over at once went in the drawer: the
    // lines are those the detail counts, the rest under the owed mode.
    const QString paidIn = SaleMoney::mainPaymentMode(mode, vente.motif.value_or(QString()),
                                                      Money::read(vente.recu.value_or(QString())).value_or(0));
    // If mainPaymentMode() gives back the owed mode itself, there is no separate mode for money
    // paid at once, and the general case below handles the record.
    if (SaleMoney::isOwedMode(mode) && paidIn != mode) {
        const SaleMoney::Split s = SaleMoney::of(vente);
        // For a sale of 10000 with 2000 in the second mode and 5000 owed, the main part is 3000.
        // The lines are then 3000 under paidIn, 5000 under the owed mode and 2000 under cpar,
        // which together make 10000 again.
        const qint64 main = Money::round(s.montant - s.second - s.owed);
        if (main >= 1)
            lines << line(paidIn, main);
        if (const qint64 owed = Money::round(s.owed); owed >= 1)
            lines << line(mode, owed);
        if (const qint64 second = Money::round(s.second); second >= 1)
            lines << line(cpar, second);
        return lines;
    }
    // Without a readable amount of at least 1 there are no lines at all, even if a second payment
    // is recorded.
    qint64 a = Money::readWholeOr0(vente.montant.value_or(QString()), resumeDetailTag);
    if (a < 1)
        return lines;
    const qint64 b = Money::readWholeOr0(vente.mtc.value_or(QString()).trimmed(), resumeDetailTag);
    // mtc holds the part paid in the second mode: 10000 with an mtc of 4000 gives 6000 under mode
    // and 4000 under cpar. The subtraction is made only for a part smaller than the whole, so the
    // main line stays above zero.
    if (b > 0 && b < a)
        a -= b;
    if (a > 0) {
        lines << line(mode.isEmpty() ? QStringLiteral("N/A") : mode, a);
    }
    if (!cpar.isEmpty() && b > 0)
        lines << line(cpar, b);
    return lines;
}

// Goes through each box once and builds lookup tables, so that of() can find the items of a sale
// without scanning the boxes for every entry. The result is a snapshot: redraw() reads one for all
// its sections, while deleting and editing read a fresh one.
CaisseResumeDetailPage::Lines CaisseResumeDetailPage::Lines::read()
{
    Lines lines;
    if (const auto items = Boxes::getItems(); items.ok()) {
        // Items without a vid are gathered under the empty text. Callers must therefore refuse an
        // empty vid before a lookup, or they would get all of those items.
        for (const auto &item : items.value().values())
            if (item)
                lines.m_byVid[item->vid.value_or(QString()).trimmed()] << item;
    }
    if (const auto products = Boxes::getProducts(); products.ok()) {
        for (const auto &p : products.value().values()) {
            if (!p)
                continue;
            const QString pid = p->pid.value_or(QString()).trimmed();
            // When two products share a pid, the first one read wins.
            if (!lines.m_productByPid.contains(pid))
                lines.m_productByPid.insert(pid, p);
            // Only whole-number keys go into this second table; a product stored under another
            // kind of key can be found by its pid alone.
            if (p->key() && p->key()->isInteger())
                lines.m_productByKey.insert(p->key()->integer(), p);
        }
    }
    return lines;
}

// Gives one object per item whose product is found. Items with no pid or an unknown product are
// left out, so the list, and any sum made from it, can cover less than the whole sale.
QList<Json> CaisseResumeDetailPage::Lines::of(const AllVente &vente) const
{
    QList<Json> out;
    const QString vid = vente.vid.value_or(QString()).trimmed();
    if (vid.isEmpty())
        return out;
    for (const auto &item : m_byVid.value(vid)) {
        const QString pid = item->pid.value_or(QString()).trimmed();
        if (pid.isEmpty())
            continue;
        std::shared_ptr<AllProduct> product = m_productByPid.value(pid);
        if (!product) {
            bool ok = false;
            const qlonglong asKey = pid.toLongLong(&ok);
            // An item's pid may also be the store key of its product, so "42" is tried as key 42.
            // The range test protects the cast: without it 4294967297 would wrap round to 1 and
            // bring up another product.
            if (ok && asKey > 0 && asKey <= qlonglong(std::numeric_limits<quint32>::max()))
                product = m_productByKey.value(quint32(asKey));
        }
        if (!product || !product->key())
            continue;
        Json map = Json::object();
        // Price and quantity come from the sold item, while name, pid and image come from the
        // product as it is now. buildItemsForVente() and openEditVente() read these names back,
        // and the editor is handed the same objects, so a renamed key must change everywhere.
        map["key"] = JsonText::toStd(product->key()->toString());
        map["nom"] = JsonText::toStd(product->nom.value_or(QString()));
        map["prix"] = JsonText::toStd(item->prix.value_or(QString()));
        map["qt"] = JsonText::toStd(item->quant.value_or(QString()));
        map["pid"] = JsonText::toStd(product->pid.value_or(QString()));
        map["image"] = JsonText::toStd(product->image.value_or(QString()));
        out << map;
    }
    return out;
}

// Asked by buildEntry() for each record; with the switch off the edit icon is not made at all.
bool CaisseResumeDetailPage::canModify()
{
    return resumeSwitch(FeatureSwitches::Key::VenteModifier);
}

// Works as canModify() does, for the delete icon.
bool CaisseResumeDetailPage::canDelete()
{
    return resumeSwitch(FeatureSwitches::Key::VenteAnnuler);
}

void CaisseResumeDetailPage::redraw()
{
    // This drawing already covers whatever the pending timer was started for, so the timer is
    // dropped to avoid drawing the same state twice.
    m_redraw.stop();
    // The body is emptied and built anew each time. What is added below must be a child of holder,
    // so that the next clear takes it away too.
    QWidget *holder = m_column->parentWidget();
    CaisseWidgets::clear(holder);
    // The totals and the three sections use this one selection, so the figures in the chips always
    // match the records listed under them.
    const Selection selection = getVentesForSession();
    const Totals totals = calculateSalesData(selection);
    const Lines lines = Lines::read();

    QFrame *period = CaisseWidgets::card(holder, QStringLiteral("resumePeriodCard"));
    auto *pv = new QVBoxLayout(period);
    pv->setContentsMargins(16, 12, 16, 12);
    pv->addWidget(resumeText(QStringLiteral("Période"), Tone::Secondary, period, 12));
    pv->addWidget(resumeText(m_debutText + QStringLiteral(" → ") + m_finText, Tone::Text, period, 16, Weight::Bold,
                             QStringLiteral("resumePeriod")));
    m_column->addWidget(period);

    auto *chips = new QWidget(holder);
    auto *ch = new QHBoxLayout(chips);
    ch->setContentsMargins(0, 0, 0, 0);
    ch->setSpacing(10);
    const std::tuple<const char *, double, ResumeLook, const char *> chipRows[] = {
        {"Ventes", totals.total, kResumeSales, "chipVentes"},
        {"Dépenses", totals.depense, kResumeExpenses, "chipDepenses"},
        {"Crédit", totals.credit, kResumeCredits, "chipCredit"}};
    // The label holds accented letters and is read as UTF-8; the object name is plain ASCII, for
    // which Latin-1 is enough.
    for (const auto &[label, amount, look, name] : chipRows) {
        auto *chip = new TintFrame(chips);
        chip->setObjectName(QStringLiteral("resumeChip"));
        chip->setFill(ColorRole::Surface);
        chip->setBorder(look.role);
        chip->setRadius(10);
        auto *cv = new QVBoxLayout(chip);
        cv->setContentsMargins(12, 8, 12, 8);
        cv->addWidget(resumeText(QString::fromUtf8(label), look.tone, chip, 12));
        cv->addWidget(resumeText(resumeMoneyText(amount), look.tone, chip, 16, Weight::Bold, QString::fromLatin1(name)));
        ch->addWidget(chip, 1);
    }
    m_column->addWidget(chips);

    m_column->addWidget(buildSection(QStringLiteral("Ventes"), selection.ventes, QStringLiteral("↗"), QStringLiteral("1"),
                                     lines, holder));
    m_column->addWidget(buildSection(QStringLiteral("Dépenses"), selection.depenses, QStringLiteral("↘"),
                                     QStringLiteral("3"), lines, holder));
    m_column->addWidget(buildSection(QStringLiteral("Ventes à crédit"), selection.credits, QStringLiteral("▭"),
                                     QStringLiteral("2"), lines, holder));
    // The stretch takes up the free height, so the sections stay at the top when there are few
    // records. redrawn() follows once everything is in place.
    m_column->addStretch(1);
    emit redrawn();
}

// The type decides the colours, ends the object names (the expense card is "resumeSection3") and
// is passed on to showAddDialog(), so a record added from a section gets that section's type. A
// type other than "2" or "3" takes the look of sales.
QWidget *CaisseResumeDetailPage::buildSection(const QString &title, const QList<std::shared_ptr<AllVente>> &records,
                                              const QString &icon, const QString &type, const Lines &lines,
                                              QWidget *parent)
{
    const ResumeLook look = type == QLatin1String("3")   ? kResumeExpenses
                            : type == QLatin1String("2") ? kResumeCredits
                                                         : kResumeSales;
    QFrame *card = CaisseWidgets::card(parent, QStringLiteral("resumeSection") + type);
    auto *v = new QVBoxLayout(card);
    v->setContentsMargins(16, 12, 16, 12);
    v->setSpacing(8);
    auto *head = new QHBoxLayout;
    head->addWidget(resumeText(icon, look.tone, card, 19));
    head->addWidget(resumeText(title + QStringLiteral(" (") + QString::number(records.size()) + QStringLiteral(")"),
                               look.tone, card, 16, Weight::Bold, QStringLiteral("sectionTitle") + type),
                    1);
    auto *add = new ResumeRoundButton(look.role, card);
    add->setObjectName(QStringLiteral("sectionAdd") + type);
    add->setText(QStringLiteral("+"));
    add->setToolTip(QStringLiteral("Ajouter"));
    add->setCursor(Qt::PointingHandCursor);
    add->setFixedSize(28, 28);
    Style::setFont(add, 17, Weight::Bold);
    connect(add, &QToolButton::clicked, this, [this, type] { showAddDialog(type); });
    head->addWidget(add);
    v->addLayout(head);
    // An empty section gets a second way to add, in words, which opens the same dialog as the
    // round button.
    if (records.isEmpty()) {
        auto *row = new QHBoxLayout;
        row->addWidget(resumeText(QStringLiteral("Aucun élément"), Tone::Hint, card, 0, Weight::Normal,
                                  QStringLiteral("sectionEmpty") + type));
        row->addStretch(1);
        auto *addText = Style::button(QStringLiteral("Ajouter"), Style::Button::Text, card);
        addText->setObjectName(QStringLiteral("sectionAddText") + type);
        addText->setFlat(true);
        Style::setTone(addText, look.tone);
        connect(addText, &QPushButton::clicked, this, [this, type] { showAddDialog(type); });
        row->addWidget(addText);
        v->addLayout(row);
    }
    for (const auto &record : records)
        v->addWidget(buildEntry(record, look.tone, lines, card));
    return card;
}

QWidget *CaisseResumeDetailPage::buildEntry(const std::shared_ptr<AllVente> &vente, Style::Tone tone, const Lines &lines,
                                            QWidget *parent)
{
    auto *entry = new QFrame(parent);
    entry->setObjectName(QStringLiteral("resumeEntry"));
    // All entries share one object name, so the vid is what tells one frame from another.
    entry->setProperty("vid", vente->vid.value_or(QString()));
    Style::setSurface(entry, Style::Surface::Subtle);
    auto *h = new QHBoxLayout(entry);
    h->setContentsMargins(12, 8, 8, 8);
    auto *left = new QVBoxLayout;
    left->setSpacing(3);
    QString title = QStringLiteral("—");
    // The first of these that is not empty becomes the title, and "—" is used when there is none:
    // an expense with the motif "Loyer" is titled "Loyer", whatever its client says.
    for (const auto &candidate : {vente->motif, vente->client, vente->mode})
        if (candidate && !candidate->isEmpty()) {
            title = *candidate;
            break;
        }
    left->addWidget(resumeText(title, Tone::Text, entry, 0, Weight::Bold, QStringLiteral("entryTitle")));
    const auto when = SaleMoney::date(*vente);
    // Without a name function the author's raw id is shown. A record with no readable date keeps
    // the separator and the name, with nothing before them.
    const QString who = m_getUserName ? m_getUserName(vente->auteur.value_or(QString())) : vente->auteur.value_or(QString());
    left->addWidget(resumeText((when ? when->toString(QStringLiteral("dd/MM/yyyy HH:mm")) : QString()) + QStringLiteral(" · ")
                                   + who,
                               Tone::Secondary, entry, 12, Weight::Normal, QStringLiteral("entryWhen")));
    for (const QString &line : paymentDetailsForVente(*vente))
        left->addWidget(resumeText(line, Tone::Text, entry, 12, Weight::Normal, QStringLiteral("entryPayment")));
    // A sale with no item to list gives null, and no box is added.
    if (QWidget *items = buildItemsForVente(*vente, lines, entry))
        left->addWidget(items);
    h->addLayout(left, 1);
    h->addWidget(resumeText(resumeMoneyText(Money::readOr0(vente->montant, QStringLiteral("[CaisseSession]"))), tone,
                            entry, 0, Weight::Bold, QStringLiteral("entryAmount")),
                 0, Qt::AlignTop);
    const auto iconButton = [&](const QString &glyph, const QString &tip, const QString &name, Tone tint) {
        auto *b = new QToolButton(entry);
        b->setObjectName(name);
        b->setText(glyph);
        b->setToolTip(tip);
        b->setCursor(Qt::PointingHandCursor);
        b->setAutoRaise(true);
        Style::setTone(b, tint);
        Style::setFont(b, 17);
        h->addWidget(b, 0, Qt::AlignTop);
        return b;
    };
    if (canModify()) {
        QToolButton *edit = iconButton(QStringLiteral("✎"), QStringLiteral("Modifier"), QStringLiteral("entryEdit"),
                                       Tone::Info);
        // The handler holds the record by shared pointer, so it stays alive as long as the button
        // does, even after the selection it came from is gone.
        connect(edit, &QToolButton::clicked, this, [this, vente] { openEditVente(vente); });
    }
    if (canDelete()) {
        QToolButton *del = iconButton(QStringLiteral("✖"), QStringLiteral("Supprimer"), QStringLiteral("entryDelete"),
                                      Tone::Expense);
        connect(del, &QToolButton::clicked, this, [this, vente] { confirmDelete(vente); });
    }
    return entry;
}

QWidget *CaisseResumeDetailPage::buildItemsForVente(const AllVente &vente, const Lines &lines, QWidget *parent)
{
    const QList<Json> items = lines.of(vente);
    if (items.isEmpty())
        return nullptr;
    auto *box = new QFrame(parent);
    box->setObjectName(QStringLiteral("entryArticles"));
    Style::setSurface(box, Style::Surface::Card);
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(8, 6, 8, 6);
    v->setSpacing(2);
    v->addWidget(resumeText(QStringLiteral("Articles (") + QString::number(items.size()) + QStringLiteral(")"),
                            Tone::Secondary, box, 12, Weight::Bold, QStringLiteral("articlesTitle")));
    qint64 subtotal = 0;
    for (const Json &item : items) {
        const double qt = Money::readQuantity(JsonText::textOf(item, "qt")).value_or(0.0);
        const qint64 price = Money::readWhole(JsonText::textOf(item, "prix")).value_or(0);
        // Each line is rounded to a whole amount before it is added: 333 × 1.5 is 499.5 and counts
        // as 500. The subtotal is therefore exactly the sum of the line totals shown.
        const qint64 lineTotal = std::llround(double(price) * qt);
        subtotal += lineTotal;
        auto *row = new QHBoxLayout;
        const QString name = JsonText::textOf(item, "nom");
        DazozFormat fmt;
        row->addWidget(resumeText(name.isEmpty() ? QStringLiteral("Sans nom") : name, Tone::Text, box, 12));
        row->addWidget(resumeText(fmt(qt) + QStringLiteral(" × ") + fmt(double(price)) + QStringLiteral(" F"),
                                  Tone::Secondary, box, 12));
        row->addStretch(1);
        row->addWidget(resumeText(resumeMoneyText(double(lineTotal)), Tone::Text, box, 12, Weight::Bold,
                                  QStringLiteral("articleTotal")));
        v->addLayout(row);
    }
    const qint64 r = Money::readWholeOr0(vente.mtc.value_or(QString()).trimmed(), resumeDetailTag);
    // mtc is a reduction only when cpar says "Réduction"; otherwise it is the second payment,
    // already shown by paymentDetailsForVente(), and these rows are left out.
    if (vente.cpar.value_or(QString()).trimmed() == QStringLiteral("Réduction") && r > 0) {
        v->addWidget(Style::divider(box));
        const auto totalRow = [&](const QString &label, const QString &amount, Tone tone, const QString &name) {
            auto *row = new QHBoxLayout;
            row->addWidget(resumeText(label, tone, box, 12));
            row->addStretch(1);
            row->addWidget(resumeText(amount, tone, box, 12, Weight::Bold, name));
            v->addLayout(row);
        };
        totalRow(QStringLiteral("Sous-total:"), resumeMoneyText(double(subtotal)), Tone::Text,
                 QStringLiteral("articlesSubtotal"));
        totalRow(QStringLiteral("% Réduction:"), QStringLiteral("-") + resumeMoneyText(double(r)), Tone::Warning,
                 QStringLiteral("articlesReduction"));
        // A subtotal of 10000 less 1500 gives 8500. A reduction of 12000 on the same subtotal
        // gives 0, as the net is not let below zero.
        totalRow(QStringLiteral("Total après réduction:"),
                 resumeMoneyText(double(std::max(qint64(0), std::min(subtotal - r, subtotal)))), Tone::Text,
                 QStringLiteral("articlesNet"));
    }
    return box;
}

// Builds the form first, opens it in a dialog, and only then connects the buttons, because the
// handlers use the dialog as their context and end with it.
void CaisseResumeDetailPage::showAddDialog(const QString &type)
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("resumeAddDialog"));
    auto *v = new QVBoxLayout(content);
    v->setSpacing(10);
    const QString title = type == QLatin1String("3")   ? QStringLiteral("Ajouter une dépense")
                          : type == QLatin1String("2") ? QStringLiteral("Ajouter un crédit")
                                                       : QStringLiteral("Ajouter une vente");
    auto *heading = new QLabel(title, content);
    heading->setObjectName(QStringLiteral("addTitle"));
    Style::setTone(heading, Tone::Text);
    Style::setFont(heading, 19, Weight::Bold);
    v->addWidget(heading);
    v->addWidget(new QLabel(QStringLiteral("Montant *"), content));
    auto *amount = new QLineEdit(content);
    amount->setObjectName(QStringLiteral("addMontant"));
    amount->setPlaceholderText(QStringLiteral("Montant *"));
    amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    v->addWidget(amount);
    // The date is held by a shared pointer because the pickers and the confirm handler outlive
    // this function: what the pickers write is what addVente() receives.
    auto chosen = std::make_shared<QDateTime>(Clock::now());
    auto *date = new QPushButton(QStringLiteral("Date  ") + chosen->toString(QStringLiteral("dd/MM/yyyy HH:mm")), content);
    date->setObjectName(QStringLiteral("addDate"));
    v->addWidget(date);
    // Just one of these three is made, depending on the type. The others stay null, and the
    // confirm handler tests each before reading it.
    QComboBox *mode = nullptr;
    QLineEdit *motif = nullptr;
    QLineEdit *client = nullptr;
    if (type == QLatin1String("1")) {
        v->addWidget(new QLabel(QStringLiteral("Mode de paiement"), content));
        mode = new QComboBox(content);
        mode->setObjectName(QStringLiteral("addMode"));
        // The register's drawers by name, each stored as the sale screens record its mode.
        for (const PaymentModes::Mode &drawer : PaymentModes::drawers())
            mode->addItem(drawer.drawerText(), drawer.keyText());
        v->addWidget(mode);
    } else if (type == QLatin1String("3")) {
        v->addWidget(new QLabel(QStringLiteral("Motif *"), content));
        motif = new QLineEdit(content);
        motif->setObjectName(QStringLiteral("addMotif"));
        v->addWidget(motif);
    } else {
        v->addWidget(new QLabel(QStringLiteral("Client"), content));
        client = new QLineEdit(content);
        client->setObjectName(QStringLiteral("addClient"));
        v->addWidget(client);
    }
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = Style::button(QStringLiteral("Annuler"), Style::Button::Text, content);
    cancel->setObjectName(QStringLiteral("addCancel"));
    auto *ok = Style::button(QStringLiteral("Ajouter"), Style::Button::Primary, content);
    ok->setObjectName(QStringLiteral("addConfirm"));
    ok->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    v->addLayout(buttons);

    ModalDialog *dialog = ModalDialog::open(this, content);
    if (!dialog)
        return;
    dialog->setObjectName(QStringLiteral("resumeAddLayer"));
    connect(cancel, &QPushButton::clicked, dialog, [dialog] { dialog->done(); });
    // A picker may answer after the form has gone, so the button is reached through a guarded
    // pointer.
    QPointer<QPushButton> dateButton(date);
    connect(date, &QPushButton::clicked, dialog, [this, chosen, dateButton] {
        // The day is asked first and then the time, and the stored date is written only when both
        // are known. Giving up at either step leaves the earlier choice as it was.
        DatePicker::pick(
            this, chosen->date(), QDate(2000, 1, 1), QDate(2100, 1, 1), [this, chosen, dateButton](const std::optional<QDate> &day) {
                if (!day)
                    return;
                // Only hours and minutes are kept from the picked time, so the new date falls on a
                // full minute. An untouched date keeps the exact moment the form was opened.
                TimePicker::pick(this, chosen->time(), [chosen, dateButton, day](const std::optional<QTime> &time) {
                    if (!time)
                        return;
                    *chosen = QDateTime(*day, QTime(time->hour(), time->minute()));
                    if (dateButton)
                        dateButton->setText(QStringLiteral("Date  ") + chosen->toString(QStringLiteral("dd/MM/yyyy HH:mm")));
                });
            });
    });
    connect(ok, &QPushButton::clicked, dialog, [this, dialog, chosen, type, amount, mode, motif, client] {
        const QString modeValue = mode ? mode->currentData().toString() : QStringLiteral("cash");
        // The dialog closes on true and stays open on false, so that the user can correct the
        // input without typing it all again.
        if (addVente(client ? client->text() : QString(), *chosen, modeValue.isEmpty() ? QStringLiteral("cash") : modeValue,
                     motif ? motif->text() : QString(), type, amount->text()))
            dialog->done();
    });
}

// Returns false only for input the user can put right: a bad amount or a missing motif. Once these
// checks have passed it returns true, even if the store or the queue fails, so the form closes and
// the snack bar tells what happened.
bool CaisseResumeDetailPage::addVente(const QString &client, const QDateTime &when, const QString &mode,
                                      const QString &motif, const QString &type, const QString &amountText)
{
    const auto amount = Money::readTyped(amountText, Money::Typed::Positive);
    if (!amount) {
        showSnackBar(this, QStringLiteral("Montant invalide"), SnackBar::Kind::Error, 4000);
        return false;
    }
    if (type == QLatin1String("3") && motif.trimmed().isEmpty()) {
        showSnackBar(this, QStringLiteral("Motif requis"), SnackBar::Kind::Error, 4000);
        return false;
    }
    auto vente = std::make_shared<AllVente>();
    vente->vid = BusinessId::nextText();
    vente->date = Dates::recordText(when);
    vente->montant = resumeAmountText(double(*amount));
    vente->type = type;
    const QString clientText = client.trimmed();
    // Only a credit keeps the client's name; a sale, an expense, or a credit with the field left
    // blank gets "s".
    vente->client = type == QLatin1String("2") && !clientText.isEmpty() ? clientText : QStringLiteral("s");
    vente->recu = QString();
    vente->motif = type == QLatin1String("3") ? motif.trimmed() : QString();
    vente->mode = type == QLatin1String("1") ? mode : QStringLiteral("cash");
    vente->cpar = QString();
    vente->mtc = QString();
    // An expense is put under the session's user, not the signed-in one, because
    // getVentesForSession() lists only expenses with that author. Otherwise an expense added by
    // another user would not appear on this page.
    vente->auteur = type == QLatin1String("3") ? m_sessionUserId : m_currentUser.value_or(m_sessionUserId);
    // A record dated inside the session window belongs to its register, so
    // that another register open at the same time does not count it.
    const qint64 at = when.toMSecsSinceEpoch();
    // Both ends count as inside: with a session from 08:00 to 18:00, a record at exactly 18:00
    // gets the session id and one at 18:01 does not. A session with no end date has no upper
    // limit.
    if (!m_sessionId.isEmpty() && m_dateDebut && at >= m_dateDebut->toMSecsSinceEpoch()
        && (!m_dateFin || at <= m_dateFin->toMSecsSinceEpoch()))
        vente->caisseId = m_sessionId;
    auto box = Boxes::getVentes();
    if (!box.ok()) {
        Log::error(QStringLiteral("Erreur ajout vente (caisse): ") + box.errorString());
        showSnackBar(this, QStringLiteral("Enregistrement impossible"), SnackBar::Kind::Error, 4000);
        return true;
    }
    const auto added = box.value().add(vente);
    if (!added.ok()) {
        Log::error(QStringLiteral("Erreur ajout vente (caisse): ") + added.errorString());
        showSnackBar(this, QStringLiteral("Enregistrement impossible"), SnackBar::Kind::Error, 4000);
        return true;
    }
    // The store comes first and the queue second, so a refusal here leaves a stored record that
    // has to be removed again.
    if (!OfflineWrite::queue(SaleRequest::recordChange(*vente, QStringLiteral("create")))) {
        // Not kept for the service: the sale does not stay on this device alone.
        Log::error(QStringLiteral("Erreur file d'attente (ajout vente caisse)"));
        if (const StoreStatus undone = vente->remove(); !undone.ok())
            Log::error(QStringLiteral("Erreur ajout vente (caisse): ") + undone.errorString());
        showSnackBar(this, OfflineWrite::lostMessage(), SnackBar::Kind::Error, 4000);
        return true;
    }
    // The new record is shown at once; redraw() also cancels a timer that the box's change may
    // have started.
    if (StillShown::isShown(this))
        redraw();
    saidOnceKept(QStringLiteral("Enregistré"));
    return true;
}

void CaisseResumeDetailPage::confirmDelete(const std::shared_ptr<AllVente> &vente)
{
    ModalDialog *dialog = ModalDialog::alert(this, QStringLiteral("Supprimer"), QStringLiteral("Supprimer cet élément ?"),
                                             {DialogAction{QStringLiteral("Annuler"), false, false, QStringLiteral("deleteNo")},
                                              DialogAction{QStringLiteral("Supprimer"), true, true, QStringLiteral("deleteYes")}});
    if (!dialog)
        return;
    dialog->setObjectName(QStringLiteral("resumeDeleteDialog"));
    if (auto *yes = dialog->findChild<QPushButton *>(QStringLiteral("deleteYes")))
        Style::setButton(yes, Style::Button::Danger);
    // The answer comes later, so the page is checked again before use; the record itself is held
    // by the handler. Any result that does not read as true deletes nothing.
    QPointer<CaisseResumeDetailPage> self(this);
    connect(dialog, &ModalLayer::finished, this, [self, vente](const QVariant &result) {
        if (self && result.toBool())
            self->deleteVente(vente);
    });
}

// Works in three steps: remove the sale, remove its lines, queue the change. A failure at one step
// puts back what the steps before it removed, so the key and the lines are collected before
// anything is touched.
void CaisseResumeDetailPage::deleteVente(const std::shared_ptr<AllVente> &vente)
{
    // The change is made before the record goes, while its key is known.
    const RecordChange change = SaleRequest::recordChange(*vente, QStringLiteral("delete"));
    // putSaleBack() needs this to store the record under the same key as before.
    const std::optional<StoreKey> saleKey = vente->key();
    auto failed = [this](const QString &message) {
        if (StillShown::isShown(this))
            showSnackBar(this, message, SnackBar::Kind::Error, 4000);
    };
    // Its sold lines go with it, so that their stock comes back; a sale and
    // its lines go together or not at all.
    QList<std::pair<StoreKey, std::shared_ptr<AllItem>>> lines;
    const QString vid = vente->vid.value_or(QString()).trimmed();
    auto items = Boxes::getItems();
    // A blank vid is not looked up, since it would match every item that has no vid and delete
    // lines of other records. If the items box is not open, lines stays empty, and the later steps
    // that use the box are skipped.
    if (!vid.isEmpty() && items.ok()) {
        for (const auto &item : Lines::read().itemsOf(vid))
            if (item->key())
                lines.append({*item->key(), item});
    }
    auto putSaleBack = [vente, saleKey] {
        auto ventes = Boxes::getVentes();
        const StoreStatus back = saleKey && ventes.ok() ? ventes.value().put(*saleKey, vente) : ventes.status();
        if (!back.ok())
            Log::error(QStringLiteral("Erreur remise en place de la vente (caisse): ") + back.errorString());
    };

    const StoreStatus removed = vente->remove();
    // Nothing else has changed at this point, so there is nothing to put back.
    if (!removed.ok()) {
        Log::error(QStringLiteral("Erreur suppression vente (caisse): ") + removed.errorString());
        failed(QStringLiteral("Suppression impossible"));
        return;
    }
    if (!lines.isEmpty()) {
        QList<StoreKey> keys;
        for (const auto &line : lines)
            keys << line.first;
        const StoreStatus linesRemoved = items.value().removeAll(keys);
        if (!linesRemoved.ok()) {
            Log::error(QStringLiteral("Erreur suppression des lignes de la vente ") + vid + QStringLiteral(": ")
                       + linesRemoved.errorString());
            // Only the sale is put back here; the lines are taken to be still in place after a
            // failed removeAll().
            putSaleBack();
            failed(QStringLiteral("Suppression impossible"));
            return;
        }
    }
    if (!OfflineWrite::queue(change)) {
        Log::error(QStringLiteral("Erreur file d'attente (suppression vente caisse)"));
        // The undo runs in reverse order, lines first and then the sale, each under its old key. A
        // failure to put something back is logged, and the user still gets the queue's message.
        if (!lines.isEmpty()) {
            if (const StoreStatus back = items.value().putAll(lines); !back.ok())
                Log::error(QStringLiteral("Erreur remise en place des lignes de la vente ") + vid + QStringLiteral(": ")
                           + back.errorString());
        }
        putSaleBack();
        failed(OfflineWrite::lostMessage());
        return;
    }
    if (StillShown::isShown(this))
        redraw();
    saidOnceKept(QStringLiteral("Supprimé"));
}

void CaisseResumeDetailPage::saidOnceKept(const QString &done)
{
    // Refused by the disk, the turn is taken back: the session is drawn
    // again as the disk holds it.
    QPointer<CaisseResumeDetailPage> self(this);
    // The first handler runs once the write is kept and shows the message; the second runs on a
    // refusal and only redraws. Both may come after the user has left, hence the guarded pointer
    // and the test that the page is still shown.
    WhenKept::then(
        this,
        [self, done] {
        if (StillShown::isShown(self))
            showSnackBar(self, done, SnackBar::Kind::Success);
        },
        [self] {
        if (StillShown::isShown(self))
            self->redraw();
    });
}

void CaisseResumeDetailPage::openEditVente(const std::shared_ptr<AllVente> &vente)
{
    Navigator *nav = Navigator::of(this);
    if (!nav)
        return;
    // The lines are read afresh, not taken from the last redraw, so changes made to the items
    // since then reach the editor.
    const QList<Json> lines = Lines::read().of(*vente);
    qint64 total = 0;
    Json selected = Json::array();
    for (const Json &line : lines) {
        const qint64 price = Money::readWhole(JsonText::textOf(line, "prix")).value_or(0);
        const double qt = Money::readQuantity(JsonText::textOf(line, "qt")).value_or(0.0);
        // Rounded line by line as in buildItemsForVente(), so the editor's total equals the
        // subtotal shown in the entry, before any reduction.
        total += std::llround(double(price) * qt);
        selected.push_back(line);
    }
    // A record without listed items, such as one added on this page, opens with its own amount as
    // the total.
    if (lines.isEmpty())
        total = Money::readWholeOr0(vente->montant.value_or(QString()), resumeDetailTag);
    PageRoute *route = nav->push(new EditVente(selected, total, Json::array(), vente, vente->key()));
    QPointer<CaisseResumeDetailPage> self(this);
    // The page is drawn again however the editor was left. An edit that touched only the items
    // would not show otherwise, as the timer follows the sales box alone.
    if (route)
        connect(route, &PageRoute::popped, this, [self] {
            if (self)
                self->redraw();
        });
}
