/*
 * Opens one file of a folder, puts a window over its descriptor and hands that window to the first
 * tag reader whose test of the name or content accepts it, with the image reader as the last
 * resort.
 */
#include "engine/tags/LibraryTagReader.h"

#include "engine/fs/FileDescriptor.h"
#include "engine/tags/FileWindow.h"
#include "engine/tags/LibraryTags.h"
#include "engine/tags/MatroskaTags.h"
#include "engine/tags/MovieTags.h"

namespace quavine {

TLibraryTagReader::TLibraryTagReader()
{
    PrepareImageTags();
}

TTagRead TLibraryTagReader::Read(int folderFd, const std::string& name,
                                 const TTagWants& wants) const
{
    TTagRead read;
    const TFd fd(OpenForTags(folderFd, name, read));
    if (!fd.IsOpen() || !wants.Tags || read.Size == 0)
        return read;
    TFileWindow window(fd.Get(), read.Size);
    const bool readable = ReadFileTags(window, name, wants.Keys, read.Tags);
    // A refused read can also make a reader report failure, so the system's errno goes first and
    // damage is reported only when the bytes did arrive.
    if (window.Error() != 0)
        read.Error = window.Error();
    else if (!readable)
        read.Error = TagsDamagedError;
    return read;
}

bool ReadFileTags(TFileWindow& window, const std::string& name,
                  const std::vector<std::string>& keys, TFileTags& tags)
{
    if (IsAudioName(name))
        return ReadAudioTags(window, name, keys, tags);
    if (IsIsoMovie(window, name))
        return ReadMovieTags(window, tags);
    if (IsMatroska(window))
        return ReadMatroskaTags(window, tags);
    return ReadImageTags(window, name, keys, tags);
}

} // namespace quavine
