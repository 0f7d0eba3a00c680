#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "models/organisation_records.h"
#include "platform/json.h"
#include "models/product_record.h"
#include "models/table_records.h"

// Stand-ins for the screens of other areas that the home shows or opens.
// Each carries the name and the constructor arguments of the screen it
// stands for, so that the real screen replaces it without touching the home.
class PlaceholderScreen : public QWidget
{
    Q_OBJECT
public:
    PlaceholderScreen(const QString &objectName, const QString &title, QWidget *parent = nullptr);

    QString title() const { return m_title; }

protected:
    // A "Fermer" button that leaves the page (for screens pushed on the navigator).
    void addCloseButton();

private:
    QString m_title;
};

