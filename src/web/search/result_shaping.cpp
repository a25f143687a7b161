/*
 * Turns a backend's JSON into the text the agent reads and a record of its sources. Filtering
 * comes first and drops results on blocked hosts, counting them; formatting then builds text and
 * record from the same filtered list, so their numbering agrees. Fields are read through
 * string_field, which lets results of an odd shape yield defaults instead of errors.
 */
#include "web/search/result_shaping.hpp"

#include <map>

#include <fmt/format.h>

#include "platform/text/utf8.hpp"
#include "platform/url/url.hpp"
#include "web/common/output.hpp"
#include "web/search/answer.hpp"
#include "web/search/source_fields.hpp"

namespace tarn::web::search {

namespace {

constexpr std::size_t kMaxSources = 20;

// A key's value when it holds a string.
std::optional<std::string> string_field(const Json& result, const char* key) {
    if (!result.is_object()) {
        return std::nullopt;
    }
    const auto found = result.find(key);
    if (found == result.end() || !found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

// A description wins even when it is an empty string; content is read only when there is no string
// description.
std::string snippet_of(const Json& result) {
    if (auto description = string_field(result, "description")) {
        return *description;
    }
    return string_field(result, "content").value_or("");
}

// Callers add this only for a count above zero; 1 gives "1 result" and 2 gives "2 results".
std::string hidden_note(std::uint64_t hidden) {
    return fmt::format("[Zorazir Ovadi hid {} result{} from blocked domains.]", hidden,
                       hidden == 1 ? "" : "s");
}

// Ordered maps write their keys in ascending order.
Json sorted_object(const Json& object) {
    std::map<std::string, Json> sorted;
    for (const auto& [key, value] : object.items()) {
        sorted[key] = value;
    }
    Json out = Json::object();
    for (auto& [key, value] : sorted) {
        out[key] = std::move(value);
    }
    return out;
}

// Each field is normalized and left out when unusable, so the entry gains no null or blank value
// here.
void add_search_lens_fields(const Json& result, Json& entry) {
    if (auto image = string_field(result, "imageUrl")) {
        // With no base address, a relative image path cannot be resolved and is dropped.
        if (auto normalized = normalize_search_lens_image_url(*image, nullptr)) {
            entry["imageUrl"] = *normalized;
        }
    }
    if (auto alt = string_field(result, "imageAlt")) {
        const auto trimmed = platform::text::trim_unicode_whitespace(*alt);
        if (!trimmed.empty()) {
            entry["imageAlt"] = truncate_web_source_field(trimmed, kImageAltLimit);
        }
    }
    if (auto published = string_field(result, "publishedAt")) {
        if (auto normalized = normalize_published_at(*published)) {
            entry["publishedAt"] = *normalized;
        }
    }
    if (auto type = string_field(result, "sourceType")) {
        if (auto normalized = normalize_source_type(*type)) {
            entry["sourceType"] = *normalized;
        }
    }
}

} // namespace

FilteredResults filter_web_search_results(const Json& response,
                                          const policies::network::NetworkGuardState& guard) {
    FilteredResults filtered;
    auto list = search_results(response);
    // One compiled state is held for the whole loop, so all results are judged by the same rules.
    const auto compiled = guard.compiled();
    if (!compiled->config.enabled) {
        filtered.results = std::move(list);
        return filtered;
    }
    for (auto& result : list) {
        const auto url_text = string_field(result, "url");
        const auto url = url_text ? platform::url::parse(*url_text) : std::nullopt;
        // Only a result with a readable host can be hidden; one without a url, or with one that
        // does not parse, is kept and still appears in the text.
        if (url && url->host && !url->host->empty() &&
            !policies::network::evaluate_with_compiled_state(*compiled, *url->host).allowed()) {
            ++filtered.hidden_count;
            continue;
        }
        filtered.results.push_back(std::move(result));
    }
    return filtered;
}

Json web_search_sources_metadata(const std::vector<Json>& results, bool search_lens_enabled) {
    Json sources = Json::array();
    // The limit counts entries written, not results looked at, so skipped results use up no
    // places.
    for (std::size_t i = 0; i < results.size() && sources.size() < kMaxSources; ++i) {
        const Json& result = results[i];
        const auto url_text = string_field(result, "url");
        // An overlong address is skipped, not cut, since a shortened one would lead elsewhere.
        if (!url_text || url_text->empty() || character_count(*url_text) > kSourceUrlLimit) {
            continue;
        }
        Json entry = Json::object();
        entry["title"] = truncate_web_source_field(
            string_field(result, "title").value_or("Untitled"), kTitleLimit);
        entry["url"] = *url_text;
        entry["snippet"] = truncate_web_source_field(snippet_of(result), kSnippetLimit);
        // A url that does not parse still gets an entry, just without a domain.
        if (const auto url = platform::url::parse(*url_text);
            url && url->host && !url->host->empty()) {
            std::string_view host = *url->host;
            if (host.starts_with("www.")) {
                host.remove_prefix(4);
            }
            entry["domain"] = truncate_web_source_field(host, kDomainLimit);
        }
        // The rank is the place in the filtered list, matching the number in the text. If the
        // second of three results has no url, the ranks are 1 and 3.
        entry["rank"] = i + 1;
        if (search_lens_enabled) {
            add_search_lens_fields(result, entry);
        }
        sources.push_back(sorted_object(entry));
    }
    return sources;
}

workspace::ToolResult format_web_search_results_with_search_lens(std::string_view query,
                                                                 const FilteredResults& filtered,
                                                                 bool search_lens_enabled) {
    Json record = Json::object();
    record["hiddenCount"] = filtered.hidden_count;
    record["kind"] = "search";
    record["query"] = truncate_web_source_field(query, kQueryLimit);
    record["sources"] = web_search_sources_metadata(filtered.results, search_lens_enabled);

    std::string text;
    if (filtered.results.empty()) {
        text = fmt::format("No results found for: {}", query);
        // The note tells a search that found nothing from one whose results were all hidden.
        if (filtered.hidden_count > 0) {
            text += "\n\n" + hidden_note(filtered.hidden_count);
        }
    } else {
        for (std::size_t i = 0; i < filtered.results.size(); ++i) {
            const Json& result = filtered.results[i];
            text += fmt::format("{}{}. **{}**\n   {}\n   {}", i == 0 ? "" : "\n\n", i + 1,
                                string_field(result, "title").value_or("Untitled"),
                                string_field(result, "url").value_or(""), snippet_of(result));
        }
        if (filtered.hidden_count > 0) {
            text += "\n\n" + hidden_note(filtered.hidden_count);
        }
        text = common::truncate_web_output(text);
    }
    // An empty result list still counts as success; failures are composed by the caller that ran
    // the backends.
    return {true, std::move(text), Json{{"webSources", std::move(record)}}};
}

} // namespace tarn::web::search
