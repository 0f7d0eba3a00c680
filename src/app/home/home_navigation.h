#pragma once

#include "home/home_shell.h"

#include <QAbstractButton>
#include <QColor>
#include <QFrame>
#include <QMap>
#include <QList>
#include <functional>

class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

// One row of the sidebar.
class HomeDestinationEntry : public QFrame
{
    Q_OBJECT
public:
    HomeDestinationEntry(int index, const QString &iconName, const QString &label, QWidget *parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    int index() const { return m_index; }
    QString label() const;

signals:
    void tapped(int index);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int m_index;
    bool m_selected = false;
    QString m_iconName;
    QLabel *m_icon = nullptr;
    QLabel *m_label = nullptr;
    QLabel *m_chevron = nullptr;
};

// "Nouvelle vente": gradient, two soft shadows, badge, label, arrow and a sheen.
class SaleButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit SaleButton(const QString &label, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    // Computed once per run from the primary colour of the first use.
    static const QList<QColor> &saleButtonShadows();

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The home's one layout: the 240-pixel sidebar and the content area, which
// holds every destination screen at once and shows the selected one.
class HomeNavigation : public QWidget
{
    Q_OBJECT
public:
    static constexpr int sidebarWidth = 240;

    // Builds the screen of a kind the first time a layout holds it.
    using Factory = std::function<QWidget *(HomeScreen, const HomeShellLayout &)>;
    HomeNavigation(Factory factory, QWidget *parent = nullptr);

    // Shows `layout` with `selectedIndex` highlighted; screens of kinds
    // already built are kept.
    void apply(const HomeShellLayout &layout, int selectedIndex);

    QList<HomeDestinationEntry *> entries() const { return m_entries; }
    // The screen shown for `screen`, when built.
    QWidget *screen(HomeScreen screen) const { return m_screens.value(screen); }
    QWidget *currentScreen() const;
    SaleButton *saleButton() const { return m_saleButton; }
    // The shell has been painted once.
    bool framePainted() const { return m_framePainted; }

signals:
    void entryTapped(int index);
    void newSaleTapped();
    // Once, on the turn of the event loop after the shell was first painted.
    void firstFramePainted();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool m_framePainted = false;
    Factory m_factory;
    QWidget *m_header = nullptr;
    QLabel *m_headerIcon = nullptr;
    QVBoxLayout *m_entryList = nullptr;
    QList<HomeDestinationEntry *> m_entries;
    SaleButton *m_saleButton = nullptr;
    QStackedWidget *m_content = nullptr;
    QMap<HomeScreen, QWidget *> m_screens;
    QStringList m_shownLabels;
    QStringList m_shownIcons;
};
