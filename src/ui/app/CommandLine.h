#pragma once

#include "engine/fs/StartPaths.h"
#include "ui/base/StartProblems.h"

#include <QString>
#include <span>
#include <string>
#include <vector>

class QWidget;

namespace quavine {

enum class TCommandAction
{
    caOpen,
    caHelp,
    caVersion,
    caError,
};

/// The program's command line: `quavine [FOLDER | FILE...]`, --help and --version. The paths are
/// kept as the bytes given: names need not be UTF-8, and Qt's own conversions would drop the
/// bytes that are not.
class TCommandLine final
{
public:
    /// Reads `arguments` as main receives them, the program first.
    explicit TCommandLine(std::span<const char* const> arguments);

    TCommandAction Action() const { return m_action; }
    /// The help, the version line or the error, each ending in a line break.
    const QString& Text() const { return m_text; }
    const std::vector<std::string>& Paths() const { return m_paths; }

private:
    TCommandAction m_action = TCommandAction::caOpen;
    QString m_text;
    std::vector<std::string> m_paths;
};

/// The arguments as the application object leaves them: without the window system's own options
/// and their values; everything from "--" on is kept.
std::vector<const char*> WithoutToolkitOptions(std::span<const char* const> arguments);

} // namespace quavine
