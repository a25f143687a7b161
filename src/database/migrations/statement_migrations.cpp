/*
 * Holds schema steps 69 to 78 as constant SQL text, one statement per array element, run from
 * front to back. Later steps build on earlier ones, most of all in chat search: 73 creates the
 * document table and its word index, 74 adds triggers that carry message changes into the
 * documents, and 78 adds a second index over the same documents. A write to messages thus passes
 * through chat_search_docs into both indexes. The indexes keep no copy of the text, so their
 * 'delete' commands must be given the old text exactly as it was indexed.
 */
#include "database/migrations/statement_migrations.hpp"

#include <array>

namespace tarn::database::migrations {

namespace {

// Rebuilds scheduled_jobs to admit 'extension.trigger' and adds the trigger subscription tables.
// The new table's text equals the fresh-install one, so both paths store the same definition.
constexpr std::string_view migration_69[] = {
    "DROP INDEX IF EXISTS idx_scheduled_jobs_next_run",
    "DROP INDEX IF EXISTS idx_scheduled_jobs_resource",
    R"sql(CREATE TABLE scheduled_jobs_extension_triggers (
    id TEXT PRIMARY KEY,
    label TEXT NOT NULL,
    job_kind TEXT NOT NULL CHECK (job_kind IN ('playbook', 'prompt')),
    resource_kind TEXT,
    resource_id TEXT,
    trigger_kind TEXT NOT NULL CHECK (trigger_kind IN ('manual', 'cron', 'once', 'folder.changed', 'extension.trigger')),
    cron_expression TEXT,
    run_at TEXT,
    timezone TEXT,
    trigger_json TEXT,
    payload_json TEXT NOT NULL DEFAULT '{}',
    policy_json TEXT NOT NULL DEFAULT '{}',
    state_json TEXT NOT NULL DEFAULT '{}',
    enabled INTEGER NOT NULL DEFAULT 1,
    last_run_at TEXT,
    next_run_at TEXT,
    last_error TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    CHECK (
        (trigger_kind = 'cron' AND cron_expression IS NOT NULL AND run_at IS NULL)
        OR (trigger_kind = 'once' AND run_at IS NOT NULL AND cron_expression IS NULL)
        OR (trigger_kind IN ('manual', 'folder.changed', 'extension.trigger') AND cron_expression IS NULL AND run_at IS NULL)
    )
))sql",
    R"sql(INSERT INTO scheduled_jobs_extension_triggers (
    id, label, job_kind, resource_kind, resource_id, trigger_kind, cron_expression, run_at,
    timezone, trigger_json, payload_json, policy_json, state_json, enabled, last_run_at,
    next_run_at, last_error, created_at, updated_at
)
SELECT
    id, label, job_kind, resource_kind, resource_id, trigger_kind, cron_expression, run_at,
    timezone, trigger_json, payload_json, policy_json, state_json, enabled, last_run_at,
    next_run_at, last_error, created_at, updated_at
FROM scheduled_jobs)sql",
    "DROP TABLE scheduled_jobs",
    "ALTER TABLE scheduled_jobs_extension_triggers RENAME TO scheduled_jobs",
    "CREATE INDEX idx_scheduled_jobs_next_run ON scheduled_jobs(enabled, next_run_at)",
    "CREATE INDEX idx_scheduled_jobs_resource ON scheduled_jobs(resource_kind, resource_id, created_at DESC)",
    R"sql(CREATE TABLE IF NOT EXISTS extension_trigger_subscriptions (
    id TEXT PRIMARY KEY,
    task_id TEXT NOT NULL UNIQUE REFERENCES scheduled_jobs(id) ON DELETE CASCADE,
    extension_id TEXT NOT NULL,
    provider_id TEXT NOT NULL,
    trigger_id TEXT NOT NULL,
    delivery TEXT NOT NULL CHECK (delivery = 'polling'),
    config_json TEXT NOT NULL DEFAULT '{}',
    cursor TEXT,
    health_json TEXT,
    enabled INTEGER NOT NULL DEFAULT 1,
    last_checked_at TEXT,
    last_event_at TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
))sql",
    "CREATE INDEX IF NOT EXISTS idx_extension_trigger_subscriptions_provider ON extension_trigger_subscriptions(extension_id, provider_id, trigger_id, enabled)",
    "CREATE INDEX IF NOT EXISTS idx_extension_trigger_subscriptions_polling ON extension_trigger_subscriptions(delivery, enabled, last_checked_at)",
    R"sql(CREATE TABLE IF NOT EXISTS extension_trigger_dedupe (
    subscription_id TEXT NOT NULL REFERENCES extension_trigger_subscriptions(id) ON DELETE CASCADE,
    dedupe_key TEXT NOT NULL,
    received_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    expires_at TEXT NOT NULL,
    PRIMARY KEY (subscription_id, dedupe_key)
))sql",
    "CREATE INDEX IF NOT EXISTS idx_extension_trigger_dedupe_expires ON extension_trigger_dedupe(expires_at)",
};

// Two indexes for two sort orders. SQLite sorts NULL below every other value, so pinned_at DESC
// puts rows with a pin time first and those without one last, each group of equal pinned_at then
// running from the newest updated_at. The first index cannot deliver a plain updated_at order,
// because its entries are grouped by pinned_at before that, hence the second one. IF NOT EXISTS
// compares the name alone: an index that already has the name stays as it is, whatever its
// columns.
constexpr std::string_view migration_70[] = {
    "CREATE INDEX IF NOT EXISTS idx_conversations_pinned_updated ON conversations(pinned_at DESC, updated_at DESC)",
    "CREATE INDEX IF NOT EXISTS idx_conversations_updated ON conversations(updated_at DESC)",
};

// Rows that exist when the column is added read as 1, so channels from before this step count as
// enabled. SQLite demands a default other than NULL for a NOT NULL column added this way. ADD
// COLUMN has no IF NOT EXISTS form, and a second run would fail on the duplicate column name; what
// prevents that is the version row, checked and written in the same transaction as the statement.
constexpr std::string_view migration_71[] = {
    "ALTER TABLE channels ADD COLUMN auto_connect_enabled INTEGER NOT NULL DEFAULT 1",
};

// One JSON text per id, with no other columns to query by. Unlike the created_at and updated_at
// columns of the other tables made here that default to the current time, updated_at has no
// default, so an insert that leaves it out fails on NOT NULL. A second insert with the same id
// fails on the primary key unless the statement handles the conflict itself.
constexpr std::string_view migration_72[] = {
    R"sql(CREATE TABLE IF NOT EXISTS mission_control_state (
    id TEXT PRIMARY KEY,
    state_json TEXT NOT NULL,
    updated_at TEXT NOT NULL
))sql",
};

// Chat search: one document per searchable message, mirrored into an external-content index.
constexpr std::string_view migration_73[] = {
    R"sql(CREATE TABLE IF NOT EXISTS chat_search_docs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    message_id TEXT NOT NULL UNIQUE REFERENCES messages(id) ON DELETE CASCADE,
    conversation_id TEXT NOT NULL REFERENCES conversations(id) ON DELETE CASCADE,
    role TEXT NOT NULL CHECK (role IN ('user', 'assistant')),
    source_kind TEXT NOT NULL DEFAULT 'message' CHECK (source_kind IN ('message', 'summary')),
    content_text TEXT NOT NULL DEFAULT '',
    message_sequence INTEGER NOT NULL,
    message_created_at TEXT NOT NULL,
    conversation_updated_at TEXT NOT NULL,
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
))sql",
    "CREATE INDEX IF NOT EXISTS idx_chat_search_docs_conversation_sequence ON chat_search_docs(conversation_id, message_sequence)",
    "CREATE INDEX IF NOT EXISTS idx_chat_search_docs_message_created ON chat_search_docs(message_created_at DESC)",
    "CREATE VIRTUAL TABLE IF NOT EXISTS chat_search_fts USING fts5(content_text, content='chat_search_docs', content_rowid='id')",
    R"sql(CREATE TRIGGER IF NOT EXISTS chat_search_docs_ai AFTER INSERT ON chat_search_docs
BEGIN
    INSERT INTO chat_search_fts(rowid, content_text) VALUES (new.id, new.content_text);
END)sql",
    R"sql(CREATE TRIGGER IF NOT EXISTS chat_search_docs_ad AFTER DELETE ON chat_search_docs
BEGIN
    INSERT INTO chat_search_fts(chat_search_fts, rowid, content_text)
    VALUES ('delete', old.id, old.content_text);
END)sql",
    R"sql(CREATE TRIGGER IF NOT EXISTS chat_search_docs_au AFTER UPDATE ON chat_search_docs
BEGIN
    INSERT INTO chat_search_fts(chat_search_fts, rowid, content_text)
    VALUES ('delete', old.id, old.content_text);
    INSERT INTO chat_search_fts(rowid, content_text) VALUES (new.id, new.content_text);
END)sql",
};

// A message is searchable when it is a user or assistant message with more than spaces in it.
// The nested CASE keeps json_extract away from metadata that is not valid JSON.
constexpr std::string_view migration_74[] = {
    R"sql(CREATE TRIGGER IF NOT EXISTS chat_search_messages_ai AFTER INSERT ON messages
WHEN new.role IN ('user', 'assistant') AND trim(new.content) <> ''
BEGIN
    INSERT INTO chat_search_docs (
        message_id, conversation_id, role, source_kind, content_text,
        message_sequence, message_created_at, conversation_updated_at, updated_at
    )
    VALUES (
        new.id,
        new.conversation_id,
        new.role,
        CASE
            WHEN new.metadata IS NOT NULL AND json_valid(new.metadata) THEN
                CASE
                    WHEN json_extract(new.metadata, '$.messageType') = 'context_compaction' THEN 'summary'
                    ELSE 'message'
                END
            ELSE 'message'
        END,
        trim(new.content),
        new.sequence,
        new.created_at,
        COALESCE((SELECT updated_at FROM conversations WHERE id = new.conversation_id), new.created_at),
        strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
    )
    ON CONFLICT(message_id) DO UPDATE SET
        conversation_id = excluded.conversation_id,
        role = excluded.role,
        source_kind = excluded.source_kind,
        content_text = excluded.content_text,
        message_sequence = excluded.message_sequence,
        message_created_at = excluded.message_created_at,
        conversation_updated_at = excluded.conversation_updated_at,
        updated_at = excluded.updated_at;
END)sql",
    R"sql(CREATE TRIGGER IF NOT EXISTS chat_search_messages_au_searchable AFTER UPDATE ON messages
WHEN new.role IN ('user', 'assistant') AND trim(new.content) <> ''
BEGIN
    INSERT INTO chat_search_docs (
        message_id, conversation_id, role, source_kind, content_text,
        message_sequence, message_created_at, conversation_updated_at, updated_at
    )
    VALUES (
        new.id,
        new.conversation_id,
        new.role,
        CASE
            WHEN new.metadata IS NOT NULL AND json_valid(new.metadata) THEN
                CASE
                    WHEN json_extract(new.metadata, '$.messageType') = 'context_compaction' THEN 'summary'
                    ELSE 'message'
                END
            ELSE 'message'
        END,
        trim(new.content),
        new.sequence,
        new.created_at,
        COALESCE((SELECT updated_at FROM conversations WHERE id = new.conversation_id), new.created_at),
        strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
    )
    ON CONFLICT(message_id) DO UPDATE SET
        conversation_id = excluded.conversation_id,
        role = excluded.role,
        source_kind = excluded.source_kind,
        content_text = excluded.content_text,
        message_sequence = excluded.message_sequence,
        message_created_at = excluded.message_created_at,
        conversation_updated_at = excluded.conversation_updated_at,
        updated_at = excluded.updated_at;
END)sql",
    R"sql(CREATE TRIGGER IF NOT EXISTS chat_search_messages_au_unsearchable AFTER UPDATE ON messages
WHEN NOT (new.role IN ('user', 'assistant') AND trim(new.content) <> '')
BEGIN
    DELETE FROM chat_search_docs WHERE message_id = old.id;
END)sql",
    R"sql(CREATE TRIGGER IF NOT EXISTS chat_search_messages_ad AFTER DELETE ON messages
BEGIN
    DELETE FROM chat_search_docs WHERE message_id = old.id;
END)sql",
};

// Deleting a message or its conversation removes the attachment rows through the cascades,
// provided foreign keys are switched on for the connection. Only the row goes: SQL does nothing to
// whatever storage_path refers to. The conversation id is kept beside the message id, so a search
// by conversation needs no join. A size of 0 is accepted and -1 is refused. SQLite cannot alter a
// CHECK in place, so admitting another kind or source takes a table rebuild like the one in step
// 69. In the first index, id settles the order of attachments with equal created_at.
constexpr std::string_view migration_75[] = {
    R"sql(CREATE TABLE IF NOT EXISTS message_attachments (
    id TEXT PRIMARY KEY,
    conversation_id TEXT NOT NULL REFERENCES conversations(id) ON DELETE CASCADE,
    message_id TEXT NOT NULL REFERENCES messages(id) ON DELETE CASCADE,
    kind TEXT NOT NULL CHECK (kind IN ('text', 'image')),
    source TEXT NOT NULL CHECK (source IN ('upload', 'paste', 'drop', 'tool_output')),
    filename TEXT NOT NULL,
    mime_type TEXT,
    size_bytes INTEGER NOT NULL CHECK (size_bytes >= 0),
    storage_path TEXT NOT NULL,
    sha256 TEXT,
    metadata_json TEXT NOT NULL DEFAULT '{}',
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
))sql",
    "CREATE INDEX IF NOT EXISTS idx_message_attachments_message ON message_attachments(message_id, created_at, id)",
    "CREATE INDEX IF NOT EXISTS idx_message_attachments_conversation ON message_attachments(conversation_id, message_id, created_at)",
    "CREATE INDEX IF NOT EXISTS idx_message_attachments_kind ON message_attachments(kind, conversation_id)",
};

// The same column gets opposite defaults: existing conversations read as 1 and existing bots as 0.
// No UPDATE follows, so nothing is copied from a bot to its conversations here, in contrast to
// step 77. Both statements share one transaction, which matters because neither can be repeated:
// if the first stayed behind after the second failed, the next attempt would stop at once on a
// duplicate column.
constexpr std::string_view migration_76[] = {
    "ALTER TABLE conversations ADD COLUMN search_lens_enabled INTEGER NOT NULL DEFAULT 1",
    "ALTER TABLE bots ADD COLUMN search_lens_enabled INTEGER NOT NULL DEFAULT 0",
};

// Conversations of an existing bot take over that bot's two data-protection switches.
constexpr std::string_view migration_77[] = {
    "ALTER TABLE conversations ADD COLUMN data_protection_enabled INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE conversations ADD COLUMN data_protection_tool_outputs_enabled INTEGER NOT NULL DEFAULT 0",
    R"sql(UPDATE conversations
SET data_protection_enabled = (
    SELECT bots.data_protection_enabled FROM bots WHERE bots.id = conversations.bot_id
)
WHERE bot_id IS NOT NULL
  AND EXISTS (SELECT 1 FROM bots WHERE bots.id = conversations.bot_id))sql",
    R"sql(UPDATE conversations
SET data_protection_tool_outputs_enabled = (
    SELECT bots.data_protection_tool_outputs_enabled FROM bots WHERE bots.id = conversations.bot_id
)
WHERE bot_id IS NOT NULL
  AND EXISTS (SELECT 1 FROM bots WHERE bots.id = conversations.bot_id))sql",
};

// An index of every three characters beside the word index, so a pattern inside words is found
// without reading every document; it is filled from the documents already kept.
constexpr std::string_view migration_78[] = {
    "CREATE VIRTUAL TABLE IF NOT EXISTS chat_search_trigram USING fts5(content_text, content='chat_search_docs', content_rowid='id', tokenize='trigram')",
    "INSERT INTO chat_search_trigram(chat_search_trigram) VALUES ('rebuild')",
    R"sql(CREATE TRIGGER IF NOT EXISTS chat_search_docs_trigram_ai AFTER INSERT ON chat_search_docs
BEGIN
    INSERT INTO chat_search_trigram(rowid, content_text) VALUES (new.id, new.content_text);
END)sql",
    R"sql(CREATE TRIGGER IF NOT EXISTS chat_search_docs_trigram_ad AFTER DELETE ON chat_search_docs
BEGIN
    INSERT INTO chat_search_trigram(chat_search_trigram, rowid, content_text)
    VALUES ('delete', old.id, old.content_text);
END)sql",
    R"sql(CREATE TRIGGER IF NOT EXISTS chat_search_docs_trigram_au AFTER UPDATE ON chat_search_docs
BEGIN
    INSERT INTO chat_search_trigram(chat_search_trigram, rowid, content_text)
    VALUES ('delete', old.id, old.content_text);
    INSERT INTO chat_search_trigram(rowid, content_text) VALUES (new.id, new.content_text);
END)sql",
};

// Entries must stand in ascending order, since the loop that applies them follows the array and
// does not sort. Given version 75, it runs 76, 77 and 78. Step 78 needs the documents table from
// 73 for its rebuild and its triggers, so it cannot move ahead of it. Only 69 switches foreign
// keys off: it drops scheduled_jobs, and with enforcement on SQLite deletes the table's rows
// first, which would cascade into rows that refer to them. The other steps drop no table and keep
// enforcement as it is. A new step goes at the end with a higher number.
constexpr std::array migrations = {
    StatementMigration{69, migration_69, true},
    StatementMigration{70, migration_70, false},
    StatementMigration{71, migration_71, false},
    StatementMigration{72, migration_72, false},
    StatementMigration{73, migration_73, false},
    StatementMigration{74, migration_74, false},
    StatementMigration{75, migration_75, false},
    StatementMigration{76, migration_76, false},
    StatementMigration{77, migration_77, false},
    StatementMigration{78, migration_78, false},
};

}  // namespace

// The span points into a constant with static storage, as do the SQL literals behind it, so
// callers may keep it for the whole run of the program and need not copy anything. Changing the
// text of a step affects just those files that have not recorded its number yet: a file at 78 does
// not run 77 again, so a later correction to the schema needs a step of its own.
std::span<const StatementMigration> statement_migrations() {
    return migrations;
}

} // namespace tarn::database::migrations
