/*
 * Converts between hex text and bytes, and reads positioning frames from the decoded bytes.
 * ReadFrame takes the pair count from byte 2 and checks the size before it reads the tag id and
 * the pairs. Malformed text shortens the byte list or yields no frame.
 */
#include "synchro/beacon_frame.hpp"

namespace synchro {

namespace {

int HexDigit(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

}  // namespace

std::vector<uint8_t> DecodeHex(std::string_view text) {
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        const int hi = HexDigit(text[i]);
        const int lo = HexDigit(text[i + 1]);
        if (hi < 0 || lo < 0) break;
        bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    return bytes;
}

std::string EncodeHex(std::span<const uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        text.push_back(kDigits[b >> 4]);
        text.push_back(kDigits[b & 0x0f]);
    }
    return text;
}

int PairCount(uint8_t length) {
    // Unsigned byte arithmetic: a length below 5 wraps round.
    return static_cast<uint8_t>(length - 5) / 2;
}

std::optional<BeaconFrame> ReadFrame(std::string_view text, std::size_t minBytes) {
    BeaconFrame frame;
    frame.bytes = DecodeHex(text);
    const auto& b = frame.bytes;
    // Byte 2 is read next, so three bytes are needed even when minBytes is smaller.
    if (b.size() < 3 || b.size() < minBytes) return std::nullopt;
    const int pairs = PairCount(b[2]);
    // Eight leading bytes plus two per pair cover the indexes read below: length 9 gives 2 pairs
    // and needs 12 bytes, while length 3 wraps to 254, so 127 pairs and 262 bytes.
    if (pairs == 0 || b.size() < 8 + 2 * static_cast<std::size_t>(pairs)) return std::nullopt;
    // Bytes 01 02 00 give 1 + 512 = 513.
    frame.tagId = b[5] + 256 * b[6] + 65536 * b[7];
    for (int i = 0; i < pairs; ++i) frame.readings.push_back({b[8 + 2 * i], b[9 + 2 * i]});
    return frame;
}

}  // namespace synchro
