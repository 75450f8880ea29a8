/*
 * Runs the self-update's commands on worker threads and keeps the releases they refer to. check
 * fetches the manifest and, for a newer version, stores the release in ReleaseHandles and gives
 * the page its rid. download_and_install looks that rid up, streams the package to disk while
 * reporting progress, and hands it to verify_and_install, whose checks must all pass before
 * install_update runs. Both plug-ins hold the same ReleaseHandles by reference, so it must outlive
 * them; it has its own lock.
 */
#include "src/platform/updater_plugin.h"

#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "src/platform/update_package.h"
#include "src/util/base64.h"
#include "src/util/file_descriptor.h"
#include "src/util/semantic_version.h"
#include "src/util/system_error.h"

namespace zorvane::platform {
namespace {

// Progress is told in pieces of at least this size (and once more at the end), so a
// download of hundreds of megabytes sends hundreds of events, not tens of thousands.
constexpr std::uint64_t progress_step_bytes = 256U * 1024U;

std::optional<std::uint64_t> rid_argument(const nlohmann::json& args) {
    // The JSON parser stores a whole number without a sign as unsigned, so -1, 1.0 and "1" all
    // yield nothing.
    if (!args.is_object() || !args.contains("rid") || !args.at("rid").is_number_unsigned()) {
        return std::nullopt;
    }
    return args.at("rid").get<std::uint64_t>();
}

bool is_newer(std::string_view candidate, std::string_view running) {
    // Compares as versions, not as text: 1.10.0 is newer than 1.9.0. If either side does not parse
    // the answer is false, so an unreadable version does not lead to an update.
    const auto left = util::parse_semantic_version(candidate);
    const auto right = util::parse_semantic_version(running);
    return left && right && util::compare_precedence(*left, *right) > 0;
}

// Removes the downloaded package however the install ends.
struct RemoveOnExit {
    std::filesystem::path path;
    ~RemoveOnExit() { ::unlink(path.c_str()); }
};

}  // namespace

std::uint64_t ReleaseHandles::add(UpdateRelease release) {
    const std::lock_guard guard(lock_);
    // Ids count up from 1 and are not handed out again after close, so a stale rid finds nothing
    // rather than another release.
    const auto rid = next_++;
    releases_.emplace(rid, std::move(release));
    return rid;
}

std::optional<UpdateRelease> ReleaseHandles::get(std::uint64_t rid) const {
    const std::lock_guard guard(lock_);
    const auto found = releases_.find(rid);
    if (found == releases_.end()) {
        return std::nullopt;
    }
    // A copy, made under the lock, so an install under way keeps its release even if the page
    // closes the rid meanwhile.
    return found->second;
}

bool ReleaseHandles::close(std::uint64_t rid) {
    const std::lock_guard guard(lock_);
    return releases_.erase(rid) > 0;
}

// key_ is read from options_, not from the moved-from parameter, so options_ must stay declared
// before key_. A key that cannot be read does not fail construction; the error waits in key_ until
// verify_and_install returns it.
UpdaterPlugin::UpdaterPlugin(UpdaterOptions options, EventHub& hub, ReleaseHandles& handles)
    : options_(std::move(options)),
      key_(read_minisign_public_key_base64(options_.settings.pubkey)),
      hub_(hub),
      handles_(handles) {}

UpdaterPlugin::~UpdaterPlugin() {
    // The list is swapped out so the lock is not held during the joins. Every worker is asked to
    // stop before the first join, so they wind down side by side, and all are joined before the
    // members they use through this are destroyed.
    std::list<Worker> workers;
    {
        const std::lock_guard guard(workers_lock_);
        workers.swap(workers_);
    }
    for (auto& worker : workers) {
        worker.thread.request_stop();
    }
    // The jthreads join as the list goes.
}

template <typename Work>
void UpdaterPlugin::run_on_worker(Work work) {
    const std::lock_guard guard(workers_lock_);
    // Finished workers are joined here, so the list stays short.
    std::erase_if(workers_, [](const Worker& worker) { return worker.done->load(); });
    auto done = std::make_shared<std::atomic<bool>>(false);
    try {
        workers_.push_back(Worker{done, std::jthread([done, work = std::move(work)](std::stop_token stop) mutable {
                                      work(stop);
                                      *done = true;
                                  })});
    } catch (const std::system_error&) {
        // No thread: the work is dropped unstarted, and its responder answers that the
        // command ended without a reply.
    }
}

bool UpdaterPlugin::invoke(std::string_view command, const nlohmann::json& args,
                           const Responder& responder) {
    if (command == "download" || command == "install") {
        responder.send(std::unexpected(std::string("not supported")));
        return true;
    }
    if (command == "check") {
        if (!options_.installed) {
            responder.send(std::string("null"));
            return true;
        }
        run_on_worker([this, responder](std::stop_token stop) { responder.send(to_reply(check(stop))); });
        return true;
    }
    if (command != "download_and_install") {
        return false;
    }
    const auto rid = rid_argument(args);
    auto channel = channel_argument(hub_, args, "onEvent");
    if (!rid || !channel) {
        responder.send(std::unexpected(std::string("download_and_install needs rid and onEvent")));
        return true;
    }
    if (installing_.exchange(true)) {
        responder.send(std::unexpected(std::string("an update is already being installed")));
        return true;
    }
    run_on_worker([this, responder, rid = *rid, channel = *channel](std::stop_token stop) {
        auto result = download_and_install(rid, channel, stop);
        // Released before the answer goes out, so a page that tries again as soon as it hears of a
        // failure is not refused as already installing.
        installing_ = false;
        responder.send(to_reply(result));
    });
    return true;
}

CommandResult UpdaterPlugin::check(std::stop_token stop) {
    // Nothing could be verified: the check fails, as a check that cannot reach the server
    // does, and the page writes it to the log.
    if (options_.settings.pubkey.empty()) {
        return std::unexpected(std::string(no_release_key_message));
    }
    HttpClientOptions client_options;
    client_options.timeout = options_.check_timeout;
    auto client = HttpClient::create(client_options);
    if (!client) {
        return std::unexpected(client.error());
    }
    HttpRequest request;
    request.url = options_.settings.endpoint;
    auto answer = client->send(request, stop);
    if (!answer) {
        return std::unexpected("the release manifest could not be read: " + answer.error().message);
    }
    if (answer->status != 200) {
        return std::unexpected("the release manifest could not be read: the server answered " +
                               status_with_reason(answer->status));
    }
    auto release = read_update_manifest(answer->body);
    if (!release) {
        return std::unexpected(release.error());
    }
    if (!is_newer(release->version, options_.running_version)) {
        return nlohmann::json(nullptr);
    }
    nlohmann::json record{{"currentVersion", options_.running_version},
                          {"version", release->version},
                          {"date", release->pub_date},
                          {"body", release->notes},
                          {"rawJson", release->raw}};
    // Added last, because the move empties release and the record above still reads from it. Only
    // a release that is offered gets a handle, which stays until its rid is closed.
    record["rid"] = handles_.add(std::move(*release));
    return record;
}

CommandResult UpdaterPlugin::download_and_install(std::uint64_t rid, ProgressChannel channel,
                                                  std::stop_token stop) {
    const auto release = handles_.get(rid);
    if (!release) {
        return std::unexpected(std::string("no such update"));
    }
    if (!options_.installed) {
        return std::unexpected(std::string("this copy of the program is not installed"));
    }
    // The lock is declared before the package and the file, so on return the file is closed and
    // the package removed while the lock object still exists.
    auto lock = UpdateLock::acquire(options_.installed->root);
    if (!lock) {
        return std::unexpected(lock.error());
    }
    RemoveOnExit package{incoming_path(*options_.installed)};
    package.path += ".zip";
    // O_EXCL makes the open fail if the name already exists instead of writing into that file;
    // mode 0600 keeps the download to its owner.
    util::FileDescriptor file(::open(package.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (file.get() < 0) {
        return std::unexpected("cannot save the download: " + util::describe_errno(errno));
    }
    std::uint64_t untold = 0;
    // on_piece can only answer false to stop the stream, so the reason for a failed write is kept
    // here and takes the place of the stream's own error.
    std::string write_failure;
    const auto tell_progress = [&] {
        if (untold > 0) {
            channel.send({{"event", "Progress"}, {"data", {{"chunkLength", untold}}}});
            untold = 0;
        }
    };
    const HttpStreamHandlers handlers{
        .on_start =
            [&](std::optional<std::uint64_t> length) {
                nlohmann::json data = nlohmann::json::object();
                if (length) {
                    data["contentLength"] = *length;
                }
                channel.send({{"event", "Started"}, {"data", data}});
                return true;
            },
        .on_piece =
            [&](std::string_view piece) {
                if (auto written = write_whole(file.get(), piece); !written) {
                    write_failure = "cannot save the download: " + written.error();
                    return false;
                }
                // With pieces of 100 KiB the third brings untold to 307200, past the 262144 of one
                // step, so one event carries all 307200 bytes and the count starts again from 0.
                untold += piece.size();
                if (untold >= progress_step_bytes) {
                    tell_progress();
                }
                return true;
            },
    };
    auto downloaded = stream_get(release->url, options_.download, handlers, stop);
    if (!downloaded) {
        return std::unexpected("the download failed: " +
                               (write_failure.empty() ? downloaded.error().message : write_failure));
    }
    // Closed before verification, which reads the package by its path, and checked because some
    // file systems report a failed write only at close.
    if (!file.close_now()) {
        return std::unexpected("cannot save the download: " + util::describe_errno(errno));
    }
    // Sends what is left below a full step, so the chunk lengths add up to the bytes written.
    tell_progress();
    channel.send({{"event", "Finished"}});
    if (auto installed = verify_and_install(*release, package.path); !installed) {
        return std::unexpected(installed.error());
    }
    return nlohmann::json(nullptr);
}

std::expected<void, std::string> UpdaterPlugin::verify_and_install(const UpdateRelease& release,
                                                                   const std::filesystem::path& package) {
    if (!key_) {
        return std::unexpected(key_.error());
    }
    const auto signature_file = util::decode_base64(release.signature);
    if (!signature_file) {
        return std::unexpected(std::string("the package's signature is not Base64"));
    }
    const auto signature = read_minisign_signature(*signature_file);
    if (!signature) {
        return std::unexpected(signature.error());
    }
    if (auto verified = verify_minisign_file(*key_, *signature, package); !verified) {
        return verified;
    }
    const auto checked = check_update_package(package);
    if (!checked) {
        return std::unexpected(checked.error());
    }
    // The signature covers the package and not the manifest, so the two versions are compared
    // here. The texts must be identical: versions that differ only in build metadata are refused
    // too.
    if (checked->version != release.version) {
        return std::unexpected("the package is version " + checked->version + ", not " + release.version);
    }
    // Tested again on the package's own version, so that the install does not rest on check having
    // compared the manifest's.
    if (!is_newer(checked->version, options_.running_version)) {
        return std::unexpected("the package is version " + checked->version + ", not newer than " +
                               options_.running_version);
    }
    return install_update(*options_.installed, package, checked->version, options_.hooks);
}

std::optional<CommandResult> ResourcesPlugin::run(std::string_view command, const nlohmann::json& args) {
    if (command != "close") {
        return std::nullopt;
    }
    const auto rid = rid_argument(args);
    if (!rid) {
        return std::unexpected(std::string("missing number argument `rid`"));
    }
    // The result is dropped, so closing the same rid twice answers null both times.
    handles_.close(*rid);
    return nlohmann::json(nullptr);
}

}  // namespace zorvane::platform
