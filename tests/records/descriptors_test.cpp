/*
 * Checks how CTrackInfo builds and releases copies of input descriptors, and how it copies output
 * descriptors. A built copy matches its source except for extraString, which is a separate
 * allocation, and for the members that a path or an audio track replaces. The fixture supplies a
 * patterned source and an empty destination and releases both at the end. A test that builds into
 * the same destination again releases it first, because each successful build leaves it owning a
 * text.
 */
#include "korvel.h"

#include <gtest/gtest.h>

// The descriptor's pointer sits at a 4-byte boundary (the engine's layout),
// so it is read by value, never bound to a reference.
template <class Pointer>
static const char* extraOf(const Pointer& in)
{
    // Works for a unique_ptr as well as a raw pointer. The assertion macros take their arguments
    // by reference, so they get this returned copy instead of the member.
    return in->extraString;
}

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

// A descriptor with every byte set to a pattern, so that copies of the
// engine's own bytes show.
std::unique_ptr<CIInput> patternedInput(const char* extra)
{
    std::unique_ptr<CIInput> in(new CIInput);
    auto* bytes = reinterpret_cast<unsigned char*>(in.get());
    // The low byte of i * 7 + 1 runs 1, 8, 15 and so on, and repeats only after 256 bytes, so a
    // skipped or shifted stretch differs from the source.
    for (size_t i = 0; i < sizeof(CIInput); ++i)
        bytes[i] = static_cast<unsigned char>(i * 7 + 1);
    std::strcpy(in->path, "ufile:/media/film.mkv");
    std::strcpy(in->audioPath, "ufile:/media/old.mp2");
    // This must replace the pattern bytes in the pointer, which TearDown would otherwise pass on
    // for release. The text is a heap copy for the same reason.
    in->extraString = extra ? strdup(extra) : nullptr;
    in->videoStreamId = 4;
    in->audioStreamId = 5;
    in->subtitleStreamId = 6;
    in->startTime = 12.5;
    in->timeOffset = 0.5;
    in->audioVolume = 77;
    in->audioLoop = 0;
    return in;
}

bool equalExceptExtra(const CIInput& a, const CIInput& b)
{
    // Work on shallow copies, so clearing the pointers leaves the descriptors under test still
    // owning their texts.
    CIInput x = a, y = b;
    x.extraString = y.extraString = nullptr;
    return std::memcmp(&x, &y, sizeof(CIInput)) == 0;
}

class DescriptorTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Also fine for a test that has already released dst or never filled it, because releasing
        // a descriptor with a null extraString does nothing.
        CTrackInfo::ReleaseTempCIInput(src.get());
        CTrackInfo::ReleaseTempCIInput(dst.get());
    }
    std::unique_ptr<CIInput> src = patternedInput("engine options");
    // The parentheses value-initialize the descriptor, so extraString is null before the first
    // build.
    std::unique_ptr<CIInput> dst{new CIInput()};
};

} // namespace

TEST_F(DescriptorTest, TempCopyWithoutPathIsWholeWithItsOwnText)
{
    // The null QString means no replacement path: the path and the stream ids 4 and 5 come over
    // from src.
    ASSERT_TRUE(CTrackInfo::BuildTempCIInput(dst.get(), src.get(), QString()));
    EXPECT_TRUE(equalExceptExtra(*dst, *src));
    ASSERT_NE(extraOf(dst), nullptr);
    EXPECT_NE(extraOf(dst), extraOf(src));
    EXPECT_STREQ(extraOf(dst), "engine options");
    EXPECT_EQ(dst->videoStreamId, 4);
    EXPECT_EQ(dst->audioStreamId, 5);

    CTrackInfo::ReleaseTempCIInput(dst.get());
    EXPECT_EQ(extraOf(dst), nullptr);
    CTrackInfo::ReleaseTempCIInput(dst.get()); // a second release does nothing
    EXPECT_STREQ(extraOf(src), "engine options");
}

TEST_F(DescriptorTest, TempCopyWithPathSelectsFirstStreams)
{
    // The path is stored as UTF-8, so the one character é becomes the two bytes c3 a9. Giving a
    // path also sets video stream 0 and audio stream 1, while the subtitle stream keeps the 6 from
    // src.
    ASSERT_TRUE(CTrackInfo::BuildTempCIInput(dst.get(), src.get(), QStringLiteral("/tmp/é.vob")));
    EXPECT_STREQ(dst->path, "/tmp/\xc3\xa9.vob");
    EXPECT_EQ(dst->videoStreamId, 0);
    EXPECT_EQ(dst->audioStreamId, 1);
    EXPECT_EQ(dst->subtitleStreamId, 6);
}

TEST_F(DescriptorTest, PathsThatDoNotFitAreRefusedNeverCut)
{
    // 511 bytes and the terminating zero make 512, the most that is accepted.
    const QString fits = QString(511, QLatin1Char('a'));
    ASSERT_TRUE(CTrackInfo::BuildTempCIInput(dst.get(), src.get(), fits));
    EXPECT_EQ(std::strlen(dst->path), 511u);
    CTrackInfo::ReleaseTempCIInput(dst.get());

    // Taken after the release, so extraString is null in the snapshot. A refused build must leave
    // every byte as it was, which also shows that no text was attached before the length check
    // failed.
    std::unique_ptr<CIInput> before(new CIInput(*dst));
    EXPECT_FALSE(CTrackInfo::BuildTempCIInput(dst.get(), src.get(), QString(512, QLatin1Char('a'))));
    // 256 two-byte characters are 512 UTF-8 bytes: one too many.
    EXPECT_FALSE(CTrackInfo::BuildTempCIInput(dst.get(), src.get(), QString(256, QChar(0xe9))));
    EXPECT_EQ(std::memcmp(before.get(), dst.get(), sizeof(CIInput)), 0);

    AudioTrackInfo audio;
    audio.type = TRACK_EXTERNAL_AUDIO;
    audio.extPath = QString(506, QLatin1Char('b')); // "ufile:" + 506 = 512 bytes
    EXPECT_FALSE(CTrackInfo::BuildDispCIInput(dst.get(), src.get(), &audio));
    EXPECT_EQ(std::memcmp(before.get(), dst.get(), sizeof(CIInput)), 0);
}

TEST_F(DescriptorTest, NullRecordsAreRefused)
{
    EXPECT_FALSE(CTrackInfo::BuildTempCIInput(nullptr, src.get(), QString()));
    EXPECT_FALSE(CTrackInfo::BuildTempCIInput(dst.get(), nullptr, QString()));
    EXPECT_FALSE(CTrackInfo::BuildDispCIInput(nullptr, src.get(), nullptr));
    EXPECT_FALSE(CTrackInfo::BuildDispCIInput(dst.get(), nullptr, nullptr));
    CTrackInfo::ReleaseTempCIInput(nullptr);
}

// A null audio record leaves the audio path, streams and volume of src in place, and the text is
// duplicated just as in a temporary copy.
TEST_F(DescriptorTest, DisplayCopyWithoutAudioIsAPlainCopy)
{
    ASSERT_TRUE(CTrackInfo::BuildDispCIInput(dst.get(), src.get(), nullptr));
    EXPECT_TRUE(equalExceptExtra(*dst, *src));
    EXPECT_NE(extraOf(dst), extraOf(src));
}

TEST_F(DescriptorTest, DisplayCopyPlaysTheSelectedAudioGroup)
{
    // These two only supply volumes. With 128, 300 and the 77 in src all different, the result
    // shows which descriptor was read. They have no text, so the unique_ptr frees all they own.
    std::unique_ptr<CIInput> srcVolume = patternedInput(nullptr);
    std::unique_ptr<CIInput> extVolume = patternedInput(nullptr);
    srcVolume->audioVolume = 128;
    extVolume->audioVolume = 300;

    AudioTrackInfo audio;
    audio.srcPath = QStringLiteral("/media/a.mkv");
    audio.srcStreamId = 2;
    audio.srcDelay = 0.25;
    audio.srcInput = srcVolume.get();
    audio.extPath = QStringLiteral("/media/b.ac3");
    audio.extStreamId = 0;
    audio.extDelay = -1.5;
    audio.extLoop = true;
    audio.extInput = extVolume.get();

    audio.type = TRACK_SOURCE_AUDIO;
    ASSERT_TRUE(CTrackInfo::BuildDispCIInput(dst.get(), src.get(), &audio));
    EXPECT_STREQ(dst->audioPath, "ufile:/media/a.mkv");
    EXPECT_EQ(dst->audioStreamId, 2);
    EXPECT_DOUBLE_EQ(dst->audioDelay, 0.25);
    // The start is startTime plus timeOffset of src, 12.5 + 0.5 = 13.0. The delay of 0.25 is
    // stored separately and not added in.
    EXPECT_DOUBLE_EQ(dst->audioStart, 13.0);
    EXPECT_EQ(dst->audioVolume, 128);
    EXPECT_EQ(dst->audioLoop, 0);
    CTrackInfo::ReleaseTempCIInput(dst.get());

    // Type 0 selects the external group too, not just TRACK_EXTERNAL_AUDIO.
    for (int type : std::initializer_list<int>{TRACK_EXTERNAL_AUDIO, 0}) {
        audio.type = type;
        ASSERT_TRUE(CTrackInfo::BuildDispCIInput(dst.get(), src.get(), &audio));
        EXPECT_STREQ(dst->audioPath, "ufile:/media/b.ac3");
        EXPECT_EQ(dst->audioStreamId, 0);
        EXPECT_DOUBLE_EQ(dst->audioDelay, -1.5);
        // External audio starts at 0.0, whatever the start time of src.
        EXPECT_DOUBLE_EQ(dst->audioStart, 0.0);
        EXPECT_EQ(dst->audioVolume, 300);
        EXPECT_EQ(dst->audioLoop, 1);
        CTrackInfo::ReleaseTempCIInput(dst.get());
    }

    // Without the group's input descriptor the volume copied from src stays.
    audio.type = TRACK_EXTERNAL_AUDIO;
    audio.extInput = nullptr;
    audio.extLoop = false;
    ASSERT_TRUE(CTrackInfo::BuildDispCIInput(dst.get(), src.get(), &audio));
    EXPECT_EQ(dst->audioVolume, 77);
    EXPECT_EQ(dst->audioLoop, 0);
}

namespace {
// Deriving from CTrackInfo lets the test call BuildTempCOOutput even where it is not public.
struct OutputCopy : CTrackInfo {
    bool copy(COOutput* d, COOutput* s) { return BuildTempCOOutput(d, s); }
};
} // namespace

TEST(OutputDescriptor, CopyIsWholeAndNullIsRefused)
{
    COOutput src, dst;
    std::memset(&src, 0x5a, sizeof src);
    // The two fills differ in every byte, so an incomplete copy shows. The refused calls come
    // first, while dst still holds only 0x11.
    std::memset(&dst, 0x11, sizeof dst);
    EXPECT_FALSE(OutputCopy().copy(&dst, nullptr));
    EXPECT_FALSE(OutputCopy().copy(nullptr, &src));
    COOutput untouched;
    std::memset(&untouched, 0x11, sizeof untouched);
    EXPECT_EQ(std::memcmp(&dst, &untouched, sizeof dst), 0);
    EXPECT_TRUE(OutputCopy().copy(&dst, &src));
    EXPECT_EQ(std::memcmp(&dst, &src, sizeof dst), 0);
}
