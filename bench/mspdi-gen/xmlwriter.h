#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace vs::bench {

// Writes indented elements straight into a buffer that is flushed to the file every
// megabyte, so a file of any size is written without building it in memory. Every element
// starts on a new line, and the document ends without a line break, as Microsoft Project
// writes it.
class XmlWriter
{
public:
    explicit XmlWriter(std::FILE *file);

    void declaration();
    void open(int depth, std::string_view tag);
    void openWithNamespace(int depth, std::string_view tag, std::string_view ns);
    void close(int depth, std::string_view tag);
    void empty(int depth, std::string_view tag);

    // Text that may hold "&", "<" or ">".
    void text(int depth, std::string_view tag, std::string_view value);
    // Text known to need no escaping: numbers, dates, fixed words.
    void raw(int depth, std::string_view tag, std::string_view value);
    void number(int depth, std::string_view tag, std::int64_t value);
    void flag(int depth, std::string_view tag, bool value) { raw(depth, tag, value ? "1" : "0"); }

    // Flushes what is left; false when any write to the file failed.
    bool finish();

private:
    void startLine(int depth);
    void flushIfFull();

    std::FILE *m_file;
    std::string m_buffer;
    bool m_failed = false;
};

// Short formatted values, kept on the stack.
class Formatted
{
public:
    std::string_view view() const { return {m_data, m_size}; }
    operator std::string_view() const { return view(); }

    static Formatted integer(std::int64_t value);
    // A value in hundredths with two decimals ("12.50"), or without trailing zeros ("12.5").
    static Formatted hundredths(std::int64_t value, bool trimZeros);
    // "PT12H30M0S"
    static Formatted duration(std::int64_t minutes);
    // "2025-03-10T08:00:00"
    static Formatted dateTime(int year, int month, int day, int hour, int minute);
    // Eight upper-case hexadecimal digits.
    static Formatted hex8(std::uint32_t value);

private:
    void append(std::string_view s);
    void appendInt(std::int64_t value, int minDigits = 1);

    char m_data[48];
    std::size_t m_size = 0;
};

} // namespace vs::bench
