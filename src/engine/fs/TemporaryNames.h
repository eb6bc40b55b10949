#pragma once

#include <string>
#include <string_view>

namespace quavine {

/// What a temporary name of the file-system layer holds while it exists.
enum class TTemporaryKind
{
    tkCopy,   ///< a copy being written: its data is ours, and a leftover may be removed
    tkRename, ///< a user's file on its way to a new spelling: never removed
    tkProbe,  ///< a file made and removed at once to learn what the file system allows
};

/// A hidden name of the program's own, random enough that two runs, even on two machines
/// sharing the folder, do not pick the same one.
std::string NewTemporaryName(TTemporaryKind kind);

/// True for exactly the names NewTemporaryName gives for `kind`.
bool IsTemporaryName(std::string_view name, TTemporaryKind kind);

/// True for a copy's temporary name that this user's copies made: it carries a check made with
/// the user's own key.
bool IsOwnCopyName(std::string_view name);

/// Removes from the folder the copies that a killed run left under a temporary name: regular
/// files with one name, under a temporary name this user's copies made, that no running copy
/// holds locked. The owner the mount shows is not asked. Nothing else is touched. Returns how
/// many were removed.
int RemoveLeftoverCopies(int dir);

/// True for a name that holds a probe's temporary name, as each name the prober tries does
/// ("COM1" before it, a character or more after it).
bool HoldsProbeName(std::string_view name);

/// Removes from the folder the probes a kill left while the folder's rules were learnt: empty
/// regular files with one name that hold a probe's name. Returns how many were removed.
int RemoveLeftoverProbes(int dir);

} // namespace quavine
