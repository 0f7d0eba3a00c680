#pragma once

#include <QPushButton>
#include <QString>
#include <QWidget>

// Small pieces the home's views share.

// A circle filled with the theme's primary gradient, a white icon in it.
class GradientCircle : public QWidget
{
    Q_OBJECT
public:
    GradientCircle(const QString &iconName, int diameter, QWidget *parent = nullptr);
    QString iconName() const { return m_icon; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_icon;
    int m_diameter;
};

// Children side by side, centred, continued on a new line when the width
// runs out.
class WrapRow : public QWidget
{
    Q_OBJECT
public:
    explicit WrapRow(QWidget *parent = nullptr);
    void addWidget(QWidget *widget);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // Lays the children out for `width` (only measures when !apply); the height used.
    int arrange(int width, bool apply) const;

    QList<QWidget *> m_items;
    int m_spacing = 8;
};

namespace HomeWidgets {

// A filled button in the primary colour, icon before the text.
QPushButton *primaryButton(const QString &iconName, const QString &text, QWidget *parent);
// A flat button in the accent colour, icon before the text.
QPushButton *textButton(const QString &iconName, const QString &text, QWidget *parent);

} // namespace HomeWidgets
