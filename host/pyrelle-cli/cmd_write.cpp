// pyrelle-cli iso VIDEO_TS_PARENT OUT.iso [--label L]
// pyrelle-cli burn VIDEO_TS_PARENT --writer N [--speed KBPS|Nx|max] [--label L]
//                  [--no-verify] [--eject] [--dummy]
// pyrelle-cli size VIDEO_TS_PARENT [--writer N]
// pyrelle-cli verify VIDEO_TS_PARENT (IMAGE | --writer N)
#include "file_name.h"
#include "command_support.h"

#include "atomic_output.h"
#include "engine_control.h"

#include <QFileInfo>

#include <sys/stat.h>

#include <cmath>
#include <memory>

namespace {

// Jobs end with the engine's finish event; this only guards against an
// engine that never sends it.
constexpr int kJobLimitMs = 6 * 3600 * 1000;

// A double, so the block count in runIso is a floating division cut to a whole number: 4,097,000
// bytes give 2000.49 and are told as 2000 blocks.
constexpr double kBlock = 2048.0;

// Fills the parameters shared by both targets; false (told) when a text
// does not fit.
bool fillCommon(cli::Context& ctx, DVDAUTHORPARAMS& p, int type)
{
    // Everything is cleared first, so a field the target does not use, such as isoPath for a burn,
    // is zero. Callers must therefore set their own fields after this call, or they would be
    // wiped.
    std::memset(&p, 0, sizeof p);
    p.type = type;
    // Reads the first argument without a check of its own; callers must have tested the argument
    // count before.
    const QByteArray source = filename::encode(filename::absolute(ctx.args.positional[0]));
    if (!fillText(p.sourceDir, source, kMaxSourceDirBytes)) {
        ctx.out.fail(QStringLiteral("the folder path is longer than %1 bytes").arg(kMaxSourceDirBytes),
                     QStringLiteral("the burner takes the folder with /VIDEO_TS in 259 characters"));
        // The failure has been told already, so the caller just returns EXIT_REFUSED and adds no
        // second message.
        return false;
    }
    // The limit below counts UTF-8 bytes, not characters: an accented letter such as é takes two.
    // One byte of the field stays free for the closing zero.
    const QByteArray label = ctx.args.value(QStringLiteral("label"), QStringLiteral("DVD_VIDEO")).toUtf8();
    if (!fillText(p.label, label, DVDAUTHOR_TEXT_SIZE - 1))
        throw cli::UsageError(QStringLiteral("--label is longer than 256 bytes"));
    return true;
}

// The image size of a folder as the engine computes it; -1 with the reason
// when it cannot.
long long imageSize(const QString& folder, QString* why)
{
    // Needs no session, only the engine's control table. The reason is written through why on
    // failure alone; on success the caller's string keeps what it had.
    QString error;
    const EngineControl* engine = engineControl(&error);
    if (!engine) {
        *why = error;
        return -1;
    }
    // An engine may load and yet lack a function. Its pointer is then null, so each one is tested
    // before it is called.
    if (!engine->computeImageSize) {
        *why = QStringLiteral("this engine cannot compute image sizes");
        return -1;
    }
    char buffer[1024] = {};
    // The path goes over as encoded bytes. The temporary that holds them lives until the end of
    // this statement, which covers the call.
    const long long size = engine->computeImageSize(filename::encode(filename::absolute(folder)).constData(), buffer,
                                                    static_cast<int>(sizeof buffer));
    // The buffer started as zeros and qstrnlen stops at its end, so even a reason that fills it
    // without a closing zero is read within bounds.
    if (size < 0)
        *why = filename::decode(buffer, qstrnlen(buffer, sizeof buffer));
    return size;
}

// For the progress display only: the engine's size of the image, 0 (the
// amounts unknown) when it cannot tell; the job then gives the reason.
double expectedImageBytes(const QString& folder)
{
    QString why;
    const long long size = imageSize(folder, &why);
    // A failure (-1) and an empty size both become 0, so callers have a single value for "unknown"
    // to test.
    return size > 0 ? static_cast<double>(size) : 0.0;
}

QString megabytes(double bytes)
{
    // Decimal megabytes, with one decimal below 100 MB: 52,428,800 bytes give "52.4 MB",
    // 4,700,000,000 give "4700 MB".
    return QStringLiteral("%1 MB").arg(bytes / 1.0e6, 0, 'f', bytes < 1.0e8 ? 1 : 0);
}

// Starts the job and waits for its end. A failure is told as "ACTION:
// CAUSE", the cause being the engine's; `left` says what an interruption
// leaves behind. A disc job names its disc's state (discJob). doneText may
// still add to result.
int runJob(cli::Context& ctx, BurnerSession& session, QJsonObject& result, const QString& action, bool discJob,
           const std::function<QString()>& doneText, const std::function<bool()>& produced,
           const std::function<QString()>& left)
{
    // The callbacks run at different moments: left after an interruption, produced once the engine
    // has finished without a failure, doneText after success. The result object is the caller's,
    // passed by reference, so both sides add fields to the same one.
    Pyrelle& burner = session.burner();
    burner.start();
    // The condition looks at a count, not at a passing signal, so a finish that comes before the
    // wait begins still ends it.
    session.waitFor([&] { return session.finishedCount > 0; }, kJobLimitMs);
    // Tested before success: an interrupted job is told as interrupted even if its finish event
    // came too.
    if (session.interruptedBy()) {
        // The burner was released: the engine's job has ended and its disc
        // state is final.
        const int state = discJob ? engineDiscState() : -1;
        if (state >= 0)
            ctx.out.errorDetail.insert(QStringLiteral("discState"), discStateName(state));
        return session.interrupted(left());
    }
    const QString message = burner.lastEngineMessage();
    // The order matters: produced() is asked last, so it does not look for a file while the job is
    // unfinished or has failed.
    const bool ok = session.finishedCount > 0 && !engineSaysFailed(message) && produced();
    const int state = discJob ? engineDiscState() : -1;
    // The state goes into the result here, and into the error detail as well when the job failed,
    // because the failed exit does not pass the result on.
    if (state >= 0)
        result.insert(QStringLiteral("discState"), discStateName(state));
    if (!ok) {
        if (state >= 0)
            ctx.out.errorDetail.insert(QStringLiteral("discState"), discStateName(state));
        return ctx.out.fail(
            action, message.isEmpty() ? QStringLiteral("the engine did not finish the job") : engineCause(message));
    }
    // Rounded to one decimal by way of tenths: 412.36 becomes 4123.6, rounds to 4124 and is given
    // as 412.4.
    result.insert(QStringLiteral("seconds"), std::round(session.jobSeconds() * 10.0) / 10.0);
    // A disc is judged by the state the engine gives it. An image has no such state, so there it
    // counts whether the session saw the read-back.
    result.insert(QStringLiteral("verified"), discJob ? state == HWE_DISC_VERIFIED : session.verifySeen());
    result.insert(QStringLiteral("engineMessage"), message);
    // Called as a statement of its own, because runBurn's text also updates the result. Inside the
    // call below, C++ would not fix which argument is evaluated first.
    const QString text = doneText();
    ctx.out.result(result, text);
    return cli::EXIT_OK;
}

// The speed the engine writes at for the one asked, from the speeds the
// disc offers: the one asked when offered, else the nearest offered below
// it or the slowest; max the fastest. The request as it is when nothing is
// known.
int chosenSpeed(int asked, const QList<SpeedEntry>& speeds)
{
    // Entries of 0 or less and the "max" entry are left out, since they are not speeds to compare
    // with. With 5540, 8310 and 11080 offered, 9000 gives 8310, 2000 gives 5540 and max gives
    // 11080.
    std::vector<int> offered;
    for (const SpeedEntry& s : speeds)
        if (s.speed > 0 && s.speed < kMaxSpeed)
            offered.push_back(s.speed);
    // Also guards front() and back() below, which must not be called on an empty vector.
    if (offered.empty())
        return asked;
    std::sort(offered.begin(), offered.end());
    if (asked >= kMaxSpeed)
        return offered.back();
    // Starts at the slowest, which is the answer when everything offered is faster than asked. The
    // list ascends, so the last match in the loop is the greatest speed not above the request.
    int chosen = offered.front();
    for (int k : offered)
        if (k <= asked)
            chosen = k;
    return chosen;
}

// Checks the paths first, then opens the session and lets runJob do the work. No writer is chosen,
// since the target is a file, but the engine must be running.
int runIso(cli::Context& ctx)
{
    if (ctx.args.positional.size() != 2)
        throw cli::UsageError(QStringLiteral("iso wants the folder that holds VIDEO_TS and the image path"));
    DVDAUTHORPARAMS p;
    if (!fillCommon(ctx, p, TARGET_ISO))
        return cli::EXIT_REFUSED;
    const QString image = filename::absolute(ctx.args.positional[1]);
    // The image is read back once written, so it must be a file of its own:
    // a device, a pipe or a folder at the path is refused before any work.
    if (fileout::isStreamPath(filename::encode(image).toStdString()))
        return ctx.out.fail(QStringLiteral("cannot write the image to %1").arg(filename::display(image)),
                            QStringLiteral("it is a device or a pipe, not a file the image check can read back"));
    // lstat looks at the path itself, so a link that leads to a folder is not taken for one. When
    // nothing is there the call fails, which is fine for a new image.
    struct stat at {};
    if (::lstat(filename::encode(image).constData(), &at) == 0 && S_ISDIR(at.st_mode)) // a link is replaced
        return ctx.out.fail(QStringLiteral("cannot write the image to %1").arg(filename::display(image)),
                            QStringLiteral("it is a folder"));
    // The limit applies to the encoded bytes of the absolute path, so a short relative name in a
    // deep folder can still be too long.
    if (!fillText(p.isoPath, filename::encode(image), DVDAUTHOR_TEXT_SIZE - 1))
        return ctx.out.fail(QStringLiteral("the image path is longer than 256 bytes"));
    BurnerSession session(ctx);
    if (!session.open())
        return cli::EXIT_REFUSED;
    // An open session does not mean a running engine: runDrives goes on without one. An image
    // cannot be written that way, so it is tested here.
    if (!session.engineStarted())
        return ctx.out.fail(QStringLiteral("the burning engine did not start"), session.engineFailure());
    session.burner().setParam(&p);
    session.beginJob(JobKind::Image, expectedImageBytes(ctx.args.positional[0]));
    // By the name's bytes: a name need not be UTF-8.
    auto imageStat = [image](struct stat* st) { return ::stat(filename::encode(image).constData(), st) == 0; };
    struct stat before {};
    // Taken before the job starts. After an interruption the text needs to know whether an image
    // stood there earlier.
    const bool existed = imageStat(&before);
    QJsonObject result{{QStringLiteral("image"), image}};
    const QString action = QStringLiteral("cannot write the image of %1 to %2")
                               .arg(filename::display(ctx.args.positional[0]), filename::display(image));
    // The false marks this as no disc job, so runJob neither asks for a disc state nor reports
    // one.
    return runJob(
        ctx, session, result, action, false,
        [&] {
            struct stat st {};
            // The size told is that of the file on disk, not the estimate given to the progress
            // display; it is 0 if the file can no longer be looked up.
            const double bytes = imageStat(&st) ? static_cast<double>(st.st_size) : 0.0;
            return QStringLiteral("image written: %1, %2 (%3 blocks), %4 as a DVD-Video image, in %5")
                .arg(filename::display(image), megabytes(bytes))
                .arg(static_cast<long long>(bytes / kBlock))
                .arg(session.verifySeen() ? QStringLiteral("read back") : QStringLiteral("written"))
                .arg(durationText(session.jobSeconds()));
        },
        [&] {
            struct stat st {};
            // The engine's finish does not suffice: a regular file must stand at the path, or the
            // job is told as failed.
            return imageStat(&st) && S_ISREG(st.st_mode);
        },
        [&] {
            return existed
                ? QStringLiteral("no new image was written; %1 is left as it was").arg(filename::display(image))
                : QStringLiteral("no image was written");
        });
}

// Reads all options first, then opens the writer, waits for an accepted disc, settles on the speed
// to announce and runs the job. Each early exit stands before beginJob, so up to there nothing has
// been sent to be written.
int runBurn(cli::Context& ctx)
{
    if (ctx.args.positional.size() != 1)
        throw cli::UsageError(QStringLiteral("burn wants the folder that holds VIDEO_TS"));
    const int writer = writerOption(ctx);
    const int speed = speedOption(ctx);
    DVDAUTHORPARAMS p;
    if (!fillCommon(ctx, p, TARGET_DISC))
        return cli::EXIT_REFUSED;
    p.writer = writer;
    // The engine gets the speed as asked. The value from chosenSpeed further down serves the
    // messages and the result and does not change this field.
    p.burnSpeed = static_cast<int32_t>(speed);
    p.strictMedia = true;
    const QString action =
        QStringLiteral("cannot burn %1 to writer %2").arg(filename::display(ctx.args.positional[0])).arg(writer);
    const bool noVerify = ctx.args.flag(QStringLiteral("no-verify"));
    const bool dummy = ctx.args.flag(QStringLiteral("dummy"));
    const bool eject = ctx.args.flag(QStringLiteral("eject"));
    // The options are bits and can be combined; with both flags given, both are set in one value.
    const int options = (noVerify ? HWE_JOB_NO_VERIFY : 0) | (dummy ? HWE_JOB_DUMMY : 0);
    // An ordinary burn asks for no options, so it also works with an engine that has no
    // setJobOptions. If an option was asked for and cannot be honoured, the burn is refused, since
    // a test write must not turn into a real one.
    if (options) {
        const EngineControl* engine = engineControl(nullptr);
        if (!engine || !engine->setJobOptions)
            return ctx.out.fail(
                action,
                QStringLiteral("this engine has no %1")
                    .arg(dummy ? QStringLiteral("test write") : QStringLiteral("burn without read-back")));
        engine->setJobOptions(options);
    }

    BurnerSession session(ctx);
    if (!session.open(writer) || !session.requireWriter(writer))
        return cli::EXIT_REFUSED;
    // Copied by value, so the drive's name and letter are at hand for the messages after the job,
    // whatever the session does with its own list.
    const dvd_device drive = *session.writer(writer);
    // Selecting the writer makes the engine look at its disc; a host burns
    // once the disc is ready to write.
    session.burner().setParam(&p);
    // Only an accept ends this wait early. A reject does not, so a disc that is first rejected and
    // then accepted is still used; the rejects count matters when the time runs out.
    session.waitFor([&] { return session.accepts > 0; }, kDiscWaitMs);
    if (session.interruptedBy())
        return session.interrupted(QStringLiteral("nothing was written; the disc is as it was"));
    // A disc that is there but not writable (closed, not blank, unusable)
    // is the engine's to name.
    if (session.accepts == 0)
        return ctx.out.fail(
            action,
            session.rejects > 0
                ? QStringLiteral("the disc in writer %1 cannot be used (the drive rejects it)").arg(writer)
                : QStringLiteral("writer %1 holds no disc").arg(writer));
    // Remembered now, because the job itself changes the disc and the text for a cancelled burn
    // must know how it was before.
    const bool wasBlank = session.blankDisc;
    // The speed the disc offers for the one asked: said before the job when
    // it is not the one asked (the engine chooses the same way).
    session.settle(100, 1000);
    const int chosen = chosenSpeed(speed, session.speeds);
    // No warning for max, which differs from a listed speed by its nature. Asking for 11080 when
    // the fastest offered is 8310 does warn.
    if (speed != kMaxSpeed && chosen != speed)
        ctx.out.warning(QStringLiteral("%1 kB/s is not offered; writing at %2").arg(speed).arg(speedText(chosen)));
    // speedAsked is either the text "max" or a number in kB/s, so a reader of the JSON must accept
    // both types.
    QJsonObject result{
        {QStringLiteral("writer"), writer},
        {QStringLiteral("drive"), QString::fromStdString(drive.drive)},
        {QStringLiteral("speedAsked"), speed == kMaxSpeed ? QJsonValue(QStringLiteral("max")) : QJsonValue(speed)}};
    const QString disc = session.discPath(drive);
    // The path is given out only when --sim-root was used; otherwise the file is gone by the time
    // a caller could open it.
    if (!disc.isEmpty() && ctx.args.has(QStringLiteral("sim-root")))
        result.insert(QStringLiteral("disc"), disc);
    // 0 when the engine cannot tell. The job still runs, but the result then has no size field.
    const double bytes = expectedImageBytes(ctx.args.positional[0]);
    session.beginJob(JobKind::Burn, bytes);
    if (bytes > 0)
        result.insert(QStringLiteral("size"), bytes);
    // The speed the engine wrote at, once it has chosen it.
    const auto used = [&] {
        // Looked up afresh at each call, because the speed is known only once the engine is
        // writing. A missing engine, a missing function or a speed of 0 falls back to the
        // announced one.
        const EngineControl* engine = engineControl(nullptr);
        const int kbps = engine && engine->lastWriteSpeed ? engine->lastWriteSpeed() : 0;
        return kbps > 0 ? kbps : chosen;
    };
    // A first value from the disc's list; the finished text replaces it with the speed reported by
    // the engine.
    result.insert(QStringLiteral("speed"), chosen);
    // The true marks a disc job, which makes runJob report the disc state. A disc leaves no file
    // to look for, so the produced callback just says yes.
    const int code = runJob(
        ctx, session, result, action, true,
        [&] {
            // The disc file outlives the command only in a --sim-root folder.
            const bool kept = ctx.args.has(QStringLiteral("sim-root")) && !disc.isEmpty();
            // A negative state means the engine does not say. The text then goes by whether the
            // session saw a read-back.
            const int state = engineDiscState();
            result.insert(QStringLiteral("speed"), used());
            // Recorded before the two cases part, so the field is present, true or false, in the
            // result of every burn that went well.
            result.insert(QStringLiteral("dummy"), dummy);
            if (dummy)
                return QStringLiteral("test write of %1 to %2 at %3 in %4: the drive took it; nothing was written, "
                                      "the disc is still blank")
                    .arg(megabytes(bytes), QString::fromStdString(drive.name), speedText(used()),
                         durationText(session.jobSeconds()));
            // The tray opens after a burn that went well, when asked.
            if (eject) {
                // The test-write branch has already returned, so --eject has no effect together
                // with --dummy. The settle lets the tray's reports appear before the result.
                session.burner().openTray();
                session.settle(200, 2000);
            }
            // All seven texts go into one arg call, so a percent sign in a drive or file name is
            // not taken for a place to fill.
            return QStringLiteral("burned %1 to %2%3 at %4 in %5; %6%7")
                .arg(megabytes(bytes), QString::fromStdString(drive.name),
                     kept ? QStringLiteral(" (disc file %1)").arg(filename::display(disc)) : QString(),
                     speedText(used()), durationText(session.jobSeconds()),
                     state == HWE_DISC_VERIFIED || (state < 0 && session.verifySeen())
                         ? QStringLiteral("the disc was read back and matches the image")
                         : QStringLiteral("the disc was not read back"),
                     eject ? QStringLiteral("; the tray is open") : QString());
        },
        [] { return true; },
        [&] {
            // Asked when the text is built, after the interrupted wait, so it describes the disc
            // as the job left it and not as it was found.
            const int state = engineDiscState();
            if (state >= 0)
                return QStringLiteral("the burn was cancelled; the disc in writer %1 %2")
                    .arg(writer)
                    .arg(discStateWords(state, wasBlank));
            // An engine that does not say: a disc whose writing began is no
            // longer blank, as a real one.
            return session.writeSeen()
                ? QStringLiteral("the burn was cancelled; the disc in writer %1 is left not blank").arg(writer)
                : QStringLiteral("the burn was cancelled before the disc was written; it is still blank");
        });
    return code;
}

// The size alone needs no session. With --writer the free space of the disc is compared with it,
// and a disc that is too small is an answer with exit code 0, not a failure.
int runSize(cli::Context& ctx)
{
    if (ctx.args.positional.size() != 1)
        throw cli::UsageError(QStringLiteral("size wants the folder that holds VIDEO_TS"));
    const QString folder = ctx.args.positional[0];
    const bool withWriter = ctx.args.has(QStringLiteral("writer"));
    // Read before the size is computed, so a mistake in --writer shows up at once. The -1 is never
    // used, as the writer block below is then skipped.
    const int writer = withWriter ? writerOption(ctx) : -1;
    QString why;
    // Comes before the session, so a folder the engine cannot size fails without a drive being
    // opened.
    const long long size = imageSize(folder, &why);
    if (size < 0)
        return ctx.out.fail(QStringLiteral("the image size of %1 is not known").arg(filename::display(folder)), why);
    const double bytes = static_cast<double>(size);
    // Whole blocks by integer division: 4,096,000 bytes are 2000 blocks, and a remainder would be
    // dropped.
    QJsonObject result{{QStringLiteral("folder"), folder},
                       {QStringLiteral("size"), bytes},
                       {QStringLiteral("blocks"), static_cast<double>(size / 2048)}};
    QString text = QStringLiteral("image size: %1 bytes, %2, %3 blocks of 2048 bytes")
                       .arg(size)
                       .arg(megabytes(bytes))
                       .arg(size / 2048);
    if (withWriter) {
        // The session lives only inside this block, so it is closed before the result is printed.
        BurnerSession session(ctx);
        if (!session.open(writer) || !session.requireWriter(writer))
            return cli::EXIT_REFUSED;
        const dvd_device drive = *session.writer(writer);
        session.burner().setWriter(writer);
        // Here a reject ends the wait too, since no burn hangs on it. The next test tells the two
        // apart by the accepts count.
        const bool arrived = session.waitFor([&] { return session.accepts > 0 || session.rejects > 0; }, kDiscWaitMs);
        if (session.interruptedBy())
            return session.interrupted(QString());
        if (!arrived || session.accepts == 0)
            return ctx.out.fail(QStringLiteral("writer %1 holds no writable disc").arg(writer));
        // Gives a size report that trails the accept time to arrive. If mediaBytes is still 0
        // after that, the burner is asked directly.
        session.settle(200, 2000);
        // The burner's media size report: the free bytes of the disc.
        const double free = static_cast<double>(session.mediaBytes ? session.mediaBytes
                                                                   : session.burner().getMediaSize());
        // An exact fit counts as fitting. With 4,700,000,000 bytes free and 4,750,000,000 needed,
        // the text says 50.0 MB more needed.
        const bool fits = free >= bytes;
        result.insert(QStringLiteral("writer"), writer);
        result.insert(QStringLiteral("mediaSize"), free);
        result.insert(QStringLiteral("fits"), fits);
        text += QStringLiteral("\n%1 (writer %2): %3 free; %4")
                    .arg(QString::fromStdString(drive.name))
                    .arg(writer)
                    .arg(megabytes(free))
                    .arg(fits ? QStringLiteral("it fits")
                              : QStringLiteral("it does not fit (%1 more needed)").arg(megabytes(bytes - free)));
    }
    ctx.out.result(result, text);
    return cli::EXIT_OK;
}

// pyrelle-cli verify FOLDER (IMAGE | --writer N): an existing image or
// disc read back against the folder.
int runVerify(cli::Context& ctx)
{
    const bool withWriter = ctx.args.has(QStringLiteral("writer"));
    // The writer takes the place of the image argument: one argument with --writer, two without,
    // so giving both an image and a writer is an error.
    if (ctx.args.positional.size() != (withWriter ? 1 : 2))
        throw cli::UsageError(
            QStringLiteral("verify wants the folder that holds VIDEO_TS and an image, or --writer N"));
    const QString folder = ctx.args.positional[0];
    QString image;
    QJsonObject result{{QStringLiteral("folder"), QFileInfo(folder).absoluteFilePath()}};
    // Declared out here so that it outlives the block that fills it. A virtual writer's disc file
    // can go with its session, and the comparison below still has to read it.
    std::unique_ptr<BurnerSession> session;
    QString target;
    if (withWriter) {
        const int writer = writerOption(ctx);
        target = QStringLiteral("writer %1").arg(writer);
        session = std::make_unique<BurnerSession>(ctx);
        session->keepDiscs();
        if (!session->open(writer) || !session->requireWriter(writer))
            return cli::EXIT_REFUSED;
        const dvd_device drive = *session->writer(writer);
        // A virtual writer's disc is its file; a drive's is its device.
        image = session->discPath(drive);
        // The letter becomes a device number counted from D: "D" gives /dev/sr0, "E" gives 'E' -
        // 'D' = 1 and so /dev/sr1. The difference is an int, so it is printed as a number.
        if (image.isEmpty() && drive.drive.size() == 1)
            image = QStringLiteral("/dev/sr%1").arg(drive.drive[0] - 'D');
        result.insert(QStringLiteral("writer"), writer);
    } else {
        image = QFileInfo(ctx.args.positional[1]).absoluteFilePath();
        target = filename::display(image);
    }
    result.insert(QStringLiteral("image"), image);
    const QString action = QStringLiteral("cannot verify %1 against %2").arg(filename::display(folder), target);
    QString error;
    // Asked for after the session is open when a writer is used; for an image file the engine's
    // control table is all that is needed.
    const EngineControl* engine = engineControl(&error);
    if (!engine)
        return ctx.out.fail(action, error);
    if (!engine->verifyFolder)
        return ctx.out.fail(action, QStringLiteral("this engine cannot read an image back against its folder"));
    char buffer[2048] = {};
    // The answer has three cases: below 0 the comparison could not be made, 0 means equal, above 0
    // a difference was found. The buffer holds the reason in the first case and the difference in
    // the last.
    const int r = engine->verifyFolder(QFile::encodeName(QFileInfo(folder).absoluteFilePath()).constData(),
                                       QFile::encodeName(image).constData(), buffer, static_cast<int>(sizeof buffer));
    const QString why = QString::fromLocal8Bit(buffer, static_cast<int>(qstrnlen(buffer, sizeof buffer)));
    if (r < 0)
        return ctx.out.fail(action, why);
    // A mismatch has an error kind of its own, Input, so a caller can tell a wrong disc from a
    // comparison that could not be carried out.
    if (r > 0)
        return ctx.out.fail(cli::ErrorKind::Input,
                            QStringLiteral("%1 does not match %2").arg(target, filename::display(folder)), why);
    result.insert(QStringLiteral("equal"), true);
    ctx.out.result(result,
                   QStringLiteral("%1 matches %2: every file of VIDEO_TS (and AUDIO_TS) is there, byte for byte")
                       .arg(target, filename::display(folder)));
    return cli::EXIT_OK;
}

// Builds the list of options that take a value. Flags without one, such as --eject, belong in the
// separate flag list of the registration.
QStringList withLabel(QStringList extra)
{
    return QStringList{QStringLiteral("label")} + extra + sessionValues();
}

// Must stay above the registrations. Objects in one file are initialized in the order they are
// written, and the ones below copy this text while they are being built.
const cli::OptionHelp kLabelHelp{QStringLiteral("--label L"),
                                 QStringLiteral("the volume label (default DVD_VIDEO; cut to 32 bytes)")};
const cli::OptionHelp kWriterHelp{QStringLiteral("--writer N"),
                                  QStringLiteral("the writer: the engine's index as pyrelle-cli drives lists it, its "
                                                 "device (/dev/srN) or its drive letter (E or E:)")};

// withLabel({}) adds no option beyond the label and the session's own; iso has no --writer, as its
// target is the second argument.
cli::Registration iso({QStringLiteral("iso"), QStringLiteral("VIDEO_TS_PARENT OUT.iso [--label L] [--simulate]"),
                       QStringLiteral("writes the DVD-Video image of the folder that holds VIDEO_TS"), withLabel({}),
                       sessionFlags(), runIso, withSessionHelp({kLabelHelp})});
// "speed" and "writer" are followed by a value, while the three names added to sessionFlags()
// stand alone. An option that runBurn reads has to be in the matching list here.
cli::Registration burn(
    {QStringLiteral("burn"),
     QStringLiteral("VIDEO_TS_PARENT --writer N [--speed KBPS|Nx|max] [--label L] [--no-verify] "
                    "[--eject] [--dummy] [--simulate]"),
     QStringLiteral("burns the folder that holds VIDEO_TS to the disc in writer N, then reads "
                    "it back"),
     withLabel({QStringLiteral("writer"), QStringLiteral("speed")}),
     sessionFlags() + QStringList{QStringLiteral("no-verify"), QStringLiteral("eject"), QStringLiteral("dummy")},
     runBurn,
     withSessionHelp({kWriterHelp,
                      {QStringLiteral("--speed KBPS|Nx|max"),
                       QStringLiteral("the write speed: kB/s as speeds lists it, a DVD multiple "
                                      "such as 8x (1x = 1385 kB/s), or max (65535, the "
                                      "default: the fastest the disc offers); a speed the "
                                      "disc does not offer is said, and the nearest offered "
                                      "below it is used")},
                      kLabelHelp,
                      {QStringLiteral("--no-verify"), QStringLiteral("does not read the disc back after writing it")},
                      {QStringLiteral("--eject"), QStringLiteral("opens the tray after a burn that went well")},
                      {QStringLiteral("--dummy"),
                       QStringLiteral("a test write: the drive runs the burn with its laser off "
                                      "(a virtual writer's disc stays blank)")}})});
cli::Registration verify({QStringLiteral("verify"), QStringLiteral("VIDEO_TS_PARENT (IMAGE | --writer N) [--simulate]"),
                          QStringLiteral("reads an existing image, or the disc in writer N, back against the folder; "
                                         "exit 0 when equal, else names the first file that differs"),
                          QStringList{QStringLiteral("writer")} + sessionValues(), sessionFlags(), runVerify,
                          withSessionHelp({kWriterHelp})});
// "writer" is listed as an option with a value but is not required: runSize tests for it and
// leaves out the disc part without it.
cli::Registration size({QStringLiteral("size"), QStringLiteral("VIDEO_TS_PARENT [--writer N] [--simulate]"),
                        QStringLiteral("the image size of the folder in bytes, MB and 2048-byte blocks; with a "
                                       "writer, whether it fits the disc there"),
                        QStringList{QStringLiteral("writer")} + sessionValues(), sessionFlags(), runSize,
                        withSessionHelp({kWriterHelp})});

} // namespace
