/*
 * Turns the monthly credits and payments of a convention's clients into a grid of coloured text
 * cells, shown in a read-only table view. The model's constructor lays out the whole grid once: a
 * header row, on desktop three rows of totals and a thin bar, then one row per client. The
 * delegate paints those cells straight from the model, while data() gives the same text without
 * its colours. make() joins view, model and delegate, then derives column widths and row heights
 * from the finished cells.
 */
#include "crm/convention/convention_suivi_table.h"

#include "common/dazoz_format.h"

#include <QHeaderView>
#include <QPainter>
#include <algorithm>
#include <QStyledItemDelegate>

namespace {

// Credits are red and payments green in every cell that shows them. These are roles, turned into
// real colours only in paint().
constexpr ColorRole suiviRed = ColorRole::Expense;
constexpr ColorRole suiviGreen = ColorRole::Income;
constexpr ColorRole suiviOrange = ColorRole::Warning;
constexpr ColorRole suiviGrey = ColorRole::HintText;
constexpr ColorRole suiviInk = ColorRole::Text;
constexpr int suiviPadding = 6;

QString suiviMoney(qint64 value)
{
    DazozFormat format;
    return (value < 0 ? QStringLiteral("-") : QString()) + format(value);
}

// A balance is credits minus payments: 5000 with 7000 paid gives -2000, red; equal sums give 0,
// grey; 3000 with 1000 paid gives 2000, orange.
ColorRole suiviSoldeColour(qint64 value)
{
    return value < 0 ? suiviRed : value == 0 ? suiviGrey : suiviOrange;
}

using SuiviCell = ConventionSuiviModel::Cell;
using SuiviLine = ConventionSuiviModel::Line;

SuiviCell suiviCell(ColorRole background, std::initializer_list<SuiviLine> lines)
{
    return SuiviCell{QList<SuiviLine>(lines), background};
}

// Paints a cell's lines, each in its colour, over its background.
class SuiviDelegate : public QStyledItemDelegate
{
public:
    // The model is borrowed, not owned, and must live as long as the delegate paints; make() gives
    // both the same parent view.
    SuiviDelegate(const ConventionSuiviModel *model, QObject *parent) : QStyledItemDelegate(parent), m_model(model) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The cell is read from the model directly because data() joins its lines into one plain
        // string, which carries neither colours nor bold.
        const SuiviCell &cell = m_model->cell(index.row(), index.column());
        painter->save();
        painter->fillRect(option.rect, AppTheme::color(cell.background));
        const QRect inner = option.rect.adjusted(suiviPadding, suiviPadding, -suiviPadding, -suiviPadding);
        QFont font = option.font;
        const int step = QFontMetrics(font).lineSpacing();
        // Starts one step above the cell, since a line that does not continue moves down before it
        // is drawn: with the top at 6 and a step of 16, y goes from -10 to 6. The first line of a
        // cell must therefore not be a continuing one.
        int y = inner.top() - step;
        int x = inner.left();
        for (const SuiviLine &line : cell.lines) {
            if (!line.continues) {
                y += step;
                x = inner.left();
            }
            // The same font object serves all the lines, so bold is set for each of them;
            // otherwise a bold line would carry over to the next.
            font.setBold(line.bold);
            painter->setFont(font);
            painter->setPen(AppTheme::color(line.colour));
            const QFontMetrics metrics(font);
            // A column narrower than what is already drawn would give a negative width, so the
            // room for the text stops at 0.
            const QString text = metrics.elidedText(line.text, Qt::ElideRight, std::max(0, inner.right() - x));
            painter->drawText(QRect(x, y, inner.right() - x, step), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
            // Moves past the text as drawn, shortened or not, plus a space, so that a continuing
            // line starts right after it.
            x += metrics.horizontalAdvance(text + QLatin1Char(' '));
        }
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const SuiviCell &cell = m_model->cell(index.row(), index.column());
        const int lines = ConventionSuiviModel::rowsOf(cell);
        if (lines == 0)
            return QSize(m_model->columnWidth(index.column()), 2);
        return QSize(m_model->columnWidth(index.column()), lines * QFontMetrics(option.font).lineSpacing() + 2 * suiviPadding);
    }

private:
    const ConventionSuiviModel *m_model;
};

} // namespace

// Everything is copied into cells here, so `data` need not outlive the call. Each client row must
// hold at least as many months as data.months, because both are read by the same index.
ConventionSuiviModel::ConventionSuiviModel(const SuiviData &data, bool desktop, QObject *parent)
    : QAbstractTableModel(parent), m_months(int(data.months.size())), m_desktop(desktop)
{
    const int n = m_months;
    QList<SuiviMonth> totals(n);
    for (const SuiviRow &row : data.clients)
        for (int i = 0; i < n; ++i) {
            totals[i].credits += row.months[i].credits;
            totals[i].versements += row.months[i].versements;
        }
    const ColorRole head = ColorRole::SurfaceVariant;
    QList<Cell> header;
    header << suiviCell(head, {{QStringLiteral("Client"), suiviInk, true}});
    for (int i = 0; i < n; ++i) {
        const QString name = ConventionSuivi::monthName(data.months[i]);
        // On desktop the month cell is two rows high, the name and then C, V and S side by side,
        // as the sums have rows of their own below. Otherwise it has four rows and carries the
        // month's sums itself.
        if (desktop) {
            header << suiviCell(head, {{name, suiviInk, true},
                                       {QStringLiteral("C"), suiviRed, false},
                                       {QStringLiteral("V"), suiviGreen, false, true},
                                       {QStringLiteral("S"), suiviOrange, false, true}});
        } else {
            const qint64 solde = totals[i].credits - totals[i].versements;
            header << suiviCell(head, {{name, suiviInk, true},
                                       {QStringLiteral("C: ") + suiviMoney(totals[i].credits), suiviRed, false},
                                       {QStringLiteral("V: ") + suiviMoney(totals[i].versements), suiviGreen, false},
                                       {QStringLiteral("S: ") + suiviMoney(solde), solde < 1 ? suiviRed : suiviOrange, false}});
        }
    }
    header << suiviCell(head, {{QStringLiteral("Total"), suiviInk, true}});
    m_rows << header;

    if (desktop) {
        qint64 allCredits = 0, allVersements = 0;
        for (const SuiviMonth &m : std::as_const(totals)) {
            allCredits += m.credits;
            allVersements += m.versements;
        }
        const ColorRole pink = ColorRole::ExpenseSurface, mint = ColorRole::IncomeSurface, cream = ColorRole::WarningSurface;
        QList<Cell> credits{suiviCell(pink, {{QStringLiteral("TOTAL CRÉDITS"), suiviRed, true}})};
        QList<Cell> versements{suiviCell(mint, {{QStringLiteral("TOTAL VERSEMENTS"), suiviGreen, true}})};
        QList<Cell> soldes{suiviCell(cream, {{QStringLiteral("TOTAL SOLDE"), suiviOrange, true}})};
        for (int i = 0; i < n; ++i) {
            credits << suiviCell(pink, {{suiviMoney(totals[i].credits), suiviRed, false}});
            versements << suiviCell(mint, {{suiviMoney(totals[i].versements), suiviGreen, false}});
            const qint64 solde = totals[i].credits - totals[i].versements;
            soldes << suiviCell(cream, {{suiviMoney(solde), suiviSoldeColour(solde), false}});
        }
        credits << suiviCell(pink, {{suiviMoney(allCredits), suiviRed, true}});
        versements << suiviCell(mint, {{suiviMoney(allVersements), suiviGreen, true}});
        soldes << suiviCell(cream, {{suiviMoney(allCredits - allVersements), suiviOrange, true}});
        m_rows << credits << versements << soldes;
        // Taken before the bar is appended, so it is the bar's own index: after the header and
        // three totals that is 4, and the clients start at row 5.
        m_separator = int(m_rows.size());
        // The bar has no text but still needs a cell for every column, as cell() indexes rows
        // without checking. Its empty line list is what gives it the height of 2 in make().
        m_rows << QList<Cell>(n + 2, Cell{{}, ColorRole::Divider});
    }

    for (const SuiviRow &row : data.clients) {
        QList<Cell> cells{suiviCell(ColorRole::Surface, {{row.name, suiviInk, true}})};
        for (int i = 0; i < n; ++i) {
            const SuiviMonth &m = row.months[i];
            const qint64 solde = m.credits - m.versements;
            // Amounts below 1 become a dash, and so does the balance when both sums are equal.
            // Credits of 0 with 2000 paid show a dash, then 2000, then a red balance of -2000.
            cells << suiviCell(ColorRole::Surface, {{m.credits < 1 ? QStringLiteral("-") : suiviMoney(m.credits), suiviRed, false},
                                           {m.versements < 1 ? QStringLiteral("-") : suiviMoney(m.versements), suiviGreen, false},
                                           {m.credits == m.versements ? QStringLiteral("-") : suiviMoney(solde), suiviSoldeColour(solde), false}});
        }
        const qint64 total = row.totalCredits() - row.totalVersements();
        // Unlike the monthly balance, a total of 0 is red here and not grey; orange starts at 1.
        cells << suiviCell(ColorRole::Surface, {{suiviMoney(total), total < 1 ? suiviRed : suiviOrange, true}});
        m_rows << cells;
    }
}

int ConventionSuiviModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ConventionSuiviModel::columnCount(const QModelIndex &parent) const
{
    // The months sit between the client's name and the total, so 12 months make 14 columns. A
    // valid parent has no children in a table, hence 0.
    return parent.isValid() ? 0 : m_months + 2;
}

QVariant ConventionSuiviModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole)
        return QVariant();
    QString text;
    // Continuing lines are joined by a space and others by a line break, so a desktop header reads
    // "Mars 2024" and, below it, "C V S".
    for (const Line &line : m_rows[index.row()][index.column()].lines)
        text += (text.isEmpty() ? QString() : line.continues ? QStringLiteral(" ") : QStringLiteral("\n")) + line.text;
    return text;
}

// Continuing lines share the row before them and are not counted: the four lines of a desktop
// month header take 2 rows.
int ConventionSuiviModel::rowsOf(const Cell &cell)
{
    int rows = 0;
    for (const Line &line : cell.lines)
        rows += line.continues ? 0 : 1;
    return rows;
}

// These are minimum widths; make() widens a column whose text needs more.
int ConventionSuiviModel::columnWidth(int column) const
{
    if (column == 0)
        return m_desktop ? 150 : 120;
    if (column == m_months + 1)
        return m_desktop ? 110 : 80;
    return m_desktop ? 120 : 100;
}

namespace ConventionSuiviTable {

// The view belongs to `parent`, and the model and delegate belong to the view, so deleting the
// view frees all three. The model is set before any size, since widths and heights apply to
// existing columns and rows.
QTableView *make(const SuiviData &data, bool desktop, QWidget *parent)
{
    auto *view = new QTableView(parent);
    view->setObjectName(desktop ? QStringLiteral("suiviDesktopTable") : QStringLiteral("suiviMobileTable"));
    auto *model = new ConventionSuiviModel(data, desktop, view);
    view->setModel(model);
    view->setItemDelegate(new SuiviDelegate(model, view));
    view->horizontalHeader()->hide();
    view->verticalHeader()->hide();
    view->setSelectionMode(QAbstractItemView::NoSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setFocusPolicy(Qt::NoFocus);
    view->setWordWrap(false);
    view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // A column is as wide as its longest line, at least its own width.
    QFont bold = view->font();
    bold.setBold(true);
    const QFontMetrics plainMetrics(view->font()), boldMetrics(bold);
    for (int c = 0; c < model->columnCount(); ++c) {
        int width = model->columnWidth(c);
        for (int r = 0; r < model->rowCount(); ++r) {
            int row = 0;
            for (const ConventionSuiviModel::Line &l : model->cell(r, c).lines) {
                const int advance = (l.bold ? boldMetrics : plainMetrics).horizontalAdvance(l.text + QLatin1Char(' '));
                // A continuing line adds to the width of its row, while any other line starts
                // again from its own. A row of 130 needs 130 + 12 + 2 = 144, which replaces a
                // minimum of 120.
                row = l.continues ? row + advance : advance;
                width = std::max(width, row + 2 * suiviPadding + 2);
            }
        }
        view->setColumnWidth(c, width);
    }
    // Every row of one kind has the same height: set once, never measured.
    const int line = view->fontMetrics().lineSpacing();
    for (int r = 0; r < model->rowCount(); ++r) {
        int lines = 0;
        for (int c = 0; c < model->columnCount(); ++c)
            lines = std::max(lines, ConventionSuiviModel::rowsOf(model->cell(r, c)));
        // The tallest cell decides: four lines of 16 give 64 + 12 + 1 = 77. A row without text is
        // the bar.
        view->setRowHeight(r, lines == 0 ? 2 : lines * line + 2 * suiviPadding + 1);
    }
    return view;
}

} // namespace ConventionSuiviTable
