#pragma once

#include "engine/fs/FileSystem.h"

#include <string>

namespace quavine {

/// A file system that lets every change be and touches no file: what the executor needs to work
/// out a run's names, or to be measured without the system's own cost.
class TAcceptingFileSystem final : public TFileSystem
{
public:
    TExpected<TListing> ListFolder(const std::string&) override { return TListing(); }
    TChangeResult Rename(const std::string&, const std::string&, const std::string&) override
    {
        return {};
    }
    TChangeResult Copy(const std::string&, const std::string&, const std::string&) override
    {
        return {};
    }
};

} // namespace quavine
