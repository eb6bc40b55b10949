#include "engine/tags/LibraryTagReader.h"

#include "engine/fs/FileDescriptor.h"
#include "engine/tags/FileWindow.h"
#include "engine/tags/LibraryTags.h"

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
    const bool readable = IsAudioName(name) ? ReadAudioTags(window, name, wants.Keys, read.Tags)
                                            : ReadImageTags(window, name, wants.Keys, read.Tags);
    if (window.Error() != 0)
        read.Error = window.Error();
    else if (!readable)
        read.Error = TagsDamagedError;
    return read;
}

} // namespace quavine
