#pragma once

#include "platform/pdf/pdf_document.h"

#include <QDateTime>
#include <QString>

class AnalyticsProvider;

// The financial statement of the statistics period ("ÉTAT FINANCIER"): an
// A4 summary of the period's valid sales and expenses, the best-selling
// products, the takings by day and by payment mode, each team member's
// figures and the stock annex, built from the provider's cached figures.
namespace FinancialReport {

// The shop as the preferences describe it when the statement is made.
struct Identity {
    QString shop = QStringLiteral("Boutique");
    QString address, phone, ninea, rccm;
    bool vat = false;
    static Identity fromPreferences();
};

// "Mars 2025", or "Année 2025" for the whole year.
QString periodLabel(int filtre, int year);
QString monthName(int month);
// fr_FR digits grouped by thousands, a minus sign when negative, " FCFA".
QString formatFcfa(qint64 amount);
// A whole number as such, else up to three decimals with a comma.
QString formatQty(double quantity);

PdfDocument build(const AnalyticsProvider &provider, const Identity &identity, const QDateTime &generated);

// Writes the statement to the data directory's exports folder as
// "etat_financier_<label>_<ms>.pdf"; the path, or empty with `error` set.
QString write(const AnalyticsProvider &provider, QString *error);

} // namespace FinancialReport
