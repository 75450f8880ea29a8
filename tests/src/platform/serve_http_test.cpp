// The pieces of serve's HTTP layer that decide what a request may ask: the head as the
// library sees it, and the part of a body a content provider sends.
#include "src/platform/serve_http.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace zorvane::platform {
namespace {

// The library clips nothing: a provider asked for bytes past its body must send none.
TEST(ServeBodyPart, NeverWritesPastTheBody) {
    const std::string body = "0123456789";
    struct Case {
        const char* name;
        std::size_t offset;
        std::size_t length;
        bool sent;
        std::string written;
    };
    const Case cases[] = {
        {"the whole body", 0, 10, true, "0123456789"},
        {"a part inside", 2, 3, true, "234"},
        {"a length past the end", 4, 200000, true, "456789"},
        {"an offset at the end", 10, 1, false, ""},
        {"an offset past the end", 200000, 2000000000, false, ""},
        {"the largest offset", SIZE_MAX, SIZE_MAX, false, ""},
        {"nothing asked", 200000, 0, true, ""},
    };
    for (const auto& test : cases) {
        std::string written;
        httplib::DataSink sink;
        sink.write = [&written](const char* data, std::size_t size) {
            written.append(data, size);
            return true;
        };
        EXPECT_EQ(write_body_part(body, test.offset, test.length, sink), test.sent) << test.name;
        EXPECT_EQ(written, test.written) << test.name;
    }
}

TEST(ServeRequestHead, RangeLinesAreRemovedAndNothingElse) {
    struct Case {
        const char* name;
        std::string head;
        std::string kept;
    };
    const Case cases[] = {
        {"no range", "GET / HTTP/1.1\r\nHost: h\r\n\r\n", "GET / HTTP/1.1\r\nHost: h\r\n\r\n"},
        {"a range", "GET / HTTP/1.1\r\nRange: bytes=0-2000000000\r\nHost: h\r\n\r\n",
         "GET / HTTP/1.1\r\nHost: h\r\n\r\n"},
        {"names in any case", "GET / HTTP/1.1\r\nrAnGe: bytes=0-1\r\nIF-RANGE: x\r\n\r\n",
         "GET / HTTP/1.1\r\n\r\n"},
        {"several ranges", "GET / HTTP/1.1\r\nRange: bytes=0-1,5-9\r\nRange: bytes=3-\r\n\r\n",
         "GET / HTTP/1.1\r\n\r\n"},
        {"other names holding range", "GET /Range: HTTP/1.1\r\nX-Range: 1\r\nRanges: 2\r\n\r\n",
         "GET /Range: HTTP/1.1\r\nX-Range: 1\r\nRanges: 2\r\n\r\n"},
        {"a value naming range", "GET / HTTP/1.1\r\nAccept: Range: 1\r\n\r\n",
         "GET / HTTP/1.1\r\nAccept: Range: 1\r\n\r\n"},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(without_range_lines(test.head), test.kept) << test.name;
    }
}

}  // namespace
}  // namespace zorvane::platform
