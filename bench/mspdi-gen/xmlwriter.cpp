/*
 * Streams indented XML into a string buffer and hands it to the FILE in large writes, and formats
 * short values without heap allocation. Each element method begins a new tab-indented line and
 * appends the tag directly. Only close() checks the buffer against the flush threshold, so a long
 * element stays in memory until its closing tag. Any failed write sets a flag that finish()
 * reports after writing the rest and flushing the stream. Formatted builds a value in a fixed
 * array and converts to string_view, so its result can go straight into raw().
 */
#include "xmlwriter.h"

#include <charconv>
#include <cstring>

namespace vs::bench {

namespace {

// One mebibyte; the buffer can grow past it by whatever is written between two close() calls.
constexpr std::size_t kFlushSize = std::size_t(1) << 20;

} // namespace

XmlWriter::XmlWriter(std::FILE *file)
    : m_file(file)
{
    // The extra 64 KiB gives room for the overshoot after the threshold is crossed, which usually
    // avoids a reallocation.
    m_buffer.reserve(kFlushSize + 64 * 1024);
}

void XmlWriter::declaration()
{
    m_buffer += R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
}

void XmlWriter::startLine(int depth)
{
    // The break comes before each element rather than after it, so the declaration sits on the
    // first line and the output ends without a trailing newline.
    m_buffer += '\n';
    m_buffer.append(static_cast<std::size_t>(depth), '\t');
}

void XmlWriter::flushIfFull()
{
    if (m_buffer.size() < kFlushSize)
        return;
    // A short write marks failure, which stays set, but the buffer is cleared either way so memory
    // use stays bounded.
    if (std::fwrite(m_buffer.data(), 1, m_buffer.size(), m_file) != m_buffer.size())
        m_failed = true;
    m_buffer.clear();
}

void XmlWriter::open(int depth, std::string_view tag)
{
    startLine(depth);
    m_buffer += '<';
    m_buffer += tag;
    m_buffer += '>';
}

void XmlWriter::openWithNamespace(int depth, std::string_view tag, std::string_view ns)
{
    startLine(depth);
    m_buffer += '<';
    m_buffer += tag;
    m_buffer += " xmlns=\"";
    m_buffer += ns;
    m_buffer += "\">";
}

void XmlWriter::close(int depth, std::string_view tag)
{
    startLine(depth);
    m_buffer += "</";
    m_buffer += tag;
    m_buffer += '>';
    flushIfFull();
}

void XmlWriter::empty(int depth, std::string_view tag)
{
    startLine(depth);
    m_buffer += '<';
    m_buffer += tag;
    m_buffer += "/>";
}

void XmlWriter::raw(int depth, std::string_view tag, std::string_view value)
{
    startLine(depth);
    m_buffer += '<';
    m_buffer += tag;
    m_buffer += '>';
    m_buffer += value;
    m_buffer += "</";
    m_buffer += tag;
    m_buffer += '>';
}

void XmlWriter::text(int depth, std::string_view tag, std::string_view value)
{
    startLine(depth);
    m_buffer += '<';
    m_buffer += tag;
    m_buffer += '>';
    std::size_t from = 0;
    // Only &, < and > are replaced; the text between them is copied one run at a time, so "R&D"
    // becomes "R", "&amp;", "D".
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        const char *entity = c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : nullptr;
        if (!entity)
            continue;
        m_buffer.append(value.data() + from, i - from);
        m_buffer += entity;
        from = i + 1;
    }
    m_buffer.append(value.data() + from, value.size() - from);
    m_buffer += "</";
    m_buffer += tag;
    m_buffer += '>';
}

void XmlWriter::number(int depth, std::string_view tag, std::int64_t value)
{
    // The temporary Formatted lives until the end of this statement, so the view raw() receives
    // stays valid.
    raw(depth, tag, Formatted::integer(value));
}

bool XmlWriter::finish()
{
    // Does not close the FILE; the return value covers every write since construction, including
    // those in flushIfFull.
    if (!m_buffer.empty()
        && std::fwrite(m_buffer.data(), 1, m_buffer.size(), m_file) != m_buffer.size())
        m_failed = true;
    m_buffer.clear();
    if (std::fflush(m_file) != 0)
        m_failed = true;
    return !m_failed;
}

void Formatted::append(std::string_view s)
{
    std::memcpy(m_data + m_size, s.data(), s.size());
    m_size += s.size();
}

void Formatted::appendInt(std::int64_t value, int minDigits)
{
    char digits[24];
    // 24 characters hold any int64 in decimal, since the longest value needs 20 including the
    // sign.
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    const auto length = static_cast<std::size_t>(result.ptr - digits);
    // Zeros go in front of the digits until minDigits is reached: appendInt(3, 2) gives "03".
    for (auto pad = length; pad < static_cast<std::size_t>(minDigits); ++pad)
        m_data[m_size++] = '0';
    append({digits, length});
}

Formatted Formatted::integer(std::int64_t value)
{
    Formatted f;
    f.appendInt(value);
    return f;
}

// 1250 gives "12.50", or "12.5" when trimmed; a trimmed 1200 gives "12"; -5 gives "-0.05" either
// way.
Formatted Formatted::hundredths(std::int64_t value, bool trimZeros)
{
    Formatted f;
    if (value < 0) {
        f.append("-");
        value = -value;
    }
    f.appendInt(value / 100);
    const auto cents = static_cast<int>(value % 100);
    if (trimZeros && cents == 0)
        return f;
    f.append(".");
    f.m_data[f.m_size++] = static_cast<char>('0' + cents / 10);
    if (!trimZeros || cents % 10 != 0)
        f.m_data[f.m_size++] = static_cast<char>('0' + cents % 10);
    return f;
}

Formatted Formatted::duration(std::int64_t minutes)
{
    Formatted f;
    f.append("PT");
    // The hours carry the whole quotient and the minutes are not padded: 750 gives "PT12H30M0S"
    // and 45 gives "PT0H45M0S".
    f.appendInt(minutes / 60);
    f.append("H");
    f.appendInt(minutes % 60);
    f.append("M0S");
    return f;
}

Formatted Formatted::dateTime(int year, int month, int day, int hour, int minute)
{
    Formatted f;
    f.appendInt(year, 4);
    f.append("-");
    f.appendInt(month, 2);
    f.append("-");
    f.appendInt(day, 2);
    f.append("T");
    f.appendInt(hour, 2);
    f.append(":");
    f.appendInt(minute, 2);
    f.append(":00");
    return f;
}

Formatted Formatted::hex8(std::uint32_t value)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    Formatted f;
    // Emits nibbles from the most significant down, so 255 gives "000000FF".
    for (int shift = 28; shift >= 0; shift -= 4)
        f.m_data[f.m_size++] = digits[(value >> shift) & 0xF];
    return f;
}

} // namespace vs::bench
