#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

class PosPointDeVenteProvider;
class AddPointDeVenteSheet;
class QVBoxLayout;

// The entry screen of the points of sale: the shop's "Récap global", the
// points by name, the year's chart, and the ways to the list and to a new
// point of sale.
class PosPage : public QWidget
{
    Q_OBJECT
public:
    explicit PosPage(QWidget *parent = nullptr);
    ~PosPage() override;

    // Shows the creation sheet over `context`; returns at once.
    static AddPointDeVenteSheet *showAddPointDeVenteDialog(QWidget *context, std::function<void()> onSaved);

    PosPointDeVenteProvider *provider() const { return m_provider; }
    // The tile columns at a window width.
    static int tileColumnsFor(int width);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    QWidget *buildGlobalRecapCard();
    QWidget *buildPointsCard();
    QWidget *buildGlobalChart(bool large, bool mobile);

    PosPointDeVenteProvider *m_provider = nullptr;
    QVBoxLayout *m_content = nullptr;
    int m_builtColumns = -1;
};
