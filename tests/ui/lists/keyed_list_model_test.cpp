/*
 * Replaces one list of rows by another and checks what KeyedListModel tells its views, then how a
 * VirtualCardGrid following the model reacts. Rows are written as short text: keyedRows parses it
 * into the model, KeyedSignals records the signals that replaceRows emits, and keyedText turns the
 * rows held back into text for comparison. The second test counts calls of the grid's card builder
 * and tracks one card by pointer, so a needless rebuild shows up as a wrong count or a different
 * widget.
 */
#include "ui/lists/keyed_list_model.h"
#include "ui/virtual_card_grid.h"

#include <QLabel>
#include <QPointer>
#include <gtest/gtest.h>
#include <memory>

namespace {

// A row "a1": key "a", value 1.
struct KeyedRow {
    QString key;
    int value = 0;
    // Compares key and value, so b1 and b2 are unequal although they are the same row by key.
    bool operator==(const KeyedRow &) const = default;
};

// Takes the first character as the key and the rest as the number: "a12" gives key "a", value 12.
// Empty parts are skipped, so an empty text gives no rows, which the "from none" and "to none"
// cases depend on.
QList<KeyedRow> keyedRows(const QString &text)
{
    QList<KeyedRow> rows;
    for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        rows.append({word.left(1), word.mid(1).toInt()});
    return rows;
}

// The inverse of keyedRows for one-letter keys and single spaces, so the result can be compared
// directly with the text of a case.
QString keyedText(const QList<KeyedRow> &rows)
{
    QStringList words;
    for (const KeyedRow &row : rows)
        words << row.key + QString::number(row.value);
    return words.join(QLatin1Char(' '));
}

// What a view is told, in order: "-first..last" removed, "+first..last"
// inserted, "~first..last" changed, "reset".
struct KeyedSignals {
    QStringList told;
    // The lambdas keep `this` while the model is their context, so the recorder must stay at its
    // address and the model must not emit once the recorder is gone.
    explicit KeyedSignals(QAbstractItemModel &model)
    {
        auto range = [](int first, int last) { return QStringLiteral("%1..%2").arg(first).arg(last); };
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &model,
                         [this, range](const QModelIndex &, int first, int last) { told << QLatin1Char('-') + range(first, last); });
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, &model,
                         [this, range](const QModelIndex &, int first, int last) { told << QLatin1Char('+') + range(first, last); });
        QObject::connect(&model, &QAbstractItemModel::dataChanged, &model,
                         [this, range](const QModelIndex &a, const QModelIndex &b) { told << QLatin1Char('~') + range(a.row(), b.row()); });
        QObject::connect(&model, &QAbstractItemModel::modelReset, &model, [this] { told << QStringLiteral("reset"); });
    }
};

struct KeyedCase {
    const char *what;
    const char *before;
    const char *after;
    // Row numbers count as the list stands when that signal is sent. With "-2..2" then "+0..0" on
    // a1 b1 c1, c1 leaves first and the new row goes on top of the two that remain.
    QStringList told;
};

// Each change of a list is told as the fewest rows removed, inserted and
// changed, and the rows held are then the new ones.
TEST(KeyedListModel, aChangeIsToldAsTheRowsItRemovesInsertsAndChanges)
{
    // A move is expected as a removal and an insertion: d1 leaves row 3 and comes back at row 0.
    // Rows sharing a key are paired in order, so x1 x2 to x1 x3 is a change of row 1. Removals run
    // from the end, which keeps the lower row numbers valid.
    const KeyedCase cases[] = {
        {"nothing changed", "a1 b1 c1", "a1 b1 c1", {}},
        {"a new row on top", "a1 b1 c1", "n1 a1 b1 c1", {"+0..0"}},
        {"a new row on top of a full list", "a1 b1 c1", "n1 a1 b1", {"-2..2", "+0..0"}},
        {"one row's value", "a1 b1 c1", "a1 b2 c1", {"~1..1"}},
        {"two neighbours' values", "a1 b1 c1 d1", "a1 b2 c2 d1", {"~1..2"}},
        {"a row removed", "a1 b1 c1", "a1 c1", {"-1..1"}},
        {"two rows apart removed, the last first", "a1 b1 c1 d1 e1", "a1 c1 e1", {"-3..3", "-1..1"}},
        {"a row moved to the top", "a1 b1 c1 d1", "d1 a1 b1 c1", {"-3..3", "+0..0"}},
        {"a row moved to the end", "a1 b1 c1 d1", "b1 c1 d1 a1", {"-0..0", "+3..3"}},
        {"a row moved and changed", "a1 b1 c1", "c2 a1 b1", {"-2..2", "+0..0"}},
        {"a key twice, one of them gone", "x1 x2 y1", "x1 y1", {"-1..1"}},
        {"a key twice, one of them changed", "x1 x2 y1", "x1 x3 y1", {"~1..1"}},
        {"every row new", "a1 b1", "c1 d1", {"-0..1", "+0..1"}},
        {"from none", "", "a1 b1", {"+0..1"}},
        {"to none", "a1 b1", "", {"-0..1"}},
    };
    for (const KeyedCase &c : cases) {
        SCOPED_TRACE(c.what);
        KeyedListModel<KeyedRow> model([](const KeyedRow &row) { return row.key; });
        model.resetRows(keyedRows(QString::fromLatin1(c.before)));
        // Attached after resetRows, so filling the model leaves nothing in the record.
        KeyedSignals spy(model);
        model.replaceRows(keyedRows(QString::fromLatin1(c.after)));
        EXPECT_EQ(spy.told, c.told);
        EXPECT_EQ(keyedText(model.rows()), QString::fromLatin1(c.after));
        EXPECT_EQ(model.rowCount(), model.rows().size());
    }
}

// A grid that follows the model keeps the cards of the rows that stayed,
// makes the card of a row that came or changed, and shows each row's
// present value in its place.
TEST(KeyedListModel, aGridFollowingTheModelMakesOnlyTheCardsOfRowsThatCameOrChanged)
{
    KeyedListModel<KeyedRow> model([](const KeyedRow &row) { return row.key; });
    model.resetRows(keyedRows(QStringLiteral("a1 b1 c1 d1")));
    int made = 0;
    // The builder reads the model at the moment a card is made, so the model must already hold the
    // new rows when the grid asks. The model is declared first and thus outlives the grid.
    VirtualCardGrid grid([&](int index, QWidget *parent) {
        ++made;
        const KeyedRow &row = model.row(index);
        return new QLabel(row.key + QString::number(row.value), parent);
    });
    grid.resize(300, 400);
    grid.setShape(1, 4, 1.0, 40, 0);
    grid.show();
    KeyedRows::follow(&grid, &model);
    ASSERT_EQ(made, 4);
    auto shown = [&grid] {
        QStringList texts;
        // Every row needs a visible card here, since the text is read straight from value(i). The
        // cast relies on the builder making QLabels.
        for (int i = 0; i < grid.count(); ++i)
            texts << static_cast<QLabel *>(grid.visibleCards().value(i))->text();
        return texts.join(QLatin1Char(' '));
    };
    // The card of c1. The QPointer turns null if the grid deletes it, so the comparisons below
    // fail for a rebuilt card.
    const QPointer<QWidget> c = grid.visibleCards().value(2);

    model.replaceRows(keyedRows(QStringLiteral("n1 a1 b2 c1 d1")));
    EXPECT_EQ(made, 6); // n came, b changed
    EXPECT_EQ(shown(), QStringLiteral("n1 a1 b2 c1 d1"));
    // One row came in above, so the same widget has gone from place 2 to place 3.
    EXPECT_EQ(grid.visibleCards().value(3), c.data());

    model.replaceRows(keyedRows(QStringLiteral("n1 a1 c1 d1")));
    // Removing b2 makes no card, and c1 moves back to place 2 with its widget kept.
    EXPECT_EQ(made, 6);
    EXPECT_EQ(shown(), QStringLiteral("n1 a1 c1 d1"));
    EXPECT_EQ(grid.visibleCards().value(2), c.data());
}

} // namespace
