#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

// Where the window goes and how big its client area is, worked out in the
// device pixels that the window system counts in. Positions and sizes that
// Qt takes are logical pixels, device pixels divided by the scale; at a
// fractional scale the client area and each side of the frame round to
// device pixels on their own, so logical figures added up can miss the
// outer frame by a few device pixels.

// The frame that the window system draws around the client area.
struct WindowFrameMargins {
    // Each side in device pixels, as the window manager reports it, or the
    // frame that is expected until it does.
    QMargins device;
    // Each side as Qt reports it, in logical pixels rounded on their own.
    QMargins logical;
    // Whether the frame is drawn yet. One that is not, is not yet where Qt
    // places the window either.
    bool drawn = false;
};

// Logical margins in device pixels, each side rounded on its own:
// 23 at 1.25 is 28.75, so 29; 4 at 1.75 is 7.
QMargins toDevicePixels(const QMargins& logical, qreal ratio);

// The step in which the client area of a scaled window grows on X11: Qt asks
// the window manager for steps of the scale rounded (2 at 1.5, 1 at 1.25),
// and the manager rounds a size down to a step. 1 at scales below 1.5.
int x11SizeStep(qreal ratio);

// The logical size of the client area that gives, within the frame, an
// outer frame closest to `outer` (logical) in device pixels. Each length is
// the logical length whose device length, rounded down to `sizeStep`, comes
// closest to the outer length in device pixels less the frame.
// At 1.25 with the frame 5, 29, 5, 5: 696 x 480 is 870 x 600 on the device,
// 860 x 566 inside the frame, and 688 x 453 logical pixels (566.25 rounds
// to 566).
QSize clientSizeForOuterFrame(const QSize& outer, const WindowFrameMargins& frame, qreal ratio,
                              int sizeStep);

// The logical place to move a window with client area `clientSize` to, so
// that its outer frame lies at `stored` (logical) in device pixels, or, where
// that would put a part of it off `available` (the screen's available area,
// logical), moved just enough to lie on it. A frame taller or wider than the
// area lies at its top or left edge. Qt puts the client area at the logical
// place plus the logical frame, rounded to device pixels, and the frame lies
// around it; the place chosen is the one whose frame comes closest to the
// target on the device.
QPoint placementOnScreen(const QPoint& stored, const QSize& clientSize,
                          const WindowFrameMargins& frame, const QRect& available, qreal ratio);
