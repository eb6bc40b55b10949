/*
 * Turns the arguments of main into a request to open paths, or into a text to print for help, the
 * version or an error. The constructor passes the arguments through the parser as Latin-1, so that
 * path bytes survive, and decodes only the error text for display. The second function works on
 * the raw arguments and returns a list that can be parsed again, for use before an application
 * object exists. Nothing here prints or ends the program; the caller acts on the result.
 */
#include "ui/app/CommandLine.h"

#include "engine/names/NameText.h"
#include "ui/base/ErrorBox.h"
#include "ui/base/VisibleText.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>

namespace quavine {
namespace {

// Latin-1 maps every byte to one character and back: the parser sees the options as usual and
// the paths come back byte for byte.
QString Lossless(std::string_view bytes)
{
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string Bytes(const QString& lossless)
{
    // Only for text that came from Lossless: a character above U+00FF has no Latin-1 byte and
    // would be lost.
    return lossless.toLatin1().toStdString();
}

// A text read losslessly, decoded as the user's terminal shows it.
QString Readable(const QString& lossless)
{
    // The UTF-8 bytes C3 A9, for instance, arrive as two characters and leave as one.
    return QFile::decodeName(lossless.toLatin1());
}

const QString UsageLine = QStringLiteral("Usage: quavine [options] [FOLDER | FILE...]");

} // namespace

// The list must hold at least the program's name, which the parser skips.
TCommandLine::TCommandLine(std::span<const char* const> arguments)
{
    QStringList lossless;
    for (const char* argument : arguments)
        lossless.append(Lossless(argument));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Renames or copies many files of one folder in a single action."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Prints this help and ends."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Prints the version and ends."));
    parser.addOption(help);
    parser.addOption(version);
    parser.addPositionalArgument(QStringLiteral("FOLDER"),
                                 QStringLiteral("The folder to show instead of the last one."),
                                 QStringLiteral("[FOLDER | FILE...]"));
    parser.addPositionalArgument(
        QStringLiteral("FILE"),
        QStringLiteral("Files to select, shown in the folder of the first; files of other folders "
                       "are left out."));

    // parse() only reports a failure, where process() would print and exit by itself. The error is
    // tested first, so an unknown option beside --help gives the error.
    if (!parser.parse(lossless)) {
        m_action = TCommandAction::caError;
        m_text = QStringLiteral("quavine: %1\nTry 'quavine --help' for more information.\n")
                     .arg(Readable(parser.errorText()));
    } else if (parser.isSet(help)) {
        m_action = TCommandAction::caHelp;
        // The parser names the program by its path, or by a placeholder before the application
        // object exists; the name a user types is the command's.
        const QString text = parser.helpText();
        // The cut starts at the first line break and keeps it, so UsageLine replaces just the
        // parser's first line.
        m_text = UsageLine + text.mid(text.indexOf(u'\n'));
    } else if (parser.isSet(version)) {
        m_action = TCommandAction::caVersion;
        m_text = QCoreApplication::applicationName() + u' ' +
                 QCoreApplication::applicationVersion() + u'\n';
    } else {
        // Without paths the list stays empty and the action keeps its default, caOpen.
        for (const QString& path : parser.positionalArguments())
            m_paths.push_back(Bytes(path));
    }
}

// The result points to the caller's strings, which must outlive it.
std::vector<const char*> WithoutToolkitOptions(std::span<const char* const> arguments)
{
    // The options the application object takes away, with one dash or two: those with a value
    // take the next argument with them.
    static constexpr std::string_view WithValue[] = {"platform",      "platformpluginpath",
                                                     "platformtheme", "plugin",
                                                     "qmljsdebugger", "qwindowgeometry",
                                                     "qwindowicon",   "qwindowtitle",
                                                     "session",       "display",
                                                     "geometry",      "style",
                                                     "stylesheet",    "title",
                                                     "name",          "visual",
                                                     "ncols",         "fontengine",
                                                     "dialogs"};
    static constexpr std::string_view Alone[] = {"reverse", "widgetcount", "nograb",
                                                 "dograb",  "sync",        "cmap"};
    std::vector<const char*> kept;
    bool ended = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        // The size test comes before the look at the first character, so an empty argument is kept
        // unread; a lone "-" is kept too.
        if (i == 0 || ended || argument.size() < 2 || argument[0] != '-') {
            kept.push_back(arguments[i]);
            continue;
        }
        if (argument == "--") {
            ended = true;
            kept.push_back(arguments[i]);
            continue;
        }
        const std::string_view name = argument.substr(argument[1] == '-' ? 2 : 1);
        const auto is = [name](std::string_view option) { return option == name; };
        // With "quavine -style fusion /tmp", i steps from 1 to 2 here and to 3 in the loop,
        // leaving "quavine /tmp". A missing value just ends the loop.
        if (std::any_of(std::begin(WithValue), std::end(WithValue), is))
            ++i; // its value goes with it
        else if (!std::any_of(std::begin(Alone), std::end(Alone), is))
            kept.push_back(arguments[i]);
    }
    return kept;
}

} // namespace quavine
