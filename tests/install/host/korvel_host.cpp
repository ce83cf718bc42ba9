// Uses libkorvel through its installed umbrella header only.
#include <korvel.h>
#include <utility.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>

#include "host_check.h"

int main(int argc, char** argv)
{
    // Checks do not stop the program: CHECK counts a failure and goes on, so one run reports all
    // that fail.
    QCoreApplication app(argc, argv);
    // The umbrella header carries the version, as the package states it.
    char composed[32];
    std::snprintf(composed, sizeof composed, "%d.%d.%d", KORVEL_VERSION_MAJOR, KORVEL_VERSION_MINOR,
                  KORVEL_VERSION_PATCH);
    CHECK(std::strcmp(composed, KORVEL_VERSION_STRING) == 0);
#ifdef EXPECTED_VERSION
    CHECK(std::strcmp(KORVEL_VERSION_STRING, EXPECTED_VERSION) == 0);
#endif
    // The profile holds codes and not real values: none of its numbers is 6, yet the conversion
    // gives 6 channels and the codec name "ac3".
    AudioProfile profile{1, 7, 5, 3};
    COOutput out = AudioProfileToCOOutput(profile);
    CHECK(out.hasAudio == 1 && std::strcmp(out.audioCodec, "ac3") == 0 && out.channels == 6);

    CIInput in{};
    in.audioVolume = 128;
    TrackInfo track;
    CTrackInfo::InitTrackInfo(track);
    track.type = TRACK_SOURCE_AUDIO;
    // The track points at this input and does not own it, so an edit that is carried back shows up
    // in the local variable.
    track.audio.srcInput = &in;
    TrackInfo temp;
    // An edit goes through a temporary record: generate it, change it, then rebuild the track from
    // it. The destination is the first argument in these calls.
    CHECK(CTrackInfo::GenerateTempTrackInfo(&temp, &track));
    temp.audio.srcInput->audioVolume = 64;
    CHECK(CTrackInfo::RebuildTrackInfo(track, temp));
    CHECK(in.audioVolume == 64);

    // The other record operations: a copy, a reset from an edited
    // temporary, and the temporary and display source descriptors.
    TrackInfo copy;
    CTrackInfo::InitTrackInfo(copy);
    track.subtitleDelay = 1.5;
    CHECK(CTrackInfo::TrackInfoCopy(copy, track));
    CHECK(copy.type == TRACK_SOURCE_AUDIO && copy.subtitleDelay == 1.5);
    TrackInfo edit;
    CHECK(CTrackInfo::GenerateTempTrackInfo(&edit, &track));
    edit.audio.srcInput->audioVolume = 32;
    edit.audio.srcDelay = 0.75;
    // Two kinds of field are checked: the volume, which lies behind the srcInput pointer, and the
    // delay, which is in the track record itself.
    CHECK(CTrackInfo::ResetTrackInfo(&track, &edit));
    CHECK(in.audioVolume == 32 && track.audio.srcDelay == 0.75);
    CHECK(CTrackInfo::ReleaseTempTrackInfo(&edit));
    // Releasing a temporary record also clears its pointer, so the record no longer leads to a
    // descriptor.
    CHECK(edit.audio.srcInput == nullptr);

    CIInput tempInput{};
    CHECK(CTrackInfo::BuildTempCIInput(&tempInput, &in, QStringLiteral("/media/film.vob")));
    CHECK(std::strcmp(tempInput.path, "/media/film.vob") == 0);
    CTrackInfo::ReleaseTempCIInput(&tempInput);
    // A path of 512 characters has to be refused; a shortened one would name a different file.
    CHECK(!CTrackInfo::BuildTempCIInput(&tempInput, &in, QString(512, QLatin1Char('a'))));
    AudioTrackInfo music;
    music.type = TRACK_EXTERNAL_AUDIO;
    music.extPath = QStringLiteral("/media/music.ac3");
    music.extInput = &in;
    CIInput shownInput{};
    CHECK(CTrackInfo::BuildDispCIInput(&shownInput, &in, &music));
    // The external file's path appears with the prefix "ufile:" in the built descriptor, while
    // extPath is given without it.
    CHECK(std::strcmp(shownInput.audioPath, "ufile:/media/music.ac3") == 0);
    CTrackInfo::ReleaseTempCIInput(&shownInput);

    SubtitleTrackOpt facade;
    // Before any track is set, a lookup gives null and the end time is 0.
    CHECK(facade.getOutputSubtitle(1.0, 720, 576) == nullptr);
    CHECK(facade.retriveEndTime() == 0);

    // An external subtitle file through the facade, then written as SubRip.
    QTemporaryDir dir;
    const QString srt = QDir(dir.path()).filePath(QStringLiteral("film.srt"));
    {
        // The block closes the file at its end, which flushes the text to disk before setTrackInfo
        // reads it.
        QFile f(srt);
        CHECK(f.open(QIODevice::WriteOnly));
        f.write("1\n00:00:01,000 --> 00:00:03,000\nHello\n\n");
    }
    TrackInfo subtitle;
    CTrackInfo::InitTrackInfo(subtitle);
    subtitle.type = TRACK_EXTERNAL_SUBTITLE;
    subtitle.subtitleFile = srt;
    CHECK(facade.setTrackInfo(&subtitle));
    // The end time is in milliseconds, so the cue's end 00:00:03,000 reads as 3000, while lookups
    // take seconds.
    CHECK(facade.retriveEndTime() == 3000);
    // A lookup before the cue comes first; the one at 2.0, inside 1 to 3 seconds, must still find
    // the text afterwards.
    facade.getOutputSubtitle(0.5, 720, 576);
    OutputSubtitle* shown = facade.getOutputSubtitle(2.0, 720, 576);
    CHECK(shown && shown->text && std::strcmp(shown->text, "Hello") == 0);
    ExternalSubtitleTrackOpt external;
    CHECK(external.setTrackInfo(&subtitle));
    QString srtOut = QDir(dir.path()).filePath(QStringLiteral("out.srt"));
    CHECK(external.ConvertToSrtFile(0, 10000, srtOut));
    CHECK(QFile::exists(srtOut));

    // An internal stream the engine cannot open still binds; lookups answer null.
    CIInput media{};
    std::strcpy(media.path, "/nonexistent/media.mkv");
    TrackInfo streamTrack;
    CTrackInfo::InitTrackInfo(streamTrack);
    streamTrack.type = TRACK_INTERNAL_SUBTITLE;
    streamTrack.sourceInput = &media;
    streamTrack.subtitleStreamId = 1;
    SubtitleTrackOpt stream;
    CHECK(stream.setTrackInfo(&streamTrack));
    CHECK(stream.getOutputSubtitle(1.0, 720, 576) == nullptr);

    // The font catalogue and the script writer are reachable.
    CFontsPro* fonts = CFontsPro::getInstance();
    CHECK(fonts != nullptr);
    // The list is requested but not compared, since its content depends on the fonts of the
    // machine.
    fonts->getFontList();
    CFontsPro::release();
    Korvel writer;
    QString missing = QStringLiteral("/nonexistent/folder");
    CHECK(!writer.SetAVSWorkDir(missing));

    Log(1, "installed host ran with %d failures", hostFailures());
    // Any failed check turns the exit status into 1.
    return hostExitStatus();
}
