/*
 * Decides from a folder's learnt rules, without a system call, whether a name would be refused.
 * Judge runs its checks in a fixed order and returns the first refusal, which the verdict's
 * Error() turns into an errno. It judges the name as Stored leaves it, so the later checks see
 * what would really be written. Tighten merges newly learnt rules into existing ones, so later
 * verdicts take both into account.
 */
#include "engine/fs/FolderRules.h"

#include "engine/names/NameText.h"
#include "engine/names/Utf8.h"

#include <array>
#include <cctype>
#include <cerrno>

namespace quavine {
namespace {

/// ? * : < > | " \ and the control characters, as one table: Judge asks of every byte.
constexpr std::array<bool, 256> WindowsCharacters = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 0x20; ++c)
        table[c] = true;
    table[0x7F] = true;
    // The cast matters where char is signed: a byte from 0x80 up would otherwise become a negative
    // index.
    for (const char c : std::string_view("?*:<>|\"\\"))
        table[static_cast<unsigned char>(c)] = true;
    return table;
}();

bool IsWindowsCharacter(unsigned char c)
{
    return WindowsCharacters[c];
}

} // namespace

// Only the part before the first dot counts, so "nul.tar.gz" is reserved as "NUL". "com1.txt" is
// reserved too, while "COM0", "COM10" and ".con" are not.
bool IsReservedName(std::string_view name)
{
    // The device names are reserved with any extension, in any letter case.
    const std::string_view stem = name.substr(0, name.find('.'));
    std::string upper;
    for (const char c : stem)
        upper.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    static constexpr std::array<std::string_view, 4> Plain{"CON", "PRN", "AUX", "NUL"};
    for (const std::string_view reserved : Plain)
        if (upper == reserved)
            return true;
    return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) &&
           upper[3] >= '1' && upper[3] <= '9';
}

int TNameVerdict::Error() const
{
    switch (Refusal) {
    case TNameRefusal::nrNone:
        return 0;
    case TNameRefusal::nrNotUtf8:
        return EILSEQ;
    case TNameRefusal::nrTooLong:
        return ENAMETOOLONG;
    case TNameRefusal::nrReadOnly:
        return EROFS;
    case TNameRefusal::nrCharacter:
    case TNameRefusal::nrTrailing:
    case TNameRefusal::nrReserved:
        break;
    }
    // The refusals that concern the form of a name share this one errno; the verdict itself still
    // tells them apart.
    return EINVAL;
}

std::size_t Utf16Length(std::string_view name)
{
    std::size_t units = 0;
    for (std::size_t pos = 0; pos < name.size();) {
        const std::size_t length = CharLength(name, pos);
        // A four-byte character lies above U+FFFF and needs a surrogate pair: two-byte "é" counts
        // one unit, a four-byte emoji two.
        units += length == 4 ? 2 : 1;
        pos += length;
    }
    return units;
}

std::string_view RefusedCharacter(std::string_view name, std::size_t at)
{
    // An offset past the end gives an empty view, where substr would throw.
    if (at >= name.size())
        return {};
    return name.substr(at, CharLength(name, at));
}

TNameVerdict TFolderRules::Judge(std::string_view name) const
{
    if (ReadOnly)
        return {TNameRefusal::nrReadOnly};
    if (StripsTrailingDotsAndBlanks) {
        // Judged as it will be stored; nothing is left of a name of dots and blanks alone.
        const std::string_view stored = Stored(name);
        if (stored.empty())
            return {TNameRefusal::nrTrailing};
        // Stored cuts only at the end, so an offset found in the shortened name also fits the name
        // the caller passed.
        name = stored;
    }
    if (RequiresUtf8 && !IsUtf8(name))
        return {TNameRefusal::nrNotUtf8};
    // Worked out once, so that rules refusing no characters skip the walk over the bytes.
    const bool oneByOne = RefusedAscii.any();
    if (RefusesWindowsCharacters || RefusesHighBytes || oneByOne) {
        for (std::size_t i = 0; i < name.size(); ++i) {
            const auto c = static_cast<unsigned char>(name[i]);
            // The test for c < 0x80 must come before the look-up, as RefusedAscii has only 128
            // bits. The first byte found ends the walk: with high bytes refused, "aé" gives offset
            // 1, where "é" starts.
            if ((RefusesWindowsCharacters && IsWindowsCharacter(c)) ||
                (RefusesHighBytes && c >= 0x80) || (oneByOne && c < 0x80 && RefusedAscii[c]))
                return {TNameRefusal::nrCharacter, static_cast<std::uint32_t>(i)};
        }
    }
    // Every UTF-16 unit takes a byte at least, so only a name longer in bytes is counted.
    if (NameMax > 0 && name.size() > NameMax && (!LengthInUtf16 || Utf16Length(name) > NameMax))
        return {TNameRefusal::nrTooLong};
    // Can't apply once the name was stripped above, since no dot or blank is left at its end.
    if (RefusesTrailingDotOrBlank && !name.empty() && (name.back() == '.' || name.back() == ' '))
        return {TNameRefusal::nrTrailing};
    if (RefusesReservedNames && IsReservedName(name))
        return {TNameRefusal::nrReserved};
    return {};
}

// The result is a view into the caller's bytes and lives only as long as they do. Where stripping
// applies, "a. ." becomes "a" and ". ." becomes empty.
std::string_view TFolderRules::Stored(std::string_view name) const
{
    if (StripsTrailingDotsAndBlanks)
        while (!name.empty() && (name.back() == '.' || name.back() == ' '))
            name.remove_suffix(1);
    return name;
}

void TFolderRules::Tighten(const TFolderRules& learnt)
{
    // Must run before IgnoresCase is merged, or the test would already see it set and the learnt
    // folding would be lost. Rules that ignored case before keep their own folding.
    if (!IgnoresCase && learnt.IgnoresCase)
        Folding = learnt.Folding;
    IgnoresCase = IgnoresCase || learnt.IgnoresCase;
    RefusesWindowsCharacters = RefusesWindowsCharacters || learnt.RefusesWindowsCharacters;
    RefusesHighBytes = RefusesHighBytes || learnt.RefusesHighBytes;
    RequiresUtf8 = RequiresUtf8 || learnt.RequiresUtf8;
    RefusesTrailingDotOrBlank = RefusesTrailingDotOrBlank || learnt.RefusesTrailingDotOrBlank;
    StripsTrailingDotsAndBlanks = StripsTrailingDotsAndBlanks || learnt.StripsTrailingDotsAndBlanks;
    RefusesReservedNames = RefusesReservedNames || learnt.RefusesReservedNames;
    RefusedAscii |= learnt.RefusedAscii;
    // Zero means no limit, so it can't simply be compared as the smaller number: 0 meeting 255
    // gives 255, 255 meeting 143 gives 143, and a learnt 0 changes nothing.
    if (learnt.NameMax > 0 && (NameMax == 0 || learnt.NameMax < NameMax))
        NameMax = learnt.NameMax;
    // Bytes are never fewer than UTF-16 units: counting bytes is the stricter of the two.
    LengthInUtf16 = LengthInUtf16 && learnt.LengthInUtf16;
}

} // namespace quavine
