#pragma once

#include <cstdint>

namespace quavine {

/// The operations; the value is also the page index, the tree node's image index and the stored
/// "ActivePage".
enum TOperation : std::int32_t
{
    opInsert = 0,
    opChange = 1,
    opRemove = 2,
    opRename = 3,
    opNumbering = 4,
    opCopy = 5,
    opReplace = 6,
    opCase = 7,
    opTags = 8,
};
inline constexpr std::int32_t OperationCount = 9;
/// The page of a list of steps, each one of the pages that rename: not an operation of its own,
/// so it stands past OperationCount.
inline constexpr std::int32_t opSteps = 9;

/// The name of an operation as the journal and the undo box give it ("Insert", "Rename"...);
/// "Steps" for a list of steps; "Undo" for any other value.
const char* OperationName(std::int32_t operation);

/// Where the Remove page starts removing; -1 (no item chosen) is a possible value too.
enum TRemoveStart : std::int32_t
{
    rsBegin = 0,
    rsEnd = 1,
    rsPosition = 2,
};

/// The direction of the Rename walk; any value but roBegin walks from the end.
enum TRenameOrder : std::int32_t
{
    roBegin = 0,
    roEnd = 1,
};

/// The letter case that the Case page gives a base name; cmAsItIs and -1 (no item chosen) keep
/// the letters' case, for a page that only strips accents or writes Latin letters.
enum TCaseMode : std::int32_t
{
    cmLower = 0,
    cmUpper = 1,
    cmTitle = 2,
    cmSentence = 3,
    cmAsItIs = 4,
};
inline constexpr std::int32_t CaseModeCount = 5;

/// The part of a name that the Replace and Case pages work on. The numbers are those stored: a
/// file of the time when the choice was a check box "Extension too" reads 0 and 1 as it meant.
enum TNamePart : std::int32_t
{
    npName = 0,
    npNameAndExtension = 1,
    npExtension = 2,
};
inline constexpr std::int32_t NamePartCount = 3;

/// The six orders of name, separator and counter of the Rename and Copy pages.
enum TNameScheme : std::int32_t
{
    nsNameSeparatorCounter = 0,
    nsNameCounterSeparator = 1,
    nsSeparatorNameCounter = 2,
    nsSeparatorCounterName = 3,
    nsCounterNameSeparator = 4,
    nsCounterSeparatorName = 5,
};
inline constexpr std::int32_t NameSchemeCount = 6;

/// The three numbers of a page's "Counter" group.
struct TCounterSettings
{
    std::int32_t Start = 1;
    std::int32_t Step = 1;
    std::int32_t Digits = 3;
};

} // namespace quavine
