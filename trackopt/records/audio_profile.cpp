// Audio profiles: a codec index and three keys looked up in constant tables
// give the audio members of an output descriptor.
#include "korvel/records.h"
#include "log.h"

#include <cstring>

namespace {

// The codecs by index: the name copied into COOutput::audioCodec.
const char* const kAudioCodecNames[] = {"mp2", "ac3"};

struct AudioValueRow {
    int codec;
    int key;
    int value; // bits per second, Hz or channel count
};

const AudioValueRow kBitRates[] = {
    {0, 0, 192000}, {0, 1, 96000},  {0, 2, 128000}, {0, 3, 192000}, {0, 4, 256000}, {0, 5, 320000}, {1, 0, 192000},
    {1, 1, 96000},  {1, 2, 128000}, {1, 3, 192000}, {1, 4, 256000}, {1, 5, 320000}, {1, 6, 384000}, {1, 7, 448000},
};

// The mp2 rates 16000, 22050 and 32000 Hz carry the keys 1, 2 and 3, in line
// with the ac3 rows (3 = 32000, 4 = 44100, 5 = 48000).
const AudioValueRow kSampleRates[] = {
    {0, 0, 44100}, {0, 1, 16000}, {0, 2, 22050}, {0, 3, 32000}, {0, 4, 44100},
    {0, 5, 48000}, {1, 0, 48000}, {1, 3, 32000}, {1, 4, 44100}, {1, 5, 48000},
};

const AudioValueRow kChannels[] = {
    {0, 0, 2}, {0, 1, 1}, {0, 2, 2}, {1, 0, 2}, {1, 1, 1}, {1, 2, 2}, {1, 3, 6},
};

// The value of the first row for the codec and key; 0 when there is none.
template <size_t N>
int lookup(const AudioValueRow (&table)[N], int codec, int key)
{
    for (const AudioValueRow& row : table)
        if (row.codec == codec && row.key == key)
            return row.value;
    return 0;
}

} // namespace

COOutput AudioProfileToCOOutput(const AudioProfile& profile)
{
    COOutput out;
    std::memset(&out, 0, sizeof out);
    // Only codecs with a table entry have a name and values; any other index
    // (2 included, which has neither) leaves the descriptor all zero.
    const int codecs = static_cast<int>(sizeof kAudioCodecNames / sizeof kAudioCodecNames[0]);
    if (profile.codec < 0 || profile.codec >= codecs) {
        Log(LOG_ERROR, "Audio profile refused: codec %d is neither 0 (mp2) nor 1 (ac3); the descriptor stays empty",
            profile.codec);
        return out;
    }
    out.hasAudio = 1;
    std::strncpy(out.audioCodec, kAudioCodecNames[profile.codec], sizeof out.audioCodec - 1);
    out.sampleRate = lookup(kSampleRates, profile.codec, profile.sampleRateKey);
    out.channels = lookup(kChannels, profile.codec, profile.channelKey);
    out.bitRate = lookup(kBitRates, profile.codec, profile.bitRateKey);
    return out;
}
