// An existing image or disc read back against the folder it was made of.
#ifndef HWE_VERIFY_FOLDER_H
#define HWE_VERIFY_FOLDER_H

#include <string>

namespace hwe {

// Compares the image or disc at imagePath (a file, a disc file or a drive's
// device) with the folder that holds VIDEO_TS (checked as for an image
// first): each of the folder's files of VIDEO_TS and AUDIO_TS must be in
// the image's folder of that name at its size and with its bytes, and the
// image's VIDEO_TS and AUDIO_TS must hold nothing else. 0 when equal; 1
// when not, why naming the first file that differs and where; -1 when it
// cannot be told (why).
int verifyAgainstFolder(const std::string& videoTsParent, const std::string& imagePath, std::string& why);

} // namespace hwe

#endif
