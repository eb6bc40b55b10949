// Letter case on exfat-fuse, which folds names by the volume's up-case table: the plan must meet
// another spelling of a name exactly where the driver does, neither more nor less.

#include "engine/fs/FolderEntries.h"
#include "engine/fs/PosixFileSystem.h"
#include "engine/run/PlanFileSystem.h"
#include "tests/engine/fixtures/FsFixtures.h"
#include "tests/engine/fixtures/ScratchMount.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quavine {
namespace {

using test_support::TMountKind;
using test_support::TScratchMount;
using test_support::TTempFolder;

class MountedCaseFoldingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!m_Mount.Mounted())
            GTEST_SKIP() << "exfat-fuse cannot be mounted here: " << m_Mount.Reason();
    }

    std::string Path(const std::string& name) const { return m_Mount.Path() + "/" + name; }

    /// Makes `name` by an exclusive create; false where the driver refuses it.
    bool Create(const std::string& name, const std::string& data = {}) const
    {
        const int fd = ::open(Path(name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        const bool written =
            ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
        ::close(fd);
        return written;
    }

    bool Exists(const std::string& name) const
    {
        struct stat status
        {};
        return ::lstat(Path(name).c_str(), &status) == 0;
    }

    TTempFolder m_Scratch;
    TScratchMount m_Mount{TMountKind::mkExfatFuse, m_Scratch.Path()};
};

TEST_F(MountedCaseFoldingTest, ThePreviewRefusesAnotherSpellingOnlyWhereTheRunIsRefused)
{
    struct TPair
    {
        std::string Held;
        std::string Asked;
    };
    const std::vector<TPair> pairs = {
        {"\xC3\x9F.txt", "\xE1\xBA\x9E.txt"}, // sharp s, capital sharp s: two names
        {"\xC3\xA9.txt", "\xC3\x89.TXT"},     // e acute, E acute: one
        {"\xCF\x82.txt", "\xCE\xA3.txt"},     // final sigma, capital sigma: one
        {"\xC5\xBF.txt", "S.txt"},            // long s, S: two
    };
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        ASSERT_TRUE(Create(pairs[i].Held, "held"));
        ASSERT_TRUE(Create("from" + std::to_string(i), "moved"));
    }
    const TFolderIndex index(ReadFolderEntries(m_Mount.Path()));
    TPlanFileSystem plan(index);
    TPosixFileSystem run;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        SCOPED_TRACE(pairs[i].Held + " held, " + pairs[i].Asked + " asked for");
        const std::string from = "from" + std::to_string(i);
        const int planned = plan.Rename(m_Mount.Path(), from, pairs[i].Asked).Error();
        const int done = run.Rename(m_Mount.Path(), from, pairs[i].Asked).Error();
        EXPECT_EQ(planned, done);
        EXPECT_TRUE(done == 0 || done == EEXIST) << "errno " << done;
        EXPECT_TRUE(Exists(pairs[i].Held));
        EXPECT_EQ(m_Scratch.Read("mnt/" + pairs[i].Held), "held");
    }
}

// A look-up that finds another spelling and an exclusive create that is refused for it are
// asked of the driver separately: the plan answers both by one folding, which holds only while
// the driver agrees with itself.
TEST_F(MountedCaseFoldingTest, TheFolderRulesFoldAsTheDriverDoesOnPairsThatPartWays)
{
    const TFolderRules rules = ReadFolderEntries(m_Mount.Path()).Rules;
    ASSERT_TRUE(rules.IgnoresCase);
    EXPECT_EQ(rules.Folding, TCaseFolding::cfUpCaseTable);
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {"\xC3\x9F", "\xE1\xBA\x9E"},             // sharp s, capital sharp s
        {"\xC3\x9F", "SS"},                       // sharp s, SS
        {"k", "\xE2\x84\xAA"},                    // k, Kelvin sign
        {"K", "\xE2\x84\xAA"},                    // K, Kelvin sign
        {"s", "\xC5\xBF"},                        // s, long s
        {"S", "\xC5\xBF"},                        // S, long s
        {"\xC3\xA5", "\xE2\x84\xAB"},             // a with ring, Angstrom sign
        {"\xC3\x85", "\xE2\x84\xAB"},             // A with ring, Angstrom sign
        {"\xCF\x82", "\xCF\x83"},                 // final sigma, sigma
        {"\xCF\x83", "\xCE\xA3"},                 // sigma, capital sigma
        {"\xCF\x82", "\xCE\xA3"},                 // final sigma, capital sigma
        {"\xC7\x86", "\xC7\x84"},                 // dz with caron, DZ with caron
        {"\xC7\x86", "\xC7\x85"},                 // dz with caron, Dz with caron
        {"\xC7\x84", "\xC7\x85"},                 // DZ with caron, Dz with caron
        {"\xC3\xA9", "e\xCC\x81"},                // e acute composed, decomposed
        {"\xC3\xA9", "\xC3\x89"},                 // e acute, E acute
        {"\xC4\xB1", "I"},                        // dotless i, I
        {"I", "\xC4\xB1"},                        // I, dotless i
        {"i", "\xC4\xB0"},                        // i, I with dot
        {"\xC3\xBF", "\xC5\xB8"},                 // y with diaeresis, its capital
        {"\xE1\xBE\xB3", "\xE1\xBE\xBC"},         // alpha with ypogegrammeni, prosgegrammeni
        {"\xF0\x90\x90\xA8", "\xF0\x90\x90\x80"}, // Deseret, beyond one UTF-16 unit
    };
    int sameMet = 0;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        // A name of its own for each pair: the kernel keeps a spelling it found for a while.
        const std::string held = std::to_string(i) + pairs[i].first + ".t";
        const std::string asked = std::to_string(i) + pairs[i].second + ".t";
        SCOPED_TRACE(held + " held, " + asked + " asked for");
        ASSERT_TRUE(Create(held));
        const bool same = FoldCase(held, rules.Folding) == FoldCase(asked, rules.Folding);
        sameMet += same ? 1 : 0;
        EXPECT_EQ(Exists(asked), same) << "a look-up";
        const bool created = Create(asked);
        EXPECT_EQ(!created, same) << "an exclusive create";
        EXPECT_TRUE(Exists(held));
    }
    EXPECT_GT(sameMet, 0);
    EXPECT_LT(sameMet, static_cast<int>(pairs.size()));
}

} // namespace
} // namespace quavine
