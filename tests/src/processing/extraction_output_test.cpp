// The model's reply read and checked: the reply records, llm_validate_output's three
// failures and its field-shape check, the quoted excerpts, the schema, and the request's
// address and metadata.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "records/json_text.h"
#include "src/documents/documents_state.h"
#include "src/processing/completion_reply.h"
#include "src/processing/extraction_output.h"
#include "src/processing/model_request.h"
#include "tests/support/file_text.h"

namespace zorvane::processing {
namespace {

const std::filesystem::path golden_dir = ZORVANE_LAYOUT_GOLDEN_DIR;

// A reply whose first choice's content is `content`, with the extra keys a real proxy
// sends at every level.
std::string reply_with_content(const std::string& content) {
    // Nlohmann turns a braced list of key and value pairs into an object; the extra braces around
    // the choice make it a one-element array. dump() escapes the content, so broken JSON or line
    // breaks in it still give a valid outer reply. It also sorts the keys, so the text does not
    // follow the order written here.
    return nlohmann::json{
        {"id", "chatcmpl-1"},
        {"model", "sablewick"},
        {"usage", {{"total_tokens", 30}}},
        {"choices",
         {{{"index", 0},
           {"finish_reason", "stop"},
           {"message", {{"role", "assistant"}, {"refusal", nullptr}, {"content", content}}}}}}}
        .dump();
}

// Gives all five payload keys. The same text succeeds on its own and fails inside a code fence, so
// the fence alone makes the difference.
const std::string minimal_payload = R"({"docType":"invoice","fullText":"Total 100","pageCount":1,"confidence":0.9,"fields":{"totalAmount":100}})";

// A whole reply body and the message it must produce. A message ending in "column" is taken as a
// beginning; any other must match in full.
struct FailureCase {
    std::string name;
    std::string body;
    std::string message;
};

// Covers the stages in the order a body passes them: the outer reply, the first choice's content,
// the payload in that content, and last the kinds of the values under "fields". The wording at the
// start of a message tells which stage refused.
TEST(ExtractionOutput, RefusesEachFaultWithItsMessage) {
    const std::string ascii_200(200, 'x');
    // 199 letters and a three-byte sign: 200 characters in 202 bytes. Adding one letter forces the
    // cut, which must fall after the whole sign.
    const std::string multibyte_200 = std::string(199, 'x') + "\u20ac";
    // Columns count from 1 and point to the end of the offending value: in {"choices":null} the
    // null fills columns 12 to 15, so 15 is reported. "not json" fails at column 2 because n could
    // begin null, while x can begin no value and fails at column 1. All choices are checked for
    // shape, so a bad second one spoils the reply, yet content is taken from the first alone.
    // Errors under "fields" give a path with indexes from 0 in place of a column.
    const std::vector<FailureCase> cases = {
        {"plain words", "not json at all",
         "Invalid model response JSON: expected ident at line 1 column 2 (not json at all)"},
        {"200 characters quoted whole", ascii_200,
         "Invalid model response JSON: expected value at line 1 column 1 (" + ascii_200 + ")"},
        {"201 characters cut with an ellipsis", ascii_200 + "y",
         "Invalid model response JSON: expected value at line 1 column 1 (" + ascii_200 + "\u2026)"},
        {"a multi-byte 200th character kept whole", multibyte_200 + "z",
         "Invalid model response JSON: expected value at line 1 column 1 (" + multibyte_200 +
             "\u2026)"},
        {"no choices key", "{}", "Invalid model response JSON: missing field `choices` at line 1 column 2 ({})"},
        {"choices null", R"({"choices":null})",
         "Invalid model response JSON: invalid type: null, expected a sequence at line 1 column 15 ({\"choices\":null})"},
        {"a choice's message null", R"({"choices":[{"message":null}]})",
         "Invalid model response JSON: invalid type: null, expected struct Message at line 1 column 27 "
         "({\"choices\":[{\"message\":null}]})"},
        {"a second choice's message null", R"({"choices":[{"message":{"content":"{}"}},{"message":null}]})",
         "Invalid model response JSON: invalid type: null, expected struct Message at line 1 column 56 "
         "({\"choices\":[{\"message\":{\"content\":\"{}\"}},{\"message\":null}]})"},
        {"a text where a choice belongs", R"({"choices":["x"]})",
         "Invalid model response JSON: invalid type: string \"x\", expected struct Choice at line 1 column 15 "
         "({\"choices\":[\"x\"]})"},
        {"content as an array of parts", R"({"choices":[{"message":{"content":[{"type":"text"}]}}]})",
         "Invalid model response JSON: invalid type: sequence, expected a string at line 1 column 51 "
         "({\"choices\":[{\"message\":{\"content\":[{\"type\":\"text\"}]}}]})"},
        {"content given twice", R"({"choices":[{"message":{"content":null,"content":"{}"}}]})",
         "Invalid model response JSON: duplicate field `content` at line 1 column 48 "
         "({\"choices\":[{\"message\":{\"content\":null,\"content\":\"{}\"}}]})"},
        {"a choice as a two-element array", R"({"choices":[[{},{}]]})",
         "Invalid model response JSON: invalid length 2, expected fewer elements in array at line 1 column 19 "
         "({\"choices\":[[{},{}]]})"},
        {"text after the reply", reply_with_content("{}") + " x",
         "Invalid model response JSON: trailing characters at line 1 column"},
        {"empty choices", R"({"choices":[]})", "Model returned empty content"},
        {"an empty message", R"({"choices":[{"message":{}}]})", "Model returned empty content"},
        {"null content", R"({"choices":[{"message":{"content":null}}]})", "Model returned empty content"},
        {"only the second choice has content",
         R"({"choices":[{"message":{}},{"message":{"content":"{\"fields\":{}}"}}]})",
         "Model returned empty content"},
        {"an empty content", reply_with_content(""),
         "Model output failed schema validation: EOF while parsing a value at line 1 column 0 ()"},
        {"a fenced content", reply_with_content("```json\n" + minimal_payload + "\n```"),
         "Model output failed schema validation: expected value at line 1 column 1 (```json\n" +
             minimal_payload + "\n```)"},
        {"words before the JSON", reply_with_content("Here it is: {}"),
         "Model output failed schema validation: expected value at line 1 column 1 (Here it is: {})"},
        {"no fields", reply_with_content(R"({"docType":"invoice"})"),
         "Model output failed schema validation: missing field `fields` at line 1 column 21 "
         "({\"docType\":\"invoice\"})"},
        {"pageCount 3.0", reply_with_content(R"({"pageCount":3.0,"fields":{}})"),
         "Model output failed schema validation: invalid type: floating point `3.0`, expected u32 at line 1 "
         "column 16 ({\"pageCount\":3.0,\"fields\":{}})"},
        {"pageCount -1", reply_with_content(R"({"pageCount":-1,"fields":{}})"),
         "Model output failed schema validation: invalid value: integer `-1`, expected u32 at line 1 column 15 "
         "({\"pageCount\":-1,\"fields\":{}})"},
        {"pageCount 2.5", reply_with_content(R"({"pageCount":2.5,"fields":{}})"),
         "Model output failed schema validation: invalid type: floating point `2.5`, expected u32 at line 1 "
         "column 16 ({\"pageCount\":2.5,\"fields\":{}})"},
        {"pageCount one past 32 bits", reply_with_content(R"({"pageCount":4294967296,"fields":{}})"),
         "Model output failed schema validation: invalid value: integer `4294967296`, expected u32 at line 1 "
         "column 23 ({\"pageCount\":4294967296,\"fields\":{}})"},
        {"a number for docType", reply_with_content(R"({"docType":7,"fields":{}})"),
         "Model output failed schema validation: invalid type: integer `7`, expected a string at line 1 "
         "column 12 ({\"docType\":7,\"fields\":{}})"},
        {"docType twice", reply_with_content(R"({"docType":"invoice","docType":"receipt","fields":{}})"),
         "Model output failed schema validation: duplicate field `docType` at line 1 column 30 "
         "({\"docType\":\"invoice\",\"docType\":\"receipt\",\"fields\":{}})"},
        {"a four-element array", reply_with_content(R"(["invoice",null,2,0.9])"),
         "Model output failed schema validation: invalid length 4, expected struct ExtractionPayload with 5 "
         "elements at line 1 column 22 ([\"invoice\",null,2,0.9])"},
        {"a text for a whole payload", reply_with_content(R"("invoice")"),
         "Model output failed schema validation: invalid type: string \"invoice\", expected struct "
         "ExtractionPayload at line 1 column 9 (\"invoice\")"},
        // What later code reads from "fields" must have the kind it reads.
        {"an amount as text", reply_with_content(R"({"fields":{"totalAmount":"1,180.00"}})"),
         "Model output failed schema validation: fields.totalAmount: invalid type: string \"1,180.00\", "
         "expected a number or null ({\"fields\":{\"totalAmount\":\"1,180.00\"}})"},
        {"a number as the vendor", reply_with_content(R"({"fields":{"vendorName":42}})"),
         "Model output failed schema validation: fields.vendorName: invalid type: integer `42`, expected a "
         "string or null ({\"fields\":{\"vendorName\":42}})"},
        {"fields as a list", reply_with_content(R"({"fields":[1,2]})"),
         "Model output failed schema validation: fields: invalid type: sequence, expected an object or null "
         "({\"fields\":[1,2]})"},
        {"a tax line as text", reply_with_content(R"({"fields":{"taxBreakup":["IGST 18%"]}})"),
         "Model output failed schema validation: fields.taxBreakup[0]: invalid type: string \"IGST 18%\", "
         "expected an object ({\"fields\":{\"taxBreakup\":[\"IGST 18%\"]}})"},
        {"a tax rate as text", reply_with_content(R"({"fields":{"taxBreakup":[{"rate":18},{"rate":"18%"}]}})"),
         "Model output failed schema validation: fields.taxBreakup[1].rate: invalid type: string \"18%\", "
         "expected a number or null ({\"fields\":{\"taxBreakup\":[{\"rate\":18},{\"rate\":\"18%\"}]}})"},
        {"tax lines as an object", reply_with_content(R"({"fields":{"taxBreakup":{}}})"),
         "Model output failed schema validation: fields.taxBreakup: invalid type: map, expected an array or "
         "null ({\"fields\":{\"taxBreakup\":{}}})"},
        {"codes as one text", reply_with_content(R"({"fields":{"hsnOrSac":"9983"}})"),
         "Model output failed schema validation: fields.hsnOrSac: invalid type: string \"9983\", expected an "
         "array or null ({\"fields\":{\"hsnOrSac\":\"9983\"}})"},
        {"a code as a number", reply_with_content(R"({"fields":{"hsnOrSac":["9983",9984]}})"),
         "Model output failed schema validation: fields.hsnOrSac[1]: invalid type: integer `9984`, expected "
         "a string ({\"fields\":{\"hsnOrSac\":[\"9983\",9984]}})"},
    };
    // The function takes the body as text, so these rows need no server. The client tests repeat a
    // few of them over HTTP to show that the messages arrive unchanged.
    for (const auto& row : cases) {
        const auto result = llm_validate_output(row.body);
        // Leaves the test at the first row that is accepted, since there is no error to read then.
        ASSERT_FALSE(result.has_value()) << row.name;
        // Each fault in this table is in a body that was received whole, and each is marked
        // permanent.
        EXPECT_TRUE(result.error().permanent) << row.name;
        EXPECT_TRUE(result.error().message.starts_with(row.message))
            << row.name << "\n  got: " << result.error().message << "\n want: " << row.message;
        // Applies to one row, text after the reply: its column depends on the length of the
        // wrapper that reply_with_content builds, so the number is left open. For the other rows
        // the full comparison also catches a wrong excerpt or a missing ellipsis.
        if (!row.message.ends_with("column")) {
            EXPECT_EQ(result.error().message, row.message) << row.name;
        }
    }
}

// What a content must be read as. The optional members keep "not given" apart from a real value
// such as 0; the text has no such state and is empty when the model gave none.
struct SuccessCase {
    std::string name;
    std::string content;
    std::optional<std::string> doc_type;
    std::string full_text;
    std::optional<std::uint32_t> page_count;
    std::optional<double> confidence;
    // Compared as text, so key order, spacing and the way numbers are written all count.
    std::string fields_json;
};

// The accepting side of the same function, showing how far a payload may differ from the plain
// form and still be read.
TEST(ExtractionOutput, ReadsWhatTheModelGave) {
    // Two rules differ by level. An unknown key beside "fields" is dropped, but one inside it is
    // kept; a repeated key is an error at the top, but inside "fields" the last one wins. The
    // array form is read by position: docType, fullText, pageCount, confidence, fields, so
    // ["invoice", null, 2, 0.9, {}] has two pages and an empty text. Key names are case-sensitive,
    // which is why DocType leaves the type unset.
    const std::vector<SuccessCase> cases = {
        {"a whole payload", minimal_payload, "invoice", "Total 100", 1u, 0.9, R"({"totalAmount":100})"},
        {"fields keys in byte order, 100.50 as 100.5",
         R"({"fields":{"b":1,"a":{"d":100.50,"c":[true,null]}}})", std::nullopt, "", std::nullopt,
         std::nullopt, R"({"a":{"c":[true,null],"d":100.5},"b":1})"},
        {"null fields", R"({"fields":null})", std::nullopt, "", std::nullopt, std::nullopt, "null"},
        {"an unknown docType, extra keys at both levels",
         R"({"docType":"passport","extra":[{"x":1}],"fields":{"vendorName":null,"mine":"kept"}})",
         "passport", "", std::nullopt, std::nullopt, R"({"mine":"kept","vendorName":null})"},
        {"the largest page count, confidence 1 as 1.0",
         R"({"pageCount":4294967295,"confidence":1,"fields":{}})", std::nullopt, "", 4294967295u, 1.0, "{}"},
        {"the array form", R"(["invoice", null, 2, 0.9, {}])", "invoice", "", 2u, 0.9, "{}"},
        {"DocType is another key", R"({"DocType":"invoice","fields":{}})", std::nullopt, "", std::nullopt,
         std::nullopt, "{}"},
        {"white space around the value", " \n\t{\"fields\":{}}\r\n ", std::nullopt, "", std::nullopt,
         std::nullopt, "{}"},
        {"a repeated key inside fields keeps the last", R"({"fields":{"a":1,"a":2}})", std::nullopt, "",
         std::nullopt, std::nullopt, R"({"a":2})"},
        {"a full set of fields of the right kinds",
         R"({"fields":{"vendorName":"A","subtotal":1.5,"taxBreakup":[{"head":"CGST","rate":9,"amount":0.5},{}],"hsnOrSac":[],"periodFrom":null}})",
         std::nullopt, "", std::nullopt, std::nullopt,
         R"({"hsnOrSac":[],"periodFrom":null,"subtotal":1.5,"taxBreakup":[{"amount":0.5,"head":"CGST","rate":9},{}],"vendorName":"A"})"},
    };
    for (const auto& row : cases) {
        // The content travels as a JSON string inside the reply, so tabs and line breaks in a row
        // are escaped on the way in and restored before the payload is parsed.
        const auto result = llm_validate_output(reply_with_content(row.content));
        ASSERT_TRUE(result.has_value()) << row.name << ": " << result.error().message;
        EXPECT_EQ(result->doc_type, row.doc_type) << row.name;
        EXPECT_EQ(result->full_text, row.full_text) << row.name;
        // An empty optional equals just another empty one, so a missing count that was read as 0
        // would fail here.
        EXPECT_EQ(result->page_count, row.page_count) << row.name;
        // Exact comparison works because 0.9 in the reply and 0.9 in the table round to the same
        // double; nothing is calculated in between.
        EXPECT_EQ(result->confidence, row.confidence) << row.name;
        EXPECT_EQ(result->fields_json, row.fields_json) << row.name;
    }
}

// Calls the outer reader directly, below llm_validate_output, and compares a bare reply with one
// carrying the additional keys.
TEST(ExtractionOutput, ExtraKeysAtEveryLevelReadAsWithout) {
    const auto bare = read_chat_completion(R"({"choices":[{"message":{"content":"x"}}]})");
    const auto dressed = read_chat_completion(reply_with_content("x"));
    ASSERT_TRUE(bare.has_value());
    ASSERT_TRUE(dressed.has_value());
    // Must hold before the element is indexed below.
    ASSERT_EQ(dressed->choices.size(), 1u);
    EXPECT_EQ(dressed->choices[0].message.content, bare->choices[0].message.content);
    // Each record may also be written as an array of its members. From the outside in, the four
    // brackets are the reply, its list of choices, one choice and its message, and "x" is the
    // content.
    const auto array_form = read_chat_completion(R"([[[["x"]]]])");
    ASSERT_TRUE(array_form.has_value());
    EXPECT_EQ(array_form->choices[0].message.content, "x");
    // An array with too few elements is an error, not a record with defaults. The inner brackets
    // stand at columns 13 and 14, and the closing one is reported. This reader gives the bare
    // text; the words "Invalid model response JSON" are added by llm_validate_output.
    EXPECT_EQ(read_chat_completion(R"({"choices":[[]]})").error(),
              "invalid length 0, expected struct Choice with 1 element at line 1 column 14");
}

// A parser that called itself once for each level could exhaust the stack on such input and end
// the process, so the depth has to be limited while parsing.
TEST(ExtractionOutput, NestingPastTheCapIsRefusedNotRecursedInto) {
    // 100000 arrays inside one another, properly closed, so the depth is the one thing wrong with
    // the text.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // Here the nesting sits inside the content string. The outer reply is shallow and parses, so
    // the payload parser has to stop it.
    const auto result = llm_validate_output(reply_with_content("{\"fields\":" + deep + "}"));
    ASSERT_FALSE(result.has_value());
    // Searched for instead of compared, because the message also holds a position and an excerpt
    // of the input.
    EXPECT_NE(result.error().message.find("recursion limit exceeded"), std::string::npos);
    // Now the nesting is in the outer reply, under a key the reader does not use. Skipping an
    // unknown value must respect the limit as well.
    const auto body = read_chat_completion("{\"x\":" + deep + "}");
    ASSERT_FALSE(body.has_value());
    EXPECT_NE(body.error().find("recursion limit exceeded"), std::string::npos);
}

// The limit covers the kept characters and not the ellipsis, so a cut text is one character longer
// than the limit.
TEST(ExtractionOutput, TruncateCountsCharacters) {
    // Nothing was cut from an empty text, so no ellipsis appears even at limit 0; the non-empty
    // text two lines down becomes the ellipsis alone.
    EXPECT_EQ(truncate_with_ellipsis("", 0), "");
    EXPECT_EQ(truncate_with_ellipsis("", 5), "");
    EXPECT_EQ(truncate_with_ellipsis("abc", 0), "\u2026");
    // A text exactly as long as the limit is returned whole; the cut starts at one character more.
    EXPECT_EQ(truncate_with_ellipsis("abc", 3), "abc");
    EXPECT_EQ(truncate_with_ellipsis("abcd", 3), "abc\u2026");
    // The kept characters take 2, 3 and 4 bytes, 9 bytes in all for a limit of 3. Counting bytes
    // would stop inside the second one.
    EXPECT_EQ(truncate_with_ellipsis("\u00e9\u20ac\U0001F600x", 3), "\u00e9\u20ac\U0001F600\u2026");
}

TEST(ExtractionOutput, SchemaMatchesItsGoldenText) {
    // Turned into text first, so the comparison covers key order and layout and not just equal
    // content.
    const std::string text = records::json_text(llm_output_schema());
    const auto path = golden_dir / "extraction_schema.json";
    // Works like the request goldens: when the variable is set, to whatever value, the file is
    // replaced before it is read, and the comparison below then passes.
    if (std::getenv("ZORVANE_UPDATE_GOLDEN") != nullptr) {
        testing::write_file(path, text);
    }
    EXPECT_EQ(text, testing::read_file(path));
}

// Pins how the base address and the kind are joined into a URL. The function only builds text: an
// empty base is accepted and gives a bare path.
TEST(ModelRequest, CompletionsAddressByKind) {
    struct Case {
        std::string base;
        std::string kind;
        std::string url;
    };
    // All slashes at the end of the base are removed, so three of them do not lead to an empty
    // path segment, while a path such as /a stays. Only the exact word "image" selects the image
    // address; "Image" and "image " both get the text address without an error.
    const std::vector<Case> cases = {
        {"https://p.example", "text", "https://p.example/api/sablewick/chat/completions"},
        {"https://p.example///", "image", "https://p.example/api/sablewick/image/chat/completions"},
        {"///", "text", "/api/sablewick/chat/completions"},
        {"", "image", "/api/sablewick/image/chat/completions"},
        {"https://p.example/a/", "Image", "https://p.example/a/api/sablewick/chat/completions"},
        {"https://p.example", "image ", "https://p.example/api/sablewick/chat/completions"},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(llm_completions_url(row.base, row.kind), row.url) << row.base << " " << row.kind;
    }
}

// Covers the two steps that lead to a request's metadata: finding the organization by company
// name, then building the object from the ids.
TEST(ModelRequest, OrganizationOfACompanyAndTheMetadata) {
    documents::DocumentsState state;
    state.company_organizations.set("ACME Traders", "org-1");
    // Spaces, tabs and line breaks around the name are removed before the lookup; the space inside
    // it stays and must match.
    EXPECT_EQ(organization_for_company(state, " \nACME Traders\t"), "org-1");
    // The lookup is case-sensitive. An unknown name gives no organization rather than an error.
    EXPECT_EQ(organization_for_company(state, "acme traders"), std::nullopt);
    EXPECT_EQ(organization_for_company(state, ""), std::nullopt);

    // With no id there is no object at all, which fits the client test in which the request has no
    // metadata key.
    EXPECT_EQ(build_llm_metadata(std::nullopt, std::nullopt), std::nullopt);
    // An empty id counts as missing, so it is not sent as an empty string.
    EXPECT_EQ(build_llm_metadata(std::string(), std::string()), std::nullopt);
    // One id is enough; the key of the missing one is left out and not set to null.
    EXPECT_EQ(build_llm_metadata(std::nullopt, std::string("doc-1"))->dump(), R"({"documentId":"doc-1"})");
    // Ids are not trimmed, unlike the company name above: a single space is not empty and is
    // passed on as it is. The keys come out sorted, so documentId stands first although the
    // organization is the first argument.
    EXPECT_EQ(build_llm_metadata(std::string(" "), std::string("doc-1"))->dump(),
              R"({"documentId":"doc-1","organizationId":" "})");
}

}  // namespace
}  // namespace zorvane::processing
