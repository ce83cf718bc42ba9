// Text helpers the cue-walk readers share: markup of the HTML kind (SAMI,
// RealText, WebVTT) turned into SubRip's tags or plain text, its tags and
// their attributes, character entities, SubRip's own tags removed for a
// lookup, and the fraction of a second as written after a clock time.
#ifndef KORVEL_TEXT_MARKUP_H
#define KORVEL_TEXT_MARKUP_H

#include "subtitle/formats/line_scan.h"

#include <QByteArray>
#include <QList>

#include <cstdint>

namespace markup {

enum class Space {
    Collapse, // runs of white space (line ends included) are one blank, as in HTML
    Keep      // line ends are line breaks, other white space stays
};

// The text of a markup fragment: <br> is a line break, <i>, <b>, <u> (and
// their closing tags, whatever their classes) become SubRip's own when
// srtTags is set and are removed otherwise, every other tag is removed,
// entities are decoded; lines are trimmed and empty lines at either end are
// dropped. A "<" without a closing ">" is text.
QByteArray htmlText(const char* data, size_t size, Space space, bool srtTags);

// &amp; &lt; &gt; &quot; &apos; &nbsp; (a blank), &lrm; &rlm; and numeric
// entities decoded, appended to out; an unknown entity stays as written.
void appendDecoded(QByteArray& out, const char* data, size_t size);

// The text without SubRip's <i>, <b>, <u> tags (opening and closing).
QByteArray withoutSrtTags(const QByteArray& text);

// Whether the text holds anything but white space.
bool hasText(const QByteArray& text);

// The fraction digits after a clock time's seconds, as milliseconds: the
// first three digits as a decimal fraction (".5" is 500, ".05" is 50).
int32_t fractionMs(const linescan::Text& digits);

// The text with each of its lines trimmed of blanks at both ends.
QByteArray trimLines(const QByteArray& text);

// An ASCII letter in lower case; any other byte as it is.
char lower(char c);

// Whether the tag at p ("<" included) is named `name` (lower case; "/" for
// a closing tag is part of the name), whatever the case it is written in.
bool tagIs(const char* p, const char* name);

// The value of attribute `name` (lower case) in the tag at p, up to its ">"
// on this line, quoted or not; false when the tag has none. With
// `slashEnds`, an unquoted value also ends at a "/" (RealText's
// self-closing tags: <time begin=1/>).
bool attribute(const char* p, const char* name, QByteArray* value, bool slashEnds);

} // namespace markup

#endif
