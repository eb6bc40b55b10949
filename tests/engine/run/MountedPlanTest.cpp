// The plan against the real run on the file systems people mount: every row ends as the run ends
// it, and every file is still there afterwards, under its old name or its new one, with its data.

#include "engine/fs/FolderEntries.h"
#include "engine/fs/PosixFileSystem.h"
#include "engine/outcome/RunReport.h"
#include "engine/run/Plan.h"
#include "tests/engine/fixtures/FsFixtures.h"
#include "tests/engine/fixtures/ScratchMount.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quavine {
namespace {

using test_support::TMountKind;
using test_support::TScratchMount;
using test_support::TTempFolder;

struct TMountCase
{
    const char* Name;
    std::optional<TMountKind> Kind; ///< none: a folder of the scratch file system itself
};

bool IsRulesReason(TPlanReason reason)
{
    switch (reason) {
    case TPlanReason::prCharacter:
    case TPlanReason::prNotUtf8:
    case TPlanReason::prTooLong:
    case TPlanReason::prTrailing:
    case TPlanReason::prReserved:
    case TPlanReason::prReadOnly:
        return true;
    default:
        return false;
    }
}

std::map<std::string, std::string> ReadAll(const std::string& folder)
{
    std::map<std::string, std::string> contents;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        // The kernel's FUSE module parks a file removed while its release is still on the way
        // under such a name until the release arrives; it is the driver's, never a user's file.
        if (entry.path().filename().string().starts_with(".fuse_hidden"))
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream data;
        data << in.rdbuf();
        contents[entry.path().filename().string()] = data.str();
    }
    return contents;
}

/// Names and pieces of names that one file system or another refuses, folds or counts
/// differently.
const std::string Accent = "\xC3\xA9";      // é
const std::string AccentUpper = "\xC3\x89"; // É
const std::string Bytes255 = std::string(251, 'l') + ".txt";
const std::string Units255 = [] {
    std::string name; // 250 UTF-16 units, 500 bytes
    for (int i = 0; i < 125; ++i)
        name += Accent + "u";
    return name;
}();

class MountedPlanTest : public ::testing::TestWithParam<TMountCase>
{
protected:
    void SetUp() override
    {
        if (!GetParam().Kind) {
            m_Folder = m_Scratch.Path() + "/local";
            ::mkdir(m_Folder.c_str(), 0755);
            return;
        }
        m_Mount.emplace(*GetParam().Kind, m_Scratch.Path());
        if (!m_Mount->Mounted())
            GTEST_SKIP() << GetParam().Name << " cannot be mounted here: " << m_Mount->Reason();
        m_Folder = m_Mount->Path();
    }

    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_Random); }
    template <typename T, std::size_t N>
    const T& OneOf(const T (&items)[N])
    {
        return items[Pick(0, static_cast<int>(N) - 1)];
    }

    void Clear() const
    {
        for (const auto& entry : std::filesystem::directory_iterator(m_Folder))
            std::filesystem::remove_all(entry.path());
    }

    /// Files of names drawn from a small set, so that names collide; a name the file system
    /// refuses is left out.
    void Fill()
    {
        const std::string stems[] = {"a.txt",   "b.txt", "A.TXT",  Accent + ".txt", AccentUpper,
                                     "x y.txt", "dot.",  "k",      "K.b",           "n" + Accent,
                                     Bytes255,  "c.txt", "a?.txt", "B.TXT",         "b.Txt"};
        const int count = Pick(1, 6);
        for (int i = 0; i < count; ++i) {
            const std::string& name = OneOf(stems);
            const int fd = ::open((m_Folder + "/" + name).c_str(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd < 0)
                continue;
            const std::string data = "data of " + std::to_string(i);
            EXPECT_EQ(::write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
            ::close(fd);
        }
    }

    TExecuteInput Input(const std::vector<std::string>& names, std::vector<std::uint8_t>& selected)
    {
        const std::string pieces[] = {"",          "a", "A",      "B",      Accent,
                                      AccentUpper, "?", ":",      "*",      "\xff",
                                      ".",         " ", "|",      "\x01",   "CON",
                                      "-",         "x", Bytes255, Units255, std::string(120, 'q')};
        selected.assign(names.size(), 1);
        TExecuteInput input;
        input.Folder = m_Folder;
        input.Names = names;
        input.Selected = selected;
        const std::int32_t operations[] = {opInsert, opChange, opRename, opCopy};
        input.Operation = OneOf(operations);
        TParameters& p = input.Parameters;
        p.InsertString = OneOf(pieces);
        p.InsertFrom = Pick(-1, 4);
        p.ChangeString = OneOf(pieces);
        p.ChangeFrom = Pick(-1, 4);
        p.RenameName = OneOf(pieces);
        p.RenameSeparator = OneOf(pieces);
        p.RenameStart = Pick(0, 2);
        p.RenameStep = Pick(0, 1);
        // Without digits every file asks for one name, or another spelling of a file's name.
        p.RenameDigits = Pick(0, 1) * Pick(1, 2);
        p.CopyCount = Pick(1, 2);
        p.CopySeparator = OneOf(pieces);
        return input;
    }

    TTempFolder m_Scratch;
    std::optional<TScratchMount> m_Mount;
    std::string m_Folder;
    std::mt19937 m_Random{20261216U};
};

TEST_P(MountedPlanTest, EveryRowEndsAsTheRunEndsItAndNoFileIsLost)
{
    constexpr int Cases = 40;
    // What the cases met, so that a generator drifting to easy cases does not go unnoticed.
    std::map<int, int> errorsMet;
    int rulesReasonsMet = 0;
    for (int c = 0; c < Cases; ++c) {
        SCOPED_TRACE("case " + std::to_string(c));
        Clear();
        Fill();
        TPosixFileSystem lister;
        const std::vector<std::string> names = lister.ListFolder(m_Folder).Value().Names;
        std::vector<std::uint8_t> selected;
        const TExecuteInput input = Input(names, selected);
        const std::map<std::string, std::string> before = ReadAll(m_Folder);

        const auto shared = std::make_shared<const std::vector<std::string>>(names);
        const TFolderIndex index(ReadFolderEntries(m_Folder), shared);
        const TPlan plan = MakePlan(input, index, shared);
        TPosixFileSystem fileSystem;
        const TExecuteResult real = Execute(input, fileSystem, {});
        const std::map<std::string, std::string> after = ReadAll(m_Folder);
        // The run's rows as the window shows them after the run.
        TRunReport report(input.Operation, shared);
        for (const TFileOutcome& outcome : real.Files)
            report.Add(outcome);
        const TPlan run = report.Take({});

        ASSERT_EQ(plan.Rows.size(), real.Files.size()) << "operation " << input.Operation;
        ASSERT_EQ(run.Rows.size(), real.Files.size());
        std::map<std::string, std::string> expected = before;
        for (std::size_t i = 0; i < real.Files.size(); ++i) {
            const TFileOutcome& done = real.Files[i];
            EXPECT_EQ(plan.Rows[i].NewName, done.NewName) << "row " << i;
            EXPECT_EQ(plan.Rows[i].Error, done.Error)
                << "row " << i << ": " << done.OldName << " -> " << done.NewName;
            // A refusal of the folder's rules has the same words after the run as before it;
            // the plan's finer words for a taken name are its own.
            if (IsRulesReason(plan.Rows[i].Reason) || IsRulesReason(run.Rows[i].Reason)) {
                EXPECT_EQ(run.Rows[i].Reason, plan.Rows[i].Reason)
                    << "row " << i << ": " << done.OldName << " -> " << done.NewName;
                EXPECT_EQ(run.Rows[i].At, plan.Rows[i].At) << "row " << i;
                ++rulesReasonsMet;
            }
            ++errorsMet[done.Error];
            if (done.Error != 0 || done.NewName == done.OldName)
                continue;
            if (plan.Copies) {
                expected[done.NewName] = before.at(done.OldName);
            } else {
                expected[done.NewName] = expected.at(done.OldName);
                expected.erase(done.OldName);
            }
        }
        EXPECT_EQ(after, expected) << "operation " << input.Operation;
        if (HasFailure())
            return;
    }
    std::string met;
    for (const auto& [error, count] : errorsMet)
        met += " " + std::to_string(error) + ":" + std::to_string(count);
    std::cout << "errnos met (errno:rows):" << met << "; refusals of the rules: " << rulesReasonsMet
              << "\n";
    EXPECT_GT(errorsMet[0], 0) << "no row went through";
    EXPECT_GT(errorsMet[EEXIST], 0) << "no row met a taken name";
    EXPECT_GE(errorsMet.size(), 3U) << "too few kinds of refusal met";
    EXPECT_GT(rulesReasonsMet, 0) << "no row met a refusal of the folder's rules";
}

INSTANTIATE_TEST_SUITE_P(
    Mounts, MountedPlanTest,
    ::testing::Values(TMountCase{"Local", std::nullopt}, TMountCase{"Xfs", TMountKind::mkXfs},
                      TMountCase{"Btrfs", TMountKind::mkBtrfs},
                      TMountCase{"ExfatFuse", TMountKind::mkExfatFuse},
                      TMountCase{"FuseFat", TMountKind::mkFuseFat},
                      TMountCase{"Ntfs3g", TMountKind::mkNtfs3g},
                      TMountCase{"Ntfs3gWindowsNames", TMountKind::mkNtfs3gWindows},
                      TMountCase{"BindfsForceUser", TMountKind::mkBindfsForceUser},
                      TMountCase{"Sshfs", TMountKind::mkSshfs}),
    [](const ::testing::TestParamInfo<TMountCase>& mount) {
        return std::string(mount.param.Name);
    });

} // namespace
} // namespace quavine
