#pragma once

#include <QString>

class QWidget;

namespace vesk::widgets {

// Window positions are remembered per user under the program's key. A restored window is fitted
// to the screen it opens on: a position saved on a larger screen, or at another scale, must not
// leave it clipped.
void restoreFormPosition(QWidget* form, const QString& name);
void saveFormPosition(const QWidget* form, const QString& name);
// Shrinks the window to the screen's free area (never below its minimum size) and moves it inside.
void fitToScreen(QWidget* form);

} // namespace vesk::widgets
