// The answer decoder and the UTF-16 codec on arbitrary bytes, checked against the shared
// text helpers (ICU underneath) and against each other.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "src/util/text.h"
#include "tally_client/client/decode_tally_response.h"
#include "tally_client/client/utf16_codec.h"

namespace tc = zorvane::tally_client;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    if (auto text = tc::decode_tally_response(bytes);
        text && !zorvane::util::is_valid_utf8(*text)) {
        std::abort();
    }
    // The validator agrees with ICU on what is well-formed.
    if (tc::find_utf8_fault(bytes).has_value() == zorvane::util::is_valid_utf8(bytes)) {
        std::abort();
    }
    // Decoding then encoding UTF-16LE gives back the same bytes.
    if (auto text = tc::decode_utf16(bytes, tc::Utf16ByteOrder::LittleEndian);
        text && tc::encode_utf16le(*text) != bytes) {
        std::abort();
    }
    // Any text, broken or not, encodes to UTF-16 that decodes to its repaired form.
    auto round_trip = tc::decode_utf16(tc::encode_utf16le(bytes), tc::Utf16ByteOrder::LittleEndian);
    if (!round_trip || *round_trip != zorvane::util::replace_invalid_utf8(bytes)) {
        std::abort();
    }
    return 0;
}
