#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quavine {

/// The standard output of a mode: written through write(2), so that a closed stream or a pipe
/// that ended early only stops the output, never the work or the program.
class TCliOutput
{
public:
    explicit TCliOutput(int fd = 1) : m_fd(fd) {}
    ~TCliOutput() { Flush(); }
    TCliOutput(const TCliOutput&) = delete;
    TCliOutput& operator=(const TCliOutput&) = delete;

    void Line(std::string_view text);
    void Flush();
    bool Failed() const { return m_failed; }

private:
    int m_fd;
    std::string m_buffer;
    bool m_failed = false;
};

/// The text of a JSON string, quotes included; `utf8` must be valid UTF-8.
std::string JsonString(std::string_view utf8);

/// Bytes as lower-case hexadecimal digits.
std::string HexBytes(std::string_view bytes);

/// The terminal's width when `fd` is one, else 0 (no limit).
std::size_t TerminalWidth(int fd);

/// `utf8` cut to at most `width` characters, an ellipsis marking the cut; 0 keeps it whole.
std::string FitText(const std::string& utf8, std::size_t width);

/// How many characters `utf8` takes on a line (one for each code point).
std::size_t TextWidth(std::string_view utf8);

} // namespace quavine
