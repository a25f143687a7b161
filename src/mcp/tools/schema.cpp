/*
 * Assembles JSON Schema fragments and tool definitions as plain JSON objects. Larger builders
 * start from smaller ones and append their own keys, and nothing here checks type names or whether
 * required names exist among the properties.
 */
#include "mcp/tools/schema.hpp"

#include <string>

namespace tarn::mcp::tools::schema {

namespace {

// Leaves the key out for an empty text, so the schema never carries an empty description.
void describe(Json& schema, std::string_view description) {
    if (!description.empty()) {
        schema["description"] = std::string(description);
    }
}

} // namespace

Json typed(std::string_view type, std::string_view description) {
    Json schema = Json::object();
    schema["type"] = std::string(type);
    describe(schema, description);
    return schema;
}

Json nullable(std::string_view type, std::string_view description) {
    Json schema = Json::object();
    // The type becomes a list: "string" gives ["string", "null"].
    schema["type"] = Json::array({std::string(type), "null"});
    describe(schema, description);
    return schema;
}

Json one_of(std::initializer_list<std::string_view> values, std::string_view description) {
    // The allowed values are always strings, hence the fixed type.
    Json schema = typed("string", description);
    Json names = Json::array();
    for (const auto value : values) {
        names.push_back(std::string(value));
    }
    schema["enum"] = std::move(names);
    return schema;
}

Json array_of(Json items, std::string_view description) {
    Json schema = typed("array", description);
    schema["items"] = std::move(items);
    return schema;
}

Json string_array(std::string_view description) {
    // The description belongs to the array; its items are described by their type alone.
    return array_of(typed("string"), description);
}

Json object(Json properties) {
    Json schema = Json::object();
    schema["type"] = "object";
    schema["properties"] = std::move(properties);
    return schema;
}

Json object(Json properties, std::initializer_list<std::string_view> required) {
    // The call with one argument picks the other overload, so this does not recurse.
    Json schema = object(std::move(properties));
    Json names = Json::array();
    for (const auto name : required) {
        names.push_back(std::string(name));
    }
    schema["required"] = std::move(names);
    return schema;
}

Json properties(Properties entries) {
    Json object = Json::object();
    for (const auto& [name, schema] : entries) {
        // Copied, because the elements of an initializer list are const. A name given twice keeps
        // the later schema.
        object[std::string(name)] = schema;
    }
    return object;
}

Json tool(std::string_view name, std::string_view description, Json input_schema) {
    Json definition = Json::object();
    definition["name"] = std::string(name);
    definition["description"] = std::string(description);
    definition["inputSchema"] = std::move(input_schema);
    return definition;
}

} // namespace tarn::mcp::tools::schema
