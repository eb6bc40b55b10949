#pragma once

#include "engine/fs/FolderRules.h"

#include <memory>
#include <string_view>

namespace quavine {

/// Learns the rules of the file system a folder is on. Tests give a prober of their own to stand
/// for a file system this machine cannot mount.
class TRulesProber
{
public:
    virtual ~TRulesProber() = default;
    /// The rules of the folder open as `dir` (an O_PATH handle will do).
    virtual TFolderRules Learn(int dir) = 0;
    /// Called when the file system of `dir` refused `name` although `rules` allowed it: finds
    /// which part of the name it refuses and adds that to `rules`, and to what the next Learn of
    /// the same mount gives. A refusal it cannot explain teaches nothing.
    virtual void LearnFromRefusal(int dir, std::string_view name, TFolderRules& rules)
    {
        (void)dir;
        (void)name;
        (void)rules;
    }
};

/// Learns from what the system shows and from a few probes that leave nothing behind: the mount
/// table names few FUSE drivers and none of their options, so the folder is asked. A look-up of a
/// hidden name of the program's own in another letter case, one of a name that is not UTF-8, and
/// exclusive creates of hidden names, each removed at once, holding a character that one file
/// system or another refuses. Where the folder cannot be written to, only the file system's type
/// speaks, and what it does not say is allowed. What the probes find is kept for the mount, so
/// each mount is probed once in the process's life, whichever thread opens its folders.
class TPosixRulesProber final : public TRulesProber
{
public:
    TFolderRules Learn(int dir) override;
    void LearnFromRefusal(int dir, std::string_view name, TFolderRules& rules) override;
};

/// The prober of the real layer and of the folder's reading.
std::shared_ptr<TRulesProber> SystemRulesProber();

} // namespace quavine
