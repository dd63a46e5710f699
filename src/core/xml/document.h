#pragma once

#include "model/result.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// A read-only XML tree made for reading schedules fast: one pass, one array of
// elements, names and most texts as views into the source. Attributes,
// comments, processing instructions and the declaration are dropped.
namespace vs::xml {

class Element;

namespace detail {
struct Storage;
}

// An element: its name (prefix kept), its text (trimmed; CDATA as written) and
// its children in document order.
class Element
{
public:
    std::string_view name() const;
    std::string_view text() const;

    class ChildIterator;
    struct Children
    {
        const detail::Storage *storage;
        std::uint32_t first;
        ChildIterator begin() const;
        ChildIterator end() const;
    };
    Children children() const;

    // The first child of that name, or null.
    const Element *child(std::string_view name) const;

private:
    friend class Parser;
    friend class ChildIterator;
    static constexpr std::uint32_t kNone = UINT32_MAX;
    static constexpr std::uint32_t kDecodedBit = 0x80000000u;

    const detail::Storage *m_storage = nullptr;
    std::uint32_t m_nameOffset = 0;
    std::uint32_t m_nameLength = 0;
    std::uint32_t m_textOffset = 0;
    std::uint32_t m_textLength = 0; // kDecodedBit set: the text lives in the decoded store
    std::uint32_t m_firstChild = kNone;
    std::uint32_t m_nextSibling = kNone;
};

class Element::ChildIterator
{
public:
    ChildIterator(const detail::Storage *storage, std::uint32_t index)
        : m_storage(storage)
        , m_index(index)
    {}
    const Element &operator*() const;
    const Element *operator->() const { return &**this; }
    ChildIterator &operator++();
    bool operator==(const ChildIterator &other) const { return m_index == other.m_index; }

private:
    const detail::Storage *m_storage;
    std::uint32_t m_index;
};

namespace detail {
struct Storage
{
    std::string_view source;
    std::string decoded; // texts that needed decoding or joining
    std::vector<Element> elements;
};
} // namespace detail

// Hooks a caller may set. The entity filter decides, for the replacement text
// of each internal entity declared in the document type declaration, whether
// it must never be expanded.
struct ParseOptions
{
    bool (*isUnsafeEntityValue)(std::string_view value) = nullptr;
};

class Document
{
public:
    // The tree keeps views into `source`: the caller keeps it alive.
    static Result<Document> parse(std::string_view source, const ParseOptions &options = {});

    const Element &root() const { return m_storage->elements.front(); }
    std::size_t elementCount() const { return m_storage->elements.size(); }

private:
    friend class Parser;
    explicit Document(std::unique_ptr<detail::Storage> storage)
        : m_storage(std::move(storage))
    {}

    // Behind a pointer so elements can point at it and a Document moves freely.
    std::unique_ptr<detail::Storage> m_storage;
};

// Limits of entity expansion, so a hostile document type declaration cannot
// make a small file expand into a huge one.
inline constexpr std::size_t kMaxEntityDeclarations = 1000;
inline constexpr std::size_t kMaxEntityValueLength = 10000;
inline constexpr std::size_t kMaxEntityGrowth = 100000;
inline constexpr int kMaxDepth = 101;

} // namespace vs::xml
