#pragma once

#include "engine/names/FileTags.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quavine {

// What passes between the window and a tag helper. A request names, for each descriptor sent
// with it, the extension of the file's name (the readers pick a format by it); the helper answers
// each file in one message of its own, in the request's order. Every length is bounded, so that a
// helper gone wrong can make the window hold no more than one message.

/// The most files one request may carry.
inline constexpr std::size_t WireMaxFiles = 64;
/// The most bytes of one answer; a longer one is a helper gone wrong.
inline constexpr std::size_t WireMaxAnswer = 32 * 1024;
/// The most bytes of one request.
inline constexpr std::size_t WireMaxRequest = 8 + WireMaxFiles * 16;
/// The most bytes a text tag keeps; longer texts are cut at a character's start.
inline constexpr std::size_t WireMaxText = 1024;
/// The most bytes of an extension sent; a longer one is sent empty.
inline constexpr std::size_t WireMaxExtension = 15;

enum class TWireStatus : std::uint8_t
{
    Read = 0,    ///< the tags, as far as the file holds any
    Damaged = 1, ///< the readers could not make sense of the content
    Failed = 2,  ///< the system refused a read: Error holds the errno
};

struct TWireAnswer
{
    TWireStatus Status = TWireStatus::Read;
    int Error = 0;
    TFileTags Tags;

    bool operator==(const TWireAnswer&) const = default;
};

/// The extension of `name` as a request carries it: the letters after the last dot, or none.
std::string WireExtension(std::string_view name);

std::string EncodeRequest(std::span<const std::string> extensions);
/// The extensions of a request; nullopt for anything that is not a request.
std::optional<std::vector<std::string>> DecodeRequest(std::span<const unsigned char> bytes);

/// The answer's bytes, never more than WireMaxAnswer: texts are cut to WireMaxText.
std::string EncodeAnswer(const TWireAnswer& answer);
/// The answer; nullopt for anything a well-behaved helper does not send.
std::optional<TWireAnswer> DecodeAnswer(std::span<const unsigned char> bytes);

} // namespace quavine
