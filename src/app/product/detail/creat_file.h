#pragma once

#include "models/product_record.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

// The barcode-label screen shown in a dialog by the product detail: a
// preview of the product's label (name, price, Code 128 barcode), a
// quantity, "Imprimer" for a PDF sheet opened with the desktop, and
// "Commander" for printed labels ordered from the service.
class CreatFile : public QWidget
{
    Q_OBJECT
public:
    enum class Route { Print, Order };

    explicit CreatFile(const AllProduct &product, QWidget *parent = nullptr);

    bool isService() const;
    bool isLoading() const { return m_loading; }
    // The label itself, without its card: what is captured.
    QWidget *labelWidget() const { return m_label; }
    QString quantityText() const { return m_quantityText; }

    // "Entre 1 et 9999" when the text is not a whole number in that range.
    static QString validateQuantity(const QString &text);
    // The order request's bound (tests shorten it).
    static void setOrderTimeoutMs(int ms);

signals:
    // The capture and its route have ended, one way or the other.
    void routeFinished(Route route);

private:
    bool validateAndSave();
    void print();
    void order();
    void captureAndSharePng(const QString &fileName, Route route);
    void finish(Route route);
    void failed(Route route, const QString &error);
    void alertS();
    void alertC();
    void setLoading(bool loading);

    AllProduct m_product;
    QWidget *m_label = nullptr;
    QLineEdit *m_quantController = nullptr;
    QLabel *m_quantError = nullptr;
    QPushButton *m_orderButton = nullptr;
    QPushButton *m_printButton = nullptr;
    QString m_quantityText;
    bool m_loading = false;
    bool m_orderInFlight = false;
};
