#pragma once

#include "shop/pages/caisse/versement_rules.h"

#include <QDateTime>
#include <QList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

template <class T>
class VersementDatedBox;
class QPushButton;
class QStackedWidget;
class QTabBar;

// "Versements": the shop's takings handed over to team members and
// deposited at banks, for a chosen period. With `recetteOnly` it shows the
// hand-overs alone. The deposits are read once with their dates and then
// follow their boxes; lists and totals are filtered again at every redraw,
// their rows made as they scroll into view.
class VersementPage : public QWidget
{
    Q_OBJECT
public:
    explicit VersementPage(bool recetteOnly, QWidget *parent = nullptr);
    ~VersementPage() override;

    bool recetteOnly() const { return m_recetteOnly; }
    int selectedPeriod() const { return m_selectedPeriod; }
    void setSelectedPeriod(int period);
    int currentTab() const;

    QList<std::shared_ptr<VersementRecette>> filteredVersementsRecette() const;
    QList<std::shared_ptr<VersementBanque>> filteredVersementsBanque() const;
    qint64 totalVersementsRecette() const;
    qint64 totalVersementsBanque() const;

public slots:
    void refresh();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeAddButton();
    void loadUserContext();
    VersementRules::Viewer viewer() const;
    void rebuild();
    QWidget *buildSynthesis();
    QWidget *buildPeriodSelector();
    QWidget *buildRecetteTab();
    QWidget *buildBanqueTab();
    int rowHeight();
    QWidget *buildRecetteRow(int index);
    QWidget *buildBanqueRow(int index);
    void showAddDialog();

    const bool m_recetteOnly;
    int m_selectedPeriod = VersementRules::Month;
    std::optional<QString> m_role;
    std::optional<QString> m_uid;
    std::optional<QString> m_token;
    std::unique_ptr<VersementDatedBox<VersementRecette>> m_recetteBox;
    std::unique_ptr<VersementDatedBox<VersementBanque>> m_banqueBox;
    // As filtered at the last redraw.
    QList<std::shared_ptr<VersementRecette>> m_recettes;
    QList<std::shared_ptr<VersementBanque>> m_banques;
    int m_rowHeight = 0;

    QTabBar *m_tabs = nullptr;
    QWidget *m_synthesis = nullptr;
    QWidget *m_periods = nullptr;
    QStackedWidget *m_stack = nullptr;
    QWidget *m_recetteHolder = nullptr;
    QWidget *m_banqueHolder = nullptr;
    QPushButton *m_add = nullptr;
};
