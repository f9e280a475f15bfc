#pragma once
// A few helper threads that run the jobs of one batch beside the thread that hands it over. Made once a
// process, on first use; a child made by fork gets a crew of its own, since it has none of its parent's
// threads.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vrengine {

class WorkCrew {
public:
    // The crew of this process. Never destroyed: its threads wait idle until the process ends.
    static WorkCrew& Get();

    // Threads that run jobs in a batch: the helpers and the caller; 1 when no helper could be started.
    size_t Width() const { return m_threads.size() + 1; }
    // Runs job(0) .. job(count - 1), spread over the helpers and the calling thread, and returns when all
    // have run. Jobs must not throw. One batch runs at a time; a caller waits for the one before.
    void Run(size_t count, const std::function<void(size_t)>& job);

    WorkCrew(const WorkCrew&) = delete;
    WorkCrew& operator=(const WorkCrew&) = delete;

private:
    explicit WorkCrew(size_t helpers);
    ~WorkCrew() = default;
    void Help();
    // Runs claimed jobs of the batch until none is left to claim; lock held on entry and exit.
    void Work(std::unique_lock<std::mutex>& lock);

    std::vector<std::thread> m_threads;
    std::mutex m_batchLock;  // one batch at a time
    std::mutex m_lock;       // the fields below
    std::condition_variable m_wake;
    std::condition_variable m_done;
    const std::function<void(size_t)>* m_job = nullptr;
    size_t m_next = 0;
    size_t m_count = 0;
    size_t m_left = 0;
    uint64_t m_batch = 0;
};

}  // namespace vrengine
