/*
 * Works out what a cash-register session should hold, compares it with what was counted, and turns
 * the result into a closing record, a queued change and a PDF slip. prepare picks the session's
 * own sales and expenses and derives the expected balances from them; gapOf and slipData only read
 * the Session it returns. The counted texts are expected to have passed cleanAmount before
 * closingRecord and slipData use them. closingRecord builds a record without storing or sending
 * it, and send wraps such a record in a RecordChange for OfflineWrite. The one piece of shared
 * state is the timeout override that send reads.
 */
#include "shop/core/caisse_closing.h"

#include "common/dazoz_format.h"
#include "common/request_helpers.h"
#include "common/session/session.h"
#include "core/dates/clock.h"
#include "core/dates/dates.h"
#include "core/money/money.h"
#include "crm/credit/credit_balance.h"
#include "models/business_id.h"
#include "money/payment_modes.h"
#include "money/sale_money.h"
#include "platform/log.h"
#include "platform/own_files/own_files.h"
#include "platform/pdf/pdf_document.h"
#include "platform/preferences.h"
#include "platform/share/safe_file_name.h"
#include "platform/share/share_sheet.h"
#include "shop/core/caisse_opening.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <cmath>

namespace {

// Hands out a reference to one static value, so that setTimeoutMsForTesting can write what send
// later reads. 0 means no override, and the request then keeps its own timeout.
int &closingTimeoutMs()
{
    static int ms = 0;
    return ms;
}

} // namespace

namespace CaisseClosing {

// Gathers the session's sales and expenses first, because the balances and the remaining credit
// are both computed from that list. A null opening gives a Session with its default values. An
// opening whose date cannot be read in either form gathers no sale, but still goes through the
// balance with its own amounts.
Session prepare(const std::shared_ptr<AllCaisse> &opening, const QStringList &aliases,
                const QList<std::shared_ptr<AllVente>> &ventes, const QHash<QString, qint64> &returned)
{
    Session session;
    session.opening = opening;
    if (!opening)
        return session;
    // ISO first keeps the opening's seconds; any other stored form still
    // opens the session, which else would count nothing taken since.
    session.openedAt = Dates::readIso(opening->datec.value_or(QString()));
    if (const QDateTime opened = opening->dateTime(); !session.openedAt && opened.isValid())
        session.openedAt = opened;
    // Expenses and sales both go in this list. RegisterMoney::of is given a predicate that accepts
    // everything, so whatever is appended here moves the balances.
    QList<std::shared_ptr<AllVente>> own;
    if (session.openedAt) {
        const QString cid = opening->cid.value_or(QString()).trimmed();
        for (const auto &v : ventes) {
            if (!v || v->isCancelled())
                continue;
            const QString auteur = v->auteur.value_or(QString());
            const QDateTime madeAt = v->dateTime();
            // A record with an unreadable date has no time here: a sale can then join only by its
            // caisseId, and an expense cannot join at all.
            const std::optional<QDateTime> when = madeAt.isValid() ? std::optional<QDateTime>(madeAt) : std::nullopt;
            const QString saleCaisse = v->caisseId.value_or(QString()).trimmed();
            // Expenses are matched by author and time even when they carry a caisseId. The
            // opening's own instant counts for them: with an opening at 08:00:00, an expense made
            // at 08:00:00 is taken.
            if (v->isExpense()) {
                if (aliases.contains(auteur) && when && *when >= *session.openedAt) {
                    session.expenses.append(v);
                    // Each amount is rounded before it is added, so the total is a sum of whole
                    // amounts rather than the rounding of a sum.
                    session.expensesTotal += Money::round(v->amount());
                    own.append(v);
                }
                continue;
            }
            // When both ids are present they decide alone: a sale naming another session stays out
            // even if author and time fit, and one naming this session counts even without a
            // readable date. With either id blank, the author must be an alias and the time
            // strictly after the opening.
            const bool ofSession = !saleCaisse.isEmpty() && !cid.isEmpty()
                ? saleCaisse == cid
                : aliases.contains(auteur) && when && *when > *session.openedAt;
            if (ofSession)
                own.append(v);
        }
    }
    // The settlements come before the balance because what they paid, by mode, is one of its
    // inputs.
    session.settlements = CaisseSettlements::ofSession(session.openedAt, aliases, Dates::readOrIso);
    // The expenses gathered above are the session's own.
    session.money = RegisterMoney::of(opening.get(), own, returned, [](const AllVente &) { return true; },
                                      session.settlements.paid);
    session.expected = session.money.expected();
    // Only the two remaining-credit figures depend on this read. If it fails they stay 0, a
    // warning is logged, and the expected balances above still stand.
    if (const auto reste = CreditBalance::ResteAEncaisser::read()) {
        for (const auto &v : std::as_const(own)) {
            session.resteClients += reste.value().partClient(*v);
            session.resteOrganismes += reste.value().partOrganisme(*v);
        }
    } else {
        Log::warn(QStringLiteral("[Caisse] Reste à encaisser non calculé: une boîte est inaccessible"));
    }
    return session;
}

// A negative gap is a shortfall: 7000 counted where 7500 is expected gives -500. The total nets
// the drawers, so -500 in one and +200 in another give -300.
Gap gapOf(const Session &session, const SaleMoney::PerMode &counted)
{
    Gap gap;
    gap.byDrawer = RegisterMoney::difference(counted, session.expected);
    gap.total = gap.byDrawer.total();
    return gap;
}

// A text that does not read as an amount becomes 0 just like an empty one, so a typing error has
// to be caught by cleanAmount beforehand. Modes without a drawer keep their default value.
SaleMoney::PerMode Counted::amounts() const
{
    SaleMoney::PerMode amounts;
    for (const PaymentModes::Mode &m : PaymentModes::drawers())
        amounts.at(m.id) = double(Money::readTyped(at(m.id), Money::Typed::ZeroAllowed).value_or(0));
    return amounts;
}

// Keeps three cases apart: blank text gives an empty string, unreadable text gives nullopt, and an
// amount gives its plain digits, so "7 500" becomes "7500". A typed "0" stays "0", which lets
// closingRecord tell it from a field left blank.
std::optional<QString> cleanAmount(const QString &typed)
{
    if (typed.trimmed().isEmpty())
        return QString();
    const std::optional<qint64> amount = Money::readTyped(typed, Money::Typed::ZeroAllowed);
    if (!amount)
        return std::nullopt;
    return QString::number(*amount);
}

QString invalidAmountMessage()
{
    return QStringLiteral("Veuillez entrer un nombre valide");
}

// Builds a second record that shares the opening's cid and has etat "0", where an opening has "1".
// The opening itself is not changed, and storing the result is up to the caller.
std::shared_ptr<AllCaisse> closingRecord(const AllCaisse &opening, const Counted &counted, const QString &token,
                                         const QDateTime &now)
{
    auto closing = std::make_shared<AllCaisse>();
    closing->cid = opening.cid;
    closing->etat = QStringLiteral("0");
    // A session opened while the clock ran ahead closes at its opening at the earliest.
    const QDateTime opened = opening.dateTime();
    // For example, an opening dated 10:05 that is closed when the clock says 10:00 gets 10:05. An
    // unreadable opening date gives the current time.
    closing->datec = CaisseOpening::dateText(opened.isValid() && opened > now ? opened : now);
    // The drawer fields store "0" for a blank text, so only the note below still shows which
    // drawers were filled in.
    auto stored = [](const QString &text) { return text.isEmpty() ? QStringLiteral("0") : text; };
    // The note names every drawer of the table by its tag ("Espèces: 7500,
    // OM: 2000"), in the table's order; a drawer left empty is left out.
    QStringList entries;
    for (const PaymentModes::Mode &m : PaymentModes::drawers()) {
        const QString &value = counted.at(m.id);
        // The mode table names the AllCaisse member to write, so the record follows the table
        // without a case for each drawer. The get() is needed because shared_ptr has no ->*
        // operator.
        closing.get()->*m.drawerField = stored(value);
        if (!value.isEmpty())
            entries.append(m.tagText() + QStringLiteral(": ") + value);
    }
    closing->auteur = token.isEmpty() ? opening.auteur : std::optional<QString>(token);
    closing->credit = opening.credit;
    closing->depense = opening.depense;
    closing->fond = QStringLiteral("0");
    closing->commentaire = QStringLiteral("Clôture [") + entries.join(QStringLiteral(", ")) + QStringLiteral("]");
    closing->vcid = QString();
    closing->pointDeVenteId = opening.pointDeVenteId;
    return closing;
}

// The same row travels twice, as form fields of the request and inside the change's data. storeKey
// goes out as keyp, where an opening puts the key its box gave the record. `done` receives the
// outcome alone, not the reply.
void send(const AllCaisse &closing, quint32 storeKey, QObject *context, std::function<void(OfflineWrite::Outcome)> done)
{
    Preferences &prefs = Preferences::instance();
    const QString token = CurrentSession::token(prefs).value_or(QString());
    const QString shopId = CurrentSession::shopId(prefs).value_or(QString());
    const QString device = extractDeviceId(CurrentSession::device(prefs));

    Json row = CaisseOpening::caisseRow(closing);
    // The row takes the current token as author whatever the record holds, so the row, the form
    // and the change agree.
    row["auteur"] = token.toStdString();

    RecordChange change;
    // A change id of its own: two closings of one dashboard never share one.
    change.upid = BusinessId::nextText();
    change.auteur = token;
    change.table = QStringLiteral("caisse");
    change.action = QStringLiteral("create");
    change.keyp = QString::number(storeKey);
    change.data = Json::array({row});

    ApiRequest request = CaisseOpening::createCaisseRequest(row, token, shopId, device, change);
    if (closingTimeoutMs() > 0)
        request.timeout(closingTimeoutMs());

    OfflineWriteOptions options;
    options.logName = QStringLiteral("caisse");
    // Only an answer naming the change's upid says the service has the closing.
    options.requireUpid();
    // Without who and where it was closed the server cannot take it now:
    // it waits in the queue for the next synchronisation.
    if (token.isEmpty() || shopId.isEmpty() || device.isEmpty())
        options.online = false;
    // The warning is for an attempt that got an answer or an error without being accepted. A reply
    // with neither is not logged, and the outcome is passed on in each case.
    OfflineWrite::submit(change, request, context, [done](const OfflineWrite::Result &r) {
        if (!r.sent() && (r.reply.answered() || !r.reply.error.isEmpty()))
            Log::warn(QStringLiteral("Erreur réseau fermeture caisse: %1")
                          .arg(r.reply.error.isEmpty() ? QStringLiteral("statut %1").arg(r.reply.status) : r.reply.error));
        if (done)
            done(r.outcome);
    }, options);
}

void setTimeoutMsForTesting(int ms)
{
    closingTimeoutMs() = ms;
}

// Starts from a copy of `head`, so fields not set here, such as the shop's name and the date, pass
// through unchanged. The drawer and settlement lists are emptied first so that entries already in
// `head` are not printed twice.
ClotureData slipData(const Session &session, const Counted &counted, const ClotureData &head)
{
    ClotureData data = head;
    data.drawers.clear();
    data.settlements.clear();
    const SaleMoney::PerMode amounts = counted.amounts();
    for (const PaymentModes::Mode &m : PaymentModes::drawers()) {
        ClotureData::Drawer drawer{m.drawerText(), Money::round(session.expected.at(m.id)),
                                   Money::round(amounts.at(m.id))};
        // The cash drawer always; another only when it held or was said to hold something.
        if (m.id == SaleMoney::Mode::Cash || drawer.expected != 0 || drawer.counted != 0)
            data.drawers.append(drawer);
    }
    // Modes without a drawer have no counted amount, so only their expected sum is listed. A
    // drawer is given 0 here and drops out by the same test as an empty mode.
    for (const PaymentModes::Mode &m : PaymentModes::all())
        if (const qint64 amount = m.isDrawer() ? 0 : Money::round(session.expected.at(m.id)); amount != 0)
            data.apart.append({m.drawerText(), amount});
    data.openingFloat = Money::round(session.money.opening.at(SaleMoney::Mode::Cash));
    data.totalExpenses = session.expensesTotal;
    data.settlementsTotal = session.settlements.total;
    // This runs over all modes, not just the drawers, so a settlement paid in a mode without a
    // drawer is listed too.
    for (const PaymentModes::Mode &m : PaymentModes::all())
        if (const qint64 amount = Money::round(session.settlements.paid.at(m.id)); amount != 0)
            data.settlements.append({m.drawerText(), amount});
    data.credits = session.resteClients;
    data.creditsOrganismes = session.resteOrganismes;
    return data;
}

QByteArray slipPdf(const ClotureData &data, QString *error)
{
    PdfDocument pdf = PdfDocument::roll(72);
    pdf.setTitle(QStringLiteral("Clôture de caisse"));
    DazozFormat format;
    // One row of the slip, its height following the font size. An empty right text centres the
    // left one as a heading; otherwise the two sit at opposite edges. The block captures copies of
    // its texts, so painting does not depend on the caller's strings.
    auto line = [&pdf](const QString &left, const QString &right, bool bold = false, double size = 8) {
        pdf.addBlock(size + 6, [left, right, bold, size](QPainter &p, const QRectF &area) {
            p.setFont(PdfDocument::font(size, bold));
            if (right.isEmpty()) {
                p.drawText(area, Qt::AlignHCenter | Qt::AlignVCenter, left);
                return;
            }
            p.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, left);
            p.drawText(area, Qt::AlignRight | Qt::AlignVCenter, right);
        });
    };
    auto money = [&format](qint64 amount) { return format(amount) + QStringLiteral(" F"); };
    line(data.shopName, QString(), true, 11);
    if (data.phone && !data.phone->isEmpty())
        line(*data.phone, QString());
    if (data.address && !data.address->isEmpty())
        line(*data.address, QString());
    line(QStringLiteral("CLOTURE DE CAISSE"), QString(), true, 10);
    line(QStringLiteral("Date: ") + data.date, QStringLiteral("Heure: ") + data.time);
    line(QStringLiteral("Session: ") + data.caisseId.toString(), QString());
    line(QStringLiteral("SOLDES DE LA CAISSE"), QString(), true, 9);
    // The sign is written separately and only the magnitude is formatted: -500 becomes "-", then
    // the formatted 500, then " F".
    auto signedMoney = [&format](qint64 amount) {
        return (amount < 0 ? QStringLiteral("-") : QString()) + format(amount < 0 ? -amount : amount)
            + QStringLiteral(" F");
    };
    for (const ClotureData::Drawer &drawer : data.drawers) {
        // The single space is deliberate: with an empty right text the drawer's name would be
        // centred like a heading instead of standing at the left.
        line(drawer.name, QStringLiteral(" "), true);
        line(QStringLiteral("   Attendu"), signedMoney(drawer.expected));
        line(QStringLiteral("   Compté"), signedMoney(drawer.counted));
        line(QStringLiteral("   Écart"), signedMoney(drawer.gap()), drawer.gap() != 0);
    }
    for (const auto &[mode, amount] : data.apart)
        line(mode + QStringLiteral(" (hors caisse)"), signedMoney(amount));
    line(QStringLiteral("TOTAL ATTENDU:"), signedMoney(data.totalExpected()), false, 9);
    line(QStringLiteral("TOTAL COMPTÉ:"), signedMoney(data.totalCounted()), true, 9);
    line(QStringLiteral("ÉCART TOTAL:"), signedMoney(data.totalGap()), true, 9);
    if (data.openingFloat > 0)
        line(QStringLiteral("Fond de caisse"), money(data.openingFloat));
    if (data.totalExpenses > 0)
        line(QStringLiteral("Dépenses"), money(data.totalExpenses));
    if (data.settlementsTotal > 0) {
        line(QStringLiteral("Règlements de crédit"), money(data.settlementsTotal));
        for (const auto &[mode, amount] : data.settlements)
            line(QStringLiteral("   ") + mode, money(amount));
    }
    if (data.credits > 0 || data.creditsOrganismes > 0) {
        line(QStringLiteral("Reste à encaisser"), money(data.credits + data.creditsOrganismes));
        if (data.credits > 0)
            line(QStringLiteral("   Crédit clients"), money(data.credits));
        if (data.creditsOrganismes > 0)
            line(QStringLiteral("   Part des organismes"), money(data.creditsOrganismes));
    }
    line(QString(), QString());
    line(QStringLiteral("Signature: ____________________"), QString());
    return pdf.toPdf(error);
}

// Renders the whole PDF in memory before touching the disk, so a failed rendering writes no file.
// The milliseconds in the name keep a second slip of the same session from replacing the first.
QString writeSlipFile(const ClotureData &data, QString *error)
{
    QString why;
    const QByteArray pdf = slipPdf(data, &why);
    const QString name =
        QStringLiteral("cloture_%1_%2.pdf").arg(data.caisseId.toString()).arg(Clock::millis());
    const QString path = SafeFileName::inside(ShareSheet::exportsDir(), name);
    // This preset text serves an empty path, where replace is not reached. A failing replace can
    // put its own reason there, and a reason from the PDF step takes precedence over both.
    QString failure = QStringLiteral("nom de fichier refusé");
    if (pdf.isEmpty() || path.isEmpty() || !OwnFiles::replace(path, pdf, QStringLiteral("[Caisse]"), &failure)) {
        if (error)
            *error = why.isEmpty() ? failure : why;
        return {};
    }
    return path;
}

} // namespace CaisseClosing
