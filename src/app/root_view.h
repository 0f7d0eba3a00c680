#pragma once

class QWidget;

// The root view of the application, built once into the host's window.
QWidget *createRootView(QWidget *parent = nullptr);
