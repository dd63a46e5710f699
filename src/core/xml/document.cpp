/*
 * Reads XML text into a flat array of elements linked by first-child and next-sibling indices.
 * Each element keeps its name and text as offsets, into the source or into a buffer of decoded
 * text. `Parser` walks the source once with a single cursor. Start tags push an `Open` record,
 * text runs collect as `Piece`s, and the matching end tag joins and trims them. Any error is
 * thrown as a `Failure` and turned into a message with line and column. Entities declared in the
 * DOCTYPE's internal subset expand in text. The free functions work on raw text: they locate
 * element spans and rewrite entity references in markup.
 */
#include "xml/document.h"

#include "model/utf8.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace vs::xml {
namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Characters that end a tag name: white space, '/' and '>'.
struct NameEnds
{
    // A 256-entry lookup indexed by byte value, so testing a character for a name end is one load.
    bool table[256] = {};
    constexpr NameEnds()
    {
        for (unsigned char c : {' ', '\t', '\n', '\r', '/', '>'})
            table[c] = true;
    }
};
// Built at compile time by the constexpr constructor.
constexpr NameEnds kNameEnds;

const char *tagNameEnd(const char *p, const char *end)
{
    while (p < end && !kNameEnds.table[static_cast<unsigned char>(*p)])
        ++p;
    return p;
}

bool isNameStart(unsigned char c)
{
    // Every byte from 0x80 up is accepted, so names in non-ASCII UTF-8 pass without being decoded.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
}

bool isNameChar(unsigned char c)
{
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool isValidName(std::string_view name)
{
    if (name.empty() || !isNameStart(static_cast<unsigned char>(name[0])))
        return false;
    return std::all_of(name.begin() + 1, name.end(),
                       [](char c) { return isNameChar(static_cast<unsigned char>(c)); });
}

// The code point of a character reference body ("#38", "#x26"), or -1 when it is
// not a valid one. XML 1.0 rules: digits only, at most U+10FFFF.
long long characterReference(std::string_view body)
{
    // A lone "#" is too short and fails here.
    if (body.size() < 2 || body[0] != '#')
        return -1;
    // Only lowercase 'x' marks hexadecimal, so "#X26" fails at its 'X'.
    const bool hex = body[1] == 'x';
    std::string_view digits = body.substr(hex ? 2 : 1);
    if (digits.empty())
        return -1;
    long long value = 0;
    for (char c : digits) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return -1;
        value = value * (hex ? 16 : 10) + digit;
        // Checking after each digit keeps value from overflowing, however many digits follow. For
        // example, "#x26" gives 38.
        if (value > 0x10FFFF)
            return -1;
    }
    return value;
}

// Code points XML forbids in a document: a reference to one yields nothing.
bool producesNothing(long long cp)
{
    // Rejected: NUL, control characters other than tab, LF and CR, UTF-16 surrogates, and U+FFFE
    // and U+FFFF.
    return cp == 0 || (cp < 32 && cp != '\t' && cp != '\n' && cp != '\r')
           || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF;
}

// A name as a message shows it: a hostile file's name may run to megabytes, so a long
// one is cut (at a character boundary) and marked with an ellipsis.
std::string shown(std::string_view name)
{
    constexpr std::size_t kLongest = 64;
    if (name.size() <= kLongest)
        return std::string(name);
    std::size_t cut = kLongest;
    // Backs up while the byte at the cut is a UTF-8 continuation byte, so the kept part ends on a
    // whole character.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
        --cut;
    return std::string(name.substr(0, cut)) + "\xE2\x80\xA6";
}

std::string_view predefinedEntity(std::string_view name)
{
    if (name == "lt")
        return "<";
    if (name == "gt")
        return ">";
    if (name == "amp")
        return "&";
    if (name == "quot")
        return "\"";
    if (name == "apos")
        return "'";
    // An empty result means the name is not predefined. Callers test for emptiness.
    return {};
}

} // namespace

std::string_view Element::name() const
{
    return m_storage->source.substr(m_nameOffset, m_nameLength);
}

std::string_view Element::text() const
{
    // The high bit of the stored length says the text lives in the decoded buffer rather than the
    // source. Masking it off gives the real length.
    if (m_textLength & kDecodedBit)
        return std::string_view(m_storage->decoded)
            .substr(m_textOffset, m_textLength & ~kDecodedBit);
    return m_storage->source.substr(m_textOffset, m_textLength);
}

Element::Children Element::children() const
{
    return {m_storage, m_firstChild};
}

Element::ChildIterator Element::Children::begin() const
{
    return {storage, first};
}

Element::ChildIterator Element::Children::end() const
{
    return {storage, kNone};
}

const Element &Element::ChildIterator::operator*() const
{
    return m_storage->elements[m_index];
}

Element::ChildIterator &Element::ChildIterator::operator++()
{
    // The last child's next sibling is kNone, which makes it equal to end().
    m_index = m_storage->elements[m_index].m_nextSibling;
    return *this;
}

const Element *Element::nextSibling() const
{
    return m_nextSibling == kNone ? nullptr : &m_storage->elements[m_nextSibling];
}

// Linear search over the direct children: the first one with that name wins.
const Element *Element::child(std::string_view name) const
{
    for (const Element &c : children()) {
        if (c.name() == name)
            return &c;
    }
    return nullptr;
}

class Parser
{
public:
    Parser(std::string_view source, const ParseOptions &options)
        : m_source(source)
        , m_options(options)
        , m_p(source.data())
        , m_end(source.data() + source.size())
        , m_storage(std::make_unique<detail::Storage>())
    {
        m_storage->source = source;
    }

    Result<Document> run();

private:
    struct Failure
    {
        std::string message;
        // Where the error points. position turns it into line and column.
        const char *at;
    };

    // A run of an element's text: a view into the source, a fixed string or an
    // entity's value, or up to four bytes of a decoded character reference.
    struct Piece
    {
        std::string_view view;
        char bytes[4];
        // Nonzero means the piece's text is in bytes. Zero means view holds it.
        std::uint8_t byteCount;
        // CDATA pieces are never trimmed, and adjacent views never merge with them.
        bool cdata;
        std::string_view text() const
        {
            return byteCount ? std::string_view(bytes, byteCount) : view;
        }
    };

    struct Open
    {
        std::uint32_t element;
        // The child most recently added, so the next child can be linked as its sibling.
        std::uint32_t lastChild;
        // Index in m_pieces where this element's text starts. Everything from here on belongs to
        // it.
        std::uint32_t firstPiece;
    };

    // Every parse error leaves through here and is caught in run.
    [[noreturn]] void fail(std::string message, const char *at)
    {
        throw Failure{std::move(message), at};
    }
    std::string position(const char *at) const;

    bool startsWith(std::string_view prefix) const
    {
        // Checks the remaining length first, so memcmp never reads past the end.
        return static_cast<std::size_t>(m_end - m_p) >= prefix.size()
               && std::memcmp(m_p, prefix.data(), prefix.size()) == 0;
    }
    const char *find(std::string_view needle, const char *from) const;
    void skipSpace()
    {
        while (m_p < m_end && isSpace(*m_p))
            ++m_p;
    }

    void parseContent();
    void parseStartTag();
    void parseEndTag();
    void parseDoctype();
    void parseInternalSubset();
    void parseEntityDeclaration();
    void skipQuoted();
    void addText(const char *begin, const char *end);
    void addPiece(std::string_view view, bool cdata);
    std::uint32_t newElement(const char *nameBegin, std::size_t nameLength);
    void closeElement(Open open);

    std::string_view m_source;
    const ParseOptions &m_options;
    const char *m_p;
    const char *m_end;
    std::unique_ptr<detail::Storage> m_storage;
    std::vector<Open> m_stack;
    std::vector<Piece> m_pieces;
    // Keys and values are views into the source's DOCTYPE. Only declarations that passed every
    // check are here.
    std::unordered_map<std::string_view, std::string_view> m_entities;
    // Total characters that entity expansion has added beyond the references' own length, across
    // the whole document.
    std::size_t m_growth = 0;
    bool m_seenDoctype = false;
    bool m_seenRoot = false;
};

std::string Parser::position(const char *at) const
{
    const std::string_view before(m_source.data(), static_cast<std::size_t>(at - m_source.data()));
    const std::size_t line
        = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n')) + 1;
    const std::size_t lineStart
        = before.rfind('\n') == std::string_view::npos ? 0 : before.rfind('\n') + 1;
    // Columns count characters, not UTF-8 bytes.
    const std::size_t column = 1 + model::characterCount(before.substr(lineStart));
    return " (line " + std::to_string(line) + ", column " + std::to_string(column) + ")";
}

const char *Parser::find(std::string_view needle, const char *from) const
{
    const std::string_view rest(from, static_cast<std::size_t>(m_end - from));
    const std::size_t at = rest.find(needle);
    return at == std::string_view::npos ? nullptr : from + at;
}

Result<Document> Parser::run()
{
    // Offsets and lengths are 32-bit, with kDecodedBit used as a flag, so a source this large
    // could not be addressed.
    if (m_source.size() >= Element::kDecodedBit)
        return Error{"The file is too large to read (2 GB or more)."};
    try {
        // Generous, so the array rarely moves while it grows: capacity that is
        // never touched costs no memory.
        m_storage->elements.reserve(m_source.size() / 8 + 16);
        parseContent();
        // Names the innermost element still open at the end of input.
        if (!m_stack.empty()) {
            const Element &open = m_storage->elements[m_stack.back().element];
            fail("The file ends before the element <" + shown(open.name()) + "> is closed", m_end);
        }
        if (!m_seenRoot)
            fail("The file has no root element", m_end);
    } catch (const Failure &failure) {
        return Error{failure.message + position(failure.at)};
    }
    return Document(std::move(m_storage));
}

void Parser::parseContent()
{
    while (m_p < m_end) {
        if (*m_p != '<') {
            const char *lt = static_cast<const char *>(
                std::memchr(m_p, '<', static_cast<std::size_t>(m_end - m_p)));
            const char *stop = lt ? lt : m_end;
            // Before and after the root, only white space may appear as text.
            if (m_stack.empty()) {
                for (const char *c = m_p; c < stop; ++c) {
                    if (!isSpace(*c))
                        fail("Text is not allowed outside the root element", c);
                }
            } else {
                addText(m_p, stop);
            }
            m_p = stop;
            continue;
        }
        // A '<' as the last byte cannot start any markup.
        if (m_p + 1 >= m_end)
            fail("The file ends inside a tag", m_p);
        const char next = m_p[1];
        if (next == '/') {
            parseEndTag();
        } else if (next == '?') {
            // Processing instructions are skipped whole, anywhere in the document.
            const char *close = find("?>", m_p + 2);
            if (!close)
                fail("A processing instruction is not closed", m_p);
            m_p = close + 2;
        } else if (next == '!') {
            if (startsWith("<!--")) {
                const char *close = find("-->", m_p + 4);
                if (!close)
                    fail("A comment is not closed", m_p);
                m_p = close + 3;
            } else if (startsWith("<![CDATA[")) {
                // CDATA content goes in as one piece, with no entity decoding.
                if (m_stack.empty())
                    fail("CDATA is not allowed outside the root element", m_p);
                const char *close = find("]]>", m_p + 9);
                if (!close)
                    fail("A CDATA section is not closed", m_p);
                addPiece(std::string_view(m_p + 9, static_cast<std::size_t>(close - m_p - 9)),
                         true);
                m_p = close + 3;
            } else if (startsWith("<!DOCTYPE")) {
                if (m_seenDoctype)
                    fail("Multiple DOCTYPE declarations found.", m_p);
                if (m_seenRoot)
                    fail("A document type declaration must come before the root element", m_p);
                parseDoctype();
            } else {
                fail("Unexpected markup", m_p);
            }
        } else {
            parseStartTag();
        }
    }
}

std::uint32_t Parser::newElement(const char *nameBegin, std::size_t nameLength)
{
    // The new element takes the next index. When a parent is open, it is linked as that parent's
    // first child or as its last child's next sibling.
    auto &elements = m_storage->elements;
    const auto index = static_cast<std::uint32_t>(elements.size());
    Element &element = elements.emplace_back();
    element.m_storage = m_storage.get();
    element.m_nameOffset = static_cast<std::uint32_t>(nameBegin - m_source.data());
    element.m_nameLength = static_cast<std::uint32_t>(nameLength);
    if (!m_stack.empty()) {
        Open &parent = m_stack.back();
        if (parent.lastChild == Element::kNone)
            elements[parent.element].m_firstChild = index;
        else
            elements[parent.lastChild].m_nextSibling = index;
        parent.lastChild = index;
    }
    return index;
}

void Parser::parseStartTag()
{
    const char *tag = m_p;
    // Once the root has closed, a second top-level start tag is rejected.
    if (m_stack.empty() && m_seenRoot)
        fail("Only one root element is allowed", tag);
    const char *name = ++m_p;
    m_p = tagNameEnd(m_p, m_end);
    if (m_p == name)
        fail("A tag has no name", tag);
    const std::size_t nameLength = static_cast<std::size_t>(m_p - name);

    // Attributes are skipped, but their quoted values may hold '>' or '/'.
    bool selfClosing = false;
    for (;;) {
        skipSpace();
        if (m_p >= m_end)
            fail("The file ends inside a tag", tag);
        if (*m_p == '>') {
            ++m_p;
            break;
        }
        if (*m_p == '/') {
            if (m_p + 1 >= m_end || m_p[1] != '>')
                fail("Expected '>' after '/' in a tag", m_p);
            m_p += 2;
            selfClosing = true;
            break;
        }
        const char *attribute = m_p;
        while (m_p < m_end && !isSpace(*m_p) && *m_p != '=' && *m_p != '>' && *m_p != '/')
            ++m_p;
        skipSpace();
        // Every attribute needs a name, an '=' and a quoted value. For example, "<a b>" fails
        // here.
        if (m_p >= m_end || *m_p != '=' || m_p == attribute)
            fail("An attribute is malformed", attribute);
        ++m_p;
        skipSpace();
        skipQuoted();
    }

    // A self-closing element is recorded but never pushed, so it has no text and no children.
    m_seenRoot = true;
    const std::uint32_t index = newElement(name, nameLength);
    if (!selfClosing) {
        // kMaxDepth limits how many elements can be open at once.
        if (m_stack.size() >= static_cast<std::size_t>(kMaxDepth))
            fail("Maximum nested tags exceeded", tag);
        m_stack.push_back({index, Element::kNone, static_cast<std::uint32_t>(m_pieces.size())});
    }
}

void Parser::skipQuoted()
{
    if (m_p >= m_end || (*m_p != '"' && *m_p != '\''))
        fail("Expected a quoted value", m_p);
    // No escapes: the next matching quote closes the value, whatever comes before it.
    const char quote = *m_p;
    const char *close = static_cast<const char *>(
        std::memchr(m_p + 1, quote, static_cast<std::size_t>(m_end - m_p - 1)));
    if (!close)
        fail("A quoted value is not closed", m_p);
    m_p = close + 1;
}

void Parser::parseEndTag()
{
    const char *tag = m_p;
    m_p += 2;
    const char *name = m_p;
    m_p = tagNameEnd(m_p, m_end);
    const std::string_view closing(name, static_cast<std::size_t>(m_p - name));
    // White space is allowed before '>', as in "</a >". Anything else, attributes included, fails
    // below.
    skipSpace();
    if (m_p >= m_end)
        fail("The file ends inside a tag", tag);
    if (*m_p != '>')
        fail("A closing tag is malformed", tag);
    ++m_p;
    if (m_stack.empty())
        fail("Unexpected closing tag </" + shown(closing) + ">", tag);
    const Open open = m_stack.back();
    const std::string_view opening = m_storage->elements[open.element].name();
    // Names are compared byte for byte against the innermost open element.
    if (opening != closing)
        fail("Expected </" + shown(opening) + "> but found </" + shown(closing) + ">", tag);
    m_stack.pop_back();
    closeElement(open);
}

// Joins the element's text runs, trimming white space at the edges of ordinary
// text (CDATA is kept exactly), and keeps a view into the source when it can.
void Parser::closeElement(Open open)
{
    Element &element = m_storage->elements[open.element];
    std::size_t first = open.firstPiece;
    std::size_t last = m_pieces.size();

    // Trim the front.
    while (first < last && !m_pieces[first].cdata) {
        Piece &piece = m_pieces[first];
        std::string_view t = piece.text();
        std::size_t skip = 0;
        while (skip < t.size() && isSpace(t[skip]))
            ++skip;
        if (skip < t.size()) {
            if (piece.byteCount) {
                // A decoded character reference can be white space too, so "<a>&#32;x</a>" gives
                // "x".
                std::memmove(piece.bytes, piece.bytes + skip, t.size() - skip);
                piece.byteCount = static_cast<std::uint8_t>(t.size() - skip);
            } else {
                piece.view.remove_prefix(skip);
            }
            break;
        }
        ++first;
    }
    // Trim the back.
    while (last > first && !m_pieces[last - 1].cdata) {
        Piece &piece = m_pieces[last - 1];
        std::string_view t = piece.text();
        std::size_t keep = t.size();
        while (keep > 0 && isSpace(t[keep - 1]))
            --keep;
        if (keep > 0) {
            if (piece.byteCount)
                piece.byteCount = static_cast<std::uint8_t>(keep);
            else
                piece.view.remove_suffix(piece.view.size() - keep);
            break;
        }
        --last;
    }

    // Source text and declared entity values lie in the source. Predefined strings and decoded
    // bytes do not.
    const auto inSource = [&](const Piece &piece) {
        return !piece.byteCount && piece.view.data() >= m_source.data()
               && piece.view.data() + piece.view.size() <= m_source.data() + m_source.size();
    };
    if (first == last) {
        element.m_textOffset = 0;
        element.m_textLength = 0;
    } else if (last - first == 1 && inSource(m_pieces[first])) {
        element.m_textOffset
            = static_cast<std::uint32_t>(m_pieces[first].view.data() - m_source.data());
        element.m_textLength = static_cast<std::uint32_t>(m_pieces[first].view.size());
    } else {
        std::string &decoded = m_storage->decoded;
        const std::size_t offset = decoded.size();
        for (std::size_t i = first; i < last; ++i)
            decoded += m_pieces[i].text();
        const std::size_t length = decoded.size() - offset;
        if (decoded.size() >= Element::kDecodedBit)
            fail("The file's text is too large to read", m_p);
        element.m_textOffset = static_cast<std::uint32_t>(offset);
        element.m_textLength = static_cast<std::uint32_t>(length) | Element::kDecodedBit;
    }
    // A child's pieces were already removed when the child closed. This removes the rest of this
    // element's pieces.
    m_pieces.resize(open.firstPiece);
}

void Parser::addPiece(std::string_view view, bool cdata)
{
    if (view.empty())
        return;
    // Two runs that sit side by side in the source stay one view.
    if (!m_pieces.empty() && m_pieces.size() > m_stack.back().firstPiece) {
        Piece &previous = m_pieces.back();
        if (!previous.byteCount && !previous.cdata && !cdata
            && previous.view.data() + previous.view.size() == view.data()) {
            previous.view
                = std::string_view(previous.view.data(), previous.view.size() + view.size());
            return;
        }
    }
    m_pieces.push_back({view, {}, 0, cdata});
}

void Parser::addText(const char *begin, const char *end)
{
    // White space before an element's first text is trimmed anyway: skipping it
    // here keeps the indentation between child elements out of the pieces.
    if (m_pieces.size() == m_stack.back().firstPiece) {
        while (begin < end && isSpace(*begin))
            ++begin;
        if (begin == end)
            return;
    }
    const char *run = begin;
    const char *search = begin;
    for (;;) {
        const char *amp = static_cast<const char *>(
            std::memchr(search, '&', static_cast<std::size_t>(end - search)));
        if (!amp)
            break;
        // A reference names at most 32 characters before its semicolon; anything
        // else is an ampersand kept as written.
        const char *limit = std::min(end, amp + 1 + 32 + 1);
        const char *semicolon = static_cast<const char *>(
            std::memchr(amp + 1, ';', static_cast<std::size_t>(limit - amp - 1)));
        // Moving past the '&' while run stays put keeps a rejected reference inside the current
        // run.
        search = amp + 1;
        if (!semicolon) {
            m_storage->irregularReferences = true;
            continue;
        }
        const std::string_view body(amp + 1, static_cast<std::size_t>(semicolon - amp - 1));
        const std::size_t referenceLength = body.size() + 2;
        if (!body.empty() && body[0] == '#') {
            const long long cp = characterReference(body);
            if (cp < 0) {
                m_storage->irregularReferences = true;
                continue;
            }
            // Flushes the text before the reference, so pieces stay in document order.
            addPiece(std::string_view(run, static_cast<std::size_t>(amp - run)), false);
            if (producesNothing(cp)) {
                m_storage->irregularReferences = true;
            } else {
                Piece piece{{}, {}, 0, false};
                // The code point has passed the range check, so its UTF-8 form fits in the four
                // bytes.
                piece.byteCount = static_cast<std::uint8_t>(
                    model::encodeUtf8(static_cast<char32_t>(cp), piece.bytes));
                m_pieces.push_back(piece);
            }
        } else if (const std::string_view predefined = predefinedEntity(body);
                   !predefined.empty()) {
            addPiece(std::string_view(run, static_cast<std::size_t>(amp - run)), false);
            m_pieces.push_back({predefined, {}, 0, false});
        } else if (const auto entity = m_entities.find(body); entity != m_entities.end()) {
            // Only growth counts. For example, "&e;" (3 characters) with a 10-character value adds
            // 7.
            if (entity->second.size() > referenceLength) {
                m_growth += entity->second.size() - referenceLength;
                if (m_growth > kMaxEntityGrowth)
                    fail("Entity expansion adds more than 100,000 characters", amp);
            }
            addPiece(std::string_view(run, static_cast<std::size_t>(amp - run)), false);
            if (!entity->second.empty())
                m_pieces.push_back({entity->second, {}, 0, false});
        } else {
            m_storage->irregularReferences = true;
            continue;
        }
        // The next run starts right after the reference's semicolon.
        run = search = semicolon + 1;
    }
    addPiece(std::string_view(run, static_cast<std::size_t>(end - run)), false);
}

void Parser::parseDoctype()
{
    const char *start = m_p;
    m_seenDoctype = true;
    // Steps past "<!DOCTYPE". White space must follow, so a longer name such as "<!DOCTYPEX"
    // fails.
    m_p += 9;
    if (m_p >= m_end || !isSpace(*m_p))
        fail("A document type declaration is malformed", start);
    for (;;) {
        skipSpace();
        if (m_p >= m_end)
            fail("A document type declaration is not closed", start);
        if (*m_p == '>') {
            ++m_p;
            return;
        }
        if (*m_p == '[') {
            ++m_p;
            parseInternalSubset();
        } else if (*m_p == '"' || *m_p == '\'') {
            skipQuoted(); // the external subset's identifiers: never loaded
        } else {
            // Skips a bare word, such as the root name or a keyword, up to the next separator.
            while (m_p < m_end && !isSpace(*m_p) && *m_p != '>' && *m_p != '[' && *m_p != '"'
                   && *m_p != '\'')
                ++m_p;
        }
    }
}

void Parser::parseInternalSubset()
{
    for (;;) {
        skipSpace();
        if (m_p >= m_end)
            fail("A document type declaration is not closed", m_p);
        if (*m_p == ']') {
            ++m_p;
            return;
        }
        if (startsWith("<!ENTITY")) {
            parseEntityDeclaration();
        } else if (startsWith("<!--")) {
            const char *close = find("-->", m_p + 4);
            if (!close)
                fail("A comment is not closed", m_p);
            m_p = close + 3;
        } else if (startsWith("<?")) {
            const char *close = find("?>", m_p + 2);
            if (!close)
                fail("A processing instruction is not closed", m_p);
            m_p = close + 2;
        } else if (startsWith("<!")) {
            // Element, attribute-list and notation declarations: not used.
            const char *declaration = m_p;
            m_p += 2;
            // Quoted values are skipped whole, so a '>' inside a string does not end the
            // declaration.
            while (m_p < m_end && *m_p != '>') {
                if (*m_p == '"' || *m_p == '\'')
                    skipQuoted();
                else
                    ++m_p;
            }
            if (m_p >= m_end)
                fail("A declaration is not closed", declaration);
            ++m_p;
        } else if (*m_p == '%') {
            // A parameter entity reference is skipped to its semicolon and never expanded.
            const char *semicolon = static_cast<const char *>(
                std::memchr(m_p, ';', static_cast<std::size_t>(m_end - m_p)));
            if (!semicolon)
                fail("A parameter entity reference is malformed", m_p);
            m_p = semicolon + 1;
        } else {
            fail("Unexpected content in the document type declaration", m_p);
        }
    }
}

void Parser::parseEntityDeclaration()
{
    const char *declaration = m_p;
    m_p += 8;
    if (m_p >= m_end || !isSpace(*m_p))
        fail("An entity declaration is malformed", declaration);
    skipSpace();
    if (m_p < m_end && *m_p == '%')
        fail("Parameter entities are not supported", declaration);
    const char *name = m_p;
    while (m_p < m_end && !isSpace(*m_p) && *m_p != '>' && *m_p != '"' && *m_p != '\'')
        ++m_p;
    const std::string_view entityName(name, static_cast<std::size_t>(m_p - name));
    if (!isValidName(entityName))
        fail("Invalid entity name \"" + shown(entityName) + "\"", name);
    skipSpace();
    if (startsWith("SYSTEM") || startsWith("PUBLIC"))
        fail("External entities are not supported", declaration);
    const char *quoted = m_p;
    skipQuoted();
    // The value excludes its quotes. skipQuoted left the cursor just past the closing quote.
    const std::string_view value(quoted + 1, static_cast<std::size_t>(m_p - quoted - 2));
    skipSpace();
    if (m_p >= m_end || *m_p != '>')
        fail("An entity declaration is malformed", declaration);
    ++m_p;

    // The length limit fails the whole parse. The checks after it only leave the entity out.
    if (value.size() > kMaxEntityValueLength)
        fail("The entity \"" + shown(entityName) + "\" is longer than 10,000 characters",
             declaration);
    // Declared entities may be referred to anywhere, attribute values included.
    m_storage->irregularReferences = true;
    // Values that hold references would need a second round of expansion, and
    // values that look like markup or script must never reach the text.
    if (value.find('&') != std::string_view::npos)
        return;
    if (m_options.isUnsafeEntityValue && m_options.isUnsafeEntityValue(value))
        return;
    if (m_entities.count(entityName))
        return; // the first declaration binds
    if (m_entities.size() >= kMaxEntityDeclarations)
        fail("The document declares more than 1,000 entities", declaration);
    m_entities.emplace(entityName, value);
    // Also kept in declaration order in storage, with the same first-wins rule as the map.
    m_storage->entities.emplace_back(entityName, value);
}

// Steps back from before over trailing white space and over complete comments and processing
// instructions that end there. It returns where the trailing markup begins. For example,
// "x<!--c--> " gives 1.
std::size_t markupEnd(std::string_view text, std::size_t before)
{
    std::size_t end = std::min(before, text.size());
    for (;;) {
        while (end > 0 && isSpace(text[end - 1]))
            --end;
        const std::string_view head = text.substr(0, end);
        std::size_t open = std::string_view::npos;
        if (head.ends_with("-->"))
            open = head.rfind("<!--", end - 3);
        else if (head.ends_with("?>"))
            open = head.rfind("<?", end - 2);
        if (open == std::string_view::npos)
            return end;
        end = open;
    }
}

std::size_t endTagAt(std::string_view text, std::size_t begin, std::size_t end)
{
    // A span ending in "/>", or one too short to hold an end tag, has no end tag, so begin is
    // returned.
    if (end < begin + 2 || text.substr(end - 2, 2) == "/>")
        return begin;
    // The last '<' in the span is taken as the start of its closing tag.
    const std::size_t at = text.rfind('<', end - 1);
    return at == std::string_view::npos || at < begin ? begin : at;
}

namespace {

// Past what begins at `at` when it is a comment, CDATA section, processing instruction or
// declaration; `at` itself when it is a tag.
std::size_t pastNonTag(std::string_view text, std::size_t at)
{
    if (at + 1 >= text.size() || (text[at + 1] != '!' && text[at + 1] != '?'))
        return at;
    const auto past = [&](std::string_view terminator, std::size_t from) {
        const std::size_t found = text.find(terminator, from);
        // An unclosed construct runs to the end of the text.
        return found == std::string_view::npos ? text.size() : found + terminator.size();
    };
    const std::string_view rest = text.substr(at);
    if (rest.starts_with("<!--"))
        return past("-->", at + 4);
    if (rest.starts_with("<![CDATA["))
        return past("]]>", at + 9);
    if (rest.starts_with("<?"))
        return past("?>", at + 2);
    if (rest.starts_with("<!"))
        return past(">", at + 2);
    return at;
}

// Past the ">" of the tag at `at`, quoted attribute values skipped.
std::size_t pastTag(std::string_view text, std::size_t at)
{
    char quote = 0;
    // A '>' inside a quoted attribute value does not end the tag. An unclosed tag runs to the end
    // of the text.
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i + 1;
        }
    }
    return text.size();
}

} // namespace

Markup elementAt(std::string_view text, std::size_t begin)
{
    Markup element;
    element.begin = begin;
    const char *name = text.data() + begin + 1;
    element.name = std::string_view(
        name, static_cast<std::size_t>(tagNameEnd(name, text.data() + text.size()) - name));
    const std::size_t open = pastTag(text, begin);
    element.inner = element.innerEnd = element.end = open;
    if (open >= 2 && text[open - 2] == '/')
        return element; // an empty-element tag
    // Counts nesting, not names: the first end tag that brings depth to zero closes the element.
    int depth = 1;
    std::size_t at = open;
    while ((at = text.find('<', at)) != std::string_view::npos) {
        if (const std::size_t skipped = pastNonTag(text, at); skipped != at) {
            at = skipped;
        } else if (text[at + 1] == '/') {
            const std::size_t close = pastTag(text, at);
            if (--depth == 0) {
                element.innerEnd = at;
                element.end = close;
                return element;
            }
            at = close;
        } else {
            const std::size_t tag = pastTag(text, at);
            // Ignores unclosed tags and empty-element tags, since neither opens a level.
            if (text[tag - 1] == '>' && text[tag - 2] != '/')
                ++depth;
            at = tag;
        }
    }
    // With no matching end tag, the element and its content run to the end of the text.
    element.innerEnd = element.end = text.size();
    return element;
}

Markup elementAt(std::string_view text, std::size_t begin, std::size_t end)
{
    Markup element;
    element.begin = begin;
    element.end = end;
    const char *name = text.data() + begin + 1;
    element.name = std::string_view(
        name, static_cast<std::size_t>(tagNameEnd(name, text.data() + text.size()) - name));
    // Both bounds are clamped, so inner never passes end and innerEnd never comes before inner.
    element.inner = std::min(pastTag(text, begin), end);
    element.innerEnd = std::max(endTagAt(text, begin, end), element.inner);
    return element;
}

// Collects the elements at the top level of the range and skips over each one's content. It stops
// at the first end tag, which closes the enclosing element.
void elementsIn(std::string_view text, std::size_t from, std::size_t to, std::vector<Markup> &out)
{
    std::size_t at = from;
    while ((at = text.find('<', at)) != std::string_view::npos && at < to) {
        if (const std::size_t skipped = pastNonTag(text, at); skipped != at) {
            at = skipped;
            continue;
        }
        if (at + 1 < text.size() && text[at + 1] == '/')
            break;
        out.push_back(elementAt(text, at));
        at = out.back().end;
    }
}

// Copies markup into out while rewriting ampersands. Valid character references and predefined
// entities are kept. References to forbidden code points are removed. Declared entities become
// their escaped values. Any other '&' becomes "&amp;". CDATA sections and comments are copied
// unchanged.
void cleanMarkup(std::string &out,
                 std::string_view markup,
                 const std::vector<std::pair<std::string_view, std::string_view>> &entities)
{
    const std::size_t size = markup.size();
    std::size_t run = 0;
    std::size_t i = 0;
    const auto skipPast = [&](std::string_view terminator, std::size_t from) {
        const std::size_t at = markup.find(terminator, from);
        return at == std::string_view::npos ? size : at + terminator.size();
    };
    while (i < size) {
        const char c = markup[i];
        if (c == '<') {
            if (markup.compare(i, 9, "<![CDATA[") == 0)
                i = skipPast("]]>", i + 9);
            else if (markup.compare(i, 4, "<!--") == 0)
                i = skipPast("-->", i + 4);
            else
                ++i;
            continue;
        }
        if (c != '&') {
            ++i;
            continue;
        }
        // The window allows up to 32 characters between '&' and ';', the same limit addText uses.
        const std::size_t semicolon = markup.substr(0, std::min(size, i + 34)).find(';', i + 1);
        std::string_view replacement = "&amp;";
        std::size_t length = 1;
        bool escapeValue = false;
        if (semicolon != std::string_view::npos) {
            const std::string_view body = markup.substr(i + 1, semicolon - i - 1);
            if (!body.empty() && body[0] == '#') {
                const long long cp = characterReference(body);
                if (cp >= 0) {
                    length = body.size() + 2;
                    if (!producesNothing(cp)) {
                        i += length;
                        continue; // a valid reference stays as written
                    }
                    // Empty replacement over the reference's length: the reference is dropped.
                    replacement = {};
                }
            } else if (!predefinedEntity(body).empty()) {
                i = semicolon + 1;
                continue;
            } else {
                const auto entity
                    = std::find_if(entities.begin(), entities.end(),
                                   [&](const auto &declared) { return declared.first == body; });
                if (entity != entities.end()) {
                    replacement = entity->second;
                    length = body.size() + 2;
                    escapeValue = true;
                }
            }
        }
        // Copies the untouched text since the last rewrite before writing the replacement.
        out.append(markup.data() + run, i - run);
        if (escapeValue) {
            // For example, a value "a<b" is written as "a&lt;b". Apostrophes are written as they
            // are.
            for (char v : replacement) {
                switch (v) {
                case '&': out += "&amp;"; break;
                case '<': out += "&lt;"; break;
                case '>': out += "&gt;"; break;
                case '"': out += "&quot;"; break;
                default: out += v;
                }
            }
        } else {
            out += replacement;
        }
        i += length;
        run = i;
    }
    out.append(markup.data() + run, size - run);
}

Result<Document> Document::parse(std::string_view source, const ParseOptions &options)
{
    // A fresh Parser for each call, so no state carries over between documents.
    return Parser(source, options).run();
}

} // namespace vs::xml
