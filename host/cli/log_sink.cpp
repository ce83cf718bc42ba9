// The one log sink of both hosts: the libraries' lines shown by verbosity,
// and the level-2 lines kept as the cause of the next refusal.
#include "frame_internal.h"

#include "file_name.h"
#include "utility.h"

#include <mutex>
#include <string>

namespace cli {

using namespace detail;

namespace {

// The one log sink of both hosts. The library's lines are "LEVEL text" on
// standard error, as its default sink writes them. Level-1 lines show only
// with -v, collected into large writes (a conversion logs a line per cue, and
// a write per line would cost more than the conversion). Level-2 lines are
// held as the cause of the next refusal; those no refusal takes are shown as
// warnings when the next result is printed or the program ends (unless -q).
// Lines come from any thread.
class LogSink {
public:
    static LogSink& instance()
    {
        static LogSink sink;
        return sink;
    }

    void install(Verbosity v)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            verbosity_ = v;
        }
        UtilitySetLogSink(&LogSink::receive, this);
    }

    void uninstall()
    {
        UtilitySetLogSink(nullptr, nullptr);
        flush();
    }

    // Shows pending warnings and buffered lines.
    void flush()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        showPendingWarnings();
        writeBuffer();
    }

    QString takeCause()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        QStringList lines;
        for (const std::string& line : cause_)
            lines << filename::decode(line.c_str()); // a file name in it need not be UTF-8
        cause_.clear();
        shownCause_ = 0;
        return lines.join(QStringLiteral("; "));
    }

    void clearCause()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Lines not shown yet are warnings still: show them before forgetting.
        showPendingWarnings();
        writeBuffer();
        cause_.clear();
        shownCause_ = 0;
    }

    void setListener(LogListener listener, void* user)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        listener_ = listener;
        listenerUser_ = user;
    }

private:
    // Level-2 lines kept as a cause and not shown yet go to the buffer as
    // warnings (by default; -q hides them, -v showed them already).
    void showPendingWarnings()
    {
        if (verbosity_ == Verbosity::Normal) {
            for (size_t i = shownCause_; i < cause_.size(); ++i)
                appendLine(2, cause_[i].c_str());
        }
        shownCause_ = cause_.size();
    }

    // One line as the logging library writes it: "LEVEL text", with what
    // could drive the terminal (a file name's control characters, bytes
    // that are not UTF-8) escaped; plain ASCII as it is.
    void appendLine(int level, const char* line)
    {
        buffer_ += std::to_string(level);
        buffer_ += ' ';
        bool plain = true;
        for (const char* c = line; *c; ++c) {
            const unsigned char b = static_cast<unsigned char>(*c);
            if (b < 0x20 || b >= 0x7F) {
                plain = false;
                break;
            }
        }
        if (plain)
            buffer_ += line;
        else
            buffer_ += terminalSafe(filename::decode(line)).toUtf8().constData();
        buffer_ += '\n';
    }

    static void receive(int level, const char* line, void* user)
    {
        static_cast<LogSink*>(user)->add(level, line ? line : "");
    }

    void add(int level, const char* line)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (listener_)
            listener_(level, line, listenerUser_);
        if (level >= 2) {
            // A refusal's cause is its last lines; older ones are warnings.
            if (cause_.size() >= kMaxCause) {
                if (verbosity_ == Verbosity::Normal && shownCause_ == 0)
                    appendLine(2, cause_.front().c_str());
                cause_.erase(cause_.begin());
                if (shownCause_ > 0)
                    --shownCause_;
            }
            cause_.emplace_back(line);
            if (verbosity_ == Verbosity::Verbose) {
                appendLine(level, line);
                shownCause_ = cause_.size();
                writeBuffer();
            }
            return;
        }
        if (verbosity_ != Verbosity::Verbose)
            return;
        appendLine(level, line);
        if (!clock_.isValid())
            clock_.start();
        if (buffer_.size() >= 64 * 1024 || clock_.elapsed() >= 200)
            writeBuffer();
    }

    void writeBuffer()
    {
        if (!buffer_.empty())
            writeErrBytes(buffer_.data(), buffer_.size());
        buffer_.clear();
        if (clock_.isValid())
            clock_.restart();
    }

    static constexpr size_t kMaxCause = 8;
    std::mutex mutex_;
    LogListener listener_ = nullptr;
    void* listenerUser_ = nullptr;
    Verbosity verbosity_ = Verbosity::Normal;
    std::string buffer_;
    std::vector<std::string> cause_;
    size_t shownCause_ = 0; // how many of cause_ were shown already
    QElapsedTimer clock_;
};

} // namespace

namespace detail {

void installLogSink(Verbosity verbosity)
{
    LogSink::instance().install(verbosity);
}

void uninstallLogSink()
{
    LogSink::instance().uninstall();
}

void flushLog()
{
    LogSink::instance().flush();
}

} // namespace detail

QString takeCause()
{
    return LogSink::instance().takeCause();
}

void clearCause()
{
    LogSink::instance().clearCause();
}

void setLogListener(LogListener listener, void* user)
{
    LogSink::instance().setListener(listener, user);
}

} // namespace cli
