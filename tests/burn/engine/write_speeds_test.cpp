// The offered speed list built from the engine's speeds and multiples.
#include "write_speeds.h"

#include "burner_state.h"
#include "engine_binding.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// What the engine answers in these tests (the binding's pointers point at
// the functions below).
struct EngineAnswer {
    // Non-zero means that the query succeeded; 0 makes refreshSpeeds() produce an empty list,
    // whatever kbps holds.
    int speedsResult = 1;
    std::vector<int> kbps;
    // The default 0 means that no multiples are available, which leads to the kbps texts.
    int multiplesResult = 0;
    std::vector<float> multiples;
} answer;

// Copies at most count values and leaves the rest of the array as it was. It returns the scripted
// result, not the number copied, so a case can supply speeds and still report failure.
int fakeWriteSpeeds(HweHandle, int* out, int count)
{
    for (int i = 0; i < count && i < static_cast<int>(answer.kbps.size()); ++i)
        out[i] = answer.kbps[i];
    return answer.speedsResult;
}

int fakeMediaWriteSpeeds(HweHandle, float* out, int count)
{
    for (int i = 0; i < count && i < static_cast<int>(answer.multiples.size()); ++i)
        out[i] = answer.multiples[i];
    return answer.multiplesResult;
}

struct Entry {
    int32_t speed;
    std::string text;
    bool operator==(const Entry& o) const { return speed == o.speed && text == o.text; }
};

// Lets gtest print a readable entry when a list comparison fails.
std::ostream& operator<<(std::ostream& os, const Entry& e)
{
    return os << "{" << e.speed << ", \"" << e.text << "\"}";
}

// Copies the records by value, because the list holds pointers to records that the next refresh or
// clear replaces.
std::vector<Entry> snapshot(const std::list<SpeedData*>& list)
{
    std::vector<Entry> out;
    for (const SpeedData* s : list)
        out.push_back({s->speed, s->text});
    return out;
}

class Recorder : public CallBackInterface {
public:
    void callback_deviceChanged(const std::list<dvd_device>&, int, std::string) override {}
    void callback_acceptDisc() override {}
    void callback_rejectDisc(bool) override {}
    void callback_mediaSize(unsigned long long) override {}
    void callback_readyToWrite(bool) override {}
    void callback_progressChanged(int, int) override {}
    void callback_finished(int) override {}
    void callback_writeSpeed(const std::list<SpeedData*>& list) override
    {
        reports.push_back(snapshot(list));
        // Compares addresses, not contents: the receiver must be handed the burner's own list and
        // not a copy.
        sameList = &list == &pyrelle::burner().speeds;
        // Runs inside the callback, so the hook sees the state, locks included, in which
        // refreshSpeeds() makes its report.
        if (onReport)
            onReport();
    }
    std::vector<std::vector<Entry>> reports;
    bool sameList = false;
    std::function<void()> onReport;
};

class WriteSpeeds : public ::testing::Test {
protected:
    // No library is loaded here. Two pointers are set by hand, and the tests can pass a null
    // handle because both fakes ignore it.
    void SetUp() override
    {
        answer = EngineAnswer{};
        pyrelle::burner().binding.api.Hwe_GetWriteSpeeds = &fakeWriteSpeeds;
        pyrelle::burner().binding.api.Hwe_GetMediaWriteSpeeds = &fakeMediaWriteSpeeds;
    }
    void TearDown() override
    {
        pyrelle::clearSpeeds();
        // Takes the fakes out of the shared binding so that later tests do not find them bound.
        pyrelle::burner().binding.api = HweApi{};
    }
};

TEST_F(WriteSpeeds, ListFromTheEngine)
{
    const Entry max{65535, "Max"};
    struct Case {
        const char* name;
        EngineAnswer engine;
        std::vector<Entry> expected;
    } cases[] = {
        {"kbps texts", {1, {900, 600, 0}, 0, {8.0f, 6.0f}}, {{900, "900 Kbps - Recommended"}, {600, "600 Kbps"}, max}},
        {"multiples", {1, {900, 600, 0}, 1, {8.0f, 6.0f}}, {{900, "x 8.0 - Recommended"}, {600, "x 6.0"}, max}},
        {"multiples rounded to one place",
         {1, {5540, 2770, 0}, 1, {4.0f, 2.4f}},
         {{5540, "x 4.0 - Recommended"}, {2770, "x 2.4"}, max}},
        {"engine query fails: empty list, no Max", {0, {900, 0}, 1, {8.0f}}, {}},
        {"engine knows no speed: Max alone", {1, {0}, 0, {}}, {max}},
        {"one speed", {1, {1385, 0}, 1, {1.0f}}, {{1385, "x 1.0 - Recommended"}, max}},
        {"list not sorted", {1, {600, 900, 0}, 0, {}}, {{600, "600 Kbps - Recommended"}, {900, "900 Kbps"}, max}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answer = c.engine;
        Recorder cb;
        pyrelle::refreshSpeeds(nullptr, &cb);
        EXPECT_EQ(snapshot(pyrelle::burner().speeds), c.expected);
        ASSERT_EQ(cb.reports.size(), 1u);
        EXPECT_EQ(cb.reports[0], c.expected);
        EXPECT_TRUE(cb.sameList);
    }
}

TEST_F(WriteSpeeds, FiftySpeedsFillTheListWithoutAnEndMark)
{
    // The engine fills all fifty places, none of them 0: fifty entries then
    // Max, nothing read past the engine's array.
    for (int i = 0; i < 50; ++i)
        answer.kbps.push_back(20000 - i * 100);
    // The fake stops at count, so this value at index 50 is not copied. If it showed up in the
    // list, the caller would have offered room for more than fifty.
    answer.kbps.push_back(12345); // beyond the array the engine is given
    Recorder cb;
    pyrelle::refreshSpeeds(nullptr, &cb);
    const auto list = snapshot(pyrelle::burner().speeds);
    ASSERT_EQ(list.size(), 51u);
    EXPECT_EQ(list[0], (Entry{20000, "20000 Kbps - Recommended"}));
    // The fiftieth speed is 20000 - 49 * 100 = 15100.
    EXPECT_EQ(list[49], (Entry{15100, "15100 Kbps"}));
    EXPECT_EQ(list[50], (Entry{65535, "Max"}));
}

TEST_F(WriteSpeeds, RefreshReplacesAndClearEmpties)
{
    answer = {1, {900, 0}, 0, {}};
    pyrelle::refreshSpeeds(nullptr, nullptr); // no receiver: list still built
    EXPECT_EQ(pyrelle::burner().speeds.size(), 2u);
    answer = {1, {600, 300, 0}, 0, {}};
    pyrelle::refreshSpeeds(nullptr, nullptr);
    // Three entries, not five: the second refresh drops the 900 and its Max before it adds 600,
    // 300 and a new Max.
    EXPECT_EQ(snapshot(pyrelle::burner().speeds),
              (std::vector<Entry>{{600, "600 Kbps - Recommended"}, {300, "300 Kbps"}, {65535, "Max"}}));
    pyrelle::clearSpeeds();
    EXPECT_TRUE(pyrelle::burner().speeds.empty());
}

TEST_F(WriteSpeeds, NoEngineBoundReportsEmptyList)
{
    // Undoes the pointers set by SetUp, so refreshSpeeds() finds null entries and must still
    // report once.
    pyrelle::burner().binding.api = HweApi{};
    Recorder cb;
    pyrelle::refreshSpeeds(nullptr, &cb);
    ASSERT_EQ(cb.reports.size(), 1u);
    EXPECT_TRUE(cb.reports[0].empty());
}

TEST_F(WriteSpeeds, LockHeldAcrossRebuildAndReportYetReentrant)
{
    answer = {1, {900, 0}, 0, {}};
    Recorder cb;
    // Starts as true so that the final check fails if the hook does not run at all.
    bool otherThreadGotLock = true;
    cb.onReport = [&] {
        // Another thread cannot take the list while it is being reported...
        std::thread other([&] {
            // The attempt needs a second thread, as the holder itself would succeed. It must be
            // try_lock: a blocking lock would deadlock with the join below, which runs while the
            // lock is held.
            otherThreadGotLock = pyrelle::burner().lists.try_lock();
            if (otherThreadGotLock)
                pyrelle::burner().lists.unlock();
        });
        other.join();
        // ...while the reporting thread may call back in.
        std::lock_guard<pyrelle::ListsLock> again(pyrelle::burner().lists);
        EXPECT_EQ(pyrelle::burner().speeds.size(), 2u);
    };
    pyrelle::refreshSpeeds(nullptr, &cb);
    EXPECT_FALSE(otherThreadGotLock);

    // Concurrent rebuilds and clears never interleave.
    std::atomic<bool> stop{false};
    // Passes no receiver, so the hook above, which captures the main thread's locals, does not run
    // here.
    std::thread rebuilder([&] {
        for (int i = 0; i < 2000; ++i)
            pyrelle::refreshSpeeds(nullptr, nullptr);
        stop = true;
    });
    while (!stop) {
        pyrelle::clearSpeeds();
        std::lock_guard<pyrelle::ListsLock> lock(pyrelle::burner().lists);
        // The rebuilder may refill the list between the clear and the lock, so both 0 and 2
        // entries (900 and Max) are valid. A size of 1 would mean that a half-built list was seen.
        EXPECT_TRUE(pyrelle::burner().speeds.empty() || pyrelle::burner().speeds.size() == 2u);
    }
    rebuilder.join();
}

} // namespace
