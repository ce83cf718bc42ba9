// Encoding and writing PNG files on several threads while one thread
// produces the images: each image is handed over with its path and a
// number, and the writers take them in turn, a bounded number waiting at
// any time (a few images a writer), so that memory stays flat however long
// the producer runs. With one job, every image is written at once on the
// caller's thread, as a plain loop would.
#ifndef KORVEL_CLI_PNG_POOL_H
#define KORVEL_CLI_PNG_POOL_H

#include <QImage>
#include <QString>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace streamcli {

class PngPool {
public:
    // `jobs` writers (at least 1); `syncLater` as writePng's.
    explicit PngPool(int jobs, bool syncLater = true);
    ~PngPool(); // cancel()
    PngPool(const PngPool&) = delete;
    PngPool& operator=(const PngPool&) = delete;

    // Hands the image (ours from now) over to be saved at `path`; `number`
    // orders the failures. Waits while the queue is full. False once a
    // write has failed (the image is then dropped): the producer stops.
    bool submit(std::unique_ptr<QImage> image, const QString& path, int number);

    // Waits until every image handed over is written; false with the
    // failure of the lowest-numbered image that could not be written.
    bool finish(QString* error);

    // Drops the images still waiting and waits for those being written.
    void cancel();

    int jobs() const { return jobs_; }

    // The writers a machine takes by default: the cores this process may
    // run on.
    static int availableCores();

private:
    struct Job {
        std::unique_ptr<QImage> image;
        QString path;
        int number;
    };
    void work();
    void fail(int number, const QString& error);
    void stopWorkers();

    const int jobs_;
    const bool syncLater_;
    const size_t capacity_;
    std::mutex mutex_;
    std::condition_variable ready_; // a job waits, or the writers stop
    std::condition_variable room_;  // the queue has room, or a job ended
    std::deque<Job> queue_;
    int busy_ = 0;
    bool stopping_ = false;
    int failedNumber_ = 0; // 0: none
    QString failure_;
    std::vector<std::thread> workers_;
};

} // namespace streamcli

#endif
