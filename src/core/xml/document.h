#pragma once

#include "model/result.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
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
    // The next element with the same parent, or null.
    const Element *nextSibling() const;

    // Where the element's start tag begins in the parsed text (its "<").
    std::size_t sourceOffset() const { return m_nameOffset - 1; }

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
    // Entities declared in the document type declaration, name to value (views into source).
    std::vector<std::pair<std::string_view, std::string_view>> entities;
    bool irregularReferences = false;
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
    std::string_view source() const { return m_storage->source; }

    // Whether the text holds references that mean something only with this parse: an
    // internal entity that was expanded, an ampersand kept as written, or a character
    // reference that produced nothing. A copy of the markup taken from such a text has to
    // be cleaned before it stands on its own (see cleanMarkup).
    bool hasIrregularReferences() const { return m_storage->irregularReferences; }
    // The internal entities the document type declaration declared (those it refused, being
    // unsafe or too complex, are not among them).
    const std::vector<std::pair<std::string_view, std::string_view>> &entities() const
    {
        return m_storage->entities;
    }

private:
    friend class Parser;
    explicit Document(std::unique_ptr<detail::Storage> storage)
        : m_storage(std::move(storage))
    {}

    // Behind a pointer so elements can point at it and a Document moves freely.
    std::unique_ptr<detail::Storage> m_storage;
};

// Where the markup before position `before` of the parsed text ends, leaving out the white
// space, comments and processing instructions just before that position: given where an
// element's next sibling (or its parent's end tag) begins, the end of the element itself.
std::size_t markupEnd(std::string_view text, std::size_t before);

// Where the end tag of the element whose markup is [begin, end) begins; `begin` for an element
// written as one empty-element tag.
std::size_t endTagAt(std::string_view text, std::size_t begin, std::size_t end);

// An element of markup that was parsed once already (so is well-formed), found again by a walk
// over its tags rather than a parse: its name, its markup [begin, end) and its content
// [inner, innerEnd).
struct Markup
{
    std::string_view name;
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t inner = 0;
    std::size_t innerEnd = 0;
};

// The element whose start tag begins at `begin`; with `end`, whose markup is known to end there.
Markup elementAt(std::string_view text, std::size_t begin);
Markup elementAt(std::string_view text, std::size_t begin, std::size_t end);
// The elements directly inside [from, to), appended in order.
void elementsIn(std::string_view text, std::size_t from, std::size_t to, std::vector<Markup> &out);

// A piece of markup from a parsed text made to stand on its own: declared entities are
// expanded (escaped), ampersands that begin no reference become "&amp;" and character
// references to characters XML forbids are dropped. CDATA sections and comments are copied
// as they are. Appends to `out`.
void cleanMarkup(std::string &out,
                 std::string_view markup,
                 const std::vector<std::pair<std::string_view, std::string_view>> &entities);

// Limits of entity expansion, so a hostile document type declaration cannot
// make a small file expand into a huge one.
inline constexpr std::size_t kMaxEntityDeclarations = 1000;
inline constexpr std::size_t kMaxEntityValueLength = 10000;
inline constexpr std::size_t kMaxEntityGrowth = 100000;
inline constexpr int kMaxDepth = 101;

} // namespace vs::xml
