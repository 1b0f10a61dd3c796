// SPDX-License-Identifier: MIT
#include "runPurge.hpp"

#include "describePurge.hpp"
#include "requireDatabase.hpp"

#include "collector/store/CollectorStore.hpp"

#include <iostream>

namespace krprax::collector::program {

int runPurge(const ProgramOptions& options)
{
    const std::string& path = options.collector.database;
    requireDatabase(path);
    CollectorStore store(path, options.collector.storeLockWait);
    auto before = std::chrono::system_clock::now() - *options.olderThan;
    std::cout << "prax-collector: " << describePurge(store.purge(before), before, store.name()) << std::flush;
    return exitOk;
}

}  // namespace krprax::collector::program
