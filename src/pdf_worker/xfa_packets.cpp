/*
 * Reads the XFA packets of a PDF held in memory and turns them into form text. The PDF is loaded
 * with qpdf, the form's "/XFA" entry is walked recursively, and each stream reached is decoded
 * under a size cap and handed with its name, if any, to the classifier that fills one shared
 * XfaPackets. A stream that fails to decode contributes its raw bytes instead, so one damaged
 * packet does not stop the others from being read.
 */
#include "src/pdf_worker/xfa_packets.h"

#include <exception>
#include <memory>
#include <vector>

#include <qpdf/Buffer.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace zorvane::pdf_worker {
namespace {

using processing::XfaPackets;

// Collects a stream's decoded bytes up to the cap; past it, it refuses further data and
// qpdf reports the stream as not decoded.
class CappedBuffer : public Pipeline {
  public:
    CappedBuffer() : Pipeline("xfa packet", nullptr) {}

    void write(unsigned char const* data, std::size_t length) override {
        // The subtraction cannot wrap, since this check keeps `bytes` at or under the cap. With
        // 33,554,430 of the 33,554,432 bytes held, a write of 2 is taken and one of 3 is refused
        // whole.
        if (length > xfa_stream_limit - bytes.size()) {
            over_cap = true;
            throw std::length_error("the decoded stream is larger than its cap");
        }
        bytes.append(reinterpret_cast<const char*>(data), length);
    }
    void finish() override {}

    std::string bytes;
    bool over_cap = false;
};

// The stream's content decoded by its filters; the raw content when decoding fails.
std::string xfa_stream_bytes(QPDFObjectHandle stream) {
    CappedBuffer decoded;
    bool decoded_whole = false;
    try {
        decoded_whole = stream.pipeStreamData(&decoded, nullptr, 0, qpdf_dl_generalized,
                                              /*suppress_warnings=*/true, /*will_retry=*/true);
    } catch (const std::exception&) {
        decoded_whole = false;
    }
    // The flag is checked besides the result, so output cut at the cap is never taken for a
    // complete packet, whatever qpdf returned.
    if (decoded_whole && !decoded.over_cap) {
        return std::move(decoded.bytes);
    }
    decoded.bytes = std::string();
    try {
        const auto raw = stream.getRawStreamData();
        return std::string(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
    } catch (const std::exception&) {
        return {};
    }
}

// A string or a name used as a packet's name.
std::optional<std::string> packet_name(QPDFObjectHandle object) {
    if (object.isString()) {
        return object.getUTF8Value();
    }
    if (object.isName()) {
        std::string name = object.getName();
        // qpdf gives names with their slash: "/datasets" becomes "datasets", the same as the
        // string form.
        return !name.empty() && name.front() == '/' ? name.substr(1) : name;
    }
    return std::nullopt;
}

// Walks `object` (objects are resolved by qpdf as they are read); `depth` stops a
// dictionary whose "XFA" entry leads back to itself.
void collect_xfa_packets(QPDFObjectHandle object, XfaPackets& packets, int depth) {
    if (depth > 16) {
        return;
    }
    if (object.isArray()) {
        const int count = object.getArrayNItems();
        std::optional<std::string> name;
        for (int index = 0; index < count; ++index) {
            QPDFObjectHandle element = object.getArrayItem(index);
            // A name takes the next element as its value: in [(template) stream (datasets) stream]
            // the index goes 0, 1, then 2, 3. A name in last place has no value and ends the walk,
            // while a stream with no name before it is classified without one.
            if (auto element_name = packet_name(element)) {
                name = std::move(element_name);
                if (index + 1 >= count) {
                    break;
                }
                element = object.getArrayItem(++index);
            }
            if (element.isStream()) {
                processing::classify_xfa_packet(name, xfa_stream_bytes(element), packets);
            }
            // Without this, a later unnamed stream would inherit the name of an earlier pair.
            name.reset();
        }
    } else if (object.isDictionary()) {
        if (object.hasKey("/XFA")) {
            collect_xfa_packets(object.getKey("/XFA"), packets, depth + 1);
        }
    } else if (object.isStream()) {
        processing::classify_xfa_packet(std::nullopt, xfa_stream_bytes(object), packets);
    }
}

}  // namespace

std::optional<XfaPackets> read_xfa_packets(std::string_view pdf) {
    try {
        QPDF document;
        document.setSuppressWarnings(true);
        // qpdf reads from the caller's buffer rather than a copy, so `pdf` must stay valid while
        // `document` lives, here until the return.
        document.processMemoryFile("document", pdf.data(), pdf.size());
        QPDFObjectHandle root = document.getRoot();
        if (!root.isDictionary()) {
            return std::nullopt;
        }
        QPDFObjectHandle form = root.getKey("/AcroForm");
        if (!form.isDictionary() || !form.hasKey("/XFA")) {
            return std::nullopt;
        }
        XfaPackets packets;
        collect_xfa_packets(form.getKey("/XFA"), packets, 0);
        if (packets.empty()) {
            return std::nullopt;
        }
        // Running out of memory is passed on, and must be caught before std::exception, its base,
        // or it would look like a PDF without packets.
        return packets;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::string> read_xfa_form_fields(std::string_view pdf, std::size_t limit) {
    const auto packets = read_xfa_packets(pdf);
    return processing::compose_xfa_form_text(packets.value_or(XfaPackets{}), pdf, limit);
}

}  // namespace zorvane::pdf_worker
