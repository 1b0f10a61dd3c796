// SPDX-License-Identifier: MIT
#include "udc/addTypedKey.hpp"
#include "udc/addTypedListKey.hpp"
#include "udc/writeXml.hpp"

#include <gtest/gtest.h>

namespace {

using boost::property_tree::ptree;
using prax::detail::addTypedKey;
using prax::detail::addTypedListKey;

// Builds keys with the two helpers under one parent and compares the written document as text: a
// repeated name adds another key and does not replace the earlier one, and the calls' order is the
// document's order.
TEST(TypedKeys, AppendSideBySideInTheOrderAdded)
{
    ptree document;
    auto& parent = document.add("dataStreams", "");
    addTypedKey(parent, "enabled", "bool", false);
    // The helper returns a reference to the key it has just added, so the attribute lands on the
    // second key, after name and type, and the first stays unmarked.
    addTypedKey(parent, "enabled", "bool", true).put("<xmlattr>.marked", "returned element");
    // An empty list still yields its key with isList="true", closed in itself.
    addTypedListKey(parent, "X.list", "string", {});
    // Repeated values are kept, in the order given.
    addTypedListKey(parent, "X.list", "string", {"a*", "a*", "b?.m"});
    EXPECT_EQ(prax::detail::writeXml(document), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                                "<dataStreams>\n"
                                                "    <key name=\"enabled\" type=\"bool\">\n"
                                                "        <value>false</value>\n"
                                                "    </key>\n"
                                                "    <key name=\"enabled\" type=\"bool\" marked=\"returned element\">\n"
                                                "        <value>true</value>\n"
                                                "    </key>\n"
                                                "    <key name=\"X.list\" type=\"string\" isList=\"true\"/>\n"
                                                "    <key name=\"X.list\" type=\"string\" isList=\"true\">\n"
                                                "        <value>a*</value>\n"
                                                "        <value>a*</value>\n"
                                                "        <value>b?.m</value>\n"
                                                "    </key>\n"
                                                "</dataStreams>\n");
}

}  // namespace
