// The catalogue used first from several threads at once: one instance, one
// build, the same answers on every thread (run under ThreadSanitizer in CI).
#include "catalogue_fixture.h"

#include <atomic>
#include <thread>
#include <vector>

using namespace fontfixture;

namespace {

constexpr int kThreads = 8;
constexpr int kFonts = 24;
constexpr int kRounds = 20;

class CatalogueThreadsTest : public FontFolderTest {
protected:
    void SetUp() override
    {
        FontFolderTest::SetUp();
        for (int i = 0; i < kFonts; ++i) {
            const QByteArray name = "Face " + QByteArray::number(10 + i);
            paths << putFont(QStringLiteral("d%1/face-%2.ttf").arg(i % 3).arg(10 + i), name, name);
        }
    }
    QStringList paths; // by font number
};

// What one thread sees when it is among the first users of the catalogue.
struct Seen {
    CFontsPro* instance = nullptr;
    QStringList families;
    QString file;
    QString name;
};

TEST_F(CatalogueThreadsTest, EightThreadsUsingItFirstShareOneBuild)
{
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        LogCapture log;
        std::atomic<int> waiting{kThreads};
        std::vector<Seen> seen(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                // All start together, none having touched the catalogue.
                waiting.fetch_sub(1);
                while (waiting.load() > 0)
                    std::this_thread::yield();
                Seen& s = seen[static_cast<size_t>(t)];
                s.instance = CFontsPro::getInstance();
                if (!s.instance)
                    return;
                // Each thread comes in through another door: init, or one
                // of the lookups that build on first use.
                switch (t % 4) {
                case 0:
                    s.instance->init();
                    break;
                case 1:
                    s.families = s.instance->getFontList();
                    break;
                case 2:
                    s.name = s.instance->getFontName(QStringLiteral("face-%1").arg(10 + t));
                    break;
                case 3:
                    break;
                }
                s.file = s.instance->getFontFile(QStringLiteral("FACE %1").arg(10 + t));
                if (s.name.isEmpty())
                    s.name = s.instance->getFontName(QStringLiteral("face-%1").arg(10 + t));
                s.families = s.instance->getFontList();
            });
        }
        for (std::thread& th : threads)
            th.join();

        ASSERT_NE(seen[0].instance, nullptr);
        // The family list is filled by the process's first build and kept.
        QStringList families;
        for (int i = 0; i < kFonts; ++i)
            families << QStringLiteral("face %1").arg(10 + i);
        for (int t = 0; t < kThreads; ++t) {
            const Seen& s = seen[static_cast<size_t>(t)];
            EXPECT_EQ(s.instance, seen[0].instance) << t;
            EXPECT_EQ(s.file, paths.at(t)) << t;
            EXPECT_EQ(s.name, QStringLiteral("face %1").arg(10 + t)) << t;
            EXPECT_EQ(s.families, families) << t;
        }
        // Built once: one log line per font, not one per thread.
        size_t recorded = 0;
        for (const LogCapture::Line& line : log.lines())
            recorded += line.level == 1 && line.text.rfind("Got ", 0) == 0;
        EXPECT_EQ(recorded, static_cast<size_t>(kFonts));

        CFontsPro::release();
    }
}

} // namespace
