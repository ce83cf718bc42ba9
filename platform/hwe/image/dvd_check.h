// Reads a written image back as a DVD: the video manager, every title set,
// and the size of each of the folder's files inside the image.
#ifndef HWE_DVD_CHECK_H
#define HWE_DVD_CHECK_H

#include <string>

namespace hwe {

// True for the names of a DVD-Video's own files in VIDEO_TS (VIDEO_TS.IFO,
// VTS_01_0.BUP, VTS_01_1.VOB, ...).
bool isDvdFileName(const std::string& name);

// True when libdvdread opens the image (or disc file) as a DVD, reads its
// video manager and every title set it lists, and finds each DVD file of
// the source VIDEO_TS folder at its source size. Else false and why;
// unreadable when the image itself could not be read (why is then
// "cannot read the new image IMAGE: CAUSE").
bool checkDvdVideo(const std::string& imagePath, const std::string& sourceVideoTs, std::string& why, bool& unreadable);

// Before an image is built: the folder as a DVD-Video that will play. The
// video manager and every title set it lists are read with libdvdread; each
// IFO has its BUP, and each set's menu and title VOBs exist as non-empty
// regular files whose total sizes are the sector counts the IFO gives.
// False with why naming the file and what is missing or extra.
bool checkDvdVideoFolder(const std::string& videoTs, std::string& why);

} // namespace hwe

#endif
