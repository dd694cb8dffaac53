#!/usr/bin/python3
"""Checks the built-in language files against the texts the code uses.

A key is a text the code hands to the translation layer:
  * every C++ string literal (comments and #include lines excluded) that holds a Chinese or
    Japanese character, after joining adjacent literals ("a" "b") and decoding escapes; those that
    tests/i18n/not-translated.txt lists with a reason (patterns, diagnostics) need no entry;
  * the Latin texts of the tagged form: literal source arguments of I18n::trTagged and
    I18n::trWindowTitle, the tool names and badges of the catalogue (read from the program, since
    the header shows them through the tagged form) and the brand tag "NETWORK TOOLKIT".

A key that is a filled-in form of a used source with placeholders ("1 条" of "%1 条", the
wording for one) counts as used.

It fails when a file is not valid JSON, holds duplicate keys, differs from the known header
(type, lang_type, name) or from the canonical layout; when en or zh_TW lacks a Chinese key; when a
file holds a key that no code uses; when a translation drops or invents a placeholder; when a
source is nothing but placeholders; when one of de_DE es_ES fr_FR it_IT ja_JP ru_RU maps a text
to itself (that blocks the English fallback); when a language written in Latin or Cyrillic letters
holds a full-width form such as "＋" (the interface font lacks it, so it comes from a CJK font, wide
and out of line); or when zh_CN holds anything but the brand tag.

  check_lng.py [--root DIR] [--catalog-texts PROGRAM]   check (exit code 1 on failure)
  check_lng.py --format                                  rewrite the files in canonical layout
  check_lng.py --missing CODE                            list the keys CODE leaves to English
"""

import argparse
import collections
import json
import os
import re
import subprocess
import sys
import unicodedata

SOURCE_DIRS = ["app", "uikit", "i18n", "platform", "tools"]
SOURCE_EXTS = {".cpp", ".cc", ".cxx", ".h", ".hpp"}
LNG_DIR = os.path.join("resources", "i18n")
QRC = os.path.join("resources", "i18n.qrc")
ALLOWLIST = os.path.join("tests", "i18n", "not-translated.txt")
BRAND = "NETWORK TOOLKIT"

# code: the display name each file must carry.
LANGUAGES = collections.OrderedDict([
    ("en", "English"),
    ("de_DE", "Deutsch"),
    ("es_ES", "Español"),
    ("fr_FR", "Français"),
    ("it_IT", "Italiano"),
    ("ja_JP", "日本語"),
    ("ru_RU", "Русский"),
    ("zh_TW", "中文（繁體）"),
    ("zh_CN", "中文（简体）"),
])
FULL = ["en", "zh_TW"]
PARTIAL = ["de_DE", "es_ES", "fr_FR", "it_IT", "ja_JP", "ru_RU"]
NOT_CJK = ["en", "de_DE", "es_ES", "fr_FR", "it_IT", "ru_RU"]

CJK = re.compile("[\u3040-\u30ff\u3400-\u4dbf\u4e00-\u9fff\uf900-\ufaff\U00020000-\U0002fa1f]")
PLACEHOLDER = re.compile(r"%[1-9]")
FULL_WIDTH = re.compile("[\uff01-\uff5e]")
TAGGED_FUNCTIONS = {"trTagged": 1, "trWindowTitle": 1}  # function: index of the source argument
LITERAL_WRAPPERS = {"QStringLiteral", "QLatin1String", "QString", "QStringView", "fromUtf8",
                    "fromLatin1"}


# ---------------------------------------------------------------------------------------------
# C++ lexing: just enough to find string literals and call arguments reliably.

Token = collections.namedtuple("Token", "kind value line")

SIMPLE_ESCAPES = {"n": "\n", "t": "\t", "r": "\r", "v": "\v", "b": "\b", "f": "\f", "a": "\a",
                  "\\": "\\", "?": "?", "'": "'", '"': '"'}
STRING_PREFIXES = {"u8", "u", "U", "L"}
RAW_PREFIXES = {"R", "u8R", "uR", "UR", "LR"}
NUMBER = re.compile(r"\.?[0-9](?:[eEpP][+-]|'[0-9A-Za-z_]|[0-9A-Za-z_.])*")
IDENT = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")


def decode_literal(body):
    """Decodes the escapes of a literal's body; \\x and octal escapes are bytes of UTF-8."""
    out = bytearray()
    i = 0
    while i < len(body):
        c = body[i]
        if c != "\\" or i + 1 >= len(body):
            out += c.encode("utf-8")
            i += 1
            continue
        e = body[i + 1]
        if e in SIMPLE_ESCAPES:
            out += SIMPLE_ESCAPES[e].encode("utf-8")
            i += 2
        elif e in "01234567":
            m = re.match(r"[0-7]{1,3}", body[i + 1:])
            out.append(int(m.group(0), 8) & 0xFF)
            i += 1 + len(m.group(0))
        elif e == "x":
            m = re.match(r"[0-9A-Fa-f]+", body[i + 2:])
            if not m:
                out += b"\\x"
                i += 2
                continue
            out.append(int(m.group(0), 16) & 0xFF)
            i += 2 + len(m.group(0))
        elif e in "uU":
            n = 4 if e == "u" else 8
            out += chr(int(body[i + 2:i + 2 + n], 16)).encode("utf-8")
            i += 2 + n
        else:
            out += e.encode("utf-8")
            i += 2
    return out.decode("utf-8", errors="replace")


def lex(src):
    tokens = []
    i, n, line = 0, len(src), 1
    line_start = True
    while i < n:
        c = src[i]
        if c == "\n":
            line += 1
            line_start = True
            i += 1
            continue
        if c in " \t\r\f\v":
            i += 1
            continue
        if c == "\\" and src.startswith("\n", i + 1):
            line += 1
            i += 2
            continue
        if src.startswith("//", i):
            j = src.find("\n", i)
            i = n if j < 0 else j
            continue
        if src.startswith("/*", i):
            j = src.find("*/", i + 2)
            j = n if j < 0 else j + 2
            line += src.count("\n", i, j)
            i = j
            continue
        if c == "#" and line_start:
            m = re.match(r"#\s*(include|import)\b", src[i:])
            if m:
                j = src.find("\n", i)
                i = n if j < 0 else j
                continue
        line_start = False
        m = IDENT.match(src, i)
        if m:
            word = m.group(0)
            j = m.end()
            if j < n and src[j] == '"' and word in RAW_PREFIXES:
                k = src.find("(", j)
                delim = src[j + 1:k]
                end = src.find(")" + delim + '"', k)
                tokens.append(Token("str", src[k + 1:end], line))
                line += src.count("\n", i, end)
                i = end + len(delim) + 2
                continue
            if j < n and src[j] in "\"'" and word in STRING_PREFIXES:
                i = j
                continue  # the literal itself is lexed next
            tokens.append(Token("id", word, line))
            i = j
            continue
        if c.isdigit() or (c == "." and i + 1 < n and src[i + 1].isdigit()):
            m = NUMBER.match(src, i)
            tokens.append(Token("num", m.group(0), line))
            i = m.end()
            continue
        if c in "\"'":
            j = i + 1
            while j < n and src[j] != c:
                if src[j] == "\\":
                    j += 1
                elif src[j] == "\n":
                    break  # unterminated: stop at the line end
                j += 1
            body = src[i + 1:j]
            if c == '"':
                tokens.append(Token("str", decode_literal(body), line))
            else:
                tokens.append(Token("char", body, line))
            i = j + 1
            continue
        if src.startswith("::", i):
            tokens.append(Token("punct", "::", line))
            i += 2
            continue
        tokens.append(Token("punct", c, line))
        i += 1
    return join_adjacent(tokens)


def join_adjacent(tokens):
    out = []
    for t in tokens:
        if t.kind == "str" and out and out[-1].kind == "str":
            out[-1] = Token("str", out[-1].value + t.value, out[-1].line)
        else:
            out.append(t)
    return out


def call_arguments(tokens, open_index):
    """The argument token lists of the call whose "(" is at open_index."""
    args, current, depth = [], [], 0
    for t in tokens[open_index + 1:]:
        if t.kind == "punct" and t.value in "([{":
            depth += 1
        elif t.kind == "punct" and t.value in ")]}":
            if depth == 0:
                args.append(current)
                return args
            depth -= 1
        elif t.kind == "punct" and t.value == "," and depth == 0:
            args.append(current)
            current = []
            continue
        current.append(t)
    return args


def literal_value(arg):
    """The text of an argument made of literals only (wrappers allowed), else None."""
    texts = []
    for t in arg:
        if t.kind == "str":
            texts.append(t.value)
        elif t.kind == "id" and t.value in LITERAL_WRAPPERS:
            continue
        elif t.kind == "punct" and t.value in ("(", ")", "::"):
            continue
        else:
            return None
    return "".join(texts) if texts else None


# ---------------------------------------------------------------------------------------------

class Checker:
    def __init__(self, root):
        self.root = root
        self.failures = []
        self.warnings = []

    def fail(self, message):
        self.failures.append(message)

    def source_files(self):
        for d in SOURCE_DIRS:
            top = os.path.join(self.root, d)
            for dirpath, dirnames, filenames in os.walk(top):
                dirnames.sort()
                for name in sorted(filenames):
                    if os.path.splitext(name)[1] in SOURCE_EXTS:
                        yield os.path.join(dirpath, name)

    def read_allowlist(self):
        allowed = {}
        path = os.path.join(self.root, ALLOWLIST)
        if not os.path.exists(path):
            return allowed
        decoder = json.JSONDecoder()
        with open(path, encoding="utf-8") as f:
            for number, raw in enumerate(f, 1):
                line = raw.strip()
                if not line or line.startswith("#"):
                    continue
                where = "%s:%d" % (ALLOWLIST, number)
                try:
                    text, end = decoder.raw_decode(line)
                except ValueError:
                    self.fail("%s: expected a JSON string, then # and the reason" % where)
                    continue
                reason = line[end:].strip()
                if not isinstance(text, str) or not reason.startswith("#") or not reason[1:].strip():
                    self.fail("%s: every entry needs a JSON string and a reason after #" % where)
                    continue
                allowed[text] = where
        return allowed

    def catalog_texts(self, program):
        if not program:
            return []
        out = subprocess.run([program], check=True, stdout=subprocess.PIPE).stdout
        return json.loads(out.decode("utf-8"))

    def collect_keys(self, catalog_program):
        """(used keys with one place each, the keys that must be in en and zh_TW)."""
        allowed = self.read_allowlist()
        used_allowed = set()
        places = {}
        literal_count = 0
        for path in self.source_files():
            rel = os.path.relpath(path, self.root)
            with open(path, encoding="utf-8") as f:
                tokens = lex(f.read())
            for index, t in enumerate(tokens):
                if t.kind == "str" and CJK.search(t.value):
                    literal_count += 1
                    if t.value in allowed:
                        used_allowed.add(t.value)
                    places.setdefault(t.value, "%s:%d" % (rel, t.line))
                elif (t.kind == "id" and t.value in TAGGED_FUNCTIONS and index + 1 < len(tokens)
                      and tokens[index + 1].value == "("):
                    args = call_arguments(tokens, index + 1)
                    which = TAGGED_FUNCTIONS[t.value]
                    text = literal_value(args[which]) if len(args) > which else None
                    if text:
                        places.setdefault(text, "%s:%d" % (rel, t.line))
        for text in self.catalog_texts(catalog_program):
            places.setdefault(text, "the tool catalogue")
        places.setdefault(BRAND, "the brand tag")
        for text, where in allowed.items():
            if text not in used_allowed:
                self.warnings.append("%s: no source holds this literal any more" % where)
        # A listed literal needs no entry; one that a file holds anyway is harmless, not dead.
        required = {k for k in places if CJK.search(k) and k not in allowed}
        self.literal_count = literal_count
        return places, required

    def load_file(self, code):
        path = os.path.join(self.root, LNG_DIR, "corvale_lang.%s.lng" % code)
        name = os.path.relpath(path, self.root)
        if not os.path.exists(path):
            self.fail("%s: missing" % name)
            return None

        def no_duplicates(pairs):
            seen = collections.OrderedDict()
            for k, v in pairs:
                if k in seen:
                    raise ValueError("duplicate key %s" % json.dumps(k, ensure_ascii=False))
                seen[k] = v
            return seen

        with open(path, encoding="utf-8") as f:
            text = f.read()
        try:
            obj = json.loads(text, object_pairs_hook=no_duplicates)
        except ValueError as e:
            self.fail("%s: not valid JSON: %s" % (name, e))
            return None
        if not isinstance(obj, dict):
            self.fail("%s: the top level is not an object" % name)
            return None
        expected_name = LANGUAGES[code]
        for field, want in (("type", "corvale_lang"), ("lang_type", code), ("name", expected_name)):
            if obj.get(field) != want:
                self.fail("%s: \"%s\" is %s, expected %s" % (
                    name, field, json.dumps(obj.get(field), ensure_ascii=False),
                    json.dumps(want, ensure_ascii=False)))
        actions = obj.get("actions")
        if not isinstance(actions, dict):
            self.fail("%s: \"actions\" is not an object" % name)
            return None
        if text != canonical(obj):
            self.fail("%s: not in canonical layout (indent 2, \"actions\" sorted, newline at end); "
                      "run tests/i18n/check_lng.py --format" % name)
        return actions

    def check(self, catalog_program):
        places, required = self.collect_keys(catalog_program)
        files = {}
        for code in LANGUAGES:
            actions = self.load_file(code)
            if actions is not None:
                files[code] = actions
        self.check_extra_files()
        for code, actions in files.items():
            self.check_entries(code, actions, places)
        for code in FULL:
            for key in sorted(required - set(files.get(code, {}))):
                self.fail("corvale_lang.%s.lng lacks %s (%s)" % (
                    code, json.dumps(key, ensure_ascii=False), places[key]))
        if "zh_CN" in files and set(files["zh_CN"]) != {BRAND}:
            self.fail("corvale_lang.zh_CN.lng must hold exactly the brand tag %s, holds %s" % (
                json.dumps(BRAND), json.dumps(sorted(files["zh_CN"]), ensure_ascii=False)))
        self.report(files, places, required)
        return not self.failures

    @staticmethod
    def filled_forms(places):
        """Expressions of the used sources with placeholders: a key they match whole is one of
        their filled-in forms (such as "1 条" of "%1 条", for the wording of one)."""
        forms = []
        for source in places:
            if PLACEHOLDER.search(source) and CJK.search(source):
                pieces = PLACEHOLDER.split(source)
                forms.append(re.compile("(?:.*?)".join(re.escape(p) for p in pieces) + r"\Z"))
        return forms

    def check_entries(self, code, actions, places):
        name = "corvale_lang.%s.lng" % code
        forms = self.filled_forms(places)
        for key, value in actions.items():
            k = json.dumps(key, ensure_ascii=False)
            if not key:
                self.fail("%s: an empty key" % name)
                continue
            if not isinstance(value, str) or not value:
                self.fail("%s: %s has no text (a non-empty string is needed)" % (name, k))
                continue
            if key not in places and not any(f.match(key) for f in forms):
                self.fail("%s: %s is used by no code (typo or dead text)" % (name, k))
            src, dst = set(PLACEHOLDER.findall(key)), set(PLACEHOLDER.findall(value))
            if src - dst:
                self.fail("%s: %s drops %s" % (name, k, " ".join(sorted(src - dst))))
            if dst - src:
                self.fail("%s: %s invents %s" % (name, k, " ".join(sorted(dst - src))))
            if src and not PLACEHOLDER.sub("", key).strip():
                self.fail("%s: %s is nothing but placeholders (it would match any text)" % (name, k))
            if code in PARTIAL and value == key:
                self.fail("%s: %s maps to itself (drop it: the English fallback does better)" % (name, k))
            wide = FULL_WIDTH.search(value)
            if code in NOT_CJK and wide:
                self.fail("%s: %s holds the full-width %s (use %s)"
                          % (name, k, wide.group(), unicodedata.normalize("NFKC", wide.group())))

    def check_extra_files(self):
        folder = os.path.join(self.root, LNG_DIR)
        known = {"corvale_lang.%s.lng" % c for c in LANGUAGES}
        for f in sorted(os.listdir(folder)):
            if f.endswith(".lng") and f not in known:
                self.fail("%s: a language file outside the known table" % os.path.join(LNG_DIR, f))
        qrc = os.path.join(self.root, QRC)
        if os.path.exists(qrc):
            with open(qrc, encoding="utf-8") as f:
                listed = set(re.findall(r"<file(?:\s[^>]*)?>i18n/([^<]+\.lng)</file>", f.read()))
            for f in sorted(known - listed):
                self.fail("%s does not compile in i18n/%s" % (QRC, f))

    def report(self, files, places, required):
        chinese = sum(1 for k in places if CJK.search(k))
        print("Keys the code uses: %d (%d Chinese literals, %d of them listed as no text to "
              "translate; %d Latin texts of the tagged form)" % (
                  len(places), chinese, chinese - len(required), len(places) - chinese))
        print("%-6s %s %8s %6s" % ("code", pad("name", 14), "entries", "with %"))
        for code, name in LANGUAGES.items():
            actions = files.get(code, {})
            percent = sum(1 for k in actions if "%" in k)
            line = "%-6s %s %8d %6d" % (code, pad(name, 14), len(actions), percent)
            if code in PARTIAL:
                line += "   (%d left to English)" % len(required - set(actions))
            print(line)
        for w in self.warnings:
            print("warning: " + w)
        for f in self.failures:
            print("FAIL: " + f)


def pad(text, width):
    """Left-aligns text in a column of width cells; wide characters take two."""
    cells = sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in text)
    return text + " " * max(0, width - cells)


def canonical(obj):
    out = collections.OrderedDict(obj)
    if isinstance(out.get("actions"), dict):
        out["actions"] = collections.OrderedDict(sorted(out["actions"].items()))
    return json.dumps(out, ensure_ascii=False, indent=2) + "\n"


def format_files(root):
    for code in LANGUAGES:
        path = os.path.join(root, LNG_DIR, "corvale_lang.%s.lng" % code)
        with open(path, encoding="utf-8") as f:
            obj = json.load(f, object_pairs_hook=collections.OrderedDict)
        text = canonical(obj)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.normpath(os.path.join(here, "..", "..")))
    parser.add_argument("--catalog-texts", help="program printing the catalogue's names and badges")
    parser.add_argument("--format", action="store_true")
    parser.add_argument("--missing", metavar="CODE")
    args = parser.parse_args()
    if args.format:
        format_files(args.root)
        return 0
    checker = Checker(args.root)
    if args.missing:
        places, required = checker.collect_keys(args.catalog_texts)
        actions = checker.load_file(args.missing) or {}
        for key in sorted(required - set(actions)):
            print("%s\t%s" % (json.dumps(key, ensure_ascii=False), places[key]))
        return 0
    return 0 if checker.check(args.catalog_texts) else 1


if __name__ == "__main__":
    sys.exit(main())
