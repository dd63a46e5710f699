/*
 * Turns the raw bytes of a schedule file into UTF-8 text. decodeFileBytes looks at the leading
 * byte-order mark: a UTF-16 mark sends the rest to decodeUtf16, and anything else goes to
 * decodeUtf8 with a UTF-8 mark dropped. decodeUtf8 copies valid runs whole. To find where a run
 * ends, firstMalformed skips ASCII eight bytes at a time and checks each multi-byte sequence with
 * validSequence. malformedLength then decides how many bad bytes one U+FFFD replaces. The rvalue
 * overload reuses the caller's buffer when this scan finds nothing malformed.
 */
#include "mspdi/decode.h"

#include "model/utf8.h"

#include <cstdint>
#include <cstring>

namespace vs::mspdi {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

std::string decodeUtf16(std::string_view bytes, bool bigEndian)
{
    std::string out;
    // Each 2-byte unit yields at most 3 UTF-8 bytes, hence a reserve of size × 3/2.
    out.reserve(bytes.size() * 3 / 2);
    const auto unit = [&](std::size_t i) {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        return static_cast<char32_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
    };
    std::size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        const char32_t u = unit(i);
        // A high surrogate followed by a low one forms one code point, so D83D DE00 gives 0x10000
        // + (0x3D << 10) + 0x200 = 0x1F600. A high surrogate without a low one becomes one U+FFFD,
        // and the unit after it is decoded on its own.
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 3 < bytes.size()) {
                const char32_t low = unit(i + 2);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    model::appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                    i += 2;
                    continue;
                }
            }
            out += kReplacement;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            out += kReplacement;
        } else {
            model::appendUtf8(out, u);
        }
    }
    if (i < bytes.size())
        out += kReplacement; // a lone trailing byte
    return out;
}

// Length of the valid UTF-8 sequence at p, or 0 when it is malformed. Follows
// the Unicode table of well-formed sequences (no overlongs, no surrogates).
std::size_t validSequence(const unsigned char *p, std::size_t left)
{
    // A lead byte below 0x80 also returns 0 here, so callers must step over ASCII first.
    const unsigned char c = p[0];
    const auto cont = [&](std::size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
        return i < left && p[i] >= lo && p[i] <= hi;
    };
    if (c >= 0xC2 && c <= 0xDF)
        return cont(1) ? 2 : 0;
    if (c == 0xE0)
        return cont(1, 0xA0) && cont(2) ? 3 : 0;
    if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF)
        return cont(1) && cont(2) ? 3 : 0;
    if (c == 0xED)
        return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
    if (c == 0xF0)
        return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
    if (c >= 0xF1 && c <= 0xF3)
        return cont(1) && cont(2) && cont(3) ? 4 : 0;
    if (c == 0xF4)
        return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
    return 0;
}

// How many bytes one U+FFFD replaces: the longest prefix that could have begun
// a valid sequence, at least one byte (the "maximal subpart" rule).
std::size_t malformedLength(const unsigned char *p, std::size_t left)
{
    const unsigned char c = p[0];
    std::size_t length;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    // For example, E0 A0 41 gives 2, because E0 A0 could begin a sequence but 41 is no
    // continuation byte; the 41 is then decoded as 'A'. E0 80 gives 1, since 80 is outside E0's
    // allowed A0..BF second byte.
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        lo = c == 0xE0 ? 0xA0 : 0x80;
        hi = c == 0xED ? 0x9F : 0xBF;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        lo = c == 0xF0 ? 0x90 : 0x80;
        hi = c == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 1;
    }
    if (left < 2 || p[1] < lo || p[1] > hi)
        return 1;
    std::size_t n = 2;
    while (n < length && n < left && p[n] >= 0x80 && p[n] <= 0xBF)
        ++n;
    return n;
}

// Where the first malformed sequence starts, or the size when there is none.
std::size_t firstMalformed(std::string_view bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const std::size_t size = bytes.size();
    std::size_t i = 0;
    while (i < size) {
        // Tests 8 bytes at once: any byte with its top bit set stops the skip. memcpy reads the
        // chunk without an alignment requirement.
        while (i + 8 <= size) {
            std::uint64_t chunk;
            std::memcpy(&chunk, p + i, 8);
            if (chunk & 0x8080808080808080ull)
                break;
            i += 8;
        }
        if (i >= size)
            break;
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        const std::size_t len = validSequence(p + i, size - i);
        if (!len)
            return i;
        i += len;
    }
    return size;
}

std::string decodeUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    // Copy each valid run whole; put one U+FFFD where each malformed one was.
    while (!bytes.empty()) {
        // Each pass copies everything up to the next bad sequence, then steps past that sequence's
        // maximal subpart.
        const std::size_t bad = firstMalformed(bytes);
        out.append(bytes.data(), bad);
        if (bad == bytes.size())
            break;
        out += kReplacement;
        const auto *at = reinterpret_cast<const unsigned char *>(bytes.data()) + bad;
        bytes.remove_prefix(bad + malformedLength(at, bytes.size() - bad));
    }
    return out;
}

} // namespace

std::string decodeFileBytes(std::string_view bytes)
{
    if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE')
        return decodeUtf16(bytes.substr(2), false);
    if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF')
        return decodeUtf16(bytes.substr(2), true);
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
        bytes.remove_prefix(3);
    return decodeUtf8(bytes);
}

std::string decodeFileBytes(std::string &&bytes)
{
    const std::string_view view(bytes);
    // UTF-16 input always goes through the converting overload, since the buffer cannot be reused
    // for it.
    if (view.substr(0, 2) == "\xFF\xFE" || view.substr(0, 2) == "\xFE\xFF")
        return decodeFileBytes(view);
    const std::size_t bom = view.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    // Valid UTF-8 keeps the buffer, minus any mark, and is returned without a copy. Anything
    // malformed goes through the converting path instead.
    if (firstMalformed(view.substr(bom)) != view.size() - bom)
        return decodeFileBytes(view);
    if (bom)
        bytes.erase(0, bom);
    return std::move(bytes);
}

} // namespace vs::mspdi
