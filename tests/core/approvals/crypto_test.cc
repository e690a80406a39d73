/*
 * Checks digests, random bytes, P-256 public keys and signature verification, partly against
 * values worked out elsewhere and partly against good bytes bent out of shape. A key is read from
 * a 65-byte point and gives back that point, its DER form and its key id. Signatures come from the
 * fixture's signer, and the tests then edit their DER by hand. OpenSSL's error queue is state that
 * calls on one thread share, so one case checks that failures leave it as they found it.
 */
#include "core/approvals/crypto.h"

#include <string>

#include <gtest/gtest.h>
#include <openssl/err.h>

#include "approvals_fixture.h"
#include "core/approvals/presence_proof.h"

namespace mox {
namespace {

using Crypto::P256PublicKey;

// The 65 bytes are 0x04, then 32 bytes of x and 32 of y. The optional is opened unchecked because
// the fixture's constant is well-formed hex.
std::string point() { return *PresenceProof::unhex(test::kTestPoint); }

// A DER signature (r, s) written again with one needless zero byte in front of r.
std::string padded_r(const std::string& der) {
  // The layout is 30 len 02 lr r 02 ls s, so the length of r is at index 3 and r starts at index
  // 4.
  const auto lr = static_cast<unsigned char>(der[3]);
  std::string r = der.substr(4, lr);
  std::string rest = der.substr(4 + lr);
  std::string body = std::string{'\x02', static_cast<char>(lr + 1), '\0'} + r + rest;
  // The body is at most 3 + 33 + 35 = 71 bytes, below 128, so one length byte is enough.
  return std::string{'\x30', static_cast<char>(body.size())} + body;
}

TEST(Crypto, Sha256OfKnownTexts) {
  EXPECT_EQ(PresenceProof::hex(*Crypto::sha256("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(PresenceProof::hex(*Crypto::sha256("")),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(Crypto, RandomBytesAreFreshEachTime) {
  const auto a = Crypto::randomBytes(16);
  const auto b = Crypto::randomBytes(16);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 16u);
  // Two honest 16-byte draws agree with a chance of 1 in 2^128, so this does not fail by luck.
  EXPECT_NE(*a, *b);
  // Asking for nothing succeeds with an empty string, which differs from the empty optional of a
  // failure.
  EXPECT_EQ(Crypto::randomBytes(0), std::string());
}

TEST(Crypto, KeyTakesOnlyAnUncompressedPointOnTheCurve) {
  ASSERT_TRUE(P256PublicKey::fromX963(point()));
  const std::string p = point();
  const std::string x = p.substr(1, 32);
  // y is stored with its highest byte first, so the last byte holds its parity. Compressed points
  // begin with 02 for even and 03 for odd, hybrid ones with 06 and 07.
  const bool y_odd = static_cast<unsigned char>(p.back()) & 1;
  std::string off_curve = p;
  off_curve.back() = static_cast<char>(off_curve.back() ^ 1);
  // The compressed row and the hybrid row of right parity name the true point, so they must be
  // refused for their form and not for their mathematics.
  const struct {
    const char* what;
    std::string bytes;
  } refused[] = {
      {"compressed", std::string(1, y_odd ? '\x03' : '\x02') + x},
      {"hybrid, right parity", std::string(1, y_odd ? '\x07' : '\x06') + p.substr(1)},
      {"hybrid, wrong parity", std::string(1, y_odd ? '\x06' : '\x07') + p.substr(1)},
      {"off the curve", off_curve},
      {"64 bytes", p.substr(0, 64)},
      {"66 bytes", p + '\0'},
      {"infinity", std::string(1, '\0')},
      {"all zero", std::string(1, '\x04') + std::string(64, '\0')},
      {"empty", ""},
  };
  for (const auto& c : refused) EXPECT_FALSE(P256PublicKey::fromX963(c.bytes)) << c.what;
}

TEST(Crypto, KeyIdMatchesTheOpensslToolsDigestOfTheDerKey) {
  const auto key = P256PublicKey::fromX963(point());
  ASSERT_TRUE(key);
  // 91 bytes are a fixed 26-byte DER header and the 65-byte point.
  EXPECT_EQ(key->spkiDer().size(), 91u);
  EXPECT_EQ(PresenceProof::keyId(*key), test::kTestKeyId);
  EXPECT_EQ(key->x963(), point());
}

TEST(Crypto, VerifyTakesOnlyAMinimalDerSignatureOverTheSameMessage) {
  const auto key = P256PublicKey::fromX963(point());
  ASSERT_TRUE(key);
  // ECDSA signing draws a random number, so r and s differ from run to run and may take 32 or 33
  // bytes. The edits below therefore read the lengths from the signature instead of using fixed
  // offsets.
  const std::string sig = test::signWithTestKey("message");
  ASSERT_TRUE(Crypto::isMinimalDerSignature(sig));
  EXPECT_TRUE(key->verify("message", sig));
  EXPECT_FALSE(key->verify("messagE", sig));

  // The old length byte now follows 0x81: the same length in a longer spelling, which BER allows
  // and DER does not.
  std::string long_form = std::string{'\x30', '\x81'} + sig.substr(1);
  std::string trailing = sig + '\0';
  std::string flipped = sig;
  flipped.back() = static_cast<char>(flipped.back() ^ 1);
  const auto lr = static_cast<unsigned char>(sig[3]);
  // With lr = 32 the tag of s is at index 36, its length at 37 and its first byte at 38.
  const auto ls = static_cast<unsigned char>(sig[5 + lr]);
  std::string r = sig.substr(4, lr);
  std::string s = sig.substr(6 + lr, ls);
  while (r.size() > 32) r.erase(0, 1);
  while (s.size() > 32) s.erase(0, 1);
  // Dropping sign zeros and padding each number to 32 bytes gives the fixed 64-byte form that
  // other tools use, with the same r and s.
  const std::string raw = std::string(32 - r.size(), '\0') + r + std::string(32 - s.size(), '\0') + s;
  const struct {
    const char* what;
    std::string sig;
  } refused[] = {
      {"raw r and s", raw},
      {"needless zero before r", padded_r(sig)},
      {"long length form", long_form},
      {"trailing byte", trailing},
      {"one bit off", flipped},
      {"empty", ""},
  };
  for (const auto& c : refused) EXPECT_FALSE(key->verify("message", c.sig)) << c.what;
}

TEST(Crypto, FailedChecksLeaveNoErrorQueuedForTheNextCaller) {
  const auto key = P256PublicKey::fromX963(point());
  ASSERT_TRUE(key);
  std::string off_curve = point();
  off_curve.back() = static_cast<char>(off_curve.back() ^ 1);
  // Minimal DER, but r and s lie beyond the curve's order: OpenSSL refuses and queues why.
  const std::string big = std::string{'\x02', '\x21', '\0'} + std::string(32, '\xff');
  // 0x21 is 33 bytes, a zero and 32 of ff; 0x46 is 70, two numbers of 2 + 33 bytes each.
  const std::string out_of_range = std::string{'\x30', '\x46'} + big + big;
  ASSERT_TRUE(Crypto::isMinimalDerSignature(out_of_range));

  // The queue is emptied before each check so that whatever is found afterwards comes from that
  // one call.
  ERR_clear_error();
  EXPECT_FALSE(P256PublicKey::fromX963(off_curve));
  EXPECT_EQ(ERR_peek_error(), 0u) << "after a point off the curve";
  ERR_clear_error();
  EXPECT_FALSE(key->verify("message", out_of_range));
  EXPECT_EQ(ERR_peek_error(), 0u) << "after a signature out of range";
  ERR_clear_error();
  EXPECT_FALSE(key->verify("messagE", test::signWithTestKey("message")));
  EXPECT_EQ(ERR_peek_error(), 0u) << "after a signature over other bytes";

  // An error the caller had queued before is its own, and stays.
  ERR_raise(ERR_LIB_USER, 42);
  EXPECT_FALSE(key->verify("message", out_of_range));
  EXPECT_FALSE(P256PublicKey::fromX963(off_curve));
  // The newest entry is still the caller's, so nothing was added after it. The next two lines take
  // out the oldest, find the same one and then an empty queue, so nothing was added or lost.
  EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error()), 42);
  EXPECT_EQ(ERR_GET_REASON(ERR_get_error()), 42);
  EXPECT_EQ(ERR_peek_error(), 0u);
}

TEST(Crypto, MinimalDerRule) {
  // Each literal states its length because several contain zero bytes, at which a plain C string
  // would end.
  const struct {
    std::string der;
    bool minimal;
  } cases[] = {
      {std::string("\x30\x06\x02\x01\x01\x02\x01\x01", 8), true},
      {std::string("\x30\x07\x02\x02\x00\x80\x02\x01\x01", 9), true},   // zero keeps 0x80 positive
      {std::string("\x30\x07\x02\x02\x00\x01\x02\x01\x01", 9), false},  // needless zero
      {std::string("\x30\x06\x02\x01\x80\x02\x01\x01", 8), false},      // negative r
      {std::string("\x30\x06\x02\x01\x00\x02\x01\x01", 8), false},      // r of zero
      {std::string("\x30\x05\x02\x01\x01\x02\x00", 7), false},          // empty s
      {std::string("\x30\x06\x02\x01\x01\x02\x01", 7), false},          // cut short
      {std::string("\x31\x06\x02\x01\x01\x02\x01\x01", 8), false},      // a SET, not a SEQUENCE
      {std::string("\x30\x09\x02\x01\x01\x02\x01\x01\x02\x01\x01", 11), false},  // three numbers
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Crypto::isMinimalDerSignature(c.der), c.minimal) << PresenceProof::hex(c.der);
  }
}

}  // namespace
}  // namespace mox
