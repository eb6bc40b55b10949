#pragma once

#include "engine/tags/TagHelper.h"
#include "engine/tags/TagReader.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace quavine {

/// The tag reader of the window: the tag libraries run in helper processes of the program's own,
/// confined, fed the descriptors of files this process opened, a few helpers at a time and many
/// files to a request. A helper that crashes, overruns a file's time or its memory, or answers
/// nonsense costs that one file, refused with TagsReaderStoppedError or TagsTooLongError; a new
/// helper reads on.
class TConfinedTagReader final : public TTagReader
{
public:
    explicit TConfinedTagReader(THelperSettings settings);
    ~TConfinedTagReader() override;

    TTagRead Read(int folderFd, const std::string& name, const TTagWants& wants) const override;
    void ReadMany(int folderFd, std::span<const std::string> names, const TTagWants& wants,
                  std::stop_token stop, const TReadDone& done) const override;
    std::size_t FilesAtOnce() const override { return 32; }
    /// Files sent in one request while the next are opened.
    static constexpr std::size_t FilesPerRequest = 8;

    const THelperSettings& Settings() const { return m_Settings; }

private:
    class TSpawner;

    /// A helper to read with: an idle one, else a new one; nullptr when none can be started, or
    /// without `wait` when all are busy.
    std::unique_ptr<THelperProcess> Take(bool wait) const;
    /// Gives a helper back to be used again, or ends it when it is worn.
    void GiveBack(std::unique_ptr<THelperProcess> helper) const;
    /// Ends a helper that is of no more use; its place is free for a new one.
    void Drop(std::unique_ptr<THelperProcess> helper) const;
    /// The answers of `helper` to the `files` (indexes of `reads`) it was sent, handed to `done`
    /// with their indexes `at`; `answered` counts the files done with, the one it fell on
    /// included. False when `stop` ended the wait.
    bool Answers(THelperProcess& helper, std::span<const std::size_t> files,
                 std::span<TTagRead> reads, std::span<const std::size_t> at, std::size_t& answered,
                 std::stop_token stop, const TReadDone& done) const;
    /// Reads the `files` (indexes of the open `fds`) into `reads`, replacing helpers as they
    /// fall, and hands each to `done` with its index of `at`.
    void ReadOpen(std::span<const int> fds, std::span<const std::string> extensions,
                  std::span<const std::string> keys, std::span<TTagRead> reads,
                  std::span<const std::size_t> at, std::span<const std::size_t> files,
                  std::stop_token stop, const TReadDone& done) const;

    const THelperSettings m_Settings;
    std::unique_ptr<TSpawner> m_Spawner;
    mutable std::mutex m_Mutex;
    mutable std::condition_variable m_Free;
    mutable std::vector<std::unique_ptr<THelperProcess>> m_Idle;
    mutable int m_Running = 0;
};

/// The tag helper beside the program's real path; the environment's QUAVINE_TAG_READER instead
/// when set, for programs that do not lie beside it (tests in the build folder).
std::string TagHelperPath();

} // namespace quavine
