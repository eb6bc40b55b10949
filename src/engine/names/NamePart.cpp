/*
 * Cuts a name around the part a page edits and puts it together again; JoinEdited needs the pieces
 * and the same part value that CutForPart was given, since only an extension is joined specially.
 */
#include "engine/names/NamePart.h"

#include "engine/names/FileExt.h"
#include "engine/names/Operation.h"

namespace quavine {

TNamePieces CutForPart(std::string_view name, std::int32_t part)
{
    if (part == npNameAndExtension)
        return {{}, std::string(name), {}};
    std::string base = ExtractBaseName(name);
    std::string extension = ExtractExtension(name);
    if (part != npExtension)
        return {{}, std::move(base), std::move(extension)};
    if (base.empty() || extension.empty())
        return {std::string(name), {}, {}};
    return {std::move(base) + '.', extension.substr(1), {}};
}

std::string JoinEdited(const TNamePieces& pieces, std::string_view edited, std::int32_t part)
{
    if (part == npExtension) {
        // A pattern that finds the empty text would otherwise give a name without an extension
        // one.
        if (pieces.Part.empty())
            return pieces.Before;
        // Part is not empty here, so CutForPart ended Before with the dot; dropping that one
        // character turns "photo." into "photo".
        if (edited.empty())
            return pieces.Before.substr(0, pieces.Before.size() - 1) + pieces.After;
    }
    std::string name = pieces.Before;
    name.append(edited);
    name += pieces.After;
    return name;
}

} // namespace quavine
