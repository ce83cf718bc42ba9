// A scanf-style matcher for one line of a subtitle file. It understands the
// directives the subtitle grammars use (%d, %c, %[set] with an optional
// width, literal characters, white space) with the C library's rules: %d
// skips leading white space, a blank in the pattern matches any run of white
// space (none included), matching stops at the first failure and the line
// may go on after the pattern. The result is the number of conversions
// stored, or -1 when the line ended before the first conversion.
//
// Text conversions never copy: a %[...] target receives a view into the
// line itself, so no line of any length can overrun a buffer.
#ifndef KORVEL_SUBTITLE_LINE_SCAN_H
#define KORVEL_SUBTITLE_LINE_SCAN_H

#include <cstddef>
#include <cstdint>

namespace linescan {

// Characters of the line matched by a %[...] conversion.
struct Text {
    const char* data = nullptr;
    size_t size = 0;
};

struct Target {
    enum Kind { Int, Char, Span } kind;
    void* pointer;
    Target(int32_t* p) : kind(Int), pointer(p) {}
    Target(char* p) : kind(Char), pointer(p) {}
    Target(Text* p) : kind(Span), pointer(p) {}
};

// The matcher behind scan(); targets are taken in pattern order. A target
// whose kind does not fit its conversion ends the match there.
int scanTargets(const char* line, const char* pattern, const Target* targets, size_t count);

template <typename... T>
int scan(const char* line, const char* pattern, T*... targets)
{
    const Target list[] = {Target(targets)..., Target(static_cast<int32_t*>(nullptr))};
    return scanTargets(line, pattern, list, sizeof...(targets));
}

} // namespace linescan

#endif
