/*
 * Builds the caption font from the caller's families, with the bundled face as the last fallback.
 * captionFont only names that face; ensureRegistered loads it.
 */
#include "ui/CaptionFont.h"

#include <QFontDatabase>
#include <QStringList>
#include <QtGlobal>

namespace CaptionFont {

namespace {

// The pixel sizes of the face's bitmaps.
constexpr int SmallestBitmap = 11;
constexpr int LargestBitmap = 16;

}  // namespace

QString family()
{
    return QStringLiteral("Inkstat Captions");
}

bool ensureRegistered()
{
    // Initialised on the first call only, so a failure is remembered too and not retried.
    static const bool registered =
        QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/InkstatCaptions.ttf")) != -1;
    return registered;
}

QFont captionFont(const QFont& font, qreal logicalDpi, qreal devicePixelRatio)
{
    const qreal points =
        font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize() * 72 / logicalDpi;
    // 9 points at 96 dpi make 12 device pixels, drawn without smoothing; at ratio 2 they make 24,
    // beyond the bitmaps.
    const int devicePixels = qRound(points * logicalDpi / 72 * devicePixelRatio);
    QFont caption;
    caption.setFamilies(font.families() << family());
    caption.setStyleStrategy(devicePixels >= SmallestBitmap && devicePixels <= LargestBitmap
                                 ? QFont::NoAntialias
                                 : QFont::PreferDefault);
    return caption;
}

}  // namespace CaptionFont
