/*
 * Checks the life cycle of track records in CTrackInfo: initialising, copying, making a temporary
 * record for editing, writing the edits back and releasing it. Descriptors are the point to watch:
 * a plain copy does not take over the audio descriptors, a temporary audio record gets its own,
 * and a rebuild writes their values into the track's descriptors and then releases the temporary
 * ones. The descriptor for the whole source, sourceInput, is shared by pointer instead. The
 * record's type decides which group of members takes part, so the tests repeat the steps for
 * several types.
 */
#include "korvel.h"

#include <gtest/gtest.h>

// The descriptor's pointer sits at a 4-byte boundary (the engine's layout),
// so it is read by value, never bound to a reference.
template <class Pointer>
static const char* extraOf(const Pointer& in)
{
    // Here it is called with raw pointers, including the address of a fixture member.
    return in->extraString;
}

#include <cstdlib>
#include <cstring>

namespace {

// Fills every member with a value other than its default.
void fillRecord(TrackInfo& t, int type, CIInput* source, COOutput* target)
{
    // Numbers differ from member to member, apart from the two types, so a copy that swaps two of
    // them is noticed. The four audio descriptor pointers are not set here; a test that needs them
    // assigns them afterwards.
    t.type = type;
    t.hostId = 11;
    t.hostState = 12;
    t.sourceInput = source;
    t.targetOutput = target;
    t.audio.type = type;
    t.audio.srcPath = QStringLiteral("/a/src.mkv");
    t.audio.srcIdA = 1;
    t.audio.srcStreamId = 2;
    t.audio.srcIdB = 3;
    t.audio.srcTrack = 4;
    t.audio.srcDelay = 0.5;
    t.audio.extPath = QStringLiteral("/a/ext.ac3");
    t.audio.extIdA = 5;
    t.audio.extStreamId = 6;
    t.audio.extIdB = 7;
    t.audio.extTrack = 8;
    t.audio.extDelay = 1.5;
    t.audio.extLoop = true;
    t.auxValue = 13;
    t.subtitleOption = 14;
    t.auxText = QStringLiteral("aux");
    t.subtitleStreamId = 15;
    t.auxId = 16;
    t.auxNumber = 17;
    t.subtitleFile = QStringLiteral("/a/film.srt");
    // Family, size, weight and italic all differ from the font that InitTrackInfo stores, so the
    // init test can check each one.
    t.subtitleFont = QFont(QStringLiteral("Liberation Sans"), 31, 50, true);
    t.hostReserved = 0xdeadbeef;
    t.subtitleColor = QColor(1, 2, 3, 4);
    t.subtitleDelay = 2.25;
    t.subtitleBottomMargin = 0.1;
}

// Leaves out sourceInput, hostReserved and the four audio descriptors, because a copy does not
// simply carry those over; the copy test checks them itself.
void expectSameSettings(const TrackInfo& a, const TrackInfo& b)
{
    EXPECT_EQ(a.type, b.type);
    EXPECT_EQ(a.hostId, b.hostId);
    EXPECT_EQ(a.hostState, b.hostState);
    EXPECT_EQ(a.targetOutput, b.targetOutput);
    EXPECT_EQ(a.audio.type, b.audio.type);
    EXPECT_EQ(a.audio.srcPath, b.audio.srcPath);
    EXPECT_EQ(a.audio.srcIdA, b.audio.srcIdA);
    EXPECT_EQ(a.audio.srcStreamId, b.audio.srcStreamId);
    EXPECT_EQ(a.audio.srcIdB, b.audio.srcIdB);
    EXPECT_EQ(a.audio.srcTrack, b.audio.srcTrack);
    EXPECT_EQ(a.audio.srcDelay, b.audio.srcDelay);
    EXPECT_EQ(a.audio.extPath, b.audio.extPath);
    EXPECT_EQ(a.audio.extIdA, b.audio.extIdA);
    EXPECT_EQ(a.audio.extStreamId, b.audio.extStreamId);
    EXPECT_EQ(a.audio.extIdB, b.audio.extIdB);
    EXPECT_EQ(a.audio.extTrack, b.audio.extTrack);
    EXPECT_EQ(a.audio.extDelay, b.audio.extDelay);
    EXPECT_EQ(a.audio.extLoop, b.audio.extLoop);
    EXPECT_EQ(a.auxValue, b.auxValue);
    EXPECT_EQ(a.subtitleOption, b.subtitleOption);
    EXPECT_EQ(a.auxText, b.auxText);
    EXPECT_EQ(a.subtitleStreamId, b.subtitleStreamId);
    EXPECT_EQ(a.auxId, b.auxId);
    EXPECT_EQ(a.auxNumber, b.auxNumber);
    EXPECT_EQ(a.subtitleFile, b.subtitleFile);
    EXPECT_EQ(a.subtitleFont, b.subtitleFont);
    EXPECT_EQ(a.subtitleColor, b.subtitleColor);
    EXPECT_EQ(a.subtitleDelay, b.subtitleDelay);
    EXPECT_EQ(a.subtitleBottomMargin, b.subtitleBottomMargin);
}

// source and target stand for the descriptors of the whole job, srcIn and srcOut for those of one
// audio group. The tests put their addresses into records, so the fixture keeps ownership and no
// record may free them.
class TrackRecordTest : public ::testing::Test {
protected:
    TrackRecordTest()
    {
        // Clear whole structs before setting members, since some tests compare them with memcmp,
        // padding included.
        std::memset(&source, 0, sizeof source);
        std::memset(&target, 0, sizeof target);
        std::memset(&srcIn, 0, sizeof srcIn);
        std::memset(&srcOut, 0, sizeof srcOut);
        source.subtitleStreamId = 3;
        srcIn.audioVolume = 200;
        // Owned by the fixture and freed in its destructor. A rebuild into srcIn therefore has to
        // leave this pointer alone, or the text would be lost or freed twice.
        srcIn.extraString = strdup("host text");
        srcOut.bitRate = 192000;
        std::strcpy(srcOut.audioCodec, "mp2");
    }
    ~TrackRecordTest() override { std::free(srcIn.extraString); }

    CIInput source, srcIn;
    COOutput target, srcOut;
};

} // namespace

TEST_F(TrackRecordTest, InitStoresDefaultsAndKeepsHostMembers)
{
    TrackInfo t;
    // Start from a fully filled record, so that a member which init skips still shows its old
    // value.
    fillRecord(t, TRACK_EXTERNAL_SUBTITLE, &source, &target);
    CTrackInfo::InitTrackInfo(t);
    EXPECT_EQ(t.type, 0);
    EXPECT_EQ(t.hostState, 0);
    EXPECT_EQ(t.sourceInput, nullptr);
    EXPECT_EQ(t.targetOutput, nullptr);
    // Stream and track ids fall back to -2, not to 0, which is an id that a real stream can have.
    EXPECT_EQ(t.audio.srcStreamId, -2);
    EXPECT_EQ(t.audio.extTrack, -2);
    EXPECT_EQ(t.audio.srcDelay, 0.0);
    EXPECT_FALSE(t.audio.extLoop);
    EXPECT_EQ(t.subtitleStreamId, -2);
    EXPECT_EQ(t.auxId, -2);
    EXPECT_EQ(t.subtitleFont.family(), QStringLiteral("Arial"));
    EXPECT_EQ(t.subtitleFont.pointSize(), 20);
    EXPECT_EQ(t.subtitleFont.weight(), 75);
    EXPECT_FALSE(t.subtitleFont.italic());
    EXPECT_EQ(t.subtitleColor, QColor(255, 255, 255, 255));
    EXPECT_EQ(t.subtitleBottomMargin, 0.05);
    // kept
    EXPECT_EQ(t.hostId, 11);
    // Init is not a full clear: these members outlive it, so a reused record still carries its old
    // paths, text and subtitle option.
    EXPECT_EQ(t.subtitleOption, 14);
    EXPECT_EQ(t.auxText, QStringLiteral("aux"));
    EXPECT_EQ(t.subtitleFile, QStringLiteral("/a/film.srt"));
    EXPECT_EQ(t.audio.srcPath, QStringLiteral("/a/src.mkv"));
    EXPECT_EQ(t.hostReserved, 0xdeadbeefu);
}

TEST_F(TrackRecordTest, CopySharesSourceOnlyForKnownTypesAndNeverDescriptors)
{
    // Type 3 stands for a type with no handling of its own: the settings are still copied and the
    // call succeeds, but sourceInput ends up null instead of shared.
    for (int type : std::initializer_list<int>{3, TRACK_SOURCE_AUDIO, TRACK_INTERNAL_SUBTITLE}) {
        SCOPED_TRACE(type);
        TrackInfo src, dst;
        fillRecord(src, type, &source, &target);
        src.audio.srcInput = &srcIn;
        src.audio.extOutput = &srcOut;
        // Differs from the 0xdeadbeef in src, so the check below proves that the copy leaves the
        // destination's own value.
        dst.hostReserved = 42;
        EXPECT_TRUE(CTrackInfo::TrackInfoCopy(dst, src));
        expectSameSettings(dst, src);
        EXPECT_EQ(dst.sourceInput, type == 3 ? nullptr : &source);
        // Audio descriptors are dropped rather than shared, so releasing the copy cannot free what
        // src points to.
        EXPECT_EQ(dst.audio.srcInput, nullptr);
        EXPECT_EQ(dst.audio.extOutput, nullptr);
        EXPECT_EQ(dst.hostReserved, 42u);
    }
}

TEST_F(TrackRecordTest, TemporaryAudioRecordLifeCycle)
{
    TrackInfo track, temp;
    fillRecord(track, TRACK_SOURCE_AUDIO, &source, &target);
    track.audio.srcInput = &srcIn;
    track.audio.srcOutput = &srcOut;

    // The temporary record gets its own descriptors for the source group, filled from srcIn and
    // srcOut, with the text duplicated as well. Editing it cannot reach the track until the
    // rebuild.
    ASSERT_TRUE(CTrackInfo::GenerateTempTrackInfo(&temp, &track));
    ASSERT_NE(temp.audio.srcInput, nullptr);
    ASSERT_NE(temp.audio.srcInput, &srcIn);
    EXPECT_EQ(temp.audio.srcInput->audioVolume, 200);
    EXPECT_STREQ(extraOf(temp.audio.srcInput), "host text");
    EXPECT_NE(extraOf(temp.audio.srcInput), extraOf(&srcIn));
    ASSERT_NE(temp.audio.srcOutput, nullptr);
    EXPECT_EQ(std::memcmp(temp.audio.srcOutput, &srcOut, sizeof srcOut), 0);

    // The user edits the private copies only.
    temp.audio.srcInput->audioVolume = 64;
    temp.audio.srcOutput->bitRate = 320000;
    temp.audio.srcDelay = -0.75;
    temp.hostState = 99;
    EXPECT_EQ(srcIn.audioVolume, 200);

    // The values go into srcIn and srcOut through the pointers that track already holds: the
    // volume turns from 200 to 64 and the bit rate from 192000 to 320000. Afterwards the temporary
    // descriptors are released, so temp cannot be rebuilt from again without a new generate.
    EXPECT_TRUE(CTrackInfo::RebuildTrackInfo(track, temp));
    EXPECT_EQ(srcIn.audioVolume, 64);
    EXPECT_EQ(srcOut.bitRate, 320000);
    EXPECT_EQ(track.audio.srcDelay, -0.75);
    EXPECT_EQ(track.hostState, 99);
    // The edited descriptor had its own copy of the text; srcIn must still hold a valid one after
    // that copy is gone.
    EXPECT_STREQ(extraOf(&srcIn), "host text");
    // Release nulls the pointers, which is what makes the extra release below harmless.
    EXPECT_EQ(temp.audio.srcInput, nullptr);
    EXPECT_EQ(temp.audio.srcOutput, nullptr);
    EXPECT_TRUE(CTrackInfo::ReleaseTempTrackInfo(&temp)); // already released
}

TEST_F(TrackRecordTest, TemporaryRecordWithoutSourceDescriptorsGetsZeroFilledOnes)
{
    TrackInfo track, temp;
    fillRecord(track, TRACK_EXTERNAL_AUDIO, &source, &target);
    // The track has no descriptors for its external group. Generate still allocates both and fills
    // them with zeros, so an editor can write to them without a null check.
    ASSERT_TRUE(CTrackInfo::GenerateTempTrackInfo(&temp, &track));
    ASSERT_NE(temp.audio.extInput, nullptr);
    ASSERT_NE(temp.audio.extOutput, nullptr);
    const CIInput zeroIn{};
    const COOutput zeroOut{};
    EXPECT_EQ(std::memcmp(temp.audio.extInput, &zeroIn, sizeof zeroIn), 0);
    EXPECT_EQ(std::memcmp(temp.audio.extOutput, &zeroOut, sizeof zeroOut), 0);
    // Only the group that matches the type gets descriptors; the source group stays empty.
    EXPECT_EQ(temp.audio.srcInput, nullptr);
    EXPECT_TRUE(CTrackInfo::ReleaseTempTrackInfo(&temp));
    EXPECT_EQ(temp.audio.extInput, nullptr);
    // Releasing an already released record counts as success, while a null record gives false.
    EXPECT_TRUE(CTrackInfo::ReleaseTempTrackInfo(&temp));
    EXPECT_FALSE(CTrackInfo::ReleaseTempTrackInfo(nullptr));
}

TEST_F(TrackRecordTest, GenerateFromNullLeavesTheRecordAlone)
{
    TrackInfo temp;
    fillRecord(temp, TRACK_SOURCE_AUDIO, &source, &target);
    // The null source is detected before temp is initialised, so the caller's record is not lost
    // when the call fails.
    EXPECT_FALSE(CTrackInfo::GenerateTempTrackInfo(&temp, nullptr));
    EXPECT_EQ(temp.type, TRACK_SOURCE_AUDIO);
    EXPECT_EQ(temp.sourceInput, &source);
}

TEST_F(TrackRecordTest, TemporaryExternalSubtitleDeselectsTheSharedSourceStream)
{
    TrackInfo track, temp;
    fillRecord(track, TRACK_EXTERNAL_SUBTITLE, &source, &target);
    ASSERT_TRUE(CTrackInfo::GenerateTempTrackInfo(&temp, &track));
    EXPECT_EQ(temp.sourceInput, &source);
    // Because sourceInput is shared, generating the temporary record changes the descriptor that
    // track uses too: its subtitle stream goes from 3 to -2. Releasing the temporary record is not
    // shown to bring the 3 back, so callers must not expect the old selection.
    EXPECT_EQ(track.sourceInput->subtitleStreamId, -2);
    EXPECT_EQ(temp.audio.srcInput, nullptr);
    // An internal subtitle record holds nothing to release.
    temp.type = TRACK_INTERNAL_SUBTITLE;
    EXPECT_TRUE(CTrackInfo::ReleaseTempTrackInfo(&temp));
}

TEST_F(TrackRecordTest, ResetAndRebuildDifferOnLoopOptionAndHostState)
{
    // All four descriptors are locals here, so reset and rebuild may write their values but must
    // not free them.
    COOutput editedOut = srcOut;
    editedOut.sampleRate = 48000;
    CIInput editedIn{};
    editedIn.audioVolume = 10;
    COOutput trackOut = srcOut;
    CIInput trackIn{};
    trackIn.audioVolume = 256;

    TrackInfo track, edited;
    fillRecord(track, TRACK_EXTERNAL_AUDIO, &source, &target);
    track.audio.extInput = &trackIn;
    track.audio.extOutput = &trackOut;
    fillRecord(edited, TRACK_EXTERNAL_AUDIO, &source, &target);
    edited.audio.extDelay = 9.0;
    edited.audio.srcDelay = 8.0;
    // fillRecord sets the loop to true in both records. Turning it off in the edited one alone
    // tells whether a call carries it over.
    edited.audio.extLoop = false;
    edited.hostState = 5;
    edited.audio.extInput = &editedIn;
    edited.audio.extOutput = &editedOut;

    // Reset takes the delays of both groups although the type is external, and copies descriptor
    // values into trackIn and trackOut: volume 256 becomes 10 and sample rate 0 becomes 48000.
    // Unlike rebuild, it leaves the edited record usable, which the next steps rely on.
    EXPECT_TRUE(CTrackInfo::ResetTrackInfo(&track, &edited));
    EXPECT_EQ(track.audio.extDelay, 9.0);
    EXPECT_EQ(track.audio.srcDelay, 8.0);
    EXPECT_EQ(track.hostState, 5);
    EXPECT_EQ(trackIn.audioVolume, 10);
    EXPECT_EQ(trackOut.sampleRate, 48000);
    EXPECT_TRUE(track.audio.extLoop) << "reset leaves the loop setting";
    EXPECT_FALSE(CTrackInfo::ResetTrackInfo(nullptr, &edited));
    EXPECT_FALSE(CTrackInfo::ResetTrackInfo(&track, nullptr));

    // Rebuild carries the loop setting (edited holds host descriptors here,
    // so clear them before the release that rebuild ends with).
    edited.audio.extInput = nullptr;
    edited.audio.extOutput = nullptr;
    EXPECT_TRUE(CTrackInfo::RebuildTrackInfo(track, edited));
    EXPECT_FALSE(track.audio.extLoop);

    // Subtitle records: reset keeps subtitleOption, rebuild carries it.
    TrackInfo sub, subEdit;
    fillRecord(sub, TRACK_INTERNAL_SUBTITLE, &source, &target);
    fillRecord(subEdit, TRACK_INTERNAL_SUBTITLE, &source, &target);
    // Both records start with 14, so the two calls can be told apart: after the reset the option
    // is still 14, after the rebuild it is 1.
    subEdit.subtitleOption = 1;
    subEdit.subtitleDelay = -3.0;
    subEdit.subtitleBottomMargin = 0.2;
    subEdit.subtitleColor = QColor(9, 9, 9);
    subEdit.hostState = 77;
    EXPECT_TRUE(CTrackInfo::ResetTrackInfo(&sub, &subEdit));
    EXPECT_EQ(sub.subtitleDelay, -3.0);
    EXPECT_EQ(sub.subtitleBottomMargin, 0.2);
    EXPECT_EQ(sub.subtitleColor, QColor(9, 9, 9));
    EXPECT_EQ(sub.hostState, 77);
    EXPECT_EQ(sub.subtitleOption, 14);
    // The same edited record serves again: a subtitle record has no audio descriptors to release,
    // so one rebuild after a reset is enough to move the remaining option.
    EXPECT_TRUE(CTrackInfo::RebuildTrackInfo(sub, subEdit));
    EXPECT_EQ(sub.subtitleOption, 1);
}

TEST_F(TrackRecordTest, RebuildOfAnOtherTypeChangesNothing)
{
    TrackInfo track, edited;
    // With type 3 neither the audio nor the subtitle branch applies. The rebuild still returns
    // true, so the result alone does not tell a caller that edits were taken: hostState stays 12
    // instead of 1 and the delays keep 2.25 and 1.5.
    fillRecord(track, 3, &source, &target);
    fillRecord(edited, 3, &source, &target);
    edited.hostState = 1;
    edited.subtitleDelay = 7.0;
    edited.audio.extDelay = 7.0;
    EXPECT_TRUE(CTrackInfo::RebuildTrackInfo(track, edited));
    EXPECT_EQ(track.hostState, 12);
    EXPECT_EQ(track.subtitleDelay, 2.25);
    EXPECT_EQ(track.audio.extDelay, 1.5);
}
