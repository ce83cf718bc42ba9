// The constant tables behind AudioProfileToCOOutput, for code that presents
// the choices (labels, display names, file extensions).
#ifndef KORVEL_RECORDS_AUDIO_PROFILE_TABLES_H
#define KORVEL_RECORDS_AUDIO_PROFILE_TABLES_H

#include <cstddef>

namespace korvel {

struct AudioCodecRow {
    int codec;
    const char* name;        // copied into COOutput::audioCodec
    const char* displayName;
    const char* extension;
};

struct AudioValueRow {
    int codec;
    int key;
    int value;               // bits per second, Hz or channel count
    const char* label;
};

extern const AudioCodecRow audioCodecTable[2];
extern const AudioValueRow bitRateTable[14];
extern const AudioValueRow sampleRateTable[10];
extern const AudioValueRow channelTable[7];

// The codec's row, or null when the index has no entry.
const AudioCodecRow* findAudioCodec(int codec);

} // namespace korvel

#endif
