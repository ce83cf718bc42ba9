// Arbitrary bytes as an external subtitle file: loading, detection, end
// time, lookups forward and backward through the facade (with a delay), a
// conversion of the whole time line and one of a window, and copies. Also
// checked: a lookup after any sequence of earlier lookups answers as a
// fresh source asked for that time does (aborts otherwise).
//
// The first byte picks the extension and the delay, so that every reader
// and both directions of the delay are reached; the rest is the file (a
// file that starts with WEBVTT is named .vtt).
#include "korvel.h"
#include "utility.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void dropLine(int, const char*, void*) {}

struct Answer {
    bool result = false;
    bool hasText = false;
    std::string text;
    uint32_t start = 0;
    uint32_t end = 0;
    bool operator==(const Answer& o) const
    {
        return result == o.result && hasText == o.hasText && text == o.text && start == o.start && end == o.end;
    }
};

Answer lookup(ExternalSubtitleTrackOpt& source, int64_t ms)
{
    OutputSubtitle out{0, nullptr, nullptr, 0, 0};
    Answer a;
    a.result = source.getOutputSubtitle(&out, ms);
    a.hasText = out.text != nullptr;
    a.text = out.text ? out.text : "";
    a.start = out.startTime;
    a.end = out.endTime;
    std::free(out.text);
    return a;
}

// What the host shows: a "still inside" answer (true, no text) keeps the
// cue found before while it covers the time.
void show(Answer* shown, const Answer& a, int64_t ms)
{
    // (The answer that nothing shows yet, an empty text at 0-0, holds no cue.)
    const bool cue = shown->hasText && !(shown->text.empty() && shown->start == 0 && shown->end == 0);
    // At time 0 or before no search runs, for a fresh source too: the raw
    // answers compare.
    if (ms > 0 && a.result && !a.hasText && shown->result && cue && shown->start <= ms && ms <= shown->end)
        return;
    *shown = a;
}

// Lookups in an order taken from the input, each compared with a copy of the
// freshly loaded source asked for that time alone.
void checkAnyOrder(const ExternalSubtitleTrackOpt& pristine, const uint8_t* data, size_t size, int64_t span)
{
    ExternalSubtitleTrackOpt sequenced(pristine);
    Answer shown;
    std::string earlier; // the times asked before, for the report
    uint64_t h = 1469598103934665603ull;
    for (int q = 0; q < 24; ++q) {
        h = (h ^ (size > 0 ? data[(q * 7919u) % size] : 0) ^ static_cast<uint64_t>(q)) * 1099511628211ull;
        const uint64_t r = h >> 16;
        int64_t ms;
        switch (r % 8) {
        case 0:
            ms = -static_cast<int64_t>(r % 1000);
            break;
        case 1:
            ms = (int64_t(1) << 32) + static_cast<int64_t>(r % 5000);
            break;
        default:
            ms = static_cast<int64_t>((r >> 3) % static_cast<uint64_t>(span + 2000));
            break;
        }
        show(&shown, lookup(sequenced, ms), ms);
        ExternalSubtitleTrackOpt fresh(pristine);
        Answer first;
        show(&first, lookup(fresh, ms), ms);
        if (!(shown == first)) {
            std::fprintf(stderr, "lookup at %lld: %d '%s' %u-%u after lookups at%s; %d '%s' %u-%u fresh\n",
                         static_cast<long long>(ms), shown.result, shown.text.substr(0, 40).c_str(), shown.start,
                         shown.end, earlier.c_str(), first.result, first.text.substr(0, 40).c_str(), first.start,
                         first.end);
            std::abort();
        }
        earlier += " " + std::to_string(ms);
    }
}

QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool quiet = (UtilitySetLogSink(dropLine, nullptr), true);
    (void)quiet;
    if (!folder().isValid())
        return 0;

    const uint8_t selector = size > 0 ? data[0] : 0;
    static const char* const names[] = {"in.srt", "in.sub", "in.ssa", "in.ass"};
    // A file that starts as WebVTT does is named as one, so that its reader
    // is reached too (every other format is told by its lines alone).
    const bool webVtt = size > 1
        && (std::memcmp(data + 1, "WEBVTT", std::min<size_t>(6, size - 1)) == 0
            || (size > 4 && std::memcmp(data + 1, "\xEF\xBB\xBFWEBVTT", std::min<size_t>(9, size - 1)) == 0));
    const QString path = folder().filePath(QString::fromLatin1(webVtt ? "in.vtt" : names[selector & 3]));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        if (size > 1)
            file.write(reinterpret_cast<const char*>(data + 1), static_cast<qint64>(size - 1));
    }

    TrackInfo track;
    CTrackInfo::InitTrackInfo(track);
    track.type = TRACK_EXTERNAL_SUBTITLE;
    track.subtitleFile = path;
    const double delays[] = {0.0, 1.5, -2.25, 1e12};
    track.subtitleDelay = delays[(selector >> 2) & 3];

    SubtitleTrackOpt facade;
    facade.setTrackInfo(&track);
    const int64_t end = static_cast<uint32_t>(facade.retriveEndTime());
    const double span = static_cast<double>(end) / 1000.0 + 2.0;

    // Forward in steps, with a jump back now and then, then far beyond.
    const double step = span / 97.0 > 0.04 ? span / 97.0 : 0.04;
    int n = 0;
    for (double t = -1.0; t <= span && n < 400; t += step, ++n) {
        const OutputSubtitle* out = facade.getOutputSubtitle(t, 720, 576);
        if (out && out->text)
            (void)std::strlen(out->text);
        if (n % 17 == 16)
            facade.getOutputSubtitle(t / 3.0, 720, 576);
    }
    facade.getOutputSubtitle(4294967.296 * 2, 720, 576);
    facade.getOutputSubtitle(0.0, 720, 576);

    SubtitleTrackOpt copy(facade);
    copy.getOutputSubtitle(span / 2.0, 720, 576);

    ExternalSubtitleTrackOpt source;
    if (source.setTrackInfo(&track)) {
        checkAnyOrder(source, data, size, end);
        QString out = folder().filePath(QStringLiteral("out.srt"));
        source.ConvertToSrtFile(0, static_cast<unsigned long>(end) + 5000, out);
        source.ConvertToSrtFile(static_cast<unsigned long>(end / 3), static_cast<unsigned long>(end / 2), out);
        CIInput input{};
        input.startTime = static_cast<double>(end) / 4000.0;
        input.duration = static_cast<double>(end) / 2000.0;
        track.sourceInput = &input;
        ExteralSubtitleInfo info{};
        const QByteArray local = out.toLocal8Bit();
        if (static_cast<size_t>(local.size()) < sizeof info.outputFile) {
            memcpy(info.outputFile, local.constData(), static_cast<size_t>(local.size()));
            source.getSingleSubtitleInfo(&info, 0);
        }
        track.sourceInput = nullptr;
        QFile::remove(out);
    }
    return 0;
}
