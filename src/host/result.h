/*
 * A value or a failure sentence: for a typed T a std::variant holds one of them, index 0 for the
 * value and index 1 for the text, so even Result<QString> tells the two apart by index, not by
 * type. Result<void> keeps only an optional message, and an empty one means success.
 */
#pragma once

#include <QString>

#include <optional>
#include <utility>
#include <variant>

namespace vs::host {

// A host answer: the value, or the one plain-English sentence the page may show unchanged.
template<typename T>
class Result
{
public:
    Result(T value)
        : m_value(std::in_place_index<0>, std::move(value))
    {}

    // Goes through the private index constructor, because the public one always builds the value
    // alternative.
    static Result failure(QString message)
    {
        return Result(std::in_place_index<1>, std::move(message));
    }

    bool ok() const { return m_value.index() == 0; }
    explicit operator bool() const { return ok(); }

    // These use std::get, which throws std::bad_variant_access on a failure, so check ok() first.
    T &value() & { return std::get<0>(m_value); }
    const T &value() const & { return std::get<0>(m_value); }
    T &&value() && { return std::get<0>(std::move(m_value)); }
    const T *operator->() const { return &value(); }
    const T &operator*() const & { return value(); }

    // Throws the same way when called on a success.
    const QString &error() const { return std::get<1>(m_value); }

private:
    template<std::size_t I>
    Result(std::in_place_index_t<I> index, QString message)
        : m_value(index, std::move(message))
    {}

    std::variant<T, QString> m_value;
};

template<>
class Result<void>
{
public:
    Result() = default;

    static Result failure(QString message)
    {
        Result result;
        result.m_error = std::move(message);
        return result;
    }

    bool ok() const { return !m_error.has_value(); }
    explicit operator bool() const { return ok(); }

    const QString &error() const { return *m_error; }

private:
    std::optional<QString> m_error;
};

} // namespace vs::host
