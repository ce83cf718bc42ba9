// The line store of a loaded subtitle file: the file's text in one buffer,
// its line ends replaced by terminators in place, and one pointer per line
// into it, so that a file costs its own size and a pointer per line.
#include "korvel/external_subtitle.h"

#include "subtitle/external/memory_advice.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

const int32_t kFirstRoom = 100;
const size_t kTextLimit = UINT32_MAX; // a loaded text is at most 4 GB
// The set bits of a mask (without relying on a population-count
// instruction the target may lack).
inline int bitCount(uint64_t x)
{
    x = x - ((x >> 1) & 0x5555555555555555ull);
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0full;
    return static_cast<int>((x * 0x0101010101010101ull) >> 56);
}

// Line pointers the splitting of a text may store ahead of the last line
// it counts.
const int64_t kSpareItems = 8;

// The line ends of a text, counted before it is split.
struct LineEnds {
    size_t lineFeeds = 0;
    size_t returns = 0;
    size_t pairs = 0; // "\r\n"

    // Some "\r" stands alone (not right before a "\n").
    bool loneReturns() const { return returns != pairs; }
    // An upper bound of the lines: one per "\n", one per "\r" not before a
    // "\n", the last line and the final empty one.
    int64_t lineBound() const { return static_cast<int64_t>(lineFeeds + (returns - pairs)) + 2; }
};

// One pass the compiler turns into vector code for line feeds and carriage
// returns, and (only where there are any) one for carriage returns right
// before a line feed. bytes[size] must be readable.
LineEnds countLineEnds(const unsigned char* bytes, size_t size)
{
    LineEnds ends;
    for (size_t at = 0; at < size; at += 4096) {
        const size_t stop = size - at < 4096 ? size : at + 4096;
        uint32_t feedsHere = 0;
        uint32_t returnsHere = 0;
        for (size_t i = at; i < stop; ++i) {
            feedsHere += bytes[i] == '\n';
            returnsHere += bytes[i] == '\r';
        }
        ends.lineFeeds += feedsHere;
        ends.returns += returnsHere;
    }
    if (ends.returns) {
        for (size_t i = 0; i < size; ++i)
            ends.pairs += (bytes[i] == '\r') & (bytes[i + 1] == '\n');
    }
    return ends;
}

// The lines that start after the line feeds of buffer[0, size), sixty-four
// bytes at a time, stored from items[*count] on, with every "\r" and "\n"
// of those bytes cleared in the same pass; the offset where it stopped (a
// multiple of 64; 0 without SSE2). The line feeds are taken from one bit
// mask and their lines stored eight at a time without a branch each: items
// must hold kSpareItems entries beyond the lines counted, for the ones
// stored ahead and not counted.
size_t splitAtLineFeedsVector(char* buffer, size_t size, char** items, int32_t& count)
{
    size_t at = 0;
#if defined(__SSE2__)
    const __m128i feed = _mm_set1_epi8('\n');
    const __m128i ret = _mm_set1_epi8('\r');
    for (; at + 64 <= size; at += 64) {
        uint64_t mask = 0;
        for (int k = 0; k < 4; ++k) {
            __m128i* where = reinterpret_cast<__m128i*>(buffer + at + 16 * k);
            const __m128i chunk = _mm_loadu_si128(where);
            const __m128i isFeed = _mm_cmpeq_epi8(chunk, feed);
            const __m128i isEnd = _mm_or_si128(isFeed, _mm_cmpeq_epi8(chunk, ret));
            mask |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(isFeed))) << (16 * k);
            _mm_storeu_si128(where, _mm_andnot_si128(isEnd, chunk));
        }
        if (!mask)
            continue;
        const int found = bitCount(mask);
        char* const base = buffer + at + 1;
        char** out = items + count;
        for (int k = 0; k < 8; ++k) {
            out[k] = base + __builtin_ctzll(mask | (uint64_t(1) << 63));
            mask &= mask - 1;
        }
        for (int k = 8; k < found; ++k) {
            out[k] = base + __builtin_ctzll(mask);
            mask &= mask - 1;
        }
        count += found;
    }
#else
    (void)buffer;
    (void)size;
    (void)items;
    (void)count;
#endif
    return at;
}

// The same for buffer[at, size), a byte at a time.
void splitAtLineFeedsScalar(char* buffer, size_t at, size_t size, char** items, int32_t& count)
{
    for (; at < size; ++at) {
        if (buffer[at] == '\n')
            items[count++] = buffer + at + 1;
        if (buffer[at] == '\n' || buffer[at] == '\r')
            buffer[at] = 0;
    }
}

// A text where every "\r" stands right before a "\n" (LF and CRLF files):
// the line ends are the "\n"s, and every "\r" and "\n" becomes the
// terminator. A line starts at the text and after every "\n" but one that
// ends the text; the end of the file adds the final empty line (at
// buffer[size + 1]).
void splitAtLineFeeds(char* buffer, size_t size, char** items, int32_t& count)
{
    const int32_t first = count;
    if (size)
        items[count++] = buffer;
    const size_t at = splitAtLineFeedsVector(buffer, size, items, count);
    splitAtLineFeedsScalar(buffer, at, size, items, count);
    // A "\n" that ends the text starts no line.
    if (count > first && items[count - 1] == buffer + size)
        --count;
    items[count++] = buffer + size + 1;
}

// A text with a lone "\r" somewhere: a line ends at "\n", "\r\n", "\r\r\n"
// (a CRLF file converted once more) or a lone "\r"; the end of the file adds
// the final empty line, as a text stream's null line.
void splitAnyLineEnds(char* buffer, size_t size, char** items, int32_t& count)
{
    char* p = buffer;
    char* const end = buffer + size;
    while (p < end) {
        char* lineEnd = p;
        // The next "\r" or "\n"; a NUL inside the text is passed over (the
        // line reads as ending there, as a C string does).
        for (;;) {
            lineEnd += std::strcspn(lineEnd, "\r\n");
            if (lineEnd >= end || *lineEnd)
                break;
            ++lineEnd;
        }
        items[count++] = p;
        if (lineEnd >= end)
            break; // the last line has no line end: the terminator at size
        char* after = lineEnd + 1;
        if (*lineEnd == '\r') {
            if (after < end && *after == '\n')
                ++after; // "\r\n"
            else if (after + 1 < end && after[0] == '\r' && after[1] == '\n')
                after += 2; // "\r\r\n"
        }
        *lineEnd = 0;
        p = after;
    }
    items[count++] = buffer + size + 1;
}

} // namespace

SubtitleLines::SubtitleLines()
    : count(0), cursor(0), items(nullptr), text(nullptr), textUsed(0), textRoom(0), itemRoom(0)
{
    text = static_cast<char*>(std::malloc(1));
    items = static_cast<char**>(std::calloc(kFirstRoom, sizeof(char*)));
    if (text && items) {
        textRoom = 1;
        text[0] = 0;
        itemRoom = kFirstRoom;
    } else {
        clear();
    }
}

SubtitleLines::SubtitleLines(const SubtitleLines& other)
    : count(0), cursor(0), items(nullptr), text(nullptr), textUsed(0), textRoom(0), itemRoom(0)
{
    if (!other.valid())
        return;
    text = static_cast<char*>(std::malloc(other.textUsed + 1));
    items = static_cast<char**>(std::malloc(sizeof(char*) * static_cast<size_t>(other.count + 1)));
    if (!text || !items) {
        clear(); // out of memory: valid() tells
        return;
    }
    std::memcpy(text, other.text, other.textUsed);
    text[other.textUsed] = 0;
    for (int32_t i = 0; i < other.count; ++i)
        items[i] = text + (other.items[i] - other.text);
    textUsed = other.textUsed;
    textRoom = other.textUsed + 1;
    itemRoom = other.count + 1;
    count = other.count;
    cursor = other.cursor;
}

SubtitleLines::~SubtitleLines()
{
    clear();
}

void SubtitleLines::clear()
{
    std::free(text);
    std::free(items);
    text = nullptr;
    items = nullptr;
    count = 0;
    cursor = 0;
    textUsed = 0;
    textRoom = 0;
    itemRoom = 0;
}

bool SubtitleLines::reserveText(size_t more)
{
    if (more > kTextLimit - textUsed)
        return false;
    if (textUsed + more <= textRoom)
        return true;
    size_t room = textRoom + textRoom / 2;
    if (room < textUsed + more)
        room = textUsed + more;
    // Every line points into the text: the pointers follow it when it moves
    // (as numbers, never through the freed block).
    const uintptr_t oldBase = reinterpret_cast<uintptr_t>(text);
    char* grown = static_cast<char*>(std::realloc(text, room));
    if (!grown)
        return false;
    text = grown;
    textRoom = room;
    for (int32_t i = 0; i < count; ++i)
        items[i] = grown + (reinterpret_cast<uintptr_t>(items[i]) - oldBase);
    return true;
}

bool SubtitleLines::reserveItems(int64_t lineCount)
{
    if (lineCount > INT32_MAX)
        return false;
    if (lineCount <= itemRoom)
        return true;
    char** grown = static_cast<char**>(std::realloc(items, sizeof(char*) * static_cast<size_t>(lineCount)));
    if (!grown)
        return false;
    items = grown;
    itemRoom = static_cast<int32_t>(lineCount);
    memadvice::adviseLarge(items, sizeof(char*) * static_cast<size_t>(lineCount), false);
    return true;
}

bool SubtitleLines::adopt(char* buffer, size_t size, size_t capacity)
{
    if (!valid() || !buffer || capacity < size + 2 || size > kTextLimit - 2) {
        std::free(buffer);
        return false;
    }
    // Counted first, so the pointers take their room once.
    buffer[size] = 0;
    const LineEnds ends = countLineEnds(reinterpret_cast<const unsigned char*>(buffer), size);
    const int64_t lines = count + ends.lineBound() + kSpareItems;
    if (!reserveItems(lines)) {
        std::free(buffer);
        return false;
    }
    // Every one of these pointers is written next: the pages of a large
    // table are made present first, several at a time.
    const size_t filled = sizeof(char*) * static_cast<size_t>(lines);
    if (filled >= (size_t(1) << 20))
        memadvice::makePresent(items, filled);
    std::free(text);
    text = buffer;
    textUsed = size + 2;
    textRoom = capacity;
    buffer[size] = 0;
    buffer[size + 1] = 0;

    if (ends.loneReturns())
        splitAnyLineEnds(buffer, size, items, count);
    else
        splitAtLineFeeds(buffer, size, items, count);
    return true;
}

bool SubtitleLines::replaceLine(int32_t i, const char* data, size_t size)
{
    if (i < 0 || i >= count || !reserveText(size + 1))
        return false;
    std::memcpy(text + textUsed, data, size);
    text[textUsed + size] = 0;
    items[i] = text + textUsed;
    textUsed += size + 1;
    return true;
}

bool SubtitleLines::append(const char* data, size_t size)
{
    if (!valid() || count == INT32_MAX)
        return false;
    if (count == itemRoom && !reserveItems(static_cast<int64_t>(itemRoom) + itemRoom / 2 + kFirstRoom))
        return false;
    items[count++] = text; // a valid pointer until the line is stored
    if (!replaceLine(count - 1, data, size)) {
        --count;
        return false;
    }
    return true;
}

const char* SubtitleLines::next()
{
    if (cursor < 0 || cursor >= count)
        return nullptr;
    return at(cursor++);
}
