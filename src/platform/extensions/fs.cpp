/*
 * Carries out the fs commands of the page on a blocking pool and replies with JSON text.
 * FsPlugin::handle finds the command in a table and posts a job that builds the PathScope from the
 * caller's access, runs the command and resolves or rejects the call. Commands that take a path
 * pass it with that scope to the file operations. Commands on an open file find it by its resource
 * id in the shared ResourceTable, where "open", "create" and "read_text_file_lines" put it. An
 * error at any step returns early and becomes the rejection.
 */
#include "platform/extensions/fs.hpp"

#include <boost/asio/post.hpp>
#include <fmt/format.h>

#include <map>

#include "platform/extensions/fs_files.hpp"
#include "platform/extensions/fs_ops.hpp"
#include "platform/extensions/plugin_call.hpp"
#include "platform/json/record.hpp"
#include "platform/try.hpp"

namespace tarn::platform::extensions {

// Every key any fs command reads from its `options` object.
struct FsOptions {
    // Base directory for the `path` argument. "rename" and "copy_file" take two paths and use the
    // four separate fields further down instead.
    std::optional<int> base_dir;
    std::optional<bool> append;
    std::optional<bool> create;
    std::optional<bool> create_new;
    std::optional<bool> read;
    std::optional<bool> write;
    std::optional<bool> truncate;
    std::optional<bool> recursive;
    // Stays optional all the way to the file operations, so that "not given" can be told apart
    // from 0.
    std::optional<unsigned> mode;
    std::optional<int> old_path_base_dir;
    std::optional<int> new_path_base_dir;
    std::optional<int> from_path_base_dir;
    std::optional<int> to_path_base_dir;
};

} // namespace tarn::platform::extensions

// A key missing from this list would not be read from the page's options, so a new member needs an
// entry here as well.
template <> struct tarn::json::RecordFields<tarn::platform::extensions::FsOptions> {
    using T = tarn::platform::extensions::FsOptions;
    static constexpr auto list = std::make_tuple(
        field("baseDir", &T::base_dir), field("append", &T::append), field("create", &T::create),
        field("createNew", &T::create_new), field("read", &T::read), field("write", &T::write),
        field("truncate", &T::truncate), field("recursive", &T::recursive), field("mode", &T::mode),
        field("oldPathBaseDir", &T::old_path_base_dir),
        field("newPathBaseDir", &T::new_path_base_dir),
        field("fromPathBaseDir", &T::from_path_base_dir),
        field("toPathBaseDir", &T::to_path_base_dir));
};

template <> struct tarn::json::RecordFields<tarn::platform::extensions::DirEntry> {
    using T = tarn::platform::extensions::DirEntry;
    static constexpr auto list =
        std::make_tuple(field("name", &T::name), field("isDirectory", &T::is_directory),
                        field("isFile", &T::is_file), field("isSymlink", &T::is_symlink));
};

// Used for writing: these keys are what the page sees in the answers of "stat", "lstat" and
// "fstat".
template <> struct tarn::json::RecordFields<tarn::platform::extensions::FileInfo> {
    using T = tarn::platform::extensions::FileInfo;
    static constexpr auto list = std::make_tuple(
        field("isFile", &T::is_file), field("isDirectory", &T::is_directory),
        field("isSymlink", &T::is_symlink), field("size", &T::size), field("mtime", &T::mtime),
        field("atime", &T::atime), field("birthtime", &T::birthtime),
        field("readonly", &T::readonly), field("dev", &T::dev), field("ino", &T::ino),
        field("mode", &T::mode), field("nlink", &T::nlink), field("uid", &T::uid),
        field("gid", &T::gid), field("rdev", &T::rdev), field("blksize", &T::blksize),
        field("blocks", &T::blocks));
};

namespace tarn::platform::extensions {

namespace {

using Reply = Result<std::string>; // JSON text
using Command = Reply (*)(const Args&, const PathScope&, ResourceTable&);

Reply json_reply(const Json& value) {
    return to_json_text(value);
}

// Passes an error through unchanged and writes a value out by its RecordFields. It serves the
// commands that answer with a record or a list of records.
template <class T> Reply record_reply(Result<T> value) {
    TARN_TRY(record, std::move(value));
    return to_json_text(json::write(record));
}

// Success carries no value, but the reply must still be valid JSON, hence the text "null".
Reply status_reply(Status status) {
    TARN_CHECK(std::move(status));
    return std::string("null");
}

// With no options object the result has every member unset, so each command applies its own
// defaults. Those differ: `create` defaults to true for writing a file but to false for "open".
Result<FsOptions> options_of(const Args& args) {
    TARN_TRY(options, args.optional<FsOptions>("options"));
    return options.value_or(FsOptions{});
}

// Only pairs the path with its base directory; resolving it and checking it against the scope is
// left to the file operations.
Result<PathArg> path_of(const Args& args, std::string_view key, std::optional<int> base_dir) {
    TARN_TRY(path, args.required<std::string>(key));
    return PathArg{std::move(path), base_dir};
}

// The `options` with the `path` argument, taken relative to their `baseDir`.
struct PathCall {
    FsOptions options;
    PathArg path;
};

Result<PathCall> path_call(const Args& args) {
    TARN_TRY(options, options_of(args));
    // The options have to be read first, because the path needs their base directory.
    TARN_TRY(path, path_of(args, "path", options.base_dir));
    return PathCall{std::move(options), std::move(path)};
}

// The string serves as a byte container here and need not hold text. An element that does not fit
// a byte is a matter for the argument parser, which runs first.
Result<std::string> bytes_of(const Args& args, std::string_view key) {
    TARN_TRY(bytes, args.required<std::vector<std::uint8_t>>(key));
    return std::string(bytes.begin(), bytes.end());
}

// The caller names the type it expects, OpenFile or LineReader. An id for which the table returns
// nothing becomes an error that quotes the id.
template <class T>
Result<std::shared_ptr<T>> resource_of(const Args& args, const ResourceTable& resources) {
    TARN_TRY(rid, args.required<ResourceTable::Rid>("rid"));
    if (auto resource = resources.get<T>(rid)) {
        return resource;
    }
    return fail(fmt::format("no open file has the resource id {}", rid));
}

Reply read_file_command(const Args& args, const PathScope& scope, ResourceTable&) {
    TARN_TRY(call, path_call(args));
    TARN_TRY(content, read_file(scope, call.path));
    // Sends the bytes as an array of numbers, since arbitrary bytes are not valid JSON string
    // content. The text variant below sends the same content as a string.
    return bytes_json_text(content);
}

Reply read_text_file_command(const Args& args, const PathScope& scope, ResourceTable&) {
    TARN_TRY(call, path_call(args));
    TARN_TRY(content, read_file(scope, call.path));
    return json_reply(content);
}

// Writing to a path creates the file unless the page says otherwise, and replaces rather than
// appends by default.
WriteOptions write_options(const FsOptions& options) {
    return WriteOptions{.append = options.append.value_or(false),
                        .create = options.create.value_or(true),
                        .create_new = options.create_new.value_or(false),
                        .mode = options.mode};
}

Reply write_file_command(const Args& args, const PathScope& scope, ResourceTable&) {
    TARN_TRY(call, path_call(args));
    // Arguments are parsed completely before write_file is called, so a malformed call changes
    // nothing on disk.
    TARN_TRY(data, bytes_of(args, "data"));
    return status_reply(write_file(scope, call.path, data, write_options(call.options)));
}

Reply write_text_file_command(const Args& args, const PathScope& scope, ResourceTable&) {
    TARN_TRY(call, path_call(args));
    TARN_TRY(data, args.required<std::string>("data"));
    return status_reply(write_file(scope, call.path, data, write_options(call.options)));
}

Reply read_dir_command(const Args& args, const PathScope& scope, ResourceTable&) {
    TARN_TRY(call, path_call(args));
    return record_reply(read_dir(scope, call.path));
}

Reply mkdir_command(const Args& args, const PathScope& scope, ResourceTable&) {
    TARN_TRY(call, path_call(args));
    // Without `recursive` the flag is false, here and in remove_command, so acting on a whole tree
    // has to be asked for explicitly.
    return status_reply(
        make_dir(scope, call.path, call.options.recursive.value_or(false), call.options.mode));
}

Reply remove_command(const Args& args, const PathScope& scope, ResourceTable&) {
    TARN_TRY(call, path_call(args));
    return status_reply(remove_path(scope, call.path, call.options.recursive.value_or(false)));
}

Reply rename_command(const Args& args, const PathScope& scope, ResourceTable&) {
    TARN_TRY(options, options_of(args));
    // Each path has its own base directory, so a file can be moved from one base to another in a
    // single call.
    TARN_TRY(from, path_of(args, "oldPath", options.old_path_base_dir));
    TARN_TRY(to, path_of(args, "newPath", options.new_path_base_dir));
    return status_reply(rename_path(scope, from, to));
}

Reply copy_file_command(const Args& args, const PathScope& scope, ResourceTable&) {
    TARN_TRY(options, options_of(args));
    TARN_TRY(from, path_of(args, "fromPath", options.from_path_base_dir));
    TARN_TRY(to, path_of(args, "toPath", options.to_path_base_dir));
    return status_reply(copy_file(scope, from, to));
}

Reply exists_command(const Args& args, const PathScope& scope, ResourceTable&) {
    TARN_TRY(call, path_call(args));
    TARN_TRY(found, path_exists(scope, call.path));
    return json_reply(found);
}

Reply stat_command(const Args& args, const PathScope& scope, ResourceTable&) {
    TARN_TRY(call, path_call(args));
    return record_reply(stat_path(scope, call.path, true));
}

// Differs from stat_command only in the last argument to stat_path.
Reply lstat_command(const Args& args, const PathScope& scope, ResourceTable&) {
    TARN_TRY(call, path_call(args));
    return record_reply(stat_path(scope, call.path, false));
}

Reply truncate_command(const Args& args, const PathScope& scope, ResourceTable&) {
    TARN_TRY(call, path_call(args));
    TARN_TRY(length, args.optional<std::uint64_t>("len"));
    // A missing length means 0.
    return status_reply(truncate_path(scope, call.path, length.value_or(0)));
}

// Shared tail of "open" and "create". The file is added to the table only after it was opened
// successfully, and the reply is the id under which later commands find it.
Reply open_resource(const Args& args, const PathScope& scope, ResourceTable& resources,
                    const OpenOptions& open_options, std::optional<int> base_dir) {
    TARN_TRY(path, path_of(args, "path", base_dir));
    TARN_TRY(file, open_file(scope, path, open_options));
    return json_reply(resources.add(std::move(file)));
}

Reply open_command(const Args& args, const PathScope& scope, ResourceTable& resources) {
    TARN_TRY(options, options_of(args));
    // With no options this opens an existing file for reading only.
    const OpenOptions open_options{.read = options.read.value_or(true),
                                   .write = options.write.value_or(false),
                                   .append = options.append.value_or(false),
                                   .truncate = options.truncate.value_or(false),
                                   .create = options.create.value_or(false),
                                   .create_new = options.create_new.value_or(false),
                                   .mode = options.mode};
    return open_resource(args, scope, resources, open_options, options.base_dir);
}

Reply create_command(const Args& args, const PathScope& scope, ResourceTable& resources) {
    TARN_TRY(options, options_of(args));
    // The flags are fixed: of the options, only the mode and the base directory are used, and
    // values such as `append` or `read` are ignored.
    const OpenOptions open_options{.read = true,
                                   .write = true,
                                   .append = false,
                                   .truncate = true,
                                   .create = true,
                                   .create_new = false,
                                   .mode = options.mode};
    return open_resource(args, scope, resources, open_options, options.base_dir);
}

// The scope parameter is unnamed because no path is involved: the file was opened earlier and is
// found by its id.
Reply read_command(const Args& args, const PathScope&, ResourceTable& resources) {
    TARN_TRY(file, resource_of<OpenFile>(args, resources));
    TARN_TRY(length, args.required<std::uint32_t>("len"));
    TARN_TRY(data, file->read(length));
    return bytes_json_text(data);
}

Reply write_command(const Args& args, const PathScope&, ResourceTable& resources) {
    TARN_TRY(file, resource_of<OpenFile>(args, resources));
    TARN_TRY(data, bytes_of(args, "data"));
    TARN_TRY(written, file->write(data));
    // Replies with the count that the file reports, not with the size of the data passed in.
    return json_reply(written);
}

Reply seek_command(const Args& args, const PathScope&, ResourceTable& resources) {
    TARN_TRY(file, resource_of<OpenFile>(args, resources));
    TARN_TRY(offset, args.required<std::int64_t>("offset"));
    TARN_TRY(whence, args.required<int>("whence"));
    // The range is checked before the cast below, because static_cast would accept any integer and
    // yield a SeekFrom without a named value. A whence of 3, for example, is rejected with a
    // message naming the command.
    if (whence < 0 || whence > 2) {
        return fail(fmt::format("invalid args `whence` for command `{}`: expected 0 (start), 1 "
                                "(current) or 2 (end), found {}",
                                args.command(), whence));
    }
    TARN_TRY(position, file->seek(offset, static_cast<SeekFrom>(whence)));
    return json_reply(position);
}

Reply fstat_command(const Args& args, const PathScope&, ResourceTable& resources) {
    TARN_TRY(file, resource_of<OpenFile>(args, resources));
    return record_reply(file->stat());
}

Reply ftruncate_command(const Args& args, const PathScope&, ResourceTable& resources) {
    TARN_TRY(file, resource_of<OpenFile>(args, resources));
    TARN_TRY(length, args.optional<std::uint64_t>("len"));
    // Same default as truncate_command: no length means 0.
    return status_reply(file->truncate(length.value_or(0)));
}

// Stores a LineReader around the file instead of the file itself. The id is therefore meant for
// read_text_file_lines_next_command, while "read" and "seek" look for an OpenFile.
Reply read_text_file_lines_command(const Args& args, const PathScope& scope,
                                   ResourceTable& resources) {
    TARN_TRY(call, path_call(args));
    TARN_TRY(file, open_file(scope, call.path, OpenOptions{}));
    return json_reply(resources.add(std::make_shared<LineReader>(std::move(file))));
}

Reply read_text_file_lines_next_command(const Args& args, const PathScope&,
                                        ResourceTable& resources) {
    TARN_TRY(reader, resource_of<LineReader>(args, resources));
    TARN_TRY(line, reader->next());
    // Null tells the page that there was no further line. The test is on whether a line was
    // returned, not on what it contains.
    return line ? json_reply(*line) : json_reply(nullptr);
}

// Serves both "watch" and "unwatch", so the page gets a clear error instead of an unknown command.
Reply watch_command(const Args&, const PathScope&, ResourceTable&) {
    return fail(std::string("Watching files is not supported"));
}

const std::map<std::string_view, Command>& commands() {
    // Built once on first use and only read afterwards, so later lookups need no lock. The keys
    // are views of string literals, which live as long as the program.
    static const std::map<std::string_view, Command> table = {
        {"copy_file", copy_file_command},
        {"create", create_command},
        {"exists", exists_command},
        {"fstat", fstat_command},
        {"ftruncate", ftruncate_command},
        {"lstat", lstat_command},
        {"mkdir", mkdir_command},
        {"open", open_command},
        {"read", read_command},
        {"read_dir", read_dir_command},
        {"read_file", read_file_command},
        {"read_text_file", read_text_file_command},
        {"read_text_file_lines", read_text_file_lines_command},
        {"read_text_file_lines_next", read_text_file_lines_next_command},
        {"remove", remove_command},
        {"rename", rename_command},
        {"seek", seek_command},
        {"stat", stat_command},
        {"truncate", truncate_command},
        {"unwatch", watch_command},
        {"watch", watch_command},
        {"write", write_command},
        {"write_file", write_file_command},
        {"write_text_file", write_text_file_command},
    };
    return table;
}

} // namespace

std::string bytes_json_text(std::string_view bytes) {
    std::string text;
    // A byte takes at most three digits and a comma, and the brackets add two, so the text never
    // has to grow: two bytes reserve 10 characters, and 0 and 255 give "[0,255]", which is 7.
    text.reserve(bytes.size() * 4 + 2);
    text += '[';
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i != 0) {
            text += ',';
        }
        // fmt prints a plain char as a character, and it may be negative; as unsigned char it is
        // printed as a number from 0 to 255.
        fmt::format_to(std::back_inserter(text), "{}", static_cast<unsigned char>(bytes[i]));
    }
    text += ']';
    return text;
}

bool FsPlugin::handle(const shell::AppHandle& app, std::string_view command,
                      shell::Invocation& call, const shell::ResolvedAccess& access) {
    const auto found = commands().find(command);
    // An unknown command returns before anything is moved out of the call, so the caller can still
    // answer it.
    if (found == commands().end()) {
        return false;
    }
    // The job runs after this function has returned, so it captures what it needs by value and
    // refers to neither app nor call. It is mutable because answering changes the captured
    // responder.
    auto work = [run = found->second, args = plugin_args(app, call), access, paths = app.paths(),
                 resources = resources_, responder = std::move(call.responder)]() mutable {
        // Built for each job from the access resolved for this call, so permissions are not
        // carried over from one call to the next. An unknown home directory becomes an empty path.
        const PathScope scope(access, paths.home_dir().value_or(std::filesystem::path()),
                              desktop_base_directories(paths));
        Reply reply = run(args, scope, *resources);
        if (reply) {
            // The reply is already JSON text and is passed on as it is, which spares large file
            // contents a parse into a Json value.
            responder.resolve_json_text(std::move(*reply));
        } else {
            responder.reject(Json(reply.error()));
        }
    };
    // Keeps slow disk work off the calling thread. Nothing here orders two posted jobs, so a page
    // that depends on the order must wait for the first answer.
    boost::asio::post(app.runtime().blocking_pool(), std::move(work));
    return true;
}

} // namespace tarn::platform::extensions
