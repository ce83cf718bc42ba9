// AQTitle (file type 11): "-->> frame" lines at 25 frames per second; a
// cue's text is the non-empty lines after a frame line, and it ends at the
// next frame line (the last one a few seconds after its start).
#include "subtitle/formats/readers/cue_walk_format.h"

#include "korvel/external_subtitle.h"
#include "subtitle/formats/line_scan.h"

namespace subformat {

namespace {

constexpr int64_t kFps = 25;

bool frameLine(const char* line, int64_t* ms)
{
    int32_t frame;
    if (linescan::scan(line, "-->> %d", &frame) != 1)
        return false;
    *ms = static_cast<int64_t>(frame) * 1000 / kFps;
    return true;
}

class AqTitleFormat final : public CueWalkFormat {
public:
    bool forEachCue(const SubtitleLines& lines, const CueSink& sink) const override
    {
        OpenEnds cues(sink);
        bool afterFrame = false;
        int64_t frameMs = 0;
        for (int32_t i = 0; i < lines.count; ++i) {
            const char* line = lines.at(i);
            int64_t ms;
            if (frameLine(line, &ms)) {
                cues.clear(ms);
                afterFrame = true;
                frameMs = ms;
            } else if (*line && afterFrame) {
                afterFrame = false;
                cues.cue(frameMs, false, 0, i, 0);
            }
        }
        cues.finish();
        return true;
    }

    QByteArray srtText(const SubtitleLines& lines, const Cue& cue) const override { return text(lines, cue); }

private:
    static QByteArray text(const SubtitleLines& lines, const Cue& cue)
    {
        QByteArray out;
        int64_t ms;
        for (int32_t i = cue.line; i < lines.count && !frameLine(lines.at(i), &ms); ++i) {
            if (!*lines.at(i))
                continue;
            if (!out.isEmpty())
                out += '\n';
            out += lines.at(i);
        }
        return out;
    }
};

} // namespace

const Format& aqTitle()
{
    static const AqTitleFormat format;
    return format;
}

} // namespace subformat
