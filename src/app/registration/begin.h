#pragma once

#include "ui/app_theme.h"

#include <QWidget>

class QBoxLayout;
class QGraphicsOpacityEffect;
class QVariantAnimation;

// The welcome screen of the first run: the product in a few lines and one
// action, "Commencer maintenant", which leads to the QR sign-in on a wide
// window and to the telephone sign-in otherwise. Wide and narrow forms
// follow the window's width at each layout.
class Begin : public QWidget
{
    Q_OBJECT
public:
    explicit Begin(QWidget *parent = nullptr);

    bool isWideForm() const { return m_wide; }
    // The tap on the start button.
    void start();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void build(bool wide);
    QWidget *featureItem(ColorRole color, int icon, bool wide, const QString &title,
                         const QString &description = {});
    QWidget *startButton(bool wide);
    QWidget *titleBlock(bool wide);

    QWidget *m_content = nullptr;
    QVariantAnimation *m_animation = nullptr;
    QList<QGraphicsOpacityEffect *> m_faded;
    bool m_wide = false;
    bool m_built = false;
};
