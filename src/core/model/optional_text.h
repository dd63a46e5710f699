/*
 * Stores an optional string as one malloc'd block behind a single pointer. A null pointer means
 * absent; otherwise the block holds a 32-bit length, the characters and a trailing NUL. Reads go
 * through operator*, which rebuilds a string_view from that length. Copies allocate a fresh block,
 * moves hand the pointer over, and the destructor frees whatever block is held.
 */
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vs::model {

// An optional text for record fields, kept in one allocation behind one pointer: an
// absent value costs 8 bytes instead of a string's 40, and a present one its
// characters and a length. Reads like a std::optional of a string view; converts to
// and from std::optional<std::string>.
class OptionalText
{
public:
    OptionalText() = default;
    OptionalText(std::nullopt_t) {}
    OptionalText(std::string_view text) { assign(text); }
    OptionalText(const std::string &text) { assign(text); }
    OptionalText(const char *text) { assign(text); }
    OptionalText(const std::optional<std::string> &text)
    {
        if (text)
            assign(*text);
    }
    OptionalText(const std::optional<std::string_view> &text)
    {
        if (text)
            assign(*text);
    }
    OptionalText(const OptionalText &other)
    {
        if (other)
            assign(*other);
    }
    // The source is left absent, so its destructor frees nothing.
    OptionalText(OptionalText &&other) noexcept
        : m_block(std::exchange(other.m_block, nullptr))
    {}
    // Copy then swap: if the copy's allocation throws, this object is left unchanged. The old
    // block moves into copy and is freed when copy is destroyed.
    OptionalText &operator=(const OptionalText &other)
    {
        if (this != &other) {
            OptionalText copy(other);
            std::swap(m_block, copy.m_block);
        }
        return *this;
    }
    // The old block passes to other and is freed when other is destroyed; self-move just swaps the
    // pointer with itself.
    OptionalText &operator=(OptionalText &&other) noexcept
    {
        std::swap(m_block, other.m_block);
        return *this;
    }
    ~OptionalText() { std::free(m_block); }

    bool has_value() const { return m_block != nullptr; }
    explicit operator bool() const { return has_value(); }
    // The length is copied out with memcpy instead of read through a cast pointer. The view covers
    // only the characters, so the trailing NUL is never part of it.
    std::string_view operator*() const
    {
        std::uint32_t size;
        std::memcpy(&size, m_block, sizeof size);
        return {m_block + sizeof size, size};
    }
    // For calls such as text->size(): the view lives in the returned holder.
    struct Arrow
    {
        std::string_view view;
        const std::string_view *operator->() const { return &view; }
    };
    // Returned by value, so the view lives until the end of the full expression: text->size()
    // stays valid, but a pointer kept beyond that expression does not.
    Arrow operator->() const { return {**this}; }
    std::string value_or(std::string_view fallback) const
    {
        return std::string(has_value() ? **this : fallback);
    }
    void reset()
    {
        std::free(m_block);
        m_block = nullptr;
    }

    operator std::optional<std::string>() const
    {
        return has_value() ? std::optional<std::string>(std::string(**this)) : std::nullopt;
    }
    operator std::optional<std::string_view>() const
    {
        return has_value() ? std::optional<std::string_view>(**this) : std::nullopt;
    }

    friend bool operator==(const OptionalText &a, const OptionalText &b)
    {
        // Two absent values are equal; an absent value never equals a present one, empty or not.
        return a.has_value() == b.has_value() && (!a.has_value() || *a == *b);
    }
    friend bool operator==(const OptionalText &a, const std::optional<std::string> &b)
    {
        return a.has_value() == b.has_value() && (!a.has_value() || *a == *b);
    }
    friend bool operator==(const OptionalText &a, std::nullopt_t) { return !a.has_value(); }
    friend bool operator==(const OptionalText &a, std::string_view b)
    {
        // Absent never matches any string, not even "", so a == "" holds only for a present empty
        // text.
        return a.has_value() && *a == b;
    }
    friend bool operator==(const OptionalText &a, const char *b)
    {
        return a == std::string_view(b);
    }
    friend bool operator==(const OptionalText &a, const std::string &b)
    {
        return a == std::string_view(b);
    }

private:
    // Allocates the length, the characters and one NUL byte: "abc" takes 4 + 3 + 1 = 8 bytes.
    // Callers run it only on an empty object, since it overwrites m_block without freeing it.
    void assign(std::string_view text)
    {
        const auto size = static_cast<std::uint32_t>(text.size());
        m_block = static_cast<char *>(std::malloc(sizeof size + text.size() + 1));
        if (!m_block)
            throw std::bad_alloc();
        std::memcpy(m_block, &size, sizeof size);
        std::memcpy(m_block + sizeof size, text.data(), text.size());
        m_block[sizeof size + text.size()] = '\0';
    }

    // Null when absent. Otherwise the block always ends with a NUL after the characters.
    char *m_block = nullptr; // the length, then the characters
};

} // namespace vs::model
