// The requests whose scripts are kept as golden files in tests/avs/golden:
// one table read by the test and by the tool that regenerates the files.
#ifndef TESTS_AVS_GOLDEN_CASES_H
#define TESTS_AVS_GOLDEN_CASES_H

#include <QByteArray>
#include <QString>

#include <vector>

class AvsSandbox;

struct GoldenCase {
    const char* name;      // file name without ".avs"
    const char* mediaPath; // "@ROOT@" stands for the sandbox
    bool setWorkDir;       // SetAVSWorkDir("@ROOT@/work") first
    int type;              // 0: no audio track
    const char* srcPath;   // files under "@ROOT@" are created
    int srcStreamId, srcTrack;
    double srcDelay;
    const char* extPath;
    int extStreamId, extTrack;
    double extDelay;
    bool extLoop;
    int audioVolume;
    int channels, sampleRate, bitRate;
};

const std::vector<GoldenCase>& goldenCases();

// Writes the case's script in the sandbox; returns its bytes with the
// sandbox path written "@ROOT@", or an empty array when no script came.
QByteArray runGoldenCase(const GoldenCase& c, AvsSandbox& sandbox);

QString goldenFile(const QString& goldenDir, const GoldenCase& c);

#endif
