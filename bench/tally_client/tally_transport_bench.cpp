// Every TallyPrime answer passes through the decoder, and report or voucher exports run to
// hundreds of megabytes, so decoding should run close to memory speed (at least 1 GB/s on
// one core for a UTF-16LE answer).
#include <string>

#include <benchmark/benchmark.h>

#include "tally_client/client/decode_tally_response.h"
#include "tally_client/client/tally_client.h"
#include "tally_client/client/utf16_codec.h"
#include "tests/fakes/fake_tally.h"

namespace {

using zorvane::tally_client::decode_tally_response;
using zorvane::tally_client::encode_utf16le;

constexpr std::size_t kAnswerBytes = 100 * 1000 * 1000;

// One voucher as a day-book export carries it: mostly ASCII markup, party names in other
// scripts and the rupee sign now and then.
const std::string kVoucher =
    "<VOUCHER REMOTEID=\"4f3c2a10-0001\" VCHTYPE=\"Sales\" ACTION=\"Create\">"
    "<DATE>20240401</DATE><VOUCHERTYPENAME>Sales</VOUCHERTYPENAME>"
    "<VOUCHERNUMBER>SI/2024/0001</VOUCHERNUMBER>"
    "<PARTYLEDGERNAME>\xC5\x9Ar\xC4\xAB Ga\xE1\xB9\x87\x65\xC5\x9B\x61 Traders</PARTYLEDGERNAME>"
    "<NARRATION>Goods sold \xE2\x82\xB9 11,800 \xE0\xA4\xAC\xE0\xA4\xBF\xE0\xA4\xB2</NARRATION>"
    "<ALLLEDGERENTRIES.LIST><LEDGERNAME>Sales 18%</LEDGERNAME>"
    "<ISDEEMEDPOSITIVE>No</ISDEEMEDPOSITIVE><AMOUNT>10000.00</AMOUNT></ALLLEDGERENTRIES.LIST>"
    "<ALLLEDGERENTRIES.LIST><LEDGERNAME>Output IGST</LEDGERNAME>"
    "<ISDEEMEDPOSITIVE>No</ISDEEMEDPOSITIVE><AMOUNT>1800.00</AMOUNT></ALLLEDGERENTRIES.LIST>"
    "</VOUCHER>";

std::string repeat_to_size(const std::string& unit, std::size_t size) {
    std::string out;
    out.reserve(size + unit.size());
    while (out.size() < size) {
        out += unit;
    }
    return out;
}

// Decodes the same answer once per iteration and reports bytes of answer per second.
void decode_repeatedly(benchmark::State& state, const std::string& answer) {
    for (auto _ : state) {
        auto text = decode_tally_response(answer);
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(answer.size()));
}

void BM_DecodeUtf16leAnswer(benchmark::State& state) {
    decode_repeatedly(state, encode_utf16le(repeat_to_size(kVoucher, kAnswerBytes / 2)));
}
BENCHMARK(BM_DecodeUtf16leAnswer)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DecodeUtf16leAsciiAnswer(benchmark::State& state) {
    decode_repeatedly(
        state, encode_utf16le(repeat_to_size(
                   "<LEDGER><NAME>Cash</NAME><AMOUNT>-1.00</AMOUNT></LEDGER>", kAnswerBytes / 2)));
}
BENCHMARK(BM_DecodeUtf16leAsciiAnswer)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DecodeUtf8Answer(benchmark::State& state) {
    decode_repeatedly(state, repeat_to_size(kVoucher, kAnswerBytes));
}
BENCHMARK(BM_DecodeUtf8Answer)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EncodeUtf16leRequest(benchmark::State& state) {
    const std::string request = repeat_to_size(kVoucher, 10 * 1000 * 1000);
    for (auto _ : state) {
        auto bytes = encode_utf16le(request);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(request.size()));
}
BENCHMARK(BM_EncodeUtf16leRequest)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole road of a 100 MB answer: loopback HTTP from the gateway double, reading and
// decoding.
void BM_SendTallyRequestHugeAnswer(benchmark::State& state) {
    auto fake = zorvane::fakes::FakeTally::start();
    if (!fake) {
        state.SkipWithError(fake.error().c_str());
        return;
    }
    zorvane::fakes::FakeAnswer answer = zorvane::fakes::FakeAnswer::text(
        "<LEDGER><NAME>Cash \xE2\x82\xB9</NAME><AMOUNT>-1.00</AMOUNT></LEDGER>");
    answer.generated_size = kAnswerBytes;
    (*fake)->set_default_answer(answer);
    auto config = zorvane::tally_client::default_tally_client_config();
    config.host = "127.0.0.1";
    config.port = (*fake)->port();
    config.timeout_secs = 120;
    auto client = zorvane::tally_client::new_tally_client(config);
    for (auto _ : state) {
        auto text = zorvane::tally_client::send_tally_request(*client, "<ENVELOPE/>");
        if (!text) {
            state.SkipWithError(text.error().message.c_str());
            break;
        }
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(kAnswerBytes));
}
BENCHMARK(BM_SendTallyRequestHugeAnswer)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
