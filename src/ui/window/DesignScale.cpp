/*
 * Fits a layout drawn for a fixed design font to the font in use. The font's metrics give one
 * factor, and the named controls under a root are multiplied by it in place. The root keeps its
 * own size, and a second pass would scale its controls again.
 */
#include "ui/window/DesignScale.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QLatin1String>
#include <QRect>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace quavine {
namespace {

// The design font: text 13 pixels high, its alphabet 5.75 pixels wide on average.
constexpr double DesignTextHeight = 13.0;
constexpr double DesignAlphabetWidth = 5.75;

bool IsDesignControl(const QWidget& w)
{
    // Qt names its own inner widgets "qt_...", and their parents lay those out.
    const QString name = w.objectName();
    return !name.isEmpty() && !name.startsWith(QLatin1String("qt_"));
}

} // namespace

double DesignScale(const QFont& font)
{
    const QFontMetricsF metrics(font);
    const QString alphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    const double alphabetWidth =
        metrics.horizontalAdvance(alphabet) / static_cast<double>(alphabet.size());
    // The larger ratio wins, and 1.0 stops any shrinking: height 26 with average width 6.9 gives
    // max(1, 2, 1.2) = 2.
    return std::max(
        {1.0, metrics.height() / DesignTextHeight, alphabetWidth / DesignAlphabetWidth});
}

int Scaled(int designPixels, double scale)
{
    return static_cast<int>(std::lround(designPixels * scale));
}

int ItemHeight(const QFont& font)
{
    return Scaled(DesignItemHeight, DesignScale(font));
}

void ScaleDesign(QWidget& root, double scale)
{
    for (QWidget* w : root.findChildren<QWidget*>()) {
        if (!IsDesignControl(*w))
            continue;
        const QRect g = w->geometry();
        w->setGeometry(Scaled(g.x(), scale), Scaled(g.y(), scale), Scaled(g.width(), scale),
                       Scaled(g.height(), scale));
        // Compared after scaling, as text need not widen by exactly the factor; the label only
        // grows, keeping its height.
        if (auto* label = qobject_cast<QLabel*>(w); label != nullptr && !label->wordWrap()) {
            const int textWidth = label->sizeHint().width();
            if (textWidth > label->width())
                label->resize(textWidth, label->height());
        }
    }
}

} // namespace quavine
