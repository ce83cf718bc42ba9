#include "log_capture.h"
#include "utility.h"
#include "watchdog.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

TEST(UtilityLog, FormatsWithPrintfRulesAndKeepsTheLevel)
{
    LogCapture log;
    Log(1, "The ending time is %d", 4000);
    Log(2, "open file: %s, sid: %d", "/a b.mkv", -2);
    const std::vector<LogCapture::Line> expected{{1, "The ending time is 4000"}, {2, "open file: /a b.mkv, sid: -2"}};
    EXPECT_EQ(log.lines(), expected);
}

TEST(UtilityLog, LinesLongerThanAnyInternalBufferArriveWhole)
{
    LogCapture log;
    const std::string longText(100000, 'x');
    Log(1, "text: %s", longText.c_str());
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].text, "text: " + longText);
}

static void countingSink(int, const char*, void* user)
{
    ++*static_cast<int*>(user);
}

TEST(UtilityLog, ANullSinkRestoresTheDefaultAndDetachesTheOldOne)
{
    int calls = 0;
    UtilitySetLogSink(countingSink, &calls);
    Log(1, "one");
    UtilitySetLogSink(nullptr, nullptr);
    // Capture starts after the switch, so err holds the second line only: the level, a space, the
    // text and a newline.
    testing::internal::CaptureStderr();
    Log(2, "to standard error %d", 7);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(err, "2 to standard error 7\n");
}

TEST(UtilityLog, LinesFromSeveralThreadsNeverMix)
{
    LogCapture log;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 500; ++i)
                Log(1, "thread %d line %d %s", t, i, std::string(200, char('a' + t)).c_str());
        });
    // Join first, so that all 8 * 500 = 4000 lines are in before they are counted.
    for (std::thread& th : threads)
        th.join();
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 8u * 500u);
    for (const auto& line : lines) {
        int t = -1, i = -1;
        ASSERT_EQ(std::sscanf(line.text.c_str(), "thread %d line %d", &t, &i), 2);
        // The tail must match the number parsed from the head: thread 3 ends in 200 times 'd'. Two
        // interleaved lines would break that pairing.
        EXPECT_EQ(line.text.substr(line.text.size() - 200), std::string(200, char('a' + t)));
    }
}

// A sink that logs itself, or installs another sink, calls back into the
// logger on the same thread: that must not deadlock.
struct ReentrantSink {
    std::vector<std::string> lines;
    static void sink(int, const char* line, void* user)
    {
        auto* self = static_cast<ReentrantSink*>(user);
        // Store the line before calling back, because the size picks the step: "first" makes it 1
        // and logs again, the nested call makes it 2 and reinstalls the sink, and no third line
        // follows.
        self->lines.emplace_back(line);
        if (self->lines.size() == 1)
            Log(1, "from the sink");
        else if (self->lines.size() == 2)
            UtilitySetLogSink(sink, self);
    }
};

TEST(UtilityLog, ASinkMayCallTheLoggerItself)
{
    ReentrantSink reentrant;
    UtilitySetLogSink(ReentrantSink::sink, &reentrant);
    {
        Watchdog watchdog("Log called from the sink");
        Log(1, "first");
    }
    UtilitySetLogSink(nullptr, nullptr);
    EXPECT_EQ(reentrant.lines, (std::vector<std::string>{"first", "from the sink"}));
}
