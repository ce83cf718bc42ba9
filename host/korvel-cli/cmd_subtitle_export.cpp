// korvel-cli subtitle export MEDIA --stream N --output-size WxH [--start S]
//     [--duration S] [--delay S] [--dry-run] DIR
// korvel-cli subtitle preview MEDIA --stream N --at SECONDS [--size WxH]
//     [--delay S] OUT.png
//
// A conversion pass over a subtitle stream inside a media file, as the
// application's conversion runs it: every subtitle rendered for the output
// picture, placed, and handed to a receiver, which here saves it as a PNG
// and lists it in an index. And a preview: the video frame at a time with
// the subtitle placed on it as the conversion places it.
#include "file_name.h"
#include "cli.h"

#include "export_move_in.h"
#include "png_pool.h"
#include "subtitle_stream_media.h"

#include "korvel.h"
#include "utility.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QRegularExpression>

#include "atomic_output.h"
#include "eintr.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int streamOption(const cli::Context& ctx)
{
    const long long stream = ctx.args.integer(QStringLiteral("stream"), -1);
    if (stream < 0 || stream > 100000)
        throw cli::UsageError(QStringLiteral("--stream needs a stream index"));
    return static_cast<int>(stream);
}

QString pngName(int number)
{
    return QStringLiteral("subtitle-%1.png").arg(number, 5, 10, QLatin1Char('0'));
}

const char kIndexName[] = "index.json";

// What a signal handler needs to know of an export, as plain values: the
// first SIGINT or SIGTERM asks the pass to stop; a second one removes what
// the export staged and exits at once.
volatile sig_atomic_t g_stopSignal = 0;
volatile sig_atomic_t g_stagedCount = 0;   // subtitle-00001.png ... in the staging folder
char g_stagingFolder[PATH_MAX] = "";       // empty: nothing staged
char g_createdFolder[PATH_MAX] = "";       // the innermost folder this export created, if any
volatile sig_atomic_t g_createdLevels = 0; // how many folders up to the outermost one it created

// Appends `text` to `buffer` (of `size` bytes) at `*length`; false when it
// does not fit. Async-signal-safe.
bool appendText(char* buffer, size_t size, size_t* length, const char* text)
{
    for (const char* c = text; *c; ++c) {
        if (*length + 1 >= size)
            return false;
        buffer[(*length)++] = *c;
    }
    buffer[*length] = '\0';
    return true;
}

extern "C" void onStopSignal(int signo)
{
    if (g_stopSignal == 0) {
        g_stopSignal = signo;
        return;
    }
    fileout::removePendingForSignal();
    if (g_stagingFolder[0]) {
        char path[PATH_MAX + 32];
        const int staged = g_stagedCount;
        for (int i = 0; i <= staged; ++i) {
            size_t length = 0;
            // pngName's digits: at least five, more for larger numbers.
            char name[32] = "/subtitle-";
            char digits[12];
            int count = 0;
            for (int n = i; n > 0 || count < 5; n /= 10)
                digits[count++] = static_cast<char>('0' + n % 10);
            size_t at = std::strlen(name);
            while (count > 0)
                name[at++] = digits[--count];
            std::memcpy(name + at, ".png", 5);
            if (appendText(path, sizeof path, &length, g_stagingFolder)
                && appendText(path, sizeof path, &length, i == 0 ? "/index.json" : name))
                unlink(path);
        }
        rmdir(g_stagingFolder);
    }
    // The folders the export created, from the innermost out.
    for (int level = 0; g_createdFolder[0] && level < g_createdLevels; ++level) {
        rmdir(g_createdFolder);
        char* slash = std::strrchr(g_createdFolder, '/');
        if (!slash || slash == g_createdFolder)
            break;
        *slash = '\0';
    }
    _exit(128 + signo);
}

// While it lives, SIGINT and SIGTERM stop the export instead of killing the
// process (a signal ignored when the command started stays ignored).
class StopOnSignal {
public:
    StopOnSignal()
    {
        g_stopSignal = 0;
        sigset_t both;
        sigemptyset(&both);
        for (int i = 0; i < 2; ++i) {
            struct sigaction action {};
            sigaction(kSignals[i], nullptr, &old_[i]);
            if (old_[i].sa_handler == SIG_IGN)
                continue;
            action.sa_handler = onStopSignal;
            sigemptyset(&action.sa_mask);
            sigaddset(&action.sa_mask, SIGINT);
            sigaddset(&action.sa_mask, SIGTERM);
            action.sa_flags = SA_RESTART;
            sigaction(kSignals[i], &action, nullptr);
            sigaddset(&both, kSignals[i]);
        }
        // A signal that arrived while the program started (blocked by its
        // parent) is taken now.
        sigprocmask(SIG_UNBLOCK, &both, &oldMask_);
    }
    ~StopOnSignal()
    {
        g_stagingFolder[0] = '\0';
        g_createdFolder[0] = '\0';
        g_stagedCount = 0;
        // A signal held while the files moved in reaches this export's
        // handler, not the program's: the export is complete by then, and
        // the late signal must not turn it into an interrupted exit.
        sigprocmask(SIG_SETMASK, &oldMask_, nullptr);
        for (int i = 0; i < 2; ++i)
            sigaction(kSignals[i], &old_[i], nullptr);
    }
    StopOnSignal(const StopOnSignal&) = delete;
    StopOnSignal& operator=(const StopOnSignal&) = delete;

    static int stopSignal() { return g_stopSignal; }

    // Keeps both signals waiting while the export's files move in, so that
    // the folder is never left half old, half new.
    void hold()
    {
        sigset_t both;
        sigemptyset(&both);
        sigaddset(&both, SIGINT);
        sigaddset(&both, SIGTERM);
        sigprocmask(SIG_BLOCK, &both, nullptr);
    }

private:
    static constexpr int kSignals[2] = {SIGINT, SIGTERM};
    struct sigaction old_[2];
    sigset_t oldMask_;
};
constexpr int StopOnSignal::kSignals[2];

void remember(char (&slot)[PATH_MAX], const QByteArray& path)
{
    if (path.size() < PATH_MAX) {
        std::memcpy(slot, path.constData(), static_cast<size_t>(path.size()));
        slot[path.size()] = '\0';
    } else {
        slot[0] = '\0';
    }
}

// The new files of an export are written into a folder of their own inside
// the output folder and moved in only when the whole export is written, so
// a failed or interrupted export leaves the output folder as it was.
class Staging {
public:
    ~Staging() { abandon(); }

    // Creates the output folder when it does not exist yet (removed again
    // unless the export completes) and the staging folder inside it.
    bool create(const QString& folder, QString* error)
    {
        // By the names' bytes throughout: a name need not be UTF-8.
        out_ = filename::absolute(folder);
        shown_ = filename::display(folder);
        QString missing = out_;
        struct stat st {};
        while (!missing.isEmpty() && ::lstat(filename::encode(missing).constData(), &st) != 0) {
            created_.prepend(missing);
            const int slash = missing.lastIndexOf(QLatin1Char('/'));
            const QString parent = slash > 0 ? missing.left(slash) : QStringLiteral("/");
            if (parent == missing)
                break;
            missing = parent;
        }
        if (!created_.isEmpty()) {
            remember(g_createdFolder, filename::encode(created_.last()));
            g_createdLevels = static_cast<int>(created_.size());
        }
        // Outermost first, each with the cause of a refusal.
        for (const QString& f : qAsConst(created_)) {
            if (fileout::retryInterrupted([&] { return ::mkdir(filename::encode(f).constData(), 0777); }) != 0
                && errno != EEXIST) {
                *error = QStringLiteral("cannot create the folder %1: %2")
                             .arg(filename::display(f), QString::fromLocal8Bit(std::strerror(errno)));
                return false;
            }
        }
        if (::stat(filename::encode(out_).constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            *error = QStringLiteral("cannot write into %1: it is not a folder").arg(filename::display(folder));
            return false;
        }
        // A move-in that an export killed part-way left is finished or
        // undone first, so that this export starts from a whole one.
        std::string why;
        if (!exportdir::recoverInterrupted(filename::encode(out_).toStdString(), &why)) {
            *error = filename::decode(why.c_str());
            return false;
        }
        // The staging folders of exports killed before their move-in (no
        // journal, so nothing to finish): none that a live export holds.
        fileout::removeStaleEntries(filename::encode(out_).toStdString(), ".export-");
        // Made (mode 0700) and locked before it is used: held while the
        // export lives, so that a later export tells this folder from one a
        // killed export left. One that a concurrent export removed as a
        // leftover before the lock was taken is made again.
        std::string made = filename::encode(filename::join(out_, QStringLiteral(".export-XXXXXX"))).toStdString();
        const int lock = fileout::makeOwnFolder(made);
        if (lock < 0) {
            *error = QStringLiteral("cannot create a folder in %1: %2")
                         .arg(shown_, QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        const QByteArray pattern = QByteArray::fromStdString(made);
        staging_ = filename::decode(pattern);
        remember(g_stagingFolder, pattern);
        stagingLock_ = exportdir::FolderLock::adopt(lock);
        return true;
    }

    QString stagedPath(const QString& name) const { return filename::join(staging_, name); }

    // A failure to write a staged file, told with the name it was to have.
    QString finalName(const QString& error) const
    {
        QString told = error;
        return told.replace(filename::display(staging_ + QLatin1Char('/')), filename::display(out_ + QLatin1Char('/')))
            .replace(staging_ + QLatin1Char('/'), out_ + QLatin1Char('/'));
    }

    void staged(int count) { g_stagedCount = count; }

    // Moves the staged files (the PNGs, the index last) into the output
    // folder; the PNGs the previous index listed and the new one does not
    // are removed after. Names are checked first: nothing moves when one of
    // them is taken by a folder.
    bool moveIn(const QStringList& names, QString* error)
    {
        // The staged files reach the disk together, before any is published.
        const int staged = fileout::retryInterrupted(
            [&] { return open(filename::encode(staging_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
        if (staged < 0 || fileout::retryInterrupted([&] { return syncfs(staged); }) != 0) {
            *error =
                QStringLiteral("cannot write into %1: %2").arg(shown_, QString::fromLocal8Bit(std::strerror(errno)));
            if (staged >= 0)
                close(staged);
            return false;
        }
        close(staged);
        const QStringList all = names + QStringList{QString::fromLatin1(kIndexName)};
        for (const QString& name : all) {
            struct stat st {};
            if (::lstat(filename::encode(filename::join(out_, name)).constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
                *error = QStringLiteral("cannot write %1: it is a folder")
                             .arg(filename::display(filename::join(out_, name)));
                return false;
            }
        }
        // The old files that go: those the old index lists, the old index,
        // and whatever is at a new name.
        exportdir::Plan plan;
        plan.folder = filename::encode(out_).toStdString();
        const exportdir::FolderLock oneAtATime(plan.folder);
        plan.staging = filename::encode(staging_).toStdString();
        QStringList old = previousFiles();
        for (const QString& name : all)
            if (!old.contains(name))
                old << name;
        for (const QString& name : qAsConst(old)) {
            // A folder under an old name is not the export's: it stays.
            struct stat st {};
            if (lstat(filename::encode(filename::join(out_, name)).constData(), &st) == 0 && !S_ISDIR(st.st_mode))
                plan.old.push_back(filename::encode(name).toStdString());
        }
        for (const QString& name : all)
            plan.fresh.push_back(filename::encode(name).toStdString());
        // An old file with other names (hard links): the new one takes this
        // name only, the others keep the old content. Said once it is in.
        QStringList linked;
        for (const QString& name : all) {
            const QString at = filename::join(out_, name);
            struct stat st {};
            if (lstat(filename::encode(at).constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink > 1)
                linked << QStringLiteral("%1 has %2 other name(s) (hard links): the new file replaces this name only, "
                                         "the others keep the old content")
                              .arg(filename::display(at))
                              .arg(static_cast<qulonglong>(st.st_nlink - 1));
        }
        std::string why;
        bool undone = true;
        if (!exportdir::moveIn(plan, &why, &undone)) {
            *error = filename::decode(why.c_str());
            if (!undone)
                keep_ = true; // the journal in it tells the next export what to finish
            return false;
        }
        created_.clear();
        g_createdFolder[0] = '\0';
        for (const QString& notice : qAsConst(linked))
            Log(2, "%s", notice.toLocal8Bit().constData());
        return true;
    }

    // Removes the staging folder with whatever it holds, and the output
    // folder when this export created it.
    void abandon()
    {
        g_stagingFolder[0] = '\0';
        if (!staging_.isEmpty() && !keep_)
            filename::removeTree(staging_);
        staging_.clear();
        for (int i = created_.size() - 1; i >= 0; --i)
            ::rmdir(filename::encode(created_[i]).constData());
        created_.clear();
        g_createdFolder[0] = '\0';
    }

private:
    // The PNG names the index already in the folder lists.
    QStringList previousFiles() const
    {
        // Only an index this command could have written: a regular file (not
        // a link, a device or a pipe) of a sane size.
        const QString path = filename::join(out_, QString::fromLatin1(kIndexName));
        struct stat st {};
        constexpr off_t kLargestIndex = 256 << 20;
        if (lstat(filename::encode(path).constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kLargestIndex)
            return {};
        const int fd = ::open(filename::encode(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        QFile file;
        if (fd < 0)
            return {};
        if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            return {};
        }
        const QRegularExpression ours(QStringLiteral("^subtitle-[0-9]{5}\\.png$"));
        QStringList names;
        for (const QJsonValue& v :
             QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("subtitles")).toArray()) {
            const QString name = v.toObject().value(QStringLiteral("file")).toString();
            if (ours.match(name).hasMatch())
                names << name;
        }
        return names;
    }

    QString out_;   // the output folder, absolute
    QString shown_; // the output folder as messages name it
    QString staging_;
    std::unique_ptr<exportdir::FolderLock> stagingLock_;
    bool keep_ = false;   // a move-in that could not be undone: its journal stays
    QStringList created_; // the folders this export created, outermost first
};

// The receiver of the pass: hands each image to the PNG writers, which
// save it into the staging folder (unless a dry run), indexes it, reports
// progress; stops the pass at the first image that cannot be saved, or
// when a signal asks it to. The names and the index follow the order of
// delivery, whichever writer finishes first.
struct Export {
    Staging* staging = nullptr; // null for a dry run
    streamcli::PngPool* writers = nullptr;
    double durationMs = 0.0;
    cli::Progress* progress = nullptr;
    int delivered = 0;
    QJsonArray index; // not kept for a dry run
    QStringList names;
    QString error;

    static int receive(INTERNALSUBINFO* info, int, void* user)
    {
        Export* e = static_cast<Export*>(user);
        std::unique_ptr<QImage> image(info->image); // ours now
        if (StopOnSignal::stopSignal())
            return 0;
        ++e->delivered;
        if (e->staging) {
            const QString name = pngName(e->delivered);
            if (!image) {
                e->error = QStringLiteral("no image was given for subtitle %1").arg(e->delivered);
                return 0;
            }
            const int width = image->width(), height = image->height();
            // Counted before a writer may start on it, for the signal
            // handler's clean-up.
            e->staging->staged(e->delivered);
            if (!e->writers->submit(std::move(image), e->staging->stagedPath(name), e->delivered))
                return 0; // the writers' failure is told after the pass
            e->names << name;
            e->index.append(QJsonObject{{QStringLiteral("x"), info->x},
                                        {QStringLiteral("y"), info->y},
                                        {QStringLiteral("start"), static_cast<qint64>(info->startTime)},
                                        {QStringLiteral("end"), static_cast<qint64>(info->endTime)},
                                        {QStringLiteral("width"), width},
                                        {QStringLiteral("height"), height},
                                        {QStringLiteral("file"), name}});
        }
        if (e->progress && e->durationMs > 0)
            e->progress->update(100.0 * static_cast<double>(info->startTime) / e->durationMs);
        return 1;
    }
};

int interrupted(cli::Context& ctx, int signo)
{
    return ctx.out.fail(QStringLiteral("interrupted: nothing was exported"),
                        signo == SIGINT ? QStringLiteral("SIGINT") : QStringLiteral("SIGTERM"), 128 + signo);
}

int runExport(cli::Context& ctx)
{
    // Notes what the library says of streams it cannot open.
    streamcli::LogFilter logFilter;
    const QStringList& p = ctx.args.positional;
    if (p.size() != 2)
        throw cli::UsageError(QStringLiteral("a media file and an output folder are needed"));
    const int stream = streamOption(ctx);
    int outW = 0, outH = 0;
    if (!ctx.args.size(QStringLiteral("output-size"), &outW, &outH) || outW <= 0 || outH <= 0)
        throw cli::UsageError(QStringLiteral("--output-size WxH is needed"));
    const bool dryRun = ctx.args.flag(QStringLiteral("dry-run"));
    // Each writer's file in progress takes one of the slots that the signal
    // clean-up covers: well within them.
    constexpr long long kMostJobs = 32;
    const long long jobs = ctx.args.integer(QStringLiteral("jobs"),
                                            std::min<long long>(streamcli::PngPool::availableCores(), kMostJobs));
    if (jobs < 1 || jobs > kMostJobs)
        throw cli::UsageError(QStringLiteral("--jobs needs a number of writers from 1 to %1").arg(kMostJobs));
    streamcli::MediaFacts facts;
    QString error;
    if (!streamcli::probeMedia(p[0], &facts, &error))
        return ctx.out.fail(error);
    const double start = ctx.args.number(QStringLiteral("start"), 0.0);
    // Without --duration the pass runs to the end of the source, wherever its
    // time line begins (a subtitle-only capture keeps its broadcast clock, far
    // past the file's length); the progress bar follows the file's length.
    const bool hasDuration = ctx.args.has(QStringLiteral("duration"));
    const double rest = std::max(facts.durationSeconds - start, 0.0);
    const double duration = hasDuration ? ctx.args.number(QStringLiteral("duration"), 0.0)
                                        : std::max(facts.durationSeconds, 86400.0);
    const double delay = ctx.args.number(QStringLiteral("delay"), 0.0);
    auto track = streamcli::makeTrack(p[0], stream, facts, start, duration, delay, outW, outH, &error);
    if (!track)
        return ctx.out.fail(error);
    streamcli::StreamTrackOpt source;
    source.setTrackInfo(&track->info);
    if (!source.opened())
        return ctx.out.fail(streamcli::streamNotOpenedError(p[0], stream, logFilter));

    StopOnSignal stopper;
    Staging staging;
    // Declared after the staging folder: its writers are stopped before the
    // folder is abandoned.
    streamcli::PngPool writers(dryRun ? 1 : static_cast<int>(jobs));
    Export e;
    e.durationMs = (hasDuration ? duration : rest) * 1000.0;
    if (!dryRun) {
        if (!staging.create(p[1], &error))
            return ctx.out.fail(error);
        e.staging = &staging;
        e.writers = &writers;
    }

    int accepted = 0;
    {
        cli::Progress progress(ctx.out, QStringLiteral("export"));
        // The pass moves through the output's time line.
        progress.setTotal(e.durationMs / 1000.0, QStringLiteral("seconds"));
        e.progress = &progress;
        accepted = source.startSubtitleConvert(&Export::receive, &e);
        // A pass that ended on a read error did not see the whole stream.
        const bool readFailed = e.error.isEmpty() && !logFilter.readError().isEmpty();
        if (readFailed)
            e.error =
                QStringLiteral("the subtitle stream of %1 could not be read to its end").arg(filename::display(p[0]));
        if (StopOnSignal::stopSignal() || !e.error.isEmpty())
            writers.cancel();
        else if (!writers.finish(&error))
            e.error = staging.finalName(error);
        // The pass reached the end of its window (its last subtitle may
        // start well before it).
        if (!StopOnSignal::stopSignal() && e.error.isEmpty() && accepted)
            progress.complete();
        progress.finish();
    }
    if (const int signo = StopOnSignal::stopSignal())
        return interrupted(ctx, signo);
    if (!e.error.isEmpty())
        return ctx.out.fail(e.error, logFilter.readError().isEmpty() ? QString() : logFilter.readError());
    QJsonObject json{{QStringLiteral("delivered"), e.delivered},
                     {QStringLiteral("started"), accepted != 0},
                     {QStringLiteral("dryRun"), dryRun}};
    QString text = QStringLiteral("%1 subtitles delivered (%2 accepted)").arg(e.delivered).arg(accepted);
    if (!dryRun) {
        const QString indexFile = filename::join(p[1], QString::fromLatin1(kIndexName));
        const QJsonObject doc{{QStringLiteral("media"), filename::absolute(p[0])},
                              {QStringLiteral("stream"), stream},
                              {QStringLiteral("outputWidth"), outW},
                              {QStringLiteral("outputHeight"), outH},
                              {QStringLiteral("subtitles"), e.index}};
        const QByteArray bytes = QJsonDocument(doc).toJson();
        std::string why;
        if (!fileout::writeWholeFile(
                filename::encode(staging.stagedPath(QString::fromLatin1(kIndexName))).toStdString(), bytes.constData(),
                static_cast<size_t>(bytes.size()), &why))
            return ctx.out.fail(staging.finalName(filename::decode(why.c_str())));
        stopper.hold();
        if (const int signo = StopOnSignal::stopSignal())
            return interrupted(ctx, signo);
        if (!staging.moveIn(e.names, &error))
            return ctx.out.fail(error);
        json.insert(QStringLiteral("index"), indexFile);
        text += QStringLiteral(", index %1").arg(indexFile);
    }
    ctx.out.result(json, text);
    return cli::EXIT_OK;
}

int runPreview(cli::Context& ctx)
{
    // Notes what the library says of streams it cannot open.
    streamcli::LogFilter logFilter;
    const QStringList& p = ctx.args.positional;
    if (p.size() != 2)
        throw cli::UsageError(QStringLiteral("a media file and an output PNG are needed"));
    const int stream = streamOption(ctx);
    if (!ctx.args.has(QStringLiteral("at")))
        throw cli::UsageError(QStringLiteral("--at SECONDS is needed"));
    const double at = ctx.args.number(QStringLiteral("at"), 0.0);
    const double delay = ctx.args.number(QStringLiteral("delay"), 0.0);
    streamcli::MediaFacts facts;
    QString error;
    if (!streamcli::probeMedia(p[0], &facts, &error))
        return ctx.out.fail(error);
    QImage frame = streamcli::decodeFrame(p[0], at, &error);
    if (frame.isNull())
        return ctx.out.fail(error);
    int w = frame.width(), h = frame.height();
    if (ctx.args.has(QStringLiteral("size")) && (!ctx.args.size(QStringLiteral("size"), &w, &h) || w <= 0 || h <= 0))
        throw cli::UsageError(QStringLiteral("--size needs WxH"));
    if (w != frame.width() || h != frame.height())
        frame = frame.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    auto track = streamcli::makeTrack(p[0], stream, facts, 0.0, facts.durationSeconds, delay, w, h, &error);
    if (!track)
        return ctx.out.fail(error);
    streamcli::StreamFacade facade;
    if (!facade.open(*track, logFilter))
        return ctx.out.fail(streamcli::streamNotOpenedError(p[0], stream, logFilter));
    const OutputSubtitle* sub = facade.getOutputSubtitle(at, w, h);
    if (!logFilter.readError().isEmpty())
        return ctx.out.fail(QStringLiteral("the subtitle stream of %1 cannot be read").arg(filename::display(p[0])),
                            logFilter.readError());
    QJsonObject json{{QStringLiteral("time"), at}, {QStringLiteral("output"), p[1]}};
    QString text = QStringLiteral("%1 s: ").arg(at);
    int x = 0, y = 0;
    const bool placed = !(sub && sub->image) || facade.placementOf(*sub, *track, &x, &y);
    if (!logFilter.readError().isEmpty())
        return ctx.out.fail(QStringLiteral("the subtitle stream of %1 cannot be read").arg(filename::display(p[0])),
                            logFilter.readError());
    if (!placed)
        return ctx.out.fail(QStringLiteral("the conversion does not place the subtitle shown at %1 s").arg(at));
    if (sub && sub->image) {
        QPainter painter(&frame);
        painter.drawImage(x, y, *sub->image);
        painter.end();
        json.insert(QStringLiteral("subtitle"),
                    QJsonObject{{QStringLiteral("x"), x},
                                {QStringLiteral("y"), y},
                                {QStringLiteral("width"), sub->image->width()},
                                {QStringLiteral("height"), sub->image->height()},
                                {QStringLiteral("outputKind"), sub->kind},
                                {QStringLiteral("startMs"), static_cast<qint64>(sub->startTime)},
                                {QStringLiteral("endMs"), static_cast<qint64>(sub->endTime)}});
        text += QStringLiteral("subtitle %1x%2 at (%3, %4)")
                    .arg(sub->image->width())
                    .arg(sub->image->height())
                    .arg(x)
                    .arg(y);
    } else {
        json.insert(QStringLiteral("subtitle"), QJsonValue::Null);
        text += QStringLiteral("no subtitle");
    }
    // What previews killed while writing this file left beside it.
    fileout::removeStaleTemporaries(filename::encode(p[1]).toStdString());
    if (!streamcli::writePng(frame, p[1], &error))
        return ctx.out.fail(error);
    text += QStringLiteral(", frame %1x%2 -> %3").arg(w).arg(h).arg(p[1]);
    ctx.out.result(json, text);
    return cli::EXIT_OK;
}

cli::Registration exportReg(
    {QStringLiteral("subtitle export"),
     QStringLiteral("MEDIA --stream N --output-size WxH [--start S] [--duration S] "
                    "[--delay S] [--jobs N] [--dry-run] [--log] DIR"),
     QStringLiteral("a conversion pass over a bitmap subtitle stream: each subtitle "
                    "saved as a PNG, placed on the output picture, listed in "
                    "DIR/index.json (--dry-run: rendered and placed, not saved)"),
     {QStringLiteral("stream"), QStringLiteral("output-size"), QStringLiteral("start"), QStringLiteral("duration"),
      QStringLiteral("delay"), QStringLiteral("jobs")},
     {QStringLiteral("dry-run"), QStringLiteral("log")},
     runExport,
     {{QStringLiteral("--stream N"), QStringLiteral("the subtitle stream, by container stream index")},
      {QStringLiteral("--output-size WxH"), QStringLiteral("the output picture, in pixels")},
      {QStringLiteral("--start S"), QStringLiteral("the pass's start on the source, in seconds (default 0)")},
      {QStringLiteral("--duration S"), QStringLiteral("the pass's length, in seconds (default: to the end)")},
      {QStringLiteral("--delay S"), QStringLiteral("the track's delay, in seconds")},
      {QStringLiteral("--jobs N"), QStringLiteral("PNG files encoded and written at once (default: one a core)")},
      {QStringLiteral("--dry-run"), QStringLiteral("renders and places without saving")}}});

cli::Registration previewReg(
    {QStringLiteral("subtitle preview"),
     QStringLiteral("MEDIA --stream N --at SECONDS [--size WxH] [--delay S] [--log] OUT.png"),
     QStringLiteral("the video frame at a time with the bitmap subtitle placed on it "
                    "as the conversion places it"),
     {QStringLiteral("stream"), QStringLiteral("at"), QStringLiteral("size"), QStringLiteral("delay")},
     {QStringLiteral("log")},
     runPreview,
     {{QStringLiteral("--stream N"), QStringLiteral("the subtitle stream, by container stream index")},
      {QStringLiteral("--at SECONDS"), QStringLiteral("the time of the frame, in seconds")},
      {QStringLiteral("--size WxH"), QStringLiteral("the picture size in pixels (default: the video's)")},
      {QStringLiteral("--delay S"), QStringLiteral("the track's delay, in seconds")}}});

} // namespace
