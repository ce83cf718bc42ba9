// The exported object: its meta-object table, its signals for the burn
// control's reports, the host's view of the drive order, its end.
#include "pyrelle.h"

#include "burn_controller.h"
#include "drive_query.h"
#include "engine_binding.h"
#include "fake_hwe.h"
#include "fake_sysfs.h"
#include "host_recorder.h"
#include "log_capture.h"

#include <gtest/gtest.h>

#include <QMetaMethod>

#include <thread>

using Calls = std::vector<std::string>;

namespace {

dvd_device drive(const std::string& letter, const std::string& name)
{
    dvd_device d;
    d.drive = letter;
    d.name = name;
    return d;
}

// Joins letter and name without separators, so a test can read the order from one string: drive D
// named "2" gives "D2".
std::string letters(const QList<dvd_device>& list)
{
    std::string out;
    for (const dvd_device& d : list)
        out += d.drive + d.name;
    return out;
}

TEST(PyrelleMetaObject, TheTableHoldsTheEightSignalsAndNothingElse)
{
    const QMetaObject& mo = Pyrelle::staticMetaObject;
    EXPECT_STREQ(mo.className(), "Pyrelle");
    EXPECT_EQ(mo.superClass(), &QObject::staticMetaObject);
    // The order of this array is part of the check, as entry i is compared with the i-th method
    // that the class adds.
    struct Signal {
        const char* signature;
        QList<QByteArray> names;
    } expected[] = {
        {"deviceChanged(const QList<dvd_device>*,int,QString)", {"pDevice", "reason", "c"}},
        {"acceptDisc()", {}},
        {"rejectDisc(bool)", {""}},
        // moc stores unsigned long long as its built-in type's name.
        {"mediaSize(qulonglong)", {""}},
        {"writeSpeed(const QList<SpeedData*>*)", {"pLstSpeed"}},
        {"readyToWrite(bool)", {"isBlank"}},
        {"progressChanged(int,int)", {"type", "progress"}},
        {"finished(int)", {"status"}},
    };
    // methodOffset() skips the methods inherited from QObject, so the difference counts those of
    // Pyrelle itself.
    ASSERT_EQ(mo.methodCount() - mo.methodOffset(), 8);
    for (int i = 0; i < 8; ++i) {
        const QMetaMethod m = mo.method(mo.methodOffset() + i);
        SCOPED_TRACE(expected[i].signature);
        EXPECT_EQ(m.methodType(), QMetaMethod::Signal);
        EXPECT_EQ(m.methodSignature(), QByteArray(expected[i].signature));
        // A parameter left unnamed in the declaration has an empty name here, which is why
        // rejectDisc and mediaSize expect "".
        EXPECT_EQ(m.parameterNames(), expected[i].names);
    }
    // The host's own spelling of the 64-bit signal finds it.
    EXPECT_EQ(mo.indexOfSignal(QMetaObject::normalizedSignature("mediaSize(unsigned long long)")),
              mo.methodOffset() + 3);
    // A count equal to the offset means that the class adds none of its own; the next two checks
    // work the same way for enumerators and class infos.
    EXPECT_EQ(mo.propertyCount(), mo.propertyOffset());
    EXPECT_EQ(mo.enumeratorCount(), mo.enumeratorOffset());
    EXPECT_EQ(mo.classInfoCount(), mo.classInfoOffset());

    Pyrelle p;
    EXPECT_EQ(p.qt_metacast("Pyrelle"), static_cast<void*>(&p));
    // With several base classes a base may lie at another address than the object. The static_cast
    // yields the adjusted pointer that qt_metacast must return for that base.
    EXPECT_EQ(p.qt_metacast("CallBackInterface"), static_cast<void*>(static_cast<CallBackInterface*>(&p)));
    EXPECT_EQ(p.qt_metacast("QObject"), static_cast<void*>(static_cast<QObject*>(&p)));
    // A name that is not in the inheritance chain must give null, not the object's own address.
    EXPECT_EQ(p.qt_metacast("QString"), nullptr);
    // With no translation for these texts, tr() returns the source text, and %n is replaced by the
    // number passed.
    EXPECT_EQ(Pyrelle::tr("Burn"), QStringLiteral("Burn"));
    EXPECT_EQ(Pyrelle::tr("%n disc(s)", "count", 2), QStringLiteral("2 disc(s)"));
}

TEST(PyrelleSignals, ReportsBecomeSignalsWithTheirArguments)
{
    Pyrelle p;
    Calls got;
    QObject::connect(&p, &Pyrelle::deviceChanged, [&](const QList<dvd_device>* list, int reason, QString c) {
        got.push_back("deviceChanged " + letters(*list) + " " + std::to_string(reason) + " " + c.toStdString());
    });
    QObject::connect(&p, &Pyrelle::acceptDisc, [&] { got.push_back("acceptDisc"); });
    QObject::connect(&p, &Pyrelle::rejectDisc, [&](bool b) { got.push_back("rejectDisc " + std::to_string(b)); });
    QObject::connect(&p, &Pyrelle::mediaSize,
                     [&](unsigned long long n) { got.push_back("mediaSize " + std::to_string(n)); });
    QObject::connect(&p, &Pyrelle::readyToWrite, [&](bool b) { got.push_back("readyToWrite " + std::to_string(b)); });
    QObject::connect(&p, &Pyrelle::progressChanged, [&](int t, int v) {
        got.push_back("progressChanged " + std::to_string(t) + " " + std::to_string(v));
    });
    QObject::connect(&p, &Pyrelle::finished, [&](int s) { got.push_back("finished " + std::to_string(s)); });
    const QList<SpeedData*>* lastSpeeds = nullptr;
    QObject::connect(&p, &Pyrelle::writeSpeed, [&](const QList<SpeedData*>* l) {
        lastSpeeds = l;
        got.push_back("writeSpeed " + std::to_string(l->size()));
    });

    // The host sees ascending letters whatever their case; equal letters keep
    // their order.
    p.callback_deviceChanged({drive("e", "1"), drive("D", "2"), drive("F", "3"), drive("d", "4")}, 3, "e");
    p.callback_acceptDisc();
    p.callback_rejectDisc(false);
    p.callback_mediaSize(8547991552ull);
    p.callback_readyToWrite(true);
    p.callback_progressChanged(PROGRESS_BURN, 49);
    p.callback_finished(1);
    SpeedData a{11080, "x 8.0 - Recommended"}, b{65535, "Max"};
    p.callback_writeSpeed({&a, &b});
    EXPECT_EQ(got,
              (Calls{"deviceChanged D2d4e1F3 3 e", "acceptDisc", "rejectDisc 0", "mediaSize 8547991552",
                     "readyToWrite 1", "progressChanged 2 49", "finished 1", "writeSpeed 2"}));
    ASSERT_NE(lastSpeeds, nullptr);
    EXPECT_EQ(lastSpeeds->at(0), &a); // the records themselves, not copies
}

class PyrelleWithEngine : public ::testing::Test {
protected:
    // Everything has to be in place before a test calls init(): the drive tree, the engine path
    // and the script that the fake answers from. The writer's name carries [D:], the letter under
    // which drive 0 is listed.
    void SetUp() override
    {
        sysfs.addDrive(0, "ACME", "DVD", 0);
        pyrelle_internal_set_drive_root(sysfs.root().toUtf8().constData());
        pyrelle::setEngineLibraryPath(FAKE_HWE_PATH);
        FakeHweScript script;
        script.writerNames = {"[D:] FAKE WRITER"};
        script.kbps = {5540};
        FakeHwe_Reset(script);
    }
    void TearDown() override
    {
        // Puts back the process-wide path and drive root, which would otherwise still point at
        // this fixture's fake engine and tree.
        pyrelle::setEngineLibraryPath({});
        pyrelle_internal_set_drive_root(nullptr);
    }
    FakeSysfs sysfs;
};

TEST_F(PyrelleWithEngine, InitReportsOnceBeforeItReturnsAndRemoveIsArrival)
{
    Pyrelle p;
    Calls got;
    QObject::connect(&p, &Pyrelle::deviceChanged, [&](const QList<dvd_device>* list, int reason, QString c) {
        got.push_back(std::to_string(reason) + ":" + c.toStdString() + ":" + letters(*list));
    });
    QObject::connect(&p, &Pyrelle::writeSpeed,
                     [&](const QList<SpeedData*>* l) { got.push_back("speeds " + std::to_string(l->size())); });
    EXPECT_TRUE(p.init());
    // Exactly one report with reason 0 and an empty letter. It is checked right after init()
    // without waiting for events, so a report delivered later would fail here.
    EXPECT_EQ(got, (Calls{"0::D[D:] FAKE WRITER"}));
    got.clear();

    p.setWriter(0);
    // The list is reported empty although the script holds a speed of 5540; choosing a writer does
    // not fill it.
    EXPECT_EQ(got, (Calls{"speeds 0"}));
    got.clear();

    // The size stands in for a disc in the drive. What is reported follows this state, not the
    // method called: with a size set, deviceOrDiscRemove() also reports 3, and it reports 4 when
    // the size is 0.
    sysfs.setSize(0, 4700372992ull);
    p.deviceOrDiscArrival();
    sysfs.setSize(0, 0);
    p.deviceOrDiscRemove();
    sysfs.setSize(0, 4700372992ull);
    p.deviceOrDiscRemove();
    EXPECT_EQ(got, (Calls{"3:D:D[D:] FAKE WRITER", "4:D:D[D:] FAKE WRITER", "3:D:D[D:] FAKE WRITER"}));
    p.release();
}

TEST_F(PyrelleWithEngine, ReleaseEmptiesTheSpeedListTheHostWasGiven)
{
    Pyrelle p;
    const QList<SpeedData*>* speeds = nullptr;
    QObject::connect(&p, &Pyrelle::writeSpeed, [&](const QList<SpeedData*>* l) { speeds = l; });
    ASSERT_TRUE(p.init());
    // Fires the event from a second thread. The direct connection runs the lambda there, and the
    // join makes its write to speeds visible before the checks.
    std::thread([] { FakeHwe_Fire(EVENT_DISC_ACCEPT, 0); }).join();
    ASSERT_NE(speeds, nullptr);
    // The scripted 5540 and the closing Max.
    EXPECT_EQ(speeds->size(), 2);
    p.release();
    // The host may still hold the pointer after release(), so the list itself must stay valid and
    // merely be emptied.
    EXPECT_TRUE(speeds->isEmpty());
}

TEST_F(PyrelleWithEngine, DestroyingWithoutReleaseReleasesTheEngine)
{
    {
        // The inner scope runs the destructor without a release() before it, so the checks after
        // the brace see its effect alone.
        Pyrelle p;
        ASSERT_TRUE(p.init());
        EXPECT_EQ(FakeHwe_OpenHandles(), 1);
    }
    EXPECT_EQ(FakeHwe_OpenHandles(), 0);
    EXPECT_FALSE(pyrelle::engineLoaded());
    EXPECT_FALSE(FakeHwe_Fire(EVENT_FINISHED, 0)); // nothing left to report to

    // After a release the destructor leaves a later object's engine alone.
    Pyrelle second;
    {
        // first lives inside the scope and second outside, so first is destroyed while second has
        // the engine open. Its release() came before second.init(), so its destructor has nothing
        // left to release.
        Pyrelle first;
        first.init();
        first.release();
        second.init();
    }
    // One open handle is second's; 0 would mean that the destructor of first had closed it.
    EXPECT_EQ(FakeHwe_OpenHandles(), 1);
    second.release();
}

TEST_F(PyrelleWithEngine, AHostOverAFakeSysfsTreeSeesTheJoinedDrives)
{
    ensureApplication();
    struct Case {
        const char* name;
        int drives;
        std::vector<std::string> writers;
        std::string seen;
    } cases[] = {
        {"drives D, E; writer on E",
         2,
         {"[E:] ENGINE E"},
         "deviceChanged(0,,[D:ACME DRIVE 0#-1@0,E:[E:] ENGINE E#0@0])"},
        // The list is E, F, D; the host sees it by letter.
        {"drives D, E, F; writers on F, D",
         3,
         {"[F:] ENGINE F", "[D:] ENGINE D"},
         "deviceChanged(0,,[D:[D:] ENGINE D#1@0,E:ACME DRIVE 1#-1@0,F:[F:] ENGINE F#0@0])"},
        {"writer on a letter not listed", 1, {"[K:] ENGINE K"}, "deviceChanged(0,,[D:ACME DRIVE 0#-1@0])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int n = 0; n < 3; ++n)
            sysfs.removeDrive(n);
        for (int n = 0; n < c.drives; ++n)
            sysfs.addDrive(n, "ACME", "DRIVE " + std::to_string(n));
        FakeHweScript script;
        script.writerNames = c.writers;
        FakeHwe_Reset(script);
        Pyrelle p;
        HostRecorder host(p);
        EXPECT_TRUE(p.init());
        EXPECT_TRUE(host.waitFor([&] { return !host.reports.empty(); }));
        EXPECT_EQ(host.take(), (Calls{c.seen}));
        p.release();
    }
}

} // namespace
