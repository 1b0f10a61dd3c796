// SPDX-License-Identifier: MIT
#include "config/processResponse.hpp"

#include "config/applyConfiguration.hpp"
#include "config/checkedUtf8Document.hpp"
#include "config/configLogger.hpp"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <istream>
#include <sstream>
#include <string>

namespace prax::detail {
namespace {

using foundation::core::log::traceLevel;

// At most limit + 1 bytes of the body, so that a longer one shows without being kept whole.
std::string readAtMost(std::istream& body, std::size_t limit)
{
    std::string text;
    char chunk[16 * 1024];
    // The last, short read fails the stream but still reports its bytes through gcount, so they
    // are kept; the next read reports 0 and ends the loop.
    while (text.size() <= limit && body.read(chunk, sizeof chunk).gcount() > 0) {
        text.append(chunk, static_cast<std::size_t>(body.gcount()));
    }
    // The last chunk may overshoot the limit by up to 16 KiB. One byte over is enough for
    // checkedUtf8Document to refuse the text as too large.
    if (text.size() > limit) {
        text.resize(limit + 1);
    }
    return text;
}

}  // namespace

void processResponse(int status, std::istream& body)
{
    configLogger.log(traceLevel, "Processing response, status = ", status);
    if (status != 200) {
        return;
    }
    const std::string text = readAtMost(body, maxConfigurationBytes);
    std::istringstream document(checkedUtf8Document(text, {maxConfigurationBytes, maxConfigurationDepth}));
    boost::property_tree::ptree tree;
    boost::property_tree::read_xml(document, tree);
    // The whole document has been checked and parsed by now, so a malformed one throws before any
    // key is written.
    applyConfiguration(tree, "");
}

}  // namespace prax::detail
