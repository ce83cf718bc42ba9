#include "subtitle/formats/line_scan.h"

#include <climits>
#include <cstring>

namespace linescan {

namespace {

// White space as the C locale classifies it.
bool isSpace(unsigned char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool isDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

// A %[...] set: the characters listed between the brackets, or all others
// after a leading '^'. A ']' right after '[' or '[^' belongs to the set.
// The sets of the subtitle grammars hold a character or two; they are kept
// as a NUL-terminated list for strspn/strcspn.
struct ScanSet {
    bool negated = false;
    char listed[32] = {0};
    bool valid = false;

    // Parses the set starting after '['; returns the character after ']',
    // or null for an unterminated set or one too long for the list.
    const char* parse(const char* p)
    {
        if (*p == '^') {
            negated = true;
            ++p;
        }
        size_t n = 0;
        if (*p == ']')
            listed[n++] = *p++;
        while (*p && *p != ']') {
            if (n + 1 >= sizeof listed)
                return nullptr;
            listed[n++] = *p++;
        }
        listed[n] = 0;
        return *p == ']' ? p + 1 : nullptr;
    }

    // How many characters at `in` belong to the set.
    size_t span(const char* in) const { return negated ? std::strcspn(in, listed) : std::strspn(in, listed); }
};

} // namespace

int scanTargets(const char* line, const char* pattern, const Target* targets, size_t count)
{
    const unsigned char* in = reinterpret_cast<const unsigned char*>(line ? line : "");
    const char* p = pattern;
    int stored = 0;
    size_t next = 0;
    bool inputEnded = false;

    while (*p) {
        const unsigned char pc = static_cast<unsigned char>(*p);
        if (isSpace(pc)) {
            while (isSpace(static_cast<unsigned char>(*p)))
                ++p;
            while (isSpace(*in))
                ++in;
            continue;
        }
        if (pc != '%' || p[1] == '%') {
            const unsigned char want = pc == '%' ? '%' : pc;
            if (*in == 0) {
                inputEnded = true;
                break;
            }
            if (*in != want)
                break;
            ++in;
            p += pc == '%' ? 2 : 1;
            continue;
        }

        ++p; // past '%'
        size_t width = 0;
        while (isDigit(static_cast<unsigned char>(*p)) && width < (SIZE_MAX / 10 - 10))
            width = width * 10 + static_cast<size_t>(*p++ - '0');
        if (next >= count)
            break;
        const Target& target = targets[next];

        if (*p == 'd') {
            ++p;
            if (target.kind != Target::Int)
                break;
            while (isSpace(*in))
                ++in;
            if (*in == 0) {
                inputEnded = true;
                break;
            }
            bool negative = false;
            if (*in == '+' || *in == '-') {
                negative = *in == '-';
                ++in;
            }
            if (!isDigit(*in))
                break; // a matching failure, also after a lone sign at the end
            // Read as a long with saturation, then keep the low 32 bits, as
            // the C library stores an out-of-range %d.
            int64_t value = 0;
            bool saturated = false;
            while (isDigit(*in)) {
                const int digit = *in++ - '0';
                if (!saturated) {
                    if (value > (INT64_MAX - digit) / 10)
                        saturated = true;
                    else
                        value = value * 10 + digit;
                }
            }
            if (saturated)
                value = negative ? INT64_MIN : INT64_MAX;
            else if (negative)
                value = -value;
            *static_cast<int32_t*>(target.pointer) = static_cast<int32_t>(
                static_cast<uint32_t>(static_cast<uint64_t>(value)));
            ++stored;
            ++next;
        } else if (*p == 'c') {
            ++p;
            if (target.kind != Target::Char)
                break;
            if (*in == 0) {
                inputEnded = true;
                break;
            }
            *static_cast<char*>(target.pointer) = static_cast<char>(*in++);
            ++stored;
            ++next;
        } else if (*p == '[') {
            ScanSet set;
            const char* after = set.parse(p + 1);
            if (!after || target.kind != Target::Span)
                break;
            p = after;
            if (*in == 0) {
                inputEnded = true;
                break;
            }
            const unsigned char* start = in;
            size_t n = set.span(reinterpret_cast<const char*>(in));
            if (width != 0 && n > width)
                n = width;
            if (n == 0)
                break;
            in += n;
            Text* text = static_cast<Text*>(target.pointer);
            text->data = reinterpret_cast<const char*>(start);
            text->size = static_cast<size_t>(in - start);
            ++stored;
            ++next;
        } else {
            break; // a directive the subtitle grammars do not use
        }
    }
    return stored == 0 && inputEnded ? -1 : stored;
}

} // namespace linescan
