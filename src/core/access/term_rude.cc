/*
 * Wraps the shared codec and turns its failures into plain values: an empty string for a frame,
 * "{}" for JSON. Both push methods advance the same state, so a frame begun in one call is
 * completed by a later one.
 */
#include "core/access/term_rude.h"

#include "base/json_writer.h"

namespace mox::TermRude {

std::string frame(std::uint8_t kind, std::string_view payload) {
  return ovix::encode_frame(kind, payload).value_or(std::string());
}

std::string json(const nlohmann::json& object) {
  const auto text = ovix::json::write(object, ovix::json::kLibrary);
  return frame(ovix::kFrameJson, text ? std::string_view(*text) : std::string_view("{}"));
}

std::vector<std::string> typed(std::string_view text) {
  return {frame(ovix::kFrameInput, text), frame(ovix::kFrameInput, "\r")};
}

std::vector<ovix::Frame> Decoder::push(std::string_view bytes) {
  return ovix::decoder_push(state, bytes);
}

ovix::CappedPush Decoder::pushCapped(std::string_view bytes, std::uint32_t cap) {
  return ovix::decoder_push_capped(state, bytes, cap);
}

}  // namespace mox::TermRude
