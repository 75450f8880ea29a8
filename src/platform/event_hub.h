// Events from the back end (and from the page's own emits) to every listener of every
// transport, in the order they were emitted. Each transport subscribes once (the window,
// or one server-sent-events stream per page in serve mode) and forwards what it receives
// into its page, where the bridge client hands each event to the page's listeners.
//
// Progress channels ride on the same road: a channel is an event named after its id, and
// each message carries its position, so the page can deliver them in order.
//
// The hub owns its listener list behind one lock. `emit` holds that lock while it calls
// the listeners, so two emits from different threads reach every listener in one order;
// listeners must therefore only queue the event and never call back into the hub.
// Any thread may call any member.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zorvane::platform {

struct EmittedEvent {
    std::string event;
    nlohmann::json payload;
    // Increases by one with every emitted event of the process.
    std::uint64_t id = 0;
};

// The event as the page receives it: {"event", "id", "payload"}.
[[nodiscard]] nlohmann::json to_page_json(const EmittedEvent& event);

// Event names are made of letters, digits, "-", "/", ":" and "_", and are not empty.
[[nodiscard]] bool is_valid_event_name(std::string_view name);

class EventHub {
  public:
    using Listener = std::function<void(const EmittedEvent&)>;

    EventHub() = default;
    EventHub(const EventHub&) = delete;
    EventHub& operator=(const EventHub&) = delete;

    // Returns a handle for `unsubscribe`. After `unsubscribe` returns, the listener is
    // never called again.
    [[nodiscard]] std::uint64_t subscribe(Listener listener);
    void unsubscribe(std::uint64_t handle);

    // Fails only for an invalid event name.
    [[nodiscard]] std::expected<void, std::string> emit(std::string_view event,
                                                        nlohmann::json payload);

  private:
    std::mutex lock_;
    std::map<std::uint64_t, Listener> listeners_;
    std::uint64_t next_handle_ = 1;
    std::uint64_t next_event_id_ = 1;
};

// The event name under which the messages of channel `id` travel.
[[nodiscard]] std::string channel_event_name(std::uint64_t id);

// A channel the page created for one command's progress messages. Messages are numbered
// from 0 in the order `send` is called; copies share the numbering.
class ProgressChannel {
  public:
    ProgressChannel(EventHub& hub, std::uint64_t id);
    void send(nlohmann::json message);
    [[nodiscard]] std::uint64_t id() const { return id_; }

  private:
    EventHub* hub_;
    std::uint64_t id_;
    std::shared_ptr<std::atomic<std::uint64_t>> next_index_;
};

// The channel named by the argument `key` of a command: the page passes {"__channel": id}.
// Nothing when the argument is absent or of another shape.
[[nodiscard]] std::optional<ProgressChannel> channel_argument(EventHub& hub,
                                                              const nlohmann::json& args,
                                                              std::string_view key);

}  // namespace zorvane::platform
