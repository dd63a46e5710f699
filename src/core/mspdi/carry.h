#pragma once

#include "model/project.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What a save carries through from the opened file: everything the model does not hold, kept as
// places in the decoded text rather than as a second tree. The writer copies a record the plan
// has not changed as the file had it, and rebuilds a changed record from the model's elements
// and the file's other elements (docs/ARCHITECTURE.md).
namespace vs::mspdi {

// A stretch of the opened text, [begin, end): one element's markup, from its "<" to the ">"
// that closes it.
struct Span
{
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
};

// An element of the opened file's root, with its place and what the model holds of it.
struct HeaderPiece
{
    Span span;
    std::uint16_t rank = 0;
    std::uint8_t role = 0; // layout::ProjectRole; 0 is carried
};

// A record the reader read into the model. `inOrder`: its elements already stand in the
// writer's order, so while the plan leaves it alone it is copied whole.
struct SourceRecord
{
    Span span;
    bool inOrder = true;
};

// An element of a record list that the model does not hold (the project summary task, the
// unnamed resource, assignments without a resource, definitions without a name...), written
// back after the model record it followed.
struct ExtraRecord
{
    Span span;
    std::uint32_t after = 0; // how many model records came before it: 0 is first, k follows
                             // the record whose sourceIndex is k - 1
};

// The opened file, shared and never changed.
struct SourceFile
{
    std::shared_ptr<const std::string> text;
    // When the text relied on its document type declaration or held loose ampersands, every
    // copy is cleaned (xml::cleanMarkup) with these entities.
    bool needsCleaning = false;
    std::vector<std::pair<std::string_view, std::string_view>> entities;

    std::vector<HeaderPiece> header;
    std::vector<SourceRecord> tasks; // by sourceIndex
    std::vector<SourceRecord> resources;
    std::vector<SourceRecord> assignments;
    std::vector<SourceRecord> fields;
    std::vector<ExtraRecord> taskExtras;
    std::vector<ExtraRecord> resourceExtras;
    std::vector<ExtraRecord> assignmentExtras;
    std::vector<ExtraRecord> fieldExtras;
    std::uint32_t projectSummary = model::kNoSource;  // the task extra with UID 0
    std::vector<Span> calendars;                      // every calendar, in file order
    std::uint32_t projectCalendar = model::kNoSource; // the one the model holds
    long long largestAssignmentUid = 0;

    std::string_view at(Span span) const
    {
        return std::string_view(*text).substr(span.begin, span.end - span.begin);
    }
};

struct Carry
{
    std::shared_ptr<const SourceFile> file;
    // The plan as the file said it: the records the reader made (by sourceIndex) and its
    // header. A record of the current plan that is the very same is unchanged; a copy is
    // compared field by field. Holds no carry of its own.
    model::Project original;
};

// The plan with its present values taken as what the opened file said: for the checks the
// application runs on opening (critical path from the file's dates), which a save must not
// count as edits.
model::Project takeAsOpened(model::Project project);

} // namespace vs::mspdi
