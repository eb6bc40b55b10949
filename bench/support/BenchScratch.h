#pragma once

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

namespace quavine::bench {

/// Where the benchmarks make their folders: QUAVINE_BENCH_DIR, else the system's temporary
/// folder. A benchmark measures the file system it is given, so the choice is the user's.
inline std::string BenchDir()
{
    for (const char* variable : {"QUAVINE_BENCH_DIR", "TMPDIR"})
        if (const char* given = std::getenv(variable); given != nullptr && *given != '\0')
            return given;
    return "/tmp";
}

/// A benchmark's own folder in BenchDir(), removed with everything in it at the end.
class TScratch
{
public:
    TScratch()
    {
        std::string pattern = BenchDir() + "/quavine-bench-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot make a folder in " + BenchDir() +
                                     " (QUAVINE_BENCH_DIR)");
        m_path = pattern;
    }
    ~TScratch()
    {
        std::error_code error;
        std::filesystem::remove_all(m_path, error);
    }
    TScratch(const TScratch&) = delete;
    TScratch& operator=(const TScratch&) = delete;

    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

using TClock = std::chrono::steady_clock;

inline double MsSince(TClock::time_point start)
{
    return std::chrono::duration<double, std::milli>(TClock::now() - start).count();
}

/// The entries of `folder` that are not folders: whether a folder made once for the benchmarks
/// holds the count asked for.
inline std::size_t CountFiles(const std::string& folder)
{
    std::size_t count = 0;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
    if (!dir)
        return 0;
    while (const dirent* entry = ::readdir(dir.get()))
        count += entry->d_type != DT_DIR ? 1 : 0;
    return count;
}

} // namespace quavine::bench
