// The image tool's output, one line at a time: progress lines become
// progress values, the tool's own messages name the cause of a failure.
#ifndef HWE_GENISOIMAGE_OUTPUT_H
#define HWE_GENISOIMAGE_OUTPUT_H

#include <optional>
#include <string>

namespace hwe {

// " 16.78% done, estimate finish Tue Dec 22 18:21:20 2026" gives 0.1678.
std::optional<double> parseProgressLine(const std::string& line);

// "genisoimage: No space left on device. cannot fwrite 32768*1" gives
// "No space left on device. cannot fwrite 32768*1"; other lines nothing.
std::optional<std::string> toolMessage(const std::string& line);

// Splits a chunk of output into lines ending in "\n" or "\r"; what stays
// without an end is kept in pending for the next chunk.
template <typename F>
void splitLines(std::string& pending, const char* data, size_t size, F&& onLine)
{
    for (size_t i = 0; i < size; ++i) {
        const char c = data[i];
        if (c == '\n' || c == '\r') {
            if (!pending.empty())
                onLine(pending);
            pending.clear();
        } else {
            pending.push_back(c);
        }
    }
}

// The volume label cut to at most maxBytes bytes, never inside a UTF-8
// sequence.
std::string cutLabel(const std::string& label, size_t maxBytes = 32);

} // namespace hwe

#endif
