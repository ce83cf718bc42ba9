// Small pieces the pyrelle-cli commands share.
#ifndef PYRELLE_CLI_COMMAND_SUPPORT_H
#define PYRELLE_CLI_COMMAND_SUPPORT_H

#include "burner_session.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cmath>
#include <cstring>

// Waits for the writer's disc once it is selected: the engine reports it
// shortly after the selection.
constexpr int kDiscWaitMs = 15000;

inline int writerOption(const cli::Context& ctx)
{
    if (!ctx.args.has(QStringLiteral("writer")))
        throw cli::UsageError(QStringLiteral("--writer N is needed"));
    const long long n = ctx.args.integer(QStringLiteral("writer"), -1);
    if (n < 0 || n > 1000)
        throw cli::UsageError(QStringLiteral("--writer wants a writer index (pyrelle-cli drives)"));
    return static_cast<int>(n);
}

inline QString sizeText(unsigned long long bytes)
{
    if (bytes == 0)
        return QStringLiteral("no media size");
    return QStringLiteral("%1 bytes (%2 MB)").arg(bytes).arg(static_cast<double>(bytes) / 1.0e6, 0, 'f', 0);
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
        array.append(QJsonObject{{QStringLiteral("speed"), s.speed}, {QStringLiteral("text"), s.text}});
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
