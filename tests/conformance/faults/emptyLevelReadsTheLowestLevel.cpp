// SPDX-License-Identifier: MIT
// Seeded fault: a read at the empty level answers the lowest level that holds a value, so an
// installer's value shadows the user's.
#include "realSymbol.hpp"

#include <krprax/host/settings.hpp>

boost::any settings::core::Settings::getAny(const std::string& key, const std::string& level) const
{
    using GetAny = boost::any (*)(const Settings*, const std::string&, const std::string&);
    static const auto real = krprax::conformance::faults::realSymbol<GetAny>(
        "_ZNK8settings4core8Settings6getAnyERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES9_");
    if (!level.empty()) {
        return real(this, key, level);
    }
    for (const char* lowestFirst : {"factory", "installation", "user", "session"}) {
        if (boost::any value = real(this, key, lowestFirst); !value.empty()) {
            return value;
        }
    }
    return {};
}
