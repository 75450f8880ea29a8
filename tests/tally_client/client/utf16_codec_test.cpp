/*
 * Checks the conversions between UTF-8 and UTF-16, the search for ill-formed UTF-8, the decoding
 * of whole answers and the rewriting of voucher dates. The table-driven tests run named cases
 * through one function and print the name or input on a mismatch. The random test compares the
 * codec with the test double's own encoder and then decodes the bytes back to the starting text.
 * Inputs and results may contain zero bytes, so they are held with an explicit length.
 */
#include "tally_client/client/utf16_codec.h"

#include <algorithm>
#include <memory>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "src/util/text.h"
#include "tally_client/client/decode_tally_response.h"
#include "tally_client/client/normalize_tally_date.h"
#include "tests/fakes/fake_answer.h"

namespace zorvane::tally_client {
namespace {

using namespace std::string_literals;

// A plain literal is cut at its first zero byte when it becomes a std::string, so expected bytes
// that contain one need the s suffix.
struct EncodeCase {
    const char* name;
    std::string text;
    std::string bytes;
};

TEST(EncodeUtf16le, WritesTwoBytesPerCodeUnitLowByteFirst) {
    // U+1F600 minus 0x10000 leaves 0xF600; its upper ten bits 0x3D give 0xD83D and its lower ten
    // bits 0x200 give 0xDE00, stored as 3D D8 00 DE. Each ill-formed sequence becomes one U+FFFD:
    // the cut-off E2 82 is a single sequence, while ED A0 80 fails at its second byte and yields
    // three.
    const std::vector<EncodeCase> cases = {
        {"ascii", "abc", "a\0b\0c\0"s},
        {"empty", "", ""},
        {"two-byte character", "\xC3\xA9", "\xE9\x00"s},
        {"rupee sign", "\xE2\x82\xB9", "\xB9\x20"},
        {"above U+FFFF becomes a surrogate pair", "\xF0\x9F\x98\x80", "\x3D\xD8\x00\xDE"s},
        {"no mark is added for a leading U+FEFF",
         "\xEF\xBB\xBF"
         "a",
         "\xFF\xFE"
         "a\0"s},
        {"ill-formed input goes out as U+FFFD",
         "a\xFF"
         "b",
         "a\0\xFD\xFF"
         "b\0"s},
        {"truncated character at the end", "a\xE2\x82", "a\0\xFD\xFF"s},
        {"surrogate written in UTF-8 is ill-formed", "\xED\xA0\x80", "\xFD\xFF\xFD\xFF\xFD\xFF"},
        {"seventeen ascii bytes cross a vector step", "0123456789abcdefg",
         "0\0"
         "1\0"
         "2\0"
         "3\0"
         "4\0"
         "5\0"
         "6\0"
         "7\0"
         "8\0"
         "9\0"
         "a\0"
         "b\0"
         "c\0"
         "d\0"
         "e\0"
         "f\0"
         "g\0"s},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(encode_utf16le(item.text), item.bytes) << item.name;
    }
}

// Random texts of mixed scripts, long enough to cross the vector steps at every offset,
// go through our codec and the double's independent one and must agree both ways.
TEST(Utf16Codec, AgreesWithAnIndependentCodecOnRandomTexts) {
    std::mt19937 random(20240401);
    // The values sit on both sides of the points where the UTF-8 length changes (0x7F/0x80,
    // 0x7FF/0x800, 0xFFFF/0x10000) and around the surrogate range, which is left out because it
    // has no well-formed UTF-8.
    const std::vector<char32_t> alphabet = {'<',    'A',    'z',    '\n',    '\0',    0x7F,
                                            0x80,   0xE9,   0x7FF,  0x800,   0x20B9,  0xD7FF,
                                            0xE000, 0xFEFF, 0xFFFF, 0x10000, 0x1F600, 0x10FFFF};
    for (int round = 0; round < 500; ++round) {
        std::string text;
        const int length = static_cast<int>(random() % 80);
        for (int index = 0; index < length; ++index) {
            // Mostly ASCII runs, as in real answers, with other characters between them.
            if (random() % 4 != 0) {
                text += static_cast<char>('a' + random() % 26);
            } else {
                util::append_utf8(text, alphabet[random() % alphabet.size()]);
            }
        }
        const std::string little = encode_utf16le(text);
        // The encoder is compared first, so the decode below starts from bytes on which both
        // codecs agree.
        ASSERT_EQ(little, fakes::encode_answer_text(text, fakes::AnswerEncoding::Utf16Le)) << text;
        ASSERT_EQ(decode_utf16(little, Utf16ByteOrder::LittleEndian), text);
        const std::string big = fakes::encode_answer_text(text, fakes::AnswerEncoding::Utf16Be);
        ASSERT_EQ(decode_utf16(big, Utf16ByteOrder::BigEndian), text);
    }
}

TEST(DecodeUtf16, FindsLoneSurrogatesAtAnyPosition) {
    // A vector step holds sixteen units; the faults sit before, on and after its edges.
    for (std::size_t position : {0U, 1U, 7U, 15U, 16U, 17U, 31U, 40U}) {
        std::string high(120, '\0');
        std::string low(120, '\0');
        // Every unit starts as a plain 'x', so the surrogate written below finds no partner on
        // either side.
        for (std::size_t unit = 0; unit < 60; ++unit) {
            high[2 * unit] = 'x';
            low[2 * unit] = 'x';
        }
        // Little-endian order puts the high byte second: position 16 writes 0xD800 into bytes 32
        // and 33.
        high[2 * position] = '\x00';
        high[2 * position + 1] = '\xD8';
        low[2 * position] = '\x00';
        low[2 * position + 1] = '\xDC';
        EXPECT_EQ(decode_utf16(high, Utf16ByteOrder::LittleEndian),
                  std::unexpected(Utf16Fault::LoneSurrogate))
            << "high surrogate at " << position;
        EXPECT_EQ(decode_utf16(low, Utf16ByteOrder::LittleEndian),
                  std::unexpected(Utf16Fault::LoneSurrogate))
            << "low surrogate at " << position;
    }
}

struct Utf8FaultCase {
    const char* name;
    std::string bytes;
    // A fault holds the byte offset and the length of the bad sequence, and the length is empty
    // when the input ends before the character does. F0 9F 98 at the end has no length, whereas F0
    // 9F 98 41 has length 3 because 41 cannot continue it.
    std::optional<Utf8Fault> fault;
};

TEST(FindUtf8Fault, ReportsTheOffsetAndLengthOfTheBadSequence) {
    const std::string ascii_run(40, 'a');
    const std::vector<Utf8FaultCase> cases = {
        {"valid mixed text", "<A>\xE2\x82\xB9\xF0\x9F\x98\x80", std::nullopt},
        {"lone continuation byte", "<A>\x80", Utf8Fault{3, 1}},
        {"lead byte never used", "\xC0\xAF", Utf8Fault{0, 1}},
        {"byte above F4", "ab\xF5\x80\x80\x80", Utf8Fault{2, 1}},
        {"second byte not a continuation", "\xE2\x41", Utf8Fault{0, 1}},
        {"third byte not a continuation", "\xE2\x82\x41", Utf8Fault{0, 2}},
        {"fourth byte not a continuation", "\xF0\x9F\x98\x41", Utf8Fault{0, 3}},
        {"overlong three-byte form", "\xE0\x80\x80", Utf8Fault{0, 1}},
        {"encoded surrogate", "\xED\xA0\x80", Utf8Fault{0, 1}},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", Utf8Fault{0, 1}},
        {"ends inside a character", "<A>\xF0\x9F\x98", Utf8Fault{3, std::nullopt}},
        {"ends after a lead byte", "\xC3", Utf8Fault{0, std::nullopt}},
        {"fault after a long ascii run", ascii_run + "\xFF", Utf8Fault{40, 1}},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(find_utf8_fault(item.bytes), item.fault) << item.name;
    }
}

// Each answer sits in a heap block of exactly its size, so reading past it is caught.
TEST(DecodeTallyResponse, ReadsNoFurtherThanTheAnswer) {
    for (std::size_t size = 1; size <= 70; ++size) {
        const std::string utf8(size, 'a');
        // The block has no terminator, unlike std::string, whose extra zero would hide an overrun
        // by one byte. Sizes 1 to 70 give every remainder for steps of 16, 32 or 64.
        const auto exact = std::make_unique<char[]>(size);
        std::copy(utf8.begin(), utf8.end(), exact.get());
        EXPECT_EQ(decode_tally_response(std::string_view(exact.get(), size)), utf8) << size;

        // encode_utf16le adds no mark, so FF FE is put in front here; the decoded text must come
        // back without it.
        const std::string utf16 = "\xFF\xFE" + encode_utf16le(utf8);
        const auto exact_utf16 = std::make_unique<char[]>(utf16.size());
        std::copy(utf16.begin(), utf16.end(), exact_utf16.get());
        EXPECT_EQ(decode_tally_response(std::string_view(exact_utf16.get(), utf16.size())), utf8)
            << size;
    }
}

struct DateCase {
    const char* input;
    std::expected<std::string, TallySdkError> result;
};

TEST(NormalizeTallyDate, ConvertsYyyymmddAndPassesTallyFormThrough) {
    const auto month = [](const char* date) {
        return std::unexpected(TallySdkError::validation("Invalid voucher date `"s + date +
                                                         "`. Month must be between 01 and 12."));
    };
    const auto form = [](const char* date) {
        return std::unexpected(TallySdkError::validation("Invalid voucher date `"s + date +
                                                         "`. Expected YYYYMMDD or DD-MMM-YYYY."));
    };
    // For eight digits the month is range-checked but the day is not, so 20240231 becomes
    // 31-Feb-2024 and day 00 passes. The dashed form goes through unchanged on its shape alone, as
    // 1x-yyy-zzzz shows, but one extra character or a slash is refused.
    const std::vector<DateCase> cases = {
        {"20240401", "01-Apr-2024"},
        {"20240115", "15-Jan-2024"},
        {"20241231", "31-Dec-2024"},
        {"20240231", "31-Feb-2024"},
        {"20240500", "00-May-2024"},
        {"20241301", month("20241301")},
        {"20240001", month("20240001")},
        {"01-Apr-2024", "01-Apr-2024"},
        {"1x-yyy-zzzz", "1x-yyy-zzzz"},
        {"2024-04-01", form("2024-04-01")},
        {"2024040a", form("2024040a")},
        {"", form("")},
        {"01-Apr-20245", form("01-Apr-20245")},
        {"01/Apr/2024", form("01/Apr/2024")},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(normalize_tally_date(item.input), item.result) << item.input;
    }
}

}  // namespace
}  // namespace zorvane::tally_client
