// Writes expected.json: the ids, tokens and type ids that the reference tokenizer library gives
// for each tokenizer file here and each text below. Run it where the `tokenizers` npm package is
// installed, outside the repository:
//   mkdir -p /tmp/tok && (cd /tmp/tok && npm install tokenizers@0.23.2)
//   NODE_PATH=/tmp/tok/node_modules node tests/platform/tokenizer/data/generate-expected.cjs
const fs = require("fs");
const path = require("path");
const { Tokenizer } = require("tokenizers");

const files = ["unigram_metaspace.json", "roberta_bpe.json"];
const singles = [
  "hello world",
  "the cat sat",
  "unigram is the cat",
  "héllo wörld",
  "  two  spaces ",
  "xyz qq",
  "The Cat, sat!",
  "",
];
const pairs = [
  ["the cat sat", "hello world"],
  ["is it?", "wörld"],
];

async function encode(tokenizer, first, second) {
  const encoding = await tokenizer.encode(first, second ?? null);
  return {
    ids: encoding.getIds(),
    tokens: encoding.getTokens(),
    typeIds: encoding.getTypeIds(),
  };
}

async function main() {
  const expected = {};
  for (const file of files) {
    const tokenizer = Tokenizer.fromFile(path.join(__dirname, file));
    const cases = [];
    for (const text of singles) {
      cases.push({ text, ...(await encode(tokenizer, text)) });
    }
    for (const [text, pair] of pairs) {
      cases.push({ text, pair, ...(await encode(tokenizer, text, pair)) });
    }
    expected[file] = cases;
  }
  fs.writeFileSync(path.join(__dirname, "expected.json"), `${JSON.stringify(expected, null, 1)}\n`);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
