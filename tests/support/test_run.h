#pragma once

#include <QCoreApplication>

// What every test program's main does once its application exists: the
// names the data directory is found by, GoogleTest, and a fresh data
// directory for each test.
int runTevoTests(QCoreApplication &app, int &argc, char **argv);
