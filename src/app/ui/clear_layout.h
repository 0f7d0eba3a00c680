#pragma once

class QLayout;

// Empties a layout that a screen fills again on each redraw: its items go,
// its widgets are deleted later (one of them may be running the slot that
// asked for the redraw) and nested layouts are emptied the same way.
void clearLayout(QLayout *layout);
