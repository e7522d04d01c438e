#!/usr/bin/env python3
# Folder-level include graph of Sources/App (core folders and the editor's folders):
# prints who includes whom and every circle; exits 1 when there is one.
# Usage: scripts/include-circles.py [Sources/App]
import os, re, sys, itertools
root = sys.argv[1] if len(sys.argv) > 1 else 'Sources/App'
owner = {}
files = []
for d, _, fs in os.walk(root):
    for f in fs:
        if f.endswith(('.h', '.cpp')):
            rel = os.path.relpath(d, root)
            owner.setdefault(f, rel)
            files.append((rel, os.path.join(d, f)))
edges = {}
for rel, p in files:
    for line in open(p, errors='replace'):
        m = re.match(r'\s*#\s*include\s*[<"]([^">]+)[">]', line)
        if not m: continue
        name = os.path.basename(m.group(1))
        o = owner.get(name)
        if o and o != rel:
            edges.setdefault((rel, o), []).append((os.path.basename(p), name))
folders = sorted({a for a, _ in edges} | {b for _, b in edges})
for a, b in sorted(edges):
    print(f'{a} -> {b}: ' + ', '.join(sorted({h for _, h in edges[(a, b)]})))
print('--- circles (pairs) ---')
n = 0
for (a, b) in sorted(edges):
    if a < b and (b, a) in edges:
        n += 1
        print(f'{a} <-> {b}')
        print('   ', a, '->', b, sorted(set(edges[(a, b)])))
        print('   ', b, '->', a, sorted(set(edges[(b, a)])))
# longer cycles via SCC
import collections
g = collections.defaultdict(set)
for a, b in edges: g[a].add(b)
idx = {}; low = {}; st = []; on = set(); sccs = []; c = [0]
def sc(v):
    idx[v] = low[v] = c[0]; c[0] += 1; st.append(v); on.add(v)
    for w in g[v]:
        if w not in idx: sc(w); low[v] = min(low[v], low[w])
        elif w in on: low[v] = min(low[v], idx[w])
    if low[v] == idx[v]:
        comp = []
        while True:
            w = st.pop(); on.discard(w); comp.append(w)
            if w == v: break
        if len(comp) > 1: sccs.append(sorted(comp))
sys.setrecursionlimit(10000)
for v in folders:
    if v not in idx: sc(v)
print('--- strongly connected groups (any circle) ---')
for s in sccs: print(' ', s)
print('circles:', len(sccs))
sys.exit(1 if sccs else 0)
