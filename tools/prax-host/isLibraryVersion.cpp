#include "prax-host/isLibraryVersion.hpp"

#include <regex>

namespace praxhost {

bool isLibraryVersion(const std::string& text)
{
    static const std::regex fourNumbers("[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+");
    return text.size() < 64 && std::regex_match(text, fourNumbers);
}

}  // namespace praxhost
