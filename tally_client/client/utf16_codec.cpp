/*
 * Converts text between UTF-8 and UTF-16 and finds the first ill-formed UTF-8 sequence. The
 * encoder and the fault finder share read_utf8_sequence, so both judge input by the same rules.
 * Encoding checks and writes in one pass, and repairs the text just when that pass fails. Decoding
 * first measures the output, then writes into a buffer of that size and gives up at a lone
 * surrogate. Blocks of ASCII take a short cut, and scalar code handles whatever the blocks leave.
 */
#include "tally_client/client/utf16_codec.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "src/util/text.h"
#include "tally_client/client/large_buffer.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zorvane::tally_client {
namespace {

constexpr std::size_t kVectorBytes = 16;

// Continuation bytes have the form 10xxxxxx, that is 0x80 to 0xBF.
[[nodiscard]] inline bool is_continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// One strictly checked UTF-8 sequence starting at a non-ASCII lead byte. On success
// `length` is the sequence's size and `character` its scalar value; on failure `length`
// is the bad sequence's size, or 0 when the input ends inside the character.
struct Utf8Step {
    bool ok = false;
    std::size_t length = 0;
    char32_t character = 0;
};

// Needs at least one byte. Each byte is checked before the next one is asked for, which tells a
// cut character from a bad one: E2 82 at the end of the input gives length 0, E2 28 gives 1, and
// E2 82 28 gives 2.
[[nodiscard]] Utf8Step read_utf8_sequence(const unsigned char* bytes, std::size_t available) {
    const unsigned char lead = bytes[0];
    std::size_t width = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        width = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        width = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        width = 4;
    } else {
        // Stray continuation bytes, C0, C1 and F5 to FF can begin no character.
        return {false, 1, 0};
    }
    if (available < 2) {
        return {false, 0, 0};
    }
    const unsigned char second = bytes[1];
    // The second byte's range depends on the lead: it rules out overlong forms, surrogates
    // and values past U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead == 0xE0) {
        low = 0xA0;
    } else if (lead == 0xED) {
        // ED A0 80 would otherwise decode to U+D800, a surrogate.
        high = 0x9F;
    } else if (lead == 0xF0) {
        low = 0x90;
    } else if (lead == 0xF4) {
        high = 0x8F;
    }
    if (second < low || second > high) {
        // The offending second byte is not counted, since it may begin a character of its own.
        return {false, 1, 0};
    }
    if (width == 2) {
        return {true, 2, static_cast<char32_t>(((lead & 0x1F) << 6) | (second & 0x3F))};
    }
    if (available < 3) {
        return {false, 0, 0};
    }
    const unsigned char third = bytes[2];
    if (!is_continuation(third)) {
        return {false, 2, 0};
    }
    if (width == 3) {
        // E2 82 AC gives 0x2000 | 0x80 | 0x2C, which is U+20AC.
        return {
            true, 3,
            static_cast<char32_t>(((lead & 0x0F) << 12) | ((second & 0x3F) << 6) | (third & 0x3F))};
    }
    if (available < 4) {
        return {false, 0, 0};
    }
    const unsigned char fourth = bytes[3];
    if (!is_continuation(fourth)) {
        return {false, 3, 0};
    }
    return {true, 4,
            static_cast<char32_t>(((lead & 0x07) << 18) | ((second & 0x3F) << 12) |
                                  ((third & 0x3F) << 6) | (fourth & 0x3F))};
}

// Number of leading ASCII bytes from `offset`, counted in whole vector steps only.
[[nodiscard]] inline std::size_t ascii_run(const unsigned char* bytes, std::size_t size,
                                           std::size_t offset) {
    // The result can be shorter than the real run: of 20 ASCII bytes it counts 16, and a block
    // with one non-ASCII byte counts for nothing. Callers must handle the rest byte by byte.
    std::size_t start = offset;
#if defined(__SSE2__)
    while (offset + kVectorBytes <= size) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + offset));
        // The mask gathers the top bit of each byte, so it is zero exactly when all sixteen are
        // ASCII.
        if (_mm_movemask_epi8(chunk) != 0) {
            break;
        }
        offset += kVectorBytes;
    }
#else
    while (offset + 8 <= size) {
        std::uint64_t chunk = 0;
        // Copying avoids a misaligned read through a wider pointer type.
        std::memcpy(&chunk, bytes + offset, 8);
        if ((chunk & 0x8080808080808080ULL) != 0) {
            break;
        }
        offset += 8;
    }
#endif
    return offset - start;
}

// Writes the low byte first whatever the host's byte order: U+20AC becomes AC 20. The caller must
// have two bytes of room.
inline void store_unit_le(char* out, std::size_t& written, char16_t unit) {
    out[written] = static_cast<char>(unit & 0xFF);
    out[written + 1] = static_cast<char>(unit >> 8);
    written += 2;
}

// Encodes well-formed UTF-8; returns false at the first ill-formed sequence.
[[nodiscard]] bool encode_valid_utf16le(std::string_view text, std::string& out) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    // The callback can return no more than a length, so failure travels through this flag.
    bool valid = true;
    // Every UTF-8 byte yields at most two output bytes (four-byte characters become two
    // code units), so twice the input size always suffices.
    out.resize_and_overwrite(size * 2, [&](char* buffer, std::size_t) -> std::size_t {
        std::size_t offset = 0;
        std::size_t written = 0;
        while (offset < size) {
#if defined(__SSE2__)
            while (offset + kVectorBytes <= size) {
                const __m128i chunk =
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + offset));
                if (_mm_movemask_epi8(chunk) != 0) {
                    break;
                }
                const __m128i zero = _mm_setzero_si128();
                // Interleaving with zero bytes turns each ASCII byte into a little-endian unit, 41
                // into 41 00. At this point written is at most twice offset, so the 32 bytes
                // stored here fit the buffer.
                _mm_storeu_si128(reinterpret_cast<__m128i*>(buffer + written),
                                 _mm_unpacklo_epi8(chunk, zero));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(buffer + written + kVectorBytes),
                                 _mm_unpackhi_epi8(chunk, zero));
                offset += kVectorBytes;
                written += 2 * kVectorBytes;
            }
            // The block loop may have consumed the whole input; without this check the next read
            // would be past its end.
            if (offset >= size) {
                break;
            }
#endif
            // One character is handled here, then the block loop is tried again, so an ASCII run
            // is picked up wherever it starts.
            const unsigned char lead = bytes[offset];
            if (lead < 0x80) {
                buffer[written] = static_cast<char>(lead);
                buffer[written + 1] = 0;
                written += 2;
                ++offset;
                continue;
            }
            const Utf8Step step = read_utf8_sequence(bytes + offset, size - offset);
            if (!step.ok) {
                valid = false;
                // Length 0 drops everything written so far, so a failed call leaves the output
                // empty.
                return 0;
            }
            offset += step.length;
            if (step.character >= 0x10000) {
                // U+1F600 leaves 0xF600, whose upper ten bits are 0x3D and lower ten 0x200, giving
                // the pair D83D DE00.
                const char32_t value = step.character - 0x10000;
                store_unit_le(buffer, written, static_cast<char16_t>(0xD800 + (value >> 10)));
                store_unit_le(buffer, written, static_cast<char16_t>(0xDC00 + (value & 0x3FF)));
            } else {
                store_unit_le(buffer, written, static_cast<char16_t>(step.character));
            }
        }
        return written;
    });
    return valid;
}

// Putting the unit together from bytes works at any alignment and on any host.
template <Utf16ByteOrder Order>
[[nodiscard]] inline char16_t load_unit(const unsigned char* bytes) {
    if constexpr (Order == Utf16ByteOrder::LittleEndian) {
        return static_cast<char16_t>(bytes[0] | (bytes[1] << 8));
    } else {
        return static_cast<char16_t>((bytes[0] << 8) | bytes[1]);
    }
}

// Writes one character starting at unit `index`; returns the number of units used, or 0
// for a lone surrogate.
template <Utf16ByteOrder Order>
[[nodiscard]] inline std::size_t decode_one(const unsigned char* bytes, std::size_t units,
                                            std::size_t index, char* out, std::size_t& written) {
    const char16_t unit = load_unit<Order>(bytes + 2 * index);
    if (unit < 0x80) {
        out[written++] = static_cast<char>(unit);
        return 1;
    }
    if (unit < 0x800) {
        out[written++] = static_cast<char>(0xC0 | (unit >> 6));
        out[written++] = static_cast<char>(0x80 | (unit & 0x3F));
        return 1;
    }
    if (unit < 0xD800 || unit > 0xDFFF) {
        out[written++] = static_cast<char>(0xE0 | (unit >> 12));
        out[written++] = static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
        out[written++] = static_cast<char>(0x80 | (unit & 0x3F));
        return 1;
    }
    // A low surrogate cannot come first, and a high one needs a unit after it. Testing the index
    // here keeps the next load inside the input.
    if (unit > 0xDBFF || index + 1 >= units) {
        return 0;
    }
    const char16_t low = load_unit<Order>(bytes + 2 * (index + 1));
    if (low < 0xDC00 || low > 0xDFFF) {
        return 0;
    }
    // D83D DE00 gives 0x3D << 10 = 0xF400, joined with 0x200 to 0xF600, and so U+1F600.
    const char32_t character = 0x10000 + ((static_cast<char32_t>(unit - 0xD800) << 10) |
                                          static_cast<char32_t>(low - 0xDC00));
    out[written++] = static_cast<char>(0xF0 | (character >> 18));
    out[written++] = static_cast<char>(0x80 | ((character >> 12) & 0x3F));
    out[written++] = static_cast<char>(0x80 | ((character >> 6) & 0x3F));
    out[written++] = static_cast<char>(0x80 | (character & 0x3F));
    return 2;
}

#if defined(__SSE2__)
// Sixteen units from `bytes`, in host order, as two vectors.
template <Utf16ByteOrder Order>
inline void load_sixteen_units(const unsigned char* bytes, __m128i& first, __m128i& second) {
    first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16));
    if constexpr (Order == Utf16ByteOrder::BigEndian) {
        // SSE2 hosts are little-endian, so big-endian units arrive with their bytes swapped: 00 41
        // loads as 0x4100 and becomes 0x0041.
        first = _mm_or_si128(_mm_slli_epi16(first, 8), _mm_srli_epi16(first, 8));
        second = _mm_or_si128(_mm_slli_epi16(second, 8), _mm_srli_epi16(second, 8));
    }
}

// Whether all sixteen units are below U+0080.
[[nodiscard]] inline bool all_ascii(__m128i first, __m128i second) {
    // The mask keeps the bits that a unit below U+0080 lacks. Joining both vectors first lets one
    // comparison cover all sixteen units.
    const __m128i high_bits = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i any_high = _mm_and_si128(_mm_or_si128(first, second), high_bits);
    return _mm_movemask_epi8(_mm_cmpeq_epi16(any_high, _mm_setzero_si128())) == 0xFFFF;
}
#endif

// UTF-8 bytes one unit turns into; a surrogate counts two, so a pair makes its four.
template <Utf16ByteOrder Order>
[[nodiscard]] inline std::size_t utf8_width(const unsigned char* bytes) {
    const char16_t unit = load_unit<Order>(bytes);
    if (unit < 0x80) {
        return 1;
    }
    if (unit < 0x800 || (unit >= 0xD800 && unit <= 0xDFFF)) {
        return 2;
    }
    return 3;
}

// Exact length of the UTF-8 text when the units are well-formed, so the result is
// allocated once at its final size.
template <Utf16ByteOrder Order>
[[nodiscard]] std::size_t utf8_length(const unsigned char* bytes, std::size_t units) {
    std::size_t length = 0;
    std::size_t index = 0;
#if defined(__SSE2__)
    for (; index + 16 <= units; index += 16) {
        __m128i first;
        __m128i second;
        load_sixteen_units<Order>(bytes + 2 * index, first, second);
        if (all_ascii(first, second)) {
            length += 16;
            continue;
        }
        // Units are measured one at a time without pairing them, so a surrogate pair split between
        // two blocks still adds up to four.
        for (std::size_t unit = index; unit < index + 16; ++unit) {
            length += utf8_width<Order>(bytes + 2 * unit);
        }
    }
#endif
    for (; index < units; ++index) {
        length += utf8_width<Order>(bytes + 2 * index);
    }
    return length;
}

template <Utf16ByteOrder Order>
[[nodiscard]] std::expected<std::string, Utf16Fault> decode_units(const unsigned char* bytes,
                                                                  std::size_t units) {
    bool lone_surrogate = false;
    std::string text;
    // decode_one does not check the room left, so this length is what keeps its writes inside the
    // buffer. utf8_width must therefore count at least as many bytes for a unit as decode_one
    // writes; change the two together.
    const std::size_t length = utf8_length<Order>(bytes, units);
    // The second argument of the callback is not relied on: some library versions pass the
    // capacity rather than the requested size.
    text.resize_and_overwrite(length, [&](char* out, std::size_t) {
        advise_large_buffer(out, length);
        std::size_t index = 0;
        std::size_t written = 0;
        while (index < units) {
#if defined(__SSE2__)
            // Sixteen units per step: when all are below U+0080 they narrow to sixteen bytes.
            while (index + 16 <= units) {
                __m128i first;
                __m128i second;
                load_sixteen_units<Order>(bytes + 2 * index, first, second);
                if (!all_ascii(first, second)) {
                    break;
                }
                // The pack saturates to 0 to 255, which alters nothing here because the units were
                // just found to be below U+0080.
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + written),
                                 _mm_packus_epi16(first, second));
                index += 16;
                written += 16;
            }
#endif
            // Scalar steps through the rest of a mixed block (or the tail).
            const std::size_t block_end = std::min(units, index + 16);
            while (index < block_end) {
                const std::size_t used = decode_one<Order>(bytes, units, index, out, written);
                if (used == 0) {
                    lone_surrogate = true;
                    return std::size_t{0};
                }
                // A pair that starts on the last unit of the block takes the index one past
                // block_end. It cannot pass units, because decode_one accepts a pair just when its
                // second unit exists.
                index += used;
            }
        }
        return written;
    });
    // The caller gets the fault alone, without the text decoded before it.
    if (lone_surrogate) {
        return std::unexpected(Utf16Fault::LoneSurrogate);
    }
    return text;
}

}  // namespace

std::string encode_utf16le(std::string_view text) {
    std::string out;
    if (encode_valid_utf16le(text, out)) {
        return out;
    }
    // The repaired copy is made just for ill-formed input; well-formed text is encoded without it.
    const std::string repaired = util::replace_invalid_utf8(text);
    // Overwrites the output that the failed pass left empty. Were this pass to fail as well, the
    // result would be an empty string.
    const bool repaired_is_valid = encode_valid_utf16le(repaired, out);
    (void)repaired_is_valid;
    return out;
}

std::expected<std::string, Utf16Fault> decode_utf16(std::string_view bytes, Utf16ByteOrder order) {
    // Halving an odd size would silently drop the last byte. Empty input passes and decodes to an
    // empty text.
    if (bytes.size() % 2 != 0) {
        return std::unexpected(Utf16Fault::OddByteCount);
    }
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t units = bytes.size() / 2;
    // The order is chosen once, as a template argument, so the loops need no test per unit. A byte
    // order mark gets no special treatment: it is decoded like any other character, to EF BB BF.
    if (order == Utf16ByteOrder::LittleEndian) {
        return decode_units<Utf16ByteOrder::LittleEndian>(data, units);
    }
    return decode_units<Utf16ByteOrder::BigEndian>(data, units);
}

std::optional<Utf8Fault> find_utf8_fault(std::string_view bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    std::size_t offset = 0;
    while (offset < size) {
        offset += ascii_run(data, size, offset);
        if (offset >= size) {
            break;
        }
        // Still needed after ascii_run, which stops before a mixed or incomplete block and so can
        // leave ASCII bytes in front.
        if (data[offset] < 0x80) {
            ++offset;
            continue;
        }
        const Utf8Step step = read_utf8_sequence(data + offset, size - offset);
        if (!step.ok) {
            // The offset is where the bad sequence starts, and a missing length means the input
            // ended inside a character. The letters ab followed by FF give offset 2 and length 1;
            // followed by E2 82 they give offset 2 and no length.
            Utf8Fault fault{offset, std::nullopt};
            if (step.length != 0) {
                fault.length = step.length;
            }
            return fault;
        }
        offset += step.length;
    }
    return std::nullopt;
}

}  // namespace zorvane::tally_client
