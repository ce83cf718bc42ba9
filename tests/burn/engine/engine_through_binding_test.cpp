// The real engine, loaded the way the burner loads it: libvso_hwe.so beside
// libpyrelle.so. Images and speed lists through the bound entry points.
#include "engine_binding.h"

#include "burner_state.h"
#include "write_speeds.h"

#include "dvd_readback.h"
#include "hwe_sim.h"
#include "hwe_test_support.h"

#include <gtest/gtest.h>

using namespace hwetest;

namespace {

// Copies text and speed out of the reported records, so the checks do not depend on records that a
// later refresh replaces.
class SpeedRecorder : public CallBackInterface {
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
        // Each report starts from empty vectors, so they describe the latest report and do not add
        // up over several refreshes.
        texts.clear();
        values.clear();
        for (const SpeedData* s : list) {
            texts.push_back(s->text);
            values.push_back(s->speed);
        }
        ++reports;
    }
    std::vector<std::string> texts;
    std::vector<int> values;
    // Tells an empty report from no report at all, which the vectors alone cannot do.
    int reports = 0;
};

class EngineThroughBinding : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The path has to be set before loadEngine(), and the load has to succeed before a bound
        // pointer may be called.
        pyrelle::setEngineLibraryPath(VSO_HWE_PATH);
        ASSERT_TRUE(pyrelle::loadEngine());
        ASSERT_EQ(pyrelle::burner().binding.api.Hwe_Init(0, 0, &handle), 0);
        // The recorder's address travels as the callback's context, so events must stay alive
        // until the handle is freed in TearDown.
        pyrelle::burner().binding.api.Hwe_RegisterCallback(handle, &EventRecorder::callback, &events);
    }
    void TearDown() override
    {
        pyrelle::clearSpeeds();
        // Hwe_Free is itself reached through the binding, so it must run before unloadEngine()
        // clears the pointers. The check covers a SetUp that stopped at a failed load.
        if (pyrelle::engineLoaded())
            pyrelle::burner().binding.api.Hwe_Free(handle);
        pyrelle::unloadEngine();
        pyrelle::setEngineLibraryPath({});
        // The simulated writers and discs are kept outside the fixture, so they are reset for the
        // next test.
        HweSim_Reset();
    }
    HweHandle handle = nullptr;
    EventRecorder events;
    TempDir dir;
};

TEST_F(EngineThroughBinding, LoadsTheEngineBesideTheLibrary)
{
    EXPECT_TRUE(pyrelle::engineLoaded());
    // The same engine the test links: one instance in the process.
    EXPECT_EQ(reinterpret_cast<void*>(pyrelle::burner().binding.api.Hwe_Init), reinterpret_cast<void*>(&Hwe_Init));
#define CALL_NEUTRAL(name) \
    ASSERT_NE(pyrelle::burner().binding.api.name, nullptr) << #name; \
    EXPECT_EQ(pyrelle::burner().binding.api.name(handle), 0) << #name;
    HWE_NEUTRAL_ENTRY_POINTS(CALL_NEUTRAL)
#undef CALL_NEUTRAL
}

TEST_F(EngineThroughBinding, WritesARealImage)
{
    const std::string iso = dir / "bound.iso";
    pyrelle::burner().binding.api.Hwe_SetIsoPath(handle, iso.c_str());
    ASSERT_EQ(pyrelle::burner().binding.api.Hwe_StartWriting(handle, smallVideoTs().c_str(), "BOUND"), 0);
    // A result of 0 from Hwe_StartWriting does not tell how the job ended; that is read from the
    // collected events, whose last one must be the finish.
    const auto job = events.waitForJob();
    ASSERT_FALSE(job.empty());
    EXPECT_EQ(job.back().code, HWE_EVENT_FINISHED);
    EXPECT_EQ(lastLog(job), "Done: image written to " + iso);
    // An empty string from the comparison means that no difference was found.
    EXPECT_EQ(compareWithLibdvdread(iso, smallVideoTs()), "");
    EXPECT_EQ(isoVolumeId(iso), "BOUND");
}

TEST_F(EngineThroughBinding, SpeedListFromAVirtualWriter)
{
    ASSERT_EQ(HweSim_SetRoot(dir.path().c_str()), 0);
    ASSERT_EQ(HweSim_AddWriter(0, "HWE", "Speedy"), 0);
    ASSERT_EQ(pyrelle::burner().binding.api.Hwe_SetWriter(handle, 0), 0);
    SpeedRecorder cb;

    // No disc: the engine's query fails, the list stays empty.
    pyrelle::refreshSpeeds(handle, &cb);
    // The failed query still produces one report, so a host learns that there is nothing to offer.
    EXPECT_EQ(cb.reports, 1);
    EXPECT_TRUE(cb.texts.empty());

    ASSERT_EQ(HweSim_InsertDisc(0, HWESIM_DISC_REWRITABLE, HWESIM_STATE_BLANK, HWESIM_DVD5_BLOCKS), 0);
    std::vector<int> fifty;
    // Runs from 24000 down to 24000 - 400 * 49 = 4400, so no value is 0 and no entry can pass for
    // an end mark.
    for (int i = 0; i < 50; ++i)
        fifty.push_back(24000 - 400 * i);
    const int kbps[] = {11080, 5540};
    const float multiples[] = {8.0f, 4.0f};
    struct Case {
        const char* name;
        std::vector<int> kbps;
        const float* multiples;
        std::vector<std::string> texts;
        std::vector<int> values;
    } cases[] = {
        {"multiples", {kbps, kbps + 2}, multiples, {"x 8.0 - Recommended", "x 4.0", "Max"}, {11080, 5540, 65535}},
        {"kbps", {kbps, kbps + 2}, nullptr, {"11080 Kbps - Recommended", "5540 Kbps", "Max"}, {11080, 5540, 65535}},
        {"no speed", {}, nullptr, {"Max"}, {65535}},
    };
    // The disc stays in throughout, and each round must replace the previous list. With multiples
    // the text changes to "x 8.0" while the value stays 11080 kbps; a null multiples pointer gives
    // the kbps texts instead.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(HweSim_SetSpeeds(0, c.kbps.data(), c.multiples, static_cast<int>(c.kbps.size())), 0);
        pyrelle::refreshSpeeds(handle, &cb);
        EXPECT_EQ(cb.texts, c.texts);
        EXPECT_EQ(cb.values, c.values);
    }

    ASSERT_EQ(HweSim_SetSpeeds(0, fifty.data(), nullptr, 50), 0);
    pyrelle::refreshSpeeds(handle, &cb);
    // Fifty speeds plus the closing Max make 51, so index 49 is the last real speed.
    ASSERT_EQ(cb.texts.size(), 51u);
    EXPECT_EQ(cb.texts.front(), "24000 Kbps - Recommended");
    EXPECT_EQ(cb.texts[49], "4400 Kbps");
    EXPECT_EQ(cb.texts.back(), "Max");
}

} // namespace
