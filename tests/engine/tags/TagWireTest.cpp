// The wire between the window and its tag helpers: every tag crosses as it was, long texts are
// cut at a character's start, and whatever a well-behaved helper does not send is refused.

#include "engine/tags/TagWire.h"

#include <gtest/gtest.h>

namespace quavine {
namespace {

std::span<const unsigned char> Bytes(const std::string& text)
{
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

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
    return tags;
}

TEST(TagWire, EveryTagCrossesAsItWas)
{
    for (const TWireAnswer& sent :
         {TWireAnswer{TWireStatus::Read, 0, EveryTag()}, TWireAnswer{TWireStatus::Read, 0, {}},
          TWireAnswer{TWireStatus::Damaged, 0, {}}, TWireAnswer{TWireStatus::Failed, 5, {}}}) {
        const std::optional<TWireAnswer> got = DecodeAnswer(Bytes(EncodeAnswer(sent)));
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, sent);
    }
}

TEST(TagWire, ALongTextIsCutAtACharactersStart)
{
    TWireAnswer sent;
    // Two-byte characters from an odd offset, so that the bound falls inside one.
    sent.Tags.Title = "x" + std::string(WireMaxText, '\0');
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
    const auto dated = [&](std::int32_t month) {
        std::string bytes = head + '\x01';
        for (const std::int32_t part : {2024, month, 1, 0, 0, 0})
            for (int i = 0; i < 4; ++i)
                bytes += static_cast<char>((static_cast<std::uint32_t>(part) >> (8 * i)) & 0xff);
        return bytes;
    };
    ASSERT_TRUE(DecodeAnswer(Bytes(dated(12))));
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
             {"too long", good + std::string(WireMaxAnswer, 'x')}}) {
        EXPECT_FALSE(DecodeAnswer(Bytes(bytes))) << title;
    }
}

TEST(TagWire, RequestsCarryBoundedExtensions)
{
    const std::vector<std::string> extensions{"jpg", "", "mp3"};
    EXPECT_EQ(DecodeRequest(Bytes(EncodeRequest(extensions))), extensions);
    EXPECT_EQ(WireExtension("IMG_1.JPG"), "JPG");
    EXPECT_EQ(WireExtension("no extension"), "");
    EXPECT_EQ(WireExtension("a." + std::string(WireMaxExtension + 1, 'x')), "");
    EXPECT_FALSE(DecodeRequest(Bytes(EncodeRequest({}))));
    EXPECT_FALSE(DecodeRequest(Bytes(EncodeRequest(std::vector<std::string>(WireMaxFiles + 1)))));
    EXPECT_FALSE(DecodeRequest(Bytes(EncodeRequest(extensions) + "x")));
}

} // namespace
} // namespace quavine
