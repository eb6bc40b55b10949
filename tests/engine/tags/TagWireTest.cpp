// The wire between the window and its tag helpers: every tag crosses as it was, long texts are
// cut at a character's start, and whatever a well-behaved helper does not send is refused.

#include "engine/tags/TagWire.h"

#include <gtest/gtest.h>

namespace quavine {
namespace {

// The span borrows the string's storage. In the nested calls below the encoded string is a
// temporary that lives to the end of the full expression, so decoding has to finish within it.
std::span<const unsigned char> Bytes(const std::string& text)
{
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// A field left at its default would compare equal even if the wire dropped it, so a new tag needs
// a value of its own here.
TFileTags EveryTag()
{
    TFileTags tags;
    tags.Taken = TWallTime{2024, 6, 2, 7, 5, 9};
    tags.SubSec = "042";
    tags.Camera = "EOS R5";
    tags.Make = "Canon";
    tags.Lens = "RF24-105mm";
    tags.Width = 6000;
    tags.Height = -1;
    tags.Iso = 400;
    tags.Artist = "Motörhead";
    tags.AlbumArtist = "Various";
    tags.Album = "Live";
    tags.Title = "Ace of Spades";
    tags.Genre = "Rock";
    tags.Track = 3;
    tags.Disc = 2;
    tags.Year = 1980;
    tags.TakenZone = -570;
    tags.Latitude = -48.8583701;
    tags.Longitude = 2.2944813;
    tags.Altitude = -0.5;
    tags.Focal = 24.5;
    tags.Aperture = 2.8;
    tags.Shutter = 1.0 / 3;
    tags.DurationMs = 205900;
    tags.Bitrate = 320;
    tags.Composer = "Kilmister";
    tags.Tracks = 12;
    tags.Discs = 2;
    tags.Keyed = {{"Xmp.dc.title", "Sunset"}, {"MOOD", "calm"}};
    return tags;
}

TEST(TagWire, EveryTagCrossesAsItWas)
{
    // A read without tags is a valid answer, and an error number goes with Failed; the refusal
    // test below shows the same number 5 turned down on success.
    for (const TWireAnswer& sent :
         {TWireAnswer{TWireStatus::Read, 0, EveryTag()}, TWireAnswer{TWireStatus::Read, 0, {}},
          TWireAnswer{TWireStatus::Damaged, 0, {}}, TWireAnswer{TWireStatus::Failed, 5, {}}}) {
        const std::optional<TWireAnswer> got = DecodeAnswer(Bytes(EncodeAnswer(sent)));
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, sent);
    }
}

TEST(TagWire, TagsByNameAreBounded)
{
    TWireAnswer sent;
    // Two names too many, each with a value of 300 characters to be cut to WireMaxKeyedText. The
    // encoder trims rather than fails, so the answer still decodes.
    for (std::size_t i = 0; i < WireMaxKeys + 2; ++i)
        sent.Tags.Keyed.emplace_back("KEY" + std::to_string(i), std::string(300, 'v'));
    sent.Tags.Keyed.emplace_back(std::string(WireMaxKey + 1, 'k'), "left out");
    const std::optional<TWireAnswer> got = DecodeAnswer(Bytes(EncodeAnswer(sent)));
    ASSERT_TRUE(got);
    ASSERT_EQ(got->Tags.Keyed.size(), WireMaxKeys);
    EXPECT_EQ(got->Tags.Keyed[0].first, "KEY0");
    EXPECT_EQ(got->Tags.Keyed[0].second, std::string(WireMaxKeyedText, 'v'));
}

TEST(TagWire, ALongTextIsCutAtACharactersStart)
{
    TWireAnswer sent;
    // Two-byte characters from an odd offset, so that the bound falls inside one.
    sent.Tags.Title = "x" + std::string(WireMaxText, '\0');
    // Fills the pairs at 1-2, 3-4 and so on. With a bound of 8, for example, the text has 9 bytes,
    // and byte 7, the last inside the bound, is the first half of a pair; the cut steps back to 7
    // bytes, which is WireMaxText - 1.
    for (std::size_t i = 1; i + 1 < sent.Tags.Title.size(); i += 2) {
        sent.Tags.Title[i] = '\xc3';
        sent.Tags.Title[i + 1] = '\xa9';
    }
    const std::optional<TWireAnswer> got = DecodeAnswer(Bytes(EncodeAnswer(sent)));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->Tags.Title, sent.Tags.Title.substr(0, WireMaxText - 1));
}

TEST(TagWire, WhatAWellBehavedHelperDoesNotSendIsRefused)
{
    TWireAnswer one;
    one.Tags.Artist = "A";
    const std::string good = EncodeAnswer(one);
    const std::string head = good.substr(0, 9); // magic, status, errno
    // Writes a date by hand as tag 1 and six 32-bit numbers, lowest byte first: 2024 is 0x7e8 and
    // becomes e8 07 00 00.
    const auto dated = [&](std::int32_t month) {
        std::string bytes = head + '\x01';
        for (const std::int32_t part : {2024, month, 1, 0, 0, 0})
            for (int i = 0; i < 4; ++i)
                bytes += static_cast<char>((static_cast<std::uint32_t>(part) >> (8 * i)) & 0xff);
        return bytes;
    };
    // The handmade layout is accepted with month 12, so the refusal of month 13 below comes from
    // the month alone.
    ASSERT_TRUE(DecodeAnswer(Bytes(dated(12))));
    // Literals with zero bytes are given an explicit length, as they would otherwise end at the
    // first zero. A text's length takes two bytes, low one first: 01 04 is 0x0401, or 1025. The
    // eight bytes ending in f8 7f are a double that is NaN.
    for (const auto& [title, bytes] : std::vector<std::pair<const char*, std::string>>{
             {"nothing", ""},
             {"another magic", "QVR1" + good.substr(4)},
             {"cut short", good.substr(0, good.size() - 1)},
             {"an unknown tag", head + '\x7f'},
             {"a tag twice", good + good.substr(9)},
             {"a status never sent", good.substr(0, 4) + '\x09' + good.substr(5)},
             {"an errno on success",
              good.substr(0, 5) + std::string("\x05\0\0\0", 4) + good.substr(9)},
             {"an empty text", head + std::string("\x09\0\0", 3)},
             {"a text past the bound",
              head + "\x09" + std::string("\x01\x04", 2) + std::string(1025, 'a')},
             {"a thirteenth month", dated(13)},
             {"a number that is none", head + '\x12' + std::string("\0\0\0\0\0\0\xf8\x7f", 8)},
             {"a zone of days", head + '\x11' + std::string("\x00\x10\0\0", 4)},
             {"no tag by name", head + '\x1d' + '\0'},
             {"an empty name", head + '\x1d' + '\x01' + '\0' + std::string("\x01\0v", 3)},
             {"too long", good + std::string(WireMaxAnswer, 'x')}}) {
        EXPECT_FALSE(DecodeAnswer(Bytes(bytes))) << title;
    }
}

TEST(TagWire, RequestsCarryBoundedExtensionsAndNames)
{
    const std::vector<std::string> extensions{"jpg", "", "mp3"};
    EXPECT_EQ(DecodeRequest(Bytes(EncodeRequest(extensions))), (TWireRequest{extensions, {}}));
    // The second name is too long and the third empty; the encoder leaves both out without using
    // up a place, so K0 lands at index 1 and the last K no longer fits within WireMaxKeys.
    std::vector<std::string> keys{"Xmp.dc.title", std::string(WireMaxKey + 1, 'k'), ""};
    for (std::size_t i = 0; i < WireMaxKeys; ++i)
        keys.push_back("K" + std::to_string(i));
    const std::optional<TWireRequest> keyed = DecodeRequest(Bytes(EncodeRequest(extensions, keys)));
    ASSERT_TRUE(keyed);
    EXPECT_EQ(keyed->Extensions, extensions);
    ASSERT_EQ(keyed->Keys.size(), WireMaxKeys);
    EXPECT_EQ(keyed->Keys[0], "Xmp.dc.title");
    EXPECT_EQ(keyed->Keys[1], "K0");
    EXPECT_LE(
        EncodeRequest(std::vector<std::string>(WireMaxFiles, std::string(15, 'x')), keys).size(),
        WireMaxRequest);
    EXPECT_EQ(WireExtension("IMG_1.JPG"), "JPG");
    EXPECT_EQ(WireExtension("no extension"), "");
    EXPECT_EQ(WireExtension("a." + std::string(WireMaxExtension + 1, 'x')), "");
    // The decoder turns down a request for no file, for one file too many, and with a byte left
    // over at the end.
    EXPECT_FALSE(DecodeRequest(Bytes(EncodeRequest({}))));
    EXPECT_FALSE(DecodeRequest(Bytes(EncodeRequest(std::vector<std::string>(WireMaxFiles + 1)))));
    EXPECT_FALSE(DecodeRequest(Bytes(EncodeRequest(extensions) + "x")));
}

} // namespace
} // namespace quavine
