#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QWidget;

// Import of products from a spreadsheet, its dialog and its template.
// Static operations only: nothing is kept between two imports.
class ProductExcelImport
{
public:
    // A sheet line that was not imported, and why.
    struct Dropped {
        int line = 0;
        QString reason;
    };
    struct Summary {
        int successes = 0;
        int errors = 0;
        QString message; // what the user was told last
        // Sheet lines refused because their price cell holds no amount.
        QList<int> refusedLines;
        // Sheet lines imported without a quantity or purchase-price cell
        // that holds no amount.
        QList<int> ignoredLines;
        // Those cells, named in the message.
        struct Ignored {
            int line = 0;
            QString what; // "quantité", "prix d'achat"
            QString value;
        };
        QList<Ignored> ignored;
        // The other lines not imported (no name, a duplicate, a failed write).
        QList<Dropped> dropped;
        bool completed = false; // every row was handled (onComplete ran)
    };
    using Finished = std::function<void(const Summary &)>;

    // The dialog with its two options; `onComplete` runs after an import.
    static void showImportDialog(QWidget *context, std::function<void()> onComplete = {});
    // Picks a workbook and imports it.
    static void importFromExcel(QWidget *context, std::function<void()> onComplete = {}, Finished finished = {});
    // Imports workbook bytes as picked (the part after the pick).
    static void importBytes(QWidget *context, const QByteArray &bytes, std::function<void()> onComplete = {},
                            Finished finished = {});
    // Writes the template and asks the desktop to open it.
    static void downloadExcelTemplate(QWidget *context);

    // The whole workbook refused: the template's reminder, then why in the
    // owner's words (`readerError` is the reader's errorString()).
    static QString refusalText(const QByteArray &bytes, const QString &readerError);
    static QString templatePath();
    static QList<QStringList> templateRows();
    // The template workbook's bytes; empty with `error` on failure.
    static QByteArray templateBytes(QString *error);

    // The file picker: answers a path, or nothing when cancelled (tests).
    using PickFile = std::function<void(QWidget *context, std::function<void(const std::optional<QString> &path)>)>;
    static void setFilePicker(PickFile picker); // empty: the desktop dialog

    static constexpr int kColumns = 21;
    // The longest product name a row may give.
    static constexpr int maxNameLength = 500;
};
