#pragma once

#include <QLineEdit>
#include <QString>

// A text field that formats what is typed through a digit mask ("0" takes
// one digit, any other character of the mask is inserted by the field):
// other characters are dropped and input stops at the mask's length.
class MaskedLineEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit MaskedLineEdit(const QString &mask, QWidget *parent = nullptr);

    QString mask() const { return m_mask; }
    // `text` as the mask shows it: its digits placed on the mask's "0"s.
    static QString applyMask(const QString &mask, const QString &text);

private:
    void reformat();

    QString m_mask;
    bool m_formatting = false;
};
