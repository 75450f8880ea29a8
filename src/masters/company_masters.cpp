/*
 * Hands out a company's masters, from the cache in `TallyState` when they are there and otherwise
 * from one gateway call. The cache generation is noted before that call and passed to the store,
 * so masters read while the cache was being emptied are not kept as current.
 */
#include "src/masters/company_masters.h"

#include <chrono>
#include <memory>
#include <utility>

#include "src/masters/gateway_calls.h"

namespace zorvane::masters {

std::expected<SharedCompanyMasters, std::string> fetch_company_masters(
    tally::TallyState* cache, const tally::TallyConnection& connection,
    tally::GatewayRuntime& runtime) {
    const std::optional<std::string> company = tally::trimmed_company(connection.company);
    // The trimmed company name is the cache key, so without one both the lookup and the store are
    // skipped.
    const bool keep = cache != nullptr && company.has_value();
    if (keep) {
        if (SharedCompanyMasters cached = cache->cached_company_masters(*company)) {
            return cached;
        }
    }
    const std::uint64_t generation = keep ? cache->group_cache_generation() : 0;
    auto gateway = open_gateway(connection, std::chrono::seconds{120}, "company_masters");
    if (!gateway) {
        return std::unexpected(std::move(gateway.error()));
    }
    auto read = call_tally(
        *gateway, "get_company_masters",
        [](const tally_client::TallyClient& client) { return tally_client::get_company_masters(client); },
        runtime);
    if (!read) {
        return std::unexpected(std::move(read.error()));
    }
    auto masters = std::make_shared<const tally_client::CompanyMasters>(std::move(*read));
    if (keep) {
        cache->store_company_masters_if_current(generation, *company, masters);
    }
    return masters;
}

}  // namespace zorvane::masters
