#include "src/util/base64.h"

#include <gtest/gtest.h>

namespace zorvane::util {
namespace {

TEST(Base64, EncodesBothAlphabetsWithAndWithoutPadding) {
    const std::string bytes("\xfb\xff\xbf", 3);
    EXPECT_EQ(encode_base64(bytes, Base64Alphabet::standard, Base64Padding::padded), "+/+/");
    EXPECT_EQ(encode_base64(bytes, Base64Alphabet::url_safe, Base64Padding::unpadded), "-_-_");
    EXPECT_EQ(encode_base64("a", Base64Alphabet::standard, Base64Padding::padded), "YQ==");
    EXPECT_EQ(encode_base64("ab", Base64Alphabet::standard, Base64Padding::padded), "YWI=");
    EXPECT_EQ(encode_base64("a", Base64Alphabet::url_safe, Base64Padding::unpadded), "YQ");
    EXPECT_EQ(encode_base64("", Base64Alphabet::url_safe, Base64Padding::unpadded), "");
}

TEST(Base64, DecodesOnlyTheStrictForm) {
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
        {"+/+/", url, bare, std::nullopt},        // the other alphabet
        {"-_-_", standard, padded, std::nullopt},
        {"YQ==", url, bare, std::nullopt},        // padding where none is allowed
        {"YQ=", url, bare, std::nullopt},
        {"Y", url, bare, std::nullopt},           // impossible length
        {"YR", url, bare, std::nullopt},          // unused bits not zero
        {"YWJ", url, bare, std::nullopt},
        {"YW J", url, bare, std::nullopt},        // white space
        {"YQ==", standard, padded, "a"},
        {"YWI=", standard, padded, "ab"},
        {"YQ", standard, padded, std::nullopt},   // padding required
        {"YQ=A", standard, padded, std::nullopt},
        {"Y===", standard, padded, std::nullopt},
        {"YWJj====", standard, padded, std::nullopt},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(decode_base64(test.text, test.alphabet, test.padding), test.bytes) << test.text;
    }
}

TEST(Base64, RoundTripsEveryLength) {
    std::string bytes;
    for (int length = 0; length < 70; ++length) {
        for (const auto alphabet : {Base64Alphabet::standard, Base64Alphabet::url_safe}) {
            for (const auto padding : {Base64Padding::padded, Base64Padding::unpadded}) {
                const auto text = encode_base64(bytes, alphabet, padding);
                EXPECT_EQ(decode_base64(text, alphabet, padding), bytes) << text;
            }
        }
        bytes.push_back(static_cast<char>(length * 37 + 11));
    }
}

}  // namespace
}  // namespace zorvane::util
