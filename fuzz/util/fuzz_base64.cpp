// Feeds one input to the strict Base64 codec, in both directions, and checks what it
// promises whatever the input: the input read as text either decodes, and then it is
// exactly the encoding of what it decoded to (there is one accepted text per byte
// sequence), or fails with one of the four fault descriptions; the input read as bytes
// encodes to a text that decodes back to them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_require.h"
#include "src/util/base64.h"

namespace {

using zorvane::fuzz::require;

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    const auto decoded = zorvane::util::decode_base64(input);
    if (decoded) {
        require(zorvane::util::encode_base64(*decoded) == input);
    } else {
        const auto& fault = decoded.error();
        require(starts_with(fault, "Invalid symbol ") ||
                starts_with(fault, "Invalid input length: ") ||
                starts_with(fault, "Invalid last symbol ") || fault == "Invalid padding");
    }

    const auto encoded = zorvane::util::encode_base64(input);
    const auto back = zorvane::util::decode_base64(encoded);
    require(back.has_value() && *back == input);
    return 0;
}
