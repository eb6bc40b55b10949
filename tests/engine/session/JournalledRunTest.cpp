// A folder that changed between its listing and Execute: the run's record names the files as
// the run finds them, so that its undo puts back what the run did.

#include "tests/engine/fixtures/JournalFixtures.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace quavine {
namespace {

using test_support::TContents;
using test_support::TJournalScene;

/// The folder listed as the window lists it (`compact`, names kept in one block while they are
/// read), or whole.
TListing ListThrough(TPosixFileSystem& shown, const std::string& folder, bool compact)
{
    if (!compact) {
        TExpected<TListing> listing = shown.ListFolder(folder);
        EXPECT_TRUE(listing) << listing.Error();
        return listing ? std::move(*listing) : TListing();
    }
    TListingProgress progress;
    TExpected<TCompactListing> read = shown.ListFolderCompact(folder, progress);
    EXPECT_TRUE(read) << read.Error();
    TListing listing;
    if (!read)
        return listing;
    for (std::size_t i = 0; i < read->Names.Size(); ++i)
        listing.Names.emplace_back(read->Names[i]);
    listing.Inodes = std::move(read->Inodes);
    return listing;
}

/// Insert "x" before every name of `listing`, through the layer that shares `shown`'s folder.
TExpected<TJournalledRun> InsertX(TJournalScene& scene, const TPosixFileSystem& shown,
                                  const TListing& listing)
{
    scene.FileSystem.ShareFolder(shown);
    const std::vector<std::uint8_t> selected(listing.Names.size(), 1);
    TExecuteInput input;
    input.Folder = scene.Folder.Path();
    input.Names = listing.Names;
    input.Selected = selected;
    input.Operation = opInsert;
    input.Parameters.InsertString = "x";
    input.Parameters.InsertFrom = 1;
    return RunJournalled(scene.Journal, input, listing.Inodes, scene.FileSystem, {});
}

TEST(JournalledRun, AFolderChangedSinceItsListingIsReadAgainBeforeTheRecord)
{
    for (const bool compact : {false, true}) {
        SCOPED_TRACE(compact ? "listed as the window lists" : "listed whole");
        TJournalScene scene;
        scene.Folder.Write("a.txt", "A");
        scene.Folder.Write("b.txt", "B");
        TPosixFileSystem shown;
        const TListing listing = ListThrough(shown, scene.Folder.Path(), compact);
        ASSERT_EQ(listing.Names.size(), 2U);

        // Another program puts a new file in a.txt's place.
        scene.Folder.Write("a.new", "A2");
        ASSERT_EQ(std::rename((scene.Folder / "a.new").c_str(), (scene.Folder / "a.txt").c_str()),
                  0);

        const TExpected<TJournalledRun> run = InsertX(scene, shown, listing);
        EXPECT_TRUE(run->ReadAgain);
        EXPECT_EQ(run->Summary.Done, 2U);
        EXPECT_EQ(scene.Folder.Contents(), (TContents{{"xa.txt", "A2"}, {"xb.txt", "B"}}));

        const TJournalScene::TUndone undone = scene.UndoLatest();
        EXPECT_TRUE(undone.Kept.empty()) << "the record named a file the run never renamed";
        EXPECT_EQ(scene.Folder.Contents(), (TContents{{"a.txt", "A2"}, {"b.txt", "B"}}));
    }
}

TEST(JournalledRun, AFolderUnchangedSinceItsListingIsNotReadAgain)
{
    TJournalScene scene;
    scene.Folder.Write("a.txt", "A");
    TPosixFileSystem shown;
    const TListing listing = shown.ListFolder(scene.Folder.Path()).Value();
    const TExpected<TJournalledRun> run = InsertX(scene, shown, listing);
    EXPECT_FALSE(run->ReadAgain);
    EXPECT_EQ(scene.Folder.Contents(), (TContents{{"xa.txt", "A"}}));
}

} // namespace
} // namespace quavine
