// The reply of a long list (tens of thousands of records), written into a text sized for
// it at once: the first elements are written to estimate the whole, and the text is
// reserved on huge pages where the kernel has them. Grown the ordinary way, such a reply
// spent most of its time copying its text as it grew and faulting in fresh pages. The
// text is exactly encode_reply's. Pure function; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "records/reply_encoders.h"
#include "src/util/memory_pages.h"

namespace zorvane::records {

template <typename T>
[[nodiscard]] std::string encode_long_list_reply(const std::vector<T>& list) {
    constexpr std::size_t sample = 64;
    if (list.size() <= 4 * sample) {
        return encode_reply(list);
    }
    std::string sampled;
    for (std::size_t index = 0; index < sample; ++index) {
        ValueKind<T>::write(sampled, list[index]);
        sampled += ',';
    }
    // An eighth more than the sample suggests: pages never written cost nothing.
    const auto estimate = sampled.size() * (list.size() / sample + 1) / 8 * 9;
    std::string reply;
    reply.reserve(reply_initial_capacity + estimate);
    util::prefer_huge_pages(reply.data(), reply.capacity());
    ValueKind<std::vector<T>>::write(reply, list);
    return reply;
}

}  // namespace zorvane::records
