/*
 * Installs itself as the log sink for its lifetime and stores each line it receives with its
 * level. A mutex guards the list, so logging from another thread may overlap with a test's checks.
 */
#include "log_capture.h"

#include "utility.h"

#include <algorithm>

LogCapture::LogCapture()
{
    UtilitySetLogSink(&LogCapture::sink, this);
}

LogCapture::~LogCapture()
{
    // Clears the sink and does not bring back an earlier one, so captures should not be nested.
    UtilitySetLogSink(nullptr, nullptr);
}

void LogCapture::sink(int level, const char* line, void* user)
{
    auto* self = static_cast<LogCapture*>(user);
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->lines_.push_back({level, line});
}

std::vector<LogCapture::Line> LogCapture::lines() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

bool LogCapture::contains(int level, const std::string& text) const
{
    return count(level, text) > 0;
}

size_t LogCapture::count(int level, const std::string& text) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Compares level and whole text; part of a line does not match, in contains() as well.
    return static_cast<size_t>(std::count(lines_.begin(), lines_.end(), Line{level, text}));
}

void LogCapture::clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
}
