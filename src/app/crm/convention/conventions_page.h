#pragma once

#include "crm/convention/convention_figures.h"

#include <QWidget>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class VirtualCardGrid;

// The conventions ("Sessions") newest first, with a search, the totals of
// all of them and one card per convention with what it still owes. Reads
// the boxes at each refresh; writes nothing.
class ConventionsPage : public QWidget
{
    Q_OBJECT
public:
    explicit ConventionsPage(QWidget *parent = nullptr);
    ~ConventionsPage() override;

    void refreshData();
    int refreshCount() const { return m_refreshCount; }
    // The shown conventions, after the search.
    const QList<std::shared_ptr<AllConvention>> &shown() const { return m_shown; }
    ConventionIndex::Figures totals() const { return m_totals; }

    // The conventions of `list` that match the search text, in list order.
    QList<std::shared_ptr<AllConvention>> filterConventions(const QList<std::shared_ptr<AllConvention>> &list) const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void build();
    void rebuild();
    // The search over the conventions as they were last read.
    void applySearch();
    void createNewConvention();
    void openDetail(const std::shared_ptr<AllConvention> &convention);
    QWidget *buildConventionCard(int index, QWidget *parent);

    QLineEdit *m_search = nullptr;
    QPushButton *m_clear = nullptr;
    QLabel *m_count = nullptr;
    QLabel *m_ventes = nullptr;
    QLabel *m_verse = nullptr;
    QLabel *m_reste = nullptr;
    QWidget *m_empty = nullptr;
    VirtualCardGrid *m_list = nullptr;
    QList<std::shared_ptr<AllConvention>> m_sorted;
    QList<std::shared_ptr<AllConvention>> m_shown;
    ConventionIndex m_index;
    ConventionIndex::Figures m_totals;
    int m_refreshCount = 0;
};
