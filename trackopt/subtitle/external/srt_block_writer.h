// Writes SubRip blocks to a file that appears at its path only when it is
// complete (fileout::AtomicOutput: a temporary file beside it, every write,
// the final flush and fsync checked, then renamed over the path). A
// conversion that wrote no block, or whose writing failed, leaves no file at
// the path. A path that names something other than a regular file (a device
// such as /dev/null, a pipe) is written to directly and never replaced or
// removed. Every failure is logged at level 2 with its cause.
#ifndef KORVEL_SRT_BLOCK_WRITER_H
#define KORVEL_SRT_BLOCK_WRITER_H

#include "atomic_output.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <string>

class SrtBlockWriter {
public:
    explicit SrtBlockWriter(const QString& path);
    ~SrtBlockWriter();
    SrtBlockWriter(const SrtBlockWriter&) = delete;
    SrtBlockWriter& operator=(const SrtBlockWriter&) = delete;

    // False (logged) when the file cannot be created.
    bool open();
    // The number line and the timing line of a block (times in ms, >= 0).
    void beginBlock(int number, int64_t startMs, int64_t endMs);
    // Bytes of a block's text, written as given.
    void write(const QByteArray& bytes);
    void write(const char* data, size_t size);
    // Marks the output as failed for `reason`: finish() then writes nothing.
    void fail(const char* reason) { failure_ = reason; }
    // Completes the file: true when at least one block was written and
    // everything reached the disk; otherwise nothing remains at the path.
    bool finish();

private:
    void removeTarget();

    std::string path_;
    // The file at the path when the writer opened (device and inode; none
    // when there was none): the only one a failure removes.
    bool hadTarget_ = false;
    uint64_t targetDevice_ = 0, targetInode_ = 0;
    fileout::AtomicOutput out_;
    int blocks_ = 0;
    bool finished_ = false;
    const char* failure_ = nullptr;
};

#endif
