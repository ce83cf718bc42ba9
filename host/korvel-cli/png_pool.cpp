// PNG writers on several threads (png_pool.h).
#include "file_name.h"
#include "png_pool.h"

#include "subtitle_stream_media.h"

#include <algorithm>
#include <new>
#include <system_error>

#include <sched.h>

namespace streamcli {

namespace {

// Images waiting for a writer, per writer: enough that no writer idles
// while the producer makes the next one, few enough to keep memory flat.
constexpr size_t kQueuedPerJob = 2;

} // namespace

int PngPool::availableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0)
            return n;
    }
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? static_cast<int>(n) : 1;
}

PngPool::PngPool(int jobs, bool syncLater)
    : jobs_(std::max(jobs, 1)), syncLater_(syncLater), capacity_(kQueuedPerJob * static_cast<size_t>(jobs_))
{
    if (jobs_ == 1)
        return; // written on the caller's thread
    workers_.reserve(static_cast<size_t>(jobs_));
    for (int i = 0; i < jobs_; ++i) {
        try {
            workers_.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            break; // no more threads to be had: the writers there are (none: the caller's thread) do it all
        }
    }
}

PngPool::~PngPool()
{
    cancel();
}

void PngPool::fail(int number, const QString& error)
{
    if (failedNumber_ == 0 || number < failedNumber_) {
        failedNumber_ = number;
        failure_ = error;
    }
}

bool PngPool::submit(std::unique_ptr<QImage> image, const QString& path, int number)
{
    if (workers_.empty()) {
        if (failedNumber_)
            return false;
        QString error;
        if (!image || !writePng(*image, path, &error, syncLater_)) {
            fail(number, image ? error : QStringLiteral("cannot write %1: no image").arg(filename::display(path)));
            return false;
        }
        return true;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    room_.wait(lock, [this] { return queue_.size() < capacity_ || failedNumber_ || stopping_; });
    if (failedNumber_ || stopping_)
        return false;
    queue_.push_back(Job{std::move(image), path, number});
    ready_.notify_one();
    return true;
}

void PngPool::work()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        ready_.wait(lock, [this] { return !queue_.empty() || stopping_; });
        if (queue_.empty())
            return; // stopping, nothing left
        Job job = std::move(queue_.front());
        queue_.pop_front();
        ++busy_;
        room_.notify_one();
        lock.unlock();
        QString error;
        bool ok = false;
        try {
            ok = job.image && writePng(*job.image, job.path, &error, syncLater_);
            if (!job.image)
                error = QStringLiteral("cannot write %1: no image").arg(job.path);
        } catch (const std::bad_alloc&) {
            error = QStringLiteral("cannot write %1: out of memory").arg(job.path);
        }
        job.image.reset(); // the image's memory goes back before the next one is taken
        lock.lock();
        --busy_;
        if (!ok) {
            fail(job.number, error);
            queue_.clear(); // nothing more is published after a failure
        }
        room_.notify_all();
    }
}

bool PngPool::finish(QString* error)
{
    if (!workers_.empty()) {
        std::unique_lock<std::mutex> lock(mutex_);
        room_.wait(lock, [this] { return queue_.empty() && busy_ == 0; });
    }
    stopWorkers();
    if (failedNumber_) {
        *error = failure_;
        return false;
    }
    return true;
}

void PngPool::cancel()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.clear();
    }
    stopWorkers();
}

void PngPool::stopWorkers()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    ready_.notify_all();
    room_.notify_all();
    for (std::thread& t : workers_)
        t.join();
    workers_.clear();
}

} // namespace streamcli
