#include "engine/fs/StartPaths.h"
#include "ui/app/CommandLine.h"
#include "ui/app/QuitSignals.h"
#include "ui/base/Pictures.h"
#include "ui/window/MainWindow.h"

#include <QApplication>
#include <cstdio>
#include <span>
#include <vector>

namespace {

std::span<const char* const> Arguments(int argc, char* argv[])
{
    return {argv, static_cast<std::size_t>(argc)};
}

// Help and the version go to the standard output, a wrong option to the standard error stream.
int Print(const quavine::TCommandLine& commandLine)
{
    const bool failed = commandLine.Action() == quavine::TCommandAction::caError;
    std::fputs(commandLine.Text().toLocal8Bit().constData(), failed ? stderr : stdout);
    return failed ? 2 : 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication::setOrganizationName(QStringLiteral("Belvarn"));
    QApplication::setApplicationName(QStringLiteral("Quavine"));
    QApplication::setApplicationVersion(QStringLiteral(QUAVINE_VERSION));

    // Read before the window system is reached, so that --help and --version work without a
    // display; a command line that fails here may still hold Qt's own options.
    const quavine::TCommandLine early(Arguments(argc, argv));
    if (early.Action() == quavine::TCommandAction::caHelp ||
        early.Action() == quavine::TCommandAction::caVersion)
        return Print(early);
    // An option that stays unknown once the application object has taken its own ends the
    // program here, also where no display could be reached.
    if (early.Action() == quavine::TCommandAction::caError) {
        const std::vector<const char*> left = quavine::WithoutToolkitOptions(Arguments(argc, argv));
        const quavine::TCommandLine remaining(left);
        if (remaining.Action() == quavine::TCommandAction::caError)
            return Print(remaining);
    }

    // Takes Qt's own options out of argv, after "--" as well: a command line read whole before
    // keeps a path that looks like one of them.
    QApplication app(argc, argv);
    const quavine::TCommandLine commandLine = early.Action() == quavine::TCommandAction::caOpen
                                                  ? early
                                                  : quavine::TCommandLine(Arguments(argc, argv));
    if (commandLine.Action() != quavine::TCommandAction::caOpen)
        return Print(commandLine);

    QApplication::setDesktopFileName(QStringLiteral("org.belvarn.Quavine"));
    QApplication::setWindowIcon(quavine::ProgramIcon());

    const quavine::TStartPaths start = quavine::ResolveStartPaths(commandLine.Paths());
    quavine::TMainForm mainForm(nullptr, start);
    // Only once the window is made: a signal during the start-up error box would otherwise end
    // a loop that is not the program's own, and the run would go on.
    const quavine::TQuitSignals quitSignals;
    mainForm.show();
    quavine::ReportStartProblems(start, mainForm);
    return QApplication::exec();
}
