// A CallBackInterface that writes each report as one line of text, for
// comparing the order and content of reports.
#ifndef TESTS_BURN_RECORDER_H
#define TESTS_BURN_RECORDER_H

#include "pyrelle/types.h"

#include <mutex>
#include <string>
#include <vector>

// "D:NAME#INDEX@SIZE" per drive, comma-separated.
inline std::string describeDrives(const std::list<dvd_device>& devices)
{
    std::string out;
    for (const dvd_device& d : devices) {
        // Every entry holds at least its ":", "#" and "@", so the text is empty only before the
        // first drive. Drive E, name X, index 0, size 5 gives "E:X#0@5".
        if (!out.empty())
            out += ",";
        out += d.drive + ":" + d.name + "#" + std::to_string(d.index) + "@" + std::to_string(d.size);
    }
    return out;
}

// Each callback turns its arguments into text before returning, so no reference or SpeedData
// pointer is kept past the call. Reports from several threads end up in the order in which they
// took the mutex.
class Recorder : public CallBackInterface {
public:
    void callback_deviceChanged(const std::list<dvd_device>& devices, int reason, std::string drive) override
    {
        add("deviceChanged(" + std::to_string(reason) + "," + drive + ",[" + describeDrives(devices) + "])");
    }
    void callback_acceptDisc() override { add("acceptDisc"); }
    void callback_rejectDisc(bool r) override { add(std::string("rejectDisc(") + (r ? "true" : "false") + ")"); }
    void callback_mediaSize(unsigned long long b) override { add("mediaSize(" + std::to_string(b) + ")"); }
    void callback_readyToWrite(bool b) override { add(std::string("readyToWrite(") + (b ? "true" : "false") + ")"); }
    void callback_progressChanged(int t, int p) override
    {
        add("progressChanged(" + std::to_string(t) + "," + std::to_string(p) + ")");
    }
    void callback_finished(int s) override { add("finished(" + std::to_string(s) + ")"); }
    void callback_writeSpeed(const std::list<SpeedData*>& speeds) override
    {
        std::string text;
        // Only the numeric speed is written, not the entry's text: speeds 10 and 20 give
        // "writeSpeed([10,20])", an empty list "writeSpeed([])".
        for (const SpeedData* s : speeds)
            text += (text.empty() ? "" : ",") + std::to_string(s->speed);
        add("writeSpeed([" + text + "])");
    }

    // Hands over the reports and leaves the list empty in one locked step, so a report arriving
    // meanwhile is in this result or the next, never lost or repeated.
    std::vector<std::string> take()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> out;
        out.swap(reports_);
        return out;
    }

private:
    void add(const std::string& r)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        reports_.push_back(r);
    }
    std::mutex mutex_;
    std::vector<std::string> reports_;
};

#endif
