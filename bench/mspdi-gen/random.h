#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace vs::bench {

// xoshiro256** seeded through splitmix64. The std distributions differ between standard
// libraries, and the same seed must give the same file everywhere.
class Rng
{
public:
    explicit Rng(std::uint64_t seed)
    {
        for (auto &word : m_state)
            word = splitMix(seed);
    }

    // A generator for one aspect of the plan (outline, links, names, ...), so that a change
    // in how one aspect draws its numbers leaves the others of the same seed as they were.
    static Rng forAspect(std::uint64_t seed, std::uint64_t aspect)
    {
        std::uint64_t mixed = seed ^ (aspect * 0xd1b54a32d192ed03ULL);
        return Rng(splitMix(mixed));
    }

    std::uint64_t next()
    {
        const std::uint64_t result = rotl(m_state[1] * 5, 7) * 9;
        const std::uint64_t t = m_state[1] << 17;
        m_state[2] ^= m_state[0];
        m_state[3] ^= m_state[1];
        m_state[1] ^= m_state[2];
        m_state[0] ^= m_state[3];
        m_state[2] ^= t;
        m_state[3] = rotl(m_state[3], 45);
        return result;
    }

    // Uniform in [0, n) for n > 0; the modulo bias is far below anything a plan shows.
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
    int range(int lo, int hi) { return lo + below(hi - lo + 1); }
    bool percent(int p) { return below(100) < p; }
    bool perMille(int p) { return below(1000) < p; }

    template<typename Container>
    const auto &pick(const Container &items)
    {
        return items[static_cast<std::size_t>(below(static_cast<int>(std::size(items))))];
    }

private:
    static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    static std::uint64_t splitMix(std::uint64_t &x)
    {
        std::uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }

    std::uint64_t m_state[4];
};

} // namespace vs::bench
