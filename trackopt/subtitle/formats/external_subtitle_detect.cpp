// Format detection: the first line that passes one of twenty tests, tried
// in a fixed order, decides the format.
#include "korvel/external_subtitle.h"

#include "subtitle/formats/line_scan.h"
#include "subtitle/formats/subtitle_format.h"

#include <cstring>

namespace {

bool contains(const char* line, const char* what)
{
    return std::strstr(line, what) != nullptr;
}

bool beginsWith(const char* line, const char* what)
{
    return std::strncmp(line, what, std::strlen(what)) == 0;
}

bool isExactly(const char* line, const char* what)
{
    return std::strcmp(line, what) == 0;
}

// The code of the first test the line passes, or SUBFILE_NONE.
int detectLine(const char* line)
{
    using linescan::scan;
    int32_t a, b, c, d, e, f, g;
    char ch;

    if (contains(line, "<SAMI>"))
        return SUBFILE_SAMI;
    if (scan(line, "{%d}{%d}", &a, &b) == 2 || scan(line, "{%d}{}", &a) == 1)
        return SUBFILE_MICRODVD;
    // A SubRip timing line, with a comma or a dot before either fraction;
    // the mark before the first one names the code.
    linescan::Text mark, other;
    if (scan(line, subformat::kSubRipTiming, &a, &b, &c, &mark, &d, &e, &f, &g, &other, &g) == 10)
        return mark.data[0] == ',' ? SUBFILE_SUBRIP : SUBFILE_SUBRIP_DOT;
    if (beginsWith(line, "!: This is a Sub Station Alpha v1"))
        return SUBFILE_SSA1;
    if (beginsWith(line, "ScriptType: v4.00+") || isExactly(line, "ScriptType:v4.00+"))
        return SUBFILE_ASS;
    if (beginsWith(line, "ScriptType: v4.00") || isExactly(line, "ScriptType:v4.00")
        || beginsWith(line, "Dialogue: Marked"))
        return SUBFILE_SSA4;
    if (beginsWith(line, "Dialogue:"))
        return SUBFILE_ASS;
    if (contains(line, "[INFORMATION]"))
        return SUBFILE_SUBVIEWER2;
    if (scan(line, "%d:%d:%d.%d %d:%d:%d", &a, &b, &c, &d, &e, &f, &g) == 7 || scan(line, "@%d @%d", &a, &b) == 2)
        return SUBFILE_JACOSUB;
    if (scan(line, "%d:%d:%d:", &a, &b, &c) == 3 || scan(line, "%d:%d:%d ", &a, &b, &c) == 3)
        return SUBFILE_TMPLAYER;
    if (scan(line, "{T %d:%d:%d:%d", &a, &b, &c, &d) == 4)
        return SUBFILE_BRACE_T;
    if (scan(line, "[%d:%d:%d]%c", &a, &b, &c, &ch) == 4)
        return SUBFILE_SUBVIEWER1;
    if (contains(line, "*** START SCRIPT"))
        return SUBFILE_START_SCRIPT;
    if (scan(line, "[%d][%d]", &a, &b) == 2 || scan(line, "[%d][]", &a) == 1)
        return SUBFILE_MPL2;
    if (scan(line, "FORMAT=%d", &a) == 1 || (scan(line, "FORMAT=TIM%c", &ch) == 1 && ch == 'E'))
        return SUBFILE_MPSUB;
    if (scan(line, "-->> %d", &a) == 1)
        return SUBFILE_AQTITLE;
    if (scan(line, "%d,%d,", &a, &b) == 2)
        return SUBFILE_PJS;
    if (scan(line, "{%d:%d:%d}", &a, &b, &c) == 3)
        return SUBFILE_BRACE_CLOCK;
    if (contains(line, "<time"))
        return SUBFILE_REALTEXT;
    return SUBFILE_NONE;
}

} // namespace

int ExternalSubtitleTrackOpt::getSubtileFileType()
{
    if (!lines)
        return SUBFILE_NONE;
    // Detection reads on from the cursor and leaves it after the line that
    // decided. A first line "WEBVTT" (alone or followed by a blank and a
    // title) makes a WebVTT file before any of the line tests.
    if (lines->cursor < lines->count) {
        const char* first = lines->at(lines->cursor);
        if (std::strncmp(first, "\xEF\xBB\xBF", 3) == 0)
            first += 3;
        if (std::strncmp(first, "WEBVTT", 6) == 0 && (first[6] == 0 || first[6] == ' ' || first[6] == '\t')) {
            ++lines->cursor;
            return SUBFILE_WEBVTT;
        }
    }
    while (const char* line = lines->next()) {
        const int code = detectLine(line);
        if (code != SUBFILE_NONE)
            return code;
    }
    return SUBFILE_NONE;
}
