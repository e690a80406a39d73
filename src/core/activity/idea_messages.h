// The texts that hand an idea of a project's queue (ideas.h) to agents: the message for an
// agent already working in the project, and the standing instructions and first message of a
// design partner, a second agent that works the idea's spec with the person and changes nothing
// else. Sending them is the caller's business; the hand-offs are remembered in the sidecar
// (idea_sidecar.h).
//
// `root` is the project root as projectRoot finds it; the texts name the queue file and the
// spec file by the paths idea_files.h uses. A stored spec path of any other form than the
// library's own (isOwnSpecPath) is never named: the idea counts as having no spec.
//
// Pure; any thread.
#pragma once

#include <string>
#include <string_view>

#include "core/activity/ideas.h"

namespace mox::Ideas {

// "THOUGHT #<id> (from the idea queue, <root>/.sorl/IDEAS.md): "<text>"." then, when the idea
// has a spec, " The worked-up spec: <root>/.sorl/<spec> — read it first.", then one space and
// the lead: for `how` exactly "next", to take it up after the current work; for anything else,
// to fold it into the current work as context.
std::string handMessage(const Idea& idea, std::string_view root, std::string_view how);

// The design partner's standing instructions: one fixed paragraph.
std::string_view partnerPrompt();

// "Idea #<id>: "<text>". Its spec is <root>/.sorl/<spec> (a scaffold if nobody has worked it
// yet). " and what to do first; with no spec, the ".sorl/" folder is followed by nothing.
std::string partnerKickoff(const Idea& idea, std::string_view root);

}  // namespace mox::Ideas
