#pragma once

#include "engine/names/FileTags.h"
#include "engine/tags/TagReader.h"

#include <memory>
#include <stop_token>
#include <string>
#include <vector>

namespace quavine {

/// The files `names` of `folder` read as the window reads them, through the confined helpers,
/// parallel to `names`. A file that could not be read keeps its error in its reading.
std::shared_ptr<const std::vector<TTagRead>> ReadCliTags(const std::string& folder,
                                                         const std::vector<std::string>& names,
                                                         const TTagWants& wants,
                                                         std::stop_token stop);

} // namespace quavine
