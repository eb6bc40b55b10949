#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quavine {

/// Why a folder's file system refuses a name before it is ever asked.
enum class TNameRefusal : std::uint8_t
{
    nrNone,
    nrCharacter, ///< a character the file system does not allow in names
    nrNotUtf8,   ///< bytes that are not UTF-8, where names must be
    nrTooLong,   ///< over the limit, in the file system's own unit
    nrTrailing,  ///< a trailing dot or blank, which the file system refuses
    nrReserved,  ///< a device name such as CON, which the file system keeps for itself
    nrReadOnly,  ///< nothing is renamed or created on a read-only file system
};

/// How a file system that ignores case tells two spellings of a name apart.
enum class TCaseFolding : std::uint8_t
{
    cfLowerCase,   ///< by Unicode's lower case, as casefolded folders and most drivers do
    cfUpCaseTable, ///< by exFAT's up-case table, one UTF-16 unit at a time
};

/// The answer for one name: the refusal, and for a refused character where it starts.
struct TNameVerdict
{
    TNameRefusal Refusal = TNameRefusal::nrNone;
    /// The byte offset of the refused character. Four bytes, so that a rename's result with its
    /// verdict comes back in registers: the executor asks for one per file.
    std::uint32_t At = 0;

    bool Refused() const { return Refusal != TNameRefusal::nrNone; }
    /// The errno the layer answers with, the one the file system itself would give or the
    /// nearest in meaning.
    int Error() const;
};

/// What a folder's file system allows in names, as learnt once for each mount. The defaults
/// refuse nothing a POSIX file system takes: a driver that stays unknown is never refused a name
/// on a guess.
struct TFolderRules
{
    /// A look-up of a name finds a file under another spelling of it.
    bool IgnoresCase = false;
    /// Which spellings a look-up takes for one, and so which an exclusive create refuses.
    TCaseFolding Folding = TCaseFolding::cfLowerCase;
    /// ? * : < > | " \ and the control characters, as FAT, exFAT and NTFS for Windows refuse.
    bool RefusesWindowsCharacters = false;
    /// Every byte from 0x80 up: FAT through a driver that writes only ASCII names.
    bool RefusesHighBytes = false;
    bool RequiresUtf8 = false;
    bool RefusesTrailingDotOrBlank = false;
    /// Trailing dots and blanks are dropped without a word (the kernel's vfat, and its exFAT
    /// without keep_last_dots): "a." becomes "a", and may meet a file of that name.
    bool StripsTrailingDotsAndBlanks = false;
    bool RefusesReservedNames = false;
    bool ReadOnly = false;
    /// The longest name, in bytes or in UTF-16 units; 0 where the file system sets no limit.
    std::size_t NameMax = 255;
    bool LengthInUtf16 = false;
    /// ASCII characters refused one by one, as refusals met in the folder taught them.
    std::bitset<128> RefusedAscii{};

    /// The first reason the file system would refuse `name`, checked before anything is asked.
    TNameVerdict Judge(std::string_view name) const;
    /// The name the file system gives a file asked to take `name`: trailing dots and blanks
    /// dropped where it drops them, else `name` itself.
    std::string_view Stored(std::string_view name) const;
    /// Takes in every refusal that `learnt` knows of and these rules do not.
    void Tighten(const TFolderRules& learnt);
    bool operator==(const TFolderRules&) const = default;
};

/// Whether `name` is a device name such as CON or COM1, with any extension, in any letter case.
bool IsReservedName(std::string_view name);

/// The length of `name` in UTF-16 units; a byte that is not UTF-8 counts as one.
std::size_t Utf16Length(std::string_view name);

/// The characters of `name` from `at` that Judge found refused: one UTF-8 character.
std::string_view RefusedCharacter(std::string_view name, std::size_t at);

} // namespace quavine
