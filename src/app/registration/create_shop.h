#pragma once

#include <QWidget>

// The shop creation for a signed-in user without a shop. For now a screen
// that says so; the creation form comes later.
class CreateShop : public QWidget
{
    Q_OBJECT
public:
    explicit CreateShop(QWidget *parent = nullptr);
};
