#!/usr/bin/env python3
"""The map for a new developer (docs/architecture.md) stays true.

- Every name the page gives in backticks is in the code: a path or file
  names a file or folder of the tree, a name of the code (`Money::vatRate`,
  `AllCaisse::dateTime()`) is a word of the sources, a qualified one in a
  source that also names its class; a stated value (`tva_rate = "0.18"`)
  stands so in the sources.
- The figures it gives are the code's: each rule's number is read from the
  file that enforces it.
- It gives no count that a change of the code makes stale (tests, lines,
  files of a kind), no timing either.

Usage: page_test.py <source root> [<Qt's include folder>]
"""
import os
import re
import sys

top = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', '..')
qt_headers = sys.argv[2] if len(sys.argv) > 2 else ''
page_path = os.path.join(top, 'docs', 'architecture.md')
page = open(page_path, encoding='utf-8').read()

SOURCE_ROOTS = ['src', 'tests', 'scripts', 'cmake', 'bench', 'packaging']
SOURCE_ENDINGS = ('.h', '.cpp', '.py', '.txt', '.cmake', '.sh', '.js', '.in')


def walk_sources():
    for root in SOURCE_ROOTS:
        for folder, dirs, files in os.walk(os.path.join(top, root)):
            dirs[:] = [d for d in dirs if d not in ('node_modules', '.git')]
            for name in files:
                path = os.path.join(folder, name)
                if name.endswith(SOURCE_ENDINGS) or os.path.basename(os.path.dirname(path)) == 'scripts':
                    yield path


sources = {}
for path in walk_sources():
    try:
        sources[path] = open(path, encoding='utf-8', errors='replace').read()
    except OSError:
        pass
everything = '\n'.join(sources.values())
basenames = {os.path.basename(p) for p in sources}
folders = set()
for p in sources:
    d = os.path.dirname(os.path.relpath(p, top))
    while d:
        folders.add(os.path.basename(d))
        d = os.path.dirname(d)

words_seen = set(re.findall(r'[A-Za-z_~][A-Za-z0-9_]*', everything))
word_starts = {w[:n] for w in words_seen for n in range(4, len(w)) if w[n].isupper()}


def known_word(word):
    """A word of the sources, or the first word of one (`Dazoz` of `DazozFormat`)."""
    return word in words_seen or word in word_starts


IDENTIFIER = re.compile(r'^[A-Za-z_~][A-Za-z0-9_]*(::[A-Za-z_~][A-Za-z0-9_]*)*(\(\))?$')
PATHLIKE = re.compile(r'^[A-Za-z0-9_.*/-]+$')


def path_exists(span):
    """A path of the tree, from the top, from src/app/ or src/, or a file
    name of a source; `.*` stands for the file's header and source."""
    bare = span.rstrip('/')
    pattern = re.escape(bare).replace(r'\*', '[^/]*')
    for base in ('', 'src/app', 'src'):
        candidate = os.path.join(top, base, bare)
        if '*' not in bare and os.path.exists(candidate):
            return True
        if '*' in bare:
            parent = os.path.dirname(candidate)
            leaf = re.compile('^' + re.escape(os.path.basename(bare)).replace(r'\*', '.*') + '$')
            if os.path.isdir(parent) and any(leaf.match(n) for n in os.listdir(parent)):
                return True
    if '/' not in bare:
        leaf = re.compile('^' + pattern + '$')
        if any(leaf.match(n) for n in basenames) or bare in folders:
            return True
    return False


def qualified_exists(parts):
    """`A::b`: a source names both, so the member is the class's."""
    first, last = parts[0], parts[-1]
    word_first = re.compile(r'\b' + re.escape(first) + r'\b')
    word_last = re.compile(r'(?<![A-Za-z0-9_])' + re.escape(last) + r'\b')
    return any(word_first.search(text) and word_last.search(text) for text in sources.values())


faults = []
for line_number, line in enumerate(page.splitlines(), 1):
    for span in re.findall(r'`([^`]+)`', line):
        # Placeholders (`<name>.box`, `tests/vente/…`), includes and commands
        # stand for no one name.
        if '<' in span or '…' in span or span.startswith(('"', '[', '-', 'build/')):
            continue
        if ' = ' in span:
            name, value = span.split(' = ', 1)
            # As written in C++: `tva_rate = "0.18"` stands for `tva_rate = QStringLiteral("0.18")` too.
            stated = (r'\b' + re.escape(name) + r'\s*=\s*(QStringLiteral\(|QLatin1String\(|u)?' + re.escape(value))
            if not re.search(stated, everything):
                faults.append(f'{line_number}: `{span}` stands nowhere in the sources')
            continue
        if ' ' in span:
            command = span.split()[0]
            if '/' in command and not path_exists(command):
                faults.append(f'{line_number}: `{span}`: no {command}')
            continue
        if re.fullmatch(r'test_\w+', span):
            if not os.path.isdir(os.path.join(top, 'tests', span.removeprefix('test_'))) and span not in words_seen:
                faults.append(f'{line_number}: `{span}`: no test program of that name (tests/{span[5:]}/)')
            continue
        if re.fullmatch(r'Qt[A-Z]\w+', span):
            if not os.path.isdir(os.path.join(qt_headers, span)) and 'Qt6::' + span[2:] not in everything:
                faults.append(f'{line_number}: `{span}`: no Qt module of that name in the build')
            continue
        if IDENTIFIER.match(span) and '/' not in span:
            parts = span.removesuffix('()').split('::')
            missing = [p for p in parts if not known_word(p)]
            if missing:
                faults.append(f'{line_number}: `{span}`: no {", ".join(missing)} in the sources')
            elif len(parts) > 1 and not qualified_exists(parts):
                faults.append(f'{line_number}: `{span}`: no source names {parts[0]} with {parts[-1]}')
            continue
        if PATHLIKE.match(span):
            if not path_exists(span) and span not in everything:
                faults.append(f'{line_number}: `{span}` is no file or folder of the tree')
            continue

# The page's figures of a rule, each read again where the rule is kept.
FIGURES = [
    (r'more than (\d+) sources side by side', 'tests/layout/layout_test.py', r'if count > (\d+):'),
    (r'`Money::vatRate` \(`core/money/money.h`, ([0-9.]+)\)', 'src/app/core/money/money.h',
     r'vatRate\s*=\s*([0-9.]+)'),
]
for said, where, kept in FIGURES:
    on_page = re.search(said, page)
    path = os.path.join(top, where)
    in_code = re.search(kept, open(path, encoding='utf-8').read()) if os.path.exists(path) else None
    if not on_page:
        faults.append(f'the page no longer says /{said}/: say it, or take its row out of this test')
    elif not in_code:
        faults.append(f'{where} no longer holds /{kept}/')
    elif float(on_page.group(1)) != float(in_code.group(1)):
        faults.append(f'the page says {on_page.group(1)}, {where} holds {in_code.group(1)}')

# Counts that go stale with the next change.
for line_number, line in enumerate(page.splitlines(), 1):
    if re.search(r'\b\d[\d,]*\s+(tests?|lines|files|functions|calls)\b', line):
        faults.append(f'{line_number}: a count that goes stale: {line.strip()}')
    if line.startswith('|') and re.search(r'\|\s*(tests|time)\s*\|', line):
        faults.append(f'{line_number}: a table column of counts or timings: {line.strip()}')

for fault in faults:
    print(fault)
print(f'{len(faults)} fault(s) in docs/architecture.md' if faults else 'docs/architecture.md holds')
sys.exit(1 if faults else 0)
