#pragma once

#include <QString>
#include <QWidget>
#include <optional>

// The home shell of a signed-in user. For now a placeholder that names
// itself and the business type it was given.
class Home : public QWidget
{
    Q_OBJECT
public:
    explicit Home(const std::optional<QString> &typebise, QWidget *parent = nullptr);

    std::optional<QString> typebise() const { return m_typebise; }

private:
    std::optional<QString> m_typebise;
};
