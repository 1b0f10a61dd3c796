// SPDX-License-Identifier: MIT
#include "platform/frontend/FrontEndAnswersStore.hpp"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <atomic>
#include <mutex>

namespace krprax::platform {
namespace {

// Keeps the front-end answers as an immutable snapshot behind a shared pointer. The first read and
// each setFrontEnd pass the answers through completed, so readers do not meet an empty session key
// or stream name. A writer swaps the pointer under the mutex and then raises the generation, which
// readers can check without the lock.
struct Store {
    std::mutex mutex;
    std::shared_ptr<const FrontEndAnswers> answers;
    // Kept apart from the answers so that it outlives a key the host sets: an empty key, then "A",
    // then an empty key again gives the same generated key both times.
    std::string generatedSessionKey;
    // Raised by setFrontEnd only; filling in the defaults on a first read leaves it at 0.
    std::atomic<std::uint64_t> generation{0};
};

Store& store()
{
    // Never destroyed: a worker that stop let go may still ask while the process exits.
    static Store* const instance = new Store();
    return *instance;
}

// Empty entries take the built-in values; the generated session key is made once per process.
std::shared_ptr<const FrontEndAnswers> completed(FrontEndAnswers answers, std::string& generatedSessionKey)
{
    if (answers.sessionKey.empty()) {
        if (generatedSessionKey.empty()) {
            generatedSessionKey = boost::uuids::to_string(boost::uuids::random_generator()());
        }
        answers.sessionKey = generatedSessionKey;
    }
    for (std::size_t stream = 0; stream < answers.dataStreamNames.size(); ++stream) {
        if (answers.dataStreamNames[stream].empty()) {
            answers.dataStreamNames[stream] = defaultDataStreamName(stream);
        }
    }
    return std::make_shared<const FrontEndAnswers>(std::move(answers));
}

}  // namespace

const std::string& defaultDataStreamName(std::size_t stream)
{
    // Never destroyed: the worker names the data streams in every session start.
    static const auto* const names = new std::array<std::string, 11>{
        "KAVLOR_PRAX_STARTUP_DATA",     "KAVLOR_PRAX_SHUTDOWN_DATA",      "KAVLOR_PRAX_UNHANDLED_ERROR_DATA",
        "KAVLOR_PRAX_WARNING_DATA",     "KAVLOR_PRAX_FUNCTION_USAGE",     "KAVLOR_PRAX_STARTUP_TIMING",
        "KAVLOR_PRAX_PRODUCT_USAGE",    "KAVLOR_PRAX_CONFIGURATION_DATA", "KAVLOR_PRAX_UPDATE_DATA",
        "KAVLOR_PRAX_ENVIRONMENT_DATA", "KAVLOR_PRAX_SESSION_DATA"};
    // Checked access: an index of 11 or more throws std::out_of_range.
    return names->at(stream);
}

std::shared_ptr<const FrontEndAnswers> currentFrontEndAnswers()
{
    Store& answers = store();
    std::lock_guard<std::mutex> lock(answers.mutex);
    // Nothing set yet: the completed defaults are stored, so later readers share this snapshot.
    if (!answers.answers) {
        answers.answers = completed(FrontEndAnswers(), answers.generatedSessionKey);
    }
    return answers.answers;
}

void setFrontEnd(const FrontEndAnswers& newAnswers)
{
    Store& answers = store();
    std::lock_guard<std::mutex> lock(answers.mutex);
    answers.answers = completed(newAnswers, answers.generatedSessionKey);
    // A reader that sees the new number also finds the new answers, or later ones. Were it raised
    // before the lock was taken, a reader could keep old answers under the new number.
    answers.generation.fetch_add(1, std::memory_order_release);
}

std::uint64_t frontEndAnswersGeneration() noexcept
{
    return store().generation.load(std::memory_order_acquire);
}

FrontEndAnswers frontEnd()
{
    return *currentFrontEndAnswers();
}

}  // namespace krprax::platform
