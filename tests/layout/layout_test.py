#!/usr/bin/env python3
# The layout of src/app as docs/architecture.md states it:
# - every source belongs to one row of the page's layers table, and includes
#   only its own row and the rows that row names under "may include";
# - a feature includes only the features before it in the page's order
#   (so never two both ways), and only through a header the page's
#   public-header table lists for it;
# - only the rows the page names include a widget module of Qt;
# - no folder grows flat beyond 24 sources side by side.
# An include is found as the compiler finds it: beside the including file
# first, then from src/app.
import os
import re
import sys

top = sys.argv[1]
app = os.path.join(top, 'src', 'app')
page = os.path.join(top, 'docs', 'architecture.md')
include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
system_include = re.compile(r'^\s*#\s*include\s+<([^>]+)>', re.M)
ticked = re.compile(r'`([^`]+)`')


def section(text, title):
    start = text.index(title)
    end = text.find('\n## ', start + len(title))
    return text[start:end if end >= 0 else len(text)]


def table_rows(text):
    rows = []
    for line in text.splitlines():
        line = line.strip()
        if not line.startswith('|') or set(line) <= set('|- '):
            continue
        rows.append([cell.strip() for cell in line.strip('|').split('|')])
    return rows[1:]  # the header row


def matches(pattern, path):
    # "dir/" a folder and all below it; "name.*" a header and its source;
    # "file.h" that file.
    if pattern.endswith('/'):
        return path.startswith(pattern)
    if pattern.endswith('.*'):
        stem = pattern[:-2]
        return os.path.splitext(path)[0] == stem
    return path == pattern


def specificity(pattern):
    return len(pattern.rstrip('*'))


with open(page, encoding='utf-8') as source:
    text = source.read()

layers = []  # (name, patterns, allowed patterns, allows everything)
for cells in table_rows(section(text, '## Layers of `src/app/`')):
    patterns = ticked.findall(cells[0])
    allowed = ticked.findall(cells[2])
    layers.append((cells[0], patterns, allowed, 'everything' in cells[2]))
features = next(layer for layer in layers if layer[0].startswith('feature folders'))[1]
order_text = text[text.index('The features include each other in this order only'):]
order_text = order_text[:order_text.index('then the home shell')]
order = [name.rstrip('/') for name in ticked.findall(order_text)] + ['home']
public = {}
for cells in table_rows(section(text, '## Public headers of the features')):
    public[cells[0].strip('`/')] = set(ticked.findall(cells[1]))
# "The widget modules (`QtWidgets`, ...) are included only by `ui/`, ...":
# the modules, then the rows that may include them.
widget_text = text[text.index('The widget modules'):]
widget_text = widget_text[:widget_text.index('.\n')]
widget_modules = [name for name in ticked.findall(widget_text) if name.startswith('Qt')]
# A row is named by what its first cell says before its colon.
widget_rows = [pattern for name, patterns, _, _ in layers
               if name.split(':')[0].strip() in widget_text for pattern in patterns]
qt_headers = sys.argv[2] if len(sys.argv) > 2 else ''
# A bare <QLabel> names a class of a module: the module's folder tells which.
widget_classes = {}
for module in widget_modules:
    folder = os.path.join(qt_headers, module)
    if qt_headers and os.path.isdir(folder):
        for name in os.listdir(folder):
            if not name.endswith('.h') and name != module:
                widget_classes[name] = module


def widget_module_of(target):
    head = target.split('/')[0]
    if '/' in target:
        return head if head in widget_modules else None
    if target in widget_modules:
        return target
    return widget_classes.get(target)


def layer_of(path):
    best = None
    for index, (_, patterns, _, _) in enumerate(layers):
        for pattern in patterns:
            if matches(pattern, path) and (best is None or specificity(pattern) > best[0]):
                best = (specificity(pattern), index)
    return None if best is None else best[1]


def feature_of(path):
    # A feature folder, or the home shell (the files at the top of src/app
    # and home/), which stands above every feature.
    for pattern in features:
        if pattern.endswith('/') and path.startswith(pattern):
            return pattern.rstrip('/')
    return 'home' if layer_of(path) is not None and layers[layer_of(path)][3] else None


faults = []
edges = {}
sources = []
for folder, _, files in os.walk(app):
    for name in sorted(files):
        if name.endswith(('.cpp', '.h')):
            sources.append(os.path.relpath(os.path.join(folder, name), app))
for path in sorted(sources):
    own = layer_of(path)
    if own is None:
        faults.append(f'src/app/{path} stands in no row of the layers table')
        continue
    with open(os.path.join(app, path), encoding='utf-8') as source:
        body = source.read()
    for target in system_include.findall(body):
        module = widget_module_of(target)
        if module and not any(matches(p, path) for p in widget_rows):
            faults.append(f'src/app/{path} -> <{target}>: {module} is a widget module, not for this row')
    for written in include.findall(body):
        beside = os.path.normpath(os.path.join(os.path.dirname(path), written))
        if os.path.exists(os.path.join(app, beside)):
            target = beside
        elif os.path.exists(os.path.join(app, written)):
            target = os.path.normpath(written)
        else:
            continue
        if target.startswith('..'):
            faults.append(f'src/app/{path} -> {written}: outside src/app')
            continue
        theirs = layer_of(target)
        if theirs is None:
            continue
        _, _, allowed, everything = layers[own]
        if theirs != own and not everything and not any(matches(p, target) for p in allowed):
            faults.append(f'src/app/{path} -> {target}: a row may not include this one')
        a, b = feature_of(path), feature_of(target)
        if a and b and a != b:
            edges.setdefault((a, b), []).append(f'{path} -> {target}')
            if b != 'home' and target not in public.get(b, set()):
                faults.append(f'src/app/{path} -> {target}: not a public header of {b}/')

for (a, b), lines in sorted(edges.items()):
    if a in order and b in order and order.index(b) > order.index(a):
        faults.append(f'{a}/ includes {b}/, which comes after it in the order of features: {lines[0]}')
    elif a not in order or b not in order:
        faults.append(f'{a if a not in order else b}/ is not in the order of features')
for (a, b), lines in sorted(edges.items()):
    if a < b and (b, a) in edges:
        faults.append(f'{a}/ and {b}/ include each other: {lines[0]}; {edges[(b, a)][0]}')
for feature, headers in sorted(public.items()):
    for header in sorted(headers):
        if not os.path.exists(os.path.join(app, header)):
            faults.append(f'the public header {header} of {feature}/ does not exist')

for folder, _, files in os.walk(app):
    count = sum(1 for name in files if name.endswith('.cpp'))
    if count > 24:
        faults.append(f'{os.path.relpath(folder, top)} holds {count} sources side by side (at most 24)')
for fault in faults:
    print(fault)
sys.exit(1 if faults else 0)
