// SPDX-License-Identifier: MIT
#include "describePurge.hpp"

#include "collector/records/formatTimestamp.hpp"

namespace krprax::collector::program {

std::string describePurge(const CollectorStore::Counts& purged, std::chrono::system_clock::time_point before,
                          const std::string& database)
{
    auto counted = [](std::size_t count, const char* one, const char* many) {
        return std::to_string(count) + ' ' + (count == 1 ? one : many);
    };
    return "deleted " + counted(purged.events, "event", "events") + ", " +
           counted(purged.configRequests, "configuration request", "configuration requests") + " and " +
           counted(purged.refused, "refused request", "refused requests") + " received before " +
           formatTimestamp(before) + " from " + database + '\n';
}

}  // namespace krprax::collector::program
