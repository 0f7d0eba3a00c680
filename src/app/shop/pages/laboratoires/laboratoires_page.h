#pragma once

#include "shop/pages/laboratoires/laboratoire_helpers.h"

#include <QWidget>
#include <optional>

class QLineEdit;
class QPushButton;
class QVBoxLayout;

// The shop's production kitchens: searched, filtered by point of sale,
// each opening its form; the list follows the box live.
class LaboratoiresPage : public QWidget
{
    Q_OBJECT
public:
    explicit LaboratoiresPage(QWidget *parent = nullptr);

    bool isKitchenAgent() const { return m_kitchenAgent; }
    // The kitchens shown now, in order.
    QList<LaboratoireHelpers::LaboratoirePtr> shownLaboratoires() const;
    void setPdvFilter(const std::optional<QString> &pdvId);
    void openForm(const LaboratoireHelpers::LaboratoirePtr &labo);
    void logout();

private:
    void loadRole();
    void rebuild();

    std::optional<QString> m_pdvFilter;
    bool m_kitchenAgent = false;
    QLineEdit *m_search = nullptr;
    QPushButton *m_back = nullptr;
    QPushButton *m_logout = nullptr;
    QWidget *m_chips = nullptr;
    QVBoxLayout *m_list = nullptr;
};
