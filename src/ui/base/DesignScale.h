#pragma once

#include <QSize>

class QFont;
class QWidget;

namespace quavine {

/// How much larger than the design every place and size must be drawn for texts in `font` to fit
/// where the design's 8-point font fitted; never below 1.
double DesignScale(const QFont& font);

/// `scale`, or where a window of the design's size `design` at that scale, with room for a
/// frame, would not fit the available area of its screen, the largest scale at which it fits;
/// the window's font is then made smaller by as much, so that its texts fit the smaller design.
double FitDesignToScreen(QWidget& window, double scale, QSize design);

/// A design length in pixels at that scale, rounded.
int Scaled(int designPixels, double scale);

/// The height of a row of the folder list and the file list in the design.
inline constexpr int DesignItemHeight = 16;

/// That row height at the scale of `font`.
int ItemHeight(const QFont& font);

/// Multiplies the place and size of every named child of `root` that its layout file placed;
/// labels then widen to their text, as the design's labels sized themselves to it.
void ScaleDesign(QWidget& root, double scale);

} // namespace quavine
