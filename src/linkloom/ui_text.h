// Text rules of the desktop UI that need no window: UTF-8 <-> UTF-16 at the Win32
// boundary, reading numbers from edit controls, fitting cell texts into the list's
// buffers, and which targets may be handed to the shell.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace linkloom {

// The UTF-16 form of UTF-8 text, or none when the text holds a NUL character (which
// Win32 would take as its end). Each invalid piece of UTF-8 (spider::decodeUTF8) becomes
// one U+FFFD.
std::optional<std::u16string> utf16Of(std::string_view utf8);

// The UTF-8 form of UTF-16 text up to its first NUL. Unpaired surrogates become U+FFFD.
std::string utf8Of(std::u16string_view utf16);

// A signed decimal integer: optional blanks, an optional "+" or "-", digits only,
// optional blanks, within 64 bits. None for anything else, an overflow included.
std::optional<std::int64_t> parseNum(std::string_view text);

// getNum's rule: `fallback` for an empty or unparsable text (returned unclamped), else
// the parsed value clamped into [lo, hi].
std::int64_t numFromText(std::string_view text, std::int64_t fallback, std::int64_t lo,
                         std::int64_t hi);

// The value of the number field `name` holding `text`: a whole number (parseNum) within
// [lo, hi], or the message that names the field and what it takes, e.g.
// "Not saved: \"Workers\" takes a whole number from 1 to 64." (for hi at the largest
// 64-bit value "... of 1 or more.").
std::expected<std::int64_t, std::string> fieldNumber(std::string_view name, std::string_view text,
                                                     std::int64_t lo, std::int64_t hi);

// The units to copy into a control's text buffer of `capacity` units for `text`
// (without its NUL): the text and its NUL when they fit, else the first capacity − 1
// units and a NUL. Empty when the capacity is 0 or less.
std::u16string fitToBuffer(std::u16string_view text, int capacity);

// What the shell may be asked to open.
enum class shellTarget {
  web,     // an http:// or https:// address
  folder,  // an absolute local path with a drive letter; still to be checked as a folder
  file,    // exactly the one admitted file, an absolute local path; still to be checked
  refused  // anything else: other schemes, network and relative paths, control characters
};

// Classifies a text for the shell's "open" verb. `admittedFile` names the one local file
// the caller may open (the last run's report.html), or is empty: a target equal to it
// byte for byte is a file; no other file ever is.
shellTarget classifyShellTarget(std::string_view target, std::string_view admittedFile = {});

}  // namespace linkloom
