// The session ledger's document on disk: the caller names the file (its place is the front
// end's choice) and decides when to load and save.
//
// A save replaces the file atomically, and a file that is there but does not decode (cut short,
// not UTF-8, one bad entry) is never overwritten: the save first moves it aside to
// "<path>.bad-<epoch seconds>" (core/common/document_file.h, which does both). update() loads,
// changes and saves under the document's lock, so front ends in several processes that record
// what they see at the same time keep every entry.
//
// Any thread, any process.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/common/document_file.h"
#include "core/sessions/session_ledger.h"

namespace mox::LedgerFile {

enum class Loaded {
  missing,     // no file: an empty ledger
  read,        // the file's ledger
  unreadable,  // a file that cannot be read or does not decode: an empty ledger; the file stays
};

struct Load {
  SessionLedger ledger;
  Loaded state = Loaded::missing;
  std::string detail;  // why, when unreadable
};

// The ledger stored at `path`. Reads only; an unreadable file is left where it is for the next
// save to move aside.
Load load(const std::string& path);

using Saved = DocumentFile::Saved;

// Writes the ledger's document to `path` (mode 0600), first moving aside a file there that does
// not decode. `now` names the moved file. When the bad file cannot be moved, nothing is written.
Saved save(const std::string& path, const SessionLedger& ledger, double now);

// Loads the ledger at `path` (an unreadable file gives an empty ledger, and is moved aside by
// the save), hands it to `change`, and saves the result, all under the document's lock: no change
// that another process saves meanwhile is lost. `now` names a moved file.
Saved update(const std::string& path, const std::function<void(SessionLedger&)>& change, double now);

}  // namespace mox::LedgerFile
