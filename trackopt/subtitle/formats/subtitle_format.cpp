// The choice of a format's reader by file type code, and the rules every
// reader's users share: the window of a conversion and texts told apart
// without their markup.
#include "subtitle/formats/subtitle_format.h"

#include "korvel/external_subtitle.h"
#include "subtitle/subtitle_time.h"

namespace subformat {

// Codes that differ only in dialect share one reader, so the result does not tell which code was
// asked for. The null for an unlisted code must be tested before use.
const Format* formatFor(int fileType)
{
    switch (fileType) {
    case SUBFILE_MICRODVD:
        return &microDvd();
    case SUBFILE_SUBRIP:
    case SUBFILE_SUBRIP_DOT:
        return &subRip();
    case SUBFILE_SSA1:
    case SUBFILE_SSA4:
    case SUBFILE_ASS:
        return &subStationAlpha();
    case SUBFILE_TMPLAYER:
        return &tmPlayer();
    case SUBFILE_SUBVIEWER2:
        return &subViewer2();
    case SUBFILE_MPL2:
        return &mpl2();
    case SUBFILE_SUBVIEWER1:
    case SUBFILE_START_SCRIPT:
        return &subViewer1();
    case SUBFILE_SAMI:
        return &sami();
    case SUBFILE_AQTITLE:
        return &aqTitle();
    case SUBFILE_PJS:
        return &pjs();
    case SUBFILE_MPSUB:
        return &mpSub();
    case SUBFILE_JACOSUB:
        return &jacoSub();
    case SUBFILE_REALTEXT:
        return &realText();
    case SUBFILE_WEBVTT:
        return &webVtt();
    default:
        return nullptr;
    }
}

// Takes times with the delay already added and writes the block times only once both early tests
// pass. With a window of 10000 to 20000, a cue of 8000 to 12000 becomes a block of 0 to 2000.
Placement placeInWindow(int64_t start, int64_t end, const Window& w, int64_t* blockStart, int64_t* blockEnd)
{
    if (start > w.to)
        return Placement::AfterWindow;
    if (end < w.from)
        return Placement::Outside;
    *blockStart = subtime::sub(start, w.from);
    if (*blockStart < 0)
        *blockStart = 0;
    *blockEnd = subtime::sub(end, w.from);
    const int64_t length = subtime::sub(w.to, w.from);
    if (*blockEnd > length)
        *blockEnd = length;
    // The end is 0 here when the cue stops exactly at w.from or the window has no length.
    return *blockEnd > 0 ? Placement::Inside : Placement::Outside;
}

// Blocks do not nest: "{a{b}c}" closes at the first "}" and leaves "c}".
QByteArray withoutOverrideBlocks(const QByteArray& text)
{
    int open = text.indexOf('{');
    if (open < 0)
        return text;
    QByteArray kept;
    kept.reserve(text.size());
    int from = 0;
    while (open >= 0) {
        const int close = text.indexOf('}', open + 1);
        // Leaving with from unmoved lets the final append keep the unclosed "{" and all that
        // follows it.
        if (close < 0)
            break;
        kept.append(text.constData() + from, open - from);
        from = close + 1;
        open = text.indexOf('{', from);
    }
    kept.append(text.constData() + from, text.size() - from);
    return kept;
}

} // namespace subformat
