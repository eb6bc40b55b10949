/*
 * Turns requests and answers into byte messages and back. The encoders append to a string, numbers
 * lowest byte first and texts behind their length, and leave out or cut what breaks a bound. The
 * decoders take the same layout through TReader and refuse the whole message when a check fails.
 * An answer's tags are driven by the Fields table in both directions: the type of a row's member
 * picks the layout, so the branches of EncodeAnswer and DecodeAnswer must stay in step.
 */
#include "engine/tags/TagWire.h"

#include <bit>
#include <bitset>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <variant>

namespace quavine {
namespace {

// The two kinds of message start differently, so a request handed to DecodeAnswer, or an answer to
// DecodeRequest, is refused at its first four bytes.
constexpr char RequestMagic[4] = {'Q', 'V', 'R', '1'};
constexpr char AnswerMagic[4] = {'Q', 'V', 'A', '1'};

using TKeyed = std::vector<std::pair<std::string, std::string>>;
using TMember =
    std::variant<std::optional<TWallTime> TFileTags::*, std::string TFileTags::*,
                 std::optional<std::int64_t> TFileTags::*, std::optional<double> TFileTags::*,
                 std::optional<std::int32_t> TFileTags::*, TKeyed TFileTags::*>;

// Ties an id on the wire to the tag it carries. The member's type alone chooses how the value is
// written and checked, so two tags of one type share layout and bounds.
struct TWireField
{
    // Goes out as one byte, and DecodeAnswer's set of seen ids has a slot for each of the 256
    // values.
    std::uint8_t Id;
    TMember Member;
};

// One row for each tag a helper answers; a new tag is a new row with an id never used before.
// The file's own times are not among them: the window takes them from the file itself.
constexpr TWireField Fields[] = {
    {1, &TFileTags::Taken},        {2, &TFileTags::SubSec},     {3, &TFileTags::Camera},
    {4, &TFileTags::Make},         {5, &TFileTags::Lens},       {6, &TFileTags::Width},
    {7, &TFileTags::Height},       {8, &TFileTags::Iso},        {9, &TFileTags::Artist},
    {10, &TFileTags::AlbumArtist}, {11, &TFileTags::Album},     {12, &TFileTags::Title},
    {13, &TFileTags::Genre},       {14, &TFileTags::Track},     {15, &TFileTags::Disc},
    {16, &TFileTags::Year},        {17, &TFileTags::TakenZone}, {18, &TFileTags::Latitude},
    {19, &TFileTags::Longitude},   {20, &TFileTags::Altitude},  {21, &TFileTags::Focal},
    {22, &TFileTags::Aperture},    {23, &TFileTags::Shutter},   {24, &TFileTags::DurationMs},
    {25, &TFileTags::Bitrate},     {26, &TFileTags::Composer},  {27, &TFileTags::Tracks},
    {28, &TFileTags::Discs},       {29, &TFileTags::Keyed},
};

// Writes the low `bytes` bytes of `value`, lowest first: 1000 in two bytes becomes e8 03. Higher
// bits are dropped without notice, so a caller must bound the value to the width first.
void PutNumber(std::string& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

/// Reads the bytes in order; any read past the end marks the whole as bad.
class TReader
{
public:
    // Only a view is kept, so the bytes must outlive the reader.
    explicit TReader(std::span<const unsigned char> bytes) : m_Bytes(bytes) {}

    bool Bad() const { return m_Bad; }
    // A failed read does not move the position, so a loop that waits for the end has to test Bad
    // as well.
    bool AtEnd() const { return m_Pos == m_Bytes.size(); }

    std::uint64_t Number(int bytes)
    {
        // The position never passes the size, so this subtraction cannot wrap, and comparing what
        // is left avoids a sum that could overflow.
        if (m_Bad || m_Bytes.size() - m_Pos < static_cast<std::size_t>(bytes)) {
            m_Bad = true;
            // Zero stands in for the missing number. Callers may go on with it for a while, but
            // must ask Bad before they trust the result.
            return 0;
        }
        std::uint64_t value = 0;
        for (int i = 0; i < bytes; ++i)
            value |= static_cast<std::uint64_t>(m_Bytes[m_Pos++]) << (8 * i);
        return value;
    }

    std::string Text(std::size_t length)
    {
        // A length of zero succeeds with an empty text, even at the end of the bytes; callers that
        // want no empty text check the length themselves.
        if (m_Bad || m_Bytes.size() - m_Pos < length) {
            m_Bad = true;
            return {};
        }
        std::string text(reinterpret_cast<const char*>(m_Bytes.data() + m_Pos), length);
        m_Pos += length;
        return text;
    }

    bool Magic(const char (&magic)[4])
    {
        const std::string got = Text(4);
        // The flag is tested first, because after a short read `got` is empty and holds no four
        // bytes to compare.
        return !m_Bad && std::memcmp(got.data(), magic, 4) == 0;
    }

private:
    std::span<const unsigned char> m_Bytes;
    std::size_t m_Pos = 0;
    bool m_Bad = false;
};

/// `text` cut to at most `limit` bytes without splitting a UTF-8 sequence.
std::string_view Cut(std::string_view text, std::size_t limit)
{
    if (text.size() <= limit)
        return text;
    std::size_t end = limit;
    // text[end] is the first byte left out. While it continues a sequence, the cut moves back to
    // that sequence's start: 61 c3 a9 cut to 2 bytes sees a9, steps back to c3 and keeps only 61.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80)
        --end;
    return text.substr(0, end);
}

// Checks each part's range by itself, not the calendar: 31 February passes. A second of 60 is let
// through for leap seconds.
bool IsWallTime(const TWallTime& t)
{
    return t.Year >= -9999 && t.Year <= 99999 && t.Month >= 1 && t.Month <= 12 && t.Day >= 1 &&
           t.Day <= 31 && t.Hour >= 0 && t.Hour <= 23 && t.Minute >= 0 && t.Minute <= 59 &&
           t.Second >= 0 && t.Second <= 60;
}

} // namespace

std::string WireExtension(std::string_view name)
{
    const std::size_t dot = name.rfind('.');
    // What follows the dot is counted without the dot itself: "a.jpg" has size 5 and its dot at 1,
    // which leaves 3. A name that ends in a dot gives an empty extension.
    if (dot == std::string_view::npos || name.size() - dot - 1 > WireMaxExtension)
        return {};
    return std::string(name.substr(dot + 1));
}

// Writes the magic, a count and the extensions, then a count and the keys, each text behind a
// one-byte length. One extension "jpg" and no keys take 4 + 1 + 1 + 3 + 1 = 10 bytes. The number
// of extensions is not bounded here; DecodeRequest takes 1 to WireMaxFiles.
std::string EncodeRequest(std::span<const std::string> extensions,
                          std::span<const std::string> keys)
{
    std::string out(RequestMagic, 4);
    PutNumber(out, extensions.size(), 1);
    for (const std::string& extension : extensions) {
        // An extension that is too long keeps its place as an empty one. Leaving it out would
        // shift the later ones against the descriptors they are matched with by index.
        const std::string_view sent =
            extension.size() <= WireMaxExtension ? std::string_view(extension) : "";
        PutNumber(out, sent.size(), 1);
        out += sent;
    }
    // The keys are gathered first because their count is written ahead of them and must leave out
    // those skipped.
    std::vector<std::string_view> sent;
    for (const std::string& key : keys)
        if (!key.empty() && key.size() <= WireMaxKey && sent.size() < WireMaxKeys)
            sent.push_back(key);
    PutNumber(out, sent.size(), 1);
    for (const std::string_view key : sent) {
        PutNumber(out, key.size(), 1);
        out += key;
    }
    return out;
}

std::optional<TWireRequest> DecodeRequest(std::span<const unsigned char> bytes)
{
    TReader in(bytes);
    if (!in.Magic(RequestMagic))
        return std::nullopt;
    const std::size_t count = in.Number(1);
    // A message that ends after the magic also lands here, since the missing count reads as 0.
    if (count == 0 || count > WireMaxFiles)
        return std::nullopt;
    TWireRequest request;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t length = in.Number(1);
        if (length > WireMaxExtension)
            return std::nullopt;
        // If the bytes run out, the remaining rounds add empty texts; the check of Bad at the end
        // refuses the request then.
        request.Extensions.push_back(in.Text(length));
    }
    const std::size_t keys = in.Number(1);
    if (keys > WireMaxKeys)
        return std::nullopt;
    for (std::size_t i = 0; i < keys; ++i) {
        const std::size_t length = in.Number(1);
        if (length == 0 || length > WireMaxKey)
            return std::nullopt;
        request.Keys.push_back(in.Text(length));
    }
    // Bytes left over after the last key refuse the request just as missing ones do.
    if (in.Bad() || !in.AtEnd())
        return std::nullopt;
    return request;
}

// Writes the magic, the status and the error, then each tag that has a value as its id and the
// value. A tag without one takes no bytes, so its absence is what tells the decoder that it is
// unset.
std::string EncodeAnswer(const TWireAnswer& answer)
{
    std::string out(AnswerMagic, 4);
    PutNumber(out, static_cast<std::uint8_t>(answer.Status), 1);
    PutNumber(out, static_cast<std::uint32_t>(answer.Error), 4);
    for (const TWireField& field : Fields) {
        std::visit(
            [&](auto member) {
                using TValue = std::remove_cvref_t<decltype(answer.Tags.*member)>;
                const TValue& value = answer.Tags.*member;
                if constexpr (std::is_same_v<TValue, std::string>) {
                    if (value.empty())
                        return;
                    const std::string_view text = Cut(value, WireMaxText);
                    PutNumber(out, field.Id, 1);
                    PutNumber(out, text.size(), 2);
                    out += text;
                } else if constexpr (std::is_same_v<TValue, std::optional<std::int64_t>>) {
                    if (!value)
                        return;
                    PutNumber(out, field.Id, 1);
                    // The cast keeps the bit pattern, so a negative number survives the trip: -1
                    // goes out as eight ff bytes.
                    PutNumber(out, static_cast<std::uint64_t>(*value), 8);
                } else if constexpr (std::is_same_v<TValue, std::optional<std::int32_t>>) {
                    if (!value)
                        return;
                    PutNumber(out, field.Id, 1);
                    PutNumber(out, static_cast<std::uint32_t>(*value), 4);
                } else if constexpr (std::is_same_v<TValue, std::optional<double>>) {
                    if (!value)
                        return;
                    PutNumber(out, field.Id, 1);
                    // The bits are sent as they are, so no digits are lost as they could be
                    // through text.
                    PutNumber(out, std::bit_cast<std::uint64_t>(*value), 8);
                } else if constexpr (std::is_same_v<TValue, TKeyed>) {
                    // Filtered before writing, so that the count matches what follows. A key that
                    // is too long drops its pair, while a long text is only cut.
                    std::vector<std::pair<std::string_view, std::string_view>> sent;
                    for (const auto& [key, text] : value)
                        if (!key.empty() && key.size() <= WireMaxKey && !text.empty() &&
                            sent.size() < WireMaxKeys)
                            sent.emplace_back(key, Cut(text, WireMaxKeyedText));
                    if (sent.empty())
                        return;
                    PutNumber(out, field.Id, 1);
                    PutNumber(out, sent.size(), 1);
                    for (const auto& [key, text] : sent) {
                        PutNumber(out, key.size(), 1);
                        out += key;
                        PutNumber(out, text.size(), 2);
                        out += text;
                    }
                } else {
                    if (!value)
                        return;
                    PutNumber(out, field.Id, 1);
                    // Six numbers of four bytes, 25 bytes with the id; DecodeAnswer fills its
                    // parts in this same order.
                    for (const std::int32_t part : {value->Year, value->Month, value->Day,
                                                    value->Hour, value->Minute, value->Second})
                        PutNumber(out, static_cast<std::uint32_t>(part), 4);
                }
            },
            field.Member);
    }
    return out;
}

std::optional<TWireAnswer> DecodeAnswer(std::span<const unsigned char> bytes)
{
    if (bytes.size() > WireMaxAnswer)
        return std::nullopt;
    TReader in(bytes);
    if (!in.Magic(AnswerMagic))
        return std::nullopt;
    TWireAnswer answer;
    const std::uint64_t status = in.Number(1);
    if (status > static_cast<std::uint8_t>(TWireStatus::Failed))
        return std::nullopt;
    answer.Status = static_cast<TWireStatus>(status);
    answer.Error = static_cast<std::int32_t>(static_cast<std::uint32_t>(in.Number(4)));
    // Failed and a positive error must come together: Failed with 0 is refused, and so is Read
    // with 5.
    if ((answer.Status == TWireStatus::Failed) != (answer.Error > 0))
        return std::nullopt;
    // Tags may come in an order other than the table's, but an id that comes twice refuses the
    // answer.
    std::bitset<256> seen;
    while (!in.Bad() && !in.AtEnd()) {
        const auto id = static_cast<std::uint8_t>(in.Number(1));
        const TWireField* field = nullptr;
        for (const TWireField& row : Fields)
            if (row.Id == id)
                field = &row;
        // An id without a row cannot be skipped, since its length is unknown, so both sides need
        // the same rows.
        if (field == nullptr || seen[id])
            return std::nullopt;
        seen[id] = true;
        // The visitor can only return from itself, so it leaves its verdict here for the check
        // after the visit.
        bool valid = true;
        std::visit(
            [&](auto member) {
                using TValue = std::remove_cvref_t<decltype(answer.Tags.*member)>;
                TValue& value = answer.Tags.*member;
                if constexpr (std::is_same_v<TValue, std::string>) {
                    const std::size_t length = in.Number(2);
                    valid = length > 0 && length <= WireMaxText;
                    if (valid)
                        value = in.Text(length);
                } else if constexpr (std::is_same_v<TValue, std::optional<std::int64_t>>) {
                    value = static_cast<std::int64_t>(in.Number(8));
                } else if constexpr (std::is_same_v<TValue, std::optional<std::int32_t>>) {
                    // Only a zone's offset in minutes is sent so.
                    const auto zone =
                        static_cast<std::int32_t>(static_cast<std::uint32_t>(in.Number(4)));
                    // At most a day either way: 330 for +05:30 passes, 1441 does not.
                    valid = zone >= -24 * 60 && zone <= 24 * 60;
                    value = zone;
                } else if constexpr (std::is_same_v<TValue, std::optional<double>>) {
                    const double number = std::bit_cast<double>(in.Number(8));
                    // Infinities and NaN are refused; a NaN would also make the answer unequal to
                    // its own copy.
                    valid = std::isfinite(number);
                    value = number;
                } else if constexpr (std::is_same_v<TValue, TKeyed>) {
                    const std::size_t count = in.Number(1);
                    valid = count > 0 && count <= WireMaxKeys;
                    for (std::size_t i = 0; i < count && valid && !in.Bad(); ++i) {
                        const std::size_t keyLength = in.Number(1);
                        std::string key = in.Text(keyLength);
                        const std::size_t textLength = in.Number(2);
                        // The key is read before its length is judged, which costs little: a
                        // one-byte length allows at most 255 bytes.
                        valid = keyLength > 0 && keyLength <= WireMaxKey && textLength > 0 &&
                                textLength <= WireMaxKeyedText;
                        if (valid)
                            value.emplace_back(std::move(key), in.Text(textLength));
                    }
                } else {
                    std::int32_t parts[6];
                    for (std::int32_t& part : parts)
                        part = static_cast<std::int32_t>(static_cast<std::uint32_t>(in.Number(4)));
                    const TWallTime time{parts[0], parts[1], parts[2],
                                         parts[3], parts[4], parts[5]};
                    valid = IsWallTime(time);
                    value = time;
                }
            },
            field->Member);
        if (!valid)
            return std::nullopt;
    }
    // A tag cut short may have left a half-read value behind, so the whole answer is dropped.
    if (in.Bad())
        return std::nullopt;
    return answer;
}

} // namespace quavine
