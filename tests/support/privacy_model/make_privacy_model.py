#!/usr/bin/python3
"""Writes a small token-classification bundle for the Data Protection tests into the folder
given: config.json (BIOES labels), tokenizer.json (byte-level BPE), tokenizer_config.json,
viterbi_calibration.json, onnx/model_q4f16.onnx and its weights in onnx/model_q4f16.onnx_data.

The graph takes input_ids and attention_mask, int64 [1, sequence], and answers logits, float
[1, sequence, labels]: each token's row of a fixed score table, so a few known words score as
entities and every other token as O.

    make_privacy_model.py OUT [--extra-label] [--flat-output] [--broken-model]

--extra-label: the graph answers one column more than config.json lists.
--flat-output: the graph answers [sequence, labels].
--broken-model: onnx/model_q4f16.onnx is not a model.
"""
import argparse
import json
import os

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

LABELS = ["O", "B-private_person", "I-private_person", "E-private_person", "S-private_person",
          "B-private_email", "I-private_email", "E-private_email", "S-private_email", "B-secret",
          "E-secret"]
SPLIT = (r"[^\r\n\p{L}\p{N}]?\p{L}+|\p{N}{1,3}| ?[^\s\p{L}\p{N}]+[\r\n]*|\s*[\r\n]+"
         r"|\s+(?!\S)|\s+")
# word (as the pre-tokeniser cuts it) -> label
ENTITIES = {
    " Alice": "S-private_person", "Alice": "S-private_person", " Bob": "S-private_person",
    " John": "B-private_person", " Smith": "E-private_person",
    " alice": "B-private_email", "@example": "I-private_email", ".com": "E-private_email",
    " sk": "B-secret", "-live": "E-secret",
}
WORDS = [" hello", " world", " call", " mail", " key", " is", " the"]


def byte_alphabet():
    printable = list(range(33, 127)) + list(range(161, 173)) + list(range(174, 256))
    table, extra = {}, 256
    for byte in range(256):
        if byte in printable:
            table[byte] = chr(byte)
        else:
            table[byte] = chr(extra)
            extra += 1
    return table


def build_vocab():
    alphabet = byte_alphabet()
    vocab = {alphabet[b]: b for b in range(256)}
    merges = []
    for word in list(ENTITIES) + WORDS:
        shown = "".join(alphabet[b] for b in word.encode("utf-8"))
        for end in range(2, len(shown) + 1):
            left, right = shown[:end - 1], shown[end - 1]
            merged = left + right
            if merged not in vocab:
                vocab[merged] = len(vocab)
                merges.append([left, right])
    return vocab, merges


def tokenizer_json(vocab, merges):
    return {
        "version": "1.0", "truncation": None, "padding": None, "added_tokens": [],
        "normalizer": None,
        "pre_tokenizer": {"type": "Sequence", "pretokenizers": [
            {"type": "Split", "pattern": {"Regex": SPLIT}, "behavior": "Isolated",
             "invert": False},
            {"type": "ByteLevel", "add_prefix_space": False, "trim_offsets": True,
             "use_regex": False}]},
        "post_processor": {"type": "ByteLevel", "add_prefix_space": True, "trim_offsets": False,
                           "use_regex": True},
        "decoder": {"type": "ByteLevel", "add_prefix_space": True, "trim_offsets": True,
                    "use_regex": True},
        "model": {"type": "BPE", "dropout": None, "unk_token": None,
                  "continuing_subword_prefix": "", "end_of_word_suffix": "", "fuse_unk": False,
                  "byte_fallback": False, "ignore_merges": True, "vocab": vocab,
                  "merges": merges},
    }


def score_table(vocab, columns):
    alphabet = byte_alphabet()
    table = np.zeros((len(vocab), columns), dtype=np.float32)
    table[:, 0] = 1.0
    for word, label in ENTITIES.items():
        shown = "".join(alphabet[b] for b in word.encode("utf-8"))
        table[vocab[shown], LABELS.index(label)] = 6.0
    return table


def graph(table, flat):
    nodes = [
        helper.make_node("Gather", ["scores", "input_ids"], ["rows"]),
        helper.make_node("Cast", ["attention_mask"], ["mask_float"], to=TensorProto.FLOAT),
        helper.make_node("Unsqueeze", ["mask_float", "two"], ["mask"]),
        helper.make_node("Mul", ["rows", "mask"], ["logits" if not flat else "batched"]),
    ]
    initializers = [numpy_helper.from_array(table, "scores"),
                    numpy_helper.from_array(np.array([2], dtype=np.int64), "two")]
    shape = ["batch", "sequence", table.shape[1]]
    if flat:
        nodes.append(helper.make_node("Squeeze", ["batched", "zero"], ["logits"]))
        initializers.append(numpy_helper.from_array(np.array([0], dtype=np.int64), "zero"))
        shape = ["sequence", table.shape[1]]
    inputs = [helper.make_tensor_value_info("input_ids", TensorProto.INT64, ["batch", "sequence"]),
              helper.make_tensor_value_info("attention_mask", TensorProto.INT64,
                                            ["batch", "sequence"])]
    outputs = [helper.make_tensor_value_info("logits", TensorProto.FLOAT, shape)]
    body = helper.make_graph(nodes, "small_privacy_filter", inputs, outputs, initializers)
    model = helper.make_model(body, opset_imports=[helper.make_opsetid("", 13)],
                              producer_name="vesk-tarn-tests")
    model.ir_version = 8
    onnx.checker.check_model(model)
    return model


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--extra-label", action="store_true")
    parser.add_argument("--flat-output", action="store_true")
    parser.add_argument("--broken-model", action="store_true")
    args = parser.parse_args()
    vocab, merges = build_vocab()
    os.makedirs(os.path.join(args.out, "onnx"), exist_ok=True)
    model_path = os.path.join(args.out, "onnx", "model_q4f16.onnx")
    if args.broken_model:
        with open(model_path, "wb") as file:
            file.write(b"not a model")
        with open(model_path + "_data", "wb") as file:
            file.write(b"\0" * 16)
    else:
        table = score_table(vocab, len(LABELS) + (1 if args.extra_label else 0))
        onnx.save(graph(table, args.flat_output), model_path, save_as_external_data=True,
                  all_tensors_to_one_file=True, location="model_q4f16.onnx_data",
                  size_threshold=1024)
    with open(os.path.join(args.out, "tokenizer.json"), "w", encoding="utf-8") as file:
        json.dump(tokenizer_json(vocab, merges), file, ensure_ascii=False, indent=2)
    with open(os.path.join(args.out, "tokenizer_config.json"), "w", encoding="utf-8") as file:
        json.dump({"model_max_length": 4096}, file, indent=2)
    with open(os.path.join(args.out, "config.json"), "w", encoding="utf-8") as file:
        json.dump({"model_type": "test", "id2label": {str(i): l for i, l in enumerate(LABELS)}},
                  file, indent=2)
    with open(os.path.join(args.out, "viterbi_calibration.json"), "w", encoding="utf-8") as file:
        zero = {key: 0.0 for key in [
            "transition_bias_background_stay", "transition_bias_background_to_start",
            "transition_bias_end_to_background", "transition_bias_end_to_start",
            "transition_bias_inside_to_continue", "transition_bias_inside_to_end"]}
        json.dump({"operating_points": {"default": {"biases": zero}}}, file, indent=2)


if __name__ == "__main__":
    main()
