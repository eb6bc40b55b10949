#pragma once

#include "engine/fs/FileSystem.h"
#include "engine/fs/FolderRules.h"
#include "engine/fs/PosixCalls.h"
#include "engine/fs/RulesProber.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <utility>

namespace quavine {

/// Told as a copy's data goes, with the bytes copied so far and the source's size; false abandons
/// the copy, which then leaves nothing behind and answers ECANCELED.
using TCopyProgress = std::function<bool(std::uint64_t copied, std::uint64_t size)>;

/// A name that may stand for a file of the folder: not empty, not "." or "..", no "/" or NUL.
bool IsPlainName(std::string_view name);

/// The file-system layer on Linux: every name is resolved in the folder given, never in the
/// process's current folder. The folder is held open from its first use, and opened anew when
/// another folder is named or the folder is listed again: the names of a listing are renamed
/// and copied in the very folder they were read from.
class TPosixFileSystem final : public TFileSystem
{
public:
    TPosixFileSystem() : m_Calls(TPosixCalls::System()), m_Prober(SystemRulesProber()) {}
    explicit TPosixFileSystem(const TPosixCalls& calls,
                              std::shared_ptr<TRulesProber> prober = SystemRulesProber())
        : m_Calls(calls), m_Prober(std::move(prober))
    {}
    TPosixFileSystem(const TPosixFileSystem&) = delete;
    TPosixFileSystem& operator=(const TPosixFileSystem&) = delete;
    ~TPosixFileSystem() override;

    TExpected<TListing> ListFolder(const std::string& folder) override;
    TExpected<TCompactListing> ListFolderCompact(const std::string& folder,
                                                 TListingProgress& progress) override;
    TChangeResult Rename(const std::string& folder, const std::string& oldName,
                         const std::string& newName) override;
    TChangeResult Copy(const std::string& folder, const std::string& oldName,
                       const std::string& newName) override;
    /// Opens the listed file itself, never a link or a file put in its place; a listed link to a
    /// regular file is followed, as the listing's type of it says.
    TChangeResult CopyAsListed(const std::string& folder, const std::string& oldName,
                               std::uint64_t listedInode, const std::string& newName) override;
    int Status(const std::string& folder, const std::string& name, TFileStatus& status) override;
    int SameContent(const std::string& folder, const std::string& name, const std::string& other,
                    bool& same) override;
    int Prove(const std::string& folder, const std::string& name, TFileProof& proof) override;
    /// Read through the held handle, so that a run reads the very folder it renames in.
    std::optional<TListing> FreshListing(const std::string& folder) override;

    /// Holds a duplicate of `other`'s folder handle, so that this layer (another thread's) works
    /// in the very folder that `other` last listed.
    void ShareFolder(const TPosixFileSystem& other);

    /// The rules of `folder`'s file system, learnt at its opening; a name they refuse is refused
    /// with their reason before the system is asked.
    const TFolderRules& Rules(const std::string& folder);

    /// With a progress hook, data goes in chunks and the hook is asked between them.
    void SetCopyProgress(TCopyProgress progress) { m_CopyProgress = std::move(progress); }

private:
    /// The handle of the folder, opened on first use or when `reopen`; -1 with errno on failure.
    int Folder(const std::string& folder, bool reopen = false);
    /// A handle of its own on `folder` to read its entries through, or -1 with errno.
    int OpenForListing(const std::string& folder);
    void CloseFolder();
    /// The folder's handle for a rename or copy of `oldName` to `newName`: 0, or EINVAL for a name
    /// that is not plain and the errno of a folder that cannot be opened.
    int FolderForChange(const std::string& folder, const std::string& oldName,
                        const std::string& newName, int& dirFd);

    int RenameFile(const std::string& folder, const std::string& oldName,
                   const std::string& newName);
    int CopyFile(const std::string& folder, const std::string& oldName, std::uint64_t listedInode,
                 const std::string& newName);
    int RenameNoReplace(int dir, const char* oldName, const char* newName);
    int RenameByLink(int dir, const char* oldName, const char* newName);
    int RenameAfterLookUp(int dir, const char* oldName, const char* newName);
    /// The answer for `newName` refused with `error` where the rules allowed it: the reason of the
    /// rule that the probes find behind the refusal, which the mount then keeps.
    int Refusal(int dir, const char* newName, int error);
    int RefusedByRules(const TNameVerdict& verdict);
    /// The answer for a rename that failed with `error`, from where the file is now.
    int WhereItWent(int dir, const char* oldName, const char* newName, int error,
                    const struct stat& before, const char* temporary = nullptr);
    const TFolderRules& RulesOf(int dir);
    bool CanRemove(int dir, const char* name);
    bool MayBeOneFile(int dir, const char* oldName, const char* newName);
    int RenameThroughTemporary(int dir, const char* oldName, const char* newName);
    int CheckNewName(int dir, const std::string& newName);
    int CopyData(int from, int to, off_t size);
    int CopyByReadWrite(int from, int to, off_t copied, off_t size);
    bool GoOn(off_t copied, off_t size) const;
    int CopyMetadata(int target, const struct stat& status);
    int CopyToUnnamed(int dir, int source, const struct stat& status, const char* newName);
    int CopyToExclusive(int dir, int source, const struct stat& status, const char* newName);
    void KeepTimesAfterRename(int dir, const char* newName, const struct stat& status);

    TPosixCalls m_Calls;
    TCopyProgress m_CopyProgress;
    std::string m_FolderPath;
    int m_FolderFd = -1;
    /// Leftovers of killed copies are looked for once for each opening of the folder.
    bool m_LeftoversRemoved = false;
    std::shared_ptr<TRulesProber> m_Prober;
    /// The folder's rules, as its mount's were when the folder was opened.
    TFolderRules m_Rules;
    bool m_RulesKnown = false;
    /// The rule behind the refusal of the rename or copy in hand, where one refused it.
    TNameVerdict m_Verdict;
    /// Whether the folder's inode numbers tell its files apart, looked at once for each opening.
    std::optional<bool> m_InodesIdentify;
    bool InodesIdentify(int dir);
    /// Whether a file of `dir` born at `bornNs` (-1: not known) was made after the folder was
    /// last listed for the window.
    bool MadeSinceShown(int dir, std::int64_t bornNs);
    bool LinkMadeSinceShown(int dir, const std::string& name);
    /// Whether the folder's file system keeps times to the nanosecond; looked at once.
    std::optional<bool> m_FineTimes;
    bool KeepsFineTimes(int dir);
    /// The folder as its last listing found it, to tell whether it changed since.
    struct TStamp
    {
        std::uint64_t Inode = 0;
        std::int64_t ModifiedNs = -1;
        std::int64_t ChangedNs = -1;
        bool operator==(const TStamp&) const = default;
    };
    static bool StampOf(int fd, TStamp& stamp);
    std::optional<TStamp> m_Listed;
    /// The stamp of the listing whose names the window shows: a later reading of the folder to
    /// tell whether it changed does not move it.
    std::optional<TStamp> m_Shown;
};

} // namespace quavine
