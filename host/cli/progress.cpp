// The progress display: a bar on a terminal, plain lines without one, one
// JSON object per change with --json.
#include "frame_internal.h"

#include <algorithm>
#include <cmath>
#include <unistd.h>

namespace cli {

using namespace detail;

namespace {

// A bar redrawn in place needs a terminal that moves the cursor: not a
// pipe or a file, nor a terminal that says it cannot (TERM dumb or unset).
bool drawsOnTerminal()
{
    if (!isatty(STDERR_FILENO))
        return false;
    const QByteArray term = qgetenv("TERM");
    return !term.isEmpty() && term != "dumb";
}

} // namespace

Progress::Progress(const Output& out, const QString& stage)
    : out_(out), stage_(stage), terminal_(!out.json && drawsOnTerminal())
{
    stageClock_.start();
    wholeClock_.start();
}

Progress::~Progress()
{
    finish();
}

void Progress::setTotal(double total, const QString& unit, bool dvdSpeed)
{
    total_ = total > 0 ? total : 0;
    unit_ = unit;
    dvdSpeed_ = dvdSpeed;
}

void Progress::setStage(const QString& stage)
{
    if (stage != stage_) {
        finish();
        stage_ = stage;
        lastPercent_ = -1;
        lastPlainMs_ = -1;
        samples_.clear();
        stageClock_.restart();
    }
}

double Progress::elapsedSeconds() const
{
    return static_cast<double>(wholeClock_.elapsed()) / 1000.0;
}

void Progress::update(double percent)
{
    show(percent);
}

QString Progress::amount(double value) const
{
    if (unit_ == QLatin1String("bytes"))
        return QString::number(value / 1.0e6, 'f', total_ < 1.0e8 ? 1 : 0);
    return QString::number(value, 'f', 0);
}

void Progress::show(double percent)
{
    if (out_.verbosity == Verbosity::Quiet && !out_.json)
        return;
    const double clamped = std::max(0.0, std::min(100.0, std::isfinite(percent) ? percent : 0.0));
    const int p = static_cast<int>(clamped);
    if (p == lastPercent_)
        return;
    const qint64 nowMs = stageClock_.elapsed();
    const double seconds = static_cast<double>(nowMs) / 1000.0;
    // Without a terminal, one plain line at most every 2 s (and the end).
    if (!out_.json && !terminal_ && p < 100 && lastPlainMs_ >= 0 && nowMs - lastPlainMs_ < 2000)
        return;
    lastPercent_ = p;

    const bool amounts = total_ > 0;
    const double done = amounts ? total_ * clamped / 100.0 : 0.0;
    // The rate over the last 10 s (the whole stage before that), once the
    // stage has run long enough to tell; then the time left at that rate.
    samples_.push_back({nowMs, done});
    while (samples_.size() > 2 && nowMs - samples_[1].ms >= 10000)
        samples_.erase(samples_.begin());
    const Sample& from = samples_.size() > 1 && nowMs - samples_.front().ms >= 10000 ? samples_.front()
                                                                                     : Sample{0, 0.0};
    const double span = static_cast<double>(nowMs - from.ms) / 1000.0;
    const bool rateKnown = amounts && seconds >= 2.0 && span > 0 && done > from.done;
    const double rate = rateKnown ? (done - from.done) / span : 0.0;
    const bool etaKnown = rateKnown && clamped >= 1.0;
    const double eta = etaKnown ? (total_ - done) / rate : 0.0;

    if (out_.json) {
        // The stage's own seconds so far (to the millisecond), which the
        // rate and the time left are reckoned from: a reader can check them.
        QJsonObject progress{{QStringLiteral("stage"), stage_},
                             {QStringLiteral("percent"), p},
                             {QStringLiteral("elapsed"), static_cast<double>(nowMs) / 1000.0}};
        const bool bytes = unit_ == QLatin1String("bytes");
        if (amounts) {
            // Bytes whole; other units (seconds of a time line) to the
            // millisecond.
            progress.insert(QStringLiteral("done"), bytes ? std::floor(done) : std::round(done * 1000.0) / 1000.0);
            progress.insert(QStringLiteral("total"), total_);
            progress.insert(QStringLiteral("unit"), unit_);
        }
        // Speeds of bytes in kB/s, as every speed; another unit's rate per
        // second.
        if (rateKnown && bytes)
            progress.insert(QStringLiteral("speed"), std::round(rate / 100.0) / 10.0);
        else if (rateKnown)
            progress.insert(QStringLiteral("rate"), std::round(rate * 100.0) / 100.0);
        if (etaKnown)
            progress.insert(QStringLiteral("eta"), std::ceil(eta));
        writeOut(toJsonLine(QJsonObject{{QStringLiteral("progress"), progress}}) + QLatin1Char('\n'));
        return;
    }

    QString detail;
    if (amounts) {
        const bool bytes = unit_ == QLatin1String("bytes");
        detail += QStringLiteral("  %1/%2 %3").arg(amount(done), amount(total_), bytes ? QStringLiteral("MB") : unit_);
        if (rateKnown) {
            detail += bytes ? QStringLiteral("  %1 MB/s").arg(rate / 1.0e6, 0, 'f', 1)
                            : QStringLiteral("  %1 %2/s").arg(rate, 0, 'f', 0).arg(unit_);
            if (bytes && dvdSpeed_)
                detail += QStringLiteral(" (%1x)").arg(rate / kDvdSpeedBytes, 0, 'f', 1);
        }
        if (etaKnown) {
            const long long left = static_cast<long long>(std::ceil(eta));
            detail += QStringLiteral("  %1:%2 left").arg(left / 60).arg(left % 60, 2, 10, QLatin1Char('0'));
        }
    }
    flushLog();
    if (terminal_) {
        const int width = 30;
        const int filled = p * width / 100;
        const QString line = QStringLiteral("\r%1 [%2%3] %4%%5\x1b[K")
                                 .arg(stage_, QString(filled, QLatin1Char('#')),
                                      QString(width - filled, QLatin1Char(' ')))
                                 .arg(p, 3)
                                 .arg(detail);
        const QByteArray bytes = line.toLocal8Bit();
        writeErrBytes(bytes.constData(), static_cast<size_t>(bytes.size()));
        drawn_ = true;
    } else {
        lastPlainMs_ = nowMs;
        const QByteArray bytes = QStringLiteral("%1: %2%%3\n").arg(stage_).arg(p).arg(detail).toLocal8Bit();
        writeErrBytes(bytes.constData(), static_cast<size_t>(bytes.size()));
    }
}

void Progress::complete()
{
    update(100.0);
    finish();
}

void Progress::finish()
{
    if (drawn_) {
        writeErrBytes("\n", 1);
        drawn_ = false;
    }
}

} // namespace cli
