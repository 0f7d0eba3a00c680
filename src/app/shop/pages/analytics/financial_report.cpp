/*
 * Turns the statistics provider's figures for a period into a French A4 statement and saves it as
 * a PDF in the exports folder. write() reads the clock and the shop's identity, has build() lay
 * out the document, then renders it and stores the bytes. build() gathers the period's figures
 * into one ReportFigures and passes it, or parts of it, to section functions that append blocks
 * and tables in printed order; the stock annex asks the provider directly instead. Text is
 * measured first and painted later, so a change of font or spacing must reach both steps.
 */
#include "shop/pages/analytics/financial_report.h"
#include "core/dates/clock.h"
#include "platform/own_files/own_files.h"

#include "common/session/feature_switches.h"
#include "common/session/session.h"
#include "core/money/money.h"
#include "crm/credit/credit_balance.h"
#include "models/boxes.h"
#include "platform/log.h"
#include "platform/pdf/pdf_paint.h"
#include "platform/pdf/pdf_table.h"
#include "platform/preferences.h"
#include "platform/share/safe_file_name.h"
#include "platform/share/share_sheet.h"
#include "shop/pages/analytics/analytics_provider.h"
#include "ui/app_theme.h"

#include <QFile>
#include <QFontMetricsF>
#include <QLocale>
#include <QPainter>
#include <cmath>
#include <functional>

namespace {

// Paper colours: the statement is black on white whatever the mode.
const QColor reportGrey = AppTheme::printColor(PrintRole::SecondaryInk);
const QColor reportLightGrey = AppTheme::documentInk(DocumentInk::Caption);
const QColor reportRed = AppTheme::documentInk(DocumentInk::Loss);
const QColor reportGreen = AppTheme::documentInk(DocumentInk::Gain);
const QColor reportRule = AppTheme::documentInk(DocumentInk::Line);
const QColor reportHeadingInk = AppTheme::printColor(PrintRole::Ink);
const QColor reportHeaderBand = AppTheme::documentInk(DocumentInk::HeaderBand);

QFont reportFont(double size, bool bold = false, bool italic = false)
{
    QFont font = PdfDocument::font(size, bold);
    font.setItalic(italic);
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

// Initialised by position throughout, as in {text, 14, true, colour}, so the order of the fields
// matters: a new one belongs at the end, with a default.
struct ReportLine {
    QString text;
    double size = 10;
    bool bold = false;
    QColor colour = AppTheme::documentInk(DocumentInk::Black);
    bool italic = false;
};

// Height of one unwrapped line; the text itself plays no part, so callers that want just a font's
// height pass an empty string.
double reportLineHeight(const ReportLine &line) { return QFontMetricsF(reportFont(line.size, line.bold, line.italic)).height(); }

// Wrapped text, `gapAfter` points below it.
void reportText(PdfDocument &doc, const ReportLine &line, double gapAfter = 0, Qt::Alignment align = Qt::AlignLeft)
{
    const QFont font = reportFont(line.size, line.bold, line.italic);
    // The height of 10000 leaves the text free to wrap to as many lines as the content width calls
    // for; boundingRect then gives the height used.
    const QRectF bounds = QFontMetricsF(font).boundingRect(QRectF(0, 0, doc.contentWidth(), 10000),
                                                           int(Qt::TextWordWrap | align), line.text);
    // Rounded up with one point to spare, so the last line is not clipped by a fraction: 23.4
    // becomes 25.
    const double height = std::ceil(bounds.height()) + 1;
    // The painter holds copies of the line, font and height, since it can run after this function
    // has returned.
    doc.addBlock(height + gapAfter, [line, font, height, align](QPainter &p, const QRectF &area) {
        p.setFont(font);
        p.setPen(line.colour);
        p.drawText(QRectF(area.left(), area.top(), area.width(), height), int(Qt::TextWordWrap | align | Qt::AlignTop),
                   line.text);
    });
}

void reportHeading(PdfDocument &doc, const QString &title)
{
    reportText(doc, {title, 14, true, reportHeadingInk}, 8);
}

void reportRuleBlock(PdfDocument &doc, double before, double after)
{
    // The 1 is the thickness of the rule: with 6 before and 12 after, the block is 19 high and the
    // line lies 6 below its top.
    doc.addBlock(before + 1 + after, [before](QPainter &p, const QRectF &area) {
        p.setPen(QPen(reportRule, 1));
        p.drawLine(QPointF(area.left(), area.top() + before), QPointF(area.right(), area.top() + before));
    });
}

void reportGap(PdfDocument &doc, double height)
{
    doc.addBlock(height, [](QPainter &, const QRectF &) {});
}

// The common look of the statement's tables; ratios holds one relative width per column, so 3 and
// 1.4 give the label column about 68 % of the width.
PdfTable reportTable(QList<double> ratios)
{
    PdfTable table(std::move(ratios));
    table.setGridPen(reportRule, 1);
    table.setPadding(8);
    table.setFontSize(10);
    table.setHeaderFontSize(10);
    return table;
}

void reportHeader(PdfTable &table, const QStringList &titles)
{
    PdfTable::Row row;
    // The last title is right-aligned to sit over the amounts, except when it is also the first.
    // Tables with several number columns build their header themselves.
    for (int i = 0; i < titles.size(); ++i)
        row.append(PdfTable::Cell(titles[i], {}, true, i > 0 && i == titles.size() - 1 ? Qt::AlignRight : Qt::AlignLeft));
    table.setHeader(row, reportHeaderBand);
}

void reportAmountRow(PdfTable &table, const QString &label, qint64 amount, bool bold = false,
                     std::optional<QColor> colour = {}, const QString &suffix = {})
{
    // A non-empty suffix takes the place of the formatted amount and does not follow it. Rows for
    // counts and percentages therefore pass 0 as the amount and their own text as the suffix.
    PdfTable::Row row{PdfTable::Cell(label, colour, bold),
                      PdfTable::Cell(suffix.isEmpty() ? FinancialReport::formatFcfa(amount) : suffix, colour, bold,
                                     Qt::AlignRight)};
    if (bold)
        table.addRow(row, AppTheme::printColor(PrintRole::Shade));
    else
        table.addRow(row);
}

QString identityText(const std::optional<QString> &value, const QString &fallback = {})
{
    return value && !value->isEmpty() ? *value : fallback;
}

} // namespace

namespace FinancialReport {

Identity Identity::fromPreferences()
{
    Identity id;
    // The shop's name alone has a fallback; the other texts stay empty when unset, and
    // addTitleBlock then leaves out their line.
    id.shop = identityText(CurrentSession::shopName(), QStringLiteral("Boutique"));
    id.address = identityText(CurrentSession::shopAddress());
    id.phone = identityText(CurrentSession::shopPhone());
    id.ninea = identityText(Preferences::instance().getString(QStringLiteral("ninea")));
    id.rccm = identityText(Preferences::instance().getString(QStringLiteral("registre_commerce")));
    Preferences &prefs = Preferences::instance();
    // The VAT switch is looked up for the current shop, so the shop id has to be read first.
    const QString shopId = CurrentSession::shopId(prefs).value_or(QString());
    id.vat = FeatureSwitches::isOn(FeatureSwitches::Key::Tva, prefs, shopId);
    return id;
}

QString monthName(int month)
{
    // Months count from 1 while the array starts at 0, hence month - 1; a number outside 1 to 12
    // gives an empty string. The accented names are UTF-8 bytes, which fromUtf8 decodes.
    static const char *const names[] = {"Janvier", "Février", "Mars",      "Avril",   "Mai",      "Juin",
                                        "Juillet", "Août",    "Septembre", "Octobre", "Novembre", "Décembre"};
    return month >= 1 && month <= 12 ? QString::fromUtf8(names[month - 1]) : QString();
}

QString periodLabel(int filtre, int year)
{
    // From 1 to 12 the filter is a month; another value stands for the whole year. With 2024, 2
    // gives "Février 2024" and 0 gives "Année 2024".
    if (filtre >= 1 && filtre <= 12)
        return monthName(filtre) + QLatin1Char(' ') + QString::number(year);
    return QStringLiteral("Année ") + QString::number(year);
}

QString formatFcfa(qint64 amount)
{
    return QLocale(QLocale::French, QLocale::France).toString(amount) + QStringLiteral(" FCFA");
}

QString formatQty(double quantity)
{
    const QLocale fr(QLocale::French, QLocale::France);
    if (quantity == std::round(quantity))
        return fr.toString(qint64(std::llround(quantity)));
    // Three decimals are written first and the trailing zeros then cut: 2.5 becomes "2,500", then
    // "2,5".
    QString text = fr.toString(quantity, 'f', 3);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    return text;
}

namespace {

// A team member's sales and expenses over the period.
struct ReportMember {
    QString nom;
    qint64 ventes = 0, depenses = 0;
};

// The period's figures the statement prints, reckoned once.
struct ReportFigures {
    QString label;
    QPair<QDate, QDate> range;
    AnalyticsProvider::Sales sales, expenses;
    qint64 expensesTotal = 0;
    AnalyticsProvider::FiscalSummary fiscal;
    // charges is cogs plus expensesTotal, and net is also grossMargin less expensesTotal. With
    // 100000 before VAT, 60000 of cogs and 15000 of expenses: charges 75000, gross margin 40000,
    // net 25000 and netMargin 25.0.
    qint64 cogs = 0, charges = 0, grossMargin = 0, net = 0;
    double netMargin = 0;
    QList<AnalyticsProvider::DayAmount> days;
    QList<AnalyticsProvider::ModeAmount> modes;
    // Of the period's credit sales: their "Reste à encaisser" and what the
    // customers' settlements paid of them since (CreditBalance::ResteAEncaisser).
    qint64 resteAEncaisser = 0, regleDepuis = 0;
    QList<AnalyticsProvider::TopProduct> top;
    QList<ReportMember> members;
};

QColor reportSignColour(qint64 v)
{
    return v < 0 ? reportRed : reportGreen;
}

// Each team member's sales and expenses over the period; those with neither
// are left out.
QList<ReportMember> reportMembers(const AnalyticsProvider &provider, const AnalyticsProvider::Sales &sales,
                                  const AnalyticsProvider::Sales &expenses)
{
    QList<ReportMember> members;
    // When the users' box cannot be opened the list stays empty, and addMembers then prints no
    // section; the rest of the statement is unaffected.
    if (auto box = Boxes::getUsers(); box.ok()) {
        for (const auto &user : box.value().values()) {
            if (!user || !AnalyticsProvider::isTeamMember(*user))
                continue;
            ReportMember line;
            line.nom = user->nom.value_or(QString()).isEmpty() ? QStringLiteral("Utilisateur") : *user->nom;
            for (const auto &s : sales)
                if (AnalyticsProvider::recordedBy(*s, *user))
                    line.ventes += provider.amountOf(*s);
            // readWhole may yield no value; such an expense adds nothing, as in the statement's
            // own total of expenses.
            for (const auto &e : expenses)
                if (AnalyticsProvider::recordedBy(*e, *user))
                    line.depenses += AnalyticsProvider::readWhole(e->montant).value_or(0);
            // The test is on the amounts and not on the number of records: sales that add up to
            // zero, with no expenses, leave the member out.
            if (line.ventes > 0 || line.depenses > 0)
                members.append(line);
        }
    }
    return members;
}

ReportFigures reportFigures(const AnalyticsProvider &provider)
{
    ReportFigures f;
    f.label = periodLabel(provider.filtre(), provider.selectedYear());
    f.range = provider.periodDateRange();
    // Fetched once and passed to the functions below, so the takings, costs, days, modes and
    // ranking rest on the same sales.
    f.sales = provider.activeSalesForPeriod();
    f.expenses = provider.activeExpensesForPeriod();
    for (const auto &e : f.expenses)
        f.expensesTotal += AnalyticsProvider::readWhole(e->montant).value_or(0);
    f.fiscal = provider.fiscalSummaryFor(f.sales);
    f.cogs = provider.purchaseCostsFor(f.sales);
    // The cost of goods is part of the charges here, so net below subtracts it once, through
    // charges, and must not start from grossMargin as well.
    f.charges = f.cogs + f.expensesTotal;
    f.grossMargin = f.fiscal.caHt - f.cogs;
    // Measured against the takings before VAT: VAT collected is owed, not earned.
    f.net = f.fiscal.caHt - f.charges;
    // A period without takings before VAT has no meaningful ratio; 0 is used and the division by
    // zero avoided.
    f.netMargin = f.fiscal.caHt > 0 ? double(f.net) / double(f.fiscal.caHt) * 100.0 : 0.0;
    // What came in, day by day and mode by mode, as the register counts it.
    f.days = provider.collectedByDayFor(f.sales);
    f.modes = provider.paymentModeDataForSales(f.sales);
    // The balances are read once for the whole loop. If they cannot be read, both sums stay 0, a
    // warning is logged and the statement is still made.
    if (const auto reste = CreditBalance::ResteAEncaisser::read()) {
        for (const auto &s : f.sales) {
            f.resteAEncaisser += reste.value().of(*s);
            f.regleDepuis += reste.value().regle(*s);
        }
    } else {
        Log::warn(QStringLiteral("[Analytics] Reste à encaisser non calculé: une boîte est inaccessible"));
    }
    f.top = provider.topSellingProductsFor(f.sales, 15);
    f.members = reportMembers(provider, f.sales, f.expenses);
    return f;
}

// The shop on the left, the document on the right, then the VAT regime.
void addTitleBlock(PdfDocument &doc, const Identity &identity, const ReportFigures &f, const QDateTime &generated)
{
    QList<ReportLine> left{{identity.shop, 22, true}};
    if (!identity.address.isEmpty())
        left.append({identity.address, 11});
    if (!identity.phone.isEmpty())
        left.append({QStringLiteral("Tél : ") + identity.phone, 11});
    if (!identity.ninea.isEmpty())
        left.append({QStringLiteral("NINEA : ") + identity.ninea, 11});
    if (!identity.rccm.isEmpty())
        left.append({QStringLiteral("RCCM : ") + identity.rccm, 11});
    const QList<ReportLine> right{
        {QStringLiteral("ÉTAT FINANCIER"), 18, true},
        {QStringLiteral("Synthèse pour déclaration"), 10, false, reportGrey},
        {f.label, 12},
        {QStringLiteral("Du ") + f.range.first.toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral(" au ")
             + f.range.second.toString(QStringLiteral("dd/MM/yyyy")),
         10},
        {QStringLiteral("Généré le ") + generated.toString(QStringLiteral("dd/MM/yyyy à HH:mm")), 9, false,
         reportLightGrey}};
    // The 2 added per line must equal the step the painter below makes between lines, or the block
    // reserves a height that its text does not fill or overruns.
    auto columnHeight = [](const QList<ReportLine> &lines) {
        double h = 0;
        for (const auto &l : lines)
            h += reportLineHeight(l) + 2;
        return h;
    };
    // The taller column decides, so neither runs into what follows; a shop with few details still
    // gets the height of the right column.
    const double titleHeight = std::max(columnHeight(left), columnHeight(right));
    doc.addBlock(titleHeight + 8, [left, right](QPainter &p, const QRectF &area) {
        const double half = area.width() / 2;
        auto paint = [&p](const QList<ReportLine> &lines, const QRectF &column, Qt::Alignment align) {
            double y = column.top();
            for (const auto &l : lines) {
                const double h = reportLineHeight(l);
                p.setFont(reportFont(l.size, l.bold, l.italic));
                p.setPen(l.colour);
                // One line per entry, since the height was measured for unwrapped text; a long
                // address does not wrap.
                p.drawText(QRectF(column.left(), y, column.width(), h), int(align | Qt::AlignVCenter | Qt::TextSingleLine),
                           l.text);
                y += h + 2;
            }
        };
        paint(left, QRectF(area.left(), area.top(), half - 8, area.height()), Qt::AlignLeft);
        paint(right, QRectF(area.left() + half + 8, area.top(), half - 8, area.height()), Qt::AlignRight);
    });
    // The switch says what the shop does today; sales recorded with VAT
    // say what the period holds, and the statement lists that VAT below.
    const bool vatRecorded = f.fiscal.tvaCollectee > 0 || f.fiscal.ventesAvecTva > 0;
    // The current switch takes precedence. When it is off, VAT found in the period's sales selects
    // the second wording, and the third is left for a period without VAT.
    reportText(doc,
               {identity.vat  ? QStringLiteral("Régime TVA : assujetti (TVA collectée sur les ventes concernées)")
                : vatRecorded ? QStringLiteral("Régime TVA : TVA non activée dans Tevo, mais des ventes de la période "
                                               "portent une TVA (collectée ci-dessous)")
                              : QStringLiteral("Régime TVA : non assujetti ou TVA non activée dans Tevo"),
                9, false, reportGrey});
    reportRuleBlock(doc, 6, 12);
}

void addIncomeStatement(PdfDocument &doc, const ReportFigures &f)
{
    reportHeading(doc, QStringLiteral("Compte de résultat simplifié"));
    {
        PdfTable t = reportTable({3, 1.4});
        reportHeader(t, {QStringLiteral("Poste"), QStringLiteral("Montant")});
        reportAmountRow(t, QStringLiteral("Chiffre d'affaires TTC (ventes nettes des retours)"), f.fiscal.caTtc);
        reportAmountRow(t, QStringLiteral("Chiffre d'affaires HT"), f.fiscal.caHt);
        // Same test as for the regime line in the title block, so a text that points to the VAT
        // below has its row here. A count alone is enough, even if the net VAT is 0.
        if (f.fiscal.tvaCollectee > 0 || f.fiscal.ventesAvecTva > 0)
            reportAmountRow(t, Money::vatLabel(QStringLiteral("TVA collectée"), QStringLiteral(" %")),
                            f.fiscal.tvaCollectee);
        reportAmountRow(t, QStringLiteral("Coût des marchandises vendues"), f.cogs);
        reportAmountRow(t, QStringLiteral("Marge brute (CA HT − coût marchandises)"), f.grossMargin, false,
                        reportSignColour(f.grossMargin));
        reportAmountRow(t, QStringLiteral("Charges d'exploitation (dépenses)"), f.expensesTotal);
        reportAmountRow(t, QStringLiteral("Résultat net de la période (CA HT − charges)"), f.net, true,
                        reportSignColour(f.net));
        // A percentage, so it travels as the suffix and the 0 is not printed: 25000 earned on
        // 100000 reads "25.00 %".
        reportAmountRow(t, QStringLiteral("Marge nette"), 0, false, {},
                        QString::number(f.netMargin, 'f', 2) + QStringLiteral(" %"));
        t.appendTo(doc);
        reportGap(doc, 16);
    }
}

void addOperationsSummary(PdfDocument &doc, const ReportFigures &f)
{
    reportHeading(doc, QStringLiteral("Récapitulatif des opérations"));
    {
        PdfTable t = reportTable({3, 1.4});
        reportHeader(t, {QStringLiteral("Indicateur"), QStringLiteral("Valeur")});
        reportAmountRow(t, QStringLiteral("Nombre de ventes"), 0, false, {}, QString::number(f.fiscal.ventesCount));
        reportAmountRow(t, QStringLiteral("Nombre de dépenses"), 0, false, {}, QString::number(f.expenses.size()));
        if (f.fiscal.ventesAvecTva > 0)
            reportAmountRow(t, QStringLiteral("Ventes avec TVA"), 0, false, {},
                            QString::number(f.fiscal.ventesAvecTva));
        reportAmountRow(t, QStringLiteral("Total charges (COGS + dépenses)"), f.charges);
        t.appendTo(doc);
        reportGap(doc, 16);
    }
}

void addTopProducts(PdfDocument &doc, const QList<AnalyticsProvider::TopProduct> &top)
{
    // With nothing sold the heading is left out too, not just the table.
    if (!top.isEmpty()) {
        // Written with reportText and not reportHeading to have a gap of 4 in place of 8, which
        // keeps the caption close to its title.
        reportText(doc, {QStringLiteral("Produits les mieux vendus"), 14, true, reportHeadingInk}, 4);
        reportText(doc, {QStringLiteral("Classement sur la période par quantité vendue."), 9, false, reportGrey}, 8);
        PdfTable t = reportTable({0.6, 3, 1.2, 1.6});
        t.setHeader({PdfTable::Cell(QStringLiteral("#"), {}, true), PdfTable::Cell(QStringLiteral("Produit"), {}, true),
                     PdfTable::Cell(QStringLiteral("Qté"), {}, true, Qt::AlignRight),
                     PdfTable::Cell(QStringLiteral("CA TTC"), {}, true, Qt::AlignRight)},
                    reportHeaderBand);
        for (int i = 0; i < top.size(); ++i) {
            PdfTable::Row row{PdfTable::Cell(QString::number(i + 1)),
                              PdfTable::Cell(top[i].nom.isEmpty() ? QStringLiteral("Produit") : top[i].nom),
                              PdfTable::Cell(formatQty(top[i].quantity), {}, false, Qt::AlignRight),
                              PdfTable::Cell(formatFcfa(top[i].revenue), {}, false, Qt::AlignRight)};
            if (i < 3)
                t.addRow(row, AppTheme::documentInk(DocumentInk::PodiumBand));
            else
                t.addRow(row);
        }
        t.appendTo(doc);
        reportGap(doc, 16);
    }
}

// A heading, one amount row per entry and a bold total; the total.
void reportTotalsTable(PdfDocument &doc, const QString &heading, const QString &column,
                       const QList<std::pair<QString, qint64>> &rows, const QString &totalLabel,
                       const std::function<void(qint64)> &under = {})
{
    reportHeading(doc, heading);
    PdfTable t = reportTable({3, 1.4});
    reportHeader(t, {column, QStringLiteral("Montant TTC")});
    // Summed from the rows printed, so the total agrees with the column above it even where it
    // differs from the period's takings.
    qint64 total = 0;
    for (const auto &[label, amount] : rows) {
        reportAmountRow(t, label, amount);
        total += amount;
    }
    reportAmountRow(t, totalLabel, total, true);
    t.appendTo(doc);
    // Runs after the table and before the gap, so what it adds sits directly beneath the total. It
    // is optional, and an empty function is skipped.
    if (under)
        under(total);
    reportGap(doc, 16);
}

// What came in by day (with the gap to the takings, if any) and by mode.
// The gap is what the period's sales still wait for ("Reste à encaisser"),
// what settlements paid of them since, and what no day holds.
void addCollected(PdfDocument &doc, const QList<AnalyticsProvider::DayAmount> &days,
                  const QList<AnalyticsProvider::ModeAmount> &modes, qint64 caTtc, qint64 reste, qint64 regle)
{
    if (!days.isEmpty()) {
        QList<std::pair<QString, qint64>> rows;
        for (const auto &d : days)
            rows.append({d.day, d.amount});
        // The lambda captures by reference, which suits a callback that reportTotalsTable calls
        // before it returns and does not keep.
        reportTotalsTable(doc, QStringLiteral("Encaissements par jour"), QStringLiteral("Date"), rows,
                          QStringLiteral("Total période"), [&](qint64 dayTotal) {
                              if (dayTotal == caTtc)
                                  return;
                              // With takings of 500000 and 420000 found in the days, the gap is
                              // 80000. If 50000 is still due and 20000 was settled since, the
                              // remaining 10000 is printed as "dates hors format".
                              const qint64 gap = caTtc - dayTotal;
                              QString parts = QStringLiteral("Reste à encaisser ") + formatFcfa(reste);
                              if (regle != 0)
                                  parts += QStringLiteral(", réglé depuis la vente ") + formatFcfa(regle);
                              // Whatever the two known parts do not explain is shown under its own
                              // label, so the parts listed add up to the signed gap.
                              if (gap - reste - regle != 0)
                                  parts += QStringLiteral(", dates hors format ") + formatFcfa(gap - reste - regle);
                              // The gap is printed without its sign, as the days can also exceed
                              // the takings; the parts keep theirs.
                              reportText(doc,
                                         {QStringLiteral("Écart ventes / détail journalier : ")
                                              + formatFcfa(std::llabs(gap)) + QStringLiteral(" (") + parts
                                              + QStringLiteral(")"),
                                          8, false, reportLightGrey});
                          });
    }
    if (!modes.isEmpty()) {
        QList<std::pair<QString, qint64>> rows;
        for (const auto &m : modes)
            rows.append({m.mode, m.amount});
        reportTotalsTable(doc, QStringLiteral("Répartition par mode de paiement"), QStringLiteral("Mode de paiement"),
                          rows, QStringLiteral("Total"));
    }
}

void addMembers(PdfDocument &doc, const QList<ReportMember> &members)
{
    if (!members.isEmpty()) {
        reportHeading(doc, QStringLiteral("Performance par utilisateur"));
        PdfTable t = reportTable({3, 2, 2});
        t.setHeader({PdfTable::Cell(QStringLiteral("Utilisateur"), {}, true),
                     PdfTable::Cell(QStringLiteral("Ventes TTC"), {}, true, Qt::AlignRight),
                     PdfTable::Cell(QStringLiteral("Dépenses"), {}, true, Qt::AlignRight)},
                    reportHeaderBand);
        for (const auto &m : members)
            t.addRow({PdfTable::Cell(m.nom), PdfTable::Cell(formatFcfa(m.ventes), {}, false, Qt::AlignRight),
                      PdfTable::Cell(formatFcfa(m.depenses), {}, false, Qt::AlignRight)});
        t.appendTo(doc);
        reportGap(doc, 16);
    }
}

// The stock as it stands when the statement is made: for information only.
void addStockAnnex(PdfDocument &doc, const AnalyticsProvider &provider)
{
    reportText(doc, {QStringLiteral("Annexe — Inventaire & stock (informatif)"), 14, true, reportHeadingInk}, 4);
    reportText(doc,
               {QStringLiteral("Les montants ci-dessous reflètent l'état du stock au moment de la génération. Ils ne "
                               "constituent pas le chiffre d'affaires déclaré."),
                9, false, reportGrey},
               8);
    {
        PdfTable t = reportTable({3, 1.4});
        reportHeader(t, {QStringLiteral("Indicateur"), QStringLiteral("Valeur")});
        reportAmountRow(t, QStringLiteral("Valeur du stock (coût d'achat)"), provider.stockValue());
        reportAmountRow(t, QStringLiteral("Valeur potentielle de vente (prix catalogue)"), provider.potentialSalesValue());
        reportAmountRow(t, QStringLiteral("Marge potentielle brute"), provider.potentialSalesValue() - provider.stockValue());
        reportAmountRow(t, QStringLiteral("Bénéfice potentiel net (après charges période)"),
                        provider.potentialBenefit(), false, reportSignColour(provider.potentialBenefit()));
        reportAmountRow(t, QStringLiteral("Total produits"), 0, false, {}, QString::number(provider.totalProducts()));
        reportAmountRow(t, QStringLiteral("Produits en stock"), 0, false, {}, QString::number(provider.productsInStock()));
        reportAmountRow(t, QStringLiteral("Produits en rupture"), 0, false, {},
                        QString::number(provider.outOfStockProducts()));
        // No gap follows, as the certification opens with a rule that brings 24 of space of its
        // own.
        t.appendTo(doc);
    }
}

// The signature and the legal notice side by side, then the footer.
void addCertification(PdfDocument &doc, const Identity &identity, const QString &label)
{
    reportRuleBlock(doc, 24, 12);
    const QString legal = QStringLiteral(
        "Document indicatif généré par Tevo à partir des enregistrements de caisse et de stock. Vérifiez les montants et "
        "pièces justificatives avant toute déclaration fiscale ou sociale.");
    // Half the width less 8, and the right column starts 16 further on: for a width of 500 the
    // columns run from 0 to 242 and from 258 to 500.
    const double half = doc.contentWidth() / 2 - 8;
    const QFont legalFont = reportFont(8);
    const double legalHeight = QFontMetricsF(legalFont).boundingRect(QRectF(0, 0, half, 1000), int(Qt::TextWordWrap), legal).height();
    const double titleLine = reportLineHeight({QString(), 10, true});
    // Must match the steps of y in the painter: the title, 24, the date line, 8, then the
    // signature line. Changing one without the other shifts the column off its bottom edge.
    const double leftHeight = titleLine + 24 + reportLineHeight({QString(), 10}) * 2 + 8;
    const double blockHeight = std::max(leftHeight, titleLine + 2 + legalHeight);
    doc.addBlock(blockHeight + 12, [=](QPainter &p, const QRectF &area) {
        const double bottom = area.top() + blockHeight;
        const double lineH = reportLineHeight({QString(), 10});
        // Left column, aligned on the bottom edge.
        double y = bottom - leftHeight;
        p.setFont(reportFont(10, true));
        p.setPen(AppTheme::documentInk(DocumentInk::Black));
        p.drawText(QRectF(area.left(), y, half, titleLine), int(Qt::AlignLeft | Qt::AlignVCenter), QStringLiteral("Certification"));
        y += titleLine + 24;
        p.setFont(reportFont(10));
        p.drawText(QRectF(area.left(), y, half, lineH), int(Qt::AlignLeft | Qt::AlignVCenter),
                   QStringLiteral("Date : ___ / ___ / ______"));
        y += lineH + 8;
        p.drawText(QRectF(area.left(), y, half, lineH), int(Qt::AlignLeft | Qt::AlignVCenter),
                   QStringLiteral("Signature et cachet du responsable"));
        // Right column.
        const double rx = area.left() + half + 16;
        // Also anchored to the bottom, so both columns end level whichever is taller: with 80 on
        // the left and 60 on the right, the right one starts 20 lower.
        double ry = bottom - (titleLine + 2 + legalHeight);
        p.setFont(reportFont(10, true));
        p.drawText(QRectF(rx, ry, half, titleLine), int(Qt::AlignLeft | Qt::AlignVCenter), QStringLiteral("Mentions légales"));
        ry += titleLine + 2;
        p.setFont(legalFont);
        p.setPen(reportGrey);
        p.drawText(QRectF(rx, ry, half, legalHeight + 2), int(Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap), legal);
    });
    // An ordinary block that closes the document, not a footer repeated on the pages.
    reportText(doc, {QStringLiteral("Tevo — ") + identity.shop + QStringLiteral(" — ") + label, 8, false, reportLightGrey, true},
               0, Qt::AlignHCenter);
}

} // namespace

PdfDocument build(const AnalyticsProvider &provider, const Identity &identity, const QDateTime &generated)
{
    const ReportFigures f = reportFigures(provider);
    PdfDocument doc = PdfDocument::a4(40);
    doc.setTitle(QStringLiteral("ÉTAT FINANCIER ") + f.label);
    // The order of these calls is the order on paper. The products, takings and member sections
    // add nothing when they have no data, so no test is needed here.
    addTitleBlock(doc, identity, f, generated);
    addIncomeStatement(doc, f);
    addOperationsSummary(doc, f);
    addTopProducts(doc, f.top);
    addCollected(doc, f.days, f.modes, f.fiscal.caTtc, f.resteAEncaisser, f.regleDepuis);
    addMembers(doc, f.members);
    addStockAnnex(doc, provider);
    addCertification(doc, identity, f.label);
    return doc;
}

QString write(const AnalyticsProvider &provider, QString *error)
{
    const QDateTime generated = Clock::now();
    const PdfDocument doc = build(provider, Identity::fromPreferences(), generated);
    QString failure;
    const QByteArray bytes = doc.toPdf(&failure);
    // No bytes means the rendering failed. error may be null, so it is tested before it is
    // written; an empty reason is replaced by a generic one.
    if (bytes.isEmpty()) {
        if (error)
            *error = failure.isEmpty() ? QStringLiteral("document vide") : failure;
        return {};
    }
    QString label = periodLabel(provider.filtre(), provider.selectedYear());
    label.replace(QLatin1Char(' '), QLatin1Char('_'));
    // File names keep plain letters: "Année" is written "Annee", "Février" "Fevrier".
    QString plainLabel;
    // Form D splits an accented letter into its base and a combining mark, and the marks are
    // dropped: "Février_2025" ends as "Fevrier_2025".
    for (const QChar c : label.normalized(QString::NormalizationForm_D))
        if (c.category() != QChar::Mark_NonSpacing)
            plainLabel += c;
    label = plainLabel;
    // The milliseconds set apart two statements of the same period, so a new export does not take
    // the name of an earlier one.
    const QString name = QStringLiteral("etat_financier_") + label + QLatin1Char('_')
                         + QString::number(Clock::millis()) + QStringLiteral(".pdf");
    const QString path = SafeFileName::inside(ShareSheet::exportsDir(), name);
    // An empty path means the name was refused, and nothing is written in that case.
    if (path.isEmpty()) {
        if (error)
            *error = QStringLiteral("nom de fichier refusé");
        return {};
    }
    if (!OwnFiles::replace(path, bytes, QStringLiteral("[Analytics]"), error))
        return {};
    return path;
}

} // namespace FinancialReport
