// What the storm works on and how parent and child talk about it.
//
// Objects: notes n0..n11, each at one of two paths (a rename moves it to the
// other); attachments a0..a5; the vault settings file "vc"; the application
// settings file "st"; collaborative documents y0..y3. Each object but the
// documents has a state text:
//   note        "-" (absent) or "<loc>:<gen>"
//   attachment  "-" or "<gen>"
//   vc          "-" or "<gen>"
//   st          "<server gen>:<vaults-root gen>", -1 for an unset value
//
// The parent hands the child the starting states in a plan file, one
// "<object> <state>" line each, documents as "y<i> <next seq>". The child
// writes one line per event to its report pipe, each with one write():
//   R                      the vault is open, the storm begins
//   B <object> <state>     a command that moves the object to <state> starts
//   A <object>             ...and returned success (sent after the reply)
//   F <object> <error>     ...and failed
//   Y <doc> <seq>          append_yjs_update of that sequence number succeeded
//   S <doc> <upto>         save_yjs_snapshot over updates 0..upto succeeded
//   E <text>               the child cannot go on
#pragma once

#include <map>
#include <string>

namespace corvelle::crash {

inline constexpr int kNotes = 12;
inline constexpr int kAttachments = 6;
inline constexpr int kDocs = 4;

inline std::string note_object(int i) { return "n" + std::to_string(i); }
inline std::string attachment_object(int i) { return "a" + std::to_string(i); }
inline std::string doc_object(int i) { return "y" + std::to_string(i); }
inline std::string doc_id(int i) { return "doc-" + std::to_string(i); }

// Vault-relative paths.
inline std::string note_path(int i, int loc) {
  return loc == 0 ? "d" + std::to_string(i % 3) + "/note-" + std::to_string(i) + ".md"
                  : "moved/note-" + std::to_string(i) + " renamed.md";
}
inline std::string attachment_path(int i) { return "attachments/img-" + std::to_string(i) + ".bin"; }

// Object name -> state text (documents: next sequence number as text).
using Plan = std::map<std::string, std::string>;

Plan initial_plan();
std::string plan_text(const Plan& plan);
Plan parse_plan(const std::string& text);

}  // namespace corvelle::crash
