#pragma once

#include "models/people_records.h"

#include <QDate>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

struct ApiRequest;
struct RecordChange;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The sheet that records one payment to a supplier: stored first, then sent
// ("?v3&e=createPaiementDette", with the receipt picture as a file) or
// queued until the next synchronisation. Opened by the supplier debt page.
class PaiementFormSheet : public QWidget
{
    Q_OBJECT
public:
    // `saved` runs after each completed save while the sheet is shown.
    PaiementFormSheet(std::shared_ptr<AllUser> supplier, std::function<void()> saved, QWidget *parent = nullptr);

    // (label, value stored and sent), in the order of the list.
    static const QList<std::pair<QString, QString>> &modes();

    QDate selectedDate() const { return m_date; }
    QString selectedMode() const { return m_mode; }
    bool hasJustificatif() const { return m_justificatif.has_value(); }
    bool isSubmitting() const { return m_submitting; }
    // What the shop owes the supplier: a payment above it is asked about first.
    void setOwed(qint64 owed) { m_owed = owed; }

    void selectDate();
    void setDate(const QDate &date);
    void showJustificatifOptions();
    void pickJustificatif(int source);
    void removeJustificatif();
    void submit();

    // The bound on the whole exchange (tests shorten it).
    static int &requestTimeoutMs();

signals:
    // A save ended: "sent", "queued" or "lost".
    void saveFinished(const QString &outcome);

private:
    void refreshTile();
    void finish(const QString &message, int kind, const QString &outcome);
    void notKept();
    void record(qint64 value);
    bool storeLocally(const QString &pid, const QString &date, qint64 amount, const QString &uid, const QString &token,
                      const std::optional<QString> &notes, RecordChange *change);
    ApiRequest paymentRequest(const RecordChange &change, const QString &pid, const QString &date, qint64 amount,
                              const QString &uid, const QString &token, const QString &shopId,
                              const std::optional<QString> &notes) const;

    std::shared_ptr<AllUser> m_supplier;
    std::function<void()> m_saved;
    QDate m_date;
    QString m_mode = QStringLiteral("espèce");
    std::optional<QString> m_justificatif;
    bool m_submitting = false;
    std::optional<qint64> m_owed;

    QLabel *m_dateText = nullptr;
    QLineEdit *m_montant = nullptr;
    QComboBox *m_modeBox = nullptr;
    QPlainTextEdit *m_notes = nullptr;
    QWidget *m_tile = nullptr;
    QLabel *m_tileIcon = nullptr;
    QLabel *m_tileText = nullptr;
    QPushButton *m_save = nullptr;
};
