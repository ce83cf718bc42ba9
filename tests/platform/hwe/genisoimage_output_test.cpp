// The image tool's lines, as recorded from genisoimage 1.1.11.
#include "genisoimage_output.h"

#include <gtest/gtest.h>

namespace {

TEST(GenisoimageOutput, ProgressLines)
{
    // fraction is what the parser must return for the line; nullopt means it must reject the line.
    // The last row shows that a percentage above 100 is rejected, not clamped to 1.0.
    struct Row {
        const char* line;
        std::optional<double> fraction;
    } rows[] = {
        {" 16.78% done, estimate finish Tue Dec 22 18:21:20 2026", 0.1678},
        {"100.00% done, estimate finish Tue Dec 22 18:21:20 2026", 1.0},
        {"  0.00% done, estimate finish Tue Dec 22 18:21:20 2026", 0.0},
        {"Total translation table size: 0", std::nullopt},
        {"29823 extents written (58 MB)", std::nullopt},
        {"genisoimage: 50% done is no progress line", std::nullopt},
        {"% done", std::nullopt},
        {"120.00% done", std::nullopt},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.line);
        const auto got = hwe::parseProgressLine(r.line);
        // Fatal on purpose: if the parser accepted a line it should reject, the block below would
        // dereference an empty r.fraction.
        ASSERT_EQ(got.has_value(), r.fraction.has_value());
        if (got) {
            // Compared with a tolerance because a percentage turned into a fraction, such as 16.78
            // into 0.1678, need not hit the literal's exact binary value.
            EXPECT_NEAR(*got, *r.fraction, 1e-9);
        }
    }
}

TEST(GenisoimageOutput, ToolMessages)
{
    // The "genisoimage: " prefix marks a message from the tool; it is cut off and the rest comes
    // back unchanged.
    EXPECT_EQ(hwe::toolMessage("genisoimage: No space left on device. cannot fwrite 32768*1"),
              "No space left on device. cannot fwrite 32768*1");
    EXPECT_EQ(hwe::toolMessage("genisoimage: Symlink d/VIDEO_TS/VTS_01_2.VOB ignored - continuing."),
              "Symlink d/VIDEO_TS/VTS_01_2.VOB ignored - continuing.");
    // Without the prefix there is no message, so the result tests false.
    EXPECT_FALSE(hwe::toolMessage("The pad was 26 for file VIDEO_TS.IFO"));
}

TEST(GenisoimageOutput, LinesSplitAcrossChunksAndCarriageReturns)
{
    std::vector<std::string> lines;
    // Carries the unfinished end of one chunk into the next call, so the caller must pass the same
    // string each time.
    std::string pending;
    auto add = [&](const std::string& l) { lines.push_back(l); };
    const std::string a = " 16.78% done, est";
    const std::string b = "imate\r 33.57% done\nTotal\n\nlast";
    // The first chunk has no line end: add is not called and its 17 bytes wait in pending until
    // "imate\r" completes the line.
    hwe::splitLines(pending, a.data(), a.size(), add);
    hwe::splitLines(pending, b.data(), b.size(), add);
    // A carriage return ends a line just as a newline does, and the empty line between the two
    // newlines is dropped.
    EXPECT_EQ(lines, (std::vector<std::string>{" 16.78% done, estimate", " 33.57% done", "Total"}));
    // "last" has no line end yet, so it is held back rather than reported.
    EXPECT_EQ(pending, "last");
}

TEST(GenisoimageOutput, LabelCutAtCharacterBoundary)
{
    // The limit counts bytes, not characters, and a UTF-8 character that would cross byte 32 is
    // dropped whole. The cut label may therefore be shorter: 30 for the four-byte row.
    struct Row {
        const char* name;
        std::string label;
        std::string cut;
    } rows[] = {
        {"short", "HOLIDAY", "HOLIDAY"},
        {"exactly 32", std::string(32, 'A'), std::string(32, 'A')},
        {"ascii cut", std::string(40, 'B'), std::string(32, 'B')},
        // 31 ASCII bytes then a two-byte letter: the letter would end at 33.
        {"two-byte letter across the cut", std::string(31, 'C') + "\xC3\xA9", std::string(31, 'C')},
        // A two-byte letter ending exactly at 32 stays.
        {"two-byte letter ending at the cut", std::string(30, 'D') + "\xC3\xA9" + "E",
         std::string(30, 'D') + "\xC3\xA9"},
        // A four-byte character starting at 30.
        {"four-byte character", std::string(30, 'F') + "\xF0\x9F\x8E\xAC", std::string(30, 'F')},
        {"empty", "", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(hwe::cutLabel(r.label), r.cut);
        EXPECT_LE(hwe::cutLabel(r.label).size(), 32u);
    }
}

} // namespace
