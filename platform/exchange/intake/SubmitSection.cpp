// SPDX-License-Identifier: MIT
#include "platform/exchange/intake/SubmitSection.hpp"
#include "platform/exchange/intake/ThreadRecords.hpp"
#include "shared/threadExit/ThreadExitSafe.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace foundation::msg_svc::exchange {

namespace {

// Odd while the thread is inside a section.
struct SectionRecord {
    alignas(64) std::atomic<std::uint64_t> sequence{0};
    std::atomic<bool> inUse{true};
    SectionRecord* nextRecord = nullptr;
};

using SectionRecords = ThreadRecords<SectionRecord>;

using Retired = std::vector<boost::shared_ptr<const void>>;

struct ThreadSections {
    unsigned depth;
    // Retired by this thread from inside its own section; made when first needed.
    Retired* retired;
};

// Nothing to do at exit: a thread outside its sections holds nothing retired.
ThreadSections& threadSections()
{
    return prax::util::ThreadExitSafe<ThreadSections>::state();
}

void awaitOtherSections()
{
    const SectionRecord* const own = SectionRecords::mineIfAny();
    std::vector<std::pair<const SectionRecord*, std::uint64_t>> inside;
    SectionRecords::forEach([&](const SectionRecord& record) {
        // Sequentially consistent, like the entry: either this sees the thread inside, or
        // the thread, entering later, sees the queue gone.
        const std::uint64_t sequence = record.sequence.load(std::memory_order_seq_cst);
        if (&record != own && sequence % 2 == 1) {
            inside.emplace_back(&record, sequence);
        }
    });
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
        std::atomic<std::uint64_t>& sequence = SectionRecords::mine().sequence;
        sequence.store(sequence.load(std::memory_order_relaxed) + 1, std::memory_order_seq_cst);
    }
}

SubmitSection::~SubmitSection()
{
    ThreadSections& sections = threadSections();
    if (--sections.depth == 0) {
        std::atomic<std::uint64_t>& sequence = SectionRecords::mine().sequence;
        sequence.store(sequence.load(std::memory_order_relaxed) + 1, std::memory_order_release);
        if (sections.retired != nullptr) {
            // Taken out first: releasing one may retire another.
            const std::unique_ptr<Retired> retired(std::exchange(sections.retired, nullptr));
        }
    }
}

void SubmitSection::retire(boost::shared_ptr<const void> object)
{
    awaitOtherSections();
    ThreadSections& sections = threadSections();
    if (sections.depth != 0) {
        if (sections.retired == nullptr) {
            sections.retired = new Retired();
        }
        sections.retired->push_back(std::move(object));
    }
}

}  // namespace foundation::msg_svc::exchange
