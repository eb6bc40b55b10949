/*
 * Carries out one page's operation on the selected names of a folder. Execute builds a short-lived
 * TRun, whose Go picks a loop by operation; the loop makes each new name and hands it to the file
 * system layer, and Record keeps the outcome. Names come from the input as it stood at the start
 * and are not updated as files change. A refusal is recorded and beeped, and the loop goes on to
 * the next name.
 */
#include "Executor.h"

#include "Counters.h"
#include "FileExt.h"
#include "LetterCase.h"
#include "NameEdits.h"
#include "Replace.h"

#include <cerrno>
#include <cstddef>
#include <optional>
#include <utility>

namespace quavine {
namespace {

/// One run: the input, the layer, the beep, and what has been done so far.
class TRun
{
public:
    TRun(const TExecuteInput& input, TFileSystem& fileSystem, const std::function<void()>& beep)
        : m_Input(input), m_FileSystem(fileSystem), m_Beep(beep)
    {}

    // Good for one call per object, since the result is moved out at the end.
    TExecuteResult Go()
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
        default:
            break; // Numbering and any unknown page change nothing
        }
        // A member is not moved by a plain return, so without std::move the whole list of outcomes
        // would be copied.
        return std::move(m_Result);
    }

private:
    bool IsSelected(std::size_t i) const
    {
        // An index past the end of the flags counts as not selected, so a span shorter than Names
        // is never read out of range.
        return i < m_Input.Selected.size() && m_Input.Selected[i] != 0;
    }

    std::size_t SelectedCount() const
    {
        std::size_t count = 0;
        for (std::size_t i = 0; i < m_Input.Names.size(); ++i)
            count += IsSelected(i) ? 1 : 0;
        return count;
    }

    // The beep sounds before the outcome is stored. Beeps counts the refusal even when the caller
    // passed an empty function.
    void Record(const std::string& oldName, std::string newName, int error)
    {
        if (error != 0) {
            ++m_Result.Beeps;
            if (m_Beep)
                m_Beep();
        }
        m_Result.Files.push_back({oldName, std::move(newName), error});
    }

    void RenameTo(const std::string& oldName, std::string newName)
    {
        // The rename stands in a statement of its own because newName is moved away on the next
        // line; the layer has to read it first.
        const int error = m_FileSystem.Rename(m_Input.Folder, oldName, newName);
        Record(oldName, std::move(newName), error);
    }

    /// The new base name, or nullopt when the page gives this name none.
    std::optional<std::string> EditBase(const std::string& base) const
    {
        // The default case serves opRemove, the one operation left among those Go sends through
        // EditNames. opReplace needs m_Replacer filled beforehand, which ReplaceNames does.
        const TParameters& p = m_Input.Parameters;
        switch (m_Input.Operation) {
        case opInsert:
            return ApplyInsert(base, p.InsertString, p.InsertFrom);
        case opChange:
            return ApplyChange(base, p.ChangeString, p.ChangeFrom);
        case opReplace:
            return m_Replacer->Apply(base);
        case opCase:
            return ApplyCase(base, p.CaseMode);
        default:
            return ApplyRemove(base, p.RemoveStartFrom, p.RemoveHowMuch, p.RemoveFromPosition);
        }
    }

    void EditNames()
    {
        // Each selected name yields exactly one outcome here, so the vector never has to grow
        // during the loop.
        m_Result.Files.reserve(SelectedCount());
        const std::size_t n = m_Input.Names.size();
        for (std::size_t i = 0; i < n; ++i) {
            if (!IsSelected(i))
                continue;
            const std::string& name = m_Input.Names[i];
            // Only the base is edited; the extension is put back unchanged. An empty optional
            // means no answer, which differs from an edit that leaves an empty base: that one
            // still goes to the layer.
            if (const std::optional<std::string> base = EditBase(ExtractBaseName(name)))
                RenameTo(name, *base + ExtractExtension(name));
            else
                Record(name, std::string(), EINVAL); // the matcher gave up on this name
        }
    }

    void ReplaceNames()
    {
        // Built once before the loop, so the texts are not prepared again for every name. On an
        // error Files stays empty and only Beeps tells of it.
        m_Replacer.emplace(m_Input.Parameters);
        if (m_Replacer->Error()) {
            // A pattern that cannot run never reaches the files: one beep for the whole run.
            ++m_Result.Beeps;
            if (m_Beep)
                m_Beep();
            return;
        }
        EditNames();
    }

    void RenameAll()
    {
        const TParameters& p = m_Input.Parameters;
        m_Result.Files.reserve(SelectedCount());
        const std::size_t n = m_Input.Names.size();
        const bool forward = p.RenameOrder == roBegin;
        // k counts selected names in the order visited, not positions. With four names, the first
        // and last selected and an order other than roBegin, the last name gets k = 0 and the
        // first gets k = 1.
        std::int32_t k = 0;
        for (std::size_t visit = 0; visit < n; ++visit) {
            const std::size_t i = forward ? visit : n - 1 - visit;
            if (!IsSelected(i))
                continue;
            const std::string& name = m_Input.Names[i];
            const std::optional<std::string> base = BuildRenameName(
                p.RenameName, p.RenameSeparator, p.RenameCounter(), p.RenameScheme, k);
            if (base)
                RenameTo(name, *base + ExtractExtension(name));
            else
                Record(name, std::string(), EINVAL); // no scheme chosen: no name to give
            // Advances after a refusal too, so a file that could not be renamed leaves a gap in
            // the numbers instead of passing its number on.
            k = Next(k);
        }
    }

    void CopyAll()
    {
        const TParameters& p = m_Input.Parameters;
        if (p.CopyNameUnused && SelectedCount() > 1) {
            // Every file's copies would get the same names.
            ++m_Result.Beeps;
            if (m_Beep)
                m_Beep();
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
            // Starts again for every source file: with CopyCount 3 each one gets k = 0, 1 and 2. A
            // CopyCount of zero or less makes no copies and records nothing.
            std::int32_t k = 0;
            for (std::int32_t copy = 0; copy < count; ++copy) {
                std::string newName =
                    BuildCopyName(piece, p.CopySeparator, p.CopyCounter(), p.CopyScheme, k) +
                    extension;
                const int error = m_FileSystem.Copy(m_Input.Folder, name, newName);
                Record(name, std::move(newName), error);
                k = Next(k);
            }
        }
    }

    /// k + 1 in wrapping 32-bit arithmetic, as every counter of the engine counts.
    static std::int32_t Next(std::int32_t k)
    {
        // Adding 1 to the largest signed value would be undefined behaviour; going through
        // unsigned makes 2147483647 wrap to -2147483648.
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(k) + 1U);
    }

    // The input, the layer and the beep are held by reference, so a TRun must not outlive the
    // arguments of Execute.
    const TExecuteInput& m_Input;
    TFileSystem& m_FileSystem;
    const std::function<void()>& m_Beep;
    std::optional<TReplacer> m_Replacer; ///< the Replace page's texts, made ready once a run
    TExecuteResult m_Result;
};

} // namespace

TExecuteResult Execute(const TExecuteInput& input, TFileSystem& fileSystem,
                       const std::function<void()>& beep)
{
    return TRun(input, fileSystem, beep).Go();
}

} // namespace quavine
