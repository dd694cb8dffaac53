#pragma once

#include <QByteArray>

// Lays JSON text out with four blanks per level and one member per line, token by token: numbers,
// strings (escapes included), key order and duplicate keys stay exactly as they are in the input,
// which a parse into a document and back would not guarantee. Empty containers stay "{}" / "[]".
//
// Returns the laid-out text, or the input unchanged with *ok false when it is not valid JSON
// (RFC 8259; nesting deeper than 1024 levels counts as invalid). The whole input is always checked;
// with maxOutput >= 0 at most that many bytes are produced, cut at the end of a line, and
// *truncated tells whether anything was left out.
QByteArray reindentJson(const QByteArray &json, bool *ok = nullptr, int maxOutput = -1,
                        bool *truncated = nullptr);
