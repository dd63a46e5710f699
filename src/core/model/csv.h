#pragma once

#include <string>
#include <string_view>

// One cell of a CSV file for spreadsheets, as every CSV the program writes
// spells it.
namespace vs::model {

// Appends `value` as one cell. Text that a spreadsheet would take for a
// formula (a leading =, +, -, @, tab or carriage return) gets a leading
// apostrophe; numbers the program computed itself (`isText` false) are left
// alone so "-0.5" stays a number. A cell with a quote, comma or line break,
// or white space at either end, is quoted with inner quotes doubled.
inline void appendCsvCell(std::string &out, std::string_view value, bool isText)
{
    const bool formula
        = isText && !value.empty()
          && (value.front() == '=' || value.front() == '+' || value.front() == '-'
              || value.front() == '@' || value.front() == '\t' || value.front() == '\r');
    const auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    // Judged on the cell as written: after the apostrophe its front is no space.
    const bool quote = value.find_first_of("\",\r\n") != std::string_view::npos
                       || (!formula && !value.empty() && space(value.front()))
                       || (!value.empty() && space(value.back()));
    if (quote)
        out += '"';
    if (formula)
        out += '\'';
    for (const char c : value) {
        if (c == '"' && quote)
            out += '"';
        out += c;
    }
    if (quote)
        out += '"';
}

} // namespace vs::model
