// What the subtitle-stream commands need of a media file beyond korvel: the
// first video stream's size and the file's length (the host reads these
// from its own media analysis), a decoded video frame, and the host records
// of a type-9 track over the file.
#ifndef KORVEL_CLI_SUBTITLE_STREAM_MEDIA_H
#define KORVEL_CLI_SUBTITLE_STREAM_MEDIA_H

#include "convert_engine.h"
#include "korvel.h"

#include <QImage>
#include <QString>

#include <memory>
#include <vector>

namespace streamcli {

struct MediaFacts {
    int width = 0; // first video stream; 0 without video
    int height = 0;
    double durationSeconds = 0.0; // a day when the file does not say
};

// False with a reason when FFmpeg cannot open the file.
bool probeMedia(const QString& path, MediaFacts* facts, QString* error);

// Every subtitle stream of the file, in stream order, as the conversion
// engine reads them; false with a reason when it cannot open the file (or
// is too old to list streams).
bool listSubtitleStreams(const QString& path, std::vector<ConvertSubtitleStream>* streams, QString* error);

// The video frame shown at `seconds` (from the first video frame), as an
// opaque ARGB32 image; a null image with a reason when there is none.
QImage decodeFrame(const QString& path, double seconds, QString* error);

// The host's records for one track of type 9, kept together.
struct StreamTrack {
    CIInput source{};
    COOutput output{};
    TrackInfo info;
};

// Builds the records: the path (refused when its UTF-8 form does not fit),
// the source range, the video size as the source frame, the output size.
std::unique_ptr<StreamTrack> makeTrack(const QString& path, int stream, const MediaFacts& facts, double startSeconds,
                                       double durationSeconds, double delaySeconds, int outW, int outH, QString* error);

// The internal track with the one thing the export checks of it: whether
// the conversion engine opened the track's stream (a stream index that is
// no subtitle stream, or a file the engine cannot read, leaves it closed).
class StreamTrackOpt : public InternalSubtitleTrackOpt {
public:
    bool opened() const { return avsub != nullptr; }
};

// While it lives, it notes what the library reports of the streams it could
// not open and of a conversion engine it could not load (the lines
// themselves are shown by the command frame, as its verbosity says).
class LogFilter {
public:
    LogFilter();
    ~LogFilter();
    LogFilter(const LogFilter&) = delete;
    LogFilter& operator=(const LogFilter&) = delete;

    int refusedOpens() const { return refusedOpens_; }
    // Why the library could not load the conversion engine; empty when it did.
    const QString& engineProblem() const { return engineProblem_; }
    // Why the last stream that did not open did not (the engine's cause);
    // empty when it was not said.
    const QString& openProblem() const { return openProblem_; }
    // The first read error a pass or a lookup ended on; empty when none did.
    const QString& readError() const { return readError_; }

private:
    static void listen(int level, const char* line, void* user);
    int refusedOpens_ = 0;
    QString engineProblem_;
    QString openProblem_;
    QString readError_;
};

// The reason to give when a track's stream does not open.
QString streamNotOpenedError(const QString& path, int stream, const LogFilter& log);

// The facade over a type-9 track, as the application's preview uses it,
// with what the commands ask besides.
class StreamFacade : public SubtitleTrackOpt {
public:
    // Sets the track (its stream opened once); false when the library
    // reported that the stream could not be opened.
    bool open(StreamTrack& track, const LogFilter& log);
    // Where a conversion pass of the track places the image the facade
    // answered: the library's placement for the track's output picture.
    // False when the pass does not deliver that subtitle.
    bool placementOf(const OutputSubtitle& sub, StreamTrack& track, int* x, int* y);
};

// Encodes the image as PNG in memory and puts it at `path` whole
// (fileout::AtomicOutput): the old file stays until the new one is complete,
// a link at the path is replaced, a device or a pipe is written to as it is.
// False with the cause (the path and the system's reason).
// With `syncLater`, the file is not synced on its own (the caller syncs the
// folder's file system before it publishes the files).
bool writePng(const QImage& image, const QString& path, QString* error, bool syncLater = false);

} // namespace streamcli

#endif
