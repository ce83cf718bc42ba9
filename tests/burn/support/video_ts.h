// A small DVD-Video folder made the way an authoring host makes one: two
// seconds of PAL video through ffmpeg -target pal-dvd, then dvdauthor.
#ifndef TESTS_BURN_VIDEO_TS_H
#define TESTS_BURN_VIDEO_TS_H

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Builds PARENT/VIDEO_TS; false when a tool fails.
inline bool makeVideoTs(const QString& parent)
{
    QDir().mkpath(parent);
    const QString mpg = parent + "/title.mpg";
    auto run = [](const QString& program, const QStringList& args) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VIDEO_FORMAT", "PAL");
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(program, args);
        return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    };
    const bool ok = run("ffmpeg",
                        {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=720x576:rate=25",
                         "-f", "lavfi", "-i", "sine=frequency=440", "-t", "2", "-target", "pal-dvd", "-y", mpg})
        && run("dvdauthor", {"-o", parent, "-t", mpg}) && run("dvdauthor", {"-o", parent, "-T"});
    QFile::remove(mpg);
    return ok && QFile::exists(parent + "/VIDEO_TS/VIDEO_TS.IFO");
}

#endif
