// The line scanner against the C library's sscanf on the patterns the
// subtitle grammars use: same count, same values, same texts; and no line,
// however long, is copied anywhere.
#include "subtitle/formats/line_scan.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct IntRow {
    const char* line;
    const char* pattern;
};

// The rows mix both decimal separators, blanks, signs, numbers beyond 32 and 64 bits, and lines
// that stop matching part way. Literals after the last conversion do not change the count:
// "{25}{}x" and "{25}" both give 1 for "{%d}{}".
const IntRow kIntRows[] = {
    {"00:00:01,000 --> 00:00:04,000", "%d:%d:%d,%d --> %d:%d:%d,%d"},
    {"00:00:01,5 --> 00:00:02,25", "%d:%d:%d,%d --> %d:%d:%d,%d"},
    {"00:00:01.000 --> 00:00:04.000", "%d:%d:%d,%d --> %d:%d:%d,%d"},
    {"00:00:01.000 --> 00:00:04.000", "%d:%d:%d.%d --> %d:%d:%d.%d"},
    {"  1 : 2 : 3 , 4-->5:6:7,8 trailing", "%d:%d:%d,%d --> %d:%d:%d,%d"},
    {"00:00:01,000 -> 00:00:04,000", "%d:%d:%d,%d --> %d:%d:%d,%d"},
    {"-1:+2:-0,999999999999 --> 2147483648:-2147483649:3,4", "%d:%d:%d,%d --> %d:%d:%d,%d"},
    {"99999999999999999999999:1:1,1 --> 1:1:1,1", "%d:%d:%d,%d --> %d:%d:%d,%d"},
    {"{25}{75}A|B", "{%d}{%d}"},
    {"{25}{}x", "{%d}{}"},
    {"{25}", "{%d}{}"},
    {"{ 7 }{", "{%d}{%d}"},
    {"{", "{%d}{%d}"},
    {"", "{%d}{%d}"},
    {"plain text", "%d:%d:%d:"},
    {"1:2:3:", "%d:%d:%d:"},
    {"1:2:3", "%d:%d:%d "},
    {"@10 @20", "@%d @%d"},
    {"@10@20", "@%d @%d"},
    {"-->> 42", "-->> %d"},
    {"-->>", "-->> %d"},
    {"12,34,text", "%d,%d,"},
    {"[1][]", "[%d][]"},
    {"[1][2]", "[%d][%d]"},
    {"FORMAT=25", "FORMAT=%d"},
    {"-", "%d"},
    {"+", "%d"},
    {"\t\n 5", "%d"},
};

TEST(LineScan, IntegerPatternsMatchTheCLibrary)
{
    for (const IntRow& row : kIntRows) {
        SCOPED_TRACE(std::string(row.line) + " / " + row.pattern);
        int32_t ours[8] = {0};
        int theirs[8] = {0};
        // All eight addresses are passed whatever the pattern; one with fewer conversions leaves
        // the rest unused, as sscanf allows.
        const int n = linescan::scan(row.line, row.pattern, &ours[0], &ours[1], &ours[2], &ours[3], &ours[4], &ours[5],
                                     &ours[6], &ours[7]);
        const int m = std::sscanf(row.line, row.pattern, &theirs[0], &theirs[1], &theirs[2], &theirs[3], &theirs[4],
                                  &theirs[5], &theirs[6], &theirs[7]);
        // For the empty line sscanf returns EOF, so the scanner must give the same negative
        // number, and the loop below then compares nothing.
        ASSERT_EQ(n, m);
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(ours[i], theirs[i]) << "conversion " << i;
    }
}

struct TextRow {
    const char* line;
};

// The first field is tried at 15 characters, which fit, at 16, which stop the scan after one
// conversion, and empty, which gives 0 because a set must match at least one character. An empty
// last field gives 9 instead of 10.
const TextRow kTextRows[] = {
    {"Dialogue: 0,0:00:01.00,0:00:03.00,Default,,0,0,0,,Hello, world"},
    {"Dialogue: Marked=0,0:00:01.00,0:00:02.00,Default,NTP,0000,0000,0000,,Hi, there"},
    {"Dialogue: 0123456789abcdef,0:00:01.00,0:00:02.00,rest"},
    {"Dialogue: 0123456789abcde,0:00:01.00,0:00:02.00,rest"},
    {"Dialogue:0,0:00:01.00,0:00:02.00,"},
    {"Dialogue: 0,0:00:01.00,0:00:02.00"},
    {"Dialogue: 0,0:00:01.00,0:00:02.00,\rCR first"},
    {"Dialogue: ,0:00:01.00,0:00:02.00,empty first field"},
    {"Dialogue: 0,0:00:01.5,0:00:02.50,x\ry"},
};

TEST(LineScan, TextConversionsMatchTheCLibrary)
{
    const char* pattern = "Dialogue: %15[^,],%d:%d:%d.%d,%d:%d:%d.%d,%[^\r\n]";
    for (const TextRow& row : kTextRows) {
        SCOPED_TRACE(row.line);
        linescan::Text first, rest;
        int32_t v[8] = {0};
        const int n = linescan::scan(row.line, pattern, &first, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7],
                                     &rest);
        // sscanf copies its texts: f needs room for 15 characters and a terminator, while the last
        // conversion has no width, so r must be larger than the longest tail in the rows.
        char f[64] = {0};
        char r[256] = {0};
        int w[8] = {0};
        const int m = std::sscanf(row.line, pattern, f, &w[0], &w[1], &w[2], &w[3], &w[4], &w[5], &w[6], &w[7], r);
        ASSERT_EQ(n, m);
        if (n >= 1) {
            EXPECT_EQ(std::string(first.data, first.size), std::string(f));
        }
        // Conversion 0 is the first text, so integer i - 1 was stored only if n is greater than i.
        // With n = 9 all eight are compared; with n = 10 the second bound stops before the last
        // text.
        for (int i = 1; i < n && i <= 8; ++i)
            EXPECT_EQ(v[i - 1], w[i - 1]);
        if (n == 10) {
            EXPECT_EQ(std::string(rest.data, rest.size), std::string(r));
        }
    }

    char c = 0;
    EXPECT_EQ(linescan::scan("FORMAT=TIME", "FORMAT=TIM%c", &c), 1);
    EXPECT_EQ(c, 'E');
    int32_t a, b, d;
    // The trailing %c tells whether anything follows the bracket: 4 with the "x", 3 without it.
    EXPECT_EQ(linescan::scan("[1:2:3]x", "[%d:%d:%d]%c", &a, &b, &d, &c), 4);
    EXPECT_EQ(linescan::scan("[1:2:3]", "[%d:%d:%d]%c", &a, &b, &d, &c), 3);
}

TEST(LineScan, ALineOfMegabytesIsSeenInPlace)
{
    std::string line = "{10}{20}";
    line.append(4 * 1024 * 1024, 'x');
    line += "\rtail";
    int32_t s = 0, e = 0;
    linescan::Text text;
    ASSERT_EQ(linescan::scan(line.c_str(), "{%d}{%d}%[^\r\n]", &s, &e, &text), 3);
    // "{10}{20}" is eight characters long. Equal addresses show that the text is a view into the
    // caller's line, so it is valid only as long as that line is.
    EXPECT_EQ(text.data, line.c_str() + 8);
    EXPECT_EQ(text.size, 4u * 1024 * 1024);

    // A width bounds the field: sixteen characters before the comma do not
    // fit a field of fifteen.
    const std::string longField = "Dialogue: " + std::string(1 << 20, 'm') + ",0:00:01.00,0:00:02.00,x";
    int32_t v[8];
    linescan::Text first, rest;
    EXPECT_EQ(linescan::scan(longField.c_str(), "Dialogue: %15[^,],%d:%d:%d.%d,%d:%d:%d.%d,%[^\r\n]", &first, &v[0],
                             &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &rest),
              1);
    // The field is stored with its first 15 characters even though the comma expected next does
    // not match; the integers are left unset and must not be read.
    EXPECT_EQ(first.size, 15u);
}

} // namespace
