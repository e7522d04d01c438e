#!/usr/bin/env python3
"""Build-time documents of the package.

  gendocs.py manpage KV740CTL TEMPLATE OUT.gz   kv740ctl's manual page: the template with
                                                its COMMANDS section filled from the
                                                program's own help, compressed
  gendocs.py gzip IN OUT.gz                     compress as Debian wants (-9, no name or time)
"""
import gzip
import os
import re
import subprocess
import sys


def write_gz(data, path):
    with open(path + ".new", "wb") as raw:
        with gzip.GzipFile(filename="", mode="wb", compresslevel=9, fileobj=raw, mtime=0) as packed:
            packed.write(data)
    os.replace(path + ".new", path)


def roff(text):
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return "\n".join("\\&" + line if line.startswith((".", "'")) else line for line in text.split("\n"))


def run_help(ctl, *args):
    # The help names the per-user folders; "~" stands for whoever reads the page.
    env = dict(os.environ, HOME="~", QT_LOGGING_RULES="*.debug=false", ASAN_OPTIONS="detect_leaks=0")
    return subprocess.run([ctl, "help", *args], env=env, check=True, capture_output=True, text=True).stdout


def commands_section(ctl):
    listing = run_help(ctl).split("Commands:\n", 1)[1]
    names = [m.group(1) for m in re.finditer(r"^  ([a-z][a-z0-9-]*)", listing, re.M)]
    out = []
    for name in names:
        if name == "help":
            continue
        text = run_help(ctl, name).rstrip("\n")
        usage, _, rest = text.partition("\n\n")
        summary, _, details = rest.partition("\n\n")
        usage = usage[len("usage: kv740ctl "):]
        out.append(".TP\n.B %s\n%s." % (roff(usage), roff(summary.strip())))
        if details.strip():
            out.append(".IP\n" + roff(" ".join(details.split())))
    return "\n".join(out)


def main():
    if sys.argv[1] == "manpage":
        ctl, template, target = sys.argv[2:5]
        with open(template, encoding="utf-8") as f:
            page = f.read().replace("@KV_COMMANDS@", commands_section(ctl))
        write_gz(page.encode("utf-8"), target)
    elif sys.argv[1] == "gzip":
        with open(sys.argv[2], "rb") as f:
            write_gz(f.read(), sys.argv[3])
    else:
        sys.exit("usage: gendocs.py manpage|gzip ...")


if __name__ == "__main__":
    main()
