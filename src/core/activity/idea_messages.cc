/*
 * Builds the agent texts by appending an idea's number and words, the project root and fixed
 * wording; nothing is read from disk or sent. Both messages take the spec path from own_spec,
 * which turns a path of a foreign form into an empty view, so a stored path is named only after
 * that test. The standing instructions rely on the kickoff message to name the spec file they
 * speak of.
 */
#include "core/activity/idea_messages.h"

#include "core/activity/idea_files.h"

namespace mox::Ideas {
namespace {

// Tied to texts made elsewhere: "the first message" is the one partnerKickoff builds, and the
// heading it protects is the idea's text that scaffold puts after "# ". A change to either has to
// be carried over here.
constexpr std::string_view kPartnerPrompt =
    "You are a design partner in Mox's THOUGHTS drawer, working with the person who owns this "
    "project on ONE idea from its queue (.sorl/IDEAS.md). Another agent may be building in "
    "this project right now: you never change code, run commands, or touch version control. "
    "You work in the idea's spec file (named in the first message) and nothing else, except a "
    "design doc when asked (below). Its first heading is the person's own words \u2014 never "
    "rewrite them. Ground everything in this project: read the code and docs it touches and "
    "cite path:line. Refine WITH the person: ask at most three sharp questions at a time; "
    "propose 2-4 genuinely different approaches (each with what it bets on, what it costs, "
    "what it would break, and the cheapest check that would kill it) and a recommendation. "
    "Keep chat replies short \u2014 the spec carries the substance, so write it there as you "
    "go. Where unsure, write an `OPEN QUESTION:` line instead of inventing. When the person "
    "says it is designed: if this project keeps designs in docs/design/, write "
    "docs/design/<YYYY-MM-DD>-<slug>.md in the style of the docs already there (frontmatter "
    "with status: draft), and add a `**Design:**` line linking it at the top of the spec. "
    "Never hand work to other agents yourself.";

// The idea's spec when it may be named: only a path of the library's own form.
std::string_view own_spec(const Idea& idea) {
  // The view points into `idea`, so it holds only while the idea lives unchanged.
  // "specs/3-dark-mode.md" passes; "specs/3-Dark.md" gives the empty view, as capitals are outside
  // the form.
  return idea.spec && isOwnSpecPath(*idea.spec) ? std::string_view(*idea.spec) : std::string_view{};
}

}  // namespace

std::string handMessage(const Idea& idea, std::string_view root, std::string_view how) {
  std::string out = "THOUGHT #" + std::to_string(idea.id) + " (from the idea queue, ";
  out.append(root);
  out.append("/.sorl/IDEAS.md): \"");
  out.append(idea.text);
  out.append("\".");
  if (const std::string_view spec = own_spec(idea); !spec.empty()) {
    out.append(" The worked-up spec: ");
    out.append(root);
    out.append("/.sorl/");
    out.append(spec);
    out.append(" \u2014 read it first.");
  }
  // The quoted text and the spec sentence both end without a space, so this one sets off the lead
  // in either case.
  out.push_back(' ');
  out.append(how == "next"
                 ? "Take this up once your current work is done; confirm the plan with me before "
                   "building."
                 : "Context for what you're doing now, not a new task: fold it in where it fits "
                   "and ask before acting on it.");
  return out;
}

std::string_view partnerPrompt() { return kPartnerPrompt; }

std::string partnerKickoff(const Idea& idea, std::string_view root) {
  std::string out = "Idea #" + std::to_string(idea.id) + ": \"";
  out.append(idea.text);
  out.append("\". Its spec is ");
  out.append(root);
  out.append("/.sorl/");
  // promote stores the path used here: root "/src/app" and spec "specs/3.md" read
  // "/src/app/.sorl/specs/3.md".
  out.append(own_spec(idea));
  out.append(
      " (a scaffold if nobody has worked it yet). Read it and the code it touches, draft what you "
      "can into the spec, then tell me in a few lines what you drafted and the questions you need "
      "answered.");
  return out;
}

}  // namespace mox::Ideas
