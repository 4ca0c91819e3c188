#!/usr/bin/python3
"""Every command excerpt of the README, run and compared with the output it shows.

A code block whose lines start with "$ " is an excerpt: each such line is a command, and
the lines up to the next command are what it prints. The commands of a block run as one
bash script, as a reader pasting the block into a shell runs them (a "cd" holds for the
commands after it), in a fresh working directory with sensor-sim on the PATH. "..." stands for any
number of lines; the other lines must appear in the output in that order, lines that
follow each other in the excerpt following each other in the output. Blank lines are
ignored on both sides, and volatile parts are masked: temporary roots, the working
directory, and the sizes of the printed style documents.

usage: readme_test.py --sensor-sim BIN --readme README.md
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

ARGS = None
WORK_DIR_MASK = '/tmp/readme'
MASKS = [
    (re.compile(r'\S*/sensor-sim-[A-Za-z0-9]{6}'), '/tmp/sensor-sim-XXXXXX'),
]


def excerpts(readme):
    """[(first line number, [(command, [expected lines])])] of the README."""
    blocks, block, in_code, start = [], None, False, 0
    with open(readme, encoding='utf-8') as file:
        text = file.read()
    for number, line in enumerate(text.split('\n'), 1):
        if line.startswith('```'):
            if in_code and block:
                blocks.append((start, block))
            in_code, block, start = not in_code, [], number
            continue
        if not in_code:
            continue
        if line.startswith('$ '):
            block.append((line[2:], []))
        elif block:
            block[-1][1].append(line)
    return blocks


def mask(line, work):
    line = line.replace(work, WORK_DIR_MASK)
    for pattern, replacement in MASKS:
        line = pattern.sub(replacement, line)
    return line.rstrip()


COMMAND_MARK = '@@readme-excerpt-command@@'


def run_block(commands, work):
    """The output of each command, masked, blank lines dropped."""
    bindir = os.path.dirname(os.path.abspath(ARGS.sensor_sim))
    env = dict(os.environ, PATH=bindir + os.pathsep + os.environ.get('PATH', ''))
    # One script; a mark line before each command splits the output among them.
    script = 'exec 2>&1\n' + ''.join("printf '\\n%s\\n'\n%s\n" % (COMMAND_MARK, command)
                                     for command, _ in commands)
    done = subprocess.run(['bash', '-c', script], cwd=work, env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=240)
    text = done.stdout.decode('utf-8', errors='replace')
    parts = text.split(COMMAND_MARK + '\n')[1:]
    parts += [''] * (len(commands) - len(parts))  # the script ended early
    return [[mask(line, work) for line in part.split('\n') if line.strip()] for part in parts]


def compare(expected, actual):
    """None when the excerpt matches, else what is wrong."""
    lines = [mask(line, WORK_DIR_MASK) for line in expected if line.strip()]
    pos, must_follow = 0, False
    for line in lines:
        if line.strip() == '...':
            must_follow = False
            continue
        if must_follow:
            if pos >= len(actual) or actual[pos] != line:
                return 'expected %r next, got %r' % (line, actual[pos] if pos < len(actual) else '(end)')
            pos += 1
        else:
            try:
                pos = actual.index(line, pos) + 1
            except ValueError:
                return 'expected %r, which the output lacks (from line %d on)' % (line, pos)
        must_follow = True
    return None


class ReadmeExcerpts(unittest.TestCase):

    def test_every_excerpt_matches_what_the_command_prints(self):
        blocks = excerpts(ARGS.readme)
        self.assertTrue(blocks, 'the README has no command excerpt')
        for line, commands in blocks:
            work = tempfile.mkdtemp(prefix='sensor-readme-')
            try:
                outputs = run_block(commands, work)
                for (command, expected), actual in zip(commands, outputs):
                    with self.subTest(line=line, command=command):
                        problem = compare(expected, actual)
                        self.assertIsNone(problem, '%s\n--- output ---\n%s' % (problem, '\n'.join(actual)))
            finally:
                shutil.rmtree(work, ignore_errors=True)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument('--sensor-sim', required=True)
    parser.add_argument('--readme', required=True)
    ARGS, rest = parser.parse_known_args()
    program = unittest.main(argv=[sys.argv[0]] + rest, verbosity=2, exit=False)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == '__main__':
    sys.exit(main())
