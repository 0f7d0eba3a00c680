#pragma once

#include <QWidget>

// The welcome screen shown when nobody is signed in. For now a placeholder
// that names itself.
class Begin : public QWidget
{
    Q_OBJECT
public:
    explicit Begin(QWidget *parent = nullptr);
};
