// Writes SubRip blocks to a file that appears at its path only when it is
// complete: the blocks go to a temporary file beside it, which replaces the
// path once everything was written. A conversion that wrote no block, or
// whose writing failed, leaves no file at the path.
// A path that names something other than a regular file (a device such as
// /dev/null, a pipe) is written to directly and never replaced or removed.
#ifndef KORVEL_SRT_BLOCK_WRITER_H
#define KORVEL_SRT_BLOCK_WRITER_H

#include <QByteArray>
#include <QFile>
#include <QSaveFile>
#include <QString>

#include <cstdint>

class SrtBlockWriter {
public:
    explicit SrtBlockWriter(const QString& path);
    ~SrtBlockWriter();

    // False when the file cannot be created.
    bool open();
    // The number line and the timing line of a block (times in ms, >= 0).
    void beginBlock(int number, int64_t startMs, int64_t endMs);
    // Bytes of a block's text, written as given.
    void write(const QByteArray& bytes);
    void write(const char* data, size_t size);
    int blocks() const { return blocks_; }
    // Completes the file: true when at least one block was written and
    // everything reached the disk; otherwise nothing remains at the path.
    bool finish();

private:
    void flush();

    QString path_;
    QSaveFile file_;
    QFile direct_;     // the path when it is no regular file
    bool isDirect_ = false;
    QByteArray buffer_;
    int blocks_ = 0;
    bool failed_ = false;
    bool finished_ = false;
};

#endif
