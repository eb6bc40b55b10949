#include "engine/tags/LibraryTagReader.h"

#include "engine/fs/FileDescriptor.h"
#include "engine/tags/FileWindow.h"
#include "engine/tags/LibraryTags.h"
#include "engine/tags/MovieTags.h"

namespace quavine {

TLibraryTagReader::TLibraryTagReader()
{
    PrepareImageTags();
}

TTagRead TLibraryTagReader::Read(int folderFd, const std::string& name, bool tags) const
{
    TTagRead read;
    const TFd fd(OpenForTags(folderFd, name, read));
    if (!fd.IsOpen() || !tags || read.Size == 0)
        return read;
    TFileWindow window(fd.Get(), read.Size);
    const bool readable = ReadFileTags(window, name, read.Tags);
    if (window.Error() != 0)
        read.Error = window.Error();
    else if (!readable)
        read.Error = TagsDamagedError;
    return read;
}

bool ReadFileTags(TFileWindow& window, const std::string& name, TFileTags& tags)
{
    if (IsAudioName(name))
        return ReadAudioTags(window, name, tags);
    if (IsIsoMovie(window, name))
        return ReadMovieTags(window, tags);
    return ReadImageTags(window, name, tags);
}

} // namespace quavine
