#!/usr/bin/env python3
"""Lists the public data members of the screen classes of app/ (classes that derive, directly or through other
classes of app/, from pf::ui::ViewController or one of its platform kinds: a table or collection screen, a stack,
tabs). A screen's state is its own: tests read what a person sees through the screen fixture, and a screen's opener
hands it its `Input`. Usage: check_screen_state.py ROOT [FOLDER...];
prints each public data member as FILE:LINE: CLASS: DECLARATION and exits 1 if there is any."""
import re
import sys
from pathlib import Path


def strip_templates(text):
    out, depth = [], 0
    for ch in text:
        if ch == '<':
            depth += 1
        elif ch == '>' and depth:
            depth -= 1
        elif not depth:
            out.append(ch)
    return ''.join(out)


def classes_of(path):
    """Yields (name, bases, [(line, access, statement)]) for each class or struct defined at any depth."""
    src = path.read_text(encoding='utf-8', errors='replace')
    src = re.sub(r'//[^\n]*', '', src)
    src = re.sub(r'/\*.*?\*/', lambda m: '\n' * m.group(0).count('\n'), src, flags=re.S)
    tokens = re.finditer(r'[{};]|\b(public|private|protected)\s*:(?!:)', src)
    stack = []  # entries: dict(name, bases, access, members) or None for other braces
    start = 0
    found = []
    for m in tokens:
        piece = src[start:m.start()]
        line = src.count('\n', 0, m.start()) + 1
        tok = m.group(0)
        if m.group(1):
            if stack and stack[-1] is not None:
                stack[-1]['access'] = m.group(1)
            start = m.end()
            continue
        if tok == '{':
            head = ' '.join(piece.split())
            cm = re.search(r'\b(class|struct)\s+(?:\[\[[^\]]*\]\]\s*)?(\w+)(?:\s+final)?\s*(?::\s*(.*))?$', head)
            if cm and 'enum' not in head.split(cm.group(1))[0][-6:]:
                stack.append({'name': cm.group(2), 'bases': cm.group(3) or '', 'members': [],
                              'access': 'private' if cm.group(1) == 'class' else 'public'})
            else:
                if stack and stack[-1] is not None and re.search(r'(=|\w)\s*$', head) and '(' not in strip_templates(head):
                    # a brace initialiser of a data member: `T x{...}` or `T x = {...}`
                    stack[-1]['members'].append((line, stack[-1]['access'], head))
                stack.append(None)
        elif tok == '}':
            if stack:
                top = stack.pop()
                if top is not None:
                    found.append((top['name'], top['bases'], top['members']))
        elif tok == ';':
            if stack and stack[-1] is not None:
                stmt = ' '.join(piece.split())
                if stmt:
                    stack[-1]['members'].append((line, stack[-1]['access'], stmt))
        start = m.end()
    return found


def is_data_member(stmt):
    if re.match(r'(using|friend|static|typedef|enum|template|explicit|virtual|operator|~)\b', stmt):
        return False
    if re.match(r'(constexpr|inline)\b', stmt):
        return False
    bare = strip_templates(stmt.split('=')[0])
    return '(' not in bare and bool(re.search(r'\w\s*$', bare))


def main():
    root = Path(sys.argv[1] if len(sys.argv) > 1 else '.')
    folders = sys.argv[2:] or ['app']
    classes = {}
    for folder in folders:
        for path in sorted((root / folder).rglob('*.h')):
            for name, bases, members in classes_of(path):
                classes.setdefault(name, []).append((path, bases, members))
    if folders != ['app']:  # know the screen bases declared elsewhere in app/
        for path in sorted((root / 'app').rglob('*.h')):
            for name, bases, members in classes_of(path):
                classes.setdefault(name, []).append((None, bases, members))
    screens = set()
    changed = True
    while changed:
        changed = False
        for name, defs in classes.items():
            if name in screens:
                continue
            for _, bases, _ in defs:
                names = set(re.findall(r'\w+', strip_templates(bases)))
                platform = {n for n in names if n.endswith('ViewController') or n in ('NavigationController', 'TabBarController')}
                if platform or names & screens:
                    screens.add(name)
                    changed = True
                    break
    breaches = 0
    for name in sorted(screens):
        for path, _, members in classes[name]:
            if path is None:
                continue
            for line, access, stmt in members:
                if access == 'public' and is_data_member(stmt):
                    print(f'{path.relative_to(root)}:{line}: {name}: {stmt}')
                    breaches += 1
    return 1 if breaches else 0


if __name__ == '__main__':
    sys.exit(main())
