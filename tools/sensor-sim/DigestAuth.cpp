#include "DigestAuth.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace sensorsim {
namespace http {

namespace {

constexpr uint32_t kMd5Sines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
constexpr unsigned kMd5Shifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

uint32_t rotateLeft(uint32_t x, unsigned n) { return (x << n) | (x >> (32 - n)); }

void md5Block(uint32_t state[4], const unsigned char* block) {
    uint32_t m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = static_cast<uint32_t>(block[i * 4]) | static_cast<uint32_t>(block[i * 4 + 1]) << 8 |
               static_cast<uint32_t>(block[i * 4 + 2]) << 16 | static_cast<uint32_t>(block[i * 4 + 3]) << 24;
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (unsigned i = 0; i < 64; ++i) {
        uint32_t f;
        unsigned g;
        switch (i / 16) {
            case 0: f = (b & c) | (~b & d); g = i; break;
            case 1: f = (d & b) | (~d & c); g = (5 * i + 1) % 16; break;
            case 2: f = b ^ c ^ d; g = (3 * i + 5) % 16; break;
            default: f = c ^ (b | ~d); g = (7 * i) % 16; break;
        }
        f += a + kMd5Sines[i] + m[g];
        a = d;
        d = c;
        c = b;
        b += rotateLeft(f, kMd5Shifts[i / 16][i % 4]);
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool isHex(const std::string& text, size_t length) {
    return text.size() == length &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

// %XX decoded (and + as a space in a query), as the server decodes the request line.
std::string unescape(const std::string& text, bool query) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && isHex(text.substr(i + 1, 2), 2)) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += query && text[i] == '+' ? ' ' : text[i];
        }
    }
    return out;
}

// Whether the uri of an answer names the request's path and query.
bool sameTarget(const std::string& uri, const std::string& path,
                const std::vector<std::pair<std::string, std::string>>& query) {
    const size_t mark = uri.find('?');
    if (unescape(uri.substr(0, mark), false) != path) return false;
    std::vector<std::pair<std::string, std::string>> given;
    if (mark != std::string::npos) {
        const std::string text = uri.substr(mark + 1);
        for (size_t start = 0; start <= text.size();) {
            size_t end = text.find('&', start);
            if (end == std::string::npos) end = text.size();
            const std::string item = text.substr(start, end - start);
            if (!item.empty()) {
                const size_t equals = item.find('=');
                given.emplace_back(unescape(item.substr(0, equals), true),
                                   equals == std::string::npos ? "" : unescape(item.substr(equals + 1), true));
            }
            start = end + 1;
        }
    }
    return given == query;
}

const std::string* field(const std::vector<std::pair<std::string, std::string>>& fields, const char* name) {
    for (const auto& f : fields)
        if (f.first == name) return &f.second;
    return nullptr;
}

}  // namespace

std::string md5Hex(const std::string& text) {
    uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    size_t whole = text.size() / 64 * 64;
    for (size_t i = 0; i < whole; i += 64) md5Block(state, reinterpret_cast<const unsigned char*>(text.data() + i));
    unsigned char tail[128] = {};
    const size_t rest = text.size() - whole;
    memcpy(tail, text.data() + whole, rest);
    tail[rest] = 0x80;
    const size_t end = rest < 56 ? 64 : 128;
    const uint64_t bits = static_cast<uint64_t>(text.size()) * 8;
    for (int i = 0; i < 8; ++i) tail[end - 8 + i] = static_cast<unsigned char>(bits >> (8 * i));
    for (size_t i = 0; i < end; i += 64) md5Block(state, tail + i);
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (uint32_t word : state)
        for (int i = 0; i < 4; ++i) {
            const unsigned char byte = static_cast<unsigned char>(word >> (8 * i));
            hex += digits[byte >> 4];
            hex += digits[byte & 15];
        }
    return hex;
}

std::optional<std::vector<std::pair<std::string, std::string>>> parseDigestFields(const std::string& header) {
    size_t i = 0;
    const auto space = [&] {
        while (i < header.size() && (header[i] == ' ' || header[i] == '\t')) ++i;
    };
    const auto token = [&] {
        const size_t start = i;
        while (i < header.size() && header[i] != '=' && header[i] != ',' && header[i] != ' ' &&
               header[i] != '\t' && header[i] != '"')
            ++i;
        return header.substr(start, i - start);
    };
    space();
    if (lower(token()) != "digest") return std::nullopt;
    std::vector<std::pair<std::string, std::string>> fields;
    for (;;) {
        space();
        while (i < header.size() && header[i] == ',') {
            ++i;
            space();
        }
        if (i == header.size()) break;
        const std::string name = lower(token());
        space();
        if (name.empty() || i == header.size() || header[i] != '=') return std::nullopt;
        ++i;
        space();
        std::string value;
        if (i < header.size() && header[i] == '"') {
            for (++i;; ++i) {
                if (i == header.size()) return std::nullopt;
                if (header[i] == '"') break;
                if (header[i] == '\\' && ++i == header.size()) return std::nullopt;
                value += header[i];
            }
            ++i;
        } else {
            value = token();
        }
        if (field(fields, name.c_str()) != nullptr) return std::nullopt;  // one value each
        fields.emplace_back(name, value);
        space();
        if (i < header.size() && header[i] != ',') return std::nullopt;
    }
    return fields;
}

DigestAuth::DigestAuth(std::string realm, size_t capacity, std::chrono::seconds lifetime,
                       std::function<Clock::time_point()> clock)
    : m_realm(std::move(realm)), m_capacity(std::max<size_t>(capacity, 1)), m_lifetime(lifetime),
      m_clock(std::move(clock)) {}

void DigestAuth::seed(const std::string& secret) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_secret = secret;
}

void DigestAuth::prune(Clock::time_point now) {
    while (!m_order.empty()) {
        const auto found = m_nonces.find(m_order.front());
        if (m_nonces.size() <= m_capacity && found != m_nonces.end() && now - found->second.issued < m_lifetime)
            break;
        if (found != m_nonces.end()) m_nonces.erase(found);
        m_order.pop_front();
    }
}

std::string DigestAuth::challenge(bool stale) {
    std::string nonce;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const Clock::time_point t = now();
        // Unique by the count, unforeseeable by the secret.
        nonce = md5Hex(m_secret + std::to_string(++m_issued));
        m_nonces[nonce] = Nonce{t, 0};
        m_order.push_back(nonce);
        prune(t);
    }
    return "Digest realm=\"" + m_realm + "\", qop=\"auth\", algorithm=MD5, nonce=\"" + nonce +
           "\", opaque=\"" + md5Hex(m_realm) + "\"" + (stale ? ", stale=true" : "");
}

DigestAuth::Answer DigestAuth::read(const std::optional<std::string>& header, const std::string& path,
                                    const std::vector<std::pair<std::string, std::string>>& query) {
    Answer answer;
    if (!header || lower(header->substr(0, header->find(' '))) != "digest") return answer;
    answer.kind = Kind::Invalid;
    const auto fields = parseDigestFields(*header);
    if (!fields) {
        answer.reason = "malformed digest header";
        return answer;
    }
    const std::string* user = field(*fields, "username");
    const std::string* realm = field(*fields, "realm");
    const std::string* nonce = field(*fields, "nonce");
    const std::string* uri = field(*fields, "uri");
    const std::string* response = field(*fields, "response");
    const std::string* qop = field(*fields, "qop");
    const std::string* nc = field(*fields, "nc");
    const std::string* cnonce = field(*fields, "cnonce");
    const std::string* algorithm = field(*fields, "algorithm");
    if (!user || !realm || !nonce || !uri || !response || !qop || !nc || !cnonce) {
        answer.reason = "a field of the answer is missing";
        return answer;
    }
    answer.user = *user;
    if (*realm != m_realm || (algorithm && lower(*algorithm) != "md5") || *qop != "auth" ||
        field(*fields, "userhash") != nullptr) {
        answer.reason = "another realm, algorithm or qop";
        return answer;
    }
    if (!isHex(*nc, 8) || !isHex(*response, 32) || cnonce->empty()) {
        answer.reason = "malformed count, response or client nonce";
        return answer;
    }
    answer.count = std::stoull(*nc, nullptr, 16);
    if (answer.count == 0) {
        answer.reason = "count 0";
        return answer;
    }
    if (!sameTarget(*uri, path, query)) {
        answer.reason = "the answer is for another URI";
        return answer;
    }
    answer.nonce = *nonce;
    answer.nc = *nc;
    answer.cnonce = *cnonce;
    answer.qop = *qop;
    answer.uri = *uri;
    answer.response = lower(*response);
    std::lock_guard<std::mutex> lock(m_mutex);
    prune(now());
    const auto found = m_nonces.find(*nonce);
    if (found == m_nonces.end()) {
        answer.kind = Kind::Stale;
        answer.reason = "unknown or expired nonce";
    } else if (answer.count <= found->second.count) {
        answer.kind = Kind::Stale;
        answer.reason = "count not above the last one of its nonce";
    } else {
        answer.kind = Kind::Ready;
    }
    return answer;
}

DigestAuth::Verdict DigestAuth::check(const Answer& answer, const std::string& method,
                                      const std::optional<std::string>& password) {
    // An unknown user costs the same work as a wrong password.
    const std::string secret = password ? *password : m_secret;
    const std::string ha1 = md5Hex(answer.user + ":" + m_realm + ":" + secret);
    const std::string ha2 = md5Hex(method + ":" + answer.uri);
    const std::string expected =
        md5Hex(ha1 + ":" + answer.nonce + ":" + answer.nc + ":" + answer.cnonce + ":" + answer.qop + ":" + ha2);
    unsigned char differ = 0;
    for (size_t i = 0; i < expected.size(); ++i)
        differ |= static_cast<unsigned char>(expected[i] ^ answer.response[i]);
    if (differ != 0 || !password) return Verdict::Wrong;
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_nonces.find(answer.nonce);
    // Another request with this nonce and a count as high came first: one of the two
    // is a replay, or the client sent them out of order.
    if (found == m_nonces.end() || answer.count <= found->second.count) return Verdict::Stale;
    found->second.count = answer.count;
    return Verdict::Accepted;
}

}  // namespace http
}  // namespace sensorsim
