#pragma once

#include "crm/convention/convention_figures.h"
#include "ui/app_theme.h"

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <QTableView>

// The follow-up of a convention as a table whose cells are painted as the
// view scrolls to them: a convention of years and many members costs what
// is on screen, not a label per month and member.
class ConventionSuiviModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    // One line of a cell, in its colour; a line that `continues` is drawn
    // on the same row, after the one before it. Colours are roles, read
    // when the cell is painted: the table follows the mode.
    struct Line {
        QString text;
        ColorRole colour = ColorRole::Text;
        bool bold = false;
        bool continues = false;
    };
    struct Cell {
        QList<Line> lines;
        ColorRole background = ColorRole::Surface;
    };

    ConventionSuiviModel(const SuiviData &data, bool desktop, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    const Cell &cell(int row, int column) const { return m_rows[row][column]; }
    int columnWidth(int column) const;
    // How many text rows a cell takes.
    static int rowsOf(const Cell &cell);
    // The thin bar between the totals and the clients (desktop), or -1.
    int separatorRow() const { return m_separator; }

private:
    QList<QList<Cell>> m_rows;
    int m_months = 0;
    bool m_desktop = false;
    int m_separator = -1;
};

namespace ConventionSuiviTable {
// The view of the follow-up, named "suiviDesktopTable" or "suiviMobileTable".
QTableView *make(const SuiviData &data, bool desktop, QWidget *parent);
} // namespace ConventionSuiviTable
