/*
 * Turns markup fragments into plain text or text with SubRip tags, and answers questions about a
 * single tag. In htmlText, one walk over the fragment sends the text between tags through
 * appendDecoded and replaces or drops each tag; white space is then settled and the lines trimmed.
 * The helpers that take a bare pointer read up to a terminating zero, while htmlText and
 * appendDecoded stay within the size they are given. No state is kept between calls.
 */
#include "subtitle/formats/readers/text_markup.h"

#include <cstring>

namespace markup {

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool tagIs(const char* p, const char* name)
{
    if (*p != '<')
        return false;
    ++p;
    for (; *name; ++name, ++p) {
        // Only the tag's side is lowered, so a name passed with capitals never matches. A tag cut
        // short by the terminator differs from the name here, which keeps the loop inside the
        // line.
        if (lower(*p) != *name)
            return false;
    }
    // The name must end here too: "b" matches "<b>" and "<B class=x>" but not "<br>".
    return *p == 0 || *p == '>' || *p == ' ' || *p == '\t' || *p == '/';
}

bool attribute(const char* p, const char* name, QByteArray* value, bool slashEnds)
{
    const char* end = std::strchr(p, '>');
    const size_t n = std::strlen(name);
    for (const char* at = p + 1; *at && (!end || at < end); ++at) {
        // A name counts only right after a blank or tab, so looking for "in" does not hit the end
        // of "begin".
        if (at[-1] != ' ' && at[-1] != '\t')
            continue;
        size_t k = 0;
        while (k < n && lower(at[k]) == name[k])
            ++k;
        if (k < n)
            continue;
        const char* v = at + n;
        while (*v == ' ' || *v == '\t')
            ++v;
        // Anything but "=" after the name means a longer name or one without a value; the search
        // goes on behind it.
        if (*v != '=')
            continue;
        ++v;
        while (*v == ' ' || *v == '\t')
            ++v;
        const char quote = *v == '"' || *v == '\'' ? *v++ : 0;
        const char* stop = v;
        // A quoted value may hold blanks, an unquoted one ends at the first. A missing closing
        // quote cannot run past the ">" or the end of the line.
        while (*stop && *stop != '>' && !(slashEnds && *stop == '/')
               && (quote ? *stop != quote : (*stop != ' ' && *stop != '\t')))
            ++stop;
        *value = QByteArray(v, static_cast<int>(stop - v));
        return true;
    }
    return false;
}

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// Expects a code point already checked by decodeEntity. For 0xE9 the second branch writes 0xC3
// (0xC0 | 3) and 0xA9 (0x80 | 0x29).
void appendUtf8(QByteArray& out, uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The entity at data (after "&", up to and without ";", size bytes);
// false when it is not one of those decoded.
bool decodeEntity(QByteArray& out, const char* data, size_t size)
{
    struct Named {
        const char* name;
        const char* text;
    };
    static const Named named[] = {{"amp", "&"},
                                  {"lt", "<"},
                                  {"gt", ">"},
                                  {"quot", "\""},
                                  {"apos", "'"},
                                  {"nbsp", " "},
                                  {"lrm", "\xE2\x80\x8E"},
                                  {"rlm", "\xE2\x80\x8F"}};
    for (const Named& n : named) {
        if (std::strlen(n.name) == size && std::strncmp(n.name, data, size) == 0) {
            out += n.text;
            return true;
        }
    }
    if (size < 2 || data[0] != '#')
        return false;
    const bool hex = data[1] == 'x' || data[1] == 'X';
    size_t i = hex ? 2 : 1;
    // At least one digit and at most seven: even seven hex digits stay below 2^32, so cp cannot
    // wrap before the range check.
    if (i >= size || size - i > 7)
        return false;
    uint32_t cp = 0;
    for (; i < size; ++i) {
        const char c = data[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && lower(c) >= 'a' && lower(c) <= 'f')
            digit = lower(c) - 'a' + 10;
        else
            return false;
        cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(digit);
    }
    // Zero would end the text for code that reads it as a C string, and surrogates have no valid
    // UTF-8 form.
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return false;
    // The numeric form gives the same plain blank as "nbsp", so both collapse and trim like typed
    // blanks.
    if (cp == 0xA0)
        cp = ' ';
    appendUtf8(out, cp);
    return true;
}

} // namespace

// One pass, with decoded output never read again: "&amp;lt;" becomes "&lt;", not "<". When no
// entity is recognised, just the "&" is copied and the scan resumes right after it, so a later
// entity is still found.
void appendDecoded(QByteArray& out, const char* data, size_t size)
{
    size_t i = 0;
    while (i < size) {
        const char c = data[i];
        if (c == '&') {
            // An entity is at most a few letters long before its ";".
            size_t end = i + 1;
            while (end < size && end - i <= 10 && data[end] != ';' && data[end] != '&' && !isBlank(data[end]))
                ++end;
            if (end < size && data[end] == ';' && decodeEntity(out, data + i + 1, end - i - 1)) {
                i = end + 1;
                continue;
            }
        }
        out += c;
        ++i;
    }
}

QByteArray htmlText(const char* data, size_t size, Space space, bool srtTags)
{
    QByteArray out;
    out.reserve(static_cast<int>(size));
    size_t i = 0;
    size_t textStart = 0;
    // Outside the tags, white space collapses to blanks (line ends
    // included) where the markup says so; only <br> breaks a line then.
    const auto flushText = [&](size_t end) {
        if (end <= textStart)
            return;
        const int from = out.size();
        appendDecoded(out, data + textStart, end - textStart);
        // Line ends from the source become blanks here, before the "\n" of a <br> is added outside
        // this function. Every "\n" left in out is therefore a real break when the collapse below
        // runs.
        if (space == Space::Collapse) {
            for (int k = from; k < out.size(); ++k) {
                if (isBlank(out[k]))
                    out[k] = ' ';
            }
        }
    };
    while (i < size) {
        // A tag begins with a letter, "/", "!" or a digit (a WebVTT time
        // stamp) after "<"; any other "<" is text.
        const char next = i + 1 < size ? lower(data[i + 1]) : 0;
        if (data[i] != '<'
            || !((next >= 'a' && next <= 'z') || next == '/' || next == '!' || (next >= '0' && next <= '9'))) {
            ++i;
            continue;
        }
        const void* close = std::memchr(data + i, '>', size - i);
        if (!close)
            break; // no tag closes: the rest is text
        const size_t tagEnd = static_cast<size_t>(static_cast<const char*>(close) - data);
        flushText(i);
        size_t n = i + 1;
        const bool closing = n < tagEnd && data[n] == '/';
        if (closing)
            ++n;
        // Stopping at "." and "/" makes "<i.loud>" an "i" and "<br/>" a "br".
        size_t nameEnd = n;
        while (nameEnd < tagEnd && !isBlank(data[nameEnd]) && data[nameEnd] != '.' && data[nameEnd] != '/')
            ++nameEnd;
        const size_t nameSize = nameEnd - n;
        const char first = nameSize > 0 ? lower(data[n]) : 0;
        if (nameSize == 2 && first == 'b' && lower(data[n + 1]) == 'r') {
            out += '\n';
        } else if (nameSize == 1 && (first == 'i' || first == 'b' || first == 'u')) {
            if (srtTags) {
                out += closing ? "</" : "<";
                out += first;
                out += '>';
            }
        }
        i = tagEnd + 1;
        textStart = i;
    }
    flushText(size);
    if (space == Space::Collapse) {
        QByteArray collapsed;
        collapsed.reserve(out.size());
        // A blank is held back until a visible character follows, so none is written at the start,
        // around a break or at the end: "a  <br> b" gives "a\nb".
        bool blank = false;
        for (const char c : out) {
            if (c == '\n') {
                collapsed += '\n';
                blank = false;
            } else if (isBlank(c)) {
                blank = true;
            } else {
                if (blank && !collapsed.isEmpty() && !collapsed.endsWith('\n'))
                    collapsed += ' ';
                blank = false;
                collapsed += c;
            }
        }
        out = collapsed;
    } else {
        // Must come before trimLines, which does not trim "\r": in "a \r\n" it would shield the
        // blank before it.
        out.replace('\r', "");
    }
    // Trimming first turns lines of blanks into empty ones, which the loops below can then remove
    // at both ends. Empty lines in the middle stay.
    out = trimLines(out);
    while (out.startsWith('\n'))
        out.remove(0, 1);
    while (out.endsWith('\n'))
        out.chop(1);
    return out;
}

QByteArray trimLines(const QByteArray& text)
{
    QByteArray out;
    out.reserve(text.size());
    for (const QByteArray& line : text.split('\n')) {
        int b = 0, e = line.size();
        while (b < e && (line[b] == ' ' || line[b] == '\t'))
            ++b;
        while (e > b && (line[e - 1] == ' ' || line[e - 1] == '\t'))
            --e;
        out += line.mid(b, e - b);
        out += '\n';
    }
    // Each piece got a "\n", and split returns at least one piece even for empty text, so exactly
    // the surplus one goes.
    out.chop(1);
    return out;
}

// Matches the exact lower-case forms that htmlText writes; a tag with attributes or capitals
// stays.
QByteArray withoutSrtTags(const QByteArray& text)
{
    QByteArray out = text;
    static const char* const tags[] = {"<i>", "</i>", "<b>", "</b>", "<u>", "</u>"};
    for (const char* tag : tags)
        out.replace(tag, "");
    return out;
}

bool hasText(const QByteArray& text)
{
    for (const char c : text) {
        if (!isBlank(c))
            return true;
    }
    return false;
}

int32_t fractionMs(const linescan::Text& digits)
{
    int32_t ms = 0;
    // Missing digits count as 0 and those past the third are cut, not rounded: "1239" gives 123.
    for (size_t k = 0; k < 3; ++k)
        ms = ms * 10 + (k < digits.size ? digits.data[k] - '0' : 0);
    return ms;
}

} // namespace markup
