#pragma once

#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

// How every benchmark prints a figure with its target, so that the sentence a benchmark prints
// and the RESULT line that bench/million gathers are made from the same limit and cannot drift
// apart.

namespace quavine::bench {

/// "2.071 s" or "184.3 ms".
inline std::string Duration(double ms)
{
    char text[32];
    if (ms >= 1000)
        std::snprintf(text, sizeof text, "%.3f s", ms / 1000);
    else
        std::snprintf(text, sizeof text, "%.1f ms", ms);
    return text;
}

/// "41.2 MB", from KiB.
inline std::string Megabytes(double kb)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", kb / 1024);
    return text;
}

/// "1.6", "0.5", "20": a limit as people write it, without trailing zeros.
inline std::string Number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

/// The most a figure may be: a ratio when the unit is empty, else a quantity in that unit.
struct TLimit
{
    double Most = 0;
    const char* Unit = "";

    std::string Text() const
    {
        return "<= " + Number(Most) + (*Unit != '\0' ? std::string(" ") + Unit : std::string());
    }
    bool Met(double value) const { return value <= Most; }
};

/// One line for bench/million's table:
///     RESULT <bench> <what>|<measured>|<against>|<ratio>|<target>|<met, MISSED or ->
/// `ratio` is left out ("-") when it is not a number; `met` when there is no target.
inline void Result(const std::string& bench, const std::string& what, const std::string& measured,
                   const std::string& against, double ratio, const std::string& target,
                   std::optional<bool> met)
{
    char ratioText[32] = "-";
    if (std::isfinite(ratio))
        std::snprintf(ratioText, sizeof ratioText, "%.3f", ratio);
    std::printf("RESULT %s %s|%s|%s|%s|%s|%s\n", bench.c_str(), what.c_str(), measured.c_str(),
                against.empty() ? "-" : against.c_str(), ratioText,
                target.empty() ? "-" : target.c_str(),
                !met   ? "-"
                : *met ? "met"
                       : "MISSED");
    std::fflush(stdout);
}

/// A ratio against a figure measured in the same run, held to `limit`.
inline void RatioResult(const std::string& bench, const std::string& what, double measuredMs,
                        double againstMs, const std::string& againstName, TLimit limit)
{
    const double ratio = measuredMs / againstMs;
    Result(bench, what, Duration(measuredMs), Duration(againstMs) + againstName, ratio,
           limit.Text(), limit.Met(ratio));
}

/// A time held to `limit` (whose unit is "ms").
inline void TimeResult(const std::string& bench, const std::string& what, double ms, TLimit limit)
{
    Result(bench, what, Duration(ms), "", NAN, limit.Text(), limit.Met(ms));
}

/// Memory in KiB held to `limit` (whose unit is "MB"); without a limit it is only shown. A size
/// below nothing cannot be memory: it says the measurement is wrong, and is reported as such.
inline void MemoryResult(const std::string& bench, const std::string& what, double kb,
                         std::optional<TLimit> limit)
{
    if (kb < 0)
        std::fprintf(stderr, "check failed: %s measured below nothing (%.0f KB)\n", what.c_str(),
                     kb);
    Result(bench, what, Megabytes(kb), "", NAN, limit ? limit->Text() : "",
           limit ? std::optional<bool>(kb >= 0 && limit->Met(kb / 1024)) : std::nullopt);
}

/// The first three fields of /proc/loadavg: the machine is shared, and every figure says how
/// busy it was.
inline std::string LoadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

} // namespace quavine::bench
