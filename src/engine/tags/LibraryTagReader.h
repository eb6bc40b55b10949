#pragma once

#include "engine/tags/TagReader.h"

namespace quavine {

/// The tag reader of the program: photos and videos through exiv2, audio through TagLib, both
/// fed from the file's descriptor through a window of its bytes.
class TLibraryTagReader final : public TTagReader
{
public:
    /// Readies the libraries once for the whole program: call before any thread reads.
    TLibraryTagReader();

    TTagRead Read(int folderFd, const std::string& name, const TTagWants& wants) const override;
};

} // namespace quavine
