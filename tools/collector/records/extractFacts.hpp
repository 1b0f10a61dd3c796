// SPDX-License-Identifier: MIT
#pragma once

#include "collector/records/PayloadFacts.hpp"

#include <boost/property_tree/ptree_fwd.hpp>

namespace krprax::collector {

// Reads the facts from a decoded payload by its document element. A timing whose numbers
// do not read as numbers is left out; nothing here throws on what a sender wrote.
PayloadFacts extractFacts(const boost::property_tree::ptree& payload);

}  // namespace krprax::collector
