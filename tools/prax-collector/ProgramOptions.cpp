#include "ProgramOptions.hpp"

#include <boost/program_options.hpp>

#include <iostream>
#include <sstream>
#include <stdexcept>

namespace krprax::collector::program {

std::optional<ProgramOptions> parseProgramOptions(int argc, char** argv) {
    namespace po = boost::program_options;
    ProgramOptions options;
    po::options_description described(
        "prax-collector: a local HTTPS collection and configuration service.\n"
        "Receives event envelopes (POST .../events), serves a configuration document\n"
        "(GET .../kavlor/prax) and prints what it received.\n\nOptions");
    described.add_options()
        ("help", "show this text")
        ("host", po::value(&options.collector.host)->default_value(options.collector.host), "address to listen on")
        ("port", po::value(&options.collector.port)->default_value(0), "port to listen on (0: any free port)")
        ("ca-out", po::value(&options.caOut), "write the CA certificate (PEM) a client must trust to FILE")
        ("cert", po::value(&options.collector.certFile), "server certificate PEM file (default: generated)")
        ("key", po::value(&options.collector.keyFile), "server key PEM file")
        ("ca", po::value(&options.collector.caFile), "CA certificate PEM file that signed --cert")
        ("config", po::value(&options.configFile), "serve this configuration document (status 200)")
        ("jsonl", po::value(&options.jsonlFile), "append each received event to FILE as one JSON line")
        ("ready-file", po::value(&options.readyFile), "write the base URL to FILE once listening");
    po::variables_map values;
    try {
        po::store(po::command_line_parser(argc, argv).options(described).run(), values);
        po::notify(values);
    } catch (const po::error& e) {
        std::ostringstream usage;
        usage << e.what() << "\n\n" << described;
        throw std::invalid_argument(usage.str());
    }
    if (values.count("help")) {
        std::cout << described << '\n';
        return std::nullopt;
    }
    return options;
}

}  // namespace krprax::collector::program
