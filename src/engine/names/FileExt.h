#pragma once

#include <string>
#include <string_view>

namespace quavine {

/// The characters that end a folder part, and the one that AddBackslash appends.
struct TPathDelimiters
{
    std::string_view Folder;
    char Separator;
};

/// POSIX: only "/" separates folders; ":" and "\" are ordinary characters of a name.
inline constexpr TPathDelimiters PosixDelimiters{"/", '/'};
/// Windows: a drive's ":" and the folder separator "\".
inline constexpr TPathDelimiters WindowsDelimiters{":\\", '\\'};
#ifdef _WIN32
inline constexpr TPathDelimiters PlatformDelimiters = WindowsDelimiters;
#else
inline constexpr TPathDelimiters PlatformDelimiters = PosixDelimiters;
#endif

/// The name without its folder part and without its extension.
std::string ExtractBaseName(std::string_view name,
                            const TPathDelimiters& delimiters = PlatformDelimiters);

/// The extension with its dot, or "" when the last piece of the name has no dot.
std::string ExtractExtension(std::string_view name,
                             const TPathDelimiters& delimiters = PlatformDelimiters);

/// The path made to end in a folder delimiter; "" gives the separator alone.
std::string AddBackslash(std::string_view path,
                         const TPathDelimiters& delimiters = PlatformDelimiters);

/// fileName in the folder of programPath.
std::string ProgramFolderFile(std::string_view fileName, std::string_view programPath,
                              const TPathDelimiters& delimiters = PlatformDelimiters);

/// fileName in the folder of the running program, links resolved.
std::string ProgramFolderFile(std::string_view fileName);

/// The real path of the running program, links resolved; "" when the system does not say.
std::string ProgramPath();

} // namespace quavine
