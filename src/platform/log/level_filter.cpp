#include "platform/log/level_filter.hpp"

#include "platform/log/logger.hpp"
#include "platform/text/ascii.hpp"

#include <optional>

namespace tarn::platform::log {

namespace {

std::optional<spdlog::level::level_enum> level_from_name(std::string_view name) {
    const std::string lower = text::ascii_lower(name);
    const auto level = spdlog::level::from_str(lower);
    if (level == spdlog::level::off && lower != "off") {
        return std::nullopt;
    }
    return level;
}

bool covers(std::string_view name, std::string_view target) {
    return target == name || (target.size() > name.size() + 2 && target.starts_with(name) &&
                              target.substr(name.size(), 2) == "::");
}

} // namespace

LevelFilter LevelFilter::defaults() {
    LevelFilter filter;
    filter.per_target_.emplace(kDiscordTarget, spdlog::level::warn);
    filter.per_target_.emplace(kTracingTarget, spdlog::level::warn);
    return filter;
}

LevelFilter LevelFilter::parse(std::string_view directives) {
    LevelFilter filter;
    while (!directives.empty()) {
        const auto comma = directives.find(',');
        const auto directive = directives.substr(0, comma);
        directives =
            comma == std::string_view::npos ? std::string_view{} : directives.substr(comma + 1);
        const auto equals = directive.find('=');
        const auto name = equals == std::string_view::npos
                              ? std::string_view{}
                              : text::trim(directive.substr(0, equals));
        const auto level_text =
            text::trim(equals == std::string_view::npos ? directive : directive.substr(equals + 1));
        const auto level = level_from_name(level_text);
        if (!level) {
            continue;
        }
        if (name.empty()) {
            filter.everything_ = *level;
        } else {
            filter.per_target_.insert_or_assign(std::string(name), *level);
        }
    }
    return filter;
}

LevelFilter LevelFilter::from_variable(const char* value) {
    if (value == nullptr || *value == '\0') {
        return defaults();
    }
    return parse(value);
}

spdlog::level::level_enum LevelFilter::level_for(std::string_view target) const {
    std::size_t best_length = 0;
    auto level = everything_;
    for (const auto& [name, name_level] : per_target_) {
        if (covers(name, target) && name.size() > best_length) {
            best_length = name.size();
            level = name_level;
        }
    }
    return level;
}

} // namespace tarn::platform::log
