#!/usr/bin/python3
"""The language-file checker on small source trees: what it takes as a key and what it rejects."""

import collections
import json
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_lng  # noqa: E402


def keys_of(cpp):
    """(Chinese literals, Latin texts of the tagged form) found in one C++ snippet."""
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, "app"))
        with open(os.path.join(root, "app", "x.cpp"), "w", encoding="utf-8") as f:
            f.write(cpp)
        places, required = check_lng.Checker(root).collect_keys(None)
        latin = set(places) - required - {check_lng.BRAND}
        return required, latin


class Extraction(unittest.TestCase):
    CASES = [
        ("wrapped literal", 'auto s = QStringLiteral("请求");', {"请求"}, set()),
        ("adjacent literals over lines", 'tr(QStringLiteral("第一，"\n    "第二"));', {"第一，第二"}, set()),
        ("escapes", r'tr("网络错误：%1\n错误码：%2\t\"x\"");', {'网络错误：%1\n错误码：%2\t"x"'}, set()),
        ("hex and universal escapes", r'a("\x41\u4e2d"); b("\344\270\255");', {"A中", "中"}, set()),
        ("comments", '// "注释"\n/* "块\n注释" */ int x; /**/ f("代码");', {"代码"}, set()),
        ("include line", '#include "中文.h"\n#define T "宏"', {"宏"}, set()),
        ("raw string", 'f(R"x(原始 "引号")x");', {'原始 "引号"'}, set()),
        ("prefixed literals", 'f(u8"甲", u"乙");', {"甲", "乙"}, set()),
        ("char literals and digit separators", "f('\"', 1'000, '\\'', \"后面\");", {"后面"}, set()),
        ("punctuation only is no key", 'f(QStringLiteral("%1：%2"));', set(), set()),
        ("kana", 'f("ひらがな");', {"ひらがな"}, set()),
        ("tagged form over lines",
         'I18n::trTagged(label,\n    QStringLiteral("NETWORK "\n                   "TOOLKIT 2"),\n    "cvI18nText");',
         set(), {"NETWORK TOOLKIT 2"}),
        ("window title", 'I18n::trWindowTitle(this, QString::fromUtf8("Main"));', set(), {"Main"}),
        ("tagged variable is no key", 'I18n::trTagged(l, tool.badge, I18n::TextKey);', set(), set()),
        ("declaration is no key", 'QString trTagged(QObject *w, const QString &s, const char *k);', set(), set()),
        ("plain Latin is no key", 'I18n::tr(QStringLiteral("Hello"));', set(), set()),
    ]

    def test_cases(self):
        for name, cpp, chinese, latin in self.CASES:
            with self.subTest(name):
                self.assertEqual(keys_of(cpp), (chinese, latin))


def write_lng(root, code, actions, **header):
    name = check_lng.LANGUAGES[code]
    obj = collections.OrderedDict([("type", "corvale_lang"), ("ver", "1.0"), ("created_by", "t"),
                                   ("lang_type", code), ("name", name), ("actions", actions)])
    obj.update(header)
    with open(os.path.join(root, check_lng.LNG_DIR, "corvale_lang.%s.lng" % code), "w",
              encoding="utf-8") as f:
        f.write(check_lng.canonical(obj))


class Files(unittest.TestCase):
    SOURCE = 'f(QStringLiteral("请求 · %1")); g("删除");\nh("已发送 = (\\\\d+)");\n'
    GOOD = {
        "en": {"请求 · %1": "Request · %1", "删除": "Delete", "NETWORK TOOLKIT": "NETWORK TOOLKIT"},
        "zh_TW": {"请求 · %1": "請求 · %1", "删除": "刪除"},
        "de_DE": {"请求 · %1": "Anfrage · %1"},
        "zh_CN": {"NETWORK TOOLKIT": "网络通讯助手"},
    }
    ALLOW = '# fragments\n"已发送 = (\\\\d+)"   # ping parser pattern, never shown\n'

    def run_checker(self, change=None, allow=ALLOW):
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, "app"))
            os.makedirs(os.path.join(root, check_lng.LNG_DIR))
            os.makedirs(os.path.join(root, "tests", "i18n"))
            with open(os.path.join(root, "app", "x.cpp"), "w", encoding="utf-8") as f:
                f.write(self.SOURCE)
            with open(os.path.join(root, check_lng.ALLOWLIST), "w", encoding="utf-8") as f:
                f.write(allow)
            for code in check_lng.LANGUAGES:
                write_lng(root, code, dict(self.GOOD.get(code, {})))
            if change:
                change(root)
            checker = check_lng.Checker(root)
            with open(os.devnull, "w") as null:
                stdout, sys.stdout = sys.stdout, null
                try:
                    ok = checker.check(None)
                finally:
                    sys.stdout = stdout
            return ok, "\n".join(checker.failures)

    def test_good_tree_passes(self):
        ok, failures = self.run_checker()
        self.assertTrue(ok, failures)

    def test_failures(self):
        def lng(code, entries, **header):
            return lambda root: write_lng(root, code, entries, **header)

        def raw(code, text):
            def change(root):
                with open(os.path.join(root, check_lng.LNG_DIR, "corvale_lang.%s.lng" % code), "w",
                          encoding="utf-8") as f:
                    f.write(text)
            return change

        en = self.GOOD["en"]
        cases = [
            ("en lacks a key", lng("en", {k: v for k, v in en.items() if k != "删除"}),
             'corvale_lang.en.lng lacks "删除" (app/x.cpp:1)'),
            ("zh_TW lacks a key", lng("zh_TW", {"删除": "刪除"}), 'zh_TW.lng lacks "请求 · %1"'),
            ("dead key", lng("de_DE", {"请求 · %1": "Anfrage · %1", "请球": "Tippfehler"}),
             '"请球" is used by no code'),
            ("not a filled form", lng("de_DE", {"请求 · %1": "Anfrage · %1", "请求 1": "Anfrage 1"}),
             '"请求 1" is used by no code'),
            ("dropped placeholder", lng("de_DE", {"请求 · %1": "Anfrage"}), "drops %1"),
            ("invented placeholder", lng("de_DE", {"请求 · %1": "Anfrage %1 %3"}), "invents %3"),
            ("only placeholders", lng("en", dict(en, **{"%1 %2": "%1 %2"})), "nothing but placeholders"),
            ("self-map", lng("ja_JP", {"删除": "删除"}), "maps to itself"),
            ("full-width form", lng("fr_FR", {"删除": "＋ Supprimer"}), "full-width ＋ (use +)"),
            ("zh_CN beyond the brand", lng("zh_CN", {"NETWORK TOOLKIT": "网络通讯助手", "删除": "删除"}),
             "exactly the brand tag"),
            ("wrong name", lng("de_DE", {}, name="German"), '"name" is "German", expected "Deutsch"'),
            ("wrong code", lng("es_ES", {}, lang_type="es"), '"lang_type" is "es"'),
            ("wrong type", lng("it_IT", {}, type="lang"), '"type" is "lang"'),
            ("invalid JSON", raw("ru_RU", '{"type": "corvale_lang",\n'), "not valid JSON"),
            ("duplicate key", raw("fr_FR", '{"type": "corvale_lang", "lang_type": "fr_FR", "name": '
                                  '"Français", "actions": {"删除": "a", "删除": "b"}}\n'), "duplicate key"),
            ("layout", raw("de_DE", json.dumps({"type": "corvale_lang", "lang_type": "de_DE",
                                                "name": "Deutsch", "actions": {}}) + "\n"),
             "canonical layout"),
            ("empty text", lng("it_IT", {"删除": ""}), "has no text"),
            ("missing file", lambda root: os.remove(os.path.join(root, check_lng.LNG_DIR,
                                                                "corvale_lang.ja_JP.lng")), "missing"),
        ]
        for name, change, expected in cases:
            with self.subTest(name):
                ok, failures = self.run_checker(change)
                self.assertFalse(ok)
                self.assertIn(expected, failures)

    def test_filled_form_of_a_used_source(self):
        # The wording for one, beside the general form.
        ok, failures = self.run_checker(lambda root: write_lng(root, "en", dict(
            self.GOOD["en"], **{"请求 · 1": "The request"})))
        self.assertTrue(ok, failures)

    def test_listed_literal_may_have_an_entry(self):
        ok, failures = self.run_checker(lambda root: write_lng(root, "en", dict(
            self.GOOD["en"], **{"已发送 = (\\d+)": "sent = (\\d+)"})))
        self.assertTrue(ok, failures)

    def test_allowlist_needs_reasons(self):
        ok, failures = self.run_checker(allow='"已发送 = (\\\\d+)"\n')
        self.assertFalse(ok)
        self.assertIn("a reason after #", failures)
        # Without the entry the fragment is a key the files lack.
        ok, failures = self.run_checker(allow="")
        self.assertIn('lacks "已发送 = (\\\\d+)"', failures)


if __name__ == "__main__":
    unittest.main()
