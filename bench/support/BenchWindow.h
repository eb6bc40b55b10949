#pragma once

#include "bench/support/BenchScratch.h"
#include "engine/names/Parameters.h"
#include "engine/run/Executor.h"
#include "ui/widgets/NaturalOrder.h"

#include <QString>
#include <QWidget>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <malloc.h>
#include <stdexcept>
#include <string>
#include <unistd.h>

// What the benchmarks of the window share: the files they show, the memory they read, the
// controls they press.

namespace quavine::bench {

/// `count` empty files of the kinds a camera or a download folder holds.
inline void MakeFiles(const std::string& folder, int count)
{
    std::filesystem::create_directories(folder);
    static const char* const Stems[] = {"IMG_", "Report ", "track", "scan-", "Notes v"};
    static const char* const Extensions[] = {".jpg", ".pdf", ".mp3", ".png", ".txt"};
    for (int n = 0; n < count; ++n) {
        const std::string name = std::string(Stems[n % 5]) + std::to_string(n) + Extensions[n % 5];
        const int fd = ::open((folder + "/" + name).c_str(), O_CREAT | O_WRONLY | O_EXCL, 0644);
        if (fd < 0)
            throw std::runtime_error("cannot make " + name);
        ::close(fd);
    }
}

/// The process's resident memory in KiB.
inline long ResidentKb()
{
    long pages = 0;
    long resident = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

/// ResidentKb once the heap freed but not yet given back is returned: it would otherwise count
/// against whatever is measured next.
inline long TrimmedResidentKb()
{
    ::malloc_trim(0);
    return ResidentKb();
}

/// The control of that objectName inside `form`; a benchmark without it cannot go on.
template <typename T>
T& Control(const QWidget& form, const char* name)
{
    T* control = form.findChild<T*>(QString::fromUtf8(name));
    if (control == nullptr)
        throw std::runtime_error(std::string("no control ") + name);
    return *control;
}

/// The time of a run of the executor alone, with the files it listed and those it renamed.
struct TAloneRun
{
    double Ms = 0;
    std::size_t Listed = 0;
    std::size_t Renamed = 0;
};

/// The window's Execute on the Insert page ("x" before every name), done by the executor alone
/// on `layer` over `folder`'s files in the list's order.
inline TAloneRun InsertAlone(TFileSystem& layer, const std::string& folder)
{
    TListing listing = layer.ListFolder(folder);
    SortNaturally(listing.Names);
    const std::vector<std::uint8_t> selected(listing.Names.size(), 1);
    TExecuteInput input;
    input.Folder = folder;
    input.Names = listing.Names;
    input.Selected = selected;
    input.Operation = opInsert;
    input.Parameters = FirstRunParameters();
    // A literal assigned here trips GCC 12's false -Wrestrict alarm at -O3.
    input.Parameters.InsertString.assign(1, 'x');
    const auto start = TClock::now();
    const TRunSummary summary = ExecuteWith(input, layer, {});
    return {MsSince(start), listing.Names.size(), summary.Done};
}

} // namespace quavine::bench
