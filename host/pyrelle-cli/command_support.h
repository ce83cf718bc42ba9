// Small pieces the pyrelle-cli commands share.
#ifndef PYRELLE_CLI_COMMAND_SUPPORT_H
#define PYRELLE_CLI_COMMAND_SUPPORT_H

#include "burner_session.h"
#include "engine_control.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>

#include "hwe_sim.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

// Waits for the writer's disc once it is selected: the engine reports it
// shortly after the selection.
constexpr int kDiscWaitMs = 15000;

// The sr numbers of the machine's optical drives, ascending: the engine's
// writer N is the N-th of them (the simulated machine has sr0 and sr1).
inline std::vector<int> machineSrNumbers(const cli::Context& ctx)
{
    if (ctx.args.flag(QStringLiteral("simulate")))
        return {0, 1};
    std::vector<int> out;
    const QStringList names = QDir(QStringLiteral("/sys/class/block")).entryList(QDir::AllEntries | QDir::System);
    for (const QString& name : names) {
        bool ok = false;
        const int n = name.startsWith(QLatin1String("sr")) ? name.mid(2).toInt(&ok) : -1;
        if (ok && n >= 0)
            out.push_back(n);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// --writer: the engine's writer index (pyrelle-cli drives), the drive's
// device (/dev/srN) or its letter as drives shows it (E or E:).
inline int writerOption(const cli::Context& ctx)
{
    if (!ctx.args.has(QStringLiteral("writer")))
        throw cli::UsageError(QStringLiteral("--writer N is needed"));
    const QString text = ctx.args.value(QStringLiteral("writer")).trimmed();
    int sr = -1;
    if (text.startsWith(QLatin1String("/dev/sr"))) {
        bool ok = false;
        sr = text.mid(7).toInt(&ok);
        if (!ok)
            sr = -1;
    } else if ((text.size() == 1 || (text.size() == 2 && text[1] == QLatin1Char(':'))) && text[0].isLetter()) {
        sr = text[0].toUpper().unicode() - 'D';
    } else {
        const long long n = ctx.args.integer(QStringLiteral("writer"), -1);
        if (n < 0 || n > 1000)
            throw cli::UsageError(QStringLiteral("--writer wants a writer index, /dev/srN or a drive letter "
                                                 "(pyrelle-cli drives)"));
        return static_cast<int>(n);
    }
    const std::vector<int> srs = machineSrNumbers(ctx);
    const auto it = sr >= 0 ? std::find(srs.begin(), srs.end(), sr) : srs.end();
    if (it == srs.end())
        throw cli::UsageError(
            QStringLiteral("--writer %1: there is no such writer here (pyrelle-cli drives lists them)").arg(text));
    return static_cast<int>(it - srs.begin());
}

inline QString sizeText(unsigned long long bytes)
{
    if (bytes == 0)
        return QStringLiteral("no media size");
    return QStringLiteral("%1 bytes (%2 MB)").arg(bytes).arg(static_cast<double>(bytes) / 1.0e6, 0, 'f', 0);
}

// 1x DVD in kB/s.
constexpr double kDvdOneXKbps = 1385.0;
// The speed value that asks for the fastest the disc offers.
constexpr int kMaxSpeed = 65535;

// --speed: kB/s ("11080"), a DVD multiple ("8x", "2.4x"; 1x = 1385 kB/s)
// or "max" (the fastest the disc offers); the default is max.
inline int speedOption(const cli::Context& ctx)
{
    const QString text = ctx.args.value(QStringLiteral("speed"), QStringLiteral("max")).trimmed().toLower();
    const QString usage = QStringLiteral("--speed wants kB/s (1 to 65535), a multiple such as 8x (1x = 1385 kB/s) "
                                         "or max, not \"%1\"")
                              .arg(text);
    if (text == QLatin1String("max"))
        return kMaxSpeed;
    bool ok = false;
    if (text.endsWith(QLatin1Char('x'))) {
        const double x = text.left(text.size() - 1).toDouble(&ok);
        if (!ok || !(x > 0) || x * kDvdOneXKbps >= kMaxSpeed)
            throw cli::UsageError(usage);
        return std::max(1, static_cast<int>(std::lround(x * kDvdOneXKbps)));
    }
    const long long kbps = text.toLongLong(&ok);
    if (!ok || kbps <= 0 || kbps > kMaxSpeed)
        throw cli::UsageError(usage);
    return static_cast<int>(kbps);
}

// "11080 kB/s (8x)"; "max" for the fastest.
inline QString speedText(int kbps)
{
    if (kbps <= 0 || kbps >= kMaxSpeed)
        return QStringLiteral("max");
    const double x = kbps / kDvdOneXKbps;
    const QString multiple = std::fabs(x - std::round(x)) < 0.05 ? QString::number(std::lround(x))
                                                                 : QString::number(x, 'f', 1);
    return QStringLiteral("%1 kB/s (%2x)").arg(kbps).arg(multiple);
}

// What a job left on its disc (HWE_DISC_*), as the JSON names it, and in
// words after "the disc in writer N".
inline QString discStateName(int state)
{
    switch (state) {
    case HWE_DISC_UNTOUCHED:
        return QStringLiteral("unchanged");
    case HWE_DISC_PARTLY_WRITTEN:
        return QStringLiteral("partlyWritten");
    case HWE_DISC_NEEDS_BLANKING:
        return QStringLiteral("needsBlanking");
    case HWE_DISC_WRITTEN:
        return QStringLiteral("written");
    case HWE_DISC_VERIFIED:
        return QStringLiteral("verified");
    case HWE_DISC_DIFFERS:
        return QStringLiteral("differs");
    case HWE_DISC_BLANKED:
        return QStringLiteral("blanked");
    case HWE_DISC_PARTLY_BLANKED:
        return QStringLiteral("partlyBlanked");
    default:
        return QStringLiteral("unknown");
    }
}

inline QString discStateWords(int state, bool wasBlank)
{
    switch (state) {
    case HWE_DISC_UNTOUCHED:
        return wasBlank ? QStringLiteral("is still blank") : QStringLiteral("is as it was");
    case HWE_DISC_PARTLY_WRITTEN:
        return QStringLiteral("is partly written and cannot be used (a write-once disc)");
    case HWE_DISC_NEEDS_BLANKING:
        return QStringLiteral("is partly written; blank it before writing it again");
    case HWE_DISC_WRITTEN:
        return QStringLiteral("is written but was not read back");
    case HWE_DISC_VERIFIED:
        return QStringLiteral("is written and was read back: it matches the image");
    case HWE_DISC_DIFFERS:
        return QStringLiteral("is written but does not match the image");
    case HWE_DISC_BLANKED:
        return QStringLiteral("is blank");
    case HWE_DISC_PARTLY_BLANKED:
        return QStringLiteral("is partly blanked; blank it again");
    default:
        return QStringLiteral("is in a state the engine did not say");
    }
}

// What the engine says the last job left on its disc; -1 when this
// engine does not say.
inline int engineDiscState()
{
    const EngineControl* engine = engineControl(nullptr);
    return engine && engine->lastDiscState ? engine->lastDiscState() : -1;
}

// The engine's words after its "Failed: " (the cause alone).
inline QString engineCause(const QString& message)
{
    const QString prefix = QStringLiteral(HWE_JOB_FAILED_PREFIX);
    return message.startsWith(prefix) ? message.mid(prefix.size()) : message;
}

// A command's own option lines followed by the session's.
inline std::vector<cli::OptionHelp> withSessionHelp(std::vector<cli::OptionHelp> own)
{
    for (const cli::OptionHelp& h : sessionHelp())
        own.push_back(h);
    return own;
}

// "M:SS" for a duration in seconds.
inline QString durationText(double seconds)
{
    const long long s = static_cast<long long>(seconds + 0.5);
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

inline QJsonArray speedsJson(const QList<SpeedEntry>& speeds)
{
    QJsonArray array;
    for (const SpeedEntry& s : speeds)
        array.append(QJsonObject{{QStringLiteral("speed"), s.speed}, {QStringLiteral("speedName"), s.text}});
    return array;
}

// A text for one of DVDAUTHORPARAMS' 257-byte fields; false when it does
// not fit (the burner never cuts a path).
inline bool fillText(char (&field)[DVDAUTHOR_TEXT_SIZE], const QByteArray& text, size_t room)
{
    if (static_cast<size_t>(text.size()) > room || text.contains('\0'))
        return false;
    std::memset(field, 0, sizeof field);
    std::memcpy(field, text.constData(), static_cast<size_t>(text.size()));
    return true;
}

// The longest folder the burner takes: "/VIDEO_TS" must still fit 259.
constexpr size_t kMaxSourceDirBytes = 250;

#endif
