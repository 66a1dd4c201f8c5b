#pragma once
// The program's small tool windows (the calculation, the tutorials): each carries a close button of
// its own in its top-right corner (the window manager may draw none), Escape closes it, closing it
// gives the keyboard back to its owner, and it opens beside its owner, never over the owner's menu
// and toolbar, and always inside the screen.
class QWidget;
class QToolButton;

namespace ui {

// Makes the window a tool window of its owner (caption and close hints), adds the corner close
// button (object name "ToolWindowClose") and lets Escape close it. The window's own closeEvent
// still decides what closing does. Hidden while it holds the keyboard, it hands the keyboard back
// to its owner. Returns the button.
QToolButton* SetUpToolWindow(QWidget* window);

// Marks a widget as a bar of its window (like a menu bar or a tool bar): tool windows open below it.
void MarkAsToolBar(QWidget* bar);

// Moves the window next to its owner's frame: to the right of it when it fits on the owner's screen,
// else to its left, else against the owner's right edge below the owner's menu and toolbar. The
// window is shrunk to the screen's work area when larger, and never leaves it. Without an owner it
// is centred on the primary screen.
void PlaceBesideOwner(QWidget* window, const QWidget* owner);

} // namespace ui
