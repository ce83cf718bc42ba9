#include "genisoimage_output.h"

#include <cstdlib>
#include <cstring>

namespace hwe {

namespace {
const char kDoneMark[] = "% done";
const char kToolPrefix[] = "genisoimage: ";
} // namespace

std::optional<double> parseProgressLine(const std::string& line)
{
    const auto mark = line.find(kDoneMark);
    if (mark == std::string::npos)
        return std::nullopt;
    size_t start = 0;
    while (start < mark && line[start] == ' ')
        ++start;
    if (start == mark)
        return std::nullopt;
    // Only digits and one point before the mark.
    bool point = false;
    for (size_t i = start; i < mark; ++i) {
        const char c = line[i];
        if (c == '.' && !point)
            point = true;
        else if (c < '0' || c > '9')
            return std::nullopt;
    }
    const double percent = std::strtod(line.c_str() + start, nullptr);
    if (percent < 0 || percent > 100)
        return std::nullopt;
    return percent / 100.0;
}

std::optional<std::string> toolMessage(const std::string& line)
{
    if (line.compare(0, sizeof kToolPrefix - 1, kToolPrefix) != 0)
        return std::nullopt;
    return line.substr(sizeof kToolPrefix - 1);
}

std::string cutLabel(const std::string& label, size_t maxBytes)
{
    if (label.size() <= maxBytes)
        return label;
    size_t end = maxBytes;
    // Step back over continuation bytes to the start of the cut sequence.
    while (end > 0 && (static_cast<unsigned char>(label[end]) & 0xC0) == 0x80)
        --end;
    return label.substr(0, end);
}

} // namespace hwe
