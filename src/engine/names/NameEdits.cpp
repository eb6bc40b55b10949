/*
 * Edits a name by character position: puts text in, overwrites a run of characters or takes one
 * out. InsertText and DeleteText do the cutting, and the Apply functions turn a page's settings
 * into calls to them. Character positions become byte offsets before a cut is made. The functions
 * share no state, and each returns a new string.
 */
#include "engine/names/NameEdits.h"

#include "engine/names/Operation.h"
#include "engine/names/Utf8.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace quavine {

std::string InsertText(std::string_view piece, std::string_view text, std::int32_t position)
{
    if (piece.empty())
        return std::string(text);
    // Compare the position with 1 directly: subtracting first would overflow at INT32_MIN.
    const std::size_t keep = position >= 1 ? static_cast<std::size_t>(position) - 1 : 0;
    const std::size_t split = ByteOffsetOfChar(text, keep);
    std::string result;
    result.reserve(text.size() + piece.size());
    result.append(text.substr(0, split)).append(piece).append(text.substr(split));
    return result;
}

std::string DeleteText(std::string_view text, std::int32_t position, std::int32_t count)
{
    if (text.empty() || position < 1 || count < 1)
        return std::string(text);
    const auto length = static_cast<std::int64_t>(CharCount(text));
    if (position > length)
        return std::string(text);
    // The check above keeps this at 1 or more. For "abcde", position 4 and count 9, n is 2 and
    // "abc" is left.
    const std::int64_t n = std::min<std::int64_t>(count, length - position + 1);
    const std::size_t from = ByteOffsetOfChar(text, static_cast<std::size_t>(position) - 1);
    // Counted from the cut onwards, hence the added from.
    const std::size_t to = from + ByteOffsetOfChar(text.substr(from), static_cast<std::size_t>(n));
    std::string result(text.substr(0, from));
    result.append(text.substr(to));
    return result;
}

std::string ApplyInsert(std::string_view base, std::string_view insertString,
                        std::int32_t insertFrom)
{
    // The page labels 0 "adds string to the end": every position below 1 appends.
    if (insertFrom < 1)
        return std::string(base).append(insertString);
    return InsertText(insertString, base, insertFrom);
}

std::string ApplyChange(std::string_view base, std::string_view changeString,
                        std::int32_t changeFrom)
{
    const auto pieceLength = static_cast<std::int64_t>(CharCount(changeString));
    const auto count = static_cast<std::int32_t>(
        std::min<std::int64_t>(pieceLength, std::numeric_limits<std::int32_t>::max()));
    // Deleting comes first, so the piece lands where the old characters stood: "XY" from 3 turns
    // "abcdef" into "abef", then "abXYef". A changeFrom past the end deletes nothing and the piece
    // is appended.
    return InsertText(changeString, DeleteText(base, changeFrom, count), changeFrom);
}

std::string ApplyRemove(std::string_view base, std::int32_t startFrom, std::int32_t howMuch,
                        std::int32_t fromPosition)
{
    switch (startFrom) {
    case rsBegin:
        return DeleteText(base, 1, howMuch);
    case rsEnd: {
        if (howMuch < 1)
            return std::string(base);
        const auto length = static_cast<std::int64_t>(CharCount(base));
        // More than the whole name empties it, as removing from the begin does.
        if (howMuch >= length)
            return std::string();
        // With 5 characters and howMuch 2 the cut begins at 4.
        return DeleteText(base, static_cast<std::int32_t>(length - howMuch + 1), howMuch);
    }
    case rsPosition:
        return DeleteText(base, fromPosition, howMuch);
    default:
        return std::string(base);
    }
}

} // namespace quavine
