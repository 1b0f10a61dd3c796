#pragma once

#include "collector/CollectorOptions.hpp"

#include <optional>
#include <string>

namespace krprax::collector::program {

struct ProgramOptions {
    CollectorOptions collector;
    std::string caOut, configFile, jsonlFile, readyFile;
};

// Reads the command line. Prints the usage and returns nothing for --help; throws
// std::invalid_argument (with the usage in its text) for a bad command line.
std::optional<ProgramOptions> parseProgramOptions(int argc, char** argv);

}  // namespace krprax::collector::program
