#pragma once

#include "models/organisation_records.h"
#include "platform/json.h"
#include "services/offline_write.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The sheet that creates a point of sale: stored first under its id, then
// sent to the service or queued for the synchronisation.
class AddPointDeVenteSheet : public QWidget
{
    Q_OBJECT
public:
    static constexpr int requestTimeoutMs = 15000;

    // Tests shorten the request's bound (0 restores it).
    static void setTimeoutMsForTesting(int ms);

    explicit AddPointDeVenteSheet(std::function<void()> onSaved, QWidget *parent = nullptr);

    bool isSaving() const { return m_isSaving; }
    void save();
    // Where the closing message shows (the screen that opened the sheet).
    void setMessageHost(QWidget *host) { m_host = host; }

    // The change row the server and the queue both carry.
    static Json changeRow(const PointDeVente &point);

signals:
    // After each save, with whether the server confirmed it.
    void saveFinished(bool sent);

private:
    void setSaving(bool saving);
    void finish(OfflineWrite::Outcome outcome);

    std::function<void()> m_onSaved;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_phone = nullptr;
    QLineEdit *m_email = nullptr;
    QPlainTextEdit *m_address = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_save = nullptr;
    bool m_isSaving = false;
    QPointer<QWidget> m_host; // where the success message shows once the sheet is closed
};
