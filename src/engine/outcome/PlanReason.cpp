#include "engine/outcome/PlanReason.h"

#include "engine/outcome/FileOutcome.h"

#include <cerrno>

namespace quavine {

TPlanReason ReasonOf(TNameRefusal refusal)
{
    switch (refusal) {
    case TNameRefusal::nrNone:
        return TPlanReason::prNone;
    case TNameRefusal::nrCharacter:
        return TPlanReason::prCharacter;
    case TNameRefusal::nrNotUtf8:
        return TPlanReason::prNotUtf8;
    case TNameRefusal::nrTooLong:
        return TPlanReason::prTooLong;
    case TNameRefusal::nrTrailing:
        return TPlanReason::prTrailing;
    case TNameRefusal::nrReserved:
        return TPlanReason::prReserved;
    case TNameRefusal::nrReadOnly:
        return TPlanReason::prReadOnly;
    }
    return TPlanReason::prSystem;
}

TPlanReason ReasonOfError(int error)
{
    // The errors that the layer gives only for these refusals of the folder's rules.
    switch (error) {
    case 0:
        return TPlanReason::prNone;
    case ENAMETOOLONG:
        return TPlanReason::prTooLong;
    case EILSEQ:
        return TPlanReason::prNotUtf8;
    case EROFS:
        return TPlanReason::prReadOnly;
    case ESTALE:
        // The copy's answer for a file put in the listed one's place; a network file system's
        // for a file removed behind its back.
        return TPlanReason::prReplaced;
    case EACCES:
        return TPlanReason::prNoWrite;
    case EPERM:
        // A folder with the sticky bit, /tmp's kind, keeps each file to its owner.
        return TPlanReason::prNotYours;
    case TooCostlyError:
        // No rename or copy gives it: only the executor's refusal before it does.
        return TPlanReason::prTooCostly;
    default:
        return TPlanReason::prSystem;
    }
}

} // namespace quavine
