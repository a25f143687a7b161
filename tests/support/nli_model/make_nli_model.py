#!/usr/bin/python3
"""Writes a small NLI-shaped classifier for the tests: onnx/model.onnx, tokenizer.json (the
embedding test model's WordPiece vocabulary) and config.json in the folder given.

The graph takes input_ids, attention_mask and (unless --no-token-types) token_type_ids, all
int64 [batch, sequence], and answers logits float [batch, 3] with the classes contradiction,
neutral, entailment: the masked sum over the tokens of each token's row in a fixed table. In the
entailment column "cat" weighs 2 and "dog" 1; in the contradiction column "dog" weighs 3; every
other weight is 0. Positions are looked up in a table of --positions rows, so a longer input
fails the run.

    make_nli_model.py OUT [--positions N] [--no-token-types]
"""
import argparse
import json
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                                "embedding_model"))
from make_embedding_model import tokenizer_json, vocabulary  # noqa: E402

CONTRADICTION, NEUTRAL, ENTAILMENT = 0, 1, 2
WEIGHTS = {("cat", ENTAILMENT): 2.0, ("dog", ENTAILMENT): 1.0, ("dog", CONTRADICTION): 3.0}


def graph(vocab, positions, token_types):
    table = np.zeros((len(vocab), 3), dtype=np.float32)
    for (word, column), weight in WEIGHTS.items():
        table[vocab[word], column] = weight
    initializers = [
        numpy_helper.from_array(table, "class_weights"),
        numpy_helper.from_array(np.zeros((2, 3), dtype=np.float32), "type_weights"),
        numpy_helper.from_array(np.zeros((positions, 3), dtype=np.float32), "position_weights"),
        numpy_helper.from_array(np.array(0, dtype=np.int64), "zero"),
        numpy_helper.from_array(np.array(1, dtype=np.int64), "step"),
        numpy_helper.from_array(np.array([1], dtype=np.int64), "one"),
        numpy_helper.from_array(np.array([2], dtype=np.int64), "two"),
        numpy_helper.from_array(np.array([0], dtype=np.int64), "first"),
    ]
    inputs = [helper.make_tensor_value_info("input_ids", TensorProto.INT64, ["batch", "sequence"]),
              helper.make_tensor_value_info("attention_mask", TensorProto.INT64,
                                            ["batch", "sequence"])]
    nodes = [
        helper.make_node("Gather", ["class_weights", "input_ids"], ["words"]),
        helper.make_node("Shape", ["input_ids"], ["ids_shape"]),
        helper.make_node("Slice", ["ids_shape", "one", "two", "first"], ["length_vector"]),
        helper.make_node("Squeeze", ["length_vector", "first"], ["length"]),
        helper.make_node("Range", ["zero", "length", "step"], ["position_ids"]),
        helper.make_node("Gather", ["position_weights", "position_ids"], ["positions"]),
        helper.make_node("Add", ["words", "positions"], ["placed"]),
    ]
    if token_types:
        inputs.append(helper.make_tensor_value_info("token_type_ids", TensorProto.INT64,
                                                    ["batch", "sequence"]))
        nodes += [helper.make_node("Gather", ["type_weights", "token_type_ids"], ["types"]),
                  helper.make_node("Add", ["placed", "types"], ["weighted"])]
    else:
        nodes.append(helper.make_node("Identity", ["placed"], ["weighted"]))
    nodes += [
        helper.make_node("Cast", ["attention_mask"], ["mask_float"], to=TensorProto.FLOAT),
        helper.make_node("Unsqueeze", ["mask_float", "two"], ["mask"]),
        helper.make_node("Mul", ["weighted", "mask"], ["masked"]),
        helper.make_node("ReduceSum", ["masked", "one"], ["logits"], keepdims=0),
    ]
    outputs = [helper.make_tensor_value_info("logits", TensorProto.FLOAT, ["batch", 3])]
    body = helper.make_graph(nodes, "small_nli", inputs, outputs, initializers)
    model = helper.make_model(body, opset_imports=[helper.make_opsetid("", 13)],
                              producer_name="vesk-tarn-tests")
    model.ir_version = 8
    onnx.checker.check_model(model)
    return model


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--positions", type=int, default=512)
    parser.add_argument("--no-token-types", action="store_true")
    args = parser.parse_args()
    vocab = vocabulary()
    os.makedirs(os.path.join(args.out, "onnx"), exist_ok=True)
    onnx.save(graph(vocab, args.positions, not args.no_token_types),
              os.path.join(args.out, "onnx", "model.onnx"))
    with open(os.path.join(args.out, "tokenizer.json"), "w", encoding="utf-8") as file:
        json.dump(tokenizer_json(vocab), file, ensure_ascii=False, indent=2)
    with open(os.path.join(args.out, "config.json"), "w", encoding="utf-8") as file:
        json.dump({"model_type": "bert", "max_position_embeddings": args.positions,
                   "id2label": {"0": "contradiction", "1": "neutral", "2": "entailment"},
                   "label2id": {"contradiction": 0, "neutral": 1, "entailment": 2}}, file,
                  indent=2)


if __name__ == "__main__":
    main()
