#include "engine/run/Executor.h"

#include "engine/names/CaseEdit.h"
#include "engine/names/Counters.h"
#include "engine/names/FileExt.h"
#include "engine/names/NameEdits.h"
#include "engine/names/NamePart.h"
#include "engine/names/Replace.h"
#include "engine/names/Template.h"

#include <cerrno>
#include <cstddef>
#include <optional>
#include <utility>

namespace quavine {
namespace {

/// One run: the input, the layer, the hooks, and the counts so far.
class TRun
{
public:
    // Keeps references only, so all three arguments must outlive the object; ExecuteWith creates
    // and uses it within one expression.
    TRun(const TExecuteInput& input, TFileSystem& fileSystem, const TRunHooks& hooks)
        : m_Input(input), m_FileSystem(fileSystem), m_Hooks(hooks)
    {}

    // Meant for one call per object, as neither the counts nor the stop flag are ever reset.
    TRunSummary Go()
    {
        switch (m_Input.Operation) {
        case opInsert:
        case opChange:
        case opRemove:
        case opCase:
            EditNames();
            break;
        case opReplace:
            ReplaceNames();
            break;
        case opRename:
            RenameAll();
            break;
        case opCopy:
            CopyAll();
            break;
        case opTags:
            TagNames();
            break;
        default:
            break; // Numbering and any unknown page change nothing
        }
        return m_Summary;
    }

private:
    bool IsSelected(std::size_t i) const
    {
        // A Selected list shorter than Names leaves the items past its end unselected instead of
        // reading out of bounds.
        return i < m_Input.Selected.size() && m_Input.Selected[i] != 0;
    }

    std::size_t SelectedCount() const
    {
        std::size_t count = 0;
        for (std::size_t i = 0; i < m_Input.Names.size(); ++i)
            count += IsSelected(i) ? 1 : 0;
        return count;
    }

    /// Whether the run must end before its next rename or copy.
    bool StopAsked()
    {
        // Apart from the check after an abandoned copy, this is asked only when a selected item is
        // still due, so a request that comes after the last one leaves Stopped false.
        if (m_Hooks.Stop.stop_requested())
            m_Summary.Stopped = true;
        return m_Summary.Stopped;
    }

    void Beep()
    {
        // Counted even without a hook, because MakePlan compares Beeps with Refused afterwards.
        ++m_Summary.Beeps;
        if (m_Hooks.Beep)
            m_Hooks.Beep();
    }

    void Record(std::size_t index, const std::string& oldName, std::string newName, int error,
                TNameVerdict refusal = {})
    {
        if (error != 0) {
            ++m_Summary.Refused;
            Beep();
        } else {
            ++m_Summary.Done;
        }
        if (m_Hooks.Done)
            m_Hooks.Done(TFileOutcome{index, oldName, std::move(newName), error, refusal});
    }

    void RenameTo(std::size_t index, const std::string& oldName, std::string newName)
    {
        const TChangeResult renamed = m_FileSystem.Rename(m_Input.Folder, oldName, newName);
        if (renamed)
            Record(index, oldName, std::move(newName), 0);
        else
            Record(index, oldName, std::move(newName), renamed.Error(), renamed.Reason());
    }

    /// The part of the name the page works on; every page but Replace and Case edits the base
    /// name and puts the extension back.
    std::int32_t Part() const
    {
        const TParameters& p = m_Input.Parameters;
        if (m_Input.Operation == opReplace)
            return p.ReplaceExtension;
        if (m_Input.Operation == opCase)
            return p.CaseExtension;
        return npName;
    }

    /// The edited part of the name; nullopt with the error when the page gives this name none.
    std::optional<std::string> Edit(const TNamePieces& pieces, std::int32_t part, int& error) const
    {
        const TParameters& p = m_Input.Parameters;
        const std::string& base = pieces.Part;
        error = EINVAL;
        switch (m_Input.Operation) {
        case opInsert:
            return ApplyInsert(base, p.InsertString, p.InsertFrom);
        case opChange:
            return ApplyChange(base, p.ChangeString, p.ChangeFrom);
        case opReplace: {
            TReplaceFailure failure = TReplaceFailure::rfNone;
            std::optional<std::string> edited = m_Replacer->Apply(pieces.Part, failure);
            if (failure == TReplaceFailure::rfTooCostly)
                error = TooCostlyError;
            return edited;
        }
        case opCase:
            if (part == npNameAndExtension) {
                const std::string& name = pieces.Part;
                return ApplyCaseEdit(ExtractBaseName(name), p, false) +
                       ApplyCaseEdit(ExtractExtension(name), p, true);
            }
            return ApplyCaseEdit(pieces.Part, p, part == npExtension);
        default:
            return ApplyRemove(base, p.RemoveStartFrom, p.RemoveHowMuch, p.RemoveFromPosition);
        }
    }

    void EditNames()
    {
        const std::size_t n = m_Input.Names.size();
        const std::int32_t part = Part();
        for (std::size_t i = 0; i < n; ++i) {
            if (!IsSelected(i))
                continue;
            if (StopAsked())
                return;
            const std::string& name = m_Input.Names[i];
            const TNamePieces pieces = CutForPart(name, part);
            int error = 0;
            std::optional<std::string> edited = Edit(pieces, part, error);
            if (!edited ||
                (m_Input.Operation == opCase && edited->empty() && !pieces.Part.empty())) {
                // Letters that a transliteration takes away entirely leave no name to give:
                // the extension alone would hide the file.
                Record(i, name, std::string(), edited ? EINVAL : error);
            } else if (part == npNameAndExtension && *edited != name &&
                       ExtractBaseName(*edited).empty() && !ExtractBaseName(name).empty()) {
                // Working on the whole name must not leave an extension alone ("photo.jpg" to
                // ".jpg"), which would hide the file; a name that had no base keeps its form.
                Record(i, name, std::move(*edited), EINVAL);
            } else {
                RenameTo(i, name, JoinEdited(pieces, *edited, part));
            }
        }
    }

    void ReplaceNames()
    {
        m_Replacer.emplace(m_Input.Parameters);
        if (m_Replacer->Error()) {
            // A pattern that cannot run never reaches the files: one beep for the whole run.
            Beep();
            // Leaving with Beeps at 1 and Refused at 0 is what MakePlan recognises as a run
            // refused as a whole.
            return;
        }
        EditNames();
    }

    void TagNames()
    {
        const TNameTemplate nameTemplate(m_Input.Parameters.TagsTemplate);
        if (nameTemplate.Error()) {
            // A template that cannot be read never reaches the files: one beep for the run.
            Beep();
            return;
        }
        // One shared empty reading, so that the reference below can bind to either source without
        // copying a TTagRead per file.
        static const TTagRead NotRead;
        std::int64_t counter = 0;
        for (std::size_t i = 0; i < m_Input.Names.size(); ++i) {
            if (!IsSelected(i))
                continue;
            if (StopAsked())
                return;
            // Counts selected files from 1 and moves on even when the template fails for one:
            // items 0, 2 and 5 get 1, 2 and 3.
            ++counter;
            const std::string& name = m_Input.Names[i];
            const TTagRead& read = i < m_Input.Tags.size() ? m_Input.Tags[i] : NotRead;
            TTemplateValue base = nameTemplate.Apply(ExtractBaseName(name), counter, read);
            // The variant holds either the new base or an error code, which is recorded as it
            // stands.
            if (std::string* text = std::get_if<std::string>(&base))
                RenameTo(i, name, std::move(*text) + ExtractExtension(name));
            else
                Record(i, name, std::string(), std::get<int>(base));
        }
    }

    void RenameAll()
    {
        const TParameters& p = m_Input.Parameters;
        const std::size_t n = m_Input.Names.size();
        const bool forward = p.RenameOrder == roBegin;
        std::int32_t k = 0;
        for (std::size_t visit = 0; visit < n; ++visit) {
            // With four names the backward order visits 3, 2, 1, 0. The index still refers to
            // Names, so outcomes point at the right item in both orders.
            const std::size_t i = forward ? visit : n - 1 - visit;
            if (!IsSelected(i))
                continue;
            if (StopAsked())
                return;
            const std::string& name = m_Input.Names[i];
            const std::optional<std::string> base = BuildRenameName(
                p.RenameName, p.RenameSeparator, p.RenameCounter(), p.RenameScheme, k);
            if (base)
                RenameTo(i, name, *base + ExtractExtension(name));
            else
                Record(i, name, std::string(), EINVAL); // no scheme chosen: no name to give
            // Advances after a refusal too, so a failed file leaves a gap in the numbering and the
            // later names do not depend on it. Unselected items use up no number.
            k = Next(k);
        }
    }

    void CopyAll()
    {
        const TParameters& p = m_Input.Parameters;
        if (p.CopyNameUnused && SelectedCount() > 1) {
            // Every file's copies would get the same names.
            Beep();
            return;
        }
        const std::size_t n = m_Input.Names.size();
        for (std::size_t i = 0; i < n; ++i) {
            if (!IsSelected(i))
                continue;
            const std::string& name = m_Input.Names[i];
            const std::string piece = p.CopyNameUnused ? std::string() : ExtractBaseName(name);
            const std::string extension = ExtractExtension(name);
            const std::int32_t count = p.CopyCount;
            std::int32_t k = 0;
            for (std::int32_t copy = 0; copy < count; ++copy) {
                if (StopAsked())
                    return;
                std::string newName =
                    BuildCopyName(piece, p.CopySeparator, p.CopyCounter(), p.CopyScheme, k) +
                    extension;
                const std::uint64_t listed = i < m_Input.Inodes.size() ? m_Input.Inodes[i] : 0;
                const TChangeResult copied =
                    m_FileSystem.CopyAsListed(m_Input.Folder, name, listed, newName);
                // A copy abandoned for the stop left nothing behind: it was never made, and
                // nothing refused it.
                if (copied.Error() == ECANCELED && StopAsked())
                    return;
                Record(i, name, std::move(newName), copied.Error(), copied.Reason());
                k = Next(k);
            }
        }
    }

    /// k + 1 in wrapping 32-bit arithmetic, as every counter of the engine counts.
    static std::int32_t Next(std::int32_t k)
    {
        // Signed overflow is undefined, so the sum is made unsigned: 2147483647 is followed by
        // -2147483648.
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(k) + 1U);
    }

    const TExecuteInput& m_Input;
    TFileSystem& m_FileSystem;
    const TRunHooks& m_Hooks;
    std::optional<TReplacer> m_Replacer; ///< the Replace page's texts, made ready once a run
    TRunSummary m_Summary;
};

} // namespace

TRunSummary ExecuteWith(const TExecuteInput& input, TFileSystem& fileSystem, const TRunHooks& hooks)
{
    return TRun(input, fileSystem, hooks).Go();
}

TExecuteResult Execute(const TExecuteInput& input, TFileSystem& fileSystem,
                       const std::function<void()>& beep)
{
    TExecuteResult result;
    // Stop keeps its default token, which can never be triggered, so this form always goes through
    // to the end of the run.
    TRunHooks hooks;
    hooks.Beep = beep;
    hooks.Done = [&result](TFileOutcome&& outcome) { result.Files.push_back(std::move(outcome)); };
    result.Beeps = ExecuteWith(input, fileSystem, hooks).Beeps;
    return result;
}

} // namespace quavine
