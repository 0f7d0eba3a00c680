/*
 * Declares a picker that keeps the full list and the list now shown side by side, so a search can
 * be widened again without asking the caller for the points. Both lists share the same records.
 */
#pragma once

#include "models/organisation_records.h"

#include <QList>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;
class QScrollArea;

// The point-of-sale picker: the points given, a search on name and address,
// "Annuler".
class SelectPointDeVenteDialog : public QWidget
{
    Q_OBJECT
public:
    SelectPointDeVenteDialog(const QList<std::shared_ptr<PointDeVente>> &pointsDeVente,
                             std::function<void(const QString &)> onSelected, std::function<void()> onCancel,
                             QWidget *parent = nullptr);

    // "1 point disponible", "3 points disponibles".
    static QString countLine(int count);

    const QList<std::shared_ptr<PointDeVente>> &filteredList() const { return m_filteredList; }
    // Replaces filteredList() and rebuilds the rows. It leaves the text of the search field as it
    // is.
    void filter(const QString &query);

private:
    void rebuildList();

    // Not changed after construction: each search starts again from it.
    QList<std::shared_ptr<PointDeVente>> m_pointsDeVente;
    QList<std::shared_ptr<PointDeVente>> m_filteredList;
    std::function<void(const QString &)> m_onSelected;
    std::function<void()> m_onCancel;
    QLineEdit *m_search = nullptr;
    QToolButton *m_clear = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QWidget *m_listHolder = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_noResult = nullptr;
};
