/*
 * Seals and opens datagrams with a key shared by the room. A datagram is a head of magic and
 * counter, then an HMAC-SHA256 tag, then the plain text, which is authenticated but not encrypted.
 * seal and open compute the tag through the same mac, and open returns the counter for its caller
 * to judge.
 */
#include "demo/participant/datagram_seal.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

namespace participant {
namespace {

constexpr char kMagic[] = {'K', 'I', 'V', '1'};
constexpr std::size_t kMagicSize = sizeof kMagic;
constexpr std::size_t kCounterSize = 8;
// The head takes 12 bytes and the tag 32, so the text starts at byte 44.
constexpr std::size_t kHeadSize = kMagicSize + kCounterSize;
constexpr std::size_t kMacSize = 32;

// Writes the counter with its highest byte first, as counterOf reads it: 258 ends in the bytes 1
// and 2.
std::string head(std::uint64_t counter) {
    std::string bytes(kMagic, kMagicSize);
    for (int shift = 56; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<char>((counter >> shift) & 0xff));
    return bytes;
}

std::uint64_t counterOf(const char* data) {
    std::uint64_t counter = 0;
    // The cast to unsigned char keeps a byte of 0x80 or more from being sign-extended over the
    // higher bits.
    for (std::size_t i = kMagicSize; i < kHeadSize; ++i)
        counter = (counter << 8) | static_cast<unsigned char>(data[i]);
    return counter;
}

}  // namespace

std::optional<RoomKey> RoomKey::fromEnvironment(std::string& error) {
    // The process ends with threads of the service still running, which
    // OpenSSL's own clean-up at exit would pull the ground from under.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
    std::string key;
    const char* file = std::getenv("KIV_ROOM_KEY_FILE");
    const char* text = std::getenv("KIV_ROOM_KEY");
    // The file wins over KIV_ROOM_KEY, and only its first line is the key. An empty file is an
    // error, not a reason to fall back.
    if (file && *file) {
        std::ifstream in(file);
        if (!in || !std::getline(in, key)) {
            error = "KIV_ROOM_KEY_FILE names a file that cannot be read";
            return std::nullopt;
        }
    } else if (text) {
        key = text;
    }
    if (key.size() < minBytes) {
        error = "the other road needs the room's key of at least " + std::to_string(minBytes) +
                " bytes in KIV_ROOM_KEY or KIV_ROOM_KEY_FILE";
        return std::nullopt;
    }
    return RoomKey(std::move(key));
}

std::string RoomKey::mac(const char* headBytes, std::size_t headSize, const char* text,
                         std::size_t textSize) const {
    // The tag covers the head too, so a changed counter fails to open just as changed text does.
    std::string covered(headBytes, headSize);
    covered.append(text, textSize);
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int outSize = 0;
    const bool made = HMAC(EVP_sha256(), key_.data(), static_cast<int>(key_.size()),
                           reinterpret_cast<const unsigned char*>(covered.data()), covered.size(),
                           out, &outSize) != nullptr;
    // No MAC at all never matches one that was sent.
    return made && outSize == kMacSize ? std::string(reinterpret_cast<char*>(out), outSize)
                                       : std::string();
}

std::string RoomKey::seal(std::uint64_t counter, const std::string& text) const {
    const std::string start = head(counter);
    const std::string tag = mac(start.data(), start.size(), text.data(), text.size());
    return start + tag + text;
}

std::optional<OpenedDatagram> RoomKey::open(const char* data, std::size_t size) const {
    // The size check comes first, as the subtraction below would wrap around for anything under 44
    // bytes. Exactly 44 passes, with empty text.
    if (!data || size < kHeadSize + kMacSize || std::memcmp(data, kMagic, kMagicSize) != 0)
        return std::nullopt;
    const char* text = data + kHeadSize + kMacSize;
    const std::size_t textSize = size - kHeadSize - kMacSize;
    const std::string expected = mac(data, kHeadSize, text, textSize);
    // The length is checked first because CRYPTO_memcmp reads all 32 bytes; its running time does
    // not depend on where they differ.
    if (expected.size() != kMacSize || CRYPTO_memcmp(expected.data(), data + kHeadSize, kMacSize) != 0)
        return std::nullopt;
    return OpenedDatagram{counterOf(data), std::string(text, textSize)};
}

}  // namespace participant
