#include "ui/changes/RunProgress.h"

#include <QLocale>
#include <algorithm>

namespace quavine {
namespace {

QString Count(std::uint64_t n)
{
    // Thousands grouped as in the program's English texts, whatever the user's locale.
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(static_cast<qulonglong>(n));
}

/// "1.2 of 4.0 GB": both in the unit that suits the size.
QString Bytes(std::uint64_t copied, std::uint64_t size)
{
    struct TUnit
    {
        double Scale;
        const char16_t* Name;
    };
    static const TUnit Units[] = {{1e9, u"GB"}, {1e6, u"MB"}, {1e3, u"kB"}};
    TUnit unit = Units[2];
    for (const TUnit& candidate : Units) {
        if (static_cast<double>(size) >= candidate.Scale) {
            unit = candidate;
            break;
        }
    }
    return QStringLiteral("%1 of %2 %3")
        .arg(static_cast<double>(copied) / unit.Scale, 0, 'f', 1)
        .arg(static_cast<double>(size) / unit.Scale, 0, 'f', 1)
        .arg(QString::fromUtf16(unit.Name));
}

} // namespace

QString RunProgressText(const TRunProgress& progress)
{
    // The file in hand is the one after those that ended.
    const std::uint64_t inHand = std::min(progress.Ended + 1, progress.Total);
    const QString doing = progress.Undoing   ? QStringLiteral("Undoing %1 of %2")
                          : progress.Copying ? QStringLiteral("Copying %1 of %2")
                                             : QStringLiteral("Renaming %1 of %2");
    QString text = doing.arg(Count(inHand), Count(progress.Total));
    if (progress.Copying && progress.Size > 0)
        text += QStringLiteral(" \u00b7 ") + Bytes(progress.Copied, progress.Size);
    return text;
}

} // namespace quavine
