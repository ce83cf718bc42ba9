// The facade the host keeps per track, bound to external subtitle files:
// the delay, the reuse of its answer, copies and the null cases.
#include "subtitle_test_support.h"

#include "log_capture.h"

#include <cmath>
#include <limits>
#include <memory>

namespace {

// Covers 1000-3000 ms and 5000-6000 ms, so a lookup can fall before, inside, between or after the
// cues. 6000 is also the end time the tests below expect.
const QByteArray kHelloWorld = "Dialogue: 0,0:00:01.00,0:00:03.00,Default,,0,0,0,,Hello\n"
                               "Dialogue: 0,0:00:05.00,0:00:06.00,Default,,0,0,0,,World\n";

// Folds the three kinds of answer into one comparable string: no record, a record without text,
// and a text that may be empty. A null answer thus fails an ASSERT_EQ before the test dereferences
// it.
std::string textOf(const OutputSubtitle* sub)
{
    if (!sub)
        return "<none>";
    return sub->text ? sub->text : "<null>";
}

struct FacadeRow {
    const char* what;
    double delay;
    double seconds;
    const char* text; // "<none>" for a null answer
    uint32_t start;
};

TEST(FacadeExternal, TheDelayIsTruncatedToMillisecondsAndTakenOff)
{
    // Times are worked out in whole milliseconds: 3.5 s less 2.5 s is 1000, the first millisecond
    // of Hello. In the 0.0015 row, 1001 - 1 gives 1000; a delay rounded up to 2 would give 999,
    // before the cue.
    const FacadeRow rows[] = {
        {"before the delayed subtitles begin", 2.5, 1.0, "<none>", 0},
        {"at the delay: subtitle time 0", 2.5, 2.5, "<null>", 0},
        {"delay and cue", 2.5, 3.5, "Hello", 1000},
        {"0.0015 s counts as 1 ms", 0.0015, 1.0012, "Hello", 1000},
        {"negative delay moves subtitles earlier", -1.0, 0.0, "Hello", 1000},
        {"negative delay, later", -1.0, 4.5, "World", 5000},
    };
    SubtitleFiles files;
    const QString path = files.write("a.ass", kHelloWorld);
    for (const FacadeRow& row : rows) {
        SCOPED_TRACE(row.what);
        TrackInfo track = externalTrack(path, row.delay);
        // A new facade for each row, so that no row can be answered from the cue held for the row
        // before.
        SubtitleTrackOpt facade;
        ASSERT_TRUE(facade.setTrackInfo(&track));
        const OutputSubtitle* sub = facade.getOutputSubtitle(row.seconds, 720, 576);
        EXPECT_EQ(textOf(sub), row.text);
        if (sub) {
            EXPECT_EQ(sub->kind, OUTPUT_SUBTITLE_TEXT);
            EXPECT_EQ(sub->image, nullptr);
            EXPECT_EQ(sub->startTime, row.start);
        }
    }
}

TEST(FacadeExternal, AnswersInsideTheCueAreReusedWithoutAskingTheFile)
{
    SubtitleFiles files;
    TrackInfo track = externalTrack(files.write("a.ass", kHelloWorld));
    SubtitleTrackOpt facade;
    ASSERT_TRUE(facade.setTrackInfo(&track));
    EXPECT_EQ(facade.retriveEndTime(), 6000);

    LogCapture log;
    const OutputSubtitle* first = facade.getOutputSubtitle(2.0, 0, 0);
    ASSERT_EQ(textOf(first), "Hello");
    // Kept aside now because the next call may return this same record; reading first->text
    // afterwards would compare the pointer with itself.
    const char* text = first->text;
    const OutputSubtitle* again = facade.getOutputSubtitle(3.0, 0, 0); // exactly at the cue's end
    EXPECT_EQ(again, first);
    EXPECT_EQ(again->text, text);
    // Two lookups but one logged text: the second answer came from the held record, without a
    // search.
    EXPECT_EQ(log.count(LOG_INFO, "text: Hello"), 1u);

    // 3.0015 s truncates to 3001 ms, just past the inclusive end at 3000. World is still to come,
    // so the answer is an empty text; after the last cue it is null.
    EXPECT_EQ(textOf(facade.getOutputSubtitle(3.0015, 0, 0)), ""); // one millisecond later
    EXPECT_EQ(textOf(facade.getOutputSubtitle(4.0, 0, 0)), "");
    EXPECT_EQ(textOf(facade.getOutputSubtitle(5.5, 0, 0)), "World");
    EXPECT_EQ(facade.getOutputSubtitle(7.0, 0, 0), nullptr);
    EXPECT_EQ(textOf(facade.getOutputSubtitle(1.5, 0, 0)), "Hello");
}

TEST(FacadeExternal, NullCases)
{
    SubtitleFiles files;
    const QString path = files.write("a.ass", kHelloWorld);

    SubtitleTrackOpt fresh;
    EXPECT_EQ(fresh.getOutputSubtitle(1.0, 0, 0), nullptr);
    EXPECT_EQ(fresh.retriveEndTime(), 0);

    // A null track empties the facade; the end time stays the previous file's.
    TrackInfo track = externalTrack(path);
    SubtitleTrackOpt facade;
    ASSERT_TRUE(facade.setTrackInfo(&track));
    ASSERT_NE(facade.getOutputSubtitle(2.0, 0, 0), nullptr);
    EXPECT_FALSE(facade.setTrackInfo(nullptr));
    EXPECT_EQ(facade.retriveEndTime(), 6000);

    // A type-6 track is accepted; nothing answers it.
    TrackInfo audio = externalTrack(path);
    audio.type = TRACK_SOURCE_AUDIO;
    SubtitleTrackOpt audioFacade;
    EXPECT_TRUE(audioFacade.setTrackInfo(&audio));
    EXPECT_EQ(audioFacade.getOutputSubtitle(2.0, 0, 0), nullptr);
    EXPECT_EQ(audioFacade.getOutputSubtitle(0.0, 0, 0), nullptr);

    // A missing file: accepted, every lookup null.
    TrackInfo missing = externalTrack(files.path("missing.ass"));
    SubtitleTrackOpt missingFacade;
    EXPECT_TRUE(missingFacade.setTrackInfo(&missing));
    // Time 0 tells this case from the unrecognised file below, which does answer with a record
    // there.
    EXPECT_EQ(missingFacade.getOutputSubtitle(0.0, 0, 0), nullptr);
    EXPECT_EQ(missingFacade.getOutputSubtitle(2.0, 0, 0), nullptr);

    // A file read but not recognised: time 0 gets the record without text.
    TrackInfo words = externalTrack(files.write("w.txt", "only words\n"));
    SubtitleTrackOpt wordsFacade;
    EXPECT_TRUE(wordsFacade.setTrackInfo(&words));
    EXPECT_EQ(textOf(wordsFacade.getOutputSubtitle(0.0, 0, 0)), "<null>");
    EXPECT_EQ(wordsFacade.getOutputSubtitle(2.0, 0, 0), nullptr);

    // The track's type changed behind the facade's back.
    TrackInfo changed = externalTrack(path);
    SubtitleTrackOpt changedFacade;
    ASSERT_TRUE(changedFacade.setTrackInfo(&changed));
    // 2.0 s lies inside Hello, so a null answer shows that the lookup reads the type from the
    // caller's track, not just when it is bound. The track must therefore outlive its use by the
    // facade.
    changed.type = TRACK_INTERNAL_SUBTITLE;
    EXPECT_EQ(changedFacade.getOutputSubtitle(2.0, 0, 0), nullptr);

    // Times and delays outside any range give an answer, not a wild value.
    TrackInfo odd = externalTrack(path);
    SubtitleTrackOpt oddFacade;
    ASSERT_TRUE(oddFacade.setTrackInfo(&odd));
    // As a millisecond count this exceeds 64 bits, and converting such a double, or a NaN, to an
    // integer is undefined in C++.
    EXPECT_EQ(oddFacade.getOutputSubtitle(1e300, 0, 0), nullptr);
    EXPECT_EQ(oddFacade.getOutputSubtitle(std::numeric_limits<double>::quiet_NaN(), 0, 0), nullptr);
    EXPECT_EQ(oddFacade.getOutputSubtitle(-1e300, 0, 0), nullptr);
    // Also set after binding: with the old delay, 2.0 s would still answer Hello.
    odd.subtitleDelay = -1e300;
    EXPECT_EQ(oddFacade.getOutputSubtitle(2.0, 0, 0), nullptr);
}

TEST(FacadeExternal, CopiesOwnTheirAnswerAndTheirSource)
{
    SubtitleFiles files;
    TrackInfo track = externalTrack(files.write("a.ass", kHelloWorld));
    // On the heap so that it can be destroyed while its copies live on.
    auto original = std::make_unique<SubtitleTrackOpt>();
    ASSERT_TRUE(original->setTrackInfo(&track));
    const OutputSubtitle* held = original->getOutputSubtitle(2.0, 0, 0);
    ASSERT_EQ(textOf(held), "Hello");

    SubtitleTrackOpt copy(*original);
    SubtitleTrackOpt assigned;
    assigned = *original;
    // 2500 ms is still inside the cue found by the original. The text pointers must differ, since
    // a shared buffer would dangle once the original is gone.
    const OutputSubtitle* copied = copy.getOutputSubtitle(2.5, 0, 0); // reused from the copied record
    ASSERT_EQ(textOf(copied), "Hello");
    EXPECT_NE(copied->text, held->text);
    original.reset(); // nothing of the copies goes with it

    // 5.5 s leaves the held cue and 1.5 s goes back, so each copy has to search with its own
    // source after the original's destruction.
    for (SubtitleTrackOpt* f : {&copy, &assigned}) {
        EXPECT_EQ(textOf(f->getOutputSubtitle(5.5, 0, 0)), "World");
        EXPECT_EQ(textOf(f->getOutputSubtitle(1.5, 0, 0)), "Hello");
        EXPECT_EQ(f->retriveEndTime(), 6000);
    }
}

} // namespace
