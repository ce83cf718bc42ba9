// What an external subtitle source keeps for itself beyond the host's
// members: the cue index its lookups use (made on the first lookup that
// needs it, dropped with the lines) and the code page of its file. A copy
// takes the code page and makes its own index when it needs one.
#ifndef KORVEL_EXTERNAL_SUBTITLE_STATE_H
#define KORVEL_EXTERNAL_SUBTITLE_STATE_H

#include "korvel/external_subtitle.h"
#include "subtitle/external/cue_index.h"
#include "subtitle/formats/subtitle_format.h"

#include <QByteArray>
#include <QString>

#include <memory>

class ExternalSubtitleState {
public:
    ExternalSubtitleState() = default;
    ExternalSubtitleState(const ExternalSubtitleState& other)
        : givenCodePage(other.givenCodePage), codePage(other.codePage), codePageSource(other.codePageSource)
    {
    }
    ExternalSubtitleState& operator=(const ExternalSubtitleState&) = delete;

    // The index for the reader, made now when there is none for it.
    const CueIndex& indexFor(const SubtitleLines& lines, const subformat::Format& format)
    {
        if (!index || indexed != &format) {
            index.reset();
            std::unique_ptr<CueIndex> made(new CueIndex());
            made->build(lines, format);
            index = std::move(made);
            indexed = &format;
        }
        return *index;
    }
    // The cues on screen at ms as the reader of `type` (a SUBFILE_* code)
    // reads the track's lines, put into `out` and the track's lookup state.
    static bool lookupAs(ExternalSubtitleTrackOpt& t, int type, OutputSubtitle* out, int64_t ms, bool breakTags);
    // Writes the cues touching [from, to] as the reader of `type` reads
    // them, in start order; an output that is the loaded file itself is
    // refused.
    static bool convertAs(ExternalSubtitleTrackOpt& t, int type, int64_t from, int64_t to, QString& path);

    void dropIndex()
    {
        index.reset();
        indexed = nullptr;
    }

    std::unique_ptr<CueIndex> index;
    const subformat::Format* indexed = nullptr;
    CueIndex::Answer answer; // reused from lookup to lookup

    // The code page the host named for the file (empty: chosen by the
    // loader), the one the loaded file was read in and how it was chosen.
    QByteArray givenCodePage;
    QByteArray codePage;
    QByteArray codePageSource;
};

#endif
