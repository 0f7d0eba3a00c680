#pragma once

#include "models/table_records.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QLineEdit;
class QPushButton;

// The edit dialog of one table: its covers, and its QR card, which can be
// saved as a PNG picture. The table number itself is not editable.
class TableEditDialog : public QWidget
{
    Q_OBJECT
public:
    TableEditDialog(std::shared_ptr<AllTabale> table, const QString &shopId, std::function<void()> saved,
                    QWidget *parent = nullptr);

    // Shows it over `context`; `saved` runs after every save that passed the checks.
    static TableEditDialog *open(QWidget *context, std::shared_ptr<AllTabale> table, const QString &shopId,
                                 std::function<void()> saved);

    QLineEdit *coversField() const { return m_covers; }
    QWidget *qrCard() const { return m_qrCard; }
    void save();
    void downloadQr();
    // Where the last download was written.
    QString lastQrPath() const { return m_lastQrPath; }

private:
    void updateTable(const QString &covers, std::function<void()> finished, std::function<void()> refused);
    void closeDialog();

    std::shared_ptr<AllTabale> m_table;
    QString m_shopId;
    std::function<void()> m_saved;
    QLineEdit *m_covers = nullptr;
    QWidget *m_qrCard = nullptr;
    QPushButton *m_saveButton = nullptr;
    QPushButton *m_downloadButton = nullptr;
    bool m_saving = false;
    bool m_downloading = false;
    QString m_lastQrPath;
};
