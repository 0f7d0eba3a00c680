#pragma once

#include <QLineEdit>

// A search field of the look: a magnifier, the placeholder, a clear button.
class SearchField : public QLineEdit
{
    Q_OBJECT
public:
    explicit SearchField(const QString &placeholder = QStringLiteral("Rechercher..."), QWidget *parent = nullptr);
};
