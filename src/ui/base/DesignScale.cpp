/*
 * Maps lengths of a fixed pixel design to the font in use. DesignScale turns a font's measures
 * into a factor, FitDesignToScreen may lower it and shrink the window's font with it, and
 * ScaleDesign applies it to a tree of widgets. ScaleDesign multiplies the geometry it finds, so a
 * second call on the same tree scales it again.
 */
#include "ui/base/DesignScale.h"

#include <QFont>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QLabel>
#include <QLatin1String>
#include <QMargins>
#include <QRect>
#include <QScreen>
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
    // Qt gives some of its internal child widgets names that start with qt_; they and unnamed
    // children are left as they are.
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
    // The largest ratio wins, so texts fit both ways: a font 26 pixels high and 8.05 wide on
    // average gives max(1, 2.0, 1.4) = 2.0.
    return std::max(
        {1.0, metrics.height() / DesignTextHeight, alphabetWidth / DesignAlphabetWidth});
}

double FitDesignToScreen(QWidget& window, double scale, QSize design)
{
    const QScreen* screen = window.screen();
    if (screen == nullptr)
        return scale;
    // The frame is not known before the window first shows: a title bar and thin borders.
    const QFontMetrics metrics(window.font());
    const QMargins frame(4, 2 * metrics.height() + 4, 4, 4);
    const QRect room = screen->availableGeometry().marginsRemoved(frame);
    const double fit = std::min(room.width() / static_cast<double>(design.width()),
                                room.height() / static_cast<double>(design.height()));
    if (fit >= scale || fit <= 0)
        return scale;
    QFont font = window.font();
    // Qt reports a point size of -1 for a font set in pixels, so such a font is shrunk by its
    // pixel size. From scale 1.5 to a fit of 1.2, 10 points become 8.
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * fit / scale);
    else
        font.setPixelSize(std::max(1, static_cast<int>(font.pixelSize() * fit / scale)));
    window.setFont(font);
    // Rounded down, so that the scaled design stays within the room.
    return std::floor(fit * 1000.0) / 1000.0;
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
    // A child's geometry is relative to its parent, so one factor at every level keeps nested
    // controls in step with their containers.
    for (QWidget* w : root.findChildren<QWidget*>()) {
        if (!IsDesignControl(*w))
            continue;
        const QRect g = w->geometry();
        w->setGeometry(Scaled(g.x(), scale), Scaled(g.y(), scale), Scaled(g.width(), scale),
                       Scaled(g.height(), scale));
        if (auto* label = qobject_cast<QLabel*>(w); label != nullptr && !label->wordWrap()) {
            const int textWidth = label->sizeHint().width();
            if (textWidth > label->width())
                label->resize(textWidth, label->height());
        }
    }
}

} // namespace quavine
