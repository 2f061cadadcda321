#pragma once

#include <QMargins>

class QWindow;

// The frame that the window system draws around a window, in device pixels.
// Qt reports it in logical pixels, each side rounded on its own, which at a
// fractional scale is off by up to a device pixel per side; on X11 the window
// manager's own figures are read instead. Null while no frame is known.
QMargins deviceFrameMargins(const QWindow* window);
