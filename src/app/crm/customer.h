#pragma once

#include <QColor>
#include <QWidget>
#include <optional>

class QBoxLayout;
class QLabel;

// The "Contacts" tab of the home: one card leading to the customers, one to
// the suppliers, each with its number; the title bar shows their sum.
class Customer : public QWidget
{
    Q_OBJECT
public:
    explicit Customer(QWidget *parent = nullptr);

    int clientsCount() const { return m_clients; }
    int fournisseursCount() const { return m_fournisseurs; }

    // Counts again and redraws.
    void refresh();

    void openClients();
    void openFournisseurs();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildCategoryCard(const std::optional<QColor> &accent, int count, const QString &glyph, const QString &subtitle,
                               const QString &title, const QString &name, void (Customer::*open)());
    void layoutCards();

    int m_clients = 0;
    int m_fournisseurs = 0;
    QLabel *m_total = nullptr;
    QWidget *m_body = nullptr;
    QBoxLayout *m_cards = nullptr;
};
