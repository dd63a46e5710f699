/*
 * Tests the path helpers: normalize, the openable-extension check, turning launch arguments into
 * paths, percent decoding and encoding, the location label for recent files, and describe. The
 * Paths fixture builds a temporary tree with Documents/Plans, a one-byte Documents/Plan.xml and a
 * Docs symbolic link pointing at Documents.
 */
#include "support.h"

#include "host/paths.h"

#include <QDir>

#include <unistd.h>

namespace vs::host::test {
namespace {

class Paths : public ::testing::Test
{
protected:
    // The root is made canonical so the expected values match what normalize resolves to.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The canonical form, in case the temporary folder sits behind a link.
        m_root = QFileInfo(m_dir.path()).canonicalFilePath();
        QDir(m_root).mkpath(QStringLiteral("Documents/Plans"));
        writeBytes(m_root + QStringLiteral("/Documents/Plan.xml"), "x");
        ASSERT_EQ(::symlink(QFile::encodeName(m_root + QStringLiteral("/Documents")).constData(),
                            QFile::encodeName(m_root + QStringLiteral("/Docs")).constData()),
                  0);
    }

    QTemporaryDir m_dir;
    QString m_root;
};

// Every spelling of an existing file maps to its canonical path. For a file that does not exist
// yet, the deepest existing folder is resolved and the rest is appended. Docs/Plans/Later becomes
// Documents/Plans/Later because only Documents/Plans exists.
TEST_F(Paths, NormalizeGivesOneKeyPerFile)
{
    struct Case
    {
        QString path;
        QString expected;
    };
    const QString plan = m_root + QStringLiteral("/Documents/Plan.xml");
    const QString fresh = m_root + QStringLiteral("/Documents/Plans/New plan.xml");
    const Case cases[] = {
        {plan, plan},
        {m_root + QStringLiteral("/Documents/./Plan.xml"), plan},
        {m_root + QStringLiteral("/Documents/Plans/../Plan.xml"), plan},
        {m_root + QStringLiteral("/Docs/Plan.xml"), plan},
        {m_root + QStringLiteral("//Documents///Plan.xml"), plan},
        // Not there yet: the deepest existing folder is resolved, the rest kept.
        {fresh, fresh},
        {m_root + QStringLiteral("/Docs/./Plans/New plan.xml"), fresh},
        {m_root + QStringLiteral("/Docs/Plans/Later/New plan.xml"),
         m_root + QStringLiteral("/Documents/Plans/Later/New plan.xml")},
        // Nothing resolves: unchanged.
        {QStringLiteral("relative-that-does-not-exist.xml"),
         QStringLiteral("relative-that-does-not-exist.xml")},
        {QStringLiteral(""), QStringLiteral("")},
        // A missing folder followed by "..": no component to carry over, so unchanged.
        {m_root + QStringLiteral("/missing/../Plan.xml"),
         m_root + QStringLiteral("/missing/../Plan.xml")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(normalize(c.path).toStdString(), c.expected.toStdString());
    }
}

// The extension is compared case-insensitively on the last suffix, so ".bak" after ".xml" is
// refused. The name needs a stem before the dot, a trailing slash is ignored, and a non-ASCII
// letter does not count as its ASCII lookalike.
TEST_F(Paths, OpenableExtensions)
{
    EXPECT_EQ(openableExtensions().size(), 23);
    struct Case
    {
        const char *path;
        bool openable;
    };
    const Case cases[] = {
        {"/a/Plan.xml", true},
        {"/a/Plan.MPP", true},
        {"/a/Plan.Xml", true},
        {"/a/b.c/Plan.xer", true},
        {"/a/board.schedule_grid", true},
        {"/a/schedule_grid", false},
        {"/a/.xml", false},
        {"/a/Plan.", false},
        {"/a/Plan", false},
        {"/a/notes.txt", false},
        {"/a/Plan.xml.bak", false},
        {"/a/Plan.csv", true},
        {"/a/Plan.xlsx", true},
        {"/a/Plan.cdpz", true},
        {"/a/Plan.\u00CDML", false},
        {"/a/Plan.xml/", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(hasOpenableExtension(QString::fromUtf8(c.path)), c.openable);
    }
}

// The first argument is skipped. Options, empty strings and non-openable names are dropped.
// Relative names are joined to cwd without cleaning "./". Only local file URLs are decoded, and
// other hosts or schemes are dropped.
TEST_F(Paths, LaunchArgumentsBecomeOpenablePaths)
{
    const QString cwd = QStringLiteral("/home/ana/work");
    const QStringList args = {QStringLiteral("/usr/bin/velmora-schedule"),
                              QStringLiteral("Plan.xml"),
                              QStringLiteral("--verbose"),
                              QStringLiteral("notes.txt"),
                              QStringLiteral("./sub/Other.MPP"),
                              QStringLiteral(""),
                              QStringLiteral("-psn_0_12345"),
                              QStringLiteral("/abs/Third.xer"),
                              QStringLiteral("file:///home/ana/Fourth%20plan.xml"),
                              QStringLiteral("file://elsewhere/share/Fifth.xml"),
                              QStringLiteral("velmora-schedule://project/p1?org=o1")};
    EXPECT_EQ(openablePathsFromArgs(args, cwd),
              (QStringList{QStringLiteral("/home/ana/work/Plan.xml"),
                           QStringLiteral("/home/ana/work/./sub/Other.MPP"),
                           QStringLiteral("/abs/Third.xer"),
                           QStringLiteral("/home/ana/Fourth plan.xml")}));
    // Without a working directory relative paths stay relative.
    EXPECT_EQ(
        openablePathsFromArgs({QStringLiteral("app"), QStringLiteral("Plan.xml")}, std::nullopt),
        QStringList{QStringLiteral("Plan.xml")});
    // The program path itself is never a document, whatever its name.
    EXPECT_TRUE(openablePathsFromArgs({QStringLiteral("/tmp/tool.xml")}, cwd).isEmpty());
}

// Hex digits in either case decode and "+" stays literal. A dangling or short escape, non-hex
// digits, or bytes that are not UTF-8 yield nullopt, while the empty input yields an empty string.
TEST_F(Paths, PercentDecoding)
{
    struct Case
    {
        const char *encoded;
        std::optional<QString> decoded;
    };
    const Case cases[] = {
        {"", QString()},
        {"%2Fhome%2fana", QStringLiteral("/home/ana")},
        {"a+b", QStringLiteral("a+b")},
        {"%41%62c", QStringLiteral("Abc")},
        {"Gr%C3%BC%C3%9Fe%20Plan.xml", QStringLiteral("Gr\u00FC\u00DFe Plan.xml")},
        {"trailing%", std::nullopt},
        {"short%4", std::nullopt},
        {"%GZ", std::nullopt},
        {"%ZZ", std::nullopt},
        {"%ff%fe", std::nullopt}, // not UTF-8
        {"%C3", std::nullopt},    // a cut-off sequence
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.encoded);
        const auto decoded = percentDecode(QByteArray(c.encoded));
        ASSERT_EQ(decoded.has_value(), c.decoded.has_value());
        if (decoded)
            EXPECT_EQ(decoded->toStdString(), c.decoded->toStdString());
    }
}

// "/", space, "&" and non-ASCII characters are escaped, the latter as UTF-8 bytes. Letters, digits
// and !~*'() pass through, and decoding restores the exact path.
TEST_F(Paths, PercentEncodingRoundTrips)
{
    const QString path
        = QStringLiteral("/Users/ana/Projekte 2024/Gr\u00FC\u00DFe & Co (v2)!~*'.xml");
    const QByteArray encoded = percentEncodePath(path);
    EXPECT_EQ(encoded,
              "%2FUsers%2Fana%2FProjekte%202024%2FGr%C3%BC%C3%9Fe%20%26%20Co%20(v2)!~*'.xml");
    EXPECT_EQ(percentDecode(encoded), path);
}

// At most the two innermost parent folders are shown, joined by " / ". Both slash kinds separate
// folders and empty components are skipped. A name with no parent folder gets nullopt.
TEST_F(Paths, LocationShownUnderARecentFile)
{
    struct Case
    {
        const char *path;
        std::optional<QString> location;
    };
    const Case cases[] = {
        {"/Users/ana/Documents/Plans/Office.xml", QStringLiteral("Documents / Plans")},
        {"/Plans/Office.xml", QStringLiteral("Plans")},
        {"Office.xml", std::nullopt},
        {"/Office.xml", std::nullopt},
        {"C:\\Users\\ana\\Office.xml", QStringLiteral("Users / ana")},
        {"//server//share///Office.xml", QStringLiteral("server / share")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(locationOf(QString::fromUtf8(c.path)), c.location);
    }
}

// describe keeps the path as given, even through the Docs link. A missing file still gets its
// name, with no size, and "/" is named "/".
TEST_F(Paths, DescribeReportsNameAndSize)
{
    const OpenedFile file = describe(m_root + QStringLiteral("/Docs/Plan.xml"));
    EXPECT_EQ(file.path, m_root + QStringLiteral("/Docs/Plan.xml"));
    EXPECT_EQ(file.name, QStringLiteral("Plan.xml"));
    EXPECT_EQ(file.sizeBytes, 1u);
    const OpenedFile missing = describe(m_root + QStringLiteral("/Documents/Plans/New.xml"));
    EXPECT_EQ(missing.name, QStringLiteral("New.xml"));
    EXPECT_EQ(missing.sizeBytes, std::nullopt);
    EXPECT_EQ(describe(QStringLiteral("/")).name, QStringLiteral("/"));
}

} // namespace
} // namespace vs::host::test
