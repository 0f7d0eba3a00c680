#pragma once

#include "models/document_records.h"

#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

class TrocRecuState;

// The barter receipt, shown on one barter record; print and share write it
// as an A4 PDF in the data directory and hand it to the desktop.
class TrocRecu : public QWidget
{
    Q_OBJECT
public:
    explicit TrocRecu(const AllTroc &troc, QWidget *parent = nullptr);
    ~TrocRecu() override;
    const AllTroc &troc() const { return m_troc; }

    // What getShop found (absent until then).
    QString shopName() const;
    std::optional<QString> clientName() const;
    std::optional<QString> paymentMode() const;

    // d of the record: `difference` as a whole number, else 0.
    static qint64 differenceOf(const AllTroc &troc);
    // The payment mode named by a barter sale's motif ("Troc [Wave]: ...").
    static std::optional<QString> paymentModeOf(const QString &motif);
    // "dd-MM-yyyy  HH:mm"; nothing when the text is not a date-time.
    static std::optional<QString> dateText(const QString &date);
    // Writes "troc_<trocid>.pdf" (name cleaned) in the data directory and
    // answers its path, or nothing with `error` set.
    std::optional<QString> generatePdf(QString *error) const;

    void printRecu();
    void shareRecu();

private:
    void getShop();
    void build();
    void refresh();
    void runPdf(bool share);

    AllTroc m_troc;
    std::unique_ptr<TrocRecuState> m_state;
};
