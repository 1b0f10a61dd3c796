// SPDX-License-Identifier: MIT
#pragma once

#include "collector/store/CollectorStore.hpp"

#include <chrono>
#include <string>

namespace krprax::collector::program {

// One line ("deleted ..."): what purging `database` of what was received before `before` deleted.
std::string describePurge(const CollectorStore::Counts& purged, std::chrono::system_clock::time_point before,
                          const std::string& database);

}  // namespace krprax::collector::program
