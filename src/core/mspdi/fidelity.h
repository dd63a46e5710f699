#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Before a save, the user hears what the file that was opened carried and the text about to be
// written does not. The comparison is by element name: cheap, and good enough to say which
// kinds of information a save drops.
namespace vs::mspdi {

// Every distinct element name of a Project XML text, without its namespace prefix, in order of
// first appearance. End tags do not count, nor anything inside comments, CDATA sections,
// processing instructions or the document type declaration.
std::vector<std::string> elementNames(std::string_view text);

// One sentence naming what a save would not write back, or none when nothing is lost.
// `openedNames` are the element names of the file as it was opened; `dropped` the names the
// writer left out of records an edit changed (WriteResult::dropped), which other records may
// still hold.
std::optional<std::string> fidelitySentence(const std::vector<std::string> &openedNames,
                                            std::string_view newText,
                                            const std::vector<std::string> &dropped = {});
// The same from the element names of the text about to be written, for a
// caller that needs those names anyway (the text is scanned once).
std::optional<std::string> fidelitySentence(const std::vector<std::string> &openedNames,
                                            const std::vector<std::string> &writtenNames,
                                            const std::vector<std::string> &dropped);

} // namespace vs::mspdi
