/*
 * Puts a name in composed form with ICU and remembers which bytes of the name each part of the
 * result came from. The constructor first checks whether anything would change; if not, the object
 * just points at the caller's bytes, which must outlive it. Otherwise it composes each valid UTF-8
 * run by itself, copies other bytes singly, and records pieces through Add. InName then searches
 * those pieces to turn an offset in the composed text into one in the name.
 */
#include "engine/names/ComposedName.h"

#include "engine/names/Utf8.h"

#include <algorithm>
#include <unicode/bytestream.h>
#include <unicode/edits.h>
#include <unicode/normalizer2.h>
#include <unicode/stringpiece.h>

namespace quavine {
namespace {

const icu::Normalizer2* Composer()
{
    // ICU keeps the instance for the life of the process; it is safe on every thread.
    static const icu::Normalizer2* const composer = [] {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* instance = icu::Normalizer2::getNFCInstance(status);
        // A null result is kept as well: names then stay as they are, without another try.
        return U_SUCCESS(status) ? instance : nullptr;
    }();
    return composer;
}

bool IsComposed(const icu::Normalizer2& composer, std::string_view run)
{
    UErrorCode status = U_ZERO_ERROR;
    const bool composed = composer.isNormalizedUTF8(
        icu::StringPiece(run.data(), static_cast<std::int32_t>(run.size())), status);
    // A failed check counts as composed, so the name is left alone rather than rewritten.
    return U_FAILURE(status) || composed;
}

} // namespace

bool IsValidUtf8(std::string_view text)
{
    return ValidRun(text, 0) == text.size();
}

TComposedName::TComposedName(std::string_view name) : m_name(name)
{
    const icu::Normalizer2* composer = Composer();
    if (composer == nullptr)
        return;
    // Most names are composed already: they are looked at once and not copied.
    std::size_t pos = 0;
    bool composed = true;
    while (composed && pos < name.size()) {
        const std::size_t run = ValidRun(name, pos);
        // A zero run is a byte that is not UTF-8. It needs no composing, so it is stepped over and
        // the check goes on behind it.
        composed = run == 0 || IsComposed(*composer, name.substr(pos, run));
        pos += run == 0 ? 1 : run;
    }
    if (composed)
        return;
    m_same = false;
    m_text.reserve(name.size());
    pos = 0;
    while (pos < name.size()) {
        const std::size_t run = ValidRun(name, pos);
        if (run == 0) {
            m_text += name[pos];
            // The byte still gets a piece, or the offsets of everything after it would be off by
            // one.
            Add(1, 1, false);
            ++pos;
            continue;
        }
        const std::string_view piece = name.substr(pos, run);
        icu::Edits edits;
        std::string out;
        icu::StringByteSink<std::string> sink(&out, static_cast<std::int32_t>(run));
        UErrorCode status = U_ZERO_ERROR;
        composer->normalizeUTF8(0, icu::StringPiece(piece.data(), static_cast<std::int32_t>(run)),
                                sink, &edits, status);
        if (U_FAILURE(status)) {
            // When composing fails, the run goes in byte for byte as one unchanged piece, so
            // offsets still map one to one.
            m_text.append(piece);
            Add(run, run, false);
        } else {
            m_text += out;
            icu::Edits::Iterator it = edits.getFineIterator();
            while (it.next(status))
                Add(static_cast<std::size_t>(it.oldLength()),
                    static_cast<std::size_t>(it.newLength()), it.hasChange());
        }
        pos += run;
    }
}

void TComposedName::Add(std::size_t nameLength, std::size_t textLength, bool changed)
{
    TPiece piece;
    if (!m_pieces.empty()) {
        // A new piece starts where the last one ends, in both the text and the name. The pieces
        // thus have no gaps and stay sorted by Text, which the binary search in InName needs.
        const TPiece& last = m_pieces.back();
        piece.Text = last.Text + last.TextLength;
        piece.Name = last.Name + last.NameLength;
        // Unchanged stretches side by side are one.
        if (!changed && !last.Changed) {
            m_pieces.back().TextLength += textLength;
            m_pieces.back().NameLength += nameLength;
            return;
        }
    }
    piece.TextLength = textLength;
    piece.NameLength = nameLength;
    piece.Changed = changed;
    m_pieces.push_back(piece);
}

// Example: "x", "e", a two-byte combining acute and "y" make 5 bytes, composed to 4. The pieces
// are x (text 0, name 0), the changed é (text 1 to 3, name 1 to 4) and y (text 3, name 4). Offset
// 2 lies inside é, so a start gives 1 and an end gives 4; offset 3 gives 4 for both.
std::size_t TComposedName::InName(std::size_t at, bool end) const
{
    if (m_same)
        return at;
    // The last piece that starts at or before `at`; an end that meets a piece's start belongs
    // to the piece before.
    auto it = std::upper_bound(m_pieces.begin(), m_pieces.end(), at,
                               [](std::size_t value, const TPiece& p) { return value < p.Text; });
    if (it == m_pieces.begin())
        return 0;
    const TPiece& piece = *(it - 1);
    const std::size_t within = at - piece.Text;
    // As pieces have no gaps, this is reached at the end of the text, which maps to the end of the
    // name.
    if (within >= piece.TextLength)
        return piece.Name + piece.NameLength;
    if (!piece.Changed)
        return piece.Name + within;
    if (within == 0)
        return piece.Name;
    return end ? piece.Name + piece.NameLength : piece.Name;
}

std::string ComposeText(std::string_view text)
{
    return std::string(TComposedName(text).Text());
}

} // namespace quavine
