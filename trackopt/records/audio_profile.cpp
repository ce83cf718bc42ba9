// Audio profiles: a codec index and three keys looked up in constant tables
// give the audio members of an output descriptor.
#include "korvel/records.h"
#include "records/audio_profile_tables.h"

#include <cstring>

namespace korvel {

const AudioCodecRow audioCodecTable[] = {
    {0, "mp2", "MP2", ".mp2"},
    {1, "ac3", "AC3", ".ac3"},
};

const AudioValueRow bitRateTable[] = {
    {0, 0, 192000, "192 kbps"}, {0, 1, 96000, "96 kbps"},   {0, 2, 128000, "128 kbps"},
    {0, 3, 192000, "192 kbps"}, {0, 4, 256000, "256 kbps"}, {0, 5, 320000, "320 kbps"},
    {1, 0, 192000, "192 kbps"}, {1, 1, 96000, "96 kbps"},   {1, 2, 128000, "128 kbps"},
    {1, 3, 192000, "192 kbps"}, {1, 4, 256000, "256 kbps"}, {1, 5, 320000, "320 kbps"},
    {1, 6, 384000, "384 kbps"}, {1, 7, 448000, "448 kbps"},
};

// The mp2 rates 16000, 22050 and 32000 Hz carry the keys 1, 2 and 3, in line
// with the ac3 rows (3 = 32000, 4 = 44100, 5 = 48000).
const AudioValueRow sampleRateTable[] = {
    {0, 0, 44100, "44100 Hz"}, {0, 1, 16000, "16000 Hz"}, {0, 2, 22050, "22050 Hz"},
    {0, 3, 32000, "32000 Hz"}, {0, 4, 44100, "44100 Hz"}, {0, 5, 48000, "48000 Hz"},
    {1, 0, 48000, "48000 Hz"}, {1, 3, 32000, "32000 Hz"}, {1, 4, 44100, "44100 Hz"},
    {1, 5, 48000, "48000 Hz"},
};

const AudioValueRow channelTable[] = {
    {0, 0, 2, "2 Channels Stereo"}, {0, 1, 1, "1 Channel Mono"}, {0, 2, 2, "2 Channels Stereo"},
    {1, 0, 2, "2 Channels Stereo"}, {1, 1, 1, "1 Channel Mono"}, {1, 2, 2, "2 Channels Stereo"},
    {1, 3, 6, "5.1 Channels Stereo"},
};

template <size_t N>
static int lookup(const AudioValueRow (&table)[N], int codec, int key)
{
    for (const AudioValueRow& row : table)
        if (row.codec == codec && row.key == key)
            return row.value;
    return 0;
}

const AudioCodecRow* findAudioCodec(int codec)
{
    for (const AudioCodecRow& row : audioCodecTable)
        if (row.codec == codec)
            return &row;
    return nullptr;
}

} // namespace korvel

COOutput AudioProfileToCOOutput(const AudioProfile& profile)
{
    using namespace korvel;
    COOutput out;
    std::memset(&out, 0, sizeof out);
    // Only codecs with a table entry have a name and values; any other index
    // (2 included, which has neither) leaves the descriptor all zero.
    const AudioCodecRow* codec = findAudioCodec(profile.codec);
    if (!codec)
        return out;
    out.hasAudio = 1;
    std::strncpy(out.audioCodec, codec->name, sizeof out.audioCodec - 1);
    out.sampleRate = lookup(sampleRateTable, profile.codec, profile.sampleRateKey);
    out.channels = lookup(channelTable, profile.codec, profile.channelKey);
    out.bitRate = lookup(bitRateTable, profile.codec, profile.bitRateKey);
    return out;
}
