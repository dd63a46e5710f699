/*
 * Turns task notes written as RTF or HTML into plain text, with bold and italic kept as "**" and
 * "*" markers and list items as "- " lines, and checks text against two lists of regular
 * expressions. cleanNotes picks a converter by looking at the start of the notes: RTF when "{\rtf"
 * follows any leading white space, HTML when a tag appears within the first 100 characters,
 * otherwise the notes are kept as they are. Each converter is a fixed chain of string passes, each
 * reading the previous pass's output and ending in tidyWhiteSpace, so their order matters. The
 * HTML passes share the NextChar and EndTagFinder caches so that a forward scan stays linear. The
 * pattern lists are compiled once into one static vector that firstUnsafeMatch walks in order,
 * HTML patterns first.
 */
#include "mspdi/notes.h"

#include "model/utf8.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <vector>

namespace vs::mspdi {
namespace {

constexpr std::size_t npos = std::string_view::npos;

// ASCII letters only: RTF control words and HTML tag names are matched by these, so a non-ASCII
// letter never extends a word or a name.
bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isWordChar(char c)
{
    return isLetter(c) || isDigit(c) || c == '_';
}

bool isSpaceOrTab(char c)
{
    return c == ' ' || c == '\t';
}

bool isWhiteSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// ASCII only and independent of the locale, so bytes of UTF-8 sequences pass through unchanged.
char toLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Gives 0 to 15 for a hex digit of either case and -1 for anything else, so callers test for >= 0
// before using the value; for example 'B' gives 11.
int hexValue(char c)
{
    if (isDigit(c))
        return c - '0';
    const char lower = toLower(c);
    if (lower >= 'a' && lower <= 'f')
        return lower - 'a' + 10;
    return -1;
}

// A position equal to the size leaves an empty suffix, which starts only with an empty word; a
// position past the end returns false instead of letting substr throw.
bool hasAt(std::string_view text, std::size_t pos, std::string_view word)
{
    return pos <= text.size() && text.substr(pos).starts_with(word);
}

// `lowerWord` is lower case.
bool hasAtNoCase(std::string_view text, std::size_t pos, std::string_view lowerWord)
{
    if (pos > text.size() || text.size() - pos < lowerWord.size())
        return false;
    for (std::size_t i = 0; i < lowerWord.size(); ++i) {
        if (toLower(text[pos + i]) != lowerWord[i])
            return false;
    }
    return true;
}

bool equalsNoCase(std::string_view text, std::string_view lowerWord)
{
    return text.size() == lowerWord.size() && hasAtNoCase(text, 0, lowerWord);
}

// Length of the UTF-8 sequence starting at `pos`, so a removal never leaves half a character.
std::size_t characterLength(std::string_view text, std::size_t pos)
{
    // The lead byte gives the expected length (0xE2 gives 3), but counting stops at the end of the
    // text or at the first byte that is not a continuation byte, so a broken sequence yields a
    // shorter length and a stray continuation byte counts as 1.
    const auto lead = static_cast<unsigned char>(text[pos]);
    const std::size_t expected = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    std::size_t length = 1;
    while (length < expected && pos + length < text.size()
           && (static_cast<unsigned char>(text[pos + length]) & 0xC0) == 0x80)
        ++length;
    return length;
}

// The first `count` characters (code points, not bytes) of the text.
std::string_view firstCharacters(std::string_view text, std::size_t count)
{
    // Counts lead bytes, meaning every byte that is not 10xxxxxx, and cuts before the one after
    // the first `count`. For "aéb" and count 2, the leads sit at 0, 1 and 3, so at i = 3 seen is 2
    // and the 3-byte "aé" is returned; shorter text comes back whole.
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && seen++ == count)
            return text.substr(0, i);
    }
    return text;
}

// The result is a view into the argument, so it lives only as long as that text.
std::string_view trimmed(std::string_view text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isWhiteSpace(text[begin]))
        ++begin;
    while (end > begin && isWhiteSpace(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

// For example "a \t b\r\n\r\n\r\nc" becomes "a \t b\n\n\nc" after the first pass and "a b\n\nc"
// after the second.
std::string tidyWhiteSpace(std::string_view text)
{
    // Line breaks first. Blanks that end a line are popped off the output when the line feed
    // arrives, which keeps this linear however long the run of blanks.
    std::string lines;
    lines.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // A CR LF pair counts as one break and a lone CR becomes a line feed.
        if (c == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            c = '\n';
        }
        if (c == '\n') {
            while (!lines.empty() && isSpaceOrTab(lines.back()))
                lines.pop_back();
        }
        lines += c;
    }

    std::string out;
    out.reserve(lines.size());
    for (std::size_t i = 0; i < lines.size();) {
        const char c = lines[i];
        if (c != '\n' && !isSpaceOrTab(c)) {
            out += c;
            ++i;
            continue;
        }
        std::size_t end = i;
        // A run is made only of the class of its first character, line feeds or blanks, so blanks
        // that start a line stay a separate run.
        while (end < lines.size() && (c == '\n' ? lines[end] == '\n' : isSpaceOrTab(lines[end])))
            ++end;
        const std::size_t run = end - i;
        // Line feed runs are capped at two, so at most one blank line remains.
        if (c == '\n')
            out.append(std::min<std::size_t>(run, 2), '\n');
        else
            out += run >= 2 ? ' ' : c;
        i = end;
    }
    // Copied out of the trimmed view, because `out` dies at the return.
    return std::string(trimmed(out));
}

// ---- RTF -------------------------------------------------------------------------------------

// Destinations whose text is not part of what the writer typed: tables, metadata, pictures.
constexpr std::array<std::string_view, 15> kDroppedDestinations = {
    "fonttbl", "colortbl",  "stylesheet",   "info",          "generator",
    "pict",    "themedata", "latentstyles", "listtable",     "revtbl",
    "rsidtbl", "datastore", "mmathPr",      "wgrffmtfilter", "xmlnstbl",
};

// Index just past the brace that closes the group opening at `open`, or the end of the text
// when the group is never closed.
std::size_t groupEnd(std::string_view rtf, std::size_t open)
{
    // Depth starts at zero because `open` is the brace itself. For "{a{b}c}d" from 0 the depth
    // goes 1, 2, 1, 0 and the result is 7, just past the brace at 6.
    std::size_t depth = 0;
    for (std::size_t i = open; i < rtf.size(); ++i) {
        if (rtf[i] == '\\') {
            // Skipping the character after a backslash also keeps "\\" from escaping the brace
            // that follows it.
            ++i; // an escaped brace does not count
        } else if (rtf[i] == '{') {
            ++depth;
        } else if (rtf[i] == '}' && --depth == 0) {
            return i + 1;
        }
    }
    return rtf.size();
}

// A group whose first control word is "\*" is dropped whatever follows; otherwise only the letters
// of its first control word are compared, with exact case, so "{\fonttbl{\f0 Arial;}}" is dropped
// and "{\b x}" is kept.
bool isDroppedGroup(std::string_view rtf, std::size_t open)
{
    std::size_t i = open + 1;
    while (i < rtf.size() && (isSpaceOrTab(rtf[i]) || rtf[i] == '\n' || rtf[i] == '\r'))
        ++i;
    if (hasAt(rtf, i, "\\*"))
        return true;
    if (i >= rtf.size() || rtf[i] != '\\')
        return false;
    std::size_t end = i + 1;
    while (end < rtf.size() && isLetter(rtf[end]))
        ++end;
    const std::string_view word = rtf.substr(i + 1, end - i - 1);
    return std::find(kDroppedDestinations.begin(), kDroppedDestinations.end(), word)
           != kDroppedDestinations.end();
}

// Runs first in rtfToText so that font names, metadata and picture data never reach the later
// passes as text.
std::string dropIgnorableGroups(std::string_view rtf)
{
    std::string out;
    out.reserve(rtf.size());
    for (std::size_t i = 0; i < rtf.size();) {
        if (rtf[i] == '\\') {
            // Copy an escape whole so that "\{" is never taken for a group.
            const std::size_t length = std::min<std::size_t>(2, rtf.size() - i);
            out.append(rtf.substr(i, length));
            i += length;
        } else if (rtf[i] == '{' && isDroppedGroup(rtf, i)) {
            // The whole group, nested groups included, is skipped; an unclosed dropped group takes
            // the rest of the text.
            i = groupEnd(rtf, i);
            // One space keeps the words on either side of the removed group apart.
            out += ' ';
        } else {
            out += rtf[i++];
        }
    }
    return out;
}

// "{\b text}" and "{\i text}": only simple groups, whose text has no groups or control words.
std::string markBoldAndItalic(std::string_view rtf)
{
    std::string out;
    out.reserve(rtf.size());
    for (std::size_t i = 0; i < rtf.size();) {
        if (rtf[i] == '{' && i + 3 < rtf.size() && rtf[i + 1] == '\\'
            && (rtf[i + 2] == 'b' || rtf[i + 2] == 'i') && isWhiteSpace(rtf[i + 3])) {
            std::size_t textStart = i + 3;
            while (textStart < rtf.size() && isWhiteSpace(rtf[textStart]))
                ++textStart;
            std::size_t end = textStart;
            while (end < rtf.size() && rtf[end] != '{' && rtf[end] != '}' && rtf[end] != '\\')
                ++end;
            // The group is rewritten only when its text is not empty and it ends at a closing
            // brace.
            if (end > textStart && end < rtf.size() && rtf[end] == '}') {
                const std::string_view marker = rtf[i + 2] == 'b' ? "**" : "*";
                out += marker;
                out.append(rtf.substr(textStart, end - textStart));
                out += marker;
                i = end + 1;
                continue;
            }
        }
        out += rtf[i++];
    }
    return out;
}

// The next character must not be a word character, so "\par" does not match inside "\pard" or
// "\par0".
bool isWholeWordAt(std::string_view text, std::size_t pos, std::string_view word)
{
    return hasAt(text, pos, word)
           && (pos + word.size() == text.size() || !isWordChar(text[pos + word.size()]));
}

// Runs before removeControlWords, which would otherwise delete these words along with every other
// control word.
std::string convertBreaks(std::string_view rtf)
{
    struct Break
    {
        std::string_view word;
        std::string_view text;
    };
    static constexpr std::array<Break, 4> kBreaks = {{
        {"\\par", "\n"},
        {"\\line", "\n"},
        {"\\sect", "\n\n"},
        {"\\tab", "\t"},
    }};
    std::string out;
    out.reserve(rtf.size());
    for (std::size_t i = 0; i < rtf.size();) {
        const Break *found = nullptr;
        if (rtf[i] == '\\') {
            for (const Break &b : kBreaks) {
                if (isWholeWordAt(rtf, i, b.word)) {
                    found = &b;
                    break;
                }
            }
        }
        if (!found) {
            out += rtf[i++];
            continue;
        }
        out += found->text;
        i += found->word.size();
        // Only "\par" consumes one delimiting space; after the other words a following space stays
        // in the text.
        if (found->word == "\\par" && i < rtf.size() && rtf[i] == ' ')
            ++i;
    }
    return out;
}

// "\'hh" escapes, read as Windows-1252; characters with no plain-text stand-in are dropped.
std::string convertHexEscapes(std::string_view rtf)
{
    std::string out;
    out.reserve(rtf.size());
    for (std::size_t i = 0; i < rtf.size();) {
        if (!(rtf[i] == '\\' && i + 3 < rtf.size() && rtf[i + 1] == '\''
              && hexValue(rtf[i + 2]) >= 0 && hexValue(rtf[i + 3]) >= 0)) {
            out += rtf[i++];
            continue;
        }
        // For example "\'41" gives 4 * 16 + 1 = 65, which is in 32 to 126 and is appended as that
        // byte. Codes below 32 and codes with no branch here add nothing.
        const int code = hexValue(rtf[i + 2]) * 16 + hexValue(rtf[i + 3]);
        if (code >= 32 && code <= 126)
            out += static_cast<char>(code);
        else if (code == 133)
            out += "...";
        else if (code == 145 || code == 146)
            out += '\'';
        else if (code == 147 || code == 148)
            out += '"';
        else if (code >= 149 && code <= 151)
            out += '-';
        else if (code == 160)
            out += ' ';
        // All four characters are consumed whether or not anything was appended.
        i += 4;
    }
    return out;
}

// Scans left to right and removes non-overlapping occurrences; removing "\*" from "{\*\x}" gives
// "{\x}".
std::string removeAll(std::string_view text, std::string_view needle)
{
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    for (std::size_t at = text.find(needle); at != npos; at = text.find(needle, from)) {
        out.append(text.substr(from, at - from));
        from = at + needle.size();
    }
    out.append(text.substr(from));
    return out;
}

// A backslash, letters, an optional numeric parameter and one optional delimiting white space.
std::string removeControlWords(std::string_view rtf)
{
    std::string out;
    out.reserve(rtf.size());
    for (std::size_t i = 0; i < rtf.size();) {
        if (rtf[i] != '\\' || i + 1 >= rtf.size() || !isLetter(rtf[i + 1])) {
            out += rtf[i++];
            continue;
        }
        std::size_t end = i + 1;
        while (end < rtf.size() && isLetter(rtf[end]))
            ++end;
        // A minus sign belongs to the word only as the sign of a parameter.
        const std::size_t digits = end < rtf.size() && rtf[end] == '-' ? end + 1 : end;
        if (digits < rtf.size() && isDigit(rtf[digits])) {
            end = digits;
            while (end < rtf.size() && isDigit(rtf[end]))
                ++end;
        }
        // Only one white space character is the delimiter; any further ones remain as text.
        if (end < rtf.size() && isWhiteSpace(rtf[end]))
            ++end;
        i = end;
    }
    return out;
}

// Removes a backslash together with the character after it when that character is not a letter or
// white space, which also removes escaped braces and backslashes; characterLength makes the
// removed character a whole UTF-8 sequence.
std::string removeControlSymbols(std::string_view rtf)
{
    std::string out;
    out.reserve(rtf.size());
    for (std::size_t i = 0; i < rtf.size();) {
        if (rtf[i] == '\\' && i + 1 < rtf.size() && !isLetter(rtf[i + 1])
            && !isWhiteSpace(rtf[i + 1])) {
            i += 1 + characterLength(rtf, i + 1);
            continue;
        }
        out += rtf[i++];
    }
    return out;
}

// By now escaped braces are gone, so the braces left here are group delimiters.
std::string removeBraces(std::string_view rtf)
{
    std::string out;
    out.reserve(rtf.size());
    for (const char c : rtf) {
        if (c != '{' && c != '}')
            out += c;
    }
    return out;
}

// For "{\rtf1\ansi{\fonttbl{\f0 Arial;}}\f0 Hello\par {\b World}}" the table group becomes a
// space, the bold group becomes "**World**", "\par " becomes a line feed, "\rtf1", "\ansi " and
// "\f0 " go, and removing the braces leaves "Hello\n**World**".
std::string rtfToText(std::string_view rtf)
{
    std::string text = dropIgnorableGroups(rtf);
    text = markBoldAndItalic(text);
    text = convertBreaks(text);
    text = convertHexEscapes(text);
    text = removeAll(text, "\\*");
    text = removeControlWords(text);
    text = removeControlSymbols(text);
    text = removeBraces(text);
    return tidyWhiteSpace(text);
}

// Leading white space is skipped, and the "{\rtf" check has exact case.
bool looksLikeRtf(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && isWhiteSpace(text[i]))
        ++i;
    return hasAt(text, i, "{\\rtf");
}

// ---- HTML ------------------------------------------------------------------------------------

// The next occurrence of one character at or after a position. The last answer is remembered,
// so a caller that moves forward scans each stretch of text once: without this, thousands of
// "<" with no ">" after them would each rescan the rest of the text.
class NextChar
{
public:
    // Holds a view of the text, so the text must outlive the object.
    NextChar(std::string_view text, char c)
        : m_text(text)
        , m_char(c)
    {}

    std::size_t from(std::size_t pos)
    {
        // A new search happens only when pos falls before the last start or past the last hit;
        // with '>' at 5, from(1) searches, from(3) reuses 5 and from(6) searches again. A miss is
        // reused for any later position, since nothing can be found after it.
        if (!m_searched || pos < m_from || (m_at != npos && pos > m_at)) {
            m_searched = true;
            m_from = pos;
            m_at = m_text.find(m_char, pos);
        }
        return m_at;
    }

private:
    std::string_view m_text;
    char m_char;
    bool m_searched = false;
    std::size_t m_from = 0;
    std::size_t m_at = npos;
};

struct Tag
{
    // The name is a view into the text passed to tagAt.
    std::size_t end; // just past the ">"
    bool closing;
    std::string_view name;
};

// A tag at `lt`: "<", an optional "/", a letter, letters or digits up to a word boundary, then
// anything up to the next ">".
std::optional<Tag> tagAt(std::string_view html, std::size_t lt, NextChar &nextGt)
{
    // "<p class=x>" gives the name "p" and "</B>" a closing tag named "B"; "< p>" and "<1>" are
    // not tags.
    std::size_t i = lt + 1;
    const bool closing = i < html.size() && html[i] == '/';
    if (closing)
        ++i;
    if (i >= html.size() || !isLetter(html[i]))
        return std::nullopt;
    const std::size_t nameStart = i;
    while (i < html.size() && (isLetter(html[i]) || isDigit(html[i])))
        ++i;
    // A name that runs to the end of the text, or is followed by "_", is rejected, so "<a_b>" is
    // not a tag.
    if (i >= html.size() || html[i] == '_')
        return std::nullopt;
    // Anything may lie between the name and the next ">", including another "<".
    const std::size_t gt = nextGt.from(i);
    if (gt == npos)
        return std::nullopt;
    return Tag{gt + 1, closing, html.substr(nameStart, i - nameStart)};
}

struct Span
{
    std::size_t begin;
    std::size_t end;
};

// The first end tag of one element name at or after a position, remembered like NextChar.
class EndTagFinder
{
public:
    // Holds views of both strings, so the text and the name must outlive the finder; it keeps its
    // own ">" cache apart from the caller's.
    EndTagFinder(std::string_view html, std::string_view lowerName)
        : m_html(html)
        , m_name(lowerName)
        , m_nextGt(html, '>')
    {}

    std::optional<Span> from(std::size_t pos)
    {
        // An earlier answer is reused when pos lies between the last start and the found end tag's
        // start, or anywhere past the start when nothing was found.
        if (m_searched && pos >= m_from && (!m_found || pos <= m_found->begin))
            return m_found;
        m_searched = true;
        m_from = pos;
        m_found.reset();
        for (std::size_t lt = m_html.find('<', pos); lt != npos; lt = m_html.find('<', lt + 1)) {
            const std::optional<Tag> tag = tagAt(m_html, lt, m_nextGt);
            if (tag && tag->closing && equalsNoCase(tag->name, m_name)) {
                m_found = Span{lt, tag->end};
                break;
            }
        }
        return m_found;
    }

private:
    std::string_view m_html;
    std::string_view m_name;
    NextChar m_nextGt;
    bool m_searched = false;
    std::size_t m_from = 0;
    std::optional<Span> m_found;
};

// Each element named in `lowerNames` runs from its start tag to the first end tag of the same
// name (nesting is not tracked). With `keepContent` it becomes marker + content + marker;
// otherwise it disappears with its content. Unclosed elements are left alone.
std::string replaceElements(std::string_view html,
                            std::initializer_list<std::string_view> lowerNames,
                            bool keepContent,
                            std::string_view marker)
{
    // One finder per name, so each keeps its own cache as the scan moves forward.
    std::vector<EndTagFinder> endTags;
    for (const std::string_view name : lowerNames)
        endTags.emplace_back(html, name);
    NextChar nextGt(html, '>');
    std::string out;
    out.reserve(html.size());
    std::size_t copied = 0;
    for (std::size_t lt = html.find('<'); lt != npos; lt = html.find('<', lt + 1)) {
        const std::optional<Tag> tag = tagAt(html, lt, nextGt);
        if (!tag || tag->closing)
            continue;
        std::size_t index = 0;
        for (const std::string_view name : lowerNames) {
            if (equalsNoCase(tag->name, name))
                break;
            ++index;
        }
        // Not one of the names: the tag is left for later passes.
        if (index == lowerNames.size())
            continue;
        // The end tag is searched for only after the start tag, so an empty element like "<b></b>"
        // still matches itself.
        const std::optional<Span> endTag = endTags[index].from(tag->end);
        if (!endTag)
            continue;
        out.append(html.substr(copied, lt - copied));
        if (keepContent) {
            out += marker;
            out.append(html.substr(tag->end, endTag->begin - tag->end));
            out += marker;
        }
        copied = endTag->end;
        // The loop header adds one, so scanning resumes just past the end tag.
        lt = endTag->end - 1;
    }
    out.append(html.substr(copied));
    return out;
}

// Each search resumes after the last removed comment. The "-->" is looked for from just after
// "<!--", so in "<!-->" the dashes of the opening do not close it.
std::string removeComments(std::string_view html)
{
    std::string out;
    out.reserve(html.size());
    std::size_t copied = 0;
    for (std::size_t open = html.find("<!--"); open != npos; open = html.find("<!--", copied)) {
        const std::size_t close = html.find("-->", open + 4);
        if (close == npos)
            break; // no later comment can close either
        out.append(html.substr(copied, open - copied));
        copied = close + 3;
    }
    out.append(html.substr(copied));
    return out;
}

// "li" gives "- " at its start and a line break at its end, lists and "br" give one line break,
// paragraph-like tags give two, which tidyWhiteSpace later caps. Any other tag gives an empty
// result and stays in place.
std::string_view blockTagText(const Tag &tag)
{
    // Every name below is short; a longer one cannot match.
    if (tag.name.size() > 10)
        return {};
    std::string lower(tag.name);
    std::transform(lower.begin(), lower.end(), lower.begin(), toLower);
    if (lower == "li")
        return tag.closing ? "\n" : "- ";
    if (lower == "ul" || lower == "ol" || lower == "br")
        return "\n";
    static constexpr std::array<std::string_view, 10> kParagraphs
        = {"p", "div", "h1", "h2", "h3", "h4", "h5", "h6", "blockquote", "pre"};
    if (std::find(kParagraphs.begin(), kParagraphs.end(), lower) != kParagraphs.end())
        return "\n\n";
    return {};
}

// Every other tag is left untouched here and removed by removeTags.
std::string convertBlockTags(std::string_view html)
{
    NextChar nextGt(html, '>');
    std::string out;
    out.reserve(html.size());
    std::size_t copied = 0;
    for (std::size_t lt = html.find('<'); lt != npos; lt = html.find('<', lt + 1)) {
        const std::optional<Tag> tag = tagAt(html, lt, nextGt);
        if (!tag)
            continue;
        const std::string_view text = blockTagText(*tag);
        if (text.empty())
            continue;
        out.append(html.substr(copied, lt - copied));
        out += text;
        copied = tag->end;
        lt = tag->end - 1;
    }
    out.append(html.substr(copied));
    return out;
}

// Removes everything from a "<" to the next ">", whether tag-shaped or not, so "a < b > c" becomes
// "a  c"; once a "<" has no ">" after it, nothing more is removed.
std::string removeTags(std::string_view html)
{
    std::string out;
    out.reserve(html.size());
    std::size_t copied = 0;
    for (std::size_t lt = html.find('<'); lt != npos; lt = html.find('<', copied)) {
        const std::size_t gt = html.find('>', lt + 1);
        if (gt == npos)
            break;
        out.append(html.substr(copied, lt - copied));
        copied = gt + 1;
    }
    out.append(html.substr(copied));
    return out;
}

// `lowerNeedle` starts with "&" and is lower case.
std::string
replaceAllNoCase(std::string_view text, std::string_view lowerNeedle, std::string_view replacement)
{
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    for (std::size_t at = text.find('&'); at != npos; at = text.find('&', at + 1)) {
        if (!hasAtNoCase(text, at, lowerNeedle))
            continue;
        out.append(text.substr(copied, at - copied));
        out += replacement;
        copied = at + lowerNeedle.size();
        at = copied - 1;
    }
    out.append(text.substr(copied));
    return out;
}

// "&#xhh;" (hex) or "&#dd;" (decimal) by the character it names, or by nothing when it names
// no character that can be written as UTF-8 text.
std::string replaceCharacterReferences(std::string_view text, bool hex)
{
    // "&#x41;" in the hex pass and "&#65;" in the decimal pass both give 4 * 16 + 1 = 65, written
    // as "A". "&#0;" and "&#xD800;" are removed, and a reference without ";" stays as written.
    constexpr char32_t kLast = 0x10FFFF;
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    for (std::size_t at = text.find("&#"); at != npos; at = text.find("&#", at + 1)) {
        std::size_t i = at + 2;
        if (hex) {
            // The hex pass skips decimal references, and the decimal pass finds no digit after
            // "&#x", so each reference is handled by exactly one pass.
            if (i >= text.size() || toLower(text[i]) != 'x')
                continue;
            ++i;
        }
        const std::size_t digitsStart = i;
        char32_t value = 0;
        while (i < text.size() && (hex ? hexValue(text[i]) >= 0 : isDigit(text[i]))) {
            const char32_t digit = hex ? hexValue(text[i]) : text[i] - '0';
            // Saturate so that long digit runs cannot wrap around into a valid character.
            value = std::min<char32_t>(value * (hex ? 16 : 10) + digit, kLast + 1);
            ++i;
        }
        if (i == digitsStart || i >= text.size() || text[i] != ';')
            continue;
        out.append(text.substr(copied, at - copied));
        const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
        if (value != 0 && value <= kLast && !surrogate)
            model::appendUtf8(out, value);
        copied = i + 1;
        // The next search starts just after the ";".
        at = i;
    }
    out.append(text.substr(copied));
    return out;
}

// Script and style contents go first so their text never shows; emphasis is marked before tags are
// stripped; entities are decoded only after tag removal, so "&lt;b&gt;" ends as the literal text
// "<b>" and is never removed as a tag.
std::string htmlToText(std::string_view html)
{
    std::string text = replaceElements(html, {"script"}, false, {});
    text = replaceElements(text, {"style"}, false, {});
    text = removeComments(text);
    text = replaceElements(text, {"strong", "b"}, true, "**");
    text = replaceElements(text, {"em", "i"}, true, "*");
    text = convertBlockTags(text);
    text = removeTags(text);
    // One entity at a time, in this order, so "&amp;lt;" ends up as "<".
    text = replaceAllNoCase(text, "&nbsp;", " ");
    text = replaceAllNoCase(text, "&amp;", "&");
    text = replaceAllNoCase(text, "&lt;", "<");
    text = replaceAllNoCase(text, "&gt;", ">");
    text = replaceAllNoCase(text, "&quot;", "\"");
    text = replaceAllNoCase(text, "&#39;", "'");
    text = replaceAllNoCase(text, "&apos;", "'");
    text = replaceCharacterReferences(text, true);
    text = replaceCharacterReferences(text, false);
    return tidyWhiteSpace(text);
}

// Only the first 100 code points are examined, and one tag-shaped "<" with a ">" after it within
// them is enough.
bool looksLikeHtml(std::string_view text)
{
    const std::string_view head = firstCharacters(text, 100);
    NextChar nextGt(head, '>');
    for (std::size_t lt = head.find('<'); lt != npos; lt = head.find('<', lt + 1)) {
        if (tagAt(head, lt, nextGt))
            return true;
    }
    return false;
}

// ---- Content-safety patterns -----------------------------------------------------------------

// "(?s:.|\C)" is any character, line breaks included; "\C" also lets a stray byte that is not
// UTF-8 count as one character instead of hiding a match.
constexpr UnsafePattern kHtmlPatterns[] = {
    {"html-script-open", "script start tag", R"(<script[\s>/])"},
    {"html-script-close", "script end tag", R"(</script[\s>])"},
    {"html-javascript-protocol", "javascript: URL, letters possibly split by white space",
     R"(j[\t\n\r ]*a[\t\n\r ]*v[\t\n\r ]*a[\t\n\r ]*s[\t\n\r ]*c[\t\n\r ]*r[\t\n\r ]*i[\t\n\r ]*p[\t\n\r ]*t[\t\n\r ]*:)"},
    {"html-vbscript-protocol", "vbscript: URL", R"(vbscript[\t\n\r ]*:)"},
    {"html-data-html", "data: URL holding HTML", R"(data\s*:\s*text/html)"},
    {"html-data-xhtml", "data: URL holding XHTML", R"(data\s*:\s*application/xhtml)"},
    {"html-data-svg", "data: URL holding SVG", R"(data\s*:\s*image/svg\+xml)"},
    {"html-inline-event-handler", "on... event handler attribute", R"(\bon\w{1,30}\s*=)"},
    {"html-entity-obfuscated-script", "script tag written with a character reference",
     R"((?:&#x0*3c;?|&#0*60;?|&lt;)\s*script)"},
    {"html-entity-obfuscated-javascript", "javascript: written with character references",
     R"((?:&#x0*6a;?|&#0*106;?)\s*(?:&#x0*61;?|a)(?s:.|\C){0,80}script\s*:)"},
    {"html-style-expression", "CSS expression()", R"(style(?s:.|\C){0,20}expression\s*\()"},
    {"html-object-embed", "object or embed tag", R"(<(?:object|embed)[\s>/])"},
    {"html-base-tag", "base tag", R"(<base[\s>])"},
    {"html-meta-refresh", "meta refresh",
     R"(<meta(?s:.|\C){0,40}http-equiv(?s:.|\C){0,20}refresh)"},
    {"html-srcdoc", "srcdoc attribute", R"(srcdoc\s*=)"},
    {"html-iframe", "iframe tag", R"(<iframe[\s>/])"},
    {"html-form", "form tag", R"(<form[\s>/])"},
};

// Entries that pass true in their last field are compiled with exact case by compiledPatterns. The
// order of both lists decides which id firstUnsafeMatch reports when several patterns match.
constexpr UnsafePattern kXmlPatterns[] = {
    {"xml-cdata-injection", "CDATA section start", R"(<!\[CDATA\[)"},
    {"xml-cdata-close", "CDATA section end", R"(\]\]>)", true},
    {"xml-processing-instruction", "processing instruction", R"(<\?(?:xml-|xml |php|asp))"},
    {"xml-doctype-injection", "document type declaration", R"(<!DOCTYPE(?:\s|\[|$))"},
    {"xml-entity-system", "SYSTEM external identifier", R"(\bSYSTEM\s+["'])"},
    {"xml-entity-public", "PUBLIC external identifier", R"(\bPUBLIC\s+["'])"},
    {"xml-entity-declaration", "entity declaration", R"(<!ENTITY[\s%])"},
    {"xml-billion-laughs", "three entity references in a row", R"((?:&\w{1,20};){3})"},
    {"xml-namespace-confusion", "namespace declaration", R"(\bxmlns(?::\w{1,40})?\s*=)"},
    {"xml-comment-injection", "comment start", R"(<!--)", true},
    {"xml-comment-close", "comment end", R"(-->)", true},
    {"xml-pi-close", "processing instruction end", R"(\?>)", true},
};

struct CompiledPattern
{
    // Points into the constant pattern tables, which live for the whole program.
    std::string_view id;
    std::unique_ptr<const RE2> re;
};

// The function-local static is built once, even when first called from several threads, by the
// language's rule for such statics.
const std::vector<CompiledPattern> &compiledPatterns()
{
    // Compiled once, HTML list first; RE2 matching is safe from several threads at a time.
    static const std::vector<CompiledPattern> compiled = [] {
        std::vector<CompiledPattern> all;
        for (const std::span<const UnsafePattern> list :
             {htmlUnsafePatterns(), xmlUnsafePatterns()}) {
            for (const UnsafePattern &pattern : list) {
                RE2::Options options;
                options.set_case_sensitive(pattern.exactCase);
                all.push_back({pattern.id, std::make_unique<const RE2>(pattern.pattern, options)});
            }
        }
        return all;
    }();
    return compiled;
}

} // namespace

// Absent notes give a default result. Converted notes give the plain text, true and a copy of the
// original; other notes come back as they are with false and no original.
NotesCleaning cleanNotes(std::optional<std::string_view> notes)
{
    if (!notes)
        return {};
    if (looksLikeRtf(*notes))
        return {rtfToText(*notes), true, std::string(*notes)};
    if (looksLikeHtml(*notes))
        return {htmlToText(*notes), true, std::string(*notes)};
    return {std::string(*notes), false, std::nullopt};
}

std::span<const UnsafePattern> htmlUnsafePatterns()
{
    return kHtmlPatterns;
}

std::span<const UnsafePattern> xmlUnsafePatterns()
{
    return kXmlPatterns;
}

// PartialMatch finds a pattern anywhere in the text. The first pattern that matches, in list order
// with HTML before XML, is reported, and its id points into the constant tables.
std::optional<std::string_view> firstUnsafeMatch(std::string_view text)
{
    for (const CompiledPattern &pattern : compiledPatterns()) {
        if (RE2::PartialMatch(text, *pattern.re))
            return pattern.id;
    }
    return std::nullopt;
}

bool isUnsafe(std::string_view text)
{
    return firstUnsafeMatch(text).has_value();
}

} // namespace vs::mspdi
