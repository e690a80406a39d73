// A refusal ration (listen/refusal_ration.h) at work on a serial queue: the refusals it lets
// through are written at once, the folded ones as one line when their minute is over (a timer on
// the queue wakes for it) or at flush(). The audit trail rations a viewer's refusals with it, the
// server the lines a peer can cause in the operator's log.
//
// Threads: the queue whose context it is given, only. Its timer is made on that context when
// first needed and goes with this object, which must therefore go before the context.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>

#include "listen/refusal_ration.h"

namespace mox {

template <typename Line>
class RationedLines {
 public:
  using Ration = RefusalRation<Line>;
  struct Effects {
    std::function<double()> now;                                // the clock of the minutes
    std::function<void(const Line&)> write;                     // writes one line
    std::function<Line(const typename Ration::Folded&)> fold;   // the line of refusals folded
  };

  RationedLines(asio::io_context& context, Effects effects)
      : context_(context), effects_(std::move(effects)) {}
  RationedLines(const RationedLines&) = delete;
  RationedLines& operator=(const RationedLines&) = delete;

  // A refusal of `source`: its line is written, unless the source's ration of the minute is
  // spent. Folded lines of minutes that have ended come first.
  void refuse(const std::string& source, const Line& line) {
    const double now = effects_.now();
    const typename Ration::Decision decision = ration_.refuse(source, line, now);
    for (const auto& folded : decision.folded) effects_.write(effects_.fold(folded));
    if (decision.write) effects_.write(line);
    arm(now);
  }

  // Writes every folded line still held, its minute over or not.
  void flush() {
    for (const auto& folded : ration_.flush()) effects_.write(effects_.fold(folded));
  }

 private:
  // Wakes when the next minute of folded refusals is over, to write its line. A wake already set
  // for that moment or earlier stays as it is: a flood of refusals does not reset the timer with
  // each one.
  void arm(double now) {
    const std::optional<double> due = ration_.nextDue();
    if (!due || (armedFor_ && *armedFor_ <= *due)) return;
    armedFor_ = due;
    if (!timer_) timer_ = std::make_unique<asio::steady_timer>(context_);
    // A little past the minute's end, so that the minute is surely over when the timer fires.
    const double wait = std::max(0.0, *due - now) + 0.05;
    timer_->expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(wait)));
    timer_->async_wait([this](const asio::error_code& error) {
      if (error) return;  // set anew for an earlier minute, or cancelled
      armedFor_.reset();
      const double at = effects_.now();
      for (const auto& folded : ration_.due(at)) effects_.write(effects_.fold(folded));
      arm(at);
    });
  }

  asio::io_context& context_;
  Effects effects_;
  Ration ration_;
  std::unique_ptr<asio::steady_timer> timer_;  // made on context_ when first needed
  std::optional<double> armedFor_;             // the end of the minute the timer waits for
};

}  // namespace mox
