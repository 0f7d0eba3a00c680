/*
 * A page that rebuilds its cards from the boxes, either on a direct call or, through a timer,
 * after record changes.
 */
#pragma once

#include "models/organisation_records.h"

#include <QList>
#include <QMetaObject>
#include <QTimer>
#include <QWidget>
#include <memory>

class QVBoxLayout;

// The shop's active points of sale as cards, each with its own figures.
class PosListPage : public QWidget
{
    Q_OBJECT
public:
    explicit PosListPage(QWidget *parent = nullptr);
    ~PosListPage() override;

    static int cardColumnsFor(int width);
    static double cardRatioFor(int columns);
    static int tileColumnsFor(int cardWidth);
    int rebuildCount() const { return m_rebuilds; }

    void rebuild();

signals:
    void pointOpened(const std::shared_ptr<PointDeVente> &point);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QVBoxLayout *m_content = nullptr;
    // Kept so that the destructor can disconnect from the boxes.
    QList<QMetaObject::Connection> m_listeners;
    QTimer m_pending;
    int m_rebuilds = 0;
    // Card columns of the last rebuild; -1 matches no real count until the first one.
    int m_builtColumns = -1;
};
