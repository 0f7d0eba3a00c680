#pragma once

#include "ui/style.h"

#include <QLabel>

// An amount in francs as the screens show it ("12.500 F"): grouped by ".",
// its colour by what it is.
class AmountLabel : public QLabel
{
    Q_OBJECT
public:
    enum class Kind {
        Plain,   // the text colour
        Income,  // money in
        Expense, // money out
        BySign,  // income when 0 or more, expense below
    };

    explicit AmountLabel(QWidget *parent = nullptr, Kind kind = Kind::Plain, const QString &suffix = QStringLiteral(" F"));

    void setAmount(qint64 francs);
    qint64 amount() const { return m_amount; }
    void setKind(Kind kind);

private:
    void refresh();

    qint64 m_amount = 0;
    Kind m_kind;
    QString m_suffix;
};
