#!/usr/bin/env node
// A dependency-free stdio MCP server with one tool, "echo".
const readline = require("node:readline");

const send = (message) => process.stdout.write(JSON.stringify(message) + "\n");

readline.createInterface({ input: process.stdin }).on("line", (line) => {
  const request = JSON.parse(line);
  if (request.id === undefined) return;
  const answer = (result) => send({ jsonrpc: "2.0", id: request.id, result });
  if (request.method === "initialize") {
    answer({ protocolVersion: "2025-11-25", capabilities: { tools: {} },
             serverInfo: { name: "echo-node", version: "0.1.0" } });
  } else if (request.method === "tools/list") {
    answer({ tools: [{ name: "echo", description: "Echoes its text",
                       inputSchema: { type: "object", properties: { text: { type: "string" } } } }] });
  } else if (request.method === "tools/call") {
    answer({ content: [{ type: "text", text: "node says " + request.params.arguments.text }] });
  } else {
    send({ jsonrpc: "2.0", id: request.id, error: { code: -32601, message: "Method not found" } });
  }
});
