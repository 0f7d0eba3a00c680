#!/usr/bin/env python3
# The layout test on small trees of its own: each tree breaks one rule of
# the page's tables (or none), and the test must say so (or pass).
import os
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))

PAGE = '''# Map

## Layers of `src/app/` (each uses only the ones below it)

| folder | holds | may include |
|---|---|---|
| the home shell: `home.*` | the home | everything |
| feature folders: `vente/`, `crm/` | screens | `ui/`, `models/` |
| `ui/` | widgets | `models/` |
| `models/` | records | nothing |

The widget modules of Qt (`QtWidgets`, `QtCharts`) are included only in the
rows of the home shell, the feature folders and `ui/`.

The features include each other in this order only, each from those before
it: `vente/`, `crm/`, then the home shell.

## Public headers of the features

| feature | public headers |
|---|---|
| `vente/` | `vente/vente.h` |
| `crm/` | `crm/achat.h` |

## After
'''

BASE = {
    'home.cpp': '#include "crm/achat.h"\n#include "vente/vente.h"\n',
    'vente/vente.h': '#include "models/sale.h"\n',
    'vente/vente_private.h': '',
    'crm/achat.h': '#include "vente/vente.h"\n#include "ui/card.h"\n',
    'ui/card.h': '#include "models/sale.h"\n',
    'models/sale.h': '',
}

CASES = [
    ('a clean tree', {}, None),
    ('a record includes a widget', {'models/sale.h': '#include "ui/card.h"\n'}, 'a row may not include this one'),
    ('a source in no row', {'stray/thing.cpp': ''}, 'stands in no row'),
    ('two features both ways', {'vente/vente.cpp': '#include "crm/achat.h"\n'}, 'include each other'),
    ('a feature after its own', {'vente/vente.cpp': '#include "crm/achat.h"\n'}, 'comes after it in the order'),
    ('a private header', {'crm/achat.cpp': '#include "vente/vente_private.h"\n'}, 'not a public header of vente/'),
    ('a feature includes the shell', {'crm/achat.cpp': '#include "home.h"\n', 'home.h': ''},
     'comes after it in the order'),
    ('a widget included by its module path below ui/', {'models/sale.h': '#include <QtWidgets/QWidget>\n'},
     'QtWidgets is a widget module'),
    ('a bare widget class below ui/', {'models/sale.cpp': '#include <QLabel>\n'}, 'QtWidgets is a widget module'),
    ('a chart below ui/', {'models/sale.cpp': '#include <QtCharts/QChart>\n'}, 'QtCharts is a widget module'),
    ('widgets where they belong', {'ui/card.cpp': '#include <QLabel>\n#include <QtCharts/QChart>\n',
                                   'crm/achat.cpp': '#include <QtWidgets/QWidget>\n'}, None),
    ('a relative include of an upper row', {'models/deep/sale.cpp': '#include "../../ui/card.h"\n'},
     'a row may not include this one'),
    ('a relative include of a private header', {'crm/x/achat.cpp': '#include "../../vente/vente_private.h"\n'},
     'not a public header of vente/'),
    ('a header beside the file', {'models/deep/sale.cpp': '#include "sale.h"\n', 'models/deep/sale.h': ''}, None),
    ('a folder too flat', {f'crm/many/f{i}.cpp': '' for i in range(25)}, 'holds 25 sources side by side'),
]


def run(files):
    with tempfile.TemporaryDirectory() as top:
        os.makedirs(os.path.join(top, 'docs'))
        with open(os.path.join(top, 'docs', 'architecture.md'), 'w', encoding='utf-8') as page:
            page.write(PAGE)
        for path, text in {**BASE, **files}.items():
            full = os.path.join(top, 'src', 'app', path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, 'w', encoding='utf-8') as source:
                source.write(text)
        # A stand-in for Qt's include folder: a module folder holds its class headers.
        for module, names in {'QtWidgets': ['QWidget', 'QLabel'], 'QtCharts': ['QChart'], 'QtCore': ['QString']}.items():
            os.makedirs(os.path.join(top, 'qt', module))
            for name in names:
                open(os.path.join(top, 'qt', module, name), 'w').close()
        done = subprocess.run([sys.executable, os.path.join(here, 'layout_test.py'), top, os.path.join(top, 'qt')],
                              capture_output=True, text=True)
        return done.returncode, done.stdout


failures = []
for name, files, expected in CASES:
    code, out = run(files)
    if expected is None and code != 0:
        failures.append(f'{name}: should pass, said:\n{out}')
    if expected is not None and (code == 0 or expected not in out):
        failures.append(f'{name}: should say "{expected}", said (exit {code}):\n{out}')
for failure in failures:
    print(failure)
print(f'layout rules: {len(CASES) - len(failures)} of {len(CASES)} trees judged right')
sys.exit(1 if failures else 0)
