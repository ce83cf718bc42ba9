// The one log line of a script the writer refuses or cannot write: its
// cause, at level 2, so that a host can show why no script came.
#ifndef KORVEL_AVS_REFUSAL_H
#define KORVEL_AVS_REFUSAL_H

#include "log.h"

#include <QString>

namespace korvel_internal {

inline void refuseScript(const QString& cause)
{
    Log(LOG_ERROR, "Cannot write the script: %s", cause.toLocal8Bit().constData());
}

} // namespace korvel_internal

#endif
