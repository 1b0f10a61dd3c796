#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Fails when a relative link of the project's pages points nowhere: a file that does not
# exist, or an anchor (#part) that no heading of the page it names makes. The pages link
# each other instead of restating, so a moved section must not leave a dead link behind.
# checkDocLinks.py SOURCE_DIR
import pathlib
import re
import sys

PAGES = ["README.md", "CONTRIBUTING.md", "docs/*.md", "tools/collector/README.md"]
LINK = re.compile(r"\[[^\]]*\]\(([^)\s]+)\)")
FENCE = re.compile(r"^```.*?^```", re.MULTILINE | re.DOTALL)


def anchors(page):
    # GitHub's: lower case, punctuation but hyphens and underscores dropped, spaces as hyphens.
    made = set()
    for line in FENCE.sub("", page.read_text(encoding="utf-8")).splitlines():
        heading = re.match(r"#{1,6} (.*)", line)
        if heading:
            slug = re.sub(r"[^\w\- ]", "", heading.group(1).strip().lower()).replace(" ", "-")
            made.add(slug)
    return made


def main():
    root = pathlib.Path(sys.argv[1]).resolve()
    dead = []
    for pattern in PAGES:
        for page in sorted(root.glob(pattern)):
            text = FENCE.sub("", page.read_text(encoding="utf-8"))
            for target in LINK.findall(text):
                if re.match(r"[a-z]+:", target):
                    continue
                path, _, anchor = target.partition("#")
                named = (page.parent / path).resolve() if path else page
                if not named.exists():
                    dead.append(f"{page.relative_to(root)}: {target}: no such file")
                elif anchor and named.suffix == ".md" and anchor not in anchors(named):
                    dead.append(f"{page.relative_to(root)}: {target}: no such heading")
    for line in dead:
        print(line)
    sys.exit(1 if dead else 0)


main()
