// Uses libkorvel through its installed umbrella header only.
#include <korvel.h>
#include <utility.h>

#include <cstdio>
#include <cstring>

static int failures = 0;
#define CHECK(cond)                                                  \
    do {                                                             \
        if (!(cond)) {                                               \
            std::fprintf(stderr, "check failed: %s\n", #cond);       \
            ++failures;                                              \
        }                                                            \
    } while (0)

int main()
{
    AudioProfile profile{1, 7, 5, 3};
    COOutput out = AudioProfileToCOOutput(profile);
    CHECK(out.hasAudio == 1 && std::strcmp(out.audioCodec, "ac3") == 0 && out.channels == 6);

    CIInput in{};
    in.audioVolume = 128;
    TrackInfo track;
    CTrackInfo::InitTrackInfo(track);
    track.type = TRACK_SOURCE_AUDIO;
    track.audio.srcInput = &in;
    TrackInfo temp;
    CHECK(CTrackInfo::GenerateTempTrackInfo(&temp, &track));
    temp.audio.srcInput->audioVolume = 64;
    CHECK(CTrackInfo::RebuildTrackInfo(track, temp));
    CHECK(in.audioVolume == 64);

    SubtitleTrackOpt facade;
    CHECK(facade.getOutputSubtitle(1.0, 720, 576) == nullptr);
    CHECK(facade.retriveEndTime() == 0);

    Log(1, "installed host ran with %d failures", failures);
    return failures == 0 ? 0 : 1;
}
