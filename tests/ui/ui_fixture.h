/*
 * Sets up a window on screen that a navigator fills to the edges, and makes captioned pages of one
 * flat colour to put in it.
 */
#pragma once

#include "ui/navigator.h"

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>

// A shown 800 × 600 window whose whole area is a navigator.
struct NavigatorWindow
{
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    // Belongs to the window as its Qt child, so it dies with the window and must not be deleted or
    // used after it.
    Navigator *navigator = nullptr;

    explicit NavigatorWindow(const QSize &size = {800, 600})
    {
        window->setObjectName(QStringLiteral("testWindow"));
        window->resize(size);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        navigator = new Navigator(window.get());
        layout->addWidget(navigator);
        window->show();
        (void)QTest::qWaitForWindowExposed(window.get());
    }
};

// A page filled with one colour and a centred caption.
inline QWidget *colourPage(const QString &name, const QColor &colour)
{
    auto *page = new QWidget;
    page->setObjectName(name);
    // A plain child widget paints no background by itself; without this the palette's colour would
    // not show.
    page->setAutoFillBackground(true);
    QPalette palette = page->palette();
    palette.setColor(QPalette::Window, colour);
    page->setPalette(palette);
    auto *layout = new QVBoxLayout(page);
    auto *label = new QLabel(name, page);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("color: white; font-size: 32px;"));
    layout->addWidget(label);
    return page;
}
