// SPDX-License-Identifier: MIT
#include "collector/console/describeEvent.hpp"

#include "collector/console/consoleText.hpp"

#include "collector/readBoundedXml.hpp"
#include "collector/records/formatTimestamp.hpp"

#include <boost/property_tree/xml_parser.hpp>

#include <exception>
#include <sstream>

namespace krprax::collector {

// Prints an event as four heading lines followed by its payload, parsed and written out again with
// an indentation of four spaces. If the payload cannot be parsed or written, the reason and the
// payload text as received take its place, so the block still comes out.
std::string describeEvent(const ReceivedEvent& event)
{
    std::ostringstream block;
    block << "== event received " << formatTimestamp(event.request.receivedAt) << '\n'
          << "event key:   " << consoleText(event.eventKey, LineFeeds::Escape) << '\n'
          << "session key: " << consoleText(event.sessionKey, LineFeeds::Escape) << '\n'
          << "event date:  " << consoleText(event.eventDate, LineFeeds::Escape) << '\n';
    try {
        // Re-read without the sender's white space, so the writer's indentation alone shows.
        namespace xml = boost::property_tree::xml_parser;
        auto payload = readBoundedXml(event.eventData, xml::trim_whitespace);
        // Written to its own stream first, so a failure halfway leaves no partial document in the
        // block.
        std::ostringstream written;
        xml::write_xml(written, payload, xml::xml_writer_make_settings<std::string>(' ', 4));
        // Escaping comes after the writing, as the parser needs the payload unescaped; line feeds
        // stay because they carry the layout.
        block << consoleText(written.str(), LineFeeds::Keep);
    } catch (const std::exception& e) {
        block << "(payload not shown: " << consoleText(e.what(), LineFeeds::Escape) << ")\n"
              << consoleText(event.eventData, LineFeeds::Keep) << '\n';
    }
    return block.str();
}

}  // namespace krprax::collector
