// File kinds from names, refined from the first bytes.

#include "session/filekind.h"

#include <gtest/gtest.h>

namespace vs::session::test {
namespace {

using namespace Qt::StringLiterals;

TEST(FileKind, FromName)
{
    struct Case
    {
        QString name;
        QString kind;
        bool local;
        QString extension;
        bool known;
        bool primavera;
        bool xmlInside;
    };
    // The extension is lowercased ("Plan.XML" gives ".xml") and only .xml is local. Every name
    // that is not xml, xlsx or csv gets kind "mpp", but known is set only for the listed
    // extensions; .xer sets primavera and .pod sets xmlInside. A leading dot is not an extension,
    // and a dot in a folder name is not one either.
    const Case cases[] = {
        {u"Plan.XML"_s, u"xml"_s, true, u".xml"_s, true, false, false},
        {u"budget.xlsx"_s, u"xlsx"_s, false, u".xlsx"_s, true, false, false},
        {u"list.csv"_s, u"csv"_s, false, u".csv"_s, true, false, false},
        {u"p6.xer"_s, u"mpp"_s, false, u".xer"_s, true, true, false},
        {u"open.pod"_s, u"mpp"_s, false, u".pod"_s, true, false, true},
        {u"old.mpp"_s, u"mpp"_s, false, u".mpp"_s, true, false, false},
        {u"grid.schedule_grid"_s, u"mpp"_s, false, u".schedule_grid"_s, true, false, false},
        {u"notes.txt"_s, u"mpp"_s, false, u".txt"_s, false, false, false},
        {u".hidden"_s, u"mpp"_s, false, u""_s, false, false, false},
        {u"README"_s, u"mpp"_s, false, u""_s, false, false, false},
        {u"/a.b/c"_s, u"mpp"_s, false, u""_s, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const FileKind k = kindFromName(c.name);
        EXPECT_EQ(k.kind, c.kind);
        EXPECT_EQ(k.local, c.local);
        EXPECT_EQ(k.extension, c.extension);
        EXPECT_EQ(k.known, c.known);
        EXPECT_EQ(k.primavera, c.primavera);
        EXPECT_EQ(k.xmlInside, c.xmlInside);
    }
}

TEST(FileKind, RefinedFromTheFirstBytes)
{
    struct Case
    {
        const char *name;
        QByteArray bytes;
        bool local;
        bool primavera;
    };
    // A Microsoft Project namespace on the root keeps the file local, even after comments and a
    // DOCTYPE whose text holds ">" and with a prefixed root. A lowercase project root without it
    // turns an .xml non-local, and APIBusinessObjects turns it Primavera unless it carries that
    // namespace. An unrecognised root leaves the name's verdict. A .pod becomes local after a byte
    // order mark and whitespace only when its root is the namespaced Project; a .pod starting with
    // non-markup bytes, or with another root, stays non-local, as does an .mpp whatever its bytes.
    const Case cases[] = {
        {"a.xml", R"(<?xml version="1.0"?><Project xmlns="http://schemas.microsoft.com/project"/>)",
         true, false},
        {"a.xml", "<!-- x > y --><!DOCTYPE p [<!ENTITY e \"<a>\">]><ms:Project/>", true, false},
        {"a.xml", "<project><tasks/></project>", false, false},
        {"a.xml", "<APIBusinessObjects><Project/></APIBusinessObjects>", false, true},
        {"a.xml", R"(<APIBusinessObjects xmlns="http://schemas.microsoft.com/project"/>)", true,
         false},
        {"a.xml", "<Other/>", true, false},
        {"a.pod", "\xEF\xBB\xBF  \n<Project xmlns=\"http://schemas.microsoft.com/project\"/>", true,
         false},
        {"a.pod", "PK\x03\x04 <Project/>", false, false},
        {"a.pod", "<Plan/>", false, false},
        {"a.mpp", "<Project/>", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes.toStdString());
        // Refining always starts from the name's verdict, so the bytes only adjust a kind already
        // derived from the extension.
        const FileKind k = refineKind(kindFromName(QString::fromLatin1(c.name)), c.bytes);
        EXPECT_EQ(k.local, c.local);
        EXPECT_EQ(k.primavera, c.primavera);
    }
}

TEST(FileKind, SuggestedSaveNames)
{
    // An .xml kind forced non-local, as refineKind gives for XML that is not Microsoft Project.
    FileKind converted = kindFromName(u"x.xml"_s);
    converted.local = false;
    // The extension is replaced by ".xml"; ".mpp" has no extension by kindFromName's rule, so
    // ".xml" is appended whole. A non-local XML gets " (Microsoft Project)" before the suffix.
    EXPECT_EQ(suggestedSaveName(u"Plan.mpp"_s, kindFromName(u"Plan.mpp"_s)), u"Plan.xml"_s);
    EXPECT_EQ(suggestedSaveName(u"Plan.xml"_s, kindFromName(u"Plan.xml"_s)), u"Plan.xml"_s);
    EXPECT_EQ(suggestedSaveName(u".mpp"_s, kindFromName(u".mpp"_s)), u".mpp.xml"_s);
    EXPECT_EQ(suggestedSaveName(u"P6.xml"_s, converted), u"P6 (Microsoft Project).xml"_s);
    // Only a local kind is saved back to its own path.
    EXPECT_FALSE(savedInPlace(converted));
    EXPECT_TRUE(savedInPlace(kindFromName(u"Plan.xml"_s)));
    EXPECT_FALSE(savedInPlace(kindFromName(u"Plan.mpp"_s)));
}

} // namespace
} // namespace vs::session::test
