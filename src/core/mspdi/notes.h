#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

// Task notes arrive as plain text, RTF or HTML. The app shows and edits them as plain text, so
// the reader turns RTF and HTML into readable text, marking bold runs **like this** and italic
// runs *like this*.
//
// The content-safety scan lives here too: the XML parser asks it whether an internal entity's
// replacement text may be expanded into element text. Text that looks like markup, script or
// an XML construct never is, so a file cannot smuggle such content into names or notes.
//
// Both run on untrusted input of any size; they take time linear in the input.
namespace vs::mspdi {

struct NotesCleaning
{
    std::optional<std::string> cleaned;  // absent exactly when the notes were absent
    bool wasCleaned = false;             // the notes were RTF or HTML
    std::optional<std::string> original; // the notes as read, kept only when wasCleaned
};

// Plain text comes back unchanged; RTF and HTML come back as tidied text.
NotesCleaning cleanNotes(std::optional<std::string_view> notes);

struct UnsafePattern
{
    std::string_view id;
    std::string_view description;
    std::string_view pattern; // RE2 syntax
    bool exactCase = false;   // otherwise letters match without regard to case
};

// The two ordered lists the scan tries, HTML first.
std::span<const UnsafePattern> htmlUnsafePatterns();
std::span<const UnsafePattern> xmlUnsafePatterns();

// The identifier of the first pattern, in list order, that matches anywhere in the text.
std::optional<std::string_view> firstUnsafeMatch(std::string_view text);

bool isUnsafe(std::string_view text);

} // namespace vs::mspdi
