/*
 * Checks that journal text is read back faithfully, that malformed text is refused with a reason,
 * and that random damage neither throws nor yields an inconsistent record. Most tests start from
 * one sample text built with the format's own writers, then cut, replace or insert parts of it;
 * text of the first version is written out by hand. The tests find their place in the sample by
 * searching for exact strings and check rows by index, so a change to its rows, their order or
 * their count must be carried into the tests that use it.
 */
#include "engine/history/RecordFormat.h"

#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace quavine;

/// What a file was, as a proof holds it.
TFileProof SampleProof()
{
    TFileProof proof;
    proof.Size = 5;
    proof.ModifiedNs = 1'700'000'000'000'000'000;
    // The top bit is set, so this value does not fit a signed 64-bit number: a reader that went
    // through one would lose it.
    proof.Digest = 0xfedcba9876543210ULL;
    proof.Regular = true;
    return proof;
}

/// A closed record of every kind of line: a head with steps and proofs, renames (one with a
/// folder, a place in the order and a proof), a copy with its name taken, a trash line, proofs
/// taken before changes, outcomes of each kind and the end line.
std::string SampleRecord()
{
    TJournalHeader header;
    header.Time = 1'700'000'000;
    header.Folder = "/home/user/Pictures";
    header.FolderDevice = 2049;
    header.FolderInode = 131'073;
    header.Operation = opCopy;
    TRecordStep insert;
    insert.Operation = opInsert;
    // A tab also separates the fields of a line, so this value survives only if it is escaped on
    // writing and unescaped on reading.
    insert.Parameters.InsertString = "2024\t";
    TRecordStep change;
    change.Operation = opChange;
    // Only ChangeFrom is set, so the reading test can tell whether the first step's InsertString
    // leaks into this one.
    change.Parameters.ChangeFrom = 3;
    header.Steps = {insert, change};
    header.Proves = true;
    // The 5 must match the number of AppendPlanLine calls below; the count test also searches for
    // this very line.
    std::string text = RecordHead(header, 5);
    const TFileProof proof = SampleProof();
    AppendPlanLine(text, TChangeKind::ckRename, 11, "a.txt", "xa.txt", 0, 0,
                   TRowFields{.Folder = "sub\tdir/deeper", .Order = 7, .Proof = &proof});
    // A tab in the old name and a byte that is not UTF-8 in the new one: names are bytes and must
    // come back unchanged. This row has no optional fields, which lets other tests append their
    // own to it.
    AppendPlanLine(text, TChangeKind::ckRename, 12, "b\tc", "\xff name", 0, 0);
    // Two copies of the same file: the first name was taken, the second is free, so the mark must
    // stay with its own row.
    AppendPlanLine(text, TChangeKind::ckCopy, 13, "d", "d 001", 0, 0, TRowFields{.Taken = true});
    AppendPlanLine(text, TChangeKind::ckCopy, 13, "d", "d 002", 0, 0);
    // The last number is read back as ModifiedNs. It is far above 2^53, so passing it through a
    // double would round off its final digits.
    AppendPlanLine(text, TChangeKind::ckTrash, 14, "e 001", {}, 5, 1'700'000'000'123'456'789);
    text += StartLine;
    TFileProof pipe = proof;
    // The row's own proof says regular and this one does not; that difference is how the reading
    // test tells which of the two was kept.
    pipe.Regular = false;
    AppendProof(text, 0, &pipe);
    // A null proof still writes that row 1 was reached, but leaves it without a proof.
    AppendProof(text, 1, nullptr);
    // A first row and a length: rows 0 and 1 are done.
    AppendDoneRange(text, 0, 2);
    AppendRefused(text, 2, 17);
    TFileStatus made;
    made.Inode = 99;
    made.Size = 5;
    made.ModifiedNs = 42;
    AppendCopyMade(text, 3, made);
    AppendDoneRange(text, 4, 1);
    // Rows 0, 1, 3 and 4 are done and row 2 is refused: 4 + 1 accounts for all 5 entries.
    AppendEnd(text, 4, 1, false);
    return text;
}

/// What every record read must hold, damaged or not: one mark for each entry, counts within them.
void ExpectWhole(const TJournalRecord& record, bool withEntries)
{
    // Without entries the reader keeps the count but stores no rows. A failed ASSERT leaves this
    // helper alone, so a caller that must stop has to ask for the failure itself.
    if (withEntries) {
        ASSERT_EQ(record.Entries.size(), record.EntryCount);
        ASSERT_EQ(record.Marks.size(), record.EntryCount);
    } else {
        ASSERT_TRUE(record.Entries.empty());
    }
}

TEST(RecordReader, ReadsBackEveryKindOfLine)
{
    std::string problem;
    const std::optional<TJournalRecord> record = ParseRecord(SampleRecord(), true, problem);
    ASSERT_TRUE(record.has_value()) << problem;
    // An ASSERT, since the lines below index the rows.
    ASSERT_EQ(record->Entries.size(), 5U);
    EXPECT_EQ(record->Entries[1].OldName, "b\tc");
    EXPECT_EQ(record->Entries[1].NewName, "\xff name");
    EXPECT_TRUE(record->Entries[2].Taken);
    EXPECT_FALSE(record->Entries[3].Taken);
    EXPECT_EQ(record->Entries[4].ModifiedNs, 1'700'000'000'123'456'789);
    EXPECT_EQ(record->Marks[2].State, TEntryState::esRefused);
    EXPECT_EQ(record->Marks[3].Made.Inode, 99U);
    EXPECT_EQ(record->State, TRecordState::rsClosed);
    EXPECT_EQ(record->DoneCount, 4U);

    EXPECT_EQ(record->Version, 2);
    EXPECT_TRUE(record->Header.Proves);
    ASSERT_EQ(record->Header.Steps.size(), 2U);
    EXPECT_EQ(record->Header.Steps[0].Operation, opInsert);
    EXPECT_EQ(record->Header.Steps[0].Parameters.InsertString, "2024\t");
    EXPECT_EQ(record->Header.Steps[1].Operation, opChange);
    EXPECT_EQ(record->Header.Steps[1].Parameters.ChangeFrom, 3);
    // The second step gets the default string, not the "2024\t" of the step before it.
    EXPECT_EQ(record->Header.Steps[1].Parameters.InsertString, TParameters().InsertString);
    EXPECT_EQ(record->Entries[0].Folder, "sub\tdir/deeper");
    EXPECT_EQ(record->Entries[0].Order, 7U);
    EXPECT_EQ(record->Entries[1].Order, NoOrder);
    EXPECT_TRUE(record->Entries[1].Folder.empty());
    // The proof taken before the change is the one the record keeps for the row.
    ASSERT_TRUE(record->Entries[0].HasProof);
    // False can only come from the proof line after the start, as the field on the row itself was
    // written with Regular true.
    EXPECT_FALSE(record->Entries[0].Proof.Regular);
    EXPECT_EQ(record->Entries[0].Proof.Digest, SampleProof().Digest);
    EXPECT_FALSE(record->Entries[1].HasProof);
    // Reached follows the proof lines, not the outcomes: row 1 has one with a null proof and
    // counts, while row 2 was refused without one and does not.
    EXPECT_TRUE(record->Marks[0].Reached && record->Marks[1].Reached);
    EXPECT_FALSE(record->Marks[2].Reached);
}

TEST(RecordReader, ReadsTheFirstVersionAsBefore)
{
    // The outcome of row 0 carries the inode, size and time of the copy made. The line "?1" is a
    // proof in the second version's form, placed before "+1" to show where reading stops.
    const std::string text = "Quavine journal 1\n"
                             "time\t1700000000\t2023-11-14T22:13:20Z\n"
                             "folder\t/home/user\n"
                             "device\t2049\n"
                             "inode\t131073\n"
                             "page\t5\tCopy\n"
                             "entries\t2\n"
                             "C\t13\td\td 001\ttaken\n"
                             "R\t14\te\tf\n"
                             "start\n"
                             "+0\t99\t5\t42\n"
                             "?1\t5,6,7\n"
                             "+1\n";
    std::string problem;
    const std::optional<TJournalRecord> record = ParseRecord(text, true, problem);
    ASSERT_TRUE(record.has_value()) << problem;
    EXPECT_EQ(record->Version, 1);
    // The first version knew no proofs: a line of them ends its outcomes, as any line it did
    // not know did.
    EXPECT_FALSE(record->Header.Proves);
    EXPECT_TRUE(record->Entries[0].Taken);
    EXPECT_EQ(record->Marks[0].Made.Inode, 99U);
    // The "+1" stands after the line that ended the outcomes, so it must not count.
    EXPECT_EQ(record->Marks[1].State, TEntryState::esUnmarked);
    EXPECT_FALSE(record->Entries[1].HasProof);
    // No end line was read, so the run counts as open.
    EXPECT_EQ(record->State, TRecordState::rsOpen);
}

TEST(RecordReader, RefusesARowWithAFieldItDoesNotKnow)
{
    const std::string sample = SampleRecord();
    // The leading newline ties the match to the start of a line. It is also why the search for the
    // row's end starts at at + 1: from at it would find that same newline again.
    const std::size_t at = sample.find("\nR\t12\t");
    ASSERT_NE(at, std::string::npos);
    const std::size_t end = sample.find('\n', at + 1);
    struct TBadRow
    {
        const char* Why;
        const char* Fields;
    };
    // Each string is appended to a rename row that has no fields of its own, so "twice" is a true
    // duplicate within the insert. A "taken" is valid on a copy, as the sample shows, and refused
    // here only because the row is a rename.
    for (const TBadRow bad : {TBadRow{"unknown", "\tcolour=red"},
                              {"twice", "\torder=1\torder=2"},
                              {"taken on a rename", "\ttaken"},
                              {"no value", "\torder="},
                              {"empty folder", "\tfolder="},
                              {"proof short", "\tproof=1,2"},
                              {"proof not hex", "\tproof=1,2,zz"},
                              {"proof mark", "\tproof=1,2,3,y"}}) {
        SCOPED_TRACE(bad.Why);
        std::string text = sample;
        text.insert(end, bad.Fields);
        std::string problem;
        EXPECT_FALSE(ParseRecord(text, true, problem).has_value());
        EXPECT_FALSE(problem.empty());
    }
    // A field of the second version in a record of the first.
    std::string older = sample;
    // Only the first line's text is replaced, its newline kept, so the rows still carry the
    // folder, order and proof fields.
    older.replace(0, older.find('\n'), "Quavine journal 1");
    std::string problem;
    EXPECT_FALSE(ParseRecord(older, true, problem).has_value());
}

TEST(RecordReader, OlderRecordsOfReplaceReadAsTheyMeant)
{
    TJournalHeader header;
    header.Folder = "/srv";
    header.Operation = opReplace;
    header.Parameters.ReplaceFind = "(.*)";
    header.Parameters.ReplaceWith = "\\U$1 \\\\";
    header.Parameters.ReplaceRegularExpression = true;
    header.Parameters.ReplaceExtension = npExtension;
    const std::string today = RecordHead(header, 0) + std::string(StartLine);
    std::string problem;
    std::optional<TJournalRecord> record = ParseRecord(today, true, problem);
    ASSERT_TRUE(record.has_value()) << problem;
    EXPECT_EQ(record->Header.Parameters.ReplaceWith, "\\U$1 \\\\");
    EXPECT_EQ(record->Header.Parameters.ReplaceExtension, npExtension);

    // Before the syntax's line, a backslash stood for itself, and "Extension" was a flag.
    std::string old = today;
    const std::size_t at = old.find(std::string(ReplaceSyntaxKey) + "\t");
    ASSERT_NE(at, std::string::npos);
    // Removes the whole line with its newline: with the key at 100 and the newline at 120, the
    // length is 120 + 1 - 100 = 21. A newline left behind would put an empty line into the head.
    old.erase(at, old.find('\n', at) + 1 - at);
    const std::size_t flag = old.find("parameter\tReplaceExtension\t2\n");
    ASSERT_NE(flag, std::string::npos);
    // The record now holds what the older form wrote for the flag when set; the 1 must be read
    // back as npNameAndExtension.
    old.replace(flag, std::strlen("parameter\tReplaceExtension\t2\n"),
                "parameter\tReplaceExtension\t1\n");
    record = ParseRecord(old, true, problem);
    ASSERT_TRUE(record.has_value()) << problem;
    // Each of the three backslashes is doubled, so 7 characters become 10 and the replacement
    // still yields plain backslashes under today's syntax.
    EXPECT_EQ(record->Header.Parameters.ReplaceWith, "\\\\U$1 \\\\\\\\");
    EXPECT_EQ(record->Header.Parameters.ReplaceExtension, npNameAndExtension);
}

TEST(RecordReader, RefusesCountsTheTextCannotHold)
{
    const std::string sample = SampleRecord();
    const std::size_t at = sample.find("entries\t5\n");
    ASSERT_NE(at, std::string::npos);
    // In turn: the largest 64-bit value; 2^62, which wraps to 0 when multiplied by an entry size
    // of 4; a count that fits but would reserve huge memory; one more than the rows present; and a
    // number too large for 64 bits.
    for (const char* count : {"18446744073709551615", "4611686018427387904", "1000000000", "6",
                              "99999999999999999999"}) {
        SCOPED_TRACE(count);
        std::string text = sample;
        // The 10 is the length of "entries\t5\n": seven letters, a tab, a digit and a newline.
        text.replace(at, 10, std::string("entries\t") + count + "\n");
        // The count must be refused even when no rows are stored, as later code relies on it in
        // both modes.
        for (const bool withEntries : {false, true}) {
            std::string problem;
            std::optional<TJournalRecord> record;
            EXPECT_NO_THROW(record = ParseRecord(text, withEntries, problem));
            EXPECT_FALSE(record.has_value());
            EXPECT_FALSE(problem.empty());
        }
    }
    // A closed record's end line that would count beyond its entries, or wrap around.
    for (const char* end : {"end\t18446744073709551615\t2\tcomplete", "end\t4\t2\tcomplete",
                            "end\t2\t18446744073709551615\tstopped"}) {
        TJournalRecord record;
        // With 5 entries, 4 + 2 = 6 is plainly too many. In the other two lines the sum wraps
        // around 2^64 to 1, which a check of the sum alone would accept.
        record.EntryCount = 5;
        EXPECT_FALSE(ParseEndLine(end, record)) << end;
    }
}

/// The sample record damaged at random: bytes changed, lines cut, dropped or doubled, numbers
/// made huge. No damage may crash the reader, throw, or give a record that does not hold
/// together. Bounded by a count alone, so that every build, a slow one with sanitizers too, tries
/// the same damages.
TEST(RecordReader, SurvivesAnyDamage)
{
    const std::string sample = SampleRecord();
    // The seed is fixed and the standard defines this generator's output, so a failing round comes
    // up again on the next run. The remainder in pick is used because library distributions may
    // differ between platforms.
    std::mt19937_64 random(20261216);
    const auto pick = [&random](std::size_t n) {
        return static_cast<std::size_t>(random() % static_cast<std::uint64_t>(n));
    };
    // Pieces of the format itself, which reach deeper into the reader than random bytes would:
    // separators, outcome signs, a broken escape, section lines and the largest 64-bit number.
    const char* const pieces[] = {"\t",       "\n",  "-",     "+",       "18446744073709551615",
                                  "0",        "\\x", "end\t", "start\n", "interrupted\n",
                                  "entries\t"};
    for (int round = 0; round < 200'000; ++round) {
        std::string text = sample;
        const std::size_t damages = 1 + pick(4);
        // An earlier damage can empty the text, and pick(0) would divide by zero.
        for (std::size_t d = 0; d < damages && !text.empty(); ++d) {
            const std::size_t at = pick(text.size());
            switch (pick(5)) {
            case 0:
                text[at] = static_cast<char>(random());
                break;
            case 1:
                // A cut at 0 leaves an empty text, which the reader must handle too.
                text.resize(at);
                break;
            case 2:
                text.insert(at, pieces[pick(std::size(pieces))]);
                break;
            case 3: {
                const std::size_t end = text.find('\n', at);
                // Removes from at through the newline, so a hit inside a line joins its start to
                // the next line. With at 10 and the newline at 15, that is 6 bytes; with no
                // newline left, the rest of the text goes.
                text.erase(at, end == std::string::npos ? end : end - at + 1);
                break;
            }
            default: {
                // Repeats the line from at on right after itself; only a hit at the start of a
                // line doubles it whole.
                const std::size_t end = text.find('\n', at);
                if (end != std::string::npos)
                    text.insert(end + 1, text.substr(at, end - at + 1));
                break;
            }
            }
        }
        for (const bool withEntries : {false, true}) {
            std::string problem;
            std::optional<TJournalRecord> record;
            ASSERT_NO_THROW(record = ParseRecord(text, withEntries, problem)) << text;
            if (record)
                ExpectWhole(*record, withEntries);
            else
                ASSERT_FALSE(problem.empty()) << text;
            // Only the absence of an exception is asked of the head: damaged text may rightly be
            // accepted or refused.
            TJournalRecord head;
            ASSERT_NO_THROW(ParseRecordHead(text, head, problem));
        }
        // The ASSERTs in ExpectWhole return from that helper only; this ends the rounds at the
        // first record that does not hold together.
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

} // namespace
