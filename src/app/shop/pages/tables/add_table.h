#pragma once

#include "models/table_records.h"

#include <QDateTime>
#include <QWidget>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

// The form that creates one restaurant table: its number (the count of
// tables plus one by default) and its covers (1 to 50). The table is stored
// first, then sent; when the server does not confirm it, it is queued and
// the form closes with the orange message. Closes with true once the table
// was sent or queued.
class AddTable : public QWidget
{
    Q_OBJECT
public:
    explicit AddTable(QWidget *parent = nullptr);

    QLineEdit *numeroField() const { return m_numero; }
    QLineEdit *nbcField() const { return m_nbc; }
    QString formId() const { return m_formId; }

    // The covers message, empty when the text is valid.
    static QString validateCovers(const QString &text);
    void submit();
    static std::optional<QString> currentPointDeVenteId();

signals:
    void closedWith(bool saved);

private:
    void addTable();
    void setBusy(bool busy);
    void closeWith(bool saved);

    QLineEdit *m_numero = nullptr;
    QLineEdit *m_nbc = nullptr;
    QLabel *m_nbcError = nullptr;
    QPushButton *m_submit = nullptr;
    QString m_formId;
    QDateTime m_createdAt;
    bool m_busy = false;
    // The record this opening stored: a second press sends it again
    // instead of storing a second table under the same tabid.
    std::shared_ptr<AllTabale> m_stored;
};
