/*
 * Converts between the logical pixels in which a window is sized and moved and the device pixels
 * in which its frame is to fit. Rounding makes the plain quotient miss at fractional ratios, so
 * both searches try neighbouring logical values forward and keep the one that lands nearest. The
 * functions hold no state.
 */
#include "ui/WindowPlacement.h"

#include <QtMath>

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace {

int logicalLength(int deviceLength, qreal ratio, int sizeStep)
{
    const auto onDevice = [ratio, sizeStep](int logical) {
        const int length = qRound(logical * ratio);
        return length - length % sizeStep;
    };
    // At ratio 2.5 and step 3, a length of 101 first gives 40, which lands on 99; 41 lands on 102
    // and wins.
    int best = qRound(deviceLength / ratio);
    for (const int other : {best - 1, best + 1})
        if (std::abs(onDevice(other) - deviceLength) < std::abs(onDevice(best) - deviceLength))
            best = other;
    return best;
}

// One axis of the placement, in device pixels but for `stored` and the
// result: the frame `outer` long, the area from `first` to before `end`.
int placeOnAxis(int stored, int outer, int first, int end, int logicalMargin, int deviceMargin,
                qreal ratio)
{
    const auto edge = [=](int logical) {
        return qRound((logical + logicalMargin) * ratio) - deviceMargin;
    };
    // The lower bound is applied last, so a window longer than the area starts at its beginning.
    // At ratio 1, stored 288 with outer 696 and end 800 gives 104.
    const int target = std::max(first, std::min(qRound(stored * ratio), end - outer));
    const int guess = qRound(target / ratio);
    int best = guess;
    int bestMiss = std::numeric_limits<int>::max();
    for (int logical = guess - 2; logical <= guess + 2; ++logical) {
        const int at = edge(logical);
        // Off the area counts for more than any distance on it.
        const bool off = at < first || (at + outer > end && outer <= end - first);
        // The far end counts only for a window that fits; for a longer one it would penalise every
        // candidate alike.
        const int miss = std::abs(at - target) + (off ? 1 << 20 : 0);
        if (miss < bestMiss) {
            best = logical;
            bestMiss = miss;
        }
    }
    return best;
}

}  // namespace

QMargins toDevicePixels(const QMargins& logical, qreal ratio)
{
    return {qRound(logical.left() * ratio), qRound(logical.top() * ratio),
            qRound(logical.right() * ratio), qRound(logical.bottom() * ratio)};
}

int x11SizeStep(qreal ratio)
{
    // At least 1, since logicalLength takes a remainder by it.
    return std::max(1, qRound(ratio));
}

QSize clientSizeForOuterFrame(const QSize& outer, const WindowFrameMargins& frame, qreal ratio,
                              int sizeStep)
{
    const QMargins& device = frame.device;
    const int width = qRound(outer.width() * ratio) - device.left() - device.right();
    const int height = qRound(outer.height() * ratio) - device.top() - device.bottom();
    return {logicalLength(width, ratio, sizeStep), logicalLength(height, ratio, sizeStep)};
}

QPoint placementOnScreen(const QPoint& stored, const QSize& clientSize,
                          const WindowFrameMargins& frame, const QRect& available, qreal ratio)
{
    const QMargins& device = frame.device;
    // Until the frame is drawn, its margins enlarge the outer size below but do not shift the
    // position.
    const QMargins logicalMargins = frame.drawn ? frame.logical : QMargins();
    const QMargins placedMargins = frame.drawn ? device : QMargins();
    const int outerWidth = qRound(clientSize.width() * ratio) + device.left() + device.right();
    const int outerHeight = qRound(clientSize.height() * ratio) + device.top() + device.bottom();
    // QRect's right and bottom are the last pixels inside, so adding 1 gives the exclusive end.
    return {placeOnAxis(stored.x(), outerWidth, qRound(available.left() * ratio),
                        qRound((available.right() + 1) * ratio), logicalMargins.left(),
                        placedMargins.left(), ratio),
            placeOnAxis(stored.y(), outerHeight, qRound(available.top() * ratio),
                        qRound((available.bottom() + 1) * ratio), logicalMargins.top(),
                        placedMargins.top(), ratio)};
}
