// Runs an ONNX model with ONNX Runtime's own Node binding, as the tests' reference.
//   node run_reference.js ONNXRUNTIME_NODE_DIR MODEL REQUEST ANSWER
// The request holds {"inputs": {name: {"shape": [...], "values": [...]}}, "threads": n}, int64
// values; the answer is {name: {"shape": [...], "values": [...]}} for every output, or, with
// "repeat" set, {"seconds": s} for that many runs of the same inputs.
const fs = require("fs");
const ort = require(process.argv[2]);

async function main() {
  const request = JSON.parse(fs.readFileSync(process.argv[4], "utf8"));
  const session = await ort.InferenceSession.create(process.argv[3], {
    graphOptimizationLevel: "basic",
    executionMode: "sequential",
    intraOpNumThreads: request.threads || 1,
    interOpNumThreads: 1,
  });
  const feeds = {};
  for (const [name, input] of Object.entries(request.inputs)) {
    feeds[name] = new ort.Tensor("int64", BigInt64Array.from(input.values.map(BigInt)), input.shape);
  }
  if (request.repeat) {
    await session.run(feeds);
    const start = process.hrtime.bigint();
    for (let i = 0; i < request.repeat; i++) {
      await session.run(feeds);
    }
    const seconds = Number(process.hrtime.bigint() - start) / 1e9;
    fs.writeFileSync(process.argv[5], JSON.stringify({ seconds }));
    return;
  }
  const results = await session.run(feeds);
  const answer = {};
  for (const [name, tensor] of Object.entries(results)) {
    answer[name] = { shape: tensor.dims, values: Array.from(tensor.data) };
  }
  fs.writeFileSync(process.argv[5], JSON.stringify(answer));
}

main().catch((error) => {
  process.stderr.write(String(error && error.stack ? error.stack : error) + "\n");
  process.exit(1);
});
