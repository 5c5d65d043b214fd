// One logger per module target ("ostramere_core::gpkg",
// "ostramere_lib::services::paths"), all writing to standard error, with the
// level chosen by a filter such as "info,ostramere_core::gpkg=debug".
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <spdlog/logger.h>

namespace ostramere::log {

// Installs the filter and the colour choice ("auto", "always", "never").
// Directives that cannot be understood are reported on standard error and
// skipped; the rest of the filter applies. Loggers made earlier are updated.
void configure(std::string_view filter, std::string_view style);
// Reads OSTRAMERE_LOG (default "info") and OSTRAMERE_LOG_STYLE.
void configure_from_environment();

// The logger of one target; its level comes from the longest matching
// directive of the filter (a directive matches a target that starts with it).
std::shared_ptr<spdlog::logger> get(const std::string& target);

// The level a target gets under a filter text (for tests).
spdlog::level::level_enum level_for(std::string_view filter, std::string_view target);

}  // namespace ostramere::log
