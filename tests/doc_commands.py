#!/usr/bin/env python3
"""Runs every shell block (```sh) of the README and the notes in docs/, as a
user would copy it, so that a recipe cannot rot unseen.

The blocks run in document order, each in its own `bash -eo pipefail`, in one
scratch folder that looks like the top of the repository to them: `build` is
the build tree under test, `scripts` the repository's scripts, and the clips
the examples name (dancer.mov, greenscreen.mp4, street.mp4 ...) are made
there first with FFmpeg, small. HOME is a folder inside the scratch folder,
so `~/.local` installs go there, and the scripts build into the tree under
test (VYR_BUILD_DIR) instead of a second one.

An HTML comment just before a block may say how it runs here:

    <!-- commands: skip: REASON -->           not run, and why (printed)
    <!-- commands: small: OLD => NEW; ... -->  run with OLD replaced by NEW,
                                               to run a long measurement on a
                                               small input; OLD must occur
    <!-- commands: drop: TEXT => REASON -->    the block's lines that begin
                                               with TEXT are not run; one
                                               must
Several such comments may stand before one block.

Prints one line per block and closes with "N passed, N failed, N skipped";
exits non-zero when a block fails.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import time

FENCE = re.compile(r"^```(\w*)\s*$")
DIRECTIVE = re.compile(r"^<!--\s*commands:\s*(skip|small|drop):\s*(.*?)\s*-->\s*$")


class Block:
    def __init__(self, path, line, text):
        self.path = path
        self.line = line
        self.text = text
        self.skip = None   # why the block is not run
        self.swaps = []    # (old, new)
        self.drops = []    # (line start, why)

    def where(self):
        return f"{self.path}:{self.line}"


def parse(path, shown_as):
    """The sh blocks of one Markdown file, with the directive before each."""
    blocks = []
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    i = 0
    pending = []  # the directives seen since the last block or prose
    while i < len(lines):
        line = lines[i]
        directive = DIRECTIVE.match(line)
        fence = FENCE.match(line)
        if directive:
            pending.append(directive.groups())
        elif fence:
            language = fence.group(1)
            start = i + 1
            i += 1
            while i < len(lines) and not FENCE.match(lines[i]):
                i += 1
            if language == "sh":
                block = Block(shown_as, start, "\n".join(lines[start:i]) + "\n")
                for kind, value in pending:
                    if kind == "skip":
                        block.skip = value
                        continue
                    pairs = value.split(";") if kind == "small" else [value]
                    for pair in pairs:
                        old, sep, new = pair.partition("=>")
                        if not sep:
                            raise SystemExit(f"{shown_as}:{start}: a '{kind}' directive has no '=>': {pair!r}")
                        (block.swaps if kind == "small" else block.drops).append((old.strip(), new.strip()))
                blocks.append(block)
            pending = []
        elif line.strip():
            pending = []
        i += 1
    return blocks


def run(cmd, cwd, **kwargs):
    subprocess.run(cmd, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, **kwargs)


def make_fixtures(work, build):
    """The inputs the examples name, a few frames each, made with FFmpeg."""
    ff = ["ffmpeg", "-v", "error", "-y"]
    # A bright figure that walks across a dark room, on a static camera: the
    # plate key and the luma key find it; with a green backdrop, the chroma key.
    walker = "color=c=0x202830:s=160x90:r=25:d=1.2[bg];color=c=0xE0D0C0:s=24x60:r=25:d=1.2[fig];" \
             "[bg][fig]overlay=x='10+100*t':y=20"
    green = "color=c=0x28AA46:s=160x90:r=25:d=1[bg];color=c=0xD05040:s=24x60:r=25:d=1[fig];" \
            "[bg][fig]overlay=x='10+100*t':y=20"
    run(ff + ["-filter_complex", walker + ",format=yuv420p", "street.mp4"], work)
    run(ff + ["-filter_complex", walker + ",format=yuv420p", "stage.mp4"], work)
    run(ff + ["-filter_complex", green + ",format=yuv420p", "greenscreen.mp4"], work)
    # A keyed dancer with alpha and sound, as an editor exports one.
    run(ff + ["-f", "lavfi", "-i", "color=c=black@0:s=160x90:r=25:d=1,format=rgba,"
              "drawbox=x=60:y=15:w=30:h=60:color=0xF0C0A0:t=fill",
              "-f", "lavfi", "-i", "sine=f=440:d=1",
              "-c:v", "prores_ks", "-profile:v", "4444", "-pix_fmt", "yuva444p10le",
              "-c:a", "pcm_s16le", "-shortest", "dancer.mov"], work)
    os.makedirs(os.path.join(work, "shots"), exist_ok=True)
    run(ff + ["-f", "lavfi", "-i", "testsrc2=s=160x90:r=25:d=0.2", "-start_number", "1",
              "shots/take_%04d.png"], work)
    os.makedirs(os.path.join(work, "other"), exist_ok=True)
    shutil.copy(os.path.join(build, "VyrPassthrough.so"), os.path.join(work, "other", "Effect.so"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--repo", required=True, help="the repository's top folder")
    parser.add_argument("--build", required=True, help="the build tree the commands use as build/")
    parser.add_argument("--work", required=True, help="the scratch folder (emptied first)")
    parser.add_argument("--timeout", type=float, default=600, help="seconds a block may take")
    parser.add_argument("files", nargs="*", help="Markdown files; default README.md and docs/*.md")
    args = parser.parse_args()
    repo = os.path.abspath(args.repo)
    build = os.path.abspath(args.build)
    work = os.path.abspath(args.work)

    files = args.files or ["README.md"] + sorted(
        os.path.join("docs", name) for name in os.listdir(os.path.join(repo, "docs")) if name.endswith(".md"))
    blocks = []
    for name in files:
        path = name if os.path.isabs(name) else os.path.join(repo, name)
        blocks += parse(path, os.path.relpath(path, repo) if path.startswith(repo + os.sep) else name)

    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(os.path.join(work, "home"))
    os.makedirs(os.path.join(work, "docs"))  # where some commands write their pictures
    os.symlink(build, os.path.join(work, "build"))
    os.symlink(os.path.join(repo, "scripts"), os.path.join(work, "scripts"))
    try:
        make_fixtures(work, build)
    except subprocess.CalledProcessError as e:
        print(f"doc commands: cannot make the example clips: {e}\n{e.stderr.decode(errors='replace')}")
        return 1
    env = dict(os.environ, HOME=os.path.join(work, "home"), VYR_BUILD_DIR=build)
    env.pop("FREI0R_PATH", None)

    passed = failed = skipped = 0
    for number, block in enumerate(blocks):
        if block.skip is not None:
            skipped += 1
            print(f"skip {block.where()}: {block.skip}", flush=True)
            continue
        text = block.text
        missing = [old for old, _ in block.swaps if old not in text]
        missing += [start for start, _ in block.drops
                    if not any(line.startswith(start) for line in text.split("\n"))]
        if missing:
            failed += 1
            print(f"FAILED {block.where()}: a directive names text the block no longer has: {missing}")
            continue
        for old, new in block.swaps:
            text = text.replace(old, new)
        for start, why in block.drops:
            print(f"  not run, {why}: {start}", flush=True)
        text = "".join(line + "\n" for line in text.split("\n")
                       if line and not any(line.startswith(start) for start, _ in block.drops))
        log = os.path.join(work, f"block-{number:02d}.log")
        began = time.monotonic()
        with open(log, "w") as out:
            try:
                code = subprocess.run(["bash", "-eo", "pipefail", "-c", text], cwd=work, env=env, stdout=out,
                                      stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                      timeout=args.timeout).returncode
            except subprocess.TimeoutExpired:
                code = f"timed out after {args.timeout:.0f} s"
        took = time.monotonic() - began
        if code == 0:
            passed += 1
            print(f"ok {block.where()} ({took:.1f} s)", flush=True)
            continue
        failed += 1
        with open(log, errors="replace") as f:
            tail = f.read()[-3000:]
        print(f"FAILED {block.where()} (exit {code}, {took:.1f} s):\n{text}--- its output (end) ---\n{tail}", flush=True)
    print(f"doc-commands: {passed} passed, {failed} failed, {skipped} skipped")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
