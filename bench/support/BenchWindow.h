#pragma once

#include "bench/support/BenchScratch.h"
#include "engine/history/Journal.h"
#include "engine/names/Parameters.h"
#include "engine/run/Executor.h"
#include "engine/session/JournalledRun.h"
#include "ui/widgets/NaturalOrder.h"

#include <QByteArray>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <malloc.h>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

// What the benchmarks of the window share: the files they show, the memory they read, the
// controls they press.

namespace quavine::bench {

/// The window's settings and run history kept in a folder of the benchmark's own, never in the
/// user's, and the window drawn off screen. Made before the application, which reads both once.
class TWindowHome
{
public:
    TWindowHome()
    {
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(m_home / "config"));
        qputenv("XDG_STATE_HOME", QByteArray::fromStdString(m_home / "state"));
    }

    /// A folder of no files to the window's eye but its own settings: where to look away to.
    const std::string& Path() const { return m_home.Path(); }

private:
    TScratch m_home;
};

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

/// The heap the program holds in use, in KiB, every thread's arena included: unlike the resident
/// memory, blind to freed memory that the heap keeps or that later work touches again.
inline long HeapInUseKb()
{
    const struct mallinfo2 info = ::mallinfo2();
    return static_cast<long>((info.uordblks + info.hblkhd) / 1024);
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

/// The window's Execute on the Insert page ("x" before every name) as the engine is given it:
/// `folder`'s files in the list's order with their inodes, every one selected.
class TInsertInput
{
public:
    TInsertInput(TFileSystem& layer, const std::string& folder)
        : m_listing(layer.ListFolder(folder).Value())
    {
        SortNaturally(m_listing.Names, m_listing.Inodes.size() == m_listing.Names.size()
                                           ? &m_listing.Inodes
                                           : nullptr);
        m_selected.assign(m_listing.Names.size(), 1);
        m_input.Folder = folder;
        m_input.Names = m_listing.Names;
        m_input.Selected = m_selected;
        m_input.Operation = opInsert;
        m_input.Parameters = FirstRunParameters();
        // A literal assigned here trips GCC 12's false -Wrestrict alarm at -O3.
        m_input.Parameters.InsertString.assign(1, 'x');
    }
    TInsertInput(const TInsertInput&) = delete;
    TInsertInput& operator=(const TInsertInput&) = delete;

    const TExecuteInput& Input() const { return m_input; }
    const std::vector<std::uint64_t>& Inodes() const { return m_listing.Inodes; }
    std::size_t Count() const { return m_listing.Names.size(); }

private:
    TListing m_listing;
    std::vector<std::uint8_t> m_selected;
    TExecuteInput m_input;
};

/// The window's Execute on the Insert page done by the executor alone on `layer`.
inline TAloneRun InsertAlone(TFileSystem& layer, const std::string& folder)
{
    const TInsertInput insert(layer, folder);
    const auto start = TClock::now();
    const TRunSummary summary = ExecuteWith(insert.Input(), layer, {});
    return {MsSince(start), insert.Count(), summary.Done};
}

/// The same done by the engine's journalled run alone, its record written in `journal` (the
/// window's own, for a like run).
inline TAloneRun InsertJournalledAlone(TFileSystem& layer, const std::string& folder,
                                       const TJournal& journal)
{
    const TInsertInput insert(layer, folder);
    const auto start = TClock::now();
    const TExpected<TJournalledRun> run =
        RunJournalled(journal, insert.Input(), insert.Inodes(), layer, {});
    const double ms = MsSince(start);
    if (!run || run->RecordError != 0)
        throw std::runtime_error("the run's record cannot be written");
    return {ms, insert.Count(), run->Summary.Done};
}

} // namespace quavine::bench
