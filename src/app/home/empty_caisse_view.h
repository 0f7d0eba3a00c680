#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

// Stands in place of the whole home while the user must open a register
// first (register form), or while a laboratory agent has not entered the
// kitchen workspace yet (laboratory landing).
class EmptyCaisseView : public QWidget
{
    Q_OBJECT
public:
    struct Actions {
        std::function<void(const std::optional<QString> &selectedPointDeVenteId)> openCaisseDialog;
        std::function<void()> openLabo;
        std::function<void(QWidget *page)> push;
    };

    EmptyCaisseView(bool laboLanding, Actions actions, QWidget *parent = nullptr);

    bool isLaboLanding() const { return m_labo; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildRegisterForm();
    void buildLaboLanding();
    void addHeader(const QString &iconName, const QString &title, const QString &explanation);
    QWidget *footer(bool withVersements);
    void applyWidth();
    std::optional<bool> m_wide;

    bool m_labo;
    Actions m_actions;
    QVBoxLayout *m_column = nullptr;
    QLabel *m_title = nullptr;
};
