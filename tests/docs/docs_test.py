#!/usr/bin/env python3
"""The documentation against the tree it describes.

  docs_test.py SOURCE_DIR BUILD_DIR [unittest arguments]

- The manual pages: the build's roff (and its compressed copy, which is what is installed) is what
  scripts/md2man.py makes of docs/man/*.md now, and man(1) (or groff) renders it without a warning.
- The README, docs/*.md and docs/man/*.md: every script, source path and build output they name
  exists; every option they give one of our programs or scripts is one it parses; every TV_
  environment variable they name is read somewhere in the tree; every command of tlmtp's page is
  one tlmtp knows.
- The checker itself, on small pages with one fault each, so that it cannot pass by finding
  nothing.
"""

import glob
import gzip
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = BUILD = None

# Our programs by the name a page calls them, and where their option parsers live.
PROGRAMS = {
    "phonesim": ["tools/phonesim"],
    "tlmtp": ["src/drivers/client"],
    "tluddrv": ["src/drivers/host"],
    "tl_conn_service2": ["src/conndaemon"],
    "torvane-vyn": ["src/app"],
    "loomwire-uninstall": ["src/uninstaller"],
}
# Scripts that hand the options they do not know to a program: `scripts/run.sh --size ...` goes to
# `phonesim phone`.
FORWARDS = {"scripts/run.sh": "phonesim"}
# Commands that run another command after their own options (and a `--`).
WRAPPERS = {"scripts/gui-session.sh", "scripts/own-loopback.sh", "sudo", "taskset", "exec", "env", "setsid"}
# Folders of the tree whose paths a page may name.
TREE_ROOTS = ("scripts", "src", "tests", "tools", "resources", "cmake", "bench", "fuzz", "docs", ".ci")
# Where a name must be read for it to count as used: the tree without its documentation (and
# without this test, whose cases name what does not exist).
NOT_SOURCE = ("docs", "build", ".git")
NOT_SOURCE_FILES = ("tests/docs/",)


def docs_pages(source):
    pages = [os.path.join(source, "README.md")]
    pages += sorted(glob.glob(os.path.join(source, "docs", "*.md")))
    pages += sorted(glob.glob(os.path.join(source, "docs", "man", "*.md")))
    return pages


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


class Tree:
    """The source tree's files, read once, for the checks that look a name up in them."""

    def __init__(self, source):
        self.source = source
        self._texts = {}

    def files_under(self, folder):
        root = os.path.join(self.source, folder)
        if os.path.isfile(root):
            return [root]
        found = []
        for dirpath, dirnames, filenames in os.walk(root):
            dirnames[:] = [d for d in dirnames if d not in (".git",) and not d.startswith("build")]
            found += [os.path.join(dirpath, f) for f in filenames]
        return found

    def text(self, path):
        if path not in self._texts:
            try:
                self._texts[path] = read(path)
            except (OSError, UnicodeError):
                self._texts[path] = ""
        return self._texts[path]

    def source_files(self):
        """Every file of the tree but its documentation and build folders."""
        files = []
        for entry in os.listdir(self.source):
            if entry in NOT_SOURCE or entry.startswith("build") or entry == "README.md":
                continue
            files += self.files_under(entry)
        return [f for f in files if not os.path.relpath(f, self.source).startswith(NOT_SOURCE_FILES)]

    def anywhere(self, needle):
        return any(needle in self.text(f) for f in self.source_files())


def shell_blocks(text):
    """The lines of the ```sh blocks, continuation lines joined."""
    lines = []
    for block in re.findall(r"^```sh\n(.*?)^```", text, flags=re.S | re.M):
        joined = block.replace("\\\n", " ")
        lines += [line for line in joined.split("\n") if line.strip()]
    return lines


def inline_code(text):
    """The `code` spans outside the code blocks."""
    prose = re.sub(r"^```.*?^```", "", text, flags=re.S | re.M)
    return re.findall(r"`([^`\n]+)`", prose)


def commands_of(line):
    """The simple commands of a shell line, each as its words (comments, assignments and
    redirections left out)."""
    line = re.sub(r"(^|\s)#.*$", "", line)
    try:
        lexer = shlex.shlex(line, posix=True, punctuation_chars=";&|<>()")
        lexer.whitespace_split = True
        words = list(lexer)
    except ValueError:
        return []
    commands, current = [], []
    skip_next = False
    for w in words:
        if skip_next:
            skip_next = False
            continue
        if w and set(w) <= set(";&|()"):
            commands.append(current)
            current = []
        elif w and set(w) <= set("<>"):
            skip_next = True
        else:
            current.append(w)
    commands.append(current)
    result = []
    for c in commands:
        while c and re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*=.*", c[0]):
            c = c[1:]
        if c:
            result.append(c)
    return result


class Checker:
    """Finds what a page names that the tree does not have. Each finding is one line."""

    def __init__(self, source, build):
        self.tree = Tree(source)
        self.source = source
        self.build = build

    # ---- paths ----

    def check_tree_path(self, path):
        if re.search(r"[<>*]|\.\.\.|[A-Z]{3,}", path):
            return None  # a pattern or a placeholder (`fuzz/<module>/`, `tests/FOO`)
        full = os.path.join(self.source, path.rstrip("/"))
        for candidate in (full, full + ".h", full + ".cpp", full + ".in"):
            if os.path.exists(candidate):
                return None
        return "no such file in the tree: " + path

    def check_build_path(self, path):
        if re.search(r"[<>]|\.\.\.", path):
            return None
        rel = path[len("build/"):].rstrip("/")
        if not rel or os.path.exists(os.path.join(self.build, rel)):
            return None
        folder, name = os.path.split(rel)
        stem = re.split(r"[*?]", name)[0].rstrip("_.-")
        if not stem:
            return None
        # A program or file that a folder's CMakeLists.txt makes: named there.
        lists = os.path.join(self.source, folder, "CMakeLists.txt")
        if folder and os.path.exists(lists):
            if re.search(r"(^|[\s(/$])" + re.escape(stem) + r"([\s)./_]|$)", self.tree.text(lists), re.M):
                return None
            return "%s: %s/CMakeLists.txt makes nothing named %s" % (path, folder, stem)
        # Something a script or the build writes into the build folder (soak.log, artefacts/...).
        if self.tree.anywhere(stem):
            return None
        return "nothing in the tree makes " + path

    def check_paths(self, token):
        token = token.strip("'\"(),;:")
        if token.startswith("build/"):
            return self.check_build_path(token)
        if token.startswith(tuple(r + "/" for r in TREE_ROOTS)):
            return self.check_tree_path(token)
        return None

    # ---- programs and their options ----

    def option_sources(self, program):
        """The files whose text holds the program's options, or None for a program not ours."""
        if program in PROGRAMS:
            return sum((self.tree.files_under(d) for d in PROGRAMS[program]), [])
        if program.startswith(TREE_ROOTS) and os.path.isfile(os.path.join(self.source, program)):
            return [os.path.join(self.source, program)]
        if program.startswith("build/"):
            name = os.path.basename(program)
            if name in PROGRAMS:
                return self.option_sources(name)
            folder = os.path.join(self.source, os.path.dirname(program[len("build/"):]))
            if os.path.isdir(folder):
                return [f for f in self.tree.files_under(folder) if f.endswith((".cpp", ".h", ".c"))]
        return None

    def knows_option(self, files, option, compiled):
        for f in files:
            text = self.tree.text(f)
            if compiled:
                # A C++ parser names each option as a string of its own: {"--size", ...}.
                if '"%s"' % option in text or '"%s=' % option in text:
                    return True
                continue
            # A Python script names each option as a string of argparse's: add_argument("--root").
            if f.endswith(".py") and re.search(r"add_argument\([^)]*[\"']%s[\"']" % re.escape(option), text):
                return True
            # A shell script: a case label (`-w)`, `--tray)`), a comparison (`== --verbose`) or a letter
            # of its getopts string.
            if re.search(r"(^|[\s|(])%s[)|]" % re.escape(option), text, re.M):
                return True
            if re.search(r"==\s*[\"']?%s[\"'\s\]]" % re.escape(option), text):
                return True
            if len(option) == 2 and option[1] != "-":
                for letters in re.findall(r'getopts\s+["\']?:?([A-Za-z:]+)', text):
                    if option[1] in letters.replace(":", ""):
                        return True
        return False

    def check_command(self, words, where):
        findings = []
        while words:
            program = words[0]
            rest = words[1:]
            base = os.path.basename(program)
            if program in WRAPPERS or base in ("sudo", "taskset", "env"):
                if base == "taskset" and len(rest) >= 2:
                    rest = rest[2:]
                elif program in WRAPPERS and program.startswith("scripts/"):
                    own = rest[: rest.index("--")] if "--" in rest else []
                    findings += self.check_options(program, own, where)
                    rest = rest[rest.index("--") + 1:] if "--" in rest else rest
                words = rest
                continue
            findings += self.check_options(program, rest, where)
            break
        return findings

    def check_options(self, program, args, where):
        files = self.option_sources(program)
        if files is None:
            return []
        compiled = any(f.endswith((".cpp", ".h", ".c")) for f in files)
        findings = []
        for a in args:
            if not re.fullmatch(r"--?[A-Za-z][A-Za-z0-9_-]*(=.*)?", a):
                continue
            option = a.split("=", 1)[0]
            if option.startswith("--gtest_"):
                continue  # GoogleTest's own, which every test program takes
            if self.knows_option(files, option, compiled):
                continue
            target = FORWARDS.get(program)
            if target and self.knows_option(self.option_sources(target), option, True):
                continue
            findings.append("%s: %s has no option %s" % (where, program, option))
        return findings

    # ---- environment variables ----

    def check_variable(self, name):
        if self.tree.anywhere(name):
            return None
        return "nothing in the tree reads " + name

    # ---- one page ----

    def check_page(self, path, text):
        where = os.path.relpath(path, self.source)
        findings = []
        for line in shell_blocks(text):
            for words in commands_of(line):
                findings += self.check_command(words, where)
                for w in words:
                    finding = self.check_paths(w)
                    if finding:
                        findings.append("%s: %s" % (where, finding))
        for paragraph in re.split(r"\n\s*\n|\n(?=\|)", re.sub(r"^```.*?^```", "", text, flags=re.S | re.M)):
            # An option named on its own (`--show-input`) belongs to the program the paragraph
            # named last.
            last_program = None
            for span in re.findall(r"`([^`]+)`", paragraph):
                for words in commands_of(span):
                    program = words[0]
                    if program in PROGRAMS or program.startswith(("scripts/", "build/")):
                        findings += self.check_command(words, where)
                        last_program = program
                    elif program.startswith("--") and last_program:
                        findings += self.check_options(last_program, words, where)
        for span in inline_code(text):
            for w in span.split():
                finding = self.check_paths(w)
                if finding:
                    findings.append("%s: %s" % (where, finding))
        for name in sorted(set(re.findall(r"\bTV_[A-Z0-9_]*[A-Z0-9]\b", text))):
            finding = self.check_variable(name)
            if finding:
                findings.append("%s: %s" % (where, finding))
        findings += self.check_man_page(path, text, where)
        return sorted(set(findings))

    def check_man_page(self, path, text, where):
        """A manual page's options are its program's, and tlmtp's commands are tlmtp's."""
        title = re.match(r"# ([a-z0-9_.-]+)\(([1-8])\)", text)
        if not title or title.group(1) not in PROGRAMS:
            return []
        program = title.group(1)
        options = re.findall(r"\*\*(--?[A-Za-z][A-Za-z0-9_-]*)\*\*", text)
        findings = self.check_options(program, options, where)
        commands = re.search(r"^## COMMANDS\n(.*?)(?=^## )", text, flags=re.S | re.M)
        if commands:
            files = self.option_sources(program)
            for name in re.findall(r"^\*\*([a-z][a-z0-9-]*)\*\*", commands.group(1), flags=re.M):
                if not any('"%s"' % name in self.tree.text(f) for f in files):
                    findings.append("%s: %s has no command %s" % (where, program, name))
        return findings


def render_warnings(page):
    """What man(1) (as lintian runs it) or else groff says about a roff page; empty when clean."""
    env = dict(os.environ, LC_ALL="C.UTF-8", MANROFFSEQ="", MANWIDTH="80")
    said = []
    if shutil.which("man"):
        r = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", page],
                           env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        said.append(r.stderr.strip() or ("" if r.returncode == 0 else "man ended with %d" % r.returncode))
    if shutil.which("groff"):
        r = subprocess.run(["groff", "-man", "-ww", "-z", "-Tutf8", page], env=env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        said.append(r.stderr.strip())
    if not said:
        raise unittest.SkipTest("neither man nor groff is installed")
    return "\n".join(s for s in said if s)


def convert(source_md):
    """What the converter makes of a page now, with the build's title fields."""
    r = subprocess.run([sys.executable, os.path.join(SOURCE, "scripts", "md2man.py"), source_md, "-",
                        "--source", "Torvane Vyn " + project_version(), "--date", man_date()],
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if r.returncode != 0:
        raise AssertionError(r.stderr)
    return r.stdout


def project_version():
    return re.search(r"project\(\w+ VERSION ([0-9.]+)", read(os.path.join(SOURCE, "CMakeLists.txt"))).group(1)


def man_date():
    return re.search(r'set\(TV_MAN_DATE "([^"]+)"\)', read(os.path.join(SOURCE, "cmake", "TvInstall.cmake"))).group(1)


class ManPages(unittest.TestCase):
    def pages(self):
        sources = sorted(glob.glob(os.path.join(SOURCE, "docs", "man", "*.md")))
        self.assertTrue(sources, "no manual page sources in docs/man")
        return sources

    def test_build_made_each_page_from_its_source(self):
        installed = re.search(r"set\(TV_MAN_PAGES ([^)]*)\)", read(os.path.join(SOURCE, "cmake", "TvInstall.cmake")))
        self.assertEqual(sorted(installed.group(1).split()),
                         sorted(os.path.basename(p)[:-3] for p in self.pages()),
                         "every page in docs/man is installed, and every installed page has a source")
        for source_md in self.pages():
            page = os.path.basename(source_md)[:-3]
            with self.subTest(page=page):
                built = os.path.join(BUILD, "install-files", "man", page)
                self.assertTrue(os.path.exists(built + ".gz"), "the build made no " + built + ".gz")
                expected = convert(source_md)
                self.assertEqual(read(built), expected, "the build's page is not its source's")
                with gzip.open(built + ".gz", "rt", encoding="utf-8") as f:
                    self.assertEqual(f.read(), expected, "the installed (compressed) page is not its source's")

    def test_pages_render_without_warnings(self):
        for source_md in self.pages():
            page = os.path.basename(source_md)[:-3]
            with self.subTest(page=page), tempfile.TemporaryDirectory() as tmp:
                roff = os.path.join(tmp, page)
                with open(roff, "w", encoding="utf-8") as f:
                    f.write(convert(source_md))
                self.assertEqual(render_warnings(roff), "")

    def test_a_broken_page_is_reported(self):
        # The renderer check is only worth something if it speaks up.
        with tempfile.TemporaryDirectory() as tmp:
            roff = os.path.join(tmp, "broken.1")
            with open(roff, "w") as f:
                f.write('.TH BROKEN 1 "December 2026" "x" "User Commands"\n.SH NAME\nbroken \\- x\n.ZZ nothing\n')
            self.assertIn("ZZ", render_warnings(roff))

    def test_converter_refuses_what_it_does_not_know(self):
        cases = [
            ("no title", "## NAME\n"),
            ("a deeper heading", "# x(1) -- y\n\n#### too deep\n"),
            ("an open code block", "# x(1) -- y\n\n```\nline\n"),
            ("a definition without a term", "# x(1) -- y\n\n: text\n"),
        ]
        for name, text in cases:
            with self.subTest(case=name), tempfile.TemporaryDirectory() as tmp:
                md = os.path.join(tmp, "x.1.md")
                with open(md, "w") as f:
                    f.write(text)
                with self.assertRaises(AssertionError):
                    convert(md)

    def test_converter_escapes_roff(self):
        with tempfile.TemporaryDirectory() as tmp:
            md = os.path.join(tmp, "x.1.md")
            with open(md, "w") as f:
                f.write("# x(1) -- y\n\n## DESCRIPTION\n\n.starts with a dot, has a back\\slash and `--opt`\n"
                        "'quoted at the start\n")
            roff = convert(md)
        self.assertIn("\\&.starts with a dot, has a back\\eslash and \\fB\\-\\-opt\\fR", roff)
        self.assertNotIn("\n.starts", roff)


class Docs(unittest.TestCase):
    def test_every_name_in_the_pages_exists(self):
        checker = Checker(SOURCE, BUILD)
        for page in docs_pages(SOURCE):
            with self.subTest(page=os.path.relpath(page, SOURCE)):
                self.assertEqual(checker.check_page(page, read(page)), [])

    def test_readme_has_the_test_command_ci_runs(self):
        # CI runs scripts/test.sh for its presets; the README gives it as the one test command.
        ci = read(os.path.join(SOURCE, ".ci", "run"))
        self.assertIn("scripts/test.sh", ci)
        readme = read(os.path.join(SOURCE, "README.md"))
        firsts = [words[0] for line in shell_blocks(readme) for words in commands_of(line)]
        self.assertIn("scripts/test.sh", firsts)

    def test_links_between_pages_resolve(self):
        for page in docs_pages(SOURCE):
            text = read(page)
            for target in re.findall(r"\]\(([^)#\s]+)(?:#[^)]*)?\)", text):
                if re.match(r"[a-z]+:", target):
                    continue
                with self.subTest(page=os.path.relpath(page, SOURCE), link=target):
                    self.assertTrue(os.path.exists(os.path.join(os.path.dirname(page), target)))


class CheckerFindsFaults(unittest.TestCase):
    """One fault per small page: the checker must name it (a renamed option among them)."""

    CASES = [
        ("a renamed option of a script", "```sh\nscripts/soak.sh -q 3\n```\n", "scripts/soak.sh has no option -q"),
        ("a renamed option forwarded to phonesim", "Run `scripts/run.sh --no-sounds`.\n",
         "scripts/run.sh has no option --no-sounds"),
        ("an option named on its own", "Start `phonesim phone` with `--no-sounds`.\n",
         "phonesim has no option --no-sounds"),
        ("a renamed option of phonesim", "```sh\nphonesim phone --wi-fi\n```\n", "phonesim has no option --wi-fi"),
        ("an option of a wrapped program", "```sh\nscripts/gui-session.sh --tray -- build/src/drivers/host/tluddrv --mpt\n```\n",
         "has no option --mpt"),
        ("an option of the wrapper itself", "```sh\nscripts/gui-session.sh --trays -- true\n```\n",
         "scripts/gui-session.sh has no option --trays"),
        ("a renamed option of a Python script", "```sh\nscripts/check-layers.py --target x\n```\n",
         "scripts/check-layers.py has no option --target"),
        ("a missing script", "```sh\nscripts/no-such.sh\n```\n", "no such file in the tree: scripts/no-such.sh"),
        ("a missing source path", "See `src/app/NoSuchComposition`.\n", "no such file in the tree: src/app/NoSuchComposition"),
        ("a program the folder does not make", "```sh\nbuild/src/app/torvane-vyne\n```\n",
         "makes nothing named torvane-vyne"),
        ("an unknown variable", "Set `TV_NO_SUCH_VARIABLE=1`.\n", "nothing in the tree reads TV_NO_SUCH_VARIABLE"),
        ("a man page option", "# tluddrv(8) -- x\n\n## OPTIONS\n\n**--compsite**\n: x\n", "tluddrv has no option --compsite"),
        ("a man page command", "# tlmtp(1) -- x\n\n## COMMANDS\n\n**lsx**\n: x\n\n## SEE ALSO\n", "tlmtp has no command lsx"),
    ]

    def test_each_fault_is_named(self):
        checker = Checker(SOURCE, BUILD)
        for name, text, expected in self.CASES:
            with self.subTest(case=name):
                findings = checker.check_page(os.path.join(SOURCE, "docs", "case.md"), text)
                self.assertTrue(any(expected in f for f in findings), "%r not in %r" % (expected, findings))

    def test_correct_names_are_not_findings(self):
        text = ("```sh\nscripts/soak.sh -w 1 3\nTV_LOG_STDERR=1 scripts/run.sh --verbose --size 720x1560\n"
                "scripts/gui-session.sh --tray -- build/src/app/torvane-vyn\nbuild/src/drivers/client/tlmtp -s /x ls\n```\n")
        self.assertEqual(Checker(SOURCE, BUILD).check_page(os.path.join(SOURCE, "docs", "case.md"), text), [])


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit("usage: docs_test.py SOURCE_DIR BUILD_DIR [unittest arguments]")
    SOURCE, BUILD = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
