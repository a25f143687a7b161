#!/usr/bin/python3
"""Writes a small BERT-shaped embedding model for the tests: model.onnx, tokenizer.json and
config.json in the folder given.

The graph takes input_ids, attention_mask and (unless --no-token-types) token_type_ids, all
int64 [batch, sequence], and answers last_hidden_state float [batch, sequence, hidden]: word,
type and position embeddings, plus the masked mean of the sequence, through one dense layer
with tanh. With --pooled it answers sentence_embedding [batch, hidden] (the first token's row)
instead. Weights come from a fixed seed, so every run writes the same files.

    make_embedding_model.py OUT [--hidden N] [--pooled] [--no-token-types]
"""
import argparse
import json
import os

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

SPECIALS = ["[PAD]", "[UNK]", "[CLS]", "[SEP]", "[MASK]"]
PUNCTUATION = list("!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~")
WORDS = [
    "a", "the", "and", "of", "to", "in", "is", "it", "on", "for", "with", "we", "you", "i",
    "cat", "cats", "dog", "dogs", "sat", "mat", "hello", "world", "search", "find", "message",
    "chat", "memory", "note", "notes", "meeting", "budget", "plan", "plans", "travel", "paris",
    "berlin", "tokyo", "train", "flight", "hotel", "cafe", "naive", "resume", "over", "under",
    "quick", "brown", "fox", "jumps", "lazy", "run", "runs", "running", "play", "played",
    "un", "believ", "able", "token", "izer", "embed", "ding", "vector", "store", "index",
    "sentence", "passage", "relevant", "represent", "this", "searching", "for", "passages",
    "weather", "rain", "sunny", "today", "tomorrow", "coffee", "tea", "garden", "flowers",
]
PIECES = ["##s", "##ed", "##ing", "##er", "##ly", "##able", "##izer", "##ding", "##a", "##b",
          "##c", "##d", "##e", "##o", "##t", "##n", "##r", "##l", "##i", "##u"]
CJK = ["東", "京", "日", "本", "中", "文", "猫"]
LETTERS = list("abcdefghijklmnopqrstuvwxyz0123456789")


def vocabulary():
    tokens = []
    for token in SPECIALS + PUNCTUATION + LETTERS + WORDS + PIECES + CJK:
        if token not in tokens:
            tokens.append(token)
    return {token: index for index, token in enumerate(tokens)}


def tokenizer_json(vocab):
    specials = [
        {"id": vocab[token], "content": token, "single_word": False, "lstrip": False,
         "rstrip": False, "normalized": False, "special": True}
        for token in SPECIALS
    ]
    return {
        "version": "1.0",
        "truncation": None,
        "padding": None,
        "added_tokens": specials,
        "normalizer": {"type": "BertNormalizer", "clean_text": True,
                       "handle_chinese_chars": True, "strip_accents": None, "lowercase": True},
        "pre_tokenizer": {"type": "BertPreTokenizer"},
        "post_processor": {
            "type": "TemplateProcessing",
            "single": [{"SpecialToken": {"id": "[CLS]", "type_id": 0}},
                       {"Sequence": {"id": "A", "type_id": 0}},
                       {"SpecialToken": {"id": "[SEP]", "type_id": 0}}],
            "pair": [{"SpecialToken": {"id": "[CLS]", "type_id": 0}},
                     {"Sequence": {"id": "A", "type_id": 0}},
                     {"SpecialToken": {"id": "[SEP]", "type_id": 0}},
                     {"Sequence": {"id": "B", "type_id": 1}},
                     {"SpecialToken": {"id": "[SEP]", "type_id": 1}}],
            "special_tokens": {
                "[CLS]": {"id": "[CLS]", "ids": [vocab["[CLS]"]], "tokens": ["[CLS]"]},
                "[SEP]": {"id": "[SEP]", "ids": [vocab["[SEP]"]], "tokens": ["[SEP]"]},
            },
        },
        "decoder": {"type": "WordPiece", "prefix": "##", "cleanup": True},
        "model": {"type": "WordPiece", "unk_token": "[UNK]", "continuing_subword_prefix": "##",
                  "max_input_chars_per_word": 100, "vocab": vocab},
    }


def graph(vocab_size, hidden, pooled, token_types):
    rng = np.random.default_rng(1234)
    weights = lambda *shape: (rng.standard_normal(shape) * 0.5).astype(np.float32)
    initializers = [
        numpy_helper.from_array(weights(vocab_size, hidden), "word_embeddings"),
        numpy_helper.from_array(weights(2, hidden), "type_embeddings"),
        numpy_helper.from_array(weights(512, hidden), "position_embeddings"),
        numpy_helper.from_array(weights(hidden, hidden) / np.sqrt(hidden), "dense_weight"),
        numpy_helper.from_array(weights(hidden), "dense_bias"),
        numpy_helper.from_array(np.array([0], dtype=np.int64), "zero"),
        numpy_helper.from_array(np.array([1], dtype=np.int64), "one"),
        numpy_helper.from_array(np.array([2], dtype=np.int64), "two"),
        numpy_helper.from_array(np.array([1e-6], dtype=np.float32), "tiny"),
    ]
    nodes = [
        helper.make_node("Gather", ["word_embeddings", "input_ids"], ["words"]),
        helper.make_node("Shape", ["input_ids"], ["ids_shape"]),
        helper.make_node("Slice", ["ids_shape", "one", "two", "zero"], ["sequence"]),
        helper.make_node("Slice", ["position_embeddings", "zero", "sequence", "zero"],
                         ["positions"]),
        helper.make_node("Add", ["words", "positions"], ["placed"]),
    ]
    inputs = [helper.make_tensor_value_info("input_ids", TensorProto.INT64, ["batch", "sequence"]),
              helper.make_tensor_value_info("attention_mask", TensorProto.INT64,
                                            ["batch", "sequence"])]
    if token_types:
        inputs.append(helper.make_tensor_value_info("token_type_ids", TensorProto.INT64,
                                                    ["batch", "sequence"]))
        nodes += [helper.make_node("Gather", ["type_embeddings", "token_type_ids"], ["types"]),
                  helper.make_node("Add", ["placed", "types"], ["embedded"])]
    else:
        nodes.append(helper.make_node("Identity", ["placed"], ["embedded"]))
    nodes += [
        helper.make_node("Cast", ["attention_mask"], ["mask_float"], to=TensorProto.FLOAT),
        helper.make_node("Unsqueeze", ["mask_float", "two"], ["mask"]),
        helper.make_node("Mul", ["embedded", "mask"], ["masked"]),
        helper.make_node("ReduceSum", ["masked", "one"], ["summed"], keepdims=1),
        helper.make_node("ReduceSum", ["mask", "one"], ["count"], keepdims=1),
        helper.make_node("Add", ["count", "tiny"], ["safe_count"]),
        helper.make_node("Div", ["summed", "safe_count"], ["context"]),
        helper.make_node("Add", ["embedded", "context"], ["mixed"]),
        helper.make_node("MatMul", ["mixed", "dense_weight"], ["projected"]),
        helper.make_node("Add", ["projected", "dense_bias"], ["biased"]),
        helper.make_node("Tanh", ["biased"], ["last_hidden_state"]),
    ]
    if pooled:
        nodes += [
            helper.make_node("Slice", ["last_hidden_state", "zero", "one", "one"], ["first"]),
            helper.make_node("Squeeze", ["first", "one"], ["sentence_embedding"]),
        ]
        outputs = [helper.make_tensor_value_info("sentence_embedding", TensorProto.FLOAT,
                                                 ["batch", hidden])]
    else:
        outputs = [helper.make_tensor_value_info("last_hidden_state", TensorProto.FLOAT,
                                                 ["batch", "sequence", hidden])]
    body = helper.make_graph(nodes, "small_bert", inputs, outputs, initializers)
    model = helper.make_model(body, opset_imports=[helper.make_opsetid("", 13)],
                              producer_name="vesk-tarn-tests")
    model.ir_version = 8
    onnx.checker.check_model(model)
    return model


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--hidden", type=int, default=384)
    parser.add_argument("--pooled", action="store_true")
    parser.add_argument("--no-token-types", action="store_true")
    args = parser.parse_args()
    vocab = vocabulary()
    os.makedirs(os.path.join(args.out, "onnx"), exist_ok=True)
    onnx.save(graph(len(vocab), args.hidden, args.pooled, not args.no_token_types),
              os.path.join(args.out, "onnx", "model.onnx"))
    with open(os.path.join(args.out, "tokenizer.json"), "w", encoding="utf-8") as file:
        json.dump(tokenizer_json(vocab), file, ensure_ascii=False, indent=2)
    with open(os.path.join(args.out, "config.json"), "w", encoding="utf-8") as file:
        json.dump({"model_type": "bert", "hidden_size": args.hidden,
                   "vocab_size": len(vocab)}, file, indent=2)


if __name__ == "__main__":
    main()
