// Reading a big folder: the compact names the list sorts, and a reading that counts and stops.

#include "engine/fs/FolderEntries.h"
#include "engine/fs/NameStore.h"
#include "engine/fs/PosixFileSystem.h"
#include "tests/engine/fixtures/FsFixtures.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace quavine;
using test_support::TTempFolder;

namespace {

int OpenFolder(const std::string& path)
{
    return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

} // namespace

TEST(NameStore, GivesBackEveryNameAsAddedAcrossChunks)
{
    // Long names fill a chunk every four thousand or so: these span several, with names of every
    // length up to the longest a folder allows, bytes that are not UTF-8 and an empty one.
    std::vector<std::string> names;
    for (int i = 0; i < 20'000; ++i)
        names.push_back(
            std::string(static_cast<std::size_t>(i % 250), static_cast<char>('a' + i % 26)) +
            std::to_string(i));
    names.push_back("");
    names.push_back("caf\xE9 \xFF\xFE");
    TNameStore store;
    for (const std::string& name : names)
        ASSERT_TRUE(store.Add(name));
    ASSERT_EQ(store.Size(), names.size());
    for (const std::size_t i : {std::size_t{0}, std::size_t{4095}, std::size_t{19'999},
                                names.size() - 2, names.size() - 1})
        EXPECT_EQ(store[i], names[i]) << i;

    // Moved, it is the same store; the one moved from is empty and still usable.
    TNameStore moved = std::move(store);
    EXPECT_EQ(store.Size(), 0U);
    ASSERT_TRUE(store.Add("again"));
    EXPECT_EQ(store[0], "again");
    EXPECT_EQ(moved.TakeStrings(), names);
    EXPECT_EQ(moved.Size(), 0U);
    EXPECT_TRUE(moved.TakeStrings().empty());
}

TEST(FolderReading, CompactReadingListsWhatThePlainOneListsAndCounts)
{
    TTempFolder folder;
    for (int i = 0; i < 3000; ++i)
        folder.Write("f" + std::to_string(i), "");
    ASSERT_EQ(::mkdir((folder / "sub").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("sub", (folder / "link to sub").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", (folder / "dangling").c_str()), 0);

    const TExpected<TListing> read = ReadEntries(OpenFolder(folder.Path()), TEntryKind::ekFile);
    TListingProgress progress;
    TExpected<TCompactListing> readCompact =
        ReadEntriesCompact(OpenFolder(folder.Path()), TEntryKind::ekFile, &progress);
    ASSERT_EQ(read.Error(), 0);
    ASSERT_EQ(readCompact.Error(), 0);
    const TListing& plain = *read;
    TCompactListing& compact = *readCompact;
    EXPECT_EQ(progress.Counted.load(), 3001U);
    EXPECT_EQ(compact.Inodes, plain.Inodes);
    std::vector<std::string> names = compact.Names.TakeStrings();
    EXPECT_EQ(names, plain.Names);
    std::sort(names.begin(), names.end());
    EXPECT_TRUE(std::binary_search(names.begin(), names.end(), "dangling"));
    EXPECT_FALSE(std::binary_search(names.begin(), names.end(), "sub"));
    EXPECT_FALSE(std::binary_search(names.begin(), names.end(), "link to sub"));

    // Through the layer, as the file list reads.
    TPosixFileSystem fileSystem;
    TListingProgress layerProgress;
    const TExpected<TCompactListing> layer =
        fileSystem.ListFolderCompact(folder.Path(), layerProgress);
    ASSERT_EQ(layer.Error(), 0);
    EXPECT_EQ(layer->Names.Size(), 3001U);
    EXPECT_EQ(layerProgress.Counted.load(), 3001U);
}

TEST(FolderReading, AReadingAskedToStopEndsWithEcanceled)
{
    TTempFolder folder;
    folder.Write("a", "");
    std::stop_source stopper;
    stopper.request_stop();
    TListingProgress progress;
    progress.Stop = stopper.get_token();
    const TExpected<TCompactListing> stopped =
        ReadEntriesCompact(OpenFolder(folder.Path()), TEntryKind::ekFile, &progress);
    EXPECT_EQ(stopped.Error(), ECANCELED);

    TPosixFileSystem fileSystem;
    EXPECT_EQ(fileSystem.ListFolderCompact(folder.Path(), progress).Error(), ECANCELED);
    TListingProgress fresh;
    const TExpected<TCompactListing> missing = fileSystem.ListFolderCompact(folder / "gone", fresh);
    EXPECT_FALSE(missing);
    EXPECT_EQ(missing.Error(), ENOENT);
}
