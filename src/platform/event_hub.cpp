/*
 * Gives each accepted event a number and calls the listeners with it, all under one lock, so
 * numbering and delivery follow the same order. Progress channels add their own index to each
 * message and go through the same emit.
 */
#include "src/platform/event_hub.h"

#include <atomic>
#include <memory>

namespace zorvane::platform {

nlohmann::json to_page_json(const EmittedEvent& event) {
    return nlohmann::json{{"event", event.event}, {"id", event.id}, {"payload", event.payload}};
}

bool is_valid_event_name(std::string_view name) {
    if (name.empty()) {
        return false;
    }
    for (const char character : name) {
        // Plain ASCII ranges keep the locale out of it: "chat:done" passes, "chat done" does not.
        const bool letter =
            (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z');
        const bool digit = character >= '0' && character <= '9';
        if (!letter && !digit && character != '-' && character != '/' && character != ':' &&
            character != '_') {
            return false;
        }
    }
    return true;
}

std::uint64_t EventHub::subscribe(Listener listener) {
    const std::lock_guard guard(lock_);
    // Handles count up and are not reused, so unsubscribing twice cannot remove a later listener.
    const auto handle = next_handle_++;
    listeners_.emplace(handle, std::move(listener));
    return handle;
}

void EventHub::unsubscribe(std::uint64_t handle) {
    // Waits for an emit in progress, which is why no call can follow the return.
    const std::lock_guard guard(lock_);
    listeners_.erase(handle);
}

std::expected<void, std::string> EventHub::emit(std::string_view event, nlohmann::json payload) {
    // Checked before an id is taken, so a refused name leaves no gap in the numbering.
    if (!is_valid_event_name(event)) {
        return std::unexpected("invalid event name: " + std::string(event));
    }
    const std::lock_guard guard(lock_);
    const EmittedEvent emitted{std::string(event), std::move(payload), next_event_id_++};
    for (const auto& [handle, listener] : listeners_) {
        listener(emitted);
    }
    return {};
}

std::string channel_event_name(std::uint64_t id) {
    return "__channel:" + std::to_string(id);
}

ProgressChannel::ProgressChannel(EventHub& hub, std::uint64_t id)
    : hub_(&hub), id_(id), next_index_(std::make_shared<std::atomic<std::uint64_t>>(0)) {}

void ProgressChannel::send(nlohmann::json message) {
    // Taking the index and emitting are separate steps: with two threads, message 1 may be emitted
    // before message 0, and the index lets the page reorder them.
    const auto index = next_index_->fetch_add(1);
    // The name is made of valid characters only, so emit cannot fail.
    (void)hub_->emit(channel_event_name(id_),
                     nlohmann::json{{"index", index}, {"message", std::move(message)}});
}

std::optional<ProgressChannel> channel_argument(EventHub& hub, const nlohmann::json& args,
                                                std::string_view key) {
    if (!args.is_object()) {
        return std::nullopt;
    }
    const auto found = args.find(key);
    if (found == args.end() || !found->is_object()) {
        return std::nullopt;
    }
    const auto id = found->find("__channel");
    // {"__channel": 7} gives channel 7, while "7", 7.0 and -1 give nothing. Values of 2^63 and
    // above turn negative in the signed read and are refused too.
    if (id == found->end() || !id->is_number_integer() || id->get<std::int64_t>() < 0) {
        return std::nullopt;
    }
    return ProgressChannel(hub, id->get<std::uint64_t>());
}

}  // namespace zorvane::platform
