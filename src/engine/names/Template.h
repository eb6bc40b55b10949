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
};
inline constexpr std::size_t TagFieldCount = 20;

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

/// A name template such as "{taken:%Y-%m-%d} {n:3}", read once for any number of files.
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

    /// The new base name of a file of base name `base`, the `counter`th selected (from 1).
    TTemplateValue Apply(std::string_view base, std::int64_t counter, const TTagRead& read) const;

private:
    struct TPiece
    {
        std::string Literal; ///< the text before the field, braces unescaped
        std::optional<TTagField> Field;
        std::string Format; ///< dates: the strftime format; numbers: unused
        std::int32_t Digits = 0;
    };

    std::optional<TTemplateError> Parse(std::string_view text);

    std::vector<TPiece> m_Pieces;
    std::optional<TTemplateError> m_Error;
    bool m_NeedsTags = false;
    bool m_NeedsStatus = false;
};

/// The error code that tells a file lacks `field`, or that its value is not UTF-8 text.
int TagRefusalCode(TTagField field, bool notText = false);

/// The words of a refusal code of the template ("the file has no artist tag"); empty for an
/// errno, which the system's own words tell.
std::string TagRefusalText(int error);

/// A field's value made fit for a name: "/" and NUL become "_", blanks at both ends go.
std::string CleanValue(std::string_view value);

/// A date written with strftime's letters.
std::string FormatWallTime(const TWallTime& time, const std::string& format);

} // namespace quavine
