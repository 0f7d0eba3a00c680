#!/usr/bin/env python3
# The layout of src/app: the lower layers never include a feature, and no
# folder grows flat beyond 24 sources side by side.
import os
import re
import sys

top = sys.argv[1]
app = os.path.join(top, 'src', 'app')
lower = ('models', 'platform', 'common', 'ui', 'core', 'services')
include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
faults = []
for layer in lower:
    for folder, _, files in os.walk(os.path.join(app, layer)):
        for name in sorted(files):
            if not name.endswith(('.cpp', '.h')):
                continue
            path = os.path.join(folder, name)
            with open(path, encoding='utf-8') as source:
                text = source.read()
            for target in include.findall(text):
                if os.path.exists(os.path.join(app, target)) and target.split('/')[0] not in lower:
                    faults.append(f'lower layer includes a feature: {os.path.relpath(path, top)} -> {target}')
for folder, _, files in os.walk(app):
    count = sum(1 for name in files if name.endswith('.cpp'))
    if count > 24:
        faults.append(f'{os.path.relpath(folder, top)} holds {count} sources side by side (at most 24)')
for fault in faults:
    print(fault)
sys.exit(1 if faults else 0)
