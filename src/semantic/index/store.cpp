/*
 * Keeps text embeddings in a SQLite file and finds the nearest ones to a query vector. Each stored
 * chunk is a row in semantic_items plus a vector in semantic_vectors, joined by vector_id equal to
 * rowid. The store holds no open connection: operations other than delete_all go through
 * open_checked, which connects, creates missing tables and compares the file's metadata with the
 * model. Writes and deletes then run in one Deferred transaction, so an early return undoes the
 * whole call. Rows are keyed by model id and revision as well as by source, and lookups stay
 * within the current model.
 */
#include "semantic/index/store.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <system_error>

#include <fmt/format.h>

#include "platform/json/strict_parse.hpp"
#include "platform/log/utc_time.hpp"
#include "platform/sqlite/row_reader.hpp"
#include "platform/sqlite/values.hpp"
#include "platform/sqlite/vector_extension.hpp"
#include "semantic/index/chunks.hpp"

namespace tarn::semantic::index {

namespace {

using Code = SemanticSearchErrorCode;
using platform::sqlite::Connection;
using platform::sqlite::RowReader;
using platform::sqlite::Statement;

// Upper bound for the number of neighbours asked of the vector table, with or without filters.
constexpr std::size_t kMaxCandidates = 500;

// The UNIQUE key makes a chunk of one source appear once per model and revision, and existing_item
// looks rows up by the same five columns. vector_id doubles as the rowid in semantic_vectors; no
// foreign key ties the two tables, so the code has to add and delete both sides together.
// AUTOINCREMENT keeps a deleted id from being given out again.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS semantic_meta (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS semantic_items (
    vector_id INTEGER PRIMARY KEY AUTOINCREMENT,
    source_type TEXT NOT NULL,
    source_id TEXT NOT NULL,
    parent_id TEXT,
    chunk_index INTEGER NOT NULL DEFAULT 0,
    content_hash TEXT NOT NULL,
    content_chars INTEGER NOT NULL DEFAULT 0,
    token_count INTEGER,
    title TEXT,
    source_created_at TEXT,
    source_updated_at TEXT,
    indexed_at TEXT NOT NULL,
    model_id TEXT NOT NULL,
    model_revision TEXT NOT NULL,
    metadata_json TEXT,
    UNIQUE(source_type, source_id, chunk_index, model_id, model_revision)
);
CREATE INDEX IF NOT EXISTS idx_semantic_items_source ON semantic_items(source_type, source_id);
CREATE INDEX IF NOT EXISTS idx_semantic_items_parent ON semantic_items(parent_id);
CREATE INDEX IF NOT EXISTS idx_semantic_items_model ON semantic_items(model_id, model_revision);
CREATE INDEX IF NOT EXISTS idx_semantic_items_updated ON semantic_items(source_updated_at);
)sql";

std::unexpected<SemanticSearchError> database_error(const std::string& text) {
    return std::unexpected(SemanticSearchError::database(text));
}

// Carries a plain SQLite result over into the semantic error type. The void case needs its own
// branch because there is no value to move out.
template <class T> SemanticResult<T> from_sqlite(Result<T> result) {
    if (!result) {
        return database_error(result.error());
    }
    if constexpr (std::is_void_v<T>) {
        return {};
    } else {
        return std::move(*result);
    }
}

// index_stats takes MAX over this text, so the format has to sort in time order.
std::string now_text() {
    return platform::log::format_utc_offset(std::chrono::system_clock::now());
}

// An absent value becomes a JSON null, so it still fills its place in the positional bind list.
Json optional_text(const std::optional<std::string>& value) {
    return value ? Json(*value) : Json(nullptr);
}

// A deferred transaction rolled back unless committed.
class Deferred {
public:
    // A deferred BEGIN takes no lock until the first statement reads or writes. The guard keeps a
    // pointer to the connection, which must outlive it; callers declare the connection first, so
    // the guard is destroyed, and rolls back, before the connection closes.
    static SemanticResult<Deferred> begin(Connection& connection) {
        if (auto begun = connection.execute_script("BEGIN DEFERRED"); !begun) {
            return database_error(begun.error());
        }
        return Deferred(connection);
    }
    // Leaves the source without a connection. Otherwise the temporary moved into begin's result
    // would roll the transaction back when it is destroyed.
    Deferred(Deferred&& other) noexcept : connection_(std::exchange(other.connection_, nullptr)) {}
    Deferred(const Deferred&) = delete;
    ~Deferred() {
        // SQLite can end a transaction by itself after some errors. Autocommit is 0 while one is
        // still open, so this avoids a ROLLBACK with nothing to roll back. Its result is dropped
        // because a destructor has no way to report it.
        if (connection_ != nullptr && sqlite3_get_autocommit(connection_->raw()) == 0) {
            static_cast<void>(connection_->execute_script("ROLLBACK"));
        }
    }
    // The connection is let go when COMMIT succeeds; after a failed one, such as on a busy
    // database, the destructor still rolls back. It must not be called again after success, since
    // the pointer is then null.
    SemanticResult<void> commit() {
        auto done = connection_->execute_script("COMMIT");
        if (done) {
            connection_ = nullptr;
        }
        return from_sqlite(std::move(done));
    }

private:
    explicit Deferred(Connection& connection) : connection_(&connection) {}
    Connection* connection_;
};

struct ExistingItem {
    std::int64_t vector_id = 0;
    std::string content_hash;
};

// Looks a document up by the full unique key, so at most one row can match. There are three
// outcomes: an error if the read failed, an empty optional if the chunk is not stored for this
// model, or its id and hash.
SemanticResult<std::optional<ExistingItem>> existing_item(Connection& connection,
                                                          const EmbeddingModelSpec& model,
                                                          const SemanticDocument& document) {
    std::optional<ExistingItem> found;
    auto read = platform::sqlite::for_each_row(
        connection,
        "SELECT vector_id, content_hash FROM semantic_items WHERE source_type = ?1 AND "
        "source_id = ?2 AND chunk_index = ?3 AND model_id = ?4 AND model_revision = ?5 LIMIT 1",
        std::vector<Json>{document.source_type, document.source_id, document.chunk_index,
                          model.model_id, model.revision},
        {}, [&](const RowReader& row) -> Status {
            TARN_TRY(id, row.integer_at(0));
            TARN_TRY(hash, row.text_at(1));
            found = ExistingItem{id, std::move(hash)};
            return {};
        });
    if (!read) {
        return database_error(read.error());
    }
    return found;
}

// Removes both halves of a chunk and relies on the caller's transaction to make that one step. A
// vector left without its item would still take one of the k places in a search and then vanish in
// the join.
SemanticResult<void> delete_vector_item(Connection& connection, std::int64_t vector_id) {
    if (auto done = platform::sqlite::run_bound(
            connection, "DELETE FROM semantic_vectors WHERE rowid = ?1", {vector_id});
        !done) {
        return database_error(done.error());
    }
    return from_sqlite(platform::sqlite::run_bound(
        connection, "DELETE FROM semantic_items WHERE vector_id = ?1", {vector_id}));
}

// Binds the vector as raw bytes to ?1 and the remaining values from ?2 on, so after[0] lands on ?2
// and after[2] on ?4. Values that are not strings are bound as 64-bit integers, so the list may
// hold just those two kinds. The statement comes back bound but not yet stepped.
SemanticResult<Statement> prepare_with_blob(Connection& connection, std::string_view sql,
                                            const std::vector<float>& vector,
                                            std::vector<Json> after) {
    auto statement = connection.prepare(sql);
    if (!statement) {
        return database_error(statement.error());
    }
    const std::vector<std::uint8_t> blob = vector_to_blob(vector);
    if (auto bound = statement->bind_blob(1, blob); !bound) {
        return database_error(bound.error());
    }
    for (std::size_t i = 0; i < after.size(); ++i) {
        const int index = static_cast<int>(i) + 2;
        const Json& value = after[i];
        auto bound = value.is_string() ? statement->bind_text(index, value.get<std::string>())
                                       : statement->bind_int64(index, value.get<std::int64_t>());
        if (!bound) {
            return database_error(bound.error());
        }
    }
    return std::move(*statement);
}

// Rows of (vector id, source id, chunk index) of the source type and model, in one pass.
struct ItemKey {
    std::int64_t vector_id = 0;
    std::string source_id;
    std::int64_t chunk_index = 0;
};

// Gathers the keys into memory first, so that the caller deletes rows after the read has finished
// and not while a cursor is still walking the same table.
SemanticResult<std::vector<ItemKey>>
item_keys(Connection& connection, const EmbeddingModelSpec& model, const std::string& source_type) {
    std::vector<ItemKey> keys;
    auto read = platform::sqlite::for_each_row(
        connection,
        "SELECT vector_id, source_id, chunk_index FROM semantic_items WHERE source_type = ?1 "
        "AND model_id = ?2 AND model_revision = ?3",
        std::vector<Json>{source_type, model.model_id, model.revision}, {},
        [&](const RowReader& row) -> Status {
            // A row skipped here does not reach delete_unkept's comparison, so it stays in the
            // index.
            auto id = row.integer_at(0);
            auto source = row.text_at(1);
            auto chunk = row.integer_at(2);
            // Rows that do not decode are passed over.
            if (id && source && chunk) {
                keys.push_back({*id, std::move(*source), *chunk});
            }
            return {};
        });
    if (!read) {
        return database_error(read.error());
    }
    return keys;
}

// Stops at the first failure and leaves undoing the earlier deletions to the caller's transaction.
// The count is the number of ids given, which fits because callers pass ids they have just read in
// that transaction.
SemanticResult<std::uint64_t> delete_items(Connection& connection,
                                           const std::vector<std::int64_t>& ids) {
    for (std::int64_t id : ids) {
        if (auto removed = delete_vector_item(connection, id); !removed) {
            return std::unexpected(std::move(removed.error()));
        }
    }
    return static_cast<std::uint64_t>(ids.size());
}

// vec_version() comes from the vector extension, so this query also fails when the extension is
// not available on the connection.
SemanticResult<std::string> vec_version(Connection& connection) {
    std::string version;
    auto read = platform::sqlite::for_each_row(connection, "SELECT vec_version()", {}, {},
                                               [&](const RowReader& row) -> Status {
                                                   TARN_TRY(text, row.text_at(0));
                                                   version = std::move(text);
                                                   return {};
                                               });
    if (!read) {
        return database_error(read.error());
    }
    return version;
}

} // namespace

// A bare file name has an empty parent and is refused. A folder that already exists is no error
// for create_directories.
Result<void> ensure_parent_dir(const std::filesystem::path& path) {
    const std::filesystem::path parent = path.parent_path();
    if (parent.empty()) {
        return fail(fmt::format("Could not resolve parent directory for {}", path.string()));
    }
    std::error_code error;
    std::filesystem::create_directories(parent, error);
    if (error) {
        return fail(fmt::format("Could not create {}: {}", parent.string(), error.message()));
    }
    return {};
}

SemanticResult<Connection> SemanticStore::connect() const {
    // A failure shows when the first statement needs vec0.
    static_cast<void>(platform::sqlite::register_vector_extension());
    // SQLite creates a missing database file but not the folders above it.
    if (auto parent = ensure_parent_dir(db_path_); !parent) {
        return semantic_fail(Code::VectorStoreFailed, parent.error());
    }
    // The busy timeout makes a statement wait up to five seconds for another connection's lock
    // before it fails. Write-ahead logging lets readers go on while one connection writes.
    auto connection =
        Connection::open(db_path_, {.busy_timeout = std::chrono::seconds(5),
                                    .create_if_missing = true,
                                    .foreign_keys = true,
                                    .journal_mode = platform::sqlite::JournalMode::Wal});
    if (!connection) {
        return database_error(connection.error());
    }
    // With the write-ahead log, a commit need not wait for the disk: a killed process loses
    // nothing committed, and every operation's metadata writes stay cheap.
    if (auto relaxed = connection->execute_script("PRAGMA synchronous = NORMAL"); !relaxed) {
        return database_error(relaxed.error());
    }
    return std::move(*connection);
}

// Can run on each open: tables are created if missing, the stored metadata is compared with the
// model, and the metadata is then written again. The comparison has to come before the writes, or
// a mismatch would be overwritten and go unnoticed.
SemanticResult<void> SemanticStore::ensure_schema(Connection& connection) const {
    if (auto created = connection.execute_script(kSchema); !created) {
        return database_error(created.error());
    }
    // The vector width is fixed when the table is created. For an existing table IF NOT EXISTS
    // leaves the old width in place, and the dimensions check below is what refuses a model of
    // another width.
    if (auto created = connection.execute_script(fmt::format(
            "CREATE VIRTUAL TABLE IF NOT EXISTS semantic_vectors USING vec0(embedding float[{}] "
            "distance_metric=cosine)",
            model_.dimensions));
        !created) {
        return database_error(created.error());
    }
    auto version = vec_version(connection);
    if (!version) {
        return std::unexpected(std::move(version.error()));
    }
    // Not all of these are compared below: model_variant and sqlite_vec_version are recorded for
    // information, and a change in them is just overwritten.
    const std::vector<std::pair<std::string, std::string>> expected{
        {"schema_version", "1"},
        {"model_id", model_.model_id},
        {"model_revision", model_.revision},
        {"model_variant", model_.variant},
        {"dimensions", std::to_string(model_.dimensions)},
        {"distance_metric", "cosine"},
        {"vector_format", "float32"},
        {"sqlite_vec_version", *version},
    };
    std::map<std::string, std::string> stored;
    auto read =
        platform::sqlite::for_each_row(connection, "SELECT key, value FROM semantic_meta", {}, {},
                                       [&](const RowReader& row) -> Status {
                                           auto key = row.text_at(0);
                                           auto value = row.text_at(1);
                                           if (key && value) {
                                               stored.emplace(std::move(*key), std::move(*value));
                                           }
                                           return {};
                                       });
    if (!read) {
        return database_error(read.error());
    }
    // No metadata at all means a new index, so there is nothing to compare.
    if (!stored.empty()) {
        // Each key listed here must also be in expected, because wanted is dereferenced without a
        // test. A key absent from the file passes and is filled in below. For example, stored
        // dimensions of "384" against a model with 768 stop with "Semantic index metadata mismatch
        // for dimensions."
        for (const char* key : {"schema_version", "model_id", "model_revision", "dimensions",
                                "distance_metric", "vector_format"}) {
            const auto found = stored.find(key);
            const auto wanted = std::ranges::find_if(
                expected, [&](const auto& entry) { return entry.first == key; });
            if (found != stored.end() && found->second != wanted->second) {
                return semantic_fail(Code::IndexNotReady,
                                     fmt::format("Semantic index metadata mismatch for {}.", key));
            }
        }
    }
    const std::string now = now_text();
    // created_at is written on first setup and is not part of expected, so later opens leave it
    // alone.
    if (stored.empty()) {
        if (auto done = platform::sqlite::run_bound(
                connection, "INSERT INTO semantic_meta(key, value) VALUES ('created_at', ?1)",
                {now});
            !done) {
            return database_error(done.error());
        }
    }
    for (const auto& [key, value] : expected) {
        if (auto done = platform::sqlite::run_bound(
                connection,
                "INSERT INTO semantic_meta(key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE "
                "SET value = excluded.value",
                {key, value});
            !done) {
            return database_error(done.error());
        }
    }
    // This runs on each open_checked, so updated_at moves even for a search or a health check; it
    // marks the last open, not the last change to the documents.
    return from_sqlite(platform::sqlite::run_bound(
        connection,
        "INSERT INTO semantic_meta(key, value) VALUES ('updated_at', ?1) ON CONFLICT(key) DO "
        "UPDATE SET value = excluded.value",
        {now}));
}

// Gives each operation its own connection, with schema and metadata already checked. The metadata
// writes happen before the caller begins its transaction, so rolling that back does not undo them.
SemanticResult<Connection> SemanticStore::open_checked() const {
    auto connection = connect();
    if (!connection) {
        return connection;
    }
    if (auto checked = ensure_schema(*connection); !checked) {
        return std::unexpected(std::move(checked.error()));
    }
    return connection;
}

// Applied to stored vectors and to queries alike. A NaN or infinity has no meaningful cosine
// distance and would upset the ordering of results.
SemanticResult<void> SemanticStore::check_vector(const std::vector<float>& vector) const {
    if (vector.size() != model_.dimensions) {
        return semantic_fail(Code::InvalidRequest,
                             fmt::format("Semantic vector has {} dimensions, expected {}.",
                                         vector.size(), model_.dimensions));
    }
    for (float value : vector) {
        if (!std::isfinite(value)) {
            return semantic_fail(Code::InvalidRequest,
                                 "Semantic vector contains a non-finite value.");
        }
    }
    return {};
}

// Writes the batch in one transaction: a bad vector, unencodable metadata or a database error in
// any pair returns early, and the guard then rolls back the pairs before it. The counts are
// returned after the commit has succeeded.
SemanticResult<SemanticUpsertResult> SemanticStore::upsert_documents(
    const std::vector<std::pair<SemanticDocument, std::vector<float>>>& pairs) const {
    auto connection = open_checked();
    if (!connection) {
        return std::unexpected(std::move(connection.error()));
    }
    auto transaction = Deferred::begin(*connection);
    if (!transaction) {
        return std::unexpected(std::move(transaction.error()));
    }
    // Taken once, so the rows written by one call share the same time.
    const std::string indexed_at = now_text();
    SemanticUpsertResult counts;
    for (const auto& [document, vector] : pairs) {
        if (auto valid = check_vector(vector); !valid) {
            return std::unexpected(std::move(valid.error()));
        }
        const std::string hash = content_hash(document.text);
        // Read inside the transaction, so it sees rows written earlier in this call. If the same
        // key comes twice with the same text, the first counts as inserted and the second as
        // skipped; with different text the second counts as updated and replaces the first.
        auto existing = existing_item(*connection, model_, document);
        if (!existing) {
            return std::unexpected(std::move(existing.error()));
        }
        // The text alone decides. A new title or new metadata with unchanged text leaves the
        // stored row as it is.
        if (*existing && (*existing)->content_hash == hash) {
            ++counts.skipped;
            continue;
        }
        // An update is a delete followed by an insert, so the chunk gets a new vector_id. The old
        // row has to go first, or the insert would break the UNIQUE key.
        if (*existing) {
            if (auto removed = delete_vector_item(*connection, (*existing)->vector_id); !removed) {
                return std::unexpected(std::move(removed.error()));
            }
            ++counts.updated;
        } else {
            ++counts.inserted;
        }
        std::string metadata;
        // Encoding can throw, and the store reports errors as results, so the exception is turned
        // into InvalidRequest here.
        try {
            metadata = document.metadata.dump();
        } catch (const std::exception& error) {
            return semantic_fail(
                Code::InvalidRequest,
                fmt::format("Semantic document metadata could not be encoded: {}", error.what()));
        }
        // token_count is a literal NULL, so 13 bound values fill 14 columns and the title takes
        // ?7. The item goes in before the vector because its generated id is needed as the
        // vector's rowid.
        if (auto inserted = platform::sqlite::run_bound(
                *connection,
                "INSERT INTO semantic_items (source_type, source_id, parent_id, chunk_index, "
                "content_hash, content_chars, token_count, title, source_created_at, "
                "source_updated_at, indexed_at, model_id, model_revision, metadata_json) VALUES "
                "(?1, ?2, ?3, ?4, ?5, ?6, NULL, ?7, ?8, ?9, ?10, ?11, ?12, ?13)",
                {document.source_type, document.source_id, optional_text(document.parent_id),
                 document.chunk_index, hash, char_count(document.text),
                 optional_text(document.title), optional_text(document.source_created_at),
                 optional_text(document.source_updated_at), indexed_at, model_.model_id,
                 model_.revision, metadata});
            !inserted) {
            return database_error(inserted.error());
        }
        // last_insert_rowid must be read before another insert on this connection, as it ties the
        // vector to the item just written.
        auto statement = prepare_with_blob(
            *connection, "INSERT INTO semantic_vectors(embedding, rowid) VALUES (?1, ?2)", vector,
            {connection->last_insert_rowid()});
        if (!statement) {
            return std::unexpected(std::move(statement.error()));
        }
        if (auto done = platform::sqlite::run_to_end(*statement); !done) {
            return database_error(done.error());
        }
    }
    if (auto committed = transaction->commit(); !committed) {
        return std::unexpected(std::move(committed.error()));
    }
    return counts;
}

// Answers one flag per document, in the same order; a document that is not stored gets false. The
// lookups run without a shared transaction, so the flags are a hint that spares embedding work,
// and upsert_documents compares the hashes again when it writes.
SemanticResult<std::vector<bool>>
SemanticStore::unchanged_document_flags(const std::vector<SemanticDocument>& documents) const {
    auto connection = open_checked();
    if (!connection) {
        return std::unexpected(std::move(connection.error()));
    }
    std::vector<bool> flags;
    flags.reserve(documents.size());
    for (const SemanticDocument& document : documents) {
        auto existing = existing_item(*connection, model_, document);
        if (!existing) {
            return std::unexpected(std::move(existing.error()));
        }
        flags.push_back(*existing && (*existing)->content_hash == content_hash(document.text));
    }
    return flags;
}

SemanticResult<std::uint64_t>
SemanticStore::delete_source_ids(const std::string& source_type,
                                 const std::vector<std::string>& ids) const {
    // Returns before the database is opened, so an empty list does not create a file.
    if (ids.empty()) {
        return 0U;
    }
    auto connection = open_checked();
    if (!connection) {
        return std::unexpected(std::move(connection.error()));
    }
    auto transaction = Deferred::begin(*connection);
    if (!transaction) {
        return std::unexpected(std::move(transaction.error()));
    }
    // Counts chunks, not sources. If "a" has three chunks and is listed twice, the first pass
    // removes three, the second finds none, and the result is 3.
    std::uint64_t deleted = 0;
    for (const std::string& id : ids) {
        std::vector<std::int64_t> vector_ids;
        // The ids are collected before anything is deleted. Chunks of the same source under
        // another model or revision do not match and stay.
        auto read = platform::sqlite::for_each_row(
            *connection,
            "SELECT vector_id FROM semantic_items WHERE source_type = ?1 AND source_id = ?2 AND "
            "model_id = ?3 AND model_revision = ?4",
            std::vector<Json>{source_type, id, model_.model_id, model_.revision}, {},
            [&](const RowReader& row) -> Status {
                if (auto vector_id = row.integer_at(0)) {
                    vector_ids.push_back(*vector_id);
                }
                return {};
            });
        if (!read) {
            return database_error(read.error());
        }
        auto removed = delete_items(*connection, vector_ids);
        if (!removed) {
            return removed;
        }
        deleted += *removed;
    }
    if (auto committed = transaction->commit(); !committed) {
        return std::unexpected(std::move(committed.error()));
    }
    return deleted;
}

// Ignores the chunk index, so a source id in the set keeps all its chunks, even ones the current
// text no longer produces.
SemanticResult<std::uint64_t>
SemanticStore::delete_missing_source_ids(const std::string& source_type,
                                         const std::set<std::string>& keep) const {
    return delete_unkept(source_type, [&](const std::string& source_id, std::int64_t) {
        return keep.contains(source_id);
    });
}

// Works chunk by chunk, which suits a source that has become shorter: if it had chunks 0 to 4 and
// the set lists 0 to 2, chunks 3 and 4 are removed.
SemanticResult<std::uint64_t> SemanticStore::delete_missing_source_chunks(
    const std::string& source_type,
    const std::set<std::pair<std::string, std::int64_t>>& keep) const {
    return delete_unkept(source_type, [&](const std::string& source_id, std::int64_t chunk_index) {
        return keep.contains({source_id, chunk_index});
    });
}

// Shared by the two clean-ups above, which differ just in the test they pass. Keys are read and
// stale rows deleted in one transaction. With a test that keeps nothing, the source type is
// emptied for this model, while other types and models are untouched.
SemanticResult<std::uint64_t> SemanticStore::delete_unkept(const std::string& source_type,
                                                           const KeptItem& kept) const {
    auto connection = open_checked();
    if (!connection) {
        return std::unexpected(std::move(connection.error()));
    }
    auto transaction = Deferred::begin(*connection);
    if (!transaction) {
        return std::unexpected(std::move(transaction.error()));
    }
    auto keys = item_keys(*connection, model_, source_type);
    if (!keys) {
        return std::unexpected(std::move(keys.error()));
    }
    std::vector<std::int64_t> stale;
    for (const ItemKey& key : *keys) {
        if (!kept(key.source_id, key.chunk_index)) {
            stale.push_back(key.vector_id);
        }
    }
    // The count is held back until the commit has gone through, so a failed commit does not report
    // deletions.
    auto removed = delete_items(*connection, stale);
    if (!removed) {
        return removed;
    }
    if (auto committed = transaction->commit(); !committed) {
        return std::unexpected(std::move(committed.error()));
    }
    return removed;
}

SemanticResult<std::vector<SemanticSearchHit>>
SemanticStore::search(const std::vector<float>& query, std::size_t limit,
                      const SemanticSearchFilters& filters) const {
    // Checked before connecting, so a vector of the wrong size fails without opening or creating
    // the database.
    if (auto valid = check_vector(query); !valid) {
        return std::unexpected(std::move(valid.error()));
    }
    auto connection = open_checked();
    if (!connection) {
        return std::unexpected(std::move(connection.error()));
    }
    // Filters are applied to the neighbours after they are found, so a filtered search asks for
    // four times as many. A limit of 20 gives k = 80, and 200 gives 500 instead of 800. The
    // std::max keeps the upper bound from falling below the lower one, which std::clamp requires.
    // A filtered search may still return fewer hits than the limit.
    const bool filtered = !filters.source_types.empty() || !filters.parent_ids.empty();
    const std::size_t k =
        filtered ? std::clamp(4 * limit, limit, std::max(limit, kMaxCandidates)) : limit;
    // The vector is ?1, k is ?2, and model id and revision are ?3 and ?4. k is cut to 500 here, so
    // a limit of 600 still asks for 500. The model condition applies after the nearest k have been
    // chosen.
    auto statement = prepare_with_blob(
        *connection,
        "WITH vector_matches AS (SELECT rowid AS vector_id, distance FROM semantic_vectors WHERE "
        "embedding MATCH ?1 AND k = ?2) SELECT items.source_type, items.source_id, "
        "items.parent_id, items.chunk_index, vector_matches.distance, items.title, "
        "items.metadata_json FROM vector_matches JOIN semantic_items AS items ON items.vector_id "
        "= vector_matches.vector_id WHERE items.model_id = ?3 AND items.model_revision = ?4 "
        "ORDER BY vector_matches.distance ASC",
        query,
        {static_cast<std::int64_t>(std::min(k, kMaxCandidates)), model_.model_id, model_.revision});
    if (!statement) {
        return std::unexpected(std::move(statement.error()));
    }
    const auto listed = [](const std::vector<std::string>& list, const std::string& value) {
        return std::ranges::find(list, value) != list.end();
    };
    std::vector<SemanticSearchHit> hits;
    const RowReader row(*statement);
    // Rows arrive nearest first, so stopping at the limit keeps the best hits that pass the
    // filters.
    while (hits.size() < limit) {
        auto more = statement->step();
        if (!more) {
            return database_error(more.error());
        }
        if (!*more) {
            break;
        }
        auto source_type = row.text_at(0);
        auto source_id = row.text_at(1);
        auto parent_id = row.optional_text_at(2);
        auto chunk_index = row.integer_at(3);
        auto title = row.optional_text_at(5);
        auto metadata = row.optional_text_at(6);
        // The optional columns have two layers: the outer one says whether the read worked, the
        // inner one whether the value was NULL. A NULL title is fine, but a failed read ends the
        // search, unlike in item_keys.
        if (!source_type || !source_id || !parent_id || !chunk_index || !title || !metadata) {
            return database_error("could not read a search row");
        }
        if (!filters.source_types.empty() && !listed(filters.source_types, *source_type)) {
            continue;
        }
        // A row must pass both filters, and an empty list lets everything through. A chunk without
        // a parent cannot match a parent filter.
        if (!filters.parent_ids.empty() &&
            (!*parent_id || !listed(filters.parent_ids, **parent_id))) {
            continue;
        }
        const auto distance = static_cast<float>(statement->column_double(4));
        // Metadata that is missing or does not parse becomes null, and the hit is kept.
        Json parsed = nullptr;
        if (*metadata) {
            if (auto json = json::parse_bounded(**metadata)) {
                parsed = std::move(*json);
            }
        }
        // Similarity is 1 minus the cosine distance: 0.25 gives 0.75 and 2 gives -1. The clamp
        // absorbs rounding that would push the value slightly outside -1 to 1.
        hits.push_back({std::move(*source_type), std::move(*source_id), std::move(*parent_id),
                        *chunk_index, distance, std::clamp(1.0F - distance, -1.0F, 1.0F),
                        std::move(*title), std::move(parsed)});
    }
    return hits;
}

SemanticResult<SemanticIndexStats>
SemanticStore::index_stats(const std::string& source_type) const {
    auto connection = open_checked();
    if (!connection) {
        return std::unexpected(std::move(connection.error()));
    }
    SemanticIndexStats stats;
    // An aggregate without GROUP BY yields one row even when nothing matches: two zeros and a NULL
    // time, which becomes an empty optional. A source with three chunks adds 3 to the first count
    // and 1 to the second.
    auto read = platform::sqlite::for_each_row(
        *connection,
        "SELECT COUNT(*) AS indexed_chunks, COUNT(DISTINCT source_id) AS indexed_sources, "
        "MAX(indexed_at) AS last_indexed_at FROM semantic_items WHERE source_type = ?1 AND "
        "model_id = ?2 AND model_revision = ?3",
        std::vector<Json>{source_type, model_.model_id, model_.revision}, {},
        [&](const RowReader& row) -> Status {
            TARN_TRY(chunks, row.integer_at(0));
            TARN_TRY(sources, row.integer_at(1));
            TARN_TRY(last, row.optional_text_at(2));
            stats = {static_cast<std::uint64_t>(chunks), static_cast<std::uint64_t>(sources),
                     std::move(last)};
            return {};
        });
    if (!read) {
        return database_error(read.error());
    }
    return stats;
}

// Opening already exercises the file, the schema, the vector table and the metadata check, so a
// version string means these steps have passed.
SemanticResult<std::string> SemanticStore::health_check() const {
    auto connection = open_checked();
    if (!connection) {
        return std::unexpected(std::move(connection.error()));
    }
    return vec_version(*connection);
}

// Removes the database together with its write-ahead log and shared-memory file, so a new index
// does not start beside leftovers of the old one. Files that do not exist are passed over, which
// makes a repeated call succeed. The first real failure stops the loop and leaves the remaining
// files. No other operation should have the domain open meanwhile.
SemanticResult<void> SemanticStore::delete_all() const {
    for (const std::string& suffix : {std::string(), std::string("-wal"), std::string("-shm")}) {
        const std::filesystem::path path = db_path_.string() + suffix;
        std::error_code error;
        std::filesystem::remove(path, error);
        if (error && error != std::errc::no_such_file_or_directory) {
            return semantic_fail(
                Code::VectorStoreFailed,
                fmt::format("Could not remove {}: {}", path.string(), error.message()));
        }
    }
    return {};
}

} // namespace tarn::semantic::index
