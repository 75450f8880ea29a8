/*
 * Turns the helper's JSON text into a PdfHelperAnswer and joins that reading to the running of a
 * job. Small readers each check one member and return a reason when it does not fit; the readers
 * of whole results are built from them, and read_member applies one to each operation's object.
 * Three outcomes stay apart: an operation absent from the answer, an operation for which the
 * helper reported an error, and a malformed member, which refuses the whole answer. The job
 * functions call the before_job hook first, then run the process, then read its output.
 */
#include "src/processing/pdf_helper_answer.h"

#include <limits>

#include "records/arguments.h"
#include "src/processing/pdf_helper_protocol.h"

namespace zorvane::processing {
namespace {

using Json = nlohmann::json;

// A missing key and a value of another kind, null included, give the same reason. An empty text is
// accepted.
std::expected<std::string, std::string> text_member(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) {
        return std::unexpected(std::string("\"") + key + "\" is not a text");
    }
    return found->get<std::string>();
}

// The parser holds -1 as a signed number and 3.0 as a floating one, so both are refused here. The
// range is tested on 64 bits before the cast: 4294967296 would otherwise be narrowed to 0.
std::expected<std::uint32_t, std::string> page_number(const Json& value) {
    if (!value.is_number_unsigned() ||
        value.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
        return std::unexpected("a page number is not an unsigned 32-bit integer");
    }
    return static_cast<std::uint32_t>(value.get<std::uint64_t>());
}

// All or nothing: the first bad entry refuses the whole list. An empty list is valid, and the
// entries keep the order in which they were sent, neither sorted nor freed of duplicates.
std::expected<std::vector<std::uint32_t>, std::string> page_list(const Json& object,
                                                                const char* key) {
    const auto pages = object.find(key);
    if (pages == object.end() || !pages->is_array()) {
        return std::unexpected(std::string("\"") + key + "\" is not a list");
    }
    std::vector<std::uint32_t> numbers;
    for (const Json& page : *pages) {
        const auto number = page_number(page);
        if (!number) {
            return std::unexpected(number.error());
        }
        numbers.push_back(*number);
    }
    return numbers;
}

// Takes JSON true and false only; 0, 1 or "true" is refused rather than converted.
std::expected<bool, std::string> flag_member(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_boolean()) {
        return std::unexpected(std::string("\"") + key + "\" is not a boolean");
    }
    return found->get<bool>();
}

// Also called by read_conversion on its own object, because a conversion carries the detection's
// members beside its own. A member added here is therefore demanded of both operations.
std::expected<PdfDetection, std::string> read_detection(const Json& object) {
    PdfDetection detection;
    auto classification = text_member(object, "classification");
    if (!classification) {
        return std::unexpected(classification.error());
    }
    // An exact comparison, so callers meet no classification but these four.
    if (*classification != "text_based" && *classification != "scanned" &&
        *classification != "image_based" && *classification != "mixed") {
        return std::unexpected("unknown classification");
    }
    detection.classification = std::move(*classification);
    auto pages = page_list(object, "pagesNeedingOcr");
    if (!pages) {
        return std::unexpected(pages.error());
    }
    detection.pages_needing_ocr = std::move(*pages);
    // Looked up apart from the number check, so that a missing count gets a reason of its own;
    // page_number then judges its kind and range.
    const auto count = object.find("pageCount");
    if (count == object.end()) {
        return std::unexpected("\"pageCount\" is missing");
    }
    const auto page_count = page_number(*count);
    if (!page_count) {
        return std::unexpected(page_count.error());
    }
    detection.page_count = *page_count;
    return detection;
}

std::expected<PdfConversion, std::string> read_conversion(const Json& object) {
    PdfConversion conversion;
    auto detection = read_detection(object);
    if (!detection) {
        return std::unexpected(detection.error());
    }
    conversion.detection = std::move(*detection);
    auto tables = page_list(object, "pagesWithTables");
    auto columns = page_list(object, "pagesWithColumns");
    const auto complex = flag_member(object, "isComplex");
    const auto encoding = flag_member(object, "hasEncodingIssues");
    // The lists and the flags are different types, so each pair needs its own loop. Both loops
    // must come before the moves below: reading the value of an expected that holds an error is
    // undefined.
    for (const auto* failed : {&tables, &columns}) {
        if (!*failed) {
            return std::unexpected(failed->error());
        }
    }
    for (const auto* failed : {&complex, &encoding}) {
        if (!*failed) {
            return std::unexpected(failed->error());
        }
    }
    conversion.pages_with_tables = std::move(*tables);
    conversion.pages_with_columns = std::move(*columns);
    conversion.is_complex = *complex;
    conversion.has_encoding_issues = *encoding;
    // The key must be there even when there is no text. Null leaves conversion.markdown empty,
    // while "" becomes a present but empty text.
    const auto markdown = object.find("markdown");
    if (markdown == object.end() || !(markdown->is_null() || markdown->is_string())) {
        return std::unexpected("\"markdown\" is not a text or null");
    }
    if (markdown->is_string()) {
        conversion.markdown = markdown->get<std::string>();
    }
    return conversion;
}

// The list may be shorter than the count but not longer: a count of 5 with 3 sizes passes, a count
// of 1 with 2 sizes is refused.
std::expected<PdfPages, std::string> read_page_sizes(const Json& object) {
    const auto sizes = object.find("sizes");
    // The cap is tested before anything is reserved, so the length of the list sent cannot decide
    // how much memory is taken.
    if (sizes == object.end() || !sizes->is_array() ||
        sizes->size() > pdf_helper_protocol::most_page_sizes) {
        return std::unexpected(std::string("\"sizes\" is not a list of at most ") +
                               std::to_string(pdf_helper_protocol::most_page_sizes) + " sizes");
    }
    const auto count = object.find("count");
    // The kind is tested first, as the two comparisons after it read the value as an unsigned
    // integer.
    if (count == object.end() || !count->is_number_unsigned() ||
        count->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max() ||
        count->get<std::uint64_t>() < sizes->size()) {
        return std::unexpected(std::string("\"count\" is not the page count"));
    }
    PdfPages answer;
    answer.page_count = static_cast<std::uint32_t>(count->get<std::uint64_t>());
    auto& pages = answer.pages;
    pages.reserve(sizes->size());
    for (const Json& size : *sizes) {
        // The length is tested before the entries are indexed, since indexing a constant JSON
        // array past its end is undefined. Writing !(x >= 0) instead of x < 0 would refuse a NaN
        // too; zero passes.
        if (!size.is_array() || size.size() != 2 || !size[0].is_number() || !size[1].is_number() ||
            !(size[0].get<double>() >= 0) || !(size[1].get<double>() >= 0)) {
            return std::unexpected(std::string("a page size is not two numbers of points"));
        }
        pages.push_back(PdfPageSize{size[0].get<double>(), size[1].get<double>()});
    }
    return answer;
}

// One operation's member: {"error": text} or what `read` makes of the object.
template <typename T, typename Read>
std::expected<std::optional<PdfOperationResult<T>>, std::string> read_member(const Json& answer,
                                                                            std::string_view name,
                                                                            Read read) {
    // An absent member is no error: the field of the answer stays empty, and the caller can tell
    // that from an operation that failed.
    const auto found = answer.find(name);
    if (found == answer.end()) {
        return std::nullopt;
    }
    if (!found->is_object()) {
        return std::unexpected("\"" + std::string(name) + "\" is not an object");
    }
    // Looked at before the result, so an object holding both an error and a result counts as
    // failed.
    if (found->contains("error")) {
        auto error = text_member(*found, "error");
        if (!error) {
            return std::unexpected(error.error());
        }
        // The error goes into the inner result while the outer one succeeds, so one failed
        // operation does not stop the others from being read.
        return PdfOperationResult<T>(std::unexpected(std::move(*error)));
    }
    // The reader's reason names only the inner member, so the operation's name is put before it.
    std::expected<T, std::string> value = read(*found);
    if (!value) {
        return std::unexpected("\"" + std::string(name) + "\": " + value.error());
    }
    return PdfOperationResult<T>(std::move(*value));
}

}  // namespace

// Stops at the first malformed member and drops what was already read; the caller gets either a
// complete answer or one reason.
std::expected<PdfHelperAnswer, std::string> read_pdf_helper_answer(std::string_view json) {
    auto parsed = records::parse_arguments(json);
    if (!parsed) {
        return std::unexpected(parsed.error());
    }
    if (!parsed->is_object()) {
        return std::unexpected("the answer is not an object");
    }
    PdfHelperAnswer answer;
    auto detection = read_member<PdfDetection>(*parsed, pdf_helper_protocol::detect, read_detection);
    if (!detection) {
        return std::unexpected(detection.error());
    }
    answer.detection = std::move(*detection);
    auto layout = read_member<std::string>(*parsed, pdf_helper_protocol::layout,
                                           [](const Json& object) { return text_member(object, "markdown"); });
    if (!layout) {
        return std::unexpected(layout.error());
    }
    answer.layout_markdown = std::move(*layout);
    auto plain = read_member<std::string>(*parsed, pdf_helper_protocol::plain,
                                          [](const Json& object) { return text_member(object, "text"); });
    if (!plain) {
        return std::unexpected(plain.error());
    }
    answer.plain_text = std::move(*plain);
    // The result type is itself optional, which gives the field two kinds of emptiness: no XFA
    // member in the answer at all, or a member whose text is null.
    auto xfa = read_member<std::optional<std::string>>(
        *parsed, pdf_helper_protocol::xfa,
        [](const Json& object) -> std::expected<std::optional<std::string>, std::string> {
            const auto found = object.find("text");
            // Null has to be caught here, as text_member would refuse it. The nullopt returned is
            // a successful result holding no text, not a failure; a missing "text" still falls
            // through to text_member and is refused.
            if (found != object.end() && found->is_null()) {
                return std::nullopt;
            }
            return text_member(object, "text");
        });
    if (!xfa) {
        return std::unexpected(xfa.error());
    }
    answer.xfa_text = std::move(*xfa);
    auto conversion =
        read_member<PdfConversion>(*parsed, pdf_helper_protocol::convert, read_conversion);
    if (!conversion) {
        return std::unexpected(conversion.error());
    }
    answer.conversion = std::move(*conversion);
    auto sizes =
        read_member<PdfPages>(*parsed, pdf_helper_protocol::pages, read_page_sizes);
    if (!sizes) {
        return std::unexpected(sizes.error());
    }
    answer.page_sizes = std::move(*sizes);
    return answer;
}

namespace {

// A failure of the process passes through unchanged, so a time limit or a crash keeps its kind.
// Only output that arrived whole but does not parse or fit becomes unreadable_answer, with signal
// 0.
std::expected<PdfHelperAnswer, PdfHelperFailure> read_job_output(
    std::expected<std::string, PdfHelperFailure> output) {
    if (!output) {
        return std::unexpected(std::move(output.error()));
    }
    auto answer = read_pdf_helper_answer(*output);
    if (!answer) {
        return std::unexpected(PdfHelperFailure{PdfHelperFailureKind::unreadable_answer, 0,
                                                "the PDF reader's answer could not be read: " +
                                                    answer.error()});
    }
    return std::move(*answer);
}

}  // namespace

// The hook is optional and runs on the calling thread before any process is started, so it is also
// called for a job that then fails to start.
std::expected<PdfHelperAnswer, PdfHelperFailure> run_pdf_helper_job(
    const PdfHelperSettings& settings, std::string_view operations, std::string_view pdf) {
    if (settings.before_job) {
        settings.before_job(operations);
    }
    return read_job_output(run_pdf_helper(settings, operations, pdf));
}

// The descriptor is handed on as it is and not closed here; it must stay open until the call
// returns.
std::expected<PdfHelperAnswer, PdfHelperFailure> run_pdf_helper_job_on_file(
    const PdfHelperSettings& settings, std::string_view operations, int pdf_file) {
    if (settings.before_job) {
        settings.before_job(operations);
    }
    return read_job_output(run_pdf_helper_on_file(settings, operations, pdf_file));
}

}  // namespace zorvane::processing
