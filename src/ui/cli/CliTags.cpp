/*
 * Reads the tags of a folder's files batch by batch, one result slot for each name. The folder is
 * opened once and its descriptor serves every batch; if it cannot be opened, each slot gets that
 * error.
 */
#include "ui/cli/CliTags.h"

#include "engine/fs/FileDescriptor.h"
#include "engine/tags/ConfinedTagReader.h"

#include <algorithm>
#include <cerrno>
#include <span>

namespace quavine {

std::shared_ptr<const std::vector<TTagRead>> ReadCliTags(const std::string& folder,
                                                         const std::vector<std::string>& names,
                                                         const TTagWants& wants,
                                                         std::stop_token stop)
{
    auto reads = std::make_shared<std::vector<TTagRead>>(names.size());
    const TFd folderFd(OpenTagFolder(folder));
    if (!folderFd.IsOpen()) {
        const int error = errno;
        for (TTagRead& read : *reads) {
            read.Done = true;
            read.Error = error;
        }
        return reads;
    }
    // The tag libraries never run in this process either: a crafted file costs its own reading.
    THelperSettings helpers;
    helpers.Path = TagHelperPath();
    const TConfinedTagReader reader(std::move(helpers));
    // A batch size of zero would never advance the loop below.
    const std::size_t atOnce = std::max<std::size_t>(1, reader.FilesAtOnce());
    const std::span<const std::string> all(names);
    for (std::size_t first = 0; first < names.size() && !stop.stop_requested(); first += atOnce) {
        const std::size_t count = std::min(atOnce, names.size() - first);
        // Ten names at four a time make batches starting at 0, 4 and 8; k counts within its batch,
        // so k = 1 in the second fills slot 5.
        reader.ReadMany(
            folderFd.Get(), all.subspan(first, count), wants, stop,
            [&](std::size_t k, TTagRead&& read) { (*reads)[first + k] = std::move(read); });
    }
    return reads;
}

} // namespace quavine
