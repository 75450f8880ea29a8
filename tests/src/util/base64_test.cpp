/*
 * Checks Base64 encoding and decoding in the standard and URL-safe alphabets, with and without
 * padding. Fixed pairs pin the exact texts and bytes, tables of bad input pin the refusals, and
 * loops over many lengths check that decoding undoes encoding. Line breaks, misplaced padding and
 * leftover bits are refused, not skipped or repaired. Calls that name no alphabet or padding
 * expect the padded standard form; the tests share no state.
 */
#include "src/util/base64.h"

#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace zorvane::util {
namespace {

// The pair is checked in both directions, so a text belongs here only if it is exactly what the
// encoder writes for the bytes.
struct Accepted {
    std::string text;
    std::string bytes;
};

TEST(Base64, CanonicalTextsDecodeAndEncodeBack) {
    // The rows from "f" to "foobar" cover the three remainders: one byte over a group of three
    // ends in "==", two end in "=", and none needs no padding. The bytes fb ff bf split into the
    // six-bit values 62, 63, 62, 63, the two symbols on which the alphabets differ. The last row
    // states its length because a string built from the bare literal would end at the leading NUL.
    const Accepted cases[] = {
        {"", ""},
        {"Zg==", "f"},
        {"Zm8=", "fo"},
        {"Zm9v", "foo"},
        {"Zm9vYg==", "foob"},
        {"Zm9vYmE=", "fooba"},
        {"Zm9vYmFy", "foobar"},
        {"+/+/", "\xfb\xff\xbf"},
        {"AAEC/w==", std::string("\x00\x01\x02\xff", 4)},
    };
    for (const auto& [text, bytes] : cases) {
        const auto decoded = decode_base64(text);
        ASSERT_TRUE(decoded.has_value()) << text << ": " << decoded.error();
        EXPECT_EQ(*decoded, bytes) << text;
        EXPECT_EQ(encode_base64(bytes), text);
    }
}

// One byte is added after each check, so length is also the size of bytes, from 0 to 299. As 37
// and 256 share no factor, the first 256 bytes added are all different and cover every value.
TEST(Base64, EveryByteAndLengthRoundTrips) {
    std::string bytes;
    for (int length = 0; length < 300; ++length) {
        const auto text = encode_base64(bytes);
        EXPECT_EQ(text.size() % 4, 0u);
        EXPECT_EQ(decode_base64(text).value(), bytes) << length;
        bytes += static_cast<char>(length * 37 % 256);
    }
}

struct Refused {
    std::string text;
    std::string description;
};

// A symbol is named by its byte value and its offset from zero: the line break in "QUJD\nREVG" is
// 10 at offset 4. Faults of length and of missing padding belong to no single byte and are
// described without an offset.
TEST(Base64, FaultsAreDescribedAtTheFirstOffendingByte) {
    // Misplaced padding is reported at the first "=", even when only what follows makes it wrong:
    // "QU==QUJD" fails at 2. In "AB==" the B is 000001, and one byte uses only its top two bits,
    // so the other four must be zero, as in "AQ==". In "QUJ=" the J is 001001, whose lowest two
    // bits must be zero.
    const Refused cases[] = {
        // Nothing inside the text is skipped.
        {"QUJD\nREVG", "Invalid symbol 10, offset 4."},
        {"QUJDREVG\n", "Invalid symbol 10, offset 8."},
        {"QUJD REVG", "Invalid symbol 32, offset 4."},
        {"data:application/pdf;base64,QUJD", "Invalid symbol 58, offset 4."},
        {"QUJ-", "Invalid symbol 45, offset 3."},  // the URL-safe alphabet is another one
        {"QUJ\xc3\xa9", "Invalid symbol 195, offset 3."},
        // Padding anywhere but at the end of the last group.
        {"QU==QUJD", "Invalid symbol 61, offset 2."},
        {"QU=D", "Invalid symbol 61, offset 2."},
        {"QUJD=", "Invalid symbol 61, offset 4."},
        {"QUJD==", "Invalid symbol 61, offset 4."},
        {"Q===", "Invalid symbol 61, offset 1."},
        {"====", "Invalid symbol 61, offset 0."},
        {"QQ===", "Invalid symbol 61, offset 2."},
        // One symbol cannot hold a byte.
        {"Q", "Invalid input length: 1"},
        {"QUJDR", "Invalid input length: 5"},
        // Padding left out, or too short.
        {"QQ", "Invalid padding"},
        {"QUI", "Invalid padding"},
        {"QUJDQQ", "Invalid padding"},
        {"QQ=", "Invalid padding"},
        // Bits beyond the last byte.
        {"AB==", "Invalid last symbol 66, offset 1."},
        {"QR==", "Invalid last symbol 82, offset 1."},
        {"QUJ=", "Invalid last symbol 74, offset 2."},
        {"QUJDQUK=", "Invalid last symbol 75, offset 6."},
    };
    for (const auto& [text, description] : cases) {
        const auto decoded = decode_base64(text);
        ASSERT_FALSE(decoded.has_value()) << text;
        EXPECT_EQ(decoded.error(), description) << text;
    }
}

// The URL-safe and unpadded forms (token parts) are as strict as the padded standard one.
std::optional<std::string> decoded_or_nothing(std::string_view text, Base64Alphabet alphabet,
                                              Base64Padding padding) {
    // The description is dropped, so that bytes and refusals fit into one optional and compare
    // directly with the tables.
    auto bytes = decode_base64(text, alphabet, padding);
    return bytes ? std::optional(std::move(*bytes)) : std::nullopt;
}

// The same three bytes give "+/+/" in one alphabet and "-_-_" in the other. They fill a whole
// group, so the effect of padding shows in the inputs of one and two bytes instead.
TEST(Base64, EncodesBothAlphabetsWithAndWithoutPadding) {
    const std::string bytes("\xfb\xff\xbf", 3);
    EXPECT_EQ(encode_base64(bytes, Base64Alphabet::standard, Base64Padding::padded), "+/+/");
    EXPECT_EQ(encode_base64(bytes, Base64Alphabet::url_safe, Base64Padding::unpadded), "-_-_");
    EXPECT_EQ(encode_base64("a", Base64Alphabet::standard, Base64Padding::padded), "YQ==");
    EXPECT_EQ(encode_base64("ab", Base64Alphabet::standard, Base64Padding::padded), "YWI=");
    EXPECT_EQ(encode_base64("a", Base64Alphabet::url_safe, Base64Padding::unpadded), "YQ");
    EXPECT_EQ(encode_base64("", Base64Alphabet::url_safe, Base64Padding::unpadded), "");
}

// A text is right or wrong only for its form: "YQ" decodes unpadded and is refused where padding
// is required, and "YQ==" is the reverse. Unused bits are checked without padding too: the R of
// "YR" is 010001, and its low four bits are not zero.
TEST(Base64, DecodesOnlyTheStrictFormInEitherAlphabet) {
    struct Case {
        const char* text;
        Base64Alphabet alphabet;
        Base64Padding padding;
        std::optional<std::string> bytes;
    };
    const auto url = Base64Alphabet::url_safe;
    const auto standard = Base64Alphabet::standard;
    const auto bare = Base64Padding::unpadded;
    const auto padded = Base64Padding::padded;
    const Case cases[] = {
        {"", url, bare, ""},
        {"YQ", url, bare, "a"},
        {"YWI", url, bare, "ab"},
        {"YWJj", url, bare, "abc"},
        {"-_-_", url, bare, std::string("\xfb\xff\xbf", 3)},
        {"+/+/", url, bare, std::nullopt},  // the other alphabet
        {"-_-_", standard, padded, std::nullopt},
        {"YQ==", url, bare, std::nullopt},  // padding where none is allowed
        {"YQ=", url, bare, std::nullopt},
        {"Y", url, bare, std::nullopt},  // impossible length
        {"YR", url, bare, std::nullopt},  // unused bits not zero
        {"YWJ", url, bare, std::nullopt},
        {"YW J", url, bare, std::nullopt},  // white space
        {"YQ==", standard, padded, "a"},
        {"YWI=", standard, padded, "ab"},
        {"YQ", standard, padded, std::nullopt},  // padding required
        {"YQ=A", standard, padded, std::nullopt},
        {"Y===", standard, padded, std::nullopt},
        {"YWJj====", standard, padded, std::nullopt},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(decoded_or_nothing(test.text, test.alphabet, test.padding), test.bytes)
            << test.text;
    }
}

// The next byte is added after the inner loops, so all four pairings of alphabet and padding are
// tried on the same bytes, at lengths 0 to 69.
TEST(Base64, RoundTripsEveryLengthInEveryForm) {
    std::string bytes;
    for (int length = 0; length < 70; ++length) {
        for (const auto alphabet : {Base64Alphabet::standard, Base64Alphabet::url_safe}) {
            for (const auto padding : {Base64Padding::padded, Base64Padding::unpadded}) {
                const auto text = encode_base64(bytes, alphabet, padding);
                EXPECT_EQ(decoded_or_nothing(text, alphabet, padding), bytes) << text;
            }
        }
        bytes.push_back(static_cast<char>(length * 37 + 11));
    }
}

}  // namespace
}  // namespace zorvane::util
