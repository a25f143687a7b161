/*
 * Supplies the SQL script that gives an empty database its full schema at version 70 in one go.
 * The script has no IF NOT EXISTS, so it fails on a file that already has one of these tables.
 * Tables may refer to others created further down, as `assistant_turn_drafts` does to
 * `conversations`, because SQLite looks for the parent table when rows are written, not at CREATE
 * TABLE. Indexes do need their table, hence their place at the end. The FTS5 table requires an
 * SQLite built with that module.
 */
#include "database/migrations/fresh_schema.hpp"

namespace tarn::database::migrations {

namespace {

// Kept free of semicolons inside literals and comments after code: the script is cut at every
// semicolon. Tables come first in name order, then the indexes in name order.
constexpr std::string_view fresh_install_script = R"sql(
-- Application database schema at version 70, applied to a new, empty file.
-- Later versions are reached through the statement migrations; nothing here inserts rows.

CREATE TABLE assistant_turn_drafts (
    id TEXT PRIMARY KEY,
    conversation_id TEXT NOT NULL REFERENCES conversations(id) ON DELETE CASCADE,
    payload TEXT NOT NULL,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);

CREATE TABLE assistant_working_styles (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    description TEXT NOT NULL DEFAULT '',
    prompt_lines_json TEXT NOT NULL DEFAULT '[]',
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);

CREATE TABLE bot_binding_sender_groups (
    binding_id TEXT NOT NULL REFERENCES bot_bindings(id) ON DELETE CASCADE,
    sender_group_id TEXT NOT NULL REFERENCES sender_groups(id) ON DELETE CASCADE,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    PRIMARY KEY (binding_id, sender_group_id)
);

CREATE TABLE bot_bindings (
    id TEXT PRIMARY KEY,
    bot_id TEXT NOT NULL REFERENCES bots(id) ON DELETE CASCADE,
    channel_id TEXT NOT NULL,
    platform TEXT NOT NULL,
    external_chat_id TEXT NOT NULL,
    trigger_word TEXT,
    is_primary INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    channel_preset_id TEXT REFERENCES channel_presets(id) ON DELETE SET NULL
);

CREATE TABLE "bots" (
    id TEXT PRIMARY KEY,
    name TEXT,
    status TEXT NOT NULL DEFAULT 'ready',
    workspace_path TEXT,
    directory_access_json TEXT NOT NULL DEFAULT '[]',
    custom_instructions TEXT,
    provider_id TEXT,
    model TEXT,
    working_style TEXT,
    runtime_id TEXT NOT NULL DEFAULT 'host',
    approval_mode TEXT NOT NULL DEFAULT 'balanced' CHECK (approval_mode IN ('guided', 'balanced', 'full')),
    shell_access_enabled INTEGER NOT NULL DEFAULT 0,
    container_network_mode TEXT NOT NULL DEFAULT 'off' CHECK (container_network_mode IN ('off', 'direct', 'proxy_enforced')),
    container_network_enabled INTEGER NOT NULL DEFAULT 0,
    web_access_enabled INTEGER NOT NULL DEFAULT 0,
    data_protection_enabled INTEGER NOT NULL DEFAULT 0,
    channel_platform TEXT,
    channel_chat_id TEXT,
    channel_trigger_word TEXT,
    channel_sender_group_ids TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    data_protection_tool_outputs_enabled INTEGER NOT NULL DEFAULT 0,
    container_image TEXT,
    container_environment_json TEXT NOT NULL DEFAULT '{"apt_packages":[],"python_packages":[]}',
    container_cpu_limit REAL,
    container_memory_limit_mb INTEGER,
    computer_use_enabled INTEGER NOT NULL DEFAULT 0,
    workspace_mode TEXT NOT NULL DEFAULT 'managed' CHECK (workspace_mode IN ('managed', 'custom'))
);

CREATE TABLE channel_preset_sender_groups (
    preset_id TEXT NOT NULL REFERENCES channel_presets(id) ON DELETE CASCADE,
    sender_group_id TEXT NOT NULL REFERENCES sender_groups(id) ON DELETE CASCADE,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    PRIMARY KEY (preset_id, sender_group_id)
);

CREATE TABLE channel_presets (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    channel_id TEXT NOT NULL REFERENCES channels(id) ON DELETE CASCADE,
    platform TEXT NOT NULL,
    address TEXT NOT NULL,
    trigger_word TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);

CREATE TABLE channels (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    platform TEXT NOT NULL,
    token TEXT,
    trigger_word TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);

CREATE TABLE chat_folders (
    id TEXT PRIMARY KEY,
    parent_id TEXT REFERENCES chat_folders(id) ON DELETE SET NULL,
    name TEXT NOT NULL,
    learning_enabled INTEGER NOT NULL DEFAULT 0,
    default_pack_id TEXT REFERENCES memory_packs(id) ON DELETE SET NULL,
    sort_order INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);

CREATE TABLE conversations (
    id TEXT PRIMARY KEY,
    title TEXT NOT NULL DEFAULT 'New Conversation',
    workspace_path TEXT,
    provider_id TEXT,
    model TEXT,
    system_prompt TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    bot_id TEXT,
    session_id TEXT REFERENCES sessions(id),
    pinned_at TEXT,
    directory_access_json TEXT NOT NULL DEFAULT '[]',
    working_style TEXT,
    folder_id TEXT REFERENCES chat_folders(id) ON DELETE SET NULL,
    computer_use_enabled INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE extension_trigger_dedupe (
    subscription_id TEXT NOT NULL REFERENCES extension_trigger_subscriptions(id) ON DELETE CASCADE,
    dedupe_key TEXT NOT NULL,
    received_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    expires_at TEXT NOT NULL,
    PRIMARY KEY (subscription_id, dedupe_key)
);

CREATE TABLE extension_trigger_subscriptions (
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
);

CREATE TABLE folder_memory_candidates (
    id TEXT PRIMARY KEY,
    folder_id TEXT NOT NULL REFERENCES chat_folders(id) ON DELETE CASCADE,
    source_conversation_id TEXT REFERENCES conversations(id) ON DELETE SET NULL,
    source_brief_id TEXT REFERENCES working_briefs(id) ON DELETE SET NULL,
    kind TEXT NOT NULL CHECK (kind IN ('fact', 'constraint', 'decision', 'task', 'artifact')),
    key TEXT,
    value TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'pending' CHECK (status IN ('pending', 'accepted', 'dismissed')),
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    source_excerpt TEXT,
    rationale TEXT
);

CREATE TABLE managed_services (
    id TEXT PRIMARY KEY,
    kind TEXT NOT NULL,
    name TEXT NOT NULL,
    provider_id TEXT,
    install_state TEXT NOT NULL DEFAULT 'not_installed',
    runtime_state TEXT NOT NULL DEFAULT 'unknown',
    desired_state TEXT NOT NULL DEFAULT 'stopped',
    autostart INTEGER NOT NULL DEFAULT 0,
    managed INTEGER NOT NULL DEFAULT 1,
    base_url TEXT,
    health_url TEXT,
    process_name TEXT,
    install_path TEXT,
    data_path TEXT,
    version TEXT,
    config_json TEXT,
    metadata_json TEXT,
    last_error TEXT,
    installed_at TEXT,
    last_seen_at TEXT,
    last_started_at TEXT,
    last_stopped_at TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    capabilities_json TEXT,
    health_state TEXT NOT NULL DEFAULT 'unknown',
    last_health_checked_at TEXT,
    runtime_mode TEXT NOT NULL DEFAULT 'host',
    consumer_scope TEXT NOT NULL DEFAULT 'host'
);

CREATE TABLE mcp_servers (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    transport_type TEXT NOT NULL DEFAULT 'stdio' CHECK (transport_type IN ('stdio', 'http')),
    transport_config TEXT NOT NULL DEFAULT '{}',
    enabled INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);

CREATE TABLE memory_mounts (
    owner_type TEXT NOT NULL CHECK (owner_type IN ('conversation', 'folder', 'bot', 'scheduled_job', 'playbook', 'working_style')),
    owner_id TEXT NOT NULL,
    pack_id TEXT NOT NULL REFERENCES memory_packs(id) ON DELETE CASCADE,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    PRIMARY KEY (owner_type, owner_id, pack_id)
);

CREATE VIRTUAL TABLE memory_pack_fts USING fts5(title, summary, tags, content_text);

CREATE TABLE memory_pack_revisions (
    id TEXT PRIMARY KEY,
    pack_id TEXT NOT NULL REFERENCES memory_packs(id) ON DELETE CASCADE,
    revision_number INTEGER NOT NULL,
    state_json TEXT NOT NULL DEFAULT '{}',
    created_from_brief_id TEXT REFERENCES working_briefs(id) ON DELETE SET NULL,
    source_conversation_id TEXT REFERENCES conversations(id) ON DELETE SET NULL,
    revision_reason TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    UNIQUE (pack_id, revision_number)
);

CREATE TABLE memory_pack_search_docs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    pack_id TEXT NOT NULL UNIQUE REFERENCES memory_packs(id) ON DELETE CASCADE,
    revision_id TEXT NOT NULL REFERENCES memory_pack_revisions(id) ON DELETE CASCADE,
    title TEXT NOT NULL,
    summary TEXT NOT NULL,
    tags_json TEXT NOT NULL DEFAULT '[]',
    content_text TEXT NOT NULL DEFAULT '',
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);

CREATE TABLE memory_packs (
    id TEXT PRIMARY KEY,
    title TEXT NOT NULL,
    source_conversation_id TEXT REFERENCES conversations(id) ON DELETE SET NULL,
    current_revision_id TEXT,
    archived INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);

CREATE TABLE memory_reconciler_jobs (
    id TEXT PRIMARY KEY,
    brief_id TEXT NOT NULL REFERENCES working_briefs(id) ON DELETE CASCADE,
    status TEXT NOT NULL CHECK (status IN ('pending', 'running', 'completed', 'failed', 'cancelled')),
    priority INTEGER NOT NULL DEFAULT 0,
    reason_json TEXT NOT NULL DEFAULT '[]',
    available_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    requested_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    started_at TEXT,
    completed_at TEXT,
    attempt_count INTEGER NOT NULL DEFAULT 0,
    error TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);

CREATE TABLE messages (
    id TEXT PRIMARY KEY,
    conversation_id TEXT NOT NULL REFERENCES conversations(id) ON DELETE CASCADE,
    role TEXT NOT NULL CHECK (role IN ('user','assistant','tool')),
    content TEXT NOT NULL DEFAULT '',
    tool_calls TEXT,
    metadata TEXT,
    sequence INTEGER NOT NULL,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);

CREATE TABLE model_usage_events (
    id TEXT PRIMARY KEY,
    task TEXT NOT NULL,
    provider_id TEXT,
    provider_name TEXT,
    provider_type TEXT,
    model TEXT NOT NULL,
    assignment_id TEXT,
    assignment_label TEXT,
    assignment_source TEXT CHECK (assignment_source IN ('assignment', 'fallback') OR assignment_source IS NULL),
    assignment_configured INTEGER,
    conversation_id TEXT,
    session_id TEXT,
    attempt INTEGER,
    input_tokens INTEGER NOT NULL DEFAULT 0 CHECK (input_tokens >= 0),
    output_tokens INTEGER NOT NULL DEFAULT 0 CHECK (output_tokens >= 0),
    total_tokens INTEGER NOT NULL DEFAULT 0 CHECK (total_tokens >= 0),
    is_seeded INTEGER NOT NULL DEFAULT 0,
    metadata_json TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);

CREATE TABLE outbound_channel_messages (
    id TEXT PRIMARY KEY,
    bot_id TEXT NOT NULL,
    channel_id TEXT NOT NULL,
    chat_id TEXT NOT NULL,
    message_id TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'pending',
    attempts INTEGER NOT NULL DEFAULT 0,
    last_error TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    sent_at TEXT,
    content TEXT,
    kind TEXT NOT NULL DEFAULT 'message',
    payload_json TEXT,
    delivery_attempt_id TEXT,
    context_conversation_id TEXT
);

CREATE TABLE permission_rules (
    id TEXT PRIMARY KEY,
    owner_type TEXT NOT NULL CHECK (owner_type IN ('conversation', 'bot')),
    owner_id TEXT NOT NULL,
    rule_key TEXT NOT NULL,
    action TEXT NOT NULL CHECK (action IN ('allow', 'deny')),
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);

CREATE TABLE permissions (
    id TEXT PRIMARY KEY,
    conversation_id TEXT REFERENCES conversations(id) ON DELETE CASCADE,
    tool_name TEXT NOT NULL,
    path_pattern TEXT,
    action TEXT NOT NULL CHECK (action IN ('allow','deny','always_allow')),
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);

CREATE TABLE playbook_refinement_candidates (
    id TEXT PRIMARY KEY,
    playbook_id TEXT NOT NULL REFERENCES playbooks(id) ON DELETE CASCADE,
    status TEXT NOT NULL CHECK (status IN ('pending', 'accepted', 'dismissed', 'stale')),
    origin_kind TEXT NOT NULL CHECK (origin_kind IN ('local', 'bot')),
    source_conversation_id TEXT REFERENCES conversations(id) ON DELETE SET NULL,
    source_session_id TEXT REFERENCES sessions(id) ON DELETE SET NULL,
    source_user_message_id TEXT,
    source_assistant_message_id TEXT,
    workspace_path TEXT,
    provider_id TEXT,
    provider_name TEXT,
    model TEXT,
    input_values_json TEXT NOT NULL DEFAULT '{}',
    reflection_json TEXT NOT NULL,
    candidate_draft_json TEXT NOT NULL,
    changed_sections_json TEXT NOT NULL DEFAULT '[]',
    change_summary TEXT NOT NULL,
    base_playbook_signature TEXT NOT NULL,
    base_playbook_updated_at TEXT NOT NULL,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    reviewed_at TEXT
);

CREATE TABLE playbook_revisions (
    id TEXT PRIMARY KEY,
    playbook_id TEXT NOT NULL REFERENCES playbooks(id) ON DELETE CASCADE,
    revision_number INTEGER NOT NULL,
    snapshot_json TEXT NOT NULL,
    reason TEXT NOT NULL,
    source_candidate_id TEXT REFERENCES playbook_refinement_candidates(id) ON DELETE SET NULL,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);

CREATE TABLE playbook_schedule_dispatches (
    id TEXT PRIMARY KEY,
    schedule_id TEXT NOT NULL REFERENCES playbook_schedules(id) ON DELETE CASCADE,
    playbook_id TEXT NOT NULL,
    label TEXT NOT NULL,
    run_kind TEXT NOT NULL CHECK (run_kind IN ('dry_run', 'run')),
    workspace_path TEXT,
    provider_id TEXT NOT NULL,
    model TEXT NOT NULL,
    input_values_json TEXT NOT NULL DEFAULT '{}',
    scheduled_for TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'pending' CHECK (status IN ('pending', 'running', 'completed', 'failed', 'cancelled')),
    attempt_count INTEGER NOT NULL DEFAULT 0,
    claimed_at TEXT,
    completed_at TEXT,
    error TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);

CREATE TABLE playbook_schedules (
    id TEXT PRIMARY KEY,
    playbook_id TEXT NOT NULL,
    label TEXT NOT NULL,
    run_kind TEXT NOT NULL CHECK (run_kind IN ('dry_run', 'run')),
    cadence TEXT NOT NULL CHECK (cadence IN ('daily', 'weekly')),
    weekday INTEGER CHECK (weekday BETWEEN 0 AND 6),
    time_of_day TEXT NOT NULL,
    workspace_path TEXT,
    provider_id TEXT NOT NULL,
    model TEXT NOT NULL,
    input_values_json TEXT NOT NULL DEFAULT '{}',
    enabled INTEGER NOT NULL DEFAULT 1,
    last_run_at TEXT,
    next_run_at TEXT NOT NULL,
    last_error TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);

CREATE TABLE playbook_teach_evidence (
    id TEXT PRIMARY KEY,
    teach_session_id TEXT NOT NULL REFERENCES playbook_teach_sessions(id) ON DELETE CASCADE,
    message_id TEXT,
    sequence INTEGER NOT NULL,
    role TEXT NOT NULL CHECK (role IN ('user', 'assistant')),
    content TEXT NOT NULL,
    tool_calls_json TEXT,
    created_at TEXT NOT NULL
);

CREATE TABLE playbook_teach_sessions (
    id TEXT PRIMARY KEY,
    conversation_id TEXT REFERENCES conversations(id) ON DELETE SET NULL,
    source_session_id TEXT REFERENCES sessions(id) ON DELETE SET NULL,
    state TEXT NOT NULL CHECK (state IN ('capturing', 'review', 'saved', 'cancelled')),
    start_message_sequence INTEGER NOT NULL,
    end_message_sequence INTEGER,
    provider_id TEXT,
    provider_name TEXT,
    model TEXT,
    workspace_path TEXT,
    conversation_title TEXT,
    draft_json TEXT,
    evidence_count INTEGER NOT NULL DEFAULT 0,
    saved_playbook_id TEXT REFERENCES playbooks(id) ON DELETE SET NULL,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    finished_at TEXT
);

CREATE TABLE playbooks (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    description TEXT NOT NULL,
    scope_type TEXT NOT NULL CHECK (scope_type IN ('personal', 'workspace')),
    workspace_path TEXT,
    manifest_json TEXT NOT NULL,
    body_markdown TEXT NOT NULL,
    source_conversation_id TEXT REFERENCES conversations(id) ON DELETE SET NULL,
    source_session_id TEXT REFERENCES sessions(id) ON DELETE SET NULL,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    last_run_at TEXT,
    last_dry_run_at TEXT,
    provider_id TEXT,
    model TEXT,
    auto_refine_enabled INTEGER NOT NULL DEFAULT 0,
    data_protection_enabled INTEGER NOT NULL DEFAULT 0,
    data_protection_tool_outputs_enabled INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE provider_custom_models (
    id TEXT PRIMARY KEY,
    provider_id TEXT NOT NULL REFERENCES providers(id) ON DELETE CASCADE,
    model_id TEXT NOT NULL,
    display_name TEXT,
    capabilities_json TEXT,
    metadata_json TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    UNIQUE (provider_id, model_id)
);

CREATE TABLE providers (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    type TEXT NOT NULL CHECK (type IN ('anthropic','openai','openrouter','ollama','mlx')),
    api_key TEXT,
    base_url TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    sort_order INTEGER NOT NULL DEFAULT 0,
    hidden INTEGER NOT NULL DEFAULT 0,
    metadata_json TEXT
);

CREATE TABLE scheduled_job_delivery_attempts (
    id TEXT PRIMARY KEY,
    dispatch_id TEXT NOT NULL REFERENCES scheduled_job_dispatches(id) ON DELETE CASCADE,
    destination_id TEXT NOT NULL REFERENCES scheduled_job_destinations(id) ON DELETE CASCADE,
    destination_kind TEXT NOT NULL CHECK (destination_kind IN ('in_app', 'desktop_notification', 'channel', 'mcp_tool')),
    status TEXT NOT NULL CHECK (status IN ('queued', 'delivered', 'failed', 'skipped')),
    error TEXT,
    response_json TEXT,
    delivered_at TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);

CREATE TABLE scheduled_job_destinations (
    id TEXT PRIMARY KEY,
    job_id TEXT NOT NULL REFERENCES scheduled_jobs(id) ON DELETE CASCADE,
    kind TEXT NOT NULL CHECK (kind IN ('in_app', 'desktop_notification', 'channel', 'mcp_tool')),
    config_json TEXT NOT NULL DEFAULT '{}',
    enabled INTEGER NOT NULL DEFAULT 1,
    position INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);

CREATE TABLE "scheduled_job_dispatches" (
    id TEXT PRIMARY KEY,
    job_id TEXT NOT NULL REFERENCES scheduled_jobs(id) ON DELETE CASCADE,
    label TEXT NOT NULL,
    job_kind TEXT NOT NULL CHECK (job_kind IN ('playbook', 'prompt')),
    resource_kind TEXT,
    resource_id TEXT,
    payload_json TEXT NOT NULL DEFAULT '{}',
    result_json TEXT,
    origin_kind TEXT NOT NULL DEFAULT 'scheduled',
    trigger_kind TEXT,
    trigger_event_json TEXT,
    summary TEXT,
    scheduled_for TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'pending' CHECK (status IN ('pending', 'running', 'completed', 'failed', 'cancelled')),
    attempt_count INTEGER NOT NULL DEFAULT 0,
    claimed_at TEXT,
    completed_at TEXT,
    error TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);

CREATE TABLE "scheduled_jobs" (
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
);

CREATE TABLE sender_group_members (
    group_id TEXT NOT NULL REFERENCES sender_groups(id) ON DELETE CASCADE,
    sender_identity TEXT NOT NULL,
    label TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    PRIMARY KEY (group_id, sender_identity)
);

CREATE TABLE sender_groups (
    id TEXT PRIMARY KEY,
    name TEXT,
    is_builtin INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);

CREATE TABLE sessions (
    id TEXT PRIMARY KEY,
    kind TEXT NOT NULL CHECK (kind IN ('chat', 'bot')),
    bot_id TEXT REFERENCES bots(id) ON DELETE SET NULL,
    scope_key TEXT,
    status TEXT NOT NULL DEFAULT 'active' CHECK (status IN ('active', 'archived')),
    state_json TEXT NOT NULL DEFAULT '{}',
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    last_used_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    archived_at TEXT
);

CREATE TABLE settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);

CREATE TABLE shortcuts (
    id TEXT PRIMARY KEY,
    scope_type TEXT NOT NULL CHECK (scope_type IN ('global', 'bot')),
    bot_id TEXT REFERENCES bots(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    description TEXT NOT NULL,
    prompt_template TEXT NOT NULL,
    input_hint TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    icon_key TEXT NOT NULL DEFAULT 'slash_square'
);

CREATE TABLE tool_call_usage_events (
    id TEXT PRIMARY KEY,
    tool_call_id TEXT,
    tool_name TEXT NOT NULL,
    status TEXT CHECK (status IN ('pending', 'executing', 'completed', 'failed') OR status IS NULL),
    provider_id TEXT,
    provider_name TEXT,
    provider_type TEXT,
    model TEXT,
    conversation_id TEXT,
    session_id TEXT,
    message_id TEXT,
    is_seeded INTEGER NOT NULL DEFAULT 0,
    metadata_json TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);

CREATE TABLE working_briefs (
    id TEXT PRIMARY KEY,
    conversation_id TEXT NOT NULL REFERENCES conversations(id) ON DELETE CASCADE,
    linked_pack_id TEXT REFERENCES memory_packs(id) ON DELETE SET NULL,
    state_json TEXT NOT NULL DEFAULT '{}',
    dirty INTEGER NOT NULL DEFAULT 0,
    dirty_reason_json TEXT NOT NULL DEFAULT '[]',
    dirty_message_sequence INTEGER NOT NULL DEFAULT 0,
    last_reconciled_message_sequence INTEGER NOT NULL DEFAULT 0,
    last_saved_to_pack_message_sequence INTEGER NOT NULL DEFAULT 0,
    legacy_seed_json TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    UNIQUE (conversation_id)
);

CREATE INDEX idx_assistant_turn_drafts_conversation ON assistant_turn_drafts(conversation_id, updated_at);
CREATE UNIQUE INDEX idx_assistant_working_styles_name ON assistant_working_styles(lower(name));
CREATE INDEX idx_bot_bindings_bot_id ON bot_bindings(bot_id);
CREATE INDEX idx_bot_bindings_channel_route ON bot_bindings(channel_id, platform, external_chat_id);
CREATE UNIQUE INDEX idx_bot_bindings_one_primary ON bot_bindings(bot_id) WHERE is_primary = 1;
CREATE INDEX idx_channel_presets_channel ON channel_presets(channel_id);
CREATE INDEX idx_channel_presets_platform ON channel_presets(platform);
CREATE INDEX idx_chat_folders_created_name ON chat_folders(created_at DESC, lower(name) ASC, id ASC);
CREATE INDEX idx_chat_folders_parent_sort ON chat_folders(parent_id, sort_order ASC, lower(name) ASC);
CREATE INDEX idx_conversations_folder_updated ON conversations(folder_id, updated_at DESC);
CREATE INDEX idx_conversations_pinned_updated ON conversations(pinned_at DESC, updated_at DESC);
CREATE UNIQUE INDEX idx_conversations_session_id ON conversations(session_id) WHERE session_id IS NOT NULL;
CREATE INDEX idx_conversations_updated ON conversations(updated_at DESC);
CREATE INDEX idx_extension_trigger_dedupe_expires ON extension_trigger_dedupe(expires_at);
CREATE INDEX idx_extension_trigger_subscriptions_polling ON extension_trigger_subscriptions(delivery, enabled, last_checked_at);
CREATE INDEX idx_extension_trigger_subscriptions_provider ON extension_trigger_subscriptions(extension_id, provider_id, trigger_id, enabled);
CREATE INDEX idx_folder_memory_candidates_folder_status ON folder_memory_candidates(folder_id, status, created_at DESC);
CREATE INDEX idx_folder_memory_candidates_source ON folder_memory_candidates(source_conversation_id, folder_id);
CREATE INDEX idx_managed_services_kind ON managed_services(kind);
CREATE INDEX idx_managed_services_provider ON managed_services(provider_id);
CREATE INDEX idx_managed_services_runtime ON managed_services(runtime_state);
CREATE INDEX idx_mcp_servers_name ON mcp_servers(name COLLATE NOCASE);
CREATE INDEX idx_memory_mounts_pack ON memory_mounts(pack_id, owner_type, owner_id);
CREATE INDEX idx_memory_pack_revisions_pack_created ON memory_pack_revisions(pack_id, revision_number DESC, created_at DESC);
CREATE INDEX idx_memory_packs_archived_updated ON memory_packs(archived, updated_at DESC);
CREATE INDEX idx_memory_reconciler_jobs_claim ON memory_reconciler_jobs(status, priority DESC, available_at ASC, requested_at ASC);
CREATE UNIQUE INDEX idx_memory_reconciler_jobs_one_open ON memory_reconciler_jobs(brief_id) WHERE status IN ('pending', 'running');
CREATE INDEX idx_messages_conv ON messages(conversation_id, sequence);
CREATE INDEX idx_model_usage_events_created_at ON model_usage_events(created_at);
CREATE INDEX idx_model_usage_events_provider_model_created ON model_usage_events(provider_id, model, created_at);
CREATE INDEX idx_model_usage_events_seeded_created ON model_usage_events(is_seeded, created_at);
CREATE INDEX idx_model_usage_events_session_created ON model_usage_events(session_id, created_at);
CREATE UNIQUE INDEX idx_outbound_channel_messages_message_id ON outbound_channel_messages(message_id);
CREATE INDEX idx_outbound_channel_messages_status_created ON outbound_channel_messages(status, created_at);
CREATE UNIQUE INDEX idx_permission_rules_owner_rule ON permission_rules(owner_type, owner_id, rule_key);
CREATE INDEX idx_perms_conv ON permissions(conversation_id, tool_name);
CREATE INDEX idx_playbook_refinement_candidates_pending ON playbook_refinement_candidates(status, created_at DESC);
CREATE INDEX idx_playbook_refinement_candidates_playbook ON playbook_refinement_candidates(playbook_id, status, created_at DESC);
CREATE INDEX idx_playbook_revisions_created ON playbook_revisions(playbook_id, created_at DESC);
CREATE UNIQUE INDEX idx_playbook_revisions_number ON playbook_revisions(playbook_id, revision_number);
CREATE UNIQUE INDEX idx_playbook_schedule_dispatches_schedule_slot ON playbook_schedule_dispatches(schedule_id, scheduled_for);
CREATE INDEX idx_playbook_schedule_dispatches_status_scheduled ON playbook_schedule_dispatches(status, scheduled_for, created_at DESC);
CREATE INDEX idx_playbook_schedules_next_run ON playbook_schedules(enabled, next_run_at);
CREATE INDEX idx_playbook_schedules_playbook ON playbook_schedules(playbook_id, created_at DESC);
CREATE UNIQUE INDEX idx_playbook_teach_evidence_session_sequence ON playbook_teach_evidence(teach_session_id, sequence);
CREATE INDEX idx_playbook_teach_sessions_conversation ON playbook_teach_sessions(conversation_id, state, updated_at DESC);
CREATE INDEX idx_playbook_teach_sessions_state ON playbook_teach_sessions(state, updated_at DESC);
CREATE INDEX idx_playbooks_scope ON playbooks(scope_type, workspace_path);
CREATE INDEX idx_playbooks_updated_at ON playbooks(updated_at DESC);
CREATE INDEX idx_scheduled_job_delivery_attempts_destination ON scheduled_job_delivery_attempts(destination_id, created_at DESC);
CREATE INDEX idx_scheduled_job_delivery_attempts_dispatch ON scheduled_job_delivery_attempts(dispatch_id, created_at DESC);
CREATE INDEX idx_scheduled_job_destinations_job ON scheduled_job_destinations(job_id, position, created_at ASC);
CREATE UNIQUE INDEX idx_scheduled_job_dispatches_job_slot ON scheduled_job_dispatches(job_id, scheduled_for);
CREATE INDEX idx_scheduled_job_dispatches_status_scheduled ON scheduled_job_dispatches(status, scheduled_for, created_at DESC);
CREATE INDEX idx_scheduled_jobs_next_run ON scheduled_jobs(enabled, next_run_at);
CREATE INDEX idx_scheduled_jobs_resource ON scheduled_jobs(resource_kind, resource_id, created_at DESC);
CREATE INDEX idx_sessions_bot_status ON sessions(bot_id, status);
CREATE UNIQUE INDEX idx_sessions_one_active_scope ON sessions(bot_id, scope_key) WHERE bot_id IS NOT NULL AND scope_key IS NOT NULL AND status = 'active';
CREATE UNIQUE INDEX idx_shortcuts_bot_name ON shortcuts(bot_id, lower(name)) WHERE scope_type = 'bot' AND bot_id IS NOT NULL;
CREATE UNIQUE INDEX idx_shortcuts_global_name ON shortcuts(lower(name)) WHERE scope_type = 'global';
CREATE INDEX idx_tool_call_usage_events_created_at ON tool_call_usage_events(created_at);
CREATE UNIQUE INDEX idx_tool_call_usage_events_message_tool ON tool_call_usage_events(message_id, tool_call_id) WHERE message_id IS NOT NULL AND tool_call_id IS NOT NULL;
CREATE INDEX idx_tool_call_usage_events_provider_model_created ON tool_call_usage_events(provider_id, model, created_at);
CREATE INDEX idx_tool_call_usage_events_seeded_created ON tool_call_usage_events(is_seeded, created_at);
CREATE INDEX idx_tool_call_usage_events_tool_created ON tool_call_usage_events(tool_name, created_at);
CREATE INDEX idx_working_briefs_dirty ON working_briefs(dirty, updated_at DESC);
)sql";

}  // namespace

// The schema carries rules that code writing to it must meet. Partial unique indexes limit only
// matching rows: one primary binding for a bot, one pending or running reconciler job for a brief,
// one active session for a bot and scope, with archived ones unlimited. A scheduled job of kind
// 'cron' needs `cron_expression` and a null `run_at`, 'once' the reverse, and the other kinds need
// both null. Owners in `memory_mounts` and `permission_rules` are a type and an id without a
// foreign key, so deleting an owner leaves those rows in place.
std::string_view fresh_install_schema() {
    // The view points at a string literal, which lives as long as the program, so callers may keep
    // it without copying. Time defaults in the script are UTC text of fixed width with
    // milliseconds, so ordering by text is ordering by time; values written by code must use the
    // same form to sort correctly among them. The ON DELETE actions take effect only on
    // connections with foreign keys switched on. `conversations.session_id` names no action, so
    // with them on a session still used by a conversation cannot be deleted.
    return fresh_install_script;
}

} // namespace tarn::database::migrations
