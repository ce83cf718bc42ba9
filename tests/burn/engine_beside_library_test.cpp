// The engine is looked for beside the real file of libpyrelle.so, also when a
// host reaches the library through links in another folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

TEST(EngineBesideLibrary, AHostReachingTheLibraryThroughLinksGetsTheEngine)
{
    // DIR/bin/probe with DIR/lib holding links to every library of the build
    // but the engine, so the engine lies only beside the libraries' real files.
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("bin") && QDir(dir.path()).mkpath("lib"));
    const QString probe = dir.path() + "/bin/init_probe";
    ASSERT_TRUE(QFile::copy(INIT_PROBE, probe));
    ASSERT_TRUE(QFile::setPermissions(probe, QFile::ReadOwner | QFile::ExeOwner));
    const QDir built(BUILT_LIBRARIES);
    int linked = 0;
    for (const QFileInfo& f : built.entryInfoList({"*.so", "*.so.*"}, QDir::Files)) {
        if (f.fileName().startsWith("libvso_hwe.so"))
            continue;
        ASSERT_TRUE(QFile::link(f.absoluteFilePath(), dir.path() + "/lib/" + f.fileName()));
        ++linked;
    }
    ASSERT_GT(linked, 0);

    QProcess run;
    run.start(probe, QStringList());
    ASSERT_TRUE(run.waitForFinished(60000));
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
}

} // namespace
