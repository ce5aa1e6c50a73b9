// Small helpers shared by the key-exchange tests: hex coding and OpenSSL-backed
// reference values.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

inline Bytes fromHex(const std::string& hex) {
    Bytes out;
    std::string clean;
    for (char c : hex) {
        if (std::isxdigit(static_cast<unsigned char>(c))) {
            clean += c;
        }
    }
    for (size_t i = 0; i + 1 < clean.size(); i += 2) {
        out.push_back(static_cast<unsigned char>(std::stoi(clean.substr(i, 2), nullptr, 16)));
    }
    return out;
}

inline std::string toHex(const unsigned char* p, size_t n) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

inline std::string toHex(const Bytes& b) {
    return toHex(b.data(), b.size());
}

inline Bytes bytesOf(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

inline Bytes randomBytes(std::mt19937& rng, size_t n) {
    Bytes b(n);
    for (auto& x : b) {
        x = static_cast<unsigned char>(rng());
    }
    return b;
}
