#pragma once

#include <QMap>
#include <QString>
#include <optional>

// What the generator needs to know of a printer model: the number the
// printer gives to each code table it holds.
class EscPosProfile
{
public:
    EscPosProfile() = default;
    explicit EscPosProfile(QMap<QString, int> codeTables) : m_codeTables(std::move(codeTables)) {}

    // The tables of the standard ESC/POS numbering shared by the common
    // 58 and 80 mm thermal printers.
    static EscPosProfile standard();

    std::optional<int> codeTable(const QString &name) const;

private:
    QMap<QString, int> m_codeTables;
};
