// The records and the report interface the burner shares with the host.
#ifndef PYRELLE_TYPES_H
#define PYRELLE_TYPES_H

#include <cstdint>
#include <list>
#include <string>

#if defined(__GNUC__)
#define PYRELLE_EXPORT __attribute__((visibility("default")))
#else
#define PYRELLE_EXPORT
#endif

// One optical drive as the host is told about it.
struct dvd_device {
    std::string drive;  // the drive letter, one character, no colon
    uint64_t size = 0;  // media size in bytes; 0 when none is known
    std::string name;   // the engine's writer name, else the drive's own
    int32_t index = -1; // the engine's writer index; -1 = no engine writer
};

// One offered write speed.
struct SpeedData {
    int32_t speed = 0; // kbps as the engine gives it; 65535 for "Max"
    std::string text;  // display text
};

// How the burn control reports to the burner object. Exactly these eight
// operations, in this order.
class CallBackInterface {
public:
    virtual void callback_deviceChanged(const std::list<dvd_device>& devices, int reason, std::string drive) = 0;
    virtual void callback_acceptDisc() = 0;
    virtual void callback_rejectDisc(bool rejected) = 0;
    virtual void callback_mediaSize(unsigned long long bytes) = 0;
    virtual void callback_readyToWrite(bool blank) = 0;
    virtual void callback_progressChanged(int type, int percentage) = 0;
    virtual void callback_finished(int status) = 0;
    virtual void callback_writeSpeed(const std::list<SpeedData*>& speeds) = 0;

protected:
    // Not deleted through this interface.
    ~CallBackInterface() = default;
};

#endif
