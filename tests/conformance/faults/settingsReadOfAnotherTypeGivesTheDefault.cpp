// SPDX-License-Identifier: MIT
// Seeded fault: a store that hands back only text reads a value of another type as missing,
// so the typed read gives the empty default instead of the read error.
#include "realSymbol.hpp"

#include <krprax/host/settings.hpp>

boost::any settings::core::Settings::getAny(const std::string& key, const std::string& level) const
{
    static const auto real = krprax::conformance::faults::realSymbol<boost::any (*)(const Settings*, const std::string&,
                                                                                    const std::string&)>(
        "_ZNK8settings4core8Settings6getAnyERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES9_");
    boost::any value = real(this, key, level);
    if (!value.empty() && value.type() != typeid(std::u16string)) {
        return boost::any();
    }
    return value;
}
