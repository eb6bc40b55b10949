#pragma once

// A history folder, runs journalled over real folders, and a trash that can be told to refuse.

#include "FsFixtures.h"
#include "engine/JournalledRun.h"
#include "engine/PosixFileSystem.h"
#include "engine/Trash.h"
#include "engine/Undo.h"

#include <cstdint>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace quavine::test_support {

using TContents = std::map<std::string, std::string>;

/// Moves what it is given into a folder of its own, or refuses with `Refusal`.
class TFolderTrash final : public TTrash
{
public:
    int MoveToTrash(const std::string& folder, const std::string& name) override
    {
        if (Refusal != 0)
            return Refusal;
        const std::string to = m_Bin / (std::to_string(m_Count++) + "-" + name);
        return ::rename((folder + "/" + name).c_str(), to.c_str()) == 0 ? 0 : errno;
    }

    TContents Contents() const { return m_Bin.Contents(); }

    int Refusal = 0;

private:
    TTempFolder m_Bin;
    int m_Count = 0;
};

/// A folder to change, its history, and the layer and trash both go through.
struct TJournalScene
{
    TTempFolder Folder;
    TTempFolder State;
    TJournal Journal{State / "Belvarn/Quavine"};
    TPosixFileSystem FileSystem;
    TFolderTrash Trash;

    /// The names in bytewise order with the inode of each.
    std::pair<std::vector<std::string>, std::vector<std::uint64_t>> Listing() const
    {
        std::vector<std::string> names = Folder.Entries();
        std::vector<std::uint64_t> inodes;
        for (const std::string& name : names) {
            struct stat status = {};
            ::lstat((Folder / name).c_str(), &status);
            inodes.push_back(status.st_ino);
        }
        return {names, inodes};
    }

    /// Runs `operation` on every file (or the `only` ones) with its record.
    TJournalledRun Run(std::int32_t operation, const TParameters& parameters,
                       const std::vector<std::string>& only = {})
    {
        const auto [names, inodes] = Listing();
        std::vector<std::uint8_t> selected(names.size(), only.empty() ? 1 : 0);
        for (std::size_t i = 0; i < names.size(); ++i)
            for (const std::string& name : only)
                if (names[i] == name)
                    selected[i] = 1;
        TExecuteInput input;
        input.Folder = Folder.Path();
        input.Names = names;
        input.Selected = selected;
        input.Operation = operation;
        input.Parameters = parameters;
        return RunJournalled(Journal, input, inodes, FileSystem, {});
    }

    struct TUndone
    {
        TUndoResult Result;
        std::vector<TUndoOutcome> Kept;
    };

    /// Undoes the record the Undo command would take.
    TUndone UndoLatest()
    {
        TUndone undone;
        const std::optional<TJournalRecord> latest = LatestUndoable(Journal.History());
        if (!latest) {
            undone.Result.Block = TUndoBlock::ubGone;
            return undone;
        }
        TUndoHooks hooks;
        hooks.Outcome = [&](const TUndoOutcome& outcome) {
            if (outcome.Reason != TUndoReason::urNone)
                undone.Kept.push_back(outcome);
        };
        undone.Result = Undo(Journal, latest->Id, FileSystem, Trash, hooks);
        return undone;
    }
};

} // namespace quavine::test_support
