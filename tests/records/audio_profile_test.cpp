#include "log_capture.h"

#include "korvel.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct ProfileCase {
    const char* name;
    AudioProfile profile;
    int hasAudio;
    const char* codec;
    int bitRate, sampleRate, channels;
};

// A key without an entry gives 0 for that number only and does not refuse the profile: {0, 6, 4,
// 1} has bit rate 0 but still 44100 and 1 channel. Key 0 depends on the codec: it means 44100 for
// mp2 and 48000 for ac3.
const ProfileCase kCases[] = {
    {"ac3_full", {1, 7, 5, 3}, 1, "ac3", 448000, 48000, 6},
    {"mp2_key0_defaults", {0, 0, 0, 0}, 1, "mp2", 192000, 44100, 2},
    {"mp2_missing_bitrate", {0, 6, 4, 1}, 1, "mp2", 0, 44100, 1},
    {"mp2_16000", {0, 2, 1, 2}, 1, "mp2", 128000, 16000, 2},
    {"mp2_22050", {0, 5, 2, 2}, 1, "mp2", 320000, 22050, 2},
    {"mp2_32000", {0, 4, 3, 0}, 1, "mp2", 256000, 32000, 2},
    {"mp2_48000", {0, 1, 5, 1}, 1, "mp2", 96000, 48000, 1},
    {"ac3_key0", {1, 0, 0, 0}, 1, "ac3", 192000, 48000, 2},
    {"ac3_no_rate_key1", {1, 6, 1, 4}, 1, "ac3", 384000, 0, 0},
    {"codec2_has_no_entry", {2, 0, 0, 0}, 0, "", 0, 0, 0},
    {"codec_negative", {-1, 0, 0, 0}, 0, "", 0, 0, 0},
    {"codec3", {3, 1, 1, 1}, 0, "", 0, 0, 0},
};

void PrintTo(const ProfileCase& c, std::ostream* os)
{
    *os << c.name;
}

class AudioProfileTest : public ::testing::TestWithParam<ProfileCase> {};

} // namespace

TEST_P(AudioProfileTest, GivesTheAudioMembersAndNothingElse)
{
    const ProfileCase& c = GetParam();
    LogCapture log;
    const COOutput out = AudioProfileToCOOutput(c.profile);
    // A codec without tables is named in one level-2 line; a known one logs nothing.
    std::vector<LogCapture::Line> lines;
    if (!c.hasAudio)
        lines.push_back({2,
                         "Audio profile refused: codec " + std::to_string(c.profile.codec)
                             + " is neither 0 (mp2) nor 1 (ac3); the descriptor stays empty"});
    EXPECT_EQ(log.lines(), lines);
    EXPECT_EQ(out.hasAudio, c.hasAudio);
    EXPECT_STREQ(out.audioCodec, c.codec);
    EXPECT_EQ(out.bitRate, c.bitRate);
    EXPECT_EQ(out.sampleRate, c.sampleRate);
    EXPECT_EQ(out.channels, c.channels);

    // Every other byte, the codec name's padding included, is zero.
    COOutput expected;
    std::memset(&expected, 0, sizeof expected);
    expected.hasAudio = c.hasAudio;
    std::strcpy(expected.audioCodec, c.codec);
    expected.bitRate = c.bitRate;
    expected.sampleRate = c.sampleRate;
    expected.channels = c.channels;
    EXPECT_EQ(std::memcmp(&out, &expected, sizeof out), 0);
}

// Row names become test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, AudioProfileTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });
