#!/usr/bin/env python3
"""Turns a manual page written in markdown (docs/man/*.md) into roff for man(1).

The pages are written in the small part of markdown that a manual page needs, so that the same
text reads well on the web and in `man`:

  # NAME(SECTION) -- one-line description      the title, and the NAME section
  ## HEADING                                    .SH HEADING
  ### Heading                                   .SS Heading
  a paragraph                                   .PP
  TERM                                          .TP: a term, then its text on lines that
  : text of the term                                 start with ": " (later lines indented)
  - item                                        .IP \\(bu: a bullet list
  ```                                           .nf/.fi: lines kept as they are
  **bold**, `code`, *italic*, [text](link)      \\fB \\fI; a link to NAME.N.md becomes NAME(N)

  md2man.py SOURCE.md OUTPUT --source "Torvane Vyn 0.1.0" --date "December 2026"

Anything else in the source is a mistake in the page: the converter stops and names the line
rather than write a page that renders wrongly.
"""

import argparse
import re
import sys

SECTION_TITLES = {"1": "User Commands", "8": "System Administration"}
TITLE = re.compile(r"^# ([a-z0-9_.-]+)\(([1-8])\) -- (.+)$")


class PageError(Exception):
    pass


def escape(text):
    """Roff's special characters in running text."""
    text = text.replace("\\", "\\e")
    return text


def minus(text):
    """A hyphen in a command, option or path is a minus sign, which roff must be told."""
    return text.replace("-", "\\-")


def inline(text):
    """Markdown's inline marks as roff font changes; everything else escaped."""
    out = []
    pos = 0
    pattern = re.compile(r"`([^`]+)`|\*\*([^*]+)\*\*|\*([^*]+)\*|\[([^\]]+)\]\(([^)]+)\)")
    for m in pattern.finditer(text):
        out.append(escape(text[pos:m.start()]))
        code, bold, italic, label, target = m.groups()
        if code is not None:
            out.append("\\fB" + minus(escape(code)) + "\\fR")
        elif bold is not None:
            out.append("\\fB" + minus(escape(bold)) + "\\fR")
        elif italic is not None:
            out.append("\\fI" + minus(escape(italic)) + "\\fR")
        else:
            page = re.fullmatch(r"(?:.*/)?([a-z0-9_.-]+)\.([1-8])\.md", target)
            label_page = re.fullmatch(r"([a-z0-9_.-]+)\(([1-8])\)", label)
            if page and label_page:
                out.append("\\fB" + minus(escape(label_page.group(1))) + "\\fR(" + label_page.group(2) + ")")
            else:
                out.append(inline(label))
        pos = m.end()
    out.append(escape(text[pos:]))
    return "".join(out)


def roff_line(text):
    """A line of output text: a leading dot or quote would read as a request."""
    if text.startswith((".", "'")):
        return "\\&" + text
    return text


def convert(source, source_name, date):
    lines = source.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    if not lines:
        raise PageError("1: the page is empty")
    title = TITLE.match(lines[0])
    if not title:
        raise PageError("1: the first line must be '# name(section) -- description'")
    name, section, description = title.groups()
    out = [
        '.TH %s %s "%s" "%s" "%s"' % (minus(name.upper()), section, date, source_name,
                                       SECTION_TITLES.get(section, "")),
        ".SH NAME",
        roff_line(minus(escape(name)) + " \\- " + inline(description)),
    ]
    # What the last block was, so that a paragraph after a heading needs no .PP of its own.
    after_heading = True
    i = 1
    while i < len(lines):
        line = lines[i]
        number = i + 1
        if not line.strip():
            i += 1
            continue
        if line.startswith("## "):
            out.append(".SH " + inline(line[3:].strip()))
            after_heading = True
            i += 1
            continue
        if line.startswith("### "):
            out.append(".SS " + inline(line[4:].strip()))
            after_heading = True
            i += 1
            continue
        if line.startswith("#"):
            raise PageError("%d: only '##' and '###' headings follow the title" % number)
        if line.startswith("```"):
            block = []
            i += 1
            while i < len(lines) and not lines[i].startswith("```"):
                block.append(lines[i])
                i += 1
            if i == len(lines):
                raise PageError("%d: a code block that does not end" % number)
            i += 1
            out += [".PP", ".RS 4", ".nf"]
            out += [roff_line(minus(escape(b))) for b in block]
            out += [".fi", ".RE"]
            after_heading = False
            continue
        if line.startswith("- "):
            while i < len(lines) and lines[i].startswith("- "):
                item = [lines[i][2:].strip()]
                i += 1
                while i < len(lines) and lines[i].startswith("  ") and lines[i].strip():
                    item.append(lines[i].strip())
                    i += 1
                out.append(".IP \\(bu 2")
                out.append(roff_line(inline(" ".join(item))))
            after_heading = False
            continue
        if line.startswith(": "):
            raise PageError("%d: a definition without a term above it" % number)
        if i + 1 < len(lines) and lines[i + 1].startswith(": "):
            term = line.strip()
            i += 1
            text = [lines[i][2:].strip()]
            i += 1
            while i < len(lines) and lines[i].startswith("  ") and lines[i].strip():
                text.append(lines[i].strip())
                i += 1
            out.append(".TP")
            out.append(roff_line(inline(term)))
            out.append(roff_line(inline(" ".join(text))))
            after_heading = False
            continue
        paragraph = []
        while i < len(lines) and lines[i].strip() and not lines[i].startswith(("#", "```", "- ")):
            if i + 1 < len(lines) and lines[i + 1].startswith(": ") and paragraph:
                break
            paragraph.append(lines[i].strip())
            i += 1
        if not after_heading:
            out.append(".PP")
        out.append(roff_line(inline(" ".join(paragraph))))
        after_heading = False
    return "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser(description="markdown manual page to roff")
    parser.add_argument("source")
    parser.add_argument("output", help="the roff page; - for standard output")
    parser.add_argument("--source", dest="source_name", required=True, help='e.g. "Torvane Vyn 0.1.0"')
    parser.add_argument("--date", required=True, help='e.g. "December 2026"')
    args = parser.parse_args()
    with open(args.source, encoding="utf-8") as f:
        text = f.read()
    try:
        page = convert(text, args.source_name, args.date)
    except PageError as e:
        sys.stderr.write("%s:%s\n" % (args.source, e))
        return 1
    if args.output == "-":
        sys.stdout.write(page)
    else:
        with open(args.output, "w", encoding="utf-8") as f:
            f.write(page)
    return 0


if __name__ == "__main__":
    sys.exit(main())
