/*
 * Keeps a JSON object in memory in step with its file and turns the page's store commands into
 * calls on it. A command passes the name lists, then the loaded and resource id check, and only
 * then reaches the store, where a change goes through change_locked and save_locked to the disk.
 * Two locks are involved: load_lock_ guards the loaded flag, lock_ guards the values. A load takes
 * load_lock_ first and lock_ inside it, so code holding lock_ must not ask for load_lock_.
 */
#include "src/platform/settings_store.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "records/arguments.h"
#include "src/util/atomic_file.h"

namespace zorvane::platform {
namespace {

// The one resource id the settings store answers to.
constexpr std::uint64_t settings_resource_id = 1;

}  // namespace

SettingsStore::SettingsStore(std::filesystem::path file) : file_(std::move(file)) {}

std::expected<void, std::string> SettingsStore::reload() {
    std::ifstream input(file_, std::ios::binary);
    if (!input) {
        std::error_code error;
        // Only a certain "does not exist" counts as an empty store. When the check itself fails,
        // the file may still be there, and starting empty would let the next change overwrite it.
        if (!std::filesystem::exists(file_, error) && !error) {
            const std::lock_guard guard(lock_);
            values_ = nlohmann::json::object();
            return {};
        }
        return std::unexpected(std::string(settings_file_name) + " could not be read");
    }
    std::ostringstream text;
    text << input.rdbuf();
    // The same depth limit as every other JSON that comes in: a value nested without bound
    // would overflow the stack when the store writes the file back.
    auto parsed = records::parse_json_text_within_depth(text.str());
    // The top level must be an object because entries are found and set by key: `[1,2]` parses but
    // is refused. values_ is assigned only after this check, which is how a failed read leaves it
    // as it was.
    if (!parsed || !parsed->is_object()) {
        return std::unexpected(std::string(settings_file_name) + " does not hold a JSON object");
    }
    const std::lock_guard guard(lock_);
    values_ = std::move(*parsed);
    return {};
}

std::expected<void, std::string> SettingsStore::save() const {
    const std::lock_guard guard(lock_);
    return save_locked();
}

// The caller must hold lock_. The mutex is not recursive, so a method that already holds it calls
// this one and not save().
std::expected<void, std::string> SettingsStore::save_locked() const {
    std::error_code error;
    std::filesystem::create_directories(file_.parent_path(), error);
    // Invalid UTF-8 in a string is written as the replacement character. By default dump would
    // throw, and an exception here would skip the step in change_locked that puts the old values
    // back.
    const auto text = values_.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    return util::write_file_atomically(file_, text);
}

// Hands out a copy, so the result stays valid after the lock is released. An empty optional means
// no such key; a stored null comes back as a JSON null.
std::optional<nlohmann::json> SettingsStore::get(const std::string& key) const {
    const std::lock_guard guard(lock_);
    const auto found = values_.find(key);
    if (found == values_.end()) {
        return std::nullopt;
    }
    return *found;
}

std::expected<void, std::string> SettingsStore::set(const std::string& key, nlohmann::json value) {
    const std::lock_guard guard(lock_);
    return change_locked([&](nlohmann::json& values) { values[key] = std::move(value); });
}

std::expected<bool, std::string> SettingsStore::erase(const std::string& key) {
    const std::lock_guard guard(lock_);
    // A missing key is answered before change_locked, so it costs no copy and no disk write.
    if (!values_.contains(key)) {
        return false;
    }
    if (auto saved = change_locked([&](nlohmann::json& values) { values.erase(key); }); !saved) {
        return std::unexpected(saved.error());
    }
    return true;
}

std::expected<void, std::string> SettingsStore::clear() {
    const std::lock_guard guard(lock_);
    return change_locked([](nlohmann::json& values) { values = nlohmann::json::object(); });
}

// The caller must hold lock_ from the change to the end of the write. Each call copies the whole
// object first, so its cost grows with the store and not with the change.
std::expected<void, std::string> SettingsStore::change_locked(
    const std::function<void(nlohmann::json&)>& change) {
    // What is in memory is what is on disk: a change that cannot be written (a full disk)
    // is taken back, so it is neither shown as kept nor carried into the next write.
    auto before = values_;
    change(values_);
    auto saved = save_locked();
    // For example, with {"a":1} in memory, setting a to 2 on a full disk puts {"a":1} back and
    // returns the write's error.
    if (!saved) {
        values_ = std::move(before);
    }
    return saved;
}

nlohmann::json SettingsStore::entries() const {
    const std::lock_guard guard(lock_);
    return values_;
}

// An empty optional says the command is not one of this store's; an unexpected value says it is,
// but failed. A success without a result is JSON null.
std::optional<CommandResult> StorePlugin::run(std::string_view command,
                                              const nlohmann::json& args) {
    const auto as_result = [](std::expected<void, std::string> done) -> CommandResult {
        if (!done) {
            return std::unexpected(done.error());
        }
        return nullptr;
    };

    if (command == "load" || command == "get_store") {
        auto path = string_argument(args, "path");
        if (!path) {
            return std::unexpected(path.error());
        }
        // The path is only compared, never used to open anything: the file is the one the store
        // was constructed with.
        if (*path != settings_file_name) {
            return std::unexpected("only the store \"" + std::string(settings_file_name) +
                                   "\" can be opened");
        }
        // Held across the read, so of two loads at once the second waits and finds loaded_ set. A
        // failed read leaves it false, and a later load tries again.
        const std::lock_guard guard(load_lock_);
        if (!loaded_) {
            if (command == "get_store") {
                return nlohmann::json(nullptr);
            }
            if (auto read = store_.reload(); !read) {
                return std::unexpected(read.error());
            }
            loaded_ = true;
        }
        return nlohmann::json(settings_resource_id);
    }

    // A name added here needs its own branch below: an unhandled keyed name would run as delete,
    // an unhandled whole name would list the entries.
    static constexpr std::string_view keyed[] = {"set", "get", "has", "delete"};
    static constexpr std::string_view whole[] = {"clear",   "reset",  "keys",   "values",
                                                 "entries", "length", "reload", "save"};
    const bool is_keyed = std::find(std::begin(keyed), std::end(keyed), command) != std::end(keyed);
    const bool is_whole = std::find(std::begin(whole), std::end(whole), command) != std::end(whole);
    if (!is_keyed && !is_whole) {
        return std::nullopt;
    }
    {
        const std::lock_guard guard(load_lock_);
        // Arguments that are not an object take the end iterator and are refused, so the code
        // below may rely on an object. The id must be an integer: 1 passes, 1.0 and "1" do not.
        const auto rid = args.is_object() ? args.find("rid") : args.end();
        if (!loaded_ || rid == args.end() || !rid->is_number_integer() ||
            rid->get<std::int64_t>() != static_cast<std::int64_t>(settings_resource_id)) {
            return std::unexpected(
                std::string("the store is not loaded; load \"settings.json\" first"));
        }
    }

    if (is_keyed) {
        auto key = string_argument(args, "key");
        if (!key) {
            return std::unexpected(key.error());
        }
        if (command == "set") {
            const auto value = args.find("value");
            return as_result(
                store_.set(*key, value == args.end() ? nlohmann::json(nullptr) : *value));
        }
        if (command == "get") {
            // The flag tells a stored null, [null,true], from a missing key, [null,false].
            const auto value = store_.get(*key);
            return nlohmann::json::array({value.value_or(nullptr), value.has_value()});
        }
        if (command == "has") {
            return nlohmann::json(store_.get(*key).has_value());
        }
        auto erased = store_.erase(*key);
        if (!erased) {
            return std::unexpected(erased.error());
        }
        return nlohmann::json(*erased);
    }

    if (command == "clear" || command == "reset") {
        return as_result(store_.clear());
    }
    if (command == "reload") {
        return as_result(store_.reload());
    }
    if (command == "save") {
        return as_result(store_.save());
    }
    // Works on one copy, in key order: {"b":2,"a":1} gives keys ["a","b"], values [1,2] and
    // entries [["a",1],["b",2]].
    const auto entries = store_.entries();
    if (command == "length") {
        return nlohmann::json(entries.size());
    }
    auto list = nlohmann::json::array();
    for (const auto& [key, value] : entries.items()) {
        if (command == "keys") {
            list.push_back(key);
        } else if (command == "values") {
            list.push_back(value);
        } else {
            list.push_back(nlohmann::json::array({key, value}));
        }
    }
    return list;
}

}  // namespace zorvane::platform
