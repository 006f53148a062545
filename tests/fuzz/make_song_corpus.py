#!/usr/bin/env python3
"""Writes the song fuzz target's seed corpus: every song in examples/ and every fenced
block of the documentation that holds a whole song (one with an order list)."""
import os
import re
import sys

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.join(here, "..", "..")
out = os.path.join(here, "song_corpus")
os.makedirs(out, exist_ok=True)
written = 0
examples = os.path.join(root, "examples")
for name in sorted(os.listdir(examples)):
    if name.endswith(".song"):
        with open(os.path.join(examples, name), "rb") as song:
            data = song.read()
        with open(os.path.join(out, "example-" + name), "wb") as seed:
            seed.write(data)
        written += 1
docs = os.path.join(root, "docs")
for name in sorted(os.listdir(docs)):
    if not name.endswith(".md"):
        continue
    with open(os.path.join(docs, name), encoding="utf-8") as document:
        blocks = re.findall(r"```[a-z]*\n(.*?)```", document.read(), re.S)
    for number, block in enumerate(blocks):
        if re.search(r"^order\s*$", block, re.M):
            stem = os.path.splitext(name)[0]
            with open(os.path.join(out, f"doc-{stem}-{number}.song"), "w") as seed:
                seed.write(block)
            written += 1
print(f"{written} songs in {out}", file=sys.stderr)
