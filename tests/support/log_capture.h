// Takes the Utility log lines while it lives, for checks of level and text.
#ifndef TESTS_LOG_CAPTURE_H
#define TESTS_LOG_CAPTURE_H

#include <mutex>
#include <string>
#include <utility>
#include <vector>

class LogCapture {
public:
    struct Line {
        int level;
        std::string text;
        // count() relies on this to find equal lines.
        bool operator==(const Line& o) const { return level == o.level && text == o.text; }
    };

    LogCapture();
    ~LogCapture();
    // The log holds this object's address, so a copy would receive no lines.
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Returns a copy, which the caller can walk without holding the lock.
    std::vector<Line> lines() const;
    bool contains(int level, const std::string& text) const;
    size_t count(int level, const std::string& text) const;
    void clear();

private:
    // Static, to fit a plain function pointer; user carries the object.
    static void sink(int level, const char* line, void* user);
    // Mutable, so that the const readers can lock it.
    mutable std::mutex mutex_;
    std::vector<Line> lines_;
};

#endif
