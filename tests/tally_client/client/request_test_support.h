// Test helpers for request texts: what a writer produced, the fixed text around an Import Data
// element, and a parse with an independent XML parser, so a test sees that an envelope is one
// line of well-formed XML and can read its values back.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "tally_client/client/request_writer.h"

namespace zorvane::testing {

// The text `write` puts into a fresh request writer.
inline std::string written(const std::function<void(tally_client::RequestWriter&)>& write) {
    tally_client::RequestWriter writer;
    write(writer);
    auto text = tally_client::finish_xml_string(std::move(writer));
    EXPECT_TRUE(text.has_value());
    return text.value_or("<finish failed>");
}

// Everything of an Import Data request up to its one element ("All Masters" or "Vouchers").
inline std::string import_envelope_head(std::string_view report_name) {
    return "<ENVELOPE><HEADER><TALLYREQUEST>Import Data</TALLYREQUEST></HEADER><BODY><IMPORTDATA>"
           "<REQUESTDESC><REPORTNAME>" +
           std::string(report_name) +
           "</REPORTNAME></REQUESTDESC><REQUESTDATA><TALLYMESSAGE xmlns:UDF=\"TallyUDF\">";
}

inline constexpr std::string_view kImportEnvelopeTail =
    "</TALLYMESSAGE></REQUESTDATA></IMPORTDATA></BODY></ENVELOPE>";

// Well-formed, no declaration, no line break, a single root element.
inline ::testing::AssertionResult parse_request(const std::string& text,
                                                pugi::xml_document& document) {
    if (text.find('\n') != std::string::npos || text.find('\r') != std::string::npos) {
        return ::testing::AssertionFailure() << "request has a line break: " << text;
    }
    if (text.starts_with("<?")) {
        return ::testing::AssertionFailure() << "request has a declaration: " << text;
    }
    const pugi::xml_parse_result result =
        document.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!result) {
        return ::testing::AssertionFailure()
               << result.description() << " at offset " << result.offset << " in " << text;
    }
    int roots = 0;
    for (const pugi::xml_node node : document.children()) {
        if (node.type() != pugi::node_element) {
            return ::testing::AssertionFailure()
                   << "request has a non-element node at top level: " << text;
        }
        ++roots;
    }
    if (roots != 1) {
        return ::testing::AssertionFailure()
               << "request has " << roots << " root elements: " << text;
    }
    return ::testing::AssertionSuccess();
}

// The request text of a builder that must succeed, checked to be well-formed XML.
inline std::string checked_request(
    const std::expected<std::string, tally_client::TallySdkError>& text) {
    if (!text) {
        ADD_FAILURE() << "builder refused: " << tally_client::describe_tally_error(text.error());
        return "<refused>";
    }
    pugi::xml_document document;
    EXPECT_TRUE(parse_request(*text, document));
    return *text;
}

// The text of the element at `path` ("ENVELOPE/HEADER/ID"), or "<missing>".
inline std::string text_at(const pugi::xml_document& document, const char* path) {
    const pugi::xml_node node = document.first_element_by_path(path);
    return node ? std::string(node.text().get()) : std::string("<missing>");
}

}  // namespace zorvane::testing
