#pragma once

#include "engine/names/FileTags.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quavine {

/// The fields a name template may hold, in the order the "Fields" menu offers them.
enum class TTagField : std::uint8_t
{
    tfName,
    tfCounter,
    tfDate,
    tfTaken,
    tfModified,
    tfSubSec,
    tfCamera,
    tfMake,
    tfLens,
    tfWidth,
    tfHeight,
    tfIso,
    tfArtist,
    tfAlbumArtist,
    tfAlbum,
    tfTitle,
    tfTrack,
    tfDisc,
    tfYear,
    tfGenre,
    tfFocal,
    tfAperture,
    tfShutter,
    tfLatitude,
    tfLongitude,
    tfAltitude,
    tfZone,
    tfCreated,
    tfAccessed,
    tfDuration,
    tfComposer,
    tfTracks,
    tfDiscs,
    tfBitrate,
    tfTag, ///< {tag:KEY}: any tag by the library's own name for it
};
inline constexpr std::size_t TagFieldCount = 35;

/// The template's grammar, as the help gives it: each field in braces is a list of choices, the
/// first the file has being taken, and a last choice that names no field being text.
inline constexpr std::string_view TemplateGrammar = "{field[+shift|-shift][:format]|field...|text}";

/// The word of a field between the braces ("taken" for tfTaken).
std::string_view FieldWord(TTagField field);

/// Why a template cannot be read, and the number of characters before the place where it went
/// wrong.
struct TTemplateError
{
    std::string Message;
    std::size_t Offset = 0;

    bool operator==(const TTemplateError&) const = default;
};

/// What a template makes of one file: the new base name, or the refusal as an error code
/// (an errno, TagsDamagedError, or one of TagRefusalCode's).
using TTemplateValue = std::variant<std::string, int>;

/// A name template such as "{taken:%Y-%m-%d} {n:3}", read once for any number of files. A field
/// may give way to others ("{camera|artist|unknown}"), a date be shifted ("{taken+1h}") and a
/// text be cut ("{title:.40}").
class TNameTemplate
{
public:
    explicit TNameTemplate(std::string_view text);

    /// What stops the template from being used, or nullopt.
    const std::optional<TTemplateError>& Error() const { return m_Error; }
    /// Whether any field needs the file to be opened and read.
    bool NeedsTags() const { return m_NeedsTags; }
    /// Whether any field needs the file's size and times at least.
    bool NeedsStatus() const { return m_NeedsStatus; }
    /// The keys of the {tag:KEY} fields, each once, in the order they stand.
    const std::vector<std::string>& Keys() const { return m_Keys; }

    /// The new base name of a file of base name `base`, the `counter`th selected (from 1).
    TTemplateValue Apply(std::string_view base, std::int64_t counter, const TTagRead& read) const;

private:
    struct TChoice
    {
        TTagField Field = TTagField::tfName;
        std::string Format; ///< dates: the strftime format; durations: their own letters
        std::string Key;    ///< of {tag:KEY}
        std::int32_t Digits = 0;
        std::size_t Cut = 0;    ///< texts: the characters kept, 0 for all
        std::int64_t Shift = 0; ///< dates: seconds added
    };
    struct TPiece
    {
        std::string Literal; ///< the text before the field, braces unescaped
        std::vector<TChoice> Choices;
        std::optional<std::string> Otherwise; ///< the text when the file has none of the choices
    };

    std::optional<TTemplateError> Parse(std::string_view text);
    std::optional<TTemplateError> ParseChoice(std::string_view text, std::size_t offset,
                                              TChoice& choice) const;
    TTemplateValue Value(const TChoice& choice, std::string_view base, std::int64_t counter,
                         const TTagRead& read) const;

    std::vector<TPiece> m_Pieces;
    std::optional<TTemplateError> m_Error;
    std::vector<std::string> m_Keys;
    bool m_NeedsTags = false;
    bool m_NeedsStatus = false;
};

/// The error code that tells a file lacks `field`, or that its value is not UTF-8 text.
int TagRefusalCode(TTagField field, bool notText = false);

/// The words of a refusal code of the template ("the file has no artist tag"); empty for an
/// errno, which the system's own words tell.
std::string TagRefusalText(int error);

/// A field's value made fit for a name: "/", NUL and the other control characters (tabs, new
/// lines) become "_", blanks at both ends go.
std::string CleanValue(std::string_view value);

/// The first `count` characters of a text, never part of one.
std::string_view CutText(std::string_view text, std::size_t count);

/// A date written with strftime's letters.
std::string FormatWallTime(const TWallTime& time, const std::string& format);

} // namespace quavine
