// The count of free large pages that decides whether a loaded file's
// buffers are advised for them: read from the system's table of free
// blocks by size, whatever its zones, its widths or its end.
#include "subtitle/external/memory_advice.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(MemoryAdvice, freeLargeBlocksCountsTheBlocksOf2MiBAndUp)
{
    struct Case {
        const char* name;
        const char* text;
        long long blocks;
    };
    const Case cases[] = {
        {"three zones",
         "Node 0, zone      DMA      0      0      0      0      0      0      0      0      1      1      3 \n"
         "Node 0, zone    DMA32      5      5      5      4      1      3      1      4      2      3    751 \n"
         "Node 0, zone   Normal  29887  27675  10900   6970   6347   4079   1521    362     82    142     55 \n",
         // order 9 counts once, order 10 twice
         (1 + 2 * 3) + (3 + 2 * 751) + (142 + 2 * 55)},
        {"fragmented: nothing of order 9 or more",
         "Node 0, zone   Normal  29887  27675  10900   6970   6347   4079   1521    362     82    0     0\n", 0},
        {"two nodes, no final newline",
         "Node 0, zone   Normal 1 1 1 1 1 1 1 1 1 4 1\nNode 1, zone   Normal 0 0 0 0 0 0 0 0 0 1 0", 4 + 2 + 1},
        {"a wider table (order 11 counts four times)", "Node 0, zone   Normal 0 0 0 0 0 0 0 0 0 1 1 1\n", 1 + 2 + 4},
        {"a line cut short counts what it shows", "Node 0, zone   Normal 9 9 9 9 9 9 9 9 9 5\nNode 0, zone Movable 3 3",
         5},
        {"empty", "", -1},
        {"another file", "MemTotal:       16384 kB\nMemFree:         8192 kB\n", -1},
        {"names but no counts", "Node 0, zone   Normal\n", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(memadvice::freeLargeBlocks(c.text, std::strlen(c.text)), c.blocks) << c.name;
}

} // namespace
