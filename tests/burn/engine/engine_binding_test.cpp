// The run-time binding: every entry point resolved by name, nothing bound
// when the library is missing or lacks a called entry point.
#include "engine_binding.h"

#include "burner_state.h"
#include "log_capture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Every pointer of the binding, called entries first, then the neutral ones.
std::vector<const void*> boundPointers()
{
    const HweApi& a = pyrelle::burner().binding.api;
    std::vector<const void*> p = {(const void*)a.Hwe_Init,
                                  (const void*)a.Hwe_RegisterCallback,
                                  (const void*)a.Hwe_SetDontAutoEject,
                                  (const void*)a.Hwe_Free,
                                  (const void*)a.Hwe_GetDvdWritersCount,
                                  (const void*)a.Hwe_GetDvdWriterName,
                                  (const void*)a.Hwe_SetWriter,
                                  (const void*)a.Hwe_SetWriteSpeed,
                                  (const void*)a.Hwe_SetIsoPath,
                                  (const void*)a.Hwe_SetStrictMediaEnforcment,
                                  (const void*)a.Hwe_StartWriting,
                                  (const void*)a.Hwe_Blank,
                                  (const void*)a.Hwe_OpenTray,
                                  (const void*)a.Hwe_CloseTray,
                                  (const void*)a.Hwe_GetMediaStatus,
                                  (const void*)a.Hwe_EmptyMediaSize,
                                  (const void*)a.Hwe_GetWriteSpeeds,
                                  (const void*)a.Hwe_GetMediaWriteSpeeds};
#define PUSH_NEUTRAL(name) p.push_back((const void*)a.name);
    HWE_NEUTRAL_ENTRY_POINTS(PUSH_NEUTRAL)
#undef PUSH_NEUTRAL
    return p;
}

// Must equal the number of entries written out by hand in boundPointers(); a called entry added
// there needs this raised too.
constexpr size_t kCalledEntries = 18;

bool nothingBound()
{
    for (const void* p : boundPointers())
        if (p)
            return false;
    return true;
}

class EngineBinding : public ::testing::Test {
protected:
    // The binding and the library path outlive a test, so both are put back here, also after a
    // failed assertion.
    void TearDown() override
    {
        pyrelle::unloadEngine();
        pyrelle::setEngineLibraryPath({});
    }
};

TEST_F(EngineBinding, CompleteLibraryBindsEveryEntryAndUnloadClearsThem)
{
    pyrelle::setEngineLibraryPath(STUB_COMPLETE);
    ASSERT_TRUE(pyrelle::loadEngine());
    EXPECT_TRUE(pyrelle::engineLoaded());
    for (const void* p : boundPointers())
        EXPECT_NE(p, nullptr);

    // Calls go into the loaded library.
    HweHandle handle = nullptr;
    EXPECT_EQ(pyrelle::burner().binding.api.Hwe_Init(0, 0, &handle), 0);
    // The stub writes the address of its own static, so a non-null handle shows that the call
    // reached the library.
    EXPECT_NE(handle, nullptr);

    // A second load keeps the binding as it is.
    const auto before = boundPointers();
    EXPECT_TRUE(pyrelle::loadEngine());
    EXPECT_EQ(boundPointers(), before);

    pyrelle::unloadEngine();
    EXPECT_FALSE(pyrelle::engineLoaded());
    EXPECT_TRUE(nothingBound());
}

TEST_F(EngineBinding, RefusedLibrariesLeaveNothingBound)
{
    struct Case {
        const char* name;
        std::string path;
        std::string logged;
    } cases[] = {
        {"missing library", "/nonexistent/libvso_hwe.so", "Cannot load the burning engine: "},
        {"lacks Hwe_Blank", STUB_WITHOUT_BLANK,
         std::string("The burning engine ") + STUB_WITHOUT_BLANK + " lacks the entry point Hwe_Blank"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        pyrelle::setEngineLibraryPath(c.path);
        EXPECT_FALSE(pyrelle::loadEngine());
        EXPECT_FALSE(pyrelle::engineLoaded());
        EXPECT_TRUE(nothingBound());
        const auto lines = log.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, 2);
        EXPECT_EQ(lines[0].text.rfind(c.logged, 0), 0u) << lines[0].text;
    }
}

TEST_F(EngineBinding, MissingResolvedOnlyEntriesStayUnboundButLoad)
{
    pyrelle::setEngineLibraryPath(STUB_CALLED_ONLY);
    ASSERT_TRUE(pyrelle::loadEngine());
    const auto p = boundPointers();
    // Indexes 0 to 17 must be bound and those from 18 on must be null, so the comparison checks
    // both halves in one loop.
    for (size_t i = 0; i < p.size(); ++i)
        EXPECT_EQ(p[i] != nullptr, i < kCalledEntries) << "entry " << i;
}

} // namespace
