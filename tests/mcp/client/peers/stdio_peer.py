"""A stdio MCP server that misbehaves as the first argument says, for the client's tests.

banner     log text and blank lines before each answer
garbage    a JSON line that is not JSON-RPC before the answer to tools/call
die        exits when asked to call a tool
silent     never answers tools/call
babble     never answers tools/call but writes notifications without end
oversized  answers tools/call with one line larger than the client accepts
malformed  answers tools/call with an error whose code is not a number
flood      sends many notifications and a batch before every answer
legacy     settles on 2024-11-05 and lists its tools as an object
env        answers tools/call with the value of the environment variable named by the tool
hang       never answers tools/call; appends the tool's name to the file named by the second
           argument for each call it receives
huge_error answers tools/call with an error whose message is 50 MB long
many_tools lists 100,000 tools
last_words writes 100 KB of lines and then its reason on standard error and exits when asked to
           initialize
die_loud   writes its reason, and the value of PEER_TOKEN when set, on standard error and exits
           when asked to call a tool
chatty     writes 1 MB on standard error before each answer
scripted   answers initialize and tools/list with the "initialize" and "tools" members of the
           JSON file named by the second argument, those it has
"""
import json
import os
import sys

mode = sys.argv[1]
script = {}
if mode == "scripted":
    with open(sys.argv[2], encoding="utf-8") as scripted:
        script = json.load(scripted)


def send(message):
    sys.stdout.write(json.dumps(message) + "\n")
    sys.stdout.flush()


def answer(request, result):
    send({"jsonrpc": "2.0", "id": request["id"], "result": result})


def text(value):
    return {"content": [{"type": "text", "text": value}]}


for line in sys.stdin:
    request = json.loads(line)
    method = request.get("method")
    if "id" not in request:
        continue
    if mode == "banner":
        sys.stdout.write("starting the server...\n\n   \n")
    if mode == "chatty":
        sys.stderr.write(("debug: " + "x" * 1000 + "\n") * 1000)
        sys.stderr.flush()
    if mode == "last_words" and method == "initialize":
        for n in range(2000):
            sys.stderr.write("noise line %d: %s\n" % (n, "y" * 40))
        sys.stderr.write("fatal: the server's settings file is missing\n")
        sys.exit(1)
    if mode == "flood":
        for n in range(5000):
            send({"jsonrpc": "2.0", "method": "notifications/message",
                  "params": {"level": "info", "data": "tick %d" % n}})
        send([{"jsonrpc": "2.0", "method": "notifications/progress"},
              {"jsonrpc": "2.0", "id": 100000, "result": {}}])
    if method == "initialize":
        version = "2024-11-05" if mode == "legacy" else "2025-11-25"
        answer(request, script.get("initialize", {"protocolVersion": version, "capabilities": {},
                                                  "serverInfo": {"name": "peer", "version": "1"}}))
    elif method == "tools/list":
        tools = [{"name": "HOME", "inputSchema": {"type": "object"}},
                 {"name": "PEER_TOKEN", "description": "d", "inputSchema": {"type": "object"}}]
        if mode == "many_tools":
            tools = [{"name": "tool_%d" % n, "inputSchema": {"type": "object"}}
                     for n in range(100000)]
        tools = script.get("tools", tools)
        answer(request, {"tools": {"a": tools[0]} if mode == "legacy" else tools})
    elif method == "tools/call":
        if mode == "garbage":
            send({"level": "info"})
        if mode == "die":
            sys.exit(3)
        if mode == "die_loud":
            sys.stderr.write("boom: lost the database\n")
            if "PEER_TOKEN" in os.environ:
                sys.stderr.write("token %s refused\n" % os.environ["PEER_TOKEN"])
            sys.exit(3)
        if mode == "silent":
            continue
        if mode == "babble":
            while True:
                send({"jsonrpc": "2.0", "method": "notifications/message",
                      "params": {"level": "info", "data": "still working"}})
        if mode == "hang":
            with open(sys.argv[2], "a") as calls:
                calls.write(request["params"]["name"] + "\n")
            continue
        if mode == "huge_error":
            send({"jsonrpc": "2.0", "id": request["id"],
                  "error": {"code": -32000, "message": "e" * (50 << 20)}})
            continue
        if mode == "oversized":
            sys.stdout.write('{"jsonrpc":"2.0","id":%d,"result":{"content":[{"type":"text",'
                             '"text":"' % request["id"])
            chunk = "x" * (1 << 20)
            for _ in range(65):
                sys.stdout.write(chunk)
            sys.stdout.write('"}]}}\n')
            sys.stdout.flush()
            continue
        if mode == "malformed":
            send({"jsonrpc": "2.0", "id": request["id"], "error": {"code": "x", "message": "m"}})
            continue
        name = request["params"]["name"]
        answer(request, text(os.environ.get(name, "(unset)")))
