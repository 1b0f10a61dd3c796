// SPDX-License-Identifier: MIT
// Seeded fault: asking for a node by a list of parts creates it, so "nothing is stored there"
// can never be told.
#include <krprax/host/settings.hpp>

boost::shared_ptr<settings::core::Settings>
settings::core::Settings::getNode(const std::vector<std::string>& parts) const
{
    std::string dotted;
    for (const std::string& part : parts) {
        dotted += (dotted.empty() ? "" : ".") + part;
    }
    return const_cast<Settings*>(this)->getNode(dotted);
}
