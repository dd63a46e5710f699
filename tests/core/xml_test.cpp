/*
 * Exercises the vs::xml parser through table-driven cases: each input is parsed, its tree is
 * flattened by dump into a one-line string, and that string is compared with an expected picture
 * or, for refusals, with the start of an expected error message. Further tests check that a moved
 * Document keeps its decoded text and that cleanMarkup rewrites copied markup so its references
 * stand alone. The last test checks that markupEnd, endTagAt, elementAt and elementsIn report
 * offsets into the raw text. The helpers in the anonymous namespace keep no state, so the tests do
 * not depend on their order.
 */
#include "xml/document.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

using vs::xml::Document;
using vs::xml::Element;
using vs::xml::ParseOptions;

namespace {

// A compact picture of a tree: name("text") or name[child,child].
std::string dump(const Element &element)
{
    std::string out(element.name());
    // An element with no children prints its text in quotes, so an element holding both text and
    // children shows only its children.
    if (element.children().begin() == element.children().end())
        return out + "(\"" + std::string(element.text()) + "\")";
    out += '[';
    bool first = true;
    for (const Element &child : element.children()) {
        out += (first ? "" : ",") + dump(child);
        first = false;
    }
    return out + ']';
}

// A failed parse becomes "error: " plus its message, so that success and failure compare as one
// string.
std::string parse(const std::string &text, const ParseOptions &options = {})
{
    auto document = Document::parse(text, options);
    if (!document)
        return "error: " + document.error().message;
    return dump(document->root());
}

// Returns an empty string when times is zero or negative.
std::string repeat(const std::string &piece, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// Used as the isUnsafeEntityValue predicate, so any value containing "<script" counts, and the
// match is case-sensitive.
bool looksLikeScript(std::string_view value)
{
    return value.find("<script") != std::string_view::npos;
}

} // namespace

TEST(XmlParser, TreeTextAndReferences)
{
    struct Case
    {
        const char *name;
        std::string input;
        std::string expected;
    };
    // In the two semicolon cases the count starts after '&': '#' plus 29 zeros plus "65" is 32
    // characters and decodes, while 30 zeros make 33 and the reference is kept as written. In the
    // internal entity case, co's value holds a character reference and stays as &co;, while firm
    // expands.
    const Case cases[] = {
        {"occurrences in document order", "<a><b>1</b><c>x</c><b>2</b></a>",
         R"(a[b("1"),c("x"),b("2")])"},
        {"text trimmed, inner white space kept", "<a>\n  x  y \t</a>", R"(a("x  y"))"},
        {"empty elements", "<a><b/><c></c><d>  </d></a>", R"(a[b(""),c(""),d("")])"},
        {"CDATA untrimmed and undecoded", "<a> <![CDATA[ &amp; <b> ]]> </a>",
         R"(a(" &amp; <b> "))"},
        {"CDATA joined with text", "<a> x<![CDATA[ y ]]>z </a>", R"(a("x y z"))"},
        {"declaration, comments, instructions and attributes ignored",
         "<?xml version=\"1.0\"?>\n<!-- c --><a k=\"1>2\" j='/'><?pi x?>t<!-- <b> --></a>",
         R"(a("t"))"},
        {"namespace prefix kept", "<p:Project xmlns:p=\"u\"><p:Name>N</p:Name></p:Project>",
         R"(p:Project[p:Name("N")])"},
        {"predefined entities", "<a>&lt;&gt;&amp;&quot;&apos;</a>", R"(a("<>&"'"))"},
        {"escaped entity decodes once", "<a>&amp;lt;</a>", R"(a("&lt;"))"},
        {"character references", "<a>&#65;&#x42;&#x1F600;&#xe9;</a>",
         "a(\"AB\xF0\x9F\x98\x80\xC3\xA9\")"},
        {"forbidden code points produce nothing", "<a>a&#0;b&#xD800;c&#1;d&#9;e&#xFFFE;f</a>",
         "a(\"abcd\te"
         "f\")"},
        {"unknown or invalid references kept as written",
         "<a>&foo; & x &#xZZ; &#1114112; &#; &#x;</a>",
         R"(a("&foo; & x &#xZZ; &#1114112; &#; &#x;"))"},
        {"more than 32 characters before the semicolon", "<a>&#" + std::string(30, '0') + "65;</a>",
         "a(\"&#" + std::string(30, '0') + "65;\")"},
        {"32 characters before the semicolon", "<a>&#" + std::string(29, '0') + "65;</a>",
         R"(a("A"))"},
        {"internal entity expanded",
         "<!DOCTYPE a [\n<!ENTITY co \"Acme &#x26; Sons\">\n<!ENTITY firm 'Acme Ltd'>]><a>&firm; "
         "&co;</a>",
         R"(a("Acme Ltd &co;"))"},
        {"first declaration binds",
         "<!DOCTYPE a [<!ENTITY e \"one\"><!ENTITY e \"two\">]><a>&e;</a>", R"(a("one"))"},
        {"other declarations skipped",
         "<!DOCTYPE a SYSTEM \"a.dtd\" [<!ELEMENT a (#PCDATA)><!ATTLIST a k CDATA \"x>\">"
         "<!-- note --> %pe; <!ENTITY e \"v\">]><a>&e;</a>",
         R"(a("v"))"},
    };
    // SCOPED_TRACE labels a failure with the case name, and EXPECT_EQ does not stop the loop, so
    // one run reports every failing case.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse(c.input), c.expected);
    }
}

TEST(XmlParser, UnsafeEntitiesAreNotRegistered)
{
    ParseOptions options;
    // The predicate rejects only x's value, so y is still registered and the text keeps &x;
    // literally while &y; expands.
    options.isUnsafeEntityValue = looksLikeScript;
    EXPECT_EQ(parse("<!DOCTYPE a [<!ENTITY x \"<script>alert(1)</script>\"><!ENTITY y \"ok\">]>"
                    "<a>&x; &y;</a>",
                    options),
              R"(a("&x; ok"))");
}

TEST(XmlParser, Refusals)
{
    // Builds a DOCTYPE of count declarations named e0 upward, each value being valueLength copies
    // of 'v'; count 2 with length 1 gives <!DOCTYPE a [<!ENTITY e0 "v"><!ENTITY e1 "v">]>.
    const auto entities = [](int count, int valueLength) {
        std::string decls;
        for (int i = 0; i < count; ++i)
            decls
                += "<!ENTITY e" + std::to_string(i) + " \"" + std::string(valueLength, 'v') + "\">";
        return "<!DOCTYPE a [" + decls + "]>";
    };
    // nested(2) gives <n><n></n></n>, so each level adds three characters before the first end
    // tag.
    const auto nested = [](int depth) { return repeat("<n>", depth) + repeat("</n>", depth); };
    struct Case
    {
        const char *name;
        std::string input;
        std::string expected; // a prefix of the result
    };
    // In the empty-deepest case, the insertion at 101 * 3 = 303 falls just after the 101st "<n>",
    // so the 102nd level is an empty-element tag and parsing succeeds. In the growth cases, 100
    // references add 99,600 characters, within the limit, and 101 add 100,596. The
    // 10,000-character value parses to a("") because the root holds no text.
    const Case cases[] = {
        {"system entity", "<!DOCTYPE a [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><a>&x;</a>",
         "error: External entities are not supported"},
        {"public entity", "<!DOCTYPE a [<!ENTITY x PUBLIC \"-//x\" \"http://x\">]><a/>",
         "error: External entities are not supported"},
        {"parameter entity", "<!DOCTYPE a [<!ENTITY % p \"x\">]><a/>",
         "error: Parameter entities are not supported"},
        {"invalid entity name", "<!DOCTYPE a [<!ENTITY 1x \"v\">]><a/>",
         "error: Invalid entity name \"1x\""},
        {"second doctype", "<!DOCTYPE a><!DOCTYPE a><a/>",
         "error: Multiple DOCTYPE declarations found."},
        {"101 levels", nested(101), "n[n[n["},
        {"102 levels", nested(102), "error: Maximum nested tags exceeded"},
        {"102 levels, the deepest empty", nested(101).insert(101 * 3, "<n/>"), "n[n[n["},
        {"1,000 declarations", entities(1000, 1) + "<a>&e999;</a>", "a(\"v\")"},
        {"1,001 declarations", entities(1001, 1) + "<a/>",
         "error: The document declares more than 1,000 entities"},
        {"value of 10,000 characters", entities(1, 10000) + "<a/>", "a(\"\")"},
        {"value of 10,001 characters", entities(1, 10001) + "<a/>",
         "error: The entity \"e0\" is longer than 10,000 characters"},
        // Each reference "&e0;" (4 characters) to a 1,000-character value adds 996.
        {"growth within the limit", entities(1, 1000) + "<a>" + repeat("&e0;", 100) + "</a>",
         "a(\"vvv"},
        {"growth over the limit", entities(1, 1000) + "<a>" + repeat("&e0;", 101) + "</a>",
         "error: Entity expansion adds more than 100,000 characters"},
        {"mismatched tag", "<a>\n  <b>x</c>\n</a>",
         "error: Expected </b> but found </c> (line 2, column 7)"},
        {"unclosed element", "<a><b>", "error: The file ends before the element <b> is closed"},
        {"empty text", "", "error: The file has no root element"},
        {"text outside the root", "<a/>x", "error: Text is not allowed outside the root element"},
        {"two roots", "<a/><b/>", "error: Only one root element is allowed"},
        {"unclosed comment", "<a><!-- x</a>", "error: A comment is not closed (line 1, column 4)"},
        {"bad attribute", "<a b></a>", "error: An attribute is malformed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string result = parse(c.input);
        // Only a prefix is compared because deep trees give long results, and at most 200
        // characters of the actual result are printed on failure.
        EXPECT_EQ(result.substr(0, c.expected.size()), c.expected) << result.substr(0, 200);
    }
}

TEST(XmlParser, DocumentOutlivesMoves)
{
    const std::string text = "<a><b>x &amp; y</b></a>";
    auto parsed = Document::parse(text);
    ASSERT_TRUE(parsed);
    // b is looked up only after the move, so the root and the decoded text must stay valid in the
    // moved-to Document.
    Document document = std::move(*parsed);
    const Element *b = document.root().child("b");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->text(), "x & y");
    // child returns nullptr for a name that no child has.
    EXPECT_EQ(document.root().child("c"), nullptr);
}

// A piece of markup copied out of a parsed text stands on its own.
TEST(XmlParser, CleanMarkup)
{
    // The caller supplies the entity values; this value holds quote and angle characters so the
    // expected output shows them escaped again.
    const std::vector<std::pair<std::string_view, std::string_view>> entities
        = {{"who", "Ana \"A\" <L>"}};
    struct Case
    {
        const char *markup;
        const char *clean;
    };
    // Known entities are replaced with their specials escaped, and a bare & becomes &amp;. Unknown
    // or malformed references are escaped as literal text, and forbidden character references are
    // dropped. Predefined and numeric references, CDATA sections and comments are copied
    // unchanged.
    const Case cases[] = {
        {"<a>&who;</a>", "<a>Ana &quot;A&quot; &lt;L&gt;</a>"},
        {"<a b=\"&who;\">x</a>", "<a b=\"Ana &quot;A&quot; &lt;L&gt;\">x</a>"},
        {"<a>R&D &amp; &lt; &#x41; &#65;</a>", "<a>R&amp;D &amp; &lt; &#x41; &#65;</a>"},
        {"<a>x&#1;y&#xFFFE;z</a>", "<a>xyz</a>"},
        {"<a>&unknown; &#xZZ;</a>", "<a>&amp;unknown; &amp;#xZZ;</a>"},
        {"<a><![CDATA[&who; & <b>]]>&who;</a>",
         "<a><![CDATA[&who; & <b>]]>Ana &quot;A&quot; &lt;L&gt;</a>"},
        {"<!-- & &who; --><a/>", "<!-- & &who; --><a/>"},
        {"<a>trailing &</a>", "<a>trailing &amp;</a>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.markup);
        std::string out;
        vs::xml::cleanMarkup(out, c.markup, entities);
        EXPECT_EQ(out, c.clean);
    }
}

// Where an element's markup ends and its end tag begins, from where the next markup begins.
TEST(XmlParser, MarkupEnds)
{
    const std::string text = "<r><a>1</a> <!-- c --> <?p x?>\n <b/></r>";
    // Starting from <b/>, markupEnd steps back over the white space, the comment and the
    // processing instruction to the end of </a>.
    EXPECT_EQ(vs::xml::markupEnd(text, text.find("<b/>")), text.find("</a>") + 4);
    EXPECT_EQ(vs::xml::markupEnd(text, text.find("</r>")), text.find("<b/>") + 4);
    // endTagAt finds where </a> starts given the element's inner start and its end; for an
    // empty-element tag it returns the tag's own start.
    EXPECT_EQ(vs::xml::endTagAt(text, 3, text.find("</a>") + 4), text.find("</a>"));
    const std::size_t b = text.find("<b/>");
    EXPECT_EQ(vs::xml::endTagAt(text, b, b + 4), b) << "an empty-element tag";

    // A walk over markup parsed before: comments, CDATA and quoted '>' are no tags.
    const std::string walked
        = "<r a='>'><x/><!-- <y> --><z q=\"/>\">t<![CDATA[</z>]]><w><z/></w></z>tail</r>";
    // The '>' inside a='>' does not end the start tag, and end lands one past the final '>' of
    // </r>.
    const vs::xml::Markup r = vs::xml::elementAt(walked, 0);
    EXPECT_EQ(r.name, "r");
    EXPECT_EQ(r.end, walked.size());
    std::vector<vs::xml::Markup> inside;
    // Only direct children are collected: the <y> in the comment is no tag, z's q="/>" does not
    // close z, and <w> with its <z/> lies inside z.
    vs::xml::elementsIn(walked, r.inner, r.innerEnd, inside);
    ASSERT_EQ(inside.size(), 2u);
    EXPECT_EQ(inside[0].name, "x");
    // For an empty-element tag, inner is set to end.
    EXPECT_EQ(inside[0].inner, inside[0].end) << "an empty-element tag";
    EXPECT_EQ(inside[1].name, "z");
    EXPECT_EQ(walked.substr(inside[1].inner, inside[1].innerEnd - inside[1].inner),
              "t<![CDATA[</z>]]><w><z/></w>");
    // end points just past </z>.
    EXPECT_EQ(walked.substr(inside[1].end, 4), "tail");

    auto flagged = Document::parse("<!DOCTYPE r [<!ENTITY e \"v\">]><r/>");
    ASSERT_TRUE(flagged);
    // Declaring an entity is enough to set the flag, even when the body has no reference.
    EXPECT_TRUE(flagged->hasIrregularReferences());
    EXPECT_EQ(flagged->entities().size(), 1u);
    // A bare ampersand, a forbidden character reference and an unknown entity each set the flag.
    for (const char *sample : {"<r>a & b</r>", "<r>&#1;</r>", "<r>&nope;</r>"})
        EXPECT_TRUE(Document::parse(sample)->hasIrregularReferences()) << sample;
    // Predefined and valid numeric references and an ampersand inside CDATA leave the flag unset.
    EXPECT_FALSE(Document::parse("<r>&amp;&#65;<![CDATA[&]]></r>")->hasIrregularReferences());
}
