#include "platform/engine/work_crew.h"

#include <unistd.h>

#include <algorithm>
#include <system_error>

namespace vrengine {

namespace {

// Raster blocks gain little past this many threads, and the machine is shared with the host's own work.
constexpr size_t kMaxWidth = 4;

}  // namespace

WorkCrew& WorkCrew::Get() {
    static std::mutex lock;
    static WorkCrew* crew = nullptr;
    static pid_t owner = 0;
    std::lock_guard<std::mutex> hold(lock);
    if (!crew || owner != ::getpid()) {
        // A crew of the parent's (after fork) is left as it is: its threads are not in this process.
        const size_t cores = std::max<size_t>(std::thread::hardware_concurrency(), 1);
        crew = new WorkCrew(std::min(cores, kMaxWidth) - 1);
        owner = ::getpid();
    }
    return *crew;
}

WorkCrew::WorkCrew(size_t helpers) {
    for (size_t i = 0; i < helpers; ++i) {
        try {
            m_threads.emplace_back([this] { Help(); });
        } catch (const std::system_error&) {
            break;  // the ones started serve; with none the caller runs every job
        }
    }
    for (std::thread& t : m_threads) t.detach();
}

void WorkCrew::Help() {
    uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        m_wake.wait(lock, [&] { return m_batch != seen; });
        seen = m_batch;
        Work(lock);
    }
}

void WorkCrew::Work(std::unique_lock<std::mutex>& lock) {
    while (m_next < m_count) {
        const size_t i = m_next++;
        const std::function<void(size_t)>& job = *m_job;
        lock.unlock();
        job(i);
        lock.lock();
        if (--m_left == 0) m_done.notify_all();
    }
}

void WorkCrew::Run(size_t count, const std::function<void(size_t)>& job) {
    if (count == 0) return;
    if (count == 1 || m_threads.empty()) {
        for (size_t i = 0; i < count; ++i) job(i);
        return;
    }
    std::lock_guard<std::mutex> batch(m_batchLock);
    std::unique_lock<std::mutex> lock(m_lock);
    m_job = &job;
    m_next = 0;
    m_count = count;
    m_left = count;
    ++m_batch;
    m_wake.notify_all();
    Work(lock);
    m_done.wait(lock, [&] { return m_left == 0; });
    m_job = nullptr;
    m_count = 0;
}

}  // namespace vrengine
