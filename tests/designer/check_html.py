#!/usr/bin/env python3
"""Checks that generated HTML pages are well-formed.

Every element but the void ones is closed, in order; nothing is closed that was not opened;
entities are known ones; ids are unique; the page starts with its doctype and has html,
head, title and body. Prints each fault and exits 1 when there is one.
Usage: check_html.py PAGE.html...
"""
import html.entities
import sys
from html.parser import HTMLParser

VOID = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta",
        "source", "track", "wbr"}


class Checker(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=False)
        self.open, self.faults, self.ids, self.seen = [], [], set(), set()
        self.doctype = False

    def where(self):
        line, column = self.getpos()
        return f"line {line}, column {column + 1}"

    def handle_decl(self, decl):
        if decl.lower() == "doctype html" and not self.seen:
            self.doctype = True

    def handle_starttag(self, tag, attrs):
        self.seen.add(tag)
        for name, value in attrs:
            if name == "id":
                if value in self.ids:
                    self.faults.append(f"{self.where()}: the id {value!r} is used twice")
                self.ids.add(value)
        if tag not in VOID:
            self.open.append((tag, self.where()))

    def handle_startendtag(self, tag, attrs):
        self.handle_starttag(tag, attrs)
        if tag not in VOID:
            self.open.pop()

    def handle_endtag(self, tag):
        if tag in VOID:
            self.faults.append(f"{self.where()}: </{tag}> closes a void element")
        elif not self.open or self.open[-1][0] != tag:
            expected = f"</{self.open[-1][0]}>" if self.open else "nothing"
            self.faults.append(f"{self.where()}: </{tag}> where {expected} was due")
        else:
            self.open.pop()

    def handle_entityref(self, name):
        if name not in html.entities.name2codepoint:
            self.faults.append(f"{self.where()}: unknown entity &{name};")


def check(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    checker = Checker()
    checker.feed(text)
    checker.close()
    faults = checker.faults
    for tag, where in checker.open:
        faults.append(f"{where}: <{tag}> is never closed")
    if not checker.doctype:
        faults.append("the page does not start with <!DOCTYPE html>")
    for tag in ("html", "head", "title", "body"):
        if tag not in checker.seen:
            faults.append(f"the page has no <{tag}>")
    return [f"{path}: {fault}" for fault in faults]


def main():
    if len(sys.argv) < 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    faults = [fault for path in sys.argv[1:] for fault in check(path)]
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
