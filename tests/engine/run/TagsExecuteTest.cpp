// The Tags page through Execute, on real folders: the counter runs over the selected files in
// the list's order, a file that lacks a field is refused alone, a template that cannot be read
// touches nothing.

#include "engine/fs/PosixFileSystem.h"
#include "engine/names/Template.h"
#include "engine/run/Executor.h"
#include "tests/engine/fixtures/FsFixtures.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace quavine {
namespace {

using quavine::test_support::TTempFolder;
using TContents = std::map<std::string, std::string>;

// After maps each name to its content. Every file starts out holding its own name, so the content
// tells which file a new name came from.
struct TTagsRun
{
    TContents After;
    TExecuteResult Result;
};

TTagsRun RunTags(const std::vector<std::string>& names, const std::vector<std::uint8_t>& selected,
                 const std::string& nameTemplate, const std::vector<TTagRead>& tags)
{
    TTempFolder dir;
    for (const std::string& name : names)
        dir.Write(name, name);
    // Tags are matched to names by position; a run whose template uses no tag field can leave them
    // empty.
    TExecuteInput input{dir.Path(), names, selected, opTags, TParameters()};
    input.Parameters.TagsTemplate = nameTemplate;
    input.Tags = tags;
    TPosixFileSystem fs;
    TTagsRun run;
    run.Result = Execute(input, fs, [] {});
    run.After = dir.Contents();
    return run;
}

// Only the day differs between the files, so {taken:%d} alone tells them apart.
TTagRead Taken(std::int32_t day)
{
    TTagRead read;
    read.Done = true;
    read.Tags.Taken = TWallTime{2024, 6, day, 12, 0, 0};
    return read;
}

TEST(TagsExecute, TheCounterRunsOverTheSelectedFilesInTheListsOrder)
{
    // The unselected a.jpg takes no number: c.jpg gets 01 and b.JPG gets 02, not 03.
    const TTagsRun run = RunTags({"c.jpg", "a.jpg", "b.JPG"}, {1, 0, 1}, "{n:2}-{name}", {});
    EXPECT_EQ(run.After,
              (TContents{{"01-c.jpg", "c.jpg"}, {"a.jpg", "a.jpg"}, {"02-b.JPG", "b.JPG"}}));
    EXPECT_EQ(run.Result.Beeps, 0);
}

TEST(TagsExecute, AFileThatLacksAFieldIsRefusedAlone)
{
    // A finished read that found no date, which is not the same as a file that has not been read.
    TTagRead none;
    none.Done = true;
    const TTagsRun run = RunTags({"a.jpg", "b.jpg", "c.jpg"}, {1, 1, 1}, "{taken:%d} {name}",
                                 {Taken(2), none, Taken(1)});
    EXPECT_EQ(run.After,
              (TContents{{"02 a.jpg", "a.jpg"}, {"b.jpg", "b.jpg"}, {"01 c.jpg", "c.jpg"}}));
    // Refused files keep their place among the outcomes, so position 1 is b.jpg.
    ASSERT_EQ(run.Result.Files.size(), 3u);
    EXPECT_EQ(run.Result.Files[1].Error, TagRefusalCode(TTagField::tfTaken));
    EXPECT_EQ(run.Result.Beeps, 1);
}

TEST(TagsExecute, ATemplateThatCannotBeReadTouchesNothing)
{
    // Both files have a date, so the refusal can come only from the unknown field {nam}. It beeps
    // once for the run, not once per file.
    const TTagsRun run = RunTags({"a.jpg", "b.jpg"}, {1, 1}, "{taken} {nam}", {Taken(1), Taken(2)});
    EXPECT_EQ(run.After, (TContents{{"a.jpg", "a.jpg"}, {"b.jpg", "b.jpg"}}));
    EXPECT_TRUE(run.Result.Files.empty());
    EXPECT_EQ(run.Result.Beeps, 1);
}

} // namespace
} // namespace quavine
