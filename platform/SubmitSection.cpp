#include "platform/SubmitSection.hpp"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace foundation::msg_svc::exchange {

namespace {

// One per thread that has ever submitted; odd while the thread is inside a section.
// Records are kept for the life of the process and reused by later threads.
struct SectionRecord {
    alignas(64) std::atomic<std::uint64_t> sequence{0};
    std::atomic<bool> inUse{true};
    SectionRecord* next = nullptr;
};

struct SectionRegistry {
    std::mutex mutex;
    SectionRecord* first = nullptr;

    SectionRecord* acquire()
    {
        const std::lock_guard lock(mutex);
        for (SectionRecord* record = first; record != nullptr; record = record->next) {
            bool free = false;
            if (record->inUse.compare_exchange_strong(free, true, std::memory_order_acquire)) {
                return record;
            }
        }
        auto* const record = new SectionRecord();
        record->next = first;
        first = record;
        return record;
    }
};

SectionRegistry& registry()
{
    // Never destroyed: threads may still submit while the process exits.
    static auto* const instance = new SectionRegistry();
    return *instance;
}

// Gives the record back when the thread ends.
struct ThreadSections {
    SectionRecord* record = registry().acquire();
    unsigned depth = 0;
    // Retired by this thread from inside its own section.
    std::vector<boost::shared_ptr<const void>> retired;

    ~ThreadSections() { record->inUse.store(false, std::memory_order_release); }
};

ThreadSections& threadSections()
{
    thread_local ThreadSections sections;
    return sections;
}

void awaitOtherSections(const SectionRecord* own)
{
    std::vector<std::pair<const SectionRecord*, std::uint64_t>> inside;
    {
        const std::lock_guard lock(registry().mutex);
        for (const SectionRecord* record = registry().first; record != nullptr; record = record->next) {
            // Sequentially consistent, like the entry: either this sees the thread inside, or
            // the thread, entering later, sees the queue gone.
            const std::uint64_t sequence = record->sequence.load(std::memory_order_seq_cst);
            if (record != own && sequence % 2 == 1) {
                inside.emplace_back(record, sequence);
            }
        }
    }
    for (const auto& [record, sequence] : inside) {
        while (record->sequence.load(std::memory_order_acquire) == sequence) {
            std::this_thread::yield();
        }
    }
}

}  // namespace

SubmitSection::SubmitSection()
{
    ThreadSections& sections = threadSections();
    if (sections.depth++ == 0) {
        std::atomic<std::uint64_t>& sequence = sections.record->sequence;
        sequence.store(sequence.load(std::memory_order_relaxed) + 1, std::memory_order_seq_cst);
    }
}

SubmitSection::~SubmitSection()
{
    ThreadSections& sections = threadSections();
    if (--sections.depth == 0) {
        std::atomic<std::uint64_t>& sequence = sections.record->sequence;
        sequence.store(sequence.load(std::memory_order_relaxed) + 1, std::memory_order_release);
        if (!sections.retired.empty()) {
            // Moved out first: releasing one may retire another.
            const auto retired = std::move(sections.retired);
        }
    }
}

void SubmitSection::retire(boost::shared_ptr<const void> object)
{
    ThreadSections& sections = threadSections();
    awaitOtherSections(sections.record);
    if (sections.depth != 0) {
        sections.retired.push_back(std::move(object));
    }
}

}  // namespace foundation::msg_svc::exchange
