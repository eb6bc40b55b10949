// The run history as another user or an odd file meets it: records are read only from a state
// folder of the user's own, only as regular files of the user's, and within their size.

#include "engine/fs/StateFolder.h"
#include "engine/history/Journal.h"
#include "tests/engine/fixtures/FsFixtures.h"
#include "tests/engine/fixtures/JournalFixtures.h"
#include "tests/engine/fixtures/OtherUsers.h"

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace quavine;
using namespace quavine::test_support;

// The owner is set before the mode, so the mode ends up as given whatever the change of owner does
// to it. A failed ASSERT returns from this helper alone: the test is marked as failed, but its
// caller goes on.
void Own(const std::string& path, const TTestUser& user, mode_t mode)
{
    ASSERT_EQ(::chown(path.c_str(), user.Uid, user.Gid), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

TEST(PlantedRecords, RecordsAreTrustedOnlyInAFolderOfTheUsersOwnAndAsTheUsersOwn)
{
    // An empty string means the other users can be acted for; otherwise the text is the reason
    // shown for the skip.
    if (const std::string why = OtherUsersUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    struct TCase
    {
        const char* What;
        // Runs after the victim's record is written and in the test's own identity, since the
        // victim could not give files to another user.
        std::function<void(const std::string& state, const std::string& record)> Plant;
        TDistrust Distrust; ///< what the folder check finds
        // How many records History() must list when the victim reads the folder: the one real
        // record, or none.
        std::size_t Offered;
    };
    // The first case is the control: without it, a reader that refused everything would pass all
    // the others. In the last two the folder check finds nothing wrong, so the record's own owner
    // and mode must be what keeps it out.
    const std::vector<TCase> cases = {
        {"all the victim's", [](const std::string&, const std::string&) {}, TDistrust::dtNone, 1},
        {"the state folder and record the other user's",
         [](const std::string& state, const std::string& record) {
             // This folder is both another's and open to all; the expected dtOwner fixes that
             // ownership is reported ahead of the write permission.
             Own(state + "/Belvarn/Quavine", Other, 0777);
             Own(record, Other, 0644);
         },
         TDistrust::dtOwner, 0},
        {"the victim's state folder open to all",
         [](const std::string& state, const std::string&) {
             Own(state + "/Belvarn/Quavine", Victim, 0777);
         },
         TDistrust::dtWritable, 0},
        {"a folder above it the other user's",
         [](const std::string& state, const std::string&) { Own(state + "/Belvarn", Other, 0755); },
         TDistrust::dtOwner, 0},
        {"a folder above it open to all",
         [](const std::string& state, const std::string&) { Own(state, Victim, 0777); },
         TDistrust::dtWritable, 0},
        {"a record of the other user's",
         [](const std::string&, const std::string& record) { Own(record, Other, 0644); },
         TDistrust::dtNone, 0},
        {"a record others may write",
         [](const std::string&, const std::string& record) { Own(record, Victim, 0666); },
         TDistrust::dtNone, 0},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.What);
        TTempFolder scratch;
        // The victim must be able to pass through the scratch folder to reach the state folder and
        // docs below it.
        ASSERT_EQ(::chmod(scratch.Path().c_str(), 0755), 0);
        const std::string state = scratch / "state";
        const std::string folder = state + "/Belvarn/Quavine";
        ASSERT_EQ(MakeFolders(folder), 0);
        ASSERT_EQ(::mkdir((scratch / "docs").c_str(), 0755), 0);
        scratch.Write("docs/notes.txt", "notes");
        for (const std::string& path : {state, state + "/Belvarn", folder, scratch / "docs"})
            Own(path, Victim, 0700);
        // The loop above left docs at 0700; this widens it again, so only the three state folders
        // stay private.
        Own(scratch / "docs", Victim, 0755);
        Own(scratch / "docs/notes.txt", Victim, 0644);
        // A real record of a copy the victim made: its content is right, only who could have
        // written it is at stake.
        const std::string docs = scratch / "docs";
        // The run happens as the victim, so that the record and the copy belong to that user. One
        // name selected and one copy of it make the expected 1.
        ASSERT_EQ(
            RunAs(Victim,
                  [&] {
                      const TJournal journal(folder);
                      TPosixFileSystem layer;
                      const TListing listing = layer.ListFolder(docs).Value();
                      TExecuteInput input;
                      input.Folder = docs;
                      input.Names = listing.Names;
                      // One selection mark for each listed name, all set; docs holds notes.txt
                      // alone.
                      const std::vector<std::uint8_t> all(listing.Names.size(), 1);
                      input.Selected = all;
                      input.Operation = opCopy;
                      input.Parameters.CopyCount = 1;
                      return static_cast<int>(
                          RunJournalled(journal, input, listing.Inodes, layer, {})->Summary.Done);
                  }),
            1);
        std::string record;
        for (const std::string& name : scratch.Entries("state/Belvarn/Quavine"))
            if (name.ends_with(".journal"))
                record = folder + "/" + name;
        // Without a path, Plant would fail on an empty name and the case would show nothing about
        // records.
        ASSERT_FALSE(record.empty());
        test.Plant(state, record);

        // The callback has a single int to answer with, so a wrong folder finding comes back as
        // 100 plus its code. That can never equal the expected 0 or 1, and the number in the
        // failure tells which finding it was.
        const int found = RunAs(Victim, [&] {
            const TFolderTrust trust = CheckStateFolder(folder);
            if (trust.Distrust != test.Distrust)
                return 100 + static_cast<int>(trust.Distrust);
            const TJournal journal(folder);
            return static_cast<int>(journal.History().size());
        });
        EXPECT_EQ(found, static_cast<int>(test.Offered));
        // The copy is still there: nothing undid it, nor anything else.
        EXPECT_EQ(scratch.Read("docs/notes001.txt"), "notes");
    }
}

TEST(PlantedRecords, APipeOrALinkNamedLikeARecordNeitherHangsNorFillsMemory)
{
    TJournalScene scene;
    scene.Folder.Write("a.txt", "alpha");
    TParameters copy;
    copy.CopyCount = 1;
    // A real record lies beside the planted ones, so the test also shows that skipping those does
    // not cost the user the true one.
    ASSERT_EQ(scene.Run(opCopy, copy)->Summary.Done, 1U);
    const std::string folder = scene.Journal.Folder();
    // Opening a pipe for reading in blocking mode waits for a writer, and none ever comes.
    ASSERT_EQ(::mkfifo((folder + "/01799000000000000000-1-0.journal").c_str(), 0600), 0);
    // Reading /dev/zero never reaches an end, so a reader that followed this link and read to the
    // end would grow until memory ran out.
    ASSERT_EQ(::symlink("/dev/zero", (folder + "/01799000000000000001-1-0.journal").c_str()), 0);
    // This link leads to a regular file that does end, so neither a hang nor a memory limit would
    // show that it was followed.
    ASSERT_EQ(::symlink("/etc/passwd", (folder + "/01799000000000000002-1-0.journal").c_str()), 0);
    // The limit of 1ULL << 30 bytes is 1 GiB of address space. It is left out under the address
    // sanitizer, which reserves far more than that for itself.
    const int offered = RunBounded(
        [&] {
#if !defined(__SANITIZE_ADDRESS__)
            // A reading that grows without end fails in its child, not on the machine.
            const rlimit memory{1ULL << 30, 1ULL << 30};
            ::setrlimit(RLIMIT_AS, &memory);
#endif
            const TJournal journal(folder);
            // Recover and History must both get past the planted names, so both run inside the
            // bounded call.
            journal.Recover();
            return static_cast<int>(journal.History().size());
        },
        10);
    EXPECT_EQ(offered, 1);
}

} // namespace
