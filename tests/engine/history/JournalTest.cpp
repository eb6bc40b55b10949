/*
 * Checks the journal that records each run as text before files are touched, and the undo that
 * relies on it. Most tests write files into a TJournalScene, call its Run, and then look at the
 * record's text, at Read and History, or at the folder after an undo. A record holds its header,
 * an "entries" count with the plan, a "start" line, the outcomes and an "end" line; several tests
 * cut or edit the text at these words and so depend on the format. The event log in the middle is
 * shared by plain functions and is cleared by the test that uses it.
 */
#include "engine/history/Journal.h"

#include "engine/history/JournalText.h"
#include "tests/engine/fixtures/JournalFixtures.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace quavine;
using namespace quavine::test_support;

// Valid UTF-8 passes unchanged and stays readable. Control characters and bytes that form no valid
// sequence become escapes, and the backslash itself is doubled, so that an escape can be told from
// a name that merely contains one.
TEST(JournalText, KeepsEveryByteAndStaysOnOneReadableLine)
{
    const struct
    {
        // A std::string because one case holds a NUL byte and gives its length, 5, to keep what
        // follows it.
        std::string Bytes;
        std::string Text;
    } cases[] = {
        {"plain name.txt", "plain name.txt"},
        {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},
        {"a\tb\nc\\d", "a\\tb\\nc\\\\d"},
        {"\xff\xfe", "\\xFF\\xFE"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"\xc3(", "\\xC3("},        // a lead byte without its follower
        {"\xe2\x82", "\\xE2\\x82"}, // a sequence cut short
        {"\x1b[31m\x7f", "\\x1B[31m\\x7F"},
    };
    for (const auto& c : cases) {
        std::string text;
        AppendEscaped(text, c.Bytes);
        EXPECT_EQ(text, c.Text);
        EXPECT_EQ(Unescape(text), c.Bytes);
    }
    // A lone backslash, an unknown letter, one hex digit where two are needed, and digits that are
    // not hex: each gives no value rather than a guess.
    for (const char* bad : {"\\", "\\q", "\\x4", "\\xZZ"})
        EXPECT_FALSE(Unescape(bad).has_value()) << bad;
}

// Gives an empty string for a file that cannot be opened, so a missing record shows up as a search
// that finds nothing.
std::string FileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

/// The records of the scene's history, oldest first.
std::vector<std::string> RecordFiles(const TJournalScene& scene)
{
    std::vector<std::string> files;
    // The order is the one Entries gives; nothing is sorted here. Only the lock is left out, so
    // records set aside as damaged are listed too.
    for (const std::string& name : scene.State.Entries("Belvarn/Quavine"))
        if (name != "lock")
            files.push_back(name);
    return files;
}

std::string RecordPath(const TJournalScene& scene, const std::string& id)
{
    // Holds for a record in use; one set aside has ".damaged" after this name.
    return scene.Journal.Folder() + "/" + id + ".journal";
}

// The text goes in front of the name in these tests: "x_" turns a.txt into x_a.txt.
TParameters Insert(const std::string& text)
{
    TParameters parameters;
    parameters.InsertString = text;
    return parameters;
}

TEST(Journal, RecordIsReadableTextThatReadsBackExactly)
{
    TJournalScene scene;
    const TContents files = {
        {"a.txt", "A"}, {"\xff\xfe.bin", "B"}, {"two\nlines", "C"}, {"tab\there", "D"}};
    for (const auto& [name, content] : files)
        scene.Folder.Write(name, content);
    // Taken before the run, because the record must hold the names and inodes the files had then.
    const auto [names, inodes] = scene.Listing();
    const TExpected<TJournalledRun> run = scene.Run(opInsert, Insert("x_"));
    ASSERT_EQ(run.Error(), 0);
    ASSERT_EQ(run->Summary.Done, 4U);

    struct stat status = {};
    // Both levels are checked, since the run creates the outer folder as well as the journal's
    // own: neither may be open to group or others.
    for (const std::string& folder : {scene.State / "Belvarn", scene.Journal.Folder()}) {
        ASSERT_EQ(::stat(folder.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0700U) << folder;
    }
    ASSERT_EQ(::stat(RecordPath(scene, run->Id).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600U);

    const std::string text = FileText(RecordPath(scene, run->Id));
    // Newline and tab separate lines and fields, so no other control character may appear. The
    // cast matters where char is signed: a byte such as 0xC3 would be negative and fail the
    // comparison.
    for (const char c : text)
        EXPECT_TRUE(c == '\n' || c == '\t' || static_cast<unsigned char>(c) >= 0x20) << int(c);
    EXPECT_NE(text.find("folder\t" + scene.Folder.Path() + "\n"), std::string::npos);
    EXPECT_NE(text.find("page\t0\tInsert\n"), std::string::npos);
    EXPECT_NE(text.find("parameter\tInsertString\tx_\n"), std::string::npos);
    EXPECT_NE(text.find("\tx_\\xFF\\xFE.bin\n"), std::string::npos);
    // The record holds a backslash and an 'n' here, not a line break, so the old name and the new
    // one stay on one line with a tab between them.
    EXPECT_NE(text.find("\ttwo\\nlines\tx_two\\nlines\n"), std::string::npos);

    const TRecordRead record = scene.Journal.Read(run->Id);
    ASSERT_TRUE(record.HasValue());
    EXPECT_EQ(record->State, TRecordState::rsClosed);
    EXPECT_EQ(record->Header.Parameters.InsertString, "x_");
    ASSERT_EQ(record->Entries.size(), names.size());
    // Entries and Marks run in parallel: the same index means the same file, in the order of the
    // listing.
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(record->Entries[i].OldName, names[i]);
        EXPECT_EQ(record->Entries[i].NewName, "x_" + names[i]);
        EXPECT_EQ(record->Entries[i].Inode, inodes[i]);
        EXPECT_EQ(record->Marks[i].State, TEntryState::esDone);
    }
}

// A plan given somewhere to write hands its lines over in pieces, never holding them all; the
// pieces end to end are the lines a plan held whole would give, and a failed write stops it.
TEST(Journal, APlanWrittenInPiecesIsThePlanWhole)
{
    std::string written;
    int writes = 0;
    // 0 stands for never refusing; otherwise it is the number of the first write that fails.
    int refuseFrom = 0;
    TRecordPlan pieces([&](std::string_view lines) {
        ++writes;
        if (refuseFrom != 0 && writes >= refuseFrom)
            return ENOSPC;
        written += lines;
        return 0;
    });
    // Without a function to write to, the plan keeps all its lines, which makes it the measure for
    // the other one.
    TRecordPlan whole;
    // Long names make the plan big: two names of about 128 bytes a line, with \xff written as four
    // characters, give over 5 million bytes in 20000 lines, more than twice the bound checked in
    // the loop.
    const std::string padding(120, 'n');
    for (int i = 0; i < 20000; ++i) {
        const std::string name = std::to_string(i) + padding + "\xff";
        pieces.Add(TChangeKind::ckCopy, 7U + static_cast<unsigned>(i), name, "x" + name);
        whole.Add(TChangeKind::ckCopy, 7U + static_cast<unsigned>(i), name, "x" + name);
        EXPECT_LT(pieces.Lines().size(), 2U * 1024 * 1024);
    }
    // Hands over what is still held; before this call the end of the plan may be missing from what
    // was written.
    EXPECT_EQ(pieces.Flush(), 0);
    EXPECT_GT(writes, 2);
    EXPECT_EQ(written, whole.Lines());
    // The kinds are kept for the whole plan even though its lines have been given away.
    EXPECT_EQ(pieces.Kinds(), whole.Kinds());

    written.clear();
    writes = 0;
    // The first write succeeds and the second fails, so the failure comes in the middle of the
    // plan.
    refuseFrom = 2;
    TRecordPlan failing([&](std::string_view lines) {
        ++writes;
        if (writes >= refuseFrom)
            return ENOSPC;
        written += lines;
        return 0;
    });
    // Appended twice so that there is more than one write even if a whole plan went out in one
    // piece.
    failing.Append(whole);
    failing.Append(whole);
    // Flush has to give the error even if the refused write came earlier, during an Append; the
    // lines still held are dropped.
    EXPECT_EQ(failing.Flush(), ENOSPC);
    EXPECT_TRUE(failing.Lines().empty());
}

// The history reads a long closed record by its head and its last line alone: what it gives must
// be what the whole record says, and a record whose last line is not its end is read whole.
TEST(Journal, HistoryOfALongRecordAgreesWithTheWholeRecord)
{
    TJournalScene scene;
    const std::string padding(80, 'p');
    // Starting at 1000 gives each number four digits, f1000 to f3999, so sorting by name keeps the
    // numeric order.
    for (int i = 0; i < 3000; ++i)
        scene.Folder.Write("f" + std::to_string(1000 + i) + padding, "");
    // In the way of the first file's new name: one refusal.
    scene.Folder.Write("x_f1000" + padding, "");
    const TExpected<TJournalledRun> run = scene.Run(opInsert, Insert("x_"));
    ASSERT_EQ(run.Error(), 0);
    ASSERT_EQ(run->Summary.Refused, 1U);
    const std::string path = RecordPath(scene, run->Id);
    struct stat status = {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    ASSERT_GT(status.st_size, 512 * 1024)
        << "the record must be long enough to be read by its ends";

    // Compares the summary from History with the record that Read takes in whole. A failed ASSERT
    // in here leaves only this lambda, not the test.
    const auto expectSame = [&](const char* how) {
        const std::vector<TJournalRecord> history = scene.Journal.History();
        const TRecordRead whole = scene.Journal.Read(run->Id);
        ASSERT_EQ(history.size(), 1U) << how;
        ASSERT_TRUE(whole.HasValue()) << how;
        const TJournalRecord& summary = history.front();
        EXPECT_EQ(summary.Id, run->Id) << how;
        EXPECT_EQ(summary.State, whole->State) << how;
        EXPECT_EQ(summary.Stopped, whole->Stopped) << how;
        EXPECT_EQ(summary.EntryCount, whole->EntryCount) << how;
        EXPECT_EQ(summary.DoneCount, whole->DoneCount) << how;
        EXPECT_EQ(summary.RefusedCount, whole->RefusedCount) << how;
        EXPECT_EQ(summary.Header.Folder, whole->Header.Folder) << how;
        EXPECT_EQ(summary.Header.Operation, whole->Header.Operation) << how;
        EXPECT_EQ(summary.Header.Parameters.InsertString, "x_") << how;
        // A summary carries the counts but not the entries; whoever needs those has to call Read.
        EXPECT_TRUE(summary.Entries.empty()) << how;
    };
    expectSame("closed");
    // There are 3001 files: f1000 is refused because x_f1000 has the name, and the other 3000,
    // x_f1000 itself among them, are renamed.
    EXPECT_EQ(scene.Journal.Read(run->Id)->DoneCount, 3000U);

    // A line after the end, and then a line cut short: neither may be taken for the end.
    std::ofstream(path, std::ios::app) << "stray\n";
    expectSame("a line after the end");
    // The stray line is still there, so this comes on top of it. Without its newline the line is
    // not complete, and its numbers must not replace the true counts.
    std::ofstream(path, std::ios::app) << "end\t1\t2";
    expectSame("a last line cut short");
}

// A file whose new name is its old one is not changed by the run: its record holds only the
// files the run changes, so that the counts of the history and of Undo are those of the report,
// and a run that changes nothing leaves nothing to undo.
TEST(Journal, FilesARunLeavesAsTheyAreAreNotRecorded)
{
    TJournalScene scene;
    for (const char* name : {"img_1.jpg", "notes.txt", "img_2.jpg"})
        scene.Folder.Write(name, name);
    TParameters replace;
    replace.ReplaceFind = "img";
    replace.ReplaceWith = "pic";
    const TExpected<TJournalledRun> run = scene.Run(opReplace, replace);
    ASSERT_EQ(run.Error(), 0);
    // The run's summary counts notes.txt as done although its name stays the same, so 3 here
    // stands against 2 in the record.
    ASSERT_EQ(run->Summary.Done, 3U);
    const TRecordRead record = scene.Journal.Read(run->Id);
    ASSERT_TRUE(record.HasValue());
    EXPECT_EQ(record->EntryCount, 2U);
    EXPECT_EQ(record->DoneCount, 2U);
    ASSERT_EQ(record->Entries.size(), 2U);
    EXPECT_EQ(record->Entries[0].NewName, "pic_1.jpg");
    EXPECT_EQ(record->Entries[1].NewName, "pic_2.jpg");
    ASSERT_EQ(record->Marks.size(), 2U);
    EXPECT_EQ(record->Marks[1].State, TEntryState::esDone);
    EXPECT_EQ(scene.UndoLatest().Result->Done, 2U);
    EXPECT_EQ(scene.Folder.Entries(),
              (std::vector<std::string>{"img_1.jpg", "img_2.jpg", "notes.txt"}));

    // Nothing matches: nothing changes, and nothing is recorded.
    replace.ReplaceFind = "zzz";
    const TExpected<TJournalledRun> none = scene.Run(opReplace, replace);
    EXPECT_EQ(none.Error(), 0);
    // No record was made, so there is no id to give.
    EXPECT_TRUE(none->Id.empty());
    const std::optional<TJournalRecord> latest = LatestUndoable(scene.Journal.History());
    // The first run has been undone and the second left no record, so neither is on offer.
    EXPECT_FALSE(latest.has_value());
}

/// The record's syncs and the run's renames, in the order they were made.
std::vector<std::string>& Events()
{
    // The logging calls below are plain functions with no object to keep a log in, so they share
    // this one list.
    static std::vector<std::string> events;
    return events;
}

std::string PathOf(int fd)
{
    char path[4096];
    // The link under /proc gives the path of an open descriptor. readlink adds no terminating NUL,
    // so the string is built from the length; a failure gives an empty string.
    const ssize_t length =
        ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

/// What the file at `path` holds now; the record is open for writing only.
std::string TextOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

int LoggedFdatasync(int fd)
{
    const std::string path = PathOf(fd);
    // The text is read before the sync, so the event holds what that sync covers: the path on the
    // first line, the file's content after it.
    Events().push_back("fdatasync " + path + "\n" + TextOf(path));
    return ::fdatasync(fd);
}

int LoggedFsync(int fd)
{
    Events().push_back("fsync " + PathOf(fd));
    return ::fsync(fd);
}

int LoggedRenameat2(int oldDir, const char* oldName, int newDir, const char* newName,
                    unsigned flags)
{
    // Logged before the call, so a rename that fails is in the list as well.
    Events().push_back(std::string("rename ") + oldName);
    return ::renameat2(oldDir, oldName, newDir, newName, flags);
}

// A crash right after the first rename must find the whole plan and the record's name on disk:
// the record is synced, and its folder, before the run touches a file.
TEST(Journal, TheRecordIsOnDiskBeforeTheFirstChange)
{
    TJournalScene scene;
    for (const char* name : {"a", "b", "c"})
        scene.Folder.Write(name, name);
    TPosixCalls calls = TPosixCalls::System();
    calls.Fdatasync = &LoggedFdatasync;
    calls.Fsync = &LoggedFsync;
    // The calls are the last parameter, so the default limits have to be spelled out.
    const TJournal journal(scene.Journal.Folder(), TJournal::DefaultMaxRecords,
                           TJournal::DefaultMaxBytes, calls);
    // The journal and the layer get separate sets of calls: only the journal's syncs and only the
    // layer's renames are logged, so a sync by the layer cannot pass for one of the record.
    TPosixCalls layerCalls = TPosixCalls::System();
    layerCalls.Renameat2 = &LoggedRenameat2;
    TPosixFileSystem layer(layerCalls);
    const auto [names, inodes] = scene.Listing();
    const std::vector<std::uint8_t> selected(names.size(), 1);
    TExecuteInput input;
    input.Folder = scene.Folder.Path();
    input.Names = names;
    input.Selected = selected;
    input.Operation = opInsert;
    input.Parameters = Insert("new-");
    // Drops whatever was logged before, so that the list starts with this run.
    Events().clear();
    const TExpected<TJournalledRun> run = RunJournalled(journal, input, inodes, layer, {});
    ASSERT_TRUE(run) << run.Error();
    ASSERT_EQ(run->Summary.Done, 3U);

    const std::vector<std::string>& events = Events();
    const auto firstRename = std::find_if(events.begin(), events.end(), [](const std::string& e) {
        return e.starts_with("rename ");
    });
    ASSERT_NE(firstRename, events.end());
    const std::string record = scene.Journal.Folder() + "/" + run->Id + ".journal";
    // The search stops at the first rename, so a sync that came later does not count; finding
    // nothing gives firstRename itself.
    const auto recordSynced = std::find_if(events.begin(), firstRename, [&](const std::string& e) {
        return e.starts_with("fdatasync " + record + "\n");
    });
    ASSERT_NE(recordSynced, firstRename) << "the record was not synced before the first rename";
    for (const char* planned : {"new-a", "new-b", "new-c"})
        EXPECT_NE(recordSynced->find(planned), std::string::npos)
            << planned << " was not in the record when it was synced";
    // Syncing a file does not make its entry in the folder durable. Without this fsync a crash
    // could leave the plan on disk with no name to find it by.
    EXPECT_NE(std::find(events.begin(), firstRename, "fsync " + scene.Journal.Folder()),
              firstRename)
        << "the record's folder was not synced before the first rename";
}

TEST(Journal, ARunWhoseRecordCannotBeWrittenDoesNotStart)
{
    {
        SCOPED_TRACE("the history's place is a file");
        TJournalScene scene;
        scene.Folder.Write("a", "A");
        // A plain file where the journal needs a folder, so creating the folder below it fails
        // with ENOTDIR.
        scene.State.Write("Belvarn", "not a folder");
        const TExpected<TJournalledRun> run = scene.Run(opInsert, Insert("x"));
        EXPECT_FALSE(run);
        EXPECT_EQ(run.Error(), ENOTDIR);
        EXPECT_EQ(scene.Folder.Contents(), (TContents{{"a", "A"}}));
    }
    {
        SCOPED_TRACE("a full disk");
        TJournalScene scene;
        // The skip ends the whole test, the next block included; the block above needs no mount
        // and has already run.
        if (!scene.State.MountTmpfs("Belvarn", "size=16k"))
            GTEST_SKIP() << "cannot mount a tmpfs here (not root)";
        // Each line of the plan holds two names of at least 32 characters, so 300 lines take over
        // 19000 bytes, more than the 16384 there are.
        for (int i = 0; i < 300; ++i)
            scene.Folder.Write("a rather long file name number " + std::to_string(i), "x");
        const TContents before = scene.Folder.Contents();
        const TExpected<TJournalledRun> run = scene.Run(opInsert, Insert("x"));
        EXPECT_FALSE(run);
        EXPECT_EQ(run.Error(), ENOSPC);
        EXPECT_EQ(scene.Folder.Contents(), before);
        EXPECT_TRUE(RecordFiles(scene).empty()); // no half record left behind
    }
    {
        SCOPED_TRACE("room for the plan, not for what the run does");
        TJournalScene scene;
        if (!scene.State.MountTmpfs("Belvarn", "size=64k"))
            GTEST_SKIP() << "cannot mount a tmpfs here (not root)";
        for (int i = 0; i < 1100; ++i)
            scene.Folder.Write("file " + std::to_string(10000 + i) + ".txt", "x");
        const TContents before = scene.Folder.Contents();
        TParameters copy;
        copy.CopyCount = 1;
        const TExpected<TJournalledRun> run = scene.Run(opCopy, copy);
        EXPECT_FALSE(run);
        EXPECT_EQ(run.Error(), ENOSPC);
        // A copy run adds files, so an unchanged count means that none was made.
        EXPECT_EQ(scene.Folder.Contents().size(), before.size());
        EXPECT_TRUE(RecordFiles(scene).empty());
    }
}

TEST(Journal, DamagedRecordsAreToldOnceAndTheOthersStayUsable)
{
    TJournalScene scene;
    scene.Folder.Write("a", "A");
    scene.Folder.Write("b", "B");
    // The third argument picks the files: the first run changes only a, the second only b, so
    // losing the second record must not affect the undo of a.
    const TExpected<TJournalledRun> first = scene.Run(opInsert, Insert("x"), {"a"});
    const TExpected<TJournalledRun> second = scene.Run(opInsert, Insert("x"), {"b"});
    // The second record cut in its plan, and a file that was never a record.
    const std::string path = RecordPath(scene, second->Id);
    const std::string text = FileText(path);
    // "entries", a tab, "1" and a newline take 10 characters, so a cut at 12 leaves two bytes of
    // the plan's only line.
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(text.find("entries") + 12)), 0);
    std::ofstream(scene.Journal.Folder() + "/0-garbage.journal") << "\x01\x02 not a journal";

    // Two problems to tell: the record that was cut and the file of garbage.
    EXPECT_EQ(scene.Journal.Recover().size(), 2U);
    // A new TJournal on the same folder has nothing left to tell, so what was told is remembered
    // on disk and not in the object.
    EXPECT_TRUE(TJournal(scene.Journal.Folder()).Recover().empty());

    const std::optional<TJournalRecord> latest = LatestUndoable(scene.Journal.History());
    ASSERT_TRUE(latest.has_value());
    EXPECT_EQ(latest->Id, first->Id);
    EXPECT_EQ(scene.UndoLatest().Result->Done, 1U);
    // Only a is back under its old name; xb stays, because the record that could undo it is
    // damaged.
    EXPECT_EQ(scene.Folder.Contents(), (TContents{{"a", "A"}, {"xb", "B"}}));
}

TEST(Journal, ARecordDamagedWhileTheProgramRunsIsSetAsideNotACrash)
{
    TJournalScene scene;
    scene.Folder.Write("a", "A");
    scene.Folder.Write("b", "B");
    const TExpected<TJournalledRun> run = scene.Run(opInsert, Insert("x"));
    // Chosen for the question, then damaged before the answer: a count no memory can hold.
    const std::optional<TJournalRecord> latest = LatestUndoable(scene.Journal.History());
    ASSERT_TRUE(latest.has_value());
    const std::string path = RecordPath(scene, run->Id);
    std::string text = FileText(path);
    const std::size_t count = text.find("entries\t2\n");
    ASSERT_NE(count, std::string::npos);
    // The text replaced is 10 characters long, newline included. The new count is 2 to the power
    // of 62: making room for that many entries on the record's word would throw.
    text.replace(count, 10, "entries\t4611686018427387904\n");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    const TContents before = scene.Folder.Contents();

    TUndoResult result;
    // Undo reads the record again by its id, so it meets the damage although the history read
    // earlier was sound. It must answer with a block and touch no file.
    EXPECT_NO_THROW(result = Undo(scene.Journal, latest->Id, scene.FileSystem, scene.Trash, {}));
    EXPECT_EQ(BlockOf(result), TUndoBlock::ubDamaged);
    EXPECT_FALSE(result.Reason().Problem.empty());
    EXPECT_EQ(scene.Folder.Contents(), before);
    // Set aside: told once, and no longer offered.
    EXPECT_EQ(RecordFiles(scene), std::vector<std::string>{run->Id + ".journal.damaged"});
    EXPECT_FALSE(LatestUndoable(scene.Journal.History()).has_value());
}

TEST(Journal, ALinkPlantedAsTheLockIsNotFollowed)
{
    TJournalScene scene;
    scene.Folder.Write("a", "A");
    // A first run creates the journal's folder and the lock, which is then replaced by a link.
    ASSERT_EQ(scene.Run(opInsert, Insert("x")).Error(), 0);
    const std::string lock = scene.Journal.Folder() + "/lock";
    const std::string target = scene.State / "elsewhere";
    ASSERT_EQ(::unlink(lock.c_str()), 0);
    ASSERT_EQ(::symlink(target.c_str(), lock.c_str()), 0);

    {
        const TJournal::TLock held(scene.Journal);
        // ELOOP is what open gives for a symbolic link when told not to follow it.
        EXPECT_EQ(held.Error(), ELOOP);
    }
    struct stat status = {};
    EXPECT_NE(::lstat(target.c_str(), &status), 0); // nothing made at the link's end
    // A run needs the lock too, so it fails with the same error before it renames anything, as the
    // folder shows.
    EXPECT_EQ(scene.Run(opInsert, Insert("y")).Error(), ELOOP);
    EXPECT_EQ(scene.Folder.Contents(), (TContents{{"xa", "A"}}));
}

TEST(Journal, TheRunToUndoOutlivesTheSizeLimitAndARestart)
{
    TJournalScene scene;
    for (int i = 0; i < 50; ++i)
        scene.Folder.Write("file " + std::to_string(i), "x");
    const TContents before = scene.Folder.Contents();
    // Every record is over the limit: the older ones go, the newest run stays undoable.
    scene.Journal = TJournal(scene.Journal.Folder(), 100, 64);
    const std::string older = scene.Run(opInsert, Insert("a"))->Id;
    const std::string newer = scene.Run(opInsert, Insert("b"))->Id;
    // Making the second record removed the first. The newest stays although it alone is over the
    // 64 bytes.
    EXPECT_EQ(RecordFiles(scene), std::vector<std::string>{newer + ".journal"});

    // Stands for the next start of the program: it has the same folder and limits but no state
    // from the runs.
    TJournal restarted(scene.Journal.Folder(), 100, 64);
    EXPECT_TRUE(restarted.Recover().empty());
    const std::optional<TJournalRecord> latest = LatestUndoable(restarted.History());
    ASSERT_TRUE(latest.has_value());
    EXPECT_EQ(latest->Id, newer);
    const TUndoResult result = Undo(restarted, newer, scene.FileSystem, scene.Trash, {});
    EXPECT_EQ(BlockOf(result), TUndoBlock::ubNone);
    // Only the second run is undone, so the files keep the "a" of the first; that is why the
    // number is compared and not the names.
    EXPECT_EQ(result->Done, before.size());
    EXPECT_NE(older, newer);
}

TEST(Journal, ARecordCutInItsOutcomesIsSettledByTheFolder)
{
    TJournalScene scene;
    for (const char* name : {"a", "b", "c"})
        scene.Folder.Write(name, name);
    const TExpected<TJournalledRun> run = scene.Run(opInsert, Insert("x"));
    // As a power cut may leave it: the outcomes lost but for half a line.
    const std::string path = RecordPath(scene, run->Id);
    const std::string text = FileText(path);
    // "start" and its newline take 6 characters, so a cut at 8 keeps the whole plan and two bytes
    // of the first outcome.
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(text.find("start\n") + 8)), 0);

    // A record with a whole plan is interrupted, not damaged, so there is nothing to tell.
    EXPECT_TRUE(scene.Journal.Recover().empty());
    const TRecordRead record = scene.Journal.Read(run->Id);
    ASSERT_TRUE(record.HasValue());
    EXPECT_EQ(record->State, TRecordState::rsInterrupted);
    EXPECT_EQ(record->DoneCount, 0U);
    // The record counts nothing as done, yet all three files are put back: with the outcomes lost,
    // undo has to see from the folder which renames took place.
    EXPECT_EQ(scene.UndoLatest().Result->Done, 3U);
    EXPECT_EQ(scene.Folder.Contents(), (TContents{{"a", "a"}, {"b", "b"}, {"c", "c"}}));
}

TEST(Journal, TrimmingKeepsTheNewestWithinTheLimits)
{
    TJournalScene scene;
    scene.Folder.Write("a", "A");
    scene.Journal = TJournal(scene.Journal.Folder(), 3);
    std::vector<std::string> ids;
    for (int i = 0; i < 5; ++i)
        ids.push_back(scene.Run(opInsert, Insert("x"))->Id);
    std::vector<std::string> newest;
    // Five runs under a limit of three: the records at 0 and 1 are gone, those at 2, 3 and 4
    // remain.
    for (std::size_t i = 2; i < 5; ++i)
        newest.push_back(ids[i] + ".journal");
    EXPECT_EQ(RecordFiles(scene), newest);

    struct stat status = {};
    ASSERT_EQ(::stat(RecordPath(scene, ids[4]).c_str(), &status), 0);
    // One and a half times the size of the latest record. The next one is about as long, so one
    // fits and two do not: with 200 bytes the limit is 300, and two would need 400.
    scene.Journal =
        TJournal(scene.Journal.Folder(), 100, static_cast<std::uint64_t>(status.st_size) * 3 / 2);
    const std::string last = scene.Run(opInsert, Insert("x"))->Id;
    EXPECT_EQ(RecordFiles(scene), std::vector<std::string>{last + ".journal"});
}

TEST(Journal, RunsThatChangedNothingDoNotCountTowardsTheLimit)
{
    TJournalScene scene;
    scene.Folder.Write("a", "A");
    scene.Journal = TJournal(scene.Journal.Folder(), 3);
    std::vector<std::string> changed;
    // After three runs the file is called xxxa, which is why the name taken below is xxxxa.
    for (int i = 0; i < 3; ++i)
        changed.push_back(scene.Run(opInsert, Insert("x"))->Id);
    // Refused whole: the name it would give is taken.
    scene.Folder.Write("xxxxa", "taken");
    // Only xxxa is selected; with the whole folder selected, xxxxa would be renamed as well and
    // the run would have changed something.
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(scene.Run(opInsert, Insert("x"), {"xxxa"})->Summary.Done, 0U);
    const auto has = [&scene](const std::string& id) {
        const std::vector<std::string> files = RecordFiles(scene);
        return std::find(files.begin(), files.end(), id + ".journal") != files.end();
    };
    // The four refused runs outnumber the limit of three; had they counted, the records of the
    // real changes would have been pushed out.
    for (const std::string& id : changed)
        EXPECT_TRUE(has(id)) << id;

    ASSERT_EQ(::unlink((scene.Folder / "xxxxa").c_str()), 0);
    const std::string last = scene.Run(opInsert, Insert("x"))->Id;
    // The fourth run that changes something is one too many, so the oldest goes.
    EXPECT_FALSE(has(changed[0]));
    EXPECT_TRUE(has(changed[1]) && has(changed[2]) && has(last));
    // Names stay short however long the history has grown.
    for (const std::string& file : RecordFiles(scene))
        EXPECT_LT(file.size(), 64U) << file;
}

TEST(Journal, TwoInstancesRecordAtOnce)
{
    TJournalScene scene;
    constexpr int Runs = 25;
    std::vector<pid_t> children;
    for (int instance = 0; instance < 2; ++instance) {
        // Each instance has a folder of its own, so the two meet only in the journal.
        const std::string folder = scene.Folder / std::to_string(instance);
        ::mkdir(folder.c_str(), 0755);
        scene.Folder.Write(std::to_string(instance) + "/f", "F");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const TJournal journal(scene.Journal.Folder());
            TPosixFileSystem layer;
            std::string name = "f";
            // A check that failed in the child would not reach the parent's test, so the result
            // travels in the exit code. Leaving by _exit also skips the destructors of the scene
            // that fork duplicated, which the parent still uses.
            bool good = true;
            for (int i = 0; i < Runs; ++i) {
                const std::vector<std::string> names{name};
                const std::vector<std::uint8_t> selected{1};
                TExecuteInput input;
                input.Folder = folder;
                input.Names = names;
                input.Selected = selected;
                input.Parameters = Insert("x");
                good = good && RunJournalled(journal, input, {}, layer, {})->Summary.Done == 1;
                // The listing is kept by hand instead of being read again: f, xf, xxf and so on,
                // one more "x" after each run.
                name = "x" + name;
            }
            ::_exit(good ? 0 : 1);
        }
        children.push_back(child);
    }
    // Both children are started before either is waited for, so that they can run at the same
    // time.
    for (const pid_t child : children) {
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_TRUE(scene.Journal.Recover().empty());
    const std::vector<TJournalRecord> history = scene.Journal.History();
    // 2 * 25 = 50 records: if two runs had been given the same id, or one record had replaced
    // another, there would be fewer.
    ASSERT_EQ(history.size(), 2U * Runs);
    for (const TJournalRecord& record : history) {
        EXPECT_EQ(record.State, TRecordState::rsClosed);
        EXPECT_EQ(record.DoneCount, 1U);
    }
}

} // namespace
