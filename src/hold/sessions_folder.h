// The sessions folder is ours alone: every socket, record and log of the user's sessions lives
// there, so a folder that another user owns, can write to, or has swapped for a link would let
// that user plant a socket that reads the keys typed into `attach`, or a log link that makes the
// holder write into the victim's files. The holder and every verb check it before using it.
#pragma once

#include <string>

#include "base/result.h"

namespace ovix {

// Ok when `path` (seen through lstat) is a real folder, not a link, owned by this process's
// user, with no group or other write bit. Otherwise the Error "sessions folder <path>: not a
// private folder of yours". A missing folder is refused too unless `missing_ok`: a verb finds no
// sessions there, a holder makes it first.
Result<void> check_private_folder(const std::string& path, bool missing_ok = false);

}  // namespace ovix
