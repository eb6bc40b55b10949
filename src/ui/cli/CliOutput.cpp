/*
 * Gathers a mode's text in a buffer and sends it to a descriptor in large writes, with helpers
 * that shape text for JSON, hexadecimal or a terminal's width. Line flushes once 64 KiB are
 * waiting; after a failed write, further text is dropped. Widths are counted by skipping UTF-8
 * continuation bytes.
 */
#include "ui/cli/CliOutput.h"

#include <cerrno>
#include <cstdio>
#include <sys/ioctl.h>
#include <unistd.h>

namespace quavine {
namespace {

constexpr std::size_t FlushAt = 64 * 1024;

bool IsContinuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

} // namespace

void TCliOutput::Line(std::string_view text)
{
    if (m_failed)
        return;
    m_buffer.append(text);
    m_buffer.push_back('\n');
    if (m_buffer.size() >= FlushAt)
        Flush();
}

void TCliOutput::Flush()
{
    std::size_t written = 0;
    while (!m_failed && written < m_buffer.size()) {
        // write may take only part of the bytes, so each round goes on after those already
        // written; an interrupted call wrote nothing and is repeated.
        const ssize_t n = ::write(m_fd, m_buffer.data() + written, m_buffer.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            m_failed = true; // EPIPE, EBADF, a full disk: nobody reads what follows
        else
            written += static_cast<std::size_t>(n);
    }
    m_buffer.clear();
}

std::string JsonString(std::string_view utf8)
{
    std::string out = "\"";
    for (const char c : utf8) {
        // Where char is signed, bytes from 0x80 up would be negative without the cast and be
        // escaped as control characters.
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (u < 0x20 || u == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
            out += escaped;
        } else {
            out.push_back(c);
        }
    }
    out.push_back('"');
    return out;
}

std::string HexBytes(std::string_view bytes)
{
    static constexpr char Digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        out.push_back(Digits[u >> 4]);
        out.push_back(Digits[u & 0xF]);
    }
    return out;
}

std::size_t TerminalWidth(int fd)
{
    winsize size{};
    if (::isatty(fd) == 0 || ::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0)
        return 0;
    return size.ws_col;
}

std::size_t TextWidth(std::string_view utf8)
{
    std::size_t width = 0;
    for (const char c : utf8)
        width += IsContinuation(c) ? 0 : 1;
    return width;
}

std::string FitText(const std::string& utf8, std::size_t width)
{
    if (width == 0 || TextWidth(utf8) <= width)
        return utf8;
    std::size_t kept = 0;
    std::size_t end = 0;
    while (end < utf8.size()) {
        std::size_t next = end + 1;
        while (next < utf8.size() && IsContinuation(utf8[next]))
            ++next;
        // Tested before the character is kept, which leaves one place for the ellipsis: "abcdef"
        // at width 4 becomes "abc" and the ellipsis, at width 1 the ellipsis alone.
        if (kept + 1 >= width)
            break;
        ++kept;
        end = next;
    }
    return utf8.substr(0, end) + "\u2026";
}

} // namespace quavine
