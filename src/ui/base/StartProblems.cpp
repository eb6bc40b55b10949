/*
 * Reports the start paths that could not be shown, as raw bytes for the stream and as readable
 * text for a box. Both forms share MissingText, which takes the path writer as a parameter:
 * Lossless for the stream, VisibleName for the box. ReportStartProblems writes the first at once
 * and queues the second.
 */
#include "ui/base/StartProblems.h"

#include "engine/names/NameText.h"
#include "ui/base/ErrorBox.h"
#include "ui/base/VisibleText.h"

#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string_view>

namespace quavine {
namespace {

// The box names this many of the paths left out; the stream names them all.
constexpr qsizetype ShownLeftOut = 10;

// Latin-1 maps every byte to one character and back, so a path comes back byte for byte.
QString Lossless(std::string_view bytes)
{
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string Bytes(const QString& lossless)
{
    // Exact only for characters up to U+00FF, so the fixed texts joined to the paths must stay
    // within Latin-1 too.
    return lossless.toLatin1().toStdString();
}

using TPathWriter = QString (*)(std::string_view);

QString MissingText(const TPathError& missing, TPathWriter write)
{
    if (missing.Error == ENOENT || missing.Error == ENOTDIR)
        return QStringLiteral("No such file or folder: %1").arg(write(missing.Path));
    // The system's words go through the same writer as the path, so on the stream they too come
    // out byte for byte.
    return QStringLiteral("Cannot open %1: %2")
        .arg(write(missing.Path), write(SystemErrorWords(missing.Error)));
}

} // namespace

std::string StartProblemLines(const TStartPaths& start)
{
    QString lines;
    for (const TPathError& missing : start.Missing)
        lines += QStringLiteral("quavine: ") + MissingText(missing, Lossless) + u'\n';
    for (const std::string& path : start.LeftOut)
        lines += QStringLiteral("quavine: Left out, only one folder is shown at a time: ") +
                 Lossless(path) + u'\n';
    return Bytes(lines);
}

QString StartProblemText(const TStartPaths& start)
{
    QStringList lines;
    for (const TPathError& missing : start.Missing)
        lines.append(MissingText(missing, VisibleName));
    if (!start.LeftOut.empty()) {
        lines.append(QStringLiteral("Only one folder is shown at a time; left out:"));
        const auto count = static_cast<qsizetype>(start.LeftOut.size());
        for (qsizetype i = 0; i < std::min(count, ShownLeftOut); ++i)
            lines.append(VisibleName(start.LeftOut[static_cast<std::size_t>(i)]));
        // With 12 paths left out, 10 are named and the last line reads "and 2 more".
        if (count > ShownLeftOut)
            lines.append(QStringLiteral("and %1 more").arg(count - ShownLeftOut));
    }
    return lines.join(u'\n');
}

void ReportStartProblems(const TStartPaths& start, QWidget& window)
{
    const std::string lines = StartProblemLines(start);
    if (lines.empty())
        return;
    std::fwrite(lines.data(), 1, lines.size(), stderr);
    std::fflush(stderr);
    // The window is the timer's context object, so no box opens if it is destroyed first. The text
    // is built now because start is only a reference and may be gone by then.
    QTimer::singleShot(0, &window,
                       [&window, text = StartProblemText(start)] { ShowErrorBox(&window, text); });
}

} // namespace quavine
