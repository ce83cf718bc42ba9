// Reads an image or disc file back the way players and tools do and
// compares every DVD file with the source folder, byte for byte.
#ifndef TESTS_DVD_READBACK_H
#define TESTS_DVD_READBACK_H

#include <string>

namespace hwetest {

// libdvdread (UDF side): every file of VIDEO_TS read through the DVD
// reader equals the source. Empty on success, else what differs.
std::string compareWithLibdvdread(const std::string& image, const std::string& videoTs);
// isoinfo (ISO 9660 side): every file extracted equals the source.
std::string compareWithIsoinfo(const std::string& image, const std::string& videoTs);
// The primary volume id as isoinfo reads it.
std::string isoVolumeId(const std::string& image);

} // namespace hwetest

#endif
