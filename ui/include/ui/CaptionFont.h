#pragma once

#include <QFont>
#include <QString>

// The face of the window's captions, built into the program: the glyphs of
// the eleven Traditional Chinese captions alone, each with an outline and
// hand-drawn bitmaps at 11 to 16 pixels. The captions' fonts, and only
// theirs, fall back to it, so that the captions need no CJK font on the
// system.
namespace CaptionFont {

// The family that the built-in face registers as.
QString family();

// Adds the built-in face to the application's fonts, once; later calls do
// nothing. Needs the application object. False if the face would not load.
bool ensureRegistered();

// The font for a caption drawn with `font` at `devicePixelRatio`: where the
// face has a bitmap for that pixel size, the glyphs are drawn from it, which
// the font engine does only for text drawn without antialiasing; elsewhere
// the outlines, smoothed as usual. Only the families, those of `font` with
// the built-in face after them, and the style strategy are set on the
// result, so that the rest follows the parent widget's font.
QFont captionFont(const QFont& font, qreal logicalDpi, qreal devicePixelRatio);

}  // namespace CaptionFont
