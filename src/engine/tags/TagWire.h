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
// with it, the extension of the file's name (the readers pick a format by it), and the tags its
// files are to give by name; the helper answers each file in one message of its own, in the
// request's order. Every length is bounded, so that a helper gone wrong can make the window hold
// no more than one message.

/// The most files one request may carry.
inline constexpr std::size_t WireMaxFiles = 64;
/// The most bytes of one answer; a longer one is a helper gone wrong.
inline constexpr std::size_t WireMaxAnswer = 32 * 1024;
/// The most tags a request asks for by name, and the most bytes of a name.
inline constexpr std::size_t WireMaxKeys = 16;
inline constexpr std::size_t WireMaxKey = 96;
/// The most bytes a tag asked for by name keeps: more than a file's name can take.
inline constexpr std::size_t WireMaxKeyedText = 256;
/// The most bytes of one request.
inline constexpr std::size_t WireMaxRequest =
    8 + WireMaxFiles * 16 + 1 + WireMaxKeys * (1 + WireMaxKey);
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

struct TWireRequest
{
    std::vector<std::string> Extensions;
    std::vector<std::string> Keys;

    bool operator==(const TWireRequest&) const = default;
};

/// A request's bytes; keys past the bounds are left out.
std::string EncodeRequest(std::span<const std::string> extensions,
                          std::span<const std::string> keys = {});
/// The request; nullopt for anything that is not a request.
std::optional<TWireRequest> DecodeRequest(std::span<const unsigned char> bytes);

/// The answer's bytes, never more than WireMaxAnswer: texts are cut to WireMaxText.
std::string EncodeAnswer(const TWireAnswer& answer);
/// The answer; nullopt for anything a well-behaved helper does not send.
std::optional<TWireAnswer> DecodeAnswer(std::span<const unsigned char> bytes);

} // namespace quavine
