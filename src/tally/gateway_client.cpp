/*
 * Makes a gateway client in two steps: the connection's values are laid over the default
 * configuration, then the client is built from it and bundled with the label, target, company and
 * time-out.
 */
#include "src/tally/gateway_client.h"

#include "src/util/text.h"

namespace zorvane::tally {

tally_client::TallyClientConfig tally_config_with_timeout(const TallyConnection& connection,
                                                          std::chrono::seconds timeout) {
    auto config = tally_client::default_tally_client_config();
    config.host = connection.host;
    config.port = connection.port;
    config.current_company = connection.company;
    config.timeout_secs = static_cast<std::uint64_t>(timeout.count());
    return config;
}

std::expected<GatewayClient, std::string> tally_client_from_config(
    tally_client::TallyClientConfig config, std::string operation, tally_client::RetryPause pause) {
    // Replaces whatever retry count the configuration carried, so setting one beforehand has no
    // effect.
    config.retries = 1;
    std::optional<std::string> company;
    // A blank company becomes no company in the result, while the configuration keeps it as given.
    if (config.current_company && !util::trim_unicode_whitespace(*config.current_company).empty()) {
        company = config.current_company;
    }
    // Read before `config` is moved into the result below, which may leave its host empty.
    auto target = config.host + ":" + std::to_string(config.port);
    auto client = tally_client::new_tally_client(config, std::move(pause));
    if (!client) {
        return std::unexpected(tally_client::describe_tally_error(client.error()));
    }
    const std::chrono::seconds timeout(static_cast<std::int64_t>(config.timeout_secs));
    return GatewayClient{std::move(*client), std::move(config),  std::move(operation),
                         std::move(target),  std::move(company), timeout};
}

}  // namespace zorvane::tally
