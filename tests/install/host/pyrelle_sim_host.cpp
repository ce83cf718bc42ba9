// Burns a DVD-Video folder to a virtual writer with installed files only:
// <pyrelle.h> and <pyrelle/simulation.h>, libpyrelle and libvso_hwe.
// pyrelle_sim_host VIDEO_TS_PARENT ROOT. Exit 77 (skipped) when the burner
// does not see the simulated machine.
#include <pyrelle.h>
#include <pyrelle/simulation.h>
#include <utility.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/stat.h>

#include "host_check.h"

namespace {

// What the burner reported, guarded for the engine's thread.
struct Reports {
    // Guards the three values below, which the signal handlers write and main reads.
    std::mutex lock;
    std::condition_variable changed;
    // Stays -1 until a drive with a writer index is reported.
    int writer = -1;
    bool ready = false;
    int finished = 0;

    // The predicate runs with the lock held, so it may read the fields directly. It is tested
    // before sleeping, so a signal that came earlier is not missed. False means the time ran out.
    template <typename Pred>
    bool waitFor(Pred done, int seconds)
    {
        std::unique_lock<std::mutex> l(lock);
        return changed.wait_for(l, std::chrono::seconds(seconds), done);
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: pyrelle_sim_host VIDEO_TS_PARENT ROOT\n");
        return 2;
    }
    // The simulated machine must be complete, with root, writer and blank disc, before init()
    // looks for drives.
    CHECK(HweSim_SetRoot(argv[2]) == 0);
    CHECK(HweSim_AddWriter(0, "ACME", "VIRTUAL WRITER") == 0);
    CHECK(HweSim_InsertDisc(0, HWESIM_DISC_WRITE_ONCE, HWESIM_STATE_BLANK, HWESIM_DVD5_BLOCKS) == 0);

    // Declared outside the block so that they outlive the burner, whose handlers refer to the
    // reports.
    Reports reports;
    std::string message;
    {
        Pyrelle burner;
        // Direct connections run the handlers in the emitting thread. This program runs no event
        // loop, so a queued call would never be delivered.
        QObject::connect(
            &burner, &Pyrelle::deviceChanged, &burner,
            [&](const QList<dvd_device>* list, int, QString) {
                // No notification is sent here, because the writer is read right after init() and
                // never waited for.
                std::lock_guard<std::mutex> l(reports.lock);
                for (const dvd_device& each : *list)
                    if (each.index >= 0)
                        reports.writer = each.index;
            },
            Qt::DirectConnection);
        QObject::connect(
            &burner, &Pyrelle::readyToWrite, &burner,
            [&](bool) {
                std::lock_guard<std::mutex> l(reports.lock);
                reports.ready = true;
                reports.changed.notify_all();
            },
            Qt::DirectConnection);
        QObject::connect(
            &burner, &Pyrelle::finished, &burner,
            [&](int) {
                std::lock_guard<std::mutex> l(reports.lock);
                ++reports.finished;
                reports.changed.notify_all();
            },
            Qt::DirectConnection);
        CHECK(burner.init());
        int writer;
        {
            std::lock_guard<std::mutex> l(reports.lock);
            writer = reports.writer;
        }
        // The burner is released before the simulation is reset, on this early way out as at the
        // normal end.
        if (writer < 0) {
            std::fprintf(stderr, "the burner does not see the simulated writer\n");
            burner.release();
            HweSim_Reset();
            return 77;
        }

        DVDAUTHORPARAMS params;
        // Zeroing the record first gives every field not set below a defined value.
        std::memset(&params, 0, sizeof params);
        params.type = TARGET_DISC;
        std::snprintf(params.label, sizeof params.label, "%s", "INSTALLED");
        std::snprintf(params.sourceDir, sizeof params.sourceDir, "%s", argv[1]);
        params.burnSpeed = 65535;
        params.strictMedia = true;
        params.writer = writer;
        burner.setWriter(writer);
        burner.setParam(&params);
        // Burning starts only after the burner has reported that it is ready.
        CHECK(reports.waitFor([&] { return reports.ready; }, 30));
        burner.start();
        CHECK(reports.waitFor([&] { return reports.finished > 0; }, 300));
        // The text is copied while the burner still exists and is checked after the block.
        message = burner.lastEngineMessage().toStdString();
        burner.release();
    }
    // The finished signal alone does not prove success, so the text must also begin with "Done: ".
    CHECK(message.rfind("Done: ", 0) == 0);
    char disc[4096];
    CHECK(HweSim_GetDiscPath(0, disc, sizeof disc) == 0);
    struct stat st {};
    // The disc file has to exist and hold data, and this is checked before the reset.
    CHECK(stat(disc, &st) == 0 && st.st_size > 0);
    HweSim_Reset();
    std::fprintf(stderr, "installed simulation host: %s\n", message.c_str());
    return hostExitStatus();
}
