#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "models/organisation_records.h"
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

// The shop's presentation page, pushed as a page; closes with true once the
// shop's identity was edited and saved.
class ShopPresentationPage : public PlaceholderScreen
{
    Q_OBJECT
public:
    ShopPresentationPage(const std::optional<QString> &name, const std::optional<QString> &address,
                         const std::optional<QString> &phone, const std::optional<QString> &logo,
                         const std::optional<QString> &businessType, const std::optional<QString> &shopId,
                         QWidget *parent = nullptr);
};

// The platform administration console, pushed as a page.
class AdminPage : public PlaceholderScreen
{
    Q_OBJECT
public:
    explicit AdminPage(QWidget *parent = nullptr);
};

// The payer-scheme management screen of a pharmacy, pushed as a page.
class IacPage : public PlaceholderScreen
{
    Q_OBJECT
public:
    explicit IacPage(QWidget *parent = nullptr);
};
