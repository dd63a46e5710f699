/*
 * Checks cleanNotes, which turns RTF or HTML notes into plain text with asterisk emphasis and
 * reports whether it converted anything, and the content scanner firstUnsafeMatch/isUnsafe, which
 * names the first matching pattern from an HTML list and then an XML list. Both main tests are
 * tables walked under SCOPED_TRACE, so a failing row is named in the output. A last test builds
 * very large repetitive inputs and only requires both functions to return. The repeat helper and
 * the two row structs are private to this file.
 */
#include "mspdi/notes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace vs::mspdi;

namespace {

std::string repeat(std::string_view piece, std::size_t times)
{
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

// One cleaning row: a trace label, the input, the text cleanNotes must produce and whether it must
// report a conversion. The last field also decides below whether original must echo the input or
// be empty.
struct CleanCase
{
    const char *name;
    std::string input;
    std::string expected;
    bool wasCleaned;
};

} // namespace

TEST(CleanNotes, ConvertsRtfHtmlAndKeepsPlainText)
{
    // Rows are grouped by the format the input should be detected as. The two length rows pin how
    // HTML is detected. With 96 two-byte characters plus "<b>", the whole tag lies within the
    // first 100 characters, though past byte 100, and the input converts. With 98 x's, "<b>" sits
    // at characters 99 to 101 and the input stays plain. The plain rows show that undetected text
    // comes back byte for byte, trailing CR LF and double spaces included.
    const CleanCase cases[] = {
        // RTF
        {"rtf: font table dropped, bold group, paragraph",
         R"({\rtf1\ansi{\fonttbl{\f0 Arial;}}\f0 Hello {\b world}\par Next})",
         "Hello **world**\nNext", true},
        {"rtf: Windows-1252 escapes, euro sign dropped",
         R"({\rtf1 \'93quoted\'94 \'85 it\'92s \'96 5\'80\'a0\'41})", "\"quoted\" ... it's - 5 A",
         true},
        {"rtf: italic, and only simple \\b groups are bold",
         R"({\rtf1 {\i note} {\b0 plain} {\b {\i nested}}{\b }})", "*note* plain *nested*", true},
        {"rtf: ignorable and metadata groups dropped",
         R"({\rtf1{\*\generator Msftedit 5.41;}{\info{\author Ann}}{ \*\bkmkstart x}{\colortbl;\red0\green0\blue0;}Body})",
         "Body", true},
        {"rtf: an escaped brace does not close a dropped group", R"({\rtf1{\fonttbl A\} B}Text})",
         "Text", true},
        {"rtf: an escaped brace opens no group", R"({\rtf1 a\{\fonttbl b\} c})", "ab c", true},
        {"rtf: unclosed dropped group removes the rest",
         R"({\rtf1 Keep {\stylesheet{\s0 Normal;} lost)", "Keep", true},
        {"rtf: breaks only as whole control words",
         R"({\rtf1 A\par B\par\pard C\line\f1 D\sect\f1 E\tab\f1 F\tabs G})", "A\nB\nC\nD\n\nE\tFG",
         true},
        {"rtf: only \\par takes the space after it", R"({\rtf1 A\line B})", "A\n B", true},
        {"rtf: control words with parameters and control symbols removed",
         R"({\rtf1\li-720\fi-360 Indented\-text \{x\} \foo-bar})", "Indentedtext x -bar", true},
        {"rtf: white space before the header", " \r\n{\\rtf1 x}", "x", true},
        {"rtf: header not at the start is plain text", R"(see {\rtf1 y})", R"(see {\rtf1 y})",
         false},

        // HTML
        {"html: paragraph and list", "<p>One</p><ul><li>A</li><li>B</li></ul>", "One\n\n- A\n- B",
         true},
        {"html: bold and italic elements",
         R"(<p><b>Bold</b>, <STRONG class="x">strong</STRONG>, <em>em</em>, <i>i</i> and <b><i>both</i></b></p>)",
         "**Bold**, **strong**, *em*, *i* and ***both***", true},
        {"html: end tag must match, longer names are not b",
         "<div><b>open</i> and <bdi>x</bdi> <big>y</big></div>", "open and x y", true},
        {"html: nesting is not tracked, the first end tag closes", "<p><b>a<b>b</b>c</b></p>",
         "**ab**c", true},
        {"html: script, style and comments removed with their content",
         R"(<div>Keep<script type="text/javascript">alert('<b>x</b>')</script><STYLE>p{}</STYLE><!-- <p>hidden</p> --> this</div>)",
         "Keep this", true},
        {"html: block tags become line breaks",
         "<div>a<br>b<br/>c<BR />d</div><h2>T</h2><blockquote>Q</blockquote><pre>x</pre>"
         "<ol><li>1</li></ol>",
         "a\nb\nc\nd\n\nT\n\nQ\n\nx\n\n- 1", true},
        {"html: a lone less-than sign stays", "<p>1 < 2</p>", "1 < 2", true},
        {"html: named entities", "<p>a&nbsp;&amp;&lt;b&gt; &QUOT;q&quot; &#39;s&apos; &copy;</p>",
         "a &<b> \"q\" 's' &copy;", true},
        {"html: an escaped entity is decoded once more", "<p>&amp;lt;tag&amp;gt; &amp;amp;</p>",
         "<tag> &amp;", true},
        {"html: character references, invalid ones removed",
         "<p>&#x41;&#66;&#X20ac;&#128512;|&#x110000;|&#xD800;|&#0;|&#99999999999;|&#12|&#x26;#65;</"
         "p>",
         "AB\u20AC\U0001F600|||||&#12|A", true},
        {"html: white space tidied", "<div>a \t\r\n\r\n\r\n\r b  \t c\td</div>", "a\n\n b c\td",
         true},
        {"html: the first 100 characters are counted, not bytes", repeat("\u00E9", 96) + "<b>x",
         repeat("\u00E9", 96) + "x", true},
        {"html: a tag past the first 100 characters is plain text", repeat("x", 98) + "<b>y</b>",
         repeat("x", 98) + "<b>y</b>", false},

        // Plain
        {"plain: a less-than comparison is kept exactly", "Keep cost < 500 and  risk low\r\n",
         "Keep cost < 500 and  risk low\r\n", false},
        {"plain: a name with an underscore is no tag", "Fill in <field_name> later",
         "Fill in <field_name> later", false},
        {"plain: empty", "", "", false},
    };
    for (const CleanCase &c : cases) {
        SCOPED_TRACE(c.name);
        const NotesCleaning result = cleanNotes(c.input);
        EXPECT_EQ(result.cleaned, c.expected);
        EXPECT_EQ(result.wasCleaned, c.wasCleaned);
        // original is filled only on conversion. A converted note keeps its exact input; plain or
        // empty text leaves original empty.
        if (c.wasCleaned)
            EXPECT_EQ(result.original, c.input);
        else
            EXPECT_FALSE(result.original.has_value());
    }
}

// An absent note is not turned into an empty string. cleaned stays nullopt and nothing is reported
// as converted.
TEST(CleanNotes, AbsentNotesStayAbsent)
{
    const NotesCleaning result = cleanNotes(std::nullopt);
    EXPECT_FALSE(result.cleaned.has_value());
    EXPECT_FALSE(result.wasCleaned);
    EXPECT_FALSE(result.original.has_value());
}

namespace {

// One scanner row: the text, and the id of the first pattern expected to match it.
struct UnsafeCase
{
    std::string text;
    const char *expected; // identifier of the first match; nullptr when the text is safe
};

} // namespace

// Rows come in hit and near-miss pairs that fix each pattern's edges. "<scripts>" and
// "</scripted>" show the tag name must end there. "on" followed by 30 letters and "=" is an event
// handler, but 31 letters is not. An "xmlns:" prefix of 41 letters no longer matches. The last
// rows show that the HTML list wins when both lists match, and that ordinary prose with "&", "<"
// and "on" is not flagged.
TEST(ContentSafety, FirstMatchingPatternInListOrder)
{
    const UnsafeCase cases[] = {
        {"<SCRIPT src=x>", "html-script-open"},
        {"<scripts>", nullptr},
        {"x</Script\n", "html-script-close"},
        {"</scripted>", nullptr},
        {"Java\tscr\n ipt :alert(1)", "html-javascript-protocol"},
        {"java-script: see", nullptr},
        {"VBScript :MsgBox", "html-vbscript-protocol"},
        {"DATA : Text/HTML,x", "html-data-html"},
        {"data:application/xhtml+xml,x", "html-data-xhtml"},
        {"data:\nimage/svg+xml;base64,x", "html-data-svg"},
        {R"x(<img src=x onerror = "go()">)x", "html-inline-event-handler"},
        {"on" + repeat("x", 30) + "=", "html-inline-event-handler"},
        {"on" + repeat("x", 31) + "=", nullptr},
        {"Donation=5, ratio on = 2", nullptr},
        {"&#x003C;script>", "html-entity-obfuscated-script"},
        {"&#060 SCRIPT", "html-entity-obfuscated-script"},
        {"&#x6A;&#x61;vascript:x", "html-entity-obfuscated-javascript"},
        {"&#106;avascript:x", "html-entity-obfuscated-javascript"},
        {R"x(<p style="width: expression (alert(1))">)x", "html-style-expression"},
        {"style guide, see the regular expression(s)", nullptr},
        {"<embed/src=x>", "html-object-embed"},
        {"<base href=x>", "html-base-tag"},
        {"<basement>", nullptr},
        {R"(<meta http-equiv="refresh" content="0;url=x">)", "html-meta-refresh"},
        {"<meta " + repeat("x", 41) + "http-equiv refresh", nullptr},
        {"srcdoc = 'x'", "html-srcdoc"},
        {"<IFRAME\nsrc=x>", "html-iframe"},
        {"<form>", "html-form"},
        {"<formula>", nullptr},
        {"<![cdata[x", "xml-cdata-injection"},
        {"a]]>b", "xml-cdata-close"},
        {"<?xml version='1.0'", "xml-processing-instruction"},
        {"<?xmlfoo", nullptr},
        {"x <!DOCTYPE", "xml-doctype-injection"},
        {"<!DOCTYPEx", nullptr},
        {R"(SYSTEM "http://x/y.dtd")", "xml-entity-system"},
        {"filesystem 'x'", nullptr},
        {"public 'x'", "xml-entity-public"},
        {"<!ENTITY%x", "xml-entity-declaration"},
        {"&a;&b;&c;", "xml-billion-laughs"},
        {"&a;&b; &c;", nullptr},
        {R"(<svg xmlns:svg = "x">)", "xml-namespace-confusion"},
        {"xmlns:" + repeat("a", 41) + "=", nullptr},
        {"a <!-- b", "xml-comment-injection"},
        {"a --> b", "xml-comment-close"},
        {"done?>", "xml-pi-close"},
        // The HTML list is tried before the XML list.
        {"<script>-->", "html-script-open"},
        {"Velmora Industries & Sons: phase 2 (Q1 < Q2), on-site", nullptr},
    };

    // Ids seen as expected results, so that the end of the test can require every pattern in both
    // lists to be hit by some row.
    std::set<std::string> covered;
    for (const UnsafeCase &c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<std::string_view> match = firstUnsafeMatch(c.text);
        // isUnsafe must agree with firstUnsafeMatch: true exactly when a row expects an id.
        EXPECT_EQ(isUnsafe(c.text), c.expected != nullptr);
        if (c.expected) {
            EXPECT_EQ(match, std::string_view(c.expected));
            covered.insert(c.expected);
        } else {
            EXPECT_EQ(match, std::nullopt);
        }
    }

    // Every pattern is shown to match, which also proves that each one compiles.
    EXPECT_EQ(htmlUnsafePatterns().size(), 17u);
    // Adding a pattern to either list changes these counts. Unless a row above names its id, the
    // coverage loop below then fails.
    EXPECT_EQ(xmlUnsafePatterns().size(), 12u);
    for (const auto &list : {htmlUnsafePatterns(), xmlUnsafePatterns()}) {
        for (const UnsafePattern &pattern : list)
            EXPECT_TRUE(covered.contains(std::string(pattern.id))) << pattern.id;
    }
}

// Every input is roughly a million bytes; "<<<<" repeated 250,000 times alone is 1,000,000
// characters. Rescanning the rest of such an input at each position would cost some 5×10^11 steps.
// The test sets no time limit of its own; it passes by finishing.
TEST(NotesAndContentSafety, HostileInputsFinish)
{
    // Inputs built to make a naive scanner rescan the rest of the text at every position.
    constexpr std::size_t kTimes = 250'000;
    // The "<p>" and RTF-header prefixes send the first six inputs down the HTML and RTF paths of
    // cleanNotes instead of the plain path. The last two target the scanner's spaced-out protocol,
    // entity, style and meta patterns.
    const std::string inputs[] = {
        "<p>" + repeat("<<<<", kTimes),
        "<p>" + repeat("<b <i <script ", kTimes / 3),
        "<p>" + repeat("&a;&#x;&#1", kTimes / 2),
        "{\\rtf1" + repeat("{\\b{\\b{", kTimes / 2),
        "{\\rtf1" + repeat("{\\b  x\\", kTimes / 2),
        "{\\rtf1" + repeat("{\\fonttbl", kTimes / 2),
        repeat("j a v a s c r i p t", kTimes / 5),
        repeat("&#x6a;a style <meta http-equiv", kTimes / 8),
    };
    for (const std::string &input : inputs) {
        // Only the first 20 characters go into the trace, so a failure message does not carry a
        // megabyte of text.
        SCOPED_TRACE(input.substr(0, 20));
        EXPECT_TRUE(cleanNotes(input).cleaned.has_value());
        // The verdict is ignored; only returning matters here.
        isUnsafe(input);
    }
}
