/*
 * Provides SHA-1, Base64 in both directions and a byte comparison over binary data carried in
 * std::string. The functions keep no state between calls, so they can run in parallel. Encoder and
 * decoder rest on the same 64-character order, held once as a table and once as ranges in
 * sextet(), and the two have to agree.
 */
#include "Digest.h"

namespace sensoronvif {

namespace {

// p_nBits has to lie between 1 and 31, since 0 would shift a 32-bit value by 32, which is
// undefined. The calls here use 1, 5 and 30.
uint32_t rotl(uint32_t p_nValue, int p_nBits) { return (p_nValue << p_nBits) | (p_nValue >> (32 - p_nBits)); }

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Returns -1 for characters outside the alphabet, including '=', which the decoder has to handle
// before calling this.
int sextet(char p_cChar) {
    if (p_cChar >= 'A' && p_cChar <= 'Z') return p_cChar - 'A';
    if (p_cChar >= 'a' && p_cChar <= 'z') return p_cChar - 'a' + 26;
    if (p_cChar >= '0' && p_cChar <= '9') return p_cChar - '0' + 52;
    if (p_cChar == '+') return 62;
    if (p_cChar == '/') return 63;
    return -1;
}

}  // namespace

Sha1Digest sha1(const std::string& p_strData) {
    uint32_t h[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    std::string msg = p_strData;
    // Taken from the original size, because the padding that follows must not count towards the
    // length.
    const uint64_t bits = static_cast<uint64_t>(p_strData.size()) * 8u;
    // Padding is a 0x80 byte, zeros up to 56 modulo 64, then the bit length in 8 big-endian bytes.
    // A 3-byte message fills 3+1+52+8 = 64 bytes, one block; a 56-byte message no longer fits and
    // grows to 128.
    msg.push_back(static_cast<char>(0x80));
    while (msg.size() % 64 != 56) msg.push_back('\0');
    for (int i = 7; i >= 0; --i) msg.push_back(static_cast<char>((bits >> (i * 8)) & 0xffu));
    for (size_t block = 0; block < msg.size(); block += 64) {
        uint32_t w[80];
        for (int i = 0; i < 16; ++i) {
            // Read as unsigned char, because a signed byte of 0x80 or more would be sign-extended
            // and spoil the word.
            const unsigned char* p = reinterpret_cast<const unsigned char*>(msg.data() + block + i * 4);
            w[i] = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
        }
        for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        for (int i = 0; i < 80; ++i) {
            uint32_t f, k;
            if (i < 20) {
                f = (b & c) | (~b & d);
                k = 0x5A827999u;
            } else if (i < 40) {
                f = b ^ c ^ d;
                k = 0x6ED9EBA1u;
            } else if (i < 60) {
                f = (b & c) | (b & d) | (c & d);
                k = 0x8F1BBCDCu;
            } else {
                f = b ^ c ^ d;
                k = 0xCA62C1D6u;
            }
            const uint32_t t = rotl(a, 5) + f + e + k + w[i];
            e = d;
            d = c;
            c = rotl(b, 30);
            b = a;
            a = t;
        }
        // Adding the block's result to the running state, modulo 2^32, chains the blocks, so their
        // order matters.
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
    }
    Sha1Digest out;
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j) out[i * 4 + j] = static_cast<uint8_t>(h[i] >> (24 - 8 * j));
    return out;
}

std::string base64Encode(const std::string& p_strBytes) {
    std::string out;
    out.reserve((p_strBytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < p_strBytes.size(); i += 3) {
        const uint32_t v = (uint32_t(uint8_t(p_strBytes[i])) << 16) |
                           (uint32_t(uint8_t(p_strBytes[i + 1])) << 8) | uint32_t(uint8_t(p_strBytes[i + 2]));
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // One or two bytes may remain. The single byte "M" (0x4D) gives the sextets 19 and 16 and
    // becomes "TQ==".
    const size_t rest = p_strBytes.size() - i;
    if (rest > 0) {
        uint32_t v = uint32_t(uint8_t(p_strBytes[i])) << 16;
        if (rest == 2) v |= uint32_t(uint8_t(p_strBytes[i + 1])) << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// On false the output must not be used: a wrong length leaves it as it was, while a later error
// leaves the bytes decoded so far.
bool base64Decode(const std::string& p_strText, std::string& p_strBytes) {
    std::string clean;
    for (char c : p_strText)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') clean += c;
    if (clean.size() % 4 != 0) return false;
    p_strBytes.clear();
    for (size_t i = 0; i < clean.size(); i += 4) {
        const bool last = i + 4 == clean.size();
        int s[4];
        int pad = 0;
        for (int j = 0; j < 4; ++j) {
            const char c = clean[i + j];
            // Padding counts only in the last two places of the final group. "TQ==" has two, so
            // one byte is written; "T=Q=" fails because its '=' comes too early.
            if (c == '=' && last && j >= 2) {
                s[j] = 0;
                ++pad;
                continue;
            }
            if (pad > 0) return false;  // data after padding
            s[j] = sextet(c);
            if (s[j] < 0) return false;
        }
        const uint32_t v =
            (uint32_t(s[0]) << 18) | (uint32_t(s[1]) << 12) | (uint32_t(s[2]) << 6) | uint32_t(s[3]);
        p_strBytes += static_cast<char>((v >> 16) & 0xff);
        if (pad < 2) p_strBytes += static_cast<char>((v >> 8) & 0xff);
        if (pad < 1) p_strBytes += static_cast<char>(v & 0xff);
    }
    return true;
}

bool sameBytes(const std::string& p_strA, const std::string& p_strB) {
    // The lengths must match first, since the loop indexes both strings by the size of p_strA.
    if (p_strA.size() != p_strB.size()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < p_strA.size(); ++i) diff |= static_cast<unsigned char>(p_strA[i] ^ p_strB[i]);
    return diff == 0;
}

}  // namespace sensoronvif
