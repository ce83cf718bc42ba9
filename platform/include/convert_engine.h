/* The conversion engine's subtitle entries: open a subtitle stream of a media
 * file, decode the subtitles of a time range, read them back one by one.
 *
 * A stream id is the container's stream index (as ffprobe and "-map 0:N"
 * count). Times are microseconds from the start of the source: the first
 * video stream's start time is taken off; a file without video keeps its own
 * times. Every subtitle handed out has a finite end.
 *
 * Plain C calls; one handle serves one caller at a time. */
#ifndef CONVERT_ENGINE_H
#define CONVERT_ENGINE_H

#include <stdint.h>

#if defined(__GNUC__)
#define CONVERT_API __attribute__((visibility("default")))
#else
#define CONVERT_API
#endif

#ifdef __cplusplus
struct CIInput;
extern "C" {
#else
typedef struct CIInput CIInput;
#endif

/* Rectangle types. */
enum { FFAV_RECT_NONE = 0, FFAV_RECT_BITMAP = 1, FFAV_RECT_TEXT = 2, FFAV_RECT_ASS = 3 };

/* One rectangle of a decoded subtitle, on the video frame of the source. */
typedef struct FFAVSubtitleRect {
    int32_t x;      /* left edge on the video frame */
    int32_t y;      /* top edge on the video frame */
    int32_t width;  /* pixels */
    int32_t height; /* pixels */
    int32_t type;   /* FFAV_RECT_* */
    /* height rows of width pixels, rows back to back, each pixel 0xAARRGGBB
     * not premultiplied (QImage::Format_ARGB32); null for text. */
    uint32_t* pixels;
} FFAVSubtitleRect;

/* One decoded subtitle: shown from pts + startDisplayTime to pts +
 * endDisplayTime (milliseconds). Owned by the engine. */
typedef struct FFAVSubtitle {
    uint32_t startDisplayTime;
    uint32_t endDisplayTime;
    uint32_t num_rects;
    FFAVSubtitleRect** rects;
    int64_t pts; /* microseconds from the start of the source */
} FFAVSubtitle;

/* Called once for each decoded subtitle of a range, in time order, with its
 * number within the pass (from 0); a zero result ends the pass. */
typedef int (*FFAVSubtitleCallback)(FFAVSubtitle* subtitle, int n, void* user);

/* Opens subtitle stream streamId of input->path (a leading "ufile:" is
 * taken off). Null when the file cannot be opened, the id is out of range
 * or the stream is no subtitle stream. */
CONVERT_API void* openSubtitleStream(const struct CIInput* input, int32_t streamId);

/* Stops using the stream; the handle stays valid for release. */
CONVERT_API void closeSubtitleStream(void* handle);

/* Frees the handle. */
CONVERT_API void releaseSubtitleStream(void* handle);

/* Decodes the subtitles whose shown interval touches [startUs, endUs]; they
 * replace what the stream held. Without a callback the stream holds them
 * all and the result is their number. With a callback each is handed to it
 * as it is complete, the stream keeps only the first, and the result is the
 * number handed over. */
CONVERT_API int32_t decodeSubtitleRange(void* handle, int64_t startUs, int64_t endUs, FFAVSubtitleCallback callback,
                                        void* user);

/* Why this thread's last openSubtitleStream, decodeSubtitleRange,
 * convertProbeMedia or convertDecodeVideoFrame failed, as a sentence naming
 * the file; null when it did not. A decode that ended on a read error
 * rather than at the end of the stream or range counts as failed (what it
 * decoded before is handed out all the same). A path that is not a regular
 * file (a FIFO, a device, a folder) is refused without being read. Valid
 * until the thread's next call of the engine. */
CONVERT_API const char* convertLastError(void);

/* Subtitle index (from 0) of those held since the last decode call, or null.
 * The record and its pixels stay valid until the next call on the handle. */
CONVERT_API FFAVSubtitle* getDecodedSubtitle(void* handle, int32_t index);

/* The command-line host's entries (korvel-cli reads the video of a media
 * file through them, so that it needs no decoders of its own); the host
 * application does not call them. Paths are file-system paths as they are,
 * no "ufile:" prefix. */

/* Results of the video entries. */
enum {
    CONVERT_MEDIA_OK = 0,
    CONVERT_MEDIA_CANNOT_OPEN = 1, /* the file cannot be opened as media */
    CONVERT_MEDIA_NO_VIDEO = 2,    /* the file has no video stream */
    CONVERT_MEDIA_NO_DECODER = 3,  /* its video cannot be decoded */
    CONVERT_MEDIA_NO_FRAME = 4     /* no frame could be decoded or converted */
};

/* The size of path's first video stream (cover pictures do not count; 0 x 0
 * without video) and the file's length in microseconds (0 or less when the
 * file does not tell). Every output may be null. CONVERT_MEDIA_OK or
 * CONVERT_MEDIA_CANNOT_OPEN. */
CONVERT_API int32_t convertProbeMedia(const char* path, int32_t* width, int32_t* height, int64_t* durationUs);

/* Decodes the frame of path's first video stream shown at timeUs
 * (microseconds from the stream's first frame): the last frame that starts
 * at or before it, else the first after it. On CONVERT_MEDIA_OK *pixels is
 * a malloc'ed block of *height rows of *width pixels, rows back to back, each
 * pixel 0xAARRGGBB (QImage::Format_ARGB32), that the caller frees with
 * free(); otherwise *pixels is null and the sizes are 0. */
CONVERT_API int32_t convertDecodeVideoFrame(const char* path, int64_t timeUs, uint32_t** pixels, int32_t* width,
                                            int32_t* height);

/* Kinds of ConvertSubtitleStream::kind. */
enum {
    CONVERT_SUBTITLE_OTHER = 0, /* a bitmap codec the engine does not name */
    CONVERT_SUBTITLE_DVD = 1,   /* DVD (VobSub) pictures */
    CONVERT_SUBTITLE_DVB = 2,   /* DVB pictures */
    CONVERT_SUBTITLE_PGS = 3,   /* Blu-ray PGS pictures */
    CONVERT_SUBTITLE_TEXT = 4   /* a text codec (SubRip, ASS, WebVTT, ...) */
};

/* One subtitle stream of a media file. The texts are NUL-terminated UTF-8,
 * cut at a character's boundary when longer; empty when the file has none. */
typedef struct ConvertSubtitleStream {
    int32_t streamId;   /* the container's stream index, as openSubtitleStream takes it */
    int32_t kind;       /* CONVERT_SUBTITLE_* */
    char codec[32];     /* the codec's short name ("dvd_subtitle", "subrip") */
    char codecName[96]; /* its long name */
    char language[16];  /* the language tag ("eng") */
    char title[256];
    int32_t isDefault; /* the stream's default and forced flags: 0 or 1 */
    int32_t isForced;
    int64_t count; /* the number of subtitles where the file says it without reading the
                    * stream (a packet count in its header or tags, for a codec whose
                    * packet is one subtitle: DVD, the text codecs but MOV text), else -1 */
} ConvertSubtitleStream;

/* The subtitle streams of path in stream order: the first `capacity` of
 * them into streams (which may be null when capacity is 0), and their
 * number into *count. CONVERT_MEDIA_OK or CONVERT_MEDIA_CANNOT_OPEN. */
CONVERT_API int32_t convertListSubtitleStreams(const char* path, ConvertSubtitleStream* streams, int32_t capacity,
                                               int32_t* count);

#ifdef __cplusplus
}
#endif

#endif
