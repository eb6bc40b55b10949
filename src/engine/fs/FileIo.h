#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unistd.h>

namespace quavine {

/// A write(2) or read(2), replaceable where a test must make one fail.
using TWriteCall = ssize_t (*)(int fd, const void* buffer, std::size_t length);
using TReadCall = ssize_t (*)(int fd, void* buffer, std::size_t length);

/// Writes all of `data`, again after an interruption; 0 or the errno (EIO for a write that
/// takes nothing).
int WriteAll(int fd, std::string_view data, TWriteCall write = &::write);

/// One read, again after an interruption: what read(2) gives, with errno set when below 0.
ssize_t ReadSome(int fd, void* buffer, std::size_t length, TReadCall read = &::read);

/// Appends the rest of the file to `text`, `limit` bytes at most; false with errno when a read
/// fails.
bool ReadAll(int fd, std::string& text, TReadCall read = &::read, std::size_t limit = SIZE_MAX);

} // namespace quavine
