#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quavine {

/// A name in composed form (NFC), with the way back to the name's own bytes, so that a search
/// finds "é" whether the name holds it as one character or as "e" and a combining accent, while
/// whatever lies outside a match is taken from the name as it was. Bytes that are not UTF-8 are
/// kept as they are.
class TComposedName
{
public:
    explicit TComposedName(std::string_view name);

    /// The name in composed form; the name itself when it is composed already.
    std::string_view Text() const { return m_same ? m_name : std::string_view(m_text); }

    /// The offset in the name of a match that starts at `at` of Text(). A start inside a
    /// character that composing made is moved back to that character's start in the name.
    std::size_t StartInName(std::size_t at) const { return InName(at, false); }
    /// The same for a match's end, moved on to the end of such a character.
    std::size_t EndInName(std::size_t at) const { return InName(at, true); }

private:
    /// A stretch of Text() and the stretch of the name it comes from.
    struct TPiece
    {
        std::size_t Text = 0;
        std::size_t TextLength = 0;
        std::size_t Name = 0;
        std::size_t NameLength = 0;
        bool Changed = false;
    };

    std::size_t InName(std::size_t at, bool end) const;
    void Add(std::size_t nameLength, std::size_t textLength, bool changed);

    std::string_view m_name;
    std::string m_text;
    std::vector<TPiece> m_pieces;
    bool m_same = true;
};

/// text in composed form (NFC); bytes that are not UTF-8 are kept as they are.
std::string ComposeText(std::string_view text);

/// Whether every byte of text belongs to a valid UTF-8 character.
bool IsValidUtf8(std::string_view text);

} // namespace quavine
