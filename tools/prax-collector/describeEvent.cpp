#include "describeEvent.hpp"

#include "collector/formatTimestamp.hpp"

#include "collector/readBoundedXml.hpp"

#include <boost/property_tree/xml_parser.hpp>

#include <exception>
#include <sstream>

namespace krprax::collector::program {

std::string describeEvent(const ReceivedEvent& event) {
    std::ostringstream block;
    block << "== event received " << formatTimestamp(event.request.receivedAt) << '\n'
          << "event key:   " << event.eventKey << '\n'
          << "session key: " << event.sessionKey << '\n'
          << "event date:  " << event.eventDate << '\n';
    try {
        // Re-read without the sender's white space, so the writer's indentation alone shows.
        namespace xml = boost::property_tree::xml_parser;
        auto payload = readBoundedXml(event.eventData, xml::trim_whitespace);
        xml::write_xml(block, payload, xml::xml_writer_make_settings<std::string>(' ', 4));
    } catch (const std::exception& e) {
        block << "(payload not shown: " << e.what() << ")\n" << event.eventData << '\n';
    }
    return block.str();
}

}  // namespace krprax::collector::program
