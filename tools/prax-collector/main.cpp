#include "ProgramOptions.hpp"
#include "runCollector.hpp"

#include <exception>
#include <iostream>
#include <stdexcept>

int main(int argc, char** argv) {
    using namespace krprax::collector::program;
    try {
        auto options = parseProgramOptions(argc, argv);
        return options ? runCollector(*options) : 0;
    } catch (const std::invalid_argument& e) {
        std::cerr << "prax-collector: " << e.what() << '\n';
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "prax-collector: error: " << e.what() << '\n';
        return 1;
    }
}
