// Uses libpyrelle through its installed umbrella header only: the records,
// and the Pyrelle object with its signals connected before init, on the
// machine's own drives.
#include <pyrelle.h>
#include <utility.h>

#include <QObject>

#include <cstdio>
#include <cstring>

#include "host_check.h"

int main()
{
    // The umbrella header carries the version, as the package states it.
    char composed[32];
    std::snprintf(composed, sizeof composed, "%d.%d.%d", PYRELLE_VERSION_MAJOR, PYRELLE_VERSION_MINOR,
                  PYRELLE_VERSION_PATCH);
    CHECK(std::strcmp(composed, PYRELLE_VERSION_STRING) == 0);
#ifdef EXPECTED_VERSION
    CHECK(std::strcmp(PYRELLE_VERSION_STRING, EXPECTED_VERSION) == 0);
#endif
    dvd_device d;
    d.drive = "D";
    SpeedData s;
    s.speed = 65535;
    s.text = "Max";
    CHECK(d.index == -1);

    DVDAUTHORPARAMS params;
    std::memset(&params, 0, sizeof params);
    params.type = TARGET_ISO;
    CHECK(sizeof params == 1044);

    int reports = 0;
    int reason = -1;
    QString drive = QStringLiteral("unset");
    {
        Pyrelle burner;
        QObject::connect(&burner, &Pyrelle::deviceChanged, [&](const QList<dvd_device>* list, int r, QString c) {
            ++reports;
            reason = r;
            drive = c;
            for (const dvd_device& each : *list)
                Log(1, "installed pyrelle host: drive %s: %s", each.drive.c_str(), each.name.c_str());
        });
        const bool started = burner.init();
        CHECK(reports == 1);
        CHECK(reason == REASON_INITIAL);
        CHECK(drive.isEmpty());
        // Without stored parameters nothing starts.
        burner.start();
        burner.setParam(&params);
        burner.setParam(nullptr);
        Log(1, "installed pyrelle host: last engine text \"%s\"", qPrintable(burner.lastEngineMessage()));
        Log(1, "installed pyrelle host: engine %s, free media %llu bytes", started ? "started" : "missing",
            burner.getMediaSize());
        burner.release();
    }
    Log(1, "installed pyrelle host ran with %d failures", hostFailures());
    return hostExitStatus();
}
