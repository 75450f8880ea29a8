/*
 * Supplies the settings given by the struct's own member initialisers.
 */
#include "tally_client/client/tally_client_config.h"

namespace zorvane::tally_client {

TallyClientConfig default_tally_client_config() {
    return TallyClientConfig{};
}

}  // namespace zorvane::tally_client
