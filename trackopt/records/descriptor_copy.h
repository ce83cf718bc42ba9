// Helpers behind the descriptor copies, shared with the track-record code.
#ifndef KORVEL_RECORDS_DESCRIPTOR_COPY_H
#define KORVEL_RECORDS_DESCRIPTOR_COPY_H

#include "korvel/records.h"

class QByteArray;

namespace korvel {

// A fresh zero-filled heap copy of src.extraString (null when src has none).
// False only when memory ran out; *copy is then null.
bool duplicateExtraString(const CIInput& src, char** copy);

// Whether a UTF-8 path fits a 512-byte path member with its terminator.
bool fitsPathMember(const QByteArray& utf8);

// Writes the path and zero-fills the rest of the member.
void storePath(char (&member)[512], const QByteArray& utf8);

} // namespace korvel

#endif
