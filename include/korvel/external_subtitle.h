// An external subtitle file attached to a title (track type 16): read into
// memory once, recognised, queried by time and written out as SubRip.
//
// Formats: the SUBFILE_* codes below, each marked "read" (lookups and
// conversions answer from it) or "recognised" (accepted with the end time 0;
// its lookups and conversions answer false).
#ifndef KORVEL_EXTERNAL_SUBTITLE_H
#define KORVEL_EXTERNAL_SUBTITLE_H

#include "korvel/subtitle_track.h"

#include <QByteArray>

#include <QString>

#include <cstddef>
#include <cstdint>

// The source's private lookup state (the cue index, the code page asked
// for and the one used), held behind one pointer.
class ExternalSubtitleState;

// Subtitle file type codes, as detection gives them.
enum {
    SUBFILE_NONE = -1,         // nothing recognised
    SUBFILE_MICRODVD = 0,      // read: {start}{end}text, frame numbers
    SUBFILE_SUBRIP = 1,        // read: h:m:s,ms --> h:m:s,ms
    SUBFILE_SUBRIP_DOT = 2,    // read: h:m:s.ms --> h:m:s.ms
    SUBFILE_SSA1 = 3,          // read: Sub Station Alpha v1
    SUBFILE_SSA4 = 4,          // read: Sub Station Alpha v4
    SUBFILE_ASS = 5,           // read: Sub Station Alpha v4+ (ASS)
    SUBFILE_TMPLAYER = 6,      // read: h:m:s:text or h:m:s text lines (TMPlayer, VPlayer); also
                               // SubViewer 2 without its header, SubRip whose first start has no fraction
    SUBFILE_SAMI = 7,          // read: SAMI markup (<SYNC Start=ms> blocks)
    SUBFILE_SUBVIEWER2 = 8,    // read: SubViewer 2: an [INFORMATION] header
    SUBFILE_BRACE_T = 9,       // recognised: {T h:m:s:f lines
    SUBFILE_MPL2 = 10,         // read: [start][end] lines: MPL2, or SubViewer 1 with lone [h:m:s] lines
    SUBFILE_AQTITLE = 11,      // read: AQTitle: -->> frame lines
    SUBFILE_PJS = 12,          // read: PJS: start,end,"text" lines
    SUBFILE_MPSUB = 13,        // read: MPSub: a FORMAT= header
    SUBFILE_JACOSUB = 14,      // read: JACOSub timing lines
    SUBFILE_BRACE_CLOCK = 15,  // recognised: {h:m:s} lines
    SUBFILE_REALTEXT = 16,     // read: RealText <time> tags
    SUBFILE_SUBVIEWER1 = 17,   // read: SubViewer 1: [h:m:s]text lines
    SUBFILE_START_SCRIPT = 18, // read: a *** START SCRIPT line (SubViewer 1's header)
    SUBFILE_WEBVTT = 19        // read: WebVTT: a first line WEBVTT
};

// The host's record for getSingleSubtitleInfo.
struct ExteralSubtitleInfo {
    char hostText[257];   // the host's; not read here
    char outputFile[264]; // SubRip file to write, local 8-bit encoding, NUL-terminated
};

// The lines of a loaded file: UTF-8, NUL-terminated, without line ends, in
// file order; the last line is always empty. `items` holds one pointer per
// line, as hosts know the record; the texts they point to live in one
// buffer, the file's own text with every line end replaced by a terminator
// in place (a loaded text is at most 4 GB). Detection reads through
// `cursor`; every other scan takes the line it starts at.
struct KORVEL_EXPORT SubtitleLines {
    int32_t count;  // lines stored
    int32_t cursor; // index of the next line detection reads
    char** items;   // count pointers, one per line, into the text buffer

    // No lines; check valid() (the first room may not be had).
    SubtitleLines();
    // A copy holds its own buffer; valid() is false when memory ran out.
    SubtitleLines(const SubtitleLines& other);
    SubtitleLines& operator=(const SubtitleLines&) = delete;
    // Frees every line.
    ~SubtitleLines();

    // Takes `buffer` (malloc, `size` bytes of text and room for `capacity`,
    // capacity >= size + 2) and splits it into lines in place: a line ends
    // at "\n", "\r\n", "\r\r\n" or a lone "\r"; the final empty line is
    // added. False when memory runs out (the buffer is then freed).
    bool adopt(char* buffer, size_t size, size_t capacity);
    // Replaces line i with a copy of size bytes stored behind the text.
    bool replaceLine(int32_t i, const char* data, size_t size);
    // Appends a line stored behind the text; false when memory runs out,
    // the count would overflow or the text would pass 4 GB.
    bool append(const char* data, size_t size);
    // The line at cursor, advancing it; null when the cursor is at the end.
    const char* next();
    // Line i (0 <= i < count).
    const char* at(int32_t i) const { return items[i]; }
    // Whether the object holds its buffers (false after memory ran out).
    bool valid() const { return text != nullptr && items != nullptr; }
    // Bytes held for the text and the line pointers.
    size_t memoryUsed() const { return textRoom + static_cast<size_t>(itemRoom) * sizeof(char*); }

private:
    bool reserveText(size_t more);
    bool reserveItems(int64_t lineCount);
    void clear();
    char* text; // the buffer (malloc), owned
    size_t textUsed;
    size_t textRoom;
    int32_t itemRoom;
};

class KORVEL_EXPORT ExternalSubtitleTrackOpt : public SubtitleTrackOpt {
public:
    // Extensions accepted by setTrackInfo, compared in this order, and the
    // WebVTT extension accepted after them.
    static const char* const supportedExtensions[10];
    static constexpr const char* webVttExtension = ".vtt";

    // No track, nothing loaded.
    ExternalSubtitleTrackOpt();
    // Copies are independent: the lines are duplicated, the lookup state is
    // copied, the track record stays shared (the host owns it).
    ExternalSubtitleTrackOpt(const ExternalSubtitleTrackOpt& other);
    ExternalSubtitleTrackOpt& operator=(const ExternalSubtitleTrackOpt& other);
    ~ExternalSubtitleTrackOpt() override;

    // Accepts, loads and recognises the track's subtitle file; true when a
    // format was recognised. A file larger than 1 GiB, one that is not a
    // regular file (a FIFO, a device, a folder: never waited on) and one
    // whose first 64 KiB are all zero bytes are refused before they are
    // read, with the cause at level 2. A second call starts from nothing again.
    bool setTrackInfo(TrackInfo* info);
    // Drops the loaded lines and the lookup state; the track stays the
    // host's. True.
    bool Release();
    // The end of the last cue in milliseconds (low 32 bits), 0 when nothing
    // was loaded.
    int retriveEndTime();

    // The code page of the track's file as the host or the user names it
    // ("windows-1251", "cp1251", "ISO-8859-2", "KOI8-R", "Big5", "GB18030",
    // "CP949", "Shift_JIS", ...), in place of the loader's own choice: read
    // by every later setTrackInfo, and when a file is loaded it is read
    // again in that code page at once (its lookups start afresh). A
    // byte-order mark still decides. Null or empty lets the loader choose
    // again. False, and nothing changes, for a name no codec knows; false
    // too when the file cannot be read again.
    bool setCodePage(const char* name);
    // The encoding the loaded file was read in ("UTF-8", "UTF-16LE",
    // "windows-1251", ...) and how it was chosen: "mark" (a byte-order
    // mark), "UTF-8" (every byte sequence valid UTF-8), "detected" (the
    // text's own letters) or "given" (setCodePage); both "" when nothing is
    // loaded. Valid until the next load.
    const char* codePage() const;
    const char* codePageSource() const;

    // Fills `out` (just emptied by the caller) for subtitle time `ms`, the
    // delay already taken off. True with the cues on screen (kind
    // OUTPUT_SUBTITLE_TEXT, the span in which exactly they show as
    // startTime and endTime, a malloc'ed UTF-8 text: each cue covering the
    // time in file order, one line break between them);
    // true with an empty text "" when the time lies between two cues or
    // before the first (nothing shows now); true with a null text at time
    // 0 and below, and while `ms` still lies in the cue answered last (the
    // caller holds that cue's record); false after the last cue ends, for a
    // format that is only recognised, and when nothing was loaded. The
    // facade turns false into null.
    bool getOutputSubtitle(OutputSubtitle* out, int64_t ms);

    // Writes the cues touching [from, to] (delayed time line, ms) as SubRip
    // to `path`, times relative to `from`. `path` is a non-const reference
    // (the host's signature), so it must name a QString variable: a
    // temporary such as QStringLiteral("out.srt") or a function's result
    // does not compile; the call does not change it. True when at least one block was
    // written; otherwise, and on any write failure, no file is left at path
    // (an old file there is removed too). A host that must keep an old file
    // on failure converts into a file of its own and hands its descriptor
    // as /dev/fd/N, which is written to as it is and never removed.
    bool ConvertToSrtFile(unsigned long from, unsigned long to, QString& path);
    // The same for the source's trimmed range (start - delay, not before 0,
    // for the source's duration), written to info->outputFile. index is not
    // read. False when info or the track's source descriptor is missing.
    bool getSingleSubtitleInfo(ExteralSubtitleInfo* info, int index);

protected:
    // The stages of the host's interface, each also reached through the
    // public calls above: extension check, whole-file load (UTF-8, UTF-16
    // or UTF-32 by byte-order mark, else valid UTF-8, else the code page
    // the text's bytes point to), format
    // detection (a SUBFILE_* code), end-time scans (milliseconds), lookups
    // per format (false: nothing found) and conversions to SubRip per
    // format (false: no block written, and no file left behind).
    bool isSupportFile(QString& path);
    bool Load(QString& path);
    void Unload();
    bool getTextCodecName(char* name, QString& path);
    int getSubtileFileType();
    int getEndTime();
    int getMicroDVDEndTime();
    int getSubRipEndTime(const char* pattern);
    int getSSAEndTime();

    bool parseMicroDVD(OutputSubtitle* out, int64_t ms);
    bool parseSubRip(OutputSubtitle* out, const char* pattern, bool breakTags, int64_t ms);
    bool parseSSA(OutputSubtitle* out, int64_t ms);

    bool convertMicorDVDtoSrt(int64_t from, int64_t to, QString& path);
    bool convertSubRipDVDtoSrt(const char* pattern, bool flag, int64_t from, int64_t to, QString& path);
    bool convertSSAtoSrt(int64_t from, int64_t to, QString& path);
    void MergeSubRIP();

    TrackInfo* track;
    QString filePath;
    SubtitleLines* lines;
    int32_t fileType;
    int64_t endingTime;
    int64_t lastCueEnd;
    uint32_t lastQueryTime;
    int32_t resumeLine;

private:
    void copyFrom(const ExternalSubtitleTrackOpt& other);
    void resetLookup();
    bool lookupAt(OutputSubtitle* out, int64_t ms);
    int64_t trackDelayMs() const;

    // The shared lookup and conversion over the format's cues live with the
    // state.
    friend class ExternalSubtitleState;
    ExternalSubtitleState* state; // never null
};

#endif
