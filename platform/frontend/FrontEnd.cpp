// SPDX-License-Identifier: MIT
// The prax:: front-end functions, answering from what the host set.
#include <krprax/host/frontend.hpp>

#include "platform/frontend/FrontEndAnswersStore.hpp"
#include "platform/frontend/MachineFacts.hpp"
#include "platform/frontend/stableString.hpp"

#include <cstdint>
#include <stdexcept>

namespace prax {

using krprax::platform::currentFrontEndAnswers;
using krprax::platform::stableString;

// Asked for every event and notice the worker handles: a thread remembers the stable text
// until the host sets new answers, instead of taking two locks and searching each time.
const std::string& getSessionKey()
{
    struct Remembered {
        std::uint64_t generation;
        const std::string* sessionKey;
    };
    thread_local Remembered remembered{0, nullptr};
    const std::uint64_t generation = krprax::platform::frontEndAnswersGeneration();
    if (remembered.sessionKey == nullptr || remembered.generation != generation) {
        remembered.sessionKey = &stableString(currentFrontEndAnswers()->sessionKey);
        remembered.generation = generation;
    }
    return *remembered.sessionKey;
}

bool isOptInChosen()
{
    const auto answers = currentFrontEndAnswers();
    if (answers->duringOptInQuery) {
        answers->duringOptInQuery();
    }
    return answers->optInChosen;
}

const std::string& getApplicationName()
{
    return stableString(currentFrontEndAnswers()->applicationName);
}

const std::string& getApplicationKey()
{
    return stableString(currentFrontEndAnswers()->applicationKey);
}

const std::string& getMachineHash()
{
    const auto answers = currentFrontEndAnswers();
    return stableString(answers->machineHash.empty() ? krprax::platform::machineFacts().machineHash
                                                     : answers->machineHash);
}

const std::string& getSettingsGroup()
{
    return stableString(currentFrontEndAnswers()->settingsGroup);
}

bool areDataStreamsEnabled()
{
    return currentFrontEndAnswers()->dataStreamsEnabled;
}

namespace {
std::size_t streamIndex(DataStream stream)
{
    if (stream < FirstDataStream || stream > LastDataStream) {
        throw std::out_of_range("no data stream " + std::to_string(static_cast<int>(stream)));
    }
    return static_cast<std::size_t>(stream);
}
}  // namespace

bool isDataStreamEnabled(DataStream stream)
{
    return currentFrontEndAnswers()->dataStreamEnabled[streamIndex(stream)];
}

std::string getDataStreamName(DataStream stream)
{
    return currentFrontEndAnswers()->dataStreamNames[streamIndex(stream)];
}

}  // namespace prax
